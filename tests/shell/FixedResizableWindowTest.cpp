// The fixed-aspect window under Xvfb: snapping of real resizes, setSize at a UI scale,
// F11 full screen on and off, F12 cursor lock, and the keyboard grab.

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <atomic>

#include "ShellTestSupport.h"
#include "shell/FixedResizableWindow.h"
#include "platform/KeyboardGrab.h"

using namespace shelltest;

namespace {

// Counts key presses and lock-key calls, and records the base's key verdict and the last focus
// value, so the tests can observe on the script thread what the main thread's callbacks did.
// ownCursorLock decides what onCursorLockKey reports back to the base class.
class TestFixedWindow : public FixedResizableWindow {
public:
    void Command(int) override {}
    // The base handler runs first, so lastHandled holds its verdict. Only presses are counted, so
    // releases do not move the count that the F12 test waits on.
    bool onKey(GLFWwindow* w, int key, int scancode, int action, int mods) override {
        const bool handled = FixedResizableWindow::onKey(w, key, scancode, action, mods);
        if (action == GLFW_PRESS) {
            keys++;
            lastHandled = handled;
        }
        return handled;
    }
    // The F12 test expects the base to leave the cursor mode alone when this returns true, while
    // still counting the key as handled.
    bool onCursorLockKey() override {
        cursorLockKeys++;
        return ownCursorLock;
    }
    // Focus is recorded before it is forwarded, so the grab test can wait for lastFocus == 1
    // before it enables the hook.
    void onFocus(GLFWwindow* w, int focused) override {
        lastFocus = focused;
        FixedResizableWindow::onFocus(w, focused);
    }
    // These are atomics because the main thread's callbacks write them while the script thread
    // polls them.
    std::atomic<int> keys{0}, cursorLockKeys{0}, lastFocus{-1};
    std::atomic<bool> lastHandled{false};
    bool ownCursorLock = false;
};

struct WindowState {
    int x, y, w, h;
};

// GLFW window queries must run on the main thread, so the read is handed to it through onMain.
WindowState stateOf(GLFWAppWindow& window) {
    return onMain<WindowState>([&] {
        WindowState s{};
        glfwGetWindowPos(window.getWindow(), &s.x, &s.y);
        glfwGetWindowSize(window.getWindow(), &s.w, &s.h);
        return s;
    });
}

// Waits until the window reports the size (resizes arrive through X events).
bool waitForSize(GLFWAppWindow& window, int w, int h) {
    return x11test::waitUntil([&] {
        const WindowState s = stateOf(window);
        return s.w == w && s.h == h;
    });
}

}  // namespace

// 1100x700 is expected to snap to 1024x768, and 1366x770 to 1366x768, so snapping can change both
// width and height.
TEST(FixedResizableWindow, ResizesSnapToTheNearestAllowedSize) {
    TestFixedWindow window;
    ASSERT_TRUE(window.create(1280, 720, "snap", true, true));
    runWithScript(&window, [&] {
        onMain<int>([&] {
            glfwSetWindowSize(window.getWindow(), 1100, 700);
            return 0;
        });
        EXPECT_TRUE(waitForSize(window, 1024, 768));
        EXPECT_EQ(window.pixelWidth(), 1024);
        EXPECT_EQ(window.pixelHeight(), 768);
        onMain<int>([&] {
            glfwSetWindowSize(window.getWindow(), 1366, 770);
            return 0;
        });
        EXPECT_TRUE(waitForSize(window, 1366, 768));
    });
}

TEST(FixedResizableWindow, SetSizeUsesTheUiScale) {
    // The scale is 1.25, so the logical 1280x720 passed to setSize should reach X as 1600x900
    // pixels.
    ScopedUiScale scale(1.25f);
    TestFixedWindow window;
    ASSERT_TRUE(window.create(1024, 576, "setSize", true, true));
    runWithScript(&window, [&] {
        onMain<int>([&] {
            window.setSize(1280, 720);
            return 0;
        });
        EXPECT_TRUE(waitForSize(window, 1600, 900));
        // The pause gives a second snap, if one came from the resize event, time to land before
        // the width is read again.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(stateOf(window).w, 1600) << "an allowed size is not snapped again";
        int lw = 0, lh = 0;
        // The logical size is recovered from the pixels: 1600 / 1.25 = 1280 and 900 / 1.25 = 720.
        window.getLogicalSize(lw, lh);
        EXPECT_EQ(lw, 1280);
        EXPECT_EQ(lh, 720);
    });
}

