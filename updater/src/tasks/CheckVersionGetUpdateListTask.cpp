/*
 * Asks the update server for the product's update list for this program version and branch. It
 * retries up to the configured number of tries and stores the list and its required flag in
 * updateState.
 */
#include "updater/tasks/CheckVersionGetUpdateListTask.h"

#include <vector>

#include "updater/UpdaterAPIJson.h"

namespace updater {
namespace tasks {

bool CheckVersionGetUpdateListTask::run() {
    std::string server = api->updateState.getServer();
    // An unset server falls back to the default one.
    if (server.empty()) server = getDefaultUpdateServer();
    std::string reason;
    for (int attempt = 0; attempt < api->timings().tries; ++attempt) {
        UpdaterAPIJson json(&api->cancelFlag());
        bool required = false;
        std::vector<UpdateFileInfo> files;
        if (json.requestCheckVersionGetUpdateList(server, product, kProgramVersion, branch, required, files)) {
            api->updateState.setUpdateList(required, files);
            return true;
        }
        reason = json.requestFailure();
        if (!api->pauseBeforeRetry()) break;
    }
    // Fails with the last attempt's reason; with zero tries that reason is empty.
    return fail(reason);
}

}  // namespace tasks
}  // namespace updater
