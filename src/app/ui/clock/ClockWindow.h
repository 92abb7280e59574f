// The computer's clock against the network's time servers: the offset each server gives over the
// Time Protocol, the state of the computer's own time synchronisation, and what to do when the
// clock is off. Opened from Tools.
#pragma once
#include "comm/ClockCheck.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lumlog {
class TNetTimeClient;
}

namespace lumlog::app {

class ClockWindow : public QDialog {
    Q_OBJECT
  public:
    // servers: the network's time servers ("host" or "host:port"), the selected one first.
    ClockWindow(const QStringList& servers, QWidget* parent = nullptr);
    ~ClockWindow() override;

    // The command runner that reads the synchronisation state (tests give canned outputs).
    void SetCommandRunner(CommandRunner run) { run_ = std::move(run); }
    // Each server's whole exchange must end within this time.
    void SetServerTimeoutMs(int ms) { timeoutMs_ = ms; }
    // Asks every server in turn and reads the synchronisation state; Checked() when all is shown.
    void Check();
    bool Checking() const { return next_ < static_cast<int>(results_.size()); }

    const std::vector<ServerOffset>& Results() const { return results_; }
    const TimeSyncState& Sync() const { return sync_; }
    QTableWidget* ServerTable() const { return table_; }
    QPlainTextEdit* SyncView() const { return syncView_; }
    QLabel* AdviceLabel() const { return advice_; }
    QPushButton* CheckButton() const { return check_; }
    QPushButton* CloseButton() const { return close_; }

  signals:
    void Checked();

  private:
    void AskNext();
    void ServerAnswered();
    void Finish();

    QStringList servers_;
    CommandRunner run_;
    int timeoutMs_ = 10000;
    std::vector<ServerOffset> results_;
    TimeSyncState sync_;
    int next_ = 0;
    qint64 sentMs_ = 0;
    TNetTimeClient* client_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPlainTextEdit* syncView_ = nullptr;
    QLabel* advice_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* close_ = nullptr;
};

// The network's time servers as the window asks them: TSSelected's first, then the others that are
// not empty, each once.
QStringList NetworkTimeServers(int selected, const std::vector<std::string>& servers);

} // namespace lumlog::app
