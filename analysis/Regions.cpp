#include "Regions.h"

#include "Compare.h"
#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unordered_map>

namespace {

// Neighbours with the same verdict whose spectra lie closer than this (a
// Jensen-Shannon distance, 0 to 1) are one region. The parts of one text, or
// of one compressed stream, differ more than chance explains: the halves of
// a manual or of a program's sources lie 0.10 to 0.17 apart, and two 8 KiB
// samples of one distribution some 0.1. Texts of different kinds (prose and
// C++) lie 0.2 to 0.25 apart.
constexpr double SameSourceDistance = 0.2;

// A region holds at least this many windows: one window may straddle a
// change, and tells too little alone.
constexpr std::size_t FewestWindows = 2;

double CountLog(std::uint64_t count)
{
    const double c = static_cast<double>(count);
    return count > 1 ? c * std::log2(c) : 0;
}

// The bits it takes to write the bytes counted with their own distribution:
// n times their entropy, n log2 n - sum(c log2 c).
double CodeLength(const ByteCounts& counts)
{
    double sum = 0;
    for (const std::uint64_t count : counts)
        sum += CountLog(count);
    return CountLog(TotalOf(counts)) - sum;
}

ByteCounts Difference(const ByteCounts& whole, const ByteCounts& part)
{
    ByteCounts rest;
    for (std::size_t value = 0; value < rest.size(); ++value)
        rest[value] = whole[value] - part[value];
    return rest;
}

// Consecutive windows [from, to) with their counts added up.
struct Segment {
    std::size_t from = 0, to = 0;
    ByteCounts counts{};
};

// The counts of any run of consecutive windows, from running totals.
class WindowSums {
public:
    explicit WindowSums(std::span<const ByteCounts> windows) : sums_(windows.size() + 1)
    {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            sums_[i + 1] = sums_[i];
            AddCounts(sums_[i + 1], windows[i]);
        }
    }

    std::size_t Windows() const { return sums_.size() - 1; }
    // Windows [from, to).
    ByteCounts Of(std::size_t from, std::size_t to) const { return Difference(sums_[to], sums_[from]); }
    // Windows [0, to).
    const ByteCounts& Before(std::size_t to) const { return sums_[to]; }

private:
    std::vector<ByteCounts> sums_;
};

// Logarithms bounded from below and above, several times faster than log2
// and within 1e-6 of it: for bounds, where log2 would cost as much as the
// cuts they spare. Between the 1025 points of a table over [1, 2], log2 lies
// above its chord and below its tangent.
class Log2Bounds {
public:
    Log2Bounds()
    {
        for (std::size_t i = 0; i <= Steps; ++i)
            log2_[i] = std::log2(1 + static_cast<double>(i) / Steps);
        for (std::size_t i = 0; i < Steps; ++i) {
            chord_[i] = log2_[i + 1] - log2_[i];
            tangent_[i] = 1 / ((Steps + static_cast<double>(i)) * std::numbers::ln2);
        }
    }

    // For x > 0, finite.
    double Below(double x) const
    {
        const Parts parts = Split(x);
        return parts.exponent + log2_[parts.step] + parts.within * chord_[parts.step] - Rounding;
    }
    double Above(double x) const
    {
        const Parts parts = Split(x);
        return parts.exponent + log2_[parts.step] + parts.within * tangent_[parts.step] + Rounding;
    }
    // x log2 x for a count x.
    double CountLogBelow(double x) const { return x > 1 ? x * Below(x) : 0; }
    double CountLogAbove(double x) const { return x > 1 ? x * Above(x) : 0; }

private:
    static constexpr int StepBits = 10;
    static constexpr std::size_t Steps = std::size_t{1} << StepBits;
    static constexpr double Rounding = 1e-12;

