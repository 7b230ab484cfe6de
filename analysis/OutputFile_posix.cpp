#include "OutputFileShared.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

FileIdentity IdentityOfStat(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A character device or a FIFO, written into as it is: /dev/null takes
// everything, a full device says so.
void WriteInto(const fs::path& path, std::string_view contents, Waiting waiting)
{
    // Without O_NONBLOCK, opening a FIFO waits for its reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (waiting == Waiting::Never ? O_NONBLOCK : 0));
    if (fd < 0) {
        if (errno == ENXIO && waiting == Waiting::Never)
            FailWrite(path, NoReader);
        FailWrite(path, LastSystemError());
    }
    std::error_code error;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        error = LastSystemError();
    else if (S_ISREG(info.st_mode))  // replaced since it was examined: never write into a file's middle
        error = std::make_error_code(std::errc::device_or_resource_busy);
    if (!error)
        error = WriteAll(fd, contents, waiting);
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = LastSystemError();
    if (error == std::errc::resource_unavailable_try_again)
        FailWrite(path, NotReady);
    if (error)
        FailWrite(path, error);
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
        FailWrite(shown, LastSystemError());
    int fd = -1;
    fs::path temporary;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temporary = TemporaryName(target, attempt);
        // 0666 less the umask for a new file, as any other program's.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            FailWrite(shown, LastSystemError());
    }
    std::error_code error;
    if (old) {
        (void)!::fchown(fd, old->st_uid, old->st_gid);  // only where the system allows it
        if (::fchmod(fd, old->st_mode & 0777) != 0)
            error = LastSystemError();
    }
    if (!error)
        error = WriteAll(fd, contents, Waiting::Allowed);
    // Full disks and failing devices may tell only at the sync or the close.
    if (!error && ::fsync(fd) != 0)
        error = LastSystemError();
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = LastSystemError();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = LastSystemError();
    if (error) {
        ::unlink(temporary.c_str());
        FailWrite(shown, error);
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
        FailWrite(path, std::make_error_code(std::errc::no_such_file_or_directory));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A new file; a path that cannot be examined fails here with its reason.
        if (errno != ENOENT)
            FailWrite(path, LastSystemError());
        // A symbolic link to a file that does not exist yet: the file it
        // names is made, the link stays (a loop fails above, with ELOOP).
        fs::path target = path;
        for (struct stat link {}; ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode);) {
            std::error_code error;
            const fs::path named = fs::read_symlink(target, error);
            if (error)
                FailWrite(path, error);
            target = named.is_absolute() ? named : target.parent_path() / named;
        }
        Replace(path, target, contents, nullptr);
        return;
    }
    if (Contains(inputs, IdentityOfStat(info)))
        FailWrite(path, AnalysedFile);
    if (S_ISDIR(info.st_mode))
        FailWrite(path, std::make_error_code(std::errc::is_a_directory));
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))
        return WriteInto(path, contents, waiting);
    if (S_ISBLK(info.st_mode))
        FailWrite(path, "It is a block device, not a file");
    if (!S_ISREG(info.st_mode))
        FailWrite(path, "It is a socket, not a file");

    // Through a symbolic link: the file it names is replaced, the link stays.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        FailWrite(path, LastSystemError());
    const fs::path target(resolved);
    std::free(resolved);
    Replace(path, target, contents, &info);
}
