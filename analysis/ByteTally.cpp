#include "ByteTally.h"

#include "AlongPass.h"
#include "EntropyProfile.h"
#include "InputFile.h"
#include "OrderFigures.h"
#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <new>
#include <stdexcept>

std::span<unsigned char> ReadBuffer::Get()
{
    if (!data_)
        data_.reset(static_cast<unsigned char*>(::operator new(size_, std::align_val_t{Alignment})));
    return {data_.get(), size_};
}

void ReadBuffer::Free::operator()(unsigned char* data) const
{
    ::operator delete(data, std::align_val_t{Alignment});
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
    // Ranges of one file opened once are read on several threads at once,
    // each at its offsets; other files from where they stand.
    const bool atOffsets = file.ReadsAtOffsets();
    if (!atOffsets && offset > 0 && file.Seek(offset))
        offset = 0;
    // A short read is not the end: pipes and devices deliver in pieces.
    for (std::uint64_t skipped = 0; !atOffsets && skipped < offset;) {
        const std::optional<std::size_t> got =
            file.Read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), offset - skipped)));
        if (!got)
            return false;
        if (*got == 0)
            return true;  // the file ended before the range
        skipped += *got;
    }
    for (std::uint64_t read = 0; read < length;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - read));
        const std::optional<std::size_t> got =
            atOffsets ? file.ReadAt(buffer.data(), size, offset + read) : file.Read(buffer.data(), size);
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

// The counts of the options' range of the open file; feeds the profiler.
std::optional<ByteCounts> CountRange(InputFile& file, const TallyOptions& options)
{
    ReadBuffer block(ReadBlockSize);
    const std::span<unsigned char> buffer = options.buffer.empty() ? block.Get() : options.buffer;
    EntropyProfiler* const profiler = options.profiler;
    OrderFigures* const order = options.order;
    ByteSink* const sink = options.sink;
    ByteCounter counter;
    const bool whole = ReadRange(file, options.offset, options.length, buffer, options.control,
                                 [&](const unsigned char* data, std::size_t size) {
                                     if (options.count)
                                         counter.Add(data, size);
                                     if (profiler)
                                         profiler->Add(data, size);
                                     if (order)
                                         order->Add(data, size);
                                     if (sink)
                                         sink->Add(data, size);
                                 });
    if (!whole)
        return std::nullopt;
    ByteCounts counts{};
    counter.MoveInto(counts);
    if (profiler)
        profiler->Finish();
    return counts;
}

}  // namespace

std::optional<ByteCounts> TallyOpen(InputFile& file, const TallyOptions& options)
{
    return CountRange(file, options);
}

namespace {

// Adds what a tally gave to `counts`; false when it was cancelled.
bool AddTally(ByteCounts& counts, const std::optional<ByteCounts>& tallied)
{
    if (!tallied)
        return false;
    AddCounts(counts, *tallied);
    return true;
}

}  // namespace

std::optional<ByteCounts> Tally(const std::filesystem::path& path, const TallyOptions& options)
{
    InputFile file(path, options.control,
                   options.shareWithReaders ? InputFile::Sharing::Readers : InputFile::Sharing::None);
    if (options.regularFileOnly && !file.Size())
        throw EFOpenError(FileErrorText("count a range of", path, "It is not a regular file"),
                          std::make_error_code(std::errc::invalid_seek));
    return CountRange(file, options);
}

std::optional<ByteCounts> Tally(InputFile& file, const TallyOptions& options)
{
    return CountRange(file, options);
}

std::optional<ByteCounts> Tally(NativeFile file, const std::string& what, const TallyOptions& options)
{
    InputFile input(file, what, options.control);
    return CountRange(input, options);
}

bool TallyFile(const std::filesystem::path& path, ByteCounts& counts, TallyControl* control, EntropyProfiler* profiler)
{
    return AddTally(counts, Tally(path, {.control = control, .profiler = profiler}));
}

bool TallyOpenFile(NativeFile file, const std::string& what, ByteCounts& counts, TallyControl* control,
                   EntropyProfiler* profiler)
{
    return AddTally(counts, Tally(file, what, {.control = control, .profiler = profiler}));
}

bool TallyFileRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                    ByteCounts& counts, TallyControl* control)
{
    ReadBuffer buffer;
    return AddTally(counts, Tally(path, {.offset = offset, .length = length, .control = control, .buffer = buffer.Get(),
                                         .regularFileOnly = true}));
}

// Plain reads into a page-aligned buffer that stays in the processor's
// cache. On AMD EPYC Zen 3 (512 KiB of L2 per core), one core counting a
// page-cached 1 GiB file took 0.40-0.41 s of text and 0.53-0.58 s of random
// bytes with reads of 64 KiB to 2 MiB, within 3 % of each other (512 KiB and
// 1 MiB the least, 64 KiB the most): the counting, not the copy, sets the
// pace once the buffer starts on a page; 16 bytes off one, the same run took
// 0.73 s. Earlier, on two cores, neither posix_fadvise(SEQUENTIAL) nor mmap
// of the whole file (with MAP_POPULATE or MADV_SEQUENTIAL) or of 4 MiB
// windows did better: what a mapping saves in copying it loses in page faults
// and in counting from memory instead of the cache, and a file cut short under
// a mapping would kill the process.
bool TallyRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, ByteCounts& counts,
                std::span<unsigned char> buffer, TallyControl* control, EntropyProfiler* profiler)
{
    if (buffer.empty())
        throw std::invalid_argument("TallyRange: empty buffer");
    return AddTally(counts, Tally(path, {.offset = offset, .length = length, .control = control, .profiler = profiler,
                                         .buffer = buffer, .shareWithReaders = true}));
}

bool ProfileFile(const std::filesystem::path& path, EntropyProfiler& profiler, TallyControl* control,
                 OrderFigures* order)
{
    InputFile file(path, control);
    ReadBuffer buffer(ReadBlockSize);
    const bool whole = ReadRange(file, 0, ToTheEnd, buffer.Get(), control, [&](const unsigned char* data, std::size_t size) {
        profiler.Add(data, size);
        if (order)
            order->Add(data, size);
    });
    if (whole)
        profiler.Finish();
    return whole;
}