    struct Parts {
        std::size_t step;
        double within;  // from that step to the next, 0 to 1 (for the tangent, in steps of 1/Steps)
        double exponent;
    };
    // x = 2^exponent (1 + (step + within) / Steps), from the bits of a
    // normal double.
    static Parts Split(double x)
    {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const auto step = static_cast<std::size_t>((bits >> (52 - StepBits)) & (Steps - 1));
        const std::uint64_t rest = bits & ((std::uint64_t{1} << (52 - StepBits)) - 1);
        return {step, static_cast<double>(rest) * (1.0 / static_cast<double>(std::uint64_t{1} << (52 - StepBits))),
                static_cast<double>(static_cast<int>((bits >> 52) & 0x7FF) - 1023)};
    }

    std::array<double, Steps + 1> log2_;
    std::array<double, Steps> chord_, tangent_;
};

// The windows halved again and again, [0, n) first: the runs of cuts that
// the search bounds. A run's windows, taken from its start, stray from its
// own proportions by at most so many bytes of each value, above and below;
// these are found once, for the runs that a search reaches.
class WindowTree {
public:
    struct Run {
        std::size_t id, from, to;  // windows [from, to)
        Run Half(bool second) const
        {
            const std::size_t middle = from + (to - from) / 2;
            return second ? Run{2 * id + 2, middle, to} : Run{2 * id + 1, from, middle};
        }
    };
    struct Strays {
        std::array<double, 256> above{}, below{};
    };

    // Runs of at most this many windows have their strays measured; the
    // strays of longer ones are bounded from their halves'.
    static constexpr std::size_t FewestMeasured = 64;

    explicit WindowTree(const WindowSums& sums) : sums_(sums), strays_(4 * sums.Windows() + 1) {}

    const WindowSums& Sums() const { return sums_; }
    const Log2Bounds& Logs() const { return logs_; }
    Run Root() const { return {0, 0, sums_.Windows()}; }

    const Strays& StraysOf(const Run& run)
    {
        if (!strays_[run.id])
            strays_[run.id] = std::make_unique<Strays>(Measure(run));
        return *strays_[run.id];
    }

private:
    Strays Measure(const Run& run)
    {
        const ByteCounts whole = sums_.Of(run.from, run.to);
        const double bytes = static_cast<double>(TotalOf(whole));
        std::array<double, 256> share{};
        for (std::size_t value = 0; value < share.size(); ++value)
            share[value] = static_cast<double>(whole[value]) / bytes;
        Strays strays;
        if (run.to - run.from > FewestMeasured) {
            // From the halves' strays: a part of the first half strays from
            // the run's share as it strays from the half's, and by as much
            // more as the half holds beyond the run's share; a part reaching
            // into the second half adds what the whole first half holds
            // beyond it.
            const Run firstHalf = run.Half(false), secondHalf = run.Half(true);
            const Strays& first = StraysOf(firstHalf);
            const Strays& second = StraysOf(secondHalf);
            const ByteCounts firstCounts = sums_.Of(firstHalf.from, firstHalf.to);
            const double firstBytes = static_cast<double>(TotalOf(firstCounts));
            for (std::size_t value = 0; value < share.size(); ++value) {
                const double beyond = static_cast<double>(firstCounts[value]) - share[value] * firstBytes;
                // The second half holds as much beneath the run's share as
                // the first beyond it.
                strays.above[value] = std::max(first.above[value] + std::max(0.0, beyond),
                                               beyond + second.above[value] + std::max(0.0, -beyond));
                strays.below[value] = std::max(first.below[value] + std::max(0.0, -beyond),
                                               -beyond + second.below[value] + std::max(0.0, beyond));
            }
        } else {
            const ByteCounts& start = sums_.Before(run.from);
            for (std::size_t window = run.from + 1; window <= run.to; ++window) {
                const ByteCounts& end = sums_.Before(window);
                std::array<double, 256> part;
                for (std::size_t value = 0; value < part.size(); ++value)
                    part[value] = static_cast<double>(end[value] - start[value]);
                double partBytes = 0;
                for (const double count : part)
                    partBytes += count;
                for (std::size_t value = 0; value < part.size(); ++value) {
                    const double stray = part[value] - share[value] * partBytes;
                    strays.above[value] = std::max(strays.above[value], stray);
                    strays.below[value] = std::max(strays.below[value], -stray);
                }
            }
        }
        // Far more than the rounding of the sums above.
        for (std::size_t value = 0; value < share.size(); ++value) {
            strays.above[value] += 1e-9 * bytes + 1e-3;
            strays.below[value] += 1e-9 * bytes + 1e-3;
        }
        return strays;
    }

