#include "InputFile.h"

#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

// A thread that makes the reads of a handle whose blocked read nothing can
// wake: a console, or a pipe that cannot be peeked (a socket; a Unix pipe
// under Wine). The tally waits for its read or for a cancel. After a cancel
// the thread is left to its read, which ends with the next data, the end of
// the input or the process; it holds a share of this object and uses
// nothing else but the handle.
class AsideReader {
public:
    explicit AsideReader(HANDLE handle)
        : file_(handle), request_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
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
                    CloseHandle(file_);
                return;
            }
            got_ = 0;
            error_ = ReadFile(file_, data_.data(), static_cast<DWORD>(data_.size()), &got_, nullptr) ? NO_ERROR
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

    HANDLE file_;
    HANDLE request_;  // the tally wants a read, or the thread is to end
    HANDLE done_;     // the read is over
    std::atomic<bool> quit_{false};
    std::atomic<bool> closeHandle_{false};
    // Between request_ and done_, the thread's alone.
    std::vector<unsigned char> data_;
    DWORD got_ = 0;
    DWORD error_ = NO_ERROR;
};

namespace {

// Why `path` did not open, just after the open failed: a folder is refused
// as "access denied", which says less than the reason every system has for
// it.
std::error_code OpenError(const std::filesystem::path& opened)
{
    const std::error_code error = LastSystemError();
    const DWORD attributes = GetFileAttributesW(opened.c_str());
    if (error.value() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::make_error_code(std::errc::is_a_directory);
    return error;
}

}  // namespace

InputFile::InputFile(std::filesystem::path path, const TallyControl* control, Sharing sharing)
    : path_(std::move(path)), control_(control)
{
    // With no share mode, nobody else opens the file while the tally runs.
    // A file named NUL.txt or `data.` is that file, not a device or `data`.
    const std::filesystem::path opened = OpenedPath(path_);
    file_ = CreateFileW(opened.c_str(), GENERIC_READ, sharing == Sharing::Readers ? FILE_SHARE_READ : 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        const std::error_code error = OpenError(opened);
        throw EFOpenError(FileErrorText("open", path_, error), error);
    }
    const DWORD type = GetFileType(file_);
    waitFirst_ = type == FILE_TYPE_PIPE;
    mayBlock_ = type == FILE_TYPE_CHAR;
    LARGE_INTEGER length;
    if (type == FILE_TYPE_DISK && GetFileSizeEx(file_, &length))
        size_ = static_cast<std::uint64_t>(length.QuadPart);
}

InputFile::InputFile(NativeFile file, std::string what, const TallyControl* control)
    : what_(std::move(what)), control_(control), owned_(false), file_(file)
{
    const DWORD type = GetFileType(file_);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        FailRead(LastSystemError());
    waitFirst_ = type == FILE_TYPE_PIPE;
    mayBlock_ = type == FILE_TYPE_CHAR;
    LARGE_INTEGER length, at, zero{};
    if (type == FILE_TYPE_DISK && GetFileSizeEx(file_, &length) && SetFilePointerEx(file_, zero, &at, FILE_CURRENT) &&
        at.QuadPart <= length.QuadPart)
        size_ = static_cast<std::uint64_t>(length.QuadPart - at.QuadPart);
}

InputFile::~InputFile()
{
    if (aside_)
        aside_->Quit(owned_);
    else if (owned_)
        CloseHandle(file_);
}

std::optional<std::size_t> InputFile::ReadAside(unsigned char* buffer, std::size_t size)
{
    if (!aside_) {
        try {
            aside_ = std::make_shared<AsideReader>(file_);
            AsideReader::Start(aside_);
        } catch (const std::system_error&) {
            aside_.reset();
            mayBlock_ = false;  // no thread to spare: a read that waits cannot be cancelled
            return Read(buffer, size);
        }
    }
    DWORD error = NO_ERROR;
    const std::optional<DWORD> got = aside_->Read(buffer, size, control_->Wake(), error);
    if (!got)
        return std::nullopt;
    if (error == ERROR_BROKEN_PIPE)  // the writer closed its end
        return 0;
    if (error != NO_ERROR)
        FailRead({static_cast<int>(error), std::system_category()});
    return *got;
}

std::optional<std::size_t> InputFile::Read(unsigned char* buffer, std::size_t size)
{
    // A read from a pipe blocks until data comes; ask first how much is
    // there, and wait on the control's event in between.
    while (waitFirst_ && control_) {
        if (control_->Cancelled())
            return std::nullopt;
        DWORD available = 0;
        if (!PeekNamedPipe(file_, nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer closed its end
                return 0;
            // Not a pipe that can be peeked (a socket; under Wine, a Unix pipe).
            waitFirst_ = false;
            mayBlock_ = true;
            break;
        }
        if (available > 0) {
            size = std::min<std::size_t>(size, available);
            break;
        }
        WaitForSingleObject(control_->Wake(), 10);
    }
    if (control_ && control_->Cancelled())
        return std::nullopt;
    if (mayBlock_ && control_)
        return ReadAside(buffer, size);
    DWORD got = 0;
    if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer closed its end
            return 0;
        FailRead(LastSystemError());
    }
    return got;
}

std::optional<std::size_t> InputFile::ReadAt(unsigned char* buffer, std::size_t size, std::uint64_t offset) const
{
    if (control_ && control_->Cancelled())
        return std::nullopt;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()))
        return 0;
    // A read with its own offset leaves other threads' reads of the handle alone.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file_, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got, &at)) {
        const DWORD error = GetLastError();
        // The system refuses offsets beyond the largest file it can hold;
        // any offset past the end reads the same.
        if (error == ERROR_HANDLE_EOF || (error == ERROR_INVALID_PARAMETER && size_ && offset > *size_))
            return 0;
        FailRead({static_cast<int>(error), std::system_category()});
    }
    return got;
}

bool InputFile::Seek(std::uint64_t offset)
{
    if (!size_)
        return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(std::min<std::uint64_t>(offset, std::numeric_limits<LONGLONG>::max()));
    if (SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
        return true;
    // The system refuses positions beyond the largest file it can hold; any
    // position past the end reads the same.
    const LARGE_INTEGER zero{};
    if (offset > *size_ && SetFilePointerEx(file_, zero, nullptr, FILE_END))
        return true;
    FailRead(LastSystemError());
}
