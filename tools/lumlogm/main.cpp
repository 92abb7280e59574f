// lumlogm: LUMLOG Manager. Without "-job" it starts the desktop (app/shell/Startup.cpp). Started
// with "-job NETWORK-FILE site\logger\job" it runs one Attendant job unattended (no display
// needed) and exits.
#include "app/shell/Startup.h"
#include "attendant/JobRunner.h"
#include "attendant/JobSteps.h"
#include "attendant/SessionLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const kBanner = "LUMLOG Manager";

// Exit codes of -job. An error that escapes the job is error 911 in its message; its exit code
// stays below 128 so that no shell or service manager reads it as a signal (911 would reach the
// shell as 143, the code of SIGTERM).
constexpr int kExitJobLogNotSaved = 3;
constexpr int kExitEscapedError = 91;

// SIGTERM (a service manager's stop), SIGINT and SIGHUP end a running job at its next safe step, as
// Cancel does in the Test Run: the job log and the mail are still written.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

int Usage() {
    std::cerr << "usage: lumlogm -job NETWORK-FILE SITE\\LOGGER\\JOB\n"
                 "  Runs one Attendant job of the network: connect to the logger, download, unpack,\n"
                 "  merge day files, post-process, purge, write the job log and send the mail.\n"
                 "  The job log is written to the logger's folder as job<JOB>.log and to standard output.\n"
                 "  Exit codes: 0 the job ran to its end (Success or Failure, see the log); 2 wrong\n"
                 "  arguments; 3 the job log file could not be written (the reason on standard error);\n"
                 "  91 an error escaped the job (\"error 911\" on standard error).\n"
                 "  Without -job LUMLOG Manager starts its windows (lumlogm --help).\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "-job")
        return lumlog::app::RunDesktop(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("LUMLOGM");
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args[1] != "-job")
        return Usage();
    if (args.size() != 4)
        return Usage();
    try {
        QString site, logger, job;
        if (!lumlog::SplitJobArgument(args[3], site, logger, job)) {
            std::cerr << "lumlogm: the job must be given as site\\logger\\job\n";
            return 2;
        }
        lumlog::TLUMLOGAttendant runner(lumlog::SessionLinkFactory());
        runner.ToolDir = QCoreApplication::applicationDirPath();
        runner.OnLine = [](const QString& line) { std::cout << line.toStdString() << "\n" << std::flush; };
        runner.StopRequested = [] { return g_stop != 0; };
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            std::signal(s, OnStopSignal);
        runner.RunJob({.NetworkFile = QFileInfo(args[2]).absoluteFilePath(),
                       .Site = site,
                       .Logger = logger,
                       .Job = job});
        if (!runner.JobLogError.isEmpty()) {
            std::cerr << "lumlogm: " << runner.JobLogError.toStdString() << "\n";
            return kExitJobLogNotSaved;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << kBanner << " error 911: " << e.what() << "\n";
        return kExitEscapedError;
    } catch (...) {
        std::cerr << kBanner << " error 911: unknown error\n";
        return kExitEscapedError;
    }
}
