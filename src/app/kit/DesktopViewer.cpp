/*
 * Starts an external opener on a file path or web address without waiting for it. StartOpener
 * returns a message at once only when the program cannot be found. Otherwise it starts the process
 * and later reports a failed start, or a non-zero or abnormal end, in an error box through
 * Dialogs(). The two public functions differ only in the wording of that message.
 */
#include "app/kit/DesktopViewer.h"

#include "app/kit/AppText.h"
#include "app/kit/UserDialogs.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace lumlog::app {

namespace {

QString CannotShow(const QString& path, const QString& why) {
    return "The file \"" + path + "\" was written, but it cannot be shown: " + why;
}

QString CannotBrowse(const QString& url, const QString& why) {
    return "The address " + url + " cannot be opened in a web browser: " + why;
}

using Because = QString (*)(const QString& target, const QString& why);

// Starts program on path; cannot(path, why) words a failure; what names what the missing program
// would have shown.
QString StartOpener(const QString& path, QWidget* parent, const QString& program, Because cannot,
                    const QString& what) {
    // A program given with a slash is used as a path; a bare name is looked up on the search path,
    // and an empty result means it was not found.
    const QString exe = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    if (exe.isEmpty() || !QFileInfo(exe).isExecutable())
        return cannot(path, "no program to show " + what + " is set up on this computer (\"" + program +
                                "\" was not found; it comes with the package xdg-utils).");
    // Not owned by the window or the program: a viewer that is still open when LUMLOG Manager
    // ends stays open.
    auto* process = new QProcess;
    process->setProgram(exe);
    process->setArguments({path});
    // Whatever the opener writes to standard output is discarded; standard error is kept for the
    // failure text.
    process->setStandardOutputFile(QProcess::nullDevice());
    QPointer<QWidget> window(parent);
    // window is a QPointer, so a window closed before the failure leaves the box without a parent;
    // report also releases the process with deleteLater.
    auto report = [process, path, window, cannot](const QString& why) {
        Dialogs().Error(window, kAppCaption, cannot(path, why));
        process->deleteLater();
    };
    QObject::connect(
        process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && code == 0) {
                process->deleteLater();
                return;
            }
            // Keeps only the first line of standard error, cut to 300 characters, so an opener
            // that prints three lines of complaint shows just the first. With nothing on standard
            // error, the text comes from the exit code or says the program stopped unexpectedly.
            QString why = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
            why = why.section('\n', 0, 0).left(300);
            if (why.isEmpty())
                why = status == QProcess::NormalExit
                          ? QString("\"%1\" ended with code %2.").arg(process->program()).arg(code)
                          : QString("\"%1\" stopped unexpectedly.").arg(process->program());
            report(why);
        });
    // Only a failed start is reported here; a process that started and then went wrong is reported
    // by the finished handler.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            report("\"" + process->program() + "\" could not be started (" + process->errorString() + ").");
    });
    process->start();
    // Empty means the process was started; any later failure is told asynchronously through
    // report.
    return {};
}

} // namespace

QString StartDesktopViewer(const QString& path, QWidget* parent, const QString& program) {
    return StartOpener(path, parent, program, CannotShow, "files");
}

QString StartDesktopBrowser(const QString& url, QWidget* parent, const QString& program) {
    return StartOpener(url, parent, program, CannotBrowse, "web pages");
}

} // namespace lumlog::app
