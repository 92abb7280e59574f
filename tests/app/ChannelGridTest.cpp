// The channel grid of the acquisition profile: its rules as tables (cell texts and looks, what a
// click or a typed key does in the editing mode) and the widget offscreen, read-only and editing.
#include "AppTestSupport.h"
#include "app/kit/ChannelGrid.h"
#include "app/kit/ChannelGridRules.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace lumlog;
using namespace lumlog::app;

namespace {

// Covers every cell kind. Channel 0 and channel 31 are all-time, channel 9 is daytime-only, and
// channels 1..3 are shadowband. Counters 0 and 5 get modes 1 and 14. Logging[i] is channel i and
// is shown in grid column i+1, so channel 9 appears in column 10.
ProfileConfig MixedProfile() {
    ProfileConfig p;               // channels 1..7 shadowband
    ApplyShadowbandChannels(p, 3); // 1..3 "S", 4..7 blank
    p.Logging[0] = kAllTime;       // "A"
    p.Logging[9] = kDaytimeOnly;   // "D"
    p.Logging[31] = kAllTime;      // last channel
    p.Counter[0] = 1;
    p.Counter[5] = 14;
    return p;
}

// Row 1 and row 2 of every channel as one string each, ' ' for a blank cell.
std::pair<std::string, std::string> Rows(const ChannelCells& cells) {
    // Builds two strings of kChannelCount characters each, from the first character of each cell's
    // text. Position c-1 holds grid column c, which is channel c-1.
    std::string a, d;
    for (int c = 1; c <= kChannelCount; ++c) {
        const std::string ta = ChannelGridRules::Text(cells, 1, c), td = ChannelGridRules::Text(cells, 2, c);
        a += ta.empty() ? ' ' : ta[0];
        d += td.empty() ? ' ' : td[0];
    }
    return {a, d};
}

} // namespace

TEST(ChannelGridRules, CellsTextsAndLooks) {
    const ChannelCells cells = ChannelGridRules::CellsOf(MixedProfile());
    const auto [a, d] = Rows(cells);
    // Row 1 shows "A" only at channels 0 and 31. Channel 9 is daytime-only, so it leaves row 1
    // blank.
    EXPECT_EQ(a, "A                              A");
    // Row 2 shows "S" for channels 1..3 and "D" for channel 9. The leading blank is channel 0,
    // whose all-time mark stays in row 1 only.
    EXPECT_EQ(d, " SSS     D                      ");
    struct Case {
        int row, column;
        std::string text;
        CellLook look;
    } cases[] = {
        {0, 0, "", CellLook::Header},    {0, 1, "0", CellLook::Header},     {0, 32, "31", CellLook::Header},
        {1, 0, "A", CellLook::Header},   {2, 0, "D", CellLook::Header},     {1, 1, "A", CellLook::AllTime},
        {2, 1, "", CellLook::Blank},     {2, 2, "S", CellLook::Shadowband}, {1, 2, "", CellLook::Blank},
        {2, 10, "D", CellLook::Daytime}, {1, 10, "", CellLook::Blank},      {2, 5, "", CellLook::Blank},
        {3, 1, "", CellLook::Blank},     {1, 33, "", CellLook::Blank},      {-1, 0, "", CellLook::Blank},
    };
    // Row 0 and column 0 are headers: column 1 is labelled "0" and column 32 "31". Rows or columns
    // outside the grid, such as row 3, row -1 or column 33, give empty text and Blank instead of
    // failing.
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelGridRules::Text(cells, c.row, c.column), c.text) << c.row << "," << c.column;
        EXPECT_EQ(ChannelGridRules::Look(cells, c.row, c.column), c.look) << c.row << "," << c.column;
    }
    // Every kind is told apart by its colour, and none of them is the blank cell's.
    const CellLook looks[] = {CellLook::Header, CellLook::AllTime, CellLook::Daytime, CellLook::Shadowband,
                              CellLook::Blank};
    // Compares every ordered pair of distinct looks, so any two kinds sharing a background fail
    // here.
    for (CellLook x : looks) {
        for (CellLook y : looks) {
            if (x != y) {
                EXPECT_NE(ChannelGridRules::Background(x), ChannelGridRules::Background(y));
            }
        }
    }
}

