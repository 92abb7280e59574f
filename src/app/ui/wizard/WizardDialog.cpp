/*
 * A modal four-page wizard that collects where to create a network, a site's name and position,
 * the logger's name, port, calibration folder and channel profile, and whether to connect
 * afterwards. The pages sit in a QStackedWidget in a fixed order. ShowPage sets the title and
 * buttons; Next reads the angles on the site page and checks the port on the logger page, and
 * entering the logger page rescans the configuration folder, leaving Next disabled until the scan
 * or a file choice enables it. The start kind picks the first page and, together with the open
 * network, which choices are enabled; Answers reads every widget at the end into one
 * WizardAnswers. The channel profile is edited in a separate WizardChannelDialog and kept in
 * profile_, and AskFolder is the folder picker both Browse buttons use.
 */
#include "app/ui/wizard/WizardDialog.h"

#include "app/kit/AppText.h"
#include "app/kit/ChannelGrid.h"
#include "app/kit/UserDialogs.h"
#include "comm/CommPort.h"
#include "model/Network.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace lumlog::app {

namespace {

// ShowPage, Next and the Finish handler treat index kPages - 1 (3) as the last page; index 2 is
// the logger page throughout this file.
constexpr int kPages = 4;

// Appends a slash unless the path is empty or already ends with one, so "/home/x" becomes
// "/home/x/", while "" stays "" and an empty answer never turns into the root.
QString WithSlash(QString path) {
    if (!path.isEmpty() && !path.endsWith('/'))
        path += '/';
    return path;
}

// A heading in bold above a page.
QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    // Scales the label's current size, so a 10-point font becomes 11.5 points.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

// The places shown beside the folders in place of drives: home, the root, and where removable
// and network media are mounted.
QList<QUrl> Places() {
    // Home and the root are always listed first; the mount folders are added only when they exist.
    QList<QUrl> urls{QUrl::fromLocalFile(QDir::homePath()), QUrl::fromLocalFile("/")};
    const QString user = qEnvironmentVariable("USER");
    const QString media = QStringLiteral("/media/") + user;
    // With USER set to "x", /media/x is offered when it is a folder, else /media; /run/media/x and
    // /mnt are then tried as well.
    const QStringList mounts{QFileInfo(media).isDir() ? media : QStringLiteral("/media"),
                             QStringLiteral("/run/media/") + user, QStringLiteral("/mnt")};
    for (const QString& dir : mounts)
        if (QFileInfo(dir).isDir())
            urls << QUrl::fromLocalFile(dir);
    return urls;
}

} // namespace

// Returns the chosen folder cleaned and ending in a slash, or an empty string when the dialog is
// not accepted; start is the folder shown first.
QString AskFolder(QWidget* parent, const QString& heading, const QString& start) {
    QFileDialog dialog(parent, heading, start);
    dialog.setObjectName("FolderSelector");
    dialog.setFileMode(QFileDialog::Directory);
    // The folder's files stay visible (the calibration files one looks for), and the places list
    // stands for the drives.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setSidebarUrls(Places());
    // Any result other than Accepted, such as Cancel, yields the empty string, which both Browse
    // handlers take as no choice.
    if (Dialogs().Exec(dialog) != QDialog::Accepted)
        return {};
    // A folder selected in the list, else the folder the dialog shows.
    QString chosen = dialog.selectedFiles().value(0);
    // The selection can be empty or name a file rather than a folder; falling back to the folder
    // the dialog shows means acceptance always yields a folder.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        chosen = dialog.directory().absolutePath();
    return WithSlash(QDir::cleanPath(chosen));
}

// --- the channel page --------------------------------------------------------------------------

