// The GUI manager on a recording context: layout, z order, hit testing, focus, capture,
// hover, modal state, threads, ownership at destruction and commands.

#include "TestSupport.h"
#include "GuiTestSupport.h"

#include "gui/AbstractGraphicsContext.h"
#include "gui/GUITasks.h"
#include "gui/GraphicsFont.h"
#include "gui/TextService.h"
#include "gui/testing/FakeFont.h"
#include "gui/testing/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using guitest::RecordingGraphicsContext;
using guitest::RecordingHandler;
using guitest::RecordingPopupManager;
using guitest::RecordingWidget;

// The fixture carries the name of the type it tests; its own namespace keeps it apart from
// the class, which is ::PlayerGUI here.
namespace guisuite {

// Fixture for the TEST_F cases: a 900 x 450 recording context, a recording handler and the GUI
// under test, built in that order because the GUI takes both. Widgets given &log append their
// events to log.
class PlayerGUI : public testing::Test {
protected:
    PlayerGUI() : ctx(900, 450), gui(&handler, &ctx) {}
    // Draws one frame and flushes the batch, so the widgets' draw events appear in log in drawing
    // order.
    void render() {
        gui.render(&ctx);
        ctx.flush();
    }
    // Returns the events logged since the last call and empties log, so each expectation sees only
    // what the step just before it caused.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    RecordingGraphicsContext ctx;
    RecordingHandler handler;
    ::PlayerGUI gui;
    std::vector<std::string> log;
};

namespace {

using V = std::vector<std::string>;

using testsupport::thrownText;

}  // namespace


// Each case lays out a fresh widget in a 900 x 900 area. Modes 0 and 7 keep the start position,
// and mode 1 puts it at the start margin. Mode 2 puts it at the far end less its size and end
// margin. Mode 3 centres it in the space between the margins.
TEST(Widget, AlignmentAndMarginRules) {
    RecordingGraphicsContext ctx(900, 450);
    RecordingHandler handler;
    ::PlayerGUI gui(&handler, &ctx);
    struct Case {
        int mode, size, startMargin, endMargin, start;
        int expect;
    } cases[] = {
        {0, 100, 5, 5, 37, 37},     // left alone
        {1, 100, 12, 5, 37, 12},    // start
        {2, 106, 0, 10, 37, 784},   // end: 900 - 106 - 10
        {3, 101, 0, 0, 37, 400},    // centre: 450 - 50
        {3, 100, 100, 0, 0, 450},   // centre between margins: (800 / 2) - 50 + 100
        {3, 101, 3, 4, 0, 397},     // (893 / 2 = 446) - 50 + 3 = 399? halves truncated separately
        {7, 100, 1, 1, 21, 21},     // unknown mode leaves it
    };
    // Replaces the listed 397 before the loop runs: (900 - 4 - 3) / 2 = 446, 101 / 2 = 50, and 446
    // - 50 + 3 = 399, each half truncated by integer division.
    cases[5].expect = (900 - 4 - 3) / 2 - 101 / 2 + 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.size));
        RecordingWidget w(&gui, nullptr, "w", c.start, c.start, c.size, c.size / 2);
        w.horizontalAlign = c.mode;
        w.verticalAlign = c.mode;
        w.setMargins(c.startMargin, c.startMargin, c.endMargin, c.endMargin);
        w.layout(900, 900, &ctx);
        EXPECT_EQ(w.x, c.expect);
        // Only modes 0 and 7 have a known y here; in the other modes y depends on the widget's
        // height, size / 2.
        if (c.mode == 0 || c.mode == 7) {
            EXPECT_EQ(w.y, c.start);
        }
    }
    // Vertical modes use the height and the top/bottom margins.
    RecordingWidget v(&gui, nullptr, "v", 0, 0, 10, 50);
    v.verticalAlign = 2;
    v.setMargins(0, 0, 0, 20);
    // In a 450 high area, end alignment with a 50 high widget and a bottom margin of 20 gives 450
    // - 50 - 20 = 380.
    v.layout(900, 450, &ctx);
    EXPECT_EQ(v.y, 380);
}

