/*
 * Checks whether locks taken in a network folder are seen by other computers.
 * SharedLocksWarning(directory) takes the file system type from statfs, resolves links, parses
 * /proc/self/mountinfo, picks the mount holding the folder with MountOf, and asks LocalLocksReason
 * whether its type and options keep locks local. The other helpers check the host name and claim a
 * computer name. They do this through an owner file in the network folder that holds this
 * computer's machine id and host name.
 */
#include "base/SharedFolder.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/statfs.h>

namespace lumlog {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes of paths as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three digits is decoded, read as octal. For example, "\040"
        // gives 4 × 8 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Empty parts are dropped, so separators next to each other yield no empty fields.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

bool HasOption(const std::string& options, const std::string& option) {
    for (const auto& o : Split(options, ','))
        if (o == option)
            return true;
    return false;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const auto fields = Split(line, ' ');
        size_t dash = 0;
        // Fields 0..5 are fixed, so the dash that ends the optional fields is searched for from
        // index 6. Lines without it, or with nothing after it, are skipped.
        for (size_t i = 6; i < fields.size(); ++i)
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        if (dash == 0 || dash + 1 >= fields.size())
            continue;
        MountEntry m;
        m.MountPoint = Unescape(fields[4]);
        m.MountOptions = fields[5];
        m.FsType = fields[dash + 1];
        m.Source = dash + 2 < fields.size() ? Unescape(fields[dash + 2]) : std::string();
        m.SuperOptions = dash + 3 < fields.size() ? fields[dash + 3] : std::string();
        mounts.push_back(std::move(m));
    }
    return mounts;
}

const MountEntry* MountOf(const std::string& path, const std::vector<MountEntry>& mounts) {
    const MountEntry* best = nullptr;
    for (const auto& m : mounts) {
        const std::string& mp = m.MountPoint;
        // A mount holds the path when it is the root, equals the path, or is followed in the path
        // by '/'. So /mnt/a does not hold /mnt/ab.
        const bool holds =
            mp == "/" || path == mp ||
            (path.size() > mp.size() && path.compare(0, mp.size(), mp) == 0 && path[mp.size()] == '/');
        // The longest mount point wins. Among equal lengths, the later line wins.
        if (holds && (!best || mp.size() >= best->MountPoint.size()))
            best = &m;
    }
    return best;
}

std::string LocalLocksReason(const MountEntry& mount) {
    const std::string& type = mount.FsType;
    // Per-mount and superblock options are searched together. HasOption matches whole
    // comma-separated items only.
    const std::string options = mount.MountOptions + "," + mount.SuperOptions;
    // fuseblk is a local disk through FUSE: only this computer uses it.
    if (type == "fuse" || type.rfind("fuse.", 0) == 0)
        return "a FUSE file system (" + (type.size() > 5 ? type.substr(5) : std::string("fuse")) + ")";
    if (type == "nfs" || type == "nfs4") {
        if (HasOption(options, "nolock"))
            return "an NFS mount with nolock";
        for (const char* local : {"local_lock=posix", "local_lock=all"})
            if (HasOption(options, local))
                return std::string("an NFS mount with ") + local;
    }
    if ((type == "cifs" || type == "smb3") && HasOption(options, "nobrl"))
        return "an SMB mount with nobrl";
    return {};
}

std::string SharedLocksWarning(const std::string& directory, long statfsType, const std::string& mountInfo) {
    const auto mounts = ParseMountInfo(mountInfo);
    std::string reason;
    if (const MountEntry* m = MountOf(directory, mounts))
        reason = LocalLocksReason(*m);
    // The statfs type catches a FUSE folder that the mount table did not match or explain.
    if (reason.empty() && statfsType == kFuseSuperMagic)
        reason = "a FUSE file system";
    if (reason.empty())
        return {};
    return "The network folder " + directory + " lies on " + reason +
           ": other computers do not see the locks taken here, so two computers using this network "
           "could change the same file at once. Use it from this computer only, or share it over NFS "
           "with locking or SMB 3 (docs/shared-network.md).";
}

std::string SharedLocksWarning(const std::string& directory) {
    struct statfs fs {};
    // A folder that statfs cannot reach gives no warning.
    if (::statfs(directory.c_str(), &fs) != 0)
        return {};
    // The mount table names folders with their links resolved.
    std::error_code ec;
    const std::string resolved = std::filesystem::canonical(directory, ec).string();
    // When resolving links fails, the path is looked up as given.
    return SharedLocksWarning(ec ? directory : resolved, static_cast<long>(fs.f_type),
                              ReadAll("/proc/self/mountinfo"));
}

std::string HostNameProblem(const std::string& hostName) {
    if (hostName.empty())
        return "This computer has no host name. Its attendant list and web entries are named by it: "
               "give it one (hostnamectl set-hostname NAME).";
    std::string lower;
    for (char c : hostName)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compared in lower case, so "LocalHost.localdomain" is caught too.
    if (lower == "localhost" || lower.rfind("localhost.", 0) == 0)
        return "This computer's host name is \"" + hostName +
               "\", the name every computer has for itself: computers sharing a network would share "
               "one attendant list. Give it a name of its own (hostnamectl set-hostname NAME).";
    return {};
}

std::string MachineId() {
    std::string id = ReadAll("/etc/machine-id");
    // Trailing line ends and blanks are removed from the stored id.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' '))
        id.pop_back();
    return id;
}

std::string ClaimComputerName(const std::string& networkDirectory, const std::string& computer,
                              const std::string& hostName, const std::string& machineId) {
    // Without a machine id, nothing is claimed and no problem is reported.
    if (machineId.empty())
        return {};
    // The directory is joined with no separator added, so it is expected to end in one.
    const std::string path = networkDirectory + "attendant" + computer + ".owner";
    std::ifstream in(path, std::ios::binary);
    std::string id, owner;
    // A missing or unreadable file, or one whose first line is empty, counts as unclaimed and is
    // written below.
    if (in && std::getline(in, id) && !id.empty()) {
        std::getline(in, owner);
        if (!id.empty() && id.back() == '\r')
            id.pop_back();
        if (!owner.empty() && owner.back() == '\r')
            owner.pop_back();
        // Another machine's id leaves the file unchanged and returns the warning.
        if (id != machineId)
            return "The computer name " + computer + " is already used in this network by another computer" +
                   (owner.empty() ? std::string() : " (" + owner + ")") +
                   ": both would run the jobs of attendant" + computer +
                   ".txt. Give each computer a host name of its own (hostnamectl set-hostname NAME); " +
                   path + " names the computer that uses the list.";
        // The same machine with the same host name needs no write. After a rename, the file is
        // rewritten with the new name.
        if (owner == hostName)
            return {};
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << machineId << "\r\n" << hostName << "\r\n";
    return {};
}

} // namespace lumlog
