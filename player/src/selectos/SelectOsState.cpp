/*
 * Runs the screen on which the user picks, creates, starts or stops a cloud machine before
 * streaming, driven by the shared ClientState model and the PlayerApi web facade. enter builds the
 * fixed widgets and asks for the account, and init rebuilds the panels whenever the machine list
 * changes. The listener callbacks only set atomic flags or copy an error under errorMutex_.
 * update, called each frame under the GUI lock, consumes those flags: it mirrors operation-state
 * changes into status commands or a connection check, rebuilds, and shows errors. showInformation
 * and init keep savedVisibility_ index-aligned with mainWidgets_ so that closing the information
 * panel restores what it covered.
 */
#include "player/selectos/SelectOsState.h"

#include "core/Folders.h"
#include "core/LanguageStore.h"
#include "core/LogLine.h"
#include "core/ThreadPool.h"
#include "gui/AbstractGraphicsContext.h"
#include "gui/BackgroundVideoWidget.h"
#include "gui/ImageButton.h"
#include "gui/PlayerGUI.h"
#include "gui/Static.h"
#include "player-ui/PlayerCommandIds.h"
#include "player-ui/PostMessageUITask.h"
#include "player/PlayerMainWindow.h"
#include "player/selectos/CheckVmAndStartStream.h"
#include "player/selectos/InformationTable.h"
#include "player/selectos/LoadingTable.h"
#include "player/selectos/PlanTable.h"
#include "player/selectos/SelectDCTable.h"
#include "player/selectos/SingleVMAccessTable.h"
#include "player/selectos/TrialEndedTable.h"
#include "shell/GLFWMessageThread.h"
#include "webapi/RequestParams.h"

#include "selectos/SelectOsMachine.h"

namespace {

constexpr int kFixedWidgetsZ = -200;
constexpr int kPanelsZ = -200;
// Given to the image-button slots that take no region of the "selectos" atlas.
constexpr Rect kNoImage{0, 0, -1, -1};
constexpr Rect kAccountImage{43, 199, 34, 34};
constexpr Rect kAccountHoverImage{43, 235, 34, 34};
constexpr Rect kLogoImage{1, 131, 140, 30};
constexpr int kSideMargin = 50;
constexpr int kEdgeMargin = 20;

// Looks up the localized text for a language key in the shared LanguageStore.
std::string text(const char* key) { return LanguageStore::instance().text(key); }

// GLFW changes the cursor mode only on the main thread; the panels are built on the
// render thread.
class UnlockCursorMessage : public GLFWThreadMessage {
public:
    explicit UnlockCursorMessage(PlayerMainWindow* window) : window_(window) {}
    void run() override { window_->setCursorLocked(false); }

private:
    PlayerMainWindow* window_;
};

}  // namespace

// buildFromKnownCommand_ is a command id allocated per screen; onCommand's default branch
// recognises it and requests a rebuild.
SelectOsState::SelectOsState(PlayerMainWindow* window, int commandId, std::chrono::milliseconds checkRetryDelay)
    : PlayerWindowState(window, commandId),
      gui_(window->playerGUI()),
      statusText_(text("text_select_os_loading")),
      checkRetryDelay_(checkRetryDelay),
      buildFromKnownCommand_(window->allocateCommandId()) {
    // Undone in the destructor, so API errors go back to the window once the screen is gone.
    window->setApiErrorsShownByScreen(true);
    window->clientState().addListener(this);
    window->playerApi().addListener(this);
    // Maps each operation state to the status command posted when syncOperationState sees that
    // state begin. kVmStoppingOther deliberately gets the "nothing" status, and states missing
    // here, such as kVmIdle, get kCommandNoStatusText.
    operationCommands_ = {{kVmCreating, kCommandStatusStarting},   {kVmStarting, kCommandStatusLoading},
                          {kVmDeleting, kCommandStatusDeleted},    {kVmStopping, kCommandStatusShuttingDown},
                          {kVmStoppingOther, kCommandStatusNothing}, {kVmFetchingAccount, kCommandStatusPullingAccount}};
}

