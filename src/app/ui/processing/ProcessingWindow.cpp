/*
 * Drives one data file through its processing steps in a window of seven pages switched by a
 * bottom tab bar. The window owns a ProcessingController that does the work. Button handlers call
 * a controller step and then Sync, which reloads grids and plots when the unpacked or corrected
 * state changed and sets every control's enabled state. Log lines, busy changes and progress can
 * arrive from the engine's worker thread; RunOnGui and a queued invoke bring them onto this
 * window's thread. View settings are read from the controller after a successful Open and written
 * back on close. Pages must be destroyed before the controller.
 */
#include "app/ui/processing/ProcessingWindow.h"

#include "app/kit/AppText.h"
#include "app/kit/WindowHome.h"
#include "app/kit/EngineWait.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/WindowSizes.h"
#include "app/ui/processing/GridModels.h"
#include "app/ui/processing/OpenProcessing.h"
#include "app/ui/processing/SolvaneOptionsDialog.h"

#include "app/ui/processing/ChartPage.h"
#include "app/ui/processing/SolarPlotPage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {

// Tab order must match the order Build adds pages to the stack, because a tab's index is used as
// the stack index and as the ProcessingPage value. "&" marks each mnemonic letter.
const char* const kPageCaptions[] = {"&Main",           "&Raw Data",        "Raw &Data Graph",  "&Solar Plot",
                                     "Lan&gley Report", "&Calibrated Data", "Cali&brated Graph"};

// Report and log texts end their lines with CR LF or CR alone; the text views take LF.
QString Lines(const std::string& s) {
    QString text = QString::fromStdString(s);
    // CR LF is replaced first. Otherwise "a\r\nb" would become "a\n\nb" instead of "a\nb".
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// The view settings of a grid's time and angle modes.
struct GridKeys {
    const char *Meridional, *Utc, *Spreadsheet, *Sza, *Cza;
};
// The raw and calibrated grids keep their modes under separate keys, spelled exactly as they are
// stored in the view settings.
const GridKeys kRawKeys{"popRawDataMeridionalTime", "popRawDataUTCTime", "popRawDataSpreadsheetTime",
                        "popRawDataSZA", "popRawDataCZA"};
const GridKeys kCalibKeys{"popCalibDataMeridionalTime", "popCalibDataDateTime", "popCalibDataSpreadSheetTime",
                          "popCalibDataSZA", "popCalibDataCZA"};

void ReadGridModes(const ViewSettings& view, const GridKeys& keys, ProcessingGridModel& model) {
    // Meridional is used when its key is set, and also when none of the three time keys is set.
    // Utc takes precedence over Spreadsheet.
    GridTime time = GridTime::Meridional;
    if (!view.Get(keys.Meridional)) {
        if (view.Get(keys.Utc))
            time = GridTime::Utc;
        else if (view.Get(keys.Spreadsheet))
            time = GridTime::Spreadsheet;
    }
    model.SetTimeMode(time);
    // The cosine is shown only when Cza is set and Sza is not. Every other combination, including
    // neither, gives the zenith angle.
    model.SetAngleMode(view.Get(keys.Cza) && !view.Get(keys.Sza) ? GridAngle::CosineZenith
                                                                 : GridAngle::ZenithAngle);
}

void WriteGridModes(ViewSettings& view, const GridKeys& keys, const ProcessingGridModel& model) {
    // All five keys are written, so exactly one time key and one angle key are true after a store.
    view.Set(keys.Meridional, model.TimeMode() == GridTime::Meridional);
    view.Set(keys.Utc, model.TimeMode() == GridTime::Utc);
    view.Set(keys.Spreadsheet, model.TimeMode() == GridTime::Spreadsheet);
    view.Set(keys.Sza, model.AngleMode() == GridAngle::ZenithAngle);
    view.Set(keys.Cza, model.AngleMode() == GridAngle::CosineZenith);
}

// Column widths from the headings' longest line and the widest text a cell of the column can
// show (the first row stands for the column), without looking at any other row.
void FitColumns(QTableView* grid) {
    const QAbstractItemModel* m = grid->model();
    const QFontMetrics cells = grid->fontMetrics();
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < m->columnCount(); ++c) {
        // With no rows the sample is empty, and the heading alone sets the width.
        QString sample = m->rowCount() > 0 ? m->data(m->index(0, c)).toString() : QString();
        if (c >= 3)
            sample = sample.size() > 6 ? QString(sample.size() + 1, '0') : QStringLiteral("-32768");
        // The heading as the header's style draws it: its font, margins and every line.
        grid->setColumnWidth(c, std::max(header->sectionSizeHint(c), cells.horizontalAdvance(sample) + 16));
    }
}

} // namespace

