/*
 * A reader-writer lock that its owning writer may re-enter. The owner's lock and lock_shared calls
 * raise one depth count, while other threads' shared locks raise readers_. Writers wait for both
 * counts to be zero and readers wait only for depth. Each release that reaches zero wakes all
 * waiters so they recheck.
 */
#include "core/RecursiveSharedMutex.h"

void RecursiveSharedMutex::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (ownedByCaller()) {
        ++depth_;
        return;
    }
    released_.wait(guard, [this] { return depth_ == 0 && readers_ == 0; });
    owner_ = std::this_thread::get_id();
    depth_ = 1;
}

bool RecursiveSharedMutex::try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ownedByCaller()) {
        ++depth_;
        return true;
    }
    if (depth_ != 0 || readers_ != 0) return false;
    owner_ = std::this_thread::get_id();
    depth_ = 1;
    return true;
}

void RecursiveSharedMutex::unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        released_.notify_all();
    }
}

void RecursiveSharedMutex::lock_shared() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (ownedByCaller()) {
        ++depth_;
        return;
    }
    // Readers are not tracked by thread, so a thread that holds only a shared lock and then calls
    // lock waits on its own count.
    released_.wait(guard, [this] { return depth_ == 0; });
    ++readers_;
}

bool RecursiveSharedMutex::try_lock_shared() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ownedByCaller()) {
        ++depth_;
        return true;
    }
    if (depth_ != 0) return false;
    ++readers_;
    return true;
}

void RecursiveSharedMutex::unlock_shared() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ownedByCaller()) {
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            released_.notify_all();
        }
        return;
    }
    if (--readers_ == 0) released_.notify_all();
}
