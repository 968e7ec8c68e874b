// The in-stream screen's clipboard, in a player window of this process against the
// stand-in streamer, with the X clipboard of the test's display as other programs use it:
// text copied before the stream stays on this computer, a copy made during the stream
// reaches the machine's "System.Clipboard", and a copy made on the machine reaches this
// computer's clipboard, whatever it held, without going back to the machine again and
// again.

#include "StreamStateRig.h"

#include <memory>
#include <thread>

#include "../../shell/X11ClipboardOwner.h"
#include "platform/ClipboardReader.h"

using streamrig::StreamRig;

namespace {

// The texts the client sent for the machine's clipboard, in order.
std::vector<std::string> clipboardUpdates(const StreamRig& rig) {
    std::vector<std::string> out;
    for (const auto& v : rig.updatesOf("System.Clipboard")) out.push_back(v.stringvalue());
    return out;
}

bool machineReceived(const StreamRig& rig, const std::string& text) {
    return x11test::waitUntil(
        [&] {
            const std::vector<std::string> sent = clipboardUpdates(rig);
            return !sent.empty() && sent.back() == text;
        },
        10000);
}

// This computer's clipboard as another program reads it, once it holds text (or what it
// held last).
bool localClipboardHolds(const std::string& text, std::string& seen) {
    platform::ClipboardReader reader(1000);
    return x11test::waitUntil(
        [&] {
            reader.request();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return reader.take(seen) && seen == text;
        },
        10000);
}

bool clipboardHasOwner() {
    x11test::Connection x;
    return x && XGetSelectionOwner(x.get(), XInternAtom(x.get(), "CLIPBOARD", False)) != None;
}

// Nothing on the clipboard: its owner (another program, or this one's toolkit, which holds
// what the screen put there for as long as the program runs) loses it to one that goes.
void emptyClipboard() { x11test::ClipboardOwner gone(""); }

InputClient::VariableValue text(const std::string& s) {
    InputClient::VariableValue v;
    v.set_stringvalue(s);
    return v;
}

// The screen's clipboard period in these tests: short, so that many passes fit in a wait.
StreamStateTimings clipboardTimings() {
    StreamStateTimings t = streamrig::quietTimings();
    t.clipboardPeriodMs = 20;
    return t;
}

// How many of the owner's answers show that the screen has read its text: the third read
// was asked for by a pass that came after the first had been answered.
constexpr int kReadByTheScreen = 3;

}  // namespace

TEST(StreamState, TextCopiedBeforeTheStreamStaysHereAndACopyDuringItGoesToTheMachine) {
    // Its owner answers nobody until the stream plays, so that the screen first reads it
    // while the streamer would take whatever the screen sent.
    x11test::ClipboardOwner before("copied before the stream", /*answering=*/false);
    ASSERT_TRUE(before.owned());
    StreamRig rig(clipboardTimings(), {streamrig::stringDefinition("System.Clipboard", "", 3)});
    rig.run([&] {
        ASSERT_TRUE(rig.waitForPictures());
        before.answer();
        ASSERT_TRUE(x11test::waitUntil([&] { return before.answered() >= kReadByTheScreen; }, 10000));

        x11test::ClipboardOwner during("copied during the stream");
        ASSERT_TRUE(during.owned());
        EXPECT_TRUE(machineReceived(rig, "copied during the stream"));
        EXPECT_EQ(clipboardUpdates(rig), std::vector<std::string>{"copied during the stream"});
    });
}

// The machine's copy lands on this computer's clipboard, which held text or nothing. The
// next pass reads it back as a local change; it goes to the machine at most once, and the
// clipboard does not travel back and forth: a copy made here afterwards is the next and
// last thing the machine receives.
TEST(StreamState, TheMachinesCopyReachesThisClipboardAndGoesBackAtMostOnce) {
    for (const bool textHere : {true, false}) {
        SCOPED_TRACE(textHere ? "text on the clipboard here" : "nothing on the clipboard here");
        std::unique_ptr<x11test::ClipboardOwner> here;
        if (textHere) {
            here = std::make_unique<x11test::ClipboardOwner>("copied here");
            ASSERT_TRUE(here->owned());
        } else {
            emptyClipboard();
            ASSERT_FALSE(clipboardHasOwner());
        }
        StreamRig rig(clipboardTimings(), {streamrig::stringDefinition("System.Clipboard", "", 3)});
        rig.run([&] {
            ASSERT_TRUE(rig.waitForPictures());
            if (here) {
                ASSERT_TRUE(x11test::waitUntil([&] { return here->answered() >= kReadByTheScreen; }, 10000));
            }

            rig.machineChanges("System.Clipboard", text("copied there"));
            std::string seen;
            EXPECT_TRUE(localClipboardHolds("copied there", seen)) << "the clipboard here holds \"" << seen << "\"";
            // Many of the screen's passes over the machine's text.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * clipboardTimings().clipboardPeriodMs));

            x11test::ClipboardOwner later("copied here later");
            ASSERT_TRUE(later.owned());
            ASSERT_TRUE(machineReceived(rig, "copied here later"));
            std::vector<std::string> sent = clipboardUpdates(rig);
            sent.pop_back();
            EXPECT_LE(sent.size(), 1u);
            for (const std::string& s : sent)
                EXPECT_EQ(s, "copied there");
        });
    }
}

// The machine's clipboard as the stream starts is where it starts, not a copy made there:
// text copied here before the stream stays on this computer whatever the machine's
// clipboard holds, also when the screen has read it before the machine says.
TEST(StreamState, TextCopiedBeforeTheStreamStaysOnThisClipboard) {
    for (const std::string machine : {"", "copied on the machine before"}) {
        SCOPED_TRACE("the machine's clipboard holds \"" + machine + "\"");
        x11test::ClipboardOwner before("copied here before the stream");
        ASSERT_TRUE(before.owned());
        StreamRig rig(clipboardTimings(), {streamrig::stringDefinition("System.Clipboard", machine, 3)},
                      StreamRig::Hold::variables);
        rig.run([&] {
            ASSERT_TRUE(rig.streamer.waitForRequests(InputClient::Request::CLIENT_DB_READY_EVENT, 1,
                                                     std::chrono::seconds(20)));
            ASSERT_TRUE(x11test::waitUntil([&] { return before.answered() >= kReadByTheScreen; }, 10000));
            rig.releaseVariables();
            ASSERT_TRUE(rig.waitForPictures());
            const int reads = before.answered();
            EXPECT_TRUE(x11test::waitUntil([&] { return before.answered() >= reads + kReadByTheScreen; }, 10000))
                << "the clipboard was taken from its owner";
            std::string seen;
            EXPECT_TRUE(localClipboardHolds("copied here before the stream", seen))
                << "the clipboard here holds \"" << seen << "\"";
            EXPECT_TRUE(clipboardUpdates(rig).empty());
        });
    }
}
