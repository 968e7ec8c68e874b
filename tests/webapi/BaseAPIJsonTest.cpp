/*
 * Checks how BaseAPIJson reads a reply envelope: the status, error and message it takes, what it
 * logs, and the error text it builds. One StubService lives for the whole suite, and SetUp resets
 * it and installs it before each test. parseReply registers a body for the tip path, fetches it
 * through the object's own client, then runs parseResponse with standard output captured. Each
 * test compares the resulting fields and searches the captured log.
 */
#include "StubService.h"

#include "webapi/BaseAPIJson.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
class BaseAPIJsonFixture : public ::testing::Test {
protected:
    // The stub is created once per suite and freed in TearDownTestSuite. SetUp's reset keeps one
    // test's replies out of the next.
    static void SetUpTestSuite() { stub = std::make_unique<StubService>(); }
    static void TearDownTestSuite() { stub.reset(); }
    void SetUp() override {
        stub->reset();
        useStubService(*stub);
    }

    // Fetches body through the stand-in into api's client and parses it.
    bool parseReply(::BaseAPIJson& api, const std::string& body, std::string* printed = nullptr) {
        stub->replyWith("/api/v1/get_tip.json", body);
        EXPECT_TRUE(api.client.get(stub->baseUrl() + "/api/v1/get_tip.json"));
        bool result = false;
        // Output is captured so that callers can search for log lines and the run stays quiet.
        const std::string out = captureStdout([&] {
            rapidjson::Document doc;
            result = api.parseResponse(doc);
        });
        if (printed) *printed = out;
        return result;
    }
    static std::unique_ptr<StubService> stub;
};
std::unique_ptr<StubService> BaseAPIJsonFixture::stub;

// Returns true when some occurrence of text sits on a line that starts with "[letter]" and names
// checkResponseStatus before it. find from the line start returns the first match; if that match
// lies on a later line, it comes after at and the occurrence is rejected. ++at then moves past it
// to try the next one.
bool hasLine(const std::string& out, const char* letter, const std::string& text) {
    std::size_t at = 0;
    while ((at = out.find(text, at)) != std::string::npos) {
        const std::size_t start = out.rfind('\n', at);
        const std::size_t lineStart = start == std::string::npos ? 0 : start + 1;
        if (out.compare(lineStart, 3, std::string("[") + letter + "]") == 0 &&
            out.find("BaseAPIJson::checkResponseStatus", lineStart) < at)
            return true;
        ++at;
    }
    return false;
}
}  // namespace

