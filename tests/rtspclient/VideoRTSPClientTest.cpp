// The library through its six operations against the stand-in RTSP server on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RecordingSink.h"
#include "TestSupport.h"
#include "StubRtspServer.h"
#include "rtspclient/VideoRTSPClient.h"
#include "rtspclient/VideoRTSPClientDiagnostics.h"
#include "rtspclient/VideoRTSPClientSettings.h"

using nimbrosta::StubRtspServer;
using nimbrosta::StubRtspServerOptions;
using Auth = StubRtspServerOptions::Auth;

namespace {

// Path of the H.264 file the stub server streams (withVideo hands it over as h264File) and that
// fixtureNals splits, so what the sinks receive can be compared byte for byte with what the file
// holds.
const std::string kFixture = std::string(NIMBROSTA_SOURCE_DIR) + "/tests/rtspclient/fixtures/testsrc-160x120.h264";

// NAL units of the fixture in file order.
std::vector<std::string> fixtureNals() {
    // If the file cannot be opened, d stays empty and the result is empty; the first test catches
    // that by asserting more than 30 units.
    std::ifstream in(kFixture, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::size_t start = std::string::npos;
    // Scans for the three-byte Annex B start code 00 00 01; the bound i + 3 <= d.size() keeps
    // compare inside the data. A four-byte code 00 00 00 01 is found by its last three bytes.
    for (std::size_t i = 0; i + 3 <= d.size();) {
        if (d.compare(i, 3, std::string("\0\0\1", 3)) == 0) {
            if (start != std::string::npos) {
                // Zero bytes just before a start code are trimmed from the previous unit: the
                // leading zero of a four-byte code and any zero padding. Example: "... 41 9a 00 00
                // 00 01" ends the unit at 9a.
                std::size_t end = i;
                while (end > start && d[end - 1] == 0) --end;
                out.push_back(d.substr(start, end - start));
            }
            // The next unit begins right after the start code; bytes before the first start code
            // are never kept, because start is still npos when they are passed.
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit runs to the end of the file untrimmed, since no start code follows it.
    if (start != std::string::npos) out.push_back(d.substr(start));
    return out;
}

// A RecordingSink that also bumps one of the owner's shared counters and then runs an optional
// hook, both on the client's thread inside onPacket.
class CountingSink : public RecordingSink {
public:
    // count_ refers to a counter in TestOwner, so every sink must be destroyed (deleteClient)
    // before its owner goes out of scope; each test here deletes the client first.
    CountingSink(int prefix, int* destroyed, std::atomic<int>& count) : RecordingSink(prefix, destroyed), count_(count) {}
    void onPacket(RTSPPacketInfo* p) override {
        RecordingSink::onPacket(p);
        // The count rises only after the base class has recorded the unit, so a hook that reads
        // the count sees this unit included (the pause test stops at exactly 5).
        ++count_;
        if (onUnit) onUnit();
    }
    std::function<void()> onUnit;

private:
    std::atomic<int>& count_;
};

// Collects what the library creates: one sink per accepted track, H.264 sinks with a 4-byte prefix
// and all others with none, plus the track pointer that start/stopPlayingSink take.
class TestOwner : public IVideoRTSPClient {
public:
    IRTSPSink* createSink(const char* codecName, void* subsession) override {
        // Recorded before the accept check, so a refused codec still appears in codecs.
        codecs.push_back(codecName);
        const std::string codec = codecName;
        // A refusing accept makes createSink return nullptr; with every track refused the client
        // ends with "no media".
        if (accept && !accept(codec)) return nullptr;
        auto* sink = new CountingSink(codec == "H264" ? 4 : 0, &destroyed, codec == "H264" ? videoUnits : audioUnits);
        // Copied at creation so a test can have the sinks start paused.
        sink->enabled = enabled;
        if (codec == "H264") {
            video = sink;
            videoSubsession = subsession;
        } else {
            audio = sink;
            audioSubsession = subsession;
        }
        // Lets a test install a per-unit hook the moment a sink exists, before any packet can
        // reach it.
        if (onSink) onSink(codec, sink);
        return sink;
    }
    // Counts the client's own ends and calls notifyStop so mainLoop returns; play then calls
    // notifyStop again, and the stop-before-loop test calls it twice in a row, so repeated calls
    // are expected to be harmless.
    void onStop() override {
        ++stops;
        VideoRTSPClient::notifyStop(handle);
    }

    // Set right after createNew; onStop reads it on the client's thread.
    void* handle = nullptr;
    std::vector<std::string> codecs;
    std::function<bool(const std::string&)> accept;
    std::function<void(const std::string&, CountingSink*)> onSink;
    bool enabled = true;
    CountingSink* video = nullptr;
    CountingSink* audio = nullptr;
    void* videoSubsession = nullptr;
    void* audioSubsession = nullptr;
    std::atomic<int> videoUnits{0};
    std::atomic<int> audioUnits{0};
    // A test's own stop leaves stops at 0; an end the client reaches by itself makes it 1.
    std::atomic<int> stops{0};
    int destroyed = 0;
};

// Runs mainLoop on a thread until done() holds (then notifyStop) or it returns by itself.
// Returns true when mainLoop returned by itself.
bool play(TestOwner& owner, const std::function<bool()>& done, int timeoutMs = 10000) {
    // Set on the loop thread when mainLoop returns; polled by the test thread below.
    std::atomic<bool> returned{false};
    std::thread t([&] {
        VideoRTSPClient::mainLoop(owner.handle);
        returned = true;
    });
    // Polls every 5 ms until mainLoop returned, done() holds, or the deadline passes; done() runs
    // on the test thread while sinks fill on the loop thread, so it reads the atomic counters.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!returned && !done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before notifyStop, so a return caused by our own stop is not counted as one by itself.
    const bool byItself = returned;
    // Sent in every outcome, including after mainLoop already returned or the deadline ran out, so
    // the join below cannot hang on a loop that plays on.
    VideoRTSPClient::notifyStop(owner.handle);
    t.join();
    return byItself;
}

// Copies the client's last error into a 256-byte buffer and returns it; an empty string means none
// was recorded, as the log test expects after a stop on request.
std::string lastError(void* handle) {
    char buf[256];
    VideoRTSPClient::lastError(handle, buf, sizeof buf);
    return buf;
}

// Every test starts from these options and then overrides fps, loops, audio and the fault knobs
// per case.
StubRtspServerOptions withVideo(StubRtspServerOptions o = StubRtspServerOptions()) {
    o.h264File = kFixture;
    // At 200 fps pictures are 5 ms apart, so a fixture of about 30 pictures takes roughly 150 ms.
    o.fps = 200;  // fast: the whole fixture in 150 ms
    return o;
}

// Counts requests of one method the server has recorded so far; the tests call it repeatedly while
// the server thread keeps adding.
int countMethod(const StubRtspServer& s, const std::string& method) {
    int n = 0;
    for (const auto& r : s.requests()) n += r.method == method;
    return n;
}

// Waits (up to ten seconds) until the server has seen a TEARDOWN: the client waits for its
// answer only so long, and the server notes the request on its own thread.
bool sawTeardown(const StubRtspServer& s) {
    // Ten seconds is far above the time the client waits for a TEARDOWN answer, so a missing
    // TEARDOWN fails here instead of racing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (countMethod(s, "TEARDOWN") == 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Seven cases cover both transports without authentication, with Basic, and with Digest, including
// qop over TCP and a stale nonce answered once over UDP.
TEST(VideoRTSPClient, PlaysOverUdpAndTcpWithEveryAuthenticationScheme) {
    struct Case {
        bool tcp;
        Auth auth;
        bool qop;
        bool stale;
    };
    const Case cases[] = {{false, Auth::None, false, false}, {true, Auth::None, false, false},
                          {false, Auth::Basic, false, false}, {true, Auth::Basic, false, false},
                          {false, Auth::Digest, false, false}, {true, Auth::Digest, true, false},
                          {false, Auth::Digest, true, true}};
    const std::vector<std::string> nals = fixtureNals();
    ASSERT_GT(nals.size(), 30u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tcp ? "tcp" : "udp") + " auth " + std::to_string(static_cast<int>(c.auth)) +
                     (c.qop ? " qop" : "") + (c.stale ? " stale" : ""));
        StubRtspServerOptions o = withVideo();
        o.auth = c.auth;
        o.digestQop = c.qop;
        o.staleOnce = c.stale;
        o.loops = 1;
        // Sequence numbers start six below 65536, so they wrap early in the run; the empty loss
        // list below shows the wrap is not taken for a gap.
        o.firstSequence = 65530;  // wraps during the run
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "user", "secret", "TestTag", c.tcp);
        ASSERT_NE(owner.handle, nullptr);
        // Done once video has every NAL unit of the file plus the two from the description and
        // audio has five units; the loop must still be running then, hence EXPECT_FALSE(byItself).
        const bool byItself = play(owner, [&] { return owner.videoUnits >= static_cast<int>(nals.size()) + 2 && owner.audioUnits >= 5; });
        EXPECT_FALSE(byItself) << lastError(owner.handle);
        // One sink request per track, in SDP order: video first, then audio.
        EXPECT_EQ(owner.codecs, (std::vector<std::string>{"H264", "OPUS"}));
        ASSERT_NE(owner.video, nullptr);
        // Two units from the description, then every NAL unit of the file in order.
        const auto& units = owner.video->units;
        ASSERT_GE(units.size(), nals.size() + 2);
        // The first description unit came from no RTP packet, so it carries no sequence numbers;
        // 0x67 has NAL type 7, a sequence parameter set.
        EXPECT_TRUE(units[0].sequences.empty());
        EXPECT_EQ(static_cast<unsigned char>(units[0].bytes[0]), 0x67);
        for (std::size_t i = 0; i < nals.size(); ++i) {
            // Offset by two to skip the description units; each file unit must arrive unchanged
            // and in file order.
            ASSERT_EQ(units[i + 2].bytes, nals[i]) << "unit " << i;
            EXPECT_TRUE(units[i + 2].paddingZero);
        }
        EXPECT_TRUE(owner.video->losses.empty());
        EXPECT_FALSE(owner.video->nullVectors);
        EXPECT_GE(owner.audio->units.size(), 5u);
        EXPECT_EQ(owner.stops, 0);
        // deleteClient destroys both sinks, which raises destroyed to 2.
        VideoRTSPClient::deleteClient(owner.handle);
        EXPECT_EQ(owner.destroyed, 2);
        // The server saw a complete, orderly session.
        EXPECT_TRUE(sawTeardown(server));
        const auto requests = server.requests();
        // One SETUP per track, one PLAY, one TEARDOWN; the TEARDOWN must be the last request the
        // server saw.
        EXPECT_EQ(countMethod(server, "SETUP"), 2);
        EXPECT_EQ(countMethod(server, "PLAY"), 1);
        EXPECT_EQ(countMethod(server, "TEARDOWN"), 1);
        EXPECT_EQ(requests.back().method, "TEARDOWN");
        // Every request carries the tag given to createNew as its User-Agent.
        for (const auto& r : requests) EXPECT_EQ(r.header("User-Agent"), "TestTag");
        if (c.auth != Auth::None) {
            // Even the final TEARDOWN is authenticated when the server asked for credentials.
            EXPECT_FALSE(requests.back().header("Authorization").empty());
        }
        for (const auto& r : requests) {
            if (r.method != "SETUP") continue;
            // Each SETUP asks for the transport the case chose: interleaved channels over TCP,
            // client ports over UDP.
            EXPECT_NE(r.header("Transport").find(c.tcp ? "RTP/AVP/TCP;unicast;interleaved=" : "RTP/AVP;unicast;client_port="),
                      std::string::npos);
        }
    }
}

// A sender that spreads each picture over many small bursts (here every packet on its own),
// with the marker bit on each picture's last packet or on none: over UDP every unit still
// arrives whole and in order, with nothing reported lost. That the packets inside a picture
// wait for its marked last packet, and that a stream without marker bits is read as its
// packets come, is tested packet by packet in RtspClientUdpTest.cpp; how often the
// client's thread wakes is the scheduler's figure and is measured in bench/rtspclient.
TEST(VideoRTSPClient, APictureSpreadOverBurstsArrivesWholeAndInOrderOverUdp) {
    const std::vector<std::string> nals = fixtureNals();
    for (bool markers : {true, false}) {
        SCOPED_TRACE(markers ? "marked pictures" : "no marker bits");
        StubRtspServerOptions o = withVideo();
        o.audio = false;
        o.loops = 1;
        // 25 fps with a 40-byte MTU splits each picture into many fragments, and 300 µs between
        // packets sends each one on its own.
        o.fps = 25;
        o.mtu = 40;
        o.packetGapUs = 300;
        // With markers off no packet ends a picture, so the client must fall back to reading
        // packets as they come.
        o.markers = markers;
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", false);
        const int expected = static_cast<int>(nals.size()) + 2;
        // Allowed 20 s; the outcome is judged from the units, not from play's result.
        play(owner, [&] { return owner.videoUnits >= expected; }, 20000);
        ASSERT_NE(owner.video, nullptr);
        // An exact count: a unit handed on twice or missing fails here.
        ASSERT_EQ(owner.video->units.size(), static_cast<std::size_t>(expected));
        for (std::size_t i = 0; i < nals.size(); ++i) ASSERT_EQ(owner.video->units[i + 2].bytes, nals[i]) << "unit " << i;
        // Sequence numbers must rise strictly across all units; this check reads a wrap as a step
        // back, so it holds only for runs whose numbers do not wrap.
        int last = -1;
        for (const auto& u : owner.video->units)
            for (auto s : u.sequences) {
                EXPECT_GT(static_cast<int>(s), last) << "in sequence order";
                last = s;
            }
        EXPECT_TRUE(owner.video->losses.empty());
        const auto pictures = static_cast<long>(server.videoFrameCount());
        const auto packets = static_cast<long>(server.videoPacketsSent());
        // Proves the setting bites: for example 30 pictures need more than 90 packets, so each
        // picture spans several bursts.
        ASSERT_GT(packets, 3 * pictures) << "pictures of several packets";
        VideoRTSPClient::deleteClient(owner.handle);
    }
}

// Every case must end by itself with one onStop and a last error holding the case's reason text.
TEST(VideoRTSPClient, EndsWithAClearReasonWhenItCannotPlay) {
    struct Case {
        const char* name;
        Auth auth;
        const char* user;
        const char* password;
        bool audioOnlyRefused;
        const char* reason;
        // The default realm; the two injection cases override it with a challenge the client must
        // not echo.
        std::string realm = "nimbrosta";
    };
    const Case cases[] = {
        {"wrong password", Auth::Digest, "user", "wrong", false, "401"},
        {"wrong basic", Auth::Basic, "user", "wrong", false, "401"},
        {"no credentials", Auth::Basic, "", "", false, "no credentials"},
        {"no sink wanted", Auth::None, "", "", true, "no media"},
        // A challenge that would carry its bytes into our Authorization header.
        {"bare CR in the realm", Auth::Digest, "user", "secret", false,
         "refused: 401 Unauthorized, with an authentication challenge that holds a control character",
         "r\rInjected: 1"},
        {"quote in the realm", Auth::Digest, "user", "secret", false, "holds an unescaped quote", "a\"b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubRtspServerOptions o = withVideo();
        o.auth = c.auth;
        o.realm = c.realm;
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        // Refusing every codec leaves no sink, which ends the session as "no media" before any
        // PLAY.
        if (c.audioOnlyRefused) owner.accept = [](const std::string&) { return false; };
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), c.user, c.password, "t", false);
        // done() never holds, so play reports true only if the loop ended by itself within the 10
        // s deadline.
        EXPECT_TRUE(play(owner, [] { return false; }));
        EXPECT_EQ(owner.stops, 1);
        EXPECT_NE(lastError(owner.handle).find(c.reason), std::string::npos) << lastError(owner.handle);
        // At most two DESCRIBEs: one without credentials and one retry with them.
        EXPECT_LE(countMethod(server, "DESCRIBE"), 2);
        EXPECT_EQ(countMethod(server, "PLAY"), 0);
        // For a hostile realm the client gave up on the challenge, so no request of the session
        // carried an Authorization header at all.
        if (c.realm != "nimbrosta") {  // nothing of the challenge went back to the server
            for (const auto& r : server.requests()) EXPECT_EQ(r.header("Authorization"), "") << r.method;
        }
        VideoRTSPClient::deleteClient(owner.handle);
    }
    // Nobody listening.
    StubRtspServer closed(withVideo());
    // Started and stopped again only to learn a loopback URL on which nothing listens any more.
    ASSERT_TRUE(closed.start());
    const std::string url = closed.url();
    closed.stop();
    TestOwner owner;
    owner.handle = VideoRTSPClient::createNew(&owner, url.c_str(), "", "", "t", false);
    EXPECT_TRUE(play(owner, [] { return false; }));
    EXPECT_NE(lastError(owner.handle).find("cannot connect"), std::string::npos) << lastError(owner.handle);
    EXPECT_EQ(owner.stops, 1);
    VideoRTSPClient::deleteClient(owner.handle);

    // createNew returns nullptr for a non-rtsp scheme, for a URL holding CR/LF, and for a null
    // owner.
    EXPECT_EQ(VideoRTSPClient::createNew(&owner, "http://127.0.0.1/x", "", "", "t", false), nullptr);
    EXPECT_EQ(VideoRTSPClient::createNew(&owner, "rtsp://h/\r\nInjected: 1", "", "", "t", false), nullptr);
    EXPECT_EQ(VideoRTSPClient::createNew(nullptr, "rtsp://h/", "", "", "t", false), nullptr);
    // Null handles are harmless.
    VideoRTSPClient::mainLoop(nullptr);
    // Each entry point given a null handle must return without effect or crash.
    VideoRTSPClient::notifyStop(nullptr);
    VideoRTSPClient::startPlayingSink(nullptr, nullptr);
    VideoRTSPClient::stopPlayingSink(nullptr, nullptr);
    VideoRTSPClient::deleteClient(nullptr);
}

// Each case feeds the stub server packet indices to drop, duplicate or swap with the next, or an
// index at which the SSRC changes, and states how many loss reports and missing units it expects.
TEST(VideoRTSPClient, ReportsLossesAndSurvivesReorderingDuplicatesAndANewSource) {
    // Packet indices of the fixture at MTU 1000: 0 STAP-A(SPS,PPS) 1 SEI 2-4 FU-A IDR, 5.. P frames.
    struct Case {
        const char* name;
        std::set<std::uint64_t> drop, duplicate, swap;
        std::uint64_t ssrcAt;
        bool tcp;
        // UINT64_MAX in ssrcAt means the source never changes.
        std::size_t lossReports;
        std::size_t missingUnits;
    };
    const Case cases[] = {
        {"drop a P frame", {6}, {}, {}, UINT64_MAX, false, 1, 1},
        {"drop a middle fragment", {3}, {}, {}, UINT64_MAX, true, 1, 1},
        // Over UDP the packets inside a picture wait for its marked last packet: with that
        // one lost, they are still handed on, in order, when the next picture ends.
        {"drop a middle fragment over UDP", {3}, {}, {}, UINT64_MAX, false, 1, 1},
        {"drop the key frame's last fragment over UDP", {4}, {}, {}, UINT64_MAX, false, 1, 1},
        {"reorder and duplicate", {}, {5, 8}, {6, 9}, UINT64_MAX, false, 0, 0},
        {"new source", {}, {}, {}, 12, true, 0, 0},
    };
    const std::vector<std::string> nals = fixtureNals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubRtspServerOptions o = withVideo();
        o.audio = false;
        o.loops = 1;
        o.drop = c.drop;
        o.duplicate = c.duplicate;
        o.swapWithNext = c.swap;
        o.changeSsrcAt = c.ssrcAt;
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", c.tcp);
        // Two description units plus every file unit, less those whose packets were dropped.
        const int expected = static_cast<int>(nals.size() + 2 - c.missingUnits);
        play(owner, [&] { return owner.videoUnits >= expected; });
        // Extra time after the count was reached, so a duplicate delivered late would still show
        // up in the exact comparison below.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_NE(owner.video, nullptr);
        EXPECT_EQ(owner.video->units.size(), static_cast<std::size_t>(expected));
        EXPECT_EQ(owner.video->losses.size(), c.lossReports);
        for (const auto& l : owner.video->losses) {
            EXPECT_EQ(l.lostCount, 1);
            ASSERT_EQ(l.ranges.size(), 1u);
            EXPECT_EQ(l.ranges[0].packetLossCount, 1);
            // The reported sequence number is the dropped index plus one: dropping index 6 must be
            // reported as packet 7, a range of one packet.
            EXPECT_EQ(l.ranges[0].packetSeq, static_cast<std::uint16_t>(*c.drop.begin() + 1));
        }
        // Delivered in sequence order: the sequence numbers never go back.
        int last = -1;
        for (const auto& u : owner.video->units)
            for (auto s : u.sequences) {
                // A new source restarts the sequence numbers, so the order check applies only to
                // cases without one.
                if (c.ssrcAt == UINT64_MAX) {
                    EXPECT_GT(static_cast<int>(s), last);
                }
                last = s;
            }
        VideoRTSPClient::deleteClient(owner.handle);
    }
}

