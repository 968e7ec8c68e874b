/*
 * Runs one RTSP session on the thread that calls run. connectServer opens the TCP control
 * connection, and setupSession then sends OPTIONS, DESCRIBE, one SETUP per usable stream and PLAY.
 * stream keeps the session alive with keep-alives and receiver reports, and ends it when the media
 * stalls. pollOnce is the one multiplexer under all of these: it waits on the wake eventfd, the
 * control socket and each stream's UDP sockets, and hands what arrives to readControl, readUdp,
 * readSplitUdp and readRtcp, which feed each stream's RtpReceiver. A request's answer is matched
 * by CSeq through awaitedCseq_ and awaited_, which handleMessage fills while waitFor keeps calling
 * pollOnce. Only subsessions_ and error_ are shared with other threads, under mutex_; requestStop
 * reaches the loop through the atomic stop_ and the eventfd.
 */
#include "RtspClient.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "core/LogLine.h"

namespace rtspclient {
namespace {

// Also sizes the pollfd arrays in pollOnce: the wake fd, the control fd and up to three sockets
// per stream (RTP, picture-end RTP, RTCP), so 2 + 3 * 8 = 26 entries.
constexpr std::size_t kMaxSubsessions = 8;
// readControl also moves unparsed bytes to the front of rx_ whenever less than this much room is
// left at its end, so each recv can take a whole chunk.
constexpr std::size_t kControlReadChunk = 70 * 1024;  // an interleaved frame fits whole
// Room for the largest message the parser accepts, header and body, plus one more read, so a
// maximal message that is still being completed never leaves recv without room.
constexpr std::size_t kControlBufferBytes =
    RtspStreamParser::kMaxHeaderBytes + RtspStreamParser::kMaxBodyBytes + kControlReadChunk;
// Upper bound on control bytes queued in tx_ while the socket does not take them; sendControl
// drops any write that would go past it.
constexpr std::size_t kMaxPendingOutput = 1024 * 1024;
// Checked before each batch in readUdp, so a call can go past it by up to one batch; it keeps one
// busy socket from holding up the other descriptors and the timers.
constexpr int kUdpPacketsPerPoll = 256;
// The most packets of a split stream read in one pass (a key frame of a high bitrate is a
// few hundred).
constexpr int kSplitPacketsPerPoll = 4096;

// Monotonic microseconds, so a change of the wall clock moves no deadline; every deadline and
// timestamp in this file is on this scale. Example: 2 s and 500000000 ns give 2500000.
std::int64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// "10 s", "0.3 s".
std::string seconds(int milliseconds) {
    // 32 bytes hold any int in either format. Example: 10000 gives "10 s", 1500 gives "1.5 s".
    char text[32];
    if (milliseconds % 1000 == 0)
        std::snprintf(text, sizeof text, "%d s", milliseconds / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
    return text;
}

// Works on a copy. Codec names from the SDP go through it, so "h264" and "H264" both match the
// checks against "H264" and reach createSink in one spelling.
std::string upperCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Any byte below 0x20 or 0x7f counts. Server-supplied URLs, control attributes and session ids
// that have one are refused, because they are written back into request lines and headers, where a
// CR or LF would split the request.
bool hasControlCharacters(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Drops the control bytes instead of refusing the text; the constructor runs the caller's tag
// through it because the tag becomes the User-Agent header.
std::string headerSafe(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
    return out;
}

// Parses "a-b", or "a" alone, which gives second = a + 1. Examples: "5000-5001" gives 5000 and
// 5001, "5000" gives 5000 and 5001, "x-1" and "" give false.
bool parsePortPair(const std::string& text, int& first, int& second) {
    const std::size_t dash = text.find('-');
    const std::string a = text.substr(0, dash);
    const std::string b = dash == std::string::npos ? std::string() : text.substr(dash + 1);
    auto number = [](const std::string& s, int& out) {
        // At most five digits, so v cannot overflow int before the 65535 check below.
        if (s.empty() || s.size() > 5) return false;
        int v = 0;
        for (char c : s) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            v = v * 10 + (c - '0');
        }
        if (v > 65535) return false;
        out = v;
        return true;
    };
    if (!number(a, first)) return false;
    if (b.empty()) {
        second = first + 1;
        return true;
    }
    return number(b, second);
}

// connectServer needs a non-blocking socket, so that connect returns EINPROGRESS and the wait is
// done in poll, where the time-out and the wake fd apply.
void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Resets fd to -1, so a second call closes nothing and the `>= 0` checks elsewhere see the
// descriptor as gone.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Compares the address only, not the port: RTP and RTCP from the server are accepted from any of
// its ports. Families other than IPv4 and IPv6 never match.
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

// Does nothing for any family other than IPv4 or IPv6.
void setPort(sockaddr_storage& a, std::uint16_t port) {
    if (a.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
    if (a.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
}

// Returns 0 for a family other than IPv4 or IPv6.
std::uint16_t getPort(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

}  // namespace

RtspClient::RtspClient(IVideoRTSPClient* owner, const RtspUrl& url, std::string user, std::string password,
                       std::string tag, bool overTcp, const RtspTimings& timings)
    : owner_(owner),
      url_(url),
      requestUrl_(url.requestUrl()),
      user_(std::move(user)),
      password_(std::move(password)),
      tag_(headerSafe(tag)),
      overTcp_(overTcp),
      timings_(timings) {
    // Credentials passed in take precedence; those in the URL are used only when both the user and
    // the password passed in are empty.
    if (user_.empty() && password_.empty()) {
        user_ = url_.user;
        password_ = url_.password;
    }
    // On failure wakeFd_ stays -1, and run then ends the session before connecting.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // channelToSub_ holds one signed byte per interleaved channel, so memset with -1 marks every
    // channel as mapped to no stream.
    std::memset(channelToSub_, -1, sizeof channelToSub_);
    std::memset(channelIsRtcp_, 0, sizeof channelIsRtcp_);
    std::random_device rd;
    // A random SSRC names this receiver in every receiver report it sends.
    ourSsrc_ = rd();
    tx_.reserve(4096);
}

RtspClient::~RtspClient() {
    // The streams are taken out under the lock, so setDelivering on another thread finds an empty
    // list from then on and never reaches a stream that is being destroyed.
    std::vector<std::unique_ptr<Subsession>> subs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subs.swap(subsessions_);
    }
    for (auto& sub : subs) {
        closeFd(sub->rtpFd);
        closeFd(sub->rtpEndFd);
        closeFd(sub->rtcpFd);
        // The receiver goes before its sink, because the receiver was built with a pointer to that
        // sink.
        sub->receiver.reset();
        if (sub->sink) {
            // Exceptions from the sink are swallowed, because a destructor must not throw.
            try {
                sub->sink->detach(0);
                delete sub->sink;
            } catch (...) {
            }
            sub->sink = nullptr;
        }
    }
    closeFd(controlFd_);
    closeFd(wakeFd_);
}

void RtspClient::requestStop() {
    // Only the first call writes to the eventfd. The write makes the poll that run's thread is
    // blocked in return at once, whether it waits in connect, waitFor, stream or teardown.
    if (stop_.exchange(true, std::memory_order_acq_rel)) return;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }
}

// The subsession pointer handed to createSink identifies the stream. The result is true for a
// known stream even when it has no receiver, and then nothing changes.
bool RtspClient::setDelivering(void* subsession, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& sub : subsessions_) {
        if (sub.get() != subsession) continue;
        if (sub->receiver) sub->receiver->setDelivering(on);
        return true;
    }
    return false;
}

std::string RtspClient::lastError() const {
    // Returns a copy under the lock, because run's thread may be writing error_ at the same time.
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

// Only the first reason is kept for lastError; each failure is still logged at level 50 and then
// ends the session through end.
void RtspClient::fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_.empty()) error_ = reason;
    }
    LogLine(50, "VideoRTSPClient::mainLoop", __LINE__).stream() << requestUrl_ << ": " << reason;
    end(reason);
}

