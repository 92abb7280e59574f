// INI access for the network model.
//
// `IniDocument` is the in-memory private-profile INI file: "[section]" lines followed by
// "key=value" lines, section and key names compared without regard to letter case, sections and
// keys kept in file order. A missing file, section or key yields the caller's default.
//
// The document keeps the file's lines byte for byte. A write changes only the line of its key (a
// new key or section adds lines), and writing the value a key already has changes nothing, so a
// key nobody changed is written back exactly as it was read, with the file's line ends, comments
// and encoding.
//
// Text encoding: names and values are UTF-8 for the caller. A name or value whose bytes in the
// file are not UTF-8 is read as Windows-1252 (files made on the loggers' original desktop
// platform: "M\xfcller" reads as "Müller"). A file that is not UTF-8 as a whole keeps its
// encoding: what is written into it is Windows-1252 wherever the code page has the characters.
//
// `KINIFile` is an `IniDocument` bound to a file on disk and held under the INI lock of the
// file's directory ("lockINI.lock") from construction to `Close`. Every model operation opens
// one, reads or writes, flushes and closes it before returning. Writes go to a temporary file in
// the same directory that is then renamed over the INI file, so a reader never sees a
// half-written file.
//
// Number formats are fixed and independent of the user's locale: decimal integers, booleans as
// "1"/"0", floats with '.' as the decimal separator.
#pragma once
#include "base/FileLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumlog {

// An INI lock that could not be obtained. The message names the lock file.
class ELockFailure : public std::runtime_error {
  public:
    explicit ELockFailure(const std::string& message) : std::runtime_error(message) {}
};

// A value that must be a number is not ("'abc' is not a valid floating point value: the key
// Latitude in the section [SITE] of /net/Boulder/site.ini").
class EConvertError : public std::runtime_error {
  public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// A section or key name that the file cannot hold: written, it would read back as another name, a
// comment or no entry at all ("The section name 'SITE<CR>' cannot be stored in an INI file: it
// contains a line break").
class EIniName : public std::invalid_argument {
  public:
    explicit EIniName(const std::string& message) : std::invalid_argument(message) {}
};

// Number texts, locale independent.
namespace ini {
// Decimal integer with optional sign and surrounding blanks; false when malformed or out of range.
bool ParseInteger(const std::string& text, int32_t& value);
// Decimal number with optional sign, fraction and exponent ("e"/"E"); no "inf"/"nan".
bool ParseFloat(const std::string& text, double& value);
// Shortest general notation with up to 15 significant digits ("-240", "0.5", "1E20", "1.5E-5").
std::string FormatFloat(double value);
// General notation with 7 significant digits ("304.8", "-999", "45.12346").
std::string FormatTextFloat(float value);
// A value as quoted in a message: at most kExcerptLength characters (UTF-8 sequences kept whole),
// followed by "…" when it was cut, so that a huge value never makes a huge message.
constexpr size_t kExcerptLength = 80;
std::string Excerpt(const std::string& value);
} // namespace ini

// Writes text to a temporary file in the same directory and renames it over path, so readers see
// the old or the new content, never a part. Keeps an existing file's permissions. The temporary
// file is "." + file name + "." + computer + "." + process ID + "-" + counter + ".tmp": no other
// writer, on this computer or another one sharing the folder, ever uses the same name.
// Throws std::system_error.
void WriteFileAtomically(const std::string& path, const std::string& text);
// Tests make writes fail: fault gets the path of every file about to be written and returns an
// errno value to fail that write with, 0 to let it go on. nullptr ends it.
void SetWriteFaultForTests(std::function<int(const std::string& path)> fault);
// A new temporary file name for a write of path, as above.
std::string TemporaryPathFor(const std::string& path);
// Removes the temporary files of path that their writers left behind and that can no longer be in
// use: those of a process of this computer that no longer exists, and those of other computers
// (or of earlier versions, which used the fixed name "." + file name + ".tmp") that nobody has
// written to for ten minutes.
void RemoveStaleTemporary(const std::string& path);

class IniDocument {
  public:
    IniDocument();
    virtual ~IniDocument();
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    // Replaces the content by the parsed text. A line ends at CR LF, LF or a lone CR. Lines that
    // are neither sections nor key=value pairs are ignored (so is a "[" line without "]"); a
    // repeated section continues the first one; of repeated keys the first counts. Keys before the
    // first section belong to the section "". A leading UTF-8 byte-order mark is skipped. Blanks
    // around names and values are not part of them.
    void LoadFromText(const std::string& text);
    // The whole file as text: every line as read, with its own line end, except the lines of keys
    // written since (key=value, no blanks) and the lines added for new keys and sections (with
    // the line end most of the file's lines have, CR LF for a new file). Reading it gives the same sections,
    // keys and values.
    std::string SaveToText() const;
    // Whether the text read was not UTF-8 (and so is written as Windows-1252 where it can be).
    bool Windows1252() const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;                          // file order
    std::vector<std::string> ReadSection(const std::string& section) const; // key names, file order

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Line breaks in a value would start new lines in the file; they are stored as blanks, and
    // blanks at either end are not stored. The value the key already has leaves its line as it is
    // (nothing is modified). A section
    // or key name that would read back differently is refused with EIniName (nothing is stored):
    // a section name with a line break, a NUL byte or "]", a key name that is empty or has a line
    // break, a NUL byte or "=", or begins with ";", "#" or "[", and either with a blank at an end.
    // Every writer below stores through this one.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // The typed writers below leave a key alone whose text already reads as the value written
    // ("+5", " 1.50", "-1" for true).

    // Missing or malformed: the default.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);

    // Read as a non-zero integer; written "1"/"0".
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Floats written by the float writer (15 significant digits); missing or malformed: the default.
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    void WriteFloat(const std::string& section, const std::string& key, double value);

    // Floats kept as text (7 significant digits). Missing: the default. A present value that is not
    // a number (or does not fit a 32-bit float) raises EConvertError with UnreadableValueText.
    float ReadTextFloat(const std::string& section, const std::string& key, float def) const;
    void WriteTextFloat(const std::string& section, const std::string& key, float value);

    // What a message says of a value that is not of its kind ("floating point", "integer"):
    // "'abc' is not a valid floating point value: the key Latitude in the section [SITE] of " +
    // the file's path (when the document was read from a file).
    std::string UnreadableValueText(const std::string& section, const std::string& key,
                                    const std::string& kind) const;

    // Takes out the section with every line under its headers (comments included).
    void EraseSection(const std::string& section);

    bool Modified() const { return modified_; }
    // The file the document was read from, named in messages; empty for a text.
    const std::string& Origin() const { return origin_; }
    void SetOrigin(const std::string& path) { origin_ = path; }

  protected:
    void ClearModified() { modified_ = false; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool modified_ = false;
    std::string origin_;
};

class KINIFile : public IniDocument {
  public:
    // Takes the directory's INI lock (waiting as KFileLock does) and reads the file.
    // Throws ELockFailure ("Failed to obtain a lock for the file: " + lock path) when the lock
    // cannot be obtained, std::system_error when the file exists but cannot be read.
    explicit KINIFile(const std::string& path);
    // Releases the lock without writing: changes that were not flushed are dropped.
    ~KINIFile() override;

    // Writes the file (temporary file + rename) if anything changed. Throws std::system_error.
    void UpdateFile();
    // Releases the lock (idempotent). Unflushed changes are dropped.
    void Close();

    static std::string LockPathFor(const std::string& iniPath);

  private:
    std::string path_;
    KFileLock lock_;
};

} // namespace lumlog