QString ProcessingWindow::LangleyExplanationText() {
    return QStringLiteral(
        "Each line of the output contains the following columns in order:\n"
        "> Spreadsheet Time, the date in days since 1900, and a fraction that is either .25 for an AM or .75 "
        "for a PM regression.\n"
        "   Note that this obeys the Split Date option of the formatting options dialog; hence this can be "
        "two "
        "columns. In this case the fraction is always 0.25 or 0.75, as some programs don't like numbers that "
        "start with a decimal point.\n"
        "> Channel Offset, the passband channel number: 0 for photometers, 1 through 7 for multi-filter "
        "instruments, higher numbers for auxiliary channels identified as Langley-able in the solar info.\n"
        "> Pts Avail, the number of data points available to the regression.\n"
        "> Pts Used, the number of points actually used (i.e. not thrown away by the filters).\n"
        "> Tau, the total optical depth.\n"
        "> Vzero, the value of Vo (mV), the extrapolated value at zero airmass.\n"
        "> Sigma, the standard deviation of the residual variance from the data to the regression line of "
        "the "
        "ln(intensity), sigma\n"
        "> AU, the earth-sun distance in astronomical units (the mean sun-earth distance being 1 AU).\n"
        "> Est. Sol Const., Io * distance^2, this is the value to keep track of for calibrations, because it "
        "is "
        "the estimate of the solar constant.");
}

ProcessingWindow::ProcessingWindow(bool interactive, QWidget* parent)
    : QWidget(parent), interactive_(interactive) {
    // Notifications from the engine's worker wait for this thread: it must keep its event loop
    // running while the engine works.
    InstallDesktopEngineWait();
    // Build must come after this, because every page takes a reference to the controller.
    controller_ = std::make_unique<ProcessingController>(MakeSolvaneEngine(), settings_, interactive, this);
    Build();
    setAcceptDrops(true);
}

ProcessingWindow::~ProcessingWindow() {
    // SetBusy may have left a wait cursor pushed. Restoring it here keeps the application cursor
    // from staying busy after the window goes.
    if (overrideCursor_)
        QApplication::restoreOverrideCursor();
    // The pages (and the Langley previews) read the controller while they go: they go first, then
    // the controller with the engine and its buffers.
    delete pages_;
    pages_ = nullptr;
    controller_.reset();
}

// --- building ------------------------------------------------------------------------------------

