/*
 * Runs one io thread, holds the current `AsyncInputClient` and routes responses to handlers
 * registered by response type. Connecting and stopping both raise `generation_` while holding
 * `gate_`. Work posted through `postToConnection` is dropped when the generation it saw has
 * changed since. The API objects are built after the io thread starts, and they are destroyed only
 * after it has been joined. `send` and `sendOnConnection` read the client under `clientMutex_`, so
 * any thread may call them.
 */
#include "stream/session/InputInterface.h"

#include <exception>

#include <boost/asio/post.hpp>

#include "core/LogLine.h"
#include "input-lib/InputClient.pb.h"
#include "stream/control/AsyncInputClient.h"
#include "stream/session/ClientDBAPI.h"
#include "stream/session/CommonAPI.h"
#include "stream/session/InputAPI.h"
#include "stream/session/PingAPI.h"
#include "stream/session/SystemControlAPI.h"
#include "stream/session/VideoControlAPI.h"
#include "platform/Thread.h"

InputInterface::InputInterface(std::chrono::milliseconds inactivityTimeout, std::chrono::milliseconds replyTimeout)
    : inactivityTimeout_(inactivityTimeout),
      replyTimeout_(replyTimeout),
      work_(boost::asio::make_work_guard(io_)),
      resolver_(io_) {
    // `io_` is kept running by the work guard until `stopIoThread` resets it.
    thread_ = platform::startThread([this] { io_.run(); });
    ioThreadId_ = thread_.get_id();
    // Each API is given this interface and may register handlers while it is constructed.
    clientDBAPI_ = std::make_unique<ClientDBAPI>(this);
    inputAPI_ = std::make_unique<InputAPI>(this);
    systemControlAPI_ = std::make_unique<SystemControlAPI>(this);
    pingAPI_ = std::make_unique<PingAPI>(this);
    videoControlAPI_ = std::make_unique<VideoControlAPI>(this);
    commonAPI_ = std::make_unique<CommonAPI>(this);
}

InputInterface::~InputInterface() {
    // Qualified, so this class's version runs; during destruction no override is reached anyway.
    InputInterface::StopAllConnections();
    // The thread is joined before the APIs are reset, so no handler runs on an API that is already
    // gone.
    stopIoThread();
    commonAPI_.reset();
    videoControlAPI_.reset();
    pingAPI_.reset();
    systemControlAPI_.reset();
    inputAPI_.reset();
    clientDBAPI_.reset();
}

void InputInterface::stopIoThread() {
    // Repeated calls do nothing once the thread is joined. A derived destructor that already
    // stopped it leaves this call a no-op.
    if (!thread_.joinable()) return;
    work_.reset();
    io_.stop();
    thread_.join();
}

// Name resolution runs synchronously on the caller's thread and throws when it fails, which leads
// to the catch below.
void InputInterface::InitiateConnection(const std::string& host, int port) {
    try {
        auto endpoints = resolver_.resolve(host, std::to_string(port));
        auto client = std::make_shared<AsyncInputClient>(this, io_, gate_, inactivityTimeout_, replyTimeout_);
        {
            // Lock order is `gate_` and then `clientMutex_`, the same as in `StopAllConnections`.
            std::lock_guard<std::recursive_mutex> gate(gate_);
            ++generation_;
            std::lock_guard<std::mutex> lock(clientMutex_);
            client_ = client;
        }
        // Called after the locks are released.
        client->connect(std::move(endpoints));
    } catch (const std::exception& e) {
        LogLine(50, "InputInterface::InitiateConnection", __LINE__).stream() << e.what();
        LogLine(0, "InputInterface::InitiateConnection", __LINE__).stream() << "InputInterface";
        onFailureReason("the streamer's address " + host + " could not be resolved");
        // Without a report the owner would wait for a connection event forever. Posted, so
        // an owner that retries from inside onError does not recurse.
        postToConnection([this] { onError(0); });
    }
}

void InputInterface::postToConnection(std::function<void()> fn) {
    // The generation is read at post time. Work posted at generation 4 is dropped if a stop or
    // reconnect has raised it to 5 before the work runs.
    const std::uint64_t generation = generation_.load();
    boost::asio::post(io_, [this, generation, fn = std::move(fn)] {
        std::lock_guard<std::recursive_mutex> gate(gate_);
        if (generation != generation_.load()) return;  // stopped or restarted meanwhile
        fn();
    });
}

void InputInterface::StopAllConnections() {
    LogLine(0, "InputInterface::StopAllConnections", __LINE__).stream() << "StopAllConnections";
    std::shared_ptr<AsyncInputClient> client;
    {
        std::lock_guard<std::recursive_mutex> gate(gate_);
        ++generation_;
        {
            std::lock_guard<std::mutex> lock(clientMutex_);
            client.swap(client_);
        }
        // Detaching while `gate_` is held keeps it from running in the middle of a posted
        // callback, which holds `gate_` while it runs; `stop()` is called after the gate is
        // released.
        if (client) client->detach();
    }
    if (client) client->stop();
}

std::shared_ptr<AsyncInputClient> InputInterface::currentClient() {
    std::lock_guard<std::mutex> lock(clientMutex_);
    return client_;
}

bool InputInterface::send(const InputClient::Request& request, bool awaitsReply) {
    // Returns true whenever a client exists, even if that client drops the request.
    const std::shared_ptr<AsyncInputClient> client = currentClient();
    if (!client) return false;
    client->send(request, awaitsReply);
    return true;
}

bool InputInterface::sendOnConnection(const InputClient::Request& request, bool awaitsReply) {
    const std::shared_ptr<AsyncInputClient> client = currentClient();
    return client && client->send(request, awaitsReply);
}

void InputInterface::onFailureReason(const std::string& reason) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    lastFailure_ = reason;
}

std::string InputInterface::lastFailure() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return lastFailure_;
}

bool InputInterface::registerHandler(int responseType, IResponseHandler* handler) {
    // Registration always succeeds, and a handler may be registered more than once.
    handlers_.emplace(responseType, handler);  // after existing entries of that type
    return true;
}

void InputInterface::unregisterHandler(IResponseHandler* handler) {
    // Removes every registration of the handler, across all types.
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (it->second == handler)
            it = handlers_.erase(it);
        else
            ++it;
    }
}

// The stub handlers `onTimeout`, `onError`, `onConnectionStarted` and `onConnectionClosed` only
// log; `SimpleInputInterface` overrides them.
void InputInterface::onTimeout() {
    LogLine(50, "InputInterface::onTimeout", __LINE__).stream() << "Not Implemented: onTimeout";
}

void InputInterface::onError(int code) {
    LogLine(50, "InputInterface::onError", __LINE__).stream() << "Error: " << code;
}

void InputInterface::onConnectionStarted() {
    LogLine(50, "InputInterface::onConnectionStarted", __LINE__).stream()
        << "Not Implemented: Connection started";
}

void InputInterface::onConnectionClosed() {
    LogLine(50, "InputInterface::onConnectionClosed", __LINE__).stream()
        << "Not Implemented: Connection closed";
}

bool InputInterface::onResponse(const InputClient::Response& response) {
    responses_.fetch_add(1, std::memory_order_release);
    bool handled = false;
    auto range = handlers_.equal_range(static_cast<int>(response.type()));
    // `|=` does not short-circuit, so every handler for the type sees the response even after an
    // earlier handler returned true. With no handler, the result is false.
    for (auto it = range.first; it != range.second; ++it) handled |= it->second->handle(response);
    return handled;
}
