/*
 * Implements the GUI manager declared in PlayerGUI.h. Catalogue lookups create an entry for any
 * unknown name, so every later lookup of that name finds something. The widget list, ticking,
 * rendering, hit testing and Tab navigation all run under the recursive mutex that PlayerGUILock
 * also takes, so the same thread can nest them. Input reaches widgets through three pointers
 * (hovered, captured, focused), which unregisterWidget clears. Each fill and triangle helper
 * samples one small patch of the cached "controls" atlas, so the colour set on the context just
 * before the call decides how the shape looks.
 */
#include "gui/PlayerGUI.h"

#include "gui/AbstractGraphicsContext.h"
#include "gui/GUITasks.h"
#include "core/ThreadPool.h"
#include "gui/GraphicsFont.h"
#include "gui/TextService.h"

#include <algorithm>

namespace {

// Source rectangle of the white patch inside the "controls" atlas, in atlas pixels, shared by
// fillRect, drawLine and fillTriangle.
constexpr int kWhitePatchX = 29;
constexpr int kWhitePatchY = 173;
constexpr int kWhitePatchSize = 4;

}  // namespace

// The owner thread starts as the creating thread, so mayBuildWidgets already holds here before the
// first tick.
PlayerGUI::PlayerGUI(PlayerGUICommandHandler* handler, AbstractGraphicsContext* context)
    : handler_(handler), context_(context), ownerThread_(std::this_thread::get_id()) {
    widgets_.reserve(64);
    loadAtlases();
    setColorsFromTable();
}

// Null when the GUI was made without a context.
const char* PlayerGUI::getClipboardText() {
    return context_ ? context_->getClipboardText() : nullptr;
}

void PlayerGUI::setClipboardText(const std::string& text) {
    if (context_)
        context_->setClipboardText(text.c_str());
}

// The loop always looks at the front. A deleted widget's destructor is expected to unregister it,
// which takes this same recursive mutex again on this thread.
PlayerGUI::~PlayerGUI() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Widgets nobody else owns are deleted (their destructors unregister them). A widget that
    // a shared pointer still owns is left to that owner: it is only detached from this GUI.
    while (!widgets_.empty()) {
        Widget* widget = widgets_.front();
        // A live weak_from_this means a shared pointer owns the widget, so deleting it here would
        // free it under its owner.
        if (!widget->weak_from_this().expired()) {
            widget->detachFromGUI();
            widgets_.erase(widgets_.begin());
            continue;
        }
        delete widget;
        // Without this erase, a destructor that did not unregister would leave the freed pointer
        // at the front and the loop would delete it again.
        if (!widgets_.empty() && widgets_.front() == widget)
            widgets_.erase(widgets_.begin());  // a destructor that did not unregister
    }
    focused_ = hovered_ = captured_ = nullptr;
    fonts_.clear();
    atlases_.clear();
}

// ---------------------------------------------------------------------------------------------
// Catalogue lookups

void PlayerGUI::addAtlas(const std::string& name, AbstractSurface* surface) {
    // The atlas takes ownership of surface. Adding a name again releases the surface stored
    // before, and only the "controls" name refreshes the cached raw pointer.
    atlases_[name] = std::shared_ptr<AbstractSurface>(surface);
    if (name == "controls")
        controls_ = surface;
}

// A miss stores a null entry and returns null; a later addAtlas of that name replaces it.
AbstractSurface* PlayerGUI::getSurface(const std::string& name) {
    auto it = atlases_.find(name);
    if (it == atlases_.end())
        it = atlases_.emplace(name, nullptr).first;
    return it->second.get();
}

// A miss stores a default Color under the name, so colorCount grows with each new name asked for.
Color PlayerGUI::getColor(const std::string& name) {
    auto it = colors_.find(name);
    if (it == colors_.end())
        it = colors_.emplace(name, Color()).first;
    return it->second;
}

const FontStyle* PlayerGUI::fontStyle(const std::string& name) const {
    auto it = fontStyles_.find(name);
    return it == fontStyles_.end() ? nullptr : &it->second;
}

