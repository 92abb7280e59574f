// Whole-file reads and buffered block writes for the processing core.
//
// Nothing here throws: every failure is a result plus log lines sent through the current sink.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumlog {

// Opens an input file for reading without ever waiting: anything but a regular file (a FIFO, a
// device, a folder) is refused at once, before a single byte is read. nullptr on failure, with the
// reason in why when given ("<name> is not a regular file", "cannot open <name>: <reason>").
std::FILE* OpenRegularInput(const std::string& name, std::string* why = nullptr);

// "<name> is not a regular file" when name exists as something else (a FIFO, a device, a folder),
// otherwise "" (a missing file included). For messages that add the reason to a refusal.
std::string NotRegularFileText(const std::string& name);

// Bytes read; 0 when the file cannot be opened, is not a regular file, is larger than capacity,
// is empty, or cannot be read completely (the reason in why when given).
int32_t ReadBlockFile(const std::string& name, void* buffer, int32_t capacity, std::string* why = nullptr);

// 0 on success, otherwise non-zero. Creates (replaces) the file and writes length bytes. The bytes
// go to a temporary file beside it that replaces the file only when complete: a failed write
// leaves no partial file and an existing file as it was. An existing target that is not a regular
// file (a device such as /dev/null, a FIFO) is written in place.
int WriteBlockFile(const std::string& name, const void* buffer, int32_t length);

// An output file being written: under tempName (empty when written in place), renamed to finalName
// when complete.
struct PendingOutput {
    std::FILE* file = nullptr;
    std::string finalName, tempName;
    int slot = -1; // of the temporary file among those a signal removes (TempOutputs.h)
};
// Creates the output file (see WriteBlockFile). False when it cannot be created. The first output
// into a folder in this process removes there the temporary files of writers that no longer exist
// (RemoveStaleTemporariesOnce).
bool BeginOutput(const std::string& name, PendingOutput& out);
// Closes the file and puts it in place. False (and nothing left behind) when the close or the
// rename fails.
bool CommitOutput(PendingOutput& out);
// Closes the file and removes what was written under a temporary name.
void DiscardOutput(PendingOutput& out);

// One buffered output file. Callers collect text between start and cursor and call FlushIfDue
// after every line with a threshold that leaves room for one more line. Like WriteBlockFile it
// writes under a temporary name and puts the file in place only when Finish succeeds; a failure,
// Abandon or destruction before that removes the temporary file.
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
    // Writes pending bytes (unless a failure happened before), closes the file and puts it in
    // place. "File-write error" when that last write, the close or the rename failed, or when a
    // failure happened before (the file is then discarded).
    std::string Finish(const char* start, char*& cursor, bool failedBefore);
    // Closes without writing what is pending and discards the file.
    void Abandon();
    bool IsOpen() const { return out_.file != nullptr; }

    // Test seam: simulates a device that accepts at most this many more bytes (-1: unlimited).
    void SetWriteLimitForTest(long long bytes) { limit_ = bytes; }

  private:
    int WriteAll(const char* data, long long n);
    PendingOutput out_;
    long long limit_ = -1;
};

} // namespace lumlog
