// The errors of reading and writing files, each carrying its text for people
// without the final full stop, and the system's code of the reason where
// there is one (for those that hand it on, such as the Python module).
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& text, std::error_code reason = {})
        : std::runtime_error(text), reason_(reason)
    {
    }
    // Empty where the reason is the program's own ("It is not a regular file").
    std::error_code Reason() const noexcept { return reason_; }

private:
    std::error_code reason_;
};

// A file that could not be opened: "Cannot open file "<absolute path>". <reason>".
class EFOpenError : public FileError {
public:
    using FileError::FileError;
};

// A read that failed part-way through a tally: "Cannot read file "<absolute path>". <reason>".
class EReadError : public FileError {
public:
    using FileError::FileError;
};

// A file that could not be written: "Cannot write file "<absolute path>". <reason>".
class EWriteError : public FileError {
public:
    using FileError::FileError;
};
