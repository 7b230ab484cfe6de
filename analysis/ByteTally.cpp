#include "ByteTally.h"

#include "EntropyProfile.h"
#include "InputFile.h"
#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Bytes are counted into several tables, one per byte position within a
// 64-bit word, so that a run of one value does not wait on a single counter.
// The tables hold 32-bit counters (half the cache of 64-bit ones) and are
// padded so that no two of them lie a multiple of 4 KiB apart, where the
// processor would mistake a load from one for a store to another.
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
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            ++counters[0 * TableStride + (word & 0xFF)];
            ++counters[1 * TableStride + ((word >> 8) & 0xFF)];
            ++counters[2 * TableStride + ((word >> 16) & 0xFF)];
            ++counters[3 * TableStride + ((word >> 24) & 0xFF)];
            ++counters[4 * TableStride + ((word >> 32) & 0xFF)];
            ++counters[5 * TableStride + ((word >> 40) & 0xFF)];
            ++counters[6 * TableStride + ((word >> 48) & 0xFF)];
            ++counters[7 * TableStride + (word >> 56)];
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

// Reads `file` from where it stands to its end, or `limit` bytes, in blocks
// of at most ReadBlockSize, handing each block to `use`. False once cancelled.
template <typename Use>
bool ReadBlocks(InputFile& file, TallyControl* control, std::uint64_t limit, Use use)
{
    std::uint64_t read = 0;
    alignas(64) unsigned char buffer[ReadBlockSize];
    // A short read is not the end: pipes and devices deliver in pieces.
    while (read < limit) {
        const std::optional<std::size_t> got =
            file.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(ReadBlockSize, limit - read)));
        if (!got)
            return false;
        if (*got == 0)
            break;
        use(buffer, *got);
        read += *got;
        if (control)
            control->SetBytesRead(read);
    }
    return true;
}

constexpr std::uint64_t NoLimit = ~std::uint64_t{0};

bool Tally(InputFile& file, ByteCounts& counts, TallyControl* control, EntropyProfiler* profiler)
{
    if (control && file.Size())
        control->SetSize(*file.Size());
    ByteCounter counter;  // moved into `counts` only once the whole file is read
    const bool whole = ReadBlocks(file, control, NoLimit, [&](const unsigned char* data, std::size_t size) {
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
    return Tally(file, counts, control, profiler);
}

bool TallyOpenFile(NativeFile file, const std::string& what, ByteCounts& counts, TallyControl* control,
                   EntropyProfiler* profiler)
{
    InputFile input(file, what, control);
    return Tally(input, counts, control, profiler);
}

bool ProfileFile(const std::filesystem::path& path, EntropyProfiler& profiler, TallyControl* control)
{
    InputFile file(path, control);
    if (control && file.Size())
        control->SetSize(*file.Size());
    const bool whole = ReadBlocks(file, control, NoLimit,
                                  [&](const unsigned char* data, std::size_t size) { profiler.Add(data, size); });
    if (whole)
        profiler.Finish();
    return whole;
}

bool TallyFileRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                    ByteCounts& counts, TallyControl* control)
{
    InputFile file(path, control);
    const std::optional<std::uint64_t> size = file.Size();
    if (!size)
        throw EFOpenError(FileErrorText("count a range of", path, "It is not a regular file"));
    const std::uint64_t available = offset < *size ? std::min(length, *size - offset) : 0;
    if (control)
        control->SetSize(available);
    if (available > 0)
        file.Seek(offset);
    ByteCounter counter;
    if (!ReadBlocks(file, control, available,
                    [&](const unsigned char* data, std::size_t got) { counter.Add(data, got); }))
        return false;
    counter.MoveInto(counts);
    return true;
}

NativeFile StandardInput()
{
#ifdef _WIN32
    return GetStdHandle(STD_INPUT_HANDLE);
#else
    return 0;
#endif
}
