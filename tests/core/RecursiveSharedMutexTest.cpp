// The screen lock: shared by many, exclusive to one, re-entrant for its holders, and a
// reader never waits behind a writer that waits for it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/RecursiveSharedMutex.h"

namespace {

using namespace std::chrono_literals;

// Whether a lock attempt on another thread got through within a while (used only for the
// attempts that must get through; the ones that must wait are checked with try_lock).
bool onOtherThread(const std::function<void()>& fn) {
    auto done = std::async(std::launch::async, fn);
    return done.wait_for(10s) == std::future_status::ready;
}

}  // namespace

TEST(RecursiveSharedMutex, ReadersShareAndAWriterIsAlone) {
    RecursiveSharedMutex m;
    std::shared_lock<RecursiveSharedMutex> reader(m);
    EXPECT_TRUE(onOtherThread([&] {
        std::shared_lock<RecursiveSharedMutex> other(m);  // a second reader gets in
        EXPECT_FALSE(m.try_lock()) << "no writer while readers are in";
    }));
    reader.unlock();

    std::unique_lock<RecursiveSharedMutex> writer(m);
    EXPECT_TRUE(onOtherThread([&] {
        EXPECT_FALSE(m.try_lock_shared());
        EXPECT_FALSE(m.try_lock());
    }));
    writer.unlock();
    EXPECT_TRUE(onOtherThread([&] { std::unique_lock<RecursiveSharedMutex> again(m); }));
}

TEST(RecursiveSharedMutex, TheWriterMayTakeItAgainInEitherModeAndOthersWaitForTheLastRelease) {
    RecursiveSharedMutex m;
    m.lock();
    m.lock_shared();  // a handler called while the switch holds it
    m.lock();
    EXPECT_TRUE(m.try_lock_shared());
    m.unlock_shared();
    m.unlock();
    m.unlock();
    EXPECT_TRUE(onOtherThread([&] { EXPECT_FALSE(m.try_lock_shared()) << "still held by the shared nest"; }));
    m.unlock_shared();
    EXPECT_TRUE(onOtherThread([&] { EXPECT_TRUE(m.try_lock_shared()); m.unlock_shared(); }));
}

TEST(RecursiveSharedMutex, AWaitingWriterLetsReadersNestAndGetsInWhenTheyLeave) {
    RecursiveSharedMutex m;
    m.lock_shared();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        std::lock_guard<RecursiveSharedMutex> w(m);
        writerIn = true;
    });
    // Whether or not the writer waits yet, the reader takes the lock again (a command that
    // raises another command) without waiting for it.
    for (int i = 0; i < 100; ++i) {
        m.lock_shared();
        m.unlock_shared();
        std::this_thread::yield();
    }
    EXPECT_FALSE(writerIn.load());
    m.unlock_shared();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}
