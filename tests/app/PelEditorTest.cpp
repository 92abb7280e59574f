// The PEL Program Editor window offscreen: opening (and its failure), the colouring, the hints,
// the output statement wizard, Find Text, the channel grid, the live compile and Apply.
#include "AppTestSupport.h"
#include "PelEditorFixture.h"
#include "SessionTestSupport.h"

#include "app/ui/pel/PelDialogs.h"
#include "app/ui/pel/PelEditorWindow.h"
#include "app/ui/pel/PelHighlighter.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;

namespace {

// Reads the whole file as raw bytes, so written files can be compared exactly with kPelSol and
// kPelCal.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Editor : AppFirst {
    ScriptedDialogsScope scripted;
    PelFolder folder;
    PelEditorWindow window;
    explicit Editor(const std::string& sol = kPelSol, const std::string& cal = kPelCal)
        : folder(sol, cal), window(folder.Path(), PelProfile(), nullptr) {}
    // The editor's current program text, which shows headings inside OUT calls and data columns by
    // name.
    QString Text() const { return window.Editor()->toPlainText(); }
    // Line and column count from 1, as the status bar shows them; SetCaret(3, 1) puts the caret at
    // the start of "K := 2; ...".
    void SetCaret(int line, int column) {
        QTextCursor c(window.Editor()->document()->findBlockByNumber(line - 1));
        c.setPosition(c.position() + column - 1);
        window.Editor()->setTextCursor(c);
    }
};

TEST(PelEditor, ColoursTheLanguage) {
    // Offsets in this line: REPEAT 0 to 5, OUT 7 to 9, the first quote at 11, sin at 28, TEMPOUT
    // at 40 with its OUT at 44, and "#" at 49.
    const QString line = QStringLiteral("REPEAT OUT(\"Hi\",\"V\",2,4) := sin(X[1]) + TEMPOUT; # MAX(1)");
    using K = PelSpanKind;
    // Each span is start, length, kind and bold. Commas are Bracket spans (15, 19, 21), while
    // ":=", "+", ";" and the number 2 get none; MAX after "#" stays inside the eight-character
    // comment.
    const std::vector<PelSpan> expected = {
        {0, 6, K::Keyword, true},  // REPEAT, bold
        {7, 3, K::Keyword, false}, // OUT
        {10, 1, K::Bracket, false}, {11, 4, K::Quote, false},   {15, 1, K::Bracket, false},
        {16, 3, K::Quote, false},   {19, 1, K::Bracket, false}, {21, 1, K::Bracket, false},
        {23, 1, K::Bracket, false}, {28, 3, K::Keyword, false}, // sin: a word of its own in any letter case
        {31, 1, K::Bracket, false}, {33, 1, K::Bracket, false}, {35, 1, K::Bracket, false},
        {36, 1, K::Bracket, false}, {44, 3, K::Keyword, false}, // OUT inside TEMPOUT, in capitals
        {49, 8, K::Comment, false},
    };
    // PelLineSpans works on one line of text alone, with no editor or document needed.
    EXPECT_EQ(PelLineSpans(line), expected);
    // Lower-case letters inside a longer word are no keyword: "horizon" holds "or".
    EXPECT_TRUE(PelLineSpans(QStringLiteral("horizon := 1;")).empty());
    // An unclosed quote runs to the end of the line; "#" inside a quote starts no comment.
    EXPECT_EQ(PelLineSpans(QStringLiteral("\"a#b")), (std::vector<PelSpan>{{0, 4, K::Quote, false}}));

    // The editor shows the spans with their colours.
    Editor e;
    // Opening must succeed before any block has a layout with formats.
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    const QTextBlock block = e.window.Editor()->document()->findBlockByNumber(0);
    const auto formats = block.layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    // Block 0 is the cal's "# Direct-normal ..." line, so its first format is the comment colour.
    EXPECT_EQ(formats.front().format.foreground().color(), QColor(0, 128, 0)); // the comment line
}

