#pragma once
// Another program's copy on this computer: a window of its own display connection owns the
// X clipboard with a text and hands it to whoever asks, on a thread of its own. A held
// owner takes the requests and answers none (a program busy elsewhere) until answer(),
// or answers them late with answerHeld(). It answers whatever it is asked, also after
// another program has taken the clipboard from it, as a busy program catching up does.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "X11TestSupport.h"

namespace x11test {

class ClipboardOwner {
public:
    explicit ClipboardOwner(std::string text, bool answering = true)
        : text_(std::move(text)), mode_(answering ? kAnswering : kHolding), thread_([this] { run(); }) {
        waitUntil([this] { return owned_.load() || failed_.load(); }, 5000);
    }
    ~ClipboardOwner() {
        stop_ = true;
        thread_.join();
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // The selection was taken.
    bool owned() const { return owned_.load(); }
    // From now on requests are answered; those made while held stay unanswered, as by a
    // program that was busy.
    void answer() { mode_ = kAnswering; }
    // From now on requests are answered, those made while held first.
    void answerHeld() { mode_ = kAnsweringHeld; }
    // The requests that reached the owner so far, answered or not.
    int received() const { return received_.load(); }
    // The requests for the text answered so far; each answer has reached the X server.
    int answered() const { return answered_.load(); }

private:
    enum Mode { kHolding, kAnswering, kAnsweringHeld };

    void reply(Display* d, const XSelectionRequestEvent& r) {
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom targets = XInternAtom(d, "TARGETS", False);
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = r.property;
        const bool text = r.target == utf8 || r.target == XA_STRING;
        if (text) {
            XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
        } else if (r.target == targets) {
            const Atom list[] = {utf8, XA_STRING};
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
        } else {
            reply.property = None;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XSync(d, False);
        if (text) ++answered_;
    }

    void run() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            failed_ = true;
            return;
        }
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        owned_ = XGetSelectionOwner(d, clipboard) == w;
        failed_ = !owned_;
        std::vector<XSelectionRequestEvent> held;
        while (!stop_) {
            const Mode mode = mode_.load();
            if (mode != kHolding) {
                if (mode == kAnsweringHeld)
                    for (const XSelectionRequestEvent& r : held) reply(d, r);
                held.clear();
            }
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionRequest) continue;
                ++received_;
                if (mode == kHolding)
                    held.push_back(e.xselectionrequest);
                else
                    reply(d, e.xselectionrequest);
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    const std::string text_;
    std::atomic<Mode> mode_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> owned_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> received_{0};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace x11test