SelectOsState::~SelectOsState() {
    // A poll or an error that the facade's worker announces while the screen goes (the
    // switch to the stream) must not reach a screen that is gone.
    window_->clientState().removeListenerAndWait(static_cast<IListenerBase<ClientStateEvents>*>(this));
    window_->playerApi().removeListenerAndWait(static_cast<IListenerBase<PlayerApiEvents>*>(this));
    window_->setApiErrorsShownByScreen(false);
    // The connection check is released before the widgets are cleared.
    connectionCheck_.reset();
    mainWidgets_.clear();
}

void SelectOsState::postCommand(int id) { window_->postCommand(id); }

// Tolerates null, so panels not yet built by init can be passed freely.
void SelectOsState::setVisible(Widget* widget, bool visible) {
    if (widget) gui_->setVisible(widget, visible);
}

bool SelectOsState::isVisible(const Widget* widget) const { return widget && widget->isVisible(); }

int SelectOsState::allocateCommandId() { return window_->allocateCommandId(); }

// ---- enter, leave, frame ----

bool SelectOsState::enter() {
    PlayerGUI* gui = gui_;
    background_ = std::make_unique<BackgroundVideoWidget>(gui, joinPath(getLibFolder(), "background.ts"));
    background_->InitRenderImplementation();

    informationTable_ = std::make_shared<InformationTable>(window_);
    loadingTable_ = std::make_shared<LoadingTable>(window_);
    // Starts hidden; showLoading reveals it once a status command arrives for an operation under
    // way.
    setVisible(loadingTable_.get(), false);
    loadingTable_->setStatus(text("text_selectos_pulling_acc"));
    loadingTable_->z = kFixedWidgetsZ;
    // Run after z is set, so the panel's children take the same depth.
    loadingTable_->propagateZOrder();

    AbstractSurface* atlas = gui->getSurface("selectos");
    accountButton_ = std::make_shared<ImageButton>(gui, kCommandSelectionAccountPage, atlas, kAccountImage,
                                                   kAccountHoverImage, kNoImage, kNoImage);
    accountButton_->setMargins(kSideMargin, 0, 0, kEdgeMargin);
    accountButton_->horizontalAlign = 1;
    accountButton_->verticalAlign = 2;
    accountButton_->z = kFixedWidgetsZ;

    versionLabel_ = std::make_shared<Static>(gui, "v" + getVersionString(), 0, gui->getFont("selectos-caption"));
    versionLabel_->setMargins(0, 0, kSideMargin, kEdgeMargin);
    versionLabel_->horizontalAlign = 2;
    versionLabel_->verticalAlign = 2;
    gui->setEnabled(versionLabel_.get(), false);
    versionLabel_->z = kFixedWidgetsZ;

    logoButton_ = std::make_shared<ImageButton>(gui, kCommandNone, atlas, kLogoImage, kNoImage, kNoImage, kNoImage);
    logoButton_->setMargins(kSideMargin, kEdgeMargin, 0, 0);
    logoButton_->horizontalAlign = 1;
    logoButton_->verticalAlign = 1;
    gui->setEnabled(logoButton_.get(), false);
    logoButton_->z = kFixedWidgetsZ;

    PlayerApi& api = window_->playerApi();
    // The panels are built when the account arrives. Should it not (the service fails, or
    // fails the way a poll has already told, so no error panel comes), they are built from
    // the machines the player already knows, which the machine poll then keeps up to date:
    // otherwise a poll that finds nothing new leaves the screen without panels for good.
    api.getClientInfo(std::make_shared<PostMessageUITask>(window_, kCommandNone),
                      std::make_shared<PostMessageUITask>(window_, buildFromKnownCommand_));
    api.monitorAllVmStatus(true);
    api.getMessages(true, messagesPeriod_);
    // The compare-and-set calls take the new state first and the expected one second: this enters
    // kVmFetchingAccount only from kVmIdle, so it does not override an operation already running.
    window_->clientState().compareAndSetVmOperationState(kVmFetchingAccount, kVmIdle);
    // Run at once, so the fetching state is seen as a change and its pulling-account status
    // command is posted before the first frame.
    syncOperationState();
    return true;
}