// The cache is keyed by style name. On a miss, an unknown style is first created with default
// values, then the style's bytes are opened through the text service. The result, null included,
// is cached, so with no text service or a failed open this style stays null.
GraphicsFont* PlayerGUI::getFont(const std::string& styleName) {
    auto cached = fonts_.find(styleName);
    if (cached != fonts_.end())
        return cached->second.get();
    auto styleIt = fontStyles_.find(styleName);
    if (styleIt == fontStyles_.end())
        styleIt = fontStyles_.emplace(styleName, FontStyle()).first;
    const FontStyle& style = styleIt->second;
    std::shared_ptr<GraphicsFont> font;
    if (textService_) {
        AbstractTextServiceFont* face = textService_->openFontFromMemory(style.fontData, style.dataSize, false,
                                                                         style.pointSize, style.dpi, style.flags);
        if (face)
            font = std::make_shared<GraphicsFont>(face, uiScale_);
    }
    // Also an empty entry: a style that yields no font is not asked for again.
    return fonts_.emplace(styleName, std::move(font)).first->second.get();
}

// ---------------------------------------------------------------------------------------------
// Widget list

bool PlayerGUI::mayBuildWidgets() const {
    // True on the owner thread, or on the thread holding the outermost PlayerGUILock while the
    // depth is above zero.
    const std::thread::id self = std::this_thread::get_id();
    if (self == ownerThread_.load())
        return true;
    return lockDepth_.load() > 0 && lockHolder_.load() == self;
}

void PlayerGUI::registerWidget(Widget* widget) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    widgets_.push_back(widget);
}

// Marks every remaining widget for redraw, and clears any hovered, captured or focused pointer to
// the removed widget without calling onMouseLeave or onBlur on it. listChanged_ makes the next
// render hit-test the resting pointer again.
void PlayerGUI::unregisterWidget(Widget* widget) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find(widgets_.begin(), widgets_.end(), widget);
    if (it != widgets_.end())
        widgets_.erase(it);
    for (Widget* w : widgets_)
        w->needsRedraw = 1;
    if (captured_ == widget)
        captured_ = nullptr;
    if (hovered_ == widget)
        hovered_ = nullptr;
    if (focused_ == widget)
        focused_ = nullptr;
    listChanged_ = true;
}

std::size_t PlayerGUI::widgetCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return widgets_.size();
}

// One pass fills out and checks whether z already ascends; only otherwise is it sorted. Example: z
// values 0, 2, 1 at orders 0, 1, 2 become (0,0), (1,2), (2,1).
void PlayerGUI::sortedByZ(std::vector<ZEntry>& out) const {
    out.clear();
    bool sorted = true;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        Widget* w = widgets_[i];
        if (!out.empty() && w->z < out.back().z)
            sorted = false;
        out.push_back(ZEntry{w->z, int(i), w});
    }
    // Registration order breaks ties, so an unstable in-place sort gives the stable order
    // without the temporary buffer a stable sort would allocate.
    if (!sorted)
        std::sort(out.begin(), out.end(),
                  [](const ZEntry& a, const ZEntry& b) { return a.z != b.z ? a.z < b.z : a.order < b.order; });
}

// Recording the owner thread here lets widget code on this thread build widgets without a lock.
bool PlayerGUI::tick(float seconds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ownerThread_ = std::this_thread::get_id();
    bool redraw = false;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const bool wasVisible = widgets_[i]->visible != 0;
        const bool wants = widgets_[i]->tick(double(seconds));
        // A widget's tick may unregister widgets, so the size is checked again before indexing.
        if (i >= widgets_.size())
            break;  // the tick removed widgets
        const bool isVisible = widgets_[i]->visible != 0;
        // Redraw when a visible widget asks for it, or when a widget went from visible to hidden
        // during its tick even if it asked for nothing.
        if ((wants && isVisible) || (wasVisible && !isVisible))
            redraw = true;
    }
    return redraw;
}

// Each visible widget is laid out three times in list order before anything is drawn. Only visible
// widgets count toward the modal state reported to the popup manager.
void PlayerGUI::render(AbstractGraphicsContext* context) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    context->setDrawingThread(std::this_thread::get_id());
    const int oldWidth = logicalWidth_, oldHeight = logicalHeight_;
    context->getLogicalSize(&logicalWidth_, &logicalHeight_);
    bool anyModal = false;
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < widgets_.size(); ++i) {
            Widget* w = widgets_[i];
            if (!w->visible)
                continue;
            anyModal = anyModal || w->modal != 0;
            w->layout(logicalWidth_, logicalHeight_, context);
        }
    if (popupManager_)
        popupManager_->onModalStateChanged(anyModal);
    // What lies under a resting pointer changes with the widgets and the window's size.
    if (pointerKnown_ && (listChanged_ || logicalWidth_ != oldWidth || logicalHeight_ != oldHeight))
        onMouseMove(mouseX_, mouseY_);
    listChanged_ = false;
    sortedByZ(drawOrder_);
    // Ascending z, so higher z is drawn later, over lower z. needsRedraw is cleared only for
    // visible widgets that were drawn.
    for (const ZEntry& entry : drawOrder_) {
        if (!entry.widget->visible)
            continue;
        entry.widget->draw(context);
        entry.widget->needsRedraw = 0;
    }
}

