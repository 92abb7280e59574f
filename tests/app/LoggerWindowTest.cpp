// The logger window: the memory card deciding the transfer buffer, clearing the stored supervisor
// password, Apply storing every field (read back from the INI), Cancel and the unsaved question,
// "View Log", and the explorer opening one window per logger.
#include "AppTestSupport.h"
#include "SessionTestSupport.h"

#include "RecordingHome.h"
#include "app/shell/Explorer.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/profile/ProfileWindow.h"
#include "app/ui/session/SessionManager.h"
#include "model/EditorRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// A network with a site, the logger "Roof" (card of 1 MB with the transfer buffer, a stored
// supervisor password, the phone entry "Office"), two communication profiles and two phone entries.
struct LoggerNet {
    AppFirst appFirst;
    test::TempDir dir;
    KNetwork net;
    KLUMLOG* logger = nullptr;
    ScriptedDialogsScope scope;
    LoggerNet() {
        net.New(dir.path().string());
        net.Open(dir.file("lumlog.net"));
        KSite* site = net.Sites->Add("Boulder");
        site->Update();
        for (const char* p : {"Serial", "Modem"})
            net.CommProfiles->Add(p);
        for (auto [name, number] : {std::pair{"Office", "555 1234"}, std::pair{"Field Hut", "555 9876"}}) {
            KPhoneEntry* e = net.PhoneBook->Add(name);
            e->Number = number;
            e->Update();
        }
        logger = site->LUMLOGs->Add("Roof");
        logger->CommProfile = "Serial";
        logger->PhoneEntry = "Office";
        logger->UserPassword = "DEFAULT";
        logger->SupervisorPassword = "secret";
        logger->PCMCIASize = 1024;
        logger->TransferBuffer = true;
        logger->LUMLOGProfile = "Winter";
        logger->Update();
        test::WriteFileText(logger->Directory() + "base.cal", "c");
        test::WriteFileText(logger->Directory() + "BASE.SOL", "s");
    }
    ScriptedDialogs& dialogs() { return scope.dialogs; }
    std::unique_ptr<KLUMLOG> Stored() const {
        auto l = std::make_unique<KLUMLOG>(logger->Collection());
        l->Name = logger->Name;
        l->Edit();
        return l;
    }
};

QStringList Items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// The card decides "Auto Transfer 32K Buffer": "None" clears and disables it, a card checks and
// enables it; what Apply stores follows the boxes, and a logger without a card opens with the box
// off and disabled even when its file says otherwise.
TEST(LoggerWindow, MemoryCardDecidesTheTransferBuffer) {
    LoggerNet n;
    LoggerWindow w(*n.logger);
    EXPECT_EQ(Items(w.MemoryCardBox()), (QStringList{"None", "512 KB", "1 MB", "2 MB"}));
    EXPECT_EQ(w.MemoryCardBox()->currentText(), "1 MB");
    EXPECT_TRUE(w.TransferBox()->isChecked());
    EXPECT_TRUE(w.TransferBox()->isEnabled());

    struct Step {
        const char* card;
        bool checked, enabled;
    };
    for (const Step& s : {Step{"None", false, false}, Step{"2 MB", true, true}, Step{"None", false, false},
                          Step{"512 KB", true, true}}) {
        SCOPED_TRACE(s.card);
        w.MemoryCardBox()->setCurrentText(s.card);
        EXPECT_EQ(w.TransferBox()->isChecked(), s.checked);
        EXPECT_EQ(w.TransferBox()->isEnabled(), s.enabled);
    }
    w.TransferBox()->setChecked(false); // a card without automatic transfer
    ASSERT_TRUE(w.Apply());
    EXPECT_EQ(n.Stored()->PCMCIASize, 512);
    EXPECT_FALSE(n.Stored()->TransferBuffer);
    w.MemoryCardBox()->setCurrentText("None");
    ASSERT_TRUE(w.Apply());
    EXPECT_EQ(n.Stored()->PCMCIASize, 0);
    EXPECT_FALSE(n.Stored()->TransferBuffer);

    // No card but the flag set in the file (edited by hand): the window shows it off, and storing
    // another field leaves the file's flag as it is (the user did not change it).
    n.logger->TransferBuffer = true;
    n.logger->Update();
    w.Cancel();
    LoggerWindow again(*n.logger);
    EXPECT_FALSE(again.TransferBox()->isChecked());
    EXPECT_FALSE(again.TransferBox()->isEnabled());
    again.TimeAdjustBox()->setValue(3);
    ASSERT_TRUE(again.Apply());
    EXPECT_EQ(n.Stored()->TimeAdjust, 3);
    EXPECT_TRUE(n.Stored()->TransferBuffer);
    again.Cancel();
}

