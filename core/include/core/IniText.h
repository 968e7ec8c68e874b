#pragma once
// The text of an ini file and its property tree, both ways, with what was wrong as a
// readable reason instead of an exception.

#include <string>

#include <boost/property_tree/ptree.hpp>

// Parses text into tree; "" when it parsed, otherwise what was wrong ("line N: ...");
// tree is then empty.
std::string parseIniText(const std::string& text, boost::property_tree::ptree& tree);

// The tree as the text of an ini file; false (with the reason in error) when it cannot be
// written as one (a tree deeper than sections and keys).
bool iniText(const boost::property_tree::ptree& tree, std::string& text, std::string& error);
