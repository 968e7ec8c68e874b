#include "StubService.h"

#include "webapi/HttpClient.h"
#include "webapi/LogObjectLiveTime.h"
#include "webapi/ProxySettings.h"
#include "webapi/RequestParams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {
constexpr int kCurlCouldntConnect = 7;
constexpr int kCurlOperationTimedOut = 28;
constexpr int kCurlPeerFailedVerification = 60;

class HttpClientFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stub = std::make_unique<StubService>(); }
    static void TearDownTestSuite() { stub.reset(); }
    void SetUp() override {
        stub->reset();
        useStubService(*stub);
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }
    static std::unique_ptr<StubService> stub;
};
std::unique_ptr<StubService> HttpClientFixture::stub;

// A loopback port with nothing listening on it.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}
}  // namespace

namespace fixtures {
// Inside this namespace the suite is named after the type; the type itself is ::HttpClient.
using HttpClient = HttpClientFixture;

TEST_F(HttpClient, GetAndPostSucceedAndPostsCarryAnExactEmptyBody) {
    ::HttpClient client;
    ASSERT_TRUE(client.get(stub->baseUrl() + "/api/v1/get_tip.json"));
    EXPECT_TRUE(client.isOk());
    EXPECT_EQ(client.getHttpCode(), 200);
    EXPECT_NE(client.getBuffer().find("\"tip\""), std::string::npos);

    ASSERT_TRUE(client.post(stub->baseUrl() + "/api/v1/sign_in.json?user%5Bemail%5D=x", ""));
    EXPECT_EQ(client.getBuffer().rfind("{\"status\": 0", 0), 0u) << "the buffer holds the reply only";

    const auto log = stub->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].query, "user%5Bemail%5D=x");
    EXPECT_FALSE(log[1].chunked);
    EXPECT_EQ(log[1].contentLength, "0");
}

TEST_F(HttpClient, StatusOtherThan200FailsWithTheBodyKept) {
    const std::string body = R"({"status":1,"response":{}})";
    for (int code : {404, 500, 302, 201}) {
        SCOPED_TRACE(code);
        stub->replyWith("/api/v1/get_tip.json", body, code);
        ::HttpClient client;
        EXPECT_FALSE(client.get(stub->baseUrl() + "/api/v1/get_tip.json"));
        EXPECT_FALSE(client.isOk());
        EXPECT_EQ(client.getCurlResult(), 0);
        EXPECT_EQ(client.getHttpCode(), code);
        EXPECT_EQ(client.getBuffer(), body);
    }
}

TEST_F(HttpClient, TransportFailureKeepsTheEarlierHttpStatus) {
    const std::string dead = "https://127.0.0.1:" + std::to_string(closedPort()) + "/api/v1/get_tip.json";
    ::HttpClient fresh;
    EXPECT_FALSE(fresh.post(dead, ""));
    EXPECT_EQ(fresh.getCurlResult(), kCurlCouldntConnect);
    EXPECT_EQ(fresh.getHttpCode(), 0);

    ::HttpClient used;
    ASSERT_TRUE(used.get(stub->baseUrl() + "/api/v1/get_tip.json"));
    EXPECT_FALSE(used.get(dead));
    EXPECT_EQ(used.getCurlResult(), kCurlCouldntConnect);
    EXPECT_EQ(used.getHttpCode(), 200);
    EXPECT_FALSE(used.isOk());
}

TEST_F(HttpClient, ResetConnectionIsATransportFailure) {
    stub->resetConnection("/api/v1/get_tip.json");
    ::HttpClient client;
    EXPECT_FALSE(client.get(stub->baseUrl() + "/api/v1/get_tip.json"));
    EXPECT_NE(client.getCurlResult(), 0);
    EXPECT_TRUE(client.get(stub->baseUrl() + "/api/v1/get_tip.json")) << "only one request was scripted";
}

