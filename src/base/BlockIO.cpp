#include "base/BlockIO.h"

#include "base/Notify.h"
#include "base/TempOutputs.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {

namespace {
constexpr long kReadPiece = 32768;
constexpr long kWritePiece = 1 << 20;

// Writes n bytes straight from the caller's memory in pieces of at most 1 MiB (the file is
// unbuffered, so each piece is one write to the system); logs and fails at the first short write.
int WritePieces(std::FILE* f, const char* data, long long n, long long* limit) {
    if (n < 0) {
        CoreLog("Internal Error 3455: Incremental write pointer out of range in Blkwrite.");
        return -1;
    }
    while (n > 0) {
        long piece = n > kWritePiece ? kWritePiece : static_cast<long>(n);
        long allowed = piece;
        if (limit && *limit >= 0 && *limit < allowed)
            allowed = static_cast<long>(*limit);
        size_t written = allowed > 0 ? std::fwrite(data, 1, static_cast<size_t>(allowed), f) : 0;
        if (limit && *limit >= 0)
            *limit -= static_cast<long long>(written);
        if (written == 0 && std::ferror(f)) {
            CoreLog("INTERNAL ERROR 5339: Disk write error.");
        }
        if (static_cast<long>(written) < piece) {
            CoreLog("Error 201: Output file write error. Unable to finish write operation.");
            CoreLog("      Hint: The output disk may be full or nearly full.");
            return -1;
        }
        data += piece;
        n -= piece;
    }
    return 0;
}
} // namespace

std::FILE* OpenRegularInput(const std::string& name, std::string* why) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever; the mode is
    // checked on the open descriptor, so nothing is read from what is not a regular file.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = "cannot open " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why)
            *why = name + " is not a regular file";
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        if (why)
            *why = "cannot open " + name + ": " + std::strerror(errno);
        ::close(fd);
    }
    return f;
}

std::string NotRegularFileText(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return name + " is not a regular file";
    return {};
}

int32_t ReadBlockFile(const std::string& name, void* buffer, int32_t capacity, std::string* why) {
    std::string reason;
    std::FILE* f = OpenRegularInput(name, &reason);
    if (!f) {
        if (why)
            *why = reason;
        return 0;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        if (why)
            *why = "cannot read " + name;
        return 0;
    }
    long long size = st.st_size;
    if (size > capacity || size <= 0 || buffer == nullptr) {
        std::fclose(f);
        if (why)
            *why = size <= 0 ? name + " is empty" : name + " is too large";
        return 0;
    }
    char* out = static_cast<char*>(buffer);
    long long done = 0;
    while (done < size) {
        long piece = (size - done) > kReadPiece ? kReadPiece : static_cast<long>(size - done);
        size_t got = std::fread(out + done, 1, static_cast<size_t>(piece), f);
        if (got == 0 && std::ferror(f)) {
            CoreLog("READ ERROR: Serious Disk Read Problem.");
            std::fclose(f);
            if (why)
                *why = "cannot read " + name;
            return 0;
        }
        if (static_cast<long>(got) != piece) {
            CoreLog("READ ERROR: Block read count <> read result.");
            std::fclose(f);
            if (why)
                *why = "cannot read " + name;
            return 0;
        }
        done += piece;
    }
    std::fclose(f);
    return static_cast<int32_t>(size);
}

