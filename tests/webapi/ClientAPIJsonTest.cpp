/*
 * Checks each ClientAPIJson request against StubService: the exact method and query every endpoint
 * sends, the Debug.TestPlan parameter, full sign-in and machine flows, how transport failures and
 * service refusals reach the caller, payload rules per endpoint, eta warnings, and that secrets
 * stay out of the log. The fixture builds on StubServiceTest and empties Debug.TestPlan in SetUp,
 * so only the test that sets it sees the extra parameter. The stub records each request (read back
 * with log()), answers from its own account state or with replies set through replyWith, and takes
 * named commands through control, such as clear_log, eta, activate and clear_faults.
 */
#include "StubService.h"

#include "webapi/ClientAPIJson.h"
#include "webapi/RequestParams.h"

#include "core/ConfigStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {
// Query prefix that every request except get_tip starts with; it is compared as a whole.
const std::string kVh = "version_hash=PC-0.0.33-Kq9tWm3z";

class ClientAPIJsonFixture : public StubServiceTest {
protected:
    void SetUp() override {
        StubServiceTest::SetUp();
        // Empty test plan, so requests carry no test_plan parameter unless a test sets one.
        ConfigStore::instance().setString("Debug.TestPlan", "", false);
    }
    const std::string& base() const { return stub->baseUrl(); }

    // Signs in with password "secret", which the stub accepts for both accounts used here; a wrong
    // password is refused in the account test.
    UserInfo signIn(const std::string& email = "user@example.com") {
        ::ClientAPIJson api;
        UserInfo user;
        EXPECT_TRUE(api.requestSignIn(email, "secret", user));
        return user;
    }
};

