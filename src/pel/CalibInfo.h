// Calibration Info programs: the .cal head, the compiled PEL program and its run over the data.
//
// A .cal file is a head (the same keywords, numbers and ranges as a Solar Info head: head model,
// shadowband channels, data columns, unit ID, head ID for MULTIFILTER32, valid-from date), the
// word STANDARD or NONSTANDARD and a PEL program.
#pragma once
#include "base/DataHeader.h"
#include "pel/Pel.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

class BlockWriter;

// Receives the values of the rows as the text is written, so that a second output (a netCDF
// file, say) needs no second run of the program.
class CalibRowSink {
  public:
    virtual ~CalibRowSink() = default;
    // Before the first row: the data's header, the outputs' names and units (PRODUCES order) and
    // the number of rows that follow. False ends the run (message: Why()).
    virtual bool Begin(const DataHeader& header, const std::vector<std::string>& names,
                       const std::vector<std::string>& units, int32_t rows) = 0;
    // One row: its time value, the cosine of the zenith angle, one value per output (NaN where
    // the program marked an error) and the decimals the text shows of each (0 for a whole number).
    // The text shows the time value and the cosine with 5 decimals. False ends the run (message:
    // Why()).
    virtual bool Row(double timeValue, double cosZenith, const double* outputs, const int8_t* decimals) = 0;
    virtual std::string Why() const = 0;
};

// The instrument and period a Calibration Info file is valid for.
struct CalibHead {
    uint8_t HeadModel = 0;
    int16_t ShadowbandChannels = 0;
    int16_t DataColumns = 0;
    int32_t UnitId = 0;
    int32_t HeadId = 0;
    double ValidFrom = 0;
};

// The calibration program state the engine swaps in and out around each operation.
struct CalibState {
    static constexpr int32_t kWorkAreaSize = 65534;  // the code area the engine allocates
    static constexpr int32_t kCompilerShare = 65524; // given to the compiler
    static constexpr int32_t kCodeSpace = 8000;      // code space; the variable space follows
    static constexpr int32_t kMinimumWorkArea = 16000;
    static constexpr int32_t kMessageSize = 800;

    bool Current = false; // a successfully compiled program is held
    CalibHead Head;
    bool Standard = false;
    std::vector<std::string> OutputNames; // PRODUCES column names
    std::vector<std::string> OutputUnits; // their units
    std::vector<uint8_t> Code;            // work area: code space, then variable space
    int32_t RepeatEntry = -1;
    PelErrorTexts Texts;       // replacement texts of the running program
    std::string CompileReport; // whole compiler message of the last failure

    // Forgets the program (the work area stays allocated).
    void Reset();
    const uint8_t* CodeStart() const { return Code.data(); }
    uint8_t* Variables() { return Code.data() + kCodeSpace; }
    int32_t VariableSize() const { return kCompilerShare - kCodeSpace; }
};

// Reads the head and compiles the program of a .cal text into state, whose Code must already be
// the work area (kWorkAreaSize bytes). Returns an empty text on success; otherwise a one-line
// message, with the compiler's whole message left at the start of the work area (and in
// CompileReport) and no program current.
std::string CompileCalibInfo(const char* text, int32_t length, int newline, CalibState& state);

// Empty when the current program fits the unpacked data, else "Invalid CalibInfo:  " + the first
// failing check, or "No CalibInfo!".
std::string ValidCalibInfo(const CalibState& state, const DataHeader& header);

struct CalibOutputRequest {
    bool textMode = true;
    bool withHeader = true;
    BlockWriter* writeThrough = nullptr; // text form: write full buffers to this file
    int lineEnd = '\n';                  // each line ends with CR and this character
    int delimiter = '\t';                // between fields; outside 1..126 a tab
    bool includeNight = true;
    bool splitDay = false;
    char* buffer = nullptr; // staging buffer (text) or the float64 block (binary)
    int64_t bufferSize = 0;
    const std::atomic<bool>* stop = nullptr; // set by the user to end the run (-4)
    CalibRowSink* rowSink = nullptr;         // text form: also receives every row's values
};

constexpr int32_t kCalibRunTimeError = -2;
constexpr int32_t kCalibWriteError = -3;
constexpr int32_t kCalibStopped = -4;

// Runs the program over every row. Returns the number of bytes the buffer holds at the end (with
// write-through: the part not yet written), or -2 (run-time error: "Run-time error = ..." at the
// start of the buffer), -3 (file write failed: its message at the start of the buffer) or -4
// (stopped by the user). Messages left in the buffer end with a zero byte.
int64_t WriteCalibratedOutput(CalibState& state, const DataHeader& header, const ObservationTable& table,
                              const CalibOutputRequest& request);

} // namespace lumlog
