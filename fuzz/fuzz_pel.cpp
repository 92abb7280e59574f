// Fuzz target: compile arbitrary text as a Calibration Info program body and run it over a small
// table, in text and in binary form, as the calibration run does.
#include "pel/CalibInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace lumlog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65000)
        return 0;
    // The first byte picks the head's STANDARD flag and the column count; the rest is the program.
    const uint8_t flags = size ? data[0] : 0;
    const int columns = 1 + (flags >> 1) % 4;
    std::string text = "MULTIFILTER 0 " + std::to_string(columns) + " 1 36000 ";
    text += (flags & 1) ? "STANDARD\n" : "NONSTANDARD\n";
    if (size > 1)
        text.append(reinterpret_cast<const char*>(data + 1), size - 1);

    CalibState state;
    state.Code.assign(CalibState::kWorkAreaSize, 0);
    if (!CompileCalibInfo(text.data(), static_cast<int32_t>(text.size()), '\n', state).empty())
        return 0;

    // Five rows with a missing reading and extreme values.
    std::vector<int16_t> cells;
    const int16_t values[] = {0, 4, -32768, 32767, -32767, 100, -4, 8191};
    for (int i = 0; i < 5 * columns; ++i)
        cells.push_back(values[(i * 3 + flags) % 8]);
    ObservationTable table{cells.data(), 5, columns};
    DataHeader header;
    header.DataColumns = static_cast<int16_t>(columns);
    header.FirstDay = 40000;
    header.FirstSecond = 43000;
    header.RecordInterval = 60;
    header.HasShadowband = true;
    header.FirstShadowbandColumn = 1;

    std::vector<uint8_t> saved = state.Code; // the run changes the variables
    std::vector<char> buffer(4096);
    CalibOutputRequest q;
    q.buffer = buffer.data();
    q.bufferSize = static_cast<int64_t>(buffer.size());
    q.includeNight = (flags & 0x40) != 0;
    WriteCalibratedOutput(state, header, table, q);

    state.Code = saved;
    const int outputs = static_cast<int>(state.OutputNames.size());
    std::vector<double> block(static_cast<size_t>((outputs + 2) * 6));
    q.textMode = false;
    q.buffer = reinterpret_cast<char*>(block.data());
    q.bufferSize = static_cast<int64_t>(block.size() * 8);
    WriteCalibratedOutput(state, header, table, q);
    return 0;
}