bool BeginOutput(const std::string& name, PendingOutput& out) {
    namespace fs = std::filesystem;
    DiscardOutput(out);
    out.finalName = name;
    struct stat st {};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: renaming over it would replace the device node itself.
        out.file = std::fopen(name.c_str(), "wb");
        return out.file != nullptr;
    }
    if (exists && ::access(name.c_str(), W_OK) != 0)
        return false; // a write-protected file stays as it is
    std::error_code ec;
    if (fs::is_symlink(name, ec)) {
        // The file behind a symbolic link is replaced; the link stays.
        fs::path real = fs::weakly_canonical(name, ec);
        if (!ec)
            out.finalName = real.string();
    }
    const fs::path target(out.finalName);
    const std::string dir = target.parent_path().string();
    RemoveStaleTemporariesOnce(dir);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Hidden and ending in .tmp: the data-file lists pass over an interrupted write.
        std::string temp = (dir.empty() ? std::string() : dir + "/") + "." + target.filename().string() +
                           "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        // Noted before it exists, so that a signal never finds the file unknown. The name holds
        // this process's ID: no other living process can own a file of that name.
        const int slot = RegisterTemporary(temp);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            ForgetTemporary(slot);
            if (error == EEXIST)
                continue;
            break;
        }
        if (exists)
            ::fchmod(fd, st.st_mode & 07777);
        out.file = ::fdopen(fd, "wb");
        if (!out.file) {
            ::close(fd);
            ::unlink(temp.c_str());
            ForgetTemporary(slot);
            break;
        }
        out.tempName = temp;
        out.slot = slot;
        return true;
    }
    // No temporary file can be made beside the target (a folder that takes no new names, a name
    // at the length limit): the file is written in place as before.
    out.finalName = name;
    out.file = std::fopen(name.c_str(), "wb");
    return out.file != nullptr;
}

bool CommitOutput(PendingOutput& out) {
    if (!out.file)
        return false;
    bool ok = std::fflush(out.file) == 0;
    ok = std::fclose(out.file) == 0 && ok;
    out.file = nullptr;
    if (!out.tempName.empty()) {
        if (ok && std::rename(out.tempName.c_str(), out.finalName.c_str()) != 0)
            ok = false;
        if (!ok)
            ::unlink(out.tempName.c_str());
        out.tempName.clear();
    }
    ForgetTemporary(out.slot);
    out.slot = -1;
    return ok;
}

void DiscardOutput(PendingOutput& out) {
    if (out.file) {
        std::fclose(out.file);
        out.file = nullptr;
    }
    if (!out.tempName.empty()) {
        ::unlink(out.tempName.c_str());
        out.tempName.clear();
    }
    ForgetTemporary(out.slot);
    out.slot = -1;
}

int WriteBlockFile(const std::string& name, const void* buffer, int32_t length) {
    if (length < 0) {
        CoreLog("Internal Error 3455: Incremental write pointer out of range in Blkwrite.");
        return 1;
    }
    PendingOutput out;
    if (!BeginOutput(name, out))
        return 1;
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    if (WritePieces(out.file, static_cast<const char*>(buffer), length, nullptr) != 0) {
        DiscardOutput(out);
        return 1;
    }
    return CommitOutput(out) ? 0 : 1;
}

BlockWriter::~BlockWriter() { Abandon(); }

std::string BlockWriter::Open(const std::string& name) {
    Abandon();
    if (!BeginOutput(name, out_))
        return "Can't open output file.";
    // Unbuffered: every piece reaches the file system at once, so a full disk shows
    // up as the short write of that piece rather than later at close.
    std::setvbuf(out_.file, nullptr, _IONBF, 0);
    return {};
}

int BlockWriter::WriteAll(const char* data, long long n) {
    if (!out_.file)
        return -1;
    return WritePieces(out_.file, data, n, &limit_);
}

int BlockWriter::FlushIfDue(const char* start, char*& cursor, int32_t threshold) {
    long long pending = cursor - start;
    if (pending < threshold)
        return 0;
    int rc = WriteAll(start, pending);
    cursor = const_cast<char*>(start);
    return rc;
}

std::string BlockWriter::Finish(const char* start, char*& cursor, bool failedBefore) {
    int rc = 0;
    if (!failedBefore)
        rc = FlushIfDue(start, cursor, 0);
    if (rc != 0 || failedBefore)
        DiscardOutput(out_);
    else if (out_.file && !CommitOutput(out_))
        rc = -1;
    return rc == 0 && !failedBefore ? std::string() : std::string("File-write error");
}

void BlockWriter::Abandon() { DiscardOutput(out_); }

} // namespace lumlog
