/*
 * Implements a PEL program editor that works on a folder's Cal/Sol file pair through conv_, which
 * holds the profile config, the channels and the program text. ChooseAndOpen picks the pair and
 * then OpenPair loads it. On success ShowOpened fills the editor, the channel grid and the pick
 * lists and runs a first check; on failure MakeReadOnly leaves a log-only view. Grid edits reach
 * conv_ through OnGridChanged, which defers the work to RenameRow, SetRowType or DeleteRow. Each
 * of these refills the grid and lists and schedules a check. The filling_ flag makes signals
 * raised by programmatic fills be ignored. Apply copies the text into conv_ and writes the files.
 */
#include "app/ui/pel/PelEditorWindow.h"

#include "app/kit/TopWindows.h"
#include "app/kit/UserDialogs.h"
#include "app/ui/pel/PelDialogs.h"
#include "app/ui/pel/PelHighlighter.h"
#include "model/Network.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

namespace {

const QString kCaption = QStringLiteral("PEL Program Editor");
constexpr int kCheckPauseMs = 300; // the pause after the last keystroke before the program is compiled

// The enum values are the grid's column indices, and kGridColumns is the column count.
enum GridColumn { kColChannel, kColName, kColType, kColSolar, kColLangley, kGridColumns };

QString FromStd(const std::string& s) { return QString::fromStdString(s); }

// The word (letters and digits) that ends at position end of text.
QString WordBefore(const QString& text, int end) {
    int b = end;
    while (b > 0 && text[b - 1].isLetterOrNumber())
        --b;
    return text.mid(b, end - b);
}

const QString kNotLoggedText = QStringLiteral("(Not Logged)");

// The sampling types a grid row offers: the counter modes for a counter, not logged, all the time
// or daytime only for a channel (a shadowband channel keeps its type: the head decides it).
QStringList TypeChoices(int row) {
    QStringList choices;
    // Rows below kCounterCount are counters. Channel rows put "not logged" first, so choice 0
    // means not logged.
    if (row < kCounterCount) {
        for (const char* text : kCounterModeTexts)
            choices << QString::fromLatin1(text);
    } else {
        choices << kNotLoggedText << QObject::tr("All-the-Time") << QObject::tr("Daytime-Only");
    }
    return choices;
}

// The Type cell's editor: a list of the row's choices.
class TypeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* box = new QComboBox(parent);
        box->addItems(TypeChoices(index.row()));
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        const QString text = index.data().toString();
        // An empty cell is shown as not logged. Text not found among the choices falls back to the
        // first choice.
        box->setCurrentIndex(std::max(0, box->findText(text.isEmpty() ? kNotLoggedText : text)));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Writing the text raises cellChanged, and OnGridChanged maps the text back to a type
        // through TypeChoices.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

bool LangleyAllowed(const std::string& type) {
    // A leading "KEY " is ignored. Example: "KEY NOLANG" becomes "NOLANG" and gives false, while
    // "KEY NONE" gives true.
    const std::string t = type.rfind("KEY ", 0) == 0 ? type.substr(4) : type;
    return t != "NOLANG" && t != "TABLENL" && t != "VOID";
}

} // namespace

// ---- the program text ---------------------------------------------------------------------------

PelCodeEdit::PelCodeEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The hint is a child of the viewport, so it is placed in the same coordinates that cursorRect
    // returns.
    hint_ = new QLabel(viewport());
    hint_->setObjectName(QStringLiteral("pelHint"));
    hint_->setStyleSheet(
        QStringLiteral("QLabel { background: #ffffe1; color: black; border: 1px solid #767676; "
                       "padding: 1px 4px; }"));
    hint_->hide();
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PelCodeEdit::CaretMoved);
}

void PelCodeEdit::SetFaultToolTip(int position, int length, const QString& text) {
    // A position of -1 means there is no fault, and viewportEvent then shows no tooltip.
    faultPos_ = position;
    faultLength_ = length;
    faultText_ = text;
}

