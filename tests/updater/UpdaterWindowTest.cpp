// The updater window in this process, under Xvfb, against the stand-in service: the run
// through to the launcher with the texts of the update screen, the one-time reset of the
// guided tours, and the status text's server name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <sys/stat.h>

#include "../shell/ShellTestSupport.h"
#include "UpdaterTestSupport.h"
#include "core/ConfigStore.h"
#include "core/Folders.h"
#include "gui/Button.h"
#include "gui/Static.h"
#include "shell/GLFWMessageThread.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdaterScreens.h"
#include "updater/UpdaterWindow.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace guitest {
std::string artifactsDir();
bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba);
}  // namespace guitest

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using updatertest::StubFile;
namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string status, progress;
    std::string config;
    std::string launched;
};

// One updater run in this process: the per-user folder is installed (so it is used without
// asking) and holds a launcher stand-in; the program's own folder is left alone.
RunResult runUpdater(const std::vector<StubFile>& files) {
    StubService& s = updatertest::stub();
    s.reset();
    updatertest::serveUpdates(s, files);
    TempDir home;
    testsupport::ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    const std::string user = home.file("Nimbrosta");
    fs::create_directories(user + "/lib");
    writeFile(user + "/firewall_authorized_apps.txt", "1\tNimbrosta Client\t" + getModuleFilePath() + "\n");
    const std::string launched = home.file("launched");
    writeFile(user + "/NimbrostaClient", "#!/bin/sh\nprintf '%s' \"$*\" > " + launched + "\n");
    ::chmod((user + "/NimbrostaClient").c_str(), 0755);
    ConfigStore::instance().setPathAndLoad(home.file("config.ini"));

    RunResult result;
    updater::UpdaterWindow window(updatertest::fastTimings());
    window.setProcessExit([&](int code) {
        std::lock_guard<std::recursive_mutex> lock(window.guiLock());
        if (auto* screen = dynamic_cast<updater::UpdateWindowState*>(window.getCurrentState().get())) {
            result.status = screen->statusText();
            result.progress = screen->progressText();
        }
        result.exitCode = code;
        window.close();
    });
    EXPECT_TRUE(window.create(430, 275, "Nimbrosta Updater", false, true));
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && result.exitCode < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window.close();
    });
    GLFWApp::instance().run(&window);
    watchdog.join();
    x11test::waitUntil([&] { return fs::exists(launched); }, 5000);
    result.config = readFile(home.file("config.ini"));
    result.launched = readFile(launched);
    return result;
}

// What the error screen showed: its texts, where its label and Exit lie, and its pixels.
struct ErrorShown {
    std::string engineText;  // the error text as the engine set it
    std::string shown;       // what the label shows
    Rect label, exit;
    x11test::Pixels pixels;
};

// Runs the updater in this process until its error screen is drawn (the per-user folder
// under dataHome is installed, so it is used without asking), reads the screen and saves it
// as build/artifacts/updater-error-<name>.png. A raised text, when given, is set on the
// engine's error part once the update screen shows.
ErrorShown runToErrorScreen(const std::string& name, const std::string& dataHome, const updater::UpdaterTimings& timings,
                            const std::string& raised = std::string()) {
    testsupport::ScopedEnv data("XDG_DATA_HOME", dataHome.c_str());
    const std::string user = dataHome + "/Nimbrosta";
    fs::create_directories(user + "/lib");
    writeFile(user + "/firewall_authorized_apps.txt", "1\tNimbrosta Client\t" + getModuleFilePath() + "\n");
    TempDir settings;
    ConfigStore::instance().setPathAndLoad(settings.file("config.ini"));

    ErrorShown result;
    updater::UpdaterWindow window(timings);
    window.setProcessExit([&](int) { window.close(); });
    EXPECT_TRUE(window.create(430, 275, "Nimbrosta Updater", false, true));
    shelltest::runWithScript(&window, [&] {
        if (!raised.empty()) {
            // Raised where a failure comes from: on the update screen, which no later screen
            // of the run replaces.
            ASSERT_TRUE(x11test::waitUntil(
                [&] {
                    std::lock_guard<std::recursive_mutex> lock(window.guiLock());
                    return dynamic_cast<updater::UpdateWindowState*>(window.getCurrentState().get()) != nullptr;
                },
                30000))
                << "no update screen";
            window.getApi().errorState.setError(raised);
        }
        const auto errorScreen = [&] {
            return dynamic_cast<updater::ErrorWindowState*>(window.getCurrentState().get());
        };
        ASSERT_TRUE(x11test::waitUntil(
            [&] {
                std::lock_guard<std::recursive_mutex> lock(window.guiLock());
                return errorScreen() != nullptr;
            },
            30000))
            << "no error screen";
        // The pass that switched the screens draws the new one: a frame counted after the
        // switch was seen shows it.
        const std::uint64_t frames = window.framesDrawn();
        window.requestRedraw();
        ASSERT_TRUE(x11test::waitUntil([&] { return window.framesDrawn() > frames; }));
        {
            std::lock_guard<std::recursive_mutex> lock(window.guiLock());
            const updater::ErrorWindowState* screen = errorScreen();
            ASSERT_NE(screen, nullptr);
            result.shown = screen->shownText();
            const Widget& label = screen->textLabel();
            result.label = Rect{label.x, label.y, label.width, label.height};
            result.exit = Rect{screen->exit().x, screen->exit().y, screen->exit().width, screen->exit().height};
        }
        result.engineText = window.getApi().errorState.getErrorText();
        const unsigned long xid = shelltest::onMain<unsigned long>([&] { return glfwGetX11Window(window.getWindow()); });
        Display* d = XOpenDisplay(nullptr);
        result.pixels = x11test::capture(d, xid);
        XCloseDisplay(d);
        EXPECT_TRUE(guitest::writePng(guitest::artifactsDir() + "/updater-error-" + name + ".png", result.pixels.width,
                                      result.pixels.height, result.pixels.rgba.data()));
    });
    window.getApi().shutdown(10000);
    return result;
}

