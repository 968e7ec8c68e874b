#pragma once
// What the media path (the RTSP wrapper and its sinks) needs of the stream session that
// owns it. The session controller implements it by forwarding to its video control
// requests and raising its own events; tests supply a recording fake.

#include <string>

class IMediaSession {
public:
    virtual ~IMediaSession() = default;
    // Asks the streamer for an IDR frame (VIDEO_FORCE_IDR_FRAME).
    virtual void VideoForceIDRFrame() = 0;
    // Reports a gap of lost video packets (VIDEO_NOTIFY_LOST_PACKET_INFO).
    virtual void VideoNotifyLostPacketInfo(int seq, int count, int timestamp) = 0;
    // The stream ended without the session asking for it (the server went, refused,
    // answered garbage or nothing, ended the stream, or the stream stalled): a failure the
    // application must hear of (application event 2002). Called on the client thread, right
    // before onVideoClientFinished, and never for a stop the session asked for.
    virtual void onVideoClientError(const std::string& reason) = 0;
    // The RTSP client thread has ended (raises application event 1003).
    virtual void onVideoClientFinished() = 0;
};
