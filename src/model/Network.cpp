/*
 * Implements the process-wide trace sink, the checks and display of object names, the
 * case-insensitive list files, directory helpers and the KNetwork object. The trace sink is shared
 * by every caller and guarded by one mutex. List files are rewritten as a locked read, change and
 * atomic write. KNetwork's keys are described once by NetworkKeys(), which LoadFrom and SaveTo
 * walk; Edit and Update open a KINIFile on FullPath(). Open must set Directory and FileName before
 * anything reads or writes the network file.
 */
#include "model/Network.h"

#include "base/Text.h"
#include "model/HostInfo.h"
#include "model/ObjectKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumlog {

// --- tracing -------------------------------------------------------------------------------------

namespace {
// Guards g_trace: every read copies the sink under this lock, and every write replaces it under
// the lock.
std::mutex g_traceMutex;
ApiTraceSink g_trace;

// Removes at most one trailing '/': "a//" becomes "a/", and "/" becomes "".
std::string StripSlash(const std::string& s) {
    return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
}

// One rename that never replaces an existing target (rename(2) would replace an empty directory).
bool RenameNoReplace(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE an existing target makes the call fail with EEXIST, which is reported
    // as false.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the kernel or file system lacks the flag; any other errno is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE.
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link at the target also counts as
    // existing and blocks the rename.
    if (::lstat(to.c_str(), &st) == 0)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}
} // namespace

void SetApiTraceSink(ApiTraceSink sink) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace = std::move(sink);
}

ApiTraceSink CurrentApiTraceSink() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_trace;
}

// The sink is copied under the lock and called outside it, so a sink may itself call ApiTrace or
// SetApiTraceSink without deadlocking on the non-recursive mutex.
void ApiTrace(const std::string& line) {
    ApiTraceSink sink;
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        sink = g_trace;
    }
    if (sink)
        sink(line);
}

void KObject::Trace(const std::string& text) const { ApiTrace(std::string(className_) + ": " + text); }

// --- names, lists, dates -------------------------------------------------------------------------

const char* const kInvalidObjectNameText =
    "\r\n\r\nA LUMLOG Manager Object cannot contain\r\nany of the following characters: \\ / : * ? \" < >"
    "\r\n\r\nDuplicate LUMLOG Manager Object Names are also not valid.";

namespace {
// The length of the writing-direction control character at name[i] (UTF-8), 0 when there is none:
// U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
size_t DirectionControlAt(const std::string& name, size_t i) {
    // Positions past the end read as 0, so a sequence cut off at the end of the name never
    // matches.
    const auto at = [&](size_t k) {
        return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0;
    };
    // Bytes D8 9C encode U+061C.
    if (at(0) == 0xD8 && at(1) == 0x9C)
        return 2;
    if (at(0) != 0xE2)
        return 0;
    // For example, U+202E is E2 80 AE, which falls in the AA..AE range and counts as three bytes.
    if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE)))
        return 3;
    if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9)
        return 3;
    return 0;
}

// A C0 or C1 control character or DEL at name[i]: its length, else 0.
size_t ControlAt(const std::string& name, size_t i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Covers C0 controls (tab, CR, LF, ...) and DEL.
    if (c < 0x20 || c == 0x7f)
        return 1;
    // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0)
        return 2;
    return 0;
}
} // namespace

// The order of checks matters: the empty test comes first, so front() and back() are safe below,
// and UTF-8 validity is confirmed before the byte scan trusts C2/E2 lead bytes.
std::string ObjectNameFault(const std::string& name) {
    if (name.empty())
        return "The name is empty.";
    if (name == "." || name == "..")
        return "The name cannot be \".\" or \"..\".";
    if (name.size() > kMaxObjectNameBytes)
        return "The name is too long: " + std::to_string(name.size()) + " bytes, at most " +
               std::to_string(kMaxObjectNameBytes) + ".";
    if (!IsValidUtf8(name))
        return "The name is not valid text (it is not UTF-8).";
    // Every byte index is tested, but continuation bytes (80..BF) never match a lead byte or a C0
    // value, so only real characters are reported.
    for (size_t i = 0; i < name.size(); ++i) {
        if (ControlAt(name, i))
            return "The name contains a control character (such as a tab or a line break).";
        if (DirectionControlAt(name, i))
            return "The name contains a character that changes the writing direction (such as U+202E).";
    }
    // Only the ASCII space counts as a blank here.
    if (name.front() == ' ' || name.back() == ' ')
        return "The name begins or ends with a blank.";
    return {};
}

