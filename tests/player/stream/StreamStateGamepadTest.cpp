// The in-stream screen's gamepads, in a player window of this process against the stand-in
// streamer, with scripted pads: gamepads are looked for from the first picture on and
// polled while one is plugged in, the machine hears whether controllers are in use, and
// the setup form's commands teach a mapping (the two parts of a stick one after the
// other) that is saved and then shapes what reaches the machine.

#include "StreamStateRig.h"

#include <array>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "player-ui/PlayerCommandIds.h"
#include "player-ui/menu/GamepadSetupForm.h"
#include "player-ui/menu/Menu.h"
#include "stream/gamepad/JoystickManager.h"

using InputClient::Request;
using streamrig::StreamRig;

namespace {

// Gamepads looked for every detectMs and read every pollMs.
StreamStateTimings gamepadTimings(int detectMs, int pollMs) {
    StreamStateTimings t = streamrig::quietTimings();
    t.detectGamepadsPeriodMs = detectMs;
    t.pollGamepadsPeriodMs = pollMs;
    return t;
}

// What "Input.EnableControllers" was asked to become, in order.
std::vector<bool> controllerSwitches(const StreamRig& rig) {
    std::vector<bool> out;
    for (const auto& v : rig.updatesOf("Input.EnableControllers")) out.push_back(v.boolvalue());
    return out;
}

// A gamepad state as the streamer received it.
struct PadState {
    std::uint32_t joystick = 0;
    std::uint64_t buttons = 0;
    std::array<int, 16> axes{};
};

std::vector<PadState> padStates(const StreamRig& rig) {
    std::vector<PadState> out;
    for (const auto& f : rig.streamer.requests(Request::JOYSTICK_STATE_V2)) {
        const auto& s = f.request.joystickstatev2();
        PadState p;
        p.joystick = s.joyid();
        p.buttons = s.buttons();
        for (int i = 0; i < 8; ++i) {
            p.axes[std::size_t(i)] = int((s.axises1() >> (8 * i)) & 0xFF);
            p.axes[std::size_t(i + 8)] = int((s.axises2() >> (8 * i)) & 0xFF);
        }
        out.push_back(p);
    }
    return out;
}

// Waits until the newest state the streamer received satisfies ok.
bool waitForPadState(const StreamRig& rig, const std::function<bool(const PadState&)>& ok) {
    return x11test::waitUntil(
        [&] {
            const std::vector<PadState> states = padStates(rig);
            return !states.empty() && ok(states.back());
        },
        10000);
}

std::string describe(const std::vector<bool>& switches) {
    std::string out;
    for (bool b : switches) out += b ? " on" : " off";
    return out.empty() ? " none" : out;
}

}  // namespace