// Either pointer may be null. The sizes are those of the last render, zero before the first one.
void PlayerGUI::getSize(int* width, int* height) const {
    if (width)
        *width = logicalWidth_;
    if (height)
        *height = logicalHeight_;
}

// ---------------------------------------------------------------------------------------------
// Input

Widget* PlayerGUI::widgetUnderCursor() {
    // Under capture every pointer event goes to the captured widget without a hit test.
    if (captured_)
        return captured_;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sortedByZ(hitOrder_);
    // Walks from the highest z down, so the topmost hit wins. Among equal z, the later-registered
    // widget wins.
    for (auto it = hitOrder_.rbegin(); it != hitOrder_.rend(); ++it) {
        Widget* w = it->widget;
        if (w->visible && w->enabled && w->hitTest(mouseX_, mouseY_))
            return w;
    }
    return nullptr;
}

void PlayerGUI::setHovered(Widget* widget) {
    if (widget == hovered_)
        return;
    if (hovered_)
        hovered_->onMouseLeave();
    hovered_ = widget;
    if (widget)
        widget->onMouseEnter();
}

// With a logical width of 800, x = 900 becomes 799 and x = -5 becomes 0. Before the first render
// only negatives are clamped.
bool PlayerGUI::onMouseMove(int x, int y) {
    // Before the first frame the window's size is not known: the position is kept and the
    // first frame clamps it, so a window opened under a resting pointer knows where it is.
    mouseX_ = logicalWidth_ > 0 ? std::min(std::max(x, 0), logicalWidth_ - 1) : std::max(x, 0);
    mouseY_ = logicalHeight_ > 0 ? std::min(std::max(y, 0), logicalHeight_ - 1) : std::max(y, 0);
    pointerKnown_ = true;
    setHovered(widgetUnderCursor());
    return hovered_ ? hovered_->onMouseMove(mouseX_, mouseY_) : false;
}

bool PlayerGUI::onMouseButton(int button, bool pressed) {
    // Widgets shown, hidden or laid out anew since the pointer last moved: a press goes to
    // what lies under the pointer now.
    if (pressed && pointerKnown_)
        setHovered(widgetUnderCursor());
    // The press position is recorded on release too, so after a release pressPosition equals the
    // release point.
    pressX_ = mouseX_;
    pressY_ = mouseY_;
    Widget* h = hovered_;
    if (h) {
        // A press on a widget moves focus to it and hides the focus indicator. A press on nothing
        // drops focus.
        if (pressed) {
            focusShown_ = 0;
            if (h != focused_) {
                if (focused_)
                    focused_->onBlur();
                focused_ = h;
                h->onFocus();
            }
            return h->onMouseDown(button, mouseX_, mouseY_);
        }
        // The release goes to the hovered widget, which under capture is the captured one.
        return h->onMouseUp(button, mouseX_, mouseY_);
    }
    if (pressed) {
        focusShown_ = 0;
        if (focused_) {
            Widget* old = focused_;
            focused_ = nullptr;
            old->onBlur();
        }
    }
    return false;
}

void PlayerGUI::setCapture(Widget* widget) {
    if (captured_ == widget)
        return;
    // The old captured widget leaves hover first, so the new target's onMouseEnter comes after
    // that leave.
    if (captured_ && captured_ == hovered_) {
        Widget* old = hovered_;
        hovered_ = nullptr;
        old->onMouseLeave();
    }
    captured_ = widget;
    if (widget) {
        if (widget != hovered_)
            setHovered(widget);
    } else {
        // On release, hover returns to whatever the hit test finds under the pointer.
        setHovered(widgetUnderCursor());
    }
    // The handler hears of the change only after captured_ and hover are updated.
    if (handler_) {
        if (captured_)
            handler_->onCaptureStarted();
        else
            handler_->onCaptureReleased();
    }
}

