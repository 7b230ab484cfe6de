#include "Wildcards.h"

#include "Arguments.h"

#include <algorithm>
#include <string_view>

#include <windows.h>

namespace {

// Where the last component of `name` starts: after its last separator, or
// after a drive's colon (C:*.bin).
std::size_t LastComponent(std::wstring_view name)
{
    const std::size_t separator = name.find_last_of(L"\\/:");
    return separator == name.npos ? 0 : separator + 1;
}

bool IsPattern(std::wstring_view name)
{
    return name.find_first_of(L"*?", LastComponent(name)) != name.npos;
}

// Names that differ only in case follow each other, as the system compares them.
bool ComesBefore(const std::wstring& a, const std::wstring& b)
{
    const int ignoringCase = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                  static_cast<int>(b.size()), TRUE);
    return ignoringCase != CSTR_EQUAL ? ignoringCase == CSTR_LESS_THAN : a < b;
}

// The names in the folder of `pattern` that match its last component, as
// the system matches them, sorted; none if nothing matches or the folder
// cannot be read.
std::vector<std::wstring> Matches(const std::wstring& pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.emplace_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(), ComesBefore);
    return names;
}

}  // namespace

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& arguments)
{
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        const std::wstring name = PathOf(argument).native();
        std::vector<std::wstring> matches;
        if (IsPattern(name) && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES)
            matches = Matches(name);
        if (matches.empty()) {
            expanded.push_back(argument);
            continue;
        }
        // The folder as typed, so that the records name the files as a
        // shell that expanded the pattern would have.
        const std::string folder = argument.substr(0, argument.size() - ArgumentOf(name.substr(LastComponent(name))).size());
        for (const std::wstring& match : matches)
            expanded.push_back(folder + ArgumentOf(match));
    }
    return expanded;
}
