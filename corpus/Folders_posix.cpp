#include "Folders.h"

#include "Arguments.h"

#include <utility>

namespace fs = std::filesystem;

namespace {

// An entry's own type (a link not followed) as its folder's listing gives it
// (Linux's d_type), so that no entry of a walk is examined by its name, and
// one whose path is longer than the system takes still has its type: the
// entry's is_*() ask the system only where the listing gave no type, and its
// symlink_status() would ask every time. None where neither can tell.
fs::file_type ListedType(const fs::directory_entry& entry)
{
    std::error_code error;
    if (entry.is_symlink(error))
        return fs::file_type::symlink;
    // Not a link: these take the listing's type where it gave one.
    static constexpr std::pair<bool (fs::directory_entry::*)(std::error_code&) const noexcept, fs::file_type> types[] = {
        {&fs::directory_entry::is_directory, fs::file_type::directory},
        {&fs::directory_entry::is_regular_file, fs::file_type::regular},
        {&fs::directory_entry::is_fifo, fs::file_type::fifo},
        {&fs::directory_entry::is_socket, fs::file_type::socket},
        {&fs::directory_entry::is_character_file, fs::file_type::character},
        {&fs::directory_entry::is_block_file, fs::file_type::block},
    };
    for (const auto& [is, type] : types)
        if (!error && (entry.*is)(error))
            return type;
    return fs::file_type::none;
}

}  // namespace

std::error_code ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back({ArgumentOf(it->path().filename()), ListedType(*it)});
    return error;
}

fs::file_type LinkTarget(const fs::path& link, std::error_code& error)
{
    return fs::status(link, error).type();
}
