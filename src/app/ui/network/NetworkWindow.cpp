/*
 * Builds the network's property window from three hand-made pages plus the notes page. The
 * time-server edits and their radio group are bound to network keys, so the PropertyWindow base
 * fills, checks and stores them through Fill, Collect, Faults and Store. The time check runs
 * asynchronously: CheckTimeServer starts the window-owned client with a host and port kept in
 * members, and TimeCheckFinished reads the result when the client's Finished signal arrives.
 * RefreshWebs rebuilds the web-server list from the network's Webs collection, storing each row's
 * address and browser flag in item data that UpdateWebButtons and OpenWebInBrowser read later.
 */
#include "app/ui/network/NetworkWindow.h"

#include "app/kit/FailureBox.h"
#include "app/kit/OpenOnce.h"
#include "app/kit/WindowHome.h"
#include "app/kit/UserDialogs.h"
#include "app/kit/ContactPage.h"
#include "app/ui/network/WebEntryState.h"
#include "app/ui/network/WebServerDialog.h"
#include "attendant/UserServices.h"
#include "base/SharedFolder.h"
#include "comm/InitController.h"
#include "comm/TimeProtocol.h"
#include "model/Network.h"
#include "model/ObjectKeys.h"
#include "model/ValueRanges.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumlog::app {

namespace {
// The roles of a web-server row's first cell: the address of its pages (empty: none) and whether
// "Open in Browser" is offered for it.
constexpr int kUrlRole = Qt::UserRole;
constexpr int kBrowsableRole = Qt::UserRole + 1;

} // namespace

NetworkWindow* NetworkWindow::Open(KNetwork& network, QWidget* parent) {
    return OpenOnce<NetworkWindow>(network, parent);
}