// Near-white pixels (the texts) in the rows [y0, y1) and the columns [x0, x1).
int textPixels(const x11test::Pixels& p, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
            const std::uint8_t* c = p.at(x, y);
            n += c[0] > 190 && c[1] > 190 && c[2] > 190;
        }
    return n;
}

}  // namespace

TEST(UpdaterWindow, AnEmptyListFinishesAtOnceAndLeavesTheToursAlone) {
    const RunResult r = runUpdater({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.progress, "100%");
    EXPECT_EQ(r.status, "Everything is ready");
    EXPECT_EQ(r.launched, "--launcher");
    EXPECT_EQ(r.config.find("Tutorial"), std::string::npos) << r.config;
}

TEST(UpdaterWindow, AWrittenFileOffersTheToursAgain) {
    const RunResult r = runUpdater({StubFile("lib/a.txt", "a"), StubFile("lib/b.txt", "b"), StubFile("lib/c.txt", "c")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.progress, "100%");
    EXPECT_EQ(r.launched, "--launcher");
    EXPECT_NE(r.config.find("SelectOsFinished=0"), std::string::npos) << r.config;
    EXPECT_NE(r.config.find("MenuFinished=0"), std::string::npos) << r.config;
}

TEST(UpdateWindowState, TheStatusTextNamesTheServerWithoutItsScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://upd1.example:8443", "upd1.example:8443"},
        {"http://a/https://b", "a/b"},
        {"upd.example", "upd.example"},
        {"https://a/http://b/http://c", "a/b/http://c"},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::UpdateWindowState::serverForDisplay(c.first), c.second);
}

TEST(ErrorWindowState, AFailedUpdateSaysWhichFileAndWhyInTheWindow) {
    const std::string filesFailed = "Failed to update files, please check folder permissions and internet connection";
    const std::string checkFailed = "Failed to check updates, are you connected to the Internet?";
    const auto md5Of = [](const std::string& text) { return md5HexOfBuffer(text.data(), text.size()); };
    int closedPort = 0;
    ::close(testsupport::listenOnLoopback(closedPort));
    const std::string longName = "lib/" + std::string(200, 'x') + "/" + std::string(200, 'y') + ".so";
    std::string essay;
    for (int i = 0; i < 40; ++i) essay += "Line " + std::to_string(i) + " of a long explanation.\n";
    // An error envelope: the service's own words, which the updater never shows.
    const std::string refusal =
        R"({"status":-1,"error":"Service down for maintenance","message":"Read more at status.example"})";

    struct Case {
        const char* name;
        // Serves the list and the faults; the per-user folder (under dataHome) is made.
        std::function<void(StubService&, const std::string& dataHome)> serve;
        std::string reason;  // the line under the fixed text; empty: the fixed text alone
        bool checking;       // the file list, not a file, failed
        bool cut;            // too long for the window: shown cut short
        bool needsRoot;      // mounts a small file system
        int lowSpeedTimeS;
        std::string raised = std::string();  // set on the engine's error part instead of a failure
    };
    TempDir outside;
    const Case cases[] = {
        {"stall",
         [](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {StubFile("lib/data.bin", std::string(100000, 'd'))});
             s.stall("/files/0", 20000, 60, -1);
         },
         "lib/data.bin: the download stalled", false, false, false, 1},
        {"http-404",
         [](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {StubFile("lib/data.bin", "data")});
             s.replyWith("/files/0", "gone", 404, -1);
         },
         "lib/data.bin: The service answered with HTTP status 404", false, false, false, 30},
        {"md5",
         [&](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {StubFile("lib/data.bin", "corrupted", md5Of("good"))});
         },
         "lib/data.bin: md5 mismatch, the download is damaged", false, false, false, 30},
        {"no-server",
         [&](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {}, {},
                                       R"({"filename":"lib/far.bin","md5":")" + md5Of("far") +
                                           R"(","url":"https://127.0.0.1:)" + std::to_string(closedPort) + R"(/far"})");
         },
         "lib/far.bin: Couldn't connect to server", false, false, false, 30},
        {"full-disk",
         [](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {StubFile("lib/data.bin", std::string(600 * 1024, 'd'))});
         },
         "lib/data.bin: No space left on device", false, false, true, 30},
        {"link-out",
         [&](StubService& s, const std::string& dataHome) {
             fs::create_directory_symlink(outside.path(), dataHome + "/Nimbrosta/lib/plugins");
             updatertest::serveUpdates(s, {StubFile("lib/plugins/x.so", "x")});
         },
         "lib/plugins/x.so: a folder link leads out of the working folder", false, false, false, 30},
        {"check",
         [](StubService& s, const std::string&) { s.replyWith("/updater/check_update.json", "busy", 503, -1); },
         "The service answered with HTTP status 503", true, false, false, 30},
        // The service refused the check in its own words: the fixed text alone, with every try
        // refused or with a refusal after a failure that had a reason.
        {"refused",
         [&](StubService& s, const std::string&) { s.replyWith("/updater/check_update.json", refusal, 200, -1); },
         "", true, false, false, 30},
        {"refused-last",
         [&](StubService& s, const std::string&) {
             s.replyWith("/updater/check_update.json", "busy", 503, 2);
             s.replyWith("/updater/check_update.json", R"({"status":0,"response":{"error":"Quota exceeded"}})", 200, -1);
         },
         "", true, false, false, 30},
        // With an HTTP status the reason is the status, not the text of the envelope it came with.
        {"refused-http",
         [&](StubService& s, const std::string&) { s.replyWith("/updater/check_update.json", refusal, 500, -1); },
         "The service answered with HTTP status 500", true, false, false, 30},
        // A file's name stays on its line: it cannot lay out lines of its own.
        {"name-lines",
         [](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {StubFile("lib/x\nYour account is closed\r\tcall us", "data")});
             s.replyWith("/files/0", "gone", 404, -1);
         },
         "lib/x?Your account is closed??call us: The service answered with HTTP status 404", false, false, false, 30},
        // A long name keeps its end, and the reason after it.
        {"long-name",
         [&](StubService& s, const std::string&) {
             updatertest::serveUpdates(s, {StubFile(longName, "data")});
             s.replyWith("/files/0", "gone", 404, -1);
         },
         "..." + longName.substr(longName.size() - 61) + ": The service answered with HTTP status 404", false, false,
         false, 30},
        // A text of any length is cut short so that Exit stays in the window (the check waits
        // meanwhile).
        {"long-text",
         [&](StubService& s, const std::string&) { s.delay("/updater/check_update.json", 60, -1); }, "", true,
         true, false, 30, essay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testsupport::SmallFileSystem> disk;
        TempDir home;
        std::string dataHome = home.path();
        if (c.needsRoot) {
            disk = std::make_unique<testsupport::SmallFileSystem>(512 * 1024);
            if (!disk->mounted()) {
                std::printf("skipped %s: mounting a small file system needs root\n", c.name);
                continue;
            }
            dataHome = disk->path();
        }
        StubService& s = updatertest::stub();
        s.reset();
        fs::create_directories(dataHome + "/Nimbrosta/lib");
        c.serve(s, dataHome);
        updater::UpdaterTimings timings = updatertest::fastTimings();
        timings.lowSpeedTimeS = c.lowSpeedTimeS;
        const ErrorShown e = runToErrorScreen(c.name, dataHome, timings, c.raised);

        const std::string failed = c.checking ? checkFailed : filesFailed;
        const std::string text = !c.raised.empty() ? c.raised : c.reason.empty() ? failed : failed + "\n" + c.reason;
        EXPECT_EQ(e.engineText, text);
        if (c.cut) {
            ASSERT_GT(e.shown.size(), 3u);
            EXPECT_LT(e.shown.size(), text.size());
            EXPECT_EQ(e.shown.substr(e.shown.size() - 3), "...");
            EXPECT_EQ(text.compare(0, e.shown.size() - 3, e.shown, 0, e.shown.size() - 3), 0);
        } else {
            EXPECT_EQ(e.shown, text);
        }
        // The text above Exit, Exit within the window (its frame reaches beyond it).
        EXPECT_LE(e.label.y + e.label.height + Button::kFrameOutset, e.exit.y);
        EXPECT_LE(e.exit.y + e.exit.height + Button::kFrameOutset, 275);
        // As the user sees it: the text is drawn, keeps clear of the window's edges, and
        // nothing is drawn between it and Exit's frame.
        const x11test::Pixels& p = e.pixels;
        ASSERT_EQ(p.width, 430);
        ASSERT_EQ(p.height, 275);
        const int bottom = e.label.y + e.label.height;
        EXPECT_GT(textPixels(p, 0, p.width, e.label.y, bottom), 300);
        EXPECT_EQ(textPixels(p, 0, 8, e.label.y, bottom) + textPixels(p, p.width - 8, p.width, e.label.y, bottom), 0);
        EXPECT_EQ(textPixels(p, 0, p.width, bottom + 1, e.exit.y - Button::kFrameOutset), 0);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new shelltest::GlfwEnvironment());
    return RUN_ALL_TESTS();
}
