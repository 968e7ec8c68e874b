// The whole client as a user meets it through `bash scripts/demo.sh` with no arguments, under
// Xvfb: the stand-ins start, the updater asks its firewall question and finishes, the
// launcher opens and signs in, the player benchmarks its decoders, shows the service's
// messages and the machine panel, starts the machine on a chosen plan and opens the stream;
// once its start-up dialogs are closed the picture plays, the sound goes to a file through
// ALSA's file plugin (the home folder's .asoundrc) and keys and the pointer reach the
// stand-in streamer. Closing the player stops the machine and brings the launcher back; a
// second sign-in streams again, and Ctrl+C in the terminal then ends every client process
// cleanly, after which the script stops every stand-in. Each step is clicked or typed with
// xdotool, checked by its pixels and saved to build/artifacts/whole-client-*.png; the
// stand-ins' request logs are checked for the order the client talks to them in.
//
// The script's updater and launcher modes run against the same stand-ins: the updater's
// launcher signs in after the updater has handed over to it, and closing the last window
// ends the run; the launcher's player streams from the stand-in streamer.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "../player/stream/StartupDialogsOnScreen.h"
#include "../shell/X11TestSupport.h"
#include "DemoRun.h"
#include "../webapi/StubService.h"
#include "TestSupport.h"
#include "gui/testing/GLTestWindow.h"

namespace fs = std::filesystem;

namespace {

using demotest::ClientEnding;
using demotest::DemoRun;

// Starts the script with args and waits until it names its stand-ins: the service's URL and
// the ports of the service, the RTSP server and the streamer.
::testing::AssertionResult startWithStandIns(DemoRun& demo, const std::vector<std::string>& args,
                                             std::string& serviceUrl, std::vector<int>& ports) {
    if (!demo.start(args)) return ::testing::AssertionFailure() << "the script did not start";
    static const std::regex line(
        "stand-in service on (https://127\\.0\\.0\\.1:([0-9]+)), RTSP server on 127\\.0\\.0\\.1:([0-9]+), "
        "streamer on 127\\.0\\.0\\.1:([0-9]+)\n");
    std::string out;
    std::smatch m;
    if (!x11test::waitUntil([&] { return out = demo.out(), std::regex_search(out, m, line); }, 30000))
        return ::testing::AssertionFailure() << "no stand-ins named\n" << out << demo.err();
    serviceUrl = m[1];
    ports = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    return ::testing::AssertionSuccess();
}

// The client's windows come and go while this process looks them up: a window gone between
// two requests is no error here (Xlib's default handler would end the test).
int ignoreGoneWindows(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
    std::fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->request_code);
    std::abort();
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// One client window: its pixels, saved as a numbered step, and clicks into it.
class ClientWindow {
public:
    // Its screenshots are saved as <prefix><step>.png.
    ClientWindow(Display* d, Window w, std::string prefix = "whole-client-") : d_(d), w_(w), prefix_(std::move(prefix)) {}
    // One pixel, read alone: cheap enough to poll while frames change.
    Rgb at(int x, int y) {
        XSync(d_, False);
        XImage* image = XGetImage(d_, w_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {};
        const unsigned long p = XGetPixel(image, 0, 0);
        const Rgb c{int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8), int(p & image->blue_mask)};
        XDestroyImage(image);
        return c;
    }
    // Waits up to 15 s for the pixel to pass the check.
    bool waitFor(int x, int y, bool (*check)(Rgb)) {
        return x11test::waitUntil([&] { return check(at(x, y)); }, 15000);
    }
    void save(const std::string& step) {
        // A screen switched in settles over the next frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const x11test::Pixels p = x11test::capture(d_, w_);
        ASSERT_FALSE(p.rgba.empty());
        EXPECT_TRUE(
            guitest::writePng(guitest::artifactsDir() + "/" + prefix_ + step + ".png", p.width, p.height, p.rgba.data()));
    }
    void click(int x, int y) { ASSERT_TRUE(x11test::click(w_, x, y)) << x << "," << y; }