// host is read only for its user name, which chooses the linger line on the Web Servers page.
NetworkWindow::NetworkWindow(KNetwork& network, QWidget* parent, const HostFacts& host)
    : PropertyWindow(network, "Network " + QString::fromStdString(network.DisplayName()), false, parent),
      network_(network), client_(std::make_unique<TNetTimeClient>()) {
    setObjectName("NetworkWindow");
    LoadingScope loading(*this);
    EditOrShowFailure(this, network_);

    // --- time servers ---
    auto* timePage = new QWidget;
    auto* timeLayout = new QVBoxLayout(timePage);
    auto* grid = new QGridLayout;
    auto* group = new QButtonGroup(this);
    // Five fixed rows: each edit is bound to key TS1..TS5 and its radio button gets group id 1..5,
    // so a stored TSSelected value maps straight to a row.
    for (int i = 0; i < 5; ++i) {
        selected_[i] = new QRadioButton(QString("Time Server %1:").arg(i + 1), timePage);
        selected_[i]->setObjectName(QString("tsSelected%1").arg(i + 1));
        servers_[i] = Bind(new QLineEdit(timePage), NetworkKeys(), "TS" + std::to_string(i + 1));
        servers_[i]->setObjectName(QString("ts%1").arg(i + 1));
        group->addButton(selected_[i], i + 1);
        grid->addWidget(selected_[i], i, 0);
        grid->addWidget(servers_[i], i, 1);
    }
    Bind(group, NetworkKeys(), "TSSelected"); // the button's id is the server's number
    grid->setColumnStretch(1, 1);
    timeLayout->addLayout(grid);
    timeLayout->addWidget(new QLabel("RFC868 is used to contact the above selected time server.", timePage));
    auto* checkRow = new QHBoxLayout;
    check_ = new QPushButton("Display UTC Date/Time", timePage);
    check_->setObjectName("timeCheck");
    auto* answer = new QFormLayout;
    date_ = new QLabel(timePage);
    date_->setObjectName("utcDate");
    time_ = new QLabel(timePage);
    time_->setObjectName("utcTime");
    status_ = new QLabel("Click on 'Display UTC Date/Time'", timePage);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    answer->addRow("UTC Date:", date_);
    answer->addRow("UTC Time:", time_);
    answer->addRow("Status:", status_);
    checkRow->addWidget(check_, 0, Qt::AlignTop);
    checkRow->addSpacing(12);
    checkRow->addLayout(answer, 1);
    timeLayout->addLayout(checkRow);
    timeLayout->addStretch(1);
    Pages()->addTab(timePage, "Network &Time Servers");
    connect(check_, &QPushButton::clicked, this, &NetworkWindow::CheckTimeServer);
    // Finished is connected once here, so every later Start reports through TimeCheckFinished.
    connect(client_.get(), &TNetTimeClient::Finished, this, &NetworkWindow::TimeCheckFinished);

    // --- contact and mail ---
    contact_ = new ContactPage(false);
    Pages()->addTab(contact_, "Contact &Information");

    // --- web servers ---
    webPage_ = new QWidget;
    auto* webPageLayout = new QVBoxLayout(webPage_);
    auto* webLayout = new QHBoxLayout;
    webPageLayout->addLayout(webLayout, 1);
    webs_ = new QTreeWidget(webPage_);
    webs_->setObjectName("webs");
    webs_->setRootIsDecorated(false);
    webs_->setHeaderLabels({"Web Server Name", "Hostname", "IP Address", "IP Port", "Enabled", "Running"});
    webs_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    webLayout->addWidget(webs_, 1);
    auto* webButtons = new QVBoxLayout;
    newWeb_ = new QPushButton("N&ew...", webPage_);
    deleteWeb_ = new QPushButton("&Delete...", webPage_);
    refreshWebs_ = new QPushButton("Refres&h", webPage_);
    webProperties_ = new QPushButton("&Properties...", webPage_);
    openInBrowser_ = new QPushButton("&Open in Browser", webPage_);
    openInBrowser_->setObjectName("openInBrowser");
    for (QPushButton* b : {newWeb_, deleteWeb_, refreshWebs_, webProperties_, openInBrowser_})
        webButtons->addWidget(b);
    webButtons->addStretch(1);
    webLayout->addLayout(webButtons);
    // Jobs and web servers of a network shared between computers take turns through lock files in
    // its folder: a file system that keeps those locks on this computer is said here.
    const std::string folder = network_.Directory.empty() || network_.Directory.back() != '/'
                                   ? network_.Directory
                                   : network_.Directory.substr(0, network_.Directory.size() - 1);
    // One trailing slash is dropped before the check, e.g. "/srv/net/" is checked as "/srv/net";
    // an empty directory is passed as it is.
    const QString warning = QString::fromStdString(SharedLocksCheck()(folder));
    locksWarning_ = new QLabel(warning, webPage_);
    locksWarning_->setObjectName("locksWarning");
    locksWarning_->setWordWrap(true);
    locksWarning_->setStyleSheet("color: #b00000;");
    // The label shows only when the check returned a message.
    locksWarning_->setVisible(!warning.isEmpty());
    webPageLayout->addWidget(locksWarning_);
    const std::string& user = host.userName;
    // With an empty user name Linger() answers false without asking, and LingerLine writes "USER"
    // in its place.
    linger_ = new QLabel(LingerLine(Linger()(user), QString::fromStdString(user)), webPage_);
    linger_->setObjectName("linger");
    linger_->setWordWrap(true);
    linger_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    webPageLayout->addWidget(linger_);
    Pages()->addTab(webPage_, "We&b Servers");
    connect(newWeb_, &QPushButton::clicked, this, &NetworkWindow::NewWeb);
    connect(deleteWeb_, &QPushButton::clicked, this, &NetworkWindow::DeleteWeb);
    connect(refreshWebs_, &QPushButton::clicked, this, &NetworkWindow::RefreshWebs);
    connect(webProperties_, &QPushButton::clicked, this, &NetworkWindow::WebProperties);
    connect(openInBrowser_, &QPushButton::clicked, this, &NetworkWindow::OpenWebInBrowser);
    connect(webs_, &QTreeWidget::itemDoubleClicked, this, [this] { WebProperties(); });
    connect(webs_, &QTreeWidget::itemSelectionChanged, this, &NetworkWindow::UpdateWebButtons);
    // Refreshing whenever this tab becomes current keeps the Running column up to date without a
    // timer; the index argument is ignored in favour of comparing widgets.
    connect(Pages(), &QTabWidget::currentChanged, this, [this](int) {
        if (Pages()->currentWidget() == webPage_)
            RefreshWebs();
    });
    // Called before any row exists, so Delete, Properties and Open in Browser start disabled.
    UpdateWebButtons();

    // Added after the three tabs, the notes land at index 3, as NetworkPage::Notes expects.
    AddNotesPage(network_.Directory);
    // The web page is not handed to WatchEdits, since its commands act on web.ini at once rather
    // than through Apply.
    WatchEdits(timePage);
    WatchEdits(contact_);
    // The baseline is taken only after the fields are filled and the stored keys are set.
    FillFields();
    SetStoredKeysOf(network_, network_.FullPath());
    TakeBaseline();
    resize(720, 360);
}

NetworkWindow::~NetworkWindow() = default;

