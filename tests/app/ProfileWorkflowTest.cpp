// The profile and calibration workflow from the desktop, end to end: on a network like the demo's
// (Boulder/Roof reaching the simulator), with the logger halted, the profile window logs one more
// channel; the head's Solar Info names it, and the PEL Program Editor opened from the profile
// window opens only once the profile logs it. There the Langley column is typed and the program
// edited; Apply writes both files, and the data file logged afterwards, processed from the profile
// window's Data Files page, shows the edited calibration.
#include "ProcessingTestSupport.h"
#include "SessionTestSupport.h"

#include "app/kit/ChannelGrid.h"
#include "app/ui/pel/PelEditorWindow.h"
#include "app/ui/processing/ProcessingWindow.h"
#include "app/ui/profile/ProfileWindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

using namespace lumlog;
using namespace lumlog::app;
using namespace lumlog::apptest;
namespace fs = std::filesystem;

namespace {

constexpr int kLangleyColumn = 4; // the editor's channel grid: Channel, Name, Type, Solar Type, Langley

// What processing a data file gave: the calibrated output's headings and rows, the data rows
// (by their first field, the day), and the data columns that the Langley report fitted.
struct Processed {
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> rows; // day, the cosine column, then one value per heading
    std::map<std::string, std::vector<std::string>> data;
    std::set<int> langleyColumns;
    const std::string& Field(size_t row, size_t output) const { return rows[row][output + 2]; }
};

// The lines of a text, without their CR LF or LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A field's number; false for a marker such as "MISSING".
bool Number(const std::string& field, double& value) {
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    return end != field.c_str();
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    return fields;
}

// The calibrated text output: "PRODUCES", a "heading , unit" line each, a blank line, the rows.
void ReadCalibrated(const std::string& text, Processed& p) {
    const std::vector<std::string> lines = Lines(text);
    size_t i = 1;
    for (; i < lines.size() && !lines[i].empty(); ++i)
        p.headings.push_back(lines[i].substr(0, lines[i].find(" , ")));
    for (; i < lines.size(); ++i)
        if (!lines[i].empty())
            p.rows.push_back(Fields(lines[i]));
}

// "&PEL Program Editor" in the profile window: the editor it opened.
PelEditorWindow* OpenEditor(ProfileWindow& w) {
    w.PelButton()->click();
    return w.findChild<PelEditorWindow*>();
}

// Types into a cell of the editor's channel grid (in the cell's own editor, then Return) and
// waits until the grid is filled again; the cell's text then.
QString TypeIntoCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* typedInto = grid->item(row, column);
    grid->setCurrentCell(row, column);
    grid->editItem(typedInto);
    auto* edit = grid->findChild<QLineEdit*>();
    if (!edit)
        return "(no cell editor)";
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    if (!WaitFor([&] { return grid->item(row, column) != typedInto; }))
        return "(the grid was not filled again)";
    return grid->item(row, column)->text();
}

// Selects the first occurrence of text in the program and types over it.
void TypeOver(PelCodeEdit* edit, const QString& text, const QString& typed) {
    const QTextCursor found = edit->document()->find(text);
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    edit->setTextCursor(found);
    QTest::keyClicks(edit, typed);
}

} // namespace