WizardChannelDialog::WizardChannelDialog(const ProfileConfig& config, QWidget* parent) : QDialog(parent) {
    setObjectName("WizardChannelDialog");
    setWindowTitle(tr("Channel Configuration"));
    auto* layout = new QVBoxLayout(this);
    grid_ = new ChannelGrid(ChannelGrid::Mode::Editing, this);
    // The grid starts from the given profile; the check box starts from config.UVSHD, but the
    // FollowShadowband call at the end may clear it.
    grid_->SetProfile(config);
    layout->addWidget(grid_);
    layout->addWidget(new QLabel(tr("(A) All-the-Time Channels     (D) Daytime-Only Channels"), this));
    layout->addWidget(new QLabel(tr("(S) Shadowband Channels"), this));
    uvshd_ = new QCheckBox(tr("UV-SHD/&High Latitude SHD"), this);
    uvshd_->setObjectName("uvshd");
    uvshd_->setChecked(config.UVSHD);
    layout->addWidget(uvshd_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Re-evaluated on each profile edit, and once right away so the first state already matches
    // the starting profile.
    connect(grid_, &ChannelGrid::ProfileChanged, this, &WizardChannelDialog::FollowShadowband);
    FollowShadowband();
}

// The UV-SHD option needs at least one shadowband channel: with none it is unchecked and disabled,
// so removing the last shadowband channel also drops a checked option.
void WizardChannelDialog::FollowShadowband() {
    const bool any = grid_->Profile().ShadowbandChannels > 0;
    if (!any)
        uvshd_->setChecked(false);
    uvshd_->setEnabled(any);
}

// Takes the grid's edited profile, keeps UVSHD only when the box is checked and a shadowband
// channel remains, then passes the result through WizardChannelRecord.
ProfileConfig WizardChannelDialog::Record() const {
    ProfileConfig edited = grid_->Profile();
    edited.UVSHD = uvshd_->isChecked() && edited.ShadowbandChannels > 0;
    return WizardChannelRecord(edited);
}

// --- the wizard --------------------------------------------------------------------------------

QString WizardDialog::DefaultNetworkPath() { return QDir::homePath() + "/My LUMLOG Network/"; }
// The logger page's Cal/Sol path starts at the home folder with its trailing slash.
QString WizardDialog::DefaultConfigPath() { return WithSlash(QDir::homePath()); }

WizardDialog::WizardDialog(WizardStart start, KNetwork* current, const QString& siteName, QWidget* parent)
    : QDialog(parent), start_(start), current_(current) {
    setObjectName("WizardDialog");
    setModal(true);
    // Root starts at the network page (0), Site at the site page (1), any other start at the
    // logger page (2); Back can still reach the earlier pages.
    first_ = start == WizardStart::Root ? 0 : start == WizardStart::Site ? 1 : 2;

    // The order of these calls fixes the page indices that ShowPage, Next and the page checks use;
    // the site page must exist before the code below fills existingSites_.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(BuildNetworkPage());
    pages_->addWidget(BuildSitePage());
    pages_->addWidget(BuildLoggerPage());
    pages_->addWidget(BuildLastPage());

    back_ = new QPushButton(tr("< &Back"), this);
    back_->setObjectName("back");
    next_ = new QPushButton(tr("&Next >"), this);
    next_->setObjectName("next");
    finish_ = new QPushButton(tr("&Finish"), this);
    finish_->setObjectName("finish");
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("cancel");
    next_->setDefault(true);
    connect(back_, &QPushButton::clicked, this, &WizardDialog::Back);
    connect(next_, &QPushButton::clicked, this, &WizardDialog::Next);
    // ShowPage enables Finish only on the last page; the page check also keeps a default-button
    // press on another page from accepting.
    connect(finish_, &QPushButton::clicked, this, [this] {
        if (Page() == kPages - 1)
            accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addSpacing(8);
    buttons->addWidget(finish_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addLayout(buttons);

    // The open network's sites, sorted by their names as the explorer shows them.
    if (current_) {
        // The site list is requeried before it is read, and the names are collected as display
        // names.
        current_->Sites->Requery();
        QStringList sites;
        for (const auto& s : *current_->Sites)
            sites << Q(s->DisplayName());
        // Case-insensitive, so "alpha" sorts before "Beta".
        std::sort(sites.begin(), sites.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        existingSites_->addItems(sites);
        // No site is preselected; choosing "Existing Site:" later picks the first entry through
        // the toggle handler set up in BuildSitePage.
        existingSites_->setCurrentIndex(-1);
    }
    // Without an open network there is no list to choose from, so the existing-site choice stays
    // disabled.
    existingSite_->setEnabled(current_ != nullptr);
    existingSites_->setEnabled(current_ != nullptr);
    if (start == WizardStart::Site) {
        existingSite_->hide();
        existingSites_->hide();
    }
    // Setting the check here runs the toggle handler connected in BuildSitePage, which disables
    // the name and position fields for this start.
    if (start == WizardStart::Logger) {
        existingSite_->setChecked(true);
        existingSites_->setCurrentIndex(existingSites_->findText(siteName));
        // A site name that is not in the list is appended and selected, so Answers still reports
        // it by that name as an existing site.
        if (existingSites_->currentIndex() < 0) { // a site that is not listed yet: named all the same
            existingSites_->addItem(siteName);
            existingSites_->setCurrentIndex(existingSites_->count() - 1);
        }
    }
    // Sets the title and buttons for the first page; when first_ is 2 this also scans the default
    // configuration folder.
    ShowPage(first_);
    // The wizard opens at least 600 by 480, larger if its content asks for more.
    resize(sizeHint().expandedTo(QSize(600, 480)));
}

WizardDialog::~WizardDialog() = default;

QWidget* WizardDialog::BuildNetworkPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(tr("Where would you like to create the LUMLOG Network?"), page));
    layout->addSpacing(12);
    newNetwork_ = new QRadioButton(tr("Path:"), page);
    newNetwork_->setObjectName("newNetwork");
    networkPath_ = new QLineEdit(DefaultNetworkPath(), page);
    networkPath_->setObjectName("networkPath");
    // The path is read-only; only Browse changes it, through SetNetworkPath, which keeps the
    // trailing slash.
    networkPath_->setReadOnly(true);
    browseNetwork_ = new QPushButton(tr("B&rowse..."), page);
    browseNetwork_->setObjectName("browseNetwork");
    connect(browseNetwork_, &QPushButton::clicked, this, &WizardDialog::BrowseNetwork);
    auto* row = new QHBoxLayout;
    row->addWidget(newNetwork_);
    row->addWidget(networkPath_, 1);
    row->addWidget(browseNetwork_);
    layout->addLayout(row);
    layout->addSpacing(12);
    skipNetwork_ = new QRadioButton(tr("Skip this step and proceed with adding new Site, LUMLOG\n"
                                       "into the currently open network."),
                                    page);
    skipNetwork_->setObjectName("skipNetwork");
    layout->addWidget(skipNetwork_);
    layout->addStretch();
    auto* group = new QButtonGroup(page);
    group->addButton(newNetwork_);
    group->addButton(skipNetwork_);
    // A new network only when none is open; into the open one otherwise.
    newNetwork_->setEnabled(!current_);
    networkPath_->setEnabled(!current_);
    browseNetwork_->setEnabled(!current_);
    skipNetwork_->setEnabled(current_ != nullptr);
    (current_ ? skipNetwork_ : newNetwork_)->setChecked(true);
    return page;
}

QWidget* WizardDialog::BuildSitePage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(tr("What will be the Site name?"), page));
    layout->addSpacing(12);
    auto* names = new QGridLayout;
    newSite_ = new QRadioButton(tr("New Site Name:"), page);
    newSite_->setObjectName("newSite");
    siteName_ = new QLineEdit(QStringLiteral("Site1"), page);
    siteName_->setObjectName("siteName");
    existingSite_ = new QRadioButton(tr("Existing Site:"), page);
    existingSite_->setObjectName("existingSite");
    existingSites_ = new QComboBox(page);
    existingSites_->setObjectName("existingSites");
    auto* group = new QButtonGroup(page);
    group->addButton(newSite_);
    group->addButton(existingSite_);
    // A new site is the default choice until the list or the constructor picks an existing one.
    newSite_->setChecked(true);
    names->addWidget(newSite_, 0, 0);
    names->addWidget(siteName_, 0, 1);
    names->addWidget(existingSite_, 1, 0);
    names->addWidget(existingSites_, 1, 1);
    names->setColumnStretch(1, 1);
    layout->addLayout(names);
    layout->addSpacing(12);

    auto* position = new QGroupBox(tr("Position"), page);
    auto* form = new QFormLayout(position);
    unit_ = new QComboBox(position);
    unit_->setObjectName("units");
    unit_->addItems({tr("Degrees"), tr("Degrees, Minutes"), tr("Degrees, Minutes, Seconds")});
    latitude_ = new AngleEditor(AngleAxis::Latitude, position);
    latitude_->setObjectName("latitude");
    longitude_ = new AngleEditor(AngleAxis::Longitude, position);
    longitude_->setObjectName("longitude");
    form->addRow(tr("Units:"), unit_);
    form->addRow(tr("Latitude:"), latitude_);
    form->addRow(tr("Longitude:"), longitude_);
    layout->addWidget(position);
    layout->addStretch();

    // A unit change redisplays both angles in the chosen unit (see OnUnitChanged).
    connect(unit_, &QComboBox::currentIndexChanged, this, &WizardDialog::OnUnitChanged);
    // Choosing a site from the list chooses "Existing Site:"; choosing "Existing Site:" with
    // nothing chosen chooses the first. The position belongs to a new site only.
    connect(existingSites_, &QComboBox::activated, this, [this] { existingSite_->setChecked(true); });
    connect(existingSite_, &QRadioButton::toggled, this, [this, position](bool on) {
        if (on && existingSites_->currentIndex() < 0 && existingSites_->count() > 0)
            existingSites_->setCurrentIndex(0);
        // Answers takes the name from the list when "Existing Site:" is checked, so the typed name
        // and the position fields are disabled meanwhile and re-enabled when "New Site Name:" is
        // chosen.
        position->setEnabled(!on);
        siteName_->setEnabled(!on);
    });
    return page;
}

QWidget* WizardDialog::BuildLoggerPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(tr("What instruments are connected to your LUMLOG?"), page));
    auto* form = new QGridLayout;
    int row = 0;
    // The lambda captures row by reference, so each label lands in the row the following addWidget
    // uses before that call increments row.
    auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, page);
        l->setBuddy(buddy);
        form->addWidget(l, row, 0);
    };
    loggerName_ = new QLineEdit(QStringLiteral("LUMLOG1"), page);
    loggerName_->setObjectName("loggerName");
    label(tr("LUMLOG Name:"), loggerName_);
    // The field spans columns 1 and 2, the width of the path field and its Browse button below.
    form->addWidget(loggerName_, row++, 1, 1, 2);

    // The serial lines of this computer, each as a direct line and as a modem; a device server is
    // typed as tcp://host:port. A modem needs the number that reaches the logger.
    port_ = new QComboBox(page);
    port_->setObjectName("commPort");
    port_->setEditable(true);
    port_->addItems(CommPortChoices());
    port_->lineEdit()->setPlaceholderText(tr("a serial line, a modem, or tcp://host:port"));
    port_->setToolTip(tr("A serial line of this computer, a modem on one (dial-up), or a serial device "
                         "server typed as tcp://host:port"));
    label(tr("COM Port:"), port_);
    form->addWidget(port_, row++, 1, 1, 2);
    phone_ = new QLineEdit(page);
    phone_->setObjectName("phoneNumber");
    // Allows only digits, dial characters, spaces, brackets and signs, up to 40 characters; any
    // other keystroke is refused while typing.
    phone_->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9*#,WwPpTt!@ ()+-]{0,40}"), phone_));
    phone_->setToolTip(tr("The number the modem dials to reach the logger's modem"));
    phoneLabel_ = new QLabel(tr("Ph&one #:"), page);
    phoneLabel_->setBuddy(phone_);
    form->addWidget(phoneLabel_, row, 0);
    form->addWidget(phone_, row++, 1, 1, 2);
    // The phone row is shown only for non-empty port text that ParseCommPort takes as a modem; it
    // is rechecked on every text change and once now for the first item.
    auto showPhone = [this] {
        const bool modem = ParseCommPort(port_->currentText().trimmed()).kind == CommPortSpec::Modem &&
                           !port_->currentText().trimmed().isEmpty();
        phone_->setVisible(modem);
        phoneLabel_->setVisible(modem);
    };
    connect(port_, &QComboBox::currentTextChanged, this, showPhone);
    showPhone();

    // Read-only; only SetConfigPath changes it, and that rescans when the logger page is shown.
    configPath_ = new QLineEdit(DefaultConfigPath(), page);
    configPath_->setObjectName("configPath");
    configPath_->setReadOnly(true);
    auto* browse = new QPushButton(tr("B&rowse..."), page);
    browse->setObjectName("browseConfig");
    connect(browse, &QPushButton::clicked, this, &WizardDialog::BrowseConfig);
    label(tr("Cal/Sol Path:"), configPath_);
    form->addWidget(configPath_, row, 1);
    form->addWidget(browse, row++, 2);

    auto* lists = new QGridLayout;
    calFiles_ = new QListWidget(page);
    calFiles_->setObjectName("calFiles");
    solFiles_ = new QListWidget(page);
    solFiles_->setObjectName("solFiles");
    // Each list is 4 to 8 text lines high; a click or activation enables Next on the logger page,
    // which is the other way besides the scan's NextEnabled to leave that page.
    for (QListWidget* l : {calFiles_, solFiles_}) {
        l->setMinimumHeight(fontMetrics().height() * 4);
        l->setMaximumHeight(fontMetrics().height() * 8);
        connect(l, &QListWidget::itemClicked, this, &WizardDialog::OnFileChosen);
        connect(l, &QListWidget::itemActivated, this, &WizardDialog::OnFileChosen);
    }
    auto* calLabel = new QLabel(tr("Cal File:"), page);
    calLabel->setBuddy(calFiles_);
    auto* solLabel = new QLabel(tr("Sol File:"), page);
    solLabel->setBuddy(solFiles_);
    lists->addWidget(calLabel, 0, 0);
    lists->addWidget(solLabel, 0, 1);
    lists->addWidget(calFiles_, 1, 0);
    lists->addWidget(solFiles_, 1, 1);
    form->addLayout(lists, row++, 1, 1, 2);

    memory_ = new QComboBox(page);
    memory_->setObjectName("memoryCard");
    for (const std::string& c : MemoryCardChoices())
        memory_->addItem(Q(c));
    memory_->setCurrentIndex(3); // "2 MB"
    label(tr("PCMCIA Memory:"), memory_);
    form->addWidget(memory_, row++, 1, Qt::AlignLeft);

    channelButton_ = new QPushButton(tr("&Channel Profile ..."), page);
    channelButton_->setObjectName("channelProfile");
    connect(channelButton_, &QPushButton::clicked, this, &WizardDialog::EditChannels);
    channelNote_ = new QLabel(tr("(Default: SHD-7)"), page);
    auto* instruments = new QHBoxLayout;
    instruments->addWidget(channelButton_);
    instruments->addWidget(channelNote_);
    instruments->addStretch();
    label(tr("Instruments:"), channelButton_);
    form->addLayout(instruments, row++, 1, 1, 2);
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    // Read-only and never focused: it only shows the status lines of the last configuration scan.
    status_ = new QPlainTextEdit(page);
    status_->setObjectName("scanStatus");
    status_->setReadOnly(true);
    status_->setFocusPolicy(Qt::NoFocus);
    status_->setMinimumHeight(fontMetrics().height() * 5);
    status_->setMaximumHeight(fontMetrics().height() * 8);
    layout->addWidget(status_);
    layout->addStretch();
    return page;
}

