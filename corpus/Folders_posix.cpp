#include "Folders.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

fs::file_type TypeOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return fs::file_type::symlink;
    if (S_ISDIR(mode))
        return fs::file_type::directory;
    if (S_ISREG(mode))
        return fs::file_type::regular;
    if (S_ISFIFO(mode))
        return fs::file_type::fifo;
    if (S_ISSOCK(mode))
        return fs::file_type::socket;
    if (S_ISCHR(mode))
        return fs::file_type::character;
    if (S_ISBLK(mode))
        return fs::file_type::block;
    return fs::file_type::none;
}

// An entry's own type (a link not followed) as its folder's listing gives it
// (d_type), so that no entry of a walk is examined by its name; where the
// listing gives none, the entry is examined within its folder, so that one
// whose path is longer than the system takes still has its type. None where
// neither can tell.
fs::file_type ListedType(DIR* folder, const dirent& entry)
{
#ifdef DT_UNKNOWN
    switch (entry.d_type) {
    case DT_LNK: return fs::file_type::symlink;
    case DT_DIR: return fs::file_type::directory;
    case DT_REG: return fs::file_type::regular;
    case DT_FIFO: return fs::file_type::fifo;
    case DT_SOCK: return fs::file_type::socket;
    case DT_CHR: return fs::file_type::character;
    case DT_BLK: return fs::file_type::block;
    case DT_UNKNOWN: break;
    default: return fs::file_type::none;
    }
#endif
    struct stat info {};
    if (::fstatat(::dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return fs::file_type::none;
    return TypeOfMode(info.st_mode);
}

}  // namespace

// Listed with the system's own calls: a listing through std::filesystem made
// a path of each entry, several allocations that the thread adding inputs
// paid for each file of a walk.
std::error_code ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
    if (!listing)
        return {errno, std::generic_category()};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry)
            return errno != 0 ? std::error_code(errno, std::generic_category()) : std::error_code();
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back({std::string(name), ListedType(listing.get(), *entry)});
    }
}

fs::file_type LinkTarget(const fs::path& link, std::error_code& error)
{
    return fs::status(link, error).type();
}
