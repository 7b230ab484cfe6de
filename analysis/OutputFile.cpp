/*
 * Supplies what every save needs around the writing itself: failures thrown as EWriteError,
 * candidate temporary names, and the test for an output that is also an input.
 */
#include "OutputFileShared.h"

#include "Texts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

void FailWrite(const fs::path& path, std::string_view reason)
{
    throw EWriteError(FileErrorText("write", path, reason));
}

void FailWrite(const fs::path& path, std::error_code error)
{
    throw EWriteError(FileErrorText("write", path, error));
}

fs::path TemporaryName(const fs::path& target, unsigned attempt)
{
    // Atomic and shared by all calls, so saves within one clock tick still get different names.
    static std::atomic<unsigned> serial{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char name[64];
    // At most 42 characters with 32-bit unsigned: 10 + 10 + 1 + 8 + 1 + 8 + 4.
    std::snprintf(name, sizeof name, ".orvandel-%llx-%x-%x.tmp", now & 0xFFFFFFFFFFull, serial++, attempt);
    // Not the target's own name: with a suffix it could pass the longest name
    // the file system allows.
    return target.has_parent_path() ? target.parent_path() / name : fs::path(name);
}

bool Contains(std::span<const FileIdentity> inputs, std::optional<FileIdentity> file)
{
    // A file without an identity counts as no input.
    return file && std::find(inputs.begin(), inputs.end(), *file) != inputs.end();
}
