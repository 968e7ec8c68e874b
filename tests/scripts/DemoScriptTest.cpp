// scripts/demo.sh as a new user meets it: its arguments are checked before anything is
// built, it builds only what the demo runs, and the stand-in streamer's request lines show
// in the terminal while the player streams from the stand-ins; Ctrl+C ends it all cleanly.
// scripts/build.sh configures a build folder only when it must.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "DemoRun.h"
#include "TestSupport.h"
#include "../shell/X11TestSupport.h"

namespace fs = std::filesystem;

using demotest::ClientEnding;
using demotest::DemoRun;

namespace {

// scripts/build.sh run with a cmake stand-in that records its calls and, when asked to
// configure, makes the cache a real configure makes (or fails, when told to).
struct BuildScript {
    testsupport::TempDir dir;
    std::string build = dir.file("build");
    std::string calls = dir.file("cmake.log");
    std::string failFlag = dir.file("configure-fails");

    BuildScript() {
        fs::create_directories(dir.file("fake-bin"));
        const std::string cmake = dir.file("fake-bin/cmake");
        testsupport::writeFile(cmake, "#!/bin/sh\n"
                                      "echo \"$*\" >> '" + calls + "'\n"
                                      "[ \"$1\" = --build ] && exit 0\n"
                                      "[ -e '" + failFlag + "' ] && exit 1\n"
                                      "mkdir -p '" + build + "' && : > '" + build + "/CMakeCache.txt'\n");
        chmod(cmake.c_str(), 0755);
    }

    // Runs build.sh with the extra configure arguments; its exit status, and in configured
    // and built what it asked cmake to do.
    int run(const std::vector<std::string>& args, bool& configured, bool& built) {
        fs::remove(calls);
        testsupport::ProgramRun script;
        std::vector<std::string> scriptArgs = {std::string(NIMBROSTA_SOURCE_DIR) + "/scripts/build.sh"};
        scriptArgs.insert(scriptArgs.end(), args.begin(), args.end());
        const char* path = std::getenv("PATH");
        EXPECT_TRUE(script.start("/bin/bash", scriptArgs,
                                 {"PATH=" + dir.file("fake-bin") + ":" + (path ? path : ""), "BUILD_DIR=" + build,
                                  "BUILD_TARGETS=NimbrostaClient"}));
        const int status = script.wait(60000);
        const std::string log = fs::exists(calls) ? testsupport::readFile(calls) : "";
        configured = log.find("-S . -B " + build) != std::string::npos;
        built = log.find("--build " + build + " ") != std::string::npos;
        return status;
    }
};

}  // namespace

TEST(DemoScript, ChecksItsArgumentsBeforeBuilding) {
    const std::string usage = "usage: bash scripts/demo.sh [player|updater|launcher|-- ARGS]\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"bogus"}, 2, "", usage},
        {{"all"}, 2, "", usage},
        {{""}, 2, "", usage},
        {{"player", "extra"}, 2, "", usage},
        {{"launcher", "--ip"}, 2, "", usage},
        {{"--help"}, 0, usage, ""},
    };
    for (const Case& c : cases) {
        DemoRun demo;
        ASSERT_TRUE(demo.start(c.args));
        EXPECT_EQ(demo.wait(), c.status) << c.args[0];
        EXPECT_EQ(demo.out(), c.out) << c.args[0];
        EXPECT_EQ(demo.err(), c.err) << c.args[0];
        EXPECT_EQ(demo.cmakeCalls(), "") << c.args[0] << ": nothing may be built";
    }
}