namespace fixtures {
using BaseAPIJson = BaseAPIJsonFixture;

TEST_F(BaseAPIJson, EnvelopeCases) {
    // A status that is a number or a numeric string sets status, and a positive one makes the
    // parse succeed; 1.9 is cut to 1. For status 1, only error and message inside an object
    // response are read. A boolean or missing status, or an envelope that is not an object, gives
    // -66 and leaves message at "old". Numbers beyond int range also give -66. A reply that is not
    // JSON gives 0 and a fixed error.
    const struct {
        const char* body;
        bool ok;
        int status;
        const char* error;
        const char* message;
    } cases[] = {
        {R"({"status":1,"response":{}})", true, 1, "", ""},
        {R"({"status":"1"})", true, 1, "", ""},
        {R"({"status":"9"})", true, 9, "", ""},
        {R"({"status":"-"})", false, -3, "", ""},
        {R"({"status":"10","error":"e","message":"m"})", false, -66, "e", "m"},
        {R"({"status":true,"error":"e"})", false, -66, "", "old"},
        {R"({"error":"e"})", false, -66, "", "old"},
        {"not json", false, 0, "Error: response is not JSON", "old"},
        {"", false, 0, "Error: response is not JSON", "old"},
        {R"({"status":0,"error":"x"})", false, 0, "x", ""},
        {R"({"status":-2,"error":"x","message":"y"})", false, -2, "x", "y"},
        {R"({"status":2,"response":{"message":"busy"}})", true, 2, "", "busy"},
        {R"({"status":1,"message":"m","response":{}})", true, 1, "", ""},
        {R"({"status":1,"error":"top","response":{"error":"inner"}})", true, 1, "inner", ""},
        {R"({"status":1,"error":"top","response":5})", true, 1, "", ""},
        // Values the network must not be able to crash the client with.
        {"[1]", false, -66, "", "old"},
        {"5", false, -66, "", "old"},
        {R"({"status":1.9})", true, 1, "", ""},
        {R"({"status":1e10,"error":"e"})", false, -66, "e", ""},
        {R"({"status":4294967297})", false, -66, "", ""},
        {R"({"status":-3000000000})", false, -66, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        ::BaseAPIJson api;
        // message is preset to "old" so the table shows which paths clear it and which leave it
        // untouched.
        api.message = "old";
        EXPECT_EQ(parseReply(api, c.body), c.ok);
        EXPECT_EQ(api.status, c.status);
        EXPECT_EQ(api.error, c.error);
        EXPECT_EQ(api.message, c.message);
    }
}

TEST_F(BaseAPIJson, FailuresAreLoggedWithTheServiceTexts) {
    ::BaseAPIJson api;
    std::string out;
    // A refusal logs its status and error as [E] lines and its message as an [I] line, all from
    // checkResponseStatus.
    EXPECT_FALSE(parseReply(api, R"({"status":-2,"error":"x","message":"m"})", &out));
    EXPECT_TRUE(hasLine(out, "E", "Request status: -2")) << out;
    EXPECT_TRUE(hasLine(out, "E", "Request error: x")) << out;
    EXPECT_TRUE(hasLine(out, "I", "Request message: m")) << out;

    EXPECT_FALSE(parseReply(api, R"({"status":true})", &out));
    // A boolean status fails without any output.
    EXPECT_EQ(out, "");
    // A 200 reply that is not JSON is an error the user and the log hear about.
    EXPECT_FALSE(parseReply(api, "<html>busy</html>", &out));
    EXPECT_NE(out.find("[E]["), std::string::npos) << out;
    EXPECT_NE(out.find("BaseAPIJson::parseResponse"), std::string::npos) << out;
    // "<html>busy</html>" is 17 bytes, so the [E] line from parseResponse reports the size of the
    // reply, and status becomes 0.
    EXPECT_NE(out.find("17-byte reply"), std::string::npos) << out;
    EXPECT_EQ(api.status, 0);
    EXPECT_EQ(api.getErrorText(), "Error: response is not JSON");

    // out is overwritten by each parseReply. A success with a message inside response logs that
    // message as [I] and logs no status error.
    EXPECT_TRUE(parseReply(api, R"({"status":1,"response":{"message":"hello"}})", &out));
    EXPECT_FALSE(hasLine(out, "E", "Request status")) << out;
    EXPECT_TRUE(hasLine(out, "I", "Request message: hello")) << out;
}

TEST_F(BaseAPIJson, FormatErrorAndErrorTexts) {
    ::BaseAPIJson api;
    // errorJsonFormatChanged returns false, sets status to -65 with the fixed text, and logs that
    // text under its own name.
    std::string out = captureStdout([&] { EXPECT_FALSE(api.errorJsonFormatChanged()); });
    EXPECT_EQ(api.status, -65);
    EXPECT_EQ(api.error, "Error: response have unknown format");
    EXPECT_NE(out.find("BaseAPIJson::errorJsonFormatChanged"), std::string::npos);
    EXPECT_NE(out.find("Json parse error: Error: response have unknown format"), std::string::npos);

    // The text the launcher shows: what failed, each on a line of its own, then why. A
    // refusal says why whatever its status.
    struct Case {
        const char* what;
        std::string reply;  // parsed as a 200 reply; empty: the request itself fails
        std::function<void()> fault;
        std::string text;
    };
    const std::string tip = "/api/v1/get_tip.json";
    // getErrorText prefers error, then message, then a line that names the status. Transport
    // failures list each failed layer on its own line and end with the reason. The fault cases
    // skip parsing and call client.get directly.
    const Case cases[] = {
        {"status 0 with an error", R"({"status":0,"error":"x"})", nullptr, "x"},
        {"status -2 with an error", R"({"status":-2,"error":"x"})", nullptr, "x"},
        {"status -2 with a message only", R"({"status":-2,"message":"m"})", nullptr, "m"},
        {"status 0 without a text", R"({"status":0})", nullptr, "The service refused the request (status 0)"},
        {"HTTP 500", "", [&] { stub->replyWith(tip, R"({"status":0,"error":"x"})", 500); },
         "HTTP error occurred!\nThe service answered with HTTP status 500"},
        {"a server the client does not trust", "", [&] { unsetenv("NIMBROSTA_EXTRA_ROOT_CA"); },
         "HTTP error occurred!\nNetwork error occurred!\nSSL peer certificate or SSH remote key was not OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::BaseAPIJson api;
        // In the HTTP 500 case the body's error "x" never reaches the text, so a non-200 body is
        // not read. Removing NIMBROSTA_EXTRA_ROOT_CA makes the client reject the stub's
        // certificate, and the last line is libcurl's text for that failure.
        if (c.fault) {
            c.fault();
            EXPECT_FALSE(api.client.get(stub->baseUrl() + tip));
        } else {
            EXPECT_FALSE(parseReply(api, c.reply));
        }
        EXPECT_EQ(api.getErrorText(), c.text);
    }
}
}  // namespace fixtures
