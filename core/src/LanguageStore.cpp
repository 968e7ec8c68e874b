/*
 * Holds one process-wide table of display texts read from "lang_<code>.ini" files, starting with
 * English from the executable's folder. A parsed file replaces the table only when parsing
 * succeeds and yields a non-empty tree, so a bad or missing file keeps the previous texts. text
 * falls back to the key itself and turns backslash-n pairs into newlines. lock_ guards the folder,
 * the code and the table.
 */
#include "core/LanguageStore.h"

#include <boost/property_tree/ini_parser.hpp>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/Folders.h"
#include "core/LogLine.h"

namespace pt = boost::property_tree;

// Works in one pass: the four characters a, backslash, n, b become a, newline, b. Text without the
// pair is not copied.
void unescapeNewlines(std::string& text) {
    std::size_t pos = text.find("\\n");
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (pos != std::string::npos) {
        out.append(text, from, pos - from);
        out.push_back('\n');
        from = pos + 2;
        pos = text.find("\\n", from);
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

LanguageStore& LanguageStore::instance() {
    static LanguageStore store(getExeFolder());
    return store;
}

LanguageStore::LanguageStore(std::string folder) : code_("en"), folder_(std::move(folder)) {
    texts_.put(kAltFaceKey, "");
    loadFile(joinPath(folder_, "lang_en.ini"));
}

void LanguageStore::setFolder(std::string folder) {
    std::unique_lock<std::shared_mutex> guard(lock_);
    folder_ = std::move(folder);
}

std::string LanguageStore::folder() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return folder_;
}

bool LanguageStore::isValidCode(const std::string& code) {
    return code.find('/') == std::string::npos && code.find('\\') == std::string::npos &&
           code.find("..") == std::string::npos && code.find('\0') == std::string::npos;
}

void LanguageStore::load(std::string code) {
    if (!isValidCode(code)) {
        LogLine(50, "LanguageStore::load", __LINE__).stream() << "refused language code \"" << code << "\"";
        return;
    }
    loadFile(joinPath(folder(), "lang_" + code + ".ini"));
    // folder() and loadText lock lock_ themselves, and one thread may not lock a std::shared_mutex
    // twice, so the unique lock is taken only after loading.
    std::unique_lock<std::shared_mutex> guard(lock_);
    code_ = std::move(code);
}

std::string LanguageStore::currentCode() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    return code_;
}

std::string LanguageStore::text(std::string key) const {
    std::string value;
    {
        std::shared_lock<std::shared_mutex> guard(lock_);
        auto node = texts_.get_child_optional(key);
        // INI sections are child nodes, so "Menu.Open" addresses key Open of section [Menu].
        value = node ? node->data() : key;
    }
    unescapeNewlines(value);
    return value;
}

bool LanguageStore::loadFile(std::string path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return false;
    std::ostringstream text;
    text << in.rdbuf();
    return loadText(text.str(), path);
}

bool LanguageStore::loadText(const std::string& text, const std::string& name) {
    pt::ptree tree;
    std::istringstream in(text);
    // The parser reads from a stream and does not know the file: the message names it.
    try {
        pt::read_ini(in, tree);
    } catch (const pt::ini_parser_error& e) {
        LogLine(50, "LanguageStore::loadFile", __LINE__).stream() << name << "(" << e.line() << "): " << e.message();
        return false;
    } catch (const std::exception& e) {
        LogLine(50, "LanguageStore::loadFile", __LINE__).stream() << name << ": " << e.what();
        return false;
    }
    if (tree.empty()) return false;
    // Keeps kAltFaceKey in every table, as the constructor did before any file was read.
    if (!tree.get_child_optional(kAltFaceKey)) tree.put(kAltFaceKey, "");
    std::unique_lock<std::shared_mutex> guard(lock_);
    // guard is released before tree is destroyed, so the old table, now held by tree, is freed
    // outside the lock.
    texts_.swap(tree);
    return true;
}
