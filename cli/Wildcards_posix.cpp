/*
 * Hands the names back unchanged, as the shell has expanded them.
 */
#include "Wildcards.h"

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments)
{
    return arguments;
}
