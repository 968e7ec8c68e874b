/*
 * Turns joystick readings from a source into pad state for a monitor and an input device, and
 * learns new mappings from the user's moves. scanDevices keeps one entry per present joystick,
 * matched by index and name, and gives each new one a fresh device id, a default mapping and then
 * the file's mappings. poll reads every entry, runs the handlers of the controls that changed and
 * passes the entry's state on. While a detection started by one of the detect calls is active,
 * poll measures each reading against the entry's baseline and hands the moved controls to learn,
 * which replaces handlers, reports to the callback and saves; stopDetection ends it and moves the
 * baselines to the last reading.
 */
#include "stream/gamepad/JoystickManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "stream/gamepad/GlfwJoystickSource.h"
#include "stream/gamepad/InterfaceJoystickInputDevice.h"
#include "stream/gamepad/JoystickAxisTo2AxisEventHandler.h"
#include "stream/gamepad/JoystickAxisTo2ButtonsEventHandler.h"
#include "stream/gamepad/JoystickAxisToAxisEventHandler.h"
#include "stream/gamepad/JoystickButtonToAxisEventHandler.h"
#include "stream/gamepad/JoystickButtonToButtonEventHandler.h"

JoystickManager::JoystickManager(IJoystickManagerEventListener* listener, IJoystickSource* source)
    : listener_(listener), source_(source ? source : &GlfwJoystickSource::instance()) {}

JoystickManager::~JoystickManager() = default;

void JoystickManager::setFilePath(std::string path) { path_ = std::move(path); }

void JoystickManager::setMonitorDevice(JoystickDevice* device) { monitor_ = device; }

// An id that no entry has is ignored; the device given here receives the entry's state on every
// poll that sees a change.
void JoystickManager::setInputDevice(int deviceId, InterfaceJoystickInputDevice* device) {
    for (auto& entry : entries_) {
        if (entry->deviceId == deviceId) {
            entry->device = device;
            return;
        }
    }
}

bool JoystickManager::readJoystick(int joystickId, JoystickReading& out) {
    source_->read(joystickId, out);
    // An empty reading counts as no reading, and poll skips that joystick for the round.
    return !out.empty();
}

bool JoystickManager::scanDevices() {
    std::vector<std::pair<int, std::string>> found;
    for (int id = 0; id < kMaxJoysticks; ++id) {
        if (source_->present(id)) found.emplace_back(id, source_->name(id));
    }

    bool changed = false;
    // Each entry still present under the same name is taken out of found, so only the joysticks to
    // add remain there afterwards; i advances only when the entry is kept, since erase shifts the
    // next entry into place. A joystick renamed at the same index is removed here and added again
    // below.
    for (std::size_t i = 0; i < entries_.size();) {
        JoystickEntry& entry = *entries_[i];
        auto same = std::find_if(found.begin(), found.end(), [&](const std::pair<int, std::string>& f) {
            return f.first == entry.joystickId && f.second == entry.name;
        });
        if (same != found.end()) {
            found.erase(same);
            ++i;
            continue;
        }
        // Gone or renamed: the listener hears it while the entry is still known.
        if (listener_) listener_->onDeviceRemoved(entry.deviceId);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
    }

    for (auto& f : found) {
        auto entry = std::make_unique<JoystickEntry>();
        entry->joystickId = f.first;
        entry->name = std::move(f.second);
        readJoystick(entry->joystickId, entry->baseline);
        readJoystick(entry->joystickId, entry->previous);
        defaultMapping(entry->previous, *entry);
        // Device ids come from a counter that is never reset, so a joystick that comes back gets a
        // new id.
        entry->deviceId = nextDeviceId_++;
        const int deviceId = entry->deviceId;
        entries_.push_back(std::move(entry));
        changed = true;
        if (listener_) listener_->onDeviceAdded(deviceId);
    }

    // The file's mappings are applied only when something changed, and then to every entry, the
    // ones already known included.
    if (!entries_.empty() && changed) load();
    return !entries_.empty();
}