// PelFunctionHint matches names in any letter case ("sign", "LN") and gives an empty string for a
// word that is no function, whether a declared variable such as K or a name such as LOG.
TEST(PelEditor, FunctionHints) {
    const struct {
        const char* word;
        const char* hint;
    } cases[] = {
        {"LN", "Natural Logarithm(Expression: Number): Number"},
        {"sign", "Sign of Number(Expression: Number): +1 if expression > 0, -1 otherwise"},
        {"POLE", "Angle of two Orthogonal Coordinates(ExpressionX, ExpressionY: Number): Degrees"},
        {"DATA", "Data(RowOffset: Number; [DataColumnName: String | DataColumnOffset: Number]): Number"},
        {"OUT",
         "Output Floating Point(OutputHeading, Unit: String; DigitsLeftOfDecimal, DigitsRightOfDecimal: "
         "Number)"},
        {"IOUT", "Output Integer(OutputHeading, Unit: String; Digits: Number)"},
        {"K", ""},
        {"LOG", ""},
    };
    // The word is streamed with each failure so the broken case can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(PelFunctionHint(QString::fromLatin1(c.word)), QString::fromLatin1(c.hint)) << c.word;

    // Typing "(" after a function shows its hint, ")" closes it; leaving the call closes it too.
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    e.window.show();
    QLabel* hint = e.window.Editor()->Hint();
    e.SetCaret(3, 1);
    QTest::keyClicks(e.window.Editor(), "X := Min(");
    EXPECT_TRUE(hint->isVisible());
    // "Min" in mixed case still finds its hint.
    EXPECT_EQ(hint->text(), "Min Value(ExpressionA, ExpressionB: Number): Number");
    QTest::keyClicks(e.window.Editor(), "1, 2)");
    EXPECT_FALSE(hint->isVisible());
    QTest::keyClicks(e.window.Editor(), " + ABS(");
    EXPECT_TRUE(hint->isVisible());
    e.SetCaret(1, 1);
    EXPECT_FALSE(hint->isVisible());
    QTest::keyClicks(e.window.Editor(), "K(");
    // K is a declared variable with no hint, so "K(" opens none.
    EXPECT_FALSE(hint->isVisible());
}

// The wizard's OK stays off until both heading and unit hold something other than blanks; "  "
// counts as empty.
TEST(PelEditor, OutputWizardNeedsHeadingAndUnit) {
    AppFirst app;
    PelOutputWizard w;
    const struct {
        const char *heading, *unit;
        bool ok;
    } cases[] = {{"", "", false},
                 {"Direct 415", "", false},
                 {"", "W/m2", false},
                 {"  ", "W/m2", false},
                 {"Direct 415", "W/m2", true}};
    for (const auto& c : cases) {
        w.HeadingEdit()->setText(c.heading);
        w.UnitEdit()->setText(c.unit);
        // Heading and unit are streamed with each failure, split by "|".
        EXPECT_EQ(w.OkButton()->isEnabled(), c.ok) << c.heading << "|" << c.unit;
    }
    // The texts from the last case remain; type 0 is IOUT with one digit count, 4 unless changed,
    // so the decimals box is hidden.
    EXPECT_EQ(w.Statement(), "IOUT(\"Direct 415\",\"W/m2\",4) := ");
    EXPECT_TRUE(w.DecimalsBox()->isHidden());
    // Type 1 is OUT, which takes digits and decimals, so the decimals box appears and both numbers
    // enter the statement.
    w.TypeBox()->setCurrentIndex(1);
    w.DigitsBox()->setValue(3);
    w.DecimalsBox()->setValue(2);
    EXPECT_FALSE(w.DecimalsBox()->isHidden());
    EXPECT_EQ(w.Statement(), "OUT(\"Direct 415\",\"W/m2\",3,2) := ");

    // Ctrl-O inserts the statement at the caret.
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    e.window.show();
    // The window has to be active with the editor focused for the Ctrl-O shortcut to reach it.
    e.window.Tabs()->setCurrentIndex(2);
    e.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e.window));
    e.window.Editor()->setFocus();
    e.SetCaret(9, 1);
    // The scripted answer fills the modal wizard and accepts it instead of waiting for a user.
    e.scripted.dialogs.AnswerDialog([](QDialog& d) {
        auto& wizard = dynamic_cast<PelOutputWizard&>(d);
        wizard.HeadingEdit()->setText("Temp");
        wizard.UnitEdit()->setText("C");
        return QDialog::Accepted;
    });
    QTest::keyClick(e.window.Editor(), Qt::Key_O, Qt::ControlModifier);
    // The first 22 characters are exactly the inserted statement: IOUT("Temp","C",4) followed by "
    // := ".
    EXPECT_EQ(e.window.Editor()->document()->findBlockByNumber(8).text().left(22),
              "IOUT(\"Temp\",\"C\",4) := ");
}

