// Calibration Info: reading the head, compiling the program, checking it against the data and
// running it over every row of the observation table.
#include "pel/CalibInfo.h"

#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "base/Notify.h"
#include "solar/SolarInfoLexer.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace lumlog {

void CalibState::Reset() {
    Current = false;
    Head = CalibHead{};
    Standard = false;
    OutputNames.clear();
    OutputUnits.clear();
    RepeatEntry = -1;
    CompileReport.clear();
}

namespace {

struct HeadFault {
    std::string text;
};

// Reads a number that must be an integer; the description files' number messages on failure.
double ReadInteger(InfoLexer& r) {
    std::string_view t;
    if (!r.Next(t))
        throw HeadFault{kInfoEndsWhereNumber};
    InfoNumber n = ParseInfoNumber(t);
    std::string m = InfoNumberMessage(t, n, true);
    if (!m.empty())
        throw HeadFault{m};
    return n.value;
}

// The head: the same keywords, numbers, ranges and messages as the head of a Solar Info file.
CalibHead ReadHead(InfoLexer& r) {
    CalibHead h;
    std::string_view t;
    if (!r.Next(t))
        throw HeadFault{"Empty File."};
    bool separateHead = false;
    if (t == "MULTIFILTER32") {
        h.HeadModel = kMultifilter;
        separateHead = true;
    } else if (t == "MULTIFILTER") {
        h.HeadModel = kMultifilter;
    } else if (t == "PHOTOMETER") {
        h.HeadModel = kPhotometer;
    } else if (t == "RADIOMETER") {
        h.HeadModel = kRadiometer;
    } else {
        throw HeadFault{"Found  \"" + std::string(t) +
                        "\"  ......Expected \"MULTIFILTER32, MULTIFILTER, PHOTOMETER, or RADIOMETER\"."};
    }
    int32_t v = SaturateInfo16(ReadInteger(r));
    if (v < 0 || v > 7)
        throw HeadFault{"The number of shadowband channels must be 0 - 7"};
    h.ShadowbandChannels = static_cast<int16_t>(v);
    v = SaturateInfo16(ReadInteger(r));
    if (v < 1 || v > 64)
        throw HeadFault{"The number of data columns must be 0 < #cols < 65"};
    h.DataColumns = static_cast<int16_t>(v);
    double id = ReadInteger(r);
    if (id < 0 || id > 65535)
        throw HeadFault{"IIllegal UnitID!"};
    h.UnitId = static_cast<int32_t>(id);
    h.HeadId = h.UnitId;
    if (separateHead) {
        id = ReadInteger(r);
        if (id < 0 || id > 65535)
            throw HeadFault{"IIllegal HeadID!"};
        h.HeadId = static_cast<int32_t>(id);
    }
    if (!r.Next(t))
        throw HeadFault{kInfoEndsWhereNumber};
    InfoNumber date = ParseInfoNumber(t);
    if (!date.valid())
        throw HeadFault{"Valid-from date not legal number expression."};
    if (!(date.value >= 32000 && date.value <= 64000))
        throw HeadFault{"Impossible Valid-from date!"};
    h.ValidFrom = date.value;
    return h;
}

} // namespace

