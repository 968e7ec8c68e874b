// The client's own crash test: `NimbrostaClient --crash test` faults at once and ends with
// exit status 1 while its sender still uploads the report; the service receives the report
// of the crashed main thread, and the sent report leaves the folder of unsent reports.

#include <gtest/gtest.h>

#include <filesystem>

#include "ClientTestSupport.h"
#include "CrashTestSupport.h"

TEST(NimbrostaClient, CrashTestEndsAtOnceAndItsReportIsSent) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns the fault signals";
#endif
    crashtest::HeldUpload upload;
    testsupport::TempDir state;
    testsupport::ScopedEnv stateHome("XDG_STATE_HOME", state.path().c_str());
    testsupport::ScopedEnv url("NIMBROSTA_CRASH_UPLOAD_URL", upload.url().c_str());
    clienttest::Installation app;
    for (const char* file : {"CrashReportSender", "crashreport_lang.ini"})
        std::filesystem::copy_file(std::string(NIMBROSTA_LIB_DIR) + "/" + file, app.lib + "/" + file);

    crashtest::becomeSubreaper();
    const std::vector<pid_t> before = crashtest::childrenOfThisProcess();
    // The upload is answered only after the client has ended.
    ASSERT_TRUE(app.start({"--access_token", "t", "--crash", "test"}));
    const int status = app.wait(20000);
    ASSERT_TRUE(upload.waitForRequest(20000)) << app.out() << app.err();
    upload.answer(200);
    EXPECT_EQ(status, 1) << app.out() << app.err();
    EXPECT_TRUE(crashtest::waitForOrphans(40000, before)) << "the sender ends";

    const std::string request = upload.requests()[0];
    EXPECT_NE(request.find("Application: NimbrostaClient 0.0.33-2-gc4ebe4b\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Report type: 11 (SIGSEGV)\n"), std::string::npos);
    EXPECT_NE(request.find("parseCommandLine"), std::string::npos);
    EXPECT_NE(request.find("\"Main Thread\" (crashed)"), std::string::npos);
    EXPECT_NE(request.find("name=\"crashdump\""), std::string::npos);
    EXPECT_NE(app.err().find("The crash report was sent."), std::string::npos) << app.err();

    const std::string reports =
        state.path() + "/CrashReport/UnsentCrashReports/NimbrostaClient_0.0.33-2-gc4ebe4b/NimbrostaClient_0.0.33-2-gc4ebe4b";
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(reports, ec) && !ec) << "the sent report stays unsent";
    const auto crashIdAt = request.find("name=\"crash_id\"\r\n\r\n");
    ASSERT_NE(crashIdAt, std::string::npos);
    const std::string crashId = request.substr(crashIdAt + 19, 36);
    for (const std::string& name : crashtest::crashNames()) EXPECT_EQ(name.find(crashId), std::string::npos) << name;
}