TEST_F(HttpClient, TotalTimeOutEndsASlowRequest) {
    // The answer would take 15 s; the time-out of 1 s ends the request long before (with
    // room for a busy machine).
    stub->delay("/api/v1/get_tip.json", 15.0);
    ::HttpClient client;
    client.setTimeoutSeconds(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.get(stub->baseUrl() + "/api/v1/get_tip.json"));
    EXPECT_EQ(client.getCurlResult(), kCurlOperationTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpClient, DummyUsesItsOwnTwoSecondTimeOut) {
    stub->delay("/", 3.5);
    ::HttpClient client;
    EXPECT_FALSE(client.dummy(stub->baseUrl() + "/"));
    EXPECT_EQ(client.getCurlResult(), kCurlOperationTimedOut);
    EXPECT_TRUE(client.dummy(stub->baseUrl() + "/"));
}

TEST_F(HttpClient, LogShowsTheUrlWithoutItsQuery) {
    const std::string url = stub->baseUrl() + "/api/v1/sign_in.json?version_hash=v&user%5Bpassword%5D=S3cret";
    const std::string out = captureStdout([&] {
        ::HttpClient client;
        client.post(url, "");
        client.get(stub->baseUrl() + "/api/v1/get_tip.json");
    });
    EXPECT_EQ(out.find("S3cret"), std::string::npos);
    EXPECT_EQ(out.find("version_hash"), std::string::npos);
    EXPECT_NE(out.find("LogObjectLiveTime::~LogObjectLiveTime"), std::string::npos);
    EXPECT_NE(out.find(" ms, CURL Post " + stub->baseUrl() + "/api/v1/sign_in.json\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" ms, CURL Get " + stub->baseUrl() + "/api/v1/get_tip.json\n"), std::string::npos) << out;

    EXPECT_EQ(::HttpClient::urlForLog("https://h/a?b=c?d"), "https://h/a");
    EXPECT_EQ(::HttpClient::urlForLog("https://h/a"), "https://h/a");
}

// A reply over the client's limit fails while it arrives, whether its length was announced
// or it only grows when decompressed; the limit is the client's own.
TEST_F(HttpClient, RepliesOverTheLimitFailAsTransportErrors) {
    constexpr std::size_t kMiB = 1024 * 1024;
    const std::string head = R"({"status":1})";
    const struct {
        const char* name;
        std::size_t limit;  // 0: the default
        std::size_t size;   // of the decoded body
        bool gzip;
        bool ok;
    } cases[] = {
        {"exactly the default limit", 0, 16 * kMiB, false, true},
        {"one byte over the default limit", 0, 16 * kMiB + 1, false, false},
        {"small on the wire, large when decompressed", 0, 24 * kMiB, true, false},
        {"the same with a larger limit of the client's own", 32 * kMiB, 24 * kMiB, true, true},
        {"a smaller limit of the client's own", 1000, 1001, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->control("fault", R"({"path":"/api/v1/get_tip.json","http":200,"body":)" + std::string("\"") +
                                   R"({\"status\":1})" + "\",\"filler\":" + std::to_string(c.size - head.size()) +
                                   (c.gzip ? ",\"gzip\":true}" : "}"));
        ::HttpClient client;
        if (c.limit) client.setMaxReplyBytes(c.limit);
        bool ok = false;
        const std::string out = captureStdout([&] { ok = client.get(stub->baseUrl() + "/api/v1/get_tip.json"); });
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(client.getBuffer().size(), c.size);
            EXPECT_EQ(client.getBuffer().compare(0, head.size(), head), 0);
            continue;
        }
        EXPECT_EQ(client.getCurlResult(), 63) << "CURLE_FILESIZE_EXCEEDED";
        EXPECT_EQ(client.getHttpCode(), 0);
        EXPECT_TRUE(client.getBuffer().empty());
        EXPECT_NE(out.find("[E]["), std::string::npos) << out;
        EXPECT_NE(out.find(stub->baseUrl() + "/api/v1/get_tip.json: reply larger than"), std::string::npos) << out;
    }
}

// The trust set is the compiled-in roots plus NIMBROSTA_EXTRA_ROOT_CA: no other CA counts,
// not even one installed where OpenSSL looks by default.
TEST_F(HttpClient, TrustSetIsTheCompiledInRootsPlusTheExtraRoot) {
    const std::string url = stub->baseUrl() + "/api/v1/get_tip.json";
    const testsupport::TempDir otherDir;
    const std::string otherCa = StubService::makeOtherCa(otherDir.path());

    const std::string stubCa = stub->caPath();
    const std::string missing = otherDir.file("missing.pem");
    const struct {
        const char* name;
        const std::string* extraRoot;
        const std::string* systemFile;
        int expected;
    } cases[] = {
        {"stand-in CA as extra root", &stubCa, nullptr, 0},
        {"no extra root", nullptr, nullptr, kCurlPeerFailedVerification},
        {"another CA as extra root", &otherCa, nullptr, kCurlPeerFailedVerification},
        {"extra root file missing", &missing, nullptr, kCurlPeerFailedVerification},
        {"stand-in CA only in OpenSSL's default file", &otherCa, &stubCa, kCurlPeerFailedVerification},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.extraRoot) setenv("NIMBROSTA_EXTRA_ROOT_CA", c.extraRoot->c_str(), 1);
        else unsetenv("NIMBROSTA_EXTRA_ROOT_CA");
        if (c.systemFile) {
            setenv("SSL_CERT_FILE", c.systemFile->c_str(), 1);
            setenv("SSL_CERT_DIR", stub->certDir().c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
            unsetenv("SSL_CERT_DIR");
        }
        ::HttpClient client;
        std::string printed = captureStdout([&] { client.get(url); });
        EXPECT_EQ(client.getCurlResult(), c.expected);
        EXPECT_EQ(printed.find("PEM_read_bio_X509 failed"), std::string::npos) << "compiled-in roots load";
    }
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
}

}  // namespace fixtures

TEST(RequestParams, QueryStrings) {
    HttpClient client;
    {
        RequestParams params(client, true);
        EXPECT_EQ(params.toQueryString(), "?version_hash=PC-0.0.33-Kq9tWm3z");
    }
    {
        RequestParams params(client, false);
        EXPECT_EQ(params.toQueryString(), "");
    }
    {
        RequestParams params(client, true);
        params.add("vm_name", "a b&c=d", true);
        params.add("user[email]", "Jo\xC3\xABl+x@example.com", true);
        params.add("raw", "a b", false);
        params.add("safe", "AZaz09-._~", true);
        EXPECT_EQ(params.toQueryString(),
                  "?version_hash=PC-0.0.33-Kq9tWm3z&vm_name=a%20b%26c%3Dd&user[email]=Jo%C3%ABl%2Bx%40example.com"
                  "&raw=a b&safe=AZaz09-._~");
    }
    EXPECT_EQ(getVersionString(), "0.0.33");
    EXPECT_EQ(makeVersionHash(), "PC-0.0.33-Kq9tWm3z");
}

TEST(ProxySettings, ProxyIsUsedOnlyWhenNeitherItNorTheBypassListIsAPlaceholder) {
    using O = std::optional<std::string>;
    const struct {
        O proxy;
        O bypass;
        O expected;
    } cases[] = {
        {"p:3128", std::nullopt, "p:3128"},
        {"p:3128", "", "p:3128"},
        {"http://user:pw@p:3128", "localhost", "http://user:pw@p:3128"},
        {":", std::nullopt, std::nullopt},
        {"::", "x", std::nullopt},
        {"p:3128", ":", std::nullopt},
        {"p:3128", "::", std::nullopt},
        {"p:3128", ":::", "p:3128"},
        {std::nullopt, "x", std::nullopt},
    };
    for (const auto& c : cases) {
        ProxySettings settings;
        settings.proxy = c.proxy;
        settings.bypass = c.bypass;
        EXPECT_EQ(chooseProxy(settings), c.expected) << c.proxy.value_or("<none>") << " / " << c.bypass.value_or("<none>");
    }
}

TEST(ProxySettings, EnvironmentAndLogging) {
    setenv("HTTP_PROXY", "http://plain:8080", 1);
    setenv("https_proxy", "http://bob:hunter2@secure:8443", 1);
    setenv("NO_PROXY", "localhost", 1);
    const ProxySettings settings = ProxySettings::fromEnvironment();
    unsetenv("HTTP_PROXY");
    unsetenv("https_proxy");
    unsetenv("NO_PROXY");
    EXPECT_EQ(settings.proxy, std::optional<std::string>("http://bob:hunter2@secure:8443"));
    EXPECT_EQ(settings.bypass, std::optional<std::string>("localhost"));
    EXPECT_FALSE(ProxySettings::fromEnvironment().proxy.has_value());

    const std::string out = captureStdout([&] { ConfigureProxyServer(nullptr, settings); });
    EXPECT_NE(out.find("proxy: http://bob:<7 chars>@secure:8443"), std::string::npos) << out;
    EXPECT_NE(out.find("proxy bypass: localhost"), std::string::npos);
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
    EXPECT_EQ(redactProxyForLog("p:3128"), "p:3128");
    EXPECT_EQ(redactProxyForLog("user@p:3128"), "user@p:3128");
}

TEST(LogObjectLiveTime, LogsElapsedWholeMilliseconds) {
    const std::string out = captureStdout([] {
        LogObjectLiveTime timer("CURL Get https://h/x");
        usleep(20000);
        EXPECT_GE(timer.elapsedMilliseconds(), 20);
    });
    EXPECT_NE(out.find("LogObjectLiveTime::~LogObjectLiveTime"), std::string::npos);
    const std::size_t at = out.find("Time: ");
    ASSERT_NE(at, std::string::npos);
    const long ms = std::strtol(out.c_str() + at + 6, nullptr, 10);
    EXPECT_GE(ms, 20);
    EXPECT_NE(out.find(" ms, CURL Get https://h/x\n"), std::string::npos);
}
