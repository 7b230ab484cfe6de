#include "Compare.h"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>

std::optional<double> JensenShannonDistance(const ByteCounts& a, const ByteCounts& b)
{
    const std::uint64_t bytesA = TotalOf(a), bytesB = TotalOf(b);
    if (bytesA == 0 || bytesB == 0)
        return std::nullopt;
    // Each value's part of the divergence, p log2(p / m) for both
    // distributions, where m is their mean; a value absent from one adds its
    // share in the other exactly, with no pseudo-count.
    const long double totalA = static_cast<long double>(bytesA), totalB = static_cast<long double>(bytesB);
    long double divergence = 0;
    for (std::size_t v = 0; v < a.size(); ++v) {
        const long double p = a[v] / totalA, q = b[v] / totalB, m = (p + q) / 2;
        if (p > 0)
            divergence += p * std::log2(p / m);
        if (q > 0)
            divergence += q * std::log2(q / m);
    }
    // Rounding may step just outside 0..1.
    return std::sqrt(std::clamp(static_cast<double>(divergence / 2), 0.0, 1.0));
}

Comparison CompareCounts(const ByteCounts& a, const ByteCounts& b)
{
    Comparison comparison;
    const std::uint64_t bytesA = TotalOf(a), bytesB = TotalOf(b);
    if (bytesA == 0 || bytesB == 0)
        return comparison;
    const long double totalA = static_cast<long double>(bytesA), totalB = static_cast<long double>(bytesB);
    comparison.jsDistance = JensenShannonDistance(a, b);

    // (O - E)^2 / E over the value's two cells comes to
    // nA nB (pA - pB)^2 / (a + b), with the shares pA = a / nA and pB = b / nB:
    // no expected count to round, and 0 exactly where the shares are equal.
    std::vector<ValueDifference> differences;
    long double statistic = 0;
    for (std::size_t v = 0; v < a.size(); ++v) {
        if (a[v] == 0 && b[v] == 0)
            continue;
        const long double p = a[v] / totalA, q = b[v] / totalB;
        const long double contribution =
            totalA * totalB * (p - q) * (p - q) / (static_cast<long double>(a[v]) + static_cast<long double>(b[v]));
        statistic += contribution;
        differences.push_back({static_cast<int>(v), static_cast<double>(p * 100), static_cast<double>(q * 100),
                               static_cast<double>(contribution)});
    }
    if (differences.size() < 2)
        return comparison;
    const int degrees = static_cast<int>(differences.size()) - 1;
    comparison.chiSquare = static_cast<double>(statistic);
    comparison.degreesOfFreedom = degrees;
    // The upper tail of the chi-square distribution with `degrees` degrees of freedom.
    comparison.pValue = boost::math::gamma_q(degrees / 2.0, *comparison.chiSquare / 2);

    std::erase_if(differences, [](const ValueDifference& d) { return d.contribution == 0; });
    const auto largerFirst = [](const ValueDifference& x, const ValueDifference& y) {
        return x.contribution != y.contribution ? x.contribution > y.contribution : x.value < y.value;
    };
    const std::size_t kept = std::min<std::size_t>(differences.size(), MostDifferentValues);
    std::partial_sort(differences.begin(), differences.begin() + static_cast<std::ptrdiff_t>(kept), differences.end(),
                      largerFirst);
    differences.resize(kept);
    comparison.mostDifferent = std::move(differences);
    return comparison;
}

std::span<const ComparisonFigure> ComparisonFigures()
{
    static const ComparisonFigure figures[] = {
        {.key = "js_distance",
         .label = "Jensen-Shannon distance",
         .meaning = "How far apart the two spectra are, whatever the sizes of the files: 0 where every byte value "
                    "has the same share in both, 1 where they have no value in common.",
         .decimals = 6,
         .value = [](const Comparison& c) { return c.jsDistance; }},
        {.key = "homogeneity_chi_square",
         .label = "Chi-square of homogeneity",
         .meaning = "How far the counts of both files are from what one source would give them, summed over the "
                    "byte values that occur in either; its degrees of freedom are those values less one. It grows "
                    "with the sizes of the files.",
         .decimals = 2,
         .value = [](const Comparison& c) { return c.chiSquare; }},
        {.key = "homogeneity_p_value",
         .label = "p-value of homogeneity",
         .meaning = "The chance that two files from one source would differ at least this much (0.0000: below "
                    "0.00005). Below 0.01 they hardly come from one source; equal spectra give 1.",
         .decimals = 4,
         .value = [](const Comparison& c) { return c.pValue; }},
    };
    return figures;
}
