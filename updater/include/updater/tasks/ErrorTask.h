#pragma once
// Sets the engine's error text. Added only as a failure follow-up, so it runs right after
// the task that failed, on its worker. When that task says why it failed (ReasonedTask),
// the reason follows the text on a line of its own.

#include <memory>
#include <string>

#include "core/TaskBase.h"
#include "updater/UpdaterApi.h"

namespace updater {
namespace tasks {

// A task that keeps why its last run failed, in words for the error screen: what the
// client itself found (libcurl's text, the HTTP status, a file and what went wrong with it,
// the system's error), never the service's own error or message texts. Empty when there is
// nothing to add, and the error screen then shows its text alone.
class ReasonedTask {
public:
    virtual ~ReasonedTask() = default;
    const std::string& failureReason() const { return failureReason_; }

protected:
    // Keeps the reason and returns false, so that a failing run can end with it.
    bool fail(std::string reason) {
        failureReason_ = std::move(reason);
        return false;
    }

private:
    std::string failureReason_;
};

class ErrorTask : public TaskBase, public UpdaterApiChild {
public:
    // failedTask: the task this one follows, asked for its reason when it is a ReasonedTask.
    ErrorTask(UpdaterApi* api, std::string text, std::weak_ptr<TaskBase> failedTask = {})
        : TaskBase(false), UpdaterApiChild(api), text(std::move(text)), failedTask(std::move(failedTask)) {}
    bool run() override;

private:
    std::string text;
    std::weak_ptr<TaskBase> failedTask;
};

}  // namespace tasks
}  // namespace updater