TEST(Widget, AnchorCentreAndHitTest) {
    RecordingGraphicsContext ctx(900, 450);
    RecordingHandler handler;
    ::PlayerGUI gui(&handler, &ctx);
    RecordingWidget anchor(&gui, nullptr, "a", 100, 200, 10, 10);
    RecordingWidget w(&gui, nullptr, "w", 0, 0, 40, 20);
    w.horizontalAlign = 2;  // ignored while anchored
    // With the anchor at (100, 200) and offsets 5 and -7, the widget lands at (93, 205) whatever
    // its own alignment.
    w.attachTo(&anchor, 5, -7);
    w.layout(900, 450, &ctx);
    EXPECT_EQ(w.x, 93);
    EXPECT_EQ(w.y, 205);
    // Passing null only detaches; the next attachTo sets the anchor again.
    w.attachTo(nullptr, 99, 99);  // detaches, offsets kept
    EXPECT_EQ(w.anchor(), nullptr);
    w.attachTo(&anchor, 1, 1);
    EXPECT_EQ(w.anchor(), &anchor);

    w.x = 10;
    w.y = 10;
    // A zero coordinate leaves that axis alone: y becomes 300 - 20 / 2 = 290 and x stays 10. The
    // next call then sets x to 500 - 40 / 2 = 480 and keeps y.
    w.centerAt(0, 300);
    EXPECT_EQ(w.x, 10);
    EXPECT_EQ(w.y, 290);
    w.centerAt(500, 0);
    EXPECT_EQ(w.x, 480);
    EXPECT_EQ(w.y, 290);

    // The 40 x 20 widget at (480, 290) covers x 480 to 519 and y 290 to 309; the right and bottom
    // edges are outside it.
    EXPECT_TRUE(w.hitTest(480, 290));
    EXPECT_TRUE(w.hitTest(519, 309));
    EXPECT_FALSE(w.hitTest(520, 300));
    EXPECT_FALSE(w.hitTest(479, 300));
    // ignoreMouse makes the hit test false even inside the rectangle.
    w.ignoreMouse = 1;
    EXPECT_FALSE(w.hitTest(490, 300));
    w.invalidate();
    EXPECT_TRUE(w.isLayoutDirty());
}

// c, at z -5, is drawn first. a and b share z 0 and draw in registration order, so at (60, 60),
// where they overlap, b is hit.
TEST_F(PlayerGUI, EqualZLaterRegisteredIsDrawnOnTopAndHitFirst) {
    RecordingWidget a(&gui, &log, "a", 0, 0, 100, 100);
    RecordingWidget b(&gui, &log, "b", 50, 50, 100, 100);
    RecordingWidget c(&gui, &log, "c", 0, 0, 10, 10);
    c.z = -5;
    render();
    EXPECT_EQ(take(), (V{"c draw", "a draw", "b draw"}));
    gui.onMouseMove(60, 60);
    gui.onMouseButton(0, true);
    EXPECT_EQ(take(), (V{"b enter", "b move 60,60", "b focus", "b down 0"}));
    // A higher z wins over registration order.
    a.z = 1;
    // z is read when the hit test runs, so the move alone hands the hover to a without a new
    // frame.
    gui.onMouseMove(61, 61);
    EXPECT_EQ(take(), (V{"b leave", "a enter", "a move 61,61"}));
    render();
    EXPECT_EQ(take(), (V{"c draw", "b draw", "a draw"}));
    // Hidden and disabled widgets are skipped by the hit test, though they hit-test true.
    gui.setVisible(&a, false);
    gui.onMouseMove(62, 62);
    EXPECT_EQ(take(), (V{"a leave", "b enter", "b move 62,62"}));
    gui.setEnabled(&b, false);  // b held the focus since its press
    // Disabling the focused and hovered b sends blur, then leave. c, at (0, 0, 10, 10), is not
    // under the pointer, so nothing is hovered afterwards.
    gui.onMouseMove(63, 63);
    EXPECT_EQ(take(), (V{"b blur", "b leave"}));
    EXPECT_EQ(gui.hovered(), nullptr);
}

TEST_F(PlayerGUI, PointerIsClampedIntoTheWindow) {
    render();
    // After a frame the window is 900 x 450, so positions clamp to 0..899 and 0..449; the press
    // records the clamped position.
    gui.onMouseMove(-5, 10000);
    EXPECT_EQ(gui.mousePosition().x, 0);
    EXPECT_EQ(gui.mousePosition().y, 449);
    gui.onMouseMove(5000, -1);
    EXPECT_EQ(gui.mousePosition().x, 899);
    EXPECT_EQ(gui.mousePosition().y, 0);
    gui.onMouseButton(0, true);
    EXPECT_EQ(gui.pressPosition().x, 899);
}