void JoystickManager::poll() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        JoystickEntry& entry = *entries_[i];
        // reading_ is a member buffer reused across polls; the swap at the end hands the older
        // reading's storage back to it.
        if (!readJoystick(entry.joystickId, reading_)) continue;

        // A reading of another shape counts as changed, but runs no handler.
        const bool reshaped = !reading_.sameShape(entry.previous);
        if (reshaped) {
            changes_.clear();
        } else {
            // A threshold of 0: any difference from the previous reading is a change.
            reading_.diff(entry.previous, 0.0f, changes_);
            if (changes_.empty()) continue;
        }

        if (mode_ != kDetectNone) {
            // Controls are measured against the baseline, not the previous reading, so a slow move
            // that crosses kDetectionThreshold over several polls is still found.
            reading_.diff(entry.baseline, kDetectionThreshold, detected_);
            // After a reshaped reading, previous has another shape, so held controls are not
            // dropped.
            if (!reshaped) dropControlsAlreadyPast(entry);
            if (!detected_.empty()) learn(entry);
        }

        // The handlers run after learn, so a control learned just now already drives its new
        // target in this same poll; indices past the handler vectors, which were sized from the
        // first reading, are skipped.
        for (int b : changes_.buttons) {
            if (static_cast<std::size_t>(b) < entry.buttonHandlers.size() && entry.buttonHandlers[b])
                entry.buttonHandlers[b]->handle(entry.state, reading_.buttons[b] != 0);
        }
        for (const auto& a : changes_.axes) {
            if (static_cast<std::size_t>(a.first) < entry.axisHandlers.size() && entry.axisHandlers[a.first])
                entry.axisHandlers[a.first]->handle(entry.state, reading_.axes[a.first]);
        }

        if (monitor_) monitor_->setState(entry.state);
        if (entry.device) entry.device->setState(entry.state);
        std::swap(entry.previous, reading_);
    }
}

void JoystickManager::dropControlsAlreadyPast(const JoystickEntry& entry) {
    // Only a control that has just gone past the threshold is the user's answer. One that
    // was past it already is not: a stick pushed on, or springing back, after the step
    // before learned it, would otherwise be taken for the next step at once.
    if (detected_.empty()) return;
    // held_ gets the controls that were already past the threshold in the last reading.
    entry.previous.diff(entry.baseline, kDetectionThreshold, held_);
    auto& buttons = detected_.buttons;
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                                 [&](int b) {
                                     return std::find(held_.buttons.begin(), held_.buttons.end(), b) !=
                                            held_.buttons.end();
                                 }),
                  buttons.end());
    auto& axes = detected_.axes;
    // An axis is dropped only when it was held past the threshold on the same side; one held on
    // the positive side and now past it on the negative side still counts as moved.
    axes.erase(std::remove_if(axes.begin(), axes.end(),
                              [&](const std::pair<int, float>& a) {
                                  for (const auto& h : held_.axes)
                                      if (h.first == a.first && (h.second > 0.0f) == (a.second > 0.0f)) return true;
                                  return false;
                              }),
               axes.end());
}

