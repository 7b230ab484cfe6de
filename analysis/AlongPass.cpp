#include "AlongPass.h"

#include "Statistics.h"

#include <algorithm>
#include <stdexcept>

AlongPass::AlongPass(const AlongOptions& options, std::uint64_t firstOffset, WindowSink windows)
{
    // The regions alone take windows whose entropies nobody is told.
    if (options.profileWindow)
        profiler_.emplace(*options.profileWindow, std::move(windows), firstOffset);
    else if (options.regions)
        profiler_.emplace(DefaultProfileWindowSize, nullptr, firstOffset);
    if (options.regions)
        regions_.emplace(firstOffset);
    if (profiler_)
        profiler_->AlsoReportCounts([this](const ByteCounts& counts) {
            AddCounts(counts_, counts);
            if (regions_)
                regions_->Add(counts);
        });
    if (options.order)
        order_.emplace();
}

void AlongPass::Add(const unsigned char* data, std::size_t size)
{
    if (profiler_)
        profiler_->Add(data, size);
    if (order_)
        order_->Add(data, size);
}

std::optional<AlongTally> AlongPass::Finish(const ByteCounts& tallied, const TallyControl* control)
{
    AlongTally tally{tallied, {}};
    if (profiler_) {
        profiler_->Finish();
        tally.counts = counts_;
    }
    if (regions_) {
        std::optional<std::vector<Region>> regions = regions_->Regions(control);
        if (!regions)
            return std::nullopt;
        tally.figures.regions = std::move(*regions);
    }
    if (order_)
        tally.figures.order = order_->Result(tally.counts);
    return tally;
}

std::vector<ByteRange> StreamRanges(std::uint64_t length, std::uint64_t rangeSize)
{
    if (rangeSize == 0)
        throw std::invalid_argument("A range holds at least one byte");
    std::vector<ByteRange> ranges;
    for (std::uint64_t offset = 0; offset < length; offset += std::min(rangeSize, length - offset))
        ranges.push_back({offset, std::min(rangeSize, length - offset)});
    return ranges;
}

AlongPlan::AlongPlan(const AlongOptions& options, std::uint64_t firstOffset, std::uint64_t length)
    : options(options), firstOffset(firstOffset), length(length)
{
    if (options.regions)
        regionEnds = RegionUnitEnds(length, options.RegionsWindow());
}

// A part's pieces as it reads them: the counts of the piece being filled,
// and the border that ends it. Fed bytes, or the counts of pieces of
// another cut whose borders include its own.
struct AlongPart::Cut {
    // Borders every `period` bytes, or at `ends`.
    std::uint64_t period = 0;
    const std::vector<std::uint64_t>* ends = nullptr;
    std::uint64_t position;  // in the stream, of the next byte
    std::uint64_t border;    // the next one after `position`; none left: past the stream
    std::uint64_t pieceStart;
    ByteCounter counter;
    ByteCounts counted{};    // of the piece being filled, given counted
    CutCounts counts;

    Cut(std::uint64_t period, const std::vector<std::uint64_t>* ends, std::uint64_t start)
        : period(period), ends(ends), position(start), pieceStart(start)
    {
        border = Next();
    }

    std::uint64_t Next() const
    {
        if (period > 0)
            return (position / period + 1) * period;
        const auto next = std::upper_bound(ends->begin(), ends->end(), position);
        return next != ends->end() ? *next : ~std::uint64_t{0};
    }

    // The piece being filled, its counts taken out.
    ByteCounts Take()
    {
        ByteCounts piece = counted;
        ClearCounts(counted);
        counter.MoveInto(piece);
        return piece;
    }

    // At a border: the piece before it is the lead, or whole; `done` is
    // told of it with its start and length, the lead too.
    template <typename Done>
    void Finished(Done& done)
    {
        const ByteCounts piece = Take();
        done(piece, pieceStart, position - pieceStart);
        if (!counts.crossed) {
            counts.lead = piece;
            counts.leadBytes = position - pieceStart;
            counts.crossed = true;
        } else if (ends) {
            counts.whole.push_back(piece);
        }
        pieceStart = position;
        border = Next();
    }

    template <typename Done>
    void Add(const unsigned char* data, std::size_t size, Done done)
    {
        while (size > 0) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, border - position));
            counter.Add(data, piece);
            data += piece;
            size -= piece;
            position += piece;
            if (position == border)
                Finished(done);
        }
    }

    // The counts of `length` bytes from `position`, which no border divides.
    void AddCounted(const ByteCounts& piece, std::uint64_t length)
    {
        AddCounts(counted, piece);
        position += length;
        const auto ignore = [](const ByteCounts&, std::uint64_t, std::uint64_t) {};
        if (position == border)
            Finished(ignore);
    }

    // At the part's end: the rest goes to the tail, or all to the lead.
    // Gives the rest's counts.
    ByteCounts Close()
    {
        const ByteCounts rest = Take();
        if (counts.crossed) {
            counts.tail = rest;
            counts.tailBytes = position - pieceStart;
            counts.tailStart = pieceStart;
        } else {
            counts.lead = rest;
            counts.leadBytes = position - pieceStart;
        }
        return rest;
    }
};