// A window that opens under a resting pointer is told where the pointer is before its
// first frame, when its size is not known yet and its widgets may not exist: a click
// without moving reaches the widget that the first frame lays out under the pointer.
TEST_F(PlayerGUI, APointerPlacedBeforeTheFirstFrameHoversWhatThatFrameLaysOutUnderIt) {
    // Before the first frame there is no size to clamp against, so the position is kept as given.
    // The frame then lays out ok over x 150..249 and y 120..159, which contains the pointer.
    gui.onMouseMove(191, 137);
    RecordingWidget ok(&gui, &log, "ok", 150, 120, 100, 40);
    render();
    EXPECT_EQ(gui.mousePosition().x, 191);
    EXPECT_EQ(gui.mousePosition().y, 137);
    EXPECT_EQ(gui.hovered(), &ok);
    take();
    gui.onMouseButton(0, true);
    gui.onMouseButton(0, false);
    EXPECT_EQ(take(), (V{"ok focus", "ok down 0", "ok up 0"}));
    // A widget hidden under the resting pointer takes no more presses: they go to what lies
    // there now.
    RecordingWidget behind(&gui, &log, "behind", 0, 0, 900, 450);
    behind.z = -1;
    // Hiding ok does not move the hover at once. The next press runs the hit test again and sends
    // leave and enter ahead of the press events.
    gui.setVisible(&ok, false);
    take();
    gui.onMouseButton(0, true);
    EXPECT_EQ(take(), (V{"ok leave", "behind enter", "behind focus", "behind down 0"}));
    // Once the size is known, a position outside the window is clamped into it again.
    gui.onMouseMove(5000, 137);
    EXPECT_EQ(gui.mousePosition().x, 899);
}

TEST_F(PlayerGUI, PressFocusesAnyHoveredWidgetAndEmptySpaceClearsFocus) {
    RecordingWidget a(&gui, &log, "a", 0, 0, 10, 10);
    RecordingWidget b(&gui, &log, "b", 20, 0, 10, 10);
    render();
    gui.setFocus(&a, 1);
    EXPECT_EQ(gui.focusShown(), 1);
    take();
    gui.onMouseMove(25, 5);
    // b is not focusable, yet the press gives it the focus anyway, and the press resets focusShown
    // to 0.
    gui.onMouseButton(2, true);  // any button, not focusable
    EXPECT_EQ(take(), (V{"b enter", "b move 25,5", "a blur", "b focus", "b down 2"}));
    EXPECT_EQ(gui.focused(), &b);
    EXPECT_EQ(gui.focusShown(), 0);
    gui.onMouseButton(2, false);
    EXPECT_EQ(take(), (V{"b up 2"}));
    gui.onMouseMove(500, 300);
    take();
    gui.setFocus(&b, 1);
    // A press over empty space returns false and takes the focus away; the release there returns
    // false as well.
    EXPECT_FALSE(gui.onMouseButton(0, true));
    EXPECT_EQ(take(), (V{"b blur"}));
    EXPECT_EQ(gui.focused(), nullptr);
    EXPECT_EQ(gui.focusShown(), 0);
    EXPECT_FALSE(gui.onMouseButton(0, false));
}

TEST_F(PlayerGUI, TabNavigationOnRelease) {
    RecordingWidget a(&gui, &log, "a");
    RecordingWidget b(&gui, &log, "b");
    RecordingWidget c(&gui, &log, "c");
    // Only a and c are candidates, so Tab skips b. A third argument of 0 is the release, which
    // navigates; the fourth carries the modifiers, with 1 as Shift.
    a.focusable = c.focusable = 1;
    // Shift+Tab with nothing focused takes the first candidate in registration order.
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 1));
    EXPECT_EQ(gui.focused(), &a);
    EXPECT_EQ(gui.focusShown(), 1);
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 0));
    EXPECT_EQ(gui.focused(), &c);  // b is not focusable
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 0));
    EXPECT_EQ(gui.focused(), &a);  // wraps
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 1));
    EXPECT_EQ(gui.focused(), &c);  // backward wraps
    // CapsLock (0x10) and NumLock (0x20), which the player window reports among the
    // modifiers, do not stop Tab and Shift+Tab.
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 0x10 | 0x20));
    EXPECT_EQ(gui.focused(), &a);
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 1 | 0x20));
    EXPECT_EQ(gui.focused(), &c);
    EXPECT_EQ(take(), (V{"a focus", "a blur", "c focus", "c blur", "a focus", "a blur", "c focus", "c blur", "a focus",
                         "a blur", "c focus"}));
    // The press of Tab, and Tab with other modifiers, go to the focused widget.
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 1, 0));
    // Modifiers of 3 add a bit besides Shift, so this Tab release reaches the widget as a keyup
    // instead of moving the focus. A third argument of 1 or 2 arrives as a keydown.
    EXPECT_TRUE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 3));
    EXPECT_TRUE(gui.onKey(65, 0, 2, 0));
    EXPECT_TRUE(gui.onChar(0xE9));
    EXPECT_EQ(take(), (V{"c keydown 258 0", "c keyup 258 3", "c keydown 65 0", "c char 233"}));
    // The only candidate keeps the focus.
    gui.setEnabled(&a, false);
    // With a disabled, c is the only candidate, so focusNext returns true and the focus stays
    // where it is.
    EXPECT_TRUE(gui.focusNext(false));
    EXPECT_EQ(gui.focused(), &c);
    // No candidate: false, focus cleared.
    gui.setVisible(&c, false);
    // Hiding the focused c clears the focus at once.
    EXPECT_EQ(gui.focused(), nullptr);
    gui.setFocus(&b, 0);
    take();
    // setFocus gives the non-focusable b the focus. Tab then finds no candidate and clears it,
    // while focusShown ends at 1.
    EXPECT_FALSE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 0) && gui.focused() != nullptr);
    EXPECT_EQ(gui.focused(), nullptr);
    EXPECT_EQ(gui.focusShown(), 1);
}

