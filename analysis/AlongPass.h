// The figures along a stream of bytes that ride on its tally (the entropy
// profile, the regions, the order's figures), made from what is asked by one
// builder, and read in one pass or in parts side by side that join in order
// into exactly what one pass gives.
#pragma once

#include "ByteCounts.h"
#include "EntropyProfile.h"
#include "OrderFigures.h"
#include "Regions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TallyControl;

// What rides along a tally besides its counts.
struct AlongOptions {
    std::optional<std::uint64_t> profileWindow = {};  // the profile's window size, where one is asked
    bool regions = false;
    bool order = false;

    bool Any() const { return profileWindow || regions || order; }
    // The windows the regions are found from: the profile's where there is one.
    std::uint64_t RegionsWindow() const { return profileWindow.value_or(DefaultProfileWindowSize); }
};

// What a stream's figures are at its end, beyond the profile's windows,
// which are reported as they come.
struct AlongFigures {
    std::vector<Region> regions;           // where asked
    std::optional<OrderStatistics> order;  // where asked
};

// The counts of a stream and its figures.
struct AlongTally {
    ByteCounts counts{};
    AlongFigures figures;
};

using WindowSink = std::function<void(const ProfileWindow&)>;

// Fed every byte counted, in file order: what rides along a tally's reads.
class ByteSink {
public:
    virtual void Add(const unsigned char* data, std::size_t size) = 0;

protected:
    ~ByteSink() = default;
};

// The figures of one stream read in one pass, from its first byte to its last.
class AlongPass final : public ByteSink {
public:
    // `firstOffset` is where the stream's first byte lies in the file;
    // `windows` is told each window of the profile as soon as it is
    // complete, where a profile is asked.
    AlongPass(const AlongOptions& options, std::uint64_t firstOffset, WindowSink windows = {});
    AlongPass(const AlongPass&) = delete;
    AlongPass& operator=(const AlongPass&) = delete;

    void Add(const unsigned char* data, std::size_t size) override;
    // Whether the pass counts the bytes it is fed, as the windows of a
    // profile or of the regions do: a tally that feeds it need not count
    // them too.
    bool Counts() const { return profiler_.has_value(); }
    // At the stream's end: reports the last, shorter window and gives the
    // counts and the figures. The counts are the pass's own where it counts,
    // else `tallied`, the tally's. Nothing once `control` (if any) is
    // cancelled while the regions are searched. Once only.
    std::optional<AlongTally> Finish(const ByteCounts& tallied, const TallyControl* control = nullptr);

private:
    ByteCounts counts_{};
    std::optional<EntropyProfiler> profiler_;
    std::optional<RegionWindows> regions_;
    std::optional<OrderFigures> order_;
};

// How a stream of `length` bytes is cut into ranges of `rangeSize` (the last
// one shorter) to be read side by side, as positions in the stream. Any
// border will do: what straddles one is carried across by the join.
std::vector<ByteRange> StreamRanges(std::uint64_t length, std::uint64_t rangeSize);

// What the parts of one stream share: what is asked, where the stream lies
// in the file and its length, known in advance, and so where the units its
// regions are found from end.
struct AlongPlan {
    AlongPlan(const AlongOptions& options, std::uint64_t firstOffset, std::uint64_t length);

    AlongOptions options;
    std::uint64_t firstOffset;
    std::uint64_t length;
    std::vector<std::uint64_t> regionEnds;  // RegionUnitEnds, where regions are asked
};

// The counts of a part of a stream cut at borders (a window's or a region
// unit's): those of the bytes before the first border in the part, which
// finish the piece the part before left open, of each piece the part holds
// whole, and of those after its last border, which the part after finishes.
struct CutCounts {
    ByteCounts lead{};
    std::uint64_t leadBytes = 0;
    bool crossed = false;            // a border lies in the part; otherwise all its bytes are the lead
    std::vector<ByteCounts> whole;   // kept for the regions only; the profile keeps its windows
    ByteCounts tail{};
    std::uint64_t tailBytes = 0;
    std::uint64_t tailStart = 0;     // the last border in the part, a position in the stream
};

// One range of a stream, read on its own: fed its bytes in order, it keeps
// what straddles its borders apart for the join. A part holds its complete
// windows' entropies until it is joined: some 24 bytes for each.
class AlongPart final : public ByteSink {
public:
    // `range`: positions in the plan's stream. The plan outlives the part.
    AlongPart(const AlongPlan& plan, ByteRange range);
    ~AlongPart();
    AlongPart(const AlongPart&) = delete;
    AlongPart& operator=(const AlongPart&) = delete;

    void Add(const unsigned char* data, std::size_t size) override;
    // Bytes added so far; the range's length once it is read whole.
    std::uint64_t Bytes() const { return added_; }
    // Whether the part counts the bytes added, as the profile's windows or
    // the regions' units do: a tally that feeds it need not count them too.
    bool Counts() const { return profile_ || regions_; }
    // Those counts, once the part is closed (joined); all 0 where it does not count.
    const ByteCounts& CountsAdded() const { return counts_; }
    const ByteRange& Range() const { return range_; }

private:
    friend class AlongJoin;
    struct Cut;
    // Ends the part's reading: what is counted of its open pieces goes to their lead or tail.
    void Close();

    const AlongPlan* plan_;
    ByteRange range_;
    std::uint64_t added_ = 0;
    std::unique_ptr<Cut> profile_;
    std::vector<ProfileWindow> windows_;  // complete within the part
    std::unique_ptr<Cut> regions_;
    std::optional<OrderFigures> order_;
    ByteCounts counts_{};
};

// Joins the parts of one stream, in order, into what one pass gives: the
// windows that straddle their borders, the regions' units, the pairs and
// groups of 6 of the order.
class AlongJoin {
public:
    // `windows` as AlongPass's; the plan outlives the join.
    AlongJoin(const AlongPlan& plan, WindowSink windows = {});

    // Adds the part that follows those joined before, read whole; reports
    // the profile's windows it completes. Throws std::invalid_argument for a
    // part of another range, or one not read whole.
    void Join(AlongPart& part);
    std::uint64_t Bytes() const { return joined_; }  // of the parts joined
    // After the last part, with the counts of the whole stream: as
    // AlongPass's. Throws std::invalid_argument before the stream is whole.
    std::optional<AlongFigures> Finish(const ByteCounts& counts, const TallyControl* control = nullptr);

private:
    const AlongPlan* plan_;
    WindowSink sink_;
    std::uint64_t joined_ = 0;
    // The window and the unit that the next part finishes.
    ByteCounts window_{};
    std::uint64_t windowBytes_ = 0;
    std::uint64_t windowStart_ = 0;
    ByteCounts unit_{};
    std::uint64_t unitBytes_ = 0;
    std::vector<ByteCounts> units_;
    std::optional<OrderFigures> order_;
};
