#include "OutputFile.h"

#include "Texts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& path, std::string_view reason)
{
    throw EWriteError(FileErrorText("write", path, reason));
}

[[noreturn]] void Fail(const fs::path& path, std::error_code error)
{
    throw EWriteError(FileErrorText("write", path, error));
}

// A name beside `target` that no one uses yet, tried with exclusive creation.
fs::path TemporaryName(const fs::path& target, unsigned attempt)
{
    static std::atomic<unsigned> serial{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char name[64];
    std::snprintf(name, sizeof name, ".orvandel-%llx-%x-%x.tmp", now & 0xFFFFFFFFFFull, serial++, attempt);
    // Not the target's own name: with a suffix it could pass the longest name
    // the file system allows.
    return target.has_parent_path() ? target.parent_path() / name : fs::path(name);
}

bool Contains(std::span<const FileIdentity> inputs, std::optional<FileIdentity> file)
{
    return file && std::find(inputs.begin(), inputs.end(), *file) != inputs.end();
}

constexpr char AnalysedFile[] = "It is the analysed file";
constexpr char NoReader[] = "No program is reading from it";
constexpr char NotReady[] = "It is not ready to take the data";

}  // namespace

#ifdef _WIN32

namespace {

std::error_code LastError()
{
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::error_code WriteAll(HANDLE handle, std::string_view contents)
{
    while (!contents.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(contents.size(), 1u << 30));
        if (!WriteFile(handle, contents.data(), size, &written, nullptr))
            return LastError();
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        contents.remove_prefix(written);
    }
    return {};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const fs::path& path)
{
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
        Fail(path, std::make_error_code(std::errc::no_such_file_or_directory));
    if (Contains(inputs, IdentityOf(path)))
        Fail(path, AnalysedFile);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail(path, std::make_error_code(std::errc::is_a_directory));

    // Devices (NUL, CON) and pipes are written into.
    const HANDLE existing = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            const std::error_code error = WriteAll(existing, contents);
            CloseHandle(existing);
            if (error)
                Fail(path, error);
            return;
        }
        CloseHandle(existing);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        Fail(path, LastError());
    }

    HANDLE temporary = INVALID_HANDLE_VALUE;
    fs::path temporaryPath;
    for (unsigned attempt = 0; temporary == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryPath = TemporaryName(path, attempt);
        temporary = CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temporary == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
            Fail(path, LastError());
    }
    std::error_code error = WriteAll(temporary, contents);
    if (!error && !FlushFileBuffers(temporary))
        error = LastError();
    if (!CloseHandle(temporary) && !error)
        error = LastError();
    if (!error && !MoveFileExW(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = LastError();
    if (error) {
        DeleteFileW(temporaryPath.c_str());
        Fail(path, error);
    }
}

#else

namespace {

std::error_code Errno()
{
    return {errno, std::generic_category()};
}

FileIdentity IdentityOfStat(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Writes every byte; where waiting is not allowed, a full pipe or a busy
// device is an error rather than a wait.
std::error_code WriteAll(int fd, std::string_view contents, Waiting waiting)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written > 0) {
            contents.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waiting == Waiting::Never)
                return std::make_error_code(std::errc::resource_unavailable_try_again);
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, -1) < 0 && errno != EINTR)
                return Errno();
        } else if (errno != EINTR) {
            return Errno();
        }
    }
    return {};
}

// A character device or a FIFO, written into as it is: /dev/null takes
// everything, a full device says so.
void WriteInto(const fs::path& path, std::string_view contents, Waiting waiting)
{
    // Without O_NONBLOCK, opening a FIFO waits for its reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (waiting == Waiting::Never ? O_NONBLOCK : 0));
    if (fd < 0) {
        if (errno == ENXIO && waiting == Waiting::Never)
            Fail(path, NoReader);
        Fail(path, Errno());
    }
    std::error_code error;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        error = Errno();
    else if (S_ISREG(info.st_mode))  // replaced since it was examined: never write into a file's middle
        error = std::make_error_code(std::errc::device_or_resource_busy);
    if (!error)
        error = WriteAll(fd, contents, waiting);
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = Errno();
    if (error == std::errc::resource_unavailable_try_again)
        Fail(path, NotReady);
    if (error)
        Fail(path, error);
}

// The rename reaches the disk with its folder; a failure here can no longer
// be undone, and the file's bytes are safe already.
void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Replaces `target` (or creates it) through a temporary file beside it.
void Replace(const fs::path& shown, const fs::path& target, std::string_view contents, const struct stat* old)
{
    // The file's own permission is honoured, as writing into it would.
    if (old && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        Fail(shown, Errno());
    int fd = -1;
    fs::path temporary;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temporary = TemporaryName(target, attempt);
        // 0666 less the umask for a new file, as any other program's.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            Fail(shown, Errno());
    }
    std::error_code error;
    if (old) {
        (void)!::fchown(fd, old->st_uid, old->st_gid);  // only where the system allows it
        if (::fchmod(fd, old->st_mode & 0777) != 0)
            error = Errno();
    }
    if (!error)
        error = WriteAll(fd, contents, Waiting::Allowed);
    // Full disks and failing devices may tell only at the sync or the close.
    if (!error && ::fsync(fd) != 0)
        error = Errno();
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = Errno();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = Errno();
    if (error) {
        ::unlink(temporary.c_str());
        Fail(shown, error);
    }
    SyncFolder(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

std::optional<FileIdentity> IdentityOf(NativeFile file)
{
    struct stat info {};
    if (::fstat(file, &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

void SaveFile(const fs::path& path, std::string_view contents, std::span<const FileIdentity> inputs, Waiting waiting)
{
    if (path.empty())
        Fail(path, std::make_error_code(std::errc::no_such_file_or_directory));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A new file; a path that cannot be examined fails here with its reason.
        if (errno != ENOENT)
            Fail(path, Errno());
        // A symbolic link to a file that does not exist yet: the file it
        // names is made, the link stays (a loop fails above, with ELOOP).
        fs::path target = path;
        for (struct stat link {}; ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode);) {
            std::error_code error;
            const fs::path named = fs::read_symlink(target, error);
            if (error)
                Fail(path, error);
            target = named.is_absolute() ? named : target.parent_path() / named;
        }
        Replace(path, target, contents, nullptr);
        return;
    }
    if (Contains(inputs, IdentityOfStat(info)))
        Fail(path, AnalysedFile);
    if (S_ISDIR(info.st_mode))
        Fail(path, std::make_error_code(std::errc::is_a_directory));
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))
        return WriteInto(path, contents, waiting);
    if (S_ISBLK(info.st_mode))
        Fail(path, "It is a block device, not a file");
    if (!S_ISREG(info.st_mode))
        Fail(path, "It is a socket, not a file");

    // Through a symbolic link: the file it names is replaced, the link stays.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        Fail(path, Errno());
    const fs::path target(resolved);
    std::free(resolved);
    Replace(path, target, contents, &info);
}

#endif