TEST(PelEditor, FindListsMatchingLinesAndLogsTheCount) {
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    e.window.FindText("cal[");
    ASSERT_EQ(e.window.FindList()->count(), 4);
    EXPECT_EQ(e.window.FindList()->item(0)->text(), "Line 2: DECLARE K, CAL[2];");
    EXPECT_EQ(e.window.LogList()->item(e.window.LogList()->count() - 1)->text(),
              "Found 4 matches searching for 'cal['");
    // A search that finds nothing still empties the list and logs a count of 0.
    e.window.FindText("nowhere");
    EXPECT_EQ(e.window.FindList()->count(), 0);
    EXPECT_EQ(e.window.LogList()->item(e.window.LogList()->count() - 1)->text(),
              "Found 0 matches searching for 'nowhere'");
}

TEST(PelEditor, StatusBarAndPickLists) {
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    e.window.show();
    QTextCursor c(e.window.Editor()->document()->findBlockByNumber(1));
    c.setPosition(c.position() + 8);
    c.setPosition(c.position() + 5, QTextCursor::KeepAnchor);
    e.window.Editor()->setTextCursor(c);
    EXPECT_EQ(e.window.LineLabel()->text(), "Line 2");
    // The column is the caret's offset plus one: the selection ends at offset 13, so Column 14.
    EXPECT_EQ(e.window.ColumnLabel()->text(), "Column 14");
    EXPECT_EQ(e.window.SelectionLabel()->text(), "5 characters selected");

    // DATA (Ctrl-D): the data columns; picking inserts the call.
    e.SetCaret(3, 1);
    // Index 2 is the data column list; its row 0 is the «Data Columns» heading, and column names
    // take the form "name!Total".
    e.window.ShowPickList(2);
    QListWidget* pick = e.window.PickList();
    ASSERT_TRUE(pick->isVisible());
    EXPECT_EQ(pick->item(0)->text(), QString::fromUtf8("«Data Columns»"));
    EXPECT_EQ(pick->item(1)->text(), "Wind!Total");
    // Row 7 here is Filter 1!Direct, column 6 of the .sol; Return inserts a DATA call naming it at
    // the caret and hides the list.
    pick->setCurrentRow(7);
    QTest::keyClick(pick, Qt::Key_Return);
    EXPECT_FALSE(pick->isVisible());
    EXPECT_TRUE(
        e.window.Editor()->document()->findBlockByNumber(2).text().startsWith("DATA(0,\"Filter 1!Direct\")"));
    // Variables (Ctrl-R) from the DECLARE line.
    e.window.ShowPickList(0);
    EXPECT_EQ(pick->count(), 3);
    EXPECT_EQ(pick->item(2)->text(), "CAL");
    QTest::keyClick(pick, Qt::Key_Escape);
    EXPECT_FALSE(pick->isVisible());
}