void PelCodeEdit::keyPressEvent(QKeyEvent* event) {
    // The base class runs first, so a typed "(" is already in the text when the hint is looked up.
    QPlainTextEdit::keyPressEvent(event);
    if (event->text() == u"(") {
        const QTextCursor c = textCursor();
        const QString line = c.block().text();
        // The index of the "(" just typed. Example: after "SIN(" positionInBlock is 4, open is 3,
        // and WordBefore gives "SIN".
        const int open = c.positionInBlock() - 1;
        const QString hint = PelFunctionHint(WordBefore(line, open).trimmed());
        // Only names that PelFunctionHint knows get a hint.
        if (hint.isEmpty())
            return;
        hint_->setText(hint);
        hint_->adjustSize();
        const QRect r = cursorRect(c);
        int x = std::max(0, std::min(r.left(), viewport()->width() - hint_->width()));
        hint_->move(x, r.bottom() + 2);
        hint_->show();
        hint_->raise();
        // Records where the call starts. CaretMoved hides the hint once the caret leaves this line
        // or moves before the parenthesis.
        hintLine_ = c.blockNumber();
        hintStart_ = c.position();
    } else if (event->text() == u")") {
        hint_->hide();
    }
}

void PelCodeEdit::CaretMoved() {
    if (!hint_->isVisible())
        return;
    const QTextCursor c = textCursor();
    if (c.blockNumber() != hintLine_ || c.position() < hintStart_)
        hint_->hide();
}

bool PelCodeEdit::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int pos = cursorForPosition(help->pos()).position();
        // The range includes the position just after its last character.
        if (faultPos_ >= 0 && pos >= faultPos_ && pos <= faultPos_ + faultLength_)
            QToolTip::showText(help->globalPos(), faultText_, viewport());
        else
            QToolTip::hideText();
        // Every tooltip request is consumed, so only the fault text ever appears over the text.
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

// ---- the window ---------------------------------------------------------------------------------

PelEditorWindow::PelEditorWindow(const QString& directory, const ProfileConfig& config,
                                 KLUMLOGProfile* profile, QWidget* parent)
    : QDialog(parent), directory_(directory), profile_(profile) {
    setWindowTitle(kCaption);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // The window works on its own copy of the profile's config until Apply writes it.
    conv_.Config = config;
    // One worker thread, so live checks never run at the same time.
    pool_.setMaxThreadCount(1);

    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    layout->addWidget(tabs_, 1);
    BuildLogTab();
    BuildGridTab();
    BuildProgramTab();

    auto* status = new QStatusBar;
    status->setSizeGripEnabled(false);
    checkLabel_ = new QLabel;
    checkLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lineLabel_ = new QLabel;
    columnLabel_ = new QLabel;
    selectionLabel_ = new QLabel;
    status->addWidget(checkLabel_, 1);
    status->addPermanentWidget(lineLabel_);
    status->addPermanentWidget(columnLabel_);
    status->addPermanentWidget(selectionLabel_);
    layout->addWidget(status);

    auto* buttons = new QDialogButtonBox;
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    apply_ = buttons->addButton(QDialogButtonBox::Apply);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    close_ = buttons->addButton(QDialogButtonBox::Close);
    // Close replaces OK, Apply and Cancel only in read-only mode.
    close_->hide();
    connect(ok_, &QPushButton::clicked, this, [this] {
        // OK closes the window only after a successful Apply. A failed write keeps the window open
        // with its error shown.
        if (Apply())
            accept();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    checkTimer_ = new QTimer(this);
    // ScheduleCheck restarts this timer on each edit, so the compile waits for a pause in typing.
    checkTimer_->setSingleShot(true);
    checkTimer_->setInterval(kCheckPauseMs);
    connect(checkTimer_, &QTimer::timeout, this, &PelEditorWindow::StartCheck);
    resize(1040, 720);
    UpdateStatus();
}

PelEditorWindow::~PelEditorWindow() {
    // A compile still running reports to this window: wait for it (results posted to a deleted
    // window are dropped with it).
    pool_.waitForDone();
}

void PelEditorWindow::BuildLogTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* split = new QSplitter(Qt::Vertical);
    log_ = new QListWidget;
    split->addWidget(log_);
    auto* files = new QSplitter(Qt::Horizontal);
    auto view = [&](QPlainTextEdit*& edit) {
        edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        files->addWidget(edit);
    };
    // The solar file is shown on the left and the calibration file on the right, below a log that
    // gets a third of the height.
    view(solView_);
    view(calView_);
    split->addWidget(files);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);
    tabs_->addTab(page, tr("Log"));
}