    const WindowSums& sums_;
    const Log2Bounds logs_;
    std::vector<std::unique_ptr<Strays>> strays_;  // by run
};

// Where the windows of `segment` are best cut in two: the cut that saves the
// most bits by coding each side with its own distribution, where it saves
// more than `penalty`; the first such cut where several save as much.
//
// Trying every cut costs as many code lengths as the segment has windows, and
// data that changes at every window (random, zeros, text, again and again) is
// cut one window at a time from its ends: that made the search quadratic. So
// runs of cuts are weighed first by bounds on what any of them saves, and
// only a run whose bounds reach the best saving found so far is looked into.
// The bound from a run's ends loses to chance only what the strays move
// between sides of similar shares, so that long runs of such windows are
// passed over whole and a search bounds some runs per halving.
// What is tried is computed as before, and a run or a cut is passed over
// only where none of its cuts could be chosen, so the cut is the one that
// trying every cut finds. Empty too once `control` is cancelled.
class CutSearch {
public:
    CutSearch(WindowTree& tree, const Segment& segment, double penalty, const TallyControl* control)
        : tree_(tree), sums_(tree.Sums()), segment_(segment), whole_(CodeLength(segment.counts)),
          bestGain_(penalty), control_(control)
    {
        // The bound and the code lengths are sums of terms up to
        // n log2 n; their rounding stays far below this.
        const double bytes = static_cast<double>(TotalOf(segment.counts));
        slack_ = 1e-9 * (CountLog(TotalOf(segment.counts)) + 64 * bytes) + 1e-6;
    }

    std::optional<std::size_t> Find()
    {
        const std::size_t first = segment_.from + 1, last = segment_.to - 1;  // cuts [first, last]
        if (first > last)
            return {};
        // Where a segment is worn down from its ends, its best cut lies there.
        TryCuts(first, first + 1);
        TryCuts(last, last + 1);
        Search(tree_.Root(), first, last);
        if (Cancelled())
            return {};
        return best_;
    }

private:
    // Runs of at most this many windows are tried cut by cut. Longer ones
    // are bounded from the cuts at their ends, and where that does not hold
    // off the best saving and they are at most 2/5 as long as the windows
    // beside them on the shorter side, by the cross entropy: nearer the
    // ends, the strays weigh so much in it that it would not either.
    static constexpr std::size_t FewestBounded = 2;

    bool Cancelled() const { return control_ && control_->Cancelled(); }

    // Cuts [from, to), each computed as a whole search computes it.
    void TryCuts(std::size_t from, std::size_t to)
    {
        ByteCounts left = sums_.Of(segment_.from, from);
        for (std::size_t cut = from; cut < to; ++cut) {
            if (cut > from)
                AddCounts(left, sums_.Of(cut - 1, cut));
            // A cut that cannot reach the best saving is not worked out.
            if (best_ && SavingAbove(cut) + slack_ < bestGain_)
                continue;
            const double gain = whole_ - CodeLength(left) - CodeLength(Difference(segment_.counts, left));
            if (gain > bestGain_ || (best_ && gain == bestGain_ && cut < *best_)) {
                bestGain_ = gain;
                best_ = cut;
            }
        }
    }

    // The cuts at the windows of `run` that lie in [first, last).
    void Search(const WindowTree::Run& run, std::size_t first, std::size_t last)
    {
        const std::size_t from = std::max(run.from, first), to = std::min(run.to, last);
        if (from >= to || Cancelled())
            return;
        if (to - from <= FewestBounded) {
            TryCuts(from, to);
            return;
        }
        const std::size_t beside = std::min(from - segment_.from, segment_.to - to);
        if (from == run.from && to == run.to &&
            (BoundByEnds(run) + slack_ < bestGain_ ||
             (5 * (to - from) <= 2 * beside && Bound(run) + slack_ < bestGain_)))
            return;
        Search(run.Half(false), first, last);
        Search(run.Half(true), first, last);
    }