// Returns true when one line starts with "[letter]", contains function anywhere and ends with
// text. Lines are cut at '\n', and a last line without one runs to the end of out. The end-of-line
// match means a warning text must be the whole tail of its line.
bool hasLogLine(const std::string& out, const char* letter, const std::string& function, const std::string& text) {
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        if (line.rfind(std::string("[") + letter + "]", 0) == 0 && line.find(function) != std::string::npos &&
            line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
}  // namespace

namespace fixtures {
using ClientAPIJson = ClientAPIJsonFixture;

TEST_F(ClientAPIJson, EveryEndpointSendsItsExactRequest) {
    // The token holds a space and an ampersand so that the cases show percent-encoding: "T k&"
    // becomes "T%20k%26", and the machine name "My PC&x" becomes "My%20PC%26x".
    const std::string t = "T k&";
    const std::string te = "T%20k%26";
    DesktopInfo desktop;
    desktop.name = "My PC&x";
    desktop.os = "Windows 10";
    desktop.plan = "High";
    desktop.datacenter = "eu-central";
    UserInfo user;
    user.accessToken = "a/b";
    std::int32_t eta = 0;
    std::vector<DesktopInfo> desktops;
    ClientInfo info;
    MessagesReply messages;
    std::string tip;
    SocialLoginInfo social;

    const struct {
        std::function<void(::ClientAPIJson&)> call;
        const char* method;
        std::string target;
    } cases[] = {
        {[&](::ClientAPIJson& a) { a.requestGetDesktops(base(), t, desktops); }, "POST",
         "/client/get_desktop.json?" + kVh + "&tarnhold_token=" + te},
        {[&](::ClientAPIJson& a) { a.requestGetDesktop(base(), t, desktop); }, "POST",
         "/client/get_desktop.json?" + kVh + "&tarnhold_token=" + te + "&vm_name=My%20PC%26x"},
        {[&](::ClientAPIJson& a) { a.requestCheckToken("c t", user); }, "GET",
         "/api/v1/check_token.json?" + kVh + "&token=c%20t"},
        {[&](::ClientAPIJson& a) { a.requestUserActive(user); }, "GET",
         "/api/v1/user_active.json?" + kVh + "&token=a%2Fb"},
        {[&](::ClientAPIJson& a) { a.requestCreateAndStartVM(base(), t, desktop, eta); }, "POST",
         "/client/start_desktop.json?" + kVh + "&tarnhold_token=" + te +
             "&vm_name=My%20PC%26x&vm_os=Windows%2010&plan=High&datacenter=eu-central"},
        {[&](::ClientAPIJson& a) { a.requestDestroyVM(base(), t, "n 1", eta); }, "POST",
         "/client/delete_desktop.json?" + kVh + "&tarnhold_token=" + te + "&vm_name=n%201"},
        {[&](::ClientAPIJson& a) { a.requestDismissMessage(base(), t, -42); }, "POST",
         "/client/dismiss_message.json?" + kVh + "&tarnhold_token=" + te + "&id=-42"},
        {[&](::ClientAPIJson& a) { a.requestGetClientInfo(base(), t, info); }, "POST",
         "/client/get_client_info.json?" + kVh + "&tarnhold_token=" + te},
        {[&](::ClientAPIJson& a) { a.requestGetMessages(base(), t, true, messages); }, "GET",
         "/client/get_messages.json?" + kVh + "&tarnhold_token=" + te + "&active=true"},
        {[&](::ClientAPIJson& a) { a.requestGetMessages(base(), t, false, messages); }, "GET",
         "/client/get_messages.json?" + kVh + "&tarnhold_token=" + te + "&active=false"},
        {[&](::ClientAPIJson& a) { a.requestGetTip(tip); }, "GET", "/api/v1/get_tip.json"},
        {[&](::ClientAPIJson& a) { a.requestSignIn("Jo@example.com", "p&w =", user); }, "POST",
         "/api/v1/sign_in.json?" + kVh + "&user[email]=Jo%40example.com&user[password]=p%26w%20%3D"},
        {[&](::ClientAPIJson& a) { a.requestSetTimeout(base(), t, 900); }, "POST",
         "/client/set_timeout.json?" + kVh + "&tarnhold_token=" + te + "&timeout=900"},
        {[&](::ClientAPIJson& a) { a.requestLoginMethod("google", social); }, "GET",
         "/api/v1/login_method.json?" + kVh + "&method=google&device_id=" + deviceId()},
        {[&](::ClientAPIJson& a) { a.requestStopVM(base(), t, "n", eta); }, "POST",
         "/client/stop_desktop.json?" + kVh + "&tarnhold_token=" + te + "&vm_name=n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Empties the stub's request log so that exactly one recorded request belongs to this
        // call; the call's own result is ignored.
        stub->control("clear_log");
        ::ClientAPIJson api;
        c.call(api);
        const auto log = stub->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].target, c.target);
        // POST requests carry their values in the query and send an empty body.
        if (log[0].method == "POST") {
            EXPECT_EQ(log[0].contentLength, "0");
        }
    }
    // The device id is ten letters and digits, which is why it appears unencoded in the
    // login_method query.
    EXPECT_EQ(deviceId().size(), 10u);
    EXPECT_EQ(deviceId().find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
}

TEST_F(ClientAPIJson, TestPlanSettingFollowsTheToken) {
    // The value holds a space, so the encoded form "t%20p" shows up in the query.
    ConfigStore::instance().setString("Debug.TestPlan", "t p", false);
    ClientInfo info;
    MessagesReply messages;
    ::ClientAPIJson api;
    api.requestGetClientInfo(base(), "T", info);
    api.requestGetMessages(base(), "T", false, messages);
    const auto log = stub->log();
    ASSERT_EQ(log.size(), 2u);
    // test_plan follows the token and comes before the endpoint's own values, as active=false
    // shows.
    EXPECT_EQ(log[0].query, kVh + "&tarnhold_token=T&test_plan=t%20p");
    EXPECT_EQ(log[1].query, kVh + "&tarnhold_token=T&test_plan=t%20p&active=false");
}

// Sign-in, account snapshot and a machine's whole life against the stand-in.
TEST_F(ClientAPIJson, MachineLifeAgainstTheStandIn) {
    // Sign-in returns the stub's own address as the tarnhold URL, so every later client call goes
    // to the same stub.
    const UserInfo user = signIn();
    EXPECT_EQ(user.email, "user@example.com");
    EXPECT_EQ(user.tarnholdUrl, base());
    EXPECT_TRUE(user.active);
    EXPECT_FALSE(user.accessToken.empty());
    EXPECT_FALSE(user.tarnholdToken.empty());

    ::ClientAPIJson api;
    ClientInfo info;
    // These figures come from the stub's seeded account. The first desktop is stopped, and the
    // second is an empty slot that this test then fills.
    ASSERT_TRUE(api.requestGetClientInfo(user.tarnholdUrl, user.tarnholdToken, info));
    EXPECT_EQ(info.balance.accountBalance, 12.5);
    EXPECT_EQ(info.balance.timeout, 30);
    EXPECT_EQ(info.plans.size(), 3u);
    EXPECT_EQ(info.vmStates.size(), 7u);
    EXPECT_EQ(info.datacenters.size(), 2u);
    ASSERT_EQ(info.desktops.size(), 2u);
    EXPECT_TRUE(info.desktops[0].isStopped());
    EXPECT_TRUE(info.desktops[1].isEmpty());
    EXPECT_EQ(info.userPlan.userPlan, "Gamer");

    DesktopInfo slot = info.desktops[1];
    slot.os = "Linux";
    slot.plan = "Low";
    slot.datacenter = "us-east";
    // The creation takes three seconds, so that the poll right after it, which a busy
    // machine may hold back, still finds it under way.
    stub->control("eta", R"({"seconds": 3})");
    std::int32_t eta = 0;
    // The reported eta is the stub's 3 seconds, and the poll right after it still finds
    // "Creating".
    ASSERT_TRUE(api.requestCreateAndStartVM(user.tarnholdUrl, user.tarnholdToken, slot, eta));
    EXPECT_EQ(eta, 3);
    DesktopInfo polled;
    polled.name = slot.name;
    ASSERT_TRUE(api.requestGetDesktop(user.tarnholdUrl, user.tarnholdToken, polled));
    EXPECT_EQ(polled.state, "Creating");
    // The stub's eta is lowered to 0.3 s. The loop polls every 100 ms and stops at the 30 s
    // deadline, so a machine that never finishes fails the isOn check instead of hanging the run.
    stub->control("eta", R"({"seconds": 0.3})");
    const auto created = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(api.requestGetDesktop(user.tarnholdUrl, user.tarnholdToken, polled));
    } while (polled.state == "Creating" && std::chrono::steady_clock::now() < created);
    EXPECT_TRUE(polled.isOn());
    EXPECT_EQ(polled.ip, "127.0.0.1");
    EXPECT_EQ(polled.port, 6666);
    EXPECT_EQ(polled.streamerKey, "stub-streamer-key");
    // The os and datacenter set on the slot before creation come back in the polled record.
    EXPECT_EQ(polled.os, "Linux");
    EXPECT_EQ(polled.datacenter, "us-east");

    ASSERT_TRUE(api.requestStopVM(user.tarnholdUrl, user.tarnholdToken, slot.name, eta));
    // Waits 400 ms, longer than the 0.3 s eta, before reading the list; index 1 is the slot
    // created above.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<DesktopInfo> list;
    ASSERT_TRUE(api.requestGetDesktops(user.tarnholdUrl, user.tarnholdToken, list));
    EXPECT_TRUE(list[1].isStopped());
    ASSERT_TRUE(api.requestDestroyVM(user.tarnholdUrl, user.tarnholdToken, slot.name, eta));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    list.clear();
    ASSERT_TRUE(api.requestGetDesktops(user.tarnholdUrl, user.tarnholdToken, list));
    EXPECT_TRUE(list[1].isEmpty());

    DesktopInfo unknown;
    unknown.name = "nope";
    // A name the stub does not know fails with -66 and the fixed error text.
    EXPECT_FALSE(api.requestGetDesktop(user.tarnholdUrl, user.tarnholdToken, unknown));
    EXPECT_EQ(api.status, -66);
    EXPECT_EQ(api.error, "Error: unknown desktop");
}

TEST_F(ClientAPIJson, AccountRequestsAgainstTheStandIn) {
    ::ClientAPIJson api;
    UserInfo wrong;
    // A wrong password is a refusal by the service, not a transport failure: false with status 0
    // and the service's text, while the client still reports ok.
    EXPECT_FALSE(api.requestSignIn("user@example.com", "nope", wrong));
    EXPECT_EQ(api.status, 0);
    EXPECT_EQ(api.error, "Invalid email or password.");
    EXPECT_TRUE(api.client.isOk());

    UserInfo fresh = signIn("new@example.com");
    EXPECT_FALSE(fresh.active);
    // New accounts start inactive until the activate command. requestUserActive then fills active
    // and the same tarnhold token that sign-in returned.
    stub->control("activate", R"({"email":"new@example.com"})");
    UserInfo refreshed;
    refreshed.accessToken = fresh.accessToken;
    ASSERT_TRUE(api.requestUserActive(refreshed));
    EXPECT_TRUE(refreshed.active);
    EXPECT_EQ(refreshed.tarnholdToken, fresh.tarnholdToken);

    UserInfo checked;
    ASSERT_TRUE(api.requestCheckToken(fresh.accessToken, checked));
    EXPECT_EQ(checked.email, "new@example.com");

    SocialLoginInfo social;
    ASSERT_TRUE(api.requestLoginMethod("google", social));
    EXPECT_FALSE(social.customToken.empty());
    EXPECT_EQ(social.url.rfind(base() + "/social/google", 0), 0u);
    UserInfo pending;
    ASSERT_TRUE(api.requestCheckToken(social.customToken, pending));
    EXPECT_FALSE(pending != UserInfo()) << "an unconfirmed token leaves the record as passed";
    stub->control("confirm_social", R"({"custom_token":")" + social.customToken + R"("})");
    ASSERT_TRUE(api.requestCheckToken(social.customToken, pending));
    EXPECT_EQ(pending.email, "user@example.com");

    const UserInfo user = signIn();
    MessagesReply reply;
    // The seeded account has two messages. Dismissing the first and setting the timeout to 45 both
    // show in the next read: one message left and timeout 45.
    ASSERT_TRUE(api.requestGetMessages(user.tarnholdUrl, user.tarnholdToken, true, reply));
    ASSERT_EQ(reply.messages.size(), 2u);
    EXPECT_EQ(reply.messages[1].actions[0].url, base() + "/clients/new");
    EXPECT_EQ(reply.balance.nextCredit, 5.0);
    ASSERT_TRUE(api.requestDismissMessage(user.tarnholdUrl, user.tarnholdToken, reply.messages[0].id));
    ASSERT_TRUE(api.requestSetTimeout(user.tarnholdUrl, user.tarnholdToken, 45));
    MessagesReply after;
    ASSERT_TRUE(api.requestGetMessages(user.tarnholdUrl, user.tarnholdToken, true, after));
    EXPECT_EQ(after.messages.size(), 1u);
    EXPECT_EQ(after.balance.timeout, 45);

    std::string tip;
    ASSERT_TRUE(api.requestGetTip(tip));
    EXPECT_FALSE(tip.empty());
}

// Every failure class reaches the caller as false with the reason kept beside it.
TEST_F(ClientAPIJson, FailureClasses) {
    // The four transport faults report isOk false and leave status, error and message at the
    // preset 7 and "keep". This holds even for the 500 reply carrying a valid success body and the
    // 404 carrying an error. Of the replies that arrive, a missing status gives -66, clears error
    // and keeps message; status 1 without a response gives -65 with the format error and clears
    // message.
    enum Fault { Http500, Http404, Reset, Timeout, NotJson, Status0, StatusMinus2, NoStatus, NoResponse };
    const struct {
        Fault fault;
        const char* body;
        int http;
        bool transportOk;
        int status;
        const char* error;
        const char* message;
    } cases[] = {
        {Http500, R"({"status":1,"response":{"desktops":[{"name":"a","state":"On"}]}})", 500, false, 7, "keep", "keep"},
        {Http404, R"({"status":0,"error":"x"})", 404, false, 7, "keep", "keep"},
        {Reset, "", 0, false, 7, "keep", "keep"},
        {Timeout, "", 0, false, 7, "keep", "keep"},
        {NotJson, "<html>oops</html>", 200, true, 0, "Error: response is not JSON", "keep"},
        {Status0, R"({"status":0,"error":"Invalid token.","message":"m"})", 200, true, 0, "Invalid token.", "m"},
        {StatusMinus2, R"({"status":-2,"error":"Unknown desktop."})", 200, true, -2, "Unknown desktop.", ""},
        {NoStatus, R"({"response":{"desktops":[{"name":"a","state":"On"}]}})", 200, true, -66, "", "keep"},
        {NoResponse, R"({"status":1})", 200, true, -65, "Error: response have unknown format", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // Clears the previous case's reset or delay so that faults do not pile up.
        stub->control("clear_faults");
        if (c.fault == Reset) stub->resetConnection("/client/get_desktop.json");
        else if (c.fault == Timeout) stub->delay("/client/get_desktop.json", 2.0);
        else stub->replyWith("/client/get_desktop.json", c.body, c.http);
        ::ClientAPIJson api;
        // A one-second client timeout against the stub's two-second delay makes the Timeout case
        // fail with 28, libcurl's timeout code.
        api.client.setTimeoutSeconds(1);
        // Preset values show which failure paths write each field.
        api.status = 7;
        api.error = "keep";
        api.message = "keep";
        std::vector<DesktopInfo> list;
        EXPECT_FALSE(api.requestGetDesktops(base(), "T", list));
        EXPECT_EQ(api.client.isOk(), c.transportOk);
        EXPECT_EQ(api.status, c.status);
        EXPECT_EQ(api.error, c.error);
        EXPECT_EQ(api.message, c.message);
        if (c.fault == Timeout) {
            EXPECT_EQ(api.client.getCurlResult(), 28);
        }
        if (c.fault == Http500) {
            EXPECT_EQ(api.client.getHttpCode(), 500);
        }
    }
}

// Reply rules of the payloads, endpoint by endpoint.
TEST_F(ClientAPIJson, PayloadRules) {
    // Each case names the path whose reply is set, the body, the expected result and status, the
    // call to make, and an optional check on what the call wrote.
    struct Case {
        const char* path;
        std::string body;
        bool ok;
        int status;
        std::function<bool(::ClientAPIJson&)> call;
        std::function<void()> check;
    };
    std::int32_t eta = 0;
    UserInfo user;
    ClientInfo info;
    MessagesReply messages;
    std::string tip = "old";
    SocialLoginInfo social;
    std::vector<DesktopInfo> desktops;
    const std::string b = base();
    auto start = [&](::ClientAPIJson& a) { return a.requestCreateAndStartVM(b, "T", DesktopInfo(), eta); };
    auto stop = [&](::ClientAPIJson& a) { return a.requestStopVM(b, "T", "n", eta); };
    auto destroy = [&](::ClientAPIJson& a) { return a.requestDestroyVM(b, "T", "n", eta); };
    auto checkToken = [&](::ClientAPIJson& a) { return a.requestCheckToken("x", user); };
    auto signIn = [&](::ClientAPIJson& a) { return a.requestSignIn("e", "p", user); };
    auto active = [&](::ClientAPIJson& a) { return a.requestUserActive(user); };
    auto clientInfo = [&](::ClientAPIJson& a) { return a.requestGetClientInfo(b, "T", info); };
    auto getMessages = [&](::ClientAPIJson& a) { return a.requestGetMessages(b, "T", true, messages); };
    auto getTip = [&](::ClientAPIJson& a) { return a.requestGetTip(tip); };
    auto loginMethod = [&](::ClientAPIJson& a) { return a.requestLoginMethod("m", social); };
    auto getDesktops = [&](::ClientAPIJson& a) { return a.requestGetDesktops(b, "T", desktops); };
    auto dismiss = [&](::ClientAPIJson& a) { return a.requestDismissMessage(b, "T", 1); };
    // Builds a check for one case. eta is captured by reference so the check reads what the call
    // wrote, and expected is captured by value.
    auto etaIs = [&](int expected) { return [&eta, expected] { EXPECT_EQ(eta, expected); }; };
    const std::string fullInfo =
        R"("account_balance":1,"next_credit":2,"timeout":3,"plans":[{"name":"p","localized_name":"P","available":true,"cost":1}],)"
        R"("all_vm_states":[{"name":"On","localized_name":"On"}],"datacenters":[{"name":"d","localized_name":"D","country":"C"}])";

    // A missing or non-number eta gives 300, a fractional one is cut (30.7 to 30), and null gives
    // 0. start_desktop fails with -65 without an object response, though status 2 still succeeds.
    // stop_desktop reads eta at the top level or inside response, and delete_desktop accepts any
    // response.
    const Case cases[] = {
        {"/client/start_desktop.json", R"({"status":1,"response":{}})", true, 1, start, etaIs(300)},
        {"/client/start_desktop.json", R"({"status":1,"response":{"eta":30.7}})", true, 1, start, etaIs(30)},
        {"/client/start_desktop.json", R"({"status":1,"response":{"eta":null}})", true, 1, start, etaIs(0)},
        {"/client/start_desktop.json", R"({"status":1,"response":{"eta":"5"}})", true, 1, start, etaIs(300)},
        {"/client/start_desktop.json", R"({"status":1})", false, -65, start, nullptr},
        {"/client/start_desktop.json", R"({"status":1,"response":5})", false, -65, start, nullptr},
        {"/client/start_desktop.json", R"({"status":2,"response":{"message":"busy"}})", true, 2, start, etaIs(300)},
        {"/client/stop_desktop.json", R"({"status":1,"eta":20})", true, 1, stop, etaIs(20)},
        {"/client/stop_desktop.json", R"({"status":1})", true, 1, stop, etaIs(300)},
        {"/client/stop_desktop.json", R"({"status":1,"response":{"eta":7}})", true, 1, stop, etaIs(7)},
        {"/client/delete_desktop.json", R"({"status":1,"response":5})", true, 1, destroy, etaIs(300)},
        {"/client/delete_desktop.json", R"({"status":1,"response":{"eta":12}})", true, 1, destroy, etaIs(12)},
        {"/client/delete_desktop.json", R"({"status":1})", true, 1, destroy, etaIs(300)},
        {"/client/dismiss_message.json", R"({"status":1})", true, 1, dismiss, nullptr},
        {"/client/dismiss_message.json", R"({"status":-2,"error":"no"})", false, -2, dismiss, nullptr},
        {"/api/v1/check_token.json", R"({"status":1,"response":{"token_status":0}})", true, 1, checkToken,
         [&] { EXPECT_FALSE(user != UserInfo()); }},
        {"/api/v1/check_token.json", R"({"status":1,"response":{"token_status":"1","email":"e"}})", true, 1,
         checkToken, [&] { EXPECT_FALSE(user != UserInfo()); }},
        {"/api/v1/check_token.json",
         R"({"status":1,"response":{"token_status":1,"tarnhold_url":"u","access_token":"a","email":"e","active":true}})",
         true, 1, checkToken, [&] { EXPECT_TRUE((user == UserInfo{"e", "", "u", true, "a"})); }},
        {"/api/v1/check_token.json", R"({"status":1})", false, -65, checkToken, nullptr},
        {"/api/v1/sign_in.json",
         R"({"status":1,"response":{"tarnhold_url":"u","access_token":"a","email":"e","active":false,"tarnhold_token":"t"}})",
         true, 1, signIn, [&] { EXPECT_TRUE((user == UserInfo{"e", "t", "u", false, "a"})); }},
        {"/api/v1/sign_in.json", R"({"status":1,"response":{"tarnhold_url":"u","access_token":"a","active":true}})",
         false, -65, signIn, [&] { EXPECT_EQ(user.accessToken, "a") << "written member by member"; }},
        {"/api/v1/sign_in.json", R"({"status":1,"response":{"tarnhold_url":"u","access_token":"a","email":"e"}})",
         false, -65, signIn, nullptr},
        {"/api/v1/sign_in.json", R"({"status":1,"response":[]})", false, -65, signIn, nullptr},
        {"/api/v1/user_active.json", R"({"status":1,"response":{}})", true, 1, active, [&] {
             // An empty response object succeeds with active true and an empty tarnhold token. A
             // false active is copied, and a non-object response fails with -65.
             EXPECT_TRUE(user.active);
             EXPECT_EQ(user.tarnholdToken, "");
         }},
        {"/api/v1/user_active.json", R"({"status":1,"response":{"active":false,"tarnhold_token":"t"}})", true, 1,
         active, [&] { EXPECT_FALSE(user.active); }},
        {"/api/v1/user_active.json", R"({"status":1,"response":"x"})", false, -65, active, nullptr},
        {"/client/get_client_info.json", R"({"status":1,"response":{)" + fullInfo +
                                          R"(,"desktops":[{"name":"a","state":"On"}],"user_plan":"u"}})",
         true, 1, clientInfo, [&] {
             // Full figures with one desktop and user_plan succeed; the two shorter bodies below
             // fail with -65. For messages, a missing list reads as empty, while a list given as
             // an object, or a reply missing account_balance, fails. A tip of the wrong type, or
             // an array response, leaves tip empty.
             EXPECT_EQ(info.desktops.size(), 1u);
             EXPECT_EQ(info.userPlan.userPlan, "u");
         }},
        {"/client/get_client_info.json", R"({"status":1,"response":{)" + fullInfo + R"(,"desktops":[]}})",
         false, -65, clientInfo, nullptr},
        {"/client/get_client_info.json",
         R"({"status":1,"response":{"account_balance":1,"desktops":[{"name":"a","state":"On"}]}})", false, -65,
         clientInfo, nullptr},
        {"/client/get_messages.json", R"({"status":1,"response":{"account_balance":1}})", true, 1, getMessages,
         [&] { EXPECT_TRUE(messages.messages.empty()); }},
        {"/client/get_messages.json", R"({"status":1,"response":{"account_balance":1,"messages":{}}})", false, -65,
         getMessages, nullptr},
        {"/client/get_messages.json", R"({"status":1,"response":{"messages":[]}})", false, -65, getMessages, nullptr},
        {"/api/v1/get_tip.json", R"({"status":1,"response":{"tip":5}})", true, 1, getTip,
         [&] { EXPECT_EQ(tip, ""); }},
        {"/api/v1/get_tip.json", R"({"status":1,"response":[1]})", true, 1, getTip, [&] { EXPECT_EQ(tip, ""); }},
        {"/api/v1/get_tip.json", R"({"status":1})", false, -65, getTip, nullptr},
        {"/api/v1/login_method.json", R"({"status":1,"response":{"custom_token":"c","url":"u"}})", true, 1,
         loginMethod, [&] { EXPECT_EQ(social.url + social.customToken, "uc"); }},
        {"/api/v1/login_method.json", R"({"status":1,"response":{"custom_token":"c"}})", false, -65, loginMethod,
         nullptr},
        // Hostile payloads fail cleanly.
        {"/client/get_desktop.json", R"({"status":1,"response":{"desktops":[1,"x",null,[],{"name":{}}]}})", false,
         -65, getDesktops, nullptr},
        {"/client/get_desktop.json", R"({"status":1,"response":{"desktops":null}})", false, -65, getDesktops,
         nullptr},
    };
    // check_token fills the record only when token_status is the number 1; 0 or the string "1"
    // still succeed but leave the record at its default. sign_in fails with -65 without email or
    // active. Members read before that point, such as the access token, stay written.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        stub->replyWith(c.path, c.body);
        // Outputs are reset for each case and eta is set to -1, so a check can tell a written 0 or
        // 300 from no write at all. tip, social and desktops are not reset.
        user = UserInfo();
        info = ClientInfo();
        messages = MessagesReply();
        eta = -1;
        ::ClientAPIJson api;
        bool result = false;
        // Log output is swallowed here; the tests compare only the result, the status and the
        // checks.
        captureStdout([&] { result = c.call(api); });
        EXPECT_EQ(result, c.ok);
        EXPECT_EQ(api.status, c.status);
        if (c.check) c.check();
    }
}

// Every [W] in the output is counted, so the listed warnings must be the only ones. Each warning
// must end a [W] line of the method that handled the path, and the [I] line gives the eta used.
// stop_desktop with a top-level eta warns nothing; without one, it warns about that before looking
// inside response.
TEST_F(ClientAPIJson, EtaWarningsAreLogged) {
    const struct {
        const char* path;
        const char* body;
        std::vector<std::string> warnings;
        std::string info;
    } cases[] = {
        {"/client/start_desktop.json", R"({"status":1,"response":{}})", {"no response/eta field"},
         "start_desktop eta is 300"},
        {"/client/stop_desktop.json", R"({"status":1,"eta":20})", {}, "stop_desktop eta is 20"},
        {"/client/stop_desktop.json", R"({"status":1})", {"no eta field", "no response field"},
         "stop_desktop eta is 300"},
        {"/client/stop_desktop.json", R"({"status":1,"response":{}})", {"no eta field", "no response/eta field"},
         "stop_desktop eta is 300"},
        {"/client/delete_desktop.json", R"({"status":1,"response":5})", {"no response/eta field"},
         "destroy_desktop eta is 300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        stub->replyWith(c.path, c.body);
        ::ClientAPIJson api;
        std::int32_t eta = 0;
        const std::string path = c.path;
        // The method is picked by path: "start" maps to requestCreateAndStartVM, "stop" to
        // requestStopVM, and anything else to requestDestroyVM, whose info line says
        // destroy_desktop.
        const char* function = path.find("start") != std::string::npos ? "ClientAPIJson::requestCreateAndStartVM"
                               : path.find("stop") != std::string::npos ? "ClientAPIJson::requestStopVM"
                                                                        : "ClientAPIJson::requestDestroyVM";
        const std::string out = captureStdout([&] {
            if (path.find("start") != std::string::npos) api.requestCreateAndStartVM(base(), "T", DesktopInfo(), eta);
            else if (path.find("stop") != std::string::npos) api.requestStopVM(base(), "T", "n", eta);
            else api.requestDestroyVM(base(), "T", "n", eta);
        });
        std::size_t warningCount = 0;
        // Counts each "[W]" anywhere in out, resuming one character past each hit.
        for (std::size_t at = 0; (at = out.find("[W]", at)) != std::string::npos; ++at) ++warningCount;
        EXPECT_EQ(warningCount, c.warnings.size()) << out;
        for (const std::string& w : c.warnings) EXPECT_TRUE(hasLogLine(out, "W", function, w)) << w << "\n" << out;
        EXPECT_TRUE(hasLogLine(out, "I", function, c.info)) << out;
    }
}

// Signs in once with a wrong password and once with the right one, then uses the returned tokens,
// all inside one capture.
TEST_F(ClientAPIJson, SecretsNeverReachTheLog) {
    UserInfo user;
    const std::string out = captureStdout([&] {
        ::ClientAPIJson api;
        api.requestSignIn("user@example.com", "S3cret-pw", user);
        api.requestSignIn("user@example.com", "secret", user);
        api.requestUserActive(user);
        ClientInfo info;
        api.requestGetClientInfo(user.tarnholdUrl, user.tarnholdToken, info);
    });
    ASSERT_FALSE(user.accessToken.empty());
    ASSERT_FALSE(user.tarnholdToken.empty());
    EXPECT_EQ(out.find("S3cret-pw"), std::string::npos);
    // "secret" must not appear anywhere in the output, not even inside another word.
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(out.find(user.accessToken), std::string::npos);
    EXPECT_EQ(out.find(user.tarnholdToken), std::string::npos);
    // The sign-in URL is logged, which proves logging was on, so the absence checks above have
    // meaning.
    EXPECT_NE(out.find("CURL Post " + base() + "/api/v1/sign_in.json"), std::string::npos);
}
}  // namespace fixtures
