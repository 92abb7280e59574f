/*
 * Implements the LUMLOG profile property window. The constructor adds seven pages plus a notes
 * page, binds their controls to profile keys and then loads, takes a baseline and reads the lock,
 * in that order. Fill and Collect carry the values between the profile and the controls;
 * CurrentConfig merges the channel grid with every bound key as shown. lock_ is shared by ShowLock
 * and ShadowbandChanged, which enable controls from the lock and the shadowband channel count. The
 * Data Files page lists the profile folder by tab, previews the selection and opens, graphs,
 * merges or splits it through Home().
 */
#include "app/ui/profile/ProfileWindow.h"
#include "app/kit/FailureBox.h"
#include "app/kit/OpenOnce.h"
#include "app/kit/AppText.h"
#include "app/ui/profile/ProfileChecksPage.h"
#include "app/ui/profile/ProfileMemoryPage.h"

#include "app/kit/ChannelGrid.h"
#include "app/kit/DesktopViewer.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/WindowHome.h"
#include "engine/Solvane.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"
#include "model/ValueRanges.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace lumlog::app {

// Shown beside the stop sign on the channel page, which ShowLock makes visible only while the
// profile is not locked.
const char* const kStopSignText =
    "Only edit the LUMLOG Profile IF and ONLY IF the PEL Program Editor encounters problems with your "
    "configuration!";
// The PEL Program Editor button shows this and does nothing while the window has unsaved changes.
const char* const kUnsavedForPelText =
    "Your changes are not saved.  Choose the Apply button before proceeding with the PEL Program Editor.";
// Shown when the selection exceeds kMaxMergeFiles; the \r\n pairs break it into two paragraphs.
const char* const kMergeLimitText = "There is currently a limit of 1000 files that can be merged or split at "
                                    "once.\r\n\r\nSelect fewer files and try again.";
const char* const kUnpackFactorHelp =
    "The unpacked memory size of XMD files is not absolutely known in advance.  Therefore, if you encounter "
    "unpack errors try to increase the Memory Allocation Factor for the unpacked memory region.  The default "
    "is 5. Ex.: if the input file size is 1MB then the unpacked memory size would be 5MB.";

namespace {

// Parallel to kFlagKeys: flags_[i] shows text i and is bound to key i. ShowLock and
// ShadowbandChanged refer to flags by index (3 is the shadowband instrument, 4 the low-power
// mode), so the order must stay.
const char* const kFlagTexts[6] = {"&Display Averaged Data", "&Voltage Watchdog",   "Create &Test Data",
                                   "Shadowband &Instrument", "&Low Power SHD Mode", "&Raw Real-Time Data"};
const char* const kFlagKeys[6] = {"DisplayAveragedData",  "VoltageWatchdog",        "CreateTestData",
                                  "ShadowbandInstrument", "LowPowerShadowbandMode", "RawRealTimeData"};

// A padlock, closed or open (the shackle lifted, its right leg out of the body).
QPixmap LockPixmap(bool closed) {
    // On the 28x36 canvas the body spans x 3..25 and y 18..34. Closed: top is 5, so the right leg
    // comes down to y 19, inside the body. Open: top is 1, so the right leg stops at y 10, leaving
    // a gap above the body.
    QPixmap pm(28, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 3));
    p.setBrush(Qt::NoBrush);
    const qreal top = closed ? 5 : 1;
    QPainterPath shackle;
    shackle.moveTo(8, 19);
    shackle.lineTo(8, top + 6);
    // The 12-wide rectangle starting at x 8 makes an arc from 180 degrees sweeping -180, i.e. over
    // the top, from the left leg at x 8 to the right leg at x 20.
    shackle.arcTo(8, top, 12, 12, 180, -180);
    shackle.lineTo(20, closed ? 19 : top + 9);
    p.drawPath(shackle);
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(closed ? QColor(218, 165, 32) : QColor(140, 200, 120));
    p.drawRoundedRect(QRectF(3, 18, 22, 16), 3, 3);
    return pm;
}

// A stop sign: a red octagon with a white border.
QPixmap StopPixmap() {
    QPixmap pm(34, 34);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // Vertices sit at 22.5 + 45i degrees on a radius of 16 around the centre (17,17), so the
        // edges come out horizontal and vertical, as on a stop sign.
        const double a = (22.5 + 45 * i) * M_PI / 180;
        octagon << QPointF(17 + 16 * std::cos(a), 17 + 16 * std::sin(a));
    }
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(200, 20, 20));
    p.drawPolygon(octagon);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "STOP");
    return pm;
}

