/*
 * Runs the updater's start-up as a chain of tasks: the firewall check leads to the working-folder
 * checks, then to picking a folder (the stored preference or the selection screen), then to the
 * update window, a server test and the version check. Each task either posts the next task to the
 * window's API or has the window build the next screen state through buildNextState. The folder
 * chosen between steps travels in the API's updateState. ExitTask ends the process, first starting
 * the client in the selected folder when its code is 1. ScreenAnswerTask lets only the first
 * answer to a screen run its task.
 */
#include "updater/UpdaterWindowTasks.h"

#include <sys/stat.h>

#include "core/Folders.h"
#include "core/LogLine.h"
#include "core/SystemHelpers.h"
#include "core/ThreadPool.h"
#include "updater/UpdaterAPIJson.h"
#include "updater/UpdaterScreens.h"
#include "updater/UpdaterWindow.h"
#include "updater/WindowsFirewallManager.h"

namespace updater {

namespace {
const char* const kFailedToCheckUpdates = "Failed to check updates, are you connected to the Internet?";
}  // namespace

bool CheckFirewallTask::run() {
    // COM is set up on this thread before the firewall is queried.
    COMInitializer com;
    com.init();
    bool enabled = false;
    const HRESULT hr = CheckFirewall(enabled);
    // A firewall that cannot be asked counts as one that lets the program through.
    if (enabled || platform::FAILED(hr)) {
        window->getApi().post(std::make_shared<StartCheckWorkingFolderTask>(window));
    } else {
        window->buildNextState([this] { return std::make_shared<AddFirewallRuleState>(window); });
    }
    return true;
}

bool StartAddFirewallRule::run() {
    ProcessInformation process;
    // Starts the program's own executable again with --firewall; this task succeeds whether or not
    // the launch worked.
    createHProcess(&process, ProcessLaunchInfo{getModuleFilePath(), {"--firewall"}}, true);
    return true;
}

bool StartCheckWorkingFolderTask::run() {
    UpdaterApi& api = window->getApi();
    const std::string exeFolder = getExeFolder();
    // Without a roaming folder there is no per-user folder to test (it would otherwise be
    // a relative path).
    const std::string userFolder = getRoamingAppDataFolder().empty() ? std::string() : getPerUserFolder();
    auto head = std::make_shared<SuccessTask>();
    // The executable's own folder is checked as "portable" with 1, and the per-user folder as
    // "user_install" with 0; with no roaming folder, that second check gets empty paths.
    head->addOnSuccess(api.makeCheckWorkingFolderTask("portable", 1, exeFolder, getLibFolder(exeFolder)));
    head->addOnSuccess(api.makeCheckWorkingFolderTask(
        "user_install", 0, userFolder, userFolder.empty() ? std::string() : getLibFolder(userFolder)));
    // Added last among head's success follow-ups, after the two folder checks.
    head->addOnSuccess(std::make_shared<SetSelectWorkingFolderStateTask>(window));
    api.post(head);
    return true;
}

bool SetSelectWorkingFolderStateTask::run() {
    std::string name;
    if (window->getApi().updateState.getPreferredWorkingFolder(name)) {
        window->getApi().post(std::make_shared<SelectWorkingFolderTask>(window, name));
    } else {
        window->buildNextState([this] { return std::make_shared<SelectWorkingDirState>(window); });
    }
    return true;
}

bool SelectWorkingFolderTask::run() {
    UpdaterApi& api = window->getApi();
    api.updateState.setWorkingFolder(folderName);
    window->buildNextState([this] { return std::make_shared<UpdateWindowState>(window); });
    std::shared_ptr<TaskBase> serversTest = api.makeUpdateServersTestTask();
    // StartUpdateTask is chained only to a failure of the server test.
    serversTest->addOnFailure(std::make_shared<StartUpdateTask>(window));
    api.post(serversTest);
    return true;
}

bool StartUpdateTask::run() {
    struct stat st {};
    // Any entry named devel beside the executable selects the devel branch, because lstat does not
    // follow links; otherwise the branch is release.
    const bool devel = ::lstat(joinPath(getExeFolder(), "devel").c_str(), &st) == 0;
    UpdaterApi& api = window->getApi();
    std::shared_ptr<TaskBase> check = api.makeCheckVersionGetUpdateListTask(kUpdateProduct, devel ? "devel" : "release");
    check->addOnFailure(api.makeErrorTask(kFailedToCheckUpdates, check));
    api.post(check);
    return true;
}

bool ExitTask::run() {
    // Any code other than 1 just exits with 0. With 1, the client in the selected folder is
    // launched with --launcher before exiting with 1.
    if (exitCode != 1) {
        window->exitProcess(0);
        return true;
    }
    ProcessInformation launcher;
    const std::string folder = window->getApi().updateState.getSelectedPath();
    createHProcess(&launcher, ProcessLaunchInfo{joinPath(folder, kClientExecutableName), {"--launcher"}}, false);
    window->exitProcess(1);
    return true;
}

bool ScreenAnswerTask::run() {
    // exchange returns the old value, so only the first answer among those sharing the flag runs
    // the task; later ones return false.
    if (answered->exchange(true)) return false;
    return ThreadPool::execute(task.get());
}

}  // namespace updater