// A GUI with no handler and no widget. Navigation, keys and characters with no focused widget, and
// a move with nothing to hover, all return false.
TEST_F(PlayerGUI, TabWithNoWidgetsOrKeysWithoutFocus) {
    RecordingGraphicsContext ctx;
    ::PlayerGUI gui(nullptr, &ctx);
    EXPECT_FALSE(gui.focusNext(false));
    EXPECT_FALSE(gui.onKey(::PlayerGUI::kTabKey, 0, 0, 0));
    EXPECT_FALSE(gui.onKey(65, 0, 1, 0));
    EXPECT_FALSE(gui.onChar(65));
    EXPECT_FALSE(gui.onMouseMove(1, 1));
}

TEST_F(PlayerGUI, CaptureKeepsTheWidgetHoveredAndNotifiesTheHandler) {
    RecordingWidget a(&gui, &log, "a", 0, 0, 10, 10);
    RecordingWidget b(&gui, &log, "b", 20, 0, 10, 10);
    render();
    gui.onMouseMove(5, 5);
    take();
    gui.setCapture(&a);
    // A second setCapture of the same widget sends no second notification to the handler.
    gui.setCapture(&a);  // again: nothing
    EXPECT_EQ(handler.events, (V{"capture started"}));
    EXPECT_TRUE(gui.isCaptured(&a));
    gui.onMouseMove(25, 5);  // over b, but a holds the capture
    EXPECT_EQ(take(), (V{"a move 25,5"}));
    gui.setCapture(nullptr);
    // Releasing the capture runs the hover at the pointer again, moving it from a to b.
    EXPECT_EQ(take(), (V{"a leave", "b enter"}));
    EXPECT_EQ(handler.events, (V{"capture started", "capture released"}));
    // Capturing a widget that is not hovered moves the hover to it.
    gui.setCapture(&a);
    EXPECT_EQ(take(), (V{"b leave", "a enter"}));
}

TEST_F(PlayerGUI, DestroyedCapturedWidgetLeavesNoCaptureAndTheNextRenderRehovers) {
    auto a = std::make_unique<RecordingWidget>(&gui, &log, "a", 0, 0, 10, 10);
    RecordingWidget under(&gui, &log, "under", 0, 0, 10, 10);
    under.z = -1;
    render();
    gui.onMouseMove(5, 5);
    gui.setCapture(a.get());
    handler.events.clear();
    take();
    // Destroying the captured and hovered widget clears both without telling the handler.
    a.reset();
    EXPECT_EQ(gui.captured(), nullptr);
    EXPECT_EQ(gui.hovered(), nullptr);
    EXPECT_TRUE(handler.events.empty());
    // The next frame hit-tests the resting pointer again and hovers under before drawing it.
    render();
    EXPECT_EQ(take(), (V{"under enter", "under move 5,5", "under draw"}));
}

TEST_F(PlayerGUI, HidingTheHoveredWidgetKeepsTheHoverUntilThePointerMoves) {
    RecordingWidget a(&gui, &log, "a", 0, 0, 10, 10);
    render();
    gui.onMouseMove(5, 5);
    gui.setVisible(&a, false);
    EXPECT_EQ(gui.hovered(), &a);
    gui.onMouseMove(6, 6);
    EXPECT_EQ(gui.hovered(), nullptr);
}