void PelEditorWindow::BuildGridTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Counter rows come first and channel rows after them, matching GridRow.
    grid_ = new QTableWidget(kCounterCount + kChannelCount, kGridColumns);
    grid_->setHorizontalHeaderLabels(
        {tr("Channel/Counter"), tr("Name"), tr("Type"), tr("Solar Type"), tr("Langley Analysis")});
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setSectionResizeMode(kColName, QHeaderView::Stretch);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->setItemDelegateForColumn(kColType, new TypeDelegate(grid_));
    // setItem inside FillGrid also raises cellChanged, and OnGridChanged ignores it through
    // filling_.
    connect(grid_, &QTableWidget::cellChanged, this, &PelEditorWindow::OnGridChanged);
    layout->addWidget(grid_);
    auto* row = new QHBoxLayout;
    delete_ = new QPushButton(tr("&Delete selected Channel"));
    // With no current row the row is -1, which DeleteRow rejects.
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteRow(grid_->currentRow()); });
    row->addWidget(delete_);
    row->addStretch();
    layout->addLayout(row);
    tabs_->addTab(page, tr("Channel Configuration"));
}

void PelEditorWindow::BuildProgramTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    toolbar_ = new QToolBar;
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto action = [&](const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = toolbar_->addAction(text);
        a->setShortcut(key);
        // The shortcuts live on the page, so Ctrl+F, Ctrl+O, Ctrl+D, Ctrl+R and Ctrl+N act only
        // while focus is inside the program tab.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(u'&'),
                                                    key.toString(QKeySequence::NativeText)));
        page->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Created before the toolbar because the Cut, Copy and Paste buttons connect straight to it.
    editor_ = new PelCodeEdit;
    action(tr("Find Text"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { AskFind(); });
    toolbar_->addSeparator();
    // Cut, copy and paste are the text's own keys; the buttons do the same.
    toolbar_->addAction(tr("Cut"), editor_, &QPlainTextEdit::cut)->setToolTip(tr("Cut (Ctrl+X)"));
    toolbar_->addAction(tr("Copy"), editor_, &QPlainTextEdit::copy)->setToolTip(tr("Copy (Ctrl+C)"));
    toolbar_->addAction(tr("Paste"), editor_, &QPlainTextEdit::paste)->setToolTip(tr("Paste (Ctrl+V)"));
    toolbar_->addSeparator();
    action(tr("I/OUT Statement"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenWizard(); });
    action(tr("DATA"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] { ShowPickList(2); });
    action(tr("Variables"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { ShowPickList(0); });
    action(tr("Functions"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { ShowPickList(1); });
    // The pick lists on a row of their own, wide enough for the data column names.
    auto* lists = new QToolBar;
    auto combo = [&](const QString& title, auto insert) {
        auto* box = new QComboBox;
        box->setPlaceholderText(title);
        box->setToolTip(title);
        box->setMinimumContentsLength(18);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        lists->addWidget(box);
        // The insert function shapes the text. Example: data column Temp inserts "Temp" with
        // quotes, and operator AND inserts " AND ". Resetting the index lets the same item be
        // chosen again.
        connect(box, &QComboBox::activated, this, [this, box, insert](int i) {
            if (i >= 0)
                InsertText(insert(box->itemText(i)));
            box->setCurrentIndex(-1);
            editor_->setFocus();
        });
        return box;
    };
    columnsBox_ = combo(tr("Data Columns"), [](const QString& s) { return u'"' + s + u'"'; });
    variablesBox_ = combo(tr("DECLARE Variables"), [](const QString& s) { return s; });
    functionsBox_ = combo(tr("Functions"), [](const QString& s) { return s; });
    operatorsBox_ = combo(tr("Operators"), [](const QString& s) { return u' ' + s + u' '; });
    layout->addWidget(toolbar_);
    layout->addWidget(lists);
    lists_ = lists;

    highlighter_ = new PelHighlighter(editor_->document());
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, &PelEditorWindow::UpdateStatus);
    connect(editor_, &QPlainTextEdit::selectionChanged, this, &PelEditorWindow::UpdateStatus);
    // A notice with nothing removed and nothing added schedules no check. Any real insertion or
    // removal does.
    connect(editor_->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed != added || removed != 0)
            ScheduleCheck();
    });

    // The pick list floats over the editor's viewport, and its keys go through eventFilter.
    pick_ = new QListWidget(editor_->viewport());
    pick_->setObjectName(QStringLiteral("pelPickList"));
    pick_->hide();
    pick_->installEventFilter(this);
    connect(pick_, &QListWidget::itemActivated, this, [this] { PickCurrent(); });

    auto* split = new QSplitter(Qt::Horizontal);
    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(editor_);
    found_ = new QListWidget;
    found_->setFont(editor_->font());
    connect(found_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int line = item->data(Qt::UserRole).toInt();
        // The stored line number is 1-based and findBlockByNumber is 0-based.
        QTextCursor c(editor_->document()->findBlockByNumber(line - 1));
        editor_->setTextCursor(c);
        editor_->setFocus();
    });
    left->addWidget(found_);
    found_->hide(); // shown by the first Find
    left->setStretchFactor(0, 5);
    left->setStretchFactor(1, 1);
    split->addWidget(left);
    auto* producesBox = new QGroupBox(tr("PRODUCES"));
    auto* pl = new QVBoxLayout(producesBox);
    produces_ = new QListWidget;
    pl->addWidget(produces_);
    split->addWidget(producesBox);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    tabs_->addTab(page, tr("PEL Program"));
}