// The enum values 0..3 are the tab indices in the order the constructor adds them: time servers,
// contact, web servers, notes.
void NetworkWindow::ShowPage(NetworkPage page) { Pages()->setCurrentIndex(static_cast<int>(page)); }

// The contact page has its own Show/Collect pair, called from the base's Fill and Collect hooks.
void NetworkWindow::Fill() { contact_->Show(network_); }

void NetworkWindow::Collect() { contact_->Collect(network_); }

std::vector<ValueFault> NetworkWindow::Faults() const { return CheckValues(network_); }

void NetworkWindow::Store() { StoreChangedKeys(); }

void NetworkWindow::Revert() { network_.Edit(); }

// --- time-server check -----------------------------------------------------------------------------

void NetworkWindow::CheckTimeServer() {
    QString text;
    for (int i = 0; i < 5; ++i)
        if (selected_[i]->isChecked())
            text = servers_[i]->text();
    // Host and port are kept in members because TimeCheckFinished needs them again for its error
    // message once the answer arrives.
    SplitTimeServer(text, &checkHost_, &checkPort_);
    status_->setText("Contacting Host " + checkHost_);
    // The old answer is cleared so a failing check does not leave the previous date and time
    // shown.
    date_->clear();
    time_->clear();
    client_->Start(checkHost_, checkPort_);
}

bool NetworkWindow::TimeCheckDone() const { return client_->Done(); }

void NetworkWindow::SetTimeCheckTimeoutMs(int ms) { client_->SetTimeoutMs(ms); }

void NetworkWindow::TimeCheckFinished() {
    // On failure only the status line changes and an information box appears; date and time stay
    // empty as CheckTimeServer left them.
    if (client_->Error() != NetTimeError::None) {
        const QString error = client_->ErrorText();
        status_->setText(error);
        Dialogs().Info(this, windowTitle(),
                       QString::fromStdString(
                           NetTimeErrorMessage(checkHost_.toStdString(), checkPort_, error.toStdString())));
        return;
    }
    // Counts below 1970 belong to the next era of the 32-bit count (from February 2036 on).
    const int64_t unix = ClockFromTimeProtocol(client_->Seconds1900()) - kUnixEpochFrom1900;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(unix, QTimeZone::utc());
    date_->setText(utc.toString("yyyy-MM-dd"));
    time_->setText(utc.toString("HH:mm:ss"));
    status_->setText("Completed.");
}

// --- web servers -----------------------------------------------------------------------------------

QString NetworkWindow::SelectedWebName() const {
    QTreeWidgetItem* item = webs_->currentItem();
    // currentItem can still be set after clearSelection; it counts only when the row is also
    // selected, so an empty string means no usable selection.
    return item && item->isSelected() ? item->text(0) : QString();
}

void NetworkWindow::UpdateWebButtons() {
    const bool any = !SelectedWebName().isEmpty();
    deleteWeb_->setEnabled(any);
    webProperties_->setEnabled(any);
    QTreeWidgetItem* item = webs_->currentItem();
    // item is not null here, because any is true only when SelectedWebName found a current item;
    // the flag and the address come from the roles RefreshWebs stored.
    const bool browsable = any && item->data(WebName, kBrowsableRole).toBool();
    openInBrowser_->setEnabled(browsable);
    openInBrowser_->setToolTip(browsable ? "Opens " + item->data(WebName, kUrlRole).toString() +
                                               " in the default web browser"
                                         : QString());
}

void NetworkWindow::RefreshWebs() {
    // Clearing comes first, so a failure while reading entries leaves only the rows added before
    // it.
    webs_->clear();
    try {
        // The host name and runtime folder are read once per refresh and used for every row's
        // state and address.
        const WebServerStartupOptions here = WebServerStartup()();
        network_.Webs->Requery();
        for (const auto& web : *network_.Webs) {
            web->Edit();
            const WebServerState state =
                StateOfWebServer(network_.DisplayName(), *web, here.HostName, here.RuntimeDir);
            const QString url = WebEntryUrl(*web, here.HostName);
            auto* item = new QTreeWidgetItem(webs_);
            item->setText(WebName, QString::fromStdString(web->Name));
            item->setText(WebHost, QString::fromStdString(web->HostName));
            item->setText(WebAddress, QString::fromStdString(web->Address));
            item->setText(WebPort, QString::number(web->Port));
            item->setText(WebEnabled, web->Enabled ? "Enabled" : "Disabled");
            item->setText(WebRunning, WebServerStateText(state));
            // The address is stored even for rows that are not browsable; the tooltip and
            // OpenWebInBrowser use it only when the flag is true.
            item->setData(WebName, kUrlRole, url);
            item->setData(WebName, kBrowsableRole, CanOpenInBrowser(*web, state, url));
        }
    } catch (const std::exception& e) {
        ShowFailure(this, e);
    }
    // The first row is selected after every refresh, so Delete and Properties act on it until
    // another is picked; an empty list leaves them disabled.
    if (webs_->topLevelItemCount() > 0) {
        webs_->setCurrentItem(webs_->topLevelItem(0));
        webs_->topLevelItem(0)->setSelected(true);
    }
    UpdateWebButtons();
}

