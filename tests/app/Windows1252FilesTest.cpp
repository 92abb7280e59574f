// INI files made on the loggers' original desktop platform hold Windows-1252 text. Every property
// window shows such text as its characters, and storing the window leaves the file's other text,
// its comments and its encoding as they were.
#include "AppTestSupport.h"

#include "app/ui/commprofile/CommProfileWindow.h"
#include "app/ui/commprofile/PhoneEntryWindow.h"
#include "app/kit/ContactPage.h"
#include "app/ui/job/JobEditorWindow.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/network/NetworkWindow.h"
#include "app/ui/network/WebServerDialog.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/site/SiteWindow.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// The comment goes in front of each file and ends in CRLF, so Kept can test it as a prefix; its
// bytes are single-byte Windows-1252 and not valid UTF-8.
const std::string kComment = "; \xe9"
                             "dit\xe9 \xe0 la main\r\n"; // "; édité à la main"
const std::string kLatin = "M\xfcller \xe9t\xe9 \xa7";   // "Müller été §"
// Plain ASCII goes through the model, so every file gets a "key=PLACEHOLDER" line that Latinize
// can swap for raw bytes the application never wrote.
const char* const kPlaceholder = "PLACEHOLDER";

// Puts the Windows-1252 text in place of the placeholder of key, and a comment before everything.
std::string Latinize(const std::string& path, const std::string& key) {
    // The file is rewritten byte for byte here, bypassing the model's encoding.
    std::string text = test::ReadFileText(path);
    const std::string line = key + "=" + kPlaceholder;
    const size_t at = text.find(line);
    // A missing key fails the test, but the comment is still put in front, so the file's other
    // checks still run.
    EXPECT_NE(at, std::string::npos) << path << " has no " << line;
    if (at != std::string::npos)
        text.replace(at, line.size(), key + "=" + kLatin);
    test::WriteFileText(path, kComment + text);
    // The returned line, with its CRLF, is what Kept later searches for in the stored file.
    return key + "=" + kLatin + "\r\n";
}

// One object of each kind, each with a placeholder in one text field and stored with Update, so
// every INI file exists on disk before Latinize rewrites it. Members are built in declaration
// order and destroyed in reverse, so appFirst outlives the rest.
struct LatinNet {
    AppFirst appFirst;
    test::TempDir dir;
    KNetwork net;
    ScriptedDialogsScope scope;
    KSite* site = nullptr;
    KLUMLOG* logger = nullptr;
    KLUMLOGProfile* profile = nullptr;
    KPhoneEntry* phone = nullptr;
    KCommProfile* comm = nullptr;
    KWeb* web = nullptr;
    KLUMLOGJob* job = nullptr;
    LatinNet() {
        net.New(dir.path().string());
        // Opens the network file that New made in the temporary directory.
        net.Open(dir.file("lumlog.net"));
        net.TechContact = kPlaceholder;
        net.Update();
        site = net.Sites->Add("Boulder");
        site->TechContact = kPlaceholder;
        site->Update();
        comm = net.CommProfiles->Add("Serial");
        phone = net.PhoneBook->Add("Office");
        phone->Number = kPlaceholder;
        phone->Update();
        web = net.Webs->Add("Roof Web");
        web->FooterText = kPlaceholder;
        web->Update();
        logger = site->LUMLOGs->Add("Roof");
        // Names the communication profile added above.
        logger->CommProfile = "Serial";
        logger->UserPassword = kPlaceholder;
        logger->Update();
        profile = logger->Profiles->Add("Default");
        profile->FilePrefix = kPlaceholder;
        profile->Update();
        job = logger->Jobs->Add("Daily");
        job->EmailSubject = kPlaceholder;
        job->Update(false);
    }
};

