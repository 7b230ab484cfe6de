#include "Folders.h"

#include "Arguments.h"
#include "System.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// A link or a junction, which a walk follows only where asked to. Other
// reparse points (a file kept in the cloud, a deduplicated one) are the
// files and folders they stand for. Wine marks a Unix link to a folder as
// a reparse point with no tag.
bool IsLink(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0);
}

fs::file_type TypeOf(HANDLE file)
{
    switch (GetFileType(file)) {
    case FILE_TYPE_CHAR:
        return fs::file_type::character;
    case FILE_TYPE_PIPE:
        return fs::file_type::fifo;
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return fs::file_type::directory;
        return fs::file_type::regular;
    }
    default:
        return fs::file_type::unknown;
    }
}

// What a file listed as empty is. Windows lists no devices among the
// files, but Wine lists Unix ones and FIFOs there, which a read would wait
// on for ever. They have no size, and no attributes of their own: only a
// file that has neither is opened to see, as opening every file found took
// a walk over 10,000 empty files under Wine from 1.0 to 4.4 seconds.
fs::file_type EmptyFileType(const std::wstring& exact)
{
    if (GetFileAttributesW(exact.c_str()) != INVALID_FILE_ATTRIBUTES)
        return fs::file_type::regular;
    const HANDLE file = CreateFileW(exact.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fs::file_type::regular;  // its tally says why it cannot be read
    const fs::file_type type = TypeOf(file);
    CloseHandle(file);
    return type;
}

}  // namespace

// Listed by the folder's exact name, and each entry looked at by its own,
// so that a name such as aux, NUL.txt or `data.` is that entry and never a
// device or another file.
std::error_code ListFolder(const fs::path& folder, std::vector<FolderEntry>& entries)
{
    std::wstring exact = ExactPath(folder).native();
    if (!exact.empty() && exact.back() != L'\\' && exact.back() != L'/')
        exact += L'\\';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW((exact + L'*').c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const std::error_code error = LastSystemError();
        // A drive's root has no . and .., so may have nothing to list.
        const DWORD attributes = GetFileAttributesW(exact.c_str());
        const bool empty = error.value() == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY);
        return empty ? std::error_code{} : error;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        fs::file_type type = fs::file_type::regular;
        if (IsLink(found.dwFileAttributes, found.dwReserved0))
            type = fs::file_type::symlink;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            type = fs::file_type::directory;
        else if (found.nFileSizeLow == 0 && found.nFileSizeHigh == 0)
            type = EmptyFileType(exact + name);
        entries.push_back({ArgumentOf(name), type});
    } while (FindNextFileW(search, &found));
    const std::error_code error = LastSystemError();
    FindClose(search);
    return error.value() == ERROR_NO_MORE_FILES ? std::error_code{} : error;
}

fs::file_type LinkTarget(const fs::path& link, std::error_code& error)
{
    const HANDLE file = CreateFileW(ExactPath(link).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastSystemError();
        return fs::file_type::none;
    }
    error.clear();
    const fs::file_type type = TypeOf(file);
    CloseHandle(file);
    return type;
}
