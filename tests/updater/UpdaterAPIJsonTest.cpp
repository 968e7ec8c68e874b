// The update faces against the stand-in service over HTTPS: the server list, the version
// check's query and file records, downloads and their size limit, the timing probe.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "ProgramRun.h"
#include "UpdaterTestSupport.h"
#include "updater/UpdaterAPIJson.h"

using updatertest::stub;

TEST(UpdaterAPIJson, ServerList) {
    StubService& s = stub();
    struct Case {
        const char* what;
        std::string reply;  // "" = the stand-in's own list
        bool ok;
        std::vector<std::string> servers;
        int status;
    };
    // A readable status field is copied into json.status. A status-1 reply whose response has no
    // servers array leaves -65, and text that is not JSON leaves 0. Entries of the list that are
    // not text are dropped, and the rest keep their order.
    const Case cases[] = {
        {"two servers in order", R"({"status":1,"response":{"servers":["https://b.example","https://a.example"]}})", true,
         {"https://b.example", "https://a.example"}, 1},
        {"entries that are no text are skipped", R"({"status":1,"response":{"servers":[1,"https://a.example",null]}})",
         true, {"https://a.example"}, 1},
        {"an empty list is a list", R"({"status":1,"response":{"servers":[]}})", true, {}, 1},
        {"servers not an array", R"({"status":1,"response":{"servers":"x"}})", false, {}, -65},
        {"no response", R"({"status":1})", false, {}, -65},
        {"status 0", R"({"status":0,"response":{"servers":[]}})", false, {}, 0},
        {"not JSON", "<html>", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.reset();
        s.replyWith("/api/v1/update_servers_list.json", c.reply);
        UpdaterAPIJson json;
        // servers starts empty in every case, so a failed call is expected to add nothing.
        std::vector<std::string> servers;
        EXPECT_EQ(json.requestGetUpdateServersList(servers), c.ok);
        EXPECT_EQ(servers, c.servers);
        EXPECT_EQ(json.status, c.status);
        const std::vector<LoggedRequest> log = s.log();
        // Exactly one request per call, for failures too: this call makes no second try.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].target, "/api/v1/update_servers_list.json") << "no query, no version hash";
    }
}

// File records come from the files array. An entry that is not an object is skipped, a field of
// the wrong type reads like a missing one, and the query carries product, version and branch in
// that order.
TEST(UpdaterAPIJson, VersionCheckQueryAndFileRecords) {
    StubService& s = stub();
    s.reset();
    s.replyWith("/updater/check_update.json",
                R"({"status":1,"response":{"update_required":false,"files":[
                    {"url":"https://h/f","filename":"lib/a.so","md5":"0123456789abcdef0123456789abcdef",
                     "may_be_modified":false,"may_be_removed":false,"should_be_removed":true},
                    {"filename":"b"},
                    "not an object",
                    {"filename":"c","may_be_modified":"no","url":7}]}})");
    UpdaterAPIJson json;
    bool required = true;
    std::vector<UpdateFileInfo> files;
    ASSERT_TRUE(json.requestCheckVersionGetUpdateList(s.baseUrl(), "player-win", "0.0.33-2-gc4ebe4b", "release",
                                                      required, files));
    EXPECT_FALSE(required);
    EXPECT_EQ(s.log().at(0).target,
              "/updater/check_update.json?product=player-win&version=0.0.33-2-gc4ebe4b&branch=release");
    // The array has four entries; the text entry yields no record, which leaves three.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].url, "https://h/f");
    EXPECT_EQ(files[0].filename, "lib/a.so");
    EXPECT_EQ(files[0].md5, "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(files[0].may_be_modified);
    EXPECT_FALSE(files[0].may_be_removed);
    EXPECT_TRUE(files[0].should_be_removed);
    // Booleans left out (or of another type) read as true; texts as empty.
    for (int i : {1, 2}) {
        EXPECT_TRUE(files[i].may_be_modified) << i;
        EXPECT_TRUE(files[i].may_be_removed) << i;
        EXPECT_EQ(files[i].url, "") << i;
        EXPECT_EQ(files[i].md5, "") << i;
        // done starts false and needed starts true for every record, whatever the reply says.
        EXPECT_FALSE(files[i].done);
        EXPECT_TRUE(files[i].needed);
    }

    struct Case {
        const char* what;
        std::string server;
        std::string branch;
        std::string reply;
        bool ok;
        std::string target;
    };
    // The server text is joined to the path as it stands. A base ending in "/" therefore gives a
    // target that starts with "//".
    const Case cases[] = {
        {"a trailing slash is kept", s.baseUrl() + "/", "devel", R"({"status":1,"response":{"files":[]}})", true,
         "//updater/check_update.json?product=player-win&version=0.0.33-2-gc4ebe4b&branch=devel"},
        {"files not an array", s.baseUrl(), "release", R"({"status":1,"response":{"files":{}}})", false, ""},
        {"no status", s.baseUrl(), "release", R"({"response":{"files":[]}})", false, ""},
        {"HTTP 404", s.baseUrl(), "release", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.reset();
        // An empty reply in a case stands for an HTTP 404 whose body is "{}".
        if (c.reply.empty()) s.replyWith("/updater/check_update.json", "{}", 404);
        else s.replyWith("/updater/check_update.json", c.reply);
        UpdaterAPIJson check;
        std::vector<UpdateFileInfo> none;
        EXPECT_EQ(check.requestCheckVersionGetUpdateList(c.server, "player-win", "0.0.33-2-gc4ebe4b", c.branch, required,
                                                         none),
                  c.ok);
        // Only the trailing-slash case checks the target. The failing cases each make their
        // request, but what they sent is not checked.
        if (!c.target.empty()) {
            EXPECT_EQ(s.log().at(0).target, c.target);
        }
    }
}

// Why a request failed, as the error screen may show it: what the client itself found, never
// the texts of a service's refusal. Either way the failure is logged at level 0, since the
// caller tries again.
TEST(UpdaterAPIJson, AFailedRequestSaysWhyInTheClientsOwnWords) {
    StubService& s = stub();
    int closedPort = 0;
    ::close(testsupport::listenOnLoopback(closedPort));
    const std::string closed = "https://127.0.0.1:" + std::to_string(closedPort);
    const std::string refusal = R"({"status":-1,"error":"Service down","message":"Read more at status.example"})";
    struct Case {
        const char* what;
        std::string server;  // the check's server; the server list always asks the stand-in
        std::string reply;   // "" = the stand-in's own reply
        int http;
        bool ok;
        std::string failure;
    };
    // Refusals that come with HTTP 200 leave requestFailure empty, so the service's own error and
    // message texts never reach it. With HTTP 500 the failure names only the status, and a failed
    // connection gets the client's own text.
    const Case cases[] = {
        {"refused in the service's words", s.baseUrl(), refusal, 200, false, ""},
        {"refused from inside the response", s.baseUrl(), R"({"status":0,"response":{"error":"Quota","message":"m"}})",
         200, false, ""},
        {"refused with the status \"-\"", s.baseUrl(), R"({"status":"-","error":"Nope"})", 200, false, ""},
        {"no status", s.baseUrl(), R"({"error":"Nope"})", 200, false, ""},
        {"a refusal with an HTTP status", s.baseUrl(), refusal, 500, false, "The service answered with HTTP status 500"},
        {"not JSON", s.baseUrl(), "<html>Service down</html>", 200, false, BaseAPIJson::kErrorNotJson},
        {"not in the expected form", s.baseUrl(), R"({"status":1,"response":{"error":"Nope","files":{},"servers":7}})",
         200, false, "Error: response have unknown format"},
        {"no connection", closed, refusal, 200, false, "Couldn't connect to server"},
        {"success", s.baseUrl(), R"({"status":1,"response":{"files":[],"servers":[]}})", 200, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool check : {true, false}) {
            SCOPED_TRACE(check ? "version check" : "server list");
            if (!check && c.server != s.baseUrl()) continue;
            s.reset();
            s.replyWith(check ? "/updater/check_update.json" : "/api/v1/update_servers_list.json", c.reply, c.http);
            UpdaterAPIJson json;
            // result starts as the opposite of the expected value, so a capture that never ran the
            // request cannot pass.
            bool result = !c.ok;
            const std::string out = testsupport::captureStdout([&] {
                bool required = false;
                std::vector<UpdateFileInfo> files;
                std::vector<std::string> servers;
                result = check ? json.requestCheckVersionGetUpdateList(c.server, "player-win", "0.0.33-2-gc4ebe4b",
                                                                       "release", required, files)
                               : json.requestGetUpdateServersList(servers);
            });
            EXPECT_EQ(result, c.ok);
            EXPECT_EQ(json.requestFailure(), c.failure);
            // The "failed" line of the request, at level 0 ("I"), once or not at all.
            const std::string function = check ? "UpdaterAPIJson::requestCheckVersionGetUpdateList"
                                               : "UpdaterAPIJson::requestGetUpdateServersList";
            std::vector<std::string> failedLines;
            std::istringstream lines(out);
            // A failed line names the request's function and ends in "]: failed"; other log lines
            // are ignored.
            for (std::string line; std::getline(lines, line);)
                if (line.find(function) != std::string::npos && line.size() >= 9 &&
                    line.compare(line.size() - 9, 9, "]: failed") == 0)
                    failedLines.push_back(line);
            // Every failure writes one failed line except the unknown-format one, which writes
            // none. This includes the 200 refusals, whose failure text is empty.
            const bool transportOrEnvelope = !c.ok && c.failure != "Error: response have unknown format";
            ASSERT_EQ(failedLines.size(), transportOrEnvelope ? 1u : 0u) << out;
            if (transportOrEnvelope) {
                EXPECT_EQ(failedLines[0].compare(0, 4, "[I]["), 0) << failedLines[0];
            }
        }
    }
}

// bytes starts as "old". A success leaves exactly the body, so the old bytes are replaced and not
// appended to, and a failure leaves it empty. The 300000-byte body fits the default maximum but
// fails at 299999, one byte short.
TEST(UpdaterAPIJson, DownloadsAndTheirLimit) {
    StubService& s = stub();
    s.reset();
    const std::string big(300000, 'x');
    updatertest::serveUpdates(s, {{"a", "hello"}, {"b", ""}, {"c", big}});
    struct Case {
        std::string path;
        std::size_t limit;
        bool ok;
        std::string body;
    };
    const Case cases[] = {
        {"/files/0", UpdaterAPIJson::kMaxDownloadBytes, true, "hello"},
        {"/files/1", UpdaterAPIJson::kMaxDownloadBytes, true, ""},
        {"/files/2", UpdaterAPIJson::kMaxDownloadBytes, true, big},
        {"/files/2", 299999, false, ""},  // refused while it arrives
        {"/files/9", UpdaterAPIJson::kMaxDownloadBytes, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UpdaterAPIJson json;
        std::vector<char> bytes{'o', 'l', 'd'};
        UpdaterAPIJson::DownloadLimits limits;
        limits.timeoutSeconds = 10;
        limits.maxBytes = c.limit;
        EXPECT_EQ(json.requestDownloadFile(s.baseUrl() + c.path, bytes, limits), c.ok);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.body);
    }

    // A transfer under way stops once the cancel flag is set.
    s.delay("/files/0", 30.0);
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    UpdaterAPIJson json(&cancel);
    std::vector<char> bytes;
    const auto start = std::chrono::steady_clock::now();
    // No limits are passed here, so the call's default limits apply.
    EXPECT_FALSE(json.requestDownloadFile(s.baseUrl() + "/files/0", bytes));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    canceller.join();
}

TEST(UpdaterAPIJson, MeasureServerAndTheDefaultServer) {
    StubService& s = stub();
    s.reset();
    updatertest::serveUpdates(s, {}, {"/mirror-a"});
    s.delay("/mirror-a", 0.15);
    UpdaterAPIJson json;
    std::int64_t ms = -1;
    // The mirror answers after a 0.15 s delay, so the measured time is at least 150 ms.
    EXPECT_TRUE(json.measureServer(s.baseUrl() + "/mirror-a", ms));
    EXPECT_GE(ms, 150);
    EXPECT_FALSE(json.measureServer(s.baseUrl() + "/mirror-b", ms)) << "404 is a failed probe";
    // A failed probe must not leave ms negative.
    EXPECT_GE(ms, 0);

    testsupport::ScopedEnv unset("NIMBROSTA_UPDATE_URL", nullptr);
    EXPECT_EQ(getDefaultUpdateServer().compare(0, 8, "https://"), 0);
    testsupport::ScopedEnv set("NIMBROSTA_UPDATE_URL", "https://127.0.0.1:9/updates//");
    EXPECT_EQ(getDefaultUpdateServer(), "https://127.0.0.1:9/updates");
}

// Run by the test below in a fresh copy of this program: the shared stand-in starts there,
// in the temporary root the copy was given.
TEST(StubService, DISABLED_MadeInTheTemporaryRoot) {
    const char* root = std::getenv("TMPDIR");
    ASSERT_NE(root, nullptr);
    const std::string ca = stub().caPath();
    EXPECT_EQ(ca.rfind(std::string(root) + "/", 0), 0u) << ca;
    EXPECT_TRUE(std::filesystem::exists(ca)) << ca;
}

// The stand-in that the updater's tests share lives until the test program ends; then it
// stops, and the folder with its test CA and private keys goes with it.
TEST(StubService, TheUpdaterTestsStandInGoesWithItsCaWhenTheProgramEnds) {
    const testsupport::TempDir root;
    testsupport::ProgramRun program;
    // Runs this same program again with only the disabled test selected and TMPDIR pointed at a
    // new empty root.
    ASSERT_TRUE(program.start("/proc/self/exe",
                              {"--gtest_also_run_disabled_tests", "--gtest_filter=StubService.DISABLED_MadeInTheTemporaryRoot"},
                              {"TMPDIR=" + root.path()}));
    // The child must exit with status 0 within 60 s and report exactly one passed test.
    ASSERT_EQ(program.wait(60000), 0) << program.out() << program.err();
    EXPECT_NE(program.out().find("[  PASSED  ] 1 test."), std::string::npos) << program.out();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}
