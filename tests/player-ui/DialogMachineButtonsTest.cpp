// Dialog buttons that act on the selected machine, against the stand-in web service: the
// request each one makes, whether the dialog closes and what is posted, after a success and
// after a refusal.

#include "DialogWindowBench.h"
#include "StubService.h"

#include "FnTask.h"
#include "player-ui/PlayerCommandIds.h"
#include "webapi/ClientAPIJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using playeruitest::DialogBench;
using Ids = std::vector<int>;

namespace {

// Short limits, a 2 s request timeout and a 1000 ms connect timeout, so that a case whose request
// stalls fails quickly instead of holding up the run.
PlayerApiTimings fastTimings() {
    PlayerApiTimings t;
    t.requestTimeoutSeconds = 2;
    t.connectTimeoutMs = 1000;
    return t;
}

// Keeps only the paths, in the order they were logged, so each case compares which endpoints were
// asked and in what order, whatever the bodies were.
std::vector<std::string> paths(const std::vector<LoggedRequest>& log) {
    std::vector<std::string> out;
    for (const LoggedRequest& r : log) out.push_back(r.path);
    return out;
}

// Waits until the facade's worker has run everything posted to it so far.
void drain(PlayerApi& api) {
    // The promise is shared with the task, so it stays alive even if the wait below gives up and
    // the task runs after drain has returned; the 30 s limit turns a stuck worker into a failed
    // assertion instead of a hang.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    api.post(std::make_shared<testsupport::FnTask>([done] {
        done->set_value();
        return true;
    }));
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Each case calls stub->reset() and builds a fresh bench, so no replies, log entries or dialogs
// carry over between cases.
class DialogMachineButtons : public StubServiceTest {
protected:
    // The stand-in's user signed in, with "Desktop 1" selected in the given state.
    void prepare(DialogBench& bench, const std::string& state) {
        // A real sign-in and desktop list from the stub give genuine tokens; only Desktop 1's
        // state is then changed locally, so the dialog sees the wanted state while the service is
        // left as it was.
        ClientAPIJson client;
        UserInfo user;
        ASSERT_TRUE(client.requestSignIn("user@example.com", "secret", user));
        std::vector<DesktopInfo> desktops;
        ASSERT_TRUE(client.requestGetDesktops(user.tarnholdUrl, user.tarnholdToken, desktops));
        for (DesktopInfo& d : desktops)
            if (d.name == "Desktop 1") d.state = state;
        ClientState& s = bench.window.api.clientState;
        s.setUser(user);
        s.setDesktops(desktops);
        s.setSelectedDesktop("Desktop 1");
        // Without this, the sign-in and get_desktops requests would stay in the log that every
        // case compares.
        stub->control("clear_log");
    }
    // Draws a frame first so the dialog's buttons exist and are placed before the click; at()
    // throws when the dialog has fewer buttons than the index.
    void click(DialogBench& bench, std::size_t button) {
        bench.frame();
        bench.clickOn(*bench.form().buttonList.at(button));
    }
};

}  // namespace

TEST_F(DialogMachineButtons, RefreshOfDialog27StopsOnlyARunningMachine) {
    struct Case {
        const char* state;
        bool failing;
        Ids queue;
        std::vector<std::string> requests;
    };
    // An "Off" machine needs no stop and the dialog closes; a refused stop leaves dialog 27 queued
    // so the user can try again.
    const Case cases[] = {
        {"Off", false, {}, {}},  // stopped: closes without a request
        {"On", false, {}, {"/client/stop_desktop.json"}},
        {"On", true, {27}, {"/client/stop_desktop.json"}},  // refused: the dialog stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.failing ? " refused" : ""));
        stub->reset();
        DialogBench bench(fastTimings());
        prepare(bench, c.state);
        // The stub answers this path with status -2, which the client takes as a refusal.
        if (c.failing) stub->replyWith("/client/stop_desktop.json", R"({"status":-2,"error":"no"})");
        bench.send(kCommandRefreshResetMachine);
        click(bench, 1);
        EXPECT_EQ(bench.manager().queuedDialogs(), c.queue);
        EXPECT_EQ(paths(stub->log()), c.requests);
    }
}

TEST_F(DialogMachineButtons, ResetOfDialog27ClosesOnlyAfterTheDelete) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        stub->reset();
        DialogBench bench(fastTimings());
        prepare(bench, "Off");
        // The delete is asked for even though the machine is "Off"; only its success empties the
        // queue.
        if (failing) stub->replyWith("/client/delete_desktop.json", R"({"status":-2,"error":"no"})");
        bench.send(kCommandRefreshResetMachine);
        click(bench, 0);
        EXPECT_EQ(paths(stub->log()), std::vector<std::string>{"/client/delete_desktop.json"});
        EXPECT_EQ(bench.manager().queuedDialogs(), failing ? Ids{27} : Ids{});
    }
}