TEST(FixedResizableWindow, F11TogglesBorderlessFullScreenAndBack) {
    x11test::Connection x;
    TestFixedWindow window;
    ASSERT_TRUE(window.create(1280, 720, "fullscreen", true, true));
    const unsigned long id = glfwGetX11Window(window.getWindow());
    runWithScript(&window, [&] {
        // The windowed geometry is kept so the second F11 can be checked to restore both the
        // position and the size.
        const WindowState before = stateOf(window);
        x11test::sendKey(x.get(), id, XK_F11);
        // 1920x1080 is the screen size expected under Xvfb; full screen also moves the window to
        // 0,0.
        EXPECT_TRUE(waitForSize(window, 1920, 1080));
        EXPECT_TRUE(x11test::waitUntil([&] {
            const WindowState s = stateOf(window);
            return s.x == 0 && s.y == 0;
        }));
        EXPECT_TRUE(window.isFullscreen());
        EXPECT_TRUE(window.lastHandled.load());
        EXPECT_FALSE(onMain<bool>([&] { return glfwGetWindowAttrib(window.getWindow(), GLFW_DECORATED) == GLFW_TRUE; }));

        x11test::sendKey(x.get(), id, XK_F11);
        EXPECT_TRUE(waitForSize(window, before.w, before.h));
        EXPECT_TRUE(x11test::waitUntil([&] {
            const WindowState s = stateOf(window);
            return s.x == before.x && s.y == before.y;
        }));
        EXPECT_FALSE(window.isFullscreen());
        EXPECT_TRUE(onMain<bool>([&] { return glfwGetWindowAttrib(window.getWindow(), GLFW_DECORATED) == GLFW_TRUE; }));
    });
}

// Four presses in turn. The first locks the cursor (disabled), the second unlocks it, the third is
// claimed by the subclass and leaves the mode normal, and the fourth, with hot keys off, never
// reaches onCursorLockKey.
TEST(FixedResizableWindow, F12TogglesTheCursorLockUnlessTheSubclassHandlesIt) {
    x11test::Connection x;
    TestFixedWindow window;
    ASSERT_TRUE(window.create(1280, 720, "cursor", true, true));
    const unsigned long id = glfwGetX11Window(window.getWindow());
    auto cursorMode = [&] { return onMain<int>([&] { return glfwGetInputMode(window.getWindow(), GLFW_CURSOR); }); };
    runWithScript(&window, [&] {
        x11test::sendKey(x.get(), id, XK_F12);
        EXPECT_TRUE(x11test::waitUntil([&] { return window.cursorLockKeys.load() == 1; }));
        EXPECT_EQ(cursorMode(), GLFW_CURSOR_DISABLED);
        EXPECT_TRUE(window.isCursorLocked());

        x11test::sendKey(x.get(), id, XK_F12);
        EXPECT_TRUE(x11test::waitUntil([&] { return window.cursorLockKeys.load() == 2; }));
        EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);

        window.ownCursorLock = true;
        x11test::sendKey(x.get(), id, XK_F12);
        EXPECT_TRUE(x11test::waitUntil([&] { return window.cursorLockKeys.load() == 3; }));
        EXPECT_EQ(cursorMode(), GLFW_CURSOR_NORMAL);
        EXPECT_TRUE(window.lastHandled.load()) << "F12 is consumed either way";

        onMain<int>([&] {
            window.setHotKeysEnabled(false);
            return 0;
        });
        x11test::sendKey(x.get(), id, XK_F12);
        // The wait is on keys, which counts every press, because cursorLockKeys must stay at 3.
        EXPECT_TRUE(x11test::waitUntil([&] { return window.keys.load() == 4; }));
        EXPECT_EQ(window.cursorLockKeys.load(), 3);
    });
}

TEST(FixedResizableWindow, TheKeyboardIsReallyGrabbedWhileEnabledAndFocused) {
    x11test::Connection other;
    TestFixedWindow window;
    ASSERT_TRUE(window.create(1024, 576, "grab", true, true));
    runWithScript(&window, [&] {
        auto otherCanGrab = [&] {
            // A second client's grab fails while another client holds the keyboard. A successful
            // probe is released at once, so the probe itself never blocks the window's grab.
            const int r = XGrabKeyboard(other.get(), DefaultRootWindow(other.get()), True, GrabModeAsync,
                                        GrabModeAsync, CurrentTime);
            if (r == GrabSuccess) XUngrabKeyboard(other.get(), CurrentTime);
            XSync(other.get(), False);
            return r == GrabSuccess;
        };
        // The window is focused once it is viewable, which reaches it as a focus-out (from
        // the pointer's focus) and then a focus-in while the script already runs; the grab
        // is checked once the window holds the input focus and has been told so.
        const Window id = glfwGetX11Window(window.getWindow());
        ASSERT_TRUE(x11test::waitUntil([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(other.get(), &focus, &revert);
            if (focus != id) {
                XWindowAttributes a;
                // X rejects focus on a window that is not yet viewable, so focus is set only after
                // the map has completed.
                if (XGetWindowAttributes(other.get(), id, &a) && a.map_state == IsViewable)
                    XSetInputFocus(other.get(), id, RevertToParent, CurrentTime);
                XSync(other.get(), False);
                return false;
            }
            return window.lastFocus.load() == 1;
        }));
        onMain<int>([&] {
            window.setKeyboardHookEnabled(true);
            return 0;
        });
        EXPECT_TRUE(window.isKeyboardHookInstalled());
        EXPECT_FALSE(otherCanGrab());
        onMain<int>([&] {
            // Calling onFocus with 0 directly imitates a focus loss without X, and the hook must
            // then be removed so the other client can grab again.
            window.onFocus(window.getWindow(), 0);
            return 0;
        });
        EXPECT_FALSE(window.isKeyboardHookInstalled());
        EXPECT_TRUE(otherCanGrab());
    });
}

// The environment is registered after gtest has parsed its flags; gtest owns it and deletes it at
// exit.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlfwEnvironment());
    return RUN_ALL_TESTS();
}