QWidget* WizardDialog::BuildLastPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Heading(tr("Congratulations!  Choose Finish to create the LUMLOG Objects."), page));
    layout->addSpacing(16);
    for (
        const QString& text :
        {tr("Make sure the LUMLOG is turned on and all instrument cables and serial communication cables are "
            "securely attached."),
         tr("Ensure the LUMLOG door is shut to prevent rain from destroying the data logger electronics.")}) {
        auto* l = new QLabel(text, page);
        l->setWordWrap(true);
        layout->addWidget(l);
        layout->addSpacing(8);
    }
    layout->addSpacing(8);
    connect_ = new QCheckBox(tr("Connect to LUMLOG after Wizard completes?"), page);
    connect_->setObjectName("connectAfter");
    // Connecting after the wizard is the default; Answers reports the box as ConnectAfter.
    connect_->setChecked(true);
    layout->addWidget(connect_);
    layout->addStretch();
    return page;
}

int WizardDialog::Page() const { return pages_->currentIndex(); }

void WizardDialog::ShowPage(int page) {
    pages_->setCurrentIndex(page);
    // Page index 2, for example, gives "LUMLOG Wizard (Step 3 of 4)".
    setWindowTitle(QStringLiteral("LUMLOG Wizard (Step %1 of %2)").arg(page + 1).arg(kPages));
    back_->setEnabled(page > 0);
    next_->setEnabled(page < kPages - 1);
    finish_->setEnabled(page == kPages - 1);
    if (page == kPages - 1)
        finish_->setDefault(true);
    else
        next_->setDefault(true);
    // Entering the logger page first disables Next, then rescans; the scan may enable it again.
    if (page == 2) {
        next_->setEnabled(false);
        ScanConfigPath();
    }
}

