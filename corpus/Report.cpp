#include "Report.h"

#include "Compare.h"
#include "Figures.h"
#include "Texts.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// The figures of each file's line, in the order every format writes them:
// their keys, and the text format's headings and column widths. The
// verdict is left-aligned, two blanks from the figure before it.
struct SummaryColumn {
    std::string_view key;
    const char* heading;
    int width;
    bool left = false;
};
constexpr SummaryColumn Summary[] = {
    {"size", "size", 14},
    {"entropy", "entropy", 10},
    {"chi_square", "chi-square", 14},
    {"p_value", "p-value", 9},
    {"mean_level", "mean", 6},
    {"distinct", "distinct", 9},
    {"mean_byte", "mean-byte", 10},
    {"min_entropy", "min-entropy", 12},
    {"index_of_coincidence", "coincidence", 12},
    {"verdict", "verdict", 20, true},  // the longest verdict and a blank
};
// Before the verdict, where the run reads the bytes in order: their figures.
constexpr SummaryColumn OrderColumns[] = {
    {"serial_correlation", "correlation", 12},
    {"monte_carlo_pi", "pi", 10},
    {"monte_carlo_error", "pi-error", 9},
};
// After them, in text and CSV, where the run writes a total: how many files
// each row stands for (a file's row 1 and 0) and the total's place in the table.
constexpr SummaryColumn CorpusColumns[] = {
    {"files", "files", 11},
    {"failed", "failed", 8},
};
constexpr char TotalName[] = "(total)";
// The figures of each region, after its offset and length, in every format.
constexpr std::string_view RegionFigures[] = {"entropy", "p_value", "verdict"};
// After the summary, where records are compared with a reference: the
// comparison's figures, written as ComparisonFigures say; CSV and JSON
// add the reference's name to each record before them.
constexpr SummaryColumn ComparisonColumns[] = {
    {"js_distance", "js-distance", 12},
    {"homogeneity_chi_square", "homog-chi-square", 17},
    {"homogeneity_p_value", "homog-p-value", 14},
};

// The comparison's figure with `key`; none for the other columns.
const ComparisonFigure* ComparisonFigureWith(std::string_view key)
{
    for (const ComparisonFigure& figure : ComparisonFigures())
        if (figure.key == key)
            return &figure;
    return nullptr;
}

// The figures of each file's line: the summary's, and the order's where asked.
std::vector<SummaryColumn> SummaryColumns(bool order)
{
    std::vector<SummaryColumn> columns(std::begin(Summary), std::end(Summary));
    if (order)
        columns.insert(columns.end() - 1, std::begin(OrderColumns), std::end(OrderColumns));
    return columns;
}

// `a` + `b`, where that fits in 64 bits; `what` names the sum in the error.
std::uint64_t CheckedSum(std::uint64_t a, std::uint64_t b, std::string_view what)
{
    if (b > std::numeric_limits<std::uint64_t>::max() - a)
        throw std::overflow_error("Cannot add up the total. Its " + std::string(what) +
                                  " would pass 2^64 - 1, the most it holds exactly");
    return a + b;
}

// The number of bytes that `counts` stand for.
std::uint64_t CheckedTotalOf(const ByteCounts& counts)
{
    std::uint64_t total = 0;
    bool wrapped = false;
    for (const std::uint64_t count : counts) {
        total += count;
        wrapped |= total < count;
    }
    return wrapped ? CheckedSum(std::numeric_limits<std::uint64_t>::max(), 1, "bytes") : total;
}

// The text of a corpus column of a record: a file stands for itself.
std::string CorpusText(const FileRecord& r, std::string_view key)
{
    const CorpusCount count = r.corpus.value_or(CorpusCount{1, 0});
    return std::to_string(key == "files" ? count.files : count.failed);
}

// A value as JSON: numbers at full precision, null for a figure with no data.
nlohmann::ordered_json JsonValue(const FigureValue& value)
{
    using Json = nlohmann::ordered_json;
    const Overloaded json{
        [](const BytesFigure& v) { return Json(v.bytes); },
        [](const ValuesFigure& v) { return Json(v.values); },
        [](const RealFigure& v) { return v.value ? Json(*v.value) : Json(nullptr); },
        [](const PercentFigure& v) { return Json(v.percent); },
        [](const WordFigure& v) { return Json(std::string(v.word)); },
    };
    return std::visit(json, value);
}

