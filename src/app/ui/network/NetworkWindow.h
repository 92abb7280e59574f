// The window of the network, "Network " + its name: the time servers with a check of the selected
// one over the Time Protocol, the contact and mail settings with their tests, the web-server entries
// and the notes.
//
// The time-server check uses the host of the selected button as it stands in the window, stored or
// not; "host:port" reaches a server on another port than 37. The web-server page lists the entries
// of web.ini afresh whenever it is shown, each with whether its server runs on this computer; its
// commands act on the file at once (they are not part of "Apply"), and "Open in Browser" opens the
// selected entry's pages in the desktop's default browser.
#pragma once
#include "app/config/HostFacts.h"
#include "app/kit/PropertyWindow.h"

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace lumlog {
class KNetwork;
class TNetTimeClient;
} // namespace lumlog

namespace lumlog::app {

class ContactPage;

enum class NetworkPage { TimeServers, Contact, WebServers, Notes };

class NetworkWindow : public PropertyWindow {
    Q_OBJECT
  public:
    // host: whose services the Web Servers page's line on linger is about.
    explicit NetworkWindow(KNetwork& network, QWidget* parent = nullptr,
                           const HostFacts& host = HostFacts::Current());
    ~NetworkWindow() override;

    // Opens the window of the network, or brings its open window forward.
    static NetworkWindow* Open(KNetwork& network, QWidget* parent = nullptr);

    void ShowPage(NetworkPage page);

    // "Display UTC Date/Time": asks the selected server for the time; the answer or the failure
    // arrives later (TimeCheckDone()).
    void CheckTimeServer();
    bool TimeCheckDone() const;
    // How long the check waits for the whole exchange.
    void SetTimeCheckTimeoutMs(int ms);

    // The web-server page's commands.
    void RefreshWebs();
    void NewWeb();
    void DeleteWeb();
    void WebProperties();
    void OpenWebInBrowser();

    // The warning about the locks of a network folder that other computers cannot see
    // (SharedLocksWarning; empty when they can). Tests replace it.
    using LocksCheck = std::function<std::string(const std::string& directory)>;
    static LocksCheck& SharedLocksCheck();
    // Whether this user's services start at boot without a log-in (LingerEnabled). Tests replace it.
    using LingerCheck = std::function<bool(const std::string& user)>;
    static LingerCheck& Linger();
    // The Web Servers page's line on linger, e.g. "Jobs and web servers start at boot without a
    // log-in (linger is on for ann)."
    static QString LingerLine(bool lingering, const QString& user);

    QLineEdit* TimeServerEdit(int i) const { return servers_[i]; } // 0..4
    QRadioButton* TimeServerButton(int i) const { return selected_[i]; }
    QPushButton* TimeCheckButton() const { return check_; }
    QLabel* UtcDateLabel() const { return date_; }
    QLabel* UtcTimeLabel() const { return time_; }
    QLabel* StatusLabel() const { return status_; }
    ContactPage* Contact() const { return contact_; }
    QTreeWidget* WebList() const { return webs_; }
    QPushButton* NewWebButton() const { return newWeb_; }
    QPushButton* DeleteWebButton() const { return deleteWeb_; }
    QPushButton* RefreshWebButton() const { return refreshWebs_; }
    QPushButton* WebPropertiesButton() const { return webProperties_; }
    QPushButton* OpenInBrowserButton() const { return openInBrowser_; }
    // The Web Servers page's lines: the folder's locks (hidden when all is well) and linger.
    QLabel* LocksWarningLabel() const { return locksWarning_; }
    QLabel* LingerLabel() const { return linger_; }
    // The columns of the web-server list.
    enum WebColumn { WebName, WebHost, WebAddress, WebPort, WebEnabled, WebRunning };

  protected:
    void Collect() override;
    std::vector<ValueFault> Faults() const override;
    void Store() override;
    void Revert() override;

  private:
    void Fill() override;
    void TimeCheckFinished();
    void UpdateWebButtons();
    QString SelectedWebName() const;

    KNetwork& network_;
    QLineEdit* servers_[5];
    QRadioButton* selected_[5];
    QPushButton* check_;
    QLabel *date_, *time_, *status_;
    std::unique_ptr<TNetTimeClient> client_;
    QString checkHost_;
    quint16 checkPort_ = 37;
    ContactPage* contact_;
    QTreeWidget* webs_;
    QPushButton *newWeb_, *deleteWeb_, *refreshWebs_, *webProperties_, *openInBrowser_;
    QWidget* webPage_;
    QLabel *locksWarning_, *linger_;
};

} // namespace lumlog::app
