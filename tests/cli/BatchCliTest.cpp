// The processing commands over several data files: one child per file, outputs named after the
// inputs, one result line per file, the exit status of the whole run and one progress display.
#include "support/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumlog::test;
namespace fs = std::filesystem;

namespace {

const std::string kLumlog = std::string(LUMLOG_BINARY_DIR) + "/tools/lumlog";

// Standard output and standard error apart.
struct Split {
    int status = -1;
    std::string out, err;
};
Split RunSplit(const TempDir& dir, const std::string& args) {
    const std::string errFile = dir.file("stderr.txt");
    CommandResult r = RunCommand("( " + kLumlog + " " + args + " 2>" + errFile + " )");
    return Split{r.status, r.output, ReadFileText(errFile)};
}

// The first line of a one-file run's error, without the program's prefix.
std::string FirstErrorLine(const std::string& err) {
    std::string line = err.substr(0, err.find_first_of("\r\n"));
    return line.substr(line.find(": ") + 2);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Three good day files, a damaged one, and a Solar Info and a calibration program for them.
struct Archive {
    TempDir dir;
    std::string in, sol, cal;
    std::vector<std::string> files; // a, bad, b, c
    Archive() {
        in = dir.file("in");
        fs::create_directories(in);
        for (const char* name : {"a", "b", "c"}) {
            const std::string seed = std::to_string(name[0]);
            CommandResult s =
                RunLumlog("synth --out " + in + "/" + name + ".xmd --start 2024-06-0" +
                          std::to_string(name[0] - 'a' + 1) +
                          " --days 2 --record 300 --sample 60 --channels 3 --aux 2 --gaps 1 --seed " + seed);
            EXPECT_EQ(s.status, 0) << s.output;
        }
        // A stretch of the record stream overwritten: the records stop decoding half way.
        std::vector<unsigned char> bytes = ReadFileBytes(in + "/b.xmd");
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2),
                  bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 40), 0x77);
        WriteFileBytes(in + "/bad.xmd", bytes);
        sol = dir.file("s.sol");
        cal = dir.file("s.cal");
        EXPECT_EQ(RunLumlog("solinfo " + in + "/a.xmd --out " + sol).status, 0);
        EXPECT_EQ(RunLumlog("pel sample " + in + "/a.xmd --out " + cal).status, 0);
        for (const char* name : {"a", "bad", "b", "c"})
            files.push_back(in + "/" + name + ".xmd");
    }
    std::string Inputs() const {
        std::string s;
        for (const auto& f : files)
            s += f + " ";
        return s;
    }
};

} // namespace

TEST(BatchCli, SeveralFilesGiveTheOneFileOutputsAndABadFileFailsAlone) {
    Archive ar;
    struct Command {
        const char* name;
        std::string extension;
        // The command line for these inputs (a list or one file) and this output.
        std::function<std::string(const std::string&, const std::string&)> line;
    };
    const std::vector<Command> commands = {
        {"unpack", ".txt", [&](auto& in, auto& out) { return "unpack " + in + " --ascii " + out; }},
        {"sol", ".txt", [&](auto& in, auto& out) { return "sol " + in + " " + ar.sol + " --ascii " + out; }},
        {"langley", ".lan",
         [&](auto& in, auto& out) { return "langley " + in + " --sol " + ar.sol + " --out " + out; }},
        {"calibrate", ".txt",
         [&](auto& in, auto& out) {
             return "calibrate " + in + " --sol " + ar.sol + " --cal " + ar.cal + " --out " + out;
         }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        const std::string folder = ar.dir.file(std::string("out-") + c.name);
        const Split batch = RunSplit(ar.dir, c.line(ar.Inputs(), folder) + " -j 2");
        EXPECT_EQ(batch.status, 1) << batch.out << batch.err;
        EXPECT_TRUE(Has(batch.err, "lumlog: 1 of 4 files failed\n")) << batch.err;
        EXPECT_FALSE(fs::exists(folder + "/bad" + c.extension));
        // Each file's engine log as the one-file command prints it.
        EXPECT_TRUE(Has(batch.out, "Unpacking file: " + ar.files[3])) << batch.out;

        for (const std::string& file : ar.files) {
            const std::string stem = fs::path(file).stem().string();
            const std::string one = ar.dir.file(std::string("one-") + c.name + "-" + stem + c.extension);
            const Split single = RunSplit(ar.dir, c.line(file, one) + " -q");
            if (stem == "bad") {
                ASSERT_EQ(single.status, 1) << single.err;
                EXPECT_TRUE(Has(batch.err, "lumlog: " + file + ": " + FirstErrorLine(single.err)))
                    << batch.err << "\none file: " << single.err;
                continue;
            }
            ASSERT_EQ(single.status, 0) << single.err;
            const std::string output = folder + "/" + stem + c.extension;
            EXPECT_TRUE(Has(batch.out, file + ": ok, wrote " + output + "\n")) << batch.out;
            EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(one)) << output;
        }
    }
}

