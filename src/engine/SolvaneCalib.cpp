// The engine's calibration operations: compile a Calibration Info file, check it against the
// unpacked data and run it over the table, to a text file or to a block of float64 values.
#include "base/BlockIO.h"
#include "base/Notify.h"
#include "engine/Solvane.h"
#include "pel/CalibInfo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lumlog {

namespace {

const char* const kCRLF = "\r\n";
// Bytes of calibrated text staged before they are written (at most; small files stage in their
// whole input block, never less than 64 KiB).
constexpr int64_t kCalibTextStage = int64_t{4} << 20;

// The compiler's or the run's message as an error text: every character below a blank becomes
// CR LF, and the whole text is cut to 255 characters.
std::string ListingText(const std::string& lead, const std::string& listing) {
    std::string s = lead;
    for (unsigned char c : listing) {
        if (c < 32)
            s += kCRLF;
        else
            s += static_cast<char>(c);
    }
    if (s.size() > 255)
        s.resize(255);
    return s;
}

} // namespace

int16_t TSolvane::RunCalibration(NotificationSink* sink, const std::string& calName,
                                 const OutputOptions& options, const std::string& outputName,
                                 CalibRowSink* rows) {
    rowSink_ = rows;
    const int16_t result = RunCalibrationSteps(sink, calName, options, &outputName);
    rowSink_ = nullptr;
    return result;
}

int16_t TSolvane::RunCalibrationToMemory(NotificationSink* sink, const std::string& calName,
                                         const OutputOptions& options) {
    return RunCalibrationSteps(sink, calName, options, nullptr);
}

int16_t TSolvane::RunCalibrationSteps(NotificationSink* sink, const std::string& calName,
                                      const OutputOptions& options, const std::string* outputName) {
    stopRequested_ = false;
    return static_cast<int16_t>(
        RunProtocol(sink, [&]() { CalibrateOnWorker(calName, options, outputName); }));
}

void TSolvane::CalibrateOnWorker(const std::string& calName, const OutputOptions& options,
                                 const std::string* outputName) {
    CheckName(calName);
    if (outputName)
        CheckName(*outputName);
    WorkArea& w = TheWorkArea();
    w.Options = EngineOptionsFrom(options);
    CoreLog("Current Calibration Info File: " + calName);
    CoreLog("Writing Calibrated Output to: " + (outputName ? *outputName : std::string("[memory]")));
    CoreLog("Compiling and Running PEL Program.");
    CoreLog("This may take a while depending on file size, CPU speed, etc.");

    CalibState& calib = w.Calib;
    CompileCalibration(calName, calib, w.Header);

    CalibOutputRequest q;
    q.includeNight = w.Options.IncludeNight;
    q.splitDay = w.Options.SplitDay;
    q.delimiter = static_cast<unsigned char>(w.Options.Delimiter);
    q.lineEnd = '\n';
    q.stop = &stopRequested_;
    if (outputName)
        CalibrateToFile(calib, w.Header, q, *outputName);
    else
        CalibrateToMemory(calib, w.Header, q);
    // The code area goes; the output names and units stay for the queries.
    calib.Code.clear();
    calib.Code.shrink_to_fit();
    CoreLog(std::string("Calibration completed successfully.") + kCRLF);
}

// Reads the Calibration Info file into the input block, compiles it into the code area and
// checks it against the unpacked data.
void TSolvane::CompileCalibration(const std::string& calName, CalibState& calib, const DataHeader& header) {
    calib.Reset();
    try {
        calib.Code.assign(CalibState::kWorkAreaSize, 0);
    } catch (const std::bad_alloc&) {
        throw ESolvaneCalib("ERROR: Not enough memory for Calib Info data.");
    }

    const int32_t n = input_ ? ReadBlockFile(calName, input_.get(), inputCapacity_) : 0;
    if (n < 1) {
        const std::string why = NotRegularFileText(calName);
        throw ESolvaneCalib("ERROR: Read error on PEL Calibration Info file: " + calName +
                            (why.empty() ? std::string() : " (" + why + ")"));
    }
    if (n < inputCapacity_)
        input_[static_cast<size_t>(n)] = 0;

    std::string m = CompileCalibInfo(reinterpret_cast<const char*>(input_.get()), n, '\n', calib);
    if (!m.empty())
        throw ESolvaneCalib(
            ListingText(std::string("ERROR: A PEL syntax error was encountered during compilation: ") + kCRLF,
                        calib.CompileReport.empty() ? m : calib.CompileReport));
    m = ValidCalibInfo(calib, header);
    if (!m.empty())
        throw ESolvaneCalib("ERROR: " + m);
}

