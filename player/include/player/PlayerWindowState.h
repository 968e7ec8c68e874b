#pragma once
// The base of the player's screens (decoder benchmark, machine selection, in-stream). The
// window owns at most one current screen, which receives input, commands and frames, and
// at most one pending screen, which replaces it after the next drawn frame.
//
// Threads: the window makes a screen inside a command (main thread, or the render thread
// for the initial command) and enters, updates, leaves and deletes it on the render thread;
// its input and command operations run on the main thread. The window holds its screen lock
// shared around input, commands and update (so update runs while input arrives) and its
// GUI lock around everything but update, which takes the GUI lock itself where it touches
// widgets. Input operations return true when they took the event.

#include <mutex>

struct GLFWwindow;
class PlayerMainWindow;

class PlayerWindowState {
public:
    // commandId: the command that created the screen (kCommandBenchmarkScreen,
    // kCommandSelectionScreen or kCommandStreamScreen); the window looks its back command up
    // with it and re-issues it to restart the screen.
    PlayerWindowState(PlayerMainWindow* window, int commandId) : window_(window), commandId_(commandId) {}
    virtual ~PlayerWindowState() = default;

    PlayerWindowState(const PlayerWindowState&) = delete;
    PlayerWindowState& operator=(const PlayerWindowState&) = delete;

    // The screen becomes current; false aborts the switch (the screen is left and deleted).
    virtual bool enter() = 0;
    virtual void leave() = 0;
    // After every drawn frame, on the render thread. The window does not hold guiLock around
    // the call: the screen takes it around whatever touches widgets or state that input
    // shares, and draws outside it. The result is not used.
    virtual bool update(std::recursive_mutex& guiLock) = 0;
    // True makes the window drop the screen after the frame.
    virtual bool isFinished() = 0;

    // A window command the popup manager has seen; true ends its dispatch.
    virtual bool onCommand(int) { return false; }
    // Input the window's GUI did not take (GLFW values; window coordinates).
    virtual bool onCursorPos(GLFWwindow*, double, double) { return false; }
    virtual bool onMouseButton(GLFWwindow*, int, int, int) { return false; }
    virtual bool onScroll(GLFWwindow*, double, double) { return false; }
    virtual bool onKey(GLFWwindow*, int, int, int, int) { return false; }
    virtual bool onChar(GLFWwindow*, unsigned) { return false; }
    // The release of a key or a mouse button that the window or its GUI took (a dialog's
    // focus, a widget under the pointer). A screen that passed the press on somewhere ends
    // it there too.
    virtual void onKeyReleaseTaken(int /*key*/) {}
    virtual void onMouseButtonReleaseTaken(int /*button*/) {}
    virtual void onFocus(GLFWwindow*, int) {}
    // The close button; false keeps the window open.
    virtual bool onClose(GLFWwindow*) { return true; }

    PlayerMainWindow* window() const { return window_; }
    int commandId() const { return commandId_; }

protected:
    PlayerMainWindow* window_;
    int commandId_;
};
