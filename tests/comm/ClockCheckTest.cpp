// The clock check: the offset from a Time Protocol answer, the computer's time synchronisation read
// from chronyc and timedatectl, and the advice given from both.
#include "comm/ClockCheck.h"
#include "comm/TimeProtocol.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumlog;

// ClockOffsetSeconds takes the server's 32-bit seconds-since-1900 count and the local send and
// receive times in milliseconds. It returns whole seconds, positive when the server is ahead.
TEST(ClockCheck, OffsetFromTheServersAnswer) {
    const int64_t now = 1'797'000'000;       // December 2026, seconds since 1970
    const int64_t kTurn2036 = 2'085'978'496; // 2036-02-07 06:28:16 UTC: the count is 2^32 again
    // Turns a Unix time into what the server would send: adding kUnixEpochFrom1900 and cutting to
    // 32 bits. Past the 2036 turn this leaves a small number.
    const auto answer = [](int64_t unix) { return static_cast<uint32_t>(unix + kUnixEpochFrom1900); };
    struct Case {
        const char* what;
        uint32_t seconds1900;
        int64_t sentMs, receivedMs;
        int64_t offset;
    } cases[] = {
        {"same time, instant answer", answer(now), now * 1000, now * 1000, 0},
        {"server 300 s later: this computer is behind", answer(now + 300), now * 1000, now * 1000 + 40, 300},
        {"server 75 s earlier", answer(now - 75), now * 1000, now * 1000, -75},
        // The middle of a slow exchange: 4 s out and back, the server answered at its middle.
        {"middle of a slow exchange", answer(now + 2), now * 1000, now * 1000 + 4000, 0},
        {"rounded to the nearest second", answer(now), now * 1000 - 600, now * 1000 - 600, 1},
        // The 32-bit count turns in February 2036; after that the server sends a small number.
        {"count after its turn", answer(kTurn2036 + 1010), (kTurn2036 + 1000) * 1000,
         (kTurn2036 + 1000) * 1000, 10},
    };
    // Worked cases: the slow exchange was sent at now and received at now + 4 s. Its middle is now
    // + 2 s, which matches the server, so the offset is 0. The rounding case sends and receives at
    // now - 0.6 s against a server at now: 0.6 s rounds to 1. In the 300 s case the middle is now
    // + 0.02 s, so 299.98 rounds to 300. The wrapped count still gives +10 when local time is past
    // the turn.
    for (const Case& c : cases)
        EXPECT_EQ(ClockOffsetSeconds(c.seconds1900, c.sentMs, c.receivedMs), c.offset) << c.what;
    // The text follows the sign: positive means this computer is behind, negative ahead, and zero
    // has no remark.
    EXPECT_EQ(OffsetText(300), "+300 s (this computer is behind)");
    EXPECT_EQ(OffsetText(-75), "-75 s (this computer is ahead)");
    EXPECT_EQ(OffsetText(0), "0 s");
}

