#include "InputFile.h"

#include "ByteTally.h"
#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <limits>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::error_code LastError()
{
    return {static_cast<int>(GetLastError()), std::system_category()};
}
#else
std::error_code LastError()
{
    return {errno, std::generic_category()};
}
#endif

}  // namespace

std::string InputFile::ReadErrorText(std::error_code error) const
{
    return what_.empty() ? FileErrorText("read", path_, error) : ErrorText("read", what_, ReasonText(error));
}

#ifdef _WIN32

// A thread that makes the reads of a handle whose blocked read nothing can
// wake: a console, or a pipe that cannot be peeked (a socket; a Unix pipe
// under Wine). The tally waits for its read or for a cancel. After a cancel
// the thread is left to its read, which ends with the next data, the end of
// the input or the process; it holds a share of this object and uses
// nothing else but the handle.
class AsideReader {
public:
    explicit AsideReader(HANDLE handle)
        : handle_(handle), request_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          done_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        if (!request_ || !done_) {
            Close();
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
        }
    }
    ~AsideReader() { Close(); }
    AsideReader(const AsideReader&) = delete;
    AsideReader& operator=(const AsideReader&) = delete;

    // Starts the thread, which keeps `self` alive until it ends.
    static void Start(const std::shared_ptr<AsideReader>& self)
    {
        std::thread([self] { self->Work(); }).detach();
    }

    // Ends the thread once its read, if any, is over, and with
    // `closeHandle`, closes the handle then: a close from another thread
    // would wait for that read.
    void Quit(bool closeHandle)
    {
        closeHandle_.store(closeHandle);
        quit_.store(true);
        SetEvent(request_);
    }

    // Reads up to `size` bytes into `buffer`; nothing once `wake` is
    // signalled first. Then the read goes on aside: call Quit, nothing else.
    std::optional<DWORD> Read(unsigned char* buffer, std::size_t size, HANDLE wake, DWORD& error)
    {
        data_.resize(size);
        SetEvent(request_);
        const HANDLE waits[] = {done_, wake};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            return std::nullopt;
        std::copy_n(data_.data(), got_, buffer);
        error = error_;
        return got_;
    }

private:
    void Work()
    {
        for (;;) {
            WaitForSingleObject(request_, INFINITE);
            if (quit_.load()) {
                if (closeHandle_.load())
                    CloseHandle(handle_);
                return;
            }
            got_ = 0;
            error_ = ReadFile(handle_, data_.data(), static_cast<DWORD>(data_.size()), &got_, nullptr) ? NO_ERROR
                                                                                                     : GetLastError();
            SetEvent(done_);
        }
    }

    void Close()
    {
        if (request_)
            CloseHandle(request_);
        if (done_)
            CloseHandle(done_);
    }

    HANDLE handle_;
    HANDLE request_;  // the tally wants a read, or the thread is to end
    HANDLE done_;     // the read is over
    std::atomic<bool> quit_{false};
    std::atomic<bool> closeHandle_{false};
    // Between request_ and done_, the thread's alone.
    std::vector<unsigned char> data_;
    DWORD got_ = 0;
    DWORD error_ = NO_ERROR;
};

InputFile::InputFile(const std::filesystem::path& path, const TallyControl* control, Sharing sharing)
    : path_(path), control_(control)
{
    // With no share mode, nobody else opens the file while the tally runs.
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, sharing == Sharing::Readers ? FILE_SHARE_READ : 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
        throw EFOpenError(FileErrorText("open", path_, LastError()));
    const DWORD type = GetFileType(handle_);
    pipe_ = type == FILE_TYPE_PIPE;
    mayBlock_ = type == FILE_TYPE_CHAR;
    LARGE_INTEGER length;
    if (type == FILE_TYPE_DISK && GetFileSizeEx(handle_, &length))
        size_ = static_cast<std::uint64_t>(length.QuadPart);
}

InputFile::InputFile(NativeFile file, std::string what, const TallyControl* control)
    : what_(std::move(what)), control_(control), owned_(false), handle_(file)
{
    const DWORD type = GetFileType(handle_);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        throw EReadError(ReadErrorText(LastError()));
    pipe_ = type == FILE_TYPE_PIPE;
    mayBlock_ = type == FILE_TYPE_CHAR;
    LARGE_INTEGER length, at, zero{};
    if (type == FILE_TYPE_DISK && GetFileSizeEx(handle_, &length) && SetFilePointerEx(handle_, zero, &at, FILE_CURRENT) &&
        at.QuadPart <= length.QuadPart)
        size_ = static_cast<std::uint64_t>(length.QuadPart - at.QuadPart);
}

InputFile::~InputFile()
{
    if (aside_)
        aside_->Quit(owned_);
    else if (owned_)
        CloseHandle(handle_);
}

