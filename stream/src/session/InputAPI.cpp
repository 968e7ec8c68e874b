/*
 * Turns keyboard, mouse and joystick calls into protocol requests and sends them through the
 * owning interface's endpoint. Frequent kinds (key, mouse, joystick state) reuse one thread-local
 * request each. Rarer kinds build a fresh request. Most public calls then notify `kInputSent`.
 * Some methods send only while a connection accepts the request and report whether it did; the
 * others send through `send` and discard its result.
 */
#include "stream/session/InputAPI.h"

#include "core/Utf8.h"
#include "input-lib/InputClient.pb.h"
#include "stream/session/InputInterface.h"

using InputClient::Request;

namespace {
// One reusable request per kind and thread: every field of its payload is written on each
// use, so it serializes exactly like a fresh message.
// The payload accessor makes the sub-message present, so even an all-default payload is on
// the wire. Each kind gets its own thread_local through the template arguments.
template <Request::RequestType kType, auto kMutablePayload>
Request& reusableRequest() {
    // The initializer runs once per thread, on the first call from that thread.
    thread_local Request r = [] {
        Request q;
        q.set_type(kType);
        (q.*kMutablePayload)();
        return q;
    }();
    return r;
}

Request& keyRequest() {
    return reusableRequest<Request::KEYBOARD_ACTION_V2, &Request::mutable_keyactionv2>();
}
Request& mouseRequest() {
    return reusableRequest<Request::MOUSE_ACTION, &Request::mutable_mouseaction>();
}
Request& joystickStateRequest() {
    return reusableRequest<Request::JOYSTICK_STATE_V2, &Request::mutable_joystickstatev2>();
}
}  // namespace

// Returns whether the connection accepted the request, which is false when there is no client.
bool InputAPI::key(std::uint32_t vkey, std::uint32_t scancode, std::uint32_t flags) {
    Request& r = keyRequest();
    auto* k = r.mutable_keyactionv2();
    k->set_vkey(vkey);
    k->set_scancode(scancode);
    k->set_flags(flags);
    return endpoint_->sendOnConnection(r);
}

void InputAPI::KeyDown(std::uint32_t vkey, std::uint32_t scancode, std::uint32_t flags) {
    key(vkey, scancode, flags);
    notify(InputAPIEvent::kInputSent);
}

bool InputAPI::KeyUp(std::uint32_t vkey, std::uint32_t scancode, std::uint32_t flags) {
    // A release is the same request as a press with `kKeyRelease` added to the flags.
    const bool taken = key(vkey, scancode, flags | kKeyRelease);
    notify(InputAPIEvent::kInputSent);
    return taken;
}

// Builds a request that carries only its type, with no payload.
void InputAPI::bare(int requestType) {
    Request r;
    r.set_type(static_cast<Request::RequestType>(requestType));
    endpoint_->send(r);
}

void InputAPI::KeyboardReset() {
    bare(Request::KEYBOARD_RESET);
    notify(InputAPIEvent::kInputSent);
}

// Each code point goes as the scancode, with vkey 0 and `kTypedCharacter`, as a press and then a
// release. For example, "ab" gives four requests and four notifications.
void InputAPI::TypeText(const std::string& utf8) {
    for (std::uint32_t codePoint : utf8ToCodePoints(utf8)) {
        KeyDown(0, codePoint, kTypedCharacter);
        KeyUp(0, codePoint, kTypedCharacter);
    }
}

bool InputAPI::mouse(std::int32_t absX, std::int32_t absY, std::int32_t relX, std::int32_t relY,
                     std::int32_t screenX, std::int32_t screenY, std::int64_t flags, std::int64_t data) {
    Request& r = mouseRequest();
    auto* m = r.mutable_mouseaction();
    m->set_absx(absX);
    m->set_absy(absY);
    m->set_relx(relX);
    m->set_rely(relY);
    m->set_screenx(screenX);
    m->set_screeny(screenY);
    m->set_flags(flags);
    m->set_data(data);
    return endpoint_->sendOnConnection(r);
}