bool PlayerGUI::onKey(int key, int scancode, int action, int mods) {
    // Shift, Control, Alt and Super; the lock keys a window may report beside them do not
    // change what Tab does.
    const int modifiers = mods & 0xF;
    // Tab acts on action 0, the same action that is passed on as key up; with Shift alone
    // (modifier bit 1) it moves backward. If focusNext finds no candidate it has already cleared
    // focus, so the event goes no further.
    if (key == kTabKey && action == 0 && (modifiers == 0 || modifiers == 1)) {
        if (focusNext(modifiers == 1))
            return true;
    }
    if (!focused_)
        return false;
    // Actions 1 and 2 both count as key down; any other action is dropped.
    if (action == 1 || action == 2)
        return focused_->onKeyDown(key, scancode, mods);
    if (action == 0)
        return focused_->onKeyUp(key, scancode, mods);
    return false;
}

bool PlayerGUI::onChar(unsigned codePoint) {
    return focused_ ? focused_->onChar(codePoint) : false;
}

void PlayerGUI::setFocus(Widget* widget, int shown) {
    // The shown flag is stored even when the widget already has focus.
    focusShown_ = shown;
    if (widget == focused_)
        return;
    Widget* old = focused_;
    focused_ = widget;
    if (old)
        old->onBlur();
    if (widget)
        widget->onFocus();
}

// Moves through registration order, not z order, over focusable, visible and enabled widgets.
bool PlayerGUI::focusNext(bool backward) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int n = int(widgets_.size());
    if (n == 0)
        return false;
    auto candidate = [](const Widget* w) { return w->focusable && w->visible && w->enabled; };
    // With nothing focused, the first candidate in list order is taken whichever way Tab goes.
    if (!focused_) {
        for (Widget* w : widgets_)
            if (candidate(w)) {
                focusShown_ = 1;
                focused_ = w;
                w->onFocus();
                return true;
            }
    } else {
        auto it = std::find(widgets_.begin(), widgets_.end(), focused_);
        // A focused widget no longer in the list starts from index 0, so index 0 itself is tried
        // last.
        int index = it == widgets_.end() ? 0 : int(it - widgets_.begin());
        for (int step = 0; step < n; ++step) {
            // Wraps at both ends. Example: n = 4, focused at 0, backward tries 3, 2, 1, then 0, so
            // a lone candidate keeps its focus and the call returns true.
            index = backward ? (index == 0 ? n - 1 : index - 1) : (index + 1 >= n ? 0 : index + 1);
            Widget* w = widgets_[std::size_t(index)];
            if (!candidate(w))
                continue;
            focusShown_ = 1;
            if (w != focused_) {
                Widget* old = focused_;
                focused_ = w;
                old->onBlur();
                w->onFocus();
            }
            return true;
        }
    }
    // No candidate at all: focus is dropped and the caller sees false.
    focusShown_ = 1;
    if (focused_) {
        Widget* old = focused_;
        focused_ = nullptr;
        old->onBlur();
    }
    return false;
}

void PlayerGUI::setVisible(Widget* widget, bool visible) {
    if (!widget)
        return;
    widget->visible = visible ? 1 : 0;
    // Notifies even when the flag did not change. Hiding a widget clears focus but leaves hover
    // and capture alone.
    widget->onVisibilityChanged();
    if (!visible && widget == focused_) {
        focusShown_ = 0;
        focused_ = nullptr;
        widget->onBlur();
    }
}

