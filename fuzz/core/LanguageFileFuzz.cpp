// Arbitrary bytes as the text of a language file, in memory: loaded, then looked up by the
// keys the text names and by fixed ones. A text that gives nothing must leave the texts as
// they were.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/LanguageStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static LanguageStore store("/nonexistent");
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (!store.loadText("text_ok=OK\n", "lang_en.ini")) std::abort();
    const bool loaded = store.loadText(input, "lang_xx.ini");
    if (!loaded && store.text("text_ok") != "OK") std::abort();
    if (store.text(LanguageStore::kAltFaceKey) == LanguageStore::kAltFaceKey) std::abort();

    // Every "key=" of the input, as a key.
    std::size_t line = 0;
    while (line < input.size()) {
        std::size_t end = input.find('\n', line);
        if (end == std::string::npos) end = input.size();
        const std::size_t eq = input.find('=', line);
        if (eq < end) (void)store.text(input.substr(line, eq - line)).size();
        line = end + 1;
    }
    for (const char* key : {"menu_settings", "", ".", "a.b", "text_ok"}) (void)store.text(key).size();
    return 0;
}
