// orvandel-cli --merge: the records of earlier runs added up into one total.
#pragma once

#include "Options.h"
#include "StandardStreams.h"

// Reads the JSON Lines records (--format json --counts) in each of the
// options' files in turn, "-" being standard input, and writes what --total
// would have written over the files they stand for: each file's record made
// again from its counts (unless --total-only), then the total, in the
// options' format. A record that is itself a total is added with its files
// and failed files. A line that is no such record (or longer than
// RecordLineLimit) is reported with its file and line number, and so is an
// input without a line; then no total is written: a part lost or damaged
// never passes for a smaller corpus. The exit status: 0; 1 after such a
// line, an input that cannot be read or holds no record, a sum past 64
// bits, or an output error.
int Merge(const Options& options, const ClosedStreams& closed);