void PelEditorWindow::Log(const QString& line) {
    log_->addItem(line);
    log_->scrollToBottom();
}

bool PelEditorWindow::ChooseAndOpen() {
    // A folder with exactly one pair opens at once. Otherwise the user chooses, and false means
    // cancelled or no pair chosen.
    const PelFileChoice choice = FindCalSolFiles(directory_.toStdString());
    if (choice.SinglePair())
        return OpenPair(FromStd(choice.SolFiles[0]), FromStd(choice.CalFiles[0])), true;
    QStringList cal, sol;
    for (const auto& f : choice.CalFiles)
        cal << FromStd(f);
    for (const auto& f : choice.SolFiles)
        sol << FromStd(f);
    PelFileChooser chooser(cal, sol, this);
    if (Dialogs().Exec(chooser) != QDialog::Accepted || chooser.CalFile().isEmpty() ||
        chooser.SolFile().isEmpty())
        return false;
    OpenPair(chooser.SolFile(), chooser.CalFile());
    return true;
}

bool PelEditorWindow::OpenPair(const QString& solName, const QString& calName) {
    log_->clear();
    const ProfileConfig config = conv_.Config;
    // Opens with a copy of the current config. The log and both file texts are shown whether or
    // not the open succeeds.
    const bool ok =
        conv_.Open(directory_.toStdString(), solName.toStdString(), calName.toStdString(), config);
    for (const std::string& line : conv_.Log())
        Log(FromStd(line));
    solView_->setPlainText(FromStd(conv_.SolText()));
    calView_->setPlainText(FromStd(conv_.CalText()));
    if (!ok) {
        MakeReadOnly();
        Dialogs().Error(this, kCaption, FromStd(conv_.OpeningFailureText()));
        return false;
    }
    ShowOpened();
    return true;
}

void PelEditorWindow::ShowOpened() {
    readOnly_ = false;
    // filling_ makes the contentsChange from setPlainText skip ScheduleCheck, and CheckNow below
    // checks at once instead.
    filling_ = true;
    editor_->setPlainText(FromStd(conv_.Program));
    filling_ = false;
    FillGrid();
    FillLists();
    // Index 2 is the PEL Program tab.
    tabs_->setCurrentIndex(2);
    CheckNow();
}

void PelEditorWindow::MakeReadOnly() {
    // Every editing path starts with a readOnly_ check, and the widgets are disabled to match.
    readOnly_ = true;
    editor_->setReadOnly(true);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    toolbar_->setEnabled(false);
    lists_->setEnabled(false);
    delete_->setEnabled(false);
    ok_->hide();
    apply_->hide();
    cancel_->hide();
    close_->show();
    close_->setDefault(true);
    // Index 0 is the Log tab, which holds the failure messages.
    tabs_->setCurrentIndex(0);
}