// Right-aligned columns of the text format. Each is at least one blank from
// the one before it, however wide its figure: a figure wider than its column
// moves the rest of the line along instead of running into its neighbour.
class Columns {
public:
    explicit Columns(std::ostream& out) : out_(out) {}
    Columns& operator()(int width, const std::string& text)
    {
        if (!first_) {
            out_ << ' ';
            --width;
        }
        first_ = false;
        out_ << std::setw(width) << text;
        return *this;
    }

private:
    std::ostream& out_;
    bool first_ = true;
};

// The regions of a record as the text and CSV formats write them: indented
// rows under a heading, or rows marked "region" after the file's row.
void WriteRegions(std::ostream& out, const FileRecord& r, Format format)
{
    if (r.regions->empty())  // an empty file: no heading over no rows
        return;
    const auto column = [](std::string_view key) {
        return *std::find_if(std::begin(Summary), std::end(Summary),
                             [key](const SummaryColumn& c) { return c.key == key; });
    };
    if (format == Format::Text) {
        Columns heading(out);
        heading(8, "")(22, "offset")(16, "length");
        for (const std::string_view key : RegionFigures)
            if (!column(key).left)
                heading(column(key).width, column(key).heading);
        out << "  " << column("verdict").heading << '\n';
    }
    for (const Region& region : *r.regions) {
        const FigureSource source{region.statistics};
        if (format == Format::Text) {
            Columns row(out);
            row(8, "region")(22, std::to_string(region.range.offset))(16, std::to_string(region.range.length));
            for (const std::string_view key : RegionFigures)
                if (!column(key).left)
                    row(column(key).width, FigureText(FigureOf(key), source, FigureStyle::Column));
            out << "  " << FigureText(FigureOf("verdict"), source, FigureStyle::Column) << '\n';
        } else {
            out << CsvField(r.name) << ",region," << region.range.offset << ',' << region.range.length;
            for (const std::string_view key : RegionFigures)
                out << ',' << CsvField(FigureText(FigureOf(key), source, FigureStyle::Cell));
            out << '\n';
        }
    }
}

nlohmann::ordered_json RegionsJson(const std::vector<Region>& regions)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Region& region : regions) {
        nlohmann::ordered_json item = {{"offset", region.range.offset}, {"length", region.range.length}};
        for (const std::string_view key : RegionFigures)
            item[std::string(key)] = JsonValue(FigureOf(key).value(FigureSource{region.statistics}));
        list.push_back(std::move(item));
    }
    return list;
}

// A line of the text format: each summary column's text, the comparison's
// where the run has a reference, the corpus columns where it writes a
// total, then the name.
template <typename TextOf>
void WriteSummaryLine(std::ostream& out, TextOf textOf, bool total, bool order, const std::string& name,
                      bool compared = false)
{
    Columns columns(out);
    for (const SummaryColumn& column : SummaryColumns(order)) {
        if (column.left)
            out << "  " << std::left << std::setw(column.width) << textOf(column) << std::right;
        else
            columns(column.width, textOf(column));
    }
    for (const SummaryColumn& column : ComparisonColumns)
        if (compared)
            columns(column.width, textOf(column));
    if (total) {
        for (const SummaryColumn& column : CorpusColumns)
            columns(column.width, textOf(column));
    }
    if (total || compared)
        out << "  ";
    out << name << '\n';
}

}  // namespace

FileRecord MakeRecord(std::string name, const ByteCounts& counts, ScaleMode scale)
{
    FileRecord record;
    record.name = std::move(name);
    record.counts = counts;
    ComputeLevels(counts, scale, record.levels);
    record.statistics = ComputeStatistics(counts);
    return record;
}