void SelectOsState::leave() {
    // Only the polling and the video stop here; the panels and listeners live until the
    // destructor.
    window_->playerApi().monitorAllVmStatus(false);
    if (background_) {
        background_->stop();
        background_.reset();
    }
}

bool SelectOsState::isFinished() { return window_->hasPendingState(); }

// The whole frame runs under the GUI lock, because the flags consumed below were set from other
// threads.
bool SelectOsState::update(std::recursive_mutex& guiLock) {
    std::lock_guard<std::recursive_mutex> lock(guiLock);
    if (background_) {
        if (AbstractGraphicsContext* context = window_->getGraphicsContext()) {
            int width = 0, height = 0;
            context->getFramebufferSize(&width, &height);
            background_->renderFrame(context, width, height);
        }
    }
    // Synced before the rebuild check, so a failure seen now (which sets rebuildRequested_) is
    // rebuilt in this same frame.
    syncOperationState();
    if (rebuildRequested_) init();
    // exchange clears the flag and reads it in one step, so a refresh requested while this one
    // runs is not lost.
    if (accountRefreshRequested_.exchange(false)) refreshAccount();
    // statusText_ is set by onCommand. An empty text keeps the loading panel's current status but
    // still shows the panel.
    if (statusChanged_) {
        if (!statusText_.empty() && loadingTable_) loadingTable_->setStatus(statusText_);
        postCommand(kCommandShowLoadingPanel);
        statusChanged_ = false;
    }
    // The text is copied under errorMutex_ because onPlayerApiEvent writes it from the facade's
    // thread.
    if (errorPending_.exchange(false)) {
        std::string error;
        {
            std::lock_guard<std::mutex> errorLock(errorMutex_);
            error = errorText_;
        }
        informationTable_->setError(text("text_error"), error);
    }
    // Content arrived while the panel was hidden and no close is under way: the panel is brought
    // up and the other panels are saved and hidden.
    if (informationTable_->contentShown && !informationTable_->closeRequested && !informationTable_->isVisible())
        showInformation(true);
    // The flag is passed on here, on the render thread, since the information table is a widget.
    if (reconnectAfterInformation_) {
        informationTable_->reconnectOnClose = true;
        reconnectAfterInformation_ = false;
    }
    return true;
}

// ---- the machine operation ----

void SelectOsState::syncOperationState() {
    ClientState& model = window_->clientState();
    std::int32_t current = model.getVmOperationState();
    // Set by init when the server reported a machine in mid-operation. The model returns to idle
    // only once the server state maps to no operation and the machine is stopped, empty or
    // reachable.
    if (awaitSettledMachine_ && accessTable_) {
        const DesktopInfo machine = accessTable_->getDesktop();
        const bool settled = selectos::operationForServerState(machine.state) == kVmIdle &&
                             (machine.isStopped() || machine.isEmpty() || selectos::isReachable(machine));
        if (settled) {
            model.setVmOperationState(kVmIdle);
            current = kVmIdle;
            awaitSettledMachine_ = false;
        }
    }
    if (current != lastOperationState_) {
        // Leaving creating or starting for anything but a failure means the machine is up. For
        // example, kVmStarting to kVmIdle starts a CheckVmAndStartStream instead of posting a
        // status.
        if ((lastOperationState_ == kVmCreating || lastOperationState_ == kVmStarting) && current != kVmFailed) {
            startConnectionCheck();
        } else {
            const auto it = operationCommands_.find(current);
            postCommand(it == operationCommands_.end() ? kCommandNoStatusText : it->second);
        }
        // restartAfterStop_ comes from kCommandPlansAfterStop: the plans appear only once the stop
        // ends in idle.
        if (restartAfterStop_ && lastOperationState_ == kVmStopping && current == kVmIdle) {
            postCommand(kCommandShowPlans);
            restartAfterStop_ = false;
        }
        // The model goes back to idle only if it still holds the failure. Recording idle as the
        // last state keeps the next frame from seeing the failure again.
        if (current == kVmFailed) {
            model.compareAndSetVmOperationState(kVmIdle, kVmFailed);
            rebuildRequested_ = true;
            current = kVmIdle;
        }
        lastOperationState_ = current;
    }
    // The loading panel also hides when the account fetch is still marked but a rebuild is queued,
    // so the rebuilt panels are not left covered.
    if (loadingTable_ && loadingTable_->isVisible() &&
        (lastOperationState_ == kVmIdle || (lastOperationState_ == kVmFetchingAccount && rebuildRequested_)))
        setVisible(loadingTable_.get(), false);
}

