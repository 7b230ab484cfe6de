// What orvandel-cli prints for each file, in its three formats.
#pragma once

#include "ByteTally.h"
#include "EntropyProfile.h"
#include "Levels.h"
#include "Statistics.h"

#include <optional>
#include <ostream>
#include <string>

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
