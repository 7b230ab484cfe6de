// The spectrum that --reference names, which every record is compared with.
#pragma once

#include "Report.h"

#include <string>

// The counts of the file `name` (as Arguments gives names; not standard
// input): a file that holds one record of an earlier run (--format json
// --counts, such as a --total-only), a line that starts with "{" with blank
// lines around it at most, is read as that record's counts; any other file,
// a run's output of several records too, is tallied. Throws
// std::runtime_error saying why it cannot be read: "Cannot open file "…". No
// such file or directory", or for a line of JSON that is not such a record or
// is longer than RecordLineLimit, "Cannot read the record in file "…". It has
// no counts".
ReferenceSpectrum LoadReference(const std::string& name);
