// The desktop start of lumlogm: the application object, the settings, the main window and the
// dispatch on the command line (no argument, a .net file, an .xmd or .mtm file). The "-job" run
// never comes here: it stays headless in the program's main.
#pragma once
#include <QString>
#include <QStringList>

namespace lumlog::app {

class TfrmMain;

enum class StartKind { Interactive, Network, DataFile, Help, Unknown };
struct StartCommand {
    StartKind kind = StartKind::Interactive;
    QString path;
};

// args: the arguments after the program name. The paths of networks and data files are made
// absolute (a later start hands them to the running instance, which has its own folder).
StartCommand ParseStartCommand(const QStringList& args);
// Runs the command on a created main window (placement already restored).
void Dispatch(TfrmMain& window, const StartCommand& command);
// What the running desktop does with the command of a later start (DesktopInstance): it comes to
// the front and opens the network or the data file (a data file does not reopen the last network:
// one is open already, or the user closed it).
void TakeHandedCommand(TfrmMain& window, const StartCommand& command);

// The whole desktop start; returns the process exit code.
int RunDesktop(int argc, char** argv);

extern const char* const kDesktopUsage;

} // namespace lumlog::app