    // At least what a cut at any window of `run` (or just after it) saves.
    // Such a cut puts the run's windows D partly on the left (d) and partly
    // on the right (d'), next to the segment's windows L before the run and R
    // after it. Coding a side with its own distribution costs at least coding
    // L (or R) alone with its own and d (or d') with the side's: the saving is
    // at most whole - CL(L) - CL(R) - CE(d, left) - CE(d', right), where CE
    // is the cross entropy in bits. A side gives value v a probability of at
    // most L's (or R's) share of v, raised by what the start (or the end) of
    // the run holds beyond the run's own share, so each byte of D costs at
    // least the lesser of the two logarithms.
    double Bound(const WindowTree::Run& run)
    {
        const WindowTree::Strays& strays = tree_.StraysOf(run);
        const Log2Bounds& logs = tree_.Logs();
        const ByteCounts left = sums_.Of(segment_.from, run.from), right = sums_.Of(run.to, segment_.to),
                         middle = sums_.Of(run.from, run.to);
        const double leftBytes = static_cast<double>(TotalOf(left)), rightBytes = static_cast<double>(TotalOf(right)),
                     middleBytes = static_cast<double>(TotalOf(middle));
        // The highest share of a value on one side: `bytes` of which `count`
        // are v, joined by a part of the run that strays above the run's
        // share `runShare` by at most `above`.
        const auto highestShare = [&](double count, double bytes, double perByte, double d, double runShare,
                                      double above) {
            double share = 1;
            if (bytes > 0) {
                const double own = count * perByte;
                share = own + (above + std::max(0.0, runShare - own) * middleBytes) * perByte;
            }
            // What the side holds is at most what the run adds to it.
            if (bytes < middleBytes)
                share = std::min(share, (count + d) / (bytes + d));
            return std::min(1.0, share * (1 + 1e-12));
        };
        const double perLeftByte = leftBytes > 0 ? 1 / leftBytes : 0, perRightByte = rightBytes > 0 ? 1 / rightBytes : 0,
                     perMiddleByte = 1 / middleBytes;
        double crossEntropy = 0;
        for (std::size_t value = 0; value < middle.size(); ++value) {
            if (middle[value] == 0)
                continue;
            const double d = static_cast<double>(middle[value]), runShare = d * perMiddleByte;
            const double byLeft = highestShare(static_cast<double>(left[value]), leftBytes, perLeftByte, d, runShare,
                                               strays.above[value]);
            const double byRight = highestShare(static_cast<double>(right[value]), rightBytes, perRightByte, d,
                                                runShare, strays.below[value]);
            crossEntropy -= d * logs.Above(std::max(byLeft, byRight));
        }
        return whole_ - CodeLengthBelow(left) - CodeLengthBelow(right) - crossEntropy;
    }