// Refuses '[' and ']' as well as the characters named in kInvalidObjectNameText.
bool IsValidObjectName(const std::string& name) {
    if (!ObjectNameFault(name).empty())
        return false;
    return name.find_first_of("\\/:*?\"<>[]") == std::string::npos;
}

// Both texts start with two CR LF pairs, so the caller's first line is separated from them in the
// same way.
std::string ObjectNameRefusalText(const std::string& name) {
    const std::string fault = ObjectNameFault(name);
    return fault.empty() ? std::string(kInvalidObjectNameText) : "\r\n\r\n" + fault;
}

// Example: "a\tb" gives "a<U+0009>b". For U+202E, the bytes E2 80 AE give (2<<12)|(0<<6)|0x2E =
// 0x202E and the text "<U+202E>". There are always four hex digits.
std::string ShownObjectName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size();) {
        size_t length = DirectionControlAt(name, i);
        if (!length)
            length = ControlAt(name, i);
        if (!length) {
            out += name[i++];
            continue;
        }
        // The character's code: one byte, or the last bits of a two- or three-byte sequence.
        unsigned code = static_cast<unsigned char>(name[i]);
        if (length == 2)
            code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3F);
        else if (length == 3)
            code = ((code & 0x0F) << 12) | ((static_cast<unsigned char>(name[i + 1]) & 0x3F) << 6) |
                   (static_cast<unsigned char>(name[i + 2]) & 0x3F);
        out += "<U+";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(code >> shift) & 15];
        out += '>';
        i += length;
    }
    return ini::Excerpt(out);
}

// An unreadable directory lists nothing and so reports no clash. except is compared exactly,
// letter case included.
bool HasDirectoryNoCase(const std::string& directory, const std::string& name, const std::string& except) {
    std::vector<std::string> names;
    ListDirectories(directory, names);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n != except && EqualNoCase(n, name); });
}

// A file that cannot be opened gives an empty list. Lines end at CR or at LF alone, and empty
// pieces are skipped. For example, "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> ReadListFile(const std::string& path) {
    std::vector<std::string> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Throws ELockFailure when the lock cannot be taken; nothing is read or written then.
void RewriteListFile(const std::string& path, const std::function<bool(std::vector<std::string>&)>& change) {
    // The lists of one network are read, changed and written by several programs: the
    // read-modify-write holds the network directory's INI lock so that no change is lost.
    std::string lockPath = KINIFile::LockPathFor(path);
    KFileLock lock;
    if (!lock.Acquire(lockPath))
        throw ELockFailure("Failed to obtain a lock for the file: " + lockPath);
    RemoveStaleTemporary(path);
    // Insertion keeps the list sorted by LessNoCase. For duplicates that differ only in case, the
    // first line read wins: "Site\A" then "site\a" keeps "Site\A".
    std::vector<std::string> sorted;
    for (const auto& line : ReadListFile(path)) {
        auto at = std::lower_bound(sorted.begin(), sorted.end(), line, LessNoCase);
        if (at == sorted.end() || !EqualNoCase(*at, line))
            sorted.insert(at, line);
    }
    // When change returns false the file is left exactly as it was.
    if (!change(sorted))
        return;
    std::string text;
    for (const auto& s : sorted)
        text += s + "\r\n";
    // Each entry is followed by CR LF, so an empty list produces an empty file.
    WriteFileAtomically(path, text);
}

// Expects sorted to be ordered by LessNoCase. Adding "ABC" when "abc" is listed changes nothing;
// removing "ABC" removes "abc".
void SetListed(std::vector<std::string>& sorted, const std::string& entry, bool add) {
    auto at = std::lower_bound(sorted.begin(), sorted.end(), entry, LessNoCase);
    bool present = at != sorted.end() && EqualNoCase(*at, entry);
    if (add && !present)
        sorted.insert(at, entry);
    else if (!add && present)
        sorted.erase(at);
}

