// Session window tests: a lumlogsim process on a pseudo-terminal and a network whose logger
// "Boulder/Roof" reaches it through the communication profile "Simulator".
#pragma once
#include "AppTestSupport.h"
#include "support/TestSupport.h"

#include "app/ui/session/SessionManager.h"
#include "model/Network.h"

#include <QElapsedTimer>
#include <QMdiArea>
#include <QProcess>

#include <memory>

namespace lumlog::apptest {

// One lumlogsim process; stopped (by its own process id) with the object.
class SimProcess {
  public:
    explicit SimProcess(QStringList args = {}) {
        App();
        args << QStringLiteral("--speed") << QStringLiteral("50");
        proc_.setProgram(QStringLiteral(LUMLOGSIM_PATH));
        proc_.setArguments(args);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        proc_.waitForStarted(10000);
        QElapsedTimer t;
        t.start();
        while (!proc_.canReadLine() && t.elapsed() < 10000)
            proc_.waitForReadyRead(100);
        QString line = QString::fromLatin1(proc_.readLine()).trimmed();
        if (line.startsWith(QLatin1String("PTY ")))
            where_ = line.mid(4);
        else if (line.startsWith(QLatin1String("TCP ")))
            where_ = QStringLiteral("tcp://") + line.mid(4);
    }
    ~SimProcess() {
        proc_.terminate();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
        proc_.waitForFinished(3000);
    }
    // The communication profile's CommPort text that reaches the simulator.
    QString CommPort() const {
        return where_.startsWith(QLatin1String("tcp://")) ? where_
                                                          : QStringLiteral("Direct to COM1 (%1)").arg(where_);
    }
    QString Where() const { return where_; }

  private:
    QProcess proc_;
    QString where_;
};

// A network on disk with one site and one logger, opened as the explorer would hold it.
struct SessionNetwork {
    test::TempDir dir;
    KNetwork net;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;

    explicit SessionNetwork(const QString& commPort, const std::string& commProfile = "Simulator") {
        App();
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        KCommProfile* cp = net.CommProfiles->Add("Simulator");
        cp->CommPort = commPort.toStdString();
        cp->Update();
        site = net.Sites->Add("Boulder");
        site->Update();
        logger = site->LUMLOGs->Add("Roof");
        logger->CommProfile = commProfile;
        logger->UserPassword = "lumlog";
        logger->Update();
        profile = logger->Profiles->Add("Default");
        profile->FilePrefix = "RF";
        profile->Update();
    }
    QString LoggerDir() const { return QString::fromStdString(logger->Directory()); }
    std::string LogText() const { return test::ReadFileText(logger->LogPath()); }
};

// The MDI area, the manager with short ticks and scripted dialogs.
struct SessionDesk {
    struct AppFirst {
        AppFirst() { App(); }
    } appFirst; // the application exists before the widgets below
    ScriptedDialogsScope scope;
    QMdiArea area;
    app::SessionManager manager{&area};
    SessionDesk() {
        manager.SetTickMs(5);
        area.resize(1000, 700);
        area.show();
    }
    app::ScriptedDialogs& dialogs() { return scope.dialogs; }
};

} // namespace lumlog::apptest
