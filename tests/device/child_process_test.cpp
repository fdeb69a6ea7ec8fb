// A program started talking: requests written to its standard input come back from its standard
// output on the same socket; closing ends its input; Kill ends it at once.

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <poll.h>
#include <sys/socket.h>

namespace {

std::string ReadSome(int fd, size_t want)
{
    std::string out;
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

TEST(ChildProcessTalking, AnswersComeBackAndClosingEndsTheProgram)
{
    ChildProcess cat;
    ASSERT_TRUE(cat.StartTalking({"cat"}, true));
    ASSERT_GE(cat.TalkFd(), 0);
    const std::string request = "voice request\n";
    ASSERT_EQ(send(cat.TalkFd(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(ReadSome(cat.TalkFd(), request.size()), request);
    cat.CloseTalk();
    EXPECT_EQ(cat.TalkFd(), -1);
    const ChildProcess::Status status = cat.Wait();
    EXPECT_TRUE(status.Succeeded());
}

TEST(ChildProcessTalking, KillEndsAProgramThatDoesNotListenAndWritingToItDoesNotRaiseSigpipe)
{
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.StartTalking({"sleep", "30"}, true));
    sleeper.Kill();
    EXPECT_EQ(sleeper.LastStatus().Signal, SIGKILL);
    sleeper.Kill();  // nothing more to end
    // The program has gone: a write fails with an error instead of ending this process.
    const char byte = 'x';
    EXPECT_EQ(send(sleeper.TalkFd(), &byte, 1, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, EPIPE);
}

TEST(ChildProcessTalking, MissingProgramIsReported)
{
    ChildProcess none;
    EXPECT_FALSE(none.StartTalking({"/nonexistent/program"}, false));
    EXPECT_EQ(none.LastStatus().SpawnError, ENOENT);
    EXPECT_EQ(none.TalkFd(), -1);
    EXPECT_FALSE(none.StartTalking({}, true));
}