TEST(PelEditor, LiveCompileMarksTheFirstFault) {
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    // Opening checks the program at once; the report is streamed if it fails.
    EXPECT_TRUE(e.window.LastCheck().Ok) << e.window.LastCheck().Report;
    EXPECT_EQ(e.window.CheckLabel()->text(), "The program compiles.");
    // One entry per PRODUCES line, with underscores shown as blanks: Direct_1 becomes "Direct 1".
    ASSERT_EQ(e.window.ProducesList()->count(), 4);
    EXPECT_EQ(e.window.ProducesList()->item(2)->text(), "Direct 1, W/m2/nm");

    // Typing breaks line 6 after its heading and unit; the check follows the pause on its own.
    e.window.show();
    // The spy sees the Checked signal that the live check sends after typing stops.
    QSignalSpy checked(&e.window, &PelEditorWindow::Checked);
    const QString opened = e.Text();
    const QString line6 = e.window.Editor()->document()->findBlockByNumber(5).text();
    // The search starts after the first ")" so no "/" in the heading or unit is taken; slash is
    // the 1-based column of the "/" in "5 / 4096".
    const int slash = static_cast<int>(line6.indexOf(u'/', line6.indexOf(u')'))) + 1;
    // The caret goes just after that "/", so typing " /" leaves "/ /" and the second "/" lands at
    // column slash + 2.
    e.SetCaret(6, slash + 1);
    QTest::keyClicks(e.window.Editor(), " /");
    // Waits up to ten seconds, since the check runs after a pause and not on each key.
    ASSERT_TRUE(checked.wait(10000));
    const PelProgramCheck& check = e.window.LastCheck();
    ASSERT_FALSE(check.Ok);
    EXPECT_EQ(check.Line, 6);
    EXPECT_EQ(check.Column, slash + 2);
    EXPECT_EQ(e.window.CheckLabel()->text(), "Syntax error = Invalid variable/function/number syntax.");
    const auto marks = e.window.Editor()->extraSelections();
    // The first mark is the wavy underline at the fault, the second tints the whole line.
    ASSERT_EQ(marks.size(), 2); // the underline and the tinted line
    const QTextBlock block = e.window.Editor()->document()->findBlockByNumber(5);
    // block.position() + slash + 1 is the 0-based place of the second "/", column slash + 2.
    EXPECT_EQ(marks[0].cursor.selectionStart(), block.position() + slash + 1);
    EXPECT_EQ(marks[0].format.underlineStyle(), QTextCharFormat::WaveUnderline);
    EXPECT_EQ(marks[0].format.toolTip(), "Syntax error = Invalid variable/function/number syntax.");

    // A heading that the file cannot hold is a fault too; mending it clears the mark.
    e.window.Editor()->setPlainText(QString(opened).replace("\"Battery\"", "\"Battery_V\""));
    // CheckNow runs the check at once instead of waiting for the pause.
    e.window.CheckNow();
    EXPECT_EQ(e.window.LastCheck().Line, 6);
    EXPECT_EQ(e.window.CheckLabel()->text(),
              "The column heading \"Battery_V\" holds \"_\", which the file reads as a blank.");
    // Replacing "_" with a blank mends the heading, clears both marks and updates the PRODUCES
    // list.
    e.window.Editor()->setPlainText(e.Text().replace("\"Battery_V\"", "\"Battery V\""));
    e.window.CheckNow();
    EXPECT_TRUE(e.window.LastCheck().Ok);
    EXPECT_TRUE(e.window.Editor()->extraSelections().isEmpty());
    EXPECT_EQ(e.window.ProducesList()->item(1)->text(), "Battery V, V");
}

TEST(PelEditor, RenameAndDeleteChannels) {
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    QTableWidget* grid = e.window.ChannelTable();
    // GridRow turns a source and its number into the table row, so the tests need no fixed row
    // numbers.
    const int row = PelEditorWindow::GridRow(PelChannelSource::Channel, 1);
    EXPECT_EQ(grid->item(row, 0)->text(), "Ch[1]");
    EXPECT_EQ(grid->item(row, 1)->text(), "Filter 1");
    EXPECT_EQ(grid->item(row, 2)->text(), "Shadowband");
    EXPECT_EQ(grid->item(row, 3)->text(), "Total, Diffuse, Direct");
    EXPECT_EQ(grid->item(row, 4)->text(), "Yes");
    const int temp = PelEditorWindow::GridRow(PelChannelSource::Channel, 10);
    EXPECT_EQ(grid->item(temp, 2)->text(), "Daytime-Only");
    EXPECT_EQ(grid->item(temp, 4)->text(), "No");

    // Renaming also rewrites every DATA name in the program, so no "Filter 1!" is left.
    ASSERT_TRUE(e.window.RenameRow(row, "Filter 415"));
    EXPECT_TRUE(e.Text().contains("DATA(0,\"Filter 415!Direct\")"));
    EXPECT_FALSE(e.Text().contains("Filter 1!"));
    EXPECT_EQ(grid->item(row, 1)->text(), "Filter 415");

    // Deleting asks first; No keeps the channel.
    e.scripted.dialogs.AnswerButton(BoxButton::No);
    EXPECT_FALSE(e.window.DeleteRow(temp));
    ASSERT_EQ(e.scripted.dialogs.AskedList().size(), 1u);
    EXPECT_EQ(e.scripted.dialogs.AskedList()[0].text,
              "Are you sure you want to DELETE this Channel? \r\n\r\nYou will need to modify the PEL Program "
              "accordingly.\r\n\r\n");
    // With Yes the row stays in the grid but loses its name.
    e.scripted.dialogs.AnswerButton(BoxButton::Yes);
    EXPECT_TRUE(e.window.DeleteRow(temp));
    EXPECT_EQ(grid->item(temp, 1)->text(), "");
    // The program still names the deleted channel's column: the live check says so.
    e.window.CheckNow();
    EXPECT_EQ(e.window.CheckLabel()->text(), "\"Temp!Total\" is not the name of a data column.");
}

