// The RTSP client over UDP against a scripted peer whose RTP packets the test sends itself:
// an H.264 stream's packets inside a picture wait in the kernel until the picture's marked
// last packet comes, and are then handed on with it, whole and in order; a stream without
// marker bits is read as its packets come; after a stop the sinks hear nothing more.
// Nothing here depends on how the scheduler runs the client's thread: the test sends a
// packet, waits (with a generous deadline) for what the client must do with it, and looks
// at what the sinks got.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RtspClient.h"
#include "RtspUrl.h"
#include "ScriptedRtspRequests.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 20s;  // for an outcome that comes at once on any machine
constexpr std::uint8_t kVideoType = 96;
constexpr std::uint8_t kAudioType = 97;

int udpOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Whether this system lets two sockets share a UDP port with a filter that picks the
// socket by the RTP marker bit (as the client asks); where it does not, the client reads
// one socket as its packets come, and the waiting tested here does not exist.
bool systemSplitsByMarkerBit() {
    const int first = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int second = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 1),
        BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 7),
        BPF_STMT(BPF_RET | BPF_A, 0),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    bool ok = first >= 0 && second >= 0 && setsockopt(first, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0 &&
              ::bind(first, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::getsockname(first, reinterpret_cast<sockaddr*>(&a), &n) == 0 &&
              setsockopt(second, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0 &&
              ::bind(second, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              setsockopt(first, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) == 0;
    if (first >= 0) ::close(first);
    if (second >= 0) ::close(second);
    return ok;
}

// One RTSP connection on 127.0.0.1 that offers an H.264 video track and an Opus audio
// track over UDP and plays them; the media is sent by the test through sendVideo and
// sendAudio, from the ports the SETUP answers named.
class UdpPeer {
public:
    UdpPeer() {
        listenFd_ = testsupport::listenOnLoopback(port_);
        if (listenFd_ < 0) ADD_FAILURE() << "no listening socket";
        for (Track& t : tracks_) {
            t.rtpFd = udpOnLoopback(t.rtpPort);
            t.rtcpFd = udpOnLoopback(t.rtcpPort);
            if (t.rtpFd < 0 || t.rtcpFd < 0) ADD_FAILURE() << "no UDP socket";
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~UdpPeer() {
        done_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
        for (Track& t : tracks_) {
            ::close(t.rtpFd);
            ::close(t.rtcpFd);
        }
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

    // Until the PLAY answer went out; false when it did not within the deadline.
    bool waitForPlay() {
        std::unique_lock<std::mutex> lock(mutex_);
        return played_.wait_for(lock, kDeadline, [&] { return playing_; });
    }

    // Runs on the peer's thread as the TEARDOWN comes, before it is answered.
    void onTeardown(std::function<void()> f) {
        std::lock_guard<std::mutex> lock(mutex_);
        onTeardown_ = std::move(f);
    }

    void sendVideo(const std::vector<std::uint8_t>& packet) { sendTo(tracks_[0], packet); }
    void sendAudio(const std::vector<std::uint8_t>& packet) { sendTo(tracks_[1], packet); }

private:
    struct Track {
        int rtpFd = -1;
        int rtcpFd = -1;
        std::uint16_t rtpPort = 0;
        std::uint16_t rtcpPort = 0;
        std::uint16_t clientPort = 0;  // from the client's SETUP
    };

    void sendTo(const Track& t, const std::vector<std::uint8_t>& packet) {
        ASSERT_NE(t.clientPort, 0) << "the track was not set up";
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(t.clientPort);
        const ssize_t n = ::sendto(t.rtpFd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ASSERT_EQ(n, static_cast<ssize_t>(packet.size()));
    }

    void serve() {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        for (std::string request = requests_.next(fd, done_); !request.empty(); request = requests_.next(fd, done_)) {
            std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + scriptedrtsp::header(request, "CSeq") + "\r\nSession: 42\r\n";
            bool play = false;
            if (request.rfind("DESCRIBE", 0) == 0) {
                const std::string sdp =
                    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\n"
                    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
                    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 opus/48000/2\r\na=control:track2\r\n";
                reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                         "\r\n\r\n" + sdp;
            } else if (request.rfind("SETUP", 0) == 0) {
                const std::string uri = request.substr(6, request.find(' ', 6) - 6);
                Track& t = tracks_[uri.size() >= 6 && uri.compare(uri.size() - 6, 6, "track2") == 0 ? 1 : 0];
                const std::string transport = scriptedrtsp::header(request, "Transport");
                const std::size_t at = transport.find("client_port=");
                if (at != std::string::npos) t.clientPort = static_cast<std::uint16_t>(std::stoi(transport.substr(at + 12)));
                reply += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(t.clientPort) + "-" +
                         std::to_string(t.clientPort + 1) + ";server_port=" + std::to_string(t.rtpPort) + "-" +
                         std::to_string(t.rtcpPort) + "\r\n\r\n";
            } else {
                play = request.rfind("PLAY", 0) == 0;
                reply += "\r\n";
            }
            if (request.find("TEARDOWN ") != std::string::npos) {  // maybe behind a report
                std::function<void()> before;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    before = onTeardown_;
                }
                if (before) before();
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                break;  // and closes, as servers do
            }
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (play) {
                std::lock_guard<std::mutex> lock(mutex_);
                playing_ = true;
                played_.notify_all();
            }
        }
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    Track tracks_[2];  // video, audio
    std::atomic<bool> done_{false};
    scriptedrtsp::RequestReader requests_;
    std::mutex mutex_;
    std::condition_variable played_;
    bool playing_ = false;
    std::function<void()> onTeardown_;
    std::thread thread_;
};

struct Unit {
    std::string bytes;  // without the prefix
    std::vector<std::uint16_t> sequences;
    bool marker = false;
    bool operator==(const Unit& o) const { return bytes == o.bytes && sequences == o.sequences && marker == o.marker; }
};

std::ostream& operator<<(std::ostream& out, const Unit& u) {
    out << "{" << u.bytes.size() << " bytes from 0x" << std::hex
        << (u.bytes.empty() ? 0 : static_cast<unsigned>(static_cast<unsigned char>(u.bytes[0]))) << std::dec
        << ", packets";
    for (auto s : u.sequences) out << " " << s;
    return out << (u.marker ? ", marked}" : "}");
}

// Keeps what the client hands it; read from the test's thread while the client runs.
class LockedSink : public IRTSPSink {
public:
    explicit LockedSink(int prefix) : prefix_(prefix) {}
    void onLosses(const RTSPPacketInfo*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++losses_;
    }
    void onPacket(RTSPPacketInfo* packet) override {
        Unit u;
        u.bytes.assign(reinterpret_cast<const char*>(packet->data + prefix_), packet->size - prefix_);
        if (packet->sequenceNumbers) u.sequences = *packet->sequenceNumbers;
        u.marker = packet->marker;
        std::lock_guard<std::mutex> lock(mutex_);
        units_.push_back(std::move(u));
        changed_.notify_all();
    }
    void detach(int) override {}
    int prefixSize() override { return prefix_; }

    std::vector<Unit> units() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return units_;
    }
    int losses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return losses_;
    }
    // Until the sink holds at least count units; false when it did not within the deadline.
    bool waitForUnits(std::size_t count) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return units_.size() >= count; });
    }

private:
    const int prefix_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Unit> units_;
    int losses_ = 0;
};

class Owner : public IVideoRTSPClient {
public:
    // The client deletes the sinks.
    IRTSPSink* createSink(const char* codec, void*) override {
        auto* sink = new LockedSink(std::string(codec) == "H264" ? 4 : 0);
        (std::string(codec) == "H264" ? video : audio) = sink;
        return sink;
    }
    void onStop() override { ++stops; }
    std::atomic<LockedSink*> video{nullptr};  // made on the client's thread
    std::atomic<LockedSink*> audio{nullptr};
    std::atomic<int> stops{0};
};

// An RTP packet of the stream.
struct Rtp {
    std::uint8_t type;
    std::uint32_t ssrc;
    std::uint16_t sequence;

    std::vector<std::uint8_t> packet(const std::vector<std::uint8_t>& payload, std::uint32_t timestamp, bool marker) {
        std::vector<std::uint8_t> p = {0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | type),
                                       static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence),
                                       static_cast<std::uint8_t>(timestamp >> 24), static_cast<std::uint8_t>(timestamp >> 16),
                                       static_cast<std::uint8_t>(timestamp >> 8), static_cast<std::uint8_t>(timestamp),
                                       static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                                       static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
        p.insert(p.end(), payload.begin(), payload.end());
        ++sequence;
        return p;
    }
};

// A NAL unit of the given header byte and size, its bytes telling it apart from the others.
std::vector<std::uint8_t> nal(std::uint8_t header, std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> n(size);
    n[0] = header;
    for (std::size_t i = 1; i < size; ++i) n[i] = static_cast<std::uint8_t>(seed + i * 7);
    return n;
}

// One packet of a picture as the test sends it, and the unit it completes (if any).
struct Piece {
    std::vector<std::uint8_t> payload;
    bool last = false;  // the picture's last packet: the one a sender marks
};

// A picture's packets: each NAL unit whole when it fits in mtu bytes, else in FU-A
// fragments; expected gets the units they carry, numbered from sequence.
std::vector<Piece> packetize(const std::vector<std::vector<std::uint8_t>>& nals, std::size_t mtu, bool marked,
                             std::uint16_t sequence, std::vector<Unit>& expected) {
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < nals.size(); ++k) {
        const auto& n = nals[k];
        const bool lastNal = k + 1 == nals.size();
        Unit u;
        u.bytes.assign(n.begin(), n.end());
        if (n.size() <= mtu) {
            pieces.push_back({n, lastNal});
            u.sequences = {sequence++};
        } else {
            for (std::size_t at = 1; at < n.size(); at += mtu - 2) {
                const std::size_t end = std::min(n.size(), at + mtu - 2);
                Piece p;
                p.payload = {static_cast<std::uint8_t>((n[0] & 0xe0) | 28),
                             static_cast<std::uint8_t>((at == 1 ? 0x80 : 0) | (end == n.size() ? 0x40 : 0) | (n[0] & 0x1f))};
                p.payload.insert(p.payload.end(), n.begin() + static_cast<std::ptrdiff_t>(at),
                                 n.begin() + static_cast<std::ptrdiff_t>(end));
                p.last = lastNal && end == n.size();
                pieces.push_back(std::move(p));
                u.sequences.push_back(sequence++);
            }
        }
        u.marker = marked && lastNal;
        expected.push_back(std::move(u));
    }
    return pieces;
}

