#pragma once
// A reader/writer lock that threads may take again while they hold it: shared by any number
// of threads at once, or exclusive to one, whose nested shared and exclusive locks count as
// part of its exclusive hold. Meets the standard Lockable and SharedLockable requirements
// (std::lock_guard, std::unique_lock, std::shared_lock).
//
// Readers are never held back by a waiting writer, so a thread may nest shared locks (a
// handler that raises another handler) without risking a deadlock against one; a writer
// waits until no reader is left. A thread that holds the lock only shared must not ask for
// it exclusively: it would wait for itself.

#include <condition_variable>
#include <mutex>
#include <thread>

class RecursiveSharedMutex {
public:
    RecursiveSharedMutex() = default;
    RecursiveSharedMutex(const RecursiveSharedMutex&) = delete;
    RecursiveSharedMutex& operator=(const RecursiveSharedMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    bool ownedByCaller() const { return depth_ > 0 && owner_ == std::this_thread::get_id(); }

    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;         // exclusive holds of owner_, nested shared holds included
    int readers_ = 0;       // shared holds of threads other than the owner
};