    // At least what a cut at any window of `run` (or just after it) saves,
    // from what the cuts at its ends save: tight where the run's windows
    // stray from its own proportions by chance alone. With the run's
    // windows D, the windows L before it and R after it, a cut leaving d of
    // D on the left saves g(d) = whole - CL(L + d) - CL(R + D - d), and CL
    // is concave, so g is convex. Along the line d = s t of the run's share
    // s, g is thus at most its greater end, g(0) or g(D). A part d strays
    // from s t by e (the tree's strays), and by convexity g(d) is at most
    // g(s t) + e . grad g(d), where grad g is the logarithm of the left
    // side's share over the right side's, value by value: bounded from the
    // shares at the ends, moved by the strays.
    double BoundByEnds(const WindowTree::Run& run)
    {
        // Where the ends alone reach the best saving, what the strays move
        // cannot but add to that: the run is looked into.
        const double ends = std::max(EndSavingAbove(run.from), EndSavingAbove(run.to));
        if (ends + slack_ >= bestGain_)
            return std::numeric_limits<double>::infinity();
        const Log2Bounds& logs = tree_.Logs();
        const ByteCounts& start = sums_.Before(segment_.from);
        const ByteCounts& runStart = sums_.Before(run.from);
        const ByteCounts& runEnd = sums_.Before(run.to);
        const ByteCounts& end = sums_.Before(segment_.to);
        std::array<double, 256> left, middle, right;
        double leftBytes = 0, middleBytes = 0, rightBytes = 0;
        for (std::size_t value = 0; value < left.size(); ++value) {
            left[value] = static_cast<double>(runStart[value] - start[value]);
            middle[value] = static_cast<double>(runEnd[value] - runStart[value]);
            right[value] = static_cast<double>(end[value] - runEnd[value]);
            leftBytes += left[value];
            middleBytes += middle[value];
            rightBytes += right[value];
        }
        if (leftBytes <= 0 || rightBytes <= 0 || middleBytes <= 0)
            return std::numeric_limits<double>::infinity();
        const WindowTree::Strays& strays = tree_.StraysOf(run);
        const double perLeft = 1 / leftBytes, perRight = 1 / rightBytes, perLeftWith = 1 / (leftBytes + middleBytes),
                     perRightWith = 1 / (rightBytes + middleBytes);
        double moved = 0;
        for (std::size_t value = 0; value < left.size(); ++value) {
            const double l = left[value], d = middle[value], r = right[value];
            if (d == 0)
                continue;  // no part of the run holds the value: it strays by nothing
            const double above = strays.above[value], below = strays.below[value];
            const double leftShare = l * perLeft, leftShareWith = (l + d) * perLeftWith;
            const double rightShare = r * perRight, rightShareWith = (r + d) * perRightWith;
            const double leftLow = std::min(leftShare, leftShareWith) - below * perLeft;
            const double leftHigh = std::min(1.0, std::max(leftShare, leftShareWith) + above * perLeft);
            const double rightLow = std::min(rightShare, rightShareWith) - above * perRight;
            const double rightHigh = std::min(1.0, std::max(rightShare, rightShareWith) + below * perRight);
            if (leftLow <= 0 || rightLow <= 0)
                return std::numeric_limits<double>::infinity();
            // The logarithm of the left share over the right, from its
            // lowest to its highest, each widened beyond its rounding.
            const double ratioLow = logs.Below(leftLow / rightHigh * (1 - 1e-12));
            const double ratioHigh = logs.Above(leftHigh / rightLow * (1 + 1e-12));
            moved += std::max(std::max(above * ratioHigh, above * ratioLow),
                              std::max(-below * ratioLow, -below * ratioHigh));
        }
        return ends + moved;
    }

    // At least what the cut at a run's end saves, found once a search: runs
    // halved share their ends.
    double EndSavingAbove(std::size_t window)
    {
        const auto [at, added] = endSavings_.try_emplace(window, 0.0);
        if (added)
            at->second = SavingAbove(window);
        return at->second;
    }

    // At least what the cut at `window` saves.
    double SavingAbove(std::size_t window) const
    {
        const Log2Bounds& logs = tree_.Logs();
        const ByteCounts &start = sums_.Before(segment_.from), &cut = sums_.Before(window),
                         &end = sums_.Before(segment_.to);
        double leftBytes = 0, rightBytes = 0, sum = 0;
        for (std::size_t value = 0; value < start.size(); ++value) {
            const double left = static_cast<double>(cut[value] - start[value]);
            const double right = static_cast<double>(end[value] - cut[value]);
            leftBytes += left;
            rightBytes += right;
            sum += logs.CountLogAbove(left) + logs.CountLogAbove(right);
        }
        return whole_ - logs.CountLogBelow(leftBytes) - logs.CountLogBelow(rightBytes) + sum;
    }

    double CodeLengthBelow(const ByteCounts& counts) const
    {
        const Log2Bounds& logs = tree_.Logs();
        double sum = 0;
        for (const std::uint64_t count : counts)
            sum += logs.CountLogAbove(static_cast<double>(count));
        return logs.CountLogBelow(static_cast<double>(TotalOf(counts))) - sum;
    }

