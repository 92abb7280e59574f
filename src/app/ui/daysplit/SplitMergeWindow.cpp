/*
 * Checks and runs data-file splits and merges. SplitMergeLimitRefusal and SplitParametersFrom turn
 * a file count and typed parameters into a refusal text, empty when accepted. MergeWithDayFiles
 * and RunSplitMerge apply those checks, then open a SplitMergeWindow that runs a TVBXSplitRun on a
 * worker thread. The run's lines are queued to the window as they come. When the thread ends,
 * RunEnded redraws the whole log in its final styles, selects the first error line and emits
 * Finished.
 */
#include "app/ui/daysplit/SplitMergeWindow.h"

#include "app/kit/UserDialogs.h"
#include "app/kit/WindowSizes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace lumlog::app {

namespace {

// Shared by every window. SetToolPath sets it; while it is empty, a run keeps its own ToolPath.
QString g_toolPath;

const QString kParametersCaption = QStringLiteral("Merge/Split Parameters");

// Dark red, as the error lines and the lines of a day file that needs merging are shown.
const QColor kDarkRed(0x80, 0, 0);

// Every style starts from the palette's text colour and normal weight, so each one sets both;
// ErrorLine, for example, is dark red and bold.
QTextCharFormat FormatOf(LogStyle style, const QPalette& palette) {
    QTextCharFormat f;
    f.setForeground(palette.color(QPalette::Text));
    f.setFontWeight(QFont::Normal);
    switch (style) {
    case LogStyle::Normal: break;
    case LogStyle::Bold: f.setFontWeight(QFont::Bold); break;
    case LogStyle::Green: f.setForeground(QColor(0, 0x80, 0)); break;
    case LogStyle::Blue: f.setForeground(QColor(0, 0, 0xFF)); break;
    case LogStyle::DarkRed: f.setForeground(kDarkRed); break;
    case LogStyle::ErrorLine:
        f.setForeground(kDarkRed);
        f.setFontWeight(QFont::Bold);
        break;
    }
    return f;
}

// One log line is one block of the view: a line break inside a tool's line would shift the lines
// after it away from the run's line numbers.
QString OneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

} // namespace

// An empty result means accepted. A count equal to kSplitMergeFileLimit still passes.
QString SplitMergeLimitRefusal(qsizetype count) {
    if (count <= kSplitMergeFileLimit)
        return {};
    return QStringLiteral(
        "There is currently a limit of 1000 files that can be merged or split at once.\r\n\r\n"
        "Select fewer files and try again.");
}

// On success it returns empty and fills out; on a refusal it returns the text and leaves out
// untouched.
QString SplitParametersFrom(const QString& prefixTyped, double gap, GapUnit unit, SplitParameters* out) {
    QString prefix = prefixTyped.trimmed();
    // Compared after trimming, so " DAY " also becomes "Other".
    if (prefix.compare(QLatin1String("day"), Qt::CaseInsensitive) == 0)
        prefix = QStringLiteral("Other");
    // The tool writes PREFIX + date into its working folder; a separator would put the files
    // somewhere else, where the installation never looks.
    if (prefix.isEmpty())
        return QStringLiteral("The file prefix cannot be empty.");
    if (prefix.contains(QLatin1Char('/')) || prefix.contains(QLatin1Char('\\')))
        return QStringLiteral("The file prefix cannot contain \"/\" or \"\\\".");
    // Each unit becomes minutes before the floor. For example, 1.5 hours is 90 minutes, and 0.5
    // minutes floors to 0 and is refused.
    const double factor = unit == GapUnit::Minutes ? 1.0 : unit == GapUnit::Hours ? 60.0 : 1440.0;
    const double minutes = std::floor(gap * factor);
    if (!std::isfinite(minutes) || minutes < 1)
        return QStringLiteral("The maximum gap must be at least one minute.");
    // The dialog allows up to 99999 days, which is 143,998,560 minutes, so that much is refused
    // here.
    if (minutes > 1.0e8)
        return QStringLiteral("The maximum gap is too long.");
    out->prefix = prefix;
    // The 1e8 cap keeps the value well within int range.
    out->gapMinutes = static_cast<int>(minutes);
    return {};
}

// ---------------------------------------------------------------------------------------------
// "Merge/Split Parameters"

