// The clipboard reader against other programs' copies on the test's display, among them
// programs that answer a read only after the reader has given up on it.

#include <gtest/gtest.h>

#include <string>

#include "../shell/X11ClipboardOwner.h"
#include "platform/ClipboardReader.h"

namespace {

// How long the reader waits for an owner here: long enough that the steps a test takes
// while one read waits fit in it on a busy machine.
constexpr int kReadTimeoutMs = 2000;

bool readText(platform::ClipboardReader& reader, std::string& text) {
    reader.request();
    return x11test::waitUntil([&] { return reader.take(text); }, 10000);
}

}  // namespace

TEST(ClipboardReader, ReadsTheTextOfWhoeverHoldsTheClipboard) {
    platform::ClipboardReader reader(kReadTimeoutMs);
    std::string text;
    {
        x11test::ClipboardOwner owner("first copy");
        ASSERT_TRUE(owner.owned());
        ASSERT_TRUE(readText(reader, text));
        EXPECT_EQ("first copy", text);
    }
    // Its owner gone, the clipboard reads as empty.
    ASSERT_TRUE(readText(reader, text));
    EXPECT_EQ("", text);
    x11test::ClipboardOwner next("second copy\nwith a second line");
    ASSERT_TRUE(readText(reader, text));
    EXPECT_EQ("second copy\nwith a second line", text);
}

TEST(ClipboardReader, AnAnswerThatComesAfterItsReadGaveUpIsNotTakenForTheNextOnes) {
    platform::ClipboardReader reader(kReadTimeoutMs);
    // A busy program holds the clipboard and takes the first read without answering it.
    x11test::ClipboardOwner busy("copied long ago", /*answering=*/false);
    ASSERT_TRUE(busy.owned());
    reader.request();
    ASSERT_TRUE(x11test::waitUntil([&] { return busy.received() == 1; }, 10000));
    // Another copy is made meanwhile; its program holds the next read too. That read goes
    // out only once the first has given up.
    x11test::ClipboardOwner latest("the latest copy", /*answering=*/false);
    ASSERT_TRUE(latest.owned());
    reader.request();
    ASSERT_TRUE(x11test::waitUntil([&] { return latest.received() == 1; }, 10000));
    // The busy program catches up with the first read, then the other answers the second.
    busy.answerHeld();
    ASSERT_TRUE(x11test::waitUntil([&] { return busy.answered() == 1; }, 10000));
    latest.answerHeld();
    std::string text;
    ASSERT_TRUE(x11test::waitUntil([&] { return reader.take(text); }, 10000));
    EXPECT_EQ("the latest copy", text);
    // The reads after it hear the clipboard as it is, not what came late.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readText(reader, text)) << i;
        EXPECT_EQ("the latest copy", text);
    }
}

TEST(ClipboardReader, AProgramCatchingUpOnManyReadsAtOnceGivesNoneOfThemToTheReadThatWaits) {
    // Short reads, so that a stalled program gathers many of them soon: more than the reader
    // has properties to take turns over, so that one of the late answers names the property
    // of the read that waits.
    platform::ClipboardReader reader(250);
    constexpr int kStalledReads = 20;
    x11test::ClipboardOwner stalled("copied long ago", /*answering=*/false);
    ASSERT_TRUE(stalled.owned());
    ASSERT_TRUE(x11test::waitUntil(
        [&] {
            reader.request();
            return stalled.received() >= kStalledReads;
        },
        60000));
    // A newer copy is made; its program holds the read that comes to it while the stalled
    // one answers all it was asked at once.
    x11test::ClipboardOwner latest("the latest copy", /*answering=*/false);
    ASSERT_TRUE(latest.owned());
    reader.request();
    ASSERT_TRUE(x11test::waitUntil([&] { return latest.received() >= 1; }, 10000));
    const int held = stalled.received();
    stalled.answerHeld();
    ASSERT_TRUE(x11test::waitUntil([&] { return stalled.answered() == held; }, 10000));
    latest.answerHeld();
    // The read that waited, or the next one if it gave up meanwhile, and every one after it
    // hear the newer copy.
    std::string text;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readText(reader, text)) << i;
        EXPECT_EQ("the latest copy", text) << i;
    }
}