    WindowTree& tree_;
    const WindowSums& sums_;
    const Segment& segment_;
    const double whole_;
    double bestGain_;
    double slack_ = 0;
    std::optional<std::size_t> best_;
    std::unordered_map<std::size_t, double> endSavings_;  // by the cut's window
    const TallyControl* control_;
};

// Binary segmentation: each part is cut where that saves the most, as long
// as it saves more than a change costs. The penalty is the BIC's, a change
// adding 255 free proportions: 255/2 log2 n bits for n bytes. For bytes
// drawn from one distribution the best cut saves a chi-square with 255
// degrees of freedom over 2 ln 2, some 250 bits at most, far below it.
// Empty once `control` is cancelled.
std::optional<std::vector<Segment>> Segments(std::span<const ByteCounts> windows, const TallyControl* control)
{
    const WindowSums sums(windows);
    WindowTree tree(sums);
    const Segment all{0, windows.size(), sums.Of(0, windows.size())};
    const double penalty = 255.0 / 2 * std::log2(static_cast<double>(TotalOf(all.counts)));
    std::vector<Segment> done, open{all};
    while (!open.empty()) {
        Segment segment = std::move(open.back());
        open.pop_back();
        const std::optional<std::size_t> cut = CutSearch(tree, segment, penalty, control).Find();
        if (control && control->Cancelled())
            return std::nullopt;
        if (cut) {
            Segment right{*cut, segment.to, sums.Of(*cut, segment.to)};
            open.push_back({segment.from, *cut, Difference(segment.counts, right.counts)});
            open.push_back(std::move(right));
        } else {
            done.push_back(std::move(segment));
        }
    }
    std::sort(done.begin(), done.end(), [](const Segment& a, const Segment& b) { return a.from < b.from; });
    return done;
}

// A segment with the figures its merges are judged by.
struct Part {
    Segment segment;
    ByteStatistics statistics;
};

Part PartOf(Segment segment)
{
    ByteStatistics statistics = ComputeStatistics(segment.counts);
    return {std::move(segment), std::move(statistics)};
}

// The parts in order, each joined to the next in place: a join costs the
// same however many parts there are. A part keeps its place (an index) as
// long as it stays, and counts its changes.
class Parts {
public:
    static constexpr std::size_t None = ~std::size_t{0};

    explicit Parts(std::vector<Segment> segments)
    {
        for (Segment& segment : segments) {
            prev_.push_back(parts_.empty() ? None : parts_.size() - 1);
            next_.push_back(parts_.size() + 1 < segments.size() ? parts_.size() + 1 : None);
            parts_.push_back(PartOf(std::move(segment)));
        }
        changes_.assign(parts_.size(), 0);
        count_ = parts_.size();
    }

    std::size_t Count() const { return count_; }
    std::size_t First() const { return parts_.empty() ? None : 0; }  // the first part never joins a part before
    std::size_t Next(std::size_t i) const { return next_[i]; }
    std::size_t Prev(std::size_t i) const { return prev_[i]; }
    const Part& operator[](std::size_t i) const { return parts_[i]; }
    unsigned Changes(std::size_t i) const { return changes_[i]; }

    double DistanceToNext(std::size_t i) const
    {
        // Segments hold bytes: the distance has a value.
        return *JensenShannonDistance(parts_[i].segment.counts, parts_[next_[i]].segment.counts);
    }

    // Joins part i and the next.
    void JoinNext(std::size_t i)
    {
        const std::size_t next = next_[i];
        Segment joined = std::move(parts_[i].segment);
        joined.to = parts_[next].segment.to;
        AddCounts(joined.counts, parts_[next].segment.counts);
        parts_[i] = PartOf(std::move(joined));
        ++changes_[i];
        ++changes_[next];
        next_[i] = next_[next];
        if (next_[i] != None)
            prev_[next_[i]] = i;
        next_[next] = prev_[next] = None;
        --count_;
    }

    std::vector<Part> InOrder() &&
    {
        std::vector<Part> parts;
        for (std::size_t i = First(); i != None; i = next_[i])
            parts.push_back(std::move(parts_[i]));
        return parts;
    }

private:
    std::vector<Part> parts_;
    std::vector<std::size_t> prev_, next_;
    std::vector<unsigned> changes_;
    std::size_t count_ = 0;
};

