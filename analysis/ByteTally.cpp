#include "ByteTally.h"

#include "EntropyProfile.h"
#include "InputFile.h"
#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Bytes are counted into several tables, one per byte position within each
// group of eight, so that a run of one value does not wait on a single
// counter. The tables hold 32-bit counters (half the cache of 64-bit ones) and
// are padded so that no two of them lie a multiple of 4 KiB apart, where the
// processor would mistake a load from one for a store to another.
//
// Each byte is loaded on its own rather than shifted out of a 64-bit word.
// Adding a 1 MiB buffer in cache (Xeon, KVM, 2 cores; thread CPU time, median
// of nine, two runs): random bytes and text 3.2-3.3 GB/s either way, but one
// repeated value 3.2 GB/s against 1.8 GB/s with the shifts; and 2.6
// instructions a byte against 3.9 (callgrind, 16 MiB). Four tables fall
// to 1.6 GB/s on one value; sixteen tables, two words a step or 32-bit loads
// measured no better than eight. Counting pairs of bytes in 65536-entry
// tables reached 6 GB/s on text but fell to 1.7 GB/s on random bytes, whose
// pairs do not stay in the first-level cache: one counter stored per byte is
// the limit these loops share.
constexpr std::size_t TableCount = 8;
constexpr std::size_t TableStride = 256 + 16;

// Moved into 64-bit totals before any 32-bit counter can overflow.
constexpr std::uint64_t FlushBytes = std::uint64_t{1} << 30;

}  // namespace

struct ByteCounter::Tables {
    alignas(64) std::array<std::uint32_t, TableCount * TableStride> counters{};

    void Count(const unsigned char* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + TableCount <= size; i += TableCount) {
            const unsigned char* group = data + i;
            ++counters[0 * TableStride + group[0]];
            ++counters[1 * TableStride + group[1]];
            ++counters[2 * TableStride + group[2]];
            ++counters[3 * TableStride + group[3]];
            ++counters[4 * TableStride + group[4]];
            ++counters[5 * TableStride + group[5]];
            ++counters[6 * TableStride + group[6]];
            ++counters[7 * TableStride + group[7]];
        }
        for (; i < size; ++i)
            ++counters[data[i]];
    }

    void MoveInto(ByteCounts& totals)
    {
        for (std::size_t k = 0; k < TableCount; ++k)
            for (std::size_t value = 0; value < 256; ++value)
                totals[value] += counters[k * TableStride + value];
        counters.fill(0);
    }
};

void ClearCounts(ByteCounts& counts)
{
    counts.fill(0);
}

ByteCounter::ByteCounter() : tables_(std::make_unique<Tables>()) {}

ByteCounter::~ByteCounter() = default;

void ByteCounter::Add(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        if (sinceFlush_ >= FlushBytes) {
            tables_->MoveInto(totals_);
            sinceFlush_ = 0;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, FlushBytes - sinceFlush_));
        tables_->Count(data, piece);
        sinceFlush_ += piece;
        data += piece;
        size -= piece;
    }
}

void ByteCounter::MoveInto(ByteCounts& counts)
{
    tables_->MoveInto(totals_);
    sinceFlush_ = 0;
    for (std::size_t value = 0; value < counts.size(); ++value)
        counts[value] += totals_[value];
    totals_.fill(0);
}

void CountBytes(const unsigned char* data, std::size_t size, ByteCounts& counts)
{
    ByteCounter counter;
    counter.Add(data, size);
    counter.MoveInto(counts);
}

