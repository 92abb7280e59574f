// INI access for the network model.
//
// `IniDocument` is the in-memory private-profile INI file: "[section]" lines followed by
// "key=value" lines, section and key names compared without regard to letter case, sections and
// keys kept in file order. A missing file, section or key yields the caller's default.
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

// A value that must be a number is not ('abc' is not a valid floating point value).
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
// the old or the new content, never a part. Keeps an existing file's permissions.
// Throws std::system_error.
void WriteFileAtomically(const std::string& path, const std::string& text);
// Removes the temporary file that a writer of path killed before its rename left behind. The
// caller holds the directory's INI lock, so no live writer is using it.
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
    // first section belong to the section "". A leading UTF-8 byte-order mark is skipped.
    void LoadFromText(const std::string& text);
    // The whole file as text, CR LF line ends, "key=value" without blanks, the byte-order mark
    // again if the text read had one. Reading it gives the same sections, keys and values.
    std::string SaveToText() const;

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;                          // file order
    std::vector<std::string> ReadSection(const std::string& section) const; // key names, file order

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Line breaks in a value would start new lines in the file; they are stored as blanks. A section
    // or key name that would read back differently is refused with EIniName (nothing is stored):
    // a section name with a line break, a NUL byte or "]", a key name that is empty or has a line
    // break, a NUL byte or "=", or begins with ";", "#" or "[", and either with a blank at an end.
    // Every writer below stores through this one.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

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
    // a number (or does not fit a 32-bit float) raises EConvertError.
    float ReadTextFloat(const std::string& section, const std::string& key, float def) const;
    void WriteTextFloat(const std::string& section, const std::string& key, float value);

    void EraseSection(const std::string& section);

    bool Modified() const { return modified_; }

  protected:
    void ClearModified() { modified_ = false; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool modified_ = false;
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