// The test's pictures: a key picture (parameter sets and a fragmented slice), then
// pictures of several slices, whole and fragmented, and one of a single packet.
std::vector<std::vector<std::vector<std::uint8_t>>> pictures() {
    return {
        {nal(0x67, 12, 1), nal(0x68, 5, 2), nal(0x65, 700, 3)},
        {nal(0x41, 90, 4), nal(0x41, 400, 5), nal(0x41, 60, 6)},
        {nal(0x41, 30, 7)},
        {nal(0x41, 350, 8), nal(0x41, 80, 9)},
    };
}

// Runs the client on its own thread until the test is over.
class Session {
public:
    Session(UdpPeer& peer, const rtspclient::RtspTimings& timings) {
        rtspclient::RtspUrl url;
        EXPECT_TRUE(url.parse(peer.url()));
        client_ = std::make_unique<rtspclient::RtspClient>(&owner, url, "", "", "t", false, timings);
        thread_ = std::thread([this] { client_->run(); });
    }
    ~Session() {
        stop();
        EXPECT_EQ(owner.stops.load(), 0) << client_->lastError();
        client_.reset();
    }
    // Whether the peer has answered PLAY and the client made both sinks by then.
    bool playing(UdpPeer& peer) const {
        return peer.waitForPlay() && owner.video.load() != nullptr && owner.audio.load() != nullptr;
    }
    // Asks the client to stop and waits until it has (the sinks live on until the end).
    void stop() {
        client_->requestStop();
        if (thread_.joinable()) thread_.join();
    }
    Owner owner;

private:
    std::unique_ptr<rtspclient::RtspClient> client_;
    std::thread thread_;
};

