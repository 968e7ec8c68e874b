/*
 * Shows an error by putting the task's text into the API's error state. When the failed task still
 * exists, is a ReasonedTask and gave a reason, that reason follows on a new line.
 */
#include "updater/tasks/ErrorTask.h"

namespace updater {
namespace tasks {

bool ErrorTask::run() {
    std::string shown = text;
    const std::shared_ptr<TaskBase> failed = failedTask.lock();
    if (const auto* reasoned = dynamic_cast<const ReasonedTask*>(failed.get())) {
        if (!reasoned->failureReason().empty()) shown += "\n" + reasoned->failureReason();
    }
    api->errorState.setError(shown);
    return true;
}

}  // namespace tasks
}  // namespace updater