void SelectOsState::startConnectionCheck() {
    // The new check is made before the old one goes, so a running check is replaced.
    auto check = std::make_shared<CheckVmAndStartStream>(window_, checkRetryDelay_);
    connectionCheck_ = std::move(check);
}

// ---- the panels ----

void SelectOsState::init() {
    ClientState& model = window_->clientState();
    const ClientInfo info = model.getClientInfo();
    // rebuildRequested_ stays set, so update calls init again on each frame until the model has
    // desktops.
    if (info.desktops.empty()) {
        // The rebuild is tried again at every frame until a machine comes; the log says so
        // once each time the list becomes empty.
        if (!emptyListLogged_) NIMBROSTA_LOG(50, "SelectOsState::init") << "Empty vms!";
        emptyListLogged_ = true;
        return;
    }
    emptyListLogged_ = false;
    // Posted, since init runs on the render thread.
    if (window_->isCursorLocked()) GLFWApp::instance().post(new UnlockCursorMessage(window_));

    // Each rebuild replaces all four panels; the loading and information tables come from enter
    // and are kept.
    planTable_ = std::make_shared<PlanTable>(window_, gui_);
    accessTable_ = std::make_shared<SingleVMAccessTable>(window_, this, buttonWidth_, buttonHeight_);
    trialEndedTable_ = std::make_shared<TrialEndedTable>(gui_, buttonWidth_, buttonHeight_);
    accessTable_->setDesktops(info.desktops, info.userPlan);
    datacenterTable_ =
        std::make_shared<SelectDCTable>(window_, gui_, info.datacenters, this, buttonWidth_, buttonHeight_);
    for (Widget* panel : {static_cast<Widget*>(accessTable_.get()), static_cast<Widget*>(datacenterTable_.get()),
                          static_cast<Widget*>(trialEndedTable_.get()), static_cast<Widget*>(informationTable_.get())}) {
        panel->z = kPanelsZ;
        panel->propagateZOrder();
    }
    postCommand(kCommandLeaveFullscreen);
    refreshAccount();

    // A start left over from before the rebuild is dropped. With the last state also set to idle,
    // the next sync sees no change and starts no connection check for it.
    if (model.getVmOperationState() == kVmStarting) {
        model.compareAndSetVmOperationState(kVmIdle, kVmStarting);
        lastOperationState_ = kVmIdle;
    }

    // Which of the access and trial-ended panels the user gets. While the information panel
    // covers the screen both stay hidden and the choice is kept for when it closes.
    const bool informationUp = isVisible(informationTable_.get());
    const DesktopInfo machine = accessTable_->getDesktop();
    const int passing = selectos::operationForServerState(machine.state);
    bool accessWanted = false;
    bool trialEndedWanted = false;
    if (passing != kVmIdle) {
        // The server shows the machine mid-operation (starting, stopping and so on): the model
        // takes that operation if idle, and neither choice panel appears until it settles.
        model.compareAndSetVmOperationState(passing, kVmIdle);
        awaitSettledMachine_ = true;
    } else {
        // Only a "Trial" plan with zero minutes remaining gets the trial-ended panel; every other
        // settled case gets the access panel.
        trialEndedWanted = info.userPlan.userPlan == "Trial" && info.userPlan.minTrialRemaining == 0;
        accessWanted = !trialEndedWanted;
    }
    setVisible(accessTable_.get(), accessWanted && !informationUp);
    setVisible(trialEndedTable_.get(), trialEndedWanted && !informationUp);
    rebuildRequested_ = false;

    // The loading panel's saved bit survives a rebuild under the information panel.
    const bool loadingSaved = savedVisibility_.size() == 5 ? savedVisibility_[4] : false;
    mainWidgets_ = {planTable_.get(), accessTable_.get(), datacenterTable_.get(), trialEndedTable_.get(),
                    loadingTable_.get()};
    // Under the information panel, the saved bits hold the wanted choice, so closing it shows the
    // right panel.
    if (informationUp)
        savedVisibility_ = {false, accessWanted, false, trialEndedWanted, loadingSaved};
    else
        savedVisibility_ = {isVisible(planTable_.get()), isVisible(accessTable_.get()),
                            isVisible(datacenterTable_.get()), isVisible(trialEndedTable_.get()),
                            isVisible(loadingTable_.get())};
}

