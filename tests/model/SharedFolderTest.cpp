// Whether a network folder's locks reach the other computers (a table of mountinfo lines), and the
// checks of the computer's name.
#include "base/SharedFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace lumlog;
using lumlog::test::TempDir;

namespace {

// A mount table: the root, then one line per case (with its optional fields, as the kernel writes).
std::string Table(const std::string& line) {
    return "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
           "40 22 0:40 / /srv rw,relatime shared:20 - ext4 /dev/sdb1 rw\n" +
           line + "\n";
}

} // namespace

TEST(SharedFolder, LocksThatStayOnThisComputerAreNamed) {
    const struct {
        const char* line;
        const char* reason; // empty: the locks reach the other computers (or the folder is local)
    } cases[] = {
        {"50 40 0:50 / /srv/net rw,nosuid,nodev,relatime shared:30 - fuse.sshfs op@hut:/data rw,user_id=1000",
         "a FUSE file system (sshfs)"},
        {"50 40 0:50 / /srv/net rw,relatime - fuse /dev/fuse rw,user_id=0", "a FUSE file system (fuse)"},
        {"50 40 0:50 / /srv/net rw,relatime - fuseblk /dev/sdc1 rw,user_id=0", ""},
        {"50 40 0:50 / /srv/net rw,relatime shared:31 - nfs hut:/export rw,vers=3,rsize=1048576,hard,nolock,"
         "proto=tcp,local_lock=all,addr=10.0.0.2",
         "an NFS mount with nolock"},
        {"50 40 0:50 / /srv/net rw,relatime - nfs4 hut:/export rw,vers=4.2,hard,proto=tcp,local_lock=posix,"
         "addr=10.0.0.2",
         "an NFS mount with local_lock=posix"},
        {"50 40 0:50 / /srv/net rw,relatime - nfs4 hut:/export rw,vers=4.2,hard,proto=tcp,local_lock=none,"
         "addr=10.0.0.2",
         ""},
        {"50 40 0:50 / /srv/net rw,relatime - nfs hut:/export rw,vers=3,hard,proto=tcp,local_lock=flock,"
         "addr=10.0.0.2",
         ""}, // flock() stays local; the fcntl locks do not
        {"50 40 0:50 / /srv/net rw,relatime - cifs //hut/net rw,vers=3.1.1,cache=strict,nobrl",
         "an SMB mount with nobrl"},
        {"50 40 0:50 / /srv/net rw,relatime - cifs //hut/net rw,vers=3.1.1,cache=strict", ""},
        // A mount point whose name merely begins like the folder's does not hold it.
        {"50 40 0:50 / /srv/ne rw,relatime - fuse.sshfs op@hut:/data rw", ""},
        // A blank in the mount point, written as \040.
        {"50 40 0:50 / /srv/net\\040x rw,relatime - fuse.sshfs op@hut:/data rw", ""},
    };
    for (const auto& c : cases) {
        const std::string warning = SharedLocksWarning("/srv/net/Front Range", 0xEF53, Table(c.line));
        if (*c.reason)
            EXPECT_EQ(warning.rfind(std::string("The network folder /srv/net/Front Range lies on ") +
                                        c.reason + ": other computers do not see the locks taken here",
                                    0),
                      0u)
                << c.line << "\n"
                << warning;
        else
            EXPECT_EQ(warning, "") << c.line;
    }

    // Stacked mounts: the later one counts. Escaped mount points are read back.
    const auto mounts = ParseMountInfo(Table("50 40 0:50 / /srv/net rw - fuse.sshfs a:/ rw\n"
                                             "51 40 0:51 / /srv/net rw - nfs4 b:/ rw,local_lock=none\n"
                                             "52 40 0:52 / /srv/a\\040b rw - ext4 /dev/sdd1 rw"));
    ASSERT_EQ(mounts.size(), 5u);
    EXPECT_EQ(MountOf("/srv/net/x", mounts)->FsType, "nfs4");
    EXPECT_EQ(MountOf("/srv/a b/x", mounts)->Source, "/dev/sdd1");
    EXPECT_EQ(MountOf("/home/op", mounts)->MountPoint, "/");

    // No line for the folder (another mount namespace), but statfs says FUSE.
    EXPECT_NE(SharedLocksWarning("/srv/net", kFuseSuperMagic, "").find("lies on a FUSE file system:"),
              std::string::npos);
    // This process's own folder: a temporary folder on a local disk draws no warning.
    TempDir dir;
    EXPECT_EQ(SharedLocksWarning(dir.path().string()), "");
}

TEST(SharedFolder, HostNameAndTheClaimOfTheAttendantList) {
    EXPECT_NE(HostNameProblem("").find("no host name"), std::string::npos);
    for (const char* local : {"localhost", "LocalHost", "localhost.localdomain"})
        EXPECT_NE(HostNameProblem(local).find("the name every computer has for itself"), std::string::npos)
            << local;
    for (const char* fine : {"fieldpc", "localhostess", "hut-3.example.org"})
        EXPECT_EQ(HostNameProblem(fine), "") << fine;

    TempDir dir;
    const std::string net = dir.path().string() + "/";
    EXPECT_EQ(ClaimComputerName(net, "HUT", "hut.example.org", "aaaa"), "");
    EXPECT_EQ(test::ReadFileText(net + "attendantHUT.owner"), "aaaa\r\nhut.example.org\r\n");
    EXPECT_EQ(ClaimComputerName(net, "HUT", "hut.example.org", "aaaa"), ""); // ours: kept
    // Another computer whose name shortens to the same computer name.
    const std::string taken = ClaimComputerName(net, "HUT", "hut.other.org", "bbbb");
    EXPECT_EQ(taken.rfind("The computer name HUT is already used in this network by another computer "
                          "(hut.example.org): both would run the jobs of attendantHUT.txt.",
                          0),
              0u)
        << taken;
    EXPECT_EQ(test::ReadFileText(net + "attendantHUT.owner"), "aaaa\r\nhut.example.org\r\n");
    EXPECT_EQ(ClaimComputerName(net, "OTHER", "other", ""), ""); // no machine id: no claim
    EXPECT_FALSE(std::filesystem::exists(net + "attendantOTHER.owner"));
}
