// Arbitrary bytes as the text of config.ini through the start-up sequence of the settings
// store, in memory: load, the format check, typed reads of every key, persistent sets.
// A text that parses with our stamp keeps every value it holds, and the text the store
// would write must read back with the values it was given. (What happens to the file
// itself, kept as config.ini.old when it is not taken, is the unit tests' part.)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

#include <boost/property_tree/ini_parser.hpp>

#include "core/ConfigStore.h"

namespace pt = boost::property_tree;

namespace {

const char* const kKeys[] = {
    "System.ConfigVersion", "General.Scale", "General.RealtimePriority", "General.Ip", "General.Port",
    "General.StatisticsTickPeriod", "General.VideoOverTcp", "Decoder.FPS", "Benchmark.Best", "A.B.C", "", ".",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);

    ConfigStore store("");  // in memory only
    store.setString("User.Lang", "de", false);
    const bool parsed = store.loadText(input);
    const bool stamped = parsed && store.getString("System.ConfigVersion", "") == ConfigStore::kFormatStamp;
    store.checkVersion();
    // Every key read as text and converted to one of the types, a different one each time.
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        const char* key = kKeys[i];
        (void)store.has(key);
        (void)store.getString(key, "");
        switch ((i + size) % 4) {
            case 0: (void)store.get<int>(key, "5000"); break;
            case 1: (void)store.get<float>(key, "1.0"); break;
            case 2: (void)store.get<bool>(key, "0"); break;
            default: (void)store.get<unsigned>(key, "x"); break;
        }
    }
    store.set("Tutorial.MenuFinished", true, true);
    store.setString("Benchmark.RenderName", input.substr(0, 64), true);

    // What the store would write reads back, with the stamp and the values it was given.
    std::string saved;
    if (!store.savedText(saved)) std::abort();
    ConfigStore again("");
    if (!again.loadText(saved)) std::abort();
    if (again.getString("System.ConfigVersion", "") != ConfigStore::kFormatStamp) std::abort();
    if (!again.get<bool>("Tutorial.MenuFinished", "0")) std::abort();

    // Nothing of the user's is lost: every value of a stamped text is still there.
    if (!stamped) return 0;
    pt::ptree tree;
    std::istringstream in(input);
    pt::read_ini(in, tree);
    for (const auto& section : tree) {
        if (section.first.find('.') != std::string::npos) continue;
        if (section.second.empty()) {
            if (again.getString(section.first, "\x01") != section.second.data()) std::abort();
            continue;
        }
        for (const auto& key : section.second) {
            const std::string name = section.first + "." + key.first;
            if (key.first.find('.') != std::string::npos || name == "Tutorial.MenuFinished" ||
                name == "Benchmark.RenderName")
                continue;
            if (again.getString(name, "\x01") != key.second.data()) std::abort();
        }
    }
    return 0;
}