// A pad plugged in before the first picture is found only once the picture shows; then
// each detection pass follows plugging in and out, polling runs while one pad is there, and
// "Input.EnableControllers" follows (off at the first picture, on with the first pad, off
// again with the last).
TEST(StreamState, GamepadsAreLookedForFromTheFirstPictureOnAndPolledWhileOneIsPluggedIn) {
    // The machine kept its controllers on from an earlier session.
    StreamRig rig(gamepadTimings(50, 10), {streamrig::boolDefinition("Input.EnableControllers", true, 2)},
                  StreamRig::Hold::stream);
    auto scans = [&] {
        int calls = 0;
        rig.onPads([&](ScriptedJoystickSource& pads) { calls = pads.presentCalls; });
        return calls / JoystickManager::kMaxJoysticks;
    };
    // Waits for a further detection pass: one that began after the call.
    auto nextScan = [&] {
        const int now = scans();
        return x11test::waitUntil([&] { return scans() >= now + 2; }, 10000);
    };
    auto periodicMessages = [&] {
        return shelltest::onMain<std::size_t>([] { return GLFWApp::instance().periodicMessages(); });
    };
    auto switchesAre = [&](const std::vector<bool>& expected) {
        return x11test::waitUntil([&] { return controllerSwitches(rig) == expected; }, 10000);
    };
    rig.run([&] {
        rig.onPads([](ScriptedJoystickSource& pads) { pads.plug(0, "Plug Pad", 12, 6); });
        // The session is ready and the screen draws its frames; no picture has come.
        ASSERT_TRUE(rig.streamer.waitForRequests(Request::STREAM_INITIATE, 1, std::chrono::seconds(20)));
        ASSERT_TRUE(rig.waitForFrames(5));
        rig.settle();
        rig.settle();
        EXPECT_EQ(scans(), 0) << "gamepads were looked for before the first picture";

        rig.releaseStream();
        ASSERT_TRUE(rig.waitForPictures());
        EXPECT_TRUE(switchesAre({false, true})) << describe(controllerSwitches(rig));
        // Polled: the pad's moves reach the machine as joystick 1, through the default mapping.
        rig.onPads([](ScriptedJoystickSource& pads) {
            pads.setAxis(0, 0, 1.0f);
            pads.setButton(0, 1, true);
        });
        EXPECT_TRUE(waitForPadState(rig, [](const PadState& s) {
            return s.joystick == 1 && s.axes[0] == 255 && s.axes[1] == 128 && s.buttons == 0b10;
        }));
        const std::size_t polling = periodicMessages();

        // A second pad comes, the first goes: the second is polled, controllers stay on.
        rig.onPads([](ScriptedJoystickSource& pads) { pads.plug(3, "Other Pad", 10, 4); });
        ASSERT_TRUE(nextScan());
        rig.onPads([](ScriptedJoystickSource& pads) { pads.unplug(0); });
        ASSERT_TRUE(nextScan());
        rig.onPads([](ScriptedJoystickSource& pads) { pads.setButton(3, 0, true); });
        EXPECT_TRUE(waitForPadState(rig, [](const PadState& s) { return s.buttons == 0b1 && s.axes[0] == 128; }));
        EXPECT_EQ(controllerSwitches(rig), (std::vector<bool>{false, true}));
        EXPECT_EQ(periodicMessages(), polling);

        // The last one goes: polling stops, controllers off.
        rig.onPads([](ScriptedJoystickSource& pads) { pads.unplug(3); });
        EXPECT_TRUE(switchesAre({false, true, false})) << describe(controllerSwitches(rig));
        EXPECT_TRUE(x11test::waitUntil([&] { return periodicMessages() == polling - 1; }, 10000))
            << periodicMessages() << " periodic messages, " << polling << " while polling";

        // Plugged in again: found, polled, on again.
        rig.onPads([](ScriptedJoystickSource& pads) { pads.plug(0, "Plug Pad", 12, 6); });
        EXPECT_TRUE(switchesAre({false, true, false, true})) << describe(controllerSwitches(rig));
        rig.onPads([](ScriptedJoystickSource& pads) { pads.setAxis(0, 0, -1.0f); });
        EXPECT_TRUE(waitForPadState(rig, [](const PadState& s) { return s.axes[0] == 0 && s.buttons == 0; }));
        EXPECT_EQ(periodicMessages(), polling);
    });
}

namespace {

// One control of a scripted pad (pad 0) and where it rests.
struct Control {
    bool axis;
    int index;
    float rest;
};
constexpr float kTriggerRest = -1.0f;

Control button(int index) { return {false, index, 0.0f}; }
Control axis(int index, float rest = 0.0f) { return {true, index, rest}; }

// The screen of a rig whose pad 0 ("Learning Pad") is read only when the test says so.
class Learning {
public:
    static constexpr const char* kSection = "Learning Pad-b16-a12";

    // Detection and polling each run once as the picture comes (finding the pad), and
    // then only through move().
    Learning() : rig(gamepadTimings(600000, 600000)) {}

    // The pad as plugged in before the stream: its triggers (axes 8 and 9) rest pulled back.
    void plug() {
        rig.onPads([](ScriptedJoystickSource& pads) {
            pads.plug(0, "Learning Pad", 16, 12);
            pads.setAxis(0, 8, kTriggerRest);
            pads.setAxis(0, 9, kTriggerRest);
        });
    }
    // The user moves a control; the screen reads the pad once.
    void move(const Control& c, float value) {
        rig.withScreen<bool>([&](StreamState& s) {
            if (c.axis) rig.window.pads.setAxis(0, c.index, value);
            else rig.window.pads.setButton(0, c.index, value != 0.0f);
            s.pollGamepads();
            return true;
        });
    }
    void letGo(const Control& c) { move(c, c.rest); }
    // The screen's learning commands posted since the last call (100, 101, 102), once they
    // have run.
    std::vector<int> posted() {
        rig.settle();
        return rig.takeCommands({kCommandGamepadDetectionEnded, kCommandLeftStickPart2, kCommandRightStickPart2});
    }
    // The handler text joysticks.ini holds for a control of the pad ("" when none).
    std::string saved(const std::string& key) const {
        boost::property_tree::ptree tree;
        try {
            boost::property_tree::read_ini(streamrig::userDataFolder() + "/Nimbrosta/joysticks.ini", tree);
        } catch (const boost::property_tree::ini_parser_error&) {
            return "";
        }
        return tree.get<std::string>(boost::property_tree::ptree::path_type(std::string(kSection) + "/" + key, '/'), "");
    }
    static std::string key(const Control& c) { return (c.axis ? "Axis" : "Button") + std::to_string(c.index); }

