/*
 * Tests the INI layer at two levels: KINIFile, which holds lockINI.lock in its file's directory
 * while open and writes changes back only on UpdateFile, and IniDocument, the in-memory text that
 * loads, queries, edits and saves INI content. The tests pin the number formats, how damaged or
 * oddly ended lines are read, that text nobody wrote to is saved byte for byte, which names are
 * refused, how Windows-1252 and UTF-8 files are kept, and which leftover temporary files a save
 * clears. Many IniDocument checks reload SaveToText output and compare what a reader sees before
 * and after.
 */
#include "model/IniFile.h"
#include "model/Network.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumlog;
using namespace lumlog::test;

namespace {
// Counts lock waits without sleeping or checking their length, so a refused lock here ends after
// its 7 counted waits.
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
        // WriteTextFloat keeps 7 significant digits: 45.123456789f becomes 45.12346, and 304.8f, a
        // float slightly below 304.8, still prints 304.8.
        ini.WriteTextFloat("SITE", "Latitude", 45.123456789f);
        ini.WriteTextFloat("SITE", "Altitude", 304.8f);
        ini.WriteFloat("SITE", "TimeZoneOffset", -240);
        // WriteFloat keeps up to 15 significant digits: -240 stays -240, 36525.541666666666
        // becomes 36525.5416666667, and 1e20 and 1.5e-5 use an upper-case E with no plus sign or
        // leading exponent zeros.
        ini.WriteFloat("SITE", "Fraction", 36525.541666666666);
        ini.WriteFloat("SITE", "Big", 1e20);
        ini.WriteFloat("SITE", "Small", 1.5e-5);
        ini.WriteBool("INFO", "On", true);
        ini.WriteBool("INFO", "Off", false);
        // CR and LF in a value each become a blank, so the text is stored as two  lines on a
        // single line.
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
    // Lines before any section belong to the empty section name; lines without '=' and a bracket
    // line without its ']' are skipped; section names compare without case and keep the first
    // spelling seen.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Second", "FIRST"}));
    // Within a section the first of two keys differing only in case wins, and blanks around keys
    // and values are trimmed.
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
    // The s suffix keeps the NUL inside the string; a plain literal would end there.
    std::string text = "[SITE]\r\nLatitude=1\r\n[broken\r\nLongitude=2\r\n[INFO]\r\nPhone=5\0"
                       "55\r\nFax=6\r\n"s;
    IniDocument doc;
    doc.LoadFromText(text);
    EXPECT_EQ(doc.ReadSections(), (std::vector<std::string>{"SITE", "INFO"}));
    EXPECT_EQ(doc.ReadString("SITE", "Longitude", ""),
              "2");                                    // the garbage line is skipped, not the keys after it
    EXPECT_EQ(doc.ReadString("INFO", "Fax", ""), "6"); // nothing after the NUL is lost
    // After one write the saved text must read back with the same sections and values: the broken
    // header does not become a section and Fax survives.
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
    // ParseInteger takes an optional sign and surrounding blanks and only values that fit in 32
    // bits; ParseFloat also takes a point and an exponent but rejects a decimal comma,
    // hexadecimal, nan, inf and values beyond double range such as 1e400.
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
        // ReadInteger and ReadFloat fall back to the default for any text their parse rejects, and
        // ReadBool is true for a nonzero integer: for 2147483648 ReadInteger gives -99, ReadBool
        // its default true and ReadFloat 2147483648.
        EXPECT_EQ(doc.ReadInteger("S", "k", -99), c.intOk ? c.intValue : -99);
        EXPECT_EQ(doc.ReadBool("S", "k", true), c.intOk ? c.intValue != 0 : true);
        EXPECT_DOUBLE_EQ(doc.ReadFloat("S", "k", -99), c.floatOk ? c.floatValue : -99);
        // ReadTextFloat throws EConvertError instead whenever present text is rejected by the
        // float parse.
        if (c.floatOk && std::fabs(c.floatValue) < 3e38) {
            EXPECT_FLOAT_EQ(doc.ReadTextFloat("S", "k", 0), static_cast<float>(c.floatValue));
        } else {
            EXPECT_THROW(doc.ReadTextFloat("S", "k", 0), EConvertError);
        }
    }
    IniDocument doc;
    // A missing key is no error: ReadTextFloat returns its default.
    EXPECT_FLOAT_EQ(doc.ReadTextFloat("S", "missing", -999), -999);
    doc.LoadFromText("[S]\nk=abc\n");
    try {
        doc.ReadTextFloat("S", "k", 0);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value: the key k in the section [S]");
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
    // The written key keeps the file's spelling x, the new section goes at the end after a blank
    // line, and EraseSection removed [a] with its key z; the comment line and key order are
    // untouched.
    EXPECT_EQ(ReadFileText(path), "; kept\r\n[b]\r\nx=changed\r\ny=2\r\n\r\n[c]\r\nnew=v\r\n");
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
    // Close releases the directory lock before the object goes away, so the next open in the same
    // directory needs no wait.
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
    // The save goes through a temporary file, yet the file must keep the 0640 mode it had before.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

namespace {
// What a reader sees: every section with its keys and values, in file order.
std::string Seen(const IniDocument& doc) {
    std::string out;
    for (const auto& s : doc.ReadSections()) {
        out += "[" + s + "]";
        for (const auto& k : doc.ReadSection(s))
            out += k + "=" + doc.ReadString(s, k, "?") + ";";
    }
    std::string root = doc.ReadString("", "nngle", "");
    return root.empty() ? out : "nngle=" + root + ";" + out;
}

// Reads text, writes it and reads that again: the reader must see the same both times.
::testing::AssertionResult WrittenReadsBackTheSame(const std::string& text) {
    IniDocument first;
    first.LoadFromText(text);
    IniDocument again;
    again.LoadFromText(first.SaveToText());
    bool same = first.ReadSections() == again.ReadSections();
    for (const auto& s : first.ReadSections()) {
        same = same && first.ReadSection(s) == again.ReadSection(s);
        for (const auto& k : first.ReadSection(s))
            same = same && first.ReadString(s, k, "\x01") == again.ReadString(s, k, "\x01");
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "read " << Seen(first) << " but after a write " << Seen(again);
}

// kBom is the mark these tests put, and sometimes repeat or misplace, at a file's start; kSite is
// a small site file the damage tests alter byte by byte.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kSite = "[SITE]\r\nLatitude=45.5\r\nLongitude=-7.25\r\n\r\n[INFO]\r\nTechContact=Ann\r\n";
} // namespace

TEST(IniDocument, ALoneCarriageReturnEndsALineAndWritingKeepsWhatWasRead) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string text;
        std::string seen;
    };
    // A bracket line broken by CR or LF is no section header, so the keys after it stay where they
    // were: with no section before, Latitude=1 lands among the root keys, which Seen hides; after
    // [A] it shows as [A]x=1;Latitude=1;. A CR inside a key or value ends the line there, so Lati
    // is skipped and tude=1 read, and Latitude=4 then CR 5 reads as 4.
    const Case cases[] = {
        // The fuzz finding: a mark, "[CONF", a lone CR, "nngle=-999", CR LF, ...
        {"unterminated section after a mark", kBom + "[CONF\rnngle=-999\r\n\r[daily]\nEnabled=\n[CHA]=2n",
         "nngle=-999;[daily]Enabled=;[CHA]"},
        {"CR inside the brackets", kBom + "[SITE\r]\r\nLatitude=1\r\n[INFO]\r\nFax=2\r\n", "[INFO]Fax=2;"},
        {"LF inside the brackets", kBom + "[S\nITE]\r\nLatitude=1\r\n[INFO]\r\nFax=2\r\n", "[INFO]Fax=2;"},
        {"CR inside the brackets, no mark", "[A]\r\nx=1\r\n[SITE\r]\r\nLatitude=1\r\n", "[A]x=1;Latitude=1;"},
        {"lone CR line ends throughout", "[SITE]\rLatitude=1\rLongitude=2\r\r[INFO]\rFax=3\r",
         "[SITE]Latitude=1;Longitude=2;[INFO]Fax=3;"},
        {"CR CR LF is two line ends", "[SITE]\r\r\nLatitude=1\r\r\n", "[SITE]Latitude=1;"},
        {"LF CR is two line ends", "[SITE]\n\rLatitude=1\n\r", "[SITE]Latitude=1;"},
        {"CR inside a key", "[SITE]\r\nLati\rtude=1\r\n", "[SITE]tude=1;"},
        {"CR inside a value", "[SITE]\r\nLatitude=4\r5\r\n", "[SITE]Latitude=4;"},
        {"two marks", kBom + kBom + "[SITE]\r\nLatitude=1\r\n", "[SITE]Latitude=1;"},
        {"a mark after a blank", " " + kBom + "[SITE=1]\r\n[INFO]\r\nFax=2\r\n", "[INFO]Fax=2;"},
        {"NUL before a mark", "\0"s + kBom + "[SITE]]Latitude=1\n[INFO]\nFax=2\n", "[INFO]Fax=2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument doc;
        doc.LoadFromText(c.text);
        EXPECT_EQ(Seen(doc), c.seen);
        EXPECT_TRUE(WrittenReadsBackTheSame(c.text));
    }
    // What nobody wrote to is written back byte for byte; a new root key goes before the first
    // section.
    IniDocument doc;
    doc.LoadFromText(cases[0].text);
    // With no write, SaveToText returns the loaded bytes unchanged, damage included.
    EXPECT_EQ(doc.SaveToText(), cases[0].text);
    doc.WriteString("", "root", "1");
    // The new line lands right after nngle=-999 and ends in LF, leaving the lone CR after it as
    // the blank line before [daily].
    EXPECT_EQ(doc.SaveToText(), kBom + "[CONF\rnngle=-999\r\nroot=1\n\r[daily]\nEnabled=\n[CHA]=2n");
}

TEST(IniDocument, StrayBytesInASiteFileNeverChangeWhatTheNextWriteReadsBack) {
    using namespace std::string_literals;
    // Nine bytes that matter to the format: CR, LF, both brackets, '=', ';', NUL, a space and a
    // tab; the s suffix keeps the NUL.
    const std::string stray = "\r\n[]=;\0 \t"s;
    // A table of damages: where, and the bytes put in (or over) the file there.
    struct Damage {
        const char* after; // the damage goes after the first occurrence of this text
        std::string bytes;
        bool overwrite;
    };
    const Damage table[] = {
        {"[SIT", "\r", false},      {"[S", "\n", true},          {"[SITE", "\r", true},
        {"[SITE]", "\r\n[", false}, {"Lat", "]", false},         {"Lat", "=", true},
        {"[", "\0"s, false},        {"Ann", "\r]\r", false},     {"[INFO", "\n\r\n", true},
        {"45", "\r[;=", false},     {"Longitude", " \t", false}, {"[INF", "\r\0=]"s, true},
    };
    // The whole run is done once on kSite and once with kBom in front of it.
    for (const std::string& mark : {std::string(), kBom}) {
        const std::string file = mark + kSite;
        for (const auto& d : table) {
            std::string text = file;
            // Every after text occurs in kSite, so find never gives npos here; an overwrite
            // replaces as many bytes as it puts in.
            size_t at = text.find(d.after) + std::strlen(d.after);
            if (d.overwrite)
                text.replace(at, d.bytes.size(), d.bytes);
            else
                text.insert(at, d.bytes);
            EXPECT_TRUE(WrittenReadsBackTheSame(text)) << "damage after '" << d.after << "'";
        }
        // Every stray byte at every place, put in or over the byte there.
        for (size_t at = 0; at <= file.size(); ++at)
            for (char c : stray) {
                std::string inserted = file;
                inserted.insert(at, 1, c);
                EXPECT_TRUE(WrittenReadsBackTheSame(inserted)) << "byte " << int(c) << " put in at " << at;
                if (at < file.size()) {
                    std::string replaced = file;
                    replaced[at] = c;
                    EXPECT_TRUE(WrittenReadsBackTheSame(replaced)) << "byte " << int(c) << " over " << at;
                }
            }
        // And 300 files with two to four stray bytes each (a fixed sequence of draws).
        std::mt19937 draw(26);
        for (int i = 0; i < 300; ++i) {
            std::string text = file;
            // n is 2 to 4; at may equal text.size(), where only an insert is possible, so that
            // case always inserts.
            for (unsigned n = 2 + draw() % 3; n > 0; --n) {
                size_t at = draw() % (text.size() + 1);
                char c = stray[draw() % stray.size()];
                if (draw() % 2 && at < text.size())
                    text[at] = c;
                else
                    text.insert(at, 1, c);
            }
            EXPECT_TRUE(WrittenReadsBackTheSame(text)) << "damaged file " << i;
        }
    }
}

TEST(IniDocument, TheMarkAndTheFilesLineEndsAreWrittenBack) {
    IniDocument doc;
    doc.LoadFromText(kBom + "[SITE]\nLatitude=1\n");
    doc.WriteString("SITE", "Longitude", "2");
    EXPECT_EQ(doc.SaveToText(), kBom + "[SITE]\nLatitude=1\nLongitude=2\n");
    // Loading replaces the earlier content; this text ends lines in CR LF and has none after its
    // last line.
    doc.LoadFromText("[SITE]\r\nLatitude=1"); // no line end after the last line
    doc.WriteString("INFO", "Fax", "2");
    // The missing line end is added before the new section, and the new lines use the file's CR
    // LF.
    EXPECT_EQ(doc.SaveToText(), "[SITE]\r\nLatitude=1\r\n\r\n[INFO]\r\nFax=2\r\n");
    // A first key whose name begins with the mark's bytes keeps them.
    IniDocument fresh;
    fresh.WriteString("", kBom + "k", "v");
    // The saved text starts with an empty line, so the key's leading bytes are not at the start of
    // the file, and the reload below finds the key with them.
    EXPECT_EQ(fresh.SaveToText(), "\r\n" + kBom + "k=v\r\n");
    IniDocument again;
    again.LoadFromText(fresh.SaveToText());
    EXPECT_EQ(again.ReadString("", kBom + "k", ""), "v");
}

TEST(IniDocument, NamesTheFileCannotHoldAreRefusedWhenStored) {
    using namespace std::string_literals;
    struct Case {
        std::string section, key, message;
    };
    // The messages spell control characters as <CR>, <LF>, <NUL> and <TAB> so they stay printable.
    const Case refused[] = {
        {"SITE\r", "k",
         "The section name 'SITE<CR>' cannot be stored in an INI file: it contains a line break"},
        {"S\nITE", "k",
         "The section name 'S<LF>ITE' cannot be stored in an INI file: it contains a line break"},
        {"S\0"s, "k", "The section name 'S<NUL>' cannot be stored in an INI file: it contains a NUL byte"},
        {"a]b", "k", "The section name 'a]b' cannot be stored in an INI file: it contains ']'"},
        {" SITE", "k",
         "The section name ' SITE' cannot be stored in an INI file: it begins or ends with a blank"},
        {"SITE", "", "The key name '' cannot be stored in an INI file: it is empty"},
        {"SITE", "Lat\r\n",
         "The key name 'Lat<CR><LF>' cannot be stored in an INI file: it contains a line break"},
        {"SITE", "a=b", "The key name 'a=b' cannot be stored in an INI file: it contains '='"},
        {"SITE", ";k",
         "The key name ';k' cannot be stored in an INI file: it begins with a comment character"},
        {"SITE", "#k",
         "The key name '#k' cannot be stored in an INI file: it begins with a comment character"},
        {"SITE", "[k]", "The key name '[k]' cannot be stored in an INI file: it begins with '['"},
        {"SITE", "k\t",
         "The key name 'k<TAB>' cannot be stored in an INI file: it begins or ends with a blank"},
    };
    IniDocument doc;
    doc.LoadFromText(kSite);
    const std::string before = doc.SaveToText();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        try {
            doc.WriteInteger(c.section, c.key, 1);
            ADD_FAILURE() << "stored";
        } catch (const EIniName& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // A refused write throws before changing anything: the document stays unmodified and saves as
    // before.
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.SaveToText(), before);

    // Odd names the file can hold read back as stored.
    const Case held[] = {{"a=b", "x]y", ""}, {";S", "k;", ""}, {"[S", "k[", ""}, {"", "root", ""}};
    for (const auto& c : held)
        doc.WriteString(c.section, c.key, "v");
    IniDocument again;
    again.LoadFromText(doc.SaveToText());
    for (const auto& c : held)
        EXPECT_EQ(again.ReadString(c.section, c.key, "?"), "v") << c.section << " " << c.key;
}

// Files made on the loggers' original desktop platform hold Windows-1252 text.
TEST(IniDocument, Windows1252TextReadsAsItsCharactersAndKeepsItsBytes) {
    const std::string file = "; made elsewhere\r\n[INFO]\r\nTechContact=M\xfcller \xe9t\xe9 \xa7\r\n"
                             "City = Z\xfcrich \r\nNote=\x80 \x93x\x94\r\nOdd=\x81\r\n[Gen\xe8ve]\r\nk=1\r\n";
    IniDocument doc;
    doc.LoadFromText(file);
    // Windows1252() reports how the loaded text was taken; ReadString then returns its single-byte
    // characters as UTF-8.
    EXPECT_TRUE(doc.Windows1252());
    EXPECT_EQ(doc.ReadString("INFO", "TechContact", ""), "Müller été §");
    // Names still match without case, and the blanks around the City value are trimmed on reading.
    EXPECT_EQ(doc.ReadString("info", "CITY", ""), "Zürich");
    EXPECT_EQ(doc.ReadString("INFO", "Note", ""), "€ \u201cx\u201d");
    EXPECT_EQ(doc.ReadSections(), (std::vector<std::string>{"INFO", "Genève"}));
    EXPECT_EQ(doc.ReadInteger("Genève", "k", 0), 1);

    // Writing back what was read changes nothing, not even the blanks around a value.
    for (const char* key : {"TechContact", "City", "Note", "Odd"})
        doc.WriteString("INFO", key, doc.ReadString("INFO", key, ""));
    // This includes Odd, whose single byte reads as U+0081, as checked below, and is written back
    // as that same byte.
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.SaveToText(), file);

    // New text goes in in the file's encoding; a character the code page lacks keeps its value
    // in UTF-8, as does a text whose Windows-1252 bytes would read as UTF-8.
    const struct {
        const char* key;
        std::string value, bytes;
    } written[] = {
        {"TechContact", "Anne-Marie Lefèvre", "Anne-Marie Lef\xe8vre"},
        {"New", "Ŝtelo ☃", "Ŝtelo ☃"},
        {"Tricky", "Ã©", "Ã©"},
        {"Plain", "ascii", "ascii"},
    };
    for (const auto& w : written)
        doc.WriteString("INFO", w.key, w.value);
    const std::string saved = doc.SaveToText();
    // Lefèvre goes in as one byte per character, the other two non-ASCII values stay UTF-8, and
    // new keys are appended to INFO before the [Genève] section.
    EXPECT_EQ(saved, "; made elsewhere\r\n[INFO]\r\nTechContact=Anne-Marie Lef\xe8vre\r\n"
                     "City = Z\xfcrich \r\nNote=\x80 \x93x\x94\r\nOdd=\x81\r\nNew=Ŝtelo ☃\r\nTricky=Ã©\r\n"
                     "Plain=ascii\r\n[Gen\xe8ve]\r\nk=1\r\n");
    IniDocument again;
    again.LoadFromText(saved);
    // The reload reads every written value as given, so single-byte and UTF-8 text mixed in one
    // file lose nothing.
    for (const auto& w : written)
        EXPECT_EQ(again.ReadString("INFO", w.key, ""), w.value) << w.key;
    EXPECT_EQ(again.ReadString("INFO", "Odd", ""), "\u0081");

    // A UTF-8 file stays UTF-8.
    IniDocument utf8;
    utf8.LoadFromText("[INFO]\r\nTechContact=Müller\r\n");
    EXPECT_FALSE(utf8.Windows1252());
    utf8.WriteString("INFO", "City", "Zürich");
    EXPECT_EQ(utf8.SaveToText(), "[INFO]\r\nTechContact=Müller\r\nCity=Zürich\r\n");
}