constexpr std::size_t kMtu = 150;  // a picture of several packets

}  // namespace

// The packets inside a picture (here its slices, whole or fragmented, sent in several
// bursts) reach no sink before the picture's marked last packet comes, although the loop
// has run since each burst (it handed on an audio packet sent after it); once it comes,
// every unit of the picture arrives whole and in order, marked at its end, with nothing
// reported lost. The no-marker fallback is an hour here, so no wait in the test decides
// anything.
TEST(RtspClient, OverUdpAPicturesInsidePacketsWaitForItsMarkedLastPacket) {
    if (!systemSplitsByMarkerBit()) GTEST_SKIP() << "the system cannot split a UDP port by the marker bit";
    UdpPeer peer;
    rtspclient::RtspTimings timings;
    timings.noPictureEndUs = 3600LL * 1000000;
    Session session(peer, timings);
    ASSERT_TRUE(session.playing(peer));
    LockedSink& videoSink = *session.owner.video;
    LockedSink& audioSink = *session.owner.audio;

    Rtp video{kVideoType, 0x11223344, 65530};  // they wrap at the first picture's last packet
    Rtp audio{kAudioType, 0x55667788, 100};
    std::vector<Unit> expected;      // video units, all pictures so far
    std::vector<Unit> audioExpected;
    std::uint32_t timestamp = 1000;
    int picture = 0;
    for (const auto& nals : pictures()) {
        SCOPED_TRACE("picture " + std::to_string(picture));
        const std::size_t before = expected.size();
        std::vector<Piece> pieces = packetize(nals, kMtu, true, video.sequence, expected);
        // The inside packets in bursts of two.
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
            for (std::size_t k = i; k < i + 2 && k + 1 < pieces.size(); ++k)
                peer.sendVideo(video.packet(pieces[k].payload, timestamp, false));
            const std::string sound = "audio " + std::to_string(audioExpected.size());
            audioExpected.push_back({sound, {audio.sequence}, false});
            peer.sendAudio(audio.packet(std::vector<std::uint8_t>(sound.begin(), sound.end()), timestamp, false));
            // The loop has handed on the audio packet sent after the burst...
            ASSERT_TRUE(audioSink.waitForUnits(audioExpected.size())) << "the audio packet never came";
            // ...and still no unit of the picture reached the video sink.
            const std::vector<Unit> got = videoSink.units();
            ASSERT_EQ(got.size(), before) << "a unit came before its picture's last packet: "
                                          << (got.size() > before ? got[before] : Unit());
        }
        ASSERT_TRUE(pieces.back().last);
        peer.sendVideo(video.packet(pieces.back().payload, timestamp, true));
        ASSERT_TRUE(videoSink.waitForUnits(expected.size())) << "the picture never came";
        EXPECT_EQ(videoSink.units(), expected);
        timestamp += 3000;
        ++picture;
    }
    EXPECT_EQ(videoSink.units(), expected);
    EXPECT_EQ(videoSink.losses(), 0);
    EXPECT_EQ(audioSink.units(), audioExpected);
    EXPECT_EQ(audioSink.losses(), 0);
}

