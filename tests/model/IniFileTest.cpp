#include "model/IniFile.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {
struct InstantWaits {
    int waits = 0;
    InstantWaits() {
        KFileLock::SetWaitFunction([this](int) { ++waits; });
    }
    ~InstantWaits() { KFileLock::SetWaitFunction(nullptr); }
};
} // namespace

TEST(KINIFile, WritesPrivateProfileFormatWithFixedNumberFormats) {
    TempDir dir;
    std::string path = dir.file("site.ini");
    {
        KINIFile ini(path);
        ini.WriteInteger("SITE", "LatLonUnit", 2);
        ini.WriteTextFloat("SITE", "Latitude", 45.123456789f);
        ini.WriteTextFloat("SITE", "Altitude", 304.8f);
        ini.WriteFloat("SITE", "TimeZoneOffset", -240);
        ini.WriteFloat("SITE", "Fraction", 36525.541666666666);
        ini.WriteFloat("SITE", "Big", 1e20);
        ini.WriteFloat("SITE", "Small", 1.5e-5);
        ini.WriteBool("INFO", "On", true);
        ini.WriteBool("INFO", "Off", false);
        ini.WriteString("INFO", "Text", "two\r\nlines");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFileText(path),
              "[SITE]\r\nLatLonUnit=2\r\nLatitude=45.12346\r\nAltitude=304.8\r\n"
              "TimeZoneOffset=-240\r\nFraction=36525.5416666667\r\nBig=1E20\r\nSmall=1.5E-5\r\n"
              "\r\n[INFO]\r\nOn=1\r\nOff=0\r\nText=two  lines\r\n");
    // No temporary file is left behind; the lock file stays, empty.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename() != "lockINI.lock" ? 1 : 0;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(std::filesystem::file_size(dir.file("lockINI.lock")), 0u);
}

TEST(KINIFile, ReadsDamagedFilesTheWayTheFormatSays) {
    TempDir dir;
    std::string path = dir.file("x.ini");
    WriteFileText(path, "orphan=1\n"
                        "garbage line without equals\r\n"
                        "[Second]\n"
                        "b=2\n"
                        "=novalue\n"
                        "[first\n"
                        "[FIRST]\n"
                        "a=1\n"
                        "A=ignored, the first one counts\n"
                        "  spaced key  =  spaced value  \n"
                        "[second]\n"
                        "c=3\n"
                        "\x01\x02\xff binary=\xfe\n");
    KINIFile ini(path);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Second", "FIRST"}));
    EXPECT_EQ(ini.ReadString("first", "A", "?"), "1");
    EXPECT_EQ(ini.ReadString("FIRST", "spaced key", "?"), "spaced value");
    EXPECT_EQ(ini.ReadInteger("SECOND", "c", 0), 3); // a repeated section continues the first
    EXPECT_EQ(ini.ReadInteger("second", "b", 0), 2);
    EXPECT_EQ(ini.ReadString("", "orphan", "none"), "1");
    EXPECT_EQ(ini.ReadString("missing", "a", "def"), "def");
    EXPECT_EQ(ini.ReadSection("first"), (std::vector<std::string>{"a", "spaced key"}));
}

TEST(KINIFile, DamageIsNotSpreadByTheNextWrite) {
    // An unterminated section line followed by keys, and a NUL byte in the middle of the file.
    using namespace std::string_literals;
    std::string text = "[SITE]\r\nLatitude=1\r\n[broken\r\nLongitude=2\r\n[INFO]\r\nPhone=5\0"
                       "55\r\nFax=6\r\n"s;
    IniDocument doc;
    doc.LoadFromText(text);
    EXPECT_EQ(doc.ReadSections(), (std::vector<std::string>{"SITE", "INFO"}));
    EXPECT_EQ(doc.ReadString("SITE", "Longitude", ""),
              "2");                                    // the garbage line is skipped, not the keys after it
    EXPECT_EQ(doc.ReadString("INFO", "Fax", ""), "6"); // nothing after the NUL is lost
    doc.WriteString("INFO", "Phone", "7");
    IniDocument again;
    again.LoadFromText(doc.SaveToText());
    EXPECT_EQ(again.ReadSections(), (std::vector<std::string>{"SITE", "INFO"}));
    EXPECT_EQ(again.ReadString("SITE", "Latitude", ""), "1");
    EXPECT_EQ(again.ReadString("INFO", "Fax", ""), "6");
}

