// The inputs of a run, one at a time and in order: the names on the command
// line, the files found in the folders among them (-r), and the names listed
// in a file (--files-from). However many there are, only the folders being
// walked and one name of the list are held; and where links are followed,
// each folder walked, so that none is walked twice.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct InputItem {
    enum class Kind {
        File,     // to be read
        Skipped,  // found in a folder but not read: `message` says why
        Failed,   // a folder or a list that could not be read, or a bad name in a list
    };
    Kind kind = Kind::File;
    std::string name;  // as Arguments gives names; "-" is standard input
    std::string message;
};

struct InputOptions {
    bool recursive = false;  // walk the folders among the names
    bool follow = false;     // and the symbolic links to folders found in them
    std::optional<std::string> list;  // a file of names, as Arguments gives it; "-" is standard input
    char separator = '\n';            // between the names of the list
    bool standardInputClosed = false; // the program was started without one
};

class InputSource {
public:
    InputSource(std::vector<std::string> names, const InputOptions& options);
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // The next input; nothing after the last.
    std::optional<InputItem> Next();

private:
    class Walk;
    class List;
    struct Walked;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    InputOptions options_;
    std::unique_ptr<Walk> walk_;
    std::unique_ptr<List> list_;
    std::unique_ptr<Walked> walked_;
};
