// The command-line tool's standard streams: closed ones held, output checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

struct ClosedStreams {
    bool input = false;
    bool output = false;
};

// Tells which standard streams the program was started without, and holds
// their descriptors with /dev/null, so that no file the program opens later
// takes one of their numbers: output to a closed standard output still fails,
// and standard input is never mistaken for another file. Call it first.
ClosedStreams HoldStandardStreams();

// Writes all of `text` to standard output with no buffer in between; the
// error of the first write that fails (a broken pipe is EPIPE).
std::error_code WriteOutput(std::string_view text);

// Closes standard output, where a file system may report a late error.
std::error_code CloseOutput();

// Says on standard error that standard output cannot be written; the exit
// status that follows, 1.
int OutputFailed(std::error_code error);

// The width in columns of the terminal that standard error is; nothing
// where it is not a terminal.
std::optional<int> ErrorTerminalWidth();

// How errors name standard input.
inline constexpr char StandardInputName[] = "standard input";

// Says `message` on standard error as the program's: "orvandel-cli: Cannot …".
void Complain(const std::string& message);

// Writes `text` to standard error as it is, with no buffer in between; a
// failure is not reported, as there is nowhere left to report it.
void WriteStandardError(std::string_view text);

// Each system's part, in StandardStreams_<system>.cpp.
namespace system_streams {
// Whether the process has standard stream `fd` (0, 1 or 2).
bool IsOpen(int fd);
// Puts the null device on `fd`, open for writing or only for reading.
void HoldWithNull(int fd, bool writable);
// Keeps the C library from turning "\n" into "\r\n" on standard output and error.
void KeepLineEnds();
}  // namespace system_streams
