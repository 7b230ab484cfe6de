// orvandel-cli's command line read into what a run needs, or the end of the run.
#pragma once

#include "EntropyProfile.h"
#include "Inputs.h"
#include "Report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a run counts of each file: all of it or a range, and its profile.
struct Reading {
    std::optional<ByteRange> range;
    std::optional<std::uint64_t> profileWindow;
    bool regions = false;  // found from a profile read in the same pass
};

struct Options {
    ReportOptions report;
    Reading reading;
    std::string png;                 // where the plot goes; empty: no plot
    unsigned jobs = 1;               // files tallied at once
    // The total of all files is written after their records (report.total),
    // or alone.
    bool totalOnly = false;
    // The files are records of earlier runs to add up, not files to tally.
    bool merge = false;
    std::vector<std::string> files;  // as given; "-" is standard input
    InputOptions inputs;             // folders walked, a list of names
    bool progress = true;            // a progress line where standard error is a terminal
};

// The options of the command line `argv` (Arguments' narrow strings); or,
// where the command line alone ends the run, its exit status: --help and
// --version print to standard output and give 0, an error goes to standard
// error with the usage line and gives 2.
std::variant<Options, int> ParseOptions(int argc, const char* const* argv);
