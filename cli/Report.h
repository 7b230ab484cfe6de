// What orvandel-cli prints for each file, in its three formats.
#pragma once

#include "ByteTally.h"
#include "EntropyProfile.h"
#include "Levels.h"
#include "Statistics.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

enum class Format { Text, Csv, Json };

struct ReportOptions {
    Format format = Format::Text;
    ScaleMode scale = ScaleMode::Linear;
    bool counts = false;  // add the 256 counts to each record
    bool levels = false;  // add the 256 levels of the scale
};

// The figures of one tallied file.
struct FileRecord {
    std::string name;
    ByteCounts counts{};
    Levels levels{};
    ByteStatistics statistics;
    std::optional<ByteRange> range;       // what was counted, when not the whole file
    std::optional<EntropyProfile> profile;  // with --profile
};

FileRecord MakeRecord(std::string name, const ByteCounts& counts, ScaleMode scale);

// The line that heads the output (none for JSON Lines).
void WriteHeader(std::ostream& out, const ReportOptions& options);
void WriteRecord(std::ostream& out, const FileRecord& record, const ReportOptions& options);

// The same in three parts, for a profile written out as it is computed
// instead of kept: the record but for its windows (`record.profile` is not
// read; `profileWindow` tells whether the record has a profile, and its
// window size), then each window, then the tail.
std::string RecordHead(const FileRecord& record, const ReportOptions& options,
                       std::optional<std::uint64_t> profileWindow);
void WriteProfileWindow(std::ostream& out, const std::string& name, const ProfileWindow& window, Format format,
                        bool first);
std::string_view RecordTail(Format format, bool profiled);