    Window window() const { return w_; }

private:
    Display* d_;
    Window w_;
    std::string prefix_;
};

// The updater's cyan buttons.
bool isButton(Rgb c) { return c.b > 150 && c.g > 110 && c.r < 90; }
// The benchmark samples' red bar, the red of "End session".
bool isRed(Rgb c) { return c.r > 200 && c.g < 80 && c.b < 80; }
// The launcher's green sign-in button.
bool isGreen(Rgb c) { return c.g > 120 && c.g > c.r + 60 && c.g > c.b + 60; }
// The frames of the plan cards and of the tour's page.
bool isWhite(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }

// Where the stream's test pattern has its blue, green and red bands (the stand-in RTSP
// server's picture fills the 1280 x 720 window).
constexpr int kBlueBandX = 560, kGreenBandX = 880, kRedBandX = 1040, kBandY = 200;
// The tour's start, centred in the window, and its first page, below the menu button at
// the top, with its "Skip" link.
constexpr int kTourFrameX = 376, kTourFrameY = 360, kTourButtonX = 640, kTourButtonY = 397;
constexpr int kTourPageFrameX = 401, kTourPageFrameY = 150, kTourSkipX = 706, kTourSkipY = 184;
// The red "End session" of the question asked when the player is closed on a running machine.
constexpr int kEndSessionX = 507, kEndSessionY = 396;

// Which channel outweighs the other two: 0 red, 1 green, 2 blue, -1 none. Relative, as an
// open dialog greys the picture out.
int dominant(Rgb c) {
    const int v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        if (v[i] > 60 && v[i] > 2 * v[(i + 1) % 3] && v[i] > 2 * v[(i + 2) % 3]) return i;
    return -1;
}
// A band at full brightness: nothing greys the picture out.
bool isBright(Rgb c) { return dominant(c) >= 0 && std::max({c.r, c.g, c.b}) > 200; }

bool showsTheBars(ClientWindow& w) {
    return dominant(w.at(kBlueBandX, kBandY)) == 2 && dominant(w.at(kGreenBandX, kBandY)) == 1 &&
           dominant(w.at(kRedBandX, kBandY)) == 0;
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Types the account into the sign-in screen (the focus starts in the e-mail box) and sends it.
void signIn(Window launcher, const std::string& email, const std::string& password) {
    const std::string focus = "xdotool windowfocus --sync " + std::to_string(launcher);
    run(focus + " type --delay 5 '" + email + "'");
    run(focus + " key Tab");
    run(focus + " type --delay 5 '" + password + "'");
    run(focus + " key Return");
}

// The paths of the logged requests, in order, without repeats in a row.
std::vector<std::string> pathsInOrder(const std::vector<LoggedRequest>& log) {
    std::vector<std::string> paths;
    for (const LoggedRequest& r : log)
        if (paths.empty() || paths.back() != r.path) paths.push_back(r.path);
    return paths;
}

// Whether `expected` appears in `paths` in this order (other requests may come between).
bool inOrder(const std::vector<std::string>& paths, const std::vector<std::string>& expected) {
    auto at = paths.begin();
    for (const std::string& p : expected) {
        at = std::find(at, paths.end(), p);
        if (at == paths.end()) return false;
        ++at;
    }
    return true;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += i + "\n";
    return out;
}

// Whether the player has run its decoder benchmark: the choice it keeps in the program's
// config.ini.
bool benchmarked(const DemoRun& demo) {
    const std::string text = testsupport::readFile(demo.build + "/bin/lib/config.ini");
    return text.find("NeedToRun=0") != std::string::npos && text.find("[Decoder]\nChoice=") != std::string::npos;
}

// Waits for the player's first start to finish the decoder benchmark on the samples (colour
// bars, red on the left), saving the benchmark's screen when it is seen. A loaded machine
// may finish it before a frame is seen: the stored choice is what counts.
void passTheBenchmark(const DemoRun& demo, ClientWindow& player) {
    x11test::waitUntil([&] { return isRed(player.at(100, 360)) || benchmarked(demo); }, 15000);
    if (isRed(player.at(100, 360))) player.save("3-player-benchmark");
    ASSERT_TRUE(x11test::waitUntil([&] { return benchmarked(demo); }, 30000))
        << testsupport::readFile(demo.build + "/bin/lib/config.ini");
}

// The stand-in service's two messages come first: the welcome's OK, then the low credits'
// "Later", lead to the machine panel. Each button dismisses its message and fetches the
// messages again.
void passTheServiceMessages(StubService& service, ClientWindow& player) {
    // The messages fetched after the given number of dismissals (the service's log is asked
    // over HTTPS: every 50 ms at most).
    const auto fetchedAfter = [&](std::size_t dismissals) {
        return x11test::waitUntil(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::size_t seen = 0;
                for (const LoggedRequest& r : service.log()) {
                    if (r.path == "/client/dismiss_message.json") ++seen;
                    else if (seen == dismissals && r.path == "/client/get_messages.json") return true;
                }
                return false;
            },
            15000);
    };
    ASSERT_TRUE(fetchedAfter(0));
    player.save("4-player-welcome-message");
    player.click(640, 421);
    ASSERT_TRUE(fetchedAfter(1));
    player.save("5-player-credits-message");
    player.click(745, 421);
    ASSERT_TRUE(fetchedAfter(2));
}

// From the machine panel of the stopped machine to its stream: "Start cloud computer" asks
// for the plan (the Gamer plan offers two), "Select" under the first has the service start
// the machine while the player waits, then the player checks the connection to the
// streamer and opens the stream on its own, which shows the stand-in RTSP server's bars.
void startTheMachineAndOpenItsStream(ClientWindow& player, const DemoRun& demo) {
    ASSERT_TRUE(player.waitFor(515, 345, isGreen)) << "Start cloud computer";
    player.save("6-player-machine-panel");
    player.click(640, 331);
    ASSERT_TRUE(player.waitFor(387, 400, isWhite)) << "the first plan's frame";
    player.save("7-player-plans");
    player.click(510, 522);
    if (x11test::waitUntil([&] { return !isWhite(player.at(387, 400)); }, 5000)) player.save("8-player-starting");
    ASSERT_TRUE(x11test::waitUntil([&] { return showsTheBars(player); }, 30000)) << demo.out();
}

// How the run's client processes ended, as "<what> <status>": the updater (no arguments),
// the launcher and each player.
std::vector<std::string> endings(const DemoRun& demo) {
    std::vector<std::string> out;
    for (const ClientEnding& e : demo.clientEndings()) {
        const std::string what = e.arguments.empty()                               ? "updater"
                                 : e.arguments == "--launcher"                     ? "launcher"
                                 : e.arguments.rfind("--access_token ", 0) == 0 ? "player"
                                                                                    : e.arguments;
        out.push_back(what + " " + std::to_string(e.status));
    }
    return out;
}

}  // namespace

