// Pictures of the PEL Program Editor for the documentation: a coloured program with a function
// hint open and a compile fault marked, and the channel grid. Runs only when LUMLOG_SCREENSHOT_DIR
// names the folder to write them to:
//   LUMLOG_SCREENSHOT_DIR=docs/screenshots build/tests/test_app --gtest_filter='PelEditorScreenshots.*'
#include "AppTestSupport.h"
#include "PelEditorFixture.h"

#include "app/ui/pel/PelEditorWindow.h"

#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

TEST(PelEditorScreenshots, WriteDocsPictures) {
    const char* dir = std::getenv("LUMLOG_SCREENSHOT_DIR");
    if (!dir || !*dir)
        GTEST_SKIP() << "LUMLOG_SCREENSHOT_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString out = QString::fromLocal8Bit(dir) + "/";
    App();
    ScriptedDialogsScope scripted;
    PelFolder folder;
    PelEditorWindow w(folder.Path(), PelProfile(), nullptr);
    ASSERT_TRUE(w.OpenPair("head.sol", "head.cal"));
    w.resize(1040, 640);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // A fault on line 7: "CAL[1] /" loses its divisor.
    PelCodeEdit* edit = w.Editor();
    QTextBlock line7 = edit->document()->findBlockByNumber(6);
    QTextCursor c(line7);
    c.setPosition(line7.position() + static_cast<int>(line7.text().indexOf("COS(K)")));
    c.setPosition(c.position() + 6, QTextCursor::KeepAnchor);
    c.insertText(QString());
    edit->setTextCursor(c);
    w.CheckNow();
    ASSERT_FALSE(w.LastCheck().Ok);

    // The hint of MAX, typed on a new line after the declarations.
    QTextBlock line3 = edit->document()->findBlockByNumber(2);
    QTextCursor end(line3);
    end.movePosition(QTextCursor::EndOfBlock);
    edit->setTextCursor(end);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "A := MAX(");
    ASSERT_TRUE(edit->Hint()->isVisible());
    QTest::qWait(50);
    ASSERT_TRUE(w.grab().save(out + "pel-editor.png"));

    w.Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(w.grab().save(out + "pel-editor-channels.png"));
}
