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

#ifdef _WIN32
// The error texts are UTF-8 on Windows, whatever the ANSI code page. A name
// that is not valid UTF-16 (a lone surrogate) gets U+FFFD in place of the bad
// unit, where std::filesystem would throw.
std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int units = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
#endif

// The system's description of `error`. On Windows, std::system_category()
// gives it in the ANSI code page, so it is asked for in UTF-16 instead.
std::string Description(std::error_code error)
{
#ifdef _WIN32
    if (error.category() == std::system_category()) {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length != 0) {
            std::string utf8 = Utf8(std::wstring(text, length));
            LocalFree(text);
            return utf8;
        }
    }
#endif
    return error.message();
}

std::string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The system's own full name: this std::filesystem takes names such as
    // \\server\share\file and \\.\pipe\name for relative ones, and would put
    // the current drive before them.
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size > full.size()) {
        full.resize(size);
        size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    }
    full.resize(size);
    return Utf8(size != 0 ? full : path.native());
#else
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    if (full.empty())
        full = path;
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
    std::string reason = Description(error);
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