// Opening saves the current visibility of each main widget by index and then hides them all.
// update opens it only while it is not already visible, so the saved state is not overwritten with
// all-hidden.
void SelectOsState::showInformation(bool on) {
    if (on) {
        savedVisibility_.resize(mainWidgets_.size());
        for (std::size_t i = 0; i < mainWidgets_.size(); ++i) savedVisibility_[i] = isVisible(mainWidgets_[i]);
        setVisible(informationTable_.get(), true);
        for (Widget* w : {static_cast<Widget*>(datacenterTable_.get()), static_cast<Widget*>(planTable_.get()),
                          static_cast<Widget*>(trialEndedTable_.get()), static_cast<Widget*>(accessTable_.get()),
                          static_cast<Widget*>(loadingTable_.get())})
            setVisible(w, false);
    } else {
        // Bounded by both sizes. Before init both vectors are empty, and closing only hides the
        // information table.
        for (std::size_t i = 0; i < mainWidgets_.size() && i < savedVisibility_.size(); ++i)
            setVisible(mainWidgets_[i], savedVisibility_[i]);
        setVisible(informationTable_.get(), false);
    }
}

void SelectOsState::showLoading() {
    if (isVisible(informationTable_.get())) return;
    // With no operation under way the next frame hides the loading panel again, and the
    // panels hidden here would stay hidden: a fast account fetch ends before the status
    // command of its start arrives, after the rebuild has shown the access panel.
    if (window_->clientState().getVmOperationState() == kVmIdle) return;
    // The logo, account button and version label stay visible while the loading panel replaces the
    // others.
    setVisible(logoButton_.get(), true);
    setVisible(accountButton_.get(), true);
    setVisible(versionLabel_.get(), true);
    for (Widget* w : {static_cast<Widget*>(datacenterTable_.get()), static_cast<Widget*>(planTable_.get()),
                      static_cast<Widget*>(trialEndedTable_.get()), static_cast<Widget*>(accessTable_.get())})
        setVisible(w, false);
    setVisible(loadingTable_.get(), true);
}

// Copies balance and storage figures, narrowed to 32-bit integers, into the access panel.
void SelectOsState::refreshAccount() {
    const ClientInfo info = window_->clientState().getClientInfo();
    // Before the first init there is no access table; the values are read again at the next
    // refresh.
    if (!accessTable_) return;
    accessTable_->setAccountInfo(static_cast<std::int32_t>(info.balance.accountBalance),
                                 static_cast<std::int32_t>(info.balance.nextCredit),
                                 static_cast<std::int32_t>(info.balance.usedStorage),
                                 static_cast<std::int32_t>(info.balance.totalStorage),
                                 info.userPlan.minTrialRemaining);
}

// ---- listeners ----

