#include "Batch.h"
#include "base/TempOutputs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <numeric>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumlog::cli {

namespace fs = std::filesystem;

int& BatchProgressFd() {
    static int fd = -1;
    return fd;
}

bool OutputIsFolder(const std::string& output, size_t inputs) {
    if (output.empty())
        return false;
    if (inputs > 1 || output.back() == '/')
        return true;
    std::error_code ec;
    return fs::is_directory(output, ec);
}

namespace {

// The name made absolute with links followed as far as the path exists, for comparing names.
std::string NormalName(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

} // namespace

const InputFile* OverwrittenInput(const std::string& output, const std::vector<InputFile>& inputs) {
    const std::string name = NormalName(output);
    struct stat out {};
    const bool exists = ::stat(output.c_str(), &out) == 0;
    for (const InputFile& in : inputs) {
        if (NormalName(in.path) == name)
            return &in;
        struct stat st {};
        if (exists && ::stat(in.path.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
            return &in;
    }
    return nullptr;
}

bool OutputSparesInputs(const std::string& output, const std::vector<InputFile>& inputs) {
    if (const InputFile* in = OverwrittenInput(output, inputs)) {
        std::cerr << "lumlog: the output " << output << " would overwrite the " << in->kind << " " << in->path
                  << "\n";
        ExitCode() = 2;
        return false;
    }
    return true;
}

bool PlanOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& extension, std::vector<BatchItem>& items, std::string& error,
                 const std::vector<InputFile>& others) {
    items.clear();
    const bool folder = OutputIsFolder(output, inputs.size());
    if (folder) {
        std::error_code ec;
        fs::create_directories(output, ec);
        if (!fs::is_directory(output, ec)) {
            error = "cannot create the output folder " + output;
            return false;
        }
    }
    std::vector<InputFile> read; // every file the command reads
    for (const std::string& in : inputs)
        read.push_back(InputFile{"data file", in});
    read.insert(read.end(), others.begin(), others.end());
    std::map<std::string, std::string> writer; // normal form of an output -> the input writing it
    for (const std::string& in : inputs) {
        BatchItem item{in, output};
        if (folder) {
            const std::string name = fs::path(in).stem().string() + extension;
            item.output = (fs::path(output) / name).string();
        }
        if (!item.output.empty()) {
            if (const InputFile* overwritten = OverwrittenInput(item.output, read)) {
                error = "the output of " + in + " would overwrite the " + overwritten->kind + " " +
                        overwritten->path;
                return false;
            }
            auto [it, fresh] = writer.emplace(NormalName(item.output), in);
            if (!fresh) {
                error = it->second + " and " + in + " would both write " + item.output;
                return false;
            }
        }
        items.push_back(std::move(item));
    }
    return true;
}

void AddJobsOption(CLI::App* cmd, int& jobs) {
    cmd->add_option("-j,--jobs", jobs,
                    "With several files: files worked on at the same time (default: one per core)")
        ->check(CLI::Range(1, 64));
}

namespace {

// One child's progress message: 'S' (an engine operation started) or 'P' (position of maximum).
struct ProgressMessage {
    char kind;
    int32_t position;
    int32_t maximum;
};

int Cores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string ReadAll(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// CR LF and lone CR become plain line ends; a missing last line end is added.
std::string Lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

// The child's own error text without the program's prefix ("lumlog: ", "lumlog calibrate: ") and
// without the blank lines inside the engine's messages.
std::string ErrorText(const std::string& stderrText) {
    const std::string text = Lines(stderrText);
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(": ");
        if (line.rfind("lumlog", 0) == 0 && colon != std::string::npos &&
            std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), ' ') <= 1)
            line.erase(0, colon + 2);
        if (line.empty())
            continue;
        out += (out.empty() ? "" : "\n") + line;
    }
    return out;
}

class BatchProgress {
  public:
    BatchProgress(size_t files, int64_t bytes) : files_(files), bytes_(bytes), tty_(::isatty(2) != 0) {}
    void Show(size_t done, double bytesDone) {
        if (!tty_)
            return;
        char text[128];
        if (bytes_ >= 1000000)
            std::snprintf(text, sizeof text, "%zu/%zu files, %.1f of %.1f MB", done, files_, bytesDone / 1e6,
                          static_cast<double>(bytes_) / 1e6);
        else
            std::snprintf(text, sizeof text, "%zu/%zu files, %.0f of %.0f kB", done, files_, bytesDone / 1e3,
                          static_cast<double>(bytes_) / 1e3);
        if (shown_ == text)
            return;
        std::string line = "\r" + std::string(text);
        if (shown_.size() > std::strlen(text))
            line += std::string(shown_.size() - std::strlen(text), ' ');
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        shown_ = text;
    }
    // Takes the display away before other text is printed.
    void Clear() {
        if (!tty_ || shown_.empty())
            return;
        std::fprintf(stderr, "\r%s\r", std::string(shown_.size(), ' ').c_str());
        std::fflush(stderr);
        shown_.clear();
    }