void JoystickManager::learn(JoystickEntry& entry) {
    // Copied first because the callbacks below may stop this detection or start another, which
    // rewrites these members.
    const int target = target_;
    const int second = secondTarget_;
    const JoystickDetectionMode mode = mode_;
    const std::size_t buttonsMoved = detected_.buttons.size();
    const std::size_t axesMoved = detected_.axes.size();

    bool ambiguous = false;
    bool buttonLearned = false;
    bool axisLearned = false;
    // Two buttons or two axes at once cannot be told apart, so nothing is learned and kAmbiguous
    // is reported; one button and one axis together are both learned.
    if (buttonsMoved >= 2 || axesMoved >= 2) {
        ambiguous = true;
    } else {
        if (buttonsMoved == 1) {
            const std::size_t b = static_cast<std::size_t>(detected_.buttons.front());
            if (b < entry.buttonHandlers.size()) {
                if (mode == kDetectButton || mode == kDetectAxisAsButtons)
                    entry.buttonHandlers[b] = std::make_shared<JoystickButtonToButtonEventHandler>(target);
                else if (mode == kDetectForAxis)
                    entry.buttonHandlers[b] = std::make_shared<JoystickButtonToAxisEventHandler>(target, 1.0f, -1.0f);
                buttonLearned = true;
            }
        }
        if (axesMoved == 1) {
            const std::size_t k = static_cast<std::size_t>(detected_.axes.front().first);
            const float d = detected_.axes.front().second;
            if (k < entry.axisHandlers.size()) {
                // An axis whose baseline is at or beyond kRestingAxisLimit rests at one end, so in
                // kDetectForAxis it becomes one whole axis of the target instead of being split
                // between two targets.
                const bool resting = std::fabs(entry.baseline.axes[k]) >= kRestingAxisLimit;
                std::shared_ptr<IJoystickAxisEventHandler> handler;
                if (mode == kDetectAxis || (mode == kDetectForAxis && resting)) {
                    // The direction the user moved becomes the target's positive direction.
                    handler = d > 0 ? std::make_shared<JoystickAxisToAxisEventHandler>(target, -1.0f, 0.0f, 1.0f)
                                    : std::make_shared<JoystickAxisToAxisEventHandler>(target, 1.0f, 0.0f, -1.0f);
                } else if (mode == kDetectForAxis) {
                    // The sign of d only swaps the order in which target and secondTarget are
                    // passed.
                    handler = d < 0 ? std::make_shared<JoystickAxisTo2AxisEventHandler>(target, second)
                                    : std::make_shared<JoystickAxisTo2AxisEventHandler>(second, target);
                } else if (mode == kDetectAxisAsButtons) {
                    handler = d > 0 ? std::make_shared<JoystickAxisTo2ButtonsEventHandler>(target, second)
                                    : std::make_shared<JoystickAxisTo2ButtonsEventHandler>(second, target);
                }
                // In kDetectButton an axis move builds no handler and is not reported as learned.
                if (handler) {
                    entry.axisHandlers[k] = std::move(handler);
                    axisLearned = true;
                }
            }
        }
    }

    // The callback may end this detection and start the next one in between (the second
    // axis of a stick); that one goes on from the same baseline.
    reporting_ = true;
    if (ambiguous) {
        if (callback_) callback_->onDetectionResult(IJoystickEventDetectionCallback::kAmbiguous, target);
    } else {
        if (buttonLearned && callback_) callback_->onDetectionResult(IJoystickEventDetectionCallback::kButtonLearned, target);
        if (axisLearned && callback_) callback_->onDetectionResult(IJoystickEventDetectionCallback::kAxisLearned, target);
    }
    reporting_ = false;
    // Runs after every learning step, ambiguous ones included, and writes the mappings of all
    // connected entries.
    save();
}

void JoystickManager::startDetection(JoystickDetectionMode mode, int target, int secondTarget,
                                     IJoystickEventDetectionCallback* callback) {
    // The running detection is stopped first, so its callback hears onDetectionStopped and the
    // baselines move to the latest reading before the new mode is set.
    stopDetection();
    mode_ = mode;
    target_ = target;
    secondTarget_ = secondTarget;
    callback_ = callback;
}

void JoystickManager::detectButton(int target, IJoystickEventDetectionCallback* callback) {
    startDetection(kDetectButton, target, 0, callback);
}

void JoystickManager::detectAxis(int target, IJoystickEventDetectionCallback* callback) {
    startDetection(kDetectAxis, target, 0, callback);
}

void JoystickManager::detectAxisAsButtons(int target, int secondTarget, IJoystickEventDetectionCallback* callback) {
    startDetection(kDetectAxisAsButtons, target, secondTarget, callback);
}

void JoystickManager::detectForAxis(int target, int secondTarget, IJoystickEventDetectionCallback* callback) {
    startDetection(kDetectForAxis, target, secondTarget, callback);
}

void JoystickManager::stopDetection() {
    IJoystickEventDetectionCallback* callback = callback_;
    callback_ = nullptr;
    mode_ = kDetectNone;
    target_ = 0;
    secondTarget_ = 0;
    // While a result is reported, the previous reading is the one before the control the
    // user moved: the pads keep the baseline that result was found against.
    if (!reporting_)
        for (auto& entry : entries_) entry->baseline = entry->previous;
    // Last, so that a callback that starts another detection keeps it.
    if (callback) callback->onDetectionStopped();
}