void SelectOsState::onClientStateEvent(ClientStateEvents event) {
    // Listener callbacks only set flags; update does the widget work on the render thread.
    if (event == kClientInfoChanged) accountRefreshRequested_ = true;
    if (event == kDesktopsChanged) rebuildRequested_ = true;
}

void SelectOsState::onPlayerApiEvent(PlayerApiEvents event) {
    if (event != kPlayerApiTaskError) return;
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        // The last error is read on the listener's thread, and errorPending_ is raised only after
        // the text is stored.
        errorText_ = window_->playerApi().getLastError(false);
    }
    errorPending_ = true;
}

// ---- commands and input ----

bool SelectOsState::onCommand(int id) {
    bool handled = true;
    // Only stores the text and raises statusChanged_. The next update sets it on the loading panel
    // and posts kCommandShowLoadingPanel.
    const auto setStatus = [this](const char* key) {
        statusText_ = text(key);
        statusChanged_ = true;
    };
    switch (id) {
        case kCommandStatusLoading: setStatus("text_select_os_loading"); break;
        case kCommandStatusStarting: setStatus("text_select_os_starting"); break;
        case kCommandStatusShuttingDown: setStatus("text_select_os_shutdown"); break;
        case kCommandStatusDeleted: setStatus("text_select_os_deleted"); break;
        case kCommandStatusPullingAccount: setStatus("text_selectos_pulling_acc"); break;
        case kCommandReconnectAfterMessages: reconnectAfterInformation_ = true; break;
        case kCommandRestorePanels:
            // Also reaches the screen while it is still pending, before enter built the panel.
            if (informationTable_) {
                informationTable_->closeRequested = true;
                showInformation(false);
            }
            break;
        case kCommandShowLoadingPanel: showLoading(); break;
        // Enters kVmStarting only from idle, so the check has a start to follow without overriding
        // another operation.
        case kCommandStartConnectionCheck:
            startConnectionCheck();
            window_->clientState().compareAndSetVmOperationState(kVmStarting, kVmIdle);
            break;
        case kCommandShowDatacenterChoice:
            setVisible(datacenterTable_.get(), true);
            setVisible(accessTable_.get(), false);
            break;
        case kCommandConfirmDatacenter:
            // Posting instead of showing directly lets kCommandShowPlans keep the single path that
            // swaps the access panel for the plans.
            if (datacenterTable_ && datacenterTable_->isChosen()) postCommand(kCommandShowPlans);
            break;
        case kCommandShowPlans:
            setVisible(planTable_.get(), true);
            setVisible(accessTable_.get(), false);
            break;
        case kCommandPlansAfterStop: restartAfterStop_ = true; break;
        case kCommandCreateAndStartMachine:
            // A second click on a plan before the loading panel covers the plans.
            if (selectos::machineOperationUnderWay(window_->clientState())) break;
            setStatus("text_select_os_loading");
            window_->playerApi().createAndStartVm(std::make_shared<PostMessageUITask>(window_, kCommandNone));
            break;
        case kCommandSelectionAccountPage:
        case kCommandSelectionAccountPage2: window_->playerApi().openAccountPage(); break;
        default:
            // The allocated id is not a constant, so it cannot be a case label.
            if (id == buildFromKnownCommand_) rebuildRequested_ = true;
            else handled = false;
            break;
    }
    // A task registered under the id runs whether or not the switch handled it, and the executor's
    // result then replaces handled.
    if (const TaskPtr task = registeredTask(id)) return ThreadPool::execute(task.get());
    return handled;
}

bool SelectOsState::onMouseScroll(GLFWwindow*, double x, double y) {
    NIMBROSTA_LOG(0, "SelectOsState::onMouseScroll") << "scroll " << x << " " << y;
    // Only vertical scrolling moves the datacenter list, truncated to whole steps, and the event
    // is reported as handled even when there is no list.
    if (y != 0 && datacenterTable_) datacenterTable_->scroll(static_cast<std::int32_t>(y));
    return true;
}
