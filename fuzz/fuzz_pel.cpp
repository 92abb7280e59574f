// Fuzz target: compile arbitrary text as a Calibration Info program body and run it over a small
// table, in text and in binary form, as the calibration run does. The same file is also opened
// as an integrated program (with a .sol file naming every column) and written back: a program
// that compiles must compile to the same code and outputs after the round trip.
#include "pel/CalibInfo.h"
#include "pel/PelConversion.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace lumlog;

namespace {

// The compiled code without its line marks (they count source lines only), with the outputs.
std::string Meaning(const CalibState& state) {
    std::istringstream in(ListPEL(state.CodeStart(), CalibState::kCodeSpace, state.RepeatEntry,
                                  state.Code.data() + CalibState::kCodeSpace,
                                  CalibState::kCompilerShare - CalibState::kCodeSpace));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line != "LINE")
            out += line + "\n";
    for (size_t i = 0; i < state.OutputNames.size(); ++i)
        out += state.OutputNames[i] + "," + state.OutputUnits[i] + "\n";
    return out + (state.Standard ? "STANDARD" : "NONSTANDARD");
}

void RoundTrip(const std::string& text, int columns, bool compiled, const std::string& meaning) {
    std::string sol = "MULTIFILTER 0 " + std::to_string(columns) + " 1 36000\nLAMBDAS\n";
    ProfileConfig config;
    ApplyShadowbandChannels(config, 0);
    for (int i = 0; i < columns; ++i) {
        sol += "C_" + std::to_string(i + 1) + " " + std::to_string(i) + " -1 -1 NOLANG\n";
        config.Logging[i + 1] = kAllTime;
    }
    sol += "END\n";
    PelConversion conversion;
    if (!conversion.OpenTexts(sol, text, config))
        return;
    std::string sol2, cal2;
    const bool built = conversion.BuildFiles(sol2, cal2);
    if (!compiled)
        return;
    if (!built)
        __builtin_trap(); // a program that compiles is written back
    CalibState again;
    again.Code.assign(CalibState::kWorkAreaSize, 0);
    if (!CompileCalibInfo(cal2.data(), static_cast<int32_t>(cal2.size()), '\n', again).empty() ||
        Meaning(again) != meaning)
        __builtin_trap();
}

} // namespace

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
    const bool compiled =
        CompileCalibInfo(text.data(), static_cast<int32_t>(text.size()), '\n', state).empty();
    RoundTrip(text, columns, compiled, compiled ? Meaning(state) : std::string());
    if (!compiled)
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
