// The wildcards of the command line's file names, where the shell leaves
// them to the program.
#pragma once

#include <string>
#include <vector>

// `arguments` (Arguments' narrow strings) with each name whose last
// component holds * or ? replaced by the names that match it in its folder,
// sorted, as the folder was typed. A name that exists as typed, a pattern
// that matches nothing and wildcards in a folder stay as they are, so that
// opening them says what is wrong with them. Only on Windows, whose shells
// do not expand wildcards; elsewhere the shell has.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments);
