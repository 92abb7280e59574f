// The explorer on a network built with the model: lazy expansion, sorting, Last Item, rename,
// delete and new-object commands with their messages.
#include "AppTestSupport.h"
#include "app/shell/Explorer.h"
#include "app/ui/logger/LoggerWindow.h"
#include "app/ui/session/SessionManager.h"
#include "app/ui/site/SiteWindow.h"
#include "support/TestSupport.h"

#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
namespace fs = std::filesystem;

namespace {

// Collects the column-0 texts of the node's direct children in tree order; a null node yields the
// single entry "(no node)", so a missing node fails the comparison with a readable value instead
// of crashing.
QStringList ChildTexts(QTreeWidgetItem* node) {
    QStringList out;
    if (!node)
        return {"(no node)"};
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

// Each test gets a fresh network in a temporary directory: three sites whose names differ in case,
// loggers Roof (current profile Winter, plus summer) and Mast under Alpha, one phone entry and one
// communication profile, all opened in a new explorer.
class ExplorerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        apptest::App();
        dir = tmp.path().string() + "/Net";
        KNetwork net;
        ASSERT_EQ(net.New(dir), 0);
        ASSERT_EQ(net.Open(dir + "/lumlog.net"), 0);
        // The names are added out of order and in mixed case, so the tests can see the explorer's
        // own sort.
        for (const char* s : {"beta", "Alpha", "gamma"})
            net.Sites->Add(s)->Update();
        // The lookup key carries a trailing slash, the form every Find in these tests uses.
        KSite* alpha = net.Sites->Find("Alpha/");
        KLUMLOG* roof = alpha->LUMLOGs->Add("Roof");
        // Winter becomes Roof's current profile; the rename, delete and pop-up menu tests depend
        // on that.
        roof->LUMLOGProfile = "Winter";
        roof->Update();
        alpha->LUMLOGs->Add("Mast")->Update();
        for (const char* p : {"Winter", "summer"}) {
            KLUMLOGProfile* profile = roof->Profiles->Add(p);
            // Each profile's FilePrefix is its own name, so a profile seeded from summer can be
            // recognised later by its prefix.
            profile->FilePrefix = p;
            profile->Update();
        }
        net.PhoneBook->Add("Office");
        net.CommProfiles->Add("Direct");
        // The explorer gets the fixture's SessionManager, which sits on the fixture's QMdiArea;
        // both are declared before explorer and so are destroyed after it.
        explorer = std::make_unique<TfrmExplorer>(&sessions);
        ASSERT_TRUE(explorer->Open(QString::fromStdString(dir + "/lumlog.net")));
    }
    // Walks a backslash-separated path down from the root with Child, then expands only the node
    // reached so its children are read; an empty path splits into no parts and returns the
    // expanded root. For example, "Alpha\\Roof" visits Alpha, then Roof.
    QTreeWidgetItem* Node(const QString& path) {
        QTreeWidgetItem* node = explorer->Root();
        for (const QString& part : path.split('\\', Qt::SkipEmptyParts))
            node = explorer->Child(node, part);
        explorer->ExpandNode(node);
        return node;
    }

    // The comma expression runs App() while members are initialised, ahead of tmp and the widgets
    // below, because members are built in declaration order.
    bool appReady = (apptest::App(), true); // before the first widget member
    test::TempDir tmp;
    std::string dir;
    // Declared before the widgets, so scripted answers are in place when any of them asks and the
    // scope is destroyed only after them.
    apptest::ScriptedDialogsScope scope;
    QMdiArea area;
    SessionManager sessions{&area};
    std::unique_ptr<TfrmExplorer> explorer;
};

} // namespace