    StreamRig rig;
};

}  // namespace

// Each of the form's pictures sends its command (67 to 83); the screen starts the matching
// detection, the next control the user moves is learned for that part of the controller
// and saved, and the instructions close (100). A cancelled step (84) learns nothing. The
// learned mapping then shapes what reaches the machine and what the form lights.
TEST(StreamState, TheSetupFormsCommandsTeachAMappingThatIsSavedAndUsed) {
    Learning l;
    struct Step {
        const char* part;
        int command;
        Control control;
        float to;
        const char* handler;
    };
    const Step steps[] = {
        {"A", 67, button(15), 1, "B2B:0"},
        {"B", 68, button(14), 1, "B2B:1"},
        {"X", 69, button(13), 1, "B2B:2"},
        {"Y", 70, button(12), 1, "B2B:3"},
        {"left bumper", 71, button(11), 1, "B2B:4"},
        {"right bumper", 72, button(10), 1, "B2B:5"},
        {"left trigger", 73, axis(8, kTriggerRest), 1, "A2A:10:-1.00:0.00:1.00"},
        {"right trigger", 74, axis(9, kTriggerRest), 1, "A2A:11:-1.00:0.00:1.00"},
        {"start", 75, button(9), 1, "B2B:9"},
        {"left stick press", 76, button(8), 1, "B2B:10"},
        {"right stick press", 77, button(7), 1, "B2B:11"},
        // Pad directions from axes: the direction moved presses the part taught, the other
        // direction its opposite ("A22B:" button above +0.75, button below -0.75).
        {"pad up", 78, axis(10), -1, "A22B:13:12"},
        {"pad down", 79, axis(11), 1, "A22B:13:12"},
        {"pad left", 80, axis(0), -1, "A22B:15:14"},
        {"pad right", 81, axis(1), 1, "A22B:15:14"},
        {"back", 82, button(6), 1, "B2B:8"},
        {"guide", 83, button(5), 1, "B2B:17"},
    };
    auto formLights = [&](int index) {
        return l.rig.withScreen<bool>([&](StreamState& s) {
            auto* menu = dynamic_cast<Menu*>(s.menu());
            return menu && menu->isGamepadFormVisible() && menu->gamepadForm->button(index)->lit;
        });
    };
    l.rig.run([&] {
        l.plug();
        ASSERT_TRUE(l.rig.waitForPictures());
        // The pad was found by the detection that came with the picture.
        ASSERT_TRUE(x11test::waitUntil([&] { return controllerSwitches(l.rig) == std::vector<bool>{true}; }, 10000));
        l.rig.command(kCommandShowGamepadSetup);
        l.posted();

        for (const Step& step : steps) {
            SCOPED_TRACE(step.part);
            l.rig.command(step.command);
            l.move(step.control, step.to);
            EXPECT_EQ(l.posted(), std::vector<int>{kCommandGamepadDetectionEnded});
            EXPECT_EQ(l.saved(Learning::key(step.control)), step.handler);
            // Letting go, and then playing on, teaches nothing more.
            l.letGo(step.control);
            l.move(button(3), 1);
            l.letGo(button(3));
            EXPECT_TRUE(l.posted().empty());
        }

        // A step cancelled before the user moves anything learns nothing: button 4 keeps
        // its place (the left bumper's, bit 4).
        const std::string before = l.saved("Button4");
        l.rig.command(67);
        l.rig.command(kCommandGamepadDetectCancel);
        l.move(button(4), 1);
        EXPECT_TRUE(l.posted().empty());
        EXPECT_EQ(l.saved("Button4"), before);
        EXPECT_TRUE(waitForPadState(l.rig, [](const PadState& s) { return s.buttons == (1u << 4); }));
        l.letGo(button(4));

        // What was learned reaches the machine: A, the left trigger pulled, the pad up.
        l.move(button(15), 1);
        l.move(axis(8, kTriggerRest), 1);
        l.move(axis(10), -1);
        EXPECT_TRUE(waitForPadState(l.rig, [](const PadState& s) {
            return s.buttons == ((1u << 0) | (1u << 12)) && s.axes[10] == 255 && s.axes[11] == 0;
        }));
        // And lights the form's pictures of A and the pad up.
        EXPECT_TRUE(x11test::waitUntil([&] { return formLights(0) && formLights(12); }, 10000));

        // The form's close picture brings the menu back; the form sees no more states.
        l.rig.command(kCommandCloseGamepadSetup);
        EXPECT_TRUE(l.rig.withScreen<bool>([](StreamState& s) {
            auto* menu = dynamic_cast<Menu*>(s.menu());
            return menu && !menu->isGamepadFormVisible() && menu->isOpen();
        }));
        l.letGo(button(15));
        EXPECT_TRUE(l.rig.withScreen<bool>([](StreamState& s) {
            return dynamic_cast<Menu*>(s.menu())->gamepadForm->inputDevice().shownState().buttons & 1;
        })) << "the hidden form still takes the pad's states";
    });
}