void RtspClient::end(const std::string& reason) {
    // Logs and records only the first end. An end during our own TEARDOWN is not logged here, and
    // an end after a stop request is not kept as an error; ended_ is set in every case.
    if (!ended_ && !tearingDown_) {
        LogLine(0, "VideoRTSPClient::mainLoop", __LINE__).stream() << requestUrl_ << ": stream ended: " << reason;
        // An end nobody asked for (the server's close, BYE or TEARDOWN) is what the owner
        // must be told, as much as a failure is.
        if (!stopRequested()) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (error_.empty()) error_ = reason;
        }
    }
    ended_ = true;
}

void RtspClient::run() {
    try {
        // The control buffer is sized once and never resized; readControl depends on rx_.size()
        // staying fixed.
        rx_.resize(kControlBufferBytes);  // here, so that making a client costs little
        if (wakeFd_ < 0) {
            fail("cannot create the wake-up descriptor");
        } else if (!stopRequested() && connectServer() && setupSession()) {
            stream();
        }
        // A stop of ours is told as such, not as whatever the closing connection shows.
        const bool stoppedByUs = stopRequested() && !ended_;
        // Read before teardown, which sets ended_. TEARDOWN goes out after a stop, or after an end
        // of ours (a stall or a keep-alive failure) while playing with the connection still open,
        // so the server can free the session.
        if (stopRequested() || (ended_ && playing_ && controlFd_ >= 0)) teardown();
        if (stoppedByUs) LogLine(0, "VideoRTSPClient::mainLoop", __LINE__).stream() << requestUrl_ << ": stream stopped on request";
    } catch (const std::exception& e) {
        fail(std::string("internal error: ") + e.what());
    } catch (...) {
        fail("internal error");
    }
    // onStop is called at most once, and only for an end nobody asked for; a requested stop tells
    // the owner nothing from here.
    if (!stopRequested() && !notified_) {
        notified_ = true;
        try {
            owner_->onStop();
        } catch (...) {
        }
    }
}

// Resolves the host and tries each address in turn with one shared deadline, so connectTimeoutMs
// bounds the whole attempt and not each address. The first connected socket becomes controlFd_.
bool RtspClient::connectServer() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    const std::string port = std::to_string(url_.port);
    const int rc = getaddrinfo(url_.host.c_str(), port.c_str(), &hints, &result);
    if (rc != 0 || !result) {
        fail("cannot resolve host " + url_.host + ": " + gai_strerror(rc));
        return false;
    }
    std::string lastError = "no address";
    const std::int64_t deadline = nowUs() + static_cast<std::int64_t>(timings_.connectTimeoutMs) * 1000;
    for (addrinfo* ai = result; ai && controlFd_ < 0 && !stopRequested(); ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        setNonBlocking(fd);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = std::strerror(errno);
            ::close(fd);
            continue;
        }
        bool connected = false;
        for (;;) {
            // Milliseconds left, rounded down, so under 1 ms counts as timed out.
            const std::int64_t left = (deadline - nowUs()) / 1000;
            if (left <= 0) {
                lastError = "timed out";
                break;
            }
            // The wake fd is polled too, so requestStop interrupts a slow connect.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
            const int n = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
            // A signal is no reason to stop waiting; the deadline is taken again on the next pass.
            if (n < 0 && errno == EINTR) continue;
            if (stopRequested()) break;
            // Completion shows as writable or as an error event; SO_ERROR tells success from
            // failure.
            if (n > 0 && fds[0].revents) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) connected = true;
                else lastError = std::strerror(err);
                break;
            }
        }
        if (!connected) {
            ::close(fd);
            continue;
        }
        controlFd_ = fd;
        // Kept for UDP: it is the destination of our packets, and sameHost checks where received
        // packets come from.
        std::memcpy(&serverAddress_, ai->ai_addr, ai->ai_addrlen);
        serverAddressLength_ = ai->ai_addrlen;
        const int one = 1;
        // Requests and interleaved reports are small; without TCP_NODELAY, Nagle's algorithm could
        // hold them back behind unacknowledged data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Over TCP the media comes in on this socket, so it gets the receive buffer size meant for
        // the UDP sockets.
        if (overTcp_) {
            const int size = timings_.udpReceiveBufferBytes;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    }
    freeaddrinfo(result);
    if (controlFd_ < 0) {
        // A stop during the connect is not reported as a failure.
        if (!stopRequested()) fail("cannot connect to " + url_.host + ":" + port + ": " + lastError);
        return false;
    }
    return true;
}