  private:
    size_t files_;
    int64_t bytes_;
    bool tty_;
    std::string shown_;
};

struct Child {
    size_t index = 0;
    pid_t pid = -1;
    int progress = -1; // read end of the progress pipe
    int out = -1;      // the child's standard output and error, kept in memory files
    int err = -1;
    std::string pending; // partial progress messages
    int started = 0;     // engine operations started
    double fraction = 0; // of the file's work, never falling
};

int MemoryFile(const char* name) {
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        std::FILE* f = std::tmpfile(); // kernels without memory files
        fd = f ? ::dup(::fileno(f)) : -1;
        if (f)
            std::fclose(f);
    }
    return fd;
}

[[noreturn]] void RunChild(const BatchItem& item, pid_t parent, int progressFd, int out, int err,
                           const std::function<void(const BatchItem&)>& runOne) {
    // A file's work ends with the run: when the parent is gone (killed, even by SIGKILL) the child
    // is stopped by SIGTERM, whose handler removes the output it was writing.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::raise(SIGTERM);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    BatchProgressFd() = progressFd;
    ExitCode() = 0;
    try {
        runOne(item);
    } catch (const std::exception& e) {
        std::cerr << "lumlog: " << e.what() << "\n";
        ExitCode() = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(ExitCode());
}

// The exit status of a finished child and, when it failed, why: the signal that stopped it, else
// its own error text, else its exit status.
int FileStatus(int waitStatus, const std::string& errText, std::string& why) {
    int code = 0;
    if (WIFEXITED(waitStatus)) {
        code = WEXITSTATUS(waitStatus);
    } else {
        code = 1;
        why = "stopped by signal " + std::to_string(WTERMSIG(waitStatus));
    }
    if (code != 0 && why.empty())
        why = ErrorText(errText);
    if (code != 0 && why.empty())
        why = "failed (exit status " + std::to_string(code) + ")";
    return code;
}

// Takes the progress messages a child sent (data: what one read got) into the file's part of the
// work done, which never falls. 'S' marks the start of one of the file's engine operations (steps
// in all), 'P' how far the current one has come.
void TakeProgress(Child& c, const char* data, size_t size, int steps) {
    c.pending.append(data, size);
    size_t at = 0;
    while (c.pending.size() - at >= sizeof(ProgressMessage)) {
        ProgressMessage m;
        std::memcpy(&m, c.pending.data() + at, sizeof m);
        at += sizeof m;
        double f = c.fraction;
        if (m.kind == 'S')
            f = static_cast<double>(c.started++) / steps;
        else if (m.kind == 'P' && m.maximum > 0)
            f = (std::max(0, c.started - 1) + std::clamp(double(m.position) / m.maximum, 0.0, 1.0)) / steps;
        c.fraction = std::clamp(std::max(c.fraction, f), 0.0, 1.0);
    }
    c.pending.erase(0, at);
}

// The size of each input for the progress display (0 for what is not a regular file).
std::vector<int64_t> InputSizes(const std::vector<BatchItem>& items) {
    std::vector<int64_t> sizes;
    for (const BatchItem& item : items) {
        struct stat st {};
        sizes.push_back(::stat(item.input.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0);
    }
    return sizes;
}

// One run of RunBatch: starts a child per file, at most jobs at a time, follows their progress
// channels, reports each file as its child ends and ends with the summary.
class BatchRun {
  public:
    BatchRun(const std::vector<BatchItem>& items, const BatchOptions& options,
             const std::function<void(const BatchItem&)>& runOne);
    int Run();

  private:
    void ShowProgress();
    void StartMore();
    bool Start(size_t index);
    void ServeChildren(const std::vector<pollfd>& fds);
    void EndChild(size_t slot);
    void Finish(Child& c, int waitStatus);
    void ReportFile(const BatchItem& item, int code, const std::string& why, const std::string& out,
                    const std::string& err);

    const std::vector<BatchItem>& items_;
    const BatchOptions& options_;
    const std::function<void(const BatchItem&)>& runOne_;
    const std::vector<int64_t> sizes_;
    const size_t jobs_;
    const int steps_;
    BatchProgress display_;
    std::vector<Child> running_;
    size_t next_ = 0, done_ = 0, failed_ = 0;
    int64_t bytesDone_ = 0;
    int status_ = 0;
};

BatchRun::BatchRun(const std::vector<BatchItem>& items, const BatchOptions& options,
                   const std::function<void(const BatchItem&)>& runOne)
    : items_(items), options_(options), runOne_(runOne), sizes_(InputSizes(items)),
      jobs_(std::min(items.size(), static_cast<size_t>(options.jobs > 0 ? options.jobs : Cores()))),
      steps_(std::max(1, options.steps)),
      display_(items.size(), std::accumulate(sizes_.begin(), sizes_.end(), int64_t{0})) {}

int BatchRun::Run() {
    ShowProgress();
    while (next_ < items_.size() || !running_.empty()) {
        StartMore();
        if (running_.empty())
            continue;
        std::vector<pollfd> fds;
        for (const Child& c : running_)
            fds.push_back(pollfd{c.progress, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ServeChildren(fds);
        ShowProgress();
    }
    display_.Clear();
    if (failed_ > 0)
        std::cerr << "lumlog: " << failed_ << " of " << items_.size() << " files failed\n";
    else if (!options_.quiet)
        std::cout << items_.size() << " files done\n";
    return status_;
}

// The bytes done count each running file's part of the work done.
void BatchRun::ShowProgress() {
    double b = static_cast<double>(bytesDone_);
    for (const Child& c : running_)
        b += c.fraction * static_cast<double>(sizes_[c.index]);
    display_.Show(done_, b);
}

// Starts files until jobs are running or none is left; a file that cannot be started has failed.
void BatchRun::StartMore() {
    while (running_.size() < jobs_ && next_ < items_.size()) {
        const size_t index = next_++;
        if (!Start(index)) {
            display_.Clear();
            ++done_;
            ++failed_;
            status_ = std::max(status_, 1);
            bytesDone_ += sizes_[index];
        }
    }
}

// Starts the child of one file with its memory files for output and its progress channel. False
// (the reason told on standard error) when it cannot be started.
bool BatchRun::Start(size_t index) {
    int pipeFds[2];
    Child c;
    c.index = index;
    c.out = MemoryFile("lumlog-out");
    c.err = MemoryFile("lumlog-err");
    if (c.out < 0 || c.err < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::cerr << "lumlog: cannot start the work on " << items_[index].input << ": "
                  << std::strerror(errno) << "\n";
        if (c.out >= 0)
            ::close(c.out);
        if (c.err >= 0)
            ::close(c.err);
        return false;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        for (const Child& other : running_) // the other children's channels are not ours
            ::close(other.progress);
        RunChild(items_[index], parent, pipeFds[1], c.out, c.err, runOne_);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        std::cerr << "lumlog: cannot start the work on " << items_[index].input << ": "
                  << std::strerror(errno) << "\n";
        ::close(pipeFds[0]);
        ::close(c.out);
        ::close(c.err);
        return false;
    }
    c.pid = pid;
    c.progress = pipeFds[0];
    running_.push_back(std::move(c));
    return true;
}

// Reads the channels poll found ready (fds in the order of running_): progress messages, or the
// end of a child, which closes its channel.
void BatchRun::ServeChildren(const std::vector<pollfd>& fds) {
    for (size_t i = fds.size(); i-- > 0;) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        Child& c = running_[i];
        char buf[4096];
        const ssize_t n = ::read(c.progress, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            TakeProgress(c, buf, static_cast<size_t>(n), steps_);
            continue;
        }
        // The channel closed: the child has ended.
        EndChild(i);
    }
}

void BatchRun::EndChild(size_t slot) {
    Child& c = running_[slot];
    int waitStatus = 0;
    while (::waitpid(c.pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    Finish(c, waitStatus);
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(slot));
}

// Collects what an ended child wrote, closes its descriptors and reports its file.
void BatchRun::Finish(Child& c, int waitStatus) {
    const std::string out = ReadAll(c.out), err = ReadAll(c.err);
    ::close(c.out);
    ::close(c.err);
    ::close(c.progress);
    std::string why;
    const int code = FileStatus(waitStatus, err, why);
    display_.Clear();
    ReportFile(items_[c.index], code, why, out, err);
    ++done_;
    bytesDone_ += sizes_[c.index];
}

// A file's log and result line on standard output (unless quiet), its failure or its warnings on
// standard error.
void BatchRun::ReportFile(const BatchItem& item, int code, const std::string& why, const std::string& out,
                          const std::string& err) {
    if (!options_.quiet) {
        std::cout << Lines(out);
        if (code == 0)
            std::cout << item.input << ": ok" << (item.output.empty() ? "" : ", wrote " + item.output)
                      << "\n";
        std::cout.flush();
    }
    if (code != 0) {
        std::cerr << "lumlog: " << item.input << ": " << why << "\n";
        std::cerr.flush();
        ++failed_;
        status_ = std::max(status_, code);
    } else if (!err.empty()) {
        std::cerr << Lines(err); // warnings of a file that succeeded
    }
}

} // namespace

int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options,
             const std::function<void(const BatchItem&)>& runOne) {
    BatchRun run(items, options, runOne);
    return run.Run();
}

void RunOverFiles(const std::vector<std::string>& inputs, const std::string& output,
                  const std::string& extension, const BatchOptions& options,
                  const std::function<void(const BatchItem&)>& runOne, const std::vector<InputFile>& others) {
    std::vector<BatchItem> items;
    std::string error;
    if (!PlanOutputs(inputs, output, extension, items, error, others)) {
        std::cerr << "lumlog: " << error << "\n";
        ExitCode() = 2;
        return;
    }
    if (items.size() == 1) {
        runOne(items.front());
        return;
    }
    // The output folder is swept once here rather than once in every child.
    if (OutputIsFolder(output, inputs.size()))
        RemoveStaleTemporariesOnce(output);
    ExitCode() = RunBatch(items, options, runOne);
}

void SendBatchProgress(char kind, int32_t position, int32_t maximum) {
    const int fd = BatchProgressFd();
    if (fd < 0)
        return;
    ProgressMessage m{}; // zero-filled, padding included
    m.kind = kind;
    m.position = position;
    m.maximum = maximum;
    ssize_t n;
    do
        n = ::write(fd, &m, sizeof m);
    while (n < 0 && errno == EINTR);
}

} // namespace lumlog::cli