void PlayerGUI::setEnabled(Widget* widget, bool enabled) {
    if (!widget)
        return;
    widget->enabled = enabled ? 1 : 0;
    // Disabling works as hiding does for focus, with no change notification.
    if (!enabled && widget == focused_) {
        focusShown_ = 0;
        focused_ = nullptr;
        widget->onBlur();
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void PlayerGUI::sendCommand(int id) {
    if (handler_)
        handler_->onCommand(id);
}

void PlayerGUI::runTask(const std::shared_ptr<TaskBase>& task) {
    if (!task)
        return;
    // A GUI task learns its manager before running.
    if (PlayerGUITask* guiTask = task->asPlayerGUITask())
        guiTask->setManager(this);
    // The caller's shared pointer keeps the task alive while it runs.
    ThreadPool::execute(task.get());
}

bool PlayerGUI::registerTutorialTarget(int page, int kind, Widget* widget) {
    if (!popupManager_)
        return false;
    // The return value only says whether a popup manager was there to receive the target.
    popupManager_->registerTutorialTarget(page, kind, widget);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing helpers

void PlayerGUI::fillRect(AbstractGraphicsContext*, int x, int y, int width, int height) {
    // The context argument is unused. Nothing is drawn until a "controls" atlas is added.
    if (controls_)
        controls_->draw(x, y, width, height, kWhitePatchX, kWhitePatchY, kWhitePatchSize, kWhitePatchSize);
}

void PlayerGUI::drawFocusOverlay(AbstractGraphicsContext* context, int x, int y, int width, int height) {
    context->setColor(0x60ffffff);
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawTextCursor(AbstractGraphicsContext* context, int x, int y, int width, int height) {
    context->setColor(getColor("textedit-cursor"));
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawTextSelection(AbstractGraphicsContext* context, int x, int y, int width, int height) {
    context->setColor(0xffff9933);
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawPanel(AbstractGraphicsContext* context, int x, int y, int width, int height) {
    context->setColor(getColor("panel-body"));
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawModalPanel(AbstractGraphicsContext* context, int x, int y, int width, int height) {
    context->setColor(getColor("modal-panel-header"));
    // The header strip is a fixed 31 logical pixels tall.
    fillRect(context, x, y, width, 31);
    context->setColor(getColor("modal-panel-body"));
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawPopupMenuBackground(AbstractGraphicsContext* context, int x, int y, int width, int height) {
    context->setColor(getColor("popupmenu-default"));
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawPopupMenuItem(AbstractGraphicsContext* context, int x, int y, int width, int height,
                                  bool hovered) {
    context->setColor(getColor(hovered ? "popupmenu-hover" : "popupmenu-default"));
    fillRect(context, x, y, width, height);
}

void PlayerGUI::drawBorder(AbstractGraphicsContext* context, int x, int y, int w, int h, int t, int g) {
    // Four strips of thickness t, set g outward from the rectangle. Example: x = y = 10, w = 20, h
    // = 10, t = 2, g = 1 gives top at (9,9) 22 wide, bottom at y = 21, left at x = 9 with height
    // 12, right at x = 31 with height 14.
    fillRect(context, x - g, y - g, w + 2 * g, t);
    fillRect(context, x - g, y + h + g, w + 2 * g, t);
    fillRect(context, x - g, y - g, t, h + 2 * g);
    fillRect(context, x + w + g, y - g, t, h + 2 * g + t);
}

void PlayerGUI::drawLine(AbstractGraphicsContext*, Point a, Point b, int t) {
    if (!controls_)
        return;
    // Two triangles make a parallelogram from a to b, shifted t along x, so the thickness is
    // measured horizontally.
    controls_->drawTriangle(a.x, a.y, b.x, b.y, a.x + t, a.y, kWhitePatchX, kWhitePatchY, kWhitePatchSize,
                            kWhitePatchSize);
    controls_->drawTriangle(b.x, b.y, b.x + t, b.y, a.x + t, a.y, kWhitePatchX, kWhitePatchY, kWhitePatchSize,
                            kWhitePatchSize);
}

void PlayerGUI::fillTriangle(AbstractGraphicsContext*, Point a, Point b, Point c) {
    if (controls_)
        controls_->drawTriangle(a.x, a.y, b.x, b.y, c.x, c.y, kWhitePatchX, kWhitePatchY, kWhitePatchSize,
                                kWhitePatchSize);
}

// ---------------------------------------------------------------------------------------------
// Lock

PlayerGUILock::PlayerGUILock(PlayerGUI* gui) : lock_(gui->mutex_), gui_(gui) {
    // The mutex is already held from the initialiser list, so only the outermost lock on a thread
    // records the holder.
    if (gui_->lockDepth_.fetch_add(1) == 0)
        gui_->lockHolder_ = std::this_thread::get_id();
}

PlayerGUILock::~PlayerGUILock() {
    // The holder is cleared before lock_ is destroyed, so the mutex is released only after
    // mayBuildWidgets stops naming this thread.
    if (gui_->lockDepth_.fetch_sub(1) == 1)
        gui_->lockHolder_ = std::thread::id();
}
