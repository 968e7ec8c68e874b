/*
 * Implements the stub's side of the control channel over Boost.Asio, with one io_context thread,
 * started by the StubStreamer constructor, running every accept, read, write and timer callback.
 * Each accepted StubConnection reads an 8-byte header, then the body it announces, and hands the
 * result to StubStreamer::received, which records it and runs the registered handler before the
 * next header is read. Output from any thread is queued under the connection's mutex; pump posts
 * work to the io thread, which writes one entry at a time and waits on the timer first when an
 * entry carries a pause. Waiters block on the stub's condition variable, which new connections,
 * received frames and shut all notify. BlackholeListener uses plain POSIX sockets and shares no
 * state with the rest.
 */
#include "stubstreamer/StubStreamer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "stream/control/FrameReader.h"

using boost::asio::ip::tcp;
using InputClient::Request;
using InputClient::Response;

// ---------------------------------------------------------------------------------------
// StubConnection

StubConnection::StubConnection(StubStreamer& owner, tcp::socket socket, int index)
    : owner_(owner), socket_(std::move(socket)), timer_(owner.io_), index_(index) {
    // Nagle's algorithm is turned off so that small frames and split chunks leave as they are
    // written instead of being coalesced; a failure to set the option is ignored.
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
}

// Callers hold mutex_, because this consumes a sequence number. The post-increment gives the first
// frame 0 and wraps from 65535 to 0. FrameHeader::write fills the length and sequence fields; the
// version goes in byte 4 before the checksum is computed, so the checksum covers it.
std::string StubConnection::frame(const std::string& body, int checksumDelta,
                                  std::uint8_t version) {
    std::uint8_t header[FrameHeader::kSize];
    FrameHeader::write(header, static_cast<std::uint32_t>(body.size()), sequence_++);
    header[4] = version;
    // The delta is added and then truncated to a byte, so a checksum of 255 with a delta of 1 goes
    // out as 0.
    header[5] = static_cast<std::uint8_t>(FrameHeader::checksum(header) + checksumDelta);
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes += body;
    return bytes;
}

// The frame is built under the lock, so sequence numbers follow queue order even when several
// threads respond at once.
void StubConnection::respond(const Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    Output out;
    out.bytes = frame(response.SerializeAsString());
    out_.push_back(std::move(out));
    pump();
}

// Only the type is set; every other field keeps its default.
void StubConnection::respond(int responseType) {
    Response response;
    response.set_type(static_cast<Response::ResponseType>(responseType));
    respond(response);
}

// All chunks are queued under one lock, so nothing from another call can land between them. For
// example, a 20-byte frame with chunkSize 8 gives chunks of 8, 8 and 4 bytes, with the pause
// before the second and third only. A chunkSize of 0 is raised to 1 so the loop advances.
void StubConnection::respondSplit(const Response& response, std::size_t chunkSize,
                                  std::chrono::milliseconds pause) {
    if (chunkSize == 0) chunkSize = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string bytes = frame(response.SerializeAsString());
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        Output out;
        out.bytes = bytes.substr(at, chunkSize);
        out.pauseBefore = at == 0 ? std::chrono::milliseconds(0) : pause;
        out_.push_back(std::move(out));
    }
    pump();
}

void StubConnection::sendBadChecksum(const Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(Output{frame(response.SerializeAsString(), 1), {}, false});
    pump();
}

void StubConnection::sendBadVersion(const Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(Output{frame(response.SerializeAsString(), 0, 2), {}, false});
    pump();
}

void StubConnection::sendZeroLength() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Consumes a sequence number like any other frame.
    out_.push_back(Output{frame(std::string()), {}, false});
    pump();
}

// Nothing is sent; the next frame built by frame() carries the skipped value plus one. sendRaw and
// sendHeader never touch sequence_.
void StubConnection::skipSequence() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++sequence_;
}

void StubConnection::sendUnparsable() {
    // type = STREAM_CREATED, then a string field (11) announcing 100 bytes with only 2.
    sendBody(std::string("\x08\x02\x5a\x64xy", 6));
}

void StubConnection::sendBody(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(Output{frame(body), {}, false});
    pump();
}

// Bypasses frame(), so it neither uses nor advances the sequence counter.
void StubConnection::sendRaw(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(Output{std::move(bytes), {}, false});
    pump();
}

// Builds the header as frame() does, but with an explicit sequence and no body. Any negative
// checksum means it is computed over the header, including the given version.
void StubConnection::sendHeader(std::uint32_t length, std::uint8_t version,
                                std::uint16_t sequence, int checksum) {
    std::uint8_t header[FrameHeader::kSize];
    FrameHeader::write(header, length, sequence);
    header[4] = version;
    header[5] = checksum < 0 ? FrameHeader::checksum(header) : static_cast<std::uint8_t>(checksum);
    sendRaw(std::string(reinterpret_cast<const char*>(header), sizeof header));
}

