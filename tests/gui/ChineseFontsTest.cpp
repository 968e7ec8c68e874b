// Finding an installed font with Chinese glyphs through fontconfig.

#include "gui/ChineseFonts.h"
#include "gui/GraphicsFont.h"
#include "gui/TextServiceFreeType.h"
#include "gui/testing/RecordingGraphicsContext.h"
#include "TestSupport.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

// Attaches a FreeType text service to a recording context for the life of the object. The
// destructor body clears the context's pointer before either member is destroyed, so the context
// never points at a service that has already gone.
struct ContextWithFonts {
    ContextWithFonts() { ctx.setTextService(&service); }
    ~ContextWithFonts() { ctx.setTextService(nullptr); }
    TextServiceFreeType service;
    guitest::RecordingGraphicsContext ctx;
};

}  // namespace

// Needs a font with Chinese glyphs installed on the machine. The preferred name must be the first
// entry of the list that findChineseFonts returns.
TEST(ChineseFonts, FindsAnInstalledFontThatHasTheGlyph) {
    ContextWithFonts c;
    const std::vector<std::string> names = findChineseFonts(&c.ctx, true);
    ASSERT_FALSE(names.empty()) << "no Chinese font installed (the test set-up installs fonts-wqy-zenhei)";
    const std::string preferred = getPreferredChineseFontName(&c.ctx);
    EXPECT_EQ(preferred, names.front());
    // Opening the preferred family at 16 points and 96 dpi, then getting a glyph of nonzero size
    // for this code point, shows that the listed family really covers it.
    std::unique_ptr<GraphicsFont> font(c.ctx.openFontByName(preferred.c_str(), 16, 96, FontFlagAutohint));
    ASSERT_NE(font, nullptr);
    const Glyph glyph = font->getGlyph(0x5F55);
    EXPECT_GT(glyph.width, 0);
    EXPECT_GT(glyph.height, 0);
    // Latin-only families never appear.
    for (const std::string& name : names)
        EXPECT_EQ(name.find("DejaVu"), std::string::npos) << name;
    // The list is computed once: a second call gives the same names.
    EXPECT_EQ(findChineseFonts(&c.ctx, true), names);
}

// Every name containing "dengxian", in any case, moves to the front in its original relative
// order. The other names keep their order behind them. With no such name, the order is left as it
// was.
TEST(ChineseFonts, DengxianNamesMoveToTheFrontInOrder) {
    std::vector<std::string> names = {"SimSun", "DengXian Light", "Microsoft YaHei", "dengxian", "KaiTi"};
    moveDengxianFirst(names);
    EXPECT_EQ(names, (std::vector<std::string>{"DengXian Light", "dengxian", "SimSun", "Microsoft YaHei", "KaiTi"}));
    std::vector<std::string> none = {"b", "a"};
    moveDengxianFirst(none);
    EXPECT_EQ(none, (std::vector<std::string>{"b", "a"}));
}

TEST(ChineseFonts, EmptyWhenFontconfigKnowsNoFont) {
    ContextWithFonts c;
    const testsupport::TempDir dir;
    const std::string config = dir.file("empty-fonts.conf");
    {
        std::ofstream out(config);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n";
    }
    // The previous value is copied into saved because setenv may overwrite the storage that getenv
    // returned.
    const char* previous = std::getenv("FONTCONFIG_FILE");
    const std::string saved = previous ? previous : "";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    // FcInitReinitialize makes fontconfig reload with the empty configuration, so it knows no font
    // at all.
    ASSERT_TRUE(FcInitReinitialize());
    // Calls enumerateChineseFonts rather than findChineseFonts, whose list the first test shows
    // stays the same after its first call.
    const std::vector<std::string> names = enumerateChineseFonts(&c.ctx);
    // The environment is restored and fontconfig reloaded before the check, so even a failed
    // expectation leaves later tests with the real fonts.
    if (previous)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();
    EXPECT_TRUE(names.empty());
}