TEST(KINIFile, NumbersMissingOrMalformedGiveTheDefault) {
    struct Case {
        const char* text;
        bool intOk;
        int32_t intValue;
        bool floatOk;
        double floatValue;
    };
    const Case cases[] = {
        {"42", true, 42, true, 42},
        {" -7 ", true, -7, true, -7},
        {"+3", true, 3, true, 3},
        {"2147483647", true, 2147483647, true, 2147483647.0},
        {"2147483648", false, 0, true, 2147483648.0}, // beyond 32 bits
        {"99999999999999999999999", false, 0, true, 1e23},
        {"12x", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"1,5", false, 0, false, 0}, // never a decimal comma
        {"1.5", false, 0, true, 1.5},
        {".5", false, 0, true, 0.5},
        {"-1.25E-3", false, 0, true, -0.00125},
        {"1e400", false, 0, false, 0}, // out of range
        {"nan", false, 0, false, 0},
        {"inf", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"1e", false, 0, false, 0},
        {"-", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t i = 0;
        EXPECT_EQ(ini::ParseInteger(c.text, i), c.intOk);
        if (c.intOk) {
            EXPECT_EQ(i, c.intValue);
        }
        double d = 0;
        EXPECT_EQ(ini::ParseFloat(c.text, d), c.floatOk);
        if (c.floatOk) {
            EXPECT_DOUBLE_EQ(d, c.floatValue);
        }

        IniDocument doc;
        doc.LoadFromText(std::string("[S]\nk=") + c.text + "\n");
        EXPECT_EQ(doc.ReadInteger("S", "k", -99), c.intOk ? c.intValue : -99);
        EXPECT_EQ(doc.ReadBool("S", "k", true), c.intOk ? c.intValue != 0 : true);
        EXPECT_DOUBLE_EQ(doc.ReadFloat("S", "k", -99), c.floatOk ? c.floatValue : -99);
        if (c.floatOk && std::fabs(c.floatValue) < 3e38) {
            EXPECT_FLOAT_EQ(doc.ReadTextFloat("S", "k", 0), static_cast<float>(c.floatValue));
        } else {
            EXPECT_THROW(doc.ReadTextFloat("S", "k", 0), EConvertError);
        }
    }
    IniDocument doc;
    EXPECT_FLOAT_EQ(doc.ReadTextFloat("S", "missing", -999), -999);
    doc.LoadFromText("[S]\nk=abc\n");
    try {
        doc.ReadTextFloat("S", "k", 0);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(KINIFile, WritesKeepOrderCommentsAndOtherContent) {
    TempDir dir;
    std::string path = dir.file("jobs.ini");
    WriteFileText(path, "; kept\r\n[b]\r\nx=1\r\ny=2\r\n[a]\r\nz=3\r\n");
    {
        KINIFile ini(path);
        ini.WriteString("B", "X", "changed"); // names compare without regard to case
        ini.WriteString("c", "new", "v");
        ini.EraseSection("a");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadFileText(path), "; kept\r\n\r\n[b]\r\nx=changed\r\ny=2\r\n\r\n[c]\r\nnew=v\r\n");
    // Unflushed changes are dropped with the object.
    {
        KINIFile ini(path);
        ini.WriteString("b", "x", "lost");
    }
    KINIFile ini(path);
    EXPECT_EQ(ini.ReadString("b", "x", ""), "changed");
}

TEST(KINIFile, LockExcludesTheSameDirectoryOnlyAndNamesTheLockFile) {
    TempDir dir;
    InstantWaits waits;
    std::filesystem::create_directory(dir.file("other"));
    KINIFile first(dir.file("phonebook.ini"));
    KINIFile elsewhere(dir.file("other/site.ini")); // another directory: no wait
    EXPECT_EQ(waits.waits, 0);
    try {
        KINIFile second(dir.file("web.ini"));
        FAIL() << "second INI file of the same directory opened";
    } catch (const ELockFailure& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to obtain a lock for the file: " + dir.file("lockINI.lock"));
    }
    EXPECT_EQ(waits.waits, 7);
    first.Close();
    waits.waits = 0;
    KINIFile third(dir.file("web.ini"));
    EXPECT_EQ(waits.waits, 0);
    // A directory that does not exist cannot hold a lock file.
    EXPECT_THROW(KINIFile(dir.file("missing/x.ini")), ELockFailure);
}

TEST(KINIFile, UnreadableFileIsAnErrorNotAnEmptyFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("profile.ini"));
    EXPECT_THROW(KINIFile(dir.file("profile.ini")), std::system_error);
    // and the lock was released with the failure
    InstantWaits waits;
    KINIFile ok(dir.file("site.ini"));
    EXPECT_EQ(waits.waits, 0);
}

TEST(KINIFile, RewriteKeepsPermissions) {
    TempDir dir;
    std::string path = dir.file("lumlog.ini");
    WriteFileText(path, "[LOG]\r\nLog=1\r\n");
    ::chmod(path.c_str(), 0640);
    KINIFile ini(path);
    ini.WriteBool("LOG", "Log", false);
    ini.UpdateFile();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
