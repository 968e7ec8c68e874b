// The session controller against the stand-in streamer, with a stand-in RTSP player.
#include <gtest/gtest.h>

#include <thread>

#include "input-lib/InputClient.pb.h"
#include "stream/session/ClientDBAPI.h"
#include "stream/session/InputAPI.h"
#include "stream/session/SimpleInputInterface.h"
#include "stubstreamer/StubStreamer.h"
#include "StreamTestSupport.h"
#include "TestSupport.h"

using namespace std::chrono_literals;
using InputClient::Request;
using InputClient::Response;

namespace {
// Sets the statistics period to 200 ms; the inactivity and reply timeouts default to 15 s and 5 s
// unless a test shortens them.
SimpleInputInterface::Timings fast(std::chrono::milliseconds timeout = 15s,
                                   std::chrono::milliseconds replyTimeout = 5s) {
    SimpleInputInterface::Timings t;
    t.inactivityTimeout = timeout;
    t.replyTimeout = replyTimeout;
    t.statisticsPeriodMs = 200;
    return t;
}

// Members are built in declaration order, so app and factory exist before the session takes their
// addresses, and destroyed in reverse, so the session shuts down while the stub, app and factory
// still exist.
struct Session {
    explicit Session(std::chrono::milliseconds timeout = 15s, std::chrono::milliseconds replyTimeout = 5s)
        : session(&app, &factory, fast(timeout, replyTimeout)) {}
    StubStreamer stub;
    RecordingApp app;
    FakePlayerFactory factory;
    SimpleInputInterface session;
};
}  // namespace

TEST(SimpleInputInterface, RunsFromConnectToStreamCreatedAndBackToACleanStop) {
    static const char kInitiate[] = "\x08\x04\xFA\x01\x17\x0A\x10Streamed Desktop\x12\x03s60";
    Session s;
    s.stub.scriptStandardSession();
    FakeRenderConsumer video;
    // The player is expected to receive this consumer, and the statistics thread that sends pings
    // only runs with one.
    s.app.video = &video;
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "secret", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    ASSERT_TRUE(s.stub.waitForRequests(Request::NETWORK_PING));  // statistics run

    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 1005, 1002}));
    const auto frames = s.stub.frames();
    std::vector<int> types;
    for (const auto& f : frames) types.push_back(f.type());
    ASSERT_GE(types.size(), 4u);
    // Only the first four frames are checked because pings and periodic reports follow in
    // timing-dependent numbers.
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 4),
              (std::vector<int>{Request::AUTHORIZATION, Request::CLIENT_DB_CONNECTED_EVENT,
                                Request::CLIENT_DB_READY_EVENT, Request::STREAM_INITIATE}));
    EXPECT_EQ(frames[0].request.authorization().token(), "secret");
    EXPECT_EQ(frames[0].request.authorization().lang(), "en");
    // sizeof minus one drops the literal's terminating NUL; the length constructor keeps the
    // embedded bytes, and the body must match them exactly.
    EXPECT_EQ(bytesOf(frames[3].body),
              bytesOf(std::string(kInitiate, sizeof kInitiate - 1)));

    auto players = s.factory.players();
    ASSERT_EQ(players.size(), 1u);
    // The URL is the connected host plus the script's default port-and-path text; user and
    // password come from the same script.
    EXPECT_EQ(players[0]->url, "rtsp://127.0.0.1:554/stream");
    EXPECT_EQ(players[0]->user, "u");
    EXPECT_EQ(players[0]->password, "p");
    EXPECT_EQ(players[0]->tag, "SimpleInputInterface");
    EXPECT_EQ(players[0]->video.load(), s.app.video);
    EXPECT_TRUE(players[0]->running);
    EXPECT_EQ(s.factory.session, static_cast<IMediaSession*>(&s.session));

    // The media path's requests travel as video requests; its end is event 1003.
    s.factory.session->VideoForceIDRFrame();
    ASSERT_TRUE(s.stub.waitForRequests(Request::VIDEO_FORCE_IDR_FRAME));
    s.factory.session->onVideoClientFinished();
    EXPECT_TRUE(s.app.waitFor(kClientAppVideoClientFinished));

    // Cleared so that the check after the stop sees only what stopping raised.
    s.app.clear();
    s.session.StopAllConnections();
    // StopAllConnections is synchronous: the player, its consumer and the statistics thread are
    // all down when it returns.
    EXPECT_FALSE(players[0]->running);
    EXPECT_EQ(players[0]->video.load(), nullptr);  // consumers cleared before the stop
    EXPECT_FALSE(s.session.streamPlayer.statistics().isRunning());
    ASSERT_TRUE(s.stub.waitForClose());
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s.app.events().empty());  // stopping raises nothing
}