// Each mask byte, counted from the last byte, holds eight channels with bit 0 lowest. 0x03 in the
// last byte is channels 0 and 1, and 0x01 in the third byte is channel 8.
TEST(ChannelGridRules, CellsOfAStatusReply) {
    LUMLOGStatus s;
    s.ShadowbandChannels = 2;
    s.AllTimeMask = {0x80, 0, 0, 0x03}; // channels 31, 0 and 1
    s.DaytimeMask = {0, 0, 0x01, 0x04}; // channels 8 and 2
    auto [a, d] = Rows(ChannelGridRules::CellsOfStatus(s));
    // Channel 1 is in the all-time mask and a shadowband channel: the reply shows both.
    EXPECT_EQ(a, "AA                             A");
    // Channel 2 is in the daytime mask and is also a shadowband channel. Row 2 shows "S" there, so
    // shadowband wins over "D" in that row.
    EXPECT_EQ(d, " SS     D                       ");
    // A count beyond the channels from a garbled reply marks channels 1..31 and no further.
    s.ShadowbandChannels = 99;
    std::tie(a, d) = Rows(ChannelGridRules::CellsOfStatus(s));
    // Channel 0 stays blank because the shadowband channels start at 1.
    EXPECT_EQ(d, " " + std::string(31, 'S'));
}

TEST(ChannelGridRules, PressAndKeysChangeTheProfile) {
    struct Press {
        int row, column;
        int32_t before, after;
        bool changed;
    } presses[] = {
        {1, 11, kNotLogged, kAllTime, true},     {1, 11, kAllTime, kNotLogged, true},
        {1, 11, kDaytimeOnly, kAllTime, true},   {2, 11, kNotLogged, kDaytimeOnly, true},
        {2, 11, kDaytimeOnly, kNotLogged, true}, {2, 11, kAllTime, kDaytimeOnly, true},
        {1, 2, kShadowband, kShadowband, false}, {2, 2, kShadowband, kShadowband, false},
        {0, 11, kNotLogged, kNotLogged, false},  {1, 0, kNotLogged, kNotLogged, false},
    };
    // Row 1 toggles all-time, and row 2 toggles daytime-only. Pressing the other row's mode
    // switches to the pressed row's mode. Shadowband cells, the header row and the label column
    // leave the value alone and report no change.
    for (const Press& p : presses) {
        ProfileConfig config;
        // Column 0 has no channel, so channel 10 stands in as the entry to check stays untouched.
        config.Logging[p.column > 0 ? p.column - 1 : 10] = p.before;
        EXPECT_EQ(ChannelGridRules::Press(config, p.row, p.column), p.changed) << p.row << "," << p.column;
        EXPECT_EQ(config.Logging[p.column > 0 ? p.column - 1 : 10], p.after) << p.row << "," << p.column;
    }

    struct Key {
        int column;
        char key;
        int32_t before, after;
        int next;
    } keys[] = {
        {11, 'a', kNotLogged, kAllTime, 12},   {11, 'A', kDaytimeOnly, kAllTime, 12},
        {11, 'd', kAllTime, kDaytimeOnly, 12}, {11, 'D', kNotLogged, kDaytimeOnly, 12},
        {11, ' ', kAllTime, kNotLogged, 12},   {11, 'x', kDaytimeOnly, kDaytimeOnly, 12},
        {2, 'a', kShadowband, kShadowband, 3}, {2, ' ', kShadowband, kShadowband, 3},
        {32, 'a', kNotLogged, kAllTime, 32},   {1, 'd', kNotLogged, kDaytimeOnly, 2},
    };
    // Key returns the column to select next. "a"/"A" sets all-time, "d"/"D" sets daytime-only, and
    // space clears. Any other key, or a shadowband channel, keeps the value but still advances.
    // The last column, 32, returns itself.
    for (const Key& k : keys) {
        ProfileConfig config;
        config.Logging[k.column - 1] = k.before;
        EXPECT_EQ(ChannelGridRules::Key(config, k.column, k.key), k.next) << k.column << " " << k.key;
        EXPECT_EQ(config.Logging[k.column - 1], k.after) << k.column << " " << k.key;
    }
}