// The change always reports true, so the file is rewritten even when the entry was already in the
// wanted state.
void MaintainListFile(const std::string& path, const std::string& entry, bool add) {
    RewriteListFile(path, [&](std::vector<std::string>& sorted) {
        SetListed(sorted, entry, add);
        return true;
    });
}

// Uses the local time zone; "YYYY-MM-DD" needs 10 characters plus the terminator.
std::string ShortDateText(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string LongTimeText(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// --- directories ---------------------------------------------------------------------------------

bool ListDirectories(const std::string& directory, std::vector<std::string>& names) {
    // Cleared first, so a false return leaves only the names listed before the error.
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        std::error_code ec2;
        // is_directory follows symbolic links, so a link to a directory is listed. An entry whose
        // status cannot be read is skipped.
        if (it->is_directory(ec2))
            names.push_back(it->path().filename().string());
    }
    return true;
}

// The mode is further reduced by the process umask.
bool CreateOneDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string KDirObject::DisplayName() const { return StripSlash(Name); }

// The case-insensitive check skips the object's own name, so a rename that changes only letter
// case, such as "Site" to "SITE", can proceed.
int KDirObject::Rename(const std::string& newName) {
    Trace("Rename to " + newName);
    if (!IsValidObjectName(newName) || IsReservedName(newName))
        return -1;
    std::string parent = ParentDirectory();
    if (HasDirectoryNoCase(parent, newName, DisplayName()))
        return -1;
    if (!RenameNoReplace(parent + DisplayName(), parent + newName))
        return -1;
    // Name changes only after the directory has been renamed, so any -1 leaves the object as it
    // was.
    Name = newName + "/";
    return 0;
}

// Errors from remove_all are ignored; the result depends only on whether the path still exists
// afterwards.
bool RemoveTree(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(StripSlash(dir), ec);
    return !fs::exists(StripSlash(dir), ec);
}

// --- network -------------------------------------------------------------------------------------

KNetwork::KNetwork(ApiTraceSink trace) : KObject("KNetwork") {
    // Defaults are set from the key table before anything else. The sink replaces the process-wide
    // one; a second network object should pass CurrentApiTraceSink().
    ResetKeys(NetworkKeys(), *this);
    SetApiTraceSink(std::move(trace));
    Webs = std::make_unique<KWebs>(this);
    Sites = std::make_unique<KSites>(this);
    PhoneBook = std::make_unique<KPhoneBook>(this);
    CommProfiles = std::make_unique<KCommProfiles>(this);
    Trace("Created");
}

// Collections go in the reverse of the order the constructor made them.
KNetwork::~KNetwork() {
    CommProfiles.reset();
    PhoneBook.reset();
    Sites.reset();
    Webs.reset();
}

// Example: "/data/net/lumlog.net" gives Directory "/data/net/" and FileName "lumlog.net". Both are
// set even when -1 is returned.
int KNetwork::Open(const std::string& path) {
    Trace("Open " + path);
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    // If the absolute form cannot be built, the path is used as given.
    if (ec)
        p = path;
    // Reached through a symbolic link, the network is the folder of the file the link leads to:
    // its sites live there, not beside the link.
    if (fs::is_symlink(p, ec)) {
        fs::path real = fs::canonical(p, ec);
        if (!ec)
            p = real;
    }
    Directory = p.parent_path().string();
    if (Directory.empty() || Directory.back() != '/')
        Directory += '/';
    FileName = p.filename().string();
    if (!fs::is_regular_file(p, ec))
        return -1;
    // Only the phone book and communication profiles are requeried here; Sites and Webs are not.
    PhoneBook->Requery();
    CommProfiles->Requery();
    return 0;
}

namespace {
// Parents are created first: "/a/b/" trims to "/a/b", recurses on "/a", then calls mkdir on each.
// An existing directory counts as success. "slash > 0" stops the recursion before the root.
bool CreateNetworkDirectory(const std::string& dir) {
    std::string t = dir;
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    std::error_code ec;
    if (t.empty() || fs::is_directory(t, ec))
        return true;
    auto slash = t.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateNetworkDirectory(t.substr(0, slash)))
        return false;
    return ::mkdir(t.c_str(), 0777) == 0;
}
} // namespace