TEST(ProfileWorkflow, GridPelEditorAndTheCalibratedOutput) {
    SimProcess sim({"--halted"});
    ASSERT_FALSE(sim.Where().isEmpty());
    SessionNetwork n(sim.CommPort());
    n.logger->LUMLOGProfile = "Default";
    n.logger->Update();
    SessionDesk desk;
    ASSERT_TRUE(desk.manager.Connect(n.net, *n.site, *n.logger))
        << desk.dialogs().Texts().join('|').toStdString();
    const std::string dir = n.profile->Directory();

    // The head: seven filter channels and a battery voltage logged all the time (column 0).
    SynthParams params;
    params.allTimeAux = 1;
    params.keepTruth = false;
    const SynthFile data = GenerateSynthetic(params);
    std::string sol = SolarInfoForHeader(data.header);
    sol.insert(sol.find("END\n"), "Battery 0 -1 -1 NOLANG\n"); // after the channels its tables name
    test::WriteFileText(dir + "Roof.sol", sol);
    test::WriteFileText(dir + "Roof.cal", SampleCalibInfoNonstandard(data.header, {}));

    ProfileWindow* w = ProfileWindow::Open(*n.profile, &desk.manager.HaltQuery(), false);
    ASSERT_FALSE(w->Lock().Locked()) << w->Lock().Text();

    // The profile does not log the battery yet: the editor opens read-only and says why.
    {
        QPointer<PelEditorWindow> editor = OpenEditor(*w);
        ASSERT_FALSE(editor.isNull());
        EXPECT_TRUE(editor->IsReadOnly());
        ASSERT_FALSE(desk.dialogs().Texts().isEmpty());
        // Column 0 is the battery's, where the profile has its first shadowband channel.
        EXPECT_TRUE(
            desk.dialogs().Texts().last().endsWith("The diffuse offset is not correct OR incorrect number of "
                                                   "shadowband channels. Offending Info[8]"))
            << desk.dialogs().Texts().last().toStdString();
        editor->close();
        ASSERT_TRUE(WaitFor([&] { return editor.isNull(); }));
    }

    // "A" on channel 8 in the grid, Apply.
    QTableWidget* channels = w->Grid()->ChannelTable();
    const QRect cell = channels->visualRect(channels->model()->index(1, 9));
    QTest::mouseClick(channels->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(w->CurrentConfig().Logging[8], kAllTime);
    ASSERT_TRUE(w->Apply());

    // The logger logs a day with the new profile; processed with the head's files as they are.
    test::WriteFileBytes(dir + kDataFileName, data.bytes);
    w->ShowPage(ProfilePage::DataFiles);
    w->SelectFileTab(DataFileTab::Downloaded);
    w->RefreshFiles();
    ASSERT_EQ(w->ListedFiles(), QStringList{kDataFileName});
    test::TempDir outputs;
    auto process = [&](const std::string& name) {
        Processed p;
        w->RefreshFiles();
        w->SelectFiles({kDataFileName});
        const std::vector<ProcessingWindow*> opened = w->OpenAndGraph();
        if (opened.size() != 1)
            return p;
        ProcessingController& c = opened[0]->Controller();
        EXPECT_TRUE(c.CalibratedInMemory()) << c.LogText();
        EXPECT_TRUE(c.OutputCalibratedAscii(outputs.file(name + ".txt"))) << c.LogText();
        EXPECT_TRUE(c.OutputAscii(outputs.file(name + ".raw"))) << c.LogText();
        EXPECT_TRUE(c.LangleyReport()) << c.LogText();
        ReadCalibrated(test::ReadFileText(outputs.file(name + ".txt")), p);
        for (const std::string& line : Lines(test::ReadFileText(outputs.file(name + ".raw"))))
            if (const std::vector<std::string> f = Fields(line); f.size() > 2)
                p.data[f[0]] = f;
        for (const std::string& line : Lines(c.LangleyReportText()))
            if (const std::vector<std::string> f = Fields(line); f.size() > 2)
                p.langleyColumns.insert(std::stoi(f[1]));
        EXPECT_TRUE(opened[0]->close());
        return p;
    };
    const Processed before = process("before");
    ASSERT_EQ(before.headings.size(), 21u);
    ASSERT_FALSE(before.rows.empty());
    // Filter 1 (data column 2) is NOLANG in the head's Solar Info.
    EXPECT_EQ(before.langleyColumns, (std::set<int>{3, 4, 5, 6, 7, 8}));

    // Now the editor opens the pair.
    desk.dialogs().Clear();
    QPointer<PelEditorWindow> editor = OpenEditor(*w);
    ASSERT_FALSE(editor.isNull());
    ASSERT_FALSE(editor->IsReadOnly()) << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_TRUE(desk.dialogs().AskedList().empty());

    // Langley analysis typed in the grid: "No" for filter 5, "yes" for filter 1.
    QTableWidget* grid = editor->ChannelTable();
    const int filter5 = PelEditorWindow::GridRow(PelChannelSource::Channel, 5);
    const int filter1 = PelEditorWindow::GridRow(PelChannelSource::Channel, 1);
    EXPECT_EQ(grid->item(filter5, kLangleyColumn)->text(), "Yes");
    EXPECT_EQ(grid->item(filter1, kLangleyColumn)->text(), "No");
    EXPECT_EQ(TypeIntoCell(grid, filter5, kLangleyColumn, "No"), "No");
    EXPECT_EQ(TypeIntoCell(grid, filter1, kLangleyColumn, "yes"), "Yes");

    // The program: a heading typed over, the first filter's factor doubled, the battery added.
    PelCodeEdit* edit = editor->Editor();
    edit->setFocus();
    TypeOver(edit, "Total 415nm", "Global 415nm");
    edit->setTextCursor(QTextCursor(edit->document()->find("REPEAT").block()));
    QTest::keyClicks(edit, "K[1] := 2 * K[1];");
    QTest::keyClick(edit, Qt::Key_Return);
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    QTest::keyClicks(edit, "OUT(\"Battery\", \"V\", 2, 4) := DATA(0, \"Battery!Total\") * 5 / 4096;");
    editor->CheckNow();
    ASSERT_TRUE(editor->LastCheck().Ok) << editor->LastCheck().Report;
    QListWidget* produces = editor->ProducesList();
    ASSERT_EQ(produces->count(), 22);
    EXPECT_EQ(produces->item(0)->text(), "Global 415nm, W/m2/nm");
    EXPECT_EQ(produces->item(21)->text(), "Battery, V");

    editor->OkButton()->click();
    ASSERT_TRUE(WaitFor([&] { return editor.isNull(); }));
    EXPECT_TRUE(desk.dialogs().AskedList().empty()) << desk.dialogs().Texts().join('|').toStdString();
    EXPECT_TRUE(fs::exists(dir + "Roof.cal.backup"));
    const std::string solNow = test::ReadFileText(dir + "Roof.sol");
    EXPECT_NE(solNow.find("Filter_5          5      12      19  NOLANG\n"), std::string::npos) << solNow;
    EXPECT_NE(solNow.find("Filter_1          1       8      15  NONE\n"), std::string::npos) << solNow;
    EXPECT_EQ(n.profile->Config.Logging[8], kAllTime);
    EXPECT_FALSE(w->Changed());

    // Processed again: the heading, the doubled factor of filter 1 (its total, diffuse and direct
    // outputs), the battery's output, and the Langley fits of filter 1 but not of filter 5.
    const Processed after = process("after");
    ASSERT_EQ(after.headings.size(), 22u);
    EXPECT_EQ(before.headings[0], "Total 415nm");
    EXPECT_EQ(after.headings[0], "Global 415nm");
    EXPECT_EQ(std::vector<std::string>(after.headings.begin() + 1, after.headings.end() - 1),
              std::vector<std::string>(before.headings.begin() + 1, before.headings.end()));
    EXPECT_EQ(after.headings.back(), "Battery");
    ASSERT_EQ(after.rows.size(), before.rows.size());
    double perCount = 0; // the battery's output for one count of its data column
    int batteryRows = 0;
    for (size_t r = 0; r < after.rows.size(); ++r) {
        SCOPED_TRACE(after.rows[r][0]);
        ASSERT_EQ(after.rows[r].size(), 24u);
        for (size_t o = 0; o < 21; ++o) {
            double was = 0, now = 0;
            if (o >= 3 || !Number(before.Field(r, o), was) || !Number(after.Field(r, o), now))
                EXPECT_EQ(after.Field(r, o), before.Field(r, o)) << o; // unchanged, or the same marker
            else
                EXPECT_NEAR(now, 2 * was, 2e-4) << o;
        }
        const auto dataRow = after.data.find(after.rows[r][0]);
        ASSERT_NE(dataRow, after.data.end());
        double counts = 0, battery = 0;
        if (!Number(dataRow->second[2], counts) || counts <= 0 || !Number(after.Field(r, 21), battery))
            continue; // data column 1, the battery's, has no reading here
        if (batteryRows++ == 0)
            perCount = battery / counts;
        EXPECT_NEAR(battery, perCount * counts, 2e-4);
    }
    EXPECT_GT(batteryRows, static_cast<int>(after.rows.size()) / 2);
    EXPECT_EQ(after.langleyColumns, (std::set<int>{2, 3, 4, 5, 7, 8}));
    w->CloseButton()->click();
}