// Sends without waiting and returns the CSeq for waitFor or keepaliveCseq_. Authorization is
// computed from the method and the URL of this very request, and Session is added once SETUP has
// given an id. extraHeaders must end each header with CRLF.
long RtspClient::sendRequest(const std::string& method, const std::string& url, const std::string& extraHeaders) {
    const long cseq = nextCseq_++;
    std::string request = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n";
    if (!tag_.empty()) request += "User-Agent: " + tag_ + "\r\n";
    if (auth_.active()) request += "Authorization: " + auth_.authorization(method, url) + "\r\n";
    if (!sessionId_.empty()) request += "Session: " + sessionId_ + "\r\n";
    request += extraHeaders;
    request += "\r\n";
    sendControl(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    return cseq;
}

bool RtspClient::transact(const std::string& method, const std::string& url, const std::string& extraHeaders,
                          RtspMessage& response) {
    std::string lastNonce;
    // Up to three sends. Each 401 either ends the session or sets up credentials and a challenge
    // for the next send.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long cseq = sendRequest(method, url, extraHeaders);
        // A time-out inside waitFor already calls fail, which sets ended_, so the Ended case below
        // reports nothing more for it.
        const Wait w = waitFor(cseq, timings_.responseTimeoutMs, response);
        if (w == Wait::Stopped) return false;
        if (w == Wait::Ended) {
            if (!ended_) fail(method + ": no response from the server");
            return false;
        }
        // Any status other than 401 goes back to the caller, who decides what a non-2xx answer
        // means.
        if (response.status != 401) return true;

        std::vector<std::string> challenges;
        for (const auto& h : response.headers)
            if (strcasecmp(h.first.c_str(), "WWW-Authenticate") == 0) challenges.push_back(h.second);
        std::string refused;
        const AuthChallenge challenge = chooseChallenge(challenges, &refused);
        // chooseChallenge writes into refused any challenge it will not answer, and that ends the
        // session rather than retrying.
        if (!refused.empty()) {
            fail(method + " refused: 401 Unauthorized, with " + refused + " (not answered)");
            return false;
        }
        if (!auth_.hasCredentials()) {
            fail(method + " refused: 401 Unauthorized (no credentials)");
            return false;
        }
        if (challenge.scheme == AuthChallenge::Scheme::None) {
            fail(method + " refused: 401 Unauthorized (no authentication scheme we support)");
            return false;
        }
        // A second refusal of the same challenge means the credentials are wrong; a
        // stale nonce alone earns one more try.
        const bool retried = auth_.active() && auth_.challenge().scheme == challenge.scheme &&
                             (challenge.scheme == AuthChallenge::Scheme::Basic || challenge.nonce == lastNonce);
        // Example: the first 401 carries a Digest nonce A, so lastNonce is empty and no retry is
        // counted; the second send answers A. A second 401 with nonce A and no stale flag means
        // the credentials were wrong. With stale set, the send is repeated. With Basic, any second
        // Basic 401 counts. A 401 on the third send always ends the session.
        if ((retried && !challenge.stale) || attempt == 2) {
            fail(method + " refused: 401 Unauthorized (credentials not accepted)");
            return false;
        }
        lastNonce = challenge.nonce;
        // Checked only when about to answer a challenge, since the credentials go into a header.
        if (!usableCredentials(user_, password_)) {
            fail("credentials contain control characters");
            return false;
        }
        auth_.setCredentials(user_, password_);
        auth_.setChallenge(challenge);
    }
    return false;
}

RtspClient::Wait RtspClient::waitFor(long cseq, int timeoutMs, RtspMessage& response) {
    // Tells handleMessage which answer to keep in awaited_. Any other traffic (media, server
    // requests, keep-alive answers) is handled as usual by pollOnce while waiting.
    awaitedCseq_ = cseq;
    awaitedArrived_ = false;
    const std::int64_t deadline = nowUs() + static_cast<std::int64_t>(timeoutMs) * 1000;
    while (!awaitedArrived_) {
        if (stopRequested()) return Wait::Stopped;
        if (ended_) return Wait::Ended;
        if (nowUs() >= deadline) {
            // fail sets ended_, so the caller sees Ended, just as it does when the connection
            // drops.
            fail("no response from the server within " + std::to_string(timeoutMs) + " ms");
            return Wait::Ended;
        }
        pollOnce(deadline);
    }
    awaitedCseq_ = -1;
    response = std::move(awaited_);
    return Wait::Response;
}

bool RtspClient::setupSession() {
    auth_.setCredentials(user_, password_);
    RtspMessage response;
    if (!transact("OPTIONS", requestUrl_, std::string(), response)) return false;
    // OPTIONS failing is not fatal. If Public lists GET_PARAMETER, keep-alives use it; otherwise
    // they use OPTIONS.
    if (response.status / 100 == 2) {
        if (const std::string* pub = response.header("Public"))
            useGetParameter_ = pub->find("GET_PARAMETER") != std::string::npos;
    }

    if (!transact("DESCRIBE", requestUrl_, "Accept: application/sdp\r\n", response)) return false;
    if (response.status / 100 != 2) {
        fail("DESCRIBE refused: " + std::to_string(response.status) + " " + response.reason);
        return false;
    }
    baseUrl_ = requestUrl_;
    const std::string* base = response.header("Content-Base");
    if (!base) base = response.header("Content-Location");
    if (base && !base->empty() && strncasecmp(base->c_str(), "rtsp://", 7) == 0 && !hasControlCharacters(*base))
        baseUrl_ = *base;

    SdpSession sdp;
    std::string error;
    if (!parseSdp(response.body, sdp, error)) {
        fail("DESCRIBE gave no usable session description: " + error);
        return false;
    }

    // At most kMaxSubsessions streams. A stream needs a codec, a payload type and an RTP/AVP
    // protocol, and the owner must give it a sink.
    for (const SdpMedia& m : sdp.media) {
        if (subsessions_.size() >= kMaxSubsessions) break;
        if (m.codec.empty() || m.payloadType < 0 || m.protocol.find("RTP/AVP") == std::string::npos) continue;
        if (hasControlCharacters(m.control)) continue;
        auto sub = std::make_unique<Subsession>();
        sub->media = m;
        sub->controlUrl = resolveControlUrl(baseUrl_, m.control);
        const std::string codec = upperCase(m.codec);
        // sub.get() is the handle the owner gets for this stream, and setDelivering later matches
        // it.
        IRTSPSink* sink = owner_->createSink(codec.c_str(), sub.get());
        if (!sink) {
            LogLine(0, "VideoRTSPClient::mainLoop", __LINE__).stream() << "no sink for " << m.media << " " << codec;
            continue;
        }
        sub->sink = sink;
        const int prefix = sink->prefixSize();
        RtpReceiverConfig config;
        // Only H.264 is depacketised; every other codec is handed on as whole payloads.
        config.payload = codec == "H264" ? RtpReceiverConfig::Payload::H264 : RtpReceiverConfig::Payload::Whole;
        config.payloadType = m.payloadType;
        // With no clock rate in the SDP, audio gets 8000 Hz and everything else 90000 Hz.
        config.clockRate = m.clockRate ? m.clockRate : (m.media == "audio" ? 8000 : 90000);
        config.audio = m.media == "audio";
        config.reorderPackets = timings_.reorderPackets;
        config.reorderDelayUs = timings_.reorderDelayUs;
        if (config.payload == RtpReceiverConfig::Payload::H264) findParameter(m.fmtp, "sprop-parameter-sets", config.spropParameterSets);
        // A stream whose sink asks for an out-of-range prefix still joins the list, with no
        // receiver, so the destructor detaches and deletes its sink; it is never set up.
        const bool usable = prefix >= 0 && prefix <= static_cast<int>(RtpReceiver::kMaxPrefix);
        if (usable) {
            sub->receiver = std::make_unique<RtpReceiver>(sink, config);
            sub->receiver->setDelivering(sink->enabled);
        } else {
            LogLine(50, "VideoRTSPClient::mainLoop", __LINE__).stream() << "sink for " << codec << " wants a prefix of "
                                                                       << prefix << " bytes; not received";
        }
        // Only writes take the lock, because other threads read the list (setDelivering, the
        // destructor); this thread reads it without locking.
        std::lock_guard<std::mutex> lock(mutex_);
        subsessions_.push_back(std::move(sub));
    }

    // Shared by all streams: once a 461 moves one stream to TCP, the streams after it ask for TCP
    // from the start.
    bool useTcp = overTcp_;
    int setUp = 0;
    for (auto& sub : subsessions_) {
        if (!sub->receiver) continue;
        // A refused stream is skipped; a session that ended or was stopped ends the setup.
        if (!setupSubsession(*sub, useTcp)) {
            if (ended_ || stopRequested()) return false;
            continue;
        }
        ++setUp;
    }
    if (setUp == 0) {
        if (!ended_ && !stopRequested()) fail("no media to play (no subsession could be set up)");
        return false;
    }

    const std::string aggregate = resolveControlUrl(baseUrl_, sdp.control);
    // PLAY goes to the aggregate control URL once SETUP has given a session id, and to the request
    // URL otherwise.
    if (!transact("PLAY", sessionId_.empty() ? requestUrl_ : aggregate, "Range: npt=0.000-\r\n", response)) return false;
    if (response.status / 100 != 2) {
        fail("PLAY refused: " + std::to_string(response.status) + " " + response.reason);
        return false;
    }
    // RTP-Info tells each receiver the sequence number its stream starts at.
    if (const std::string* info = response.header("RTP-Info")) applyRtpInfo(*info);
    playing_ = true;
    return true;
}