// Joins each part of fewer than FewestWindows windows to the neighbour whose
// spectrum is nearer. False once `control` is cancelled.
bool JoinShortParts(Parts& parts, const TallyControl* control)
{
    for (std::size_t i = parts.First(); i != Parts::None && parts.Count() > 1;) {
        if (control && control->Cancelled())
            return false;
        if (parts[i].segment.to - parts[i].segment.from >= FewestWindows) {
            i = parts.Next(i);
            continue;
        }
        const std::size_t prev = parts.Prev(i), next = parts.Next(i);
        const bool toNext = prev == Parts::None || (next != Parts::None && parts.DistanceToNext(i) < parts.DistanceToNext(prev));
        i = toNext ? i : prev;
        parts.JoinNext(i);
    }
    return true;
}

// Joins neighbours of the same verdict closer than SameSourceDistance, the
// nearest first (the first of the nearest where several are as near), so
// that a text split into many parts joins up again before its end is
// weighed against what follows. The neighbours wait in a queue by their
// distance; those that a join changed are passed over. False once
// `control` is cancelled.
bool JoinSameSource(Parts& parts, const TallyControl* control)
{
    struct Neighbours {
        double distance;
        std::size_t from;  // the first window of the first part: the order of the parts
        std::size_t first, second;
        unsigned firstChanges, secondChanges;
    };
    const auto later = [](const Neighbours& a, const Neighbours& b) {
        return a.distance > b.distance || (a.distance == b.distance && a.from > b.from);
    };
    std::priority_queue<Neighbours, std::vector<Neighbours>, decltype(later)> queue(later);
    const auto consider = [&](std::size_t i) {
        const std::size_t next = i == Parts::None ? Parts::None : parts.Next(i);
        if (next == Parts::None || parts[i].statistics.verdict != parts[next].statistics.verdict)
            return;
        if (const double distance = parts.DistanceToNext(i); distance < SameSourceDistance)
            queue.push({distance, parts[i].segment.from, i, next, parts.Changes(i), parts.Changes(next)});
    };
    for (std::size_t i = parts.First(); i != Parts::None; i = parts.Next(i))
        consider(i);
    while (!queue.empty() && parts.Count() > 1) {
        if (control && control->Cancelled())
            return false;
        const Neighbours nearest = queue.top();
        queue.pop();
        if (parts.Changes(nearest.first) != nearest.firstChanges ||
            parts.Changes(nearest.second) != nearest.secondChanges)
            continue;
        parts.JoinNext(nearest.first);
        consider(parts.Prev(nearest.first));
        consider(nearest.first);
    }
    return true;
}

}  // namespace

std::optional<std::vector<Region>> FindRegions(std::span<const ByteCounts> windows, std::uint64_t firstOffset,
                                               const TallyControl* control)
{
    std::vector<std::uint64_t> offsets{firstOffset};  // of each window, and the end
    for (const ByteCounts& window : windows)
        offsets.push_back(offsets.back() + TotalOf(window));
    if (offsets.back() == firstOffset)
        return std::vector<Region>{};

    std::optional<std::vector<Segment>> segments = Segments(windows, control);
    if (!segments)
        return std::nullopt;
    Parts joined(std::move(*segments));
    if (!JoinShortParts(joined, control) || !JoinSameSource(joined, control))
        return std::nullopt;

    std::vector<Region> regions;
    for (Part& part : std::move(joined).InOrder()) {
        const ByteRange range{offsets[part.segment.from], offsets[part.segment.to] - offsets[part.segment.from]};
        regions.push_back({range, part.segment.counts, std::move(part.statistics)});
    }
    return regions;
}

std::vector<Region> FindRegions(std::span<const ByteCounts> windows, std::uint64_t firstOffset)
{
    return *FindRegions(windows, firstOffset, nullptr);
}