namespace {

// The run's failure as the error of the operation; a file being written is abandoned.
[[noreturn]] void ThrowRunFailure(int64_t result, const CalibOutputRequest& q,
                                  BlockWriter* writer = nullptr) {
    std::string message;
    if (result == kCalibStopped)
        message = "Calibration stopped by the user.";
    else
        message.assign(q.buffer, strnlen(q.buffer, static_cast<size_t>(q.bufferSize)));
    if (writer)
        writer->Abandon();
    throw ESolvaneCalib(ListingText(std::string("ERROR: PEL Runtime error occurred:") + kCRLF, message));
}

// The run's result is a byte count, not an error number: the log line says what it counts.
std::string ReturnCodeLine(int64_t result, bool toMemory) {
    const std::string n = std::to_string(result);
    return "PEL Return Code : " + n +
           (toMemory ? " (success: " + n + " bytes of calibrated values in memory)"
                     : " (success: the last " + n + " bytes of the calibrated text go to the file now)");
}

} // namespace

// Float64 rows (time value, cosine of the zenith angle, the outputs) into the calibrated buffer.
void TSolvane::CalibrateToMemory(CalibState& calib, const DataHeader& header, CalibOutputRequest& q) {
    const int outputs = static_cast<int>(calib.OutputNames.size());
    const int64_t values = static_cast<int64_t>(outputs + 2) * (recordCount_ + 1);
    calibCapacity_ = static_cast<int32_t>(std::min<int64_t>(values * 8, INT32_MAX));
    CoreLog("Calibrated output memory: " + std::to_string(values * 8) + " bytes");
    calibBuffer_.reset();
    outputRows_ = 0;
    if (values * 8 > INT32_MAX)
        throw ESolvaneCalib("ERROR: Not enough memory for Calib Output Buffer data.");
    try {
        calibBuffer_ = AllocateBlock<double>(values, "Calib Output Buffer");
    } catch (const ESolvaneMemory&) {
        throw ESolvaneCalib("ERROR: Not enough memory for Calib Output Buffer data.");
    }
    q.textMode = false;
    q.withHeader = false;
    q.buffer = reinterpret_cast<char*>(calibBuffer_.get());
    q.bufferSize = values * 8;
    const int64_t result = WriteCalibratedOutput(calib, header, Table(), q);
    if (result < 0)
        ThrowRunFailure(result, q);
    if (result > 0) {
        outputRows_ = static_cast<int32_t>(result / 8 / (outputs + 2));
        CoreLog("PEL number of output rows: " + std::to_string(outputRows_));
    }
    CoreLog(ReturnCodeLine(result, true));
}

// The calibrated text, staged in the input block and written through to the output file; a
// failed run leaves no output file behind.
void TSolvane::CalibrateToFile(CalibState& calib, const DataHeader& header, CalibOutputRequest& q,
                               const std::string& outputName) {
    BlockWriter writer;
    std::string e = writer.Open(outputName);
    if (!e.empty())
        throw ESolvaneCalib("ERROR: Writing PEL output: " + e);
    q.textMode = true;
    q.withHeader = true;
    q.writeThrough = &writer;
    q.rowSink = rowSink_;
    q.buffer = reinterpret_cast<char*>(input_.get());
    // The text is staged in the front of the input block and written through whenever the stage
    // fills: a stage as large as the block (the data file's size) would keep that much text
    // resident beside the table for nothing.
    q.bufferSize = std::min<int64_t>(inputCapacity_, kCalibTextStage);
    const int64_t result = WriteCalibratedOutput(calib, header, Table(), q);
    if (result < 0)
        ThrowRunFailure(result, q, &writer);
    CoreLog(ReturnCodeLine(result, false));
    char* cursor = q.buffer + result;
    e = writer.Finish(q.buffer, cursor, false);
    if (!e.empty())
        throw ESolvaneCalib("ERROR: Writing PEL output: " + e);
}

int TSolvane::OutputColumnCount() const { return static_cast<int>(calib_.OutputNames.size()); }

std::string TSolvane::OutputColumnName(int i) const {
    return i >= 0 && i < OutputColumnCount() ? calib_.OutputNames[static_cast<size_t>(i)] : std::string();
}

std::string TSolvane::OutputColumnUnit(int i) const {
    return i >= 0 && i < OutputColumnCount() ? calib_.OutputUnits[static_cast<size_t>(i)] : std::string();
}

} // namespace lumlog