TEST(DemoScript, TheWholeClientFromTheUpdaterThroughSignInToAPlayingStreamAndBack) {
    x11test::Connection x;
    ASSERT_TRUE(x);
    XSetErrorHandler(&ignoreGoneWindows);
    DemoRun demo;
    std::string serviceUrl;
    std::vector<int> ports;
    ASSERT_TRUE(startWithStandIns(demo, {}, serviceUrl, ports));
    for (const int port : ports) EXPECT_TRUE(testsupport::acceptsOnLoopback(port)) << port;
    StubService service(StubService::Running{}, serviceUrl, demo.build + "/demo/ca/ca.pem");

    // The updater: a first run in these per-user folders asks for the firewall exception.
    const Window updater = x11test::waitForWindow(x.get(), "Nimbrosta Updater");
    ASSERT_NE(updater, 0u) << demo.out();
    ClientWindow updaterWindow(x.get(), updater);
    const int yesX = 125, yesY = 39 + 150 + 19;
    ASSERT_TRUE(updaterWindow.waitFor(yesX, yesY - 14, isButton)) << demo.out();
    updaterWindow.save("1-updater-firewall-question");
    updaterWindow.click(yesX, yesY);

    // It adds the exception (the elevated helper starts plainly here), finds nothing to
    // update and hands over to the launcher.
    const Window launcher = x11test::waitForWindow(x.get(), "Nimbrosta Launcher");
    ASSERT_NE(launcher, 0u) << demo.out();
    ClientWindow launcherWindow(x.get(), launcher);
    const int signInX = 450, signInY = 345;
    ASSERT_TRUE(launcherWindow.waitFor(signInX, signInY, isGreen)) << demo.out();
    launcherWindow.save("2-launcher-sign-in");
    EXPECT_TRUE(x11test::waitUntil([&] { return x11test::findWindow(x.get(), "Nimbrosta Updater") == 0; }));
    const std::string firewallList = demo.build + "/demo/data/Nimbrosta/firewall_authorized_apps.txt";
    EXPECT_NE(testsupport::readFile(firewallList).find("\tNimbrosta Client\t"), std::string::npos);

    // Signing in with the demo account starts the player (the launcher goes to the tray where
    // the desktop has one).
    const std::size_t signInOutput = demo.out().size();
    signIn(launcher, "user@example.com", "secret");
    const Window player = x11test::waitForWindow(x.get(), "Nimbrosta");
    ASSERT_NE(player, 0u) << demo.out();
    ClientWindow playerWindow(x.get(), player);
    // A crash report would go to the stand-in service, never to an outside address.
    EXPECT_EQ(testsupport::environmentValue(pid_t(x11test::windowPid(x.get(), player)), "NIMBROSTA_CRASH_UPLOAD_URL"),
              serviceUrl + "/dump_win");

    // Its first start runs the decoder benchmark and stores the choice in the program's
    // config.ini, then goes on to machine selection: the service's messages, then the panel
    // of the stopped machine, which it starts and opens.
    ASSERT_NO_FATAL_FAILURE(passTheBenchmark(demo, playerWindow));
    ASSERT_NO_FATAL_FAILURE(passTheServiceMessages(service, playerWindow));
    ASSERT_NO_FATAL_FAILURE(startTheMachineAndOpenItsStream(playerWindow, demo));
    const Window stream = x11test::findWindow(x.get(), "Nimbrosta");
    ASSERT_EQ(stream, player) << "the stream plays in the player's window";

    // The first picture opens the stream's tour, then the mouse-mode help (the stand-in
    // streamer asks for the relative mouse); while either is open the stream is greyed out
    // and takes no input. "Start Tour" shows the tour's first page at the menu button, whose
    // "Skip" ends it; the help goes with OK.
    ASSERT_TRUE(playerWindow.waitFor(kTourFrameX, kTourFrameY, isWhite)) << "the tour's start";
    playerWindow.save("9-stream-tour");
    playerWindow.click(kTourButtonX, kTourButtonY);
    ASSERT_TRUE(playerWindow.waitFor(kTourPageFrameX, kTourPageFrameY, isWhite)) << "the tour's first page";
    playerWindow.save("10-stream-tour-menu-page");
    playerWindow.click(kTourSkipX, kTourSkipY);
    x11test::Pixels help;
    ASSERT_TRUE(streamtest::closeMouseModeHelp(x.get(), player, &help));
    EXPECT_TRUE(guitest::writePng(guitest::artifactsDir() + "/whole-client-11-stream-mouse-mode-help.png", help.width,
                                  help.height, help.rgba.data()));
    // A busy machine may slow the round trips to the streamer enough, in the stream's first
    // seconds, for the slow-connection warning to come after the help: it goes with its OK
    // like the help, once at most.
    bool bright = false;
    for (int more = 0; more <= 1 && !bright; ++more) {
        x11test::waitUntil(
            [&] {
                return isBright(playerWindow.at(kRedBandX, kBandY)) ||
                       streamtest::dialogButton(x11test::capture(x.get(), player)).found();
            },
            15000);
        bright = isBright(playerWindow.at(kRedBandX, kBandY));
        if (!bright && (more == 1 || !streamtest::closeMouseModeHelp(x.get(), player))) break;
    }
    if (!bright) playerWindow.save("11-unexpected");  // what the screen showed instead
    ASSERT_TRUE(bright) << "the stream is no longer greyed out";
    EXPECT_TRUE(showsTheBars(playerWindow));
    playerWindow.save("12-stream-playing");

    // The tone reaches the ALSA file.
    EXPECT_TRUE(x11test::waitUntil([&] { return fs::exists(demo.sound) && fs::file_size(demo.sound) > 4096; }, 10000));

    // Keys and the pointer reach the machine as the requests the streamer prints.
    run("xdotool windowfocus --sync " + std::to_string(player));
    std::size_t mark = demo.out().size();
    const auto inputSince = [&](std::size_t from, const std::string& kind) {
        std::vector<std::string> lines;
        static const std::regex line("streamer: \\[[0-9]+\\] seq [0-9]+ len [0-9]+ type [0-9]+ ([A-Z0-9_]+): ([^\n]*)\n");
        const std::string out = demo.out();
        for (auto m = std::sregex_iterator(out.begin() + long(std::min(from, out.size())), out.end(), line);
             m != std::sregex_iterator(); ++m)
            if ((*m)[1] == kind) lines.push_back((*m)[2]);
        return lines;
    };
    ASSERT_TRUE(streamtest::waitUntilKeysFlow([&] {
        for (const std::string& k : inputSince(mark, "KEYBOARD_ACTION_V2"))
            if (k.find("flags: 2") != std::string::npos || k.find("flags: 3") != std::string::npos) return true;
        return false;
    }));
    mark = demo.out().size();
    // A letter, then Right Control, an extended key. Right Control goes by its key code:
    // named, xdotool would press Left Control with it (the modifier it belongs to).
    run("xdotool key a");
    run("xdotool key " + std::to_string(XKeysymToKeycode(x.get(), XK_Control_R)));
    const std::vector<std::string> keys{"vkey: 65 scancode: 30", "vkey: 65 scancode: 30 flags: 2",
                                        "vkey: 17 scancode: 29 flags: 1", "vkey: 17 scancode: 29 flags: 3"};
    EXPECT_TRUE(x11test::waitUntil([&] { return inputSince(mark, "KEYBOARD_ACTION_V2") == keys; }, 5000))
        << joined(inputSince(mark, "KEYBOARD_ACTION_V2"));

    // The machine took the mouse: the pointer is locked in the window, and a move off its
    // centre goes out as a relative move. (The first event after the lock only sets the
    // reference point, so the move is repeated until one arrives.)
    const x11test::Geometry g = x11test::geometry(x.get(), player);
    const std::string relativeMove =
        "relx: 40 rely: -25 screenx: " + std::to_string(g.width) + " screeny: " + std::to_string(g.height) + " flags: 1";
    const auto moved = [&] {
        for (const std::string& m : inputSince(mark, "MOUSE_ACTION"))
            if (m.size() >= relativeMove.size() && m.compare(m.size() - relativeMove.size(), relativeMove.size(), relativeMove) == 0)
                return true;
        return false;
    };
    for (int attempt = 0; attempt < 10 && !moved(); ++attempt) {
        run("xdotool mousemove --window " + std::to_string(player) + " " + std::to_string(g.width / 2 + 40) + " " +
            std::to_string(g.height / 2 - 25));
        x11test::waitUntil(moved, 500);
    }
    EXPECT_TRUE(moved()) << joined(inputSince(mark, "MOUSE_ACTION"));
    // A click of the left button, one notch of the wheel up and one down.
    mark = demo.out().size();
    run("xdotool click 1 click 4 click 5");
    const std::string screen = "screenx: " + std::to_string(g.width) + " screeny: " + std::to_string(g.height);
    const auto buttons = [&] {
        std::vector<std::string> out;
        for (const std::string& m : inputSince(mark, "MOUSE_ACTION")) {
            const std::size_t at = m.find(screen);
            if (at != std::string::npos && m.find("flags: 1") == std::string::npos) out.push_back(m.substr(at + screen.size()));
        }
        return out;
    };
    const std::vector<std::string> clicks{" flags: 2", " flags: 4", " flags: 2048 data: 120", " flags: 2048 data: -120"};
    EXPECT_TRUE(x11test::waitUntil([&] { return buttons() == clicks; }, 5000)) << joined(inputSince(mark, "MOUSE_ACTION"));
    playerWindow.save("13-stream-after-input");

    // Closing the window on the stream asks whether to stop the machine; "End session"
    // stops it and goes back to machine selection, which waits for the service to stop it
    // and then offers to start it again.
    x11test::sendDeleteWindow(x.get(), player);
    ASSERT_TRUE(playerWindow.waitFor(kEndSessionX, kEndSessionY, isRed)) << "End session";
    playerWindow.save("14-stream-leaving");
    playerWindow.click(kEndSessionX, kEndSessionY);
    if (x11test::waitUntil([&] { return !isRed(playerWindow.at(kEndSessionX, kEndSessionY)); }, 5000))
        playerWindow.save("15-player-machine-stopping");
    ASSERT_TRUE(playerWindow.waitFor(515, 345, isGreen)) << "Start cloud computer";
    playerWindow.save("16-player-machine-stopped");

    // Closing the player there brings the launcher back.
    x11test::sendDeleteWindow(x.get(), player);
    EXPECT_EQ(demo.out().find("secret", signInOutput), std::string::npos) << "no password in the log";

    EXPECT_TRUE(x11test::waitUntil([&] { return x11test::findWindow(x.get(), "Nimbrosta") == 0; }));
    ASSERT_NE(x11test::waitForWindow(x.get(), "Nimbrosta Launcher"), 0u) << demo.out();
    ASSERT_TRUE(launcherWindow.waitFor(signInX, signInY, isGreen)) << demo.out();
    launcherWindow.save("17-launcher-back");

    const std::vector<std::string> paths = pathsInOrder(service.log());
    EXPECT_TRUE(inOrder(paths, {"/api/v1/update_servers_list.json", "/updater/check_update.json",
                                "/api/v1/sign_in.json", "/api/v1/user_active.json", "/client/get_client_info.json",
                                "/client/dismiss_message.json", "/client/dismiss_message.json", "/action/remind_later",
                                "/client/start_desktop.json", "/client/get_desktop.json", "/client/stop_desktop.json"}))
        << joined(paths);
    // The streamer: the connection check's connection, then the stream's, which asks for the
    // stream before any input.
    std::vector<std::string> streamer;
    static const std::regex request("streamer: (\\[[0-9]+\\]) seq [0-9]+ len [0-9]+ type [0-9]+ ([A-Z0-9_]+)");
    const std::string out = demo.out();
    for (auto m = std::sregex_iterator(out.begin(), out.end(), request); m != std::sregex_iterator(); ++m) {
        const std::string r = (*m)[1].str() + " " + (*m)[2].str();
        if (streamer.empty() || streamer.back() != r) streamer.push_back(r);
    }
    EXPECT_TRUE(inOrder(streamer, {"[1] AUTHORIZATION", "[1] CLIENT_DB_READY_EVENT", "[2] AUTHORIZATION",
                                   "[2] CLIENT_DB_READY_EVENT", "[2] STREAM_INITIATE", "[2] KEYBOARD_ACTION_V2",
                                   "[2] MOUSE_ACTION"}))
        << joined(streamer);

    // A second sign-in streams the machine again (its messages were dismissed, the tour was
    // seen). Ctrl+C in the terminal during that stream ends the player and the launcher as a
    // request from outside ends them: cleanly, with no crash report. The script returns once
    // both have ended, and only then stops the stand-ins: nothing is left running.
    signIn(launcher, "user@example.com", "secret");
    const Window again = x11test::waitForWindow(x.get(), "Nimbrosta");
    ASSERT_NE(again, 0u) << demo.out();
    ClientWindow againWindow(x.get(), again, "whole-client-again-");
    ASSERT_NO_FATAL_FAILURE(startTheMachineAndOpenItsStream(againWindow, demo));
    againWindow.save("9-stream");
    ASSERT_TRUE(demo.pressCtrlC());
    EXPECT_EQ(demo.wait(60000), 0) << demo.out() << demo.err();
    std::vector<std::string> ended = endings(demo);
    std::sort(ended.begin(), ended.end());
    // The updater ends with its hand-over to the launcher.
    EXPECT_EQ(ended, (std::vector<std::string>{"launcher 0", "player 0", "player 0", "updater 1"}));
    EXPECT_EQ(DemoRun::crashReports(demo.build + "/demo/state"), std::vector<std::string>{});
    EXPECT_EQ(demo.sessionProcesses(), std::vector<std::string>{});
    EXPECT_NE(demo.out().find("the client has ended; stopping the stand-ins"), std::string::npos);
    for (const int port : ports) EXPECT_FALSE(testsupport::acceptsOnLoopback(port)) << port;

    // Nothing was written into the home folder: the per-user folders are the build's.
    std::vector<std::string> inHome;
    for (const auto& entry : fs::directory_iterator(demo.home)) inHome.push_back(entry.path().filename().string());
    EXPECT_EQ(inHome, std::vector<std::string>{".asoundrc"});
}