TEST_F(DialogMachineButtons, EndSessionStopsOnTheWorkerThenPosts) {
    struct Case {
        int command;
        bool failing;
        Ids posted;
    };
    // A successful log out posts Exit and a successful close posts Back; a refused stop posts
    // nothing.
    const Case cases[] = {
        {kCommandLogOut, false, {kCommandExit}},
        {kCommandCloseSession, false, {kCommandBack}},
        {kCommandCloseSession, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + (c.failing ? " refused" : ""));
        stub->reset();
        DialogBench bench(fastTimings());
        prepare(bench, "On");
        if (c.failing) stub->replyWith("/client/stop_desktop.json", R"({"status":-2,"error":"no"})");
        bench.send(c.command);
        // A slow service must not hold the click: the click only queues the request for the
        // worker. The worker is held busy until the click has returned, so a request made by
        // the click itself would be in the log by then.
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        bench.window.api.post(std::make_shared<testsupport::FnTask>([released] {
            // The bound keeps the worker from waiting forever if the test ends before release is
            // set.
            released.wait_for(std::chrono::seconds(60));
            return true;
        }));
        click(bench, 0);
        EXPECT_TRUE(stub->log().empty()) << "the request runs on the worker";
        EXPECT_TRUE(bench.window.takePosted().empty()) << "nothing is posted before the answer";
        // drain's task is queued behind the stop request, so when drain returns the request and
        // the handling of its answer have run.
        release->set_value();
        drain(bench.window.api);
        EXPECT_EQ(paths(stub->log()), std::vector<std::string>{"/client/stop_desktop.json"});
        EXPECT_EQ(bench.window.takePosted(), c.posted);
        EXPECT_EQ(bench.manager().queuedDialogs(), Ids{c.command == kCommandLogOut ? 28 : 29})
            << "the posted command, not the button, closes the dialog";
    }
}

TEST_F(DialogMachineButtons, EndSessionOfAMachineFromTheCommandLineOnlyLeavesIt) {
    // No account stands behind a direct connection: its one machine is not the service's.
    for (const int command : {kCommandLogOut, kCommandCloseSession}) {
        SCOPED_TRACE(command);
        stub->reset();
        DialogBench bench(fastTimings());
        // Makes isDirectConnection() report true, so the dialog treats the machine as one given on
        // the command line.
        bench.window.direct = true;
        ClientState& s = bench.window.api.clientState;
        // Built by hand, with no sign-in, so the client state holds no user.
        DesktopInfo machine;
        machine.name = "Ubuntu";
        machine.state = "On";
        machine.ip = "127.0.0.1";
        machine.port = 5555;
        machine.streamerKey = "key";
        s.setDesktops({machine});
        s.setSelectedDesktop("Ubuntu");
        bench.send(command);
        // Both buttons must give the same result, Exit for log out and Back for close session,
        // since there is no service session to end.
        for (std::size_t button : {0u, 1u}) {  // "End session", "Keep running"
            click(bench, button);
            drain(bench.window.api);
            EXPECT_EQ(bench.window.takePosted(), Ids{command == kCommandLogOut ? kCommandExit : kCommandBack});
        }
        EXPECT_TRUE(stub->log().empty()) << "nothing is asked of the web service";
    }
}

TEST_F(DialogMachineButtons, StreamPlanAndRestartLeaveTheStreamBeforeTheirRequest) {
    struct Case {
        int command;
        std::size_t button;
        bool failing;
        std::string path;
        Ids posted;
    };
    // A refused stop from the stream-plan dialog still posts Back but drops
    // kCommandPlansAfterStop. For a restart, button 0 deletes the machine and button 1 stops it,
    // and Back is posted in both cases, even after a refusal.
    const Case cases[] = {
        {kCommandStreamPlan, 0, false, "/client/stop_desktop.json", {kCommandBack, kCommandPlansAfterStop}},
        {kCommandStreamPlan, 0, true, "/client/stop_desktop.json", {kCommandBack}},
        {kCommandRestartMachine, 0, false, "/client/delete_desktop.json", {kCommandBack}},
        {kCommandRestartMachine, 1, false, "/client/stop_desktop.json", {kCommandBack}},
        {kCommandRestartMachine, 1, true, "/client/stop_desktop.json", {kCommandBack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.button) + (c.failing ? " refused" : ""));
        stub->reset();
        DialogBench bench(fastTimings());
        prepare(bench, "On");
        if (c.failing) stub->replyWith(c.path, R"({"status":-2,"error":"no"})");
        bench.send(c.command);
        click(bench, c.button);
        EXPECT_EQ(paths(stub->log()), std::vector<std::string>{c.path});
        // runPosted sends each posted command through the handler hook to the manager, as the main
        // loop would; that is what empties the queue checked next.
        EXPECT_EQ(bench.window.runPosted(), c.posted);
        EXPECT_TRUE(bench.manager().queuedDialogs().empty()) << "86 closed the dialog";
    }
}
