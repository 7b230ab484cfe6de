/*
 * Turns the counts of one file into a record and prints records as aligned text, CSV rows or one
 * JSON object per line. MakeRecord derives the levels and statistics once, and the writers only
 * format what the record already holds. WriteHeader and WriteRecord must be given the same
 * options, since both decide from them which columns appear and in what order. The writers leave
 * the stream right-aligned, which Columns relies on for the next line.
 */
#include "Report.h"

#include "Texts.h"

#include <nlohmann/json.hpp>

#include <iomanip>

namespace {

// Text and CSV share these three helpers, so a figure reads the same in both; JSON takes the
// unrounded values through Number instead.
std::string Entropy(const ByteStatistics& s) { return FormatFigure(s.entropy, EntropyDecimals); }
std::string ChiSquare(const ByteStatistics& s) { return FormatFigure(s.chiSquare, ChiSquareDecimals); }
std::string PValue(const ByteStatistics& s) { return FormatFigure(s.pValue, PValueDecimals); }

// An absent figure becomes a JSON null, so its key is still present in the record.
nlohmann::ordered_json Number(std::optional<double> value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Right-aligned columns of the text format. Each is at least one blank from
// the one before it, however wide its figure: a figure wider than its column
// moves the rest of the line along instead of running into its neighbour.
class Columns {
public:
    explicit Columns(std::ostream& out) : out_(out) {}
    // Returns itself so that the cells of a row can be chained in one expression.
    Columns& operator()(int width, const std::string& text)
    {
        // The separating blank is taken out of the column's own width, so the columns still add
        // up: width 10 gives one blank and a field of 9. A figure of 12 characters there takes 13
        // places, and the rest of the line moves by 3.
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

// Widths of the summary's columns: size, entropy, chi-square, p-value, mean, distinct.
constexpr int SummaryWidths[] = {14, 10, 14, 9, 6, 9};
constexpr int VerdictWidth = 20;  // left-aligned, the longest verdict and a blank

}  // namespace

// Leaves `range` and `profile` empty; a caller that counted a range or took a profile sets them
// before the record is written.
FileRecord MakeRecord(std::string name, const ByteCounts& counts, ScaleMode scale)
{
    FileRecord record;
    record.name = std::move(name);
    record.counts = counts;
    ComputeLevels(counts, scale, record.levels);
    record.statistics = ComputeStatistics(counts);
    return record;
}

void WriteHeader(std::ostream& out, const ReportOptions& options)
{
    switch (options.format) {
    case Format::Text: {
        const char* const names[] = {"size", "entropy", "chi-square", "p-value", "mean", "distinct"};
        Columns columns(out);
        for (std::size_t i = 0; i < std::size(names); ++i)
            columns(SummaryWidths[i], names[i]);
        // std::left stays in force until it is changed, unlike std::setw, so std::right has to
        // follow or later columns would lose their alignment.
        out << "  " << std::left << std::setw(VerdictWidth) << "verdict" << std::right << "file\n";
        break;
    }
    case Format::Csv:
        out << "file,size,entropy,chi_square,p_value,mean_level,distinct,verdict";
        // With the option off, the condition fails at v = 0 and no column is added.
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

void WriteRecord(std::ostream& out, const FileRecord& r, const ReportOptions& options)
{
    const ByteStatistics& s = r.statistics;
    switch (options.format) {
    case Format::Text: {
        // The order must match SummaryWidths and the names in WriteHeader, as the three are paired
        // by index.
        const std::string figures[] = {std::to_string(s.total), Entropy(s), ChiSquare(s), PValue(s),
                                       MeanLevelText(r.levels), std::to_string(s.distinct)};
        Columns columns(out);
        for (std::size_t i = 0; i < std::size(figures); ++i)
            columns(SummaryWidths[i], figures[i]);
        // The name comes last because its length has no limit and nothing after it needs aligning.
        out << "  " << std::left << std::setw(VerdictWidth) << VerdictText(s.verdict) << std::right
            << EscapedText(r.name) << '\n';
        if (options.counts) {
            out << "  value  hex           count  percentage\n";
            for (int v = 0; v < 256; ++v) {
                const std::uint64_t count = r.counts[static_cast<std::size_t>(v)];
                // A new Columns for each row, since only a fresh one omits the blank before its
                // first cell. The widths 7, 5, 16 and 12 match the heading above.
                Columns row(out);
                row(7, std::to_string(v))(5, HexText(v))(16, std::to_string(count))(12, PercentText(count, s.total, 4));
                out << '\n';
            }
        }
        if (options.levels) {
            out << "  levels:";
            // Sixteen levels to a line: v = 0, 16, 32 and so on start a new one, so the first
            // break comes right after "levels:".
            for (int v = 0; v < 256; ++v)
                out << (v % 16 ? " " : "\n   ") << std::setw(3) << r.levels[static_cast<std::size_t>(v)];
            out << '\n';
        }
        if (r.profile) {
            Columns heading(out);
            heading(8, "")(22, "offset")(16, "length")(12, "entropy");
            out << '\n';
            for (const ProfileWindow& w : r.profile->windows) {
                Columns row(out);
                row(8, "window")(22, std::to_string(w.offset))(16, std::to_string(w.length))(12, FormatFigure(w.entropy, EntropyDecimals));
                out << '\n';
            }
        }
        break;
    }
    case Format::Csv:
        out << CsvField(r.name) << ',' << s.total << ',' << Entropy(s) << ',' << ChiSquare(s) << ','
            << PValue(s) << ',' << MeanLevel(r.levels) << ',' << s.distinct << ',' << VerdictText(s.verdict);
        for (std::size_t v = 0; options.counts && v < 256; ++v)
            out << ',' << r.counts[v];
        for (std::size_t v = 0; options.levels && v < 256; ++v)
            out << ',' << r.levels[v];
        out << '\n';
        // The file's windows, marked by "window" where the file's row has its size.
        for (std::size_t i = 0; r.profile && i < r.profile->windows.size(); ++i) {
            const ProfileWindow& w = r.profile->windows[i];
            // These rows have five fields whatever the header lists, so a reader must check the
            // second field before using the rest.
            out << CsvField(r.name) << ",window," << w.offset << ',' << w.length << ','
                << FormatFigure(w.entropy, EntropyDecimals) << '\n';
        }
        break;
    case Format::Json: {
        // A name that is not UTF-8 is shown with U+FFFD in place of its bad
        // bytes, and kept whole in "file_bytes".
        nlohmann::ordered_json record = {{"file", r.name}};
        if (!IsUtf8(r.name))
            record["file_bytes"] = Base64Text(r.name);
        record["size"] = s.total;
        record["entropy"] = Number(s.entropy);
        record["chi_square"] = Number(s.chiSquare);
        record["p_value"] = Number(s.pValue);
        record["mean_level"] = MeanLevel(r.levels);
        record["distinct"] = s.distinct;
        record["verdict"] = VerdictText(s.verdict);
        if (options.counts)
            record["counts"] = r.counts;
        if (options.levels)
            record["levels"] = r.levels;
        if (r.range)
            record["range"] = {{"offset", r.range->offset}, {"length", r.range->length}};
        if (r.profile) {
            // Only the entropies are listed, in window order; the offset and length of each window
            // are left out of the JSON.
            std::vector<double> entropies;
            entropies.reserve(r.profile->windows.size());
            for (const ProfileWindow& w : r.profile->windows)
                entropies.push_back(w.entropy);
            record["profile"] = {{"window", r.profile->windowSize}, {"entropy", std::move(entropies)}};
        }
        // An indent of -1 keeps the object on one line, as JSON Lines needs. Without the replace
        // handler, dump would throw on a name that is not UTF-8.
        out << record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        break;
    }
    }
}
