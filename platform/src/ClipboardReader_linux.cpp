#include "platform/ClipboardReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <string>

#include "platform/ThreadName.h"
#include "platform/Thread.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Each read is made at a server time of its own, which its answer carries, so the late
// answer to a read that gave up is told apart from the one awaited. The reads also take
// turns over several properties of the reader's window: the text of a late answer mostly
// lands in a property that the awaited one does not use.
constexpr int kProperties = 16;

struct Atoms {
    Atom clipboard;
    Atom utf8;
    Atom incr;
    Atom time;
    Atom properties[kProperties];
};

Atoms internAtoms(Display* d) {
    Atoms a{};
    a.clipboard = XInternAtom(d, "CLIPBOARD", False);
    a.utf8 = XInternAtom(d, "UTF8_STRING", False);
    a.incr = XInternAtom(d, "INCR", False);
    a.time = XInternAtom(d, "NIMBROSTA_CLIPBOARD_TIME", False);
    for (int i = 0; i < kProperties; ++i) {
        const std::string name = "NIMBROSTA_CLIPBOARD_" + std::to_string(i);
        a.properties[i] = XInternAtom(d, name.c_str(), False);
    }
    return a;
}

// Waits until the display's next event that `match` accepts, up to the deadline; the events
// before it are dropped. False when none came in time.
template <typename Match>
bool nextEvent(Display* d, Clock::time_point deadline, XEvent& event, Match match) {
    for (;;) {
        while (XPending(d) > 0) {
            XNextEvent(d, &event);
            if (match(event)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}

// One read of CLIPBOARD as UTF-8 text into property prop of window w (which reports its
// property changes). False when the owner did not answer within the time-out or sent the
// text in pieces.
bool readClipboard(Display* d, Window w, const Atoms& atoms, Atom prop, int timeoutMs, std::string& out) {
    if (XGetSelectionOwner(d, atoms.clipboard) == None) {
        out.clear();
        return true;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The server's time of this read, from an empty change to a property that only these
    // changes touch: the answer to the read carries it, also when the owner has no text
    // and names no property.
    XChangeProperty(d, w, atoms.time, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d);
    XEvent event;
    if (!nextEvent(d, deadline, event, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == atoms.time;
        }))
        return false;
    const Time when = event.xproperty.time;
    XDeleteProperty(d, w, prop);
    XConvertSelection(d, atoms.clipboard, atoms.utf8, prop, w, when);
    XFlush(d);

    const bool answered = nextEvent(d, deadline, event, [&](const XEvent& e) {
        if (e.type != SelectionNotify || e.xselection.requestor != w || e.xselection.selection != atoms.clipboard)
            return false;
        const XSelectionEvent& s = e.xselection;
        // Owners answer with the read's time; one that sends no time at all is taken at its
        // word when it names this read's property.
        if (s.time == when || (s.time == CurrentTime && s.property == prop)) return true;
        // The late answer to an earlier read: its text is no longer wanted.
        if (s.property != None && s.property != prop) XDeleteProperty(d, w, s.property);
        return false;
    });
    if (!answered) return false;
    if (event.xselection.property == None) {
        // The owner holds no text.
        out.clear();
        return true;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    bool ok = false;
    if (type != atoms.incr && format == 8) {
        out.assign(reinterpret_cast<const char*>(data), count);
        ok = true;
    }
    if (data) XFree(data);
    return ok;
}

}  // namespace

ClipboardReader::ClipboardReader(int timeoutMs) : timeoutMs_(timeoutMs), thread_(startThread([this] { run(); })) {}

ClipboardReader::~ClipboardReader() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ClipboardReader::request() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        requested_ = true;
    }
    wake_.notify_all();
}

bool ClipboardReader::take(std::string& text) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!fresh_) return false;
    fresh_ = false;
    text = text_;
    return true;
}

void ClipboardReader::run() {
    setCurrentThreadName("Clipboard");
    Display* d = XOpenDisplay(nullptr);
    Window w = None;
    Atoms atoms{};
    if (d) {
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        atoms = internAtoms(d);
    }
    std::string text;
    unsigned reads = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || requested_; });
            if (stop_) break;
            requested_ = false;
        }
        if (!d) continue;
        const Atom prop = atoms.properties[reads++ % kProperties];
        if (!readClipboard(d, w, atoms, prop, timeoutMs_, text)) continue;
        std::lock_guard<std::mutex> g(mutex_);
        text_ = text;
        fresh_ = true;
    }
    if (d) {
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
}

}  // namespace platform
