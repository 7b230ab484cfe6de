// The errors of reading and writing files, each carrying its text for people
// without the final full stop.
#pragma once

#include <stdexcept>

// A file that could not be opened: "Cannot open file "<absolute path>". <reason>".
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read that failed part-way through a tally: "Cannot read file "<absolute path>". <reason>".
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that could not be written: "Cannot write file "<absolute path>". <reason>".
class EWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