void RtspClient::applyRtpInfo(const std::string& value) {
    const std::vector<RtpInfoEntry> entries = parseRtpInfo(value);
    std::size_t receiving = 0;
    for (const auto& sub : subsessions_) receiving += sub->receiver != nullptr;
    for (const RtpInfoEntry& entry : entries) {
        if (!entry.haveSequence) continue;
        for (auto& sub : subsessions_) {
            if (!sub->receiver) continue;
            // The url names the stream as its control URL, absolute or as written in the
            // description; a single stream needs no name.
            const std::string& control = sub->media.control;
            const std::string tail = "/" + control;
            const bool same =
                entry.url == sub->controlUrl || (!control.empty() && control != "*" && entry.url == control) ||
                (!control.empty() && control != "*" && entry.url.size() > tail.size() &&
                 entry.url.compare(entry.url.size() - tail.size(), tail.size(), tail) == 0) ||
                (entries.size() == 1 && receiving == 1);
            if (same) sub->receiver->setFirstSequence(entry.sequence);
        }
    }
}

namespace {

// Lets another socket of this user bind fd's port, each packet then going to the socket
// that the port's filter picks.
bool sharePort(int fd) {
    // The kernel allows a second bind to the port only when both sockets set SO_REUSEPORT.
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

// The port's filter: its first socket takes the RTP packets without the marker bit, the
// second those with it. The filter sees the UDP payload; a packet too short to hold the
// bit goes to the first.
bool splitByMarkerBit(int fd) {
    // The filter's return value picks the socket of the group by index. Example: a second byte of
    // 0xE0 gives 1, the end socket; 0x60 gives 0, the RTP socket.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 1),  // the RTP header's second byte
        BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 7),  // its top bit, the marker: the socket's index
        BPF_STMT(BPF_RET | BPF_A, 0),
    };
    // Attached through rtp, so it applies to the whole group on that port.
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) == 0;
}

// A second socket on the port of rtp (bound at local), which takes the packets that end a
// picture; -1 when the system does not allow it (then rtp takes every packet).
int openPictureEndSocket(int rtp, const sockaddr_storage& local, socklen_t length, int receiveBufferBytes) {
    // The port was chosen without sharing, so no other program's socket can be on it; it
    // is shared from now on.
    if (!sharePort(rtp)) return -1;
    // Bound to the same local address and port as rtp, which puts it in rtp's reuseport group.
    int end = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (end >= 0 && sharePort(end) && ::bind(end, reinterpret_cast<const sockaddr*>(&local), length) == 0 &&
        splitByMarkerBit(rtp)) {
        // It gets the same receive buffer size as rtp.
        setsockopt(end, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
        return end;
    }
    // On any failure sharing is turned off again on rtp, so the port stays exclusive and every
    // packet reaches rtp.
    if (end >= 0) ::close(end);
    const int off = 0;
    setsockopt(rtp, SOL_SOCKET, SO_REUSEPORT, &off, sizeof off);
    return -1;
}

}  // namespace

// Binds to port 0 so the kernel picks a port, and keeps it only when it is even and not 65534,
// with RTCP on the next port. Example: 40001 is odd, so it is closed and another try follows;
// 40000 is kept if 40001 binds too. 32 tries at most.
bool RtspClient::openUdpPair(Subsession& sub, bool splitByMarker) {
    const int family = serverAddress_.ss_family;
    for (int attempt = 0; attempt < 32; ++attempt) {
        int rtp = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (rtp < 0) return false;
        sockaddr_storage local{};
        local.ss_family = static_cast<sa_family_t>(family);
        socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        // A bind to port 0 that fails would fail again, so there is no retry.
        if (::bind(rtp, reinterpret_cast<sockaddr*>(&local), len) != 0) {
            ::close(rtp);
            return false;
        }
        getsockname(rtp, reinterpret_cast<sockaddr*>(&local), &len);
        const std::uint16_t port = getPort(local);
        if (port % 2 != 0 || port == 65534) {
            ::close(rtp);
            continue;
        }
        int rtcp = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_storage rtcpLocal = local;
        setPort(rtcpLocal, static_cast<std::uint16_t>(port + 1));
        if (rtcp < 0 || ::bind(rtcp, reinterpret_cast<sockaddr*>(&rtcpLocal), len) != 0) {
            ::close(rtp);
            if (rtcp >= 0) ::close(rtcp);
            continue;
        }
        const int size = timings_.udpReceiveBufferBytes;
        setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sub.rtpFd = rtp;
        // Picture-end splitting is asked for only for H.264 streams; when it is unavailable
        // rtpEndFd stays -1 and rtp takes every packet.
        sub.rtpEndFd = splitByMarker ? openPictureEndSocket(rtp, local, len, size) : -1;
        sub.rtcpFd = rtcp;
        // Starts the no-picture-end clock used by watchInsidePackets from now, not from zero.
        sub.lastEndUs = nowUs();
        sub.insideLeftOver = false;
        return true;
    }
    return false;
}