// The grid changes the acquisition record: the Type cell's list sets a channel's sampling and a
// counter's mode, naming a row the profile does not log makes it logged, and Apply numbers the
// columns from the new record and stores it in the profile.
TEST(PelEditor, GridChangesTheAcquisitionRecordAndApplyStoresIt) {
    // The window gets the profile itself here, so Apply can store the changed record in it.
    ScriptedDialogsScope scripted;
    SessionNetwork n("Direct to COM1");
    n.profile->Config = PelProfile();
    n.profile->Update();
    // Directory() is joined directly with the file names, so it has to end in a separator.
    const std::string dir = n.profile->Directory();
    WritePelFile(dir + "head.sol", kPelSol);
    WritePelFile(dir + "head.cal", kPelCal);
    PelEditorWindow window(QString::fromStdString(dir), n.profile->Config, n.profile);
    ASSERT_TRUE(window.OpenPair("head.sol", "head.cal"));
    window.show();
    window.Tabs()->setCurrentIndex(1);
    QTableWidget* grid = window.ChannelTable();
    using S = PelChannelSource;

    // Battery (channel 9, all the time) becomes daytime only through the cell's own list.
    const int battery = PelEditorWindow::GridRow(S::Channel, 9);
    // Editing the Type cell opens a combo box with three choices inside the table.
    grid->setCurrentCell(battery, 2);
    grid->editItem(grid->item(battery, 2));
    auto* list = grid->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    list->setCurrentText("Daytime-Only");
    QTest::keyClick(list, Qt::Key_Return);
    // WaitFor polls because the choice reaches the conversion's record only after the editor
    // commits.
    ASSERT_TRUE(WaitFor([&] { return window.Conversion().Config.Logging[9] == kDaytimeOnly; }));
    EXPECT_EQ(grid->item(battery, 2)->text(), "Daytime-Only");

    // The counter's mode; a shadowband channel keeps its type.
    const int wind = PelEditorWindow::GridRow(S::Counter, 0);
    EXPECT_EQ(grid->item(wind, 2)->text(), "2:   Average counts/sec");
    // SetRowType takes the counter's mode number, shown in the cell as "5:   8 * (avg
    // counts/sec)".
    EXPECT_TRUE(window.SetRowType(wind, 5));
    EXPECT_EQ(grid->item(wind, 2)->text(), "5:   8 * (avg counts/sec)");
    // A shadowband channel's type is fixed: SetRowType refuses it and the cell is not editable.
    EXPECT_FALSE(window.SetRowType(PelEditorWindow::GridRow(S::Channel, 1), kAllTime));
    EXPECT_FALSE(grid->item(PelEditorWindow::GridRow(S::Channel, 1), 2)->flags() & Qt::ItemIsEditable);

    // A name for a row the profile does not log: a NOLANG channel logged all the time.
    const int spare = PelEditorWindow::GridRow(S::Channel, 20);
    ASSERT_TRUE(window.RenameRow(spare, "Spare"));
    EXPECT_EQ(grid->item(spare, 1)->text(), "Spare");
    EXPECT_EQ(grid->item(spare, 2)->text(), "All-the-Time");
    EXPECT_EQ(grid->item(spare, 4)->text(), "No");
    const int spare2 = PelEditorWindow::GridRow(S::Counter, 3);
    // Naming counter 3 logs it in mode 1.
    ASSERT_TRUE(window.RenameRow(spare2, "Rain"));
    EXPECT_EQ(window.Conversion().Config.Counter[3], 1);

    // A named row that stops being logged loses its channel, after the delete question.
    scripted.dialogs.AnswerButton(BoxButton::No);
    // Type 0 stops logging the row, so the delete question comes first; with No the counter keeps
    // mode 1.
    EXPECT_FALSE(window.SetRowType(spare2, 0));
    EXPECT_EQ(window.Conversion().Config.Counter[3], 1);
    scripted.dialogs.AnswerButton(BoxButton::Yes);
    // With Yes the mode goes to 0, the name is cleared and the conversion no longer finds the
    // channel.
    EXPECT_TRUE(window.SetRowType(spare2, 0));
    EXPECT_EQ(window.Conversion().Config.Counter[3], 0);
    EXPECT_EQ(grid->item(spare2, 1)->text(), "");
    EXPECT_EQ(window.Conversion().FindChannel(S::Counter, 3), -1);

    // Counter, Spare (all the time), the two filters, then Battery and Temp (daytime only).
    ASSERT_TRUE(window.Apply()) << scripted.dialogs.Texts().join('|').toStdString();
    const std::string sol = ReadFile(dir + "head.sol");
    // Apply rewrites the first line in its own layout of spacing and decimals, so it is compared
    // whole.
    EXPECT_EQ(sol.substr(0, sol.find('\n')), "MULTIFILTER32 2 10  101  201   45444.00000") << sol;
    // All-the-time columns come first, then the filters, then daytime-only ones: Battery moves
    // from column 1 to 8 and Temp from 8 to 9.
    const std::map<std::string, int> totals = {{"Wind", 0},     {"Spare", 1},   {"Filter_1", 2},
                                               {"Filter_2", 3}, {"Battery", 8}, {"Temp", 9}};
    for (const auto& [name, total] : totals) {
        const size_t at = sol.find("\n" + name + " ");
        ASSERT_NE(at, std::string::npos) << name << sol;
        std::istringstream line(sol.substr(at + 1, sol.find('\n', at + 1) - at - 1));
        std::string read;
        // -1 is the .sol's "no column" value, so -2 makes a line whose number could not be read
        // fail the check.
        int column = -2;
        line >> read >> column;
        EXPECT_EQ(column, total) << name;
    }
    const std::string cal = ReadFile(dir + "head.cal");
    // Battery's DATA number follows its new column: column 8 is DATA 9, so DATA(0,2) becomes
    // DATA(0,9).
    EXPECT_NE(cal.find("OUT(5,2) := DATA(0,9) * 5 / 4096;"), std::string::npos) << cal;

    // Config is wiped first, so the checks below pass only if Edit reloads what Apply stored.
    n.profile->Config = ProfileConfig{};
    n.profile->Edit();
    EXPECT_EQ(n.profile->Config.Logging[9], kDaytimeOnly);
    EXPECT_EQ(n.profile->Config.Logging[20], kAllTime);
    EXPECT_EQ(n.profile->Config.Counter[0], 5);
    EXPECT_EQ(n.profile->Config.Counter[3], 0);
    PelConversion reopened;
    // Reopening the written pair with the stored record shows that the files and the profile
    // agree.
    EXPECT_TRUE(reopened.Open(dir, "head.sol", "head.cal", n.profile->Config)) << reopened.Error();
}

