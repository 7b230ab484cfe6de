// The command line as narrow strings for the option parser, and the paths they name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The program's arguments as narrow strings. Elsewhere they are the bytes
// the program got. On Windows, where the system hands them over in UTF-16
// (main's narrow ones are in the ANSI code page, which has no "Ω"), they are
// converted to UTF-8; a unit that is not UTF-16 (a lone surrogate) is
// encoded as UTF-8 would encode its value, so that PathOf gets the exact
// name back.
class Arguments {
public:
#ifdef _WIN32
    Arguments(int argc, wchar_t** argv);  // wmain's
#else
    Arguments(int argc, char** argv);
#endif
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int Count() const { return static_cast<int>(pointers_.size()); }
    const char* const* Values() const { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<const char*> pointers_;
};

// The file that an argument (or a piece of one) from Arguments names.
std::filesystem::path PathOf(const std::string& argument);
// The reverse: `path` as Arguments would have given it, so that a name
// found in a folder joins the folder's argument without loss.
std::string ArgumentOf(const std::filesystem::path& path);
// The name an argument gives a file in a report, PathText(PathOf(argument)),
// made without a path where the system's names are the argument's bytes.
std::string ArgumentText(const std::string& argument);
