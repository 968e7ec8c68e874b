#pragma once
// The in-stream screen inside a real player window of this process under Xvfb, connected
// straight to the stand-in streamer and the stand-in RTSP server, drawing with the counting
// render plug-in and reading its gamepads from a scripted source. For the tests of the
// screen's periodic work (gamepads, the clipboard), which run with the periods a test gives.
//
// The window's main loop runs the screen's periodic work; the test drives it from a script
// thread: what touches the screen or the scripted pads runs on the main thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

// The peers first: X11's macros would spoil their headers.
#include "StandInStream.h"
#include "StubRtspServer.h"
#include "input-lib/InputClient.pb.h"
#include "stubstreamer/StubStreamer.h"

#include "../../shell/ShellTestSupport.h"
#include "../PlayerWindowTestSupport.h"
#include "ScriptedJoystickSource.h"
#include "player/stream/StreamState.h"

namespace streamrig {

constexpr int kServerDBId = standin::kServerDBId;

// The folder that stands for the user's data folder in these tests ($XDG_DATA_HOME): the
// screen keeps joysticks.ini in its "Nimbrosta" folder.
std::string userDataFolder();
// Points the user's folders ($XDG_DATA_HOME and the others) into a temporary folder that
// goes with the test program; main calls it before any thread starts.
void useTemporaryUserFolders();

// The screen's periods for a test: the product's, without the slow-connection warning
// (its dialog would come over whatever a test does once a loaded machine's round trips
// look slow).
StreamStateTimings quietTimings();

// A streamer-owned variable as the streamer announces it.
InputClient::VariableEvent boolDefinition(const std::string& name, bool value, int cookie);
InputClient::VariableEvent stringDefinition(const std::string& name, const std::string& value, int cookie);

// A player window whose in-stream screen runs with the given periods and reads its
// gamepads from pads.
class StreamWindow : public playertest::RecordingWindow {
public:
    StreamWindow() : RecordingWindow(false) {}
    StreamStateTimings timings;
    // Touched on the main thread only once the loop runs (StreamRig::onPads).
    ScriptedJoystickSource pads;

protected:
    PlayerWindowState* createScreen(int commandId) override;
};

// The streamer, its RTSP server and a player window connected straight to them.
class StreamRig {
public:
    // What the streamer holds back until the test releases it.
    enum class Hold {
        nothing,
        // Its variables (and with them the session's readiness) until releaseVariables().
        variables,
        // The stream until releaseStream(): the session is ready and no picture comes.
        stream,
    };
    // definitions: variables the streamer announces besides "System.MouseStatus".
    explicit StreamRig(const StreamStateTimings& timings, std::vector<InputClient::VariableEvent> definitions = {},
                       Hold hold = Hold::nothing);

    // Creates the window and runs its main loop while script runs on another thread.
    void run(const std::function<void()>& script);

    void releaseVariables();
    void releaseStream();

    // Runs fn with the current in-stream screen on the main thread under the window's locks
    // (T() without a screen).
    template <typename T>
    T withScreen(const std::function<T(StreamState&)>& fn) {
        return shelltest::onMain<T>([&] {
            std::lock_guard<std::recursive_mutex> gui(window.guiLock());
            std::shared_lock<RecursiveSharedMutex> state(window.stateMutex());
            auto* s = dynamic_cast<StreamState*>(window.currentState());
            return s ? fn(*s) : T();
        });
    }
    // Changes or reads the scripted pads on the main thread, between two of the screen's
    // periodic runs.
    void onPads(const std::function<void(ScriptedJoystickSource&)>& fn);
    // A window command as the overlay's widgets send it; it has been handled on return.
    void command(int id);
    // Returns once every message posted to the main loop before the call has run.
    void settle();

    bool waitForPictures();
    // Waits until the window has drawn count more frames.
    bool waitForFrames(int count);

    // The values the client asked the streamer to give a variable, in order (each the
    // serialized value).
    std::vector<InputClient::VariableValue> updatesOf(const std::string& name) const;
    // A change the machine makes to one of its variables, as its streamer announces it.
    void machineChanges(const std::string& name, const InputClient::VariableValue& value);
    // The commands the window has been offered since the last call (the popup manager's
    // view, in order), only those in ids.
    std::vector<int> takeCommands(const std::vector<int>& ids);

    bool started = false;
    StubSessionScript script;
    nimbrosta::StubRtspServerOptions rtspOptions;
    std::unique_ptr<nimbrosta::StubRtspServer> rtsp;
    StubStreamer streamer;
    StreamWindow window;

private:
    int machineCookie_ = 1000;
};

}  // namespace streamrig