TEST(PelEditor, ApplyWritesBothFilesWithBackups) {
    Editor e;
    ASSERT_TRUE(e.window.OpenPair("head.sol", "head.cal"));
    // The program changes only a heading and a unit, so Apply needs no questions.
    e.window.Editor()->setPlainText(e.Text().replace("\"Wind\",\"counts\"", "\"Wind speed\",\"m/s\""));
    ASSERT_TRUE(e.window.Apply());
    EXPECT_TRUE(e.scripted.dialogs.AskedList().empty());
    const std::string cal = ReadFile(e.folder.dir.file("head.cal"));
    // The written PRODUCES lines have no indent and no blank after the comma, and the blank in the
    // heading is stored as "_".
    EXPECT_NE(cal.find("PRODUCES\nWind_speed,m/s;\nBattery,V;\n"), std::string::npos) << cal;
    // DATA names are written back as numbers: "Wind!Total" becomes DATA(0,1).
    EXPECT_NE(cal.find("OUT(5,0) := DATA(0,1);"), std::string::npos) << cal;
    // Each backup holds the file exactly as it was before this Apply.
    EXPECT_EQ(ReadFile(e.folder.dir.file("head.cal.backup")), kPelCal);
    EXPECT_EQ(ReadFile(e.folder.dir.file("head.sol.backup")), kPelSol);

    // A program Apply cannot write is refused with its reason and nothing is written.
    e.window.Editor()->setPlainText(e.Text().replace("\"Wind speed\"", "\"Wind_speed\""));
    // A heading holding "_" is refused, and the one message gives the reason.
    EXPECT_FALSE(e.window.Apply());
    ASSERT_EQ(e.scripted.dialogs.AskedList().size(), 1u);
    EXPECT_TRUE(e.scripted.dialogs.AskedList()[0].text.contains("holds \"_\""));
    // The cal file still holds what the first Apply wrote.
    EXPECT_EQ(ReadFile(e.folder.dir.file("head.cal")), cal);
}

