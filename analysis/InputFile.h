// A file opened for reading only, closed when the object goes; internal to the tally.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

class InputFile {
public:
    // Opens an existing file read-only; never creates or truncates it. Throws
    // EFOpenError, also for a directory.
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to `size` bytes; returns how many came, 0 only at the end of
    // the file. A read interrupted by a signal is retried. Throws EReadError.
    std::size_t Read(unsigned char* buffer, std::size_t size);

private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

// "Cannot <verb> file "<absolute path>". <the system's description of error>",
// the description without trailing blanks, line breaks and full stops. UTF-8
// on Windows; elsewhere the path is the name's own bytes.
std::string FileErrorText(const char* verb, const std::filesystem::path& path,
                          std::error_code error);
