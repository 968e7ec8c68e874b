/*
 * A label that shows rich text as render blocks and can act as a link. rebuildBlocks turns the
 * spans into blocks, and relayout places them in one row or in wrapped lines and sets the label's
 * size; relayout does nothing without a graphics context or while layoutDirty is 0. Pointer moves
 * put the link task under the pointer into linkTask_, which drives the underline and what a click
 * runs. In the whole-label link mode the label is focusable and Space or Enter runs the first
 * span's task.
 */
#include "gui/Static.h"

#include "core/Utf8.h"
#include "gui/AbstractGraphicsContext.h"
#include "gui/GUITasks.h"
#include "gui/PlayerGUI.h"

#include <algorithm>

namespace {

constexpr int kKeySpace = 32;
constexpr int kKeyEnter = 257;
constexpr int kCursorArrow = 0;
constexpr int kCursorHand = 2;

}  // namespace

// Without a GUI or a context, relayout returns early and layoutDirty stays 1, so measure can lay
// the label out later.
Static::Static(PlayerGUI* gui, const RichText& text, bool wrap) : Widget(gui), wrap_(wrap ? 1 : 0), text_(text) {
    rebuildBlocks();
    layoutDirty = 1;
    relayout(gui ? gui->context() : nullptr);
}

Static::Static(PlayerGUI* gui, const std::string& text, int alignment, GraphicsFont* font, Color color, int kind,
               std::shared_ptr<PlayerGUITask> task)
    : Widget(gui),
      wrap_(alignment != 0 ? 1 : 0),
      text_(RichText::modeFromAlignment(alignment), text, font, color, kind, std::move(task)),
      linkMode_(kind) {
    rebuildBlocks();
    layoutDirty = 1;
    // Only the whole-label link mode takes keyboard focus, which onKeyDown and onKeyUp both
    // require.
    focusable = linkMode_ == kWholeLabelLink ? 1 : 0;
    relayout(gui ? gui->context() : nullptr);
}

void Static::rebuildBlocks() {
    buildTextBlocks(text_.spans, blocks_);
    needsRedraw = 1;
}

// Keeps the first span's font and colour (the GUI's default font when there are no spans) and
// replaces all spans with one plain span; the same text as last time changes nothing. The hovered
// link task is dropped because its span is gone, and the layout is not redone here.
void Static::setText(const std::string& text) {
    if (text == currentText_)
        return;
    currentText_ = text;
    GraphicsFont* font = nullptr;
    Color color(0xffffffffu);
    if (!text_.spans.empty()) {
        font = text_.spans.front().font;
        color = text_.spans.front().color;
    } else if (gui_) {
        font = gui_->getDefaultFont();
    }
    linkTask_.reset();
    text_.spans.clear();
    text_.spans.emplace_back(text, font, color);
    rebuildBlocks();
}

// Unlike setText, this rebuilds even when the text is unchanged, and it also sets the alignment
// mode.
void Static::setTextWithStyle(const std::string& text, int alignment, GraphicsFont* font, Color color) {
    currentText_ = text;
    linkTask_.reset();
    text_.mode = RichText::modeFromAlignment(alignment);
    text_.spans.clear();
    text_.spans.emplace_back(text, font, color);
    rebuildBlocks();
}

void Static::setSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    minWidth_ = minWidth;
    minHeight_ = minHeight;
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
}

// False while the layout is still pending, as when context is null.
bool Static::measure(AbstractGraphicsContext* context) {
    relayout(context);
    return layoutDirty == 0;
}

// Shortens the text until fits accepts the laid-out label, wrapping in the width set before the
// call. Each pass keeps three quarters of the bytes kept before and adds "...": 100 bytes become
// 75, 56, 42, 31 and so on down to 1 and then 0. At 0 the label shows only "..." and the loop ends
// whether it fits or not. An empty text ends after one pass.
void Static::setTextCutToFit(const std::string& text, AbstractGraphicsContext* context,
                             const std::function<bool(const Static&)>& fits) {
    const int wrapWidth = width;
    std::size_t kept = text.size();
    for (;;) {
        setText(kept < text.size() ? utf8Prefix(text, kept) + "..." : text);
        invalidate();
        // relayout may have changed width to the widest line or to a size limit; restoring it
        // keeps every pass wrapping in the same width.
        width = wrapWidth;
        relayout(context);
        if (kept == 0 || fits(*this)) return;
        kept = kept * 3 / 4;
    }
}

void Static::relayout(AbstractGraphicsContext* context) {
    if (!layoutDirty || !context)
        return;
    TextRenderBlock* first = blocks_.data();
    if (wrap_) {
        // A maxWidth_ above 0 takes the place of the current width as the wrap width.
        const int available = maxWidth_ > 0 ? maxWidth_ : width;
        buildWrappedTextBlocks(text_.spans, available, blocks_);
        setBlockSpacing(blocks_);
        // Read again because building the wrapped blocks may have reallocated blocks_, which would
        // leave the earlier pointer stale.
        first = blocks_.data();
        int w = 0, h = 0;
        layoutBlockLines(context, first, first + blocks_.size(), available, text_.mode, &w, &h);
        height = h;
        if (maxWidth_ > 0) {
            // Align inside the narrower width the text needs.
            width = w;
            layoutBlockLines(context, first, first + blocks_.size(), w, text_.mode, &w, &h);
        }
    } else {
        setBlockSpacing(blocks_);
        int w = 0, h = 0;
        layoutBlockRow(context, first, first + blocks_.size(), &w, &h);
        width = w;
        height = h;
    }
    if (maxWidth_ > 0)
        width = std::min(width, maxWidth_);
    if (maxHeight_ > 0)
        height = std::min(height, maxHeight_);
    if (minWidth_ > 0)
        width = std::max(width, minWidth_);
    if (minHeight_ > 0)
        height = std::max(height, minHeight_);
    layoutDirty = 0;
    needsRedraw = 1;
}

