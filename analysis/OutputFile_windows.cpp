/*
 * Identifies files by volume and file index, and saves contents by one of two ways. SaveFile first
 * turns away an empty path, an input and a directory, then opens the target for writing as a
 * probe. What is not a disk file takes the bytes through that handle; a disk file or a new one is
 * replaced by a temporary file moved over it. The order matters: each check comes before the first
 * write.
 */
#include "OutputFileShared.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // The high half is widened before the shift, so no bits are lost: high 1 and low 2 give
    // 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const fs::path& path)
{
    constexpr DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Access 0 asks for metadata only, and the backup flag lets a folder be opened as well.
    const HANDLE handle =
        CreateFileW(OpenedPath(path).c_str(), 0, All, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> IdentityOf(NativeFile file)
{
    return IdentityOfHandle(static_cast<HANDLE>(file));
}

// Windows has no non-blocking writes to pipes; `waiting` only matters elsewhere.
void SaveFile(const fs::path& path, std::string_view contents, std::span<const FileIdentity> inputs, Waiting)
{
    if (path.empty())
        FailWrite(path, std::make_error_code(std::errc::no_such_file_or_directory));
    if (Contains(inputs, IdentityOf(path)))
        FailWrite(path, AnalysedFile);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        FailWrite(path, std::make_error_code(std::errc::is_a_directory));

    // Devices (NUL, CON) and pipes are written into.
    const HANDLE existing = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    // A disk file that cannot be opened for writing is refused here; only "file not found" goes
    // on, as a new file.
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            const std::error_code error = WriteAll(existing, contents);
            CloseHandle(existing);
            if (error)
                FailWrite(path, error);
            return;
        }
        // Left open, this handle would block the move below, as it does not share deletion.
        CloseHandle(existing);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        FailWrite(path, LastSystemError());
    }

    HANDLE temporary = INVALID_HANDLE_VALUE;
    fs::path temporaryPath;
    // Only a name already taken leads to another try, up to attempt 100.
    for (unsigned attempt = 0; temporary == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryPath = TemporaryName(path, attempt);
        temporary = CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temporary == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
            FailWrite(path, LastSystemError());
    }
    std::error_code error = WriteAll(temporary, contents);
    if (!error && !FlushFileBuffers(temporary))
        error = LastSystemError();
    // Closed even after an error: opened without sharing, the file could be neither moved nor
    // deleted before. The first error is the one kept.
    if (!CloseHandle(temporary) && !error)
        error = LastSystemError();
    if (!error && !MoveFileExW(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastSystemError();
    if (error) {
        DeleteFileW(temporaryPath.c_str());
        FailWrite(path, error);
    }
}

// A console's Ctrl+C ends the program from a thread of its own, in the
// middle of anything; nothing is set up for it here.
void RemoveTemporaryFilesOnSignals() {}

HeldSignals::HeldSignals() = default;
HeldSignals::~HeldSignals() = default;
