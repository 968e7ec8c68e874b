#pragma once
// Another program's copy on this computer: a window of its own display connection owns the
// X clipboard with a text and hands it to whoever asks, on a thread of its own. A held
// owner takes the requests and answers none (a program busy elsewhere) until answer().

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "X11TestSupport.h"

namespace x11test {

class ClipboardOwner {
public:
    explicit ClipboardOwner(std::string text, bool answering = true)
        : text_(std::move(text)), answering_(answering), thread_([this] { run(); }) {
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
    void answer() { answering_ = true; }
    // The requests for the text answered so far.
    int answered() const { return answered_.load(); }

private:
    void run() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            failed_ = true;
            return;
        }
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom targets = XInternAtom(d, "TARGETS", False);
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        owned_ = XGetSelectionOwner(d, clipboard) == w;
        failed_ = !owned_;
        bool held = !answering_;
        while (!stop_) {
            if (!answering_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (held) {
                XSync(d, True);
                held = false;
            }
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionRequest) continue;
                XSelectionRequestEvent& r = e.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = r.requestor;
                reply.selection = r.selection;
                reply.target = r.target;
                reply.time = r.time;
                reply.property = r.property;
                if (r.target == utf8 || r.target == XA_STRING) {
                    XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
                    ++answered_;
                } else if (r.target == targets) {
                    const Atom list[] = {utf8, XA_STRING};
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list), 2);
                } else {
                    reply.property = None;
                }
                XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
                XFlush(d);
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    const std::string text_;
    std::atomic<bool> answering_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> owned_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace x11test
