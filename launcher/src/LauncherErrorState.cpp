#include "launcher/LauncherErrorState.h"

#include <algorithm>

#include "core/LanguageStore.h"
#include "gui/Button.h"
#include "gui/PlayerGUI.h"
#include "gui/Static.h"
#include "launcher/LauncherApp.h"
#include "launcher/LauncherLogonState.h"

namespace {
constexpr int kOkTop = 320;
constexpr int kOkWidth = 270;
constexpr int kOkHeight = 50;
// The error text's lines are centred in this width, under the title.
constexpr int kMessageWidth = 600;
// At least between the text's last line and OK's frame, and between OK and the window's
// bottom edge.
constexpr int kMessageGap = 6;
constexpr int kBottomMargin = 10;
}  // namespace

LauncherErrorState::LauncherErrorState(LauncherApp* window, PlayerGUI* gui, const std::string& errorText)
    : Widget(gui), LauncherState(window, gui), errorText_(errorText) {
    const LanguageStore& text = LanguageStore::instance();
    const Color white = gui->getColor("white");
    width = screenWidth;
    height = screenHeight;
    ignoreMouse = 1;

    ok_ = std::make_shared<Button>(gui, text.text("text_ok"), LauncherCommand::ErrorOk);
    ok_->width = kOkWidth;
    ok_->height = kOkHeight;
    ok_->setColor(gui->getColor("transparent"));
    ok_->setHoverColor(gui->getColor("white"));
    ok_->setHoverTextColor(gui->getColor("so-blue-hover"));
    version_ = makeVersionLabel(gui);
    title_ = std::make_shared<Static>(gui, text.text("text_error"), 0, gui->getFont("signin-big-bold"), white);
    // Wrapped and centred: the error text comes in lines (what failed, then why).
    message_ = std::make_shared<Static>(gui, errorText_, 2, gui->getFont("default"), white);
    layoutMessage();

    // Nothing shows before enter: placed by the screen's draw, the texts would otherwise
    // flash at the window's corner over the screen that is still current.
    gui->setVisible(this, false);
    for (Widget* widget : {static_cast<Widget*>(ok_.get()), static_cast<Widget*>(version_.get()),
                           static_cast<Widget*>(title_.get()), static_cast<Widget*>(message_.get())})
        gui->setVisible(widget, false);
}

void LauncherErrorState::layoutMessage() {
    // OK moves down below a long text, as far as the window allows; a text that would still
    // run into it is cut short, so that OK stays on the screen (a service's text may be of
    // any length).
    const int lowestOk = screenHeight - kOkHeight - kBottomMargin;
    const int room = lowestOk - Button::kFrameOutset - kMessageGap - screenHeight / 2;
    message_->width = kMessageWidth;
    message_->setTextCutToFit(errorText_, screenGui_->context(),
                              [room](const Static& message) { return message.height <= room; });
}

void LauncherErrorState::enter() {
    window->setLoggedIn(false);
    for (Widget* widget : {static_cast<Widget*>(this), static_cast<Widget*>(ok_.get()),
                           static_cast<Widget*>(version_.get()), static_cast<Widget*>(title_.get()),
                           static_cast<Widget*>(message_.get())})
        screenGui_->setVisible(widget, true);
}

void LauncherErrorState::leave() {
    for (Widget* widget : {static_cast<Widget*>(this), static_cast<Widget*>(ok_.get()),
                           static_cast<Widget*>(version_.get()), static_cast<Widget*>(title_.get()),
                           static_cast<Widget*>(message_.get())})
        screenGui_->setVisible(widget, false);
}

void LauncherErrorState::onCommand(int id) {
    if (id != LauncherCommand::ErrorOk) return;
    PlayerGUILock lock(screenGui_);
    window->setState(new LauncherLogonState(window, screenGui_));
}

void LauncherErrorState::draw(AbstractGraphicsContext*) {
    title_->x = (screenWidth - title_->width) / 2;
    title_->y = screenHeight / 2 - title_->height - 50;
    message_->x = (screenWidth - message_->width) / 2;
    message_->y = screenHeight / 2;
    ok_->x = (screenWidth - ok_->width) / 2;
    ok_->y = std::max(kOkTop, message_->y + message_->height + kMessageGap + Button::kFrameOutset);
    placeVersionLabel(*version_, screenWidth, screenHeight);
}
