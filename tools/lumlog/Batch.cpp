#include "Batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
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

bool PlanOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& extension, std::vector<BatchItem>& items, std::string& error) {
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
    std::map<std::string, std::string> writer; // normal form of an output -> the input writing it
    std::map<std::string, std::string> input;  // normal form of an input -> as given
    auto normal = [](const std::string& path) {
        std::error_code ec;
        fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
        return ec ? fs::absolute(path).lexically_normal().string() : p.string();
    };
    for (const std::string& in : inputs)
        input.emplace(normal(in), in);
    for (const std::string& in : inputs) {
        BatchItem item{in, output};
        if (folder) {
            const std::string name = fs::path(in).stem().string() + extension;
            item.output = (fs::path(output) / name).string();
        }
        if (!item.output.empty()) {
            const std::string key = normal(item.output);
            if (auto it = input.find(key); it != input.end()) {
                error = "the output of " + in + " would overwrite the input file " + it->second;
                return false;
            }
            auto [it, fresh] = writer.emplace(key, in);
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

[[noreturn]] void RunChild(const BatchItem& item, int progressFd, int out, int err,
                           const std::function<void(const BatchItem&)>& runOne) {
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

} // namespace

int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options,
             const std::function<void(const BatchItem&)>& runOne) {
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (const BatchItem& item : items) {
        struct stat st {};
        sizes.push_back(::stat(item.input.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0);
        total += sizes.back();
    }
    const size_t jobs =
        std::min(items.size(), static_cast<size_t>(options.jobs > 0 ? options.jobs : Cores()));
    const int steps = std::max(1, options.steps);
    BatchProgress display(items.size(), total);
    std::vector<Child> running;
    size_t next = 0, done = 0, failed = 0;
    int64_t bytesDone = 0;
    int status = 0;

    auto show = [&]() {
        double b = static_cast<double>(bytesDone);
        for (const Child& c : running)
            b += c.fraction * static_cast<double>(sizes[c.index]);
        display.Show(done, b);
    };

    auto finish = [&](Child& c, int waitStatus) {
        const std::string out = ReadAll(c.out), err = ReadAll(c.err);
        ::close(c.out);
        ::close(c.err);
        ::close(c.progress);
        const BatchItem& item = items[c.index];
        int code = 0;
        std::string why;
        if (WIFEXITED(waitStatus)) {
            code = WEXITSTATUS(waitStatus);
        } else {
            code = 1;
            why = "stopped by signal " + std::to_string(WTERMSIG(waitStatus));
        }
        if (code != 0 && why.empty())
            why = ErrorText(err);
        if (code != 0 && why.empty())
            why = "failed (exit status " + std::to_string(code) + ")";
        display.Clear();
        if (!options.quiet) {
            std::cout << Lines(out);
            if (code == 0)
                std::cout << item.input << ": ok" << (item.output.empty() ? "" : ", wrote " + item.output)
                          << "\n";
            std::cout.flush();
        }
        if (code != 0) {
            std::cerr << "lumlog: " << item.input << ": " << why << "\n";
            std::cerr.flush();
            ++failed;
            status = std::max(status, code);
        } else if (!err.empty()) {
            std::cerr << Lines(err); // warnings of a file that succeeded
        }
        ++done;
        bytesDone += sizes[c.index];
    };

    auto start = [&](size_t index) -> bool {
        int pipeFds[2];
        Child c;
        c.index = index;
        c.out = MemoryFile("lumlog-out");
        c.err = MemoryFile("lumlog-err");
        if (c.out < 0 || c.err < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
            std::cerr << "lumlog: cannot start the work on " << items[index].input << ": "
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
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            for (const Child& other : running) // the other children's channels are not ours
                ::close(other.progress);
            RunChild(items[index], pipeFds[1], c.out, c.err, runOne);
        }
        ::close(pipeFds[1]);
        if (pid < 0) {
            std::cerr << "lumlog: cannot start the work on " << items[index].input << ": "
                      << std::strerror(errno) << "\n";
            ::close(pipeFds[0]);
            ::close(c.out);
            ::close(c.err);
            return false;
        }
        c.pid = pid;
        c.progress = pipeFds[0];
        running.push_back(std::move(c));
        return true;
    };

    show();
    while (next < items.size() || !running.empty()) {
        while (running.size() < jobs && next < items.size()) {
            const size_t index = next++;
            if (!start(index)) {
                display.Clear();
                ++done;
                ++failed;
                status = std::max(status, 1);
                bytesDone += sizes[index];
            }
        }
        if (running.empty())
            continue;
        std::vector<pollfd> fds;
        for (const Child& c : running)
            fds.push_back(pollfd{c.progress, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Child& c = running[i];
            char buf[4096];
            const ssize_t n = ::read(c.progress, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                c.pending.append(buf, static_cast<size_t>(n));
                size_t at = 0;
                while (c.pending.size() - at >= sizeof(ProgressMessage)) {
                    ProgressMessage m;
                    std::memcpy(&m, c.pending.data() + at, sizeof m);
                    at += sizeof m;
                    double f = c.fraction;
                    if (m.kind == 'S')
                        f = static_cast<double>(c.started++) / steps;
                    else if (m.kind == 'P' && m.maximum > 0)
                        f = (std::max(0, c.started - 1) +
                             std::clamp(double(m.position) / m.maximum, 0.0, 1.0)) /
                            steps;
                    c.fraction = std::clamp(std::max(c.fraction, f), 0.0, 1.0);
                }
                c.pending.erase(0, at);
                continue;
            }
            // The channel closed: the child has ended.
            int waitStatus = 0;
            while (::waitpid(c.pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            finish(c, waitStatus);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
        show();
    }
    display.Clear();
    if (failed > 0)
        std::cerr << "lumlog: " << failed << " of " << items.size() << " files failed\n";
    else if (!options.quiet)
        std::cout << items.size() << " files done\n";
    return status;
}

void RunOverFiles(const std::vector<std::string>& inputs, const std::string& output,
                  const std::string& extension, const BatchOptions& options,
                  const std::function<void(const BatchItem&)>& runOne) {
    std::vector<BatchItem> items;
    std::string error;
    if (!PlanOutputs(inputs, output, extension, items, error)) {
        std::cerr << "lumlog: " << error << "\n";
        ExitCode() = 2;
        return;
    }
    if (items.size() == 1) {
        runOne(items.front());
        return;
    }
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