std::string CompileCalibInfo(const char* text, int32_t length, int newline, CalibState& state) {
    state.Reset();
    if (!text || length <= 0)
        return "No File!";
    if (static_cast<int64_t>(state.Code.size()) <= 15999)
        return "Inadequate code & variable space to compile!";
    InfoLexer reader(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
    CalibHead head;
    bool standard = false;
    try {
        head = ReadHead(reader);
        std::string_view t;
        if (!reader.Next(t))
            return "Header Error: File ends before \"STANDARD\" or \"NONSTANDARD\".";
        if (t == "STANDARD")
            standard = true;
        else if (t != "NONSTANDARD")
            return "Header Error: Found  \"" + std::string(t) +
                   " ......Expected \"STANDARD\" or \"NONSTANDARD\". (Wrong Info type?)";
    } catch (const HeadFault& f) {
        return "Header Error: " + f.text;
    }

    const auto start = static_cast<int32_t>(reader.Position());
    const int32_t share =
        std::min<int32_t>(static_cast<int32_t>(state.Code.size()), CalibState::kCompilerShare);
    std::fill(state.Code.begin(), state.Code.end(), 0);
    char message[CalibState::kMessageSize];
    ProducesList produces;
    int32_t repeat = CompilePEL(text + start, length - start, newline, state.Code.data(),
                                CalibState::kCodeSpace, state.Code.data() + CalibState::kCodeSpace,
                                share - CalibState::kCodeSpace, message, sizeof message, produces);
    if (repeat < 0) {
        state.CompileReport = message;
        size_t n = std::strlen(message);
        std::memcpy(state.Code.data(), message, n + 1);
        std::string line;
        for (size_t i = 0; i < n && line.size() < 254; ++i) {
            if (static_cast<unsigned char>(message[i]) < 32)
                break;
            line += message[i];
        }
        return line;
    }
    state.Head = head;
    state.Standard = standard;
    for (auto& p : produces) {
        state.OutputNames.push_back(p.Name);
        state.OutputUnits.push_back(p.Unit);
    }
    state.RepeatEntry = repeat;
    state.Current = true;
    return {};
}

std::string ValidCalibInfo(const CalibState& s, const DataHeader& h) {
    if (!s.Current)
        return "No CalibInfo!";
    const char* fault = nullptr;
    if (s.Head.HeadModel != h.HeadModel)
        fault = "Model designation doesn't match . ";
    else if (s.Head.UnitId != h.UnitId)
        fault = "Incorrect Unit  ID Number.";
    else if (s.Head.HeadId != h.HeadId)
        fault = "Incorrect Head ID Number.";
    else if (s.Head.ShadowbandChannels != h.ShadowbandChannels)
        fault = "Number of active shadowband channels doesn't match.";
    else if (s.Head.DataColumns != h.DataColumns)
        fault = "Number of data items (columns) taken doesn't match.";
    else if (h.FirstDay + h.FirstSecond / 86400.0 < s.Head.ValidFrom)
        fault = "Data predates calibration date!";
    else if (s.Standard && static_cast<int>(s.OutputNames.size()) != h.DataColumns)
        fault = "Isn't STANDARD!";
    return fault ? std::string("Invalid CalibInfo:  ") + fault : std::string();
}

namespace {

// Leaves a zero-terminated message at the start of the buffer.
void PutMessage(const CalibOutputRequest& q, const std::string& text) {
    if (!q.buffer || q.bufferSize <= 0)
        return;
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(q.bufferSize - 1));
    std::memcpy(q.buffer, text.data(), n);
    q.buffer[n] = 0;
}

// The cosine of the zenith angle of every row, computed on a thread of its own ahead of the
// rows that read it, at most kAhead rows ahead (a ring of values rather than one per row). Rows
// left out (night rows when skipColumn names the shadowband column) are passed over.
class ZenithAhead {
  public:
    ZenithAhead(const SiteSun& sun, const ObservationTable& table, int32_t day, int32_t second,
                int32_t interval, int skipColumn)
        : sun_(sun), table_(table), day_(day), second_(second), interval_(interval), skip_(skipColumn),
          values_(static_cast<size_t>(kAhead)) {
        if (table.rows >= 4096)
            thread_ = std::thread([this]() { Fill(); });
    }
    ~ZenithAhead() {
        stop_.store(true);
        reading_.fetch_add(1); // wakes the computing thread if it sleeps on a full ring
        reading_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    ZenithAhead(const ZenithAhead&) = delete;
    ZenithAhead& operator=(const ZenithAhead&) = delete;

    // Rows are read in increasing order.
    double At(int32_t row) {
        if (!thread_.joinable()) // a short table: computed on the spot
            return Compute(row);
        reading_.store(row, std::memory_order_release);
        if (row - notified_ >= 256) { // room in the ring for the computing thread
            notified_ = row;
            reading_.notify_one();
        }
        for (;;) {
            const int32_t done = done_.load(std::memory_order_acquire);
            if (row < done)
                break;
            notified_ = row;
            reading_.notify_one();
            done_.wait(done, std::memory_order_acquire);
        }
        return values_[static_cast<size_t>(row % kAhead)];
    }

  private:
    static constexpr int32_t kAhead = 16384;

    double Compute(int32_t row) {
        // Rows are asked for in order: the time steps forward from the last row computed.
        for (; timeRow_ < row; ++timeRow_)
            AdvanceTime(day_, second_, interval_);
        return sun_.CosZenith(day_, second_);
    }
    void Fill() {
        for (int32_t row = 0; row < table_.rows; ++row) {
            if ((row & 255) == 0) {
                done_.store(row, std::memory_order_release);
                done_.notify_one();
                // Sleep while the ring is full: the slot of this row still holds an unread value.
                for (;;) {
                    // The stop flag is set before the reading row changes a last time: read in
                    // this order, a stop is either seen here or ends the wait below.
                    const int32_t reading = reading_.load();
                    if (stop_.load())
                        return;
                    if (row < reading + kAhead - 256)
                        break;
                    reading_.wait(reading);
                }
            }
            if (!(skip_ && table_.at(row, skip_) < 0))
                values_[static_cast<size_t>(row % kAhead)] = Compute(row);
        }
        done_.store(table_.rows, std::memory_order_release);
        done_.notify_one();
    }

    const SiteSun sun_;
    const ObservationTable table_;
    int32_t day_, second_, timeRow_ = 0;
    int32_t notified_ = 0; // the reading row last told to the computing thread
    const int32_t interval_;
    const int skip_;
    std::vector<double> values_;
    std::atomic<int32_t> done_{0}, reading_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

int64_t WriteCalibratedOutput(CalibState& state, const DataHeader& header, const ObservationTable& table,
                              const CalibOutputRequest& q) {
    const char lineEnd = (q.lineEnd >= 1 && q.lineEnd <= 126) ? static_cast<char>(q.lineEnd) : '\r';
    const char delim = (q.delimiter >= 1 && q.delimiter <= 126) ? static_cast<char>(q.delimiter) : '\t';
    char* const start = q.buffer;
    char* const end = q.buffer + q.bufferSize;
    char* cursor = start;

    auto put = [&](const char* text, size_t n) {
        size_t room = static_cast<size_t>(end - cursor);
        n = std::min(n, room);
        std::memcpy(cursor, text, n);
        cursor += n;
    };
    auto putLineEnd = [&]() {
        const char le[2] = {'\r', lineEnd};
        put(le, 2);
    };
    auto runTimeError = [&](int code, int32_t row) {
        cursor = start;
        std::string m = "Run-time error = " + std::to_string(code);
        m += lineEnd;
        m += "Occured at input row = " + std::to_string(row);
        PutMessage(q, m);
        return kCalibRunTimeError;
    };

    if (!state.Current || static_cast<int64_t>(state.Code.size()) < CalibState::kCompilerShare) {
        PutMessage(q, "No CalibInfo!");
        return kCalibRunTimeError;
    }
    if (q.textMode && q.withHeader) {
        put("PRODUCES", 8);
        putLineEnd();
        for (size_t i = 0; i < state.OutputNames.size(); ++i) {
            put(state.OutputNames[i].data(), state.OutputNames[i].size());
            put(" , ", 3);
            put(state.OutputUnits[i].data(), state.OutputUnits[i].size());
            putLineEnd();
        }
        putLineEnd();
    }
    CoreProgress4(0, table.rows, "Writing Calibrated Output...........");

    PelRunContext ctx;
    ctx.code = state.CodeStart();
    ctx.codeSize = CalibState::kCodeSpace;
    ctx.divisor = 4.0;
    ctx.separator = delim;
    ctx.standard = state.Standard;
    ctx.textMode = q.textMode;
    ctx.end = end;
    ctx.cells = table.cells;
    ctx.rows = table.rows;
    ctx.columns = table.columns;
    ctx.variables = state.Variables();
    ctx.variableSize = state.VariableSize();
    ctx.texts = &state.Texts;
    // The program decoded once for the run: the first row runs it from the start, every further
    // row from the REPEAT point. Code the decoder leaves alone runs through RunPEL.
    PelFastProgram fromStart, fromRepeat;
    fromStart.Decode(ctx.code, ctx.codeSize, 0, ctx.variables, ctx.variableSize);
    fromRepeat.Decode(ctx.code, ctx.codeSize, state.RepeatEntry, ctx.variables, ctx.variableSize);

    const double lat = header.Latitude * 3.14159265 / 180.0;
    const double lonEast = -header.Longitude * 3.14159265 / 180.0;
    const int nightColumn = header.FirstShadowbandColumn;
    const bool skipNight =
        header.HasShadowband && !q.includeNight && nightColumn >= 1 && nightColumn <= table.columns;
    int32_t day = header.FirstDay;
    int32_t second = header.FirstSecond;
    const int32_t interval = std::max<int32_t>(header.RecordInterval, 0);
    bool first = true;
    int64_t longestRow = 0;

    // The program runs row after row (it may carry values from one row to the next); the cosine
    // of the zenith angle of every row is computed meanwhile on another core.
    ZenithAhead zenith(SiteSun(lat, lonEast), table, header.FirstDay, header.FirstSecond, interval,
                       skipNight ? nightColumn : 0);

    // The row sink learns the number of rows first (a file with a fixed length), then each row.
    CalibRowSink* const rowSink = q.textMode ? q.rowSink : nullptr;
    std::vector<double> rowValues;
    std::vector<int8_t> rowDecimals;
    if (rowSink) {
        int32_t rows = 0;
        for (int32_t row = 0; row < table.rows; ++row)
            rows += skipNight && table.at(row, nightColumn) < 0 ? 0 : 1;
        if (!rowSink->Begin(header, state.OutputNames, state.OutputUnits, rows)) {
            PutMessage(q, rowSink->Why());
            return kCalibWriteError;
        }
        rowValues.assign(state.OutputNames.size(), 0.0);
        rowDecimals.assign(state.OutputNames.size(), 0);
        ctx.values = rowValues.data();
        ctx.valueCount = static_cast<int32_t>(rowValues.size());
        ctx.decimals = rowDecimals.data();
    }

    for (int32_t row = 0; row < table.rows; ++row, AdvanceTime(day, second, interval)) {
        if (skipNight && table.at(row, nightColumn) < 0)
            continue;
        if (rowSink)
            std::fill(rowValues.begin(), rowValues.end(), std::nan(""));
        char* rowStart = cursor;
        const double cosZenith = zenith.At(row);
        if (q.textMode) {
            char tmp[96];
            int n;
            if (q.splitDay) {
                n = FormatFixedTo(tmp, 0, day);
                tmp[n++] = delim;
                n += FormatFixedTo(tmp + n, 5, second / 86400.0);
            } else {
                n = FormatFixedTo(tmp, 5, TimeValue(day, second));
            }
            tmp[n++] = delim;
            n += FormatFixedTo(tmp + n, 5, cosZenith);
            tmp[n++] = delim;
            if (end - cursor <= n)
                return runTimeError(kPelBufferFull, row);
            put(tmp, static_cast<size_t>(n));
        } else {
            if (end - cursor < 16)
                return runTimeError(kPelBufferFull, row);
            double t = TimeValue(day, second);
            std::memcpy(cursor, &t, 8);
            std::memcpy(cursor + 8, &cosZenith, 8);
            cursor += 16;
        }
        ctx.start = first ? 0 : state.RepeatEntry;
        ctx.firstRow = first;
        ctx.row = row;
        ctx.cursor = cursor;
        first = false;
        const PelFastProgram& program = ctx.start == 0 ? fromStart : fromRepeat;
        const int r = program.Ready() ? program.Run(ctx) : RunPEL(ctx);
        cursor = ctx.cursor;
        if (r != 0)
            return runTimeError(r, row);
        if (q.textMode) {
            if (end - cursor < 2)
                return runTimeError(kPelBufferFull, row);
            putLineEnd();
            longestRow = std::max<int64_t>(longestRow, cursor - rowStart);
            if (rowSink &&
                !rowSink->Row(TimeValue(day, second), cosZenith, rowValues.data(), rowDecimals.data())) {
                cursor = start;
                PutMessage(q, rowSink->Why());
                return kCalibWriteError;
            }
            if (q.writeThrough) {
                // Flush while a further row of the longest length seen still fits twice over.
                int64_t reserve = std::max<int64_t>(512, 2 * longestRow);
                int64_t threshold = std::max<int64_t>(1, q.bufferSize - reserve);
                if (q.writeThrough->FlushIfDue(
                        start, cursor, static_cast<int32_t>(std::min<int64_t>(threshold, INT32_MAX))) != 0) {
                    cursor = start;
                    PutMessage(q, "File-write error");
                    return kCalibWriteError;
                }
            }
        }
        if (row % 25 == 0) {
            CoreProgress4(row, table.rows);
            if (q.stop && q.stop->load())
                return kCalibStopped;
        }
    }
    CoreProgress4(table.rows, table.rows);
    return cursor - start;
}

} // namespace lumlog
