// A folder's entries as a walk finds them, each system by its own calls
// (Folders_posix.cpp, Folders_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct FolderEntry {
    std::string name;                 // within its folder, as Arguments gives names
    std::filesystem::file_type type;  // the entry's own, a link not followed; none where it cannot be told
};

// Adds the entries of `folder` to `entries`, in no order; returns the error
// that ended the listing early, if any: what was listed before it stays.
std::error_code ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// What the link `link`, found in a folder, leads to; none, with `error`,
// where it leads nowhere.
std::filesystem::file_type LinkTarget(const std::filesystem::path& link, std::error_code& error);