// Queued as an entry with no bytes, so pump waits on the timer, writes nothing and moves on to the
// next entry.
void StubConnection::pause(std::chrono::milliseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(Output{std::string(), duration, false});
    pump();
}

// pump reaches this entry only after the entries before it are written; it then shuts the socket
// and drops whatever was queued after it.
void StubConnection::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.push_back(Output{std::string(), {}, true});
    pump();
}

bool StubConnection::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// True only when a read failed while the connection was still open, not after this side shut it.
bool StubConnection::closedByPeer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closedByPeer_;
}

// Called with mutex_ held: starts writing the head of the queue unless a write runs.
void StubConnection::pump() {
    // writing_ keeps a single chain: each completed write pops its entry and calls pump again, so
    // entries go out one at a time in queue order. Posting, rather than writing inline, keeps
    // socket work on the io thread.
    if (writing_ || out_.empty()) return;
    writing_ = true;
    auto self = shared_from_this();
    boost::asio::post(owner_.io_, [self] {
        Output* head;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // The pointer stays usable outside the lock: deque::push_back keeps references to
            // existing elements valid, and while writing_ is set only this chain pops or clears
            // the front.
            head = &self->out_.front();
            // Once shut has run, queued output is dropped instead of written.
            if (!self->open_) {
                self->out_.clear();
                self->writing_ = false;
                return;
            }
        }
        auto write = [self, head] {
            // shut sets open_ false but leaves the queue alone because writing_ is still set, so
            // the queue is cleared and writing_ reset here.
            if (head->close) {
                self->shut();
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->out_.clear();
                self->writing_ = false;
                return;
            }
            boost::asio::async_write(
                self->socket_, boost::asio::buffer(head->bytes),
                [self](const boost::system::error_code& ec, std::size_t) {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    self->writing_ = false;
                    // After an error, or a shut during the write, the rest of the queue is
                    // dropped. Later entries are still posted, but the open_ check above discards
                    // them.
                    if (ec || !self->open_) {
                        self->out_.clear();
                        return;
                    }
                    self->out_.pop_front();
                    self->pump();
                });
        };
        // One timer_ serves every entry, which is enough because only one chain runs at a time.
        if (head->pauseBefore.count() > 0) {
            self->timer_.expires_after(head->pauseBefore);
            // The wait's error code is ignored, so a cancelled wait still goes on to write.
            self->timer_.async_wait([write](const boost::system::error_code&) { write(); });
        } else {
            write();
        }
    });
}

// Runs on the io thread from failed reads, oversized headers and close entries, possibly more than
// once for one connection, since socket errors are ignored. changed() wakes waitForClose.
void StubConnection::shut() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        if (!writing_) out_.clear();  // a write in flight clears the queue when it ends
    }
    owner_.changed();
}

void StubConnection::startRead() {
    auto self = shared_from_this();
    boost::asio::async_read(socket_, boost::asio::buffer(header_),
                            [self](const boost::system::error_code& ec, std::size_t) {
                                if (ec) {
                                    {
                                        std::lock_guard<std::mutex> lock(self->mutex_);
                                        // If open_ is already false, this side shut the socket and
                                        // the read failed because of that; only a failure on an
                                        // open connection counts as closed by the peer.
                                        if (self->open_) self->closedByPeer_ = true;
                                    }
                                    self->shut();
                                    return;
                                }
                                self->onHeader();
                            });
}

void StubConnection::onHeader() {
    // The length is big-endian in bytes 0 to 3, so 00 00 01 02 gives 258.
    const std::uint32_t length = (std::uint32_t(header_[0]) << 24) |
                                 (std::uint32_t(header_[1]) << 16) |
                                 (std::uint32_t(header_[2]) << 8) | std::uint32_t(header_[3]);
    // An oversized length closes the connection without recording a frame and without setting
    // closedByPeer_.
    if (length > FrameHeader::kMaxBodyLength) {
        shut();
        return;
    }
    body_.resize(length);
    // With nothing to read, an empty body is recorded at once.
    if (length == 0) {
        onBody();
        return;
    }
    auto self = shared_from_this();
    boost::asio::async_read(socket_, boost::asio::buffer(&body_[0], body_.size()),
                            [self](const boost::system::error_code& ec, std::size_t) {
                                if (ec) {
                                    {
                                        std::lock_guard<std::mutex> lock(self->mutex_);
                                        if (self->open_) self->closedByPeer_ = true;
                                    }
                                    self->shut();
                                    return;
                                }
                                self->onBody();
                            });
}

