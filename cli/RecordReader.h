// Records written by orvandel-cli --format json --counts, read back one line
// at a time for a merge: fast, strict, and with every flaw named.
#pragma once

#include "ByteCounts.h"
#include "Report.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The longest line a record is read from, far above one with its counts and
// levels: a longer line is refused without being kept, so that memory stays
// bounded whatever the input.
inline constexpr std::size_t RecordLineLimit = std::size_t{64} << 20;

// Why a line longer than RecordLineLimit is not read, as a reason after
// "Cannot merge line N of …": "It is longer than 64 MiB, the most a record may take".
std::string RecordTooLongText();

// What a merge takes from a record.
struct RecordLine {
    std::string name;                   // the file's bytes: "file_bytes" decoded where present, else "file"
    ByteCounts counts{};
    std::optional<CorpusCount> corpus;  // a total ("file": null, "total": true): its files and failed files
};

// A line that is not such a record; its text says why, as a reason after
// "Cannot merge line N of …": "It has no counts".
class ERecordLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The record on `line` (without its line feed): one JSON object holding
// "file" (a string, or null for a total), "size" and "counts" (256 whole
// numbers that add up to the size); a total also "total": true, "files" and
// "failed". Other keys are read past. Throws ERecordLine.
RecordLine ReadRecordLine(std::string_view line);

// Whether `text` is one JSON value by RFC 8259, as the JSON library reads
// it: strings well-formed UTF-8, numbers within a double's range (past it
// only towards 0), a byte order mark allowed before it. Unlike the library,
// arrays and objects nest at most 64 deep, a bound that no record nears.
bool IsJsonText(std::string_view text);
