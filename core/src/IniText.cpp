/*
 * Converts between INI text and a Boost property tree, returning failures as text instead of
 * exceptions: parseIniText gives an empty string on success, and iniText fills text only on
 * success.
 */
#include "core/IniText.h"

#include <sstream>

#include <boost/property_tree/ini_parser.hpp>

namespace pt = boost::property_tree;

std::string parseIniText(const std::string& text, pt::ptree& tree) {
    tree.clear();
    std::istringstream in(text);
    try {
        pt::read_ini(in, tree);
        return std::string();
    } catch (const pt::ini_parser_error& e) {
        // Clearing drops anything read before the failure, so a failed parse leaves the tree
        // empty.
        tree.clear();
        return "line " + std::to_string(e.line()) + ": " + e.message();
    } catch (const std::exception& e) {
        tree.clear();
        return e.what();
    }
}

bool iniText(const pt::ptree& tree, std::string& text, std::string& error) {
    std::ostringstream out;
    try {
        pt::write_ini(out, tree);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    text = out.str();
    return true;
}