TEST(ChannelGridRules, CounterModeTexts) {
    // Single-digit modes are padded to three spaces after the colon and two-digit modes to one, so
    // the names line up. Modes outside 0..14 read "Not defined".
    EXPECT_EQ(ChannelGridRules::CounterModeText(0), "0:   Disabled");
    EXPECT_EQ(ChannelGridRules::CounterModeText(14), "14: Avg counts/60 min");
    EXPECT_EQ(ChannelGridRules::CounterModeText(15), "15: Not defined");
    EXPECT_EQ(ChannelGridRules::CounterModeText(-1), "-1: Not defined");
}

namespace {

struct ChannelGridWidget : ::testing::Test, apptest::AppFirst {
    // Both helpers assume the item exists. Click aims at the centre of the cell's rectangle on the
    // viewport, so the table sees a real mouse press.
    static std::string Cell(const ChannelGrid& g, int row, int column) {
        return g.ChannelTable()->item(row, column)->text().toStdString();
    }
    static void Click(ChannelGrid& g, int row, int column) {
        QTableWidget* t = g.ChannelTable();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualItemRect(t->item(row, column)).center());
    }
};

} // namespace

TEST_F(ChannelGridWidget, ReadOnlyShowsTheProfileAndIgnoresInput) {
    ChannelGrid grid(ChannelGrid::Mode::ReadOnly);
    int changes = 0;
    QObject::connect(&grid, &ChannelGrid::ProfileChanged, [&] { ++changes; });
    const ProfileConfig p = MixedProfile();
    grid.SetProfile(p);
    grid.show();
    const ChannelCells cells = ChannelGridRules::CellsOf(p);
    // Every widget cell must match ChannelGridRules, which keeps the widget a plain view of the
    // rules.
    for (int r = 0; r < ChannelGridRules::kRows; ++r)
        for (int c = 0; c < ChannelGridRules::kColumns; ++c)
            ASSERT_EQ(Cell(grid, r, c), ChannelGridRules::Text(cells, r, c)) << r << "," << c;
    // rgb() carries an opaque alpha byte, so the mask compares only the colour.
    EXPECT_EQ(grid.ChannelTable()->item(2, 2)->background().color().rgb() & 0xFFFFFF,
              ChannelGridRules::Background(CellLook::Shadowband));
    EXPECT_EQ(grid.ShadowbandBox()->value(), 3);
    EXPECT_TRUE(grid.ShadowbandBox()->isReadOnly());
    EXPECT_EQ(grid.CounterTable()->item(0, 1)->text().toStdString(), "1:   Total number of counts");
    EXPECT_EQ(grid.CounterTable()->item(5, 0)->text().toStdString(), "Counter WS");
    // Read-only mode creates no mode lists for the counters.
    EXPECT_EQ(grid.CounterBox(0), nullptr);

    // Neither the click nor the typed "A" may change a cell, the profile or the signal count.
    Click(grid, 1, 12);
    QTest::keyClick(grid.ChannelTable(), Qt::Key_A);
    EXPECT_EQ(Cell(grid, 1, 12), "");
    EXPECT_EQ(grid.Profile(), p);
    EXPECT_EQ(changes, 0);

    // Mask byte 0x02 in the last position is channel 1. It shows "A" in row 1 and, as a shadowband
    // channel, "S" in row 2.
    LUMLOGStatus s;
    s.ShadowbandChannels = 1;
    s.AllTimeMask = {0, 0, 0, 0x02};
    s.CounterModes = {15, 0, 0, 0, 0, 2};
    grid.SetStatus(s);
    EXPECT_EQ(Cell(grid, 1, 2), "A");
    EXPECT_EQ(Cell(grid, 2, 2), "S");
    EXPECT_EQ(grid.ShadowbandBox()->value(), 1);
    EXPECT_EQ(grid.CounterTable()->item(0, 1)->text().toStdString(), "15: Not defined");
    EXPECT_EQ(grid.CounterTable()->item(5, 1)->text().toStdString(), "2:   Average counts/sec");
}

