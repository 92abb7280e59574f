#include "AppTestSupport.h"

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
}
