// One run of orvandel-cli over the files its options name.
#pragma once

#include "Options.h"
#include "StandardStreams.h"

#include <system_error>

// Tallies the files side by side and writes the header and then a record per
// file in the order given, and the plot where --png asks for it. The exit
// status: 0; 1 when a file, the plot or the output failed.
int Run(const Options& options, const ClosedStreams& closed);