namespace {

// Reads `length` bytes of `file` from `offset` (up to its end if that comes
// first) into `buffer`, handing each piece to `use`, and tells the control
// the range's size and the bytes read. Files that cannot seek are read from
// where they stand and their first `offset` bytes skipped. False once
// cancelled.
template <typename Use>
bool ReadRange(InputFile& file, std::uint64_t offset, std::uint64_t length, std::span<unsigned char> buffer,
               TallyControl* control, Use use)
{
    // The size only informs: some files (those under /proc) say 0 and have more.
    if (const std::optional<std::uint64_t> size = file.Size(); size && control)
        control->SetSize(offset < *size ? std::min(length, *size - offset) : 0);
    if (offset > 0 && file.Seek(offset))
        offset = 0;
    // A short read is not the end: pipes and devices deliver in pieces.
    for (std::uint64_t skipped = 0; skipped < offset;) {
        const std::optional<std::size_t> got =
            file.Read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset - skipped)));
        if (!got)
            return false;
        if (*got == 0)
            return true;  // the file ended before the range
        skipped += *got;
    }
    std::uint64_t read = 0;
    while (read < length) {
        const std::optional<std::size_t> got =
            file.Read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - read)));
        if (!got)
            return false;
        if (*got == 0)
            break;
        use(buffer.data(), *got);
        read += *got;
        if (control)
            control->SetBytesRead(read);
    }
    return true;
}

// Adds the range of the open file to `counts`, and feeds the profiler.
bool CountRange(InputFile& file, std::uint64_t offset, std::uint64_t length, ByteCounts& counts,
                std::span<unsigned char> buffer, TallyControl* control, EntropyProfiler* profiler)
{
    ByteCounter counter;  // moved into `counts` only once the whole range is read
    const bool whole = ReadRange(file, offset, length, buffer, control, [&](const unsigned char* data, std::size_t size) {
        counter.Add(data, size);
        if (profiler)
            profiler->Add(data, size);
    });
    if (!whole)
        return false;
    counter.MoveInto(counts);
    if (profiler)
        profiler->Finish();
    return true;
}

}  // namespace

bool TallyFile(const std::filesystem::path& path, ByteCounts& counts, TallyControl* control, EntropyProfiler* profiler)
{
    InputFile file(path, control);
    alignas(64) unsigned char buffer[ReadBlockSize];
    return CountRange(file, 0, ToTheEnd, counts, buffer, control, profiler);
}

bool TallyOpenFile(NativeFile file, const std::string& what, ByteCounts& counts, TallyControl* control,
                   EntropyProfiler* profiler)
{
    InputFile input(file, what, control);
    alignas(64) unsigned char buffer[ReadBlockSize];
    return CountRange(input, 0, ToTheEnd, counts, buffer, control, profiler);
}

bool ProfileFile(const std::filesystem::path& path, EntropyProfiler& profiler, TallyControl* control)
{
    InputFile file(path, control);
    alignas(64) unsigned char buffer[ReadBlockSize];
    const bool whole = ReadRange(file, 0, ToTheEnd, buffer, control,
                                 [&](const unsigned char* data, std::size_t size) { profiler.Add(data, size); });
    if (whole)
        profiler.Finish();
    return whole;
}

bool TallyFileRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                    ByteCounts& counts, TallyControl* control)
{
    InputFile file(path, control);
    if (!file.Size())
        throw EFOpenError(FileErrorText("count a range of", path, "It is not a regular file"));
    std::vector<unsigned char> buffer(RangeReadSize);
    return CountRange(file, offset, length, counts, buffer, control, nullptr);
}

NativeFile StandardInput()
{
#ifdef _WIN32
    return GetStdHandle(STD_INPUT_HANDLE);
#else
    return 0;
#endif
}

// Plain reads into a buffer that stays in the processor's cache: counting a
// page-cached 1 GiB file took 0.49-0.53 s of CPU time with reads of 64 KiB to
// 1 MiB (512 KiB and 1 MiB the least, 64 KiB the most), and no less with
// posix_fadvise(SEQUENTIAL), with mmap of the whole file (with MAP_POPULATE
// or MADV_SEQUENTIAL) or of 4 MiB windows: what a mapping saves in copying it
// loses in page faults and in counting from memory instead of the cache, and
// a file cut short under a mapping would kill the process.
bool TallyRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, ByteCounts& counts,
                std::span<unsigned char> buffer, TallyControl* control, EntropyProfiler* profiler)
{
    if (buffer.empty())
        throw std::invalid_argument("TallyRange: empty buffer");
    // Others may read the file meanwhile: the ranges of one file are read side by side.
    InputFile file(path, control, InputFile::Sharing::Readers);
    return CountRange(file, offset, length, counts, buffer, control, profiler);
}