void AddFile(CorpusTotals& totals, const ByteCounts& counts)
{
    // As AddTotals with one file, without a copy of the counts: the thread
    // that writes records in turn adds every file's.
    CheckedSum(TotalOf(totals.counts), CheckedTotalOf(counts), "bytes");
    const std::uint64_t files = CheckedSum(totals.files, 1, "files");
    AddCounts(totals.counts, counts);
    totals.files = files;
}

void AddTotals(CorpusTotals& totals, const CorpusTotals& more)
{
    // Every count is at most the bytes: when their sum fits, so does each value's.
    CheckedSum(TotalOf(totals.counts), CheckedTotalOf(more.counts), "bytes");
    const std::uint64_t files = CheckedSum(totals.files, more.files, "files");
    const std::uint64_t failed = CheckedSum(totals.failed, more.failed, "failed files");
    AddCounts(totals.counts, more.counts);
    totals.files = files;
    totals.failed = failed;
}

FileRecord MakeTotalRecord(const CorpusTotals& totals, ScaleMode scale)
{
    FileRecord record = MakeRecord(TotalName, totals.counts, scale);
    record.corpus = CorpusCount{totals.files, totals.failed};
    return record;
}

void WriteHeader(std::ostream& out, const ReportOptions& options)
{
    switch (options.format) {
    case Format::Text:
        if (options.reference)
            out << "reference: " << EscapedText(options.reference->name) << '\n';
        WriteSummaryLine(
            out, [](const SummaryColumn& column) { return std::string(column.heading); }, options.total,
            options.order, "file", options.reference.has_value());
        break;
    case Format::Csv:
        out << "file";
        for (const SummaryColumn& column : SummaryColumns(options.order))
            out << ',' << column.key;
        if (options.reference)
            out << ",reference";
        for (const SummaryColumn& column : ComparisonColumns)
            if (options.reference)
                out << ',' << column.key;
        for (const SummaryColumn& column : CorpusColumns)
            if (options.total)
                out << ',' << column.key;
        for (int v = 0; options.counts && v < 256; ++v)
            out << ",count_" << v;
        for (int v = 0; options.levels && v < 256; ++v)
            out << ",level_" << v;
        out << '\n';
        break;
    case Format::Json:
        break;
    }
}