void WizardDialog::Next() {
    const int page = Page();
    // Nothing happens on the last page or while Next is disabled, even when called other than by
    // the button.
    if (page >= kPages - 1 || !next_->isEnabled())
        return;
    if (page == 1) { // the fields typed last are read before the page goes
        latitude_->Read();
        longitude_->Read();
    }
    if (page == 2) {
        // A port that names no line would give a logger that can never connect.
        const CommPortSpec port = ParseCommPort(port_->currentText().trimmed());
        if (!port.Valid) {
            Dialogs().Error(this, kAppCaption, port.ErrorText);
            port_->setFocus();
            return;
        }
        // A modem port with an empty or all-blank phone number also keeps the wizard on this page.
        if (port.kind == CommPortSpec::Modem && phone_->text().trimmed().isEmpty()) {
            Dialogs().Error(this, kAppCaption,
                            tr("A LUMLOG reached by modem needs the phone number to dial."));
            phone_->setFocus();
            return;
        }
    }
    ShowPage(page + 1);
}

void WizardDialog::Back() {
    if (Page() > 0)
        ShowPage(Page() - 1);
}

void WizardDialog::SetNetworkPath(const QString& path) { networkPath_->setText(WithSlash(path)); }

void WizardDialog::SetConfigPath(const QString& path) {
    configPath_->setText(WithSlash(path));
    // The scan runs only while the logger page is shown; otherwise ShowPage runs it when that page
    // is entered.
    if (Page() == 2)
        ScanConfigPath();
}