TEST_F(PlayerGUI, ModalStateIsReportedEveryFrame) {
    RecordingPopupManager popups;
    gui.setPopupManager(&popups);
    RecordingWidget dialog(&gui, nullptr, "d");
    dialog.modal = 1;
    render();
    gui.setVisible(&dialog, false);
    render();
    render();
    // The popup manager gets one modal flag per frame: true while the modal dialog is visible,
    // false in each frame after it is hidden.
    EXPECT_EQ(popups.modal, (std::vector<bool>{true, false, false}));
    // Tutorial targets go to the popup manager; without one, registration returns false.
    EXPECT_TRUE(gui.registerTutorialTarget(3, 2, &dialog));
    ASSERT_EQ(popups.targets.size(), 1u);
    EXPECT_EQ(popups.targets[0].page, 3);
    gui.setPopupManager(nullptr);
    EXPECT_FALSE(gui.registerTutorialTarget(3, 2, &dialog));
}

TEST_F(PlayerGUI, TickReportsRedrawsAndHiding) {
    RecordingWidget a(&gui, nullptr, "a");
    a.needsRedraw = 0;
    // tick is true when a visible widget's tick asks for a redraw or a widget hid itself during
    // its tick. A request from a hidden widget does not count.
    EXPECT_FALSE(gui.tick(1.0f));
    a.tickResult = true;
    EXPECT_TRUE(gui.tick(1.0f));
    a.tickResult = false;
    a.hideOnTick = true;
    EXPECT_TRUE(gui.tick(1.0f));  // hid itself during its tick
    a.tickResult = true;
    EXPECT_FALSE(gui.tick(1.0f));  // wants a redraw but is hidden
}

TEST_F(PlayerGUI, RenderRecordsTheDrawingThreadAndLogicalSize) {
    // The frame is rendered on another thread, which the context records as its drawing thread.
    std::thread render([&] { gui.render(&ctx); });
    render.join();
    int w = 0, h = 0;
    gui.getSize(&w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 450);
    EXPECT_NE(ctx.drawingThread(), std::this_thread::get_id());
    // With a UI scale of 1.5 the logical size is the pixel size divided by it: 900 / 1.5 = 600 and
    // 450 / 1.5 = 300. The drawing thread is first set back to this thread.
    ctx.setUIScale(1.5f);
    ctx.setDrawingThread(std::this_thread::get_id());
    gui.render(&ctx);
    gui.getSize(&w, &h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 300);
}

TEST_F(PlayerGUI, WidgetsAreBuiltOnlyOnTheOwnerThreadOrUnderTheLock) {
    const std::size_t before = gui.widgetCount();
    std::string error;
    // thrownText gives the text of what the call throws, or an empty string when nothing is
    // thrown. A widget built off the owner thread without the lock throws and is not registered,
    // so the count is unchanged.
    std::thread other([&] { error = thrownText([&] { RecordingWidget w(&gui, nullptr, "w"); }); });
    other.join();
    EXPECT_EQ(error, "only main thread!");
    EXPECT_EQ(gui.widgetCount(), before);

    // Nested locks on the other thread: the permission lasts until the outer one ends.
    std::thread locked([&] {
        PlayerGUILock outer(&gui);
        {
            PlayerGUILock inner(&gui);
            RecordingWidget w(&gui, nullptr, "inner");
        }
        // After the inner lock ends, the outer one still grants permission. Once the outer lock
        // ends too, building on that thread throws again.
        error = thrownText([&] { RecordingWidget w(&gui, nullptr, "after inner"); });
    });
    locked.join();
    EXPECT_EQ(error, "");
    std::thread after([&] { error = thrownText([&] { RecordingWidget w(&gui, nullptr, "late"); }); });
    after.join();
    EXPECT_EQ(error, "only main thread!");

    // The lock of one thread does not let another thread in.
    {
        PlayerGUILock mine(&gui);
        std::thread intruder([&] {
            // mayBuildWidgets is asked from another thread while this thread holds the lock.
            error = gui.mayBuildWidgets() ? "allowed" : "refused";
        });
        intruder.join();
        EXPECT_EQ(error, "refused");
    }

    // A tick makes the ticking thread the owner.
    std::thread render([&] {
        // After its tick, the new thread may build widgets and the main thread is refused.
        gui.tick(0.0f);
        error = thrownText([&] { RecordingWidget w(&gui, nullptr, "render"); });
    });
    render.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(thrownText([&] { RecordingWidget w(&gui, nullptr, "main"); }), "only main thread!");
}

TEST_F(PlayerGUI, DestructionDeletesUnownedWidgetsAndDetachesSharedOnes) {
    RecordingGraphicsContext ctx;
    int destroyed = 0;
    std::shared_ptr<RecordingWidget> shared;
    {
        ::PlayerGUI gui(nullptr, &ctx);
        // The GUI's destructor deletes this raw widget, which nothing else holds, and only
        // detaches the one owned by a shared_ptr. destroyed is 1 at that point; releasing the
        // shared one later brings it to 2.
        auto* raw = new RecordingWidget(&gui, nullptr, "raw");
        raw->destroyed = &destroyed;
        shared = std::make_shared<RecordingWidget>(&gui, nullptr, "shared");
        shared->destroyed = &destroyed;
        EXPECT_EQ(gui.widgetCount(), 2u);
    }
    EXPECT_EQ(destroyed, 1);  // the raw one
    EXPECT_EQ(shared->gui(), nullptr);
    shared.reset();  // its owner releases it later without touching the dead GUI
    EXPECT_EQ(destroyed, 2);
}

