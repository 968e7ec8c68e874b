#pragma once
// What the in-stream screen's tests play: the stand-in RTSP server with the test fixture
// behind Digest authentication and no sound, and the stand-in streamer's session script
// that hands the player its address and credentials.

#include <string>
#include <utility>
#include <vector>

#include "StubRtspServer.h"
#include "input-lib/InputClient.pb.h"
#include "stubstreamer/StubStreamer.h"

namespace standin {

constexpr int kServerDBId = 7;

inline nimbrosta::StubRtspServerOptions rtspOptions(int fps) {
    nimbrosta::StubRtspServerOptions o;
    o.h264File = std::string(NIMBROSTA_SOURCE_DIR) + "/tests/rtspclient/fixtures/testsrc-160x120.h264";
    o.fps = fps;
    o.auth = nimbrosta::StubRtspServerOptions::Auth::Digest;
    o.user = "tmp-user";
    o.password = "tmp-pass";
    o.audio = false;
    return o;
}

// The session of a streamer whose stream plays from the RTSP server on rtspPort, with the
// relative-mouse variable and the definitions given.
inline StubSessionScript script(int rtspPort, std::vector<InputClient::VariableEvent> definitions) {
    StubSessionScript s;
    s.serverDBId = kServerDBId;
    s.urlPortAndPostfix = ":" + std::to_string(rtspPort) + "/stream";
    s.user = "tmp-user";
    s.password = "tmp-pass";
    s.definitions = {StubStreamer::int32Definition("System.MouseStatus", 0, 1, kServerDBId)};
    for (auto& d : definitions) s.definitions.push_back(std::move(d));
    return s;
}

}  // namespace standin
