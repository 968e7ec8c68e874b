/*
 * Owns the updater's worker pool and builds its tasks, each handed the shared self. It chains them
 * in two ways: each needed file gets a download task with an error task on failure, and each known
 * server gets a speed test, all joined by a counting task that then picks the best server. post()
 * and shutdown() share poolMutex_, so a task posted after shutdown has taken the pool is dropped.
 * stop() sets a flag that pauseBeforeRetry watches, and shutdown joins the pool on a helper thread
 * with a time-out.
 */
#include "updater/UpdaterApi.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "core/LogLine.h"
#include "updater/tasks/CheckVersionGetUpdateListTask.h"
#include "updater/tasks/CheckWorkingFolderTask.h"
#include "updater/tasks/ErrorTask.h"
#include "updater/tasks/ServerSelectionTasks.h"
#include "updater/tasks/SuperDownloadFileTask.h"
#include "platform/Thread.h"

namespace updater {

namespace {
const char* const kFailedToUpdateFiles =
    "Failed to update files, please check folder permissions and internet connection";
// The slice in which a pause notices that the engine stops.
constexpr int kPauseSliceMs = 20;
}  // namespace

UpdaterApi::UpdaterApi(UpdaterTimings timings)
    : self(this), timings_(timings), pool(std::make_unique<ThreadPool>(kWorkers)) {}

UpdaterApi::~UpdaterApi() {
    // stop comes first so a task pausing before a retry can return; the pool is then released
    // under the lock that post takes.
    stop();
    std::lock_guard<std::mutex> lock(poolMutex_);
    pool.reset();
}

std::shared_ptr<TaskBase> UpdaterApi::makeCheckServerSpeedTask(const std::string& url) {
    return std::make_shared<tasks::CheckServerSpeedTask>(self, url);
}

std::shared_ptr<TaskBase> UpdaterApi::makeCheckVersionGetUpdateListTask(const std::string& product,
                                                                        const std::string& branch) {
    return std::make_shared<tasks::CheckVersionGetUpdateListTask>(self, branch, product);
}

std::shared_ptr<TaskBase> UpdaterApi::makeCheckWorkingFolderTask(const std::string& name, std::int32_t priority,
                                                                 const std::string& folder, const std::string& marker) {
    return std::make_shared<tasks::CheckWorkingFolderTask>(self, name, priority, folder, marker);
}

std::shared_ptr<TaskBase> UpdaterApi::makeErrorTask(const std::string& text,
                                                    const std::shared_ptr<TaskBase>& failedTask) {
    // Held weakly: the failed task holds this one among its follow-ups.
    return std::make_shared<tasks::ErrorTask>(self, text, failedTask);
}

std::shared_ptr<TaskBase> UpdaterApi::makeSelectBestUpdateServer() {
    return std::make_shared<tasks::SelectBestUpdateServer>(self);
}

std::shared_ptr<TaskBase> UpdaterApi::makeSuperDownloadFileTask(const std::string& url, const std::string& folder,
                                                                const std::string& filename, const std::string& md5,
                                                                bool mayBeModified) {
    return std::make_shared<tasks::SuperDownloadFileTask>(self, url, folder, filename, md5, mayBeModified);
}

std::shared_ptr<TaskBase> UpdaterApi::makeUpdateServersTestTask() {
    return std::make_shared<tasks::UpdateServersTestTask>(self);
}

void UpdaterApi::startDownloads(const std::string& folder) {
    bool required = false;
    std::vector<UpdateFileInfo> list;
    updateState.getUpdateList(required, list);
    // Only records marked needed get a task, and each task gets its own error task carrying the
    // same text.
    for (const UpdateFileInfo& record : list) {
        if (!record.needed) continue;
        std::shared_ptr<TaskBase> task =
            makeSuperDownloadFileTask(record.url, folder, record.filename, record.md5, record.may_be_modified);
        task->addOnFailure(makeErrorTask(kFailedToUpdateFiles, task));
        post(task);
    }
}

void UpdaterApi::startServerTests() {
    const std::map<std::string, std::int64_t> times = updateState.getServerTimes();
    // The count equals the number of servers, one for each test posted below;
    // SelectBestUpdateServer hangs on the join's success.
    auto join = std::make_shared<CountedConditionTask>(static_cast<int>(times.size()));
    join->addOnSuccess(makeSelectBestUpdateServer());
    for (const auto& entry : times) {
        std::shared_ptr<TaskBase> test = makeCheckServerSpeedTask(entry.first);
        // addOnBoth lets the join hear from a test whether that test succeeds or fails.
        test->addOnBoth(join);
        post(test);
    }
}

void UpdaterApi::post(std::shared_ptr<TaskBase> task) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    // Once shutdown has taken the pool, the task is dropped without notice.
    if (pool) pool->post(std::move(task));
}

void UpdaterApi::stop() { stopping_.store(true); }

// Returns true when the workers finished within timeoutMs or there was no pool, and false when the
// joiner was left running.
bool UpdaterApi::shutdown(int timeoutMs) {
    stop();
    std::unique_ptr<ThreadPool> workers;
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        // Taken out under the lock so that any later post finds no pool.
        workers = std::move(pool);
    }
    if (!workers) return true;
    // Joined on a helper thread so that a worker stuck in a transfer cannot hold the caller.
    struct Join {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto join = std::make_shared<Join>();
    // The lambda owns the pool and shares join, so a detached joiner can still finish destroying
    // both after this call returns.
    std::thread joiner = platform::startThread([join, pool = std::move(workers)]() mutable {
        pool.reset();
        std::lock_guard<std::mutex> lock(join->mutex);
        join->finished = true;
        join->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(join->mutex);
    // The predicate covers spurious wake-ups and a notify that arrives before the wait begins.
    if (join->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return join->finished; })) {
        lock.unlock();
        joiner.join();
        return true;
    }
    LogLine(40, "updater::UpdaterApi::shutdown", __LINE__).stream() << "workers still busy after " << timeoutMs << " ms";
    // Detached: the pool is destroyed whenever its workers finally finish.
    joiner.detach();
    return false;
}

// Sleeps retryPauseMs in slices of at most 20 ms, so a stop is noticed quickly; a 1000 ms pause
// takes about 50 slices. Returns true when the full pause passed and false when stopping began.
bool UpdaterApi::pauseBeforeRetry() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings_.retryPauseMs);
    while (!stopping()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(kPauseSliceMs)));
    }
    return false;
}

}  // namespace updater