// Joining a stream another client already plays: packets from before the PLAY arrive
// first, the PLAY answer names where the stream starts; nothing is reported lost.
TEST(VideoRTSPClient, PacketsFromBeforeThePlayAreNoLoss) {
    const std::vector<std::string> nals = fixtureNals();
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        StubRtspServerOptions o = withVideo();
        o.loops = 1;
        // The server sends three packets from before the PLAY; the client must not read them as a
        // gap.
        o.stalePacketsBeforePlay = 3;
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        std::atomic<bool> lastUnitSeen{false};
        // The hook runs on the loop thread and latches lastUnitSeen once any unit equals the
        // file's last NAL unit; the || keeps it true afterwards.
        owner.onSink = [&](const std::string& codec, CountingSink* sink) {
            if (codec == "H264")
                sink->onUnit = [&, sink] { lastUnitSeen = lastUnitSeen || sink->units.back().bytes == nals.back(); };
        };
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", tcp);
        ASSERT_NE(owner.handle, nullptr);
        play(owner, [&] { return lastUnitSeen && owner.audioUnits >= 5; });
        ASSERT_NE(owner.video, nullptr);
        const auto& units = owner.video->units;
        // Stale and description units may precede the file's units, so only the last nals.size()
        // units are compared.
        ASSERT_GE(units.size(), nals.size());
        for (std::size_t i = 0; i < nals.size(); ++i)
            ASSERT_EQ(units[units.size() - nals.size() + i].bytes, nals[i]) << "unit " << i;
        EXPECT_TRUE(owner.video->losses.empty());
        EXPECT_TRUE(owner.audio->losses.empty());
        VideoRTSPClient::deleteClient(owner.handle);
    }
}

