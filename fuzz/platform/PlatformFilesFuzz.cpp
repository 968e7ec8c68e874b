// Arbitrary bytes as the texts of the platform layer's stand-ins, in memory: a registry
// key's values file and the firewall's list of authorised applications. The values must
// survive their own text; a value set must read back as given and leave the values read
// before it as they were; adding an application must keep every other line of the list
// byte for byte.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Firewall.h"
#include "platform/Registry.h"

namespace {

const char* const kImagePath = "/opt/fuzz/app";

// The list as adding kImagePath must leave it: every line but the entries of kImagePath,
// each ended by a line break, then the new entry.
std::string expectedList(const std::string& input, const std::string& added) {
    std::string out;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        const std::size_t second = line.size() > 2 ? line.find('\t', 2) : std::string::npos;
        const bool sameApp = line.size() > 2 && (line[0] == '0' || line[0] == '1') && line[1] == '\t' &&
                             second != std::string::npos && line.substr(second + 1) == kImagePath;
        if (!sameApp) out += line + "\n";
    }
    return out + added;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The registry key's values file.
    const platform::RegistryValues before = platform::parseRegistryValues(input);
    if (platform::parseRegistryValues(platform::formatRegistryValues(before)) != before) std::abort();
    // A value that needs every escape, under a name the text may already hold.
    const std::string name = "new\nname";
    const std::string value = std::string("a\"b\\c\nd\re\0f", 12) + input.substr(0, 16);
    platform::RegistryValues values = before;
    platform::setRegistryValue(values, name, value);
    // Every other value as it was, in its place; the first value of that name replaced, or
    // the new one last.
    platform::RegistryValues expected = before;
    bool known = false;
    for (auto& v : expected) {
        if (v.first == name) {
            v.second = value;
            known = true;
            break;
        }
    }
    if (!known) expected.emplace_back(name, value);
    if (values != expected) std::abort();
    if (platform::parseRegistryValues(platform::formatRegistryValues(values)) != expected) std::abort();

    // The firewall's list.
    for (const auto& a : platform::parseFirewallApplications(input))
        if (a.imagePath.empty()) std::abort();
    const platform::FirewallApplication added{true, "Fuzz", kImagePath};
    const std::string list = platform::firewallListWithApplication(input, added);
    if (list != expectedList(input, "1\tFuzz\t/opt/fuzz/app\n")) std::abort();
    const std::vector<platform::FirewallApplication> listed = platform::parseFirewallApplications(list);
    if (listed.empty() || listed.back().imagePath != kImagePath || listed.back().name != "Fuzz") std::abort();
    return 0;
}