bool RtspClient::setupSubsession(Subsession& sub, bool& useTcp) {
    RtspMessage response;
    // A second attempt exists only for the switch to TCP after a 461.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string transport;
        int channel = -1;
        if (useTcp) {
            // Takes the lowest even pair not yet mapped. Example: with 0-1 taken, 2-3; with every
            // pair taken, 254-255.
            channel = 0;
            while (channel < 254 && channelToSub_[channel] != -1) channel += 2;
            transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" +
                        std::to_string(channel + 1) + "\r\n";
        } else {
            const bool h264 = upperCase(sub.media.codec) == "H264";
            if (sub.rtpFd < 0 && !openUdpPair(sub, h264)) {
                fail("cannot open UDP ports for RTP");
                return false;
            }
            sockaddr_storage local{};
            socklen_t len = sizeof local;
            getsockname(sub.rtpFd, reinterpret_cast<sockaddr*>(&local), &len);
            const std::uint16_t port = getPort(local);
            transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                        std::to_string(port + 1) + "\r\n";
        }
        if (!transact("SETUP", sub.controlUrl, transport, response)) return false;
        // 461 is Unsupported Transport: the UDP sockets go, and the next attempt asks for
        // interleaved TCP.
        if (response.status == 461 && !useTcp) {
            // The server does not send over UDP: take the media in the connection instead.
            LogLine(0, "VideoRTSPClient::mainLoop", __LINE__).stream() << "UDP refused, using interleaved TCP";
            closeFd(sub.rtpFd);
            closeFd(sub.rtpEndFd);
            closeFd(sub.rtcpFd);
            useTcp = true;
            continue;
        }
        if (response.status / 100 != 2) {
            LogLine(50, "VideoRTSPClient::mainLoop", __LINE__).stream()
                << "SETUP " << sub.controlUrl << " refused: " << response.status << " " << response.reason;
            closeFd(sub.rtpFd);
            closeFd(sub.rtpEndFd);
            closeFd(sub.rtcpFd);
            return false;
        }
        // Example: "12345678;timeout=60" sets a 60 s session timeout and the id "12345678". An id
        // that is empty, has control characters or is 256 bytes or longer is not used.
        if (const std::string* session = response.header("Session")) {
            std::string id = *session;
            std::string timeout;
            if (findParameter(id, "timeout", timeout)) {
                int t = 0;
                // Only digits count, and growth stops once t reaches 100000, so a long value
                // cannot overflow.
                for (char c : timeout)
                    if (std::isdigit(static_cast<unsigned char>(c)) && t < 100000) t = t * 10 + (c - '0');
                if (t > 0) sessionTimeoutS_ = t;
            }
            // Trailing spaces before the ';' are stripped from the id.
            id = id.substr(0, id.find(';'));
            while (!id.empty() && id.back() == ' ') id.pop_back();
            if (!id.empty() && !hasControlCharacters(id) && id.size() < 256) sessionId_ = id;
        }
        const std::string* t = response.header("Transport");
        std::string value;
        int a = -1, b = -1;
        if (useTcp) {
            // The server's channels take precedence over those asked for; if it names none, our
            // pair is kept.
            if (t && findParameter(*t, "interleaved", value) && parsePortPair(value, a, b) && a < 256 && b < 256) {
                channel = a;
            } else {
                b = channel + 1;
            }
            if (channel < 0 || channel > 255 || b < 0 || b > 255) {
                fail("SETUP gave unusable interleaved channels");
                return false;
            }
            // The stream's index in subsessions_; at most 8 streams, so it fits the signed byte
            // that channelToSub_ stores.
            std::int8_t subIndex = -1;
            for (std::size_t i = 0; i < subsessions_.size(); ++i)
                if (subsessions_[i].get() == &sub) subIndex = static_cast<std::int8_t>(i);
            sub.rtpChannel = channel;
            sub.rtcpChannel = b;
            channelToSub_[channel] = subIndex;
            channelIsRtcp_[channel] = false;
            channelToSub_[b] = subIndex;
            channelIsRtcp_[b] = true;
            // Tells readControl that media now shares the control connection, which turns on its
            // quick acknowledgements.
            mediaOnControl_ = true;
        } else {
            // A single port in server_port means RTCP on the next port.
            if (t && findParameter(*t, "server_port", value) && parsePortPair(value, a, b)) {
                sub.serverRtpPort = static_cast<std::uint16_t>(a);
                sub.serverRtcpPort = static_cast<std::uint16_t>(b);
            }
            // Open the path through NAT: the server's ports now know our ports.
            std::uint8_t report[64];
            // One report from each local port to the server's matching port, with no wait for an
            // answer.
            ReceiverReport rr;
            rr.ourSsrc = ourSsrc_;
            const std::size_t n = buildReceiverReport(rr, tag_.empty() ? "rtspclient" : tag_.c_str(), report, sizeof report);
            sockaddr_storage dest = serverAddress_;
            if (n && sub.serverRtpPort) {
                setPort(dest, sub.serverRtpPort);
                ::sendto(sub.rtpFd, report, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&dest), serverAddressLength_);
            }
            if (n && sub.serverRtcpPort) {
                setPort(dest, sub.serverRtcpPort);
                ::sendto(sub.rtcpFd, report, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&dest), serverAddressLength_);
            }
        }
        return true;
    }
    return false;
}

void RtspClient::stream() {
    // The server may end the session right behind its answer to PLAY (a TEARDOWN, an RTCP
    // BYE or its close in the same read): then nothing plays.
    if (ended_) return;
    // Nothing went out before this point, so every timer starts from now.
    const std::int64_t start = nowUs();
    nextReportUs_ = start;  // a first report at once
    // Half the session timeout, clamped. Example: a 60 s timeout gives 30000 ms, cut to
    // maxKeepaliveIntervalMs if that is smaller, and never below 500 ms.
    int intervalMs = sessionTimeoutS_ * 1000 / 2;
    if (intervalMs > timings_.maxKeepaliveIntervalMs) intervalMs = timings_.maxKeepaliveIntervalMs;
    if (intervalMs < 500) intervalMs = 500;
    keepaliveDueUs_ = start + static_cast<std::int64_t>(intervalMs) * 1000;
    lastMediaUs_ = start;
    const std::int64_t stallUs = static_cast<std::int64_t>(timings_.stallTimeoutMs) * 1000;
    LogLine(0, "VideoRTSPClient::mainLoop", __LINE__).stream() << requestUrl_ << ": playing";
    while (!stopRequested() && !ended_) {
        const std::int64_t now = nowUs();
        // lastMediaUs_ moves on every RTP or RTCP packet from the server; a stall time-out of 0
        // turns the check off.
        if (stallUs > 0 && now - lastMediaUs_ >= stallUs) {
            stalled_ = true;
            fail("the stream stalled: no RTP or RTCP packet from the server for " + seconds(timings_.stallTimeoutMs));
            break;
        }
        if (now >= nextReportUs_) {
            sendReports(now);
            nextReportUs_ = now + static_cast<std::int64_t>(timings_.rtcpIntervalMs) * 1000;
        }
        if (now >= keepaliveDueUs_) {
            // handleMessage clears keepaliveCseq_ when the answer comes, so a keep-alive still
            // open when the next one is due means the server stopped answering.
            if (keepaliveCseq_ >= 0) {
                fail("keep-alive got no response");
                break;
            }
            keepaliveCseq_ = sendRequest(useGetParameter_ ? "GET_PARAMETER" : "OPTIONS",
                                         useGetParameter_ ? (baseUrl_) : requestUrl_, std::string());
            keepaliveDueUs_ = now + static_cast<std::int64_t>(intervalMs) * 1000;
        }
        // The poll wakes at the earliest of the next report, keep-alive, stall and receiver
        // deadline.
        std::int64_t until = std::min(nextReportUs_, keepaliveDueUs_);
        if (stallUs > 0) until = std::min(until, lastMediaUs_ + stallUs);
        for (auto& sub : subsessions_)
            if (sub->receiver) until = std::min(until, sub->receiver->nextDeadlineUs());
        pollOnce(until);
    }
}

