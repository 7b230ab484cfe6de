#include "OutputFile.h"
#include "OutputFileShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The names in `folder`, each followed by ";": one line of a child's outcome.
std::string ListingText(const fs::path& folder)
{
    std::string text;
    for (const std::string& name : Listing(folder))
        text += name + ";";
    return text;
}

// The error text of saving, or "" when it succeeded.
std::string SaveError(const fs::path& path, std::string_view contents, std::span<const FileIdentity> inputs = {},
                      Waiting waiting = Waiting::Allowed)
{
    try {
        SaveFile(path, contents, inputs, waiting);
        return "";
    } catch (const EWriteError& error) {
        return error.what();
    }
}

std::string Expected(const fs::path& path, const std::string& reason)
{
    return "Cannot write file \"" + path.string() + "\". " + reason;
}

// Runs `body` in a child process, for faults that must not touch this one
// (a mount namespace); returns what it returned.
std::string InChild(const std::function<std::string()>& body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("exception: ") + error.what();
        }
        (void)!::write(ends[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("orvandel-output-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(OutputFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions)
{
    const fs::path target = dir_ / "plot.png";
    EXPECT_EQ(SaveError(target, "first"), "");
    EXPECT_EQ(Read(target), "first");

    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    EXPECT_EQ(SaveError(target, "second, longer"), "");
    EXPECT_EQ(Read(target), "second, longer");
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0604));

    // A link is followed: the file it names is replaced, the link stays.
    const fs::path link = dir_ / "link.png";
    fs::create_symlink("plot.png", link);
    EXPECT_EQ(SaveError(link, "third"), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "third");
    // Also through a chain of relative links across folders, each named from
    // its own link's folder, when the file it ends at does not exist yet and
    // when it does.
    const fs::path sub = dir_ / "sub";
    fs::create_directory(sub);
    fs::create_symlink("sub/dangling.png", dir_ / "chain.png");
    fs::create_symlink("new.png", sub / "dangling.png");
    EXPECT_EQ(SaveError(dir_ / "chain.png", "fourth"), "");
    EXPECT_EQ(Read(sub / "new.png"), "fourth");
    EXPECT_EQ(SaveError(dir_ / "chain.png", "fifth"), "");
    EXPECT_EQ(Read(sub / "new.png"), "fifth");
    EXPECT_TRUE(fs::is_symlink(dir_ / "chain.png") && fs::is_symlink(sub / "dangling.png"));

    const fs::path odd = dir_ / "plot\xff\n.png";  // the name's bytes, as given
    EXPECT_EQ(SaveError(odd, "odd"), "");
    EXPECT_EQ(Read(odd), "odd");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"chain.png", "link.png", "plot.png", "plot\xff\n.png", "sub"}))
        << "no temporary file left";
    EXPECT_EQ(Listing(sub), (std::vector<std::string>{"dangling.png", "new.png"}));
}

// A write that fails part-way leaves the old file as it was and no
// temporary file behind: a full file system, and a file size limit.
TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    const std::string big(256 * 1024, 'x');
    const struct {
        const char* fault;
        std::function<std::string(const fs::path&)> arrange;  // "" once the fault is in place
        std::string reason;
    } cases[] = {
        {"full file system",
         [](const fs::path& folder) -> std::string {
             // A tmpfs of its own, in a mount namespace of its own: gone with the child.
             if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
                 return "skip: cannot mount a tmpfs here";
             return "";
         },
         "No space left on device"},
        {"file size limit",
         [](const fs::path&) -> std::string {
             // Binds root too; without the signal, the write fails with EFBIG.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{100 * 1024, RLIM_INFINITY};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "skip: no file size limit";
         },
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const fs::path folder = dir_ / "out";
        fs::create_directories(folder);
        const fs::path keep = folder / "keep.png";
        const std::string outcome = InChild([&] {
            if (std::string skip = c.arrange(folder); !skip.empty())
                return skip;
            Put(keep, "keep");
            const std::string error = SaveError(keep, big);
            return error + "|" + Read(keep) + "|" + ListingText(folder);
        });
        if (outcome.starts_with("skip:")) {
            std::cout << "[  SKIPPED ] " << c.fault << ": " << outcome << '\n';
            continue;
        }
        EXPECT_EQ(outcome, Expected(keep, c.reason) + "|keep|keep.png;");
        fs::remove_all(folder);
    }
}