void ProcessingWindow::Build() {
    setWindowTitle("Data Manager");
    // The pages are added in the order of kPageCaptions, so tab index, stack index and
    // ProcessingPage agree.
    pages_ = new QStackedWidget;
    pages_->addWidget(BuildMainPage());
    pages_->addWidget(BuildRawPage());
    rawChart_ = new ChartPage(*controller_, ChartKind::Raw);
    solarPlot_ = new SolarPlotPage(*controller_);
    calibChart_ = new ChartPage(*controller_, ChartKind::Calibrated);
    // The chart and plot pages are kept both as typed pointers, which RefreshPlots uses, and as
    // page widgets.
    rawChartPage_ = rawChart_;
    solarPlotPage_ = solarPlot_;
    calibChartPage_ = calibChart_;
    // The solar plot's options request opens the same dialog as the pages' Options buttons.
    connect(solarPlot_, &SolarPlotPage::OptionsRequested, this, &ProcessingWindow::RunOptions);
    pages_->addWidget(rawChartPage_);
    pages_->addWidget(solarPlotPage_);
    pages_->addWidget(BuildLangleyPage());
    pages_->addWidget(BuildCalibratedPage());
    pages_->addWidget(calibChartPage_);

    progress_ = new QProgressBar;
    // The bar stays hidden until SetBusy or PageChanged shows it, and only on pages for which the
    // controller wants it.
    progress_->setVisible(false);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(fontMetrics().height());

    tabs_ = new QTabBar;
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    for (const char* caption : kPageCaptions)
        tabs_->addTab(caption);
    // The tabs stay disabled until Sync sees an unpacked file and no running step.
    tabs_->setEnabled(false);
    // Switching the stack happens only in PageChanged, so every page change passes through the
    // controller.
    connect(tabs_, &QTabBar::currentChanged, this, &ProcessingWindow::PageChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(pages_, 1);
    layout->addWidget(progress_);
    layout->addWidget(tabs_);
    resize(980, 640);
}

QWidget* ProcessingWindow::BuildMainPage() {
    auto* page = new QWidget;

    auto* solarBox = new QGroupBox("Solar Info");
    auto* sl = new QVBoxLayout(solarBox);
    solBox_ = new QComboBox;
    solBox_->setMinimumContentsLength(18);
    solWarning_ = new QLabel;
    solWarning_->setWordWrap(true);
    solWarning_->setVisible(false);
    applyButton_ = new QPushButton("Apply Solar Angle Correction");
    completed_ = new QLabel("Completed");
    completed_->setEnabled(false);
    automate_ = new QCheckBox("Automate Angle Corr.");
    sl->addWidget(solBox_);
    sl->addWidget(solWarning_);
    sl->addWidget(applyButton_);
    sl->addWidget(completed_);
    sl->addWidget(automate_);

    auto* calibBox = new QGroupBox("Calibration Info");
    auto* cl = new QVBoxLayout(calibBox);
    calBox_ = new QComboBox;
    calBox_->setMinimumContentsLength(18);
    calWarning_ = new QLabel;
    calWarning_->setWordWrap(true);
    calWarning_->setVisible(false);
    cl->addWidget(calBox_);
    cl->addWidget(calWarning_);

    auto* left = new QVBoxLayout;
    left->addWidget(solarBox);
    left->addWidget(calibBox);
    left->addStretch();

    log_ = new QTextEdit;
    log_->setReadOnly(true);
    log_->setLineWrapMode(QTextEdit::WidgetWidth); // a long line wraps instead of running out of sight
    log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    log_->setUndoRedoEnabled(false);

    auto* layout = new QHBoxLayout(page);
    auto* leftWidget = new QWidget;
    leftWidget->setLayout(left);
    // Room for the longest caption of the boxes with the style's margins, whatever the font.
    leftWidget->setMinimumWidth(
        QFontMetrics(applyButton_->font()).horizontalAdvance(applyButton_->text()) * 5 / 4 + 60);
    layout->addWidget(leftWidget);
    layout->addWidget(log_, 1);

    connect(applyButton_, &QPushButton::clicked, this, &ProcessingWindow::ApplySolarAngleCorrection);
    // activated fires only on a user choice, not on the setCurrentIndex calls in Sync. After the
    // selection, Sync updates which controls are enabled.
    connect(solBox_, &QComboBox::activated, this, [this](int index) {
        controller_->SelectSolarInfo(index);
        Sync();
    });
    // A new calibration also redraws the plots.
    connect(calBox_, &QComboBox::activated, this, [this](int index) {
        controller_->SelectCalibration(index);
        Sync();
        RefreshPlots();
    });
    connect(automate_, &QCheckBox::toggled, this,
            [this](bool on) { controller_->View().Set("AutoAngleCorr", on); });
    return page;
}

QTableView* ProcessingWindow::MakeGrid(ProcessingGridModel* model) {
    auto* grid = new QTableView;
    grid->setModel(model);
    grid->verticalHeader()->setVisible(false);
    // Fixed row heights: the view never measures rows that are not on screen.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The default width fits "-32768" plus a 28-pixel margin; FitColumns overrides it after each
    // reset.
    grid->horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance("-32768") + 28);
    grid->setWordWrap(false);
    grid->setAlternatingRowColors(true);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);

    ProcessingGridModel* gridModel = model;
    auto* copy = new QAction("&Copy", grid);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut context limits Ctrl+C to the grid that has focus, so the raw and calibrated
    // grids do not compete for it.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(copy);
    connect(copy, &QAction::triggered, this, [this, grid] { CopyGridSelection(grid); });

    // The menu is rebuilt on every request, with checks taken from the model's current modes. The
    // action groups make the choices exclusive and belong to the menu, so they go when it closes.
    // The copy action is shared and owned by the grid.
    connect(grid, &QWidget::customContextMenuRequested, this, [grid, gridModel, copy](QPoint p) {
        QMenu menu(grid);
        auto* times = new QActionGroup(&menu);
        const std::pair<const char*, GridTime> timeItems[] = {
            {"&Meridional Date/Time", GridTime::Meridional},
            {"&UTC Date/Time", GridTime::Utc},
            {"UTC &Spreadsheet Date/Time", GridTime::Spreadsheet}};
        for (const auto& [caption, mode] : timeItems) {
            QAction* a = menu.addAction(caption);
            a->setCheckable(true);
            a->setChecked(gridModel->TimeMode() == mode);
            times->addAction(a);
            connect(a, &QAction::triggered, gridModel, [gridModel, m = mode] { gridModel->SetTimeMode(m); });
        }
        menu.addSeparator();
        auto* angles = new QActionGroup(&menu);
        const std::pair<const char*, GridAngle> angleItems[] = {
            {"Solar &Zenith Angle", GridAngle::ZenithAngle},
            {"C&osine of Solar Zenith Angle", GridAngle::CosineZenith}};
        for (const auto& [caption, mode] : angleItems) {
            QAction* a = menu.addAction(caption);
            a->setCheckable(true);
            a->setChecked(gridModel->AngleMode() == mode);
            angles->addAction(a);
            connect(a, &QAction::triggered, gridModel, [gridModel, m = mode] { gridModel->SetAngleMode(m); });
        }
        menu.addSeparator();
        menu.addAction(copy);
        menu.exec(grid->viewport()->mapToGlobal(p));
    });
    // A reset changes sizes, and a mode switch changes a heading, so both refit the columns.
    connect(model, &QAbstractItemModel::modelReset, grid, [grid] { FitColumns(grid); });
    connect(model, &QAbstractItemModel::headerDataChanged, grid, [grid] { FitColumns(grid); });
    return grid;
}