std::optional<std::size_t> InputFile::ReadAside(unsigned char* buffer, std::size_t size)
{
    if (!aside_) {
        try {
            aside_ = std::make_shared<AsideReader>(handle_);
            AsideReader::Start(aside_);
        } catch (const std::system_error&) {
            aside_.reset();
            mayBlock_ = false;  // no thread to spare: a read that waits cannot be cancelled
            return Read(buffer, size);
        }
    }
    DWORD error = NO_ERROR;
    const std::optional<DWORD> got = aside_->Read(buffer, size, control_->WakeEvent(), error);
    if (!got)
        return std::nullopt;
    if (error == ERROR_BROKEN_PIPE)  // the writer closed its end
        return 0;
    if (error != NO_ERROR)
        throw EReadError(ReadErrorText({static_cast<int>(error), std::system_category()}));
    return *got;
}

std::optional<std::size_t> InputFile::Read(unsigned char* buffer, std::size_t size)
{
    // A read from a pipe blocks until data comes; ask first how much is
    // there, and wait on the control's event in between.
    while (pipe_ && control_) {
        if (control_->Cancelled())
            return std::nullopt;
        DWORD available = 0;
        if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer closed its end
                return 0;
            // Not a pipe that can be peeked (a socket; under Wine, a Unix pipe).
            pipe_ = false;
            mayBlock_ = true;
            break;
        }
        if (available > 0) {
            size = std::min<std::size_t>(size, available);
            break;
        }
        WaitForSingleObject(control_->WakeEvent(), 10);
    }
    if (control_ && control_->Cancelled())
        return std::nullopt;
    if (mayBlock_ && control_)
        return ReadAside(buffer, size);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer closed its end
            return 0;
        throw EReadError(ReadErrorText(LastError()));
    }
    return got;
}

bool InputFile::Seek(std::uint64_t offset)
{
    if (!size_)
        return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(std::min<std::uint64_t>(offset, std::numeric_limits<LONGLONG>::max()));
    if (SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN))
        return true;
    // The system refuses positions beyond the largest file it can hold; any
    // position past the end reads the same.
    const LARGE_INTEGER zero{};
    if (offset > *size_ && SetFilePointerEx(handle_, zero, nullptr, FILE_END))
        return true;
    throw EReadError(ReadErrorText(LastError()));
}

#else

InputFile::InputFile(const std::filesystem::path& path, const TallyControl* control, Sharing)
    : path_(path), control_(control)
{
    // Non-blocking, so that neither a FIFO with no writer nor a device
    // waiting for a carrier holds up the open; reads then wait with poll.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        throw EFOpenError(FileErrorText("open", path_, LastError()));
    // open() takes a directory read-only; it cannot be tallied, so refuse it here.
    struct stat info {};
    std::error_code error;
    if (::fstat(fd_, &info) != 0)
        error = LastError();
    else if (S_ISDIR(info.st_mode))
        error = std::make_error_code(std::errc::is_a_directory);
    if (error) {
        ::close(fd_);
        throw EFOpenError(FileErrorText("open", path_, error));
    }
    if (S_ISREG(info.st_mode))
        size_ = static_cast<std::uint64_t>(info.st_size);
    else
        mayWait_ = true;
}

InputFile::InputFile(NativeFile file, std::string what, const TallyControl* control)
    : what_(std::move(what)), control_(control), owned_(false), fd_(file)
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        throw EReadError(ReadErrorText(LastError()));
    if (S_ISDIR(info.st_mode))
        throw EReadError(ReadErrorText(std::make_error_code(std::errc::is_a_directory)));
    if (S_ISREG(info.st_mode)) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at >= 0 && at <= info.st_size)
            size_ = static_cast<std::uint64_t>(info.st_size - at);
    } else {
        // Its O_NONBLOCK is shared with whoever else holds it: never set it,
        // wait with poll before each read instead.
        mayWait_ = true;
    }
}

InputFile::~InputFile()
{
    if (owned_)
        ::close(fd_);
}

std::optional<std::size_t> InputFile::Read(unsigned char* buffer, std::size_t size)
{
    for (;;) {
        if (control_ && control_->Cancelled())
            return std::nullopt;
        if (mayWait_) {
            // Wait for data, for the end, or for a cancel. Waiting before
            // reading matters for a FIFO whose writer has not come yet: a read
            // would report its end, but poll reports nothing until a writer
            // has come.
            pollfd waits[2] = {{fd_, POLLIN, 0}, {control_ ? control_->WakeDescriptor() : -1, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                throw EReadError(ReadErrorText(LastError()));
            }
            if (waits[1].revents)
                continue;
        }
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            mayWait_ = true;
        else if (errno != EINTR)
            throw EReadError(ReadErrorText(LastError()));
    }
}

// Only regular files: a character device may accept a seek and ignore it.
bool InputFile::Seek(std::uint64_t offset)
{
    if (!size_)
        return false;
    const auto to = static_cast<off_t>(std::min<std::uint64_t>(offset, std::numeric_limits<off_t>::max()));
    if (::lseek(fd_, to, SEEK_SET) >= 0)
        return true;
    // A file system refuses positions beyond the largest file it can hold;
    // any position past the end reads the same.
    if (errno == EINVAL && offset > *size_ && ::lseek(fd_, 0, SEEK_END) >= 0)
        return true;
    throw EReadError(ReadErrorText(LastError()));
}

#endif