TEST(ClockCheck, ReadsChronyAndTimesyncd) {
    const QString chronyOk = "Reference ID    : C0A80101 (ntp.example.org)\n"
                             "Stratum         : 3\n"
                             "System time     : 0.000250000 seconds slow of NTP time\n"
                             "Last offset     : -0.000012345 seconds\n"
                             "Leap status     : Normal\n";
    // "seconds slow of NTP time" becomes a negative SystemOffset (-0.00025). The server is the
    // name in parentheses after Reference ID, and "Leap status : Normal" counts as synchronised.
    TimeSyncState c = ParseChronyTracking(chronyOk);
    EXPECT_EQ(c.Service, "chrony");
    EXPECT_EQ(c.Synchronized, std::optional<bool>(true));
    EXPECT_EQ(c.Server, "ntp.example.org");
    ASSERT_TRUE(c.SystemOffset);
    EXPECT_DOUBLE_EQ(*c.SystemOffset, -0.00025);
    EXPECT_TRUE(c.Details.contains("This computer's clock is 0.250 ms earlier than the server's time"))
        << c.Details.join('|').toStdString();

    // An all-zero reference with empty parentheses and "Not synchronised" gives an unsynchronised
    // state with no server. "fast" gives the positive offset 3.5.
    const QString chronyLost = "Reference ID    : 00000000 ()\n"
                               "System time     : 3.500000000 seconds fast of NTP time\n"
                               "Leap status     : Not synchronised\n";
    c = ParseChronyTracking(chronyLost);
    EXPECT_EQ(c.Synchronized, std::optional<bool>(false));
    EXPECT_TRUE(c.Server.isEmpty());
    EXPECT_DOUBLE_EQ(*c.SystemOffset, 3.5);
    // A daemon error reply is not taken as chrony output, so Service stays empty.
    EXPECT_TRUE(ParseChronyTracking("506 Cannot talk to daemon\n").Service.isEmpty());

    // The first text is the output of `timedatectl show` and the second of `show-timesync`. The
    // server is put together as "name (address)", and NTP=yes reads as network time on.
    TimeSyncState t = ParseTimedatectl("Timezone=Etc/UTC\nNTP=yes\nNTPSynchronized=no\n",
                                       "ServerName=0.debian.pool.ntp.org\nServerAddress=192.0.2.7\n"
                                       "NTPMessage={ Leap=0, Version=4 }\n");
    EXPECT_EQ(t.Service, "systemd-timesyncd");
    EXPECT_EQ(t.Synchronized, std::optional<bool>(false));
    EXPECT_EQ(t.Server, "0.debian.pool.ntp.org (192.0.2.7)");
    EXPECT_TRUE(t.Details.contains("Network time synchronisation: on"));
    EXPECT_TRUE(ParseTimedatectl("", "").Service.isEmpty());

    // chrony is asked first; where it is not there timedatectl is, and what failed is named.
    std::map<QString, std::pair<bool, QString>> answers = {
        {"chronyc tracking", {false, "not installed"}},
        {"timedatectl show", {true, "NTP=yes\nNTPSynchronized=yes\n"}},
        {"timedatectl show-timesync", {false, "Failed to connect to bus: Host is down"}},
    };
    std::vector<QString> asked;
    // The fake runner records each command line it is asked and returns its canned output and
    // success flag. A command missing from the map gets a default entry, which reads as failure
    // with empty output.
    const CommandRunner fake = [&](const QString& program, const QStringList& args, QString& out) {
        const QString key = program + " " + args.join(' ');
        asked.push_back(key);
        out = answers[key].second;
        return answers[key].first;
    };
    TimeSyncState r = ReadTimeSync(fake);
    // chrony fails, so both timedatectl commands are asked. `show` succeeds, so the service is
    // systemd-timesyncd even though show-timesync failed. Each failure is kept in Unreadable as
    // "command: output".
    EXPECT_EQ(asked,
              (std::vector<QString>{"chronyc tracking", "timedatectl show", "timedatectl show-timesync"}));
    EXPECT_EQ(r.Service, "systemd-timesyncd");
    EXPECT_EQ(r.Synchronized, std::optional<bool>(true));
    EXPECT_EQ(r.Unreadable,
              (QStringList{"chronyc tracking: not installed",
                           "timedatectl show-timesync: Failed to connect to bus: Host is down"}));
    answers["chronyc tracking"] = {true, chronyOk};
    asked.clear();
    // Once chrony answers, it is the only command asked.
    EXPECT_EQ(ReadTimeSync(fake).Service, "chrony");
    EXPECT_EQ(asked.size(), 1u);
}

TEST(ClockCheck, AdviceSaysWhatToDo) {
    TimeSyncState none;
    TimeSyncState unsynced;
    unsynced.Service = "systemd-timesyncd";
    unsynced.Synchronized = false;
    TimeSyncState synced;
    synced.Service = "chrony";
    synced.Synchronized = true;
    synced.Server = "ntp.example.org";
    // Each ServerOffset holds a server name, an optional offset in seconds and an error text. Here
    // one server answers 1 s off and the other was not found.
    const std::vector<ServerOffset> good = {{"time.example.org", 1, {}},
                                            {"down.example.org", {}, "Host not found"}};
    const std::vector<ServerOffset> behind = {{"time.example.org", 300, {}}};
    const std::vector<ServerOffset> silent = {{"time.example.org", {}, "Connection refused"}};
    const QString useNetTime = "Until the clock is right, use Net Time in the initialisation window: it sets "
                               "the logger's clock from the time server, not from this computer's clock.";

    QStringList a = ClockAdvice(good, synced);
    // A 1 s offset is within the 2-second tolerance, and the service is synchronised, so the
    // advice is a single line. The server that failed is not mentioned.
    EXPECT_EQ(a, QStringList{"This computer's clock agrees with the time servers within 2 seconds."});

    // With no known time service the advice has three lines: the offset with its effect on
    // records, how to install a service, and the Net Time advice.
    a = ClockAdvice(behind, none);
    ASSERT_EQ(a.size(), 3) << a.join('|').toStdString();
    EXPECT_EQ(a[0], "This computer's clock is 300 seconds behind time.example.org: a logger initialised from "
                    "it would stamp its records with that error.");
    EXPECT_TRUE(a[1].contains("sudo apt install systemd-timesyncd")) << a[1].toStdString();
    EXPECT_EQ(a[2], useNetTime);

    // Only the second line changes with the service's state: unsynchronised asks to turn network
    // time on, and synchronised names the server to check.
    a = ClockAdvice(behind, unsynced);
    EXPECT_TRUE(a[1].startsWith("systemd-timesyncd is not synchronised. Turn network time on"))
        << a[1].toStdString();
    a = ClockAdvice(behind, synced);
    EXPECT_EQ(a[1], "chrony reports the clock as synchronised to ntp.example.org: check that it follows the "
                    "same time as the network's time server.");

    // When no server answered, the offset is unknown, and only the Net Time advice follows.
    a = ClockAdvice(silent, synced);
    EXPECT_EQ(a, (QStringList{"No time server answered: the offset of this computer's clock is not known.",
                              useNetTime}));
    // An empty server list means the network names none, and the advice says where to enter one.
    EXPECT_EQ(ClockAdvice({}, synced), QStringList{"The network names no time server: enter one on the "
                                                   "Network Time Servers page of the network's properties."});
}
