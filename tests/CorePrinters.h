// Lets GoogleTest print the core's value types readably in its failure messages.
#pragma once

#include "EntropyProfile.h"

#include <ostream>

inline void PrintTo(const ByteRange& range, std::ostream* out)
{
    *out << "{offset " << range.offset << ", length " << range.length << "}";
}

inline void PrintTo(const ProfileWindow& window, std::ostream* out)
{
    *out << "{offset " << window.offset << ", length " << window.length << ", entropy " << window.entropy << "}";
}