void StubConnection::onBody() {
    ReceivedFrame f;
    f.connection = index_;
    f.header = header_;
    f.length = static_cast<std::uint32_t>(body_.size());
    f.version = header_[4];
    f.checksum = header_[5];
    // The sequence is big-endian in bytes 6 and 7.
    f.sequence = static_cast<std::uint16_t>((header_[6] << 8) | header_[7]);
    // The checksum is recomputed over the received header; a frame whose checksum is wrong is
    // still recorded and dispatched.
    f.checksumOk = FrameHeader::checksum(header_.data()) == header_[5];
    f.body = body_;
    // An empty body parses as a Request with every field at its default, so a zero-length frame
    // counts as parsed.
    f.parsed = f.request.ParseFromString(f.body);
    // The handler runs inside received, before startRead, so no further frame is read from this
    // connection until it returns.
    owner_.received(std::move(f), *this);
    startRead();
}

// ---------------------------------------------------------------------------------------
// StubStreamer

StubStreamer::StubStreamer() : acceptor_(io_) {
    // Port 0 lets the OS choose; the chosen port is read back from the bound endpoint.
    tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The accept is pending before run() starts, so the io_context has work and run() does not
    // return at once; it keeps going until the destructor stops it.
    startAccept();
    thread_ = std::thread([this] { io_.run(); });
}

StubStreamer::~StubStreamer() {
    // Stopping and joining first ensures no handler is running while the sockets are closed and
    // the list is cleared.
    io_.stop();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
        boost::system::error_code ignored;
        c->socket_.close(ignored);
    }
    connections_.clear();
}

void StubStreamer::startAccept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
        // An error ends accepting, because no further accept is started.
        if (ec) return;
        std::shared_ptr<StubConnection> connection;
        ConnectHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The index is the list size before the push, so the first connection gets 0, matching
            // connection(0).
            connection = std::make_shared<StubConnection>(*this, std::move(socket),
                                                          static_cast<int>(connections_.size()));
            connections_.push_back(connection);
            handler = connectHandler_;
        }
        cv_.notify_all();
        // The handler runs outside mutex_, so it may call stub methods. It also runs before
        // startRead, so it finishes before any frame from this client is received.
        if (handler) handler(*connection);
        connection->startRead();
        startAccept();
    });
}

void StubStreamer::received(ReceivedFrame frame, StubConnection& connection) {
    RequestHandler handler;
    // Copied before the frame is moved into frames_.
    Request request = frame.request;
    const bool parsed = frame.parsed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(frame));
        if (parsed) {
            auto it = handlers_.find(static_cast<int>(request.type()));
            // Unparsed frames are recorded but never dispatched. The handler is copied under the
            // lock and called after it is released, so it can call onRequest or lock the stub
            // again.
            if (it != handlers_.end()) handler = it->second;
        }
    }
    cv_.notify_all();
    if (handler) handler(connection, request);
}

void StubStreamer::changed() { cv_.notify_all(); }

void StubStreamer::onConnect(ConnectHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectHandler_ = std::move(handler);
}

void StubStreamer::onRequest(int requestType, RequestHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler)
        handlers_[requestType] = std::move(handler);
    else
        handlers_.erase(requestType);
}

// Everything is queued on one connection in order: the connected event first, then the definitions
// in script order.
void StubStreamer::respondVariables(StubConnection& c, const StubSessionScript& script) {
    Response connected;
    connected.set_type(Response::SERVER_DB_CONNECTED_EVENT);
    connected.set_serverdbid(script.serverDBId);
    c.respond(connected);
    for (const auto& definition : script.definitions) {
        Response r;
        r.set_type(Response::SERVER_DB_VARIABLE_EVENT);
        *r.mutable_variableevent() = definition;
        c.respond(r);
    }
}

void StubStreamer::respondReady(StubConnection& c, const StubSessionScript& script) {
    Response ready;
    ready.set_type(Response::SERVER_DB_READY_EVENT);
    ready.set_serverdbid(script.serverDBId);
    c.respond(ready);
}

void StubStreamer::respondStreamCreated(StubConnection& c, const StubSessionScript& script) {
    Response created;
    created.set_type(Response::STREAM_CREATED);
    auto* config = created.mutable_streamconfig();
    config->set_urlportandpostfix(script.urlPortAndPostfix);
    config->set_tmpusername(script.user);
    config->set_tmppassword(script.password);
    c.respond(created);
}