void WizardDialog::BrowseNetwork() {
    // The nearest folder that exists (the default network folder is not made yet).
    QString start = QDir::cleanPath(networkPath_->text());
    // Walks up to the nearest existing folder: "/home/x/My LUMLOG Network" becomes "/home/x" when
    // the network folder is missing; it stops at "/" or an empty path.
    while (!start.isEmpty() && start != "/" && !QFileInfo(start).isDir())
        start = QFileInfo(start).path();
    const QString chosen = AskFolder(this, tr("Specify the directory for a new LUMLOG Network:"),
                                     start.isEmpty() ? QDir::homePath() : start);
    if (!chosen.isEmpty())
        SetNetworkPath(chosen);
}

void WizardDialog::BrowseConfig() {
    const QString chosen =
        AskFolder(this, tr("Specify the directory for *.cal, *.sol files:"), configPath_->text());
    if (!chosen.isEmpty())
        SetConfigPath(chosen);
}

void WizardDialog::ScanConfigPath() {
    // The wait cursor is set here and restored on both return paths below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_->setPlainText(tr("Searching for configuration files..."));
    // The lists are emptied before scanning, so a scan that is not ready leaves them empty and
    // Answers then reports no cal or sol file.
    calFiles_->clear();
    solFiles_->clear();
    const ConfigPathScan scan = ScanConfigurationPath(S(configPath_->text()));
    QStringList lines;
    for (const std::string& line : scan.Status)
        lines << Q(line);
    status_->setPlainText(lines.join('\n'));
    // The flag is kept for Answers; when the scan reports it, the channel profile button and its
    // note are disabled.
    profileIni_ = scan.ProfileIni;
    channelButton_->setEnabled(!scan.ProfileIni);
    channelNote_->setEnabled(!scan.ProfileIni);
    // A folder that is not ready beeps and keeps Next disabled, so the wizard cannot leave the
    // logger page until another folder is chosen.
    if (!scan.Ready) {
        QApplication::beep();
        next_->setEnabled(false);
        QApplication::restoreOverrideCursor();
        return;
    }
    for (const std::string& f : scan.CalFiles)
        calFiles_->addItem(Q(f));
    for (const std::string& f : scan.SolFiles)
        solFiles_->addItem(Q(f));
    // The first file of each list is preselected so Answers has a cal and a sol file even without
    // a click.
    if (calFiles_->count() > 0)
        calFiles_->setCurrentRow(0);
    if (solFiles_->count() > 0)
        solFiles_->setCurrentRow(0);
    // The scan decides whether Next starts enabled; choosing a file enables it in any case through
    // OnFileChosen.
    next_->setEnabled(scan.NextEnabled);
    QApplication::restoreOverrideCursor();
}