TEST(BatchCli, ExitStatusSummaryAndQuiet) {
    Archive ar;
    const std::string good = ar.files[0] + " " + ar.files[2] + " " + ar.files[3];
    const Split all = RunSplit(ar.dir, "unpack " + good);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(all.err.empty()) << all.err;
    EXPECT_TRUE(Has(all.out, ar.files[2] + ": ok\n")) << all.out; // nothing written
    EXPECT_EQ(all.out.substr(all.out.size() - 13), "3 files done\n");

    const Split quiet =
        RunSplit(ar.dir, "calibrate " + good + " --cal " + ar.cal + " --out " + ar.dir.file("q") + " -q");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_TRUE(fs::exists(ar.dir.file("q/c.txt")));

    // Quiet still names the failures; -j 1 works through the files one after the other.
    const Split bad = RunSplit(ar.dir, "unpack " + ar.Inputs() + "-q -j 1");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(Has(bad.err, "lumlog: " + ar.files[1] + ": ")) << bad.err;
    EXPECT_TRUE(Has(bad.err, "lumlog: 1 of 4 files failed\n")) << bad.err;
}

TEST(BatchCli, OutputNamesAreCheckedBeforeAnyWork) {
    Archive ar;
    fs::create_directories(ar.dir.file("other"));
    fs::copy_file(ar.files[0], ar.dir.file("other/a.xmd"));
    const std::vector<unsigned char> original = ReadFileBytes(ar.files[0]);
    struct Case {
        std::string args, message;
    };
    const std::vector<Case> refused = {
        // Two inputs of one name would write one output.
        {"unpack " + ar.files[0] + " " + ar.dir.file("other/a.xmd") + " --ascii " + ar.dir.file("o"),
         " would both write " + ar.dir.file("o") + "/a.txt"},
        // The dump would replace the data file itself.
        {"unpack " + ar.files[0] + " --ascii " + ar.files[0], "would overwrite the data file " + ar.files[0]},
        // The same file named twice.
        {"langley " + ar.files[0] + " " + ar.dir.file("in/../in/a.xmd") + " --sol " + ar.sol + " --out " +
             ar.dir.file("o"),
         " would both write " + ar.dir.file("o") + "/a.lan"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        const Split r = RunSplit(ar.dir, c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(ar.dir.file("o/a.txt")));
    EXPECT_EQ(ReadFileBytes(ar.files[0]), original);

    // One file into an existing folder: named after the input, and no result line (as one file).
    fs::create_directories(ar.dir.file("reports"));
    const Split one = RunSplit(ar.dir, "langley " + ar.files[3] + " --sol " + ar.sol + " --out " +
                                           ar.dir.file("reports") + " -q");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "");
    EXPECT_TRUE(fs::exists(ar.dir.file("reports/c.lan")));
}

// No output may replace a file the command reads: a data file, the Solar Info or the Calibration
// Info, named as it is or reached through a hard or a symbolic link.
TEST(BatchCli, OutputsNeverReplaceTheFilesTheCommandReads) {
    Archive ar;
    const std::string a = ar.files[0], b = ar.files[2];
    fs::create_directories(ar.dir.file("dump"));
    const std::string solInDump = ar.dir.file("dump/a.txt"); // where the dump of a.xmd would go
    fs::copy_file(ar.sol, solInDump);
    const std::string hardCal = ar.dir.file("hard.txt"), linkSol = ar.dir.file("link.lan"),
                      hardData = ar.dir.file("hard.xmd");
    ASSERT_EQ(::link(ar.cal.c_str(), hardCal.c_str()), 0);
    ASSERT_EQ(::symlink(ar.sol.c_str(), linkSol.c_str()), 0);
    ASSERT_EQ(::link(a.c_str(), hardData.c_str()), 0);
    const std::vector<std::string> read = {a, b, ar.sol, ar.cal, solInDump};
    std::vector<std::vector<unsigned char>> before;
    for (const std::string& f : read)
        before.push_back(ReadFileBytes(f));
    const struct {
        std::string args, message;
    } refused[] = {
        {"calibrate " + a + " --sol " + ar.sol + " --cal " + ar.cal + " --out " + ar.cal,
         "the output of " + a + " would overwrite the Calibration Info file " + ar.cal},
        {"calibrate " + a + " --sol " + ar.sol + " --cal " + ar.cal + " --out " + ar.sol,
         "would overwrite the Solar Info file " + ar.sol},
        {"calibrate " + a + " --cal " + ar.cal + " --out " + hardCal,
         "would overwrite the Calibration Info file " + ar.cal},
        {"langley " + a + " --sol " + ar.sol + " --out " + ar.sol, "would overwrite the Solar Info file"},
        {"langley " + a + " --sol " + ar.sol + " --out " + linkSol, "would overwrite the Solar Info file"},
        {"sol " + a + " " + b + " " + solInDump + " --ascii " + ar.dir.file("dump"),
         "the output of " + a + " would overwrite the Solar Info file " + solInDump},
        {"unpack " + a + " --ascii " + hardData, "would overwrite the data file " + a},
        {"plot solar-day " + a + " --sol " + ar.sol + " --day 2024-06-01 --out " + ar.sol,
         "the output " + ar.sol + " would overwrite the Solar Info file " + ar.sol},
        {"plot solar-day " + a + " --day 2024-06-01 --out " + hardData, "would overwrite the data file " + a},
        {"solinfo " + a + " --out " + a, "the output " + a + " would overwrite the data file " + a},
        {"pel sample " + a + " --out " + hardData, "would overwrite the data file " + a},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        const Split r = RunSplit(ar.dir, c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(ReadFileBytes(read[i]), before[i]) << read[i];
    EXPECT_EQ(ReadFileBytes(hardData), before[0]);
    EXPECT_FALSE(fs::exists(ar.dir.file("dump/b.txt"))); // refused before any work
}

// On a terminal the run shows one display for all files (files done of all, megabytes) on standard
// error and takes it away at the end; the files' own percentages never reach the terminal.
TEST(BatchCli, OneProgressDisplayOnATerminal) {
    Archive ar;
    const std::string out = ar.dir.file("dumps");
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(kLumlog.c_str(), "lumlog", "unpack", ar.files[0].c_str(), ar.files[3].c_str(), "--ascii",
                out.c_str(), "-q", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string screen;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the program has ended
        screen.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
    EXPECT_TRUE(Has(screen, "\r0/2 files, 0 of ")) << screen;
    EXPECT_TRUE(Has(screen, "2/2 files, ")) << screen;
    EXPECT_FALSE(Has(screen, "%")) << screen;
    // The display ends blanked out: the last thing on the line is a carriage return.
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.back(), '\r');
    EXPECT_EQ(screen.find_last_not_of(" \r"), screen.rfind("kB") + 1);
    EXPECT_TRUE(fs::exists(out + "/a.txt") && fs::exists(out + "/c.txt"));
}
