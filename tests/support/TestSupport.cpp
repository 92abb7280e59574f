/*
 * Provides the test helpers: temporary directories made unique by process id, a process-wide
 * counter and a random number, and removed recursively on destruction; a notification sink that
 * installs itself as the current sink for its lifetime, then restores the one it replaced, while
 * recording log lines under a mutex and counting busy and progress calls; a shell runner that
 * merges standard error into the captured output; and whole-file binary read and write helpers.
 */
#include "support/TestSupport.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <array>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace lumlog::test {

// The process id keeps separate test processes apart, the atomic counter keeps several directories
// in one process apart, and the random part guards against names a crashed earlier run left
// behind.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("lumlog-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(rd() % 100000));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// Each capture restores the sink it replaced, so nested captures must be destroyed in the reverse
// order of their creation, or a destroyed sink is left installed.
CaptureSink::CaptureSink() : previous_(CurrentSink()) { SetCurrentSink(this); }
CaptureSink::~CaptureSink() { SetCurrentSink(previous_); }

void CaptureSink::LogLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
}
void CaptureSink::BusyStarted() { ++busyStarted; }
void CaptureSink::BusyFinished() { ++busyFinished; }
void CaptureSink::Progress(int32_t position, int32_t maximum) {
    ++progressCalls;
    lastPosition = position;
    lastMaximum = maximum;
}

// Returns a copy taken under the lock, so callers can iterate while other threads keep logging.
std::vector<std::string> CaptureSink::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}
bool CaptureSink::contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& l : lines_)
        if (l == text)
            return true;
    return false;
}
std::string CaptureSink::joined() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    for (auto& l : lines_)
        s += l + "\n";
    return s;
}

CommandResult RunCommand(const std::string& commandLine) {
    CommandResult r;
    // If popen fails, the result keeps status -1 and empty output.
    FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    int st = ::pclose(p);
    // A command killed by a signal gives -1; for example, "exit 3" gives 3.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

CommandResult RunLumlog(const std::string& args) {
#ifdef LUMLOG_BINARY_DIR
    // A build that defines LUMLOG_BINARY_DIR runs its own tool; otherwise the program is looked up
    // on PATH.
    return RunCommand(std::string(LUMLOG_BINARY_DIR) + "/tools/lumlog " + args);
#else
    return RunCommand("lumlog " + args);
#endif
}

// A file that cannot be opened yields an empty vector.
std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
std::string ReadFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
// Truncates any existing file.
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

} // namespace lumlog::test