void StubStreamer::scriptStandardSession(const StubSessionScript& script) {
    // Each handler captures script by value, so the caller's struct may be gone before requests
    // arrive, and later changes to it have no effect.
    onRequest(Request::AUTHORIZATION, [script](StubConnection& c, const Request&) {
        c.respond(script.authorizationReply);
    });
    onRequest(Request::CLIENT_DB_CONNECTED_EVENT,
              [script](StubConnection& c, const Request&) { respondVariables(c, script); });
    onRequest(Request::CLIENT_DB_READY_EVENT, [script](StubConnection& c, const Request&) { respondReady(c, script); });
    onRequest(Request::STREAM_INITIATE,
              [script](StubConnection& c, const Request&) { respondStreamCreated(c, script); });
    // With answerPings false nothing is installed, and a ping handler registered earlier stays in
    // place.
    if (script.answerPings) {
        onRequest(Request::NETWORK_PING, [](StubConnection& c, const Request& request) {
            Response pong;
            pong.set_type(Response::NETWORK_PONG);
            pong.set_pongnumber(request.pingnumber());
            c.respond(pong);
        });
    }
    if (script.acceptUpdates) {
        onRequest(Request::CLIENT_DB_VARIABLE_EVENT, [script](StubConnection& c,
                                                              const Request& request) {
            const auto& event = request.variableevent();
            // Only update requests get a reply; other variable events are recorded unanswered.
            if (event.event() != InputClient::UPDATE_REQUEST) return;
            Response accepted;
            accepted.set_type(Response::SERVER_DB_VARIABLE_EVENT);
            auto* answer = accepted.mutable_variableevent();
            *answer = event;
            answer->set_event(InputClient::UPDATE_ACCEPTED);
            answer->set_owner(script.serverDBId);
            c.respond(accepted);
        });
    }
}

std::vector<ReceivedFrame> StubStreamer::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// Unparsed frames never match, whatever type is asked for.
std::vector<ReceivedFrame> StubStreamer::requests(int requestType) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ReceivedFrame> out;
    for (const auto& f : frames_)
        if (f.parsed && f.type() == requestType) out.push_back(f);
    return out;
}

std::size_t StubStreamer::frameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

std::size_t StubStreamer::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

std::shared_ptr<StubConnection> StubStreamer::connection(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= connections_.size()) return nullptr;
    return connections_[static_cast<std::size_t>(index)];
}

std::shared_ptr<StubConnection> StubStreamer::lastConnection() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.empty() ? nullptr : connections_.back();
}

bool StubStreamer::waitUntil(const std::function<bool()>& predicate,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // mutex_ is released while the predicate runs, because predicates such as waitForClose's call
    // lastConnection, which locks the same non-recursive mutex. Returns false if the timeout
    // passes with the predicate still false.
    return cv_.wait_for(lock, timeout, [&] {
        lock.unlock();
        const bool done = predicate();
        lock.lock();
        return done;
    });
}

bool StubStreamer::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under mutex_ and rechecked on each notify from startAccept,
    // received or changed.
    return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool StubStreamer::waitForRequests(int requestType, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& f : frames_)
            if (f.parsed && f.type() == requestType) ++n;
        return n >= count;
    });
}

bool StubStreamer::waitForConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return connections_.size() >= count; });
}

bool StubStreamer::waitForClose(std::chrono::milliseconds timeout) const {
    return waitUntil(
        [this] {
            auto c = lastConnection();
            // Only the most recent connection counts. The result is false while none has been
            // accepted, and the wait relies on shut calling changed() to wake it.
            return c && !c->isOpen();
        },
        timeout);
}

void StubStreamer::clearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Connections and handlers are kept, so counts passed to waitForFrames start again from zero.
    frames_.clear();
}

InputClient::VariableEvent StubStreamer::definition(const std::string& name, const InputClient::VariableValue& value,
                                                    int cookie, int owner) {
    InputClient::VariableEvent event;
    event.mutable_name()->set_stringname(name);
    // The value is stored in its serialized form.
    event.set_value(value.SerializeAsString());
    event.set_event(InputClient::VARIABLE);
    event.set_newcookie(cookie);
    event.set_owner(owner);
    return event;
}

InputClient::VariableEvent StubStreamer::int32Definition(const std::string& name, int value,
                                                         int cookie, int owner) {
    InputClient::VariableValue v;
    v.set_int32value(value);
    return definition(name, v, cookie, owner);
}

// ---------------------------------------------------------------------------------------
// BlackholeListener

BlackholeListener::BlackholeListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Fill the accept queue; later connects then stay unanswered.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so connect returns at once instead of waiting on the queue.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(s);
    }
    // Waits up to one second for the first filler's connect to become writable before the
    // constructor returns; the result is not checked.
    pollfd p{fillers_.front(), POLLOUT, 0};
    ::poll(&p, 1, 1000);
}

BlackholeListener::~BlackholeListener() {
    // The fillers are closed before the listener.
    for (int s : fillers_) ::close(s);
    closeListener();
}

void BlackholeListener::closeListener() {
    // Resetting to -1 makes a second call, such as the one in the destructor, do nothing.
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}
