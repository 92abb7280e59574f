// The desktop's home for windows (kit/WindowHome.h): processing, session and runner windows open in
// the main window's area, property windows of the network's objects through the explorer that
// shows them, files with the desktop's default application.
#pragma once
#include "app/kit/WindowHome.h"

#include <QPointer>

class QMdiArea;

namespace lumlog::app {

class SessionManager;

class DesktopHome final : public WindowHome {
  public:
    // area: where processing and runner windows open (nullptr: top-level windows); sessions: the
    // desktop's sessions, which a Test Run must not share a logger with (nullptr: no Test Run).
    explicit DesktopHome(QMdiArea* area = nullptr, SessionManager* sessions = nullptr);

    ProcessingWindow* OpenDataFile(const QString& path) override;
    ProcessingWindow* GraphDataFile(const QString& path, bool wholeDays) override;
    QString OpenOtherFile(const QString& path, QWidget* parent) override;
    QString OpenAddress(const QString& url, QWidget* parent) override;
    void ShowBoard(QWidget* parent) override;
    void EditPelProgram(KLUMLOGProfile& profile, QWidget* parent, std::function<void()> closed) override;
    void SplitMerge(KLUMLOGProfile& profile, const QStringList& files, bool custom, QWidget* parent,
                    std::function<void()> finished) override;
    bool ReachesInTree(KLUMLOG& logger) override;
    bool OpenLoggerProfile(KLUMLOG& logger, const QString& name) override;
    void OpenNetworkEntry(KLUMLOG& logger, NetworkEntry kind, const QString& name) override;
    bool EditJob(KLUMLOGJob& job, QWidget* parent) override;
    bool TestRun(KLUMLOGJob& job, QWidget* parent) override;

  private:
    QPointer<QMdiArea> area_;
    QPointer<SessionManager> sessions_;
};

} // namespace lumlog::app