// The streamer's port-and-path text follows the host; one that would name another host
// (and so hand it the stream's credentials) starts no player.
TEST(SimpleInputInterface, StreamAddressKeepsTheHostItConnectedTo) {
    struct Case {
        const char* postfix;
        const char* url;  // null: refused
    } cases[] = {
        {":554/stream", "rtsp://127.0.0.1:554/stream"},
        {"/stream", "rtsp://127.0.0.1/stream"},
        {"", "rtsp://127.0.0.1"},  // no configuration: the host alone
        {"@other-host:554/x", nullptr},
        {":554@other-host/x", nullptr},
        {"/x@other-host", nullptr},
        {".other-domain:554/x", nullptr},
        {"other-host", nullptr},
        {"\r\n:554/x", nullptr},
    };
    // Each case gets a fresh Session; SCOPED_TRACE tags failures with the postfix under test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.postfix);
        Session s;
        StubSessionScript script;
        script.urlPortAndPostfix = c.postfix;
        s.stub.scriptStandardSession(script);
        // Standard output is captured to check the error line the refusal logs.
        const std::string log = testsupport::captureStdout([&] {
            s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
            // An accepted address ends at stream created; a refused one ends at 1003, the media
            // path's end.
            ASSERT_TRUE(s.app.waitFor(c.url ? kClientAppStreamCreated : kClientAppVideoClientFinished));
        });
        const auto players = s.factory.players();
        if (c.url) {
            ASSERT_EQ(players.size(), 1u);
            EXPECT_EQ(players[0]->url, c.url);
            EXPECT_EQ(players[0]->user, "u");
            continue;
        }
        EXPECT_TRUE(players.empty());
        // No stream will come: a failure (for the application to try again), then the end.
        EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 1005, 2002, 1003}));
        EXPECT_EQ(s.session.lastFailure(), "the video stream failed: the streamer named a stream address that was refused");
        EXPECT_NE(log.find("[E]"), std::string::npos) << log;
        EXPECT_NE(log.find("refused the stream address"), std::string::npos) << log;
        // The carriage return from the last case must not reach the log raw.
        EXPECT_EQ(log.find('\r'), std::string::npos);
        EXPECT_FALSE(s.session.streamPlayer.statistics().isRunning());
    }
}

// Only the exact upper-case word gains a trailing blank; with the blank already present it is sent
// as is, and a lower-case or prefixed word goes unchanged.
TEST(SimpleInputInterface, AdministratorWordGetsItsBlankOtherTokensGoUnchanged) {
    struct Case {
        const char* token;
        const char* sent;
    } cases[] = {{"KOLVANTRIX", "KOLVANTRIX "}, {"KOLVANTRIX ", "KOLVANTRIX "},
                 {"kolvantrix", "kolvantrix"}, {"xKOLVANTRIX", "xKOLVANTRIX"}};
    for (const auto& c : cases) {
        Session s;
        s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), c.token, "de", true);
        // No handler is scripted: only the token the first request carries matters here.
        ASSERT_TRUE(s.stub.waitForRequests(Request::AUTHORIZATION));
        EXPECT_EQ(s.stub.requests(Request::AUTHORIZATION)[0].request.authorization().token(), c.sent);
    }
}

