/*
 * Stores registry keys as folders under a root directory: each backslash-separated part of a
 * subkey is one nested folder, and a key's values sit in a hidden file inside its folder, one line
 * per value as a quoted name, '=' and a quoted value. Setting a value reads the file, replaces or
 * appends the value and writes the whole file back; getting a value takes the first name that
 * matches. Export walks a key's folder tree depth-first, writing a bracketed header and the values
 * of each key, with children in name order.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "FileReplace.h"
#include "platform/Folders.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A plain file, so export's scan for child folders passes over it.
const char* const kValuesFile = ".values";

using Values = RegistryValues;

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Reads one quoted text at pos; false when the line does not hold one there.
bool unquote(const std::string& line, std::size_t& pos, std::string& out) {
    // After a backslash, n gives a newline and any other character stands for itself; text with no
    // closing quote gives false.
    if (pos >= line.size() || line[pos] != '"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < line.size()) {
            const char next = line[++pos];
            out += next == 'n' ? '\n' : next;
        } else {
            out += c;
        }
    }
    return false;
}

// The values of a key folder in file order; lines that do not parse are skipped.
Values readValues(const std::string& folder) {
    // A missing or unreadable file gives an empty list.
    std::ifstream in(joinPath(folder, kValuesFile), std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return parseRegistryValues(text.str());
}

bool writeValues(const std::string& folder, const Values& values) {
    return replaceFileContents(joinPath(folder, kValuesFile), formatRegistryValues(values), ordinaryFileMode());
}

// For example, "[HKEY_CURRENT_USER\Software\App]", then "k"="v" lines, then a blank line, then
// each child key the same way.
void exportFolder(const std::string& keyPath, const std::string& folder, std::string& text) {
    text += "[" + keyPath + "]\n";
    for (const auto& v : readValues(folder)) text += quote(v.first) + "=" + quote(v.second) + "\n";
    text += "\n";
    std::vector<std::string> children;
    std::error_code ec;
    // A directory error ends the scan; children found before it are still exported.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) children.push_back(it->path().filename().string());
    }
    // Sorting makes the output independent of the order the directory lists its entries in.
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) exportFolder(keyPath + "\\" + child, joinPath(folder, child), text);
}

}  // namespace

// Text after the closing quote of the value is ignored, so "a"="b" junk gives (a, b); duplicate
// names are kept in file order.
RegistryValues parseRegistryValues(const std::string& text) {
    Values values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::size_t pos = 0;
        std::string name, value;
        if (!unquote(line, pos, name) || pos >= line.size() || line[pos] != '=') continue;
        ++pos;
        if (!unquote(line, pos, value)) continue;
        values.emplace_back(std::move(name), std::move(value));
    }
    return values;
}

std::string formatRegistryValues(const RegistryValues& values) {
    std::string text;
    for (const auto& v : values) text += quote(v.first) + '=' + quote(v.second) + '\n';
    return text;
}

// Only the first entry with the name changes; a new name goes at the end, so file order is kept.
void setRegistryValue(RegistryValues& values, const std::string& name, const std::string& value) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (it != values.end()) it->second = value;
    else values.emplace_back(name, value);
}

const char* registryRootName(RegistryRoot root) {
    // Any root other than CurrentUser is named as the local machine.
    return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string registryRoot() {
    const char* configured = std::getenv("NIMBROSTA_REGISTRY_ROOT");
    // A non-empty environment setting replaces the default root, without trailing separators.
    if (configured && configured[0] != '\0') return stripTrailingSeparators(configured);
    return joinPath(joinPath(roamingDataFolder(), "Nimbrosta"), "registry");
}

// "Software\App" under CurrentUser gives <root>/HKEY_CURRENT_USER/Software/App. An empty part (a
// leading, trailing or doubled backslash), "." or "..", or a part holding '/' gives an empty
// result, as does an empty subkey.
std::string registryKeyFolder(RegistryRoot root, const std::string& subkey) {
    if (subkey.empty()) return std::string();
    std::string folder = joinPath(registryRoot(), registryRootName(root));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = subkey.find('\\', start);
        const std::string name = subkey.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::string();
        folder = joinPath(folder, name);
        if (end == std::string::npos) return folder;
        start = end + 1;
    }
}

bool registryKeyExists(RegistryRoot root, const std::string& subkey) {
    const std::string folder = registryKeyFolder(root, subkey);
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

bool registrySetString(RegistryRoot root, const std::string& subkey, const std::string& name,
                       const std::string& value) {
    const std::string folder = registryKeyFolder(root, subkey);
    if (folder.empty()) return false;
    std::error_code ec;
    // Errors here are ignored; the folder check that follows decides the result.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) return false;
    Values values = readValues(folder);
    setRegistryValue(values, name, value);
    return writeValues(folder, values);
}

bool registryGetString(RegistryRoot root, const std::string& subkey, const std::string& name,
                       std::string& value) {
    // value is changed only when the name is found.
    if (!registryKeyExists(root, subkey)) return false;
    for (const auto& v : readValues(registryKeyFolder(root, subkey))) {
        if (v.first == name) {
            value = v.second;
            return true;
        }
    }
    return false;
}

bool exportRegistryKey(RegistryRoot root, const std::string& subkey, std::string& text) {
    if (!registryKeyExists(root, subkey)) return false;
    // text is cleared only once the key is known to exist; otherwise it is left as it was.
    text.clear();
    exportFolder(std::string(registryRootName(root)) + "\\" + subkey, registryKeyFolder(root, subkey), text);
    return true;
}

}  // namespace platform
