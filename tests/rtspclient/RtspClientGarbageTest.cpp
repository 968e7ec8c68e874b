// The RTSP client against a scripted peer that answers garbage, or nothing: each stream
// ends by itself, once, with a reason a user can read, in bounded memory and time.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include "RtspClient.h"
#include "RtspUrl.h"
#include "ScriptedRtspRequests.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// One connection on 127.0.0.1, served by a script: garbage or nothing in answer to the
// client's first request, or a proper session up to PLAY and then garbage or the close.
class GarbagePeer {
public:
    enum class Mode {
        Reply,          // the first request gets `bytes`; then the peer waits for the close
        EndlessHeader,  // the first request gets a header block that never ends
        Close,          // takes the first request and closes without a word
        Silence,        // accepts, reads, and never answers
        AfterPlay,      // a proper session up to PLAY, whose answer is followed by `bytes`
        CloseAfterPlay, // a proper session up to PLAY, and the close right behind its answer
    };

    GarbagePeer(Mode mode, std::string bytes) : mode_(mode), bytes_(std::move(bytes)) {
        listenFd_ = testsupport::listenOnLoopback(port_);
        if (listenFd_ < 0) ADD_FAILURE() << "no listening socket";
        thread_ = std::thread([this] { serve(); });
    }
    ~GarbagePeer() {
        done_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }
    // Bytes of the endless header block the client took before it hung up.
    std::size_t endlessBytesSent() const { return endlessSent_.load(); }
    // Whether the session's PLAY, and a TEARDOWN after it, were answered.
    bool played() const { return played_.load(); }
    bool tornDown() const { return tornDown_.load(); }
    // Closes the connection (after at most one poll period).
    void hangUp() { done_ = true; }
    // What the session sends just before its TEARDOWN answer; set before the client comes.
    void sendBeforeTeardownAnswer(std::string bytes) { beforeTeardownAnswer_ = std::move(bytes); }

private:
    static std::string cseqOf(const std::string& request) {
        const std::size_t at = request.find("CSeq: ");
        if (at == std::string::npos) return "0";
        return request.substr(at + 6, request.find("\r\n", at) - at - 6);
    }

    void send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    void serve() {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (mode_ == Mode::Close)
            requests_.next(fd, done_);
        else
            play(fd);
        ::close(fd);
    }

    void play(int fd) {
        std::string request = requests_.next(fd, done_);
        if (mode_ == Mode::Reply) send(fd, bytes_);
        if (mode_ == Mode::EndlessHeader && !request.empty()) {
            send(fd, "RTSP/1.0 200 OK\r\nCSeq: " + cseqOf(request) + "\r\nX-Padding: ");
            const std::string chunk(4096, 'a');
            // Until the client hangs up; a client that never does is stopped by the test.
            while (!done_ && endlessSent_ < (std::size_t(256) << 20)) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN) break;
                if (n > 0) endlessSent_ += static_cast<std::size_t>(n);
            }
        }
        const bool session = mode_ == Mode::AfterPlay || mode_ == Mode::CloseAfterPlay;
        while (session && !request.empty()) {
            std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseqOf(request) + "\r\nSession: 42\r\n";
            if (request.rfind("DESCRIBE", 0) == 0) {
                const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\n"
                                        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
                reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                         "\r\n\r\n" + sdp;
            } else if (request.rfind("SETUP", 0) == 0) {
                reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
            } else if (request.rfind("PLAY", 0) == 0) {
                reply += "\r\n" + bytes_;
            } else {
                reply += "\r\n";
            }
            if (request.find("TEARDOWN ") != std::string::npos) {  // maybe behind a report
                tornDown_ = true;
                send(fd, beforeTeardownAnswer_);
            }
            send(fd, reply);
            if (request.rfind("PLAY", 0) == 0) played_ = true;
            if (mode_ == Mode::CloseAfterPlay && request.rfind("PLAY", 0) == 0) {
                // An orderly close: closing with the client's reports unread would reset the
                // connection instead.
                ::shutdown(fd, SHUT_WR);
                while (!requests_.next(fd, done_).empty()) {
                }
                return;
            }
            request = requests_.next(fd, done_);
        }
        // Whatever was sent, the peer keeps the connection until the client hangs up.
        while (!requests_.next(fd, done_).empty()) {
        }
    }

    const Mode mode_;
    const std::string bytes_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> endlessSent_{0};
    std::atomic<bool> played_{false};
    std::atomic<bool> tornDown_{false};
    std::string beforeTeardownAnswer_;
    scriptedrtsp::RequestReader requests_;
    std::thread thread_;
};

class SinkOwner : public IVideoRTSPClient {
public:
    IRTSPSink* createSink(const char*, void*) override { return new CountingSink(heard); }
    void onStop() override { ++stops; }
    std::atomic<int> stops{0};
    std::atomic<int> heard{0};  // units and loss reports the sinks were handed

private:
    class CountingSink : public IRTSPSink {
    public:
        explicit CountingSink(std::atomic<int>& heard) : heard_(heard) {}
        void onLosses(const RTSPPacketInfo*) override { ++heard_; }
        void onPacket(RTSPPacketInfo*) override { ++heard_; }
        void detach(int) override {}
        int prefixSize() override { return 4; }