// Digits are grouped by the locale; in an English locale 1234567 becomes "1,234,567".
QString SizeText(int64_t bytes) { return QLocale().toString(static_cast<qlonglong>(bytes)); }

} // namespace

ProfileWindow* ProfileWindow::Open(KLUMLOGProfile& profile, LoggerHaltQuery* halt, bool dataFilesPage,
                                   QWidget* parent) {
    ProfileWindow* w = OpenOnce<ProfileWindow>(profile, halt, parent);
    // ShowPage also runs PageChanged, so the Data Files page gets its close-only buttons.
    if (dataFilesPage)
        w->ShowPage(ProfilePage::DataFiles);
    return w;
}

ProfileWindow::ProfileWindow(KLUMLOGProfile& profile, LoggerHaltQuery* halt, QWidget* parent)
    : PropertyWindow(profile, "LUMLOG Profile " + Q(profile.DisplayName()), true, parent), profile_(profile),
      halt_(halt) {
    setObjectName("ProfileWindow");
    LoadingScope loading(*this);
    EditOrShowFailure(this, profile_);
    // The site is read again before the pages are built, because BuildChannelPage fills the
    // motor-angle list from siteLatitude_. The latitude is copied even when Edit throws.
    if (KLUMLOG* logger = profile_.Logger(); logger && logger->Site()) {
        try {
            logger->Site()->Edit();
        } catch (const std::exception&) {
            // The latitude of the motor-angle choice stays as last loaded.
        }
        siteLatitude_ = logger->Site()->Latitude;
    }
    Pages()->addTab(BuildChannelPage(), "&Channel Configuration");
    Pages()->addTab(BuildCountersPage(), "Co&unters, Sampling and System Settings");
    Pages()->addTab(BuildMemoryPage(), "&Memory Usage");
    Pages()->addTab(BuildDataFilesPage(), "Data File&s");
    Pages()->addTab(BuildWebPage(), "We&b Publishing");
    Pages()->addTab(BuildAdvancedPage(), "&Advanced");
    // The checks page does no work here; PageChanged refreshes it when its tab is shown.
    checksPage_ = new ProfileChecksPage(profile_.Directory());
    Pages()->addTab(checksPage_, "Tr&end && Completeness");
    // Edits on every other page mark the window changed. The memory, data files and checks pages
    // are left out because their controls do not edit the profile. The notes page is added after
    // this loop.
    for (int i = 0; i < Pages()->count(); ++i)
        if (Pages()->widget(i) != memoryPage_ && Pages()->widget(i) != filesPage_ &&
            Pages()->widget(i) != checksPage_) // these only show
            WatchEdits(Pages()->widget(i));
    // The grid reports its channel and counter edits through its own signal.
    connect(grid_, &ChannelGrid::ProfileChanged, this, &PropertyWindow::MarkChanged);
    AddNotesPage(profile_.Directory());
    FillFields();
    SetStoredKeysOf(profile_, profile_.IniPath());
    TakeBaseline();
    // The lock is read after FillFields because ShowLock enables the shadowband-dependent controls
    // from the shadowband box's loaded value.
    RefreshLock();
    RefreshFiles();
    // Connected last: the first addTab changes the current tab, and connecting earlier would run
    // PageChanged during construction.
    connect(Pages(), &QTabWidget::currentChanged, this, &ProfileWindow::PageChanged);
    // Wide enough for every page's tab and the channel grid.
    // The Data Files page shows whole names beside the header preview.
    resize(std::max({Pages()->tabBar()->sizeHint().width(), grid_->sizeHint().width(), 1040}) + 48, 540);
}

ProfileWindow::~ProfileWindow() = default;

// --- pages ---------------------------------------------------------------------------------------

