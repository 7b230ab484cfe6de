// orvandel-cli: the byte spectrum figures of many files, for scripts and
// machines without a display. Same analysis core as the window.
#include "ByteTally.h"
#include "Report.h"
#include "SpectrumPlot.h"
#include "TallyPool.h"

#include <CLI/CLI.hpp>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <iostream>
#include <span>
#include <thread>
#include <vector>

namespace {

constexpr char Usage[] = "usage: orvandel-cli [--format text|csv|json] [--log] [--counts] [--levels] "
                         "[--png PATH] [-j N] FILE...";

// "-" is standard input, read through its descriptor's name and in one piece.
TallyInput Input(const std::string& name)
{
    if (name != "-")
        return {name, {}};
    return {"/dev/stdin", [](std::span<unsigned char> buffer, TallyControl* control) {
                ByteCounts counts{};
                TallyRange("/dev/stdin", 0, ToTheEnd, counts, buffer, control);
                return counts;
            }};
}

bool WritePlot(const std::string& path, const Levels& levels)
{
    const QImage raster = RenderPlot(levels);
    QSaveFile file(QString::fromLocal8Bit(path.c_str()));
    if (file.open(QIODevice::WriteOnly) && raster.save(&file, "PNG") && file.commit())
        return true;
    std::cerr << "Cannot write file \"" << path << "\". " << file.errorString().toStdString() << ".\n";
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app("Shows how often each byte value occurs in files, with entropy, chi-square and a verdict.",
                 "orvandel-cli");
    app.set_version_flag("--version", ORVANDEL_VERSION);
    ReportOptions options;
    std::string format = "text";
    bool logarithmic = false;
    std::string png;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> files;
    app.add_option("--format", format, "text, csv or json (JSON Lines)")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    app.add_flag("--log", logarithmic, "mean level and levels on the log10 scale");
    app.add_flag("--counts", options.counts, "add the 256 counts to each record");
    app.add_flag("--levels", options.levels, "add the 256 plot levels to each record");
    app.add_option("--png", png, "write the plot of the (single) file as a PNG image");
    app.add_option("-j,--jobs", jobs, "files tallied at once (default: the number of cores)")
        ->check(CLI::PositiveNumber);
    app.add_option("FILE", files, "files to analyse; - is standard input")->required();
    try {
        app.parse(argc, argv);
        if (!png.empty() && files.size() != 1)
            throw CLI::ValidationError("--png", "takes exactly one FILE");
        if (std::count(files.begin(), files.end(), "-") > 1)
            throw CLI::ValidationError("FILE", "standard input can be read once");
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "orvandel-cli: " << e.what() << '\n' << Usage << '\n';
        return 2;
    }
    options.format = format == "csv" ? Format::Csv : format == "json" ? Format::Json : Format::Text;
    options.scale = logarithmic ? ScaleMode::Logarithmic : ScaleMode::Linear;

    // Files, and the ranges of big files, share the threads; the output follows the arguments' order.
    std::vector<TallyInput> inputs;
    for (const std::string& name : files)
        inputs.push_back(Input(name));
    TallyPoolOptions pool;
    pool.jobs = jobs;
    int status = 0;
    WriteHeader(std::cout, options);
    TallyInOrder(inputs, pool, [&](std::size_t i, TallyOutcome outcome) {
        if (!outcome.counts) {
            std::cout.flush();
            std::cerr << WithFullStop(outcome.error) << '\n';
            status = 1;
            return;
        }
        const FileRecord record = MakeRecord(files[i], *outcome.counts, options.scale);
        WriteRecord(std::cout, record, options);
        if (!png.empty() && !WritePlot(png, record.levels))
            status = 1;
    });
    return status;
}
