// One LUMLOG Manager per user and display. The first desktop start listens on a local socket
// (in the user's runtime folder, named after the user and the display); a later start — a double
// click on a data file in the file manager, "lumlogm NETWORK.net" — hands its command to the
// running one and ends, so two instances never share the settings or a logger. The check and the
// listening happen under a lock file, so that files opened together (one start per file) find
// one instance. "lumlogm -job" never comes here: it runs on its own, without a display.
#pragma once
#include "app/shell/Startup.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QLocalServer;

namespace lumlog::app {

class DesktopInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        Primary,    // this start runs the desktop and takes the later starts' commands
        HandedOver, // a running instance took the command: this start ends
        Alone       // neither worked (ErrorString() says why): this start runs on its own
    };

    // serverPath: the local socket (DesktopInstancePath() for the desktop; tests give their own).
    explicit DesktopInstance(QString serverPath, QObject* parent = nullptr);
    ~DesktopInstance() override;

    // Hands command to the running instance, or becomes the running instance. timeoutMs bounds
    // the wait for the lock and for the running instance's answer.
    Role Claim(const StartCommand& command, int timeoutMs = 5000);
    QString ErrorString() const { return error_; }
    QString ServerPath() const { return path_; }

    // Receives the commands handed over by later starts, on the event loop (commands that came
    // before the handler was set are delivered then; none while a modal window or a menu is open).
    void SetHandler(std::function<void(const StartCommand&)> handler);

  private:
    bool Listen();
    void OnConnection();
    void Deliver();

    QString path_;
    QString error_;
    QLocalServer* server_ = nullptr;
    std::function<void(const StartCommand&)> handler_;
    std::vector<StartCommand> pending_;
};

// The socket of this user's desktop on this display: the runtime folder + "/lumlogm-" + user +
// "-" + display (characters other than letters, digits, '.', '_' and '-' become '_').
QString DesktopInstancePath();

// The command line of a start in the form it travels between instances, and back (false for
// anything else).
QByteArray EncodeStartCommand(const StartCommand& command);
bool DecodeStartCommand(const QByteArray& line, StartCommand* command);

} // namespace lumlog::app