SplitParametersDialog::SplitParametersDialog(QWidget* parent) : QDialog(parent) {
    // The defaults, "Other" and 1 hour, give a 60-minute gap.
    setWindowTitle(kParametersCaption);
    auto* grid = new QGridLayout;
    auto* prefixLabel = new QLabel(QStringLiteral("File Prefix:"), this);
    prefix_ = new QLineEdit(QStringLiteral("Other"), this);
    prefix_->setToolTip(QStringLiteral("The file prefix cannot be 'Day'."));
    prefixLabel->setBuddy(prefix_);
    auto* gapLabel = new QLabel(QStringLiteral("Maximum Gap:"), this);
    gap_ = new QDoubleSpinBox(this);
    gap_->setDecimals(2);
    gap_->setRange(0, 99999);
    gap_->setValue(1);
    gapLabel->setBuddy(gap_);
    unit_ = new QComboBox(this);
    unit_->addItems({QStringLiteral("Minute(s)"), QStringLiteral("Hour(s)"), QStringLiteral("Day(s)")});
    // The combo's items must stay in GapUnit order, because the index is cast to GapUnit when the
    // values are read.
    unit_->setCurrentIndex(static_cast<int>(GapUnit::Hours));
    grid->addWidget(prefixLabel, 0, 0);
    grid->addWidget(prefix_, 0, 1, 1, 2);
    grid->addWidget(gapLabel, 1, 0);
    grid->addWidget(gap_, 1, 1);
    grid->addWidget(unit_, 1, 2);
    grid->setColumnStretch(1, 1);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok_, &QPushButton::clicked, this, &SplitParametersDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &SplitParametersDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(8);
    top->addLayout(buttons);
    // About 24 characters wide.
    prefix_->setMinimumWidth(QFontMetrics(prefix_->font()).horizontalAdvance(QLatin1Char('x')) * 24);
    FitCaption(*this);
}

QString SplitParametersDialog::Parameters(SplitParameters* out) const {
    return SplitParametersFrom(prefix_->text(), gap_->value(), static_cast<GapUnit>(unit_->currentIndex()),
                               out);
}

// On a refusal the error is shown and the dialog stays open. On success the field shows the
// normalised prefix, so a later Parameters() returns the same result.
void SplitParametersDialog::accept() {
    SplitParameters p;
    const QString refusal = Parameters(&p);
    if (!refusal.isEmpty()) {
        Dialogs().Error(this, kParametersCaption, refusal);
        return;
    }
    prefix_->setText(p.prefix);
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// "Data File Split/Merge Wizard"

SplitMergeWindow::SplitMergeWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(TVBXSplitRun::kCaption);
    // The window deletes itself once closed, and Close stays disabled until the run ends.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setSizeGripEnabled(true);

    log_ = new QTextEdit(this);
    log_->setReadOnly(true);
    log_->setLineWrapMode(QTextEdit::WidgetWidth);
    log_->setTabStopDistance(QFontMetrics(log_->font()).horizontalAdvance(QLatin1Char('x')) * 4);
    // The caret stays visible in the read-only log so that the first error line shows it.
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    working_ = new QLabel(QStringLiteral("Working . . ."), this);
    animation_ = new QProgressBar(this);
    animation_->setRange(0, 0); // a moving bar while the run works
    animation_->setTextVisible(false);
    animation_->setMaximumWidth(160);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setEnabled(false);
    connect(close_, &QPushButton::clicked, this, &SplitMergeWindow::close);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(working_);
    bottom->addWidget(animation_);
    bottom->addStretch(1);
    bottom->addWidget(close_);
    auto* top = new QVBoxLayout(this);
    top->addWidget(log_, 1);
    top->addLayout(bottom);

    // Wide enough for a working-folder path and a tool's command line without wrapping.
    const QFontMetrics fm(log_->font());
    resize(fm.horizontalAdvance(QLatin1Char('x')) * 112, fm.lineSpacing() * 30);
    FitCaption(*this);
    working_->hide();
    animation_->hide();
}

// The worker's lambda uses run_ and ok_, so the thread must finish before this window goes away.
SplitMergeWindow::~SplitMergeWindow() {
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
}

void SplitMergeWindow::SetToolPath(const QString& path) { g_toolPath = path; }

// Empty before any run and while one works, since the run's log is written on the worker.
const std::vector<StyledLine>& SplitMergeWindow::Log() const {
    static const std::vector<StyledLine> none;
    return run_ && !running_ ? run_->Log() : none;
}

// A second Start during a run is ignored. All result state is reset before the new run.
void SplitMergeWindow::Start(const SplitMergeJob& job) {
    if (running_)
        return;
    running_ = true;
    completed_ = false;
    ok_ = false;
    message_.clear();
    log_->clear();
    close_->setEnabled(false);
    working_->show();
    animation_->show();
    setCursor(Qt::BusyCursor);

    run_ = std::make_unique<TVBXSplitRun>();
    run_->Interactive = true;
    if (!g_toolPath.isEmpty())
        run_->ToolPath = g_toolPath;
    // Both run on the worker: the message is shown after the run, the lines are handed over.
    run_->ShowMessage = [this](const QString& text) { message_ = text; };
    // Each line is copied into a queued call, so the view is touched only on the window's thread.
    run_->LineAdded = [this](const StyledLine& line) {
        QMetaObject::invokeMethod(
            this, [this, line] { AppendLine(line); }, Qt::QueuedConnection);
    };
    // Deletes the previous thread, which RunEnded has already waited for, since running_ is false
    // here.
    delete worker_;
    worker_ = QThread::create([this, job] {
        ok_ = run_->Run(job.files, job.folder, nullptr, job.split, job.tzMinutes, job.gapMinutes, job.prefix);
    });
    // Queued, so RunEnded runs on the window's thread.
    connect(worker_, &QThread::finished, this, &SplitMergeWindow::RunEnded, Qt::QueuedConnection);
    worker_->start();
}