    private:
        std::atomic<int>& heard_;
    };
};

// Runs a client on a thread of its own; the thread is joined when this goes.
class Running {
public:
    explicit Running(rtspclient::RtspClient& client)
        : client_(client), returned_(promise_.get_future()), thread_([this] {
              client_.run();
              promise_.set_value();
          }) {}
    ~Running() { thread_.join(); }
    // Whether run() has returned, waiting up to 20 s for it.
    bool returned() { return returned_.wait_for(20s) == std::future_status::ready; }

private:
    rtspclient::RtspClient& client_;
    std::promise<void> promise_;
    std::future<void> returned_;
    std::thread thread_;
};

}  // namespace

TEST(RtspClient, AServerThatAnswersGarbageOrNothingEndsTheStreamOnceWithItsReason) {
    using Mode = GarbagePeer::Mode;
    const struct Case {
        const char* name;
        Mode mode;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"huge Content-Length", Mode::Reply,
         "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 18446744073709551617\r\n\r\n",
         "protocol error: bad or too large Content-Length"},
        {"Content-Length past the largest body", Mode::Reply,
         "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 4294967295\r\n\r\n",
         "protocol error: bad or too large Content-Length"},
        {"negative Content-Length", Mode::Reply, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: -20\r\n\r\n",
         "protocol error: bad or too large Content-Length"},
        {"endless header", Mode::EndlessHeader, "", "protocol error: RTSP header block too long"},
        {"binary noise", Mode::Reply, std::string("\x00\xff\x13\x37garbage\r\n\r\n", 15),
         "protocol error: unexpected byte on the RTSP connection"},
        {"accept and close", Mode::Close, "", "the server closed the connection"},
        {"accept and silence", Mode::Silence, "", "no response from the server within 500 ms"},
        {"negative Content-Length while playing", Mode::AfterPlay,
         "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: -1\r\n\r\n",
         "protocol error: bad or too large Content-Length"},
        {"close while playing", Mode::CloseAfterPlay, "", "the server closed the connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GarbagePeer peer(c.mode, c.bytes);
        rtspclient::RtspUrl url;
        ASSERT_TRUE(url.parse(peer.url()));
        rtspclient::RtspTimings timings;
        timings.connectTimeoutMs = 2000;
        timings.responseTimeoutMs = 500;
        SinkOwner owner;
        rtspclient::RtspClient client(&owner, url, "", "", "t", true, timings);
        bool byItself;
        {
            Running loop(client);
            byItself = loop.returned();
            if (!byItself) client.requestStop();
        }
        EXPECT_TRUE(byItself) << "the client hung";
        EXPECT_EQ(owner.stops.load(), 1);
        EXPECT_NE(client.lastError().find(c.reason), std::string::npos) << client.lastError();
        if (c.mode == Mode::EndlessHeader) {
            // The client read no more than its bounded buffer takes before it hung up.
            EXPECT_LT(peer.endlessBytesSent(), std::size_t(64) << 20);
        }
    }
}

// A server that answers TEARDOWN and keeps the connection open: the stop ends with the
// answer, not with the teardown time-out (here an hour, so that a client that overlooks the
// answer hangs), and a stop of ours leaves no error behind. The media the server still
// sends in front of its answer reaches no sink.
TEST(RtspClient, AStopEndsWithTheAnswerToItsTeardownWhileTheServerKeepsTheConnection) {
    GarbagePeer peer(GarbagePeer::Mode::AfterPlay, "");
    // Interleaved RTP on the video's channel: three H.264 slices, the last one marked.
    std::string media;
    for (int i = 0; i < 3; ++i) {
        const char marker = i == 2 ? '\xe0' : '\x60';
        media += std::string("$\x00\x00\x0e\x80", 5) + marker + std::string("\x00", 1) + char(i) +
                 std::string("\x00\x00\x00\x00\x00\x00\x00\x01\x41\x9a", 10);
    }
    peer.sendBeforeTeardownAnswer(media);
    rtspclient::RtspUrl url;
    ASSERT_TRUE(url.parse(peer.url()));
    rtspclient::RtspTimings timings;
    timings.teardownTimeoutMs = 3600 * 1000;
    SinkOwner owner;
    rtspclient::RtspClient client(&owner, url, "", "", "t", true, timings);
    {
        Running loop(client);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!peer.played() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(peer.played());
        client.requestStop();
        const bool ended = loop.returned();
        EXPECT_TRUE(ended) << "the stop waited for the teardown time-out";
        if (!ended) peer.hangUp();
    }
    EXPECT_TRUE(peer.tornDown());
    EXPECT_EQ(client.lastError(), "");
    EXPECT_EQ(owner.stops.load(), 0) << "a stop asked for is not told back";
    EXPECT_EQ(owner.heard.load(), 0) << "media handed on after the stop";
}
