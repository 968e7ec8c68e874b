/*
 * Tests the child-process layer: a child is started with spawnProcess (a given path) or
 * spawnProgram (a name searched on PATH), filling a ProcessHandle with pid, pidfd, exited and
 * exitStatus. isRunning, waitForExit and terminateProcess watch or end it. releaseProcess comes
 * last on each handle, after the child has been waited for.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>

#include "TestSupport.h"

TEST(Process, ExitStatusAndWatching) {
    // A child that exits reports its exit code; one ended by a signal reports 128 plus the signal
    // number, so the shell that sends itself SIGTERM (15) gives 143.
    struct Case { std::vector<std::string> args; int status; };
    const Case cases[] = {
        {{"-c", "exit 0"}, 0},
        {{"-c", "exit 3"}, 3},
        {{"-c", "kill -TERM $$"}, 128 + 15},
    };
    for (const auto& c : cases) {
        platform::ProcessHandle p;
        ASSERT_EQ(platform::spawnProcess("/bin/sh", c.args, p), 0);
        EXPECT_GT(p.pid, 0);
        EXPECT_TRUE(platform::waitForExit(p, 10000));
        EXPECT_TRUE(p.exited);
        EXPECT_EQ(p.exitStatus, c.status) << c.args[1];
        EXPECT_FALSE(platform::isRunning(p));
        platform::releaseProcess(p);
    }
}

TEST(Process, RunningChildCanBeWatchedAndKilled) {
    platform::ProcessHandle p;
    ASSERT_EQ(platform::spawnProcess("/bin/sleep", {"30"}, p), 0);
    EXPECT_TRUE(platform::isRunning(p));
    const auto start = std::chrono::steady_clock::now();
    // The 30 s sleep outlives the 50 ms time-out, so the wait fails; the 40 ms lower bound shows
    // it really waited rather than giving up at once.
    EXPECT_FALSE(platform::waitForExit(p, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_TRUE(platform::terminateProcess(p));
    EXPECT_TRUE(platform::waitForExit(p, 10000));
    // terminateProcess ends the child with SIGKILL (9), seen as 128 + 9 = 137.
    EXPECT_EQ(p.exitStatus, 128 + 9);
    // Once the child has been waited for, there is no running child left to signal, so terminating
    // again returns false.
    EXPECT_FALSE(platform::terminateProcess(p)) << "already reaped";
    platform::releaseProcess(p);
    EXPECT_EQ(p.pidfd, -1);
}

TEST(Process, StartFailuresReportErrno) {
    platform::ProcessHandle p;
    // A failed start returns the errno value instead of 0 and leaves pid at -1.
    EXPECT_EQ(platform::spawnProcess("/nonexistent/program", {}, p), ENOENT);
    EXPECT_EQ(p.pid, -1);
    EXPECT_EQ(platform::spawnProgram("nimbrosta-no-such-program", {}, p), ENOENT);
}

TEST(Process, ChildGetsOnlyTheStandardDescriptors) {
    testsupport::TempDir dir;
    // Not close-on-exec, and well above the descriptor the listing itself opens.
    const int opened = ::open("/dev/null", O_RDONLY);
    // F_DUPFD gives the lowest free descriptor at or above 64, without close-on-exec, so the child
    // inherits it unless spawnProcess shuts every descriptor past the standard three.
    const int leaked = ::fcntl(opened, F_DUPFD, 64);
    ::close(opened);
    ASSERT_GE(leaked, 64);
    platform::ProcessHandle p;
    const std::string out = dir.file("fds");
    // With sh -c, the first argument after the script becomes $0, so the listing is written to
    // out.
    ASSERT_EQ(platform::spawnProcess("/bin/sh", {"-c", "ls /proc/self/fd > \"$0\"", out}, p), 0);
    ASSERT_TRUE(platform::waitForExit(p, 10000));
    platform::releaseProcess(p);
    ::close(leaked);
    const std::string listing = testsupport::readFile(out);
    // The listing has one descriptor number per line; searching with the newline keeps 64 from
    // matching inside a longer number such as 640.
    EXPECT_EQ(listing.find(std::to_string(leaked) + "\n"), std::string::npos) << listing;
}

TEST(Process, PathSearchFindsPrograms) {
    platform::ProcessHandle p;
    ASSERT_EQ(platform::spawnProgram("true", {}, p), 0);
    EXPECT_TRUE(platform::waitForExit(p, -1));
    EXPECT_EQ(p.exitStatus, 0);
    platform::releaseProcess(p);
}