std::vector<std::size_t> CutWindows(std::span<const ByteCounts> windows)
{
    std::vector<std::size_t> cuts;
    ByteCounts all{};
    for (const ByteCounts& window : windows)
        AddCounts(all, window);
    if (TotalOf(all) == 0)
        return cuts;
    const std::optional<std::vector<Segment>> segments = Segments(windows, nullptr);
    for (const Segment& segment : *segments)
        cuts.push_back(segment.from);
    return cuts;
}

std::string RegionText(const Region& region)
{
    return RangeText(region.range) + ": " + VerdictText(region.statistics.verdict) + ", " +
           FormatFigure(region.statistics.entropy, EntropyDecimals) + " bits per byte";
}

void RegionWindows::Add(const ByteCounts& window)
{
    AddCounts(pending_, window);
    pendingBytes_ += TotalOf(window);
    if (pendingBytes_ < unitSize_)
        return;
    units_.push_back(pending_);
    ClearCounts(pending_);
    pendingBytes_ = 0;
    if (units_.size() > MaxProfileWindows)
        JoinPairs();
}

void RegionWindows::JoinPairs()
{
    unitSize_ *= 2;
    std::vector<ByteCounts> joined;
    joined.reserve(units_.size() / 2);
    for (std::size_t i = 0; i + 1 < units_.size(); i += 2) {
        joined.push_back(units_[i]);
        AddCounts(joined.back(), units_[i + 1]);
    }
    // An odd unit is half of the next one.
    if (units_.size() % 2 != 0) {
        pending_ = units_.back();
        pendingBytes_ = TotalOf(pending_);
    }
    units_ = std::move(joined);
}

std::optional<std::vector<Region>> RegionWindows::Regions(const TallyControl* control) const
{
    if (pendingBytes_ == 0)
        return FindRegions(units_, firstOffset_, control);
    return FindRegions(Units(), firstOffset_, control);
}

std::vector<Region> RegionWindows::Regions() const
{
    return *Regions(nullptr);
}

std::vector<ByteCounts> RegionWindows::Units() const
{
    std::vector<ByteCounts> all = units_;
    if (pendingBytes_ > 0)
        all.push_back(pending_);
    return all;
}

// RegionWindows' steps on the windows' sizes alone, a unit at a time rather
// than a window at a time, so that a window of one byte costs no more than
// any other.
std::vector<std::uint64_t> RegionUnitEnds(std::uint64_t bytes, std::uint64_t windowSize)
{
    if (windowSize == 0)
        throw std::invalid_argument("A profile window holds at least one byte");
    std::vector<std::uint64_t> ends;  // of the complete units
    std::uint64_t unitSize = DefaultProfileWindowSize;
    std::uint64_t position = 0;      // the end of the windows added
    std::uint64_t pendingBytes = 0;  // of the unit being filled
    const auto close = [&] {
        ends.push_back(position);
        pendingBytes = 0;
        if (ends.size() <= MaxProfileWindows)
            return;
        unitSize *= 2;
        std::vector<std::uint64_t> joined;
        joined.reserve(ends.size() / 2);
        for (std::size_t i = 1; i < ends.size(); i += 2)
            joined.push_back(ends[i]);
        if (ends.size() % 2 != 0)
            pendingBytes = ends.back() - ends[ends.size() - 2];
        ends = std::move(joined);
    };
    for (std::uint64_t whole = bytes / windowSize; whole > 0;) {
        // A unit closes with the window that brings it to its size, and
        // takes at least one more window, however full it already is.
        const std::uint64_t missing = pendingBytes < unitSize ? unitSize - pendingBytes : 1;
        const std::uint64_t windows = std::max<std::uint64_t>(1, (missing - 1) / windowSize + 1);
        if (windows > whole) {
            position += whole * windowSize;
            pendingBytes += whole * windowSize;
            break;
        }
        position += windows * windowSize;
        pendingBytes += windows * windowSize;
        whole -= windows;
        close();
    }
    if (const std::uint64_t rest = bytes % windowSize; rest > 0) {
        position += rest;
        pendingBytes += rest;
        if (pendingBytes >= unitSize)
            close();
    }
    if (pendingBytes > 0)
        ends.push_back(position);
    return ends;
}