AlongPart::AlongPart(const AlongPlan& plan, ByteRange range) : plan_(&plan), range_(range)
{
    if (plan.options.profileWindow) {
        profile_ = std::make_unique<Cut>(*plan.options.profileWindow, nullptr, range.offset);
        windows_.reserve(static_cast<std::size_t>(range.length / *plan.options.profileWindow + 1));
    }
    if (plan.options.regions)
        regions_ = std::make_unique<Cut>(0, &plan.regionEnds, range.offset);
    if (plan.options.order)
        order_.emplace(range.offset);
}

AlongPart::~AlongPart() = default;

// Each byte is counted once: by the profile's windows where there is a
// profile, and the regions' units, whose borders are windows' too, are then
// made of the windows' counts; otherwise by the units.
void AlongPart::Add(const unsigned char* data, std::size_t size)
{
    if (profile_) {
        profile_->Add(data, size, [&](const ByteCounts& counts, std::uint64_t start, std::uint64_t length) {
            if (profile_->counts.crossed)  // a whole window; the lead is the join's
                windows_.push_back({plan_->firstOffset + start, length, *ShannonEntropy(counts)});
            AddCounts(counts_, counts);
            if (regions_)
                regions_->AddCounted(counts, length);
        });
    } else if (regions_) {
        regions_->Add(data, size,
                      [&](const ByteCounts& counts, std::uint64_t, std::uint64_t) { AddCounts(counts_, counts); });
    }
    if (order_)
        order_->Add(data, size);
    added_ += size;
}

void AlongPart::Close()
{
    if (profile_) {
        const std::uint64_t restBytes = profile_->position - profile_->pieceStart;
        const ByteCounts rest = profile_->Close();
        AddCounts(counts_, rest);
        if (regions_) {
            regions_->AddCounted(rest, restBytes);
            regions_->Close();
        }
    } else if (regions_) {
        AddCounts(counts_, regions_->Close());
    }
}

AlongJoin::AlongJoin(const AlongPlan& plan, WindowSink windows) : plan_(&plan), sink_(std::move(windows))
{
    if (plan.options.order)
        order_.emplace();
}

void AlongJoin::Join(AlongPart& part)
{
    if (part.plan_ != plan_ || part.range_.offset != joined_ || part.added_ != part.range_.length)
        throw std::invalid_argument("AlongJoin: a part joins whole, after the part before it");
    part.Close();
    if (part.profile_) {
        const CutCounts& cut = part.profile_->counts;
        AddCounts(window_, cut.lead);
        windowBytes_ += cut.leadBytes;
        if (cut.crossed) {
            if (windowBytes_ > 0 && sink_)
                sink_({plan_->firstOffset + windowStart_, windowBytes_, *ShannonEntropy(window_)});
            if (sink_)
                for (const ProfileWindow& window : part.windows_)
                    sink_(window);
            window_ = cut.tail;
            windowBytes_ = cut.tailBytes;
            windowStart_ = cut.tailStart;
        }
        part.windows_ = {};
    }
    if (part.regions_) {
        CutCounts& cut = part.regions_->counts;
        AddCounts(unit_, cut.lead);
        unitBytes_ += cut.leadBytes;
        if (cut.crossed) {
            if (unitBytes_ > 0)
                units_.push_back(unit_);
            units_.insert(units_.end(), cut.whole.begin(), cut.whole.end());
            unit_ = cut.tail;
            unitBytes_ = cut.tailBytes;
        }
        cut.whole = {};
    }
    if (order_)
        order_->Join(*part.order_);
    joined_ += part.added_;
}

std::optional<AlongFigures> AlongJoin::Finish(const ByteCounts& counts, const TallyControl* control)
{
    if (joined_ != plan_->length)
        throw std::invalid_argument("AlongJoin: the stream is not whole");
    AlongFigures figures;
    if (windowBytes_ > 0 && sink_)
        sink_({plan_->firstOffset + windowStart_, windowBytes_, *ShannonEntropy(window_)});
    windowBytes_ = 0;
    if (plan_->options.regions) {
        if (unitBytes_ > 0)
            units_.push_back(unit_);
        unitBytes_ = 0;
        std::optional<std::vector<Region>> regions = FindRegions(units_, plan_->firstOffset, control);
        if (!regions)
            return std::nullopt;
        figures.regions = std::move(*regions);
    }
    if (order_)
        figures.order = order_->Result(counts);
    return figures;
}