TEST_F(ExplorerTest, ExpandsLazilySortedWithoutRegardToCaseAndRequeriesOnFirstExpansion) {
    QTreeWidgetItem* root = explorer->Root();
    EXPECT_EQ(root->text(0), "Net");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(ChildTexts(root),
              (QStringList{"Alpha", "beta", "gamma", "Phonebook", "Communication Profiles"}));
    // Never expanded: exactly one placeholder child.
    QTreeWidgetItem* alpha = root->child(0);
    EXPECT_EQ(ChildTexts(alpha), QStringList{":"});
    EXPECT_TRUE(TfrmExplorer::IsPlaceholder(alpha->child(0)));

    // A logger added on disk after the network was opened appears on the first expansion.
    fs::create_directory(dir + "/Alpha/antenna");
    // Expanding replaces the placeholder with a fresh read of the disk; the sort ignores case,
    // which is why Mast comes before Roof.
    alpha->setExpanded(true); // as a click on the expander does
    EXPECT_EQ(ChildTexts(alpha), (QStringList{"antenna", "Mast", "Roof"}));
    // Roof (child 2) has not been expanded itself, so it still holds only its placeholder.
    EXPECT_EQ(ChildTexts(alpha->child(2)), QStringList{":"});
    EXPECT_EQ(ChildTexts(Node("Alpha\\Roof")), (QStringList{"summer", "Winter"}));
    EXPECT_EQ(ChildTexts(Node("Phonebook")), QStringList{"Office"});
    EXPECT_EQ(ChildTexts(Node("Communication Profiles")), QStringList{"Direct"});

    // Once expanded, a node shows what it read; Refresh re-reads it.
    fs::remove(dir + "/Alpha/antenna");
    // Alpha still lists three children after antenna's directory is gone.
    EXPECT_EQ(alpha->childCount(), 3);
    // Refresh acts on the selected node, so alpha is selected first.
    explorer->Select(alpha);
    explorer->Refresh();
    EXPECT_EQ(ChildTexts(alpha), (QStringList{"Mast", "Roof"}));
}

TEST_F(ExplorerTest, LastItemSelectsAlongThePathAndStopsAtADeletedLogger) {
    // A full path starting with the network's name selects the Winter profile node, passing
    // through Alpha and Roof.
    explorer->SelectByPath("Net\\Alpha\\Roof\\Winter");
    EXPECT_EQ(TfrmExplorer::PathOf(explorer->Selected()), "Net\\Alpha\\Roof\\Winter");
    EXPECT_EQ(TfrmExplorer::KindOf(explorer->Selected()), NodeKind::Profile);

    // A fresh explorer whose Last Item names a logger that is gone: its site stays selected and expanded.
    fs::remove_all(dir + "/Alpha/Mast");
    // Mast's directory is already gone when this explorer reads Alpha, so the selection stops at
    // the deepest node that still exists.
    TfrmExplorer fresh(&sessions);
    ASSERT_TRUE(fresh.Open(QString::fromStdString(dir + "/lumlog.net")));
    fresh.SelectByPath("Net\\Alpha\\Mast");
    ASSERT_NE(fresh.Selected(), nullptr);
    EXPECT_EQ(TfrmExplorer::PathOf(fresh.Selected()), "Net\\Alpha");
    EXPECT_TRUE(fresh.Selected()->isExpanded());
    EXPECT_EQ(ChildTexts(fresh.Selected()), QStringList{"Roof"});

    // A path of another network leaves the root selected.
    fresh.SelectByPath("Other\\Alpha");
    // The first part, Other, is not the root's name Net, so the selection stays at the root.
    EXPECT_EQ(fresh.Selected(), fresh.Root());
}