TEST_F(PlayerGUI, TasksRunAtOnceAndCommandsReachTheHandler) {
    // A null task is ignored.
    gui.runTask(nullptr);
    auto task = std::make_shared<GUICommandTask>(42);
    auto followUp = std::make_shared<GUICommandTask>(43);
    followUp->setManager(&gui);  // follow-ups run with the task but are not given the GUI
    task->addOnSuccess(followUp);
    // Running the task gives it the GUI as manager and runs its follow-up right after it, so the
    // handler sees 42, then 43.
    gui.runTask(task);
    EXPECT_EQ(task->manager(), &gui);
    EXPECT_EQ(handler.commands, (std::vector<int>{42, 43}));
    gui.sendCommand(7);
    EXPECT_EQ(handler.commands.back(), 7);
    // A command task run without a GUI has nowhere to send.
    GUICommandTask loose(9);
    EXPECT_TRUE(loose.run());
    EXPECT_EQ(handler.commands.size(), 3u);
}

TEST_F(PlayerGUI, ColourTableAndUnknownNames) {
    // The table holds 53 named colours. The two button names resolve to the same value as "vq".
    EXPECT_EQ(gui.colorCount(), 53u);
    EXPECT_EQ(gui.getColor("button-default"), gui.getColor("vq"));
    EXPECT_EQ(gui.getColor("bottom-button-default"), gui.getColor("vq"));
    EXPECT_EQ(gui.getColor("vq").value(), 0xffd4b916u);
    struct Case {
        const char* name;
        Color expected;
    } cases[] = {
        {"modal-panel-header", Color(17, 37, 49, 239)}, {"grey-out-player", Color(5, 7, 8, 134)},
        {"popupmenu-hover", Color(129, 219, 233, 255)}, {"transparent", Color(0, 0, 0, 0)},
        {"yellow", Color(251, 172, 11, 240)},           {"so-red", Color(244, 67, 54, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui.getColor(c.name), c.expected) << c.name;
    // An unknown name is added to the table with the value 0xff000000, which raises the count to
    // 54.
    EXPECT_EQ(gui.getColor("Loading").value(), 0xff000000u);
    EXPECT_EQ(gui.colorCount(), 54u);
}

TEST_F(PlayerGUI, AtlasesByCaseSensitiveName) {
    struct Case {
        const char* name;
        int width, height;
    } atlases[] = {{"animation", 512, 512}, {"controls", 256, 256}, {"gamepad", 512, 512}, {"images", 512, 512},
                   {"Loading", 256, 256},   {"logo", 180, 39},      {"selectos", 512, 512}, {"updater", 512, 512}};
    for (const Case& c : atlases) {
        AbstractSurface* s = gui.getSurface(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->imageWidth(), c.width) << c.name;
        EXPECT_EQ(s->imageHeight(), c.height) << c.name;
    }
    // Surface names are case sensitive: "Loading" exists, "loading" does not.
    EXPECT_EQ(gui.getSurface("loading"), nullptr);
    EXPECT_EQ(gui.controlsSurface(), gui.getSurface("controls"));
}

namespace {

// Text service that records the arguments of every openFontFromMemory call and returns a fake
// font; opening a font by name returns null.
class CountingTextService : public AbstractTextService {
public:
    AbstractTextServiceFont* openFontFromMemory(const unsigned char* data, int size, bool, int pointSize, int dpi,
                                                int flags) override {
        calls.push_back({data, size, pointSize, dpi, flags});
        return new guitest::FakeTextServiceFont();
    }
    AbstractTextServiceFont* openFontByName(const char*, int, int, int) override { return nullptr; }
    struct Call {
        const unsigned char* data;
        int size, pointSize, dpi, flags;
    };
    std::vector<Call> calls;
};

}  // namespace

TEST_F(PlayerGUI, FontStylesAndTheFontCache) {
    CountingTextService service;
    ctx.setTextService(&service);
    ctx.setUIScale(1.25f);
    ctx.setFontDPI(138);
    // Loading with an empty path gives 18 styles, each taking the context's font dpi of 138.
    EXPECT_TRUE(gui.loadFontStyles(&ctx, ""));
    ctx.setTextService(nullptr);
    EXPECT_EQ(gui.fontStyleCount(), 18u);
    const FontStyle* title = gui.fontStyle("selectos-title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->pointSize, 22);
    EXPECT_EQ(title->dpi, 138);
    EXPECT_EQ(title->flags, 16);
    EXPECT_EQ(title->faceName, "");
    ASSERT_NE(gui.fontStyle("header"), nullptr);
    // Styles share embedded font data: selectos-title uses the same bytes as default, while header
    // uses different ones.
    EXPECT_EQ(title->fontData, gui.fontStyle("default")->fontData);       // regular
    EXPECT_NE(title->fontData, gui.fontStyle("header")->fontData);        // bold
    EXPECT_GT(gui.fontStyle("header")->dataSize, 10000);

    // The header font is opened once, at 12 points, and carries the context's UI scale of 1.25.
    // Both getters return the same cached font, so the service sees one call.
    GraphicsFont* header = gui.getHeaderFont();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header, gui.getFont("header"));
    EXPECT_FLOAT_EQ(header->scale(), 1.25f);
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].pointSize, 12);

    // An unknown style name opens a font with no data at 10 points, 96 dpi and no flags. It adds a
    // style, for 19 in all, and is cached, so the second lookup makes no second call.
    GraphicsFont* unknown = gui.getFont("nope");
    EXPECT_EQ(unknown, gui.getFont("nope"));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].data, nullptr);
    EXPECT_EQ(service.calls[1].size, 0);
    EXPECT_EQ(service.calls[1].pointSize, 10);
    EXPECT_EQ(service.calls[1].dpi, 96);
    EXPECT_EQ(service.calls[1].flags, 0);
    EXPECT_EQ(gui.fontStyleCount(), 19u);
}