TEST(SimpleInputInterface, WithoutAutoStartNoStreamIsRequestedOrStarted) {
    Session s;
    s.stub.scriptStandardSession();
    // The last argument is false, so the session stops after the client database sync.
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", false);
    ASSERT_TRUE(s.app.waitFor(kClientAppVariablesReady));
    // A STREAM_CREATED nobody asked for is ignored.
    Response created;
    created.set_type(Response::STREAM_CREATED);
    s.stub.lastConnection()->respond(created);
    s.stub.lastConnection()->respond(Response::AUTHORIZATION_SUCCESS_VIEW);  // again: 1004, sync again
    // The count argument waits for the second authorized event, raised by the repeated reply on
    // the same connection.
    ASSERT_TRUE(s.app.waitFor(kClientAppAuthorized, 2));
    ASSERT_TRUE(s.stub.waitForRequests(Request::CLIENT_DB_READY_EVENT, 2));
    EXPECT_TRUE(s.stub.requests(Request::STREAM_INITIATE).empty());
    EXPECT_EQ(s.stub.requests(Request::AUTHORIZATION).size(), 1u);  // once per connection
    EXPECT_TRUE(s.factory.players().empty());
}

TEST(SimpleInputInterface, SecondStreamCreatedAndStreamStopped) {
    Session s;
    s.stub.scriptStandardSession();
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    Response created;
    created.set_type(Response::STREAM_CREATED);
    // Only one player exists afterwards, so a duplicate STREAM_CREATED starts nothing new.
    s.stub.lastConnection()->respond(created);  // no request outstanding: ignored
    // STREAM_STOPPED stops the player without raising an application event.
    s.stub.lastConnection()->respond(Response::STREAM_STOPPED);
    ASSERT_TRUE(eventually([&] { return !s.factory.players()[0]->running; }));
    EXPECT_EQ(s.factory.players().size(), 1u);
    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 1005, 1002}));
}

TEST(SimpleInputInterface, RefusalsAndCompetingClientsAreReported) {
    for (int reply : {Response::AUTHORIZATION_FAILED, Response::ANOTHER_CLIENT_LOGGED_IN}) {
        Session s;
        s.stub.onRequest(Request::AUTHORIZATION, [reply](StubConnection& c, const Request&) {
            c.respond(reply);
            c.close();
        });
        s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
        ASSERT_TRUE(s.app.waitFor(kClientAppConnectionError));
        // A refusal reports 2003 and a competing client 2004, each followed by 2000 once the stub
        // closes the connection.
        const int expected = reply == Response::AUTHORIZATION_FAILED ? 2003 : 2004;
        EXPECT_EQ(s.app.events(), (std::vector<int>{1001, expected, 2000}));
    }
}

// What is sent while the same connection stays authorized went to the machine: from the
// streamer's authorization until the connection closes, fails or is replaced.
TEST(SimpleInputInterface, AConnectionCountsAsAuthorizedFromItsAuthorizationUntilItGoes) {
    Session s;
    s.stub.scriptStandardSession();
    InputAPI& input = s.session.inputAPI();
    // Zero means no connection is authorized, and input calls then return false.
    EXPECT_EQ(s.session.authorizedConnection(), 0u);
    EXPECT_FALSE(input.KeyUp(65, 0x1E, 0)) << "no connection took it";

    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppAuthorized));
    const std::uint64_t first = s.session.authorizedConnection();
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(input.KeyUp(65, 0x1E, 0));
    EXPECT_TRUE(input.MouseButton(100, 100, 640, 360, 0, false));

    s.stub.lastConnection()->close();
    ASSERT_TRUE(s.app.waitFor(kClientAppConnectionError));
    EXPECT_EQ(s.session.authorizedConnection(), 0u);
    EXPECT_FALSE(input.KeyUp(65, 0x1E, 0)) << "the closed connection dropped it";
    EXPECT_FALSE(input.MouseButton(100, 100, 640, 360, 0, false));

    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppAuthorized, 2));
    const std::uint64_t second = s.session.authorizedConnection();
    EXPECT_NE(second, 0u);
    // Identifiers are not reused: the replacement connection gets a new nonzero one.
    EXPECT_NE(second, first);
    s.session.StopAllConnections();
    EXPECT_EQ(s.session.authorizedConnection(), 0u);
    EXPECT_FALSE(input.KeyUp(65, 0x1E, 0));
}