TEST_F(ExplorerTest, RenameReasksAfterInvalidOrDuplicateNamesAndFollowsTheDefaultProfile) {
    const QString invalid = QString::fromUtf8(kInvalidObjectNameText);
    explorer->Select(Node("beta"));
    // Answers are queued in the order they will be asked: a name, OK on its error box, a second
    // name, OK again, then cancel on the third prompt.
    scope.dialogs.AnswerText("a/b"); // invalid character
    scope.dialogs.AnswerButton(BoxButton::Ok);
    scope.dialogs.AnswerText("Alpha"); // duplicate
    scope.dialogs.AnswerButton(BoxButton::Ok);
    scope.dialogs.AnswerCancel();
    explorer->Rename();
    const auto& asked = scope.dialogs.AskedList();
    // Five dialogs: three name prompts with two error boxes between them, so entries 1 and 3 are
    // the refusals.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].caption, "Rename Site");
    EXPECT_EQ(asked[0].text, "New Site Name:");
    // Both refusals end with the same kInvalidObjectNameText, whether the name has an invalid
    // character or is a duplicate.
    EXPECT_EQ(asked[1].text, "Unable to rename site to \"a/b\"." + invalid);
    EXPECT_EQ(asked[3].text, "Unable to rename site to \"Alpha\"." + invalid);
    // After the cancel, beta is unchanged both on disk and in the tree.
    EXPECT_TRUE(fs::is_directory(dir + "/beta"));
    EXPECT_EQ(Node("beta")->text(0), "beta");

    // Renaming the default profile renames the logger's LUMLOGProfile with it.
    scope.dialogs.Clear();
    // Winter is Roof's current profile from SetUp, which is what makes this rename reach the
    // logger.
    explorer->Select(Node("Alpha\\Roof\\Winter"));
    scope.dialogs.AnswerText("Cold");
    explorer->Rename();
    EXPECT_EQ(explorer->Selected()->text(0), "Cold");
    EXPECT_TRUE(fs::is_directory(dir + "/Alpha/Roof/Cold"));
    // A separate KNetwork reopens the file, so the check sees what was stored rather than what the
    // explorer holds in memory.
    KNetwork check;
    ASSERT_EQ(check.Open(dir + "/lumlog.net"), 0);
    check.Sites->Requery();
    KLUMLOG* roof = check.Sites->Find("Alpha/")->LUMLOGs->Find("Roof/");
    // If the first lookup misses, Alpha's logger list is requeried and the lookup tried once more
    // before the check.
    if (!roof) {
        check.Sites->Find("Alpha/")->LUMLOGs->Requery();
        roof = check.Sites->Find("Alpha/")->LUMLOGs->Find("Roof/");
    }
    ASSERT_NE(roof, nullptr);
    roof->Edit();
    EXPECT_EQ(roof->LUMLOGProfile, "Cold");
    // The Set as Default action stays checked, since the renamed profile is still Roof's current
    // one.
    EXPECT_TRUE(explorer->Actions().setDefaultChecked);

    // Phone entries are renamed in their file.
    scope.dialogs.Clear();
    explorer->Select(Node("Phonebook\\Office"));
    scope.dialogs.AnswerText("Home");
    explorer->Rename();
    EXPECT_EQ(scope.dialogs.AskedList().at(0).caption, "Rename Phone Entry");
    // Only Home remains under Phonebook: the rename replaced Office instead of adding an entry.
    EXPECT_EQ(ChildTexts(explorer->Selected()->parent()), QStringList{"Home"});
}

// The web cache's folder name cannot become a site's, in any letter case; a name that only starts
// like it can.
TEST_F(ExplorerTest, RenamingASiteToTheWebCacheNameIsRefused) {
    explorer->Select(Node("beta"));
    QStringList expected;
    // Each reserved spelling queues a name and an OK for its refusal box, and the expected list
    // gains the prompt and that refusal, so the dialogs must alternate prompt and refusal three
    // times.
    for (const char* name : {"webcache", "WebCache", "WEBCACHE"}) {
        scope.dialogs.AnswerText(name);
        scope.dialogs.AnswerButton(BoxButton::Ok);
        expected << "New Site Name:"
                 << QStringLiteral("Unable to rename site to \"%1\": the name is reserved for the network's "
                                   "web cache.")
                        .arg(name);
    }
    // The last answer only starts with the reserved name and is accepted, so no OK is queued after
    // it.
    scope.dialogs.AnswerText("webcache2");
    explorer->Rename();
    // Seven texts are expected: three prompt and refusal pairs, then the final prompt.
    EXPECT_EQ(scope.dialogs.Texts(), expected << "New Site Name:");
    EXPECT_EQ(explorer->Selected()->text(0), "webcache2");
    EXPECT_TRUE(fs::is_directory(dir + "/webcache2"));
    EXPECT_FALSE(fs::exists(dir + "/beta"));
    // None of the refused names left a directory behind.
    for (const char* name : {"webcache", "WebCache", "WEBCACHE"})
        EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
}

