// The main loop's message queue under a real GLFW: order and ownership of one-shot
// messages, periodic messages and their cancellation, and commands posted from workers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "core/ThreadPool.h"

using namespace shelltest;
using Clock = std::chrono::steady_clock;

namespace {

// Shared record between the messages and the test. The run ids and thread ids are pushed under the
// mutex, while destroyed is atomic so the script thread can poll it while the main loop deletes
// messages.
struct Counts {
    std::mutex mutex;
    std::vector<int> runs;
    std::vector<std::thread::id> threads;
    std::atomic<int> destroyed{0};
};

// One-shot message that logs its id and calling thread. Its destructor bumps destroyed, so
// destroyed counts exactly the messages the queue has deleted, not merely run.
class RecordingMessage : public GLFWThreadMessage {
public:
    RecordingMessage(Counts& c, int id) : c_(c), id_(id) {}
    ~RecordingMessage() override { c_.destroyed++; }
    void run() override {
        std::lock_guard<std::mutex> lock(c_.mutex);
        c_.runs.push_back(id_);
        c_.threads.push_back(std::this_thread::get_id());
    }

private:
    Counts& c_;
    int id_;
};

// Periodic message that stamps each run time. The onRun hook lets a test cancel the message from
// inside its own run. With a null destroyed pointer, its deletion goes uncounted.
class RecordingPeriodic : public GLFWThreadPereodicMessage {
public:
    explicit RecordingPeriodic(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingPeriodic() override {
        if (destroyed_) (*destroyed_)++;
    }
    void run() override {
        times.push_back(Clock::now());
        if (onRun) onRun(this);
    }
    std::vector<Clock::time_point> times;
    std::function<void(RecordingPeriodic*)> onRun;

private:
    std::atomic<int>* destroyed_;
};

// Wraps a lambda as a pool task; the lambda's result becomes run's result.
class FunctionTask : public TaskBase {
public:
    explicit FunctionTask(std::function<bool()> fn) : TaskBase(false), fn_(std::move(fn)) {}
    bool run() override { return fn_(); }

private:
    std::function<bool()> fn_;
};

// Window whose Command logs the id and calling thread under the mutex, so the test can check them
// after the loop ends.
class CommandWindow : public GLFWAppMainWindow {
public:
    void Command(int id) override {
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(id);
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<int> commands;
    std::vector<std::thread::id> threads;
};

}  // namespace

// The test body's thread is the one the loop runs on, so every recorded thread id must equal it.
TEST(GLFWMessageThread, MessagesPostedBeforeTheLoopRunInOrderOnTheMainThreadOnce) {
    Counts counts;
    CommandWindow window;
    ASSERT_TRUE(window.create(200, 100, "queue", false, true));
    // Both posts happen on a worker that is joined before runWithScript, so the messages are
    // queued before the loop's first pass.
    std::thread worker([&] {
        GLFWApp::instance().post(new RecordingMessage(counts, 1));
        GLFWApp::instance().post(new RecordingMessage(counts, 2));
    });
    worker.join();
    runWithScript(&window, [&] {
        // Waiting on deletions rather than runs ensures the queue has finished with both messages.
        x11test::waitUntil([&] { return counts.destroyed.load() == 2; });
        // One more pass: nothing runs twice.
        onMain<int>([] { return 0; });
    });
    EXPECT_EQ(counts.runs, (std::vector<int>{1, 2}));
    EXPECT_EQ(counts.destroyed.load(), 2);
    for (auto id : counts.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A message posted from inside run must wait for the next runMessages call, so one call cannot
// loop forever on self-reposting messages.
TEST(GLFWMessageThread, AMessagePostedByAMessageRunsOnTheNextCall) {
    GLFWMessageThread queue;
    Counts counts;
    queue.post(new FnMessage([&] { queue.post(new RecordingMessage(counts, 2)); }));
    queue.runMessages();
    EXPECT_TRUE(counts.runs.empty());
    EXPECT_EQ(queue.pendingMessages(), 1u);
    queue.runMessages();
    EXPECT_EQ(counts.runs, (std::vector<int>{2}));
    // Only RecordingMessage counts deletions, so the FnMessage's own deletion is not included in
    // the 1.
    EXPECT_EQ(counts.destroyed.load(), 1);
}

TEST(GLFWMessageThread, PeriodicMessagesRunAtTheirOwnPeriodBesideAShorterOne) {
    GLFWMessageThread queue;
    auto* slow = new RecordingPeriodic();
    auto* fast = new RecordingPeriodic();
    const auto posted = Clock::now();
    queue.postPereodic(slow, 200);
    // The smallest period is the shortest posted period, here min(200, 10) = 10.
    queue.postPereodic(fast, 10);
    EXPECT_EQ(queue.smallestPeriod(), 10);
    // The first run is on the first pass after posting (a pass that comes later than now).
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    queue.runPereodicMessages();
    EXPECT_EQ(slow->times.size(), 1u);
    EXPECT_EQ(fast->times.size(), 1u);
    // Then passes every few ms until the slow one has run three times and the fast one more
    // often (the deadline only ends a run that never gets there).
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The loop continues until slow has run at least 3 times and fast has run more often than
    // slow.
    while ((slow->times.size() < 3 || fast->times.size() <= slow->times.size()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        queue.runPereodicMessages();
    }
    const auto lastPass = Clock::now();
    ASSERT_GE(slow->times.size(), 3u);
    EXPECT_GT(fast->times.size(), slow->times.size());
    // Never twice within a period, whatever the passes' timing: no more runs than periods
    // fit in the time the passes took.
    for (std::size_t i = 1; i < slow->times.size(); ++i)
        EXPECT_GE(slow->times[i] - slow->times[i - 1], std::chrono::milliseconds(200));
    for (std::size_t i = 1; i < fast->times.size(); ++i)
        EXPECT_GE(fast->times[i] - fast->times[i - 1], std::chrono::milliseconds(10));
    // For example, if 450 ms passed since posting, slow may have run at most 450/200 = 2 plus the
    // first run, giving 3 runs.
    EXPECT_LE(slow->times.size(), std::size_t((lastPass - posted) / std::chrono::milliseconds(200)) + 1);
    queue.stopTimer();
}

TEST(GLFWMessageThread, CancelledMessagesStopAndAreDeletedOnceInTheNextPass) {
    GLFWMessageThread queue;
    std::atomic<int> destroyed{0};
    auto* fromOutside = new RecordingPeriodic(&destroyed);
    auto* fromInside = new RecordingPeriodic(&destroyed);
    // Sets cancelled from inside run, so the pass that ran it also deletes it.
    fromInside->onRun = [](RecordingPeriodic* self) { self->cancelled = true; };
    queue.postPereodic(fromOutside, 1);
    queue.postPereodic(fromInside, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    queue.runPereodicMessages();
    // Cancelled from inside its run: deleted at the end of that same pass.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(fromOutside->times.size(), 1u);
    fromOutside->cancelled = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    queue.runPereodicMessages();
    EXPECT_EQ(destroyed.load(), 2);
    // After both cancellations the queue holds no periodic messages. The extra pass below shows a
    // deleted message is not deleted twice.
    EXPECT_EQ(queue.periodicMessages(), 0u);
    queue.runPereodicMessages();
    EXPECT_EQ(destroyed.load(), 2);
    queue.stopTimer();
}

// Zero and negative periods are both clamped to 1 ms, as smallestPeriod shows.
TEST(GLFWMessageThread, PeriodsOfZeroOrLessCountAsOneMillisecond) {
    GLFWMessageThread queue;
    auto* m = new RecordingPeriodic();
    queue.postPereodic(m, 0);
    EXPECT_EQ(queue.smallestPeriod(), 1);
    queue.postPereodic(new RecordingPeriodic(), -5);
    EXPECT_EQ(queue.smallestPeriod(), 1);
    queue.stopTimer();
}

// No window events arrive, so only the timer can drive the five runs. Cancelling on the fifth run
// must stop the count at exactly 5 and empty the periodic list.
TEST(GLFWApp, TheTimerWakesTheLoopForPeriodicMessagesWithoutEvents) {
    CommandWindow window;
    ASSERT_TRUE(window.create(200, 100, "timer", false, true));
    std::atomic<int> runs{0};
    auto* m = new RecordingPeriodic();
    m->onRun = [&](RecordingPeriodic* self) {
        if (++runs == 5) self->cancelled = true;
    };
    GLFWApp::instance().postPereodic(m, 20);
    runWithScript(&window, [&] { EXPECT_TRUE(x11test::waitUntil([&] { return runs.load() >= 5; })); });
    EXPECT_EQ(runs.load(), 5);
    EXPECT_EQ(GLFWApp::instance().periodicMessages(), 0u);
}

// The command is posted from a pool thread but must reach Command once, on the loop's thread.
TEST(GLFWApp, PostCommandFromAPoolWorkerRunsOnceOnTheMainThread) {
    CommandWindow window;
    ASSERT_TRUE(window.create(200, 100, "commands", false, true));
    ThreadPool pool(1);
    runWithScript(&window, [&] {
        pool.post(std::make_shared<FunctionTask>([&] {
            postCommand(&window, 42);
            return true;
        }));
        x11test::waitUntil([&] {
            std::lock_guard<std::mutex> lock(window.mutex);
            return !window.commands.empty();
        });
        // One more main-thread pass after the first command arrives, so that a duplicate delivery
        // would show up in the recorded commands.
        onMain<int>([] { return 0; });
    });
    std::lock_guard<std::mutex> lock(window.mutex);
    EXPECT_EQ(window.commands, (std::vector<int>{42}));
    ASSERT_EQ(window.threads.size(), 1u);
    EXPECT_EQ(window.threads[0], std::this_thread::get_id());
}

// Registers GlfwEnvironment so every test runs with its global setup.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlfwEnvironment());
    return RUN_ALL_TESTS();
}
