#include "AlongPass.h"

#include "Statistics.h"

#include <algorithm>
#include <stdexcept>

AlongPass::AlongPass(const AlongOptions& options, std::uint64_t firstOffset, WindowSink windows)
{
    if (options.profileWindow)
        profiler_.emplace(*options.profileWindow, std::move(windows), firstOffset);
    else if (options.regions)
        profiler_.emplace(DefaultProfileWindowSize, [](const ProfileWindow&) {}, firstOffset);
    if (options.regions) {
        regions_.emplace(firstOffset);
        profiler_->AlsoReportCounts([this](const ByteCounts& counts) { regions_->Add(counts); });
    }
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

AlongFigures AlongPass::Finish(const ByteCounts& counts)
{
    AlongFigures figures;
    if (profiler_)
        profiler_->Finish();
    if (regions_)
        figures.regions = regions_->Regions();
    if (order_)
        figures.order = order_->Result(counts);
    return figures;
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
// and the border that ends it.
struct AlongPart::Cut {
    // Borders every `period` bytes, or at `ends`.
    std::uint64_t period = 0;
    const std::vector<std::uint64_t>* ends = nullptr;
    std::uint64_t position;  // in the stream, of the next byte
    std::uint64_t border;    // the next one after `position`; none left: past the stream
    std::uint64_t pieceStart;
    ByteCounter counter;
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

    // Counts `size` bytes, and hands each piece they finish to `done` with
    // its start and length, the first one to the lead.
    template <typename Done>
    void Add(const unsigned char* data, std::size_t size, Done done)
    {
        while (size > 0) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, border - position));
            counter.Add(data, piece);
            data += piece;
            size -= piece;
            position += piece;
            if (position < border)
                return;
            ByteCounts finished{};
            counter.MoveInto(finished);
            if (!counts.crossed) {
                counts.lead = finished;
                counts.leadBytes = position - pieceStart;
                counts.crossed = true;
            } else {
                done(finished, pieceStart, position - pieceStart);
            }
            pieceStart = position;
            border = Next();
        }
    }

    void Close()
    {
        ByteCounts rest{};
        counter.MoveInto(rest);
        if (counts.crossed) {
            counts.tail = rest;
            counts.tailBytes = position - pieceStart;
            counts.tailStart = pieceStart;
        } else {
            counts.lead = rest;
            counts.leadBytes = position - pieceStart;
        }
    }
};

AlongPart::AlongPart(const AlongPlan& plan, ByteRange range) : plan_(&plan), range_(range)
{
    if (plan.options.profileWindow)
        profile_ = std::make_unique<Cut>(*plan.options.profileWindow, nullptr, range.offset);
    if (plan.options.regions)
        regions_ = std::make_unique<Cut>(0, &plan.regionEnds, range.offset);
    if (plan.options.order)
        order_.emplace(range.offset);
}

AlongPart::~AlongPart() = default;

void AlongPart::Add(const unsigned char* data, std::size_t size)
{
    if (profile_)
        profile_->Add(data, size, [&](const ByteCounts& counts, std::uint64_t start, std::uint64_t length) {
            windows_.push_back({plan_->firstOffset + start, length, *ShannonEntropy(counts)});
        });
    if (regions_)
        regions_->Add(data, size, [&](const ByteCounts& counts, std::uint64_t, std::uint64_t) {
            regions_->counts.whole.push_back(counts);
        });
    if (order_)
        order_->Add(data, size);
    added_ += size;
}

void AlongPart::Close()
{
    if (profile_)
        profile_->Close();
    if (regions_)
        regions_->Close();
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

AlongFigures AlongJoin::Finish(const ByteCounts& counts)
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
        figures.regions = FindRegions(units_, plan_->firstOffset);
    }
    if (order_)
        figures.order = order_->Result(counts);
    return figures;
}