void RtspClient::teardown() {
    // Without a connection or a session id there is nothing to tear down.
    if (controlFd_ < 0 || sessionId_.empty()) return;
    // pollOnce and readControl keep working while ended_ is false; tearingDown_ keeps end from
    // recording anything and keeps media from being handed on meanwhile.
    ended_ = false;  // the connection may still carry the answer
    tearingDown_ = true;
    RtspMessage response;
    // The wait is open-coded rather than done with waitFor, which would give up at once after a
    // stop request, and a stop is exactly when this runs.
    const long cseq = sendRequest("TEARDOWN", baseUrl_, std::string());
    awaitedCseq_ = cseq;
    awaitedArrived_ = false;
    const std::int64_t deadline = nowUs() + static_cast<std::int64_t>(timings_.teardownTimeoutMs) * 1000;
    while (!awaitedArrived_ && !ended_ && nowUs() < deadline && controlFd_ >= 0) pollOnce(deadline);
    awaitedCseq_ = -1;
    // The session counts as over whatever came back: an answer, a close, or the deadline.
    ended_ = true;
    tearingDown_ = false;
    sessionId_.clear();
}

// Sends at once only when nothing is queued, so bytes keep their order. What the socket does not
// take is queued in tx_, and pollOnce asks for POLLOUT to flush it. MSG_NOSIGNAL turns a closed
// peer into EPIPE rather than SIGPIPE.
void RtspClient::sendControl(const std::uint8_t* data, std::size_t size) {
    if (controlFd_ < 0) return;
    if (tx_.empty()) {
        const ssize_t n = ::send(controlFd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(size)) return;
        // A hard error ends the session; a full buffer or a signal only queues the data.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            end(std::string("connection error: ") + std::strerror(errno));
            return;
        }
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    // Queued data plus this write must stay within kMaxPendingOutput, or the whole write is
    // dropped.
    if (tx_.size() + size > kMaxPendingOutput) return;  // the server does not read; drop
    tx_.insert(tx_.end(), data, data + size);
}

// Called when poll reports the socket writable; it sends queued bytes until the queue is empty or
// the socket is full again.
void RtspClient::flushControl() {
    while (!tx_.empty() && controlFd_ >= 0) {
        const ssize_t n = ::send(controlFd_, tx_.data(), tx_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            end(std::string("connection error: ") + std::strerror(errno));
            return;
        }
        // A partial send removes only the bytes that went out.
        tx_.erase(tx_.begin(), tx_.begin() + n);
    }
}

void RtspClient::pollOnce(std::int64_t untilUs) {
    // The bound matches kMaxSubsessions: two fixed entries plus three per stream.
    pollfd fds[2 + 3 * kMaxSubsessions];
    Subsession* owners[2 + 3 * kMaxSubsessions];
    std::int64_t now = nowUs();
    nfds_t n = 0;
    // The wake fd is always first, so requestStop interrupts every wait.
    fds[n] = {wakeFd_, POLLIN, 0};
    owners[n++] = nullptr;
    if (controlFd_ >= 0) {
        // POLLOUT only while output is queued; otherwise a writable socket would wake poll all the
        // time.
        fds[n] = {controlFd_, static_cast<short>(POLLIN | (tx_.empty() ? 0 : POLLOUT)), 0};
        owners[n++] = nullptr;
    }
    // While our TEARDOWN is under way the stream is over for its sinks: the media sockets
    // are left unread (they close with the client) and no gap is given up, so that nothing
    // is handed on, or reported lost, after a stop. A stop that lands inside a batch of
    // packets leaves the rest of it unhanded; their successors must not read as a loss.
    const bool media = !tearingDown_;
    for (auto& sub : subsessions_) {
        if (!media) continue;
        if (sub->rtpEndFd >= 0) {
            fds[n] = {sub->rtpEndFd, POLLIN, 0};
            owners[n++] = sub.get();
        }
        // A split stream's inside socket is polled only when watchInsidePackets says so; otherwise
        // its packets wait until the end packet of their picture makes readSplitUdp read them.
        if (sub->rtpFd >= 0 && (sub->rtpEndFd < 0 || watchInsidePackets(*sub, now))) {
            fds[n] = {sub->rtpFd, POLLIN, 0};
            owners[n++] = sub.get();
        } else if (sub->rtpFd >= 0) {
            // Look again when the stream would count as one without marker bits.
            untilUs = std::min(untilUs, sub->lastEndUs + timings_.noPictureEndUs + 1);
        }
        if (sub->rtcpFd >= 0) {
            fds[n] = {sub->rtcpFd, POLLIN, 0};
            owners[n++] = sub.get();
        }
    }
    // Rounds up to whole milliseconds and waits at most 1 s; a deadline of INT64_MAX waits 1 s.
    // Example: 1500 us ahead gives 2 ms; a deadline already past gives 0.
    std::int64_t waitMs = untilUs == INT64_MAX ? 1000 : (untilUs - now + 999) / 1000;
    if (waitMs < 0) waitMs = 0;
    if (waitMs > 1000) waitMs = 1000;
    const int ready = ::poll(fds, n, static_cast<int>(waitMs));
    now = nowUs();
    if (ready > 0) {
        // Both sockets of a split stream can be ready in one poll; readSplitUdp reads both, so it
        // runs once per pass.
        const Subsession* splitRead = nullptr;  // both sockets of a split stream: read once
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            Subsession* owner = owners[i];
            if (fds[i].fd == wakeFd_) {
                std::uint64_t value;
                // Reading resets the eventfd counter, so the next poll does not return at once for
                // the same stop.
                ssize_t ignored = ::read(wakeFd_, &value, sizeof value);
                (void)ignored;
            } else if (fds[i].fd == controlFd_) {
                if (fds[i].revents & POLLOUT) flushControl();
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readControl(now);
            } else if (owner && owner->rtpEndFd >= 0 && (fds[i].fd == owner->rtpFd || fds[i].fd == owner->rtpEndFd)) {
                if (splitRead != owner) readSplitUdp(*owner, now);
                splitRead = owner;
            } else if (owner && fds[i].fd == owner->rtpFd) {
                readUdp(*owner, now);
            } else if (owner) {
                readRtcp(*owner, fds[i].fd);
            }
            // Checked after each descriptor, so a stop cuts a pass short.
            if (stopRequested()) return;
        }
    }
    if (!media) return;
    // Receiver timers run after the reads, so packets that just came in count before a gap is
    // given up.
    for (auto& sub : subsessions_)
        if (sub->receiver && sub->receiver->nextDeadlineUs() <= now) sub->receiver->onTimer(now);
}

