// Whether a network directory can be shared between computers as this product shares it: its lock
// files hold open-file-description fcntl locks, which other computers see over NFS (v3 with its
// lock manager, v4) and SMB 3 with the kernel client, but not over FUSE mounts such as sshfs (each
// computer sees only its own locks) nor over NFS mounted with "nolock" or "local_lock=posix|all",
// nor SMB mounted with "nobrl". Also the checks of the host name, which names a computer's attendant
// list and its web entries.
#pragma once
#include <string>
#include <vector>

namespace lumlog {

// One line of /proc/<pid>/mountinfo.
struct MountEntry {
    std::string MountPoint;   // octal escapes (\040 for a blank) undone
    std::string MountOptions; // per-mount options ("rw,relatime")
    std::string FsType;       // "nfs4", "fuse.sshfs", "cifs", ...
    std::string Source;
    std::string SuperOptions; // the file system's options (NFS: "vers=3,...,nolock,local_lock=all")
};
// The lines of a mountinfo text; lines that cannot be read are left out.
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// The mount that holds `path` (absolute, links resolved): the longest mount point that is `path` or
// one of its parent folders, the later line where mounts are stacked; nullptr when none.
const MountEntry* MountOf(const std::string& path, const std::vector<MountEntry>& mounts);

// Why the locks on this mount stay on this computer ("a FUSE file system (sshfs)", "an NFS mount
// with nolock", ...); empty when they reach the other computers or the file system is local.
std::string LocalLocksReason(const MountEntry& mount);

// The statfs type of a FUSE file system (its mountinfo line may be missing, e.g. in a namespace).
constexpr long kFuseSuperMagic = 0x65735546;

// The warning for a network directory, from its statfs type and the mount table; empty when its
// locks reach the other computers (or only this computer can use it).
std::string SharedLocksWarning(const std::string& directory, long statfsType, const std::string& mountInfo);
// The same for this process: statfs() and /proc/self/mountinfo. Empty when they cannot be read.
std::string SharedLocksWarning(const std::string& directory);

// What is wrong with `hostName` as the name of a computer of a network: empty, or "localhost" (the
// name of every computer). Empty when it is usable.
std::string HostNameProblem(const std::string& hostName);

// A computer claims its attendant list: the file networkDirectory + "attendant" + computer +
// ".owner" holds the machine id and host name of the computer that uses the list. Returns the
// problem when another computer (another machine id) holds the claim, else writes or keeps ours
// and returns empty. An empty machine id (unknown) claims nothing.
std::string ClaimComputerName(const std::string& networkDirectory, const std::string& computer,
                              const std::string& hostName, const std::string& machineId);
// /etc/machine-id, without its line end; empty when missing.
std::string MachineId();

} // namespace lumlog