// A file its owner may not write is refused, as writing into it would be,
// although the folder would let it be replaced. Tried as an ordinary user,
// in a child: root may write any file.
TEST_F(OutputFileTest, AReadOnlyFileIsRefusedAndKept)
{
    const fs::path folder = dir_ / "out";
    fs::create_directories(folder);
    fs::permissions(dir_, fs::perms::all);
    fs::permissions(folder, fs::perms::all);
    const fs::path target = folder / "plot.png";
    const std::string outcome = InChild([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("skip: cannot become user nobody here");
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return "skip: user " + std::to_string(::geteuid()) + " cannot reach " + folder.string();
        Put(target, "old");
        if (::chmod(target.c_str(), 0444) != 0)
            return std::string("chmod failed");
        const std::string error = SaveError(target, "new");
        return error + "|" + Read(target) + "|" + ListingText(folder);
    });
    if (outcome.starts_with("skip:"))
        GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, Expected(target, "Permission denied") + "|old|plot.png;");
}

TEST_F(OutputFileTest, DevicesAndFifosAreWrittenIntoAndNeverReplaced)
{
    const fs::path null = dir_ / "null", full = dir_ / "full";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    if (const int fd = ::open(null.c_str(), O_WRONLY); fd >= 0)
        ::close(fd);
    else
        GTEST_SKIP() << "device nodes do not open here (a nodev mount)";
    EXPECT_EQ(SaveError(null, "into nothing"), "");
    EXPECT_EQ(SaveError(full, "into nothing"), Expected(full, "No space left on device"));
    EXPECT_EQ(SaveError(full, "into nothing", {}, Waiting::Never), Expected(full, "No space left on device"));
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_TRUE(fs::is_character_file(full));
}

TEST_F(OutputFileTest, AFifoGetsTheBytesAndOneWithNoReaderNeverMakesTheWindowWait)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(SaveError(fifo, "data", {}, Waiting::Never), Expected(fifo, "No program is reading from it"));

    // With a reader there, the bytes go through the FIFO.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(SaveError(fifo, "data", {}, Waiting::Never), "");
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got), "data");

    // More than the FIFO holds, and nobody reading on: an error, not a wait.
    const std::string flood(4 << 20, 'x');
    EXPECT_EQ(SaveError(fifo, flood, {}, Waiting::Never), Expected(fifo, "It is not ready to take the data"));
    ::close(reader);

    // Where waiting is allowed, the writer waits for the reader to come.
    std::string received;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        received = Read(fifo);
    });
    EXPECT_EQ(SaveError(fifo, flood), "");
    late.join();
    EXPECT_EQ(received.size(), flood.size());
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(OutputFileTest, RefusesAnInputAndWhatIsNoFile)
{
    const fs::path input = dir_ / "input.bin", alias = dir_ / "alias.bin";
    Put(input, "precious");
    fs::create_hard_link(input, alias);
    const fs::path socketPath = dir_ / "socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const FileIdentity inputs[] = {*IdentityOf(input)};
    const struct {
        fs::path target;
        std::string reason;
    } cases[] = {
        {input, "It is the analysed file"},
        {alias, "It is the analysed file"},  // the same file by another name
        {dir_, "Is a directory"},
        {socketPath, "It is a socket, not a file"},
        {dir_ / "no such folder" / "out.png", "No such file or directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveError(c.target, "overwritten", inputs), Expected(c.target, c.reason)) << c.target;
    ::close(sock);
    EXPECT_EQ(Read(input), "precious");
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"alias.bin", "input.bin", "socket"}));
}

// What the hooks below saw of the temporary file.
struct Seen {
    mode_t mode = 0;
    int otherUser = -1;  // 0: another user could open it neither to read nor to write; 1: could; 2: no such user here
} seen;

