// Gamepad states on their way to the stand-in streamer as joystick state requests.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <cstdio>
#include <map>
#include <memory>

#include "ScriptedJoystickSource.h"
#include "StreamTestSupport.h"
#include "TestSupport.h"
#include "input-lib/InputClient.pb.h"
#include "stream/session/CommonAPI.h"
#include "stream/gamepad/GlfwJoystickSource.h"
#include "stream/gamepad/InterfaceJoystickInputDevice.h"
#include "stream/gamepad/JoystickManager.h"
#include "stream/session/SimpleInputInterface.h"
#include "stream/gamepad/UIJoystickDevice.h"
#include "stubstreamer/StubStreamer.h"

using InputClient::Request;
using Bodies = std::vector<std::vector<int>>;

namespace {

// JOYSTICK_STATE_V2 for joystick 1 with the neutral state.
const std::vector<int> kNeutral = {0x08, 0x1B, 0x82, 0x03, 0x18, 0x08, 0x01, 0x18, 0x80, 0x81, 0x82, 0x84, 0x88,
                                   0x90, 0xA0, 0xC0, 0x80, 0x01, 0x20, 0x80, 0x81, 0x82, 0x80, 0x80, 0x90, 0xA0,
                                   0xC0, 0x80, 0x01};
// ... with axis 0 at 192 (axises1 0x80808080808080C0); no buttons field.
const std::vector<int> kStickRight = {0x08, 0x1B, 0x82, 0x03, 0x18, 0x08, 0x01, 0x18, 0xC0, 0x81, 0x82, 0x84, 0x88,
                                      0x90, 0xA0, 0xC0, 0x80, 0x01, 0x20, 0x80, 0x81, 0x82, 0x80, 0x80, 0x90, 0xA0,
                                      0xC0, 0x80, 0x01};
// ... and button bit 0.
const std::vector<int> kStickRightButton0 = {0x08, 0x1B, 0x82, 0x03, 0x1A, 0x08, 0x01, 0x10, 0x01, 0x18, 0xC0,
                                             0x81, 0x82, 0x84, 0x88, 0x90, 0xA0, 0xC0, 0x80, 0x01, 0x20, 0x80,
                                             0x81, 0x82, 0x80, 0x80, 0x90, 0xA0, 0xC0, 0x80, 0x01};
// Every axis byte 255 and every button.
const std::vector<int> kAllPressed = {0x08, 0x1B, 0x82, 0x03, 0x23, 0x08, 0x01, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0x01, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0x01};

// A session connected to the stand-in streamer.
struct Wire {
    // Members are built in declaration order, so stub, app and factory all exist before session
    // takes the addresses of app and factory. The stub is scripted before the client connects, and
    // it listens on its own port.
    Wire() : session(&app, &factory) {
        stub.scriptStandardSession();
        session.SetupConnectionAndStartStream("127.0.0.1", stub.port(), "t", "en", false);
        // This waits for the client app variables before any test sends input. It is an EXPECT, so
        // a timeout is recorded but the Wire is still built.
        EXPECT_TRUE(app.waitFor(kClientAppVariablesReady));
    }
    // The joystick state requests an action sends, in order.
    std::vector<ReceivedFrame> joystickFrames(const std::function<void()>& action) {
        // Frames already received are skipped, so only what this action causes is examined.
        const std::size_t before = stub.frameCount();
        action();
        // The log request is sent after the action on the same session. Seeing it arrive is the
        // sign that the action's requests have all been received.
        session.commonAPI().LogString("end");  // marks the end of what the action sent
        // If nothing arrives within five seconds, the failure is recorded and whatever frames came
        // in so far are still returned.
        EXPECT_TRUE(stub.waitUntil(
            [&] {
                auto f = stub.frames();
                // Requiring more frames than before stops the marker of an earlier call, which may
                // still be the last frame, from ending the wait at once.
                return f.size() > before && f.back().type() == Request::LOG_STRING && f.back().request.logmessage() == "end";
            },
            std::chrono::seconds(5)));
        std::vector<ReceivedFrame> out;
        // A fresh copy is taken after the wait. Filtering from index `before` keeps only joystick
        // state requests and drops the marker and any other traffic.
        auto frames = stub.frames();
        for (std::size_t i = before; i < frames.size(); ++i)
            if (frames[i].type() == Request::JOYSTICK_STATE_V2) out.push_back(frames[i]);
        return out;
    }
    // The same, as the bytes of their bodies.
    Bodies joystickStates(const std::function<void()>& action) {
        Bodies out;
        // Only the body bytes are kept, so whole states can be compared with the byte tables
        // above.
        for (const ReceivedFrame& f : joystickFrames(action)) out.push_back(bytesOf(f.body));
        return out;
    }
    // The stub is declared first, so it is constructed before the session that connects to it and
    // destroyed after it.
    StubStreamer stub;
    RecordingApp app;
    FakePlayerFactory factory;
    SimpleInputInterface session;
};

// Does with each joystick what the in-stream screen does.
class StreamScreen : public IJoystickManagerEventListener {
public:
    // The screen registers itself as the manager's event listener. folder is built from dir, which
    // is declared just before it, so the file path exists when the body hands it to the manager.
    StreamScreen(SimpleInputInterface& s, IJoystickSource& source) : session(s), manager(this, &source) {
        manager.setFilePath(folder);
    }
    ~StreamScreen() override {
        // Every device still in the map is detached from the session before the map destroys it.
        for (auto& d : devices) d.second->setNotifier(nullptr);
    }
    void onDeviceAdded(int id) override {
        // The second argument is the joystick id that states are sent with. Every device made here
        // goes out as joystick 1, matching the byte tables.
        auto device = std::make_unique<InterfaceJoystickInputDevice>(0, 1);
        // Attaching the device to the session is what raises joystickListenerCount. The manager
        // only gets a raw pointer, and the map keeps ownership.
        device->setNotifier(&session);
        manager.setInputDevice(id, device.get());
        devices[id] = std::move(device);
    }
    void onDeviceRemoved(int id) override {
        // The manager drops its pointer before the map deletes the device, so it never holds a
        // dangling one.
        manager.setInputDevice(id, nullptr);
        devices.erase(id);
    }
    SimpleInputInterface& session;
    testsupport::TempDir dir;
    std::string folder = dir.file("joysticks.ini");
    JoystickManager manager;
    std::map<int, std::unique_ptr<InterfaceJoystickInputDevice>> devices;
};

TEST(JoystickManager, StatesReachTheStreamerOnlyWhenTheyChange) {
    Wire w;
    ScriptedJoystickSource source;
    // The scripted pad has 14 buttons and 8 axes.
    source.plug(0, "Pad", 14, 8);
    StreamScreen screen(w.session, source);
    UIJoystickDevice form;
    ASSERT_TRUE(screen.manager.scanDevices());
    ASSERT_EQ(screen.devices.size(), 1u);
    // onDeviceAdded has attached exactly one device to the session.
    EXPECT_EQ(w.session.joystickListenerCount(), 1u);

    auto poll3 = [&] {
        for (int i = 0; i < 3; ++i) screen.manager.poll();
    };
    // With no monitor yet and nothing moved, three polls send no state.
    EXPECT_EQ(w.joystickStates(poll3), Bodies{});  // nothing moved yet
    // The form gets the same states as the stream. It is checked once the controls are back at
    // rest.
    screen.manager.setMonitorDevice(&form);
    // Triggers go out at rest (0) although nothing has touched them.
    EXPECT_EQ(w.joystickStates([&] { source.setAxis(0, 0, 0.5f); poll3(); }), Bodies{kStickRight});
    EXPECT_EQ(w.joystickStates(poll3), Bodies{});  // held still
    // Physical button 0 maps to bit 0, so only the buttons field is added to the previous state.
    EXPECT_EQ(w.joystickStates([&] { source.setButton(0, 0, true); poll3(); }), Bodies{kStickRightButton0});
    // A control without a handler changes the reading but not the state.
    EXPECT_EQ(w.joystickStates([&] { source.setAxis(0, 7, 1.0f); poll3(); }), Bodies{});
    // Two controls changed before the polls produce a single state, back to neutral.
    EXPECT_EQ(w.joystickStates([&] { source.setButton(0, 0, false); source.setAxis(0, 0, 0.0f); poll3(); }),
              Bodies{kNeutral});
    EXPECT_TRUE(form.takeChanged());
    EXPECT_EQ(form.shownState(), GamepadState::neutral());

    source.unplug(0);
    // scanDevices returns false once no joystick is present. The removal callback erases the
    // device, and destroying it detaches it from the session.
    EXPECT_FALSE(screen.manager.scanDevices());
    EXPECT_TRUE(screen.devices.empty());
    EXPECT_EQ(w.session.joystickListenerCount(), 0u);
    EXPECT_EQ(w.joystickStates(poll3), Bodies{});
}

// One recognised gamepad, id 0, behind the GLFW calls: its state is what GLFW's gamepad
// API would report (sticks -1 up and left, triggers -1 at rest).
struct ScriptedGlfwPad {
    // The lambdas in calls() capture nothing, so they reach the scripted state through this
    // function-local static. Because it outlives each test, the test resets it before use.
    static GLFWgamepadstate& state() {
        static GLFWgamepadstate s{};
        return s;
    }
    static GlfwJoystickSource::Calls calls() {
        // Each lambda answers only for id 0. The gamepad-state call copies the scripted state. The
        // raw axis and button calls use the comma operator to set their count to 0 and return
        // nullptr.
        return {[](int id) { return id == 0 ? GLFW_TRUE : GLFW_FALSE; },
                [](int id) { return id == 0 ? "Scripted Pad" : nullptr; },
                [](int id) { return id == 0 ? GLFW_TRUE : GLFW_FALSE; },
                [](int id, GLFWgamepadstate* out) {
                    if (id != 0) return GLFW_FALSE;
                    *out = state();
                    return GLFW_TRUE;
                },
                [](int, int* count) -> const float* { return *count = 0, nullptr; },
                [](int, int* count) -> const unsigned char* { return *count = 0, nullptr; }};
    }
};

TEST(GlfwJoystickSource, StickDirectionsReachTheStreamerAsTheDefaultMappingMeansThem) {
    // Triggers are set to -1 because that is GLFW's rest value; a zeroed state would read as
    // half-pulled triggers.
    ScriptedGlfwPad::state() = GLFWgamepadstate{};
    ScriptedGlfwPad::state().axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER] = -1.0f;
    ScriptedGlfwPad::state().axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = -1.0f;
    GlfwJoystickSource source(ScriptedGlfwPad::calls());
    Wire w;
    StreamScreen screen(w.session, source);
    ASSERT_TRUE(screen.manager.scanDevices());