TEST(PelEditor, OpeningFailureLeavesTheWindowReadOnly) {
    std::string sol = kPelSol;
    // Cutting LAMBDAS to LAMBDA leaves the .sol without that section, so opening fails.
    sol.replace(sol.find("LAMBDAS"), 7, "LAMBDA");
    Editor e(sol);
    EXPECT_FALSE(e.window.OpenPair("head.sol", "head.cal"));
    ASSERT_EQ(e.scripted.dialogs.AskedList().size(), 1u);
    EXPECT_EQ(e.scripted.dialogs.AskedList()[0].caption, "PEL Program Editor");
    EXPECT_EQ(e.scripted.dialogs.AskedList()[0].text,
              "An error occurred opening and processing the Sol, Cal, and configuration.  Review the log for "
              "details.\r\n\r\nLAMBDAS section not found in Sol file.");
    // After a failed opening the editor is read-only, the toolbar is off and only Close is shown.
    EXPECT_TRUE(e.window.IsReadOnly());
    EXPECT_TRUE(e.window.Editor()->isReadOnly());
    EXPECT_FALSE(e.window.ToolBar()->isEnabled());
    EXPECT_TRUE(e.window.OkButton()->isHidden());
    EXPECT_TRUE(e.window.ApplyButton()->isHidden());
    EXPECT_TRUE(e.window.CancelButton()->isHidden());
    EXPECT_FALSE(e.window.CloseButton()->isHidden());
    EXPECT_EQ(e.window.Tabs()->currentIndex(), 0);
    EXPECT_EQ(e.window.LogList()->item(e.window.LogList()->count() - 1)->text(),
              "LAMBDAS section not found in Sol file.");
    // The Sol view still shows the raw .sol so the fault can be found.
    EXPECT_EQ(e.window.SolView()->toPlainText().toStdString(), sol);
    EXPECT_FALSE(e.window.Apply());
}

TEST(PelEditor, ChoosesThePairOnlyWhenThereAreSeveral) {
    {
        Editor e;
        // With one .sol and one .cal the pair opens without the chooser.
        ASSERT_TRUE(e.window.ChooseAndOpen());
        EXPECT_TRUE(e.scripted.dialogs.AskedList().empty());
        EXPECT_FALSE(e.window.IsReadOnly());
    }
    Editor e;
    WritePelFile(e.folder.dir.file("other.cal"), kPelCal);
    // With two .cal files the chooser appears; the scripted answer checks its lists and picks row
    // 1, other.cal.
    e.scripted.dialogs.AnswerDialog([](QDialog& d) {
        auto& chooser = dynamic_cast<PelFileChooser&>(d);
        EXPECT_EQ(chooser.CalList()->count(), 2);
        EXPECT_EQ(chooser.SolList()->count(), 1);
        EXPECT_TRUE(chooser.OkButton()->isEnabled());
        chooser.CalList()->setCurrentRow(1);
        return QDialog::Accepted;
    });
    ASSERT_TRUE(e.window.ChooseAndOpen());
    EXPECT_EQ(e.scripted.dialogs.AskedList()[0].caption, "Multiple Cal/Sol Files?");
    EXPECT_EQ(e.window.Conversion().CalName(), "other.cal");
    // A folder without .sol files: OK cannot be pressed.
    PelFileChooser none({"a.cal"}, {});
    EXPECT_FALSE(none.OkButton()->isEnabled());
}

} // namespace