TEST_F(ExplorerTest, DeleteRefusesWhatStillHoldsObjectsThenDeletesAfterTheWarning) {
    struct Case {
        const char* path;
        QString refusal;
    };
    // A data file under summer makes that profile undeletable; Winter has none and is refused only
    // for being Roof's current profile.
    test::WriteFileText(dir + "/Alpha/Roof/summer/summer20260101-000000.XMD", "data");
    // The counts in the first two refusals come from the fixture: Alpha holds Mast and Roof, and
    // Roof holds Winter and summer.
    const Case refused[] = {
        {"Alpha",
         "Unable to delete this Site due to 2 existing LUMLOG(es).\r\n\r\nRemove all existing LUMLOG(es) "
         "first, before removing a Site."},
        {"Alpha\\Roof", "Unable to delete this LUMLOG due to 2 existing LUMLOG Profile(s).\r\n\r\nRemove all "
                        "existing LUMLOG Profiles first, before removing a LUMLOG."},
        {"Alpha\\Roof\\summer", "Unable to delete this LUMLOG Profile due to existing data files."},
        // Without data files, but the logger's current profile.
        {"Alpha\\Roof\\Winter", "Unable to delete LUMLOG Profile \"Winter\": it is the current profile of "
                                "LUMLOG \"Roof\"."},
    };
    for (const Case& c : refused) {
        scope.dialogs.Clear();
        explorer->Select(Node(c.path));
        explorer->Delete();
        // Exactly one box per attempt: each refusal is shown without any confirmation being asked.
        EXPECT_EQ(scope.dialogs.Texts(), QStringList{c.refusal}) << c.path;
    }
    EXPECT_TRUE(fs::exists(dir + "/Alpha/Roof/summer"));
    EXPECT_TRUE(fs::exists(dir + "/Alpha/Roof/Winter"));

    // An empty site: the warning names its directory; No keeps it, Yes deletes it.
    scope.dialogs.Clear();
    // gamma holds no loggers, so it passes the checks that refused Alpha.
    explorer->Select(Node("gamma"));
    // No on the warning keeps gamma; the warning quotes the site's directory with a trailing
    // slash.
    scope.dialogs.AnswerButton(BoxButton::No);
    explorer->Delete();
    EXPECT_TRUE(fs::is_directory(dir + "/gamma"));
    EXPECT_EQ(
        scope.dialogs.Texts().at(0),
        QString::fromStdString("Are you sure you want to DELETE this Site? \r\n\r\nThis will DELETE the "
                               "directory \"" +
                               dir +
                               "/gamma/\"\r\n\r\nWarning: This action is permanent "
                               "and NOT reversible!"));
    // With Yes the directory is removed, the node leaves the tree and the selection falls back to
    // the root.
    scope.dialogs.AnswerButton(BoxButton::Yes);
    explorer->Delete();
    EXPECT_FALSE(fs::exists(dir + "/gamma"));
    EXPECT_EQ(ChildTexts(explorer->Root()),
              (QStringList{"Alpha", "beta", "Phonebook", "Communication Profiles"}));
    EXPECT_EQ(explorer->Selected(), explorer->Root());

    // A communication profile is deleted from its file after the warning.
    scope.dialogs.Clear();
    explorer->Select(Node("Communication Profiles\\Direct"));
    scope.dialogs.AnswerButton(BoxButton::Yes);
    explorer->Delete();
    // The warning is checked by one phrase only, and the profile's node is gone after the list is
    // read again.
    EXPECT_TRUE(scope.dialogs.Texts().at(0).contains("will fail to connect"));
    EXPECT_EQ(ChildTexts(Node("Communication Profiles")), QStringList());
}