    // Sticks as GLFW reports them, and the axis bytes the streamer must get: left X, left Y,
    // right X, right Y (targets 0, 1, 3, 4). Up is 0, down 255, centre 128, right 255.
    struct Case {
        const char* what;
        float leftX, leftY, rightX, rightY;
        int bytes[4];
    };
    // Worked example for half up: -0.5 lies halfway between up (0) and centre (128), so the byte
    // is 64.
    const Case cases[] = {
        {"left stick up", 0, -1, 0, 0, {128, 0, 128, 128}},
        {"left stick down", 0, 1, 0, 0, {128, 255, 128, 128}},
        {"left stick half up", 0, -0.5f, 0, 0, {128, 64, 128, 128}},
        {"right stick up", 0, 0, 0, -1, {128, 128, 128, 0}},
        {"right stick down", 0, 0, 0, 1, {128, 128, 128, 255}},
        {"both sticks right", 1, 0, 1, 0, {255, 128, 255, 128}},
        {"left stick left, right stick up", -1, 0, 0, -1, {0, 128, 128, 0}},
    };
    for (const Case& c : cases) {
        GLFWgamepadstate& pad = ScriptedGlfwPad::state();
        pad.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = c.leftX;
        pad.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = c.leftY;
        pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_X] = c.rightX;
        pad.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y] = c.rightY;
        // Each case differs from the one before in at least one stick, so exactly one poll yields
        // exactly one state.
        const auto frames = w.joystickFrames([&] { screen.manager.poll(); });
        ASSERT_EQ(frames.size(), 1u) << c.what;
        const auto& state = frames[0].request.joystickstatev2();
        // Target n is byte n of the 64-bit axises1, counting from the least significant byte. For
        // example, target 4 is (axises1 >> 32) & 0xFF.
        const auto byteOf = [&](int target) { return static_cast<int>((state.axises1() >> (8 * target)) & 0xFF); };
        EXPECT_EQ(byteOf(0), c.bytes[0]) << c.what;
        EXPECT_EQ(byteOf(1), c.bytes[1]) << c.what;
        EXPECT_EQ(byteOf(3), c.bytes[2]) << c.what;
        EXPECT_EQ(byteOf(4), c.bytes[3]) << c.what;
        // Targets 10 and 11 are bytes 2 and 3 of axises2. The mask 0xFFFF0000 covers them, and
        // GLFW's -1 must come out as 0.
        EXPECT_EQ(state.axises2() & 0xFFFF0000u, 0u) << c.what << ": the triggers (10, 11) stay at rest";
    }
}

