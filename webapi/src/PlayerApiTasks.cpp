/*
 * Implements the facade's tasks, each of which runs one service request on the worker and writes
 * the result into the client state. A task fills RequestOptions and passes a request lambda plus a
 * success lambda to runRequest. runRequest checks that a platform is known, makes and configures a
 * fresh ClientAPIJson, runs the request up to options.attempts times, and then either runs the
 * success lambda or marks the machine operation failed and reports the failure through the facade.
 * Machine operations go through runMachineOperation, which also carries the returned ETA into the
 * state.
 */
#include "webapi/PlayerApiTasks.h"

#include <vector>

#include "core/LogLine.h"

#include "webapi/ClientAPIJson.h"
#include "webapi/PlayerApi.h"

namespace {
const std::int32_t kStatusError = -2;
const std::int32_t kStatusMessage = 2;
}  // namespace

void PlayerApiTaskBase::reportApiStatus(const ClientAPIJson& client) {
    // Only status 2 (shown as "Message") and -2 (shown as "Error") produce a message with a single
    // "Ok" action; any other status adds nothing.
    const char* title = client.status == kStatusError ? "Error" : client.status == kStatusMessage ? "Message" : nullptr;
    if (!title) return;
    MessageInfo message;
    message.id = api->clientState.takeLocalMessageId();
    message.title = title;
    message.body = client.message.empty() ? client.error : client.message;
    // An error reply that carries no text still gets a body from failureText, which at worst names
    // the status number.
    if (message.body.empty() && client.status == kStatusError) message.body = client.failureText();
    MessageAction ok;
    ok.text = "Ok";
    message.actions.push_back(ok);
    std::vector<MessageInfo> list{message};
    api->clientState.addMessages(list);
}

int PlayerApiTaskBase::retryingAttempts() const { return api->timings().attempts; }

bool PlayerApiTaskBase::runRequest(const RequestOptions& options, const Request& request,
                                   const std::function<void()>& onSuccess) {
    ClientState& state = api->clientState;
    // The user is copied once, so every attempt uses the same token and platform even if the state
    // changes meanwhile.
    const UserInfo user = state.getUser();
    if (options.needsPlatform && user.tarnholdUrl.empty()) {
        // A host-less address would only fail, three times, and say nothing useful.
        LogLine(40, "PlayerApiTaskBase::runRequest", __LINE__).stream()
            << "not sent: no account platform is known";
        if (options.operationState != kNoOperation) state.compareAndSetVmOperationState(kVmFailed, options.operationState);
        return false;
    }
    ClientAPIJson client;
    api->configure(client);
    if (options.operationState != kNoOperation) state.compareAndSetVmOperationState(options.operationState, kVmIdle);

    bool ok = false;
    // With attempts 3 and two transport failures followed by an answer, the request runs three
    // times; an attempts value of 0 or less sends nothing and leaves ok false.
    for (int attempt = 0; attempt < options.attempts && !ok; ++attempt) {
        ok = request(client, user);
        // Whether the service answered comes from the transport result, not from the request's own
        // return value.
        const bool answered = client.client.isOk();
        if (answered && options.reportStatus) reportApiStatus(client);
        // A service that answered and refused will refuse again; only a failed transport
        // is worth another attempt.
        if (answered || api->isShutDown()) break;
    }
    if (ok) {
        if (onSuccess) onSuccess();
        return true;
    }
    // Aborted because the player is closing: nobody is left to tell.
    if (api->isShutDown()) return false;
    if (options.operationState != kNoOperation) state.compareAndSetVmOperationState(kVmFailed, options.operationState);
    // A user's action that failed says why even when the reply had no text, or there was
    // no reply at all.
    if (options.reportFailure) api->onTaskUnhandledError(client.failureText(), options.notify, options.userAction);
    return false;
}

bool PlayerApiTaskBase::runMachineOperation(std::int32_t state, const MachineRequest& request) {
    RequestOptions options;
    options.attempts = retryingAttempts();
    options.operationState = state;
    options.reportStatus = true;
    options.userAction = true;
    // The request lambda writes eta by reference and the success lambda stores it; both references
    // stay valid because runRequest finishes before eta goes out of scope.
    std::int32_t eta = 0;
    return runRequest(
        options, [&](ClientAPIJson& client, const UserInfo& user) { return request(client, user, eta); },
        [&] { api->clientState.setVmOperationEta(eta); });
}

// An empty desktop means a new machine is created; otherwise the existing one is started.
std::int32_t CreateAndStartVMTask::machineOperation() const { return desktop.isEmpty() ? kVmCreating : kVmStarting; }

std::int32_t DeleteVMTask::machineOperation() const { return kVmDeleting; }

