/*
 * Puts the null device in place of standard streams missing at start, and words the tool's
 * messages on standard error.
 */
#include "StandardStreams.h"

#include "System.h"
#include "Texts.h"

#include <iostream>

ClosedStreams HoldStandardStreams()
{
    ClosedStreams closed;
    closed.input = !system_streams::IsOpen(0);
    closed.output = !system_streams::IsOpen(1);
    const bool errorClosed = !system_streams::IsOpen(2);
    // Read-only for output, so that writing fails there as it would have on
    // the closed stream.
    if (closed.input)
        system_streams::HoldWithNull(0, false);
    if (closed.output)
        system_streams::HoldWithNull(1, false);
    // Writable, unlike the other two, so that messages to a missing standard error vanish without
    // a write error.
    if (errorClosed)
        system_streams::HoldWithNull(2, true);
    // Comes after the holding: on Windows it sets the mode of descriptors 1 and 2, which must be
    // open by then.
    system_streams::KeepLineEnds();
    return closed;
}

std::error_code WriteOutput(std::string_view text)
{
    return WriteAll(StandardOutput(), text);
}

void Complain(const std::string& message)
{
    std::cerr << "orvandel-cli: " << WithFullStop(message) << '\n';
}

int OutputFailed(std::error_code error)
{
    std::cerr << "orvandel-cli: write error: " << ReasonText(error) << '\n';
    return 1;
}
