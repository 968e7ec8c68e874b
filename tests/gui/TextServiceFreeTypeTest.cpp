// The FreeType text service on the project's own fonts, without OpenGL.

#include "gui/GraphicsFont.h"
#include "gui/TextServiceFreeType.h"
#include "gui/testing/RecordingGraphicsContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Reads the whole file as raw bytes. If the file cannot be opened, the stream fails and the result
// is an empty vector, which the first test catches with ASSERT_FALSE.
std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The function-local static loads the font once and shares it across tests, so the pointer passed
// to openFontFromMemory stays valid for the whole run.
const std::vector<unsigned char>& regularFont() {
    static const std::vector<unsigned char> data =
        readFile(std::string(NIMBROSTA_SOURCE_DIR) + "/assets/fonts/Inter-Regular.otf");
    return data;
}

}  // namespace

TEST(TextServiceFreeType, FontFromMemoryHasMetricsAndGlyphs) {
    ASSERT_FALSE(regularFont().empty());
    TextServiceFreeType service;
    std::unique_ptr<AbstractTextServiceFont> font(service.openFontFromMemory(
        regularFont().data(), int(regularFont().size()), false, 16, 96, FontFlagAutohint));
    ASSERT_NE(font, nullptr);
    FontMetrics m;
    font->getMetrics(m);
    // 16 pt at 96 DPI is about 21 px: the ascent is near that, the descent a few pixels.
    EXPECT_GT(m.ascent, 14);
    EXPECT_LT(m.ascent, 26);
    EXPECT_GT(m.descent, 2);
    // Height is exactly ascent plus descent, so the line gap is reported on its own and not folded
    // into it.
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GT(m.spaceAdvance, 2);
    EXPECT_GE(m.lineGap, -1);  // rounding of the three metrics may leave -1
    EXPECT_GE(m.underlineThickness, 1);

    Glyph glyph;
    GlyphBitmap bitmap;
    ASSERT_TRUE(font->renderGlyph('H', glyph, bitmap));
    // A glyph with pixels comes back flagged pending, while the blank space further down does not.
    EXPECT_TRUE(glyph.pending);
    EXPECT_GT(glyph.width, 5);
    EXPECT_GT(glyph.height, 8);
    EXPECT_EQ(bitmap.width, glyph.width);
    EXPECT_EQ(bitmap.height, glyph.height);
    // One element per pixel with no row padding: a 10 by 14 glyph must give exactly 140 entries.
    EXPECT_EQ(bitmap.pixels.size(), std::size_t(glyph.width * glyph.height));
    // An upper-case letter sits on the baseline: top offset + height = ascent.
    EXPECT_NEAR(glyph.topOffset + glyph.height, m.ascent, 1);
    // For 'H' the bearing equals the height because the letter's bottom lies on the baseline.
    EXPECT_EQ(glyph.bearingY, glyph.height);

    Glyph space;
    GlyphBitmap spaceBitmap;
    ASSERT_TRUE(font->renderGlyph(' ', space, spaceBitmap));
    EXPECT_FALSE(space.pending);
    EXPECT_EQ(space.advance(), m.spaceAdvance);
}

// A font whose data cannot be opened reports zero metrics and draws nothing, instead of
// crashing the layout code that uses it.
TEST(TextServiceFreeType, UnreadableFontHasZeroMetricsAndRendersNothing) {
    TextServiceFreeType service;
    static const unsigned char garbage[64] = {1, 2, 3};
    // The buffer holds three set bytes followed by zeros, which is not a parseable font. A
    // non-null face must still come back.
    AbstractTextServiceFont* face = service.openFontFromMemory(garbage, sizeof garbage, false, 16, 96, 16);
    ASSERT_NE(face, nullptr);
    FontMetrics m;
    // Pre-set to 99 so the zero check below proves getMetrics overwrote the field rather than
    // leaving it as it was.
    m.ascent = 99;
    face->getMetrics(m);
    EXPECT_EQ(m.ascent, 0);
    EXPECT_EQ(m.height, 0);
    Glyph g;
    GlyphBitmap b;
    EXPECT_FALSE(face->renderGlyph('A', g, b));

    guitest::RecordingGraphicsContext ctx;
    GraphicsFont font(face, 1.0f);
    const std::vector<std::uint32_t> text = {'a', 'b', ' ', 'c'};
    // Both start at 100 so zero results prove measureText wrote them.
    int w = 100, h = 100;
    EXPECT_TRUE(ctx.measureText(text, 0, -1, &font, &w, &h, 1));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    ctx.drawText(text, 0, -1, &font, 0, 0, 100, 0, 1);
    ctx.flush();
    EXPECT_TRUE(ctx.draws.empty());

    // A GraphicsFont with no face at all must also measure to zero height instead of dereferencing
    // null.
    GraphicsFont empty(nullptr, 1.0f);
    EXPECT_TRUE(ctx.measureText(text, 0, -1, &empty, &w, &h, 0));
    EXPECT_EQ(h, 0);
}

TEST(TextServiceFreeType, OpenByNameAndByPath) {
    TextServiceFreeType service;
    // Opening by name depends on DejaVu Sans being installed on the machine that runs the test.
    std::unique_ptr<AbstractTextServiceFont> byName(service.openFontByName("DejaVu Sans", 12, 96, 0));
    ASSERT_NE(byName, nullptr);
    FontMetrics m;
    byName->getMetrics(m);
    EXPECT_GT(m.ascent, 0);

    std::unique_ptr<AbstractTextServiceFont> bold(service.openFontByName("DejaVu Sans", 12, 96, FontFlagBold));
    ASSERT_NE(bold, nullptr);
    Glyph regularGlyph, boldGlyph;
    GlyphBitmap b1, b2;
    byName->renderGlyph('W', regularGlyph, b1);
    bold->renderGlyph('W', boldGlyph, b2);
    // The return values of renderGlyph are ignored here. Bold is judged only by the bold 'W'
    // advancing further than the regular one.
    EXPECT_GT(boldGlyph.advance(), regularGlyph.advance());

    std::unique_ptr<AbstractTextServiceFont> byPath(
        service.openFontByName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, 96, 0));
    EXPECT_NE(byPath, nullptr);

    // Failures are reported on stdout, so it is captured to pin distinct messages for a missing
    // file and for an unparseable one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(service.openFontByName("/nonexistent/font.ttf", 12, 96, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not open font file: /nonexistent/font.ttf\n");

    const testsupport::TempDir dir;
    const std::string notAFont = dir.file("not-a-font.ttf");
    {
        std::ofstream out(notAFont);
        out << "this is text, not a font";
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(service.openFontByName(notAFont.c_str(), 12, 96, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "do not support the format\n");

    // Empty and null names both give null. No message is checked for them.
    EXPECT_EQ(service.openFontByName("", 12, 96, 0), nullptr);
    EXPECT_EQ(service.openFontByName(nullptr, 12, 96, 0), nullptr);
}
