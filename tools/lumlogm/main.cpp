// lumlogm: LUMLOG Manager. Without "-job" it starts the desktop (app/shell/Startup.cpp). Started
// with "-job NETWORK-FILE site\logger\job" it runs one Attendant job unattended (no display
// needed) and exits.
#include "app/shell/Startup.h"
#include "attendant/JobRunner.h"
#include "attendant/JobSteps.h"
#include "attendant/SessionLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const kBanner = "LUMLOG Manager";

int Usage() {
    std::cerr << "usage: lumlogm -job NETWORK-FILE SITE\\LOGGER\\JOB\n"
                 "  Runs one Attendant job of the network: connect to the logger, download, unpack,\n"
                 "  merge day files, post-process, purge, write the job log and send the mail.\n"
                 "  The job log is written to the logger's folder as job<JOB>.log and to standard output.\n"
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
        runner.RunJob(QFileInfo(args[2]).absoluteFilePath(), site, job, logger);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << kBanner << " " << e.what() << "\n";
        return 911;
    } catch (...) {
        std::cerr << kBanner << " unknown error\n";
        return 911;
    }
}