TEST(VideoRTSPClient, EndsByItselfOnByeCloseServerTeardownDeadKeepaliveOrStall) {
    struct Case {
        const char* name;
        bool tcp;
        // UINT64_MAX means the fault never happens.
        std::uint64_t byeAfter, closeAfter, freezeAfter;
        bool deadKeepalive;
        const char* reason;
        bool stalled;
    };
    const Case cases[] = {
        {"bye udp", false, 20, UINT64_MAX, UINT64_MAX, false, "the server said goodbye (RTCP BYE)", false},
        {"bye tcp", true, 20, UINT64_MAX, UINT64_MAX, false, "the server said goodbye (RTCP BYE)", false},
        {"close", true, UINT64_MAX, 20, UINT64_MAX, false, "the server closed the connection", false},
        {"close udp", false, UINT64_MAX, 20, UINT64_MAX, false, "the server closed the connection", false},
        {"keep-alive unanswered", false, UINT64_MAX, UINT64_MAX, UINT64_MAX, true, "keep-alive", false},
        // Media stops while requests are still answered: noticed long before the keep-alive would.
        {"frozen udp", false, UINT64_MAX, UINT64_MAX, 20, false, "stalled: no RTP or RTCP packet from the server for 0.4 s", true},
        {"frozen tcp", true, UINT64_MAX, UINT64_MAX, 20, false, "stalled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubRtspServerOptions o = withVideo();
        o.fps = 30;
        o.byeAfter = c.byeAfter;
        o.closeAfter = c.closeAfter;
        o.freezeAfter = c.freezeAfter;
        // A 60 s session time-out keeps keep-alives out of the way while a stall is awaited; 1 s
        // lets an unanswered keep-alive end the dead-keep-alive case quickly.
        o.sessionTimeoutS = c.stalled ? 60 : 1;
        o.answerKeepalive = !c.deadKeepalive;
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", c.tcp);
        // Only the frozen cases wait for the stall; the others keep a stall time-out that a
        // busy machine, which may hold the server's sending back for a while, cannot reach.
        VideoRTSPClient::setStallTimeout(owner.handle, c.stalled ? 400 : 10000);
        // done() never holds: each case must end by itself within 30 s.
        EXPECT_TRUE(play(owner, [] { return false; }, 30000));
        EXPECT_EQ(owner.stops, 1);
        EXPECT_NE(lastError(owner.handle).find(c.reason), std::string::npos) << lastError(owner.handle);
        // Only a session that ended on the stall time-out reports stalled.
        EXPECT_EQ(VideoRTSPClient::stalled(owner.handle), c.stalled);
        if (c.stalled) {
            EXPECT_GE(owner.videoUnits, 10);  // it did play before the freeze
            EXPECT_TRUE(sawTeardown(server));
            EXPECT_EQ(countMethod(server, "TEARDOWN"), 1);
        }
        VideoRTSPClient::deleteClient(owner.handle);
    }
    // A null handle reports not stalled.
    EXPECT_FALSE(VideoRTSPClient::stalled(nullptr));
}

TEST(VideoRTSPClient, KeepsTheSessionAliveAndSendsReceiverReports) {
    StubRtspServerOptions o = withVideo();
    o.fps = 30;
    o.sessionTimeoutS = 1;  // keep-alive every 500 ms
    for (bool tcp : {false, true}) {
        StubRtspServer server(o);
        ASSERT_TRUE(server.start());
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", tcp);
        VideoRTSPClient::setStallTimeout(owner.handle, 5000);  // flowing media never stalls
        // Plays on until two keep-alives and a report went out (the deadline only ends a run
        // that never gets there).
        EXPECT_FALSE(play(
            owner, [&] { return countMethod(server, "GET_PARAMETER") >= 2 && server.receiverReports() >= 1; }, 30000));
        // A 1 s session time-out means keep-alives every 500 ms, so two GET_PARAMETERs and a
        // receiver report arrive well within the deadline.
        EXPECT_GE(countMethod(server, "GET_PARAMETER"), 2) << tcp;
        EXPECT_GE(server.receiverReports(), 1u) << tcp;
        EXPECT_EQ(owner.stops, 0);
        VideoRTSPClient::deleteClient(owner.handle);
    }
}

TEST(VideoRTSPClient, FallsBackToTcpWhenTheServerRefusesUdp) {
    StubRtspServerOptions o = withVideo();
    // The server refuses UDP transport, while the client is created asking for UDP; media must
    // still flow.
    o.refuseUdp = true;
    StubRtspServer server(o);
    ASSERT_TRUE(server.start());
    TestOwner owner;
    owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", false);
    // The result is ignored; the counts below show media arrived after the fallback.
    play(owner, [&] { return owner.videoUnits >= 10 && owner.audioUnits >= 3; });
    EXPECT_GE(owner.videoUnits, 10);
    EXPECT_GE(owner.audioUnits, 3);
    VideoRTSPClient::deleteClient(owner.handle);
}

TEST(VideoRTSPClient, PausesAndResumesDeliveryAndStopsFromInsideACallback) {
    StubRtspServerOptions o = withVideo();
    o.fps = 100;
    StubRtspServer server(o);
    ASSERT_TRUE(server.start());
    TestOwner owner;
    owner.enabled = false;  // sinks start paused
    owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", false);
    std::atomic<bool> resumed{false};
    // mainLoop runs directly on a thread, not through play, so the only stop comes from the video
    // sink's callback.
    std::thread loop([&] { VideoRTSPClient::mainLoop(owner.handle); });
    while (server.videoPacketsSent() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Forty video packets were sent while both sinks were paused, and none of them reached a sink.
    EXPECT_EQ(owner.videoUnits, 0);
    EXPECT_EQ(owner.audioUnits, 0);
    // Resume video only; its sink then stops the client from inside onPacket.
    owner.video->onUnit = [&] {
        // Runs inside onPacket after the count rose, so the stop is requested from within the
        // client's own thread at exactly the fifth unit.
        if (owner.videoUnits == 5) VideoRTSPClient::notifyStop(owner.handle);
    };
    // Resumes video only; audio stays paused, so audio units remain zero.
    VideoRTSPClient::startPlayingSink(owner.handle, owner.videoSubsession);
    VideoRTSPClient::startPlayingSink(owner.handle, &owner);  // not a subsession: ignored
    resumed = true;
    loop.join();
    EXPECT_GE(owner.videoUnits, 5);
    EXPECT_EQ(owner.audioUnits, 0);
    // A stop requested by the test is no end of the client's own, so onStop never ran.
    EXPECT_EQ(owner.stops, 0);
    VideoRTSPClient::deleteClient(owner.handle);
    // deleteClient, not the stop, is what the TEARDOWN is awaited after.
    EXPECT_TRUE(sawTeardown(server));
    EXPECT_EQ(countMethod(server, "TEARDOWN"), 1);
    // Both sinks, including the one still paused, are destroyed by deleteClient.
    EXPECT_EQ(owner.destroyed, 2);
}

TEST(VideoRTSPClient, StopBeforeTheLoopAndDeleteWithoutLoopAreClean) {
    StubRtspServer server(withVideo());
    ASSERT_TRUE(server.start());
    TestOwner owner;
    owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", false);
    // Stops before the loop ever ran; the second call must be harmless.
    VideoRTSPClient::notifyStop(owner.handle);
    VideoRTSPClient::notifyStop(owner.handle);
    // The loop sees the pending stop and returns without connecting.
    VideoRTSPClient::mainLoop(owner.handle);  // returns at once
    EXPECT_EQ(owner.stops, 0);
    VideoRTSPClient::deleteClient(owner.handle);
    TestOwner other;
    other.handle = VideoRTSPClient::createNew(&other, server.url().c_str(), "", "", "t", false);
    VideoRTSPClient::deleteClient(other.handle);
    // Neither client, the one stopped early nor the one deleted without a loop, sent the server
    // any request.
    EXPECT_TRUE(server.requests().empty());
}

namespace {
// A scripted RTSP peer for one connection: answers every request, and right behind its
// answer to PLAY (in the same send) asks the client to tear the session down.
class PlayThenTeardownPeer {
public:
    // Listens on a free loopback port; the serving thread accepts a single connection.
    PlayThenTeardownPeer() {
        listenFd_ = testsupport::listenOnLoopback(port_);
        if (listenFd_ < 0) ADD_FAILURE() << "no listening socket";
        thread_ = std::thread([this] { serve(); });
    }
    // shutdown wakes an accept still blocked when no client ever connected, so the join cannot
    // hang.
    ~PlayThenTeardownPeer() {
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

private:
    void serve() {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        std::string in;
        char buf[4096];
        for (;;) {
            // Splits the byte stream into heads at the blank line; bytes past a head stay in in
            // for the next round.
            const std::size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            const std::string request = in.substr(0, end + 4);
            in.erase(0, end + 4);
            // A head starting with the status line is the client's answer to the TEARDOWN this
            // peer sent, not a request.
            if (request.rfind("RTSP/1.0", 0) == 0) continue;  // the client's answer to our TEARDOWN
            const std::size_t at = request.find("CSeq: ");
            // Takes the CSeq value up to the end of its line so the reply can echo it.
            const std::string cseq = request.substr(at + 6, request.find("\r\n", at) - at - 6);
            std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nSession: 42\r\n";
            if (request.rfind("DESCRIBE", 0) == 0) {
                const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\n"
                                        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
                reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
            } else if (request.rfind("SETUP", 0) == 0) {
                // Answers every SETUP with interleaved channels 0-1, so the session runs over this
                // one TCP connection.
                reply += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
            } else if (request.rfind("PLAY", 0) == 0) {
                // The blank line ends the PLAY answer, and a TEARDOWN request follows in the same
                // send, so the client reads both together.
                reply += "\r\nTEARDOWN " + url() + " RTSP/1.0\r\nCSeq: 1\r\nSession: 42\r\n\r\n";
            } else {
                reply += "\r\n";
            }
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Lines of the library's log in the order written, each cut to what follows the URL.
std::vector<std::string> streamEvents(const std::string& out) {
    // Each log line naming the stream yields what follows "/stream: ", nine characters past its
    // start.
    std::vector<std::string> events;
    std::size_t at = 0;
    while ((at = out.find("/stream: ", at)) != std::string::npos) {
        at += 9;
        events.push_back(out.substr(at, out.find('\n', at) - at));
    }
    return events;
}
}  // namespace

// The log tells what happened: our own stop is a stop, not a server that closed the
// connection, and "playing" is never written for a stream that has already ended.
TEST(VideoRTSPClient, LogTellsStopsAndEndsAsTheyHappened) {
    {
        StubRtspServer server(withVideo());
        ASSERT_TRUE(server.start());
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, server.url().c_str(), "", "", "t", true);
        // Captures the log printed while play runs; done after five video units, then play's own
        // stop.
        const std::string out = testsupport::captureStdout([&] { play(owner, [&] { return owner.videoUnits >= 5; }); });
        // Exactly two events: our stop is logged as a stop on request, not as the server closing.
        EXPECT_EQ(streamEvents(out), (std::vector<std::string>{"playing", "stream stopped on request"})) << out;
        // No line of the run was logged at error level.
        EXPECT_EQ(out.find("[E]["), std::string::npos) << out;
        EXPECT_EQ(lastError(owner.handle), "") << "a stop on request is no failure";
        VideoRTSPClient::deleteClient(owner.handle);
    }
    {
        // A peer that tears the session down right behind its PLAY answer.
        PlayThenTeardownPeer peer;
        TestOwner owner;
        owner.handle = VideoRTSPClient::createNew(&owner, peer.url().c_str(), "", "", "t", true);
        // The loop must end by itself, and only the end is logged: no "playing" for a stream
        // already over.
        const std::string out = testsupport::captureStdout([&] { EXPECT_TRUE(play(owner, [] { return false; })); });
        EXPECT_EQ(streamEvents(out), (std::vector<std::string>{"stream ended: the server tore the session down"})) << out;
        EXPECT_EQ(lastError(owner.handle), "the server tore the session down");
        VideoRTSPClient::deleteClient(owner.handle);
    }
}
