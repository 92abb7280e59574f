#include "base/BlockIO.h"

#include "base/Notify.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lumlog {

namespace {
constexpr long kReadPiece = 32768;
constexpr long kWritePiece = 4096;

// Writes n bytes in pieces of at most 4096 bytes; logs and fails at the first short write.
int WritePieces(std::FILE* f, const char* data, long long n, long long* limit) {
    if (n < 0) {
        CoreLog("Internal Error 3455: Incremental write pointer out of range in Blkwrite.");
        return -1;
    }
    char staging[kWritePiece];
    while (n > 0) {
        long piece = n > kWritePiece ? kWritePiece : static_cast<long>(n);
        std::memcpy(staging, data, static_cast<size_t>(piece));
        long allowed = piece;
        if (limit && *limit >= 0 && *limit < allowed)
            allowed = static_cast<long>(*limit);
        size_t written = allowed > 0 ? std::fwrite(staging, 1, static_cast<size_t>(allowed), f) : 0;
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

int32_t ReadBlockFile(const std::string& name, void* buffer, int32_t capacity) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        return 0;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return 0;
    }
    long long size = st.st_size;
    if (size > capacity || size <= 0 || buffer == nullptr) {
        std::fclose(f);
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
            return 0;
        }
        if (static_cast<long>(got) != piece) {
            CoreLog("READ ERROR: Block read count <> read result.");
            std::fclose(f);
            return 0;
        }
        done += piece;
    }
    std::fclose(f);
    return static_cast<int32_t>(size);
}

int WriteBlockFile(const std::string& name, const void* buffer, int32_t length) {
    if (length < 0) {
        CoreLog("Internal Error 3455: Incremental write pointer out of range in Blkwrite.");
        return 1;
    }
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return 1;
    std::setvbuf(f, nullptr, _IONBF, 0);
    int rc = WritePieces(f, static_cast<const char*>(buffer), length, nullptr);
    if (std::fclose(f) != 0 && rc == 0)
        rc = 1;
    return rc == 0 ? 0 : 1;
}

BlockWriter::~BlockWriter() { Abandon(); }

std::string BlockWriter::Open(const std::string& name) {
    Abandon();
    file_ = std::fopen(name.c_str(), "wb");
    if (!file_)
        return "Can't open output file.";
    // Unbuffered: every 4096-byte piece reaches the file system at once, so a full disk shows
    // up as the short write of that piece rather than later at close.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return {};
}

int BlockWriter::WriteAll(const char* data, long long n) {
    if (!file_)
        return -1;
    return WritePieces(file_, data, n, &limit_);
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
    if (file_) {
        if (std::fflush(file_) != 0 && !failedBefore)
            rc = -1;
        std::fclose(file_);
        file_ = nullptr;
    }
    return rc == 0 ? std::string() : std::string("File-write error");
}

void BlockWriter::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

} // namespace lumlog
