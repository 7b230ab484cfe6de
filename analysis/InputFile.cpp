#include "InputFile.h"

#include "ByteTally.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string PathText(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    if (full.empty())
        full = path;
#ifdef _WIN32
    const std::u8string utf8 = full.lexically_normal().u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return full.lexically_normal().native();  // the name's own bytes
#endif
}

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

std::string FileErrorText(const char* verb, const std::filesystem::path& path,
                          std::error_code error)
{
    std::string reason = error.message();
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' ||
                               reason.back() == '\n' || reason.back() == '.'))
        reason.pop_back();
    return std::string("Cannot ") + verb + " file \"" + PathText(path) + "\". " + reason;
}

#ifdef _WIN32

InputFile::InputFile(const std::filesystem::path& path) : path_(path)
{
    // No share mode: while the tally runs, nobody else opens the file.
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
        throw EFOpenError(FileErrorText("open", path_, LastError()));
}

InputFile::~InputFile() { CloseHandle(handle_); }

std::size_t InputFile::Read(unsigned char* buffer, std::size_t size)
{
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer closed its end
            return 0;
        throw EReadError(FileErrorText("read", path_, LastError()));
    }
    return got;
}

#else

InputFile::InputFile(const std::filesystem::path& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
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
}

InputFile::~InputFile() { ::close(fd_); }

std::size_t InputFile::Read(unsigned char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw EReadError(FileErrorText("read", path_, LastError()));
    }
}

#endif
