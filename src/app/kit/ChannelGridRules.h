// The rules of the acquisition profile's channel grid, kept apart from the widget so that a table
// test can check them: what each cell shows and in which colour, and what a mouse press or a typed
// key does to the profile in the editing mode.
//
// The grid has 3 rows and 33 columns: row 0 holds the channel numbers "0".."31" in columns 1..32,
// column 0 the row labels "A" (row 1) and "D" (row 2). A channel logged all the time shows "A" in
// row 1, a daytime-only channel "D" in row 2, a shadowband channel "S" in row 2.
#pragma once
#include "comm/StatusReply.h"
#include "model/ProfileConfig.h"

#include <array>
#include <cstdint>
#include <string>

namespace lumlog::app {

// What one channel's column shows below its number. A status reply may mark a channel in both
// masks, so the two rows are kept apart here; a profile never fills both.
struct ChannelCell {
    bool allTime = false; // "A" in row 1
    char lower = ' ';     // row 2: ' ', 'D' or 'S'
    bool operator==(const ChannelCell&) const = default;
};
using ChannelCells = std::array<ChannelCell, kChannelCount>;

// How a cell is drawn.
enum class CellLook { Header, Blank, AllTime, Daytime, Shadowband };

class ChannelGridRules {
  public:
    static constexpr int kRows = 3;
    static constexpr int kColumns = kChannelCount + 1;
    static constexpr int kAllTimeRow = 1;
    static constexpr int kLowerRow = 2;

    // The cells of a profile: kind 1 "A", kind 2 "D", kind 3 "S", anything else blank.
    static ChannelCells CellsOf(const ProfileConfig& config);
    // The cells of a status reply: "A" for the channels of the all-time mask, "D" for those of the
    // daytime mask, then "S" in row 2 for the first ShadowbandChannels channels from channel 1.
    static ChannelCells CellsOfStatus(const LUMLOGStatus& status);

    // Text and look of the cell at row 0..2, column 0..32 ("" and Blank outside the grid).
    static std::string Text(const ChannelCells& cells, int row, int column);
    static CellLook Look(const ChannelCells& cells, int row, int column);
    // Background colour of a look as 0xRRGGBB; the text is always black.
    static uint32_t Background(CellLook look);

    // Editing mode. A mouse press on row 1 or 2 of a channel's column that does not show "S"
    // toggles "A" or "D" there and blanks the other row. Returns whether the profile changed.
    static bool Press(ProfileConfig& config, int row, int column);
    // A typed character with the channel of column 1..32 selected: "a"/"A" sets "A", "d"/"D" sets
    // "D", the space bar blanks the channel (none of them on a shadowband channel); every typed
    // character then moves the selection one column right unless it is on the last channel.
    // Returns the column selected afterwards.
    static int Key(ProfileConfig& config, int column, char key);

    // The text of a counter mode: "0:   Disabled" .. "14: Avg counts/60 min"; a mode the list does
    // not hold (a logger may report 15) shows its number and "Not defined".
    static std::string CounterModeText(int32_t mode);
};

} // namespace lumlog::app