TEST_F(ExplorerTest, NewObjectsAreCreatedSortedAndSelected) {
    // A site or a logger comes from the creation wizard (tests/app/WizardWindowTest.cpp); cancelled,
    // it creates nothing.
    explorer->Select(explorer->Root());
    // The wizard's first dialog is cancelled; the root's first three children are unchanged.
    scope.dialogs.AnswerCancel();
    explorer->NewSite();
    EXPECT_EQ(scope.dialogs.AskedList().at(0).caption, "LUMLOG Wizard (Step 2 of 4)");
    EXPECT_EQ(ChildTexts(explorer->Root()).mid(0, 3), (QStringList{"Alpha", "beta", "gamma"}));

    // A profile seeded from another profile of the logger takes its profile.ini.
    explorer->Select(Node("Alpha\\Roof"));
    QStringList offered;
    // The asker replaces the new-profile dialog: it records the styles offered and answers with
    // the name Autumn seeded from summer; returning true accepts.
    explorer->SetNewProfileAsker([&offered](QWidget*, const QStringList& styles, NewProfileAnswer* a) {
        offered = styles;
        a->name = "Autumn";
        a->style = "summer";
        return true;
    });
    explorer->NewProfile();
    // The fixed "<KVS Cal/Sol>" entry comes first, then the logger's existing profiles in
    // case-insensitive order.
    EXPECT_EQ(offered, (QStringList{"<KVS Cal/Sol>", "summer", "Winter"}));
    EXPECT_EQ(TfrmExplorer::PathOf(explorer->Selected()), "Net\\Alpha\\Roof\\Autumn");
    KNetwork check;
    ASSERT_EQ(check.Open(dir + "/lumlog.net"), 0);
    check.Sites->Requery();
    // The comma expression requeries Alpha's loggers before Find, so the freshly opened network
    // has them loaded.
    KLUMLOG* roof = (check.Sites->Find("Alpha/")->LUMLOGs->Requery(),
                     check.Sites->Find("Alpha/")->LUMLOGs->Find("Roof/"));
    roof->Profiles->Requery();
    KLUMLOGProfile* autumn = roof->Profiles->Find("Autumn/");
    ASSERT_NE(autumn, nullptr);
    autumn->Edit();
    // Autumn's FilePrefix is summer, the value the fixture gave summer, which shows its
    // profile.ini was copied.
    EXPECT_EQ(autumn->FilePrefix, "summer");

    // Phone entries: a duplicate is refused.
    scope.dialogs.Clear();
    explorer->Select(Node("Phonebook"));
    // Office already exists, so that first answer is refused and its box gets OK; the second
    // answer, Field, is created.
    scope.dialogs.AnswerText("Office");
    scope.dialogs.AnswerButton(BoxButton::Ok);
    scope.dialogs.AnswerText("Field");
    explorer->NewPhoneEntry();
    EXPECT_EQ(scope.dialogs.AskedList().at(0).caption, "New Phone Entry");
    EXPECT_EQ(scope.dialogs.Texts().at(1),
              "Unable to create Phone Entry \"Office\"." + QString::fromUtf8(kInvalidObjectNameText));
    // The new entry is listed in sorted order, Field before Office.
    EXPECT_EQ(ChildTexts(Node("Phonebook")), (QStringList{"Field", "Office"}));
}