// Every field as the window opens it and as Apply stores it; the phone choice stores the entry's
// name, a typed number or an empty text as typed; the supervisor password goes only on Apply.
TEST(LoggerWindow, ApplyStoresTheFieldsAndClearsTheSupervisorPassword) {
    LoggerNet n;
    test::WriteFileText(n.logger->Directory() + "notes.txt", "roof notes");
    LoggerWindow w(*n.logger);
    EXPECT_EQ(w.windowTitle(), "LUMLOG " + QString::fromStdString(n.logger->DisplayName()));
    EXPECT_EQ(Items(w.CommProfileBox()), (QStringList{"Modem", "Serial"}));
    EXPECT_EQ(w.CommProfileBox()->currentText(), "Serial");
    const QString office = QString::fromStdString(PhoneChoiceText("Office", "555 1234"));
    EXPECT_EQ(Items(w.PhoneEntryBox()),
              (QStringList{QString::fromStdString(PhoneChoiceText("Field Hut", "555 9876")), office}));
    EXPECT_EQ(w.PhoneEntryBox()->currentText(), office);
    EXPECT_EQ(Items(w.BaseCalBox()), QStringList{"base.cal"});
    EXPECT_EQ(Items(w.BaseSolBox()), QStringList{"BASE.SOL"});
    EXPECT_EQ(w.UserPasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.UserPasswordEdit()->text(), "DEFAULT");
    EXPECT_TRUE(w.CurrentProfileEdit()->isReadOnly());
    EXPECT_EQ(w.CurrentProfileEdit()->text(), "Winter");
    EXPECT_EQ(w.NotesEdit()->toPlainText(), "roof notes");
    EXPECT_FALSE(w.Changed());
    EXPECT_TRUE(w.ClearSupervisorButton()->isEnabled());

    w.CommProfileBox()->setCurrentText("Modem");
    w.UserPasswordEdit()->setText("Sunny7");
    w.BaseCalBox()->setCurrentText("base.cal");
    w.TimeAdjustBox()->setValue(-42);
    w.LogBox()->setChecked(true);
    w.LogSizeBox()->setValue(256);
    w.ClearSupervisorButton()->click();
    EXPECT_FALSE(w.ClearSupervisorButton()->isEnabled());
    EXPECT_EQ(n.Stored()->SupervisorPassword, "secret"); // nothing stored before Apply
    EXPECT_TRUE(w.ApplyButton()->isEnabled());
    ASSERT_TRUE(w.Apply());
    auto stored = n.Stored();
    EXPECT_EQ(stored->CommProfile, "Modem");
    EXPECT_EQ(stored->PhoneEntry, "Office");
    EXPECT_EQ(stored->UserPassword, "Sunny7");
    EXPECT_EQ(stored->BaseCal, "base.cal");
    EXPECT_EQ(stored->TimeAdjust, -42);
    EXPECT_TRUE(stored->Log);
    EXPECT_EQ(stored->LogSize, 256);
    EXPECT_EQ(stored->SupervisorPassword, "");
    EXPECT_EQ(stored->LUMLOGProfile, "Winter");
    EXPECT_FALSE(w.ClearSupervisorButton()->isEnabled());

    struct Phone {
        QString typed;
        std::string stored;
    };
    for (const Phone& p :
         {Phone{QString::fromStdString(PhoneChoiceText("Field Hut", "555 9876")), "Field Hut"},
          Phone{"0049 30 1234", "0049 30 1234"}, Phone{"", ""}}) {
        SCOPED_TRACE(p.stored);
        w.PhoneEntryBox()->setCurrentText(p.typed);
        ASSERT_TRUE(w.Apply());
        EXPECT_EQ(n.Stored()->PhoneEntry, p.stored);
    }
    // A typed number is shown again as stored.
    w.PhoneEntryBox()->setCurrentText("0049 30 1234");
    ASSERT_TRUE(w.Apply());
    w.Cancel();
    LoggerWindow again(*n.logger);
    EXPECT_EQ(again.PhoneEntryBox()->currentText(), "0049 30 1234");
    EXPECT_FALSE(again.ClearSupervisorButton()->isEnabled());
    again.Cancel();
}

// Cancel and "No" leave the stored logger as it was (also the supervisor password); closing with
// changes asks, "Cancel" there keeps the window and "Yes" stores.
TEST(LoggerWindow, CancelAndTheUnsavedQuestion) {
    LoggerNet n;
    auto* w = new LoggerWindow(*n.logger);
    QPointer<LoggerWindow> guard(w);
    w->show();
    w->TimeAdjustBox()->setValue(17);
    w->ClearSupervisorButton()->click();
    w->CancelButton()->click();
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(n.Stored()->TimeAdjust, 0);
    EXPECT_EQ(n.Stored()->SupervisorPassword, "secret");
    EXPECT_EQ(n.logger->SupervisorPassword, "secret"); // the object is back to what is stored
    EXPECT_EQ(n.logger->PropertyWindow, nullptr);

    LoggerWindow* a = LoggerWindow::Open(*n.logger);
    QTest::keyClicks(a->UserPasswordEdit(), "X");
    n.dialogs().AnswerButton(BoxButton::Cancel);
    EXPECT_FALSE(a->close());
    ASSERT_EQ(n.dialogs().AskedList().size(), 1u);
    EXPECT_EQ(n.dialogs().AskedList()[0].text, kUnsavedQuestion);
    n.dialogs().AnswerButton(BoxButton::No);
    EXPECT_TRUE(a->close());
    EXPECT_EQ(n.Stored()->UserPassword, "DEFAULT");

    LoggerWindow* b = LoggerWindow::Open(*n.logger);
    QTest::keyClicks(b->UserPasswordEdit(), "X");
    n.dialogs().AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(b->close());
    EXPECT_EQ(n.Stored()->UserPassword, "DEFAULTX");
}

