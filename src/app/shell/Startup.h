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

// args: the arguments after the program name.
StartCommand ParseStartCommand(const QStringList& args);
// Runs the command on a created main window (placement already restored).
void Dispatch(TfrmMain& window, const StartCommand& command);

// The whole desktop start; returns the process exit code.
int RunDesktop(int argc, char** argv);

extern const char* const kDesktopUsage;

} // namespace lumlog::app