// The updater mode runs the chain in the per-user folders of the account (here the run's
// home): the updater hands over to the launcher and ends, and the stand-ins serve on until
// the launcher, and the player it starts, have ended too. Closing the last window ends it.
TEST(DemoScript, TheUpdaterModeServesTheLauncherItHandsOverTo) {
    x11test::Connection x;
    ASSERT_TRUE(x);
    XSetErrorHandler(&ignoreGoneWindows);
    DemoRun demo;
    std::string serviceUrl;
    std::vector<int> ports;
    ASSERT_TRUE(startWithStandIns(demo, {"updater"}, serviceUrl, ports));

    // "No" to the firewall question: the updater goes on without the exception.
    const Window updater = x11test::waitForWindow(x.get(), "Nimbrosta Updater");
    ASSERT_NE(updater, 0u) << demo.out();
    ClientWindow updaterWindow(x.get(), updater, "updater-mode-");
    const int noX = 305, noY = 39 + 150 + 19;
    ASSERT_TRUE(updaterWindow.waitFor(noX, noY - 14, isButton)) << demo.out();
    updaterWindow.click(noX, noY);
    const Window launcher = x11test::waitForWindow(x.get(), "Nimbrosta Launcher");
    ASSERT_NE(launcher, 0u) << demo.out();
    ClientWindow launcherWindow(x.get(), launcher, "updater-mode-");
    ASSERT_TRUE(launcherWindow.waitFor(450, 345, isGreen)) << demo.out();
    ASSERT_TRUE(x11test::waitUntil([&] { return endings(demo) == std::vector<std::string>{"updater 1"}; }))
        << "the updater has handed over";

    // The launcher signs in against the stand-in service, which still serves: the player opens.
    signIn(launcher, "user@example.com", "secret");
    const Window player = x11test::waitForWindow(x.get(), "Nimbrosta");
    ASSERT_NE(player, 0u) << demo.out();
    ClientWindow playerWindow(x.get(), player, "updater-mode-");
    ASSERT_NO_FATAL_FAILURE(passTheBenchmark(demo, playerWindow));
    playerWindow.save("player");
    EXPECT_EQ(demo.wait(0), -1) << "the script waits for the launcher";
    for (const int port : ports) EXPECT_TRUE(testsupport::acceptsOnLoopback(port)) << port;

    // Closing the player brings the launcher back; closing the launcher ends the run.
    x11test::sendDeleteWindow(x.get(), player);
    ASSERT_TRUE(x11test::waitUntil([&] { return x11test::findWindow(x.get(), "Nimbrosta") == 0; }));
    ASSERT_NE(x11test::waitForWindow(x.get(), "Nimbrosta Launcher"), 0u) << demo.out();
    ASSERT_TRUE(launcherWindow.waitFor(450, 345, isGreen)) << demo.out();
    x11test::sendDeleteWindow(x.get(), launcher);
    EXPECT_EQ(demo.wait(), 0) << demo.out() << demo.err();
    std::vector<std::string> ended = endings(demo);
    EXPECT_EQ(ended, (std::vector<std::string>{"updater 1", "player 0", "launcher 0"}));
    EXPECT_EQ(demo.sessionProcesses(), std::vector<std::string>{});
    EXPECT_EQ(DemoRun::crashReports(demo.home + "/.local/state"), std::vector<std::string>{});
    for (const int port : ports) EXPECT_FALSE(testsupport::acceptsOnLoopback(port)) << port;
}