std::string RecordHead(const FileRecord& r, const ReportOptions& options, std::optional<std::uint64_t> profileWindow)
{
    std::ostringstream out;
    const ByteStatistics& s = r.statistics;
    const FigureSource source{s, &r.levels, r.order ? &*r.order : nullptr};
    const std::optional<Comparison> comparison =
        options.reference ? std::optional(CompareCounts(r.counts, options.reference->counts)) : std::nullopt;
    const auto text = [&](const SummaryColumn& column, FigureStyle style) {
        if (column.key == "files" || column.key == "failed")
            return CorpusText(r, column.key);
        if (const ComparisonFigure* figure = ComparisonFigureWith(column.key); figure && comparison)
            return FormatFigure(figure->value(*comparison), figure->decimals);
        return FigureText(FigureOf(column.key), source, style);
    };
    switch (options.format) {
    case Format::Text: {
        WriteSummaryLine(
            out, [&](const SummaryColumn& column) { return text(column, FigureStyle::Column); }, options.total,
            options.order, EscapedText(r.name), comparison.has_value());
        if (options.counts) {
            out << "  value  hex           count  percentage\n";
            for (int v = 0; v < 256; ++v) {
                const std::uint64_t count = r.counts[static_cast<std::size_t>(v)];
                Columns row(out);
                row(7, std::to_string(v))(5, HexText(v))(16, std::to_string(count))(12, PercentText(count, s.total, 4));
                out << '\n';
            }
        }
        if (options.levels) {
            out << "  levels:";
            for (int v = 0; v < 256; ++v)
                out << (v % 16 ? " " : "\n   ") << std::setw(3) << r.levels[static_cast<std::size_t>(v)];
            out << '\n';
        }
        if (r.regions)
            WriteRegions(out, r, options.format);
        if (profileWindow) {
            Columns heading(out);
            heading(8, "")(22, "offset")(16, "length")(12, "entropy");
            out << '\n';
        }
        break;
    }
    case Format::Csv:
        out << CsvField(r.name);
        for (const SummaryColumn& column : SummaryColumns(options.order))
            out << ',' << CsvField(text(column, FigureStyle::Cell));
        if (comparison)
            out << ',' << CsvField(options.reference->name);
        for (const SummaryColumn& column : ComparisonColumns)
            if (comparison)
                out << ',' << text(column, FigureStyle::Cell);
        for (const SummaryColumn& column : CorpusColumns)
            if (options.total)
                out << ',' << text(column, FigureStyle::Cell);
        for (std::size_t v = 0; options.counts && v < 256; ++v)
            out << ',' << r.counts[v];
        for (std::size_t v = 0; options.levels && v < 256; ++v)
            out << ',' << r.levels[v];
        out << '\n';
        if (r.regions)
            WriteRegions(out, r, options.format);
        break;
    case Format::Json: {
        // A name that is not UTF-8 is shown with U+FFFD in place of its bad
        // bytes, and kept whole in "file_bytes".
        nlohmann::ordered_json record = {{"file", r.name}};
        if (r.corpus)
            record = {{"file", nullptr}, {"total", true}, {"files", r.corpus->files}, {"failed", r.corpus->failed}};
        else if (!IsUtf8(r.name))
            record["file_bytes"] = Base64Text(r.name);
        for (const SummaryColumn& column : SummaryColumns(options.order))
            record[std::string(column.key)] = JsonValue(FigureOf(column.key).value(source));
        if (comparison) {
            // The reference's name as the file's: U+FFFD for bad bytes, kept whole beside it.
            record["reference"] = options.reference->name;
            if (!IsUtf8(options.reference->name))
                record["reference_bytes"] = Base64Text(options.reference->name);
            for (const ComparisonFigure& figure : ComparisonFigures())
                record[std::string(figure.key)] = JsonValue(RealFigure{figure.value(*comparison)});
        }
        if (options.counts)
            record["counts"] = r.counts;
        if (options.levels)
            record["levels"] = r.levels;
        if (r.range)
            record["range"] = {{"offset", r.range->offset}, {"length", r.range->length}};
        if (r.regions)
            record["regions"] = RegionsJson(*r.regions);
        std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        if (!profileWindow)
            return line + '\n';
        // The profile comes last, its entropies written one by one after this.
        line.pop_back();  // the record's closing brace
        out << line << ",\"profile\":{\"window\":" << *profileWindow << ",\"entropy\":[";
        break;
    }
    }
    return std::move(out).str();
}

void WriteProfileWindow(std::ostream& out, const std::string& name, const ProfileWindow& w, Format format, bool first)
{
    switch (format) {
    case Format::Text: {
        Columns row(out);
        row(8, "window")(22, std::to_string(w.offset))(16, std::to_string(w.length))(12, FormatFigure(w.entropy, EntropyDecimals));
        out << '\n';
        break;
    }
    case Format::Csv:
        // The file's windows, marked by "window" where the file's row has its size.
        out << CsvField(name) << ",window," << w.offset << ',' << w.length << ','
            << FormatFigure(w.entropy, EntropyDecimals) << '\n';
        break;
    case Format::Json:
    {
        // As the JSON library writes a number (its shortest form that reads
        // back the same, "0.0" for a whole one), without a value to build
        // for each of a profile's millions of windows.
        char number[64];
        const char* const end = nlohmann::detail::to_chars(number, number + sizeof number, w.entropy);
        out << (first ? "" : ",") << std::string_view(number, static_cast<std::size_t>(end - number));
        break;
    }
    }
}

std::string_view RecordTail(Format format, bool profiled)
{
    return format == Format::Json && profiled ? "]}}\n" : "";
}

void WriteRecord(std::ostream& out, const FileRecord& r, const ReportOptions& options)
{
    const std::optional<std::uint64_t> window = r.profile ? std::optional(r.profile->windowSize) : std::nullopt;
    out << RecordHead(r, options, window);
    for (std::size_t i = 0; r.profile && i < r.profile->windows.size(); ++i)
        WriteProfileWindow(out, r.name, r.profile->windows[i], options.format, i == 0);
    out << RecordTail(options.format, r.profile.has_value());
}