// A stick is taught in two parts from one command: once its first axis is learned the
// screen goes on to the second by itself (101 for the left stick, 102 for the right) while
// the user lets go of the first, which is not taken for the second however it travels back.
TEST(StreamState, AStickIsTaughtInTwoPartsFromOneCommand) {
    Learning l;
    struct Stick {
        const char* name;
        int command;
        int part2;
        Control x, y;
        const char* xHandler;
        const char* yHandler;
    };
    const Stick sticks[] = {
        {"left", 65, kCommandLeftStickPart2, axis(6), axis(7), "A2A:0:-1.00:0.00:1.00", "A2A:1:1.00:0.00:-1.00"},
        {"right", 66, kCommandRightStickPart2, axis(2), axis(5), "A2A:3:-1.00:0.00:1.00", "A2A:4:1.00:0.00:-1.00"},
    };
    l.rig.run([&] {
        l.plug();
        ASSERT_TRUE(l.rig.waitForPictures());
        ASSERT_TRUE(x11test::waitUntil([&] { return controllerSwitches(l.rig) == std::vector<bool>{true}; }, 10000));
        l.posted();
        for (const Stick& stick : sticks) {
            SCOPED_TRACE(stick.name);
            l.rig.command(stick.command);
            // Flicked right: past the learning threshold between two reads, and on to the end.
            l.move(stick.x, 0.1f);
            EXPECT_TRUE(l.posted().empty());
            l.move(stick.x, 0.8f);
            EXPECT_EQ(l.posted(), (std::vector<int>{kCommandGamepadDetectionEnded, stick.part2}));
            EXPECT_EQ(l.saved(Learning::key(stick.x)), stick.xHandler);
            l.move(stick.x, 1.0f);
            // Back to the middle as a released stick springs back.
            for (float x : {0.9f, 0.6f, 0.2f, 0.0f})
                l.move(stick.x, x);
            EXPECT_TRUE(l.posted().empty()) << "the first axis was taken for the second part";
            EXPECT_EQ(l.saved(Learning::key(stick.x)), stick.xHandler);

            // Then pushed up (negative on this pad): the second part.
            l.move(stick.y, -0.9f);
            EXPECT_EQ(l.posted(), std::vector<int>{kCommandGamepadDetectionEnded});
            EXPECT_EQ(l.saved(Learning::key(stick.y)), stick.yHandler);
            l.letGo(stick.y);
            EXPECT_TRUE(l.posted().empty());
        }
        // Both sticks up and right reach the machine on their axes.
        for (const Control& c : {sticks[0].x, sticks[1].x})
            l.move(c, 1.0f);
        for (const Control& c : {sticks[0].y, sticks[1].y})
            l.move(c, -1.0f);
        EXPECT_TRUE(waitForPadState(l.rig, [](const PadState& s) {
            return s.axes[0] == 255 && s.axes[1] == 255 && s.axes[3] == 255 && s.axes[4] == 255;
        }));
    });
}