TEST_F(ChannelGridWidget, EditingChangesTheProfileAsTheModelSays) {
    ChannelGrid grid(ChannelGrid::Mode::Editing);
    int changes = 0;
    QObject::connect(&grid, &ChannelGrid::ProfileChanged, [&] { ++changes; });
    grid.SetProfile(MixedProfile());
    grid.show();
    // Setting a profile from code emits no ProfileChanged. Only user edits count.
    EXPECT_EQ(changes, 0);

    // A click toggles "A" or "D"; a shadowband channel stays.
    Click(grid, 1, 12);
    EXPECT_EQ(grid.Profile().Logging[11], kAllTime);
    EXPECT_EQ(Cell(grid, 1, 12), "A");
    // Pressing row 2 on an all-time channel makes it daytime-only and clears its "A".
    Click(grid, 2, 12);
    EXPECT_EQ(grid.Profile().Logging[11], kDaytimeOnly);
    EXPECT_EQ(Cell(grid, 1, 12), "");
    EXPECT_EQ(Cell(grid, 2, 12), "D");
    Click(grid, 1, 2);
    EXPECT_EQ(grid.Profile().Logging[1], kShadowband);
    // The press on shadowband channel 1 emitted nothing, so only two edits count.
    EXPECT_EQ(changes, 2);

    // Typed keys set the selected channel and move right, also past a shadowband channel.
    QTableWidget* t = grid.ChannelTable();
    t->setFocus();
    t->setCurrentCell(1, 3);
    // Column 3 (channel 2) and column 4 (channel 3) are shadowband, so "a" and space only advance.
    // "d" lands on column 5, sets channel 4 to daytime-only and moves to column 6.
    QTest::keyClicks(t, "a d");
    EXPECT_EQ(grid.Profile().Logging[2], kShadowband);
    EXPECT_EQ(grid.Profile().Logging[3], kShadowband);
    EXPECT_EQ(grid.Profile().Logging[4], kDaytimeOnly);
    EXPECT_EQ(t->currentColumn(), 6);
    t->setCurrentCell(2, 5);
    // The key ignores the selected row. Starting in row 2, "a" still sets channel 4 to all-time,
    // and "D" sets channel 5 to daytime-only.
    QTest::keyClicks(t, "aD");
    EXPECT_EQ(grid.Profile().Logging[4], kAllTime);
    EXPECT_EQ(grid.Profile().Logging[5], kDaytimeOnly);
    EXPECT_EQ(Cell(grid, 1, 5), "A");
    EXPECT_EQ(Cell(grid, 2, 6), "D");

    // The shadowband channels follow the up-down control; "A" and "D" above them stay.
    grid.ShadowbandBox()->setValue(6);
    EXPECT_EQ(grid.Profile().ShadowbandChannels, 6);
    EXPECT_EQ(grid.Profile().Logging[6], kShadowband);
    EXPECT_EQ(Cell(grid, 2, 7), "S");
    // A count of 0 returns channel 1 to not logged. Channels 0 and 9 lie outside the old
    // shadowband range and keep their modes.
    grid.ShadowbandBox()->setValue(0);
    EXPECT_EQ(grid.Profile().Logging[1], kNotLogged);
    EXPECT_EQ(grid.Profile().Logging[0], kAllTime);
    EXPECT_EQ(grid.Profile().Logging[9], kDaytimeOnly);

    // A counter's mode list.
    ASSERT_NE(grid.CounterBox(3), nullptr);
    // A combo box's index equals the counter's mode, so mode 14 from MixedProfile selects index
    // 14.
    EXPECT_EQ(grid.CounterBox(5)->currentIndex(), 14);
    grid.CounterBox(3)->setCurrentIndex(8);
    EXPECT_EQ(grid.Profile().Counter[3], 8);
    EXPECT_EQ(grid.CounterTable()->item(3, 1)->text().toStdString(), "8:   Avg counts/60 sec");
    const int before = changes;
    // Resetting to an empty profile from code emits nothing and replaces the whole state.
    grid.SetProfile(ProfileConfig{});
    EXPECT_EQ(changes, before);
    EXPECT_EQ(grid.Profile(), ProfileConfig{});
}