// Writes into the file named by the current FileName, not into Directory. A std::system_error from
// the INI file becomes -1.
int KNetwork::New(const std::string& directory) {
    Trace("New " + directory);
    if (!CreateNetworkDirectory(directory))
        return -1;
    std::string dir = directory;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::time_t now = std::time(nullptr);
    try {
        KINIFile ini(dir + FileName);
        ini.WriteString("LUMLOGNET", "Date Created", ShortDateText(now));
        ini.WriteString("LUMLOGNET", "Time Created", LongTimeText(now));
        ini.UpdateFile();
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

// Returns the last path component, or "/" when Directory is the root.
std::string KNetwork::DisplayName() const {
    std::string d = StripSlash(Directory);
    if (d.empty())
        return "/";
    auto slash = d.rfind('/');
    return slash == std::string::npos ? d : d.substr(slash + 1);
}

// Example: Directory "/srv/net/" with newName "x" renames "/srv/net" to "/srv/x". The move is
// refused when the target already exists in any letter case form that the file system treats as
// the same name.
int KNetwork::Rename(const std::string& newName) {
    Trace("Rename to " + newName);
    if (!IsValidObjectName(newName))
        return -1;
    std::string d = StripSlash(Directory);
    auto slash = d.rfind('/');
    if (d.empty() || slash == std::string::npos)
        return -1;
    std::string parent = d.substr(0, slash);
    if (!RenameNoReplace(d, parent + "/" + newName))
        return -1;
    Directory = parent + "/" + newName + "/";
    return 0;
}

// Edit rereads the network file on each call, so the returned server reflects the disk, not the
// fields as they were.
std::string KNetwork::TimeServer() {
    Edit();
    switch (TSSelected) {
    case 1: return TS1;
    case 2: return TS2;
    case 3: return TS3;
    case 4: return TS4;
    case 5: return TS5;
    default: return {};
    }
}

// The function-local static is built once, on first use, and later calls return the same table.
// TSSelected defaults to 1, the first server.
const KeyTable<KNetwork>& NetworkKeys() {
    using N = KNetwork;
    const char* L = "LUMLOGNET";
    const char* T = "Time Server";
    static const KeyTable<KNetwork> table = {
        Str<N>(L, "TechContact", &N::TechContact),
        Str<N>(L, "Phone", &N::Phone),
        Str<N>(L, "Fax", &N::Fax),
        Str<N>(L, "MAPIProfile", &N::MAPIProfile),
        Str<N>(L, "Email", &N::Email),
        Str<N>(L, "SMTPSender", &N::SMTPSender),
        Str<N>(L, "SMTPRecipients", &N::SMTPRecipients),
        Str<N>(L, "SMTPServer", &N::SMTPServer),
        Int<N>(T, "TSSelected", &N::TSSelected, 1, Between(1, 5)),
        // Public servers that answer the Time Protocol (RFC 868, TCP port 37), which the logger
        // clock setting uses.
        Str<N>(T, "TS1", &N::TS1, "time.nist.gov"),
        Str<N>(T, "TS2", &N::TS2, "time-a-g.nist.gov"),
        Str<N>(T, "TS3", &N::TS3, "time-b-g.nist.gov"),
        Str<N>(T, "TS4", &N::TS4, "time-a-wwv.nist.gov"),
        Str<N>(T, "TS5", &N::TS5),
    };
    return table;
}

void KNetwork::LoadFrom(const IniDocument& ini) { LoadKeys(NetworkKeys(), *this, ini); }
void KNetwork::SaveTo(IniDocument& ini) const { SaveKeys(NetworkKeys(), *this, ini); }

// Edit loads the keys from the file; Update stores every key and then writes the file.
void KNetwork::Edit() {
    Trace("Edit " + FullPath());
    KINIFile ini(FullPath());
    LoadFrom(ini);
}

void KNetwork::Update() {
    Trace("Update " + FullPath());
    KINIFile ini(FullPath());
    SaveTo(ini);
    ini.UpdateFile();
}

} // namespace lumlog