// Compares task pointers, so every block whose span carries the hovered task is highlighted, such
// as the pieces of a link split over two lines.
bool Static::isHoveredLink(const TextRenderBlock& block) const {
    return block.span && block.span->isLink() && block.span->task && block.span->task == linkTask_;
}

void Static::draw(AbstractGraphicsContext* context) {
    // A pressed label draws one pixel right and one pixel down.
    const int ox = x + (pressed_ ? 1 : 0);
    const int oy = y + (pressed_ ? 1 : 0);
    // Hovering a whole-label link underlines the label along its bottom pixel row, in the first
    // span's colour.
    if (linkHovered_ && !blocks_.empty()) {
        context->setColor(text_.spans.empty() ? 0xffffffffu : text_.spans.front().color.value());
        gui_->fillRect(context, ox, oy + height - 1, width, 1);
    }
    const bool wholeLink = linkMode_ == kWholeLabelLink;
    for (TextRenderBlock& block : blocks_) {
        const bool hoveredLink = isHoveredLink(block);
        if (hoveredLink && !wholeLink) {
            context->setColor(block.span->color.value());
            gui_->fillRect(context, ox + block.x, oy + block.y + block.height - 1, block.width, 1);
        }
        // Only link blocks get the label's enabled state; every other block always gets true.
        block.draw(context, ox, oy, (wholeLink || hoveredLink) ? enabled != 0 : true);
    }
    // The focus frame is drawn at the unshifted position.
    if (gui_->focusShown() && gui_->focused() == this && focusable)
        gui_->drawFocusOverlay(context, x, y, width, height);
}

bool Static::onMouseMove(int px, int py) {
    needsRedraw = 1;
    // While this label holds the capture, pressed_ follows whether the pointer is still over it,
    // so a release off the label runs nothing.
    if (gui_->isCaptured(this))
        pressed_ = hitTest(px, py) ? 1 : 0;
    const int rx = px - x, ry = py - y;
    // The first link block under the pointer, in label-relative coordinates, supplies the hovered
    // task; when there is none, linkTask_ stays empty.
    linkTask_.reset();
    for (const TextRenderBlock& block : blocks_) {
        if (block.span && block.span->isLink() && rx >= block.x && ry >= block.y && rx < block.x + block.width &&
            ry < block.y + block.height) {
            linkTask_ = block.span->task;
            break;
        }
    }
    for (TextRenderBlock& block : blocks_)
        block.linkHovered = isHoveredLink(block);
    return true;
}

bool Static::onMouseDown(int button, int, int) {
    // Only a button-0 press over a link starts a press; every mouse-down is reported as handled.
    if (gui_->isCaptured(this) || button != 0 || !linkTask_)
        return true;
    pressed_ = 1;
    gui_->setCapture(this);
    needsRedraw = 1;
    return true;
}

bool Static::onMouseUp(int button, int, int) {
    if (!gui_->isCaptured(this) || button != 0)
        return true;
    // Read before it is cleared: after the pointer has moved off the label, the release only drops
    // the capture.
    const bool wasPressed = pressed_ != 0;
    pressed_ = 0;
    gui_->setCapture(nullptr);
    needsRedraw = 1;
    if (wasPressed)
        activateLink();  // may destroy this label: nothing after it
    return true;
}

void Static::onMouseEnter() {
    // The cursor shape and the label-wide hover change only in the whole-label link mode; other
    // labels only redraw.
    if (linkMode_ == kWholeLabelLink) {
        if (AbstractGraphicsContext* context = gui_->context())
            context->setCursorShape(kCursorHand);
        linkHovered_ = 1;
    }
    needsRedraw = 1;
}

void Static::onMouseLeave() {
    if (linkMode_ == kWholeLabelLink) {
        if (AbstractGraphicsContext* context = gui_->context())
            context->setCursorShape(kCursorArrow);
        linkHovered_ = 0;
    }
    needsRedraw = 1;
}

bool Static::onKeyDown(int key, int, int) {
    if (gui_->focused() != this || !enabled || (key != kKeySpace && key != kKeyEnter))
        return false;
    gui_->setFocus(this, 1);
    pressed_ = 1;
    needsRedraw = 1;
    return true;
}

bool Static::onKeyUp(int key, int, int) {
    if (gui_->focused() != this || !enabled || (key != kKeySpace && key != kKeyEnter))
        return false;
    // Keyboard activation uses the first block's span task, whatever the pointer is hovering.
    pressed_ = 0;
    needsRedraw = 1;
    // A label without blocks has no link to run.
    if (blocks_.empty() || !blocks_.front().span)
        linkTask_.reset();
    else
        linkTask_ = blocks_.front().span->task;
    activateLink();  // may destroy this label: nothing after it
    return true;
}

void Static::activateLink() {
    // gui_ and the task are copied into locals first, so runTask can run even if it destroys this
    // label; the local shared_ptr keeps the task alive.
    PlayerGUI* gui = gui_;
    std::shared_ptr<TaskBase> task = linkTask_;
    if (!gui)
        return;
    if (AbstractGraphicsContext* context = gui->context())
        context->setCursorShape(kCursorArrow);
    gui->runTask(task);
}