TEST(KINIFile, UnreadableNumbersNameTheirKeySectionAndFile) {
    TempDir dir;
    const std::string path = dir.file("site.ini");
    WriteFileText(path, "[SITE]\r\nLatitude=\r\nAltitude=12,5\r\n");
    KINIFile ini(path);
    // An empty value and a decimal comma both throw; KINIFile's message is IniDocument's with the
    // file path added after of.
    for (const auto& [key, value] : {std::pair{"Latitude", ""}, std::pair{"Altitude", "12,5"}}) {
        try {
            ini.ReadTextFloat("SITE", key, 0);
            ADD_FAILURE() << key;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(value) + "' is not a valid floating point value: the key " +
                                    key + " in the section [SITE] of " + path);
        }
    }
}

// On a folder shared by computers whose locks do not reach each other, a writer's temporary file
// is its own, and only files that can no longer be in use are cleared away.
TEST(KINIFile, TemporaryFilesBelongToTheirWriter) {
    TempDir dir;
    const std::string path = dir.file("phonebook.ini");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string pid = std::to_string(::getpid());
    // Two names from one process differ, so each save gets its own; the name starts with a dot and
    // the file's name, carries .<pid>- and ends in .tmp.
    const std::string first = TemporaryPathFor(path), second = TemporaryPathFor(path);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir.file(".phonebook.ini."), 0), 0u) << first;
    EXPECT_NE(first.find("." + pid + "-"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");

    // A process ID that is surely not running: one past the highest the system hands out.
    std::string deadPid = "4194304";
    if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        long max = 0;
        if (std::fscanf(f, "%ld", &max) == 1)
            deadPid = std::to_string(max);
        std::fclose(f);
    }
    // me is the part between the prefix and .tmp, host.pid-counter; the host is cut at the last
    // dot because host names can contain dots.
    const size_t prefix = dir.file(".phonebook.ini.").size();
    const std::string me = first.substr(prefix, first.size() - prefix - 4); // host.pid-counter
    const std::string ourHost = me.substr(0, me.rfind('.'));
    const struct {
        std::string name;
        bool old; // nobody wrote to it for an hour
        bool removed;
    } cases[] = {
        {".phonebook.ini.otherpc.4242-0.tmp", false, false}, // another computer's writer at work
        {".phonebook.ini.otherpc.4242-1.tmp", true, true},
        {".phonebook.ini.tmp", false, false}, // the fixed name of earlier versions, in use
        {".phonebook.ini.tmp", true, true},
        {".phonebook.ini." + ourHost + "." + deadPid + "-0.tmp", false, true}, // its process is gone
        {".phonebook.ini." + ourHost + ".1-0.tmp", true, false},               // its process runs
        {".phonebook.ini." + ourHost + "." + pid + "-9.tmp", true, false},     // this process's own
        {".web.ini.otherpc.4242-0.tmp", true, false},                          // another file's
    };
    // Each case plants a half-written temporary file, an hour old in some cases, saves
    // phonebook.ini with a random Number so each save changes the file, and checks whether the
    // save cleared the planted file. Another computer's file, and one whose name has no owner,
    // goes only when old; one from this host goes as soon as its process is gone, whatever its
    // age.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.old ? " (old)" : ""));
        const std::string temp = dir.file(c.name);
        WriteFileText(temp, "[half");
        if (c.old)
            std::filesystem::last_write_time(temp, std::filesystem::file_time_type::clock::now() -
                                                       std::chrono::hours(1));
        {
            KINIFile ini(path);
            ini.WriteString("Boulder", "Number", std::to_string(std::rand()));
            ini.UpdateFile();
        }
        EXPECT_EQ(std::filesystem::exists(temp), !c.removed);
        std::filesystem::remove(temp);
    }
    KINIFile ini(path);
    // The saves in the loop must still have produced phonebook.ini with its Boulder section.
    EXPECT_TRUE(ini.SectionExists("Boulder"));
}

