// Session window tests: a lumlogsim process on a pseudo-terminal and a network whose logger
// "Boulder/Roof" reaches it through the communication profile "Simulator".
#pragma once
#include "AppTestSupport.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include "app/ui/session/SessionManager.h"
#include "model/Network.h"

#include <QMdiArea>

#include <memory>
#include <utility>

namespace lumlog::apptest {

// lumlogsim for the desktop tests: the QApplication exists before the process starts.
struct SimProcess : AppFirst, test::SimProcess {
    explicit SimProcess(QStringList args = {}) : test::SimProcess(std::move(args)) {}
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
    AppFirst appFirst; // the application exists before the widgets below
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
