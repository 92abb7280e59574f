// Whole-file reads and buffered block writes for the processing core.
//
// Nothing here throws: every failure is a result plus log lines sent through the current sink.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumlog {

// Bytes read; 0 when the file cannot be opened, is larger than capacity, is empty,
// or cannot be read completely.
int32_t ReadBlockFile(const std::string& name, void* buffer, int32_t capacity);

// 0 on success, otherwise non-zero. Creates (replaces) the file and writes length bytes.
int WriteBlockFile(const std::string& name, const void* buffer, int32_t length);

// One buffered output file. Callers collect text between start and cursor and call FlushIfDue
// after every line with a threshold that leaves room for one more line.
class BlockWriter {
public:
    BlockWriter() = default;
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    ~BlockWriter();

    // Empty on success, "Can't open output file." when the file cannot be created.
    std::string Open(const std::string& name);
    // 0 / -1. When cursor - start >= threshold the pending bytes are written and cursor = start.
    int FlushIfDue(const char* start, char*& cursor, int32_t threshold);
    // Writes pending bytes (unless a failure happened before), closes the file.
    // "File-write error" when that last write failed.
    std::string Finish(const char* start, char*& cursor, bool failedBefore);
    // Closes without writing what is pending.
    void Abandon();
    bool IsOpen() const { return file_ != nullptr; }

    // Test seam: simulates a device that accepts at most this many more bytes (-1: unlimited).
    void SetWriteLimitForTest(long long bytes) { limit_ = bytes; }

private:
    int WriteAll(const char* data, long long n);
    std::FILE* file_ = nullptr;
    long long limit_ = -1;
};

} // namespace lumlog