std::int32_t StopVMTask::machineOperation() const {
    // A state at or below kVmFailed gives no operation, so post leaves the machine's operation
    // state untouched.
    return operationState > kVmFailed ? operationState : kNoOperation;
}

bool CreateAndStartVMTask::run() {
    return runMachineOperation(machineOperation(),
                               [&](ClientAPIJson& client, const UserInfo& user, std::int32_t& eta) {
                                   return client.requestCreateAndStartVM(user.tarnholdUrl, user.tarnholdToken,
                                                                         desktop, eta);
                               });
}

bool DeleteVMTask::run() {
    return runMachineOperation(kVmDeleting, [&](ClientAPIJson& client, const UserInfo& user, std::int32_t& eta) {
        return client.requestDestroyVM(user.tarnholdUrl, user.tarnholdToken, desktop.name, eta);
    });
}

bool StopVMTask::run() {
    return runMachineOperation(operationState, [&](ClientAPIJson& client, const UserInfo& user, std::int32_t& eta) {
        return client.requestStopVM(user.tarnholdUrl, user.tarnholdToken, desktop.name, eta);
    });
}

bool DismissMessageTask::run() {
    // Ids at or above kFirstLocalId are removed straight from the state without asking the
    // service.
    if (id >= MessageInfo::kFirstLocalId) {
        api->clientState.removeMessage(id);
        return true;
    }
    RequestOptions options;
    options.attempts = retryingAttempts();
    options.userAction = true;
    return runRequest(
        options,
        [&](ClientAPIJson& client, const UserInfo& user) {
            return client.requestDismissMessage(user.tarnholdUrl, user.tarnholdToken, id);
        },
        [&] { api->clientState.removeMessage(id); });
}

bool SetTimoutTask::run() {
    RequestOptions options;
    options.attempts = retryingAttempts();
    options.userAction = true;
    return runRequest(
        options,
        [&](ClientAPIJson& client, const UserInfo& user) {
            return client.requestSetTimeout(user.tarnholdUrl, user.tarnholdToken, timeout);
        },
        nullptr);
}

bool GetClientInfoTask::run() {
    RequestOptions options;
    options.attempts = retryingAttempts();
    options.operationState = kVmFetchingAccount;
    ClientInfo info;
    return runRequest(
        options,
        [&](ClientAPIJson& client, const UserInfo& user) {
            // Reset before each attempt so that a failed attempt leaves nothing behind in the next
            // one's result.
            info = ClientInfo();
            return client.requestGetClientInfo(user.tarnholdUrl, user.tarnholdToken, info);
        },
        [&] { api->clientState.setClientInfo(info); });
}

bool GetMessagesTask::run() {
    RequestOptions options;
    options.attempts = retryingAttempts();
    options.notify = false;
    MessagesReply reply;
    // The activity flag is read once, so all attempts send the same value.
    const bool active = api->clientState.isUserActive();
    return runRequest(
        options,
        [&](ClientAPIJson& client, const UserInfo& user) {
            reply = MessagesReply();
            return client.requestGetMessages(user.tarnholdUrl, user.tarnholdToken, active, reply);
        },
        [&] {
            ClientState& state = api->clientState;
            state.setAccountBalance(reply.balance);
            state.setUserPlan(reply.userPlan);
            state.addMessages(reply.messages);
        });
}

bool GetTarnholdTokenTask::run() {
    RequestOptions options;
    options.attempts = retryingAttempts();
    options.needsPlatform = false;  // it asks the service for the platform
    UserInfo refreshed;
    return runRequest(
        options,
        [&](ClientAPIJson& client, const UserInfo& user) {
            // The refreshed user starts as a copy of the current one, so fields the request does
            // not set keep their values when it is stored.
            refreshed = user;
            return client.requestUserActive(refreshed);
        },
        [&] { api->clientState.setUser(refreshed); });
}

bool GetTipTask::run() {
    RequestOptions options;
    // A tip that cannot be fetched is not reported; its request takes no platform address, so none
    // is required.
    options.reportFailure = false;
    options.needsPlatform = false;
    std::string tip;
    return runRequest(
        options, [&](ClientAPIJson& client, const UserInfo&) { return client.requestGetTip(tip); },
        [&] { api->clientState.setTip(tip); });
}

bool MonitorAllVmStatusTask::run() {
    RequestOptions options;
    // This poll's failures are not passed on to listeners.
    options.notify = false;
    std::vector<DesktopInfo> desktops;
    return runRequest(
        options,
        [&](ClientAPIJson& client, const UserInfo& user) {
            desktops.clear();
            return client.requestGetDesktops(user.tarnholdUrl, user.tarnholdToken, desktops);
        },
        [&] { api->clientState.setDesktops(desktops); });
}
