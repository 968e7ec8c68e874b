/*
 * Builds the test rig behind StreamStateRig.h: a stub RTSP server and a scripted stub streamer,
 * with a player window whose in-stream screen connects straight to them. The constructor starts
 * the RTSP server first, because the streamer's session script needs its port. It then scripts the
 * streamer, removes the handlers named by the Hold, and points the window at the streamer.
 * releaseVariables and releaseStream restore those handlers and answer the last connection.
 * Helpers that touch the screen or the pads go through shelltest::onMain, and main gives the
 * process its temporary user folders before anything else runs.
 */
#include "StreamStateRig.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "core/ConfigStore.h"
#include "core/LanguageStore.h"
#include "platform/DynamicLibrary.h"
#include "player-ui/PlayerCommandIds.h"

using InputClient::Request;
using InputClient::Response;

namespace streamrig {

namespace {

const std::string kPlugins = NIMBROSTA_TEST_RENDER_PLUGIN_DIR;

// The user's folders of this test program: whatever the screen keeps for the user (the
// gamepad mappings) and whatever the toolkit caches stays in a temporary folder.
testsupport::TempDir& home() {
    // A function-local static, so every caller in the process shares one folder, created on first
    // use.
    static testsupport::TempDir dir;
    return dir;
}

}  // namespace

std::string userDataFolder() { return home().file("data"); }

void useTemporaryUserFolders() {
    // Each XDG variable gets its own subfolder, and overwrite=1 replaces whatever the environment
    // already held.
    for (const auto& [variable, name] : {std::pair<const char*, const char*>{"XDG_DATA_HOME", "data"},
                                         {"XDG_STATE_HOME", "state"},
                                         {"XDG_CONFIG_HOME", "config"},
                                         {"XDG_CACHE_HOME", "cache"}}) {
        // Created before it is named, so the screen and the toolkit can write there at once.
        std::filesystem::create_directories(home().file(name));
        setenv(variable, home().file(name).c_str(), 1);
    }
}

StreamStateTimings quietTimings() {
    StreamStateTimings t;
    t.slowWarningSeconds = 0;
    return t;
}

InputClient::VariableEvent boolDefinition(const std::string& name, bool value, int cookie) {
    InputClient::VariableValue v;
    v.set_boolvalue(value);
    // The cookie is passed on unchanged, and the owner id marks the variable as the streamer's.
    return StubStreamer::definition(name, v, cookie, kServerDBId);
}

InputClient::VariableEvent stringDefinition(const std::string& name, const std::string& value, int cookie) {
    InputClient::VariableValue v;
    v.set_stringvalue(value);
    return StubStreamer::definition(name, v, cookie, kServerDBId);
}

PlayerWindowState* StreamWindow::createScreen(int commandId) {
    // Only the in-stream screen is built here; every other command id builds what RecordingWindow
    // builds.
    if (commandId != kCommandStreamScreen) return RecordingWindow::createScreen(commandId);
    auto* screen = new StreamState(this, kCommandStreamScreen, timings, &pads);
    const DesktopInfo machine = clientState().getSelectedDesktop();
    screen->setConnection(machine.ip, machine.port, machine.streamerKey, "en");
    return screen;
}

StreamRig::StreamRig(const StreamStateTimings& timings, std::vector<InputClient::VariableEvent> definitions,
                     Hold hold) {
    window.timings = timings;
    rtspOptions = standin::rtspOptions(30);
    rtsp = std::make_unique<nimbrosta::StubRtspServer>(rtspOptions);
    started = rtsp->start();
    // If start() failed, started stays false and run() stops at its first assertion.
    script = standin::script(rtsp->port(), std::move(definitions));
    streamer.scriptStandardSession(script);
    // A request type whose handler is removed goes unanswered, which holds the session at that
    // point.
    if (hold == Hold::variables) {
        streamer.onRequest(Request::CLIENT_DB_CONNECTED_EVENT, nullptr);
        streamer.onRequest(Request::CLIENT_DB_READY_EVENT, nullptr);
    }
    if (hold == Hold::stream) streamer.onRequest(Request::STREAM_INITIATE, nullptr);
    // The guided tour of a first stream would come over the stream; it counts as seen.
    ConfigStore::instance().set<bool>("Tutorial.MenuFinished", true, false);
    // Connects last, so the streamer's handlers are in place before the first request arrives.
    window.connectDirect("127.0.0.1", streamer.port(), "token", "Windows");
}

void StreamRig::run(const std::function<void()>& script) {
    ASSERT_TRUE(started);
    ASSERT_TRUE(window.create(640, 360, "player", true, true));
    shelltest::runWithScript(&window, script);
}

void StreamRig::releaseVariables() {
    // Restores the handlers for any later connection; with no connection yet, that is all it does.
    streamer.scriptStandardSession(script);
    auto connection = streamer.lastConnection();
    if (!connection) return;
    StubStreamer::respondVariables(*connection, script);
    StubStreamer::respondReady(*connection, script);
}

void StreamRig::releaseStream() {
    streamer.scriptStandardSession(script);
    if (auto connection = streamer.lastConnection()) StubStreamer::respondStreamCreated(*connection, script);
}

void StreamRig::onPads(const std::function<void(ScriptedJoystickSource&)>& fn) {
    // onMain returns a value, so the call waits for fn, and the reference capture stays valid.
    shelltest::onMain<bool>([&] {
        fn(window.pads);
        return true;
    });
}

void StreamRig::command(int id) {
    ::postCommand(&window, id);
    settle();
}

void StreamRig::settle() {
    // An empty task queued behind earlier posts; once it has run, everything posted before it has
    // run too.
    shelltest::onMain<bool>([] { return true; });
}

bool StreamRig::waitForPictures() {
    // Reads false while the current screen is not an in-stream one, so it waits up to 20 s for
    // that too.
    return x11test::waitUntil([&] { return withScreen<bool>([](StreamState& s) { return s.firstPictureShown(); }); },
                              20000);
}

bool StreamRig::waitForFrames(int count) {
    // Counts from the draw count at the time of the call, not from zero.
    const int start = window.afterDraws.load();
    return x11test::waitUntil([&] { return window.afterDraws.load() >= start + count; }, 10000);
}

std::vector<InputClient::VariableValue> StreamRig::updatesOf(const std::string& name) const {
    std::vector<InputClient::VariableValue> values;
    for (const auto& f : streamer.requests(Request::CLIENT_DB_VARIABLE_EVENT)) {
        const auto& e = f.request.variableevent();
        // Skips any event that is not an UPDATE_REQUEST for this name; the value field holds a
        // serialized VariableValue.
        if (e.event() != InputClient::UPDATE_REQUEST || e.name().stringname() != name) continue;
        InputClient::VariableValue v;
        v.ParseFromString(e.value());
        values.push_back(v);
    }
    return values;
}

void StreamRig::machineChanges(const std::string& name, const InputClient::VariableValue& value) {
    Response change;
    change.set_type(Response::SERVER_DB_VARIABLE_EVENT);
    auto* e = change.mutable_variableevent();
    e->mutable_name()->set_stringname(name);
    e->set_value(value.SerializeAsString());
    e->set_event(InputClient::UPDATE_ACCEPTED);
    // Chains the cookies: the first change goes from 1000 to 1001, and the next from 1001 to 1002.
    e->set_oldcookie(machineCookie_);
    e->set_newcookie(++machineCookie_);
    e->set_owner(kServerDBId);
    // With no connection yet, the change is dropped.
    if (auto connection = streamer.lastConnection()) connection->respond(change);
}

std::vector<int> StreamRig::takeCommands(const std::vector<int>& ids) {
    std::vector<int> out;
    for (const std::string& entry : window.trace.take()) {
        // take() empties the trace, so entries not kept here are gone too; for "P:57", atoi reads
        // 57 from past the prefix.
        if (entry.rfind("P:", 0) != 0) continue;
        const int id = std::atoi(entry.c_str() + 2);
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) out.push_back(id);
    }
    return out;
}

}  // namespace streamrig

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread starts.
    streamrig::useTemporaryUserFolders();
    ::testing::AddGlobalTestEnvironment(new shelltest::GlfwEnvironment());
    // The counting plug-in stands in for the FFmpeg one.
    platform::setLibraryFolder(std::string(NIMBROSTA_TEST_RENDER_PLUGIN_DIR) + "/counting");
    // Loads the English texts before any test builds a screen that reads them.
    LanguageStore::instance().setFolder(NIMBROSTA_LIB_DIR);
    LanguageStore::instance().load("en");
    return RUN_ALL_TESTS();
}