void NetworkWindow::NewWeb() {
    QString name;
    // Cancelling or leaving the name empty creates nothing.
    if (!Dialogs().InputText(this, "New Web", "Enter new Web Server Name:", &name) || name.isEmpty())
        return;
    KWeb* web = nullptr;
    try {
        network_.Webs->Requery();
        // An existing name yields null instead of an Add, which leads to the "Unable to create"
        // message below; a thrown failure is shown and ends the command.
        web = network_.Webs->Find(name.toStdString()) ? nullptr : network_.Webs->Add(name.toStdString());
    } catch (const std::exception& e) {
        ShowFailure(this, e);
        return;
    }
    if (!web) {
        Dialogs().Error(this, windowTitle(), "Unable to create Web Server Name \"" + name + "\".");
        return;
    }
    // isNew makes EditWebServer keep the entry even if its dialog is cancelled.
    EditWebServer(this, network_, *web, true);
    RefreshWebs();
    const QList<QTreeWidgetItem*> found = webs_->findItems(name, Qt::MatchExactly, 0);
    if (!found.isEmpty()) {
        // RefreshWebs selected the first row; clearing it leaves only the new entry selected, when
        // a row with exactly its name exists.
        webs_->clearSelection();
        webs_->setCurrentItem(found.first());
        found.first()->setSelected(true);
    }
}

void NetworkWindow::DeleteWeb() {
    const QString name = SelectedWebName();
    if (name.isEmpty())
        return;
    if (!Dialogs().YesNo(this, windowTitle(), "Are you sure you want to delete '" + name + "'?"))
        return;
    try {
        // An entry no longer in the collection is silently skipped; the list is refreshed after
        // every confirmed delete, failures included.
        if (KWeb* web = network_.Webs->Find(name.toStdString()))
            web->Delete();
    } catch (const std::exception& e) {
        ShowFailure(this, e);
    }
    RefreshWebs();
}

void NetworkWindow::WebProperties() {
    const QString name = SelectedWebName();
    if (name.isEmpty())
        return;
    // No Requery here: the name is looked up in the collection as RefreshWebs last loaded it, and
    // a missing entry ends the command silently.
    KWeb* web = network_.Webs->Find(name.toStdString());
    if (!web)
        return;
    EditWebServer(this, network_, *web, false);
    RefreshWebs();
}

NetworkWindow::LocksCheck& NetworkWindow::SharedLocksCheck() {
    // A function-local static: assigning through the returned reference replaces the check for the
    // rest of the process, and the constructor uses whatever is held at that moment.
    static LocksCheck check = [](const std::string& directory) { return SharedLocksWarning(directory); };
    return check;
}

NetworkWindow::LingerCheck& NetworkWindow::Linger() {
    static LingerCheck check = [](const std::string& user) { return !user.empty() && LingerEnabled(user); };
    return check;
}

QString NetworkWindow::LingerLine(bool lingering, const QString& user) {
    // e.g. LingerLine(false, "") gives "Jobs and web servers start only when USER logs in;
    // "loginctl enable-linger USER" makes them start at boot."
    const QString who = user.isEmpty() ? QString("USER") : user;
    if (lingering)
        return "Jobs and web servers start at boot without a log-in (linger is on for " + who + ").";
    return "Jobs and web servers start only when " + who + " logs in; \"loginctl enable-linger " + who +
           "\" makes them start at boot.";
}

void NetworkWindow::OpenWebInBrowser() {
    QTreeWidgetItem* item = webs_->currentItem();
    // The conditions that enable the button are checked again, so a call without a selected
    // browsable row does nothing.
    if (!item || !item->isSelected() || !item->data(WebName, kBrowsableRole).toBool())
        return;
    // An empty answer means the address was opened; any other text is shown as an error.
    const QString message = Home().OpenAddress(item->data(WebName, kUrlRole).toString(), this);
    if (!message.isEmpty())
        Dialogs().Error(this, windowTitle(), message);
}

} // namespace lumlog::app
