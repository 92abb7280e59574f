#include "engine/Solvane.h"

#include "engine/AsciiOutput.h"
#include "base/BlockIO.h"
#include "base/DateTime.h"
#include "engine/HeaderReport.h"
#include "engine/Unpack.h"
#include "base/FileLock.h"
#include "solar/LocalNoon.h"
#include "solar/SolarPosition.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace lumlog {

namespace {

std::atomic<bool> g_engineBusy{false};
std::mutex g_hookMutex;
WaitFunction g_wait;
std::function<bool(const std::string&)> g_dataLockHook;

const char* const kCRLF = "\r\n";

} // namespace

void FreeBlock::operator()(void* p) const { std::free(p); }

// Allocates a zero-filled block or raises ESolvaneMemory with the block's name.
template <typename T>
Block<T> AllocateBlock(int64_t count, const char* what) {
    if (count < 0 || count > (int64_t{1} << 40))
        throw ESolvaneMemory(what);
    void* p = std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T));
    if (!p)
        throw ESolvaneMemory(what);
    return Block<T>(static_cast<T*>(p));
}
template Block<double> AllocateBlock<double>(int64_t, const char*);

namespace {

// Hands the whole pages of a block that lie before byte `to` back to the system once the bytes are
// no longer needed (the data file as the decoder moves past it); `from` is where an earlier call
// stopped, and the bytes before it are not needed either. The block stays valid and reads as
// zeros there until it is written again. Pages shared with memory before the block are kept.
void ForgetContents(void* block, int64_t from, int64_t to) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first =
        std::max((base + page - 1) / page * page, (base + static_cast<uintptr_t>(from)) / page * page);
    const uintptr_t last = (base + static_cast<uintptr_t>(to)) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace

namespace {

// Makes a read-only file readable for the duration of a read and restores its mode afterwards.
class ReadableForRead {
  public:
    explicit ReadableForRead(const std::string& name) : name_(name) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            mode_ = st.st_mode & 07777;
            if (!(mode_ & S_IRUSR) && ::chmod(name.c_str(), mode_ | S_IRUSR) == 0)
                changed_ = true;
        }
    }
    ~ReadableForRead() {
        if (changed_)
            ::chmod(name_.c_str(), mode_);
    }

  private:
    std::string name_;
    mode_t mode_ = 0;
    bool changed_ = false;
};

} // namespace

WorkArea& TheWorkArea() {
    static WorkArea area;
    return area;
}

TSolvane::TSolvane() { keyChannelText_.clear(); }
TSolvane::~TSolvane() = default;

void TSolvane::SetWaitFunction(WaitFunction wait) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_wait = std::move(wait);
}

bool TSolvane::Busy() { return g_engineBusy.load(); }

void TSolvane::SetDataLockHookForTest(std::function<bool(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_dataLockHook = std::move(hook);
}

void TSolvane::CheckName(const std::string& name) {
    if (name.size() >= 256)
        throw ESolvaneError("File " + name + " longer than 255 characters.");
}

void TSolvane::SwapIn(NotificationSink* sink) {
    sink_ = sink;
    if (sink)
        sink->BusyStarted();
    SetCurrentSink(sink);
    lastError_.clear();
    WorkArea& w = TheWorkArea();
    w.Header = header_;
    w.Options = options_;
    w.DefaultStore = defaultStore_;
    // The current Solar Info is either this object's default store (now copied into the work
    // area) or its parsed record.
    w.Current = solarInfo_ == &defaultStore_ ? &w.DefaultStore : solarInfo_;
    w.Calib = calib_;
}

void TSolvane::SwapOut(NotificationSink* sink) {
    WorkArea& w = TheWorkArea();
    header_ = w.Header;
    options_ = w.Options;
    defaultStore_ = w.DefaultStore;
    if (w.Current == &w.DefaultStore)
        solarInfo_ = &defaultStore_;
    else if (parsed_ && w.Current == parsed_.get())
        solarInfo_ = parsed_.get();
    else
        solarInfo_ = w.Current;
    calib_ = w.Calib;
    if (sink)
        sink->BusyFinished();
    SetCurrentSink(nullptr);
}

int32_t TSolvane::RunProtocol(NotificationSink* sink, const std::function<void()>& steps,
                              const std::function<std::string(const std::string&)>& rewriteIO) {
    bool expected = false;
    if (!g_engineBusy.compare_exchange_strong(expected, true))
        throw ESolvaneCallReentrance();

    std::atomic<bool> finished{false};
    int32_t result = -1;
    auto worker = [&]() {
        SwapIn(sink);
        try {
            steps();
            result = 0;
        } catch (const ESolvaneMemory& e) {
            lastError_ = std::string("Unable to allocate ") + e.what() + " memory";
        } catch (const ESolvaneIO& e) {
            lastError_ = rewriteIO ? rewriteIO(e.what()) : e.what();
        } catch (const ESolvaneError& e) {
            lastError_ = e.what();
        } catch (const std::bad_alloc&) {
            lastError_ = "Unable to allocate memory";
        } catch (const std::exception& e) {
            // A core failure none of the engine's messages covers: still report and finish.
            lastError_ = std::string("Internal error: ") + e.what();
        }
        SwapOut(sink);
        finished.store(true);
    };

    std::thread thread(worker);
    WaitFunction wait;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        wait = g_wait;
    }
    if (wait) {
        try {
            wait([&]() { return finished.load(); });
        } catch (...) {
            // Whatever the caller's event loop raised, the worker is ours to finish.
            thread.join();
            g_engineBusy.store(false);
            throw;
        }
    }
    thread.join();
    g_engineBusy.store(false);
    return result;
}