TEST(InterfaceJoystickInputDevice, ResetSendsRestOnceAndRefusedStatesAreOfferedAgain) {
    Wire w;
    InterfaceJoystickInputDevice device(0, 1);
    EXPECT_STREQ(device.getName(), "InterfaceJoystickInputDevice");

    // Without a session every state is refused and stays new.
    GamepadState moved = GamepadState::neutral();
    moved.axes[0] = 192;
    // With no notifier the state is refused and nothing is sent. The moved state is still
    // remembered as new.
    EXPECT_EQ(w.joystickStates([&] { EXPECT_FALSE(device.setState(moved)); }), Bodies{});
    EXPECT_FALSE(device.attached());
    device.setNotifier(&w.session);
    EXPECT_TRUE(device.attached());
    // Once attached, the state refused earlier is accepted and sent. Offering the same state again
    // returns false and sends nothing.
    EXPECT_EQ(w.joystickStates([&] {
                  EXPECT_TRUE(device.setState(moved));
                  EXPECT_FALSE(device.setState(moved));
              }),
              Bodies{kStickRight});

    // The first reset sends neutral once. The second finds the device already at rest and sends
    // nothing.
    EXPECT_EQ(w.joystickStates([&] { EXPECT_TRUE(device.reset(false)); }), Bodies{kNeutral});
    EXPECT_EQ(w.joystickStates([&] { EXPECT_FALSE(device.reset(false)); }), Bodies{});
    // reset(true) sends every axis and button pressed, then neutral, and leaves neutral as the
    // accepted state.
    EXPECT_EQ(w.joystickStates([&] { EXPECT_TRUE(device.reset(true)); }), (Bodies{kAllPressed, kNeutral}));
    EXPECT_EQ(device.acceptedState(), GamepadState::neutral());

    // Feedback is heard for the device's own joystick id (as a byte) while attached.
    std::uint32_t motors = 9;
    EXPECT_TRUE(device.getFeedback(motors));
    EXPECT_EQ(motors, 0u);
    // Feedback for id 2 is ignored. Only the device's own id 1 sets the motors.
    device.onFeedback(2, 77);
    device.onFeedback(1, 0x1234);
    device.getFeedback(motors);
    EXPECT_EQ(motors, 0x1234u);
    EXPECT_EQ(w.session.joystickListenerCount(), 1u);
    // Detaching clears the motor value to 0 and removes the session listener.
    device.setNotifier(nullptr);
    device.getFeedback(motors);
    EXPECT_EQ(motors, 0u);
    EXPECT_EQ(w.session.joystickListenerCount(), 0u);

    // 257 taken as a byte is 257 & 0xFF = 1, so feedback for id 1 reaches this device, which was
    // never attached.
    InterfaceJoystickInputDevice wide(0, 257);  // goes out as joystick 1
    wide.onFeedback(1, 5);
    wide.getFeedback(motors);
    EXPECT_EQ(motors, 5u);
    {
        // The inner scope lets the destructor run at the brace, which is what the count check
        // after it observes.
        InterfaceJoystickInputDevice shortLived(0, 1);
        shortLived.setNotifier(&w.session);
        EXPECT_EQ(w.session.joystickListenerCount(), 1u);
    }
    EXPECT_EQ(w.session.joystickListenerCount(), 0u);  // deleting detaches
}

TEST(UIJoystickDevice, ShowsStatesAndResetsToCentredSticks) {
    UIJoystickDevice form;
    EXPECT_STREQ(form.getName(), "UIJoystickDevice");
    std::uint32_t motors = 0;
    // A form has no motors, so it reports no feedback.
    EXPECT_FALSE(form.getFeedback(motors));
    EXPECT_FALSE(form.takeChanged());
    GamepadState s = GamepadState::neutral();
    s.buttons = 6;
    // setState returns true only for a state different from the one shown.
    EXPECT_TRUE(form.setState(s));
    EXPECT_FALSE(form.setState(s));
    // takeChanged reports a change once and then clears it.
    EXPECT_TRUE(form.takeChanged());
    EXPECT_FALSE(form.takeChanged());
    EXPECT_EQ(form.shownState(), s);
    EXPECT_TRUE(form.reset(false));
    // A default GamepadState filled with 128 differs from neutral(), whose triggers sit at 0.
    GamepadState centred;
    centred.axes.fill(128);
    EXPECT_EQ(form.shownState(), centred);  // the triggers too: a reset shows every axis centred
}

}  // namespace
