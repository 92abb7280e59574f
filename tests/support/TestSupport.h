// Helpers shared by the test programs.
#pragma once
#include "base/Notify.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lumlog::test {

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Collects everything the engine or the core reports; installs itself as the current sink.
class CaptureSink : public NotificationSink {
  public:
    CaptureSink();
    ~CaptureSink() override;
    void LogLine(const std::string& text) override;
    void BusyStarted() override;
    void BusyFinished() override;
    void Progress(int32_t position, int32_t maximum) override;

    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const; // some line equals text
    std::string joined() const;                   // all lines, '\n' after each
    int busyStarted = 0, busyFinished = 0, progressCalls = 0;
    int32_t lastPosition = 0, lastMaximum = 0;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    NotificationSink* previous_;
};

// Runs a shell command line; standard error is folded into the output.
struct CommandResult {
    int status = -1; // exit status, -1 when the command did not exit normally
    std::string output;
};
CommandResult RunCommand(const std::string& commandLine);
// Runs the build's lumlog program with these arguments.
CommandResult RunLumlog(const std::string& args);

std::vector<unsigned char> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void WriteFileText(const std::string& path, const std::string& text);

} // namespace lumlog::test
