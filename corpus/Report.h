// What orvandel-cli prints for each file, in its three formats.
#pragma once

#include "ByteTally.h"
#include "EntropyProfile.h"
#include "Levels.h"
#include "Regions.h"
#include "OrderFigures.h"
#include "Statistics.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class Format { Text, Csv, Json };

// A spectrum that every record is compared with (--reference).
struct ReferenceSpectrum {
    std::string name;  // the reference file's name, its bytes as given
    ByteCounts counts{};
};

struct ReportOptions {
    Format format = Format::Text;
    ScaleMode scale = ScaleMode::Linear;
    bool counts = false;  // add the 256 counts to each record
    bool levels = false;  // add the 256 levels of the scale
    // Add the figures of the bytes' order, read in the same pass as the
    // counts; a total has none.
    bool order = false;
    // The run writes a total: text and CSV add the columns "files" and
    // "failed", so that the total's row has its place in the table.
    bool total = false;
    // Each record (a total too) adds the reference's name and how its
    // counts compare with the reference's: in text, the name heads the table.
    std::optional<ReferenceSpectrum> reference = std::nullopt;
};

// What the records of a corpus add up to: every file's counts, how many
// files were counted, and how many could not be.
struct CorpusTotals {
    ByteCounts counts{};
    std::uint64_t files = 0;
    std::uint64_t failed = 0;
};

// Adds a file's counts to `totals`, or the totals of a part of the corpus.
// A sum that would pass 2^64 - 1 (a count, the bytes or the files) throws
// std::overflow_error, saying so, and leaves `totals` as it was: a total is
// exact or there is none.
void AddFile(CorpusTotals& totals, const ByteCounts& counts);
void AddTotals(CorpusTotals& totals, const CorpusTotals& more);

// The files and failed files that a total stands for.
struct CorpusCount {
    std::uint64_t files = 0;
    std::uint64_t failed = 0;
};

// The figures of one tallied file.
struct FileRecord {
    std::string name;
    ByteCounts counts{};
    Levels levels{};
    ByteStatistics statistics;
    std::optional<ByteRange> range;       // what was counted, when not the whole file
    std::optional<EntropyProfile> profile;  // with --profile
    std::optional<std::vector<Region>> regions;  // with --regions
    std::optional<OrderStatistics> order;   // with --order, for one file
    std::optional<CorpusCount> corpus;      // a total: not one file but these
};

FileRecord MakeRecord(std::string name, const ByteCounts& counts, ScaleMode scale);

// The record of a whole corpus: every figure computed from the summed
// counts. JSON writes it with "file": null, "total": true, "files" and
// "failed"; text and CSV as a row named "(total)".
FileRecord MakeTotalRecord(const CorpusTotals& totals, ScaleMode scale);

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