TEST_F(ExplorerTest, PopupMenusFollowTheNodeKindAndPropertiesOpenTheWindow) {
    // Lists the menu's non-separator actions, adds " (off)" to disabled ones, and deletes the menu
    // once it is read.
    auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? "" : " (off)");
        delete menu;
        return out;
    };
    EXPECT_EQ(texts(explorer->PopupMenu(Node("Phonebook"))), (QStringList{"&New...", "Refres&h"}));
    explorer->Select(Node("Alpha\\Roof"));
    // Without a session, only Connect and Status among the session commands are enabled.
    EXPECT_EQ(texts(explorer->PopupMenu(explorer->Selected())),
              (QStringList{"&New LUMLOG Profile...", "&Delete...\tDel", "&Rename...\tF2", "Refres&h",
                           "&Connect", "Disconnec&t... (off)", "&Login as Supervisor... (off)",
                           "&Initialize... (off)", "St&art Data Collection... (off)",
                           "St&op Data Collection... (off)", "Recei&ve Data... (off)", "&Status",
                           "Ra&w Real-Time Data (off)", "&Properties...\tEnter"}));
    // Properties asks no dialog; it opens the logger's window, which PropertyWindow::Of finds for
    // the selected object.
    explorer->Properties();
    EXPECT_TRUE(scope.dialogs.Texts().isEmpty());
    auto* window =
        qobject_cast<LoggerWindow*>(PropertyWindow::Of(explorer->DirObjectOf(explorer->Selected())));
    ASSERT_NE(window, nullptr);
    delete window;
}

// The pop-up menu of every kind of node, separators ("-") and check marks ("[ ]", "[x]") included,
// as the node shows it without a session; the default profile shows its mark.
TEST_F(ExplorerTest, EveryKindOfNodeHasItsPopupMenu) {
    // Unlike the previous helper, separators appear as "-", and checkable actions carry " [ ]" or
    // " [x]" before any " (off)".
    auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator()
                        ? QString("-")
                        : a->text() + (a->isCheckable() ? (a->isChecked() ? " [x]" : " [ ]") : "") +
                              (a->isEnabled() ? "" : " (off)"));
        delete menu;
        return out;
    };
    const QStringList logger{"&New LUMLOG Profile...",
                             "&Delete...\tDel",
                             "&Rename...\tF2",
                             "Refres&h",
                             "-",
                             "&Connect",
                             "Disconnec&t... (off)",
                             "&Login as Supervisor... (off)",
                             "&Initialize... (off)",
                             "St&art Data Collection... (off)",
                             "St&op Data Collection... (off)",
                             "Recei&ve Data... (off)",
                             "&Status",
                             "Ra&w Real-Time Data [ ] (off)",
                             "-",
                             "&Properties...\tEnter"};
    // Phone entries and communication profiles share this menu, in which Rename comes before
    // Delete, unlike the logger and profile menus.
    const QStringList entry{"&Rename...\tF2", "&Delete...\tDel", "&Properties...\tEnter"};
    struct Case {
        const char* path;
        QStringList menu;
    };
    // The empty path selects the root; Winter shows "[x]" because it is Roof's current profile
    // from SetUp.
    const Case cases[] = {
        {"", {"&New Site...", "&Rename...\tF2", "Refres&h", "&Properties...\tEnter"}},
        {"Alpha",
         {"&New LUMLOG...", "&Rename...\tF2", "&Delete...\tDel", "Refres&h", "&Properties...\tEnter"}},
        {"Alpha\\Roof", logger},
        {"Alpha\\Roof\\Winter",
         {"Data &Files", "&Delete...\tDel", "&Rename...\tF2", "Refres&h", "&Set as Default... [x] (off)",
          "&Properties...\tEnter"}},
        {"Alpha\\Roof\\summer",
         {"Data &Files", "&Delete...\tDel", "&Rename...\tF2", "Refres&h", "&Set as Default... [ ] (off)",
          "&Properties...\tEnter"}},
        {"Phonebook", {"&New...", "Refres&h"}},
        {"Phonebook\\Office", entry},
        {"Communication Profiles", {"&New...", "Refres&h"}},
        {"Communication Profiles\\Direct", entry},
    };
    for (const Case& c : cases) {
        explorer->Select(Node(c.path));
        EXPECT_EQ(texts(explorer->PopupMenu(explorer->Selected())), c.menu) << c.path;
    }
}