int PelEditorWindow::GridRow(PelChannelSource source, int index) {
    // Counter i maps to row i, and channel i maps to row kCounterCount + i.
    return source == PelChannelSource::Counter ? index : kCounterCount + index;
}

void PelEditorWindow::FillGrid() {
    filling_ = true;
    const ProfileConfig& c = conv_.Config;
    auto item = [&](int row, int col, const QString& text, bool editable) {
        auto* it = new QTableWidgetItem(text);
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (editable && !readOnly_)
            f |= Qt::ItemIsEditable;
        it->setFlags(f);
        grid_->setItem(row, col, it);
    };
    for (int row = 0; row < kCounterCount + kChannelCount; ++row) {
        const bool counter = row < kCounterCount;
        const int index = counter ? row : row - kCounterCount;
        const PelChannelSource source = counter ? PelChannelSource::Counter : PelChannelSource::Channel;
        QString type;
        if (counter) {
            // Counter mode 0, and any value outside the mode table, leaves the type empty, so the
            // row is greyed as not logged.
            if (c.Counter[index] > 0 && c.Counter[index] < kCounterModeCount)
                type = QString::fromLatin1(kCounterModeTexts[static_cast<size_t>(c.Counter[index])]);
        } else if (c.Logging[index] == kAllTime) {
            type = tr("All-the-Time");
        } else if (c.Logging[index] == kDaytimeOnly) {
            type = tr("Daytime-Only");
        } else if (c.Logging[index] == kShadowband) {
            type = tr("Shadowband");
        }
        const int ch = conv_.FindChannel(source, index);
        const PelChannel* e = ch >= 0 ? &conv_.Channels[static_cast<size_t>(ch)] : nullptr;
        QString solar;
        // A shadowband channel with a column reports all three parts. Otherwise Diffuse or Direct
        // is shown only when that part exists and Total does not, and anything else shows Total.
        if (e && c.Logging[index] == kShadowband && !counter)
            solar = tr("Total, Diffuse, Direct");
        else if (e)
            solar = e->Diffuse >= 0 && e->Total < 0  ? tr("Diffuse")
                    : e->Direct >= 0 && e->Total < 0 ? tr("Direct")
                                                     : tr("Total");
        item(row, kColChannel,
             (counter ? QStringLiteral("Counter[%1]") : QStringLiteral("Ch[%1]")).arg(index), false);
        // Any row takes a name: an unused one is then logged (all the time) with a new channel.
        item(row, kColName, e ? FromStd(e->Name) : QString(), true);
        // A shadowband channel's type cannot be edited.
        item(row, kColType, type, counter || c.Logging[index] != kShadowband);
        item(row, kColSolar, solar, false);
        const bool langley = e && LangleyAllowed(e->TypeText);
        // Langley can be edited only for types ending in NONE or NOLANG, which OnGridChanged
        // switches between.
        const bool plain = e && (e->TypeText.ends_with("NONE") || e->TypeText.ends_with("NOLANG"));
        item(row, kColLangley, e ? (langley ? tr("Yes") : tr("No")) : QString(), plain);
        if (type.isEmpty())
            for (int col = 0; col < kGridColumns; ++col)
                grid_->item(row, col)->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    grid_->resizeColumnsToContents();
    filling_ = false;
}

void PelEditorWindow::FillLists() {
    // Each box is left with no selection, so its placeholder title shows.
    auto fill = [](QComboBox* box, const QStringList& items) {
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(-1);
    };
    QStringList columns, variables, functions, operators;
    for (const std::string& n : conv_.DataColumnNames())
        if (!n.empty())
            columns << FromStd(n);
    for (const std::string& n : PelConversion::DeclaredVariables(editor_->toPlainText().toStdString()))
        variables << FromStd(n);
    for (const std::string& n : PelConversion::FunctionNames())
        functions << FromStd(n);
    for (const std::string& n : PelConversion::OperatorNames())
        operators << FromStd(n);
    fill(columnsBox_, columns);
    fill(variablesBox_, variables);
    fill(functionsBox_, functions);
    fill(operatorsBox_, operators);
}

// Called before any step that reads or rewrites conv_.Program, so typed text is not lost.
void PelEditorWindow::SyncProgram() { conv_.Program = editor_->toPlainText().toStdString(); }

bool PelEditorWindow::RenameRow(int row, const QString& name) {
    // An empty or blank name changes nothing, but the grid is still refilled, which restores the
    // cell.
    if (readOnly_ || row < 0 || row >= kCounterCount + kChannelCount)
        return false;
    const bool counter = row < kCounterCount;
    const PelChannelSource source = counter ? PelChannelSource::Counter : PelChannelSource::Channel;
    const int index = counter ? row : row - kCounterCount;
    const QString trimmed = name.trimmed();
    const int ch = conv_.FindChannel(source, index);
    const bool logged = counter ? conv_.Config.Counter[index] > 0 : conv_.Config.Logging[index] != kNotLogged;
    bool done = false;
    if (!trimmed.isEmpty()) {
        SyncProgram();
        if (ch >= 0) {
            // RenameChannel may change conv_.Program, and the text is replaced only when it
            // differs from the editor's.
            conv_.RenameChannel(static_cast<size_t>(ch), trimmed.toStdString());
            // The program as renamed, as one step the user can undo.
            const QString program = FromStd(conv_.Program);
            if (program != editor_->toPlainText()) {
                const int pos = editor_->textCursor().position();
                QTextCursor all(editor_->document());
                all.select(QTextCursor::Document);
                // One insertText over the whole document makes the rename a single undo step. The
                // caret is then clamped to the new length.
                all.insertText(program);
                QTextCursor back(editor_->document());
                back.setPosition(std::min(pos, static_cast<int>(program.size())));
                editor_->setTextCursor(back);
            }
            Log(tr("Renamed Channel %1 to \"%2\"").arg(grid_->item(row, kColChannel)->text(), trimmed));
        } else {
            // A row the profile does not log yet is logged from now on: a counter counts the total
            // number of counts, a channel is logged all the time; the Type column changes either.
            if (!logged) {
                if (counter)
                    conv_.Config.Counter[index] = 1;
                else
                    conv_.Config.Logging[index] = kAllTime;
            }
            conv_.AddChannel(source, index, trimmed.toStdString());
            Log(tr("Named %1 \"%2\"").arg(grid_->item(row, kColChannel)->text(), trimmed));
        }
        done = true;
    }
    // The refill and check run even when nothing changed, so the grid never keeps an edit that was
    // refused.
    FillGrid();
    FillLists();
    ScheduleCheck();
    return done;
}

bool PelEditorWindow::DeleteRow(int row) {
    if (readOnly_ || row < 0 || row >= kCounterCount + kChannelCount)
        return false;
    const bool counter = row < kCounterCount;
    const int ch = conv_.FindChannel(counter ? PelChannelSource::Counter : PelChannelSource::Channel,
                                     counter ? row : row - kCounterCount);
    // Only rows that have a channel can be deleted.
    if (ch < 0)
        return false;
    if (!Dialogs().YesNo(
            this, kCaption,
            tr("Are you sure you want to DELETE this Channel? \r\n\r\nYou will need to modify the PEL "
               "Program accordingly.\r\n\r\n")))
        return false;
    // Logged before DeleteChannel because the name is read from the channel being removed.
    Log(tr("Deleted Channel %1 \"%2\"")
            .arg(grid_->item(row, kColChannel)->text(),
                 FromStd(conv_.Channels[static_cast<size_t>(ch)].Name)));
    conv_.DeleteChannel(static_cast<size_t>(ch));
    FillGrid();
    FillLists();
    ScheduleCheck();
    return true;
}

bool PelEditorWindow::SetRowType(int row, int type) {
    if (readOnly_ || row < 0 || row >= kCounterCount + kChannelCount)
        return false;
    const bool counter = row < kCounterCount;
    const int index = counter ? row : row - kCounterCount;
    int32_t& stored = counter ? conv_.Config.Counter[index] : conv_.Config.Logging[index];
    // Counters take a mode index from 0 to kCounterModeCount - 1. Channels take only kNotLogged,
    // kAllTime or kDaytimeOnly.
    const bool valid = counter ? type >= 0 && type < kCounterModeCount
                               : type == kNotLogged || type == kAllTime || type == kDaytimeOnly;
    // A shadowband channel belongs to the head: its type follows the number of shadowband channels.
    bool done = false;
    if (valid && (counter || stored != kShadowband) && stored != type) {
        const int ch =
            conv_.FindChannel(counter ? PelChannelSource::Counter : PelChannelSource::Channel, index);
        // A row that is no longer logged has no column: its channel goes (after asking).
        if (type == kNotLogged && ch >= 0 && !DeleteRow(row)) {
            FillGrid();
            return false;
        }
        // The old text is read before stored changes, for the log line.
        const QString from = grid_->item(row, kColType)->text();
        stored = type;
        Log(tr("%1: Type \"%2\" changed to \"%3\"")
                .arg(grid_->item(row, kColChannel)->text(), from.isEmpty() ? kNotLoggedText : from,
                     TypeChoices(row).value(counter              ? type
                                            : type == kNotLogged ? 0
                                                                 : type)));
        done = true;
    }
    FillGrid();
    FillLists();
    ScheduleCheck();
    return done;
}

void PelEditorWindow::OnGridChanged(int row, int column) {
    if (filling_)
        return;
    // The Type, Name and Langley edits are each deferred with a zero timer so that the grid's
    // editor finishes closing first.
    const QString text = grid_->item(row, column)->text();
    if (column == kColType) {
        // Text that is not a choice gives -1, which SetRowType checks against its valid types.
        const int choice = TypeChoices(row).indexOf(text);
        // Counters: the choice is the mode; channels: not logged, all the time, daytime only.
        const int type = choice; // the channel choices are in ChannelKind order
        QTimer::singleShot(0, this, [this, row, type] { SetRowType(row, type); });
    } else if (column == kColName) {
        // Deferred: the grid's editor is still closing while this signal runs.
        QTimer::singleShot(0, this, [this, row, text] { RenameRow(row, text); });
    } else if (column == kColLangley) {
        const bool counter = row < kCounterCount;
        const int ch = conv_.FindChannel(counter ? PelChannelSource::Counter : PelChannelSource::Channel,
                                         counter ? row : row - kCounterCount);
        if (ch >= 0) {
            std::string& type = conv_.Channels[static_cast<size_t>(ch)].TypeText;
            // Keeps a "KEY " prefix. Example: "KEY NOLANG" set to "Yes" becomes "KEY NONE", and
            // any text not starting with y gives NOLANG.
            const std::string key = type.rfind("KEY ", 0) == 0 ? "KEY " : "";
            type = key + (text.trimmed().startsWith(u'y', Qt::CaseInsensitive) ? "NONE" : "NOLANG");
        }
        QTimer::singleShot(0, this, [this] { FillGrid(); });
    }
}

void PelEditorWindow::UpdateStatus() {
    const QTextCursor c = editor_->textCursor();
    // Line and column are shown 1-based. The selection count is its length in characters.
    lineLabel_->setText(tr("Line %1").arg(c.blockNumber() + 1));
    columnLabel_->setText(tr("Column %1").arg(c.positionInBlock() + 1));
    selectionLabel_->setText(tr("%1 characters selected").arg(c.selectionEnd() - c.selectionStart()));
}

bool PelEditorWindow::Apply() {
    if (readOnly_)
        return false;
    // The editor's text goes into conv_ before writing, because conv_ otherwise holds the text
    // from the last sync.
    SyncProgram();
    if (!conv_.Apply(profile_)) {
        Dialogs().Error(this, kCaption, FromStd(conv_.Error()));
        return false;
    }
    Log(tr("Wrote %1 and %2 (backups: .backup)").arg(FromStd(conv_.CalName()), FromStd(conv_.SolName())));
    // profile_ may be null, and then only the files are written.
    if (profile_)
        Log(tr("Updated the LUMLOG Profile"));
    return true;
}

PelEditorWindow* OpenPelEditor(KLUMLOGProfile& profile, QWidget* parent) {
    auto* w =
        new PelEditorWindow(QString::fromStdString(profile.Directory()), profile.Config, &profile, parent);
    // Once shown, the window deletes itself when closed. OpenPelEditor returns it without waiting,
    // because it is shown with show() and not exec().
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (!w->ChooseAndOpen()) {
        // When no pair was opened, the window is deleted at once and the caller gets null.
        delete w;
        return nullptr;
    }
    PlaceInWorkArea(*w);
    w->show();
    return w;
}

} // namespace lumlog::app