// The file still holds the comment and the text byte for byte, and no replacement character.
::testing::AssertionResult Kept(const std::string& path, const std::string& line) {
    const std::string text = test::ReadFileText(path);
    // rfind from position 0 matches only at the start, so the comment must still be the file's
    // first line.
    if (text.rfind(kComment, 0) != 0)
        return ::testing::AssertionFailure() << path << " lost its first comment:\n" << text;
    if (text.find(line) == std::string::npos)
        return ::testing::AssertionFailure() << path << " lost " << line << ":\n" << text;
    // These are the UTF-8 bytes of U+FFFD, which a failed decode leaves behind.
    if (text.find("\xEF\xBF\xBD") != std::string::npos)
        return ::testing::AssertionFailure() << path << " holds a replacement character:\n" << text;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Windows1252Files, EveryPropertyWindowKeepsTheTextAndItsEncoding) {
    LatinNet n;
    const QString shown = QString::fromUtf8("Müller été §");
    struct File {
        const char* what;
        std::string path, line;
    };
    // Every file is latinized before any window opens, so each window reads the raw Windows-1252
    // text from disk.
    const File files[] = {
        {"network", n.net.FullPath(), Latinize(n.net.FullPath(), "TechContact")},
        {"site", n.site->IniPath(), Latinize(n.site->IniPath(), "TechContact")},
        {"logger", n.logger->IniPath(), Latinize(n.logger->IniPath(), "UserPassword")},
        {"profile", n.profile->IniPath(), Latinize(n.profile->IniPath(), "FilePrefix")},
        {"phone book", n.phone->IniPath(), Latinize(n.phone->IniPath(), "Number")},
        {"web", n.web->IniPath(), Latinize(n.web->IniPath(), "FooterText")},
        {"jobs", n.job->IniPath(), Latinize(n.job->IniPath(), "EmailSubject")},
    };
    {
        NetworkWindow w(n.net);
        EXPECT_TRUE(w.Apply());
    }
    {
        SiteWindow w(*n.site);
        // The edit shows the decoded characters, not raw bytes.
        EXPECT_EQ(w.Contact()->TechContactEdit()->text(), shown);
        EXPECT_TRUE(w.Apply());
    }
    {
        LoggerWindow w(*n.logger);
        EXPECT_TRUE(w.Apply());
    }
    {
        ProfileWindow w(*n.profile, nullptr);
        EXPECT_TRUE(w.Apply());
    }
    {
        n.phone->Edit();
        // After Edit the model's field holds the decoded text, which is compared with a UTF-8
        // literal.
        EXPECT_EQ(n.phone->Number, "Müller été §");
        PhoneEntryWindow w(*n.phone);
        EXPECT_TRUE(w.Apply());
    }
    {
        // The communication profile's file gets the comment only: its window checks its values.
        test::WriteFileText(n.comm->IniPath(), kComment + test::ReadFileText(n.comm->IniPath()));
        // Kept is given kComment as the line, so only the comment is checked for this file.
        CommProfileWindow w(*n.comm);
        EXPECT_TRUE(w.Apply());
        EXPECT_TRUE(Kept(n.comm->IniPath(), kComment));
    }
    {
        n.web->Edit();
        WebServerDialog d(*n.web);
        EXPECT_EQ(d.FooterTextEdit()->text(), shown);
        // The dialog stores on accept, where the other windows store on Apply.
        d.accept();
    }
    {
        n.job->Edit();
        JobEditorWindow e(*n.job, {}, false, 46368.5);
        e.accept();
        // The editor's accept does not write the file; this Update stores the job.
        n.job->Update(false);
    }
    // The files are checked only after every window has stored, so a later store cannot hide an
    // earlier loss.
    for (const File& f : files)
        EXPECT_TRUE(Kept(f.path, f.line)) << f.what;

    // Text typed into a window goes into the file in its encoding.
    {
        SiteWindow w(*n.site);
        w.Contact()->TechContactEdit()->setText(QString::fromUtf8("Anne-Marie Lefèvre"));
        EXPECT_TRUE(w.Apply());
    }
    // The typed "è" must reach the file as the single byte E8, next to the untouched comment.
    EXPECT_TRUE(Kept(n.site->IniPath(), "TechContact=Anne-Marie Lef\xe8vre\r\n"));
    // No dialog may have appeared during any store.
    EXPECT_TRUE(n.scope.dialogs.Texts().isEmpty()) << n.scope.dialogs.Texts().join("\n").toStdString();
}
