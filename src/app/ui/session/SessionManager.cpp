#include "app/ui/session/SessionManager.h"

#include <QMdiArea>

namespace lumlog::app {

struct SessionManager::Entry {};

SessionManager::SessionManager(QMdiArea* area, QObject* parent) : QObject(parent), area_(area) {}
SessionManager::~SessionManager() = default;
SessionState SessionManager::State(const QString&) const { return SessionState::None; }
bool SessionManager::AnyBusy() const { return false; }
bool SessionManager::Connect(KNetwork&, KSite&, KLUMLOG&) { return false; }
bool SessionManager::Disconnect(const QString&) { return false; }
bool SessionManager::Login(const QString&) { return false; }
bool SessionManager::Start(const QString&) { return false; }
bool SessionManager::Stop(const QString&) { return false; }
bool SessionManager::Activate(const QString&) { return false; }
bool SessionManager::CloseAll() { return true; }
void SessionManager::SetTickMs(int ms) { tickMs_ = ms; }
bool SessionManager::Supervisor(const QString&) const { return false; }
lumlog::TLUMLOGCom* SessionManager::Session(const QString&) const { return nullptr; }
SessionWindow* SessionManager::Window(const QString&) const { return nullptr; }
QStringList SessionManager::LoggerDirs() const { return {}; }
void SessionManager::SetSupervisorPrompt(SupervisorPrompt prompt) { prompt_ = std::move(prompt); }
void SessionManager::SetPowerLossHandler(PowerLossHandler* handler) { powerLoss_ = handler; }
SessionManager::Entry* SessionManager::Find(const QString&) const { return nullptr; }
void SessionManager::Drop(const QString&) {}

} // namespace lumlog::app