TEST_F(PlayerGUI, FillsUseTheWhitePatchAndTheCurrentColour) {
    AbstractSurface* controls = gui.controlsSurface();
    ASSERT_NE(controls, nullptr);
    ctx.setColor(0xff112233);
    // The fill is a quad from the controls atlas's white patch. Its corners are (10, 20) and (10 +
    // 30, 20 + 40), and its texture coordinates span 29..33 and 173..177 of the 256 wide atlas. It
    // takes the context's current colour.
    gui.fillRect(&ctx, 10, 20, 30, 40);
    const Vertex* v = ctx.batchVertices();
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[2].y, 60);
    EXPECT_FLOAT_EQ(v[0].u, 29.0f / 256);
    EXPECT_FLOAT_EQ(v[0].v, 173.0f / 256);
    EXPECT_FLOAT_EQ(v[2].u, 33.0f / 256);
    EXPECT_FLOAT_EQ(v[2].v, 177.0f / 256);
    EXPECT_EQ(v[0].color, 0xff112233u);
    ctx.flush();
    ctx.clearRecords();

    // Modal panel: header band first, the body over it.
    gui.drawModalPanel(&ctx, 0, 0, 100, 80);
    v = ctx.batchVertices();
    EXPECT_EQ(v[0].color, gui.getColor("modal-panel-header").value());
    // The header band ends at y 31. The body quad starts at vertex 4 and reaches the panel's
    // bottom at 80.
    EXPECT_FLOAT_EQ(v[2].y, 31);
    EXPECT_EQ(v[4].color, gui.getColor("modal-panel-body").value());
    EXPECT_FLOAT_EQ(v[6].y, 80);
    ctx.flush();

    // Border with gap 2 and thickness 1 around (10, 10, 20, 5).
    gui.drawBorder(&ctx, 10, 10, 20, 5, 1, 2);
    v = ctx.batchVertices();
    // With a gap of 2, the border lies 2 pixels outside the rectangle, each band 1 pixel thick and
    // drawn as a 4 vertex quad. Top band: y 8..9. Bottom band: y 17..18 (10 + 5 + 2). Left band: x
    // 8..9. Right band: x 32..33 (10 + 20 + 2).
    const float rects[4][4] = {{8, 8, 32, 9}, {8, 17, 32, 18}, {8, 8, 9, 17}, {32, 8, 33, 18}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i * 4].x, rects[i][0]);
        EXPECT_FLOAT_EQ(v[i * 4].y, rects[i][1]);
        EXPECT_FLOAT_EQ(v[i * 4 + 2].x, rects[i][2]);
        EXPECT_FLOAT_EQ(v[i * 4 + 2].y, rects[i][3]);
    }
    ctx.flush();

    gui.drawFocusOverlay(&ctx, 0, 0, 1, 1);
    EXPECT_EQ(ctx.batchVertices()[0].color, 0x60ffffffu);
    gui.drawTextSelection(&ctx, 0, 0, 1, 1);
    EXPECT_EQ(ctx.batchVertices()[4].color, 0xffff9933u);
    gui.drawLine(&ctx, {0, 0}, {10, 10}, 2);
    // The overlay and selection quads give 8 vertices, and the line adds 6.
    EXPECT_EQ(ctx.batchVertexCount(), 8 + 6);
}