QWidget* ProfileWindow::BuildChannelPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* lockRow = new QHBoxLayout;
    lockImage_ = new QLabel;
    lockText_ = new QLabel;
    lockText_->setObjectName("lockText");
    lockText_->setWordWrap(true);
    lockRow->addWidget(lockImage_);
    lockRow->addWidget(lockText_, 1);
    v->addLayout(lockRow);

    grid_ = new ChannelGrid(ChannelGrid::Mode::Editing);
    // The counters have their own page; the channel page keeps the channels.
    if (auto* title = grid_->findChild<QLabel*>("counterTitle"))
        title->hide();
    v->addWidget(grid_);
    // Changes made while loading pass byUser false, so filling the fields does not apply the
    // shadowband rules.
    connect(grid_->ShadowbandBox(), &QSpinBox::valueChanged, this,
            [this](int n) { ShadowbandChanged(n, !Loading()); });

    auto* head = new QGridLayout;
    uvshd_ = Bind(new QCheckBox("UV-SHD/&High Latitude SHD"), ProfileKeys(), "UVSHD");
    // clicked is emitted on user clicks, not on setChecked, so loading values does not reset the
    // head-type defaults.
    connect(uvshd_, &QCheckBox::clicked, this, &ProfileWindow::HeadTypeClicked);
    bandOffset_ = Bind(new QSpinBox, ProfileKeys(), "BandOffset");
    // Not bound to a key: Fill and Collect convert between the stored angle and the list index
    // through the site latitude.
    motorAngle_ = new QComboBox;
    for (const auto& c : MotorAngleChoices(siteLatitude_))
        motorAngle_->addItem(Q(c));
    head->addWidget(uvshd_, 0, 0, 1, 2);
    head->addWidget(new QLabel("Band Offset:"), 1, 0);
    head->addWidget(bandOffset_, 1, 1);
    head->addWidget(new QLabel("Motor Angle:"), 2, 0);
    head->addWidget(motorAngle_, 2, 1);
    head->setColumnStretch(2, 1);
    SetFieldOfKey("ShadowbandChannels", grid_->ShadowbandBox());
    // Every Logging key of the channels is tied to the one channel table.
    for (int c = 0; c < kChannelCount; ++c)
        SetFieldOfKey("Logging" + std::to_string(c), grid_->ChannelTable());

    boardButton_ = new QPushButton("&View LUMLOG Board");
    pelButton_ = new QPushButton("&PEL Program Editor");
    connect(boardButton_, &QPushButton::clicked, this, [this] { Home().ShowBoard(this); });
    connect(pelButton_, &QPushButton::clicked, this, [this] {
        // Reload, run when the editor closes, re-reads the profile and forgets changes, so unsaved
        // edits would be lost.
        if (Changed()) {
            Dialogs().Error(this, windowTitle(), kUnsavedForPelText);
            return;
        }
        // The editor stores its record into the profile on Apply: the window shows it again once
        // the editor is closed.
        Home().EditPelProgram(profile_, this, [this] { Reload(); });
    });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(boardButton_);
    buttons->addWidget(pelButton_);
    buttons->addStretch(1);
    auto* lower = new QHBoxLayout;
    lower->addLayout(head, 1);
    lower->addLayout(buttons);
    v->addLayout(lower);

    // The image and the text sit in one widget so that ShowLock can show or hide them together.
    stopSign_ = new QWidget;
    auto* stopRow = new QHBoxLayout(stopSign_);
    stopRow->setContentsMargins(0, 0, 0, 0);
    auto* stopImage = new QLabel;
    stopImage->setPixmap(StopPixmap());
    auto* stopText = new QLabel(kStopSignText);
    stopText->setWordWrap(true);
    stopRow->addWidget(stopImage);
    stopRow->addWidget(stopText, 1);
    v->addWidget(stopSign_);
    v->addStretch(1);
    return page;
}