TEST(DemoScript, BuildsWhatThePlayerDemoRunsAndShowsTheStreamersRequests) {
    x11test::Connection x;
    ASSERT_TRUE(x);
    DemoRun demo;
    ASSERT_TRUE(demo.start({"player"}));

    std::string port;
    ASSERT_TRUE(x11test::waitUntil(
        [&] {
            const std::string out = demo.out();
            const std::string head = "stand-in streamer on 127.0.0.1:";
            const auto at = out.find(head);
            if (at == std::string::npos) return false;
            port = out.substr(at + head.size(), out.find(';', at) - at - head.size());
            return true;
        },
        60000))
        << demo.out() << demo.err();
    EXPECT_NE(demo.out().find("A first build takes a few minutes"), std::string::npos) << demo.out();
    // Only the client, its crash-report sender, the stand-ins and the render plug-in are built.
    const std::string calls = demo.cmakeCalls();
    EXPECT_NE(calls.find("--build " + demo.build + " -j "), std::string::npos) << calls;
    EXPECT_NE(calls.find(" --target NimbrostaClient --target CrashReportSender --target nimbrosta-stub-streamer"
                         " --target nimbrosta-rtsp-server"
                         " --target render-ffmpeg --target nimbrosta-stub-service\n"),
              std::string::npos)
        << calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2) << "one configure, one build:\n" << calls;

    // The player connects and asks the streamer for the stream, which the RTSP stand-in plays.
    EXPECT_TRUE(x11test::waitUntil([&] { return demo.out().find(" STREAM_INITIATE\n") != std::string::npos; }, 30000))
        << demo.out();
    const Window w = x11test::waitForWindow(x.get(), "Nimbrosta");
    ASSERT_NE(w, 0u) << demo.err();
    const long pid = x11test::windowPid(x.get(), w);
    ASSERT_GT(pid, 0);
    // A crash report would go to the stand-in service, never to an outside address.
    const std::string upload = testsupport::environmentValue(pid_t(pid), "NIMBROSTA_CRASH_UPLOAD_URL");
    const std::string local = "https://127.0.0.1:";
    EXPECT_EQ(upload.rfind(local, 0), 0u) << upload;
    const std::size_t path = upload.find('/', local.size());
    ASSERT_NE(path, std::string::npos) << upload;
    EXPECT_EQ(upload.substr(path), "/dump_win");
    EXPECT_TRUE(testsupport::acceptsOnLoopback(std::stoi(upload.substr(local.size(), path - local.size())))) << upload;
    EXPECT_FALSE(testsupport::environmentValue(pid_t(pid), "NIMBROSTA_EXTRA_ROOT_CA").empty()) << "its test CA is trusted";

    // Ctrl+C in the terminal ends the streaming player as a request from outside: at once,
    // cleanly, with no crash report; the script returns after it and leaves nothing running.
    ASSERT_TRUE(demo.pressCtrlC());
    EXPECT_EQ(demo.wait(), 0) << demo.out() << demo.err();
    const std::vector<ClientEnding> endings = demo.clientEndings();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].status, 0);
    EXPECT_EQ(endings[0].arguments, "--ip 127.0.0.1 --port " + port + " --token demo-token");
    EXPECT_EQ(demo.sessionProcesses(), std::vector<std::string>{});
    EXPECT_EQ(DemoRun::crashReports(demo.home), std::vector<std::string>{});
    EXPECT_NE(demo.out().find("streamer: [0] seq "), std::string::npos) << demo.out();
    EXPECT_NE(demo.out().find("the client has ended; stopping the stand-ins\n"), std::string::npos) << demo.out();
}

// build.sh configures a build folder only when it has no cache yet or the configure command
// changed since the last configure that succeeded; it builds every time.
TEST(DemoScript, BuildConfiguresOnlyWhenItMust) {
    struct Step {
        const char* what;
        std::vector<std::string> args;
        bool cacheRemoved, configureFails;
        int status;
        bool configures, builds;
    };
    const Step steps[] = {
        {"a new build folder", {}, false, false, 0, true, true},
        {"the same again", {}, false, false, 0, false, true},
        {"another configure argument", {"-DNIMBROSTA_SANITIZE=ON"}, false, false, 0, true, true},
        {"that argument again", {"-DNIMBROSTA_SANITIZE=ON"}, false, false, 0, false, true},
        {"without it again", {}, false, false, 0, true, true},
        {"the cache deleted", {}, true, false, 0, true, true},
        {"a configure that fails", {"-DNIMBROSTA_BUILD_BENCH=OFF"}, false, true, 1, true, false},
        {"the failed one is not taken as done", {"-DNIMBROSTA_BUILD_BENCH=OFF"}, false, false, 0, true, true},
        {"once done, it stands", {"-DNIMBROSTA_BUILD_BENCH=OFF"}, false, false, 0, false, true},
    };
    BuildScript build;
    for (const Step& step : steps) {
        if (step.cacheRemoved) fs::remove(build.build + "/CMakeCache.txt");
        if (step.configureFails) testsupport::writeFile(build.failFlag, "");
        else fs::remove(build.failFlag);
        bool configured = false, built = false;
        EXPECT_EQ(build.run(step.args, configured, built), step.status) << step.what;
        EXPECT_EQ(configured, step.configures) << step.what;
        EXPECT_EQ(built, step.builds) << step.what;
    }
}