TEST(ControlsRender, ButtonFrameOfZeroSizeCoversFortyFourPixels) {
    RecordingGraphicsContext ctx;
    ::PlayerGUI gui(nullptr, &ctx);
    ControlsRender render(&gui);
    // A zero sized frame still draws nine cells: 20 pixel corners around a 4 pixel middle, 20 + 4
    // + 20 = 44, starting 5 pixels left of and above (100, 50).
    render.drawButtonFrame(&ctx, 100, 50, 0, 0, false, false);
    ASSERT_EQ(ctx.batchVertexCount(), 36);
    const Vertex* v = ctx.batchVertices();
    const Rect* sources = ControlsRender::buttonFrameSources(0);
    const float cells[9][4] = {{95, 45, 115, 65},  {115, 45, 119, 65},  {119, 45, 139, 65},
                               {95, 65, 115, 69},  {115, 65, 119, 69},  {119, 65, 139, 69},
                               {95, 69, 115, 89},  {115, 69, 119, 89},  {119, 69, 139, 89}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const Vertex* q = v + i * 4;
        EXPECT_FLOAT_EQ(q[0].x, cells[i][0]);
        EXPECT_FLOAT_EQ(q[0].y, cells[i][1]);
        EXPECT_FLOAT_EQ(q[2].x, cells[i][2]);
        EXPECT_FLOAT_EQ(q[2].y, cells[i][3]);
        // UVs times 256 give the source cell's corners in the controls atlas.
        EXPECT_FLOAT_EQ(q[0].u * 256, float(sources[i].x));
        EXPECT_FLOAT_EQ(q[0].v * 256, float(sources[i].y));
        EXPECT_FLOAT_EQ(q[2].u * 256, float(sources[i].x + sources[i].width));
        EXPECT_FLOAT_EQ(q[2].v * 256, float(sources[i].y + sources[i].height));
    }
    // The exact "button, normal" row.
    EXPECT_EQ(sources[0].x, 1);
    EXPECT_EQ(sources[0].y, 67);
    EXPECT_EQ(sources[4].x, 251);
    EXPECT_EQ(sources[8].y, 1);
}

TEST(ControlsRender, CheckBoxFrameLooksAndGlyphs) {
    RecordingGraphicsContext ctx;
    ::PlayerGUI gui(nullptr, &ctx);
    ControlsRender render(&gui);
    render.drawCheckBoxFrame(&ctx, 0, 0, 0, 0, true, true);  // pressed wins over hovered
    const Vertex* v = ctx.batchVertices();
    // The frame reaches 5 pixels outside the box: the first cell starts at x -5, and the last ends
    // at 14 + 5.
    EXPECT_FLOAT_EQ(v[0].x, -5);
    EXPECT_FLOAT_EQ(v[8 * 4 + 2].x, 19);  // 14 + 5
    EXPECT_FLOAT_EQ(v[0].u * 256, 23);
    EXPECT_FLOAT_EQ(v[0].v * 256, 107);
    ctx.flush();

    struct Case {
        bool pressed, hovered, checked;
        int sx;
    } cases[] = {{false, false, false, 125}, {false, true, false, 143}, {true, false, false, 143},
                 {false, false, true, 161},  {false, true, true, 179},  {true, true, true, 197}};
    // Each state picks a source x in the atlas row at y 1; hovered alone and pressed alone share
    // 143. The glyph is the last quad drawn.
    for (const Case& c : cases) {
        Rect rect{3, 4, 0, 0};
        render.drawCheckBox(&ctx, rect, c.pressed, c.hovered, c.checked);
        // drawCheckBox sets the rectangle to the box's 16 x 16 size, whatever size it held before.
        EXPECT_EQ(rect.width, 16);
        EXPECT_EQ(rect.height, 16);
        const Vertex* q = ctx.batchVertices() + ctx.batchVertexCount() - 4;
        EXPECT_FLOAT_EQ(q[0].u * 256, float(c.sx));
        EXPECT_FLOAT_EQ(q[0].v * 256, 1);
    }
    Rect size{0, 0, 3, 3};
    ControlsRender::checkBoxSize(size);
    EXPECT_EQ(size.width, 16);
}

}  // namespace guisuite