// A key whose text already reads as the value written keeps its bytes.
TEST(IniDocument, NumbersThatReadAsTheValueWrittenKeepTheirText) {
    const std::string file =
        "[S]\r\nInt=+5\r\nBool=-1\r\nOff=00\r\nFloat=-240.0\r\nText= 45.50 \r\nBig=1e3\r\n";
    IniDocument doc;
    doc.LoadFromText(file);
    // Each write matches the stored text once parsed: +5 is 5, -1 a true bool, 00 false, -240.0
    // and 1e3 equal the given numbers, and the blanks around 45.50 are trimmed, so nothing is
    // modified.
    doc.WriteInteger("S", "Int", 5);
    doc.WriteBool("S", "Bool", true);
    doc.WriteBool("S", "Off", false);
    doc.WriteFloat("S", "Float", -240);
    doc.WriteTextFloat("S", "Text", 45.5f);
    doc.WriteTextFloat("S", "Big", 1000);
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.SaveToText(), file);
    // A different value replaces the whole text, blanks included, so Text becomes 45.25 while the
    // unwritten keys keep theirs.
    doc.WriteInteger("S", "Int", 6);
    doc.WriteBool("S", "Bool", false);
    doc.WriteTextFloat("S", "Text", 45.25f);
    EXPECT_EQ(doc.SaveToText(),
              "[S]\r\nInt=6\r\nBool=0\r\nOff=00\r\nFloat=-240.0\r\nText=45.25\r\nBig=1e3\r\n");
}
