// Arbitrary bytes as the text of joysticks.ini under the gamepad manager, in memory: found
// joysticks take their mappings from it, the mapped controls move, a mapping may be
// learned, and the text the manager would save is made. Whatever the text held, that
// saved text must parse, and a new manager loading it must save the same text again.
// (What happens to the file itself, kept as joysticks.ini.old when it does not parse, is
// the unit tests' part.)
//
// The first byte chooses the joysticks plugged in, the second whether and which control
// is learned; the rest is the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ScriptedJoystickSource.h"
#include "stream/gamepad/JoystickManager.h"

namespace {

struct Listener : IJoystickManagerEventListener {
    void onDeviceAdded(int) override {}
    void onDeviceRemoved(int) override {}
};
struct Callback : IJoystickEventDetectionCallback {
    void onDetectionResult(int, int) override {}
    void onDetectionStopped() override {}
};

struct PadType {
    const char* name;
    int buttons;
    int axes;
};
const PadType kPads[] = {
    {"Xbox 360 Controller", 14, 6}, {"Pad", 4, 4}, {"a]b[c=d;e#f.g", 2, 2}, {"", 1, 1},
};
constexpr int kPadTypes = 4;

void plugAll(ScriptedJoystickSource& source, std::uint8_t which) {
    for (int i = 0; i < kPadTypes; ++i)
        if (which & (1 << i)) source.plug(i, kPads[i].name, kPads[i].buttons, kPads[i].axes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size < 2) return 0;
    const std::uint8_t which = (data[0] & 0x0F) | 1;  // at least the first pad
    const std::uint8_t control = data[1];
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::string saved;
    {
        Listener listener;
        Callback callback;
        ScriptedJoystickSource source;
        JoystickManager manager(&listener, &source);
        manager.setFilePath("");  // in memory only
        plugAll(source, which);
        manager.scanDevices();
        manager.loadText(input);

        // Move every control of every pad, as the text maps them.
        for (float v : {1.0f, -0.5f}) {
            for (int i = 0; i < kPadTypes; ++i) {
                if (!(which & (1 << i))) continue;
                for (int a = 0; a < kPads[i].axes; ++a) source.setAxis(i, a, v);
                for (int b = 0; b < kPads[i].buttons; ++b) source.setButton(i, b, v > 0);
            }
            manager.poll();
        }
        if (control & 0x80) {
            // Learn one control of the first pad.
            manager.detectForAxis(control & 15, (control >> 4) & 7, &callback);
            if (control & 1) source.setButton(0, control % kPads[0].buttons, true);
            else source.setAxis(0, control % kPads[0].axes, 0.9f);
            manager.poll();
            manager.stopDetection();
        }
        if (!manager.savedText(input, saved)) return 0;  // not writable as an ini file: nothing saved
    }

    // The saved text parses, and loading and saving it again changes nothing.
    Listener listener;
    ScriptedJoystickSource source;
    JoystickManager manager(&listener, &source);
    manager.setFilePath("");
    plugAll(source, which);
    manager.scanDevices();
    if (!manager.loadText(saved)) std::abort();
    std::string again;
    if (!manager.savedText(saved, again) || again != saved) std::abort();
    return 0;
}
