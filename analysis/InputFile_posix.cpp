#include "InputFile.h"

#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::InputFile(std::filesystem::path path, const TallyControl* control, Sharing)
    : path_(std::move(path)), control_(control)
{
    // Non-blocking, so that neither a FIFO with no writer nor a device
    // waiting for a carrier holds up the open; reads then wait with poll.
    file_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file_ < 0) {
        const std::error_code error = LastSystemError();
        throw EFOpenError(FileErrorText("open", path_, error), error);
    }
    // open() takes a directory read-only; it cannot be tallied, so refuse it here.
    struct stat info {};
    std::error_code error;
    if (::fstat(file_, &info) != 0)
        error = LastSystemError();
    else if (S_ISDIR(info.st_mode))
        error = std::make_error_code(std::errc::is_a_directory);
    if (error) {
        ::close(file_);
        throw EFOpenError(FileErrorText("open", path_, error), error);
    }
    if (S_ISREG(info.st_mode))
        size_ = static_cast<std::uint64_t>(info.st_size);
    else
        waitFirst_ = true;
}

InputFile::InputFile(NativeFile file, std::string what, const TallyControl* control)
    : what_(std::move(what)), control_(control), owned_(false), file_(file)
{
    struct stat info {};
    if (::fstat(file_, &info) != 0)
        FailRead(LastSystemError());
    if (S_ISDIR(info.st_mode))
        FailRead(std::make_error_code(std::errc::is_a_directory));
    if (S_ISREG(info.st_mode)) {
        const off_t at = ::lseek(file_, 0, SEEK_CUR);
        if (at >= 0 && at <= info.st_size)
            size_ = static_cast<std::uint64_t>(info.st_size - at);
    } else {
        // Its O_NONBLOCK is shared with whoever else holds it: never set it,
        // wait with poll before each read instead.
        waitFirst_ = true;
    }
}

InputFile::~InputFile()
{
    if (owned_)
        ::close(file_);
}

std::optional<std::size_t> InputFile::Read(unsigned char* buffer, std::size_t size)
{
    for (;;) {
        if (control_ && control_->Cancelled())
            return std::nullopt;
        if (waitFirst_) {
            // Wait for data, for the end, or for a cancel. Waiting before
            // reading matters for a FIFO whose writer has not come yet: a read
            // would report its end, but poll reports nothing until a writer
            // has come.
            pollfd waits[2] = {{file_, POLLIN, 0}, {control_ ? control_->Wake() : -1, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                FailRead(LastSystemError());
            }
            if (waits[1].revents)
                continue;
        }
        const ssize_t got = ::read(file_, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            waitFirst_ = true;
        else if (errno != EINTR)
            FailRead(LastSystemError());
    }
}

std::optional<std::size_t> InputFile::ReadAt(unsigned char* buffer, std::size_t size, std::uint64_t offset) const
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return 0;
    for (;;) {
        if (control_ && control_->Cancelled())
            return std::nullopt;
        // A regular file's read comes up short only at its end. One that
        // ends at or past the size fstat gave at the open has been read
        // whole as of that read: a read of 0 after it would only see what
        // was added in the microseconds since, no more a part of the file
        // read than what is added after that read of 0. Half a small file's
        // calls were that read of 0. A read that fills the whole request
        // is followed by the read of 0, which finds what the file has grown
        // by; and a short read before the size (a file system that gives
        // its data in pieces) by another read.
        if (offset == end_.load(std::memory_order_relaxed))
            return 0;
        const ssize_t got = ::pread(file_, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            if (static_cast<std::size_t>(got) < size && size_ && offset + static_cast<std::uint64_t>(got) >= *size_)
                end_.store(offset + static_cast<std::uint64_t>(got), std::memory_order_relaxed);
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR)
            FailRead(LastSystemError());
    }
}

// Only regular files: a character device may accept a seek and ignore it.
// Nor one that says it is empty: those under /proc have more than they say,
// and refuse or misplace seeks past what they have; reading skips to the
// offset, or finds that the file ends before it.
bool InputFile::Seek(std::uint64_t offset)
{
    if (!size_ || *size_ == 0)
        return false;
    const auto to = static_cast<off_t>(std::min<std::uint64_t>(offset, std::numeric_limits<off_t>::max()));
    if (::lseek(file_, to, SEEK_SET) >= 0)
        return true;
    // A file system refuses positions beyond the largest file it can hold;
    // any position past the end reads the same.
    if (errno == EINVAL && offset > *size_ && ::lseek(file_, 0, SEEK_END) >= 0)
        return true;
    FailRead(LastSystemError());
}