TEST(SimpleInputInterface, StreamerCloseStopsThePlayerAndRaisesError) {
    Session s;
    s.stub.scriptStandardSession();
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    s.stub.lastConnection()->close();
    ASSERT_TRUE(s.app.waitFor(kClientAppConnectionError));
    // The close that follows the error stops the player.
    EXPECT_TRUE(eventually([&] { return !s.factory.players()[0]->running; }));
    EXPECT_FALSE(s.session.streamPlayer.initiateRequested());
    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 1005, 1002, 2000}));
}

TEST(SimpleInputInterface, ASilentStreamerIsReportedOnceAsATimeOutAfterTheClose) {
    // Only authorization is answered; the 300 ms inactivity timeout then ends the connection
    // before database sync.
    Session s(300ms);
    s.stub.onRequest(Request::AUTHORIZATION, [](StubConnection& c, const Request&) {
        c.respond(Response::AUTHORIZATION_SUCCESS_ADMIN);
    });
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    // The close comes first (no event), then the time-out, and nothing for the read that the
    // close aborted: one drop, one event.
    ASSERT_TRUE(s.app.waitFor(kClientAppTimeout, 1, 10s));
    EXPECT_TRUE(s.stub.waitForClose());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 2001}));
}

// A frozen streamer (SIGSTOP) keeps its socket: our input and pings still go out, and only
// the pongs stop.
TEST(SimpleInputInterface, AStreamerThatStopsAnsweringMidStreamIsReportedAsATimeOut) {
    // The reply time-out is many times what an answered ping takes, so that a busy machine,
    // which delays the answers, does not take the streamer for gone before it stops.
    Session s(15s, 1500ms);
    s.stub.scriptStandardSession();
    FakeRenderConsumer video;  // the statistics thread, which pings, runs with a consumer
    s.app.video = &video;
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    // Answered pings (one a second) keep the stream up for a while.
    ASSERT_TRUE(s.stub.waitForRequests(Request::NETWORK_PING, 3, 30s));
    EXPECT_TRUE(s.factory.players()[0]->running);

    // A null handler leaves pings unanswered while the socket stays open, as with a frozen
    // process.
    s.stub.onRequest(Request::NETWORK_PING, nullptr);
    ASSERT_TRUE(s.app.waitFor(kClientAppTimeout, 1, 30s));
    EXPECT_TRUE(s.stub.waitForClose());
    EXPECT_TRUE(eventually([&] { return !s.factory.players()[0]->running; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 1005, 1002, 2001}));
    // The message carries the 1.5 s reply timeout set above.
    EXPECT_EQ(s.session.lastFailure(), "the streamer stopped answering (nothing for 1.5 s)");
}

TEST(SimpleInputInterface, AStreamerThatTakesTheConnectionButNeverAuthorizesIsReportedAsATimeOut) {
    // Nothing answers the authorization; the 300 ms reply timeout, not the 15 s inactivity one,
    // raises the time-out well inside the 10 s wait.
    Session s(15s, 300ms);
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppTimeout, 1, 10s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 2001}));
}

