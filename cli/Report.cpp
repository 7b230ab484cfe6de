#include "Report.h"

#include <nlohmann/json.hpp>

#include <iomanip>

namespace {

std::string Entropy(const ByteStatistics& s) { return FormatFigure(s.entropy, EntropyDecimals); }
std::string ChiSquare(const ByteStatistics& s) { return FormatFigure(s.chiSquare, ChiSquareDecimals); }
std::string PValue(const ByteStatistics& s) { return FormatFigure(s.pValue, PValueDecimals); }

nlohmann::ordered_json Number(std::optional<double> value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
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

void WriteHeader(std::ostream& out, const ReportOptions& options)
{
    switch (options.format) {
    case Format::Text:
        out << std::setw(14) << "size" << std::setw(10) << "entropy" << std::setw(14) << "chi-square"
            << std::setw(9) << "p-value" << std::setw(6) << "mean" << std::setw(9) << "distinct"
            << "  " << std::left << std::setw(20) << "verdict" << std::right << "file\n";
        break;
    case Format::Csv:
        out << "file,size,entropy,chi_square,p_value,mean_level,distinct,verdict";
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
    const std::string mean = MeanLevelText(r.levels);
    switch (options.format) {
    case Format::Text:
        out << std::setw(14) << s.total << std::setw(10) << Entropy(s) << std::setw(14) << ChiSquare(s)
            << std::setw(9) << PValue(s) << std::setw(6) << mean << std::setw(9) << s.distinct << "  "
            << std::left << std::setw(20) << VerdictText(s.verdict) << std::right << r.name << '\n';
        if (options.counts) {
            out << "  value  hex           count  percentage\n";
            for (int v = 0; v < 256; ++v)
                out << std::setw(7) << v << std::setw(5) << HexText(v) << std::setw(16)
                    << r.counts[static_cast<std::size_t>(v)] << std::setw(12)
                    << PercentText(r.counts[static_cast<std::size_t>(v)], s.total, 4) << '\n';
        }
        if (options.levels) {
            out << "  levels:";
            for (int v = 0; v < 256; ++v)
                out << (v % 16 ? " " : "\n   ") << std::setw(3) << r.levels[static_cast<std::size_t>(v)];
            out << '\n';
        }
        break;
    case Format::Csv:
        out << CsvField(r.name) << ',' << s.total << ',' << Entropy(s) << ',' << ChiSquare(s) << ','
            << PValue(s) << ',' << mean << ',' << s.distinct << ',' << VerdictText(s.verdict);
        for (std::size_t v = 0; options.counts && v < 256; ++v)
            out << ',' << r.counts[v];
        for (std::size_t v = 0; options.levels && v < 256; ++v)
            out << ',' << r.levels[v];
        out << '\n';
        break;
    case Format::Json: {
        nlohmann::ordered_json record = {
            {"file", r.name},
            {"size", s.total},
            {"entropy", Number(s.entropy)},
            {"chi_square", Number(s.chiSquare)},
            {"p_value", Number(s.pValue)},
            {"mean_level", mean},
            {"distinct", s.distinct},
            {"verdict", VerdictText(s.verdict)},
        };
        if (options.counts)
            record["counts"] = r.counts;
        if (options.levels)
            record["levels"] = r.levels;
        // Names are the file system's bytes, not always UTF-8.
        out << record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        break;
    }
    }
}
