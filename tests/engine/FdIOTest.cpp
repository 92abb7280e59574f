// Whole writes and reads on descriptors: a non-blocking descriptor that fills up still gets every
// byte, in order; a closed one reports its errno.
#include "base/FdIO.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace lumlog;

TEST(FdIO, WriteAllWaitsOnAFullNonBlockingPipeAndReadAllGetsEverything) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    // Several pipe buffers' worth: the writer meets EAGAIN many times before the reader drains it.
    std::string sent(1 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 31 + i / 977);
    std::string received;
    int readResult = -1;
    std::thread reader([&] { readResult = ReadAll(fds[0], received); });
    EXPECT_EQ(WriteAll(fds[1], sent.data(), sent.size()), 0);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(readResult, 0);
    EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size() << " bytes";
}

TEST(FdIO, FailuresReturnTheirErrno) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(WriteAll(fds[1], "x", 1), EPIPE);
    ::close(fds[1]);
    std::string text;
    EXPECT_EQ(ReadAll(fds[1], text), EBADF);
    char c;
    EXPECT_EQ(ReadOnce(fds[1], &c, 1), -1);
    EXPECT_EQ(WriteOnce(fds[1], &c, 1), -1);
}