// The launcher mode signs in against the same stand-ins as the whole client: the account's
// machine points at the stand-in streamer, so starting it opens its stream. Ctrl+C in the
// terminal during the stream ends the player and the launcher cleanly.
TEST(DemoScript, TheLauncherModeStreamsFromTheStandInStreamer) {
    x11test::Connection x;
    ASSERT_TRUE(x);
    XSetErrorHandler(&ignoreGoneWindows);
    DemoRun demo;
    std::string serviceUrl;
    std::vector<int> ports;
    ASSERT_TRUE(startWithStandIns(demo, {"launcher"}, serviceUrl, ports));

    const Window launcher = x11test::waitForWindow(x.get(), "Nimbrosta Launcher");
    ASSERT_NE(launcher, 0u) << demo.out();
    ClientWindow launcherWindow(x.get(), launcher, "launcher-mode-");
    ASSERT_TRUE(launcherWindow.waitFor(450, 345, isGreen)) << demo.out();
    signIn(launcher, "user@example.com", "secret");
    const Window player = x11test::waitForWindow(x.get(), "Nimbrosta");
    ASSERT_NE(player, 0u) << demo.out();
    ClientWindow playerWindow(x.get(), player, "launcher-mode-");
    // The stand-in service's CA lies in a folder of the script's: the client is told where.
    const std::string ca =
        testsupport::environmentValue(pid_t(x11test::windowPid(x.get(), player)), "NIMBROSTA_EXTRA_ROOT_CA");
    ASSERT_FALSE(ca.empty());
    StubService service(StubService::Running{}, serviceUrl, ca);
    ASSERT_NO_FATAL_FAILURE(passTheBenchmark(demo, playerWindow));
    ASSERT_NO_FATAL_FAILURE(passTheServiceMessages(service, playerWindow));
    ASSERT_NO_FATAL_FAILURE(startTheMachineAndOpenItsStream(playerWindow, demo));
    playerWindow.save("9-stream");
    EXPECT_NE(demo.out().find(" STREAM_INITIATE\n"), std::string::npos) << demo.out();

    ASSERT_TRUE(demo.pressCtrlC());
    EXPECT_EQ(demo.wait(60000), 0) << demo.out() << demo.err();
    std::vector<std::string> ended = endings(demo);
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<std::string>{"launcher 0", "player 0"}));
    EXPECT_EQ(demo.sessionProcesses(), std::vector<std::string>{});
    EXPECT_EQ(DemoRun::crashReports(demo.home + "/.local/state"), std::vector<std::string>{});
    for (const int port : ports) EXPECT_FALSE(testsupport::acceptsOnLoopback(port)) << port;
}