void WizardDialog::OnFileChosen() {
    if (Page() == 2)
        next_->setEnabled(true);
}

void WizardDialog::OnUnitChanged(int unit) {
    // Both angles are read in the old unit before shownUnit_ changes, then shown again in the new
    // one, so the same angles stay on screen.
    const double lat = latitude_->Read();
    const double lon = longitude_->Read();
    // Clamped to 0..2, the indices of the three unit items.
    shownUnit_ = static_cast<AngleUnit>(std::clamp(unit, 0, 2));
    latitude_->Show(lat, shownUnit_);
    longitude_->Show(lon, shownUnit_);
}

void WizardDialog::EditChannels() {
    // The dialog starts from profile_; only an accepted dialog replaces it, so Cancel keeps the
    // previous profile.
    WizardChannelDialog dialog(profile_, this);
    if (Dialogs().Exec(dialog) == QDialog::Accepted)
        profile_ = dialog.Record();
}

WizardAnswers WizardDialog::Answers() const {
    WizardAnswers a;
    a.NewNetwork = newNetwork_->isChecked();
    a.NetworkPath = S(WithSlash(networkPath_->text()));
    // Any state other than "Existing Site:" checked counts as a new site, whose typed name is
    // trimmed; an existing site's name is taken from the list as shown.
    a.NewSite = !existingSite_->isChecked();
    a.SiteName = S(a.NewSite ? siteName_->text().trimmed() : existingSites_->currentText());
    a.Unit = shownUnit_;
    a.Position.Latitude = latitude_->Read();
    a.Position.Longitude = longitude_->Read();
    // The hemispheres come from the editors' sign, as South and East flags beside the absolute
    // angles.
    a.Position.South = latitude_->Negative();
    a.Position.East = longitude_->Negative();
    a.LoggerName = S(loggerName_->text().trimmed());
    a.CommPort = S(port_->currentText().trimmed());
    // The phone number is filled in only for a modem port; for other ports PhoneNumber keeps its
    // default.
    if (ParseCommPort(port_->currentText().trimmed()).kind == CommPortSpec::Modem)
        a.PhoneNumber = S(phone_->text().trimmed());
    a.ConfigPath = S(configPath_->text());
    // currentItem is null when a list is empty, and the file field then keeps its default.
    if (calFiles_->currentItem())
        a.CalFile = S(calFiles_->currentItem()->text());
    if (solFiles_->currentItem())
        a.SolFile = S(solFiles_->currentItem()->text());
    // The memory card is reported by its index in MemoryCardChoices, not by its text.
    a.MemoryCard = memory_->currentIndex();
    a.ProfileIni = profileIni_;
    a.Profile = profile_;
    a.ConnectAfter = connect_->isChecked();
    return a;
}

} // namespace lumlog::app