// The tree's keys: Shift+F10 and the Menu key open the selected node's pop-up menu, F2 renames,
// Delete deletes, Enter opens the properties window.
TEST_F(ExplorerTest, KeysOnTheTreeRunTheNodeCommands) {
    // The explorer is shown so that the key clicks reach the tree.
    explorer->show();
    QTreeWidget* tree = explorer->Tree();
    explorer->Select(Node("gamma"));

    // The menu opens (as a pop-up at the node); it is read and closed from a timer.
    auto menuOnKey = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        // The timer fires while the menu runs, reads the active pop-up's actions and closes it, so
        // texts is filled by the time keyClick returns.
        QStringList texts;
        QTimer::singleShot(0, [&texts] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator())
                        texts << a->text();
                menu->close();
            }
        });
        QTest::keyClick(tree, key, mods);
        return texts;
    };
    const QStringList siteMenu{"&New LUMLOG...", "&Rename...\tF2", "&Delete...\tDel", "Refres&h",
                               "&Properties...\tEnter"};
    EXPECT_EQ(menuOnKey(Qt::Key_F10, Qt::ShiftModifier), siteMenu);
    EXPECT_EQ(menuOnKey(Qt::Key_Menu, Qt::NoModifier), siteMenu);
    // Opening the menu by either key asked no dialog.
    EXPECT_TRUE(scope.dialogs.AskedList().empty());

    // The answer is queued before F2, so the rename prompt takes it.
    scope.dialogs.AnswerText("Gamma Ray");
    QTest::keyClick(tree, Qt::Key_F2);
    ASSERT_EQ(scope.dialogs.AskedList().size(), 1u);
    EXPECT_EQ(scope.dialogs.AskedList()[0].caption, "Rename Site");
    EXPECT_TRUE(fs::is_directory(dir + "/Gamma Ray"));
    EXPECT_EQ(explorer->Selected()->text(0), "Gamma Ray");

    // Enter opens the site's window; deleting the site takes the window along.
    QTest::keyClick(tree, Qt::Key_Return);
    // Enter asked no new dialog: the only text is still the rename prompt.
    ASSERT_EQ(scope.dialogs.Texts().size(), 1);
    const KDirObject* site = explorer->DirObjectOf(explorer->Selected());
    // A QPointer is kept so the window's removal along with the site can be seen.
    QPointer<PropertyWindow> siteWindow = qobject_cast<SiteWindow*>(PropertyWindow::Of(site));
    ASSERT_FALSE(siteWindow.isNull());
    EXPECT_EQ(siteWindow->windowTitle(), "Site Gamma Ray");

    scope.dialogs.AnswerButton(BoxButton::Yes);
    QTest::keyClick(tree, Qt::Key_Delete);
    // The second text is the delete warning, which the queued Yes answers.
    ASSERT_EQ(scope.dialogs.Texts().size(), 2);
    EXPECT_TRUE(scope.dialogs.Texts()[1].startsWith("Are you sure you want to DELETE this Site?"))
        << scope.dialogs.Texts()[1].toStdString();
    EXPECT_FALSE(fs::exists(dir + "/Gamma Ray"));
    // WaitFor gives pending events time to run until the guarded window is gone.
    EXPECT_TRUE(apptest::WaitFor([&] { return siteWindow.isNull(); }));
    EXPECT_EQ(ChildTexts(explorer->Root()),
              (QStringList{"Alpha", "beta", "Phonebook", "Communication Profiles"}));
}