void RtspClient::readControl(std::int64_t now) {
    // rx_ keeps its size; [rxStart_, rxEnd_) holds what is not parsed yet.
    if (rxStart_ == rxEnd_) {
        // Everything was parsed, so the next read starts at the front.
        rxStart_ = rxEnd_ = 0;
    } else if (rx_.size() - rxEnd_ < kControlReadChunk) {
        // Less than one chunk of room is left at the end: the unparsed bytes move to the front.
        // Example: a buffer of 300000 bytes with 250000 used and 100 unparsed keeps those 100 at
        // offset 0.
        std::memmove(rx_.data(), rx_.data() + rxStart_, rxEnd_ - rxStart_);
        rxEnd_ -= rxStart_;
        rxStart_ = 0;
    }
    const ssize_t got = ::recv(controlFd_, rx_.data() + rxEnd_, rx_.size() - rxEnd_, MSG_DONTWAIT);
    if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // A close or a hard error drops the connection and any unsent output.
        closeFd(controlFd_);
        tx_.clear();
        end(got == 0 ? "the server closed the connection" : std::string("connection error: ") + std::strerror(errno));
        return;
    }
    rxEnd_ += static_cast<std::size_t>(got);
    if (mediaOnControl_) {
        // The reports this connection sends make the kernel delay its acknowledgements, and
        // a server that waits for them before sending a picture's small last segment then
        // delivers pictures in bursts of two, a frame period late. Acknowledging at once
        // (the kernel drops back to delayed acknowledgements by itself) keeps them even.
        const int one = 1;
        // Set after every read, because the kernel drops back to delayed acknowledgements by
        // itself.
        setsockopt(controlFd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    // Once a stop is asked for, only our TEARDOWN's answer is still looked for: without it
    // the stop would wait out the whole teardown time-out whenever the server keeps the
    // connection open. Media that comes meanwhile is not handed on.
    while (rxStart_ < rxEnd_ && (tearingDown_ || !stopRequested())) {
        std::size_t consumed = 0;
        RtspStreamParser::Frame frame;
        // Interleaved frames and RTSP messages are parsed in arrival order; consumed is how far
        // the parser got.
        const auto result = parser_.parse(rx_.data() + rxStart_, rxEnd_ - rxStart_, consumed, incoming_, frame);
        if (result == RtspStreamParser::Result::NeedMore) break;
        if (result == RtspStreamParser::Result::Error) {
            closeFd(controlFd_);
            if (tearingDown_) {
                // A closed control fd also stops the loop in teardown.
                ended_ = true;  // the stream is over already; garbage now is not its reason
                return;
            }
            fail("protocol error: " + parser_.error());
            return;
        }
        if (result == RtspStreamParser::Result::Interleaved) {
            // Channels with no stream hold -1 and are ignored, as is everything during teardown.
            const std::int8_t index = channelToSub_[frame.channel];
            // Every frame on a known channel counts as media for the stall check, RTCP included.
            if (!tearingDown_ && index >= 0 && static_cast<std::size_t>(index) < subsessions_.size()) {
                lastMediaUs_ = now;
                Subsession& sub = *subsessions_[static_cast<std::size_t>(index)];
                if (channelIsRtcp_[frame.channel])
                    handleRtcp(sub, frame.data, frame.size);
                else if (sub.receiver)
                    sub.receiver->onPacket(frame.data, frame.size, now);
            }
            rxStart_ += consumed;
            continue;
        }
        rxStart_ += consumed;
        handleMessage(incoming_);
        // handleMessage may have dropped the connection, and then there is nothing left to parse.
        if (controlFd_ < 0) return;
    }
}

void RtspClient::handleMessage(RtspMessage& message) {
    const long cseq = message.cseq();
    if (message.isResponse) {
        // Only the answer that waitFor or teardown is waiting for is kept; the keep-alive answer
        // is checked, and every other response is dropped.
        if (cseq >= 0 && cseq == awaitedCseq_) {
            awaited_ = std::move(message);
            awaitedArrived_ = true;
        } else if (cseq >= 0 && cseq == keepaliveCseq_) {
            keepaliveCseq_ = -1;
            // 454 is Session Not Found: the server no longer knows the session.
            if (message.status == 454) {
                fail("keep-alive: the server lost the session (454)");
            } else if (message.status / 100 != 2 && useGetParameter_) {
                // Any other non-2xx answer means the session is still alive, so only the
                // keep-alive method changes.
                useGetParameter_ = false;  // answered, so the session lives; use OPTIONS from now on
            }
        }
        return;
    }
    // A request from the server.
    std::string reply;
    // Server requests are answered at once: TEARDOWN, OPTIONS, GET_PARAMETER and SET_PARAMETER
    // with 200, anything else with 501. A TEARDOWN also ends the stream.
    if (message.method == "TEARDOWN") {
        reply = "RTSP/1.0 200 OK\r\n";
        end("the server tore the session down");
    } else if (message.method == "OPTIONS" || message.method == "GET_PARAMETER" || message.method == "SET_PARAMETER") {
        reply = "RTSP/1.0 200 OK\r\n";
    } else {
        reply = "RTSP/1.0 501 Not Implemented\r\n";
    }
    // The reply carries the request's CSeq back, and has no CSeq when the request had none.
    if (cseq >= 0) reply += "CSeq: " + std::to_string(cseq) + "\r\n";
    reply += "\r\n";
    sendControl(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
}

// The receiver owns the buffers, so the batch index i passed to onPacket tells it which one holds
// the packet.
void RtspClient::readUdp(Subsession& sub, std::int64_t now) {
    // Datagrams come in bursts (a picture is tens of packets): one call takes a batch,
    // each straight into a buffer of the reorder window.
    constexpr std::size_t kBatch = RtpReceiver::kReceiveBatch;
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_storage from[kBatch];
    for (int taken = 0; taken < kUdpPacketsPerPoll;) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            vectors[i] = {sub.receiver->receiveBuffer(i), sub.receiver->maxPacket()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(sub.rtpFd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0) return;
        for (int i = 0; i < got; ++i) {
            // Packets from other hosts are skipped and do not count as media.
            if (!sameHost(from[i], serverAddress_)) continue;  // not from our server
            lastMediaUs_ = now;
            // A truncated packet counts as media for the stall check but is not handed on.
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
            sub.receiver->onPacket(messages[i].msg_len, now, static_cast<std::size_t>(i));
            if (stopRequested() || ended_) return;
        }
        // A short batch means the socket is empty.
        if (static_cast<std::size_t>(got) < kBatch) return;  // the socket is drained
        taken += got;
    }
}

// The inside socket of a split stream is read when the last pass left packets in it, when no end
// packet came for noPictureEndUs (a stream without marker bits), or when the receiver is waiting
// on a deadline.
bool RtspClient::watchInsidePackets(const Subsession& sub, std::int64_t now) const {
    return sub.insideLeftOver || now - sub.lastEndUs > timings_.noPictureEndUs ||
           (sub.receiver && sub.receiver->nextDeadlineUs() != INT64_MAX);
}

namespace {

// The RTP sequence number of a packet in buf (size bytes); false when it holds no header.
bool rtpSequence(const std::uint8_t* buf, std::size_t size, std::uint16_t& sequence) {
    // The fixed RTP header is 12 bytes; the sequence number is bytes 2 and 3, big-endian.
    if (size < 12) return false;
    sequence = static_cast<std::uint16_t>(buf[2] << 8 | buf[3]);
    return true;
}

}  // namespace

void RtspClient::readSplitUdp(Subsession& sub, std::int64_t now) {
    // The inside packets are read in batches into the first receive buffers, the end
    // packets into the last kEnds; each end packet is handed on just before the first
    // inside packet that follows it, so the receiver sees the sequence in order however
    // far behind the loop is.
    constexpr std::size_t kBatch = RtpReceiver::kReceiveBatch;
    // Of the receiver's kBatch buffers, the first kInside take inside packets and the last four
    // take end packets, so both kinds are in hand at once.
    constexpr std::size_t kEnds = 4;
    constexpr std::size_t kInside = kBatch - kEnds;
    RtpReceiver& receiver = *sub.receiver;
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_storage from[kBatch];
    auto prepare = [&](std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count; ++i) {
            vectors[i] = {receiver.receiveBuffer(i), receiver.maxPacket()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    };
    // Every packet from the server counts as media, even a truncated one, which is not handed on.
    auto usable = [&](std::size_t i) {
        if (!sameHost(from[i], serverAddress_)) return false;  // not from our server
        lastMediaUs_ = now;
        return (messages[i].msg_hdr.msg_flags & MSG_TRUNC) == 0;
    };
    auto ended = [&] { return stopRequested() || ended_; };

    // The end packets read and not handed on yet: [endNext, endCount) of the last kEnds
    // buffers; endsDrained once a read found the socket empty.
    std::size_t endNext = 0, endCount = 0;
    // Set after a short read of the end socket; no further read of it is tried in this pass.
    bool endsDrained = false;
    std::uint16_t endSequence = 0;
    // Makes the next end packet current (endSequence); false when none is left.
    auto nextEnd = [&]() -> bool {
        // Takes the next usable end packet from those already read, and reads up to four more when
        // they run out.
        for (;;) {
            while (endNext < endCount) {
                const std::size_t i = kInside + endNext;
                if (usable(i)) {
                    sub.lastEndUs = now;
                    // A packet without a header gets sequence 0 and goes out before the next
                    // inside packet.
                    if (!rtpSequence(receiver.receiveBuffer(i), messages[i].msg_len, endSequence)) endSequence = 0;
                    return true;
                }
                ++endNext;
            }
            if (endsDrained) return false;
            prepare(kInside, kEnds);
            const int got = ::recvmmsg(sub.rtpEndFd, &messages[kInside], kEnds, MSG_DONTWAIT, nullptr);
            endNext = 0;
            endCount = got > 0 ? static_cast<std::size_t>(got) : 0;
            endsDrained = endCount < kEnds;
        }
    };
    // Hands on the current end packet and moves past it; nextEnd must run before the next handEnd.
    auto handEnd = [&] {
        const std::size_t i = kInside + endNext++;
        receiver.onPacket(messages[i].msg_len, now, i);
    };

    bool haveEnd = nextEnd();
    // Cleared here and set again only if the budget below runs out.
    sub.insideLeftOver = false;
    for (int taken = 0;;) {
        if (taken >= kSplitPacketsPerPoll) {
            sub.insideLeftOver = true;  // the rest on the next pass
            break;
        }
        prepare(0, kInside);
        const int got = ::recvmmsg(sub.rtpFd, messages, kInside, MSG_DONTWAIT, nullptr);
        if (got <= 0) break;
        for (int i = 0; i < got; ++i) {
            const auto index = static_cast<std::size_t>(i);
            if (!usable(index)) continue;
            std::uint16_t sequence = 0;
            if (rtpSequence(receiver.receiveBuffer(index), messages[i].msg_len, sequence)) {
                // The difference is taken as a signed 16-bit value, so the order survives
                // wrap-around. Example: end 65535 and inside 2 give -3, so the end packet goes
                // first; end 10 and inside 5 give 5, so it waits.
                while (haveEnd && static_cast<std::int16_t>(endSequence - sequence) < 0) {
                    handEnd();
                    if (ended()) return;
                    haveEnd = nextEnd();
                }
            }
            receiver.onPacket(messages[i].msg_len, now, index);
            if (ended()) return;
        }
        taken += got;
        // A short batch means the inside socket is empty.
        if (static_cast<std::size_t>(got) < kInside) break;  // drained
    }
    if (sub.insideLeftOver) {
        // Only the end packets already read: later ones wait behind the inside packets left
        // for the next pass (the reorder window puts these in their place).
        endsDrained = true;
    }
    // End packets left after the last inside packet follow it, in order.
    while (haveEnd) {
        handEnd();
        if (ended()) return;
        haveEnd = nextEnd();
    }
}

// Reads up to 16 datagrams per call; recvfrom cuts a larger datagram to the 2048-byte buffer.
void RtspClient::readRtcp(Subsession& sub, int fd) {
    std::uint8_t buffer[2048];
    for (int i = 0; i < 16; ++i) {
        sockaddr_storage from;
        socklen_t fromLen = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) return;
        // Datagrams from other hosts are dropped and do not count as media.
        if (!sameHost(from, serverAddress_) || static_cast<std::size_t>(got) > sizeof buffer) continue;
        lastMediaUs_ = nowUs();
        handleRtcp(sub, buffer, static_cast<std::size_t>(got));
    }
}

void RtspClient::handleRtcp(Subsession& sub, const std::uint8_t* data, std::size_t size) {
    RtcpInfo info;
    // Anything parseRtcp rejects is ignored; it counted as media all the same.
    if (!parseRtcp(data, size, info)) return;
    // Passes the sender report's middle NTP bits and our arrival time to the receiver.
    if (info.haveSenderReport && sub.receiver) sub.receiver->onSenderReport(info.ntpMiddle, nowUs());
    if (info.bye) end("the server said goodbye (RTCP BYE)");
}

void RtspClient::sendReports(std::int64_t now) {
    // Four bytes in front leave room for the interleaved framing, so the report is built once for
    // either transport.
    std::uint8_t packet[4 + 320];
    for (auto& sub : subsessions_) {
        if (!sub->receiver) continue;
        ReceiverReport rr;
        rr.ourSsrc = ourSsrc_;
        // Reports are built only for streams with a receiver, and the receiver's statistics fill
        // each one.
        sub->receiver->fillReport(rr, now);
        const std::size_t n =
            buildReceiverReport(rr, tag_.empty() ? "rtspclient" : tag_.c_str(), packet + 4, sizeof packet - 4);
        if (!n) continue;
        // Interleaved framing is '$', the channel and a big-endian 16-bit length. Example: a
        // 32-byte report on channel 1 starts '$', 1, 0, 32.
        if (sub->rtcpChannel >= 0 && controlFd_ >= 0) {
            packet[0] = '$';
            packet[1] = static_cast<std::uint8_t>(sub->rtcpChannel);
            packet[2] = static_cast<std::uint8_t>(n >> 8);
            packet[3] = static_cast<std::uint8_t>(n);
            sendControl(packet, n + 4);
        } else if (sub->rtcpFd >= 0 && sub->serverRtcpPort) {
            sockaddr_storage dest = serverAddress_;
            setPort(dest, sub->serverRtcpPort);
            ::sendto(sub->rtcpFd, packet + 4, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&dest), serverAddressLength_);
        }
    }
}

}  // namespace rtspclient