// The player's thread reports a stream that ended without the session asking (the RTSP
// server went), then its end. The failure comes on the io thread as 2002, once per
// connection: the streamer dropping the control connection after it is the same drop.
TEST(SimpleInputInterface, AStreamThatEndsUnaskedIsOneFailureOfItsConnection) {
    Session s;
    s.stub.scriptStandardSession();
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    // The player's callbacks run on a separate thread, as the real player's would, and are joined
    // before checking.
    auto playerEnds = [&](const std::string& reason) {
        std::thread player([&] {
            s.factory.session->onVideoClientError(reason);
            s.factory.session->onVideoClientFinished();
        });
        player.join();
    };
    playerEnds("the server closed the connection");
    ASSERT_TRUE(s.app.waitFor(kClientAppVideoConnectionError));
    EXPECT_EQ(s.session.lastFailure(), "the video stream failed: the server closed the connection");

    // The streamer's close after the stream failure counts as the same drop, so no connection
    // error follows.
    s.stub.lastConnection()->close();
    ASSERT_TRUE(eventually([&] { return !s.factory.players()[0]->running; }));  // the close was handled
    std::this_thread::sleep_for(100ms);
    auto count = [&](int code) {
        const auto events = s.app.events();
        return std::count(events.begin(), events.end(), code);
    };
    // Each code appears once even though both the player and the control connection ended.
    EXPECT_EQ(count(kClientAppVideoConnectionError), 1);
    EXPECT_EQ(count(kClientAppConnectionError), 0);
    EXPECT_EQ(count(kClientAppVideoClientFinished), 1);
    EXPECT_EQ(s.session.lastFailure(), "the video stream failed: the server closed the connection");

    // The next connection's stream may fail again.
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated, 2));
    // Failure reporting resets with each connection, so the second stream's failure is raised
    // again with its own reason.
    playerEnds("cannot connect to 127.0.0.1:554: Connection refused");
    ASSERT_TRUE(s.app.waitFor(kClientAppVideoConnectionError, 2));
    EXPECT_EQ(s.session.lastFailure(), "the video stream failed: cannot connect to 127.0.0.1:554: Connection refused");
}

TEST(SimpleInputInterface, SetupWhileStreamingStartsAFreshSequenceWithTheSameStore) {
    Session s;
    s.stub.scriptStandardSession();
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    const int storeId = s.session.clientDBAPI().db().clientId();
    auto first = s.factory.players()[0];

    s.app.clear();
    s.session.SetupConnectionAndStartStream("127.0.0.1", s.stub.port(), "t", "en", true);
    // The second setup stops the first player before it returns.
    EXPECT_FALSE(first->running);
    ASSERT_TRUE(s.app.waitFor(kClientAppStreamCreated));
    EXPECT_EQ(s.app.events(), (std::vector<int>{1001, 1004, 1005, 1002}));  // no 2000/2001
    ASSERT_EQ(s.stub.connectionCount(), 2u);
    std::vector<ReceivedFrame> second;
    // Connection index 1 is the second connection; its frames must restart at sequence 0 and begin
    // with authorization.
    for (const auto& f : s.stub.frames())
        if (f.connection == 1) second.push_back(f);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].sequence, 0);
    EXPECT_EQ(second[0].type(), Request::AUTHORIZATION);
    // The client database keeps its identity across the new connection.
    EXPECT_EQ(s.session.clientDBAPI().db().clientId(), storeId);
    EXPECT_EQ(s.factory.players().size(), 2u);
    // 1002 is raised just before the player starts.
    EXPECT_TRUE(eventually([&] { return s.factory.players()[1]->running.load(); }));
}

TEST(SimpleInputInterface, UnresolvableHostRaisesConnectionError) {
    RecordingApp app;
    FakePlayerFactory factory;
    // Default timings are used here; name resolution fails before any connection, which raises the
    // connection error.
    SimpleInputInterface session(&app, &factory);
    session.SetupConnectionAndStartStream("bad host", 1, "t", "en", true);
    EXPECT_TRUE(app.waitFor(kClientAppConnectionError));
}

TEST(SimpleInputInterface, DestroyedWhileStreaming) {
    StubStreamer stub;
    stub.scriptStandardSession();
    RecordingApp app;
    FakePlayerFactory factory;
    {
        SimpleInputInterface session(&app, &factory, fast());
        session.SetupConnectionAndStartStream("127.0.0.1", stub.port(), "t", "en", true);
        ASSERT_TRUE(app.waitFor(kClientAppStreamCreated));
        // Keep the channel busy while the session goes.
        for (int i = 0; i < 50; ++i) stub.lastConnection()->respond(Response::NETWORK_PONG);
    }
    // Destroying the session stops the player and closes the streamer connection.
    EXPECT_FALSE(factory.players()[0]->running);
    EXPECT_TRUE(stub.waitForClose());
}
