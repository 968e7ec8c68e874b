#include "platform/Url.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "RecordingUrlOpener.h"
#include "TestSupport.h"

using testsupport::ScopedEnv;

namespace {

// Runs the opener script (its text) for a URL and returns the exit status it reported; -1
// when it was not started or did not end within 10 s.
int openWithScript(const testsupport::TempDir& dir, const std::string& name, const std::string& text) {
    const std::string script = dir.file(name);
    testsupport::writeFile(script, text);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ScopedEnv opener("NIMBROSTA_URL_OPENER", script.c_str());
    std::promise<int> ended;
    std::future<int> reported = ended.get_future();
    if (platform::openUrl("https://example.test/", [&](int exitStatus) { ended.set_value(exitStatus); }) != 0) return -1;
    if (reported.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return -1;
    return reported.get();
}

}  // namespace

TEST(Url, OpenerProgramAndOverride) {
    {
        ScopedEnv env("NIMBROSTA_URL_OPENER", nullptr);
        EXPECT_EQ(platform::urlOpenerProgram(), "xdg-open");
    }
    {
        ScopedEnv env("NIMBROSTA_URL_OPENER", "");
        EXPECT_EQ(platform::urlOpenerProgram(), "xdg-open");
    }
    ScopedEnv env("NIMBROSTA_URL_OPENER", "/opt/opener");
    EXPECT_EQ(platform::urlOpenerProgram(), "/opt/opener");
}

TEST(Url, OpenUrlHandsTheUrlToTheOpener) {
    testsupport::RecordingUrlOpener opener;
    const std::string url = "https://example.test/clients/new?authentication_token=a b&x=\"1\"";
    ASSERT_EQ(platform::openUrl(url), 0);
    EXPECT_EQ(opener.waitForUrl(), url);

    EXPECT_EQ(platform::openUrl("--help"), EINVAL);
    EXPECT_EQ(platform::openUrl(""), EINVAL);
    ScopedEnv missing("NIMBROSTA_URL_OPENER", "/nonexistent/opener");
    EXPECT_EQ(platform::openUrl("https://example.test/"), ENOENT);
}

TEST(Url, TheOpenersEndIsReportedWithItsStatus) {
    testsupport::TempDir dir;
    for (const int status : {0, 3}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(openWithScript(dir, "opener-" + std::to_string(status), "#!/bin/sh\nexit " + std::to_string(status) + "\n"),
                  status);
    }
    // An opener that could not be started reports only through the result.
    ScopedEnv missing("NIMBROSTA_URL_OPENER", "/nonexistent/opener");
    bool called = false;
    EXPECT_EQ(platform::openUrl("https://example.test/", [&](int) { called = true; }), ENOENT);
    EXPECT_FALSE(called);
}

// A browser started by the opener may outlive the client: it holds none of the client's output
// (a log reader would wait for the browser) and is out of reach of its terminal's Ctrl+C.
TEST(Url, TheOpenerRunsApartFromTheClient) {
    testsupport::TempDir dir;
    const std::string seen = dir.file("seen");
    // What the opener was given, read before its own output is redirected; the session is
    // the sixth field of its stat line.
    EXPECT_EQ(openWithScript(dir, "opener",
                             "#!/bin/sh\n"
                             "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
                             "s=$(cut -d' ' -f6 /proc/$$/stat)\n"
                             "printf '%s\\n' \"$i\" \"$o\" \"$e\" \"$s\" > '" + seen + ".part' && mv '" + seen +
                                 ".part' '" + seen + "'\n"),
              0);
    std::istringstream lines(testsupport::readFile(seen));
    std::string in, out, err, session;
    std::getline(lines, in);
    std::getline(lines, out);
    std::getline(lines, err);
    std::getline(lines, session);
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    ASSERT_FALSE(session.empty());
    EXPECT_NE(std::stoi(session), getsid(0)) << "the opener runs in a session of its own";
}