QWidget* ProfileWindow::BuildCountersPage() {
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    auto* counters = new QGroupBox("Counters");
    auto* cv = new QVBoxLayout(counters);
    // Adding the table to this layout reparents it, taking it out of the grid's layout.
    cv->addWidget(grid_->CounterTable()); // moved here from the grid's own layout
    cv->addStretch(1);
    h->addWidget(counters);

    auto* right = new QVBoxLayout;
    auto* sampling = new QGroupBox("Sampling");
    auto* form = new QFormLayout(sampling);
    sampleEvery_ = Bind(new QSpinBox, ProfileKeys(), "SampleEvery");
    sampleEvery_->setSuffix(" seconds");
    averageEvery_ = Bind(new QSpinBox, ProfileKeys(), "AverageEvery");
    averageEvery_->setSuffix(" samples");
    sampleEvery_->setMaximumWidth(180);
    averageEvery_->setMaximumWidth(180);
    form->addRow("Sample Every:", sampleEvery_);
    form->addRow("Average Every:", averageEvery_);
    for (int i = 0; i < kCounterCount; ++i)
        SetFieldOfKey("Counter" + std::to_string(i), grid_->CounterBox(i));
    right->addWidget(sampling);

    auto* system = new QGroupBox("System Settings");
    auto* sv = new QVBoxLayout(system);
    for (int i = 0; i < 6; ++i) {
        flags_[i] = Bind(new QCheckBox(kFlagTexts[i]), ProfileKeys(), kFlagKeys[i]);
        sv->addWidget(flags_[i]);
    }
    // ShadowbandChanged checks and unchecks it from the shadowband channel count.
    flags_[3]->setEnabled(false); // follows the shadowband channels, never edited directly
    right->addWidget(system);

    auto* files = new QGroupBox("Data Files");
    auto* fh = new QHBoxLayout(files);
    filePrefix_ = Bind(new QLineEdit, ProfileKeys(), "FilePrefix", TextForm::AsTyped);
    fh->addWidget(new QLabel("File Prefix:"));
    fh->addWidget(filePrefix_);
    fh->addWidget(new QLabel("YYYYMMDD-HHMMSS.XMD"));
    right->addWidget(files);
    right->addStretch(1);
    h->addLayout(right, 1);
    return page;
}

QWidget* ProfileWindow::BuildMemoryPage() {
    // The memory estimate reads the window's current controls, not the stored profile.
    memoryPage_ = new ProfileMemoryPage([this] { return CurrentConfig(); });
    return memoryPage_;
}

QWidget* ProfileWindow::BuildDataFilesPage() {
    filesPage_ = new QWidget;
    auto* v = new QVBoxLayout(filesPage_);
    fileTabs_ = new QTabBar;
    // Tabs are added in kDataFileTabTexts order, and FileTab casts the current index straight to
    // DataFileTab, so both orders must match.
    for (const char* t : kDataFileTabTexts)
        fileTabs_->addTab(t);
    v->addWidget(fileTabs_);
    files_ = new QTreeWidget;
    files_->setObjectName("fileList");
    files_->setHeaderLabels({"Name", "Size", "Modified"});
    files_->setRootIsDecorated(false);
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->setUniformRowHeights(true);
    files_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The right-click menu is built from the actions added below; eventFilter shows the same
    // actions on Shift+F10.
    files_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* split = new QHBoxLayout;
    split->addWidget(files_, 1);
    preview_ = new QPlainTextEdit;
    preview_->setObjectName("preview");
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->addWidget(preview_, 1);
    v->addLayout(split, 1);

    auto* buttons = new QHBoxLayout;
    struct B {
        const char* name;
        const char* text;
        void (ProfileWindow::*slot)();
    };
    // "graph" has no slot pointer because OpenAndGraph returns the opened windows and so does not
    // fit void(); it is reached through lambdas that discard the result.
    const B bs[] = {{"open", "&Open", &ProfileWindow::OpenSelected},
                    {"graph", "Open and &Graph", nullptr},
                    {"merge", "Merge &with Day Files", &ProfileWindow::MergeWithDayFiles},
                    {"split", "Merge/S&plit ...", &ProfileWindow::MergeSplit},
                    {"refresh", "Refres&h", &ProfileWindow::RefreshFiles},
                    {"folder", "Open &Folder", &ProfileWindow::OpenFolder}};
    for (const B& b : bs) {
        auto* button = new QPushButton(b.text);
        button->setObjectName(b.name);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        // The action text drops the "..." of "Merge/S&plit ...".
        auto* action = new QAction(QString(b.text).remove("..."), files_);
        if (b.slot) {
            connect(button, &QPushButton::clicked, this, b.slot);
            connect(action, &QAction::triggered, this, b.slot);
        } else {
            connect(button, &QPushButton::clicked, this, [this] { OpenAndGraph(); });
            connect(action, &QAction::triggered, this, [this] { OpenAndGraph(); });
        }
        // FileSelectionChanged enables each action by this "<name>Action" object name.
        action->setObjectName(QString(b.name) + "Action");
        files_->addAction(action);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);

    connect(fileTabs_, &QTabBar::currentChanged, this, [this] { RefreshFiles(); });
    connect(files_, &QTreeWidget::itemSelectionChanged, this, &ProfileWindow::FileSelectionChanged);
    // The current item is watched too, because FocusedIsDataFile depends on it, not on the
    // selection.
    connect(files_, &QTreeWidget::currentItemChanged, this, &ProfileWindow::FileSelectionChanged);
    connect(files_, &QTreeWidget::itemActivated, this, [this] { OpenSelected(); });
    files_->installEventFilter(this);
    return filesPage_;
}