// A stream whose packets carry no marker bit, from the start or from some picture on, is
// read as its packets come once the (here short) no-marker time has passed: every unit
// arrives whole and in order, also those of the last picture, which no packet follows.
// Only the outcome is waited for (with a generous deadline), not how soon it came.
TEST(RtspClient, OverUdpAStreamWithoutMarkerBitsIsReadAsItsPacketsCome) {
    for (const bool firstPictureMarked : {false, true}) {
        SCOPED_TRACE(firstPictureMarked ? "markers stop after the first picture" : "no marker bit at all");
        UdpPeer peer;
        rtspclient::RtspTimings timings;
        timings.noPictureEndUs = 10000;
        Session session(peer, timings);
        ASSERT_TRUE(session.playing(peer));
        LockedSink& videoSink = *session.owner.video;

        Rtp video{kVideoType, 0x0badcafe, 65533};
        std::vector<Unit> expected;
        std::uint32_t timestamp = 0;
        int picture = 0;
        for (const auto& nals : pictures()) {
            const bool marked = firstPictureMarked && picture == 0;
            const std::vector<Piece> pieces = packetize(nals, kMtu, marked, video.sequence, expected);
            for (const Piece& p : pieces) peer.sendVideo(video.packet(p.payload, timestamp, marked && p.last));
            // Each picture arrives though the next has not been sent.
            ASSERT_TRUE(videoSink.waitForUnits(expected.size()))
                << "picture " << picture << " never came: " << videoSink.units().size() << " of "
                << expected.size() << " units";
            timestamp += 3000;
            ++picture;
        }
        EXPECT_EQ(videoSink.units(), expected);
        EXPECT_EQ(videoSink.losses(), 0);
    }
}

// A stop ends what the sinks hear. The server goes on sending as it takes the TEARDOWN
// (a picture after a missing one, and a sound) before it answers: none of it is handed on,
// and the missing picture is not reported lost. A loaded machine made such a stop show up
// as a loss: the rest of a batch read as the stop came was left unhanded, and its successors
// then read as a gap.
TEST(RtspClient, AfterAStopTheSinksHearNothingMore) {
    UdpPeer peer;
    rtspclient::RtspTimings timings;
    timings.reorderDelayUs = 10000;  // a gap is given up at once
    Session session(peer, timings);
    ASSERT_TRUE(session.playing(peer));
    LockedSink& videoSink = *session.owner.video;
    LockedSink& audioSink = *session.owner.audio;

    Rtp video{kVideoType, 0x01020304, 500};
    Rtp audio{kAudioType, 0x05060708, 900};
    peer.sendVideo(video.packet(nal(0x65, 40, 1), 0, true));
    peer.sendAudio(audio.packet({1, 2, 3}, 0, false));
    ASSERT_TRUE(videoSink.waitForUnits(1));
    ASSERT_TRUE(audioSink.waitForUnits(1));

    peer.onTeardown([&] {
        ++video.sequence;  // never sent
        peer.sendVideo(video.packet(nal(0x41, 40, 2), 3000, true));
        peer.sendAudio(audio.packet({4, 5, 6}, 960, false));
        // Time for a client that still reads to take them and give the gap up; the answer
        // comes after it.
        std::this_thread::sleep_for(300ms);
    });
    session.stop();
    EXPECT_EQ(videoSink.units().size(), 1u);
    EXPECT_EQ(videoSink.losses(), 0);
    EXPECT_EQ(audioSink.units().size(), 1u);
    EXPECT_EQ(audioSink.losses(), 0);
}