namespace {

// The largest data file the unpacker takes: the file and 1024 bytes more are held in one block
// addressed by 32-bit counts.
constexpr int64_t kLargestDataFile = INT32_MAX - 1024;

// The size of the data file to unpack; a FIFO, a device or a folder is refused before anything
// is allocated for it, and so is a file that does not exist or cannot be reached (in the system's
// words: no suggestion about the unpack factor can help there) or one too large to unpack.
int64_t DataFileSize(const std::string& name) {
    ReadableForRead readable(name);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        throw ESolvaneUnpack("Unable to open file " + name + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw ESolvaneUnpack(name + " is not a regular file: only a data file can be unpacked.");
    const int64_t size = st.st_size;
    if (size > kLargestDataFile)
        throw ESolvaneUnpack("Unable to unpack file " + name + ": " + std::strerror(EFBIG) + " (" +
                             WithThousands(size) + " bytes; data files of up to " +
                             WithThousands(kLargestDataFile) + " bytes can be unpacked)");
    return size;
}

// Reads the data file into buffer while holding the lock file of its directory (or the test's
// replacement of it). Returns the bytes read.
int32_t ReadUnderDataLock(const std::string& name, uint8_t* buffer, int32_t capacity) {
    CoreLog("Obtaining data lock.");
    const std::string dir = std::filesystem::path(name).parent_path().string();
    const std::string lockPath = (dir.empty() ? std::string(".") : dir) + "/lockDATA.lock";
    std::function<bool(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_dataLockHook;
    }
    KFileLock dataLock;
    bool locked = hook ? hook(lockPath) : dataLock.Acquire(lockPath);
    if (!locked)
        throw ESolvaneUnpack("Failed to lock data directory.");
    int32_t n = 0;
    try {
        ReadableForRead readable(name);
        n = ReadBlockFile(name, buffer, capacity);
        CoreLog("Read: " + WithThousands(n) + " bytes");
    } catch (...) {
        CoreLog("Releasing data lock.");
        throw;
    }
    CoreLog("Releasing data lock.");
    return n;
}

} // namespace

void TSolvane::AllocateUnpackBlocks(int64_t fileSize, int32_t factor) {
    if (factor < 1)
        factor = 1;
    if (fileSize > INT32_MAX - 1024)
        throw ESolvaneMemory("Input");
    int64_t inputCap = fileSize + 1024;
    int64_t tableCap = inputCap * factor;
    if (tableCap > INT32_MAX)
        tableCap = INT32_MAX & ~int64_t{1};
    int32_t textCap = 4096;
    if (inputCap < 65536)
        inputCap = 65536;

    CoreLog("File size:  " + WithThousands(fileSize) + " bytes");
    CoreLog("Allocating input memory:  " + WithThousands(inputCap) + " bytes");
    input_.reset();
    table_.reset();
    text_.reset();
    input_ = AllocateBlock<uint8_t>(inputCap, "Input");
    inputCapacity_ = static_cast<int32_t>(inputCap);
    CoreLog("Allocating unpack memory:  " + WithThousands(tableCap) +
            " bytes (unpack factor: " + std::to_string(factor) + ")");
    table_ = AllocateBlock<int16_t>(tableCap / 2, "Output");
    tableCapacity_ = static_cast<int32_t>(tableCap);
    CoreLog("Allocating buffer memory:  " + WithThousands(textCap) + " bytes");
    text_ = AllocateBlock<char>(textCap, "Buffer");
    textCapacity_ = textCap;
}

bool TSolvane::GrowUnpackTable(int64_t neededBytes) {
    // Doubling keeps the moves few; the part never written does not become resident.
    constexpr int64_t kLargest = INT32_MAX & ~int64_t{1};
    const int64_t want = std::min(std::max(neededBytes, int64_t{tableCapacity_} * 2), kLargest);
    if (neededBytes > kLargest) {
        CoreLog("The unpacked records need more than " + WithThousands(kLargest) + " bytes.");
        return false;
    }
    void* moved = std::realloc(table_.get(), static_cast<size_t>(want));
    if (!moved) {
        CoreLog("Unable to grow the unpack memory to " + WithThousands(want) + " bytes.");
        return false;
    }
    (void)table_.release(); // realloc has freed or kept it as part of `moved`
    table_.reset(static_cast<int16_t*>(moved));
    tableCapacity_ = static_cast<int32_t>(want);
    CoreLog("Growing unpack memory to:  " + WithThousands(want) + " bytes");
    return true;
}

void TSolvane::DecodeInput(int32_t bytesRead) {
    WorkArea& w = TheWorkArea();
    w.Header = DataHeader{};
    // The file's pages go back as the decoder leaves them behind, so that the file and the table it
    // decodes to are not resident together.
    int64_t released = 0;
    auto consumed = [&](int32_t upTo) {
        ForgetContents(input_.get(), released, upTo);
        released = upTo;
    };
    // The unpack factor is a first reservation: records that unpack to more (night records carry
    // few values but fill whole rows) make the table grow instead of failing.
    auto grow = [this](int64_t neededBytes, int16_t*& table, int32_t& capacity) {
        if (!GrowUnpackTable(neededBytes))
            return false;
        table = table_.get();
        capacity = tableCapacity_;
        return true;
    };
    int32_t r =
        UnpackBuffer(w.Header, input_.get(), bytesRead, table_.get(), tableCapacity_, true, consumed, grow);
    if (r == -2)
        throw ESolvaneIO("unpack");
    if (r < 0)
        throw ESolvaneUnpack("Unpack Error Code: " + std::to_string(r) + kCRLF +
                             "Binary XMD input file appears to be damaged, truncated, or is not a binary "
                             "data file." +
                             kCRLF +
                             "Suggestion: Try retrieving the file again.  Use the XMODEM with Checksum "
                             "download protocol.");
    CoreLog("Unpacked data size: " + WithThousands(r) + " bytes");
    ForgetContents(input_.get(), released, bytesRead);

    const DataHeader& h = w.Header;
    recordCount_ = h.RecordCount;
    dataColumns_ = h.DataColumns;
    firstDay_ = h.FirstDay;
    firstSecond_ = h.FirstSecond;
    endDay_ = h.CurrentDay;
    endSecond_ = h.CurrentSecond;
    recordInterval_ = h.RecordInterval;
    unitId_ = static_cast<int16_t>(h.UnitId);
    headId_ = static_cast<int16_t>(h.HeadId);
    // A fresh file starts with the default Solar Info.
    parsed_.reset();
    w.Current = nullptr;
    angleCorrected_ = false;
    UpdateKeyChannel();
}

void TSolvane::UnpackSteps(const std::string& name, int32_t factor) {
    CheckName(name);
    CoreLog("Unpacking file: " + name);
    AllocateUnpackBlocks(DataFileSize(name), factor);
    const int32_t n = ReadUnderDataLock(name, input_.get(), inputCapacity_);
    if (n < 1)
        throw ESolvaneIO("read");
    DecodeInput(n);
}

int32_t TSolvane::Unpack(NotificationSink* sink, const std::string& name, int32_t factor) {
    auto rewrite = [name](const std::string&) {
        return "1. Unable to open/read file " + name + kCRLF + kCRLF +
               "2. suggestion: increase the unpack factor if you suspect the unpacked memory allocation is "
               "too low.";
    };
    return RunProtocol(
        sink, [&]() { UnpackSteps(name, factor); }, rewrite);
}

int32_t TSolvane::DumpASCII(NotificationSink* sink, const std::string& name, const OutputOptions& options) {
    return RunProtocol(sink, [&]() {
        CheckName(name);
        CoreLog("Dumping ASCII output to file: " + name);
        WorkArea& w = TheWorkArea();
        w.Options = EngineOptionsFrom(options);
        if (!table_ || !text_)
            throw ESolvaneASCIIDump("No data file has been unpacked.");
        std::string e = WriteRawAscii(name, w.Options, w.Header, Table(), text_.get(), textCapacity_);
        if (!e.empty())
            throw ESolvaneIO("Unable to create/write file " + name + " (" + e + ")");
        CoreLog(std::string("Dumping ASCII output to file completed.") + kCRLF);
    });
}

void TSolvane::LogHeaderReport() {
    // The report goes to the sink of this object's latest operation.
    std::string report = HeaderReportText(header_);
    NotificationSink* previous = CurrentSink();
    SetCurrentSink(sink_);
    CoreLog(std::string(kCRLF) + report);
    SetCurrentSink(previous);
}

int16_t TSolvane::FileHeaderSummary(const std::string& name, std::string& text) {
    lastError_.clear();
    text.clear();
    uint8_t head[128];
    {
        ReadableForRead readable(name);
        std::string why;
        std::FILE* f = OpenRegularInput(name, &why);
        size_t got = 0;
        if (f) {
            got = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
        }
        if (!f || got < sizeof head) {
            lastError_ = "Unable to open file " + name;
            // A FIFO or a device is refused at once; the reason tells it from a missing file.
            if (!f && why.find("not a regular file") != std::string::npos)
                lastError_ += " (not a regular file)";
            return -1;
        }
    }
    DataHeader local{};
    std::string message;
    int16_t bits = DecodeHeader(local, head, 128, message);
    local.RecordCount = -1;
    local.CurrentDay = 0;
    local.CurrentSecond = 0;
    text = HeaderReportText(local);
    return bits;
}

std::string TSolvane::LastMessage() const { return LastLogLine(); }

double TSolvane::CosZenith(double timeValue) const {
    double d = std::floor(timeValue);
    long s = std::lround((timeValue - d) * 86400.0);
    return std::sin(SolarPosition(static_cast<int32_t>(d), s / 3600.0, header_.Latitude * M_PI / 180.0,
                                  -header_.Longitude * M_PI / 180.0)
                        .elevation);
}

double TSolvane::MeridionalTime(double timeValue, double longitudeWest) {
    return lumlog::MeridionalTime(timeValue, longitudeWest);
}
std::string TSolvane::FormatFixed(int digits, double value) { return lumlog::FormatFixed(digits, value); }
std::string TSolvane::DateText(int32_t dayNumber) { return lumlog::DateText(dayNumber); }

} // namespace lumlog

namespace lumlog {

int16_t TSolvane::LocalNoonReport(NotificationSink* sink, const std::string& outputName, float latitude,
                                  float longitudeEast, int year) {
    // Synchronous, no busy check: the site editor calls it directly.
    NotificationSink* previous = CurrentSink();
    SetCurrentSink(sink);
    lastError_.clear();
    int16_t status = 0;
    if (outputName.size() >= 256) {
        lastError_ = "File " + outputName + " longer than 255 characters.";
    } else if (!std::isfinite(latitude) || std::fabs(latitude) > 90.0f || !std::isfinite(longitudeEast) ||
               std::fabs(longitudeEast) > 180.0f) {
        // A table of a site nowhere on Earth would be all asterisks.
        lastError_ =
            "Latitude must lie between -90 and 90 degrees and longitude between -180 and 180 degrees.";
    } else {
        status = static_cast<int16_t>(
            LocalNoonTable(outputName, 1, 1, year, 12, 31, year, latitude, longitudeEast));
    }
    SetCurrentSink(previous);
    return status;
}

} // namespace lumlog