void InputAPI::MouseMove(std::int32_t absX, std::int32_t absY, std::int32_t relX, std::int32_t relY,
                         std::int32_t screenX, std::int32_t screenY, bool absolute) {
    // The two flag values differ only in bit 0x8000, which is set for an absolute move.
    mouse(absX, absY, relX, relY, screenX, screenY, absolute ? 0x8001 : 0x0001, 0);
    notify(InputAPIEvent::kInputSent);
}

bool InputAPI::MouseButton(std::int32_t absX, std::int32_t absY, std::int32_t screenX, std::int32_t screenY,
                           int button, bool pressed) {
    // Windows mouse-input flags of the button's press and release, and its data word.
    struct ButtonFlags {
        std::int64_t down, up, data;
    };
    static constexpr ButtonFlags kButtons[] = {
        {2, 4, 0}, {32, 64, 0}, {8, 16, 0}, {128, 256, 1}, {128, 256, 2}};
    ButtonFlags b{0, 0, 0};
    // A button outside 0–4 sends flags 0 and data 0. Button 3 pressed sends flags 128 and data 1;
    // button 4 released sends 256 and data 2.
    if (button >= 0 && button < 5) b = kButtons[button];
    const bool taken = mouse(absX, absY, 0, 0, screenX, screenY, pressed ? b.down : b.up, b.data);
    // Only a press notifies; a release sends silently.
    if (pressed) notify(InputAPIEvent::kInputSent);
    return taken;
}

void InputAPI::MouseWheel(std::int32_t absX, std::int32_t absY, std::int32_t screenX, std::int32_t screenY,
                          int delta) {
    // Only the low 16 bits of delta are kept, read as signed. For example, -120 stays -120, while
    // 65656 (0x10078) becomes 120.
    mouse(absX, absY, 0, 0, screenX, screenY, 0x800, static_cast<std::int16_t>(delta & 0xFFFF));
    notify(InputAPIEvent::kInputSent);
}

void InputAPI::joystickAction(int type, std::uint8_t joyId, int buttonId, int axisId, std::int32_t value) {
    Request r;
    r.set_type(Request::JOYSTICK_ACTION);
    auto* a = r.mutable_joystickaction();
    a->set_type(static_cast<Request::JoystickAction::ActionType>(type));
    a->set_joyid(joyId);
    a->set_buttonid(buttonId);
    a->set_axisid(axisId);
    a->set_value(value);
    endpoint_->send(r);
    notify(InputAPIEvent::kInputSent);
}

void InputAPI::JoystickButtonDown(std::uint8_t joyId, std::uint8_t buttonId) {
    // A press sends value 1 and a release sends value 0, with axis id 0. Axis calls send button id
    // 0.
    joystickAction(Request::JoystickAction::BUTTON, joyId, buttonId, 0, 1);
}

void InputAPI::JoystickButtonUp(std::uint8_t joyId, std::uint8_t buttonId) {
    joystickAction(Request::JoystickAction::BUTTON, joyId, buttonId, 0, 0);
}

void InputAPI::JoystickAxis(std::uint8_t joyId, std::uint8_t axisId, std::int32_t value) {
    joystickAction(Request::JoystickAction::AXIS, joyId, 0, axisId, value);
}

void InputAPI::JoystickReset() {
    bare(Request::JOYSTICK_RESET);
    notify(InputAPIEvent::kInputSent);
}

// The two axis words come from `GamepadState::axisWord`. The reused request is sent with `send`,
// so nothing reports whether a connection took it.
void InputAPI::JoystickStateV2(std::uint8_t joyId, const GamepadState& state) {
    Request& r = joystickStateRequest();
    auto* s = r.mutable_joystickstatev2();
    s->set_joyid(joyId);
    s->set_buttons(state.buttons);
    s->set_axises1(state.axisWord(0));
    s->set_axises2(state.axisWord(1));
    endpoint_->send(r);
    notify(InputAPIEvent::kInputSent);
}
