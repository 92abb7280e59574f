// A network with one object of every kind that has a window, for the tests of what the windows
// store.
#pragma once
#include "AppTestSupport.h"
#include "app/ui/job/JobEditorWindow.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumlog::apptest {

// A network with one of every object: the site "Boulder", its logger "Roof" with the profile
// "Default" and the job "Daily", the phone entry "Office", the communication profile "Serial" and
// the web-server entry "Main". The scheduler's start after the job editor goes to private folders.
struct StoreNet {
    AppFirst appFirst;
    lumlog::test::TempDir dir;
    KNetwork net;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;
    KLUMLOGJob* job = nullptr;
    KPhoneEntry* phone = nullptr;
    KCommProfile* comm = nullptr;
    KWeb* web = nullptr;
    ScriptedDialogsScope scope;
    EnsureAttendantOptions savedOptions = app::AttendantStartOptions();
    StoreNet() {
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        net.Update();
        site = net.Sites->Add("Boulder");
        site->Update();
        logger = site->LUMLOGs->Add("Roof");
        logger->Update();
        profile = logger->Profiles->Add("Default");
        profile->Update();
        job = logger->Jobs->Add("Daily");
        phone = net.PhoneBook->Add("Office");
        comm = net.CommProfiles->Add("Serial");
        net.Webs->Requery();
        web = net.Webs->Add("Main");
        web->Update();
        EnsureAttendantOptions& o = app::AttendantStartOptions();
        o.AutostartDir = dir.file("autostart");
        o.RuntimeDir = dir.file("run");
        std::filesystem::create_directories(o.RuntimeDir);
        o.StartDetached = [](const std::string&, const std::vector<std::string>&) { return true; };
    }
    ~StoreNet() { app::AttendantStartOptions() = savedOptions; }
    app::ScriptedDialogs& dialogs() { return scope.dialogs; }
    // lumlog net set on an object of the network.
    void Set(const std::string& path, const std::string& settings) {
        const lumlog::test::CommandResult r =
            lumlog::test::RunLumlog("net set '" + net.FullPath() + "' '" + path + "' " + settings);
        ASSERT_EQ(r.status, 0) << path << " " << settings << ": " << r.output;
    }
};

} // namespace lumlog::apptest
