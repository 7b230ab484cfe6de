#include "ByteTally.h"

#include "InputFile.h"
#include "TallyControl.h"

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

bool Tally(InputFile& file, ByteCounts& counts, TallyControl* control)
{
    if (control && file.Size())
        control->SetSize(*file.Size());
    ByteCounter counter;  // moved into `counts` only once the whole file is read
    std::uint64_t read = 0;
    alignas(64) unsigned char buffer[ReadBlockSize];
    // A short read is not the end: pipes and devices deliver in pieces.
    for (;;) {
        const std::optional<std::size_t> got = file.Read(buffer, ReadBlockSize);
        if (!got)
            return false;
        if (*got == 0)
            break;
        counter.Add(buffer, *got);
        read += *got;
        if (control)
            control->SetBytesRead(read);
    }
    counter.MoveInto(counts);
    return true;
}

}  // namespace

bool TallyFile(const std::filesystem::path& path, ByteCounts& counts, TallyControl* control)
{
    InputFile file(path, control);
    return Tally(file, counts, control);
}

bool TallyOpenFile(NativeFile file, const std::string& what, ByteCounts& counts, TallyControl* control)
{
    InputFile input(file, what, control);
    return Tally(input, counts, control);
}

NativeFile StandardInput()
{
#ifdef _WIN32
    return GetStdHandle(STD_INPUT_HANDLE);
#else
    return 0;
#endif
}