// A block is inserted only between lines, so block number equals line index; ShowFinalLog relies
// on that.
void SplitMergeWindow::AppendLine(const StyledLine& line) {
    if (!running_)
        return; // the final log is already shown
    QTextCursor c(log_->document());
    c.movePosition(QTextCursor::End);
    if (!log_->document()->isEmpty())
        c.insertBlock();
    c.insertText(OneLine(line.text), FormatOf(line.style, log_->palette()));
    log_->moveCursor(QTextCursor::End); // follows the run
    log_->ensureCursorVisible();
}

void SplitMergeWindow::ShowFinalLog() {
    // The error scan colours lines after they were shown: the whole log again, in its final styles.
    log_->clear();
    QTextCursor c(log_->document());
    bool first = true;
    for (const StyledLine& line : run_->Log()) {
        if (!first)
            c.insertBlock();
        first = false;
        c.insertText(OneLine(line.text), FormatOf(line.style, log_->palette()));
    }
    QTextCursor caret(log_->document());
    // A negative value means no error line, and the caret goes to the end instead.
    const int error = run_->FirstErrorLine();
    if (error >= 0) {
        // The block is selected whole, from its start to its end.
        const QTextBlock block = log_->document()->findBlockByNumber(error);
        caret.setPosition(block.position());
        caret.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else {
        caret.movePosition(QTextCursor::End);
    }
    log_->setTextCursor(caret);
    log_->ensureCursorVisible();
}

void SplitMergeWindow::RunEnded() {
    // running_ is cleared only after the wait, so Log() and Start never see a half-finished run.
    worker_->wait(); // ended; makes its results visible here
    running_ = false;
    completed_ = ok_;
    ShowFinalLog();
    working_->hide();
    animation_->hide();
    unsetCursor();
    close_->setEnabled(true);
    close_->setFocus();
    // The message box comes after the log is drawn and Close is enabled, so the log is readable
    // behind it.
    if (!message_.isEmpty())
        Dialogs().Error(this, TVBXSplitRun::kCaption, message_);
    // Emitted last, with the run's own result.
    emit Finished(completed_);
}

void SplitMergeWindow::closeEvent(QCloseEvent* e) {
    // The window cannot be closed while the run works. reject below also ignores Escape then.
    if (running_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void SplitMergeWindow::reject() {
    if (!running_)
        QDialog::reject();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Shown before Start, so the lines appear as they arrive. The Window flag gives it its own
// top-level window despite the parent.
SplitMergeWindow* StartWindow(const SplitMergeJob& job, QWidget* parent) {
    auto* w = new SplitMergeWindow(parent);
    w->setWindowFlag(Qt::Window);
    w->show();
    w->Start(job);
    return w;
}

bool WithinLimit(const QStringList& files, QWidget* parent) {
    const QString refusal = SplitMergeLimitRefusal(files.size());
    if (refusal.isEmpty())
        return true;
    Dialogs().Error(parent, TVBXSplitRun::kCaption, refusal);
    return false;
}

} // namespace

// Leaves split, gap and prefix at the job's defaults. Returns null when the file count is refused.
SplitMergeWindow* MergeWithDayFiles(const QString& profileDir, const QStringList& files, int tzMinutes,
                                    QWidget* parent) {
    if (!WithinLimit(files, parent))
        return nullptr;
    SplitMergeJob job;
    job.folder = profileDir;
    job.files = files;
    job.tzMinutes = tzMinutes;
    return StartWindow(job, parent);
}

// Returns null when the count is refused, the dialog is cancelled or the parameters fail.
SplitMergeWindow* RunSplitMerge(const QString& profileDir, const QStringList& files, int tzMinutes,
                                QWidget* parent) {
    if (!WithinLimit(files, parent))
        return nullptr;
    SplitParametersDialog dialog(parent);
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return nullptr;
    SplitParameters parameters;
    // Checked again so that a refused answer can never reach the job.
    const QString refusal = dialog.Parameters(&parameters);
    if (!refusal.isEmpty()) { // accepted without its OK (a scripted answer)
        Dialogs().Error(parent, kParametersCaption, refusal);
        return nullptr;
    }
    SplitMergeJob job;
    job.folder = profileDir;
    job.files = files;
    job.split = true;
    job.tzMinutes = tzMinutes;
    job.gapMinutes = parameters.gapMinutes;
    job.prefix = parameters.prefix;
    return StartWindow(job, parent);
}

} // namespace lumlog::app