// "View Log" hands the logger's "lumlog.log" to the viewer; a logger without a log says so.
TEST(LoggerWindow, ViewLogOpensTheLoggersLog) {
    LoggerNet n;
    RecordingHome home;
    const QStringList& viewed = home.otherFiles;
    LoggerWindow w(*n.logger);
    w.ViewLogButton()->click();
    EXPECT_TRUE(viewed.isEmpty());
    ASSERT_EQ(n.dialogs().Texts().size(), 1);
    EXPECT_TRUE(n.dialogs().Texts()[0].contains("does not exist")) << n.dialogs().Texts()[0].toStdString();
    test::WriteFileText(n.logger->LogPath(), "Opening Log\n");
    w.ViewLogButton()->click();
    EXPECT_EQ(viewed, QStringList{QString::fromStdString(n.logger->LogPath())});
    home.otherFileFailure = "No viewer for plain text.";
    w.ViewLogButton()->click();
    EXPECT_EQ(n.dialogs().Texts().last(), "No viewer for plain text.");
    w.Cancel();
}

// The three "..." ask the window home for the current profile's window and the network entries'
// windows (the phone choice reduced to the entry's name); they are enabled only while the logger
// is shown in a tree.
TEST(LoggerWindow, EllipsisButtonsAskTheWindowHome) {
    LoggerNet n;
    for (bool reaches : {false, true}) {
        SCOPED_TRACE(reaches);
        RecordingHome home;
        home.reaches = reaches;
        LoggerWindow w(*n.logger);
        const std::pair<QPushButton*, QString> buttons[] = {
            {w.ProfileButton(), "OpenLoggerProfile Roof Winter"},
            {w.CommProfileButton(), "OpenCommProfile Serial"},
            {w.PhoneEntryButton(), "OpenPhoneEntry Office"},
        };
        for (const auto& [button, call] : buttons) {
            EXPECT_EQ(button->isEnabled(), reaches) << call.toStdString();
            if (reaches) {
                button->click();
                EXPECT_EQ(home.calls.value(home.calls.size() - 1), call);
            }
        }
        EXPECT_TRUE(n.dialogs().Texts().isEmpty());
        w.Cancel();
    }
}

// The explorer's "&Properties..." on a logger opens its window, a second time brings the same
// window forward; the current profile's "..." opens the profile's window; Apply leaves the logger's
// node selected.
TEST(LoggerWindow, ExplorerOpensOneWindowPerLogger) {
    LoggerNet n;
    QMdiArea area;
    SessionManager sessions(&area);
    TfrmExplorer explorer(&sessions);
    ASSERT_TRUE(explorer.Open(QString::fromStdString(n.dir.file("lumlog.net"))));
    const QString root = explorer.Root()->text(0);
    explorer.SelectByPath(root + "\\Boulder\\Roof");
    ASSERT_EQ(TfrmExplorer::KindOf(explorer.Selected()), NodeKind::Logger);
    auto* logger = static_cast<KLUMLOG*>(explorer.DirObjectOf(explorer.Selected()));
    explorer.Properties();
    EXPECT_TRUE(n.dialogs().Texts().isEmpty());
    auto* w = qobject_cast<LoggerWindow*>(PropertyWindow::Of(logger));
    ASSERT_NE(w, nullptr);
    QPointer<LoggerWindow> guard(w);
    explorer.SelectByPath(root + "\\Boulder");
    explorer.SelectByPath(root + "\\Boulder\\Roof");
    explorer.Properties();
    EXPECT_EQ(PropertyWindow::Of(logger), w);
    EXPECT_EQ(QApplication::topLevelWidgets().count(w), 1);

    // The current profile's "...": a profile the logger lacks is named in an error; once it
    // exists, its node is selected and its window opens.
    ASSERT_TRUE(w->ProfileButton()->isEnabled());
    w->ProfileButton()->click();
    EXPECT_EQ(n.dialogs().Texts(), QStringList{"Unable to open profile \"Winter\"."});
    logger->Profiles->Add("Winter")->Update();
    w->ProfileButton()->click();
    EXPECT_EQ(n.dialogs().Texts().size(), 1);
    EXPECT_EQ(explorer.Selected()->text(0), "Winter");
    auto* profileWindow =
        qobject_cast<ProfileWindow*>(PropertyWindow::Of(explorer.DirObjectOf(explorer.Selected())));
    ASSERT_NE(profileWindow, nullptr);
    profileWindow->Cancel();

    explorer.SelectByPath(root + "\\Boulder");
    w->TimeAdjustBox()->setValue(5);
    w->OkButton()->click();
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(n.Stored()->TimeAdjust, 5);
    EXPECT_EQ(TfrmExplorer::KindOf(explorer.Selected()), NodeKind::Logger);
    EXPECT_EQ(explorer.Selected()->text(0), "Roof");
}
