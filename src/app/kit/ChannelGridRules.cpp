/*
 * Turns a profile's Logging kinds, or a status reply's masks, into one cell per channel, and maps
 * a grid position to its text and look. It also applies mouse presses and typed keys to a
 * profile's Logging array. Text and Look index the cells by column minus one, because column 0
 * holds the row labels. Press and Key write the same array that CellsOf reads, so calling CellsOf
 * again after either of them shows the change.
 */
#include "app/kit/ChannelGridRules.h"

namespace lumlog::app {

namespace {

// Channel c sits in column c + 1, so only columns 1..kChannelCount are channels; column 0 and
// anything outside the grid are rejected.
bool IsChannelColumn(int column) { return column >= 1 && column <= kChannelCount; }

} // namespace

ChannelCells ChannelGridRules::CellsOf(const ProfileConfig& config) {
    ChannelCells cells;
    for (int c = 0; c < kChannelCount; ++c) {
        switch (config.Logging[c]) {
        case kAllTime: cells[c].allTime = true; break;
        case kDaytimeOnly: cells[c].lower = 'D'; break;
        case kShadowband: cells[c].lower = 'S'; break;
        default: break;
        }
    }
    return cells;
}

ChannelCells ChannelGridRules::CellsOfStatus(const LUMLOGStatus& status) {
    ChannelCells cells;
    for (int c = 0; c < kChannelCount; ++c) {
        cells[c].allTime = MaskHasChannel(status.AllTimeMask, c);
        // In row 2 a 'D' from the daytime mask is overwritten by the shadowband loop that follows.
        // For example, ShadowbandChannels = 3 turns channels 1..3 into 'S' whatever the mask says;
        // channel 0 is never marked, and a count of zero or less marks none.
        if (MaskHasChannel(status.DaytimeMask, c))
            cells[c].lower = 'D';
    }
    // The count comes from the line: only channels 1..31 exist to mark.
    for (int c = 1; c <= status.ShadowbandChannels && c < kChannelCount; ++c)
        cells[c].lower = 'S';
    return cells;
}

std::string ChannelGridRules::Text(const ChannelCells& cells, int row, int column) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return "";
    // For example, column 1 shows "0" and column 32 shows "31"; the corner cell is empty.
    if (row == 0)
        return column == 0 ? "" : std::to_string(column - 1);
    if (column == 0)
        return row == kAllTimeRow ? "A" : "D";
    const ChannelCell& cell = cells[column - 1];
    if (row == kAllTimeRow)
        return cell.allTime ? "A" : "";
    return cell.lower == ' ' ? "" : std::string(1, cell.lower);
}

CellLook ChannelGridRules::Look(const ChannelCells& cells, int row, int column) {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return CellLook::Blank;
    if (row == 0 || column == 0)
        return CellLook::Header;
    const ChannelCell& cell = cells[column - 1];
    if (row == kAllTimeRow)
        return cell.allTime ? CellLook::AllTime : CellLook::Blank;
    switch (cell.lower) {
    case 'D': return CellLook::Daytime;
    case 'S': return CellLook::Shadowband;
    default: return CellLook::Blank;
    }
}

uint32_t ChannelGridRules::Background(CellLook look) {
    switch (look) {
    case CellLook::Header: return 0xE0E0E0;     // light grey, like a header
    case CellLook::AllTime: return 0x9BE59B;    // green: stored day and night
    case CellLook::Daytime: return 0xFFE680;    // sun yellow: stored in daytime only
    case CellLook::Shadowband: return 0x9CC8F0; // blue: the shadowband head's filter channels
    case CellLook::Blank: break;
    }
    // Blank, and any value outside the listed looks, falls back to white.
    return 0xFFFFFF;
}

bool ChannelGridRules::Press(ProfileConfig& config, int row, int column) {
    if (!IsChannelColumn(column) || (row != kAllTimeRow && row != kLowerRow))
        return false;
    int32_t& kind = config.Logging[column - 1];
    // A shadowband channel is set by the shadowband count, not by clicks, so a press leaves it
    // alone and reports no change.
    if (kind == kShadowband)
        return false;
    const int32_t marked = row == kAllTimeRow ? kAllTime : kDaytimeOnly;
    // Pressing the mark already set clears it; otherwise the new kind replaces the old one, which
    // blanks the other row. For example, a "D" channel pressed in row 1 becomes kAllTime.
    kind = kind == marked ? kNotLogged : marked;
    return true;
}

int ChannelGridRules::Key(ProfileConfig& config, int column, char key) {
    // Outside the channel columns the key changes nothing and the selection stays where it is.
    if (!IsChannelColumn(column))
        return column;
    int32_t& kind = config.Logging[column - 1];
    if (kind != kShadowband) {
        if (key == 'a' || key == 'A')
            kind = kAllTime;
        else if (key == 'd' || key == 'D')
            kind = kDaytimeOnly;
        else if (key == ' ')
            kind = kNotLogged;
    }
    // Column kChannelCount is the last channel, so the selection stops there instead of moving
    // into a column past the grid.
    return column < kChannelCount ? column + 1 : column;
}

std::string ChannelGridRules::CounterModeText(int32_t mode) {
    // Negative and too-large modes both take the numeric text, e.g. 15 gives "15: Not defined".
    if (mode >= 0 && mode < kCounterModeCount)
        return kCounterModeTexts[static_cast<size_t>(mode)];
    return std::to_string(mode) + ": Not defined";
}

} // namespace lumlog::app
