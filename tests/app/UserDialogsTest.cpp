#include "AppTestSupport.h"

#include <QDialog>

#include <gtest/gtest.h>

using namespace lumlog::app;

TEST(UserDialogs, ScriptedAnswersInOrderAndRecordsEveryText) {
    lumlog::apptest::App();
    lumlog::apptest::ScriptedDialogsScope scope;
    scope.dialogs.AnswerButton(BoxButton::Yes);
    scope.dialogs.AnswerText("Roof");
    EXPECT_TRUE(Dialogs().YesNo(nullptr, "LUMLOGM", "Close the session?"));
    QString name = "old";
    EXPECT_TRUE(Dialogs().InputText(nullptr, "New Site", "Name:", &name));
    EXPECT_EQ(name, "Roof");
    // Unscripted: cancelled, but recorded.
    EXPECT_EQ(Dialogs().Message(nullptr, BoxKind::Question, "c", "Save?",
                                int(BoxButton::Yes) | int(BoxButton::No) | int(BoxButton::Cancel)),
              BoxButton::Cancel);
    EXPECT_EQ(Dialogs().OpenFile(nullptr, "Open", {}, {}), QString());
    EXPECT_EQ(scope.dialogs.Texts(), (QStringList{"Close the session?", "Name:", "Save?", ""}));

    // A window's own dialog: a button answer accepts on Ok, a function gets the dialog itself,
    // an unscripted one is rejected; each is recorded with the dialog's title.
    QDialog dialog;
    dialog.setWindowTitle("Confirmation");
    scope.dialogs.Clear();
    scope.dialogs.AnswerButton(BoxButton::Ok);
    scope.dialogs.AnswerDialog([](QDialog& d) { return d.windowTitle() == "Confirmation" ? 1 : 0; });
    EXPECT_EQ(Dialogs().Exec(dialog), QDialog::Accepted);
    EXPECT_EQ(Dialogs().Exec(dialog), QDialog::Accepted);
    EXPECT_EQ(Dialogs().Exec(dialog), QDialog::Rejected);
    ASSERT_EQ(scope.dialogs.AskedList().size(), 3u);
    EXPECT_EQ(scope.dialogs.AskedList()[2].kind, "dialog");
    EXPECT_EQ(scope.dialogs.AskedList()[2].caption, "Confirmation");
}
