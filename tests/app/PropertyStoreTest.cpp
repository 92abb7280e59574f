// What the property windows, the web-server dialog and the job editor write: only the keys the
// user changed. Values at the edges of their ranges (stored by the command line) and values
// another program wrote while a window was open stay in the files; a key changed in both places is
// asked about; the job editor writes nothing when it is opened and cancelled, and names the values
// it cannot read.
#include "AppTestSupport.h"
#include "StoreNet.h"

#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/ui/job/JobEditorWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/network/WebServerDialog.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/site/SiteWindow.h"
#include "model/HostInfo.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

std::string Bytes(const std::string& path) { return test::ReadFileText(path); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Shows the window, lets edit change it and presses OK; the window closes.
void EditOk(PropertyWindow* w, const std::function<void()>& edit) {
    QPointer<PropertyWindow> alive(w);
    w->show();
    edit();
    EXPECT_TRUE(w->Changed());
    w->OkButton()->click();
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()) << "the window stays open";
}

// Edits the window's notes (stored beside the object, not in its INI file) and presses OK.
void NotesOk(PropertyWindow* w) {
    EditOk(w, [w] { w->NotesEdit()->setPlainText("visited"); });
}

} // namespace

// Values at the edges of the ranges the model and the command line accept survive OK in every
// window: the INI files stay byte for byte as the command line wrote them, but for the one key
// the user edited where there are no notes to edit.
TEST(PropertyStore, EdgeValuesSurviveOkInEveryWindow) {
    StoreNet n;
    n.Set(".", "TSSelected=5");
    n.Set("Boulder", "Altitude=1234.567 DaylightHours=24 Latitude=-89.99999 Longitude=179.9876");
    n.Set("Boulder/Roof", "LogSize=2000000 TimeAdjust=-200");
    n.Set("Boulder/Roof/Default", "MotorAngle=12.5 FilePrefix=roof");
    n.Set("Boulder/Roof/Daily",
          "RepeatInterval=100 AutoDownloadRetry=0 OldFileAge=0 ConnectRetryWait=100000");
    n.Set("phone:Office", "Retries=30 RetryPause=60");
    n.Set("comm:Serial", "CommBaud=110 TerminalFontSize=1");
    n.Set("web:Main", "MaxDataManagerObjects=50 Port=65535");

    const std::string netFile = n.net.FullPath();
    std::string before = Bytes(netFile);
    NotesOk(new NetworkWindow(n.net));
    EXPECT_EQ(Bytes(netFile), before);

    before = Bytes(n.site->IniPath());
    NotesOk(new SiteWindow(*n.site));
    EXPECT_EQ(Bytes(n.site->IniPath()), before);

    before = Bytes(n.logger->IniPath());
    NotesOk(new LoggerWindow(*n.logger));
    EXPECT_EQ(Bytes(n.logger->IniPath()), before);

    before = Bytes(n.profile->IniPath());
    NotesOk(new ProfileWindow(*n.profile, nullptr));
    EXPECT_EQ(Bytes(n.profile->IniPath()), before);

    before = Bytes(n.phone->IniPath());
    auto* phone = new PhoneEntryWindow(*n.phone);
    EditOk(phone, [phone] {
        auto* number = phone->findChild<QLineEdit*>("number");
        number->setText("555 9999");
        emit number->textEdited("555 9999");
    });
    EXPECT_EQ(Bytes(n.phone->IniPath()), Replaced(before, "Number=\r\n", "Number=555 9999\r\n"));

    before = Bytes(n.comm->IniPath());
    auto* comm = new CommProfileWindow(*n.comm);
    EditOk(comm, [comm] { comm->DtrDsrBox()->toggle(); });
    EXPECT_EQ(Bytes(n.comm->IniPath()), Replaced(before, "CommDTRDSR=0", "CommDTRDSR=1"));

    {
        // A value beyond the dialog's limits, written by another program, stays too.
        KINIFile other(n.web->IniPath());
        other.WriteString("Main", "MaxDataManagerObjects", "60");
        other.UpdateFile();
    }
    before = Bytes(n.web->IniPath());
    {
        n.net.Webs->Requery();
        WebServerDialog dialog(*n.net.Webs->Find("Main"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Bytes(n.web->IniPath()), before);

    before = Bytes(n.job->IniPath());
    n.dialogs().AnswerDialog([](QDialog& d) {
        d.accept();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(EditAttendantJob(*n.job, nullptr));
    EXPECT_EQ(Bytes(n.job->IniPath()), before);
}

// The command line writes while a window is open: OK with another field edited keeps what it
// wrote; a key edited in both places is asked about (Yes: the window's value, No: the file's,
// Cancel: nothing stored and the window stays changed).
TEST(PropertyStore, WritesOfOtherProgramsSurviveAWindow) {
    StoreNet n;
    {
        auto* w = new SiteWindow(*n.site);
        n.Set("Boulder", "Altitude=1700 TechContact=Ann DaylightHours=14");
        EditOk(w, [w] { w->UnitBox()->setCurrentIndex(2); });
        auto stored = std::make_unique<KSite>(n.site->Collection());
        stored->Name = n.site->Name;
        stored->Edit();
        EXPECT_EQ(stored->Altitude, 1700);
        EXPECT_EQ(stored->TechContact, "Ann");
        EXPECT_EQ(stored->DaylightHours, 14);
        EXPECT_EQ(stored->LatLonUnit, 2);
        EXPECT_TRUE(n.dialogs().AskedList().empty()) << n.dialogs().Texts().join("|").toStdString();
    }
    {
        auto* w = new LoggerWindow(*n.logger);
        n.Set("Boulder/Roof", "LogSize=4096 TimeAdjust=17 UserPassword=secret");
        EditOk(w, [w] { w->LogBox()->toggle(); });
        const std::string text = Bytes(n.logger->IniPath());
        for (const char* kept :
             {"LogSize=4096\r\n", "TimeAdjust=17\r\n", "UserPassword=secret\r\n", "Log=0\r\n"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    }

    // The same key in both places.
    struct Case {
        BoxButton answer;
        const char* stored;
        bool closed;
    };
    for (const Case& c :
         {Case{BoxButton::No, "TimeAdjust=17\r\n", true}, Case{BoxButton::Yes, "TimeAdjust=-5\r\n", true},
          Case{BoxButton::Cancel, "TimeAdjust=17\r\n", false}}) {
        n.Set("Boulder/Roof", "TimeAdjust=3");
        n.dialogs().Clear();
        QPointer<LoggerWindow> w = new LoggerWindow(*n.logger);
        w->show();
        n.Set("Boulder/Roof", "TimeAdjust=17");
        w->TimeAdjustBox()->setValue(-5);
        n.dialogs().AnswerButton(c.answer);
        w->Ok();
        ASSERT_EQ(n.dialogs().AskedList().size(), 1u);
        EXPECT_EQ(n.dialogs().AskedList()[0].text.toStdString(),
                  "\"TimeAdjust\" was changed by another program while this window was open.\r\n\r\n"
                  "In the file now: \"17\"\r\nIn this window: \"-5\"\r\n\r\nKeep the value of this window?");
        EXPECT_NE(Bytes(n.logger->IniPath()).find(c.stored), std::string::npos) << c.stored;
        EXPECT_EQ(w.isNull() || !w->isVisible(), c.closed);
        if (!c.closed) {
            EXPECT_TRUE(w->Changed());
            w->Cancel();
        }
    }
}

// The job editor reads a job with junk lines and unreadable values: it names them with their key
// and file, Cancel leaves the file byte for byte, and OK with one field edited writes that field
// and keeps the unreadable values and what the command line wrote meanwhile.
TEST(PropertyStore, JobEditorWritesOnlyWhatWasEdited) {
    StoreNet n;
    const std::string path = n.job->IniPath();
    const std::string junk =
        "; written by hand\r\n[Daily]\r\nEnabled=1\r\nthis is no key\r\nRepeatInterval=abc\r\n"
        "JobFreq=0\r\nTargetHost=" +
        CurrentHost().ComputerName() + "\r\nConnectRetry=\r\nAutoZap=-2147483649\r\nEmailSubject=old\r\n";
    test::WriteFileText(path, junk);

    n.dialogs().AnswerButton(BoxButton::Ok); // the warning
    n.dialogs().AnswerButton(BoxButton::Cancel);
    EXPECT_FALSE(EditAttendantJob(*n.job, nullptr));
    EXPECT_EQ(Bytes(path), junk);
    ASSERT_FALSE(n.dialogs().AskedList().empty());
    EXPECT_EQ(
        n.dialogs().AskedList()[0].text.toStdString(),
        "Values of the job \"Daily\" in \"" + path +
            "\" cannot be read:\r\nRepeatInterval=\"abc\" is shown as 15\r\nConnectRetry=\"\" is shown as "
            "5\r\nAutoZap=\"-2147483649\" is shown as 0\r\n\r\nThe file keeps them as they are unless "
            "you change them in this window.");

    n.dialogs().Clear();
    n.dialogs().AnswerButton(BoxButton::Ok);
    n.dialogs().AnswerDialog([&](QDialog& d) {
        {
            KINIFile other(path); // another program
            other.WriteString("Daily", "ConnectRetryWait", "45");
            other.UpdateFile();
        }
        dynamic_cast<JobEditorWindow&>(d).SubjectEdit()->setText("new");
        d.accept();
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(EditAttendantJob(*n.job, nullptr));
    KINIFile ini(path);
    EXPECT_EQ(ini.ReadString("Daily", "EmailSubject", ""), "new");
    EXPECT_EQ(ini.ReadString("Daily", "ConnectRetryWait", ""), "45");
    EXPECT_EQ(ini.ReadString("Daily", "RepeatInterval", ""), "abc");
    EXPECT_EQ(ini.ReadString("Daily", "ConnectRetry", "x"), "");
    EXPECT_EQ(ini.ReadString("Daily", "AutoZap", ""), "-2147483649");
}
