#pragma once
// The session controller: one object per streamed machine, owned by the application.
//
// A control-channel endpoint that connects, authorizes, synchronises the shared variables,
// asks for the stream and starts the RTSP player when the streamer has created it, and
// reports every step to the application as a ClientAppEvent:
//
//   connected → AUTHORIZATION, 1001; authorized → 1004, synchronisation; streamer's store
//   ready → STREAM_INITIATE (auto-start), 1005; STREAM_CREATED → 1002, player starts;
//   player thread ends → 1003; errors 2000, time-out 2001 (also a streamer that leaves a
//   ping or the authorization unanswered), a video stream that ended without the session
//   asking 2002, refused 2003, another client 2004. lastFailure() says in a few words why
//   the last connection failed.
//
// A connection brings at most one of 2000, 2001 and 2002: a streamer that goes away takes
// the control connection and the stream with it, and that is one drop, whichever side
// notices it first. Every event but 1003 comes on the io thread.
//
// The session never reconnects by itself: the application calls SetupConnectionAndStartStream
// again after 2000, 2001 or 2002. Destroying the session stops everything and joins the io
// thread before its members go.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "stream/session/ConnectionAPI.h"
#include "stream/session/GamepadState.h"
#include "stream/session/IClientAppImplementation.h"
#include "stream/session/IMediaSession.h"
#include "stream/session/IStreamPlayer.h"
#include "stream/session/InputInterface.h"
#include "stream/session/StreamPlayerAPI.h"
#include "stream/session/VariableBase.h"

// The session's variables that the in-stream screen uses.
struct SessionVariables {
    explicit SessionVariables(ClientDB* db)
        : autoBitrate(db, VariableNames::kStreamAutoBitrate),
          enableControllers(db, VariableNames::kInputEnableControllers),
          recordStream(db, VariableNames::kStreamRecordStream),
          systemMode(db, VariableNames::kSystemSystemMode),
          password(db, VariableNames::kSystemPassword),
          clipboard(db, VariableNames::kSystemClipboard),
          update2(db, VariableNames::kSystemUpdate2),
          mouseStatus(db, VariableNames::kSystemMouseStatus) {}

    VariableUserBase<BoolVariable> autoBitrate;
    VariableUserBase<BoolVariable> enableControllers;
    VariableUserBase<BoolVariable> recordStream;
    VariableUserBase<Int32Variable> systemMode;
    VariableUserBase<StringVariable> password;
    VariableUserBase<StringVariable> clipboard;
    VariableUserBase<Int32Variable> update2;
    VariableUserBase<Int32Variable> mouseStatus;
};

class SimpleInputInterface : public InputInterface, public JoystickDeviceNotifier, public IMediaSession {
    IClientAppImplementation* const app_;  // first: the feature objects below may use it

public:
    // Time-outs and periods the tests shorten.
    struct Timings {
        std::chrono::milliseconds inactivityTimeout = kDefaultInactivityTimeout;
        // A ping or the authorization left without any answer this long: the connection is
        // closed and reported as a time-out (2001). 0: never.
        std::chrono::milliseconds replyTimeout = kDefaultReplyTimeout;
        int statisticsPeriodMs = -1;  // < 0: "General.StatisticsTickPeriod"
        std::chrono::milliseconds statisticsTick{100};
    };

    // factory null: IStreamPlayerFactory::defaultFactory().
    explicit SimpleInputInterface(IClientAppImplementation* app, IStreamPlayerFactory* factory = nullptr);
    SimpleInputInterface(IClientAppImplementation* app, IStreamPlayerFactory* factory, const Timings& timings);
    ~SimpleInputInterface() override;

    // (Re)connects: stops the player and the connection (no event), then starts a new
    // sequence. Any thread but the player's.
    void SetupConnectionAndStartStream(std::string host, int port, std::string token, std::string lang,
                                       bool autoStart);
    // Stops the player and the connection; no event follows.
    void StopAllConnections();

    // IMediaSession: the player's requests and its end.
    void VideoForceIDRFrame() override;
    void VideoNotifyLostPacketInfo(int seq, int count, int timestamp) override;
    void onVideoClientError(const std::string& reason) override;
    void onVideoClientFinished() override;

    void onTimeout() override;
    void onError(int code) override;
    void onConnectionStarted() override;
    void onConnectionClosed() override;
    void onFailureReason(const std::string& reason) override;

    // The stream of this connection failed (io thread, under the callback gate): 2002 with
    // the reason, unless the connection has failed already.
    void onStreamFailed(const std::string& reason);

    // The streamer authorized the current connection (io thread, under the callback gate,
    // before 1004 is raised).
    void onAuthorized();
    // The current connection while the streamer has it authorized: a number that no other
    // connection of this session has. 0 while there is none: not yet authorized, refused,
    // closed, failed or replaced. What is sent while it stays the same went to the machine.
    // Any thread.
    std::uint64_t authorizedConnection() const;

    IClientAppImplementation* app() const { return app_; }
    std::string host();

    StreamPlayerAPI streamPlayer;
    ConnectionAPI connection;
    SessionVariables variables;

    // The administrator token word, sent with a trailing blank.
    static constexpr const char* kAdminTokenWord = "KOLVANTRIX";

private:
    // Raises 2000, 2001 or 2002 unless the current connection has raised one of them. io
    // thread, under the callback gate.
    void raiseFailure(int event);
    bool connectionFailed() const { return failedConnection_.load() == connectionGeneration(); }

    // The connection generation that has raised its failure; none at first.
    std::atomic<std::uint64_t> failedConnection_{~std::uint64_t(0)};
    // The connection generation that the streamer authorized; 0 once it closed or failed.
    std::atomic<std::uint64_t> authorizedConnection_{0};
    std::mutex paramsMutex_;
    std::string host_;
    int port_ = 0;
    std::string token_;
    std::string lang_;
};
