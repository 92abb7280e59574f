// Several data files in one processing command (a station's archive of day files).
//
// The engine runs one operation at a time in a process (one busy flag and one work area for the
// whole process), so files are worked on side by side in child processes: each child is exactly
// the one-file command on its file, with its own engine. The parent shows one progress display
// for the whole run on standard error (on a terminal), prints each file's log and result line as
// the file finishes, and ends with a summary.
#pragma once
#include "Commands.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumlog::cli {

struct BatchItem {
    std::string input;
    std::string output; // empty: the command writes no file for it
};

// True when the output option names a folder for the outputs: several inputs, a value ending in
// '/', or an existing folder.
bool OutputIsFolder(const std::string& output, size_t inputs);

// A file a command reads: a data file, the Solar Info or the Calibration Info. kind names it in
// messages ("data file", "Solar Info file", "Calibration Info file").
struct InputFile {
    std::string kind, path;
};

// The input that writing `output` would replace, or nullptr. The same file is found by its name
// (made absolute, links followed) and by its identity (device and inode), so that a hard link or a
// symbolic link to an input counts as that input.
const InputFile* OverwrittenInput(const std::string& output, const std::vector<InputFile>& inputs);

// For the commands with one output: false (the reason told, exit status 2) when the output is one
// of the inputs.
bool OutputSparesInputs(const std::string& output, const std::vector<InputFile>& inputs);

// The items for these inputs. With a folder output each output is named after its input with the
// command's extension (`a/b/day001.xmd` -> `FOLDER/day001.txt`) and the folder is created;
// otherwise the output is used as it stands (one input). Refuses (message in `error`) two inputs
// that would write the same output and an output that is one of the inputs or of the other files
// the command reads (`others`: the Solar Info, the Calibration Info).
bool PlanOutputs(const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& extension, std::vector<BatchItem>& items, std::string& error,
                 const std::vector<InputFile>& others = {});

struct BatchOptions {
    int jobs = 0;       // files worked on at the same time; 0 = one per core
    bool quiet = false; // no logs and no result lines for files that succeed
    int steps = 1;      // engine operations per file, for the progress display
};

// Runs runOne(item) for every item, each in a child process (runOne reports failure through
// ExitCode() and its messages on standard error, as the one-file command does). Returns the exit
// status of the whole run: 0 when every file succeeded, else the highest status of a failed file.
int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options,
             const std::function<void(const BatchItem&)>& runOne);

// A processing command over its inputs: one input in this process, exactly as the one-file
// command (its output named after it when the output option names a folder); several through
// RunBatch. A refused output plan (see PlanOutputs) exits with status 2 before any work. Sets
// ExitCode().
void RunOverFiles(const std::vector<std::string>& inputs, const std::string& output,
                  const std::string& extension, const BatchOptions& options,
                  const std::function<void(const BatchItem&)>& runOne,
                  const std::vector<InputFile>& others = {});

// "-j,--jobs N" of the commands that take several files.
void AddJobsOption(CLI::App* cmd, int& jobs);

// The write end of the progress channel to the parent in a child of RunBatch, -1 otherwise.
int& BatchProgressFd();
// In a child of RunBatch: tells the parent that an engine operation started ('S') or how far it
// has come ('P', position of maximum). Does nothing elsewhere.
void SendBatchProgress(char kind, int32_t position, int32_t maximum);

} // namespace lumlog::cli
