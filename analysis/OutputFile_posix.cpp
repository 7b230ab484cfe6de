#include "OutputFileShared.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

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

// A folder, open, and a name in it: what is made, renamed and removed there
// is reached from the folder, however long the path that leads to it.
class Place {
public:
    Place(const fs::path& shown, int at, const fs::path& folder, std::string name) : name_(std::move(name))
    {
        // O_PATH: a folder that may be searched and written but not listed still works.
        folder_ = ::openat(at, folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0)
            FailWrite(shown, LastSystemError());
    }
    Place(const fs::path& shown, int at, const fs::path& path)
        : Place(shown, at, path.parent_path(), path.filename().string())
    {
    }
    Place(Place&& other) noexcept : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}
    Place& operator=(Place&& other) noexcept
    {
        std::swap(folder_, other.folder_);
        std::swap(name_, other.name_);
        return *this;
    }
    ~Place()
    {
        if (folder_ >= 0)
            ::close(folder_);
    }
    int Folder() const { return folder_; }
    const char* Name() const { return name_.c_str(); }

private:
    int folder_ = -1;
    std::string name_;
};

// Where a symbolic link chain from `path` ends: the file it names, which may
// not exist yet. The link stays, and the file it names is what is replaced.
Place Resolve(const fs::path& path)
{
    Place place(path, AT_FDCWD, path);
    for (int links = 0;; ++links) {
        struct stat link {};
        if (::fstatat(place.Folder(), place.Name(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
            return place;
        if (links == 40)  // as the system counts a loop
            FailWrite(path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
        std::string named(std::max<std::size_t>(static_cast<std::size_t>(link.st_size), 255) + 1, '\0');
        for (;;) {
            const ssize_t got = ::readlinkat(place.Folder(), place.Name(), named.data(), named.size());
            if (got < 0)
                FailWrite(path, LastSystemError());
            if (static_cast<std::size_t>(got) < named.size()) {
                named.resize(static_cast<std::size_t>(got));
                break;
            }
            named.resize(named.size() * 2);  // the link grew meanwhile
        }
        const fs::path next(named);
        place = Place(path, next.is_absolute() ? AT_FDCWD : place.Folder(), next);
    }
}

// The permission bits a new file gets: 0666 less the umask, read where it
// can be read without changing it (the window's other threads may be
// creating files).
mode_t NewFileMode()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary files being written, for the signal handler to remove: a
// folder's descriptor (-1: the slot is free) and a name in it.
struct Pending {
    std::atomic<int> folder{-1};
    char name[64] = {};  // a name TemporaryName makes: short
};
Pending pending[8];
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void (*temporaryFileHook)(int folder, const char* name) = nullptr;

// Holds a temporary file's name where the signal handler finds it; nothing
// when every slot is taken (a signal then leaves the file behind).
class PendingRemoval {
public:
    PendingRemoval(int folder, const char* name)
    {
        for (Pending& slot : pending) {
            int free = -1;
            if (slot.folder.compare_exchange_strong(free, -2)) {  // -2: being filled in or emptied
                std::snprintf(slot.name, sizeof slot.name, "%s", name);
                slot.folder.store(folder);
                slot_ = &slot;
                return;
            }
        }
    }
    ~PendingRemoval()
    {
        if (slot_)
            slot_->folder.store(-1);
    }
    PendingRemoval(const PendingRemoval&) = delete;
    PendingRemoval& operator=(const PendingRemoval&) = delete;

private:
    Pending* slot_ = nullptr;
};

// While HeldSignals live: how many, and the first signal that came meanwhile.
std::atomic<int> holding{0};
volatile std::sig_atomic_t heldSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void RemovePendingAndEnd(int signal)
{
    if (holding.load() > 0 && heldSignal == 0) {
        heldSignal = signal;
        return;
    }
    const int saved = errno;
    for (Pending& slot : pending)
        if (const int folder = slot.folder.load(); folder >= 0)
            ::unlinkat(folder, slot.name, 0);
    // Ended by the signal itself, as without the handler: the parent sees it.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = saved;
}

// Replaces `target` (or creates it) through a temporary file beside it.
void Replace(const fs::path& shown, const Place& target, std::string_view contents, const struct stat* old)
{
    // The file's own permission is honoured, as writing into it would.
    if (old && ::faccessat(target.Folder(), target.Name(), W_OK, AT_EACCESS) != 0)
        FailWrite(shown, LastSystemError());
    int fd = -1;
    std::string temporary;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temporary = TemporaryName(fs::path(), attempt).string();
        // The owner's alone until it is whole: nobody else may read it half
        // written, or keep it open to read or write what it becomes.
        fd = ::openat(target.Folder(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            FailWrite(shown, LastSystemError());
    }
    const PendingRemoval removal(target.Folder(), temporary.c_str());
    if (temporaryFileHook)
        temporaryFileHook(target.Folder(), temporary.c_str());
    std::error_code error;
    if (old)
        (void)!::fchown(fd, old->st_uid, old->st_gid);  // only where the system allows it
    if (!error)
        error = WriteAll(fd, contents, Waiting::Allowed);
    // The final permission only now: the old file's, or 0666 less the umask
    // for a new one, as any other program's.
    if (!error && ::fchmod(fd, old ? old->st_mode & 0777 : NewFileMode()) != 0)
        error = LastSystemError();
    // Full disks and failing devices may tell only at the sync or the close.
    if (!error && ::fsync(fd) != 0)
        error = LastSystemError();
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = LastSystemError();
    if (!error && ::renameat(target.Folder(), temporary.c_str(), target.Folder(), target.Name()) != 0)
        error = LastSystemError();
    if (error) {
        ::unlinkat(target.Folder(), temporary.c_str(), 0);
        FailWrite(shown, error);
    }
    // The rename reaches the disk with its folder; a failure here can no
    // longer be undone, and the file's bytes are safe already.
    if (const int folder = ::openat(target.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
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
        Replace(path, Resolve(path), contents, nullptr);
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
    Replace(path, Resolve(path), contents, &info);
}

void RemoveTemporaryFilesOnSignals()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        // One ignored (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = RemovePendingAndEnd;
        action.sa_flags = SA_RESTART;  // a signal held must not fail what it interrupted
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

HeldSignals::HeldSignals()
{
    ++holding;
}

HeldSignals::~HeldSignals()
{
    if (--holding == 0 && heldSignal != 0)
        RemovePendingAndEnd(heldSignal);
}

void SetTemporaryFileHook(void (*hook)(int folder, const char* name))
{
    temporaryFileHook = hook;
}
