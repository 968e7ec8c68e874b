// The connection tester against the stand-in streamer: retries until the streamer accepts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "input-lib/InputClient.pb.h"
#include "stream/session/ConnectionTester.h"
#include "stubstreamer/StubStreamer.h"

using namespace std::chrono_literals;
using InputClient::Request;
using InputClient::Response;

namespace {
// Collects events on the tester's thread under the mutex and wakes waiters through the condition
// variable, so the test thread blocks until a count is reached instead of polling.
class RecordingListener : public IListenerBase<ConnectionTesterEvents> {
public:
    void onEvent(ConnectionTesterEvents e) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
        }
        cv_.notify_all();
    }
    std::vector<int> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Returns false if fewer than n events arrived in time; the predicate form rechecks the count
    // after spurious wake-ups.
    bool waitForCount(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> events_;
};

// Only the inactivity timeout is set; its 15 s default keeps a silent streamer from ending an
// attempt except where 150 ms is passed.
SimpleInputInterface::Timings timings(std::chrono::milliseconds timeout = 15s) {
    SimpleInputInterface::Timings t;
    t.inactivityTimeout = timeout;
    return t;
}
}  // namespace

TEST(ConnectionTester, RetriesUntilTheStreamerAcceptsTheToken) {
    StubStreamer stub;
    std::atomic<int> attempts{0};
    stub.onRequest(Request::AUTHORIZATION, [&](StubConnection& c, const Request& r) {
        EXPECT_EQ(r.authorization().lang(), "en");
        // The counter is atomic because the handler runs off the test thread; attempts 1 and 2 are
        // refused and closed and the third succeeds.
        if (++attempts < 3) {
            c.respond(Response::AUTHORIZATION_FAILED);
            c.close();
        } else {
            c.respond(Response::AUTHORIZATION_SUCCESS_ADMIN);
        }
    });
    stub.onRequest(Request::CLIENT_DB_READY_EVENT, [](StubConnection& c, const Request&) {
        c.respond(Response::SERVER_DB_READY_EVENT);
    });
    RecordingListener listener;
    ConnectionTester tester(50ms, timings());
    tester.addListener(&listener);
    tester.start("127.0.0.1", stub.port(), "token");
    // start must raise the first attempt before it returns; at() throws if nothing was recorded
    // yet.
    EXPECT_EQ(listener.events().at(0), kConnectionAttempt);  // before any answer
    ASSERT_TRUE(listener.waitForCount(6));
    // Each refused attempt adds 0 then 1, the accepted one 0 then 2, six events in all.
    EXPECT_EQ(listener.events(), (std::vector<int>{0, 1, 0, 1, 0, 2}));
    std::this_thread::sleep_for(100ms);
    // The tester stops at authorization and never asks for a stream.
    EXPECT_TRUE(stub.requests(Request::STREAM_INITIATE).empty());
}

TEST(ConnectionTester, KeepsTryingWhileNothingListens) {
    int port;
    {
        // Destroying this StubStreamer frees its port, so nothing listens there for the attempts
        // below.
        StubStreamer gone;
        port = gone.port();
    }
    RecordingListener listener;
    ConnectionTester tester(30ms, timings());
    tester.addListener(&listener);
    tester.start("127.0.0.1", port, "token");
    ASSERT_TRUE(listener.waitForCount(4));
    // Failed connects raise only the attempt event, never an outcome, and keep repeating.
    for (int e : listener.events()) EXPECT_EQ(e, kConnectionAttempt);
}

TEST(ConnectionTester, CompetingClientStopsNothingAndNotifiesNothing) {
    StubStreamer stub;
    stub.onRequest(Request::AUTHORIZATION, [](StubConnection& c, const Request&) {
        c.respond(Response::ANOTHER_CLIENT_LOGGED_IN);
    });
    RecordingListener listener;
    ConnectionTester tester(30ms, timings());
    tester.addListener(&listener);
    tester.start("127.0.0.1", stub.port(), "token");
    ASSERT_TRUE(stub.waitForRequests(Request::AUTHORIZATION));
    // 150 ms spans several 30 ms delays, so a single event shows this reply brings neither a retry
    // nor an outcome.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(listener.events(), (std::vector<int>{0}));
}

TEST(ConnectionTester, SilentStreamerLeadsToRetriesAfterTheTimeout) {
    StubStreamer stub;
    RecordingListener listener;
    ConnectionTester tester(30ms, timings(150ms));
    tester.addListener(&listener);
    tester.start("127.0.0.1", stub.port(), "token");
    // Nothing is answered, so the 150 ms inactivity timeout ends each connection and a new attempt
    // follows.
    ASSERT_TRUE(listener.waitForCount(3, 20s));
    EXPECT_GE(stub.connectionCount(), 2u);
}

TEST(ConnectionTester, DestructionDuringTheDelayWaitsAndThenNothingArrives) {
    StubStreamer stub;
    stub.onRequest(Request::AUTHORIZATION, [](StubConnection& c, const Request&) { c.close(); });
    RecordingListener listener;
    {
        ConnectionTester tester(200ms, timings());
        tester.addListener(&listener);
        tester.start("127.0.0.1", stub.port(), "token");
        ASSERT_TRUE(stub.waitForRequests(Request::AUTHORIZATION));
        std::this_thread::sleep_for(50ms);  // inside the delay now
    }
    // Destruction came 50 ms into the 200 ms delay; the 300 ms wait covers when the retry would
    // have fired, and the count must not grow.
    const auto atEnd = listener.events().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(listener.events().size(), atEnd);
}