QWidget* ProfileWindow::BuildWebPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(new QLabel("Web servers publishing the day files of this profile:"));
    webList_ = new QListWidget;
    webList_->setObjectName("webList");
    v->addWidget(webList_, 1);
    return page;
}

QWidget* ProfileWindow::BuildAdvancedPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    unpackFactor_ = Bind(new QSpinBox, ProfileKeys(), "MemoryUnpackFactor");
    row->addWidget(new QLabel("Memory Allocation Factor:"));
    row->addWidget(unpackFactor_);
    row->addStretch(1);
    v->addLayout(row);
    auto* help = new QLabel(kUnpackFactorHelp);
    help->setWordWrap(true);
    v->addWidget(help);
    v->addStretch(1);
    return page;
}

// --- loading and storing -------------------------------------------------------------------------

void ProfileWindow::Fill() {
    grid_->SetProfile(profile_.Config);
    motorAngle_->setCurrentIndex(MotorAngleIndex(profile_.MotorAngle, siteLatitude_));

    webList_->clear();
    // The list stays empty when the profile has no logger, site or network.
    if (KLUMLOG* logger = profile_.Logger(); logger && logger->Site() && logger->Site()->Network()) {
        KWebs& webs = *logger->Site()->Network()->Webs;
        try {
            // If the requery fails, the failure is shown and the webs as already loaded are still
            // listed.
            webs.Requery();
        } catch (const std::exception& e) {
            ShowFailure(this, e);
        }
        for (const auto& web : webs) {
            auto* item = new QListWidgetItem(Q(web->Name), webList_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            // A web is checked when its name appears in the profile's WebServers.
            const bool on = std::find(profile_.WebServers.begin(), profile_.WebServers.end(), web->Name) !=
                            profile_.WebServers.end();
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void ProfileWindow::Reload() {
    EditOrShowFailure(this, profile_);
    FillFields();
    TakeBaseline();
    RefreshLock();
    // Changes are forgotten after the baseline is taken, so the re-read profile counts as
    // unchanged.
    ForgetChanges();
}

ProfileConfig ProfileWindow::CurrentConfig() const {
    // The grid's channels, shadowband channels and counters, and every bound key as shown.
    ProfileConfig c = grid_->Profile();
    // Only keys that have a setter and a value shown by a bound control overwrite the grid's
    // config; every other field keeps the grid's value.
    for (const auto& row : ProfileConfigKeys())
        if (std::optional<KeyValue> shown = Binds().Shown(row.Key); shown && row.Set)
            row.Set(c, *shown);
    return c;
}

void ProfileWindow::Collect() {
    profile_.Config = CurrentConfig();
    if (motorAngle_->currentIndex() >= 0) // no choice (an angle the list lacks): the stored one stays
        profile_.MotorAngle = MotorAngleFromIndex(motorAngle_->currentIndex());
    // Rebuilt from the checked items in list order; a stored server that is no longer listed drops
    // out.
    profile_.WebServers.clear();
    for (int i = 0; i < webList_->count(); ++i)
        if (webList_->item(i)->checkState() == Qt::Checked)
            profile_.WebServers.push_back(webList_->item(i)->text().toStdString());
}

std::vector<ValueFault> ProfileWindow::Faults() const { return CheckValues(profile_); }

void ProfileWindow::Store() {
    StoreChangedKeys();
    // Runs after the changed keys are stored.
    profile_.UpdateWebPublishLists();
}

void ProfileWindow::Revert() { profile_.Edit(); }

void ProfileWindow::RefreshPressed() { RefreshLock(); }

// --- lock and shadowband rules -------------------------------------------------------------------

void ProfileWindow::RefreshLock() {
    lock_ = TestProfileLock(profile_, halt_);
    // An error is reported, but ShowLock still runs, showing lock_ as the test returned it.
    if (!lock_.Error.empty())
        Dialogs().Error(this, windowTitle(), Q(lock_.Error));
    ShowLock();
}

void ProfileWindow::ShowLock() {
    const bool locked = lock_.Locked();
    lockText_->setText(Q(lock_.Text()).trimmed());
    lockImage_->setPixmap(LockPixmap(locked));
    stopSign_->setVisible(!locked);
    QTableWidget* channels = grid_->ChannelTable();
    channels->setEnabled(!locked);
    // With no frame, the disabled table reads as fixed text while locked.
    channels->setFrameShape(locked ? QFrame::NoFrame : QFrame::StyledPanel);
    grid_->ShadowbandBox()->setEnabled(!locked);
    for (int i = 0; i < kCounterCount; ++i)
        if (QComboBox* box = grid_->CounterBox(i))
            box->setEnabled(!locked);
    for (QWidget* w : {static_cast<QWidget*>(sampleEvery_), static_cast<QWidget*>(averageEvery_),
                       static_cast<QWidget*>(flags_[0]), static_cast<QWidget*>(flags_[1]),
                       static_cast<QWidget*>(flags_[2]), static_cast<QWidget*>(flags_[5])})
        w->setEnabled(!locked);
    // Band offset, motor angle and low-power mode depend only on shadowband channels being
    // present, not on the lock. UV-SHD needs both. flags_[3] is never enabled here.
    const int n = grid_->ShadowbandBox()->value();
    uvshd_->setEnabled(!locked && n > 0);
    bandOffset_->setEnabled(n > 0);
    motorAngle_->setEnabled(n > 0);
    flags_[4]->setEnabled(n > 0);
}

void ProfileWindow::ShadowbandChanged(int n, bool byUser) {
    // Changes made by loading are ignored, so loaded values are never overwritten.
    if (!byUser)
        return;
    // With no shadowband channels, the shadowband settings are cleared: UV-SHD off, the first
    // motor angle, the instrument and low-power flags off.
    if (n == 0) {
        uvshd_->setChecked(false);
        uvshd_->setEnabled(false);
        motorAngle_->setCurrentIndex(0);
        motorAngle_->setEnabled(false);
        flags_[3]->setChecked(false);
        flags_[4]->setChecked(false);
        flags_[4]->setEnabled(false);
        bandOffset_->setEnabled(false); // its value stays
    } else {
        uvshd_->setEnabled(!lock_.Locked());
        bandOffset_->setEnabled(true);
        // While locked, the motor angle and low-power flag keep their state, and the instrument
        // flag is not set.
        if (!lock_.Locked()) {
            motorAngle_->setEnabled(true);
            flags_[4]->setEnabled(true);
            flags_[3]->setChecked(true);
        }
    }
}

void ProfileWindow::HeadTypeClicked(bool uvshd) {
    // Defaults are applied to a copy of the current controls; only sample interval, average count
    // and band offset are written back to their controls.
    ProfileConfig c = CurrentConfig();
    int32_t bandOffset = bandOffset_->value();
    ApplyHeadTypeDefaults(c, uvshd, bandOffset);
    sampleEvery_->setValue(c.SampleEvery);
    averageEvery_->setValue(c.AverageEvery);
    bandOffset_->setValue(bandOffset);
    MarkChanged();
}

// --- memory --------------------------------------------------------------------------------------

void ProfileWindow::PageChanged(int index) {
    // The memory page re-reads the logger and site each time it is shown, and the checks page
    // recomputes.
    if (Pages()->widget(index) == memoryPage_)
        MemoryPageShown();
    if (Pages()->widget(index) == checksPage_)
        checksPage_->Refresh();
    // The Data Files and the trend page only browse: "Close" alone is offered there.
    SetCloseOnly(Pages()->widget(index) == filesPage_ || Pages()->widget(index) == checksPage_);
}

void ProfileWindow::MemoryPageShown() {
    // With no logger, the first memory size and 12 daylight hours are shown.
    int memory = 0, daylight = 12;
    if (KLUMLOG* logger = profile_.Logger()) {
        try {
            logger->Edit();
            if (logger->Site())
                logger->Site()->Edit();
        } catch (const std::exception& e) {
            ShowFailure(this, e);
        }
        // Read even if Edit threw, giving the values as last loaded.
        memory = MemorySizeIndex(logger->PCMCIASize);
        if (logger->Site())
            daylight = logger->Site()->DaylightHours;
    }
    memoryPage_->ShowStored(memory, daylight);
}

QLabel* ProfileWindow::MemoryLabel(const char* name) const { return memoryPage_->Label(name); }
QComboBox* ProfileWindow::MemorySizeBox() const { return memoryPage_->SizeBox(); }
QSpinBox* ProfileWindow::DaylightBox() const { return memoryPage_->DaylightBox(); }

// --- data files ----------------------------------------------------------------------------------

bool ProfileWindow::eventFilter(QObject* watched, QEvent* event) {
    // Shift+F10 opens the file list's context menu at the focused file.
    if (watched == files_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            // With no current item the rectangle is invalid, and the menu opens at the viewport's
            // top-left corner.
            QRect r = files_->visualItemRect(files_->currentItem());
            const QPoint at = r.isValid() ? r.bottomLeft() : QPoint(0, 0);
            QMenu menu(files_);
            menu.addActions(files_->actions());
            menu.exec(files_->viewport()->mapToGlobal(at));
            // Returning true consumes the key, so the list does not handle it too.
            return true;
        }
    }
    return PropertyWindow::eventFilter(watched, event);
}

void ProfileWindow::ShowPage(ProfilePage page) {
    // ProfilePage values must match the tab order.
    Pages()->setCurrentIndex(static_cast<int>(page));
    // Called directly because setCurrentIndex emits nothing when the page is already current.
    PageChanged(Pages()->currentIndex());
}

void ProfileWindow::SelectFileTab(DataFileTab tab) { fileTabs_->setCurrentIndex(static_cast<int>(tab)); }

DataFileTab ProfileWindow::FileTab() const { return static_cast<DataFileTab>(fileTabs_->currentIndex()); }

void ProfileWindow::RefreshFiles() {
    // allFiles_ holds the whole folder; the tab only filters what is listed.
    allFiles_ = ListProfileFiles(profile_.Directory());
    const QIcon dataIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon docIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // Blocked so that clearing and adding items does not rebuild the preview per item; it is
    // rebuilt once at the end.
    const QSignalBlocker block(files_);
    files_->clear();
    QList<QTreeWidgetItem*> items;
    for (const DataFileEntry& f : FilterProfileFiles(allFiles_, FileTab())) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, Q(f.Name));
        item->setText(1, SizeText(f.Size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, QLocale().toString(QDateTime::fromSecsSinceEpoch(f.Modified), QLocale::ShortFormat));
        item->setIcon(0, f.IsDataFile() ? dataIcon : docIcon);
        // The data-file flag is read back by FocusedIsDataFile and SelectedPaths.
        item->setData(0, Qt::UserRole, f.IsDataFile());
        items << item;
    }
    files_->addTopLevelItems(items);
    if (!items.isEmpty()) {
        // The first file is made current and selected so its preview shows at once; an empty list
        // leaves no selection.
        files_->setCurrentItem(items.first());
        items.first()->setSelected(true);
    }
    FileSelectionChanged();
}

QStringList ProfileWindow::ListedFiles() const {
    QStringList names;
    for (int i = 0; i < files_->topLevelItemCount(); ++i)
        names << files_->topLevelItem(i)->text(0);
    return names;
}

void ProfileWindow::SelectFiles(const QStringList& names) {
    files_->clearSelection();
    for (int i = 0; i < files_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = files_->topLevelItem(i);
        if (names.contains(item->text(0))) {
            // The first matching file becomes the current item without changing the selection
            // (NoUpdate), so FocusedIsDataFile tests it; later matches are only selected.
            if (!item->isSelected() && files_->selectedItems().isEmpty())
                files_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            item->setSelected(true);
        }
    }
}

QString ProfileWindow::PreviewShown() const { return preview_->toPlainText(); }

bool ProfileWindow::FocusedIsDataFile() const {
    QTreeWidgetItem* item = files_->currentItem();
    return item && item->data(0, Qt::UserRole).toBool();
}

void ProfileWindow::FileSelectionChanged() {
    std::vector<std::string> names;
    for (QTreeWidgetItem* item : files_->selectedItems())
        names.push_back(item->text(0).toStdString());
    const std::string text = PreviewText(profile_.Directory(), names, [](const std::string& path) {
        TSolvane engine;
        std::string summary;
        // A negative result means the header could not be read, and the engine's error is
        // previewed in its place.
        return engine.FileHeaderSummary(path, summary) < 0 ? engine.LastError() : summary;
    });
    // A data file's summary wraps so that the heading's reason stays readable; the texts of
    // Solar Info, calibration and Langley files keep their columns.
    preview_->setLineWrapMode(text.starts_with(kPreviewHeading) ? QPlainTextEdit::WidgetWidth
                                                                : QPlainTextEdit::NoWrap);
    preview_->setPlainText(Q(text));
    const bool data = FocusedIsDataFile();
    const bool any = !names.empty();
    // Merging with day files is offered only on the Downloaded and Merged tabs.
    const bool mergeTab = FileTab() == DataFileTab::Downloaded || FileTab() == DataFileTab::Merged;
    FileButton("open")->setEnabled(any);
    FileButton("graph")->setEnabled(any && data);
    FileButton("merge")->setEnabled(any && data && mergeTab);
    FileButton("merge")->setVisible(mergeTab);
    FileButton("split")->setEnabled(any && data);
    for (QAction* a : files_->actions()) {
        const QString n = a->objectName();
        // The actions mirror the buttons: Refresh and Open Folder are always on, Open needs a
        // selection, and the rest need a selection with a data file focused, merge also a merge
        // tab.
        a->setEnabled(n == "refreshAction" || n == "folderAction" || (n == "openAction" && any) ||
                      (data && any && (n != "mergeAction" || mergeTab)));
        if (n == "mergeAction")
            a->setVisible(mergeTab);
    }
}

QPushButton* ProfileWindow::FileButton(const char* name) const {
    return filesPage_->findChild<QPushButton*>(name);
}

QStringList ProfileWindow::SelectedPaths(bool dataOnly) const {
    QStringList paths;
    for (int i = 0; i < files_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = files_->topLevelItem(i);
        if (item->isSelected() && (!dataOnly || item->data(0, Qt::UserRole).toBool()))
            paths << Q(profile_.Directory()) + item->text(0);
    }
    return paths;
}

void ProfileWindow::OpenSelected() {
    for (const QString& path : SelectedPaths(false)) {
        // Processing files open in the application; other files go to OpenOtherFile, with a
        // failure shown for each file.
        if (IsProcessingFile(path)) {
            Home().OpenDataFile(path);
        } else {
            const QString failure = Home().OpenOtherFile(path, this);
            if (!failure.isEmpty())
                Dialogs().Error(this, windowTitle(), failure);
        }
    }
}

std::vector<ProcessingWindow*> ProfileWindow::OpenAndGraph() {
    std::vector<ProcessingWindow*> opened;
    if (!FocusedIsDataFile())
        return opened;
    // Day files are graphed as whole days.
    const bool wholeDays = FileTab() == DataFileTab::DayFiles;
    for (const QString& path : SelectedPaths(true))
        if (ProcessingWindow* w = Home().GraphDataFile(path, wholeDays))
            opened.push_back(w);
    return opened;
}

void ProfileWindow::SplitMergeSelected(bool custom) {
    if (!FocusedIsDataFile())
        return;
    const QStringList files = SelectedPaths(true);
    if (files.isEmpty())
        return;
    if (files.size() > kMaxMergeFiles) {
        Dialogs().Error(this, windowTitle(), kMergeLimitText);
        return;
    }
    // The list is read again when the run ends.
    Home().SplitMerge(profile_, files, custom, this, [this] { RefreshFiles(); });
    // The list is also read at once, not only when the run ends.
    RefreshFiles();
}

void ProfileWindow::MergeWithDayFiles() { SplitMergeSelected(false); }
void ProfileWindow::MergeSplit() { SplitMergeSelected(true); }

void ProfileWindow::OpenFolder() {
    // The folder is opened the same way as a non-processing file.
    const QString failure = Home().OpenOtherFile(Q(profile_.Directory()), this);
    if (!failure.isEmpty())
        Dialogs().Error(this, windowTitle(), failure);
}

} // namespace lumlog::app