QWidget* ProcessingWindow::BuildRawPage() {
    auto* page = new QWidget;
    outputAscii_ = new QPushButton("Output ASCII Data...");
    viewRawOutput_ = new QCheckBox("View File after Output");
    auto* options = new QPushButton("Options...");
    // optionButtons_ collects the Options buttons of the three pages so Sync can enable them
    // together.
    optionButtons_.append(options);
    rawNote_ = new QLabel;
    QFont bold = rawNote_->font();
    bold.setBold(true);
    rawNote_->setFont(bold);

    rawModel_ = new RawDataModel(*controller_, this);
    rawGrid_ = MakeGrid(rawModel_);

    auto* row = new QHBoxLayout;
    row->addWidget(outputAscii_);
    row->addWidget(viewRawOutput_);
    row->addWidget(options);
    row->addSpacing(16);
    row->addWidget(rawNote_, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(row);
    layout->addWidget(rawGrid_, 1);

    connect(outputAscii_, &QPushButton::clicked, this, &ProcessingWindow::OutputAscii);
    connect(options, &QPushButton::clicked, this, &ProcessingWindow::RunOptions);
    connect(viewRawOutput_, &QCheckBox::toggled, this,
            [this](bool on) { controller_->View().Set("AutoRawViewOutput", on); });
    return page;
}

QWidget* ProcessingWindow::BuildLangleyPage() {
    auto* page = new QWidget;
    langleyButton_ = new QPushButton("Langley Report...");
    auto* options = new QPushButton("Options...");
    optionButtons_.append(options);
    langleyFile_ = new QLineEdit;
    langleyBrowse_ = new QPushButton("...");
    langleyBrowse_->setMaximumWidth(fontMetrics().horizontalAdvance("...") + 24);
    langleyText_ = new QPlainTextEdit;
    langleyText_->setReadOnly(true);
    langleyText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    langleyText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Until a report runs, the text tells the user that angle correction comes first.
    langleyText_->setPlainText(Q(kNeedAngleCorrectionText));
    langleyExplain_ = new QPlainTextEdit(LangleyExplanationText());
    langleyExplain_->setReadOnly(true);

    auto* row = new QHBoxLayout;
    row->addWidget(langleyButton_);
    row->addWidget(options);
    row->addSpacing(16);
    row->addWidget(new QLabel("Report File:"));
    row->addWidget(langleyFile_, 1);
    row->addWidget(langleyBrowse_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(langleyText_);
    split->addWidget(langleyExplain_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(row);
    layout->addWidget(split, 1);

    connect(langleyButton_, &QPushButton::clicked, this, &ProcessingWindow::LangleyReport);
    connect(options, &QPushButton::clicked, this, &ProcessingWindow::RunOptions);
    connect(langleyBrowse_, &QPushButton::clicked, this, &ProcessingWindow::ChooseLangleyReportFile);
    connect(langleyFile_, &QLineEdit::textChanged, this,
            [this](const QString& text) { controller_->LangleyReportFile = text.toStdString(); });
    return page;
}

QWidget* ProcessingWindow::BuildCalibratedPage() {
    auto* page = new QWidget;
    outputCalibrated_ = new QPushButton("Output Calibrated ASCII...");
    outputNetcdf_ = new QPushButton("Output netCDF...");
    outputNetcdf_->setToolTip("Write the calibrated data as a self-describing CF netCDF file");
    viewCalibOutput_ = new QCheckBox("View File after Output");
    auto* options = new QPushButton("Output Options...");
    optionButtons_.append(options);
    calibModel_ = new CalibratedDataModel(*controller_, this);
    calibGrid_ = MakeGrid(calibModel_);
    // Calibrated values are wider than raw readings, so the default width fits "-0000.0000" plus
    // the margin.
    calibGrid_->horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance("-0000.0000") + 28);
    calibGrid_->setVisible(false); // shown once the data are angle corrected

    auto* row = new QHBoxLayout;
    row->addWidget(outputCalibrated_);
    row->addWidget(viewCalibOutput_); // opens the text output only
    row->addWidget(outputNetcdf_);
    row->addWidget(options);
    row->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(row);
    layout->addWidget(calibGrid_, 1);

    connect(outputCalibrated_, &QPushButton::clicked, this, &ProcessingWindow::OutputCalibratedAscii);
    connect(outputNetcdf_, &QPushButton::clicked, this, &ProcessingWindow::OutputNetcdf);
    connect(options, &QPushButton::clicked, this, &ProcessingWindow::RunOptions);
    connect(viewCalibOutput_, &QCheckBox::toggled, this,
            [this](bool on) { controller_->View().Set("AutoCalibViewOutput", on); });
    return page;
}

// The ProcessingPage value is the stack index, as Build's add order guarantees.
QWidget* ProcessingWindow::Page(ProcessingPage page) const { return pages_->widget(static_cast<int>(page)); }

ProcessingPage ProcessingWindow::CurrentPage() const {
    return static_cast<ProcessingPage>(pages_->currentIndex());
}

// Setting the tab fires currentChanged and so PageChanged, which switches the stack. Setting the
// tab that is already current fires nothing.
void ProcessingWindow::ShowPage(ProcessingPage page) { tabs_->setCurrentIndex(static_cast<int>(page)); }

// --- open, steps ---------------------------------------------------------------------------------

bool ProcessingWindow::Open(const QString& dataFile) {
    // Open first shows the Main page.
    ShowPage(ProcessingPage::Main);
    // The caption is known before the unpack starts; the controller sets it first thing.
    setWindowTitle("Data Manager - " + QFileInfo(dataFile).fileName());
    bool ok = controller_->Open(dataFile.toStdString());
    // The caption is taken again after Open, whatever the result, since the controller may have
    // changed it.
    setWindowTitle(Q(controller_->Caption()));
    if (!ok)
        return false;
    // View settings are applied only after a successful open, and before Sync refreshes the grids.
    ApplyViewSettings();
    Sync();
    return true;
}

void ProcessingWindow::ApplyViewSettings() {
    const ViewSettings& view = controller_->View();
    // Blocking the checkboxes keeps their toggled handlers from writing the values straight back
    // into the view settings.
    QSignalBlocker b1(automate_), b2(viewRawOutput_), b3(viewCalibOutput_);
    automate_->setChecked(view.Get("AutoAngleCorr"));
    viewRawOutput_->setChecked(view.Get("AutoRawViewOutput"));
    viewCalibOutput_->setChecked(view.Get("AutoCalibViewOutput"));
    ReadGridModes(view, kRawKeys, *rawModel_);
    ReadGridModes(view, kCalibKeys, *calibModel_);
}

void ProcessingWindow::StoreViewSettings() {
    ViewSettings& view = controller_->View();
    view.Set("AutoAngleCorr", automate_->isChecked());
    view.Set("AutoRawViewOutput", viewRawOutput_->isChecked());
    view.Set("AutoCalibViewOutput", viewCalibOutput_->isChecked());
    WriteGridModes(view, kRawKeys, *rawModel_);
    WriteGridModes(view, kCalibKeys, *calibModel_);
}

void ProcessingWindow::Sync() {
    ProcessingController& c = *controller_;
    const bool busy = c.Busy(), unpacked = c.Unpacked(), corrected = c.AngleCorrected();

    // While a step runs the engine may rewrite its table; the grids catch up when it has finished.
    if (!busy && (unpacked != syncedUnpacked_ || corrected != syncedCorrected_)) {
        // The file lists are made once by the open sequence.
        if (unpacked && !syncedUnpacked_) {
            // Blocking the boxes keeps the programmatic refill from reaching the activated
            // handlers. findText gives -1 when the selected name is not listed, which leaves the
            // box without a current item.
            QSignalBlocker bs(solBox_), bc(calBox_);
            solBox_->clear();
            for (const auto& f : c.SolarInfoFiles())
                solBox_->addItem(Q(f));
            solBox_->setCurrentIndex(solBox_->findText(Q(c.SelectedSolarInfo())));
            calBox_->clear();
            for (const auto& f : c.CalibrationFiles())
                calBox_->addItem(Q(f));
            calBox_->setCurrentIndex(calBox_->findText(Q(c.SelectedCalibration())));
            auto warn = [](QLabel* label, size_t count, const char* pattern) {
                // The warning is visible only when more than one file matched.
                label->setVisible(count > 1);
                label->setText(
                    QString("Warning: multiple files matched the search pattern '%1'").arg(pattern));
            };
            warn(solWarning_, c.SolarInfoFiles().size(), "*.sol");
            warn(calWarning_, c.CalibrationFiles().size(), "*.cal");
            if (c.CalibrationFiles().empty())
                calBox_->setPlaceholderText(Q(kNoCalibrationFileText));
            // The blocker keeps the textChanged handler from copying the controller's own value
            // back into it.
            QSignalBlocker bl(langleyFile_);
            langleyFile_->setText(Q(c.LangleyReportFile));
        }
        // The synced flags make the raw grid and plots reload only when the unpacked or corrected
        // state really changed.
        syncedUnpacked_ = unpacked;
        syncedCorrected_ = corrected;
        rawModel_->Refresh();
        RefreshPlots();
    }
    // The calibrated grid is measured on every Sync, because calibration in memory can change
    // without either flag changing.
    calibModel_->Refresh();
    calibGrid_->setVisible(corrected);

    // None of these is enabled while a step runs. The controller decides the steps with their own
    // conditions.
    tabs_->setEnabled(unpacked && !busy);
    solBox_->setEnabled(unpacked && !corrected && !busy);
    applyButton_->setEnabled(c.CanApplySolarAngleCorrection());
    completed_->setEnabled(corrected);
    automate_->setEnabled(!busy);
    calBox_->setEnabled(unpacked && !busy);
    outputAscii_->setEnabled(unpacked && !busy);
    langleyButton_->setEnabled(c.CanRunLangleyReport());
    langleyBrowse_->setEnabled(!busy);
    outputCalibrated_->setEnabled(c.CanCalibrate());
    outputNetcdf_->setEnabled(c.CanCalibrate());
    for (QPushButton* b : optionButtons_)
        b->setEnabled(!busy);
    rawNote_->setText(Q(c.RawDataNote()));
    // The report is replaced only when it differs, so repeated Syncs do not reset the text view.
    if (const QString report = Lines(c.LangleyReportText()); langleyText_->toPlainText() != report)
        langleyText_->setPlainText(report);
    // While busy, the caption is set by SetBusy from the controller.
    if (!busy)
        setWindowTitle(Q(c.Caption()));
}

void ProcessingWindow::RefreshPlots() {
    rawChart_->Refresh();
    solarPlot_->Refresh();
    calibChart_->Refresh();
}

void ProcessingWindow::ApplySolarAngleCorrection() {
    controller_->ApplySolarAngleCorrection();
    Sync();
}

QString ProcessingWindow::SaveFileName(const QString& caption, const QString& proposal, const QString& filter,
                                       const QString& extension) {
    QString file = Dialogs().SaveFile(this, caption, proposal, filter);
    // An extension is added only when the chosen name has none. For example, "out" becomes
    // "out.txt" and "out.csv" is kept.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += "." + extension;
    return file;
}

// The options as stored now, then the text file to write (proposed beside the data file); empty
// when the user cancels.
QString ProcessingWindow::AskAsciiOutputFile() {
    // The options are reloaded before the output so a change made elsewhere is used.
    controller_->ReloadOptions();
    return SaveFileName("Output ASCII Data",
                        Q(controller_->DataDirectory() + controller_->BaseName() + ".txt"),
                        "ASCII Data Files (*.txt)", "txt");
}

void ProcessingWindow::OutputAscii() {
    const QString file = AskAsciiOutputFile();
    if (file.isEmpty())
        return;
    bool ok = controller_->OutputAscii(file.toStdString());
    Sync();
    // The file opens only when the output succeeded and the page's view box is checked.
    if (ok && viewRawOutput_->isChecked())
        ViewFile(file);
}

void ProcessingWindow::ViewFile(const QString& file) {
    // An empty result means the file was opened; any other text is shown as an error.
    const QString problem = Home().OpenOtherFile(file, this);
    if (!problem.isEmpty())
        Dialogs().Error(this, kAppCaption, problem);
}

void ProcessingWindow::LangleyReport() {
    // The file name is passed again right before the run. The view is cleared so Sync shows only
    // the new report.
    controller_->LangleyReportFile = langleyFile_->text().toStdString();
    langleyText_->clear();
    controller_->LangleyReport();
    Sync();
}

void ProcessingWindow::ChooseLangleyReportFile() {
    const QString file =
        SaveFileName("Output Langley Report", langleyFile_->text(), "Langley Report Files (*.lan)", "lan");
    if (!file.isEmpty())
        langleyFile_->setText(file);
}

void ProcessingWindow::OutputCalibratedAscii() {
    const QString file = AskAsciiOutputFile();
    if (file.isEmpty())
        return;
    bool ok = controller_->OutputCalibratedAscii(file.toStdString());
    Sync();
    if (ok && viewCalibOutput_->isChecked())
        ViewFile(file);
}

void ProcessingWindow::OutputNetcdf() {
    controller_->ReloadOptions();
    const QString file =
        SaveFileName("Output netCDF", Q(controller_->DataDirectory() + controller_->BaseName() + ".nc"),
                     "netCDF Files (*.nc)", "nc");
    if (file.isEmpty())
        return;
    // The netCDF output has no view-after-output step.
    controller_->OutputNetcdf(file.toStdString());
    Sync();
}

void ProcessingWindow::RunOptions() {
    // The options cannot change while a step runs. Reloading lets the dialog start from the stored
    // options.
    if (controller_->Busy())
        return;
    controller_->ReloadOptions();
    SolvaneOptionsDialog dialog(controller_->Options().Output, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ProcessingPage page = CurrentPage();
    // On the Langley page the old report is cleared, since the accepted options may produce a new
    // one.
    if (page == ProcessingPage::LangleyReport)
        langleyText_->clear();
    // OptionsAccepted reports whether the solar plot needs a redraw. The calibrated chart is
    // refreshed in every case.
    const bool redraw = controller_->OptionsAccepted(dialog.Result(), page);
    Sync();
    if (redraw)
        solarPlot_->Refresh();
    calibChart_->Refresh();
}

void ProcessingWindow::CopyGridSelection(QTableView* grid) {
    const QString text = SelectionToTsv(*grid->model(), grid->selectionModel()->selectedIndexes());
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ProcessingWindow::PageChanged(int index) {
    pages_->setCurrentIndex(index);
    const auto page = static_cast<ProcessingPage>(index);
    // The progress bar shows only while busy and on a page the controller marks for it.
    progress_->setVisible(controller_->Busy() && controller_->ProgressBarVisible(page));
    const bool wasCalibrated = controller_->CalibratedInMemory();
    // Showing a page may load or drop calibrated data in memory. When that state flips, the grids
    // and the calibrated chart catch up.
    controller_->ShowPage(page);
    if (controller_->CalibratedInMemory() != wasCalibrated) {
        Sync();
        calibChart_->Refresh();
    }
}

// --- notifications -------------------------------------------------------------------------------

void ProcessingWindow::RunOnGui(const std::function<void()>& fn) {
    // On this window's thread fn runs at once. From another thread, the blocking queued call makes
    // the caller wait until fn has run, which is what lets LogAppended capture line by reference.
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void ProcessingWindow::ShowError(const std::string& text) {
    // Non-interactive windows show no message boxes.
    if (interactive_)
        Dialogs().Error(this, "Data Manager", Q(text));
}

void ProcessingWindow::ShowWarning(const std::string& text) {
    if (interactive_)
        Dialogs().Message(this, BoxKind::Warning, "Data Manager", Q(text));
}

void ProcessingWindow::LogAppended(const ProcessingLogLine& line) {
    RunOnGui([this, &line] { AppendLog(line); });
}

void ProcessingWindow::AppendLog(const ProcessingLogLine& line) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFontWeight(line.Bold ? QFont::Bold : QFont::Normal);
    // A new block is opened except before the first line, so the log does not start with an empty
    // line.
    if (!log_->document()->isEmpty())
        cursor.insertBlock();
    // A message of several lines (CR LF) becomes several lines of the log.
    QString text = Lines(line.Text);
    // A trailing newline is dropped so the message does not leave an empty line in the log.
    if (text.endsWith('\n'))
        text.chop(1);
    cursor.insertText(text, format);
    // The log scrolls to the end after each line.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void ProcessingWindow::BusyChanged(bool busy) {
    RunOnGui([this, busy] { SetBusy(busy); });
}

void ProcessingWindow::SetBusy(bool busy) {
    setWindowTitle(Q(controller_->Caption()));
    // The flag keeps set and restore paired, because Qt stacks override cursors and a second set
    // would need a second restore.
    if (busy && !overrideCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overrideCursor_ = true;
    } else if (!busy && overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
    // The bar restarts at 0 for each busy change.
    progress_->setValue(0);
    progress_->setVisible(busy && controller_->ProgressBarVisible(CurrentPage()));
    Sync();
}

void ProcessingWindow::ProgressChanged(int32_t position, int32_t maximum) {
    progressPosition_ = position;
    progressMaximum_ = maximum;
    // Positions are stored first, then at most one queued update is pending. exchange returns the
    // old flag, so only the first call since the last update queues one.
    if (progressPending_.exchange(true))
        return; // an update is already on its way; it shows the latest values
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before reading the values, so a later call queues another update
            // instead of being lost.
            progressPending_ = false;
            // A maximum of 0 or less becomes 1, and the position is clamped into range. For
            // example, maximum 0 with position 5 shows 1 of 1.
            const int32_t max = std::max<int32_t>(1, progressMaximum_);
            progress_->setMaximum(max);
            progress_->setValue(std::clamp<int32_t>(progressPosition_, 0, max));
        },
        Qt::QueuedConnection);
}

// --- closing, dropping ---------------------------------------------------------------------------

void ProcessingWindow::closeEvent(QCloseEvent* event) {
    // When the controller refuses to close, the Main page is shown and the window stays open.
    if (!controller_->CanClose()) {
        ShowPage(ProcessingPage::Main);
        event->ignore();
        return;
    }
    // Settings are stored while the controller is still open.
    StoreViewSettings();
    controller_->Close();
    setWindowTitle(Q(controller_->Caption()));
    event->accept();
}

void ProcessingWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted when any dropped URL is a local processing file.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsProcessingFile(url.toLocalFile())) {
            event->acceptProposedAction();
            return;
        }
}

void ProcessingWindow::dropEvent(QDropEvent* event) {
    // Dropped files open in the same MDI area when this window is a subwindow, and as top-level
    // windows otherwise.
    QMdiArea* area = nullptr;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        area = sub->mdiArea();
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsProcessingFile(url.toLocalFile()))
            files << url.toLocalFile();
    event->acceptProposedAction();
    for (const QString& f : files)
        OpenProcessingWindow(area, f);
}

// --- opening -------------------------------------------------------------------------------------

ProcessingWindow* OpenProcessingWindow(QMdiArea* area, const QString& dataFile) {
    // The engine wait is installed before the window exists; the constructor installs it as well.
    InstallDesktopEngineWait();
    auto* window = new ProcessingWindow(true);
    QMdiSubWindow* sub = nullptr;
    if (area) {
        sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
        // FillArea is applied to the new subwindow after it is shown.
        FillArea(*sub);
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    }
    // The path is made absolute before Open.
    if (!window->Open(QFileInfo(dataFile).absoluteFilePath())) {
        // The engine was busy: the window goes again without storing anything.
        if (sub)
            sub->deleteLater();
        else
            window->deleteLater();
        return nullptr;
    }
    return window;
}

} // namespace lumlog::app