// Another user tries to open the temporary file, as one waiting for it to
// appear (inotify) would, in a folder open to all.
void TryAsAnotherUser(int folder, const char* name)
{
    struct stat info {};
    ::fstatat(folder, name, &info, 0);
    seen.mode = info.st_mode & 07777;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int reader = ::openat(folder, name, O_RDONLY), writer = ::openat(folder, name, O_WRONLY);
        ::_exit(reader >= 0 || writer >= 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    seen.otherUser = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OutputFileTest, TheTemporaryFileIsTheOwnersAloneUntilItIsWhole)
{
    fs::permissions(dir_, fs::perms::all);
    const mode_t mask = ::umask(0);  // the worst case: a new file open to all
    SetTemporaryFileHook(TryAsAnotherUser);
    const struct {
        const char* what;
        int oldMode;  // -1: no old file
        mode_t finalMode;
    } cases[] = {
        {"a new file", -1, 0666},  // 0666 less the umask, once it is whole
        {"the owner's file", 0600, 0600},
        {"a file others may read", 0644, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir_ / "out.png";
        fs::remove(target);
        if (c.oldMode >= 0) {
            Put(target, "old");
            ::chmod(target.c_str(), static_cast<mode_t>(c.oldMode));
        }
        seen = {};
        EXPECT_EQ(SaveError(target, "new"), "");
        EXPECT_EQ(seen.mode, 0600u);
        if (seen.otherUser == 2)
            std::cout << "[  SKIPPED ] not root: no other user to try the file as\n";
        else
            EXPECT_EQ(seen.otherUser, 0) << "another user opened the temporary file";
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.finalMode);
        EXPECT_EQ(Read(target), "new");
    }
    SetTemporaryFileHook(nullptr);
    ::umask(mask);
}

int signalToRaise = 0;

void RaiseSignal(int, const char*)
{
    ::raise(signalToRaise);
}

// An interrupt in the middle of a save ends the program as the signal would,
// and leaves the old file as it was and no temporary file behind.
TEST_F(OutputFileTest, ASignalDuringASaveRemovesTheTemporaryFile)
{
    const fs::path target = dir_ / "out.png";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Put(target, "old");
        const pid_t child = ::fork();
        if (child == 0) {
            RemoveTemporaryFilesOnSignals();
            signalToRaise = signal;
            SetTemporaryFileHook(RaiseSignal);
            SaveFile(target, "new");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(Listing(dir_), std::vector<std::string>{"out.png"});
    }
    // An ignored signal (nohup) stays ignored: the save goes on.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        RemoveTemporaryFilesOnSignals();
        signalToRaise = SIGHUP;
        SetTemporaryFileHook(RaiseSignal);
        SaveFile(target, "new");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(target), "new");
}

// A folder whose absolute path is longer than the system's PATH_MAX, reached
// from a working folder inside it: replacing a file there works as making
// one does.
TEST_F(OutputFileTest, AFileIsReplacedHoweverDeepItsFolder)
{
    const std::string outcome = InChild([&] {
        if (::chdir(dir_.c_str()) != 0)
            return std::string("chdir failed");
        const std::string step(200, 'd');
        int depth = 0;
        for (; depth < 25; ++depth)  // 25 × 201 bytes: past PATH_MAX (4096)
            if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0)
                return "cannot make the folders: " + std::to_string(depth);
        Put("out.png", "old");
        fs::create_symlink("out.png", "link.png");
        std::string result = SaveError("out.png", "new") + "|";
        result += SaveError("fresh.png", "fresh") + "|";
        result += SaveError("link.png", "linked") + "|";
        result += Read("out.png") + "|" + Read("fresh.png");
        for (const char* name : {"out.png", "fresh.png", "link.png"})
            ::unlink(name);
        result += "|" + std::to_string(Listing(".").size());
        for (; depth > 0; --depth)  // a path this long is removed a step at a time
            if (::chdir("..") != 0 || ::rmdir(step.c_str()) != 0)
                return std::string("cannot remove the folders");
        return result;
    });
    EXPECT_EQ(outcome, "|||linked|fresh|0");
}

TEST_F(OutputFileTest, IdentityIsTheSameByNameAndByDescriptor)
{
    const fs::path file = dir_ / "file";
    Put(file, "x");
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IdentityOf(file), IdentityOf(fd));
    ::close(fd);
    EXPECT_NE(IdentityOf(file), IdentityOf(dir_));
    EXPECT_EQ(IdentityOf(dir_ / "missing"), std::nullopt);
}

}  // namespace
