#include "stream/session/SimpleInputInterface.h"

#include "core/LogLine.h"
#include "stream/session/ClientDBAPI.h"
#include "stream/session/VideoControlAPI.h"

SimpleInputInterface::SimpleInputInterface(IClientAppImplementation* app, IStreamPlayerFactory* factory)
    : SimpleInputInterface(app, factory, Timings()) {}

SimpleInputInterface::SimpleInputInterface(IClientAppImplementation* app, IStreamPlayerFactory* factory,
                                           const Timings& timings)
    : InputInterface(timings.inactivityTimeout, timings.replyTimeout),
      app_(app),
      streamPlayer(this, factory, timings.statisticsPeriodMs, timings.statisticsTick),
      connection(this),
      variables(&clientDBAPI().db()) {}

SimpleInputInterface::~SimpleInputInterface() {
    StopAllConnections();
    // No handler may run into the members below once they start to go.
    stopIoThread();
}

void SimpleInputInterface::SetupConnectionAndStartStream(std::string host, int port, std::string token,
                                                         std::string lang, bool autoStart) {
    // The token is a secret: the line shows its length instead.
    // Progress, not an error: every session and every reconnection starts here.
    LogLine(0, "SimpleInputInterface::SetupConnectionAndStartStream", 22).stream()
        << "connecting to: " << host << " " << port << " <token of " << token.size() << " characters>";
    StopAllConnections();
    connection.reset();
    streamPlayer.forget();
    {
        std::lock_guard<std::mutex> lock(paramsMutex_);
        host_ = host;
        port_ = port;
        token_ = std::move(token);
        lang_ = std::move(lang);
    }
    connection.setAutoStart(autoStart);
    InitiateConnection(host, port);
}

void SimpleInputInterface::StopAllConnections() {
    LogLine(0, "SimpleInputInterface::StopAllConnections", 35).stream() << "StopAllConnections";
    streamPlayer.stopPlayer();
    InputInterface::StopAllConnections();
}

std::string SimpleInputInterface::host() {
    std::lock_guard<std::mutex> lock(paramsMutex_);
    return host_;
}

void SimpleInputInterface::VideoForceIDRFrame() { videoControlAPI().VideoForceIDRFrame(); }

void SimpleInputInterface::VideoNotifyLostPacketInfo(int seq, int count, int timestamp) {
    videoControlAPI().VideoNotifyLostPacketInfo(seq, count, timestamp);
}

void SimpleInputInterface::onVideoClientError(const std::string& reason) {
    LogLine(50, "SimpleInputInterface::onVideoClientError", __LINE__).stream() << "media stream error: " << reason;
    // On the io thread like every event but 1003, so that an application may reconnect
    // from it; a report that finds its connection stopped or replaced is dropped.
    postToConnection([this, reason] { onStreamFailed(reason); });
}

void SimpleInputInterface::onStreamFailed(const std::string& reason) {
    onFailureReason("the video stream failed: " + reason);
    raiseFailure(kClientAppVideoConnectionError);
}

void SimpleInputInterface::onFailureReason(const std::string& reason) {
    // The reason of a failure already reported stays.
    if (!connectionFailed()) InputInterface::onFailureReason(reason);
}

void SimpleInputInterface::raiseFailure(int event) {
    if (connectionFailed()) return;
    failedConnection_.store(connectionGeneration());
    if (app_) app_->onEvent(event, nullptr);
}

void SimpleInputInterface::onVideoClientFinished() {
    if (app_) app_->onEvent(kClientAppVideoClientFinished, nullptr);
}

void SimpleInputInterface::onConnectionStarted() {
    std::string token, lang;
    {
        std::lock_guard<std::mutex> lock(paramsMutex_);
        token = token_;
        lang = lang_;
    }
    // The administrator word travels with one trailing blank, which the streamer expects.
    if (token == kAdminTokenWord) token += ' ';
    connection.Authorize(token, lang);
    if (app_) app_->onEvent(kClientAppConnected, nullptr);
}

void SimpleInputInterface::onAuthorized() { authorizedConnection_.store(connectionGeneration()); }

std::uint64_t SimpleInputInterface::authorizedConnection() const {
    // Connection generations start at 1: the first connection counts up from 0.
    const std::uint64_t authorized = authorizedConnection_.load();
    return authorized == connectionGeneration() ? authorized : 0;
}

void SimpleInputInterface::onConnectionClosed() {
    authorizedConnection_.store(0);
    connection.reset();
    streamPlayer.forget();
}

void SimpleInputInterface::onError(int) {
    authorizedConnection_.store(0);
    raiseFailure(kClientAppConnectionError);
}

void SimpleInputInterface::onTimeout() {
    authorizedConnection_.store(0);
    raiseFailure(kClientAppTimeout);
}
