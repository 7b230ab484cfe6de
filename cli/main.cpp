// orvandel-cli: the byte spectrum figures of many files, for scripts and
// machines without a display. Same analysis core as the window.
#include "Arguments.h"
#include "ByteTally.h"
#include "OrderedPool.h"
#include "OutputFile.h"
#include "Report.h"
#include "StandardStreams.h"
#include "TallyControl.h"
#include "Texts.h"

#include <CLI/CLI.hpp>

#ifdef ORVANDEL_PNG
#include "SpectrumPlot.h"

#include <QBuffer>
#include <QImage>
#endif

#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

#ifdef ORVANDEL_PNG
constexpr char Usage[] = "usage: orvandel-cli [--format text|csv|json] [--log] [--counts] [--levels] "
                         "[--png PATH] [-j N] FILE...";
#else
constexpr char Usage[] = "usage: orvandel-cli [--format text|csv|json] [--log] [--counts] [--levels] [-j N] FILE...";
#endif
constexpr unsigned MaxJobs = 1024;
constexpr char StandardInputName[] = "standard input";

struct Outcome {
    std::optional<FileRecord> record;
    std::string error;  // when there is no record; empty when the tally was cancelled
};

Outcome Analyse(const std::string& name, ScaleMode scale, TallyControl& control, const ClosedStreams& closed)
{
    try {
        ByteCounts counts{};
        bool whole;
        if (name != "-")
            whole = TallyFile(PathOf(name), counts, &control);
        else if (closed.input)
            return {std::nullopt, WithFullStop(ErrorText("read", StandardInputName, "It is closed"))};
        else
            whole = TallyOpenFile(StandardInput(), StandardInputName, counts, &control);
        if (!whole)
            return {};
        // On Windows the name as UTF-8, where the argument may hold a lone surrogate.
        return {MakeRecord(name != "-" ? PathText(PathOf(name)) : name, counts, scale), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, WithFullStop(error.what())};
    }
}

// The analysed file, so that the plot is never written over it.
std::vector<FileIdentity> InputIdentity(const std::string& name, const ClosedStreams& closed)
{
    std::optional<FileIdentity> identity;
    if (name != "-")
        identity = IdentityOf(PathOf(name));
    else if (!closed.input)
        identity = IdentityOf(StandardInput());
    return identity ? std::vector<FileIdentity>{*identity} : std::vector<FileIdentity>{};
}

#ifdef ORVANDEL_PNG
bool WritePlot(const std::string& name, const Levels& levels, const std::vector<FileIdentity>& inputs)
{
    const std::filesystem::path path = PathOf(name);
    QByteArray png;
    QBuffer buffer(&png);
    try {
        if (!buffer.open(QIODevice::WriteOnly) || !RenderPlot(levels).save(&buffer, "PNG"))
            throw EWriteError(FileErrorText("write", path, "The image cannot be encoded as PNG"));
        SaveFile(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), inputs);
        return true;
    } catch (const EWriteError& error) {
        std::cerr << WithFullStop(error.what()) << '\n';
        return false;
    }
}
#else
// Never called: with no Qt to draw with, --png is refused among the options.
bool WritePlot(const std::string&, const Levels&, const std::vector<FileIdentity>&)
{
    return false;
}
#endif

// -j's value: a whole number from 1 to MaxJobs.
unsigned ParseJobs(const std::string& text)
{
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > MaxJobs)
        throw CLI::ValidationError("-j", "takes a whole number from 1 to " + std::to_string(MaxJobs));
    return jobs;
}

int WriteError(std::error_code error)
{
    std::cerr << "orvandel-cli: write error: " << ReasonText(error) << '\n';
    return 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    const ClosedStreams closed = HoldStandardStreams();  // before anything opens a file
    const Arguments arguments(argc, argv);
    CLI::App app("Shows how often each byte value occurs in files, with entropy, chi-square and a verdict.",
                 "orvandel-cli");
    app.set_version_flag("--version", ORVANDEL_VERSION);
    ReportOptions options;
    std::string format = "text";
    bool logarithmic = false;
    std::string png;
    std::string jobsText;
    std::vector<std::string> files;
    app.add_option("--format", format, "text, csv or json (JSON Lines)")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    app.add_flag("--log", logarithmic, "mean level and levels on the log10 scale");
    app.add_flag("--counts", options.counts, "add the 256 counts to each record");
    app.add_flag("--levels", options.levels, "add the 256 plot levels to each record");
#ifdef ORVANDEL_PNG
    app.add_option("--png", png, "write the plot of the (single) file as a PNG image");
#else
    app.add_option("--png", png, "not available in this build (no Qt to draw the plot)");
#endif
    app.add_option("-j,--jobs", jobsText, "files tallied at once (default: the number of cores)");
    app.add_option("FILE", files, "files to analyse; - is standard input")->required();
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    try {
        app.parse(arguments.Count(), arguments.Values());
#ifndef ORVANDEL_PNG
        if (app.count("--png"))
            throw CLI::ValidationError("--png", "not available in this build, which has no Qt to draw the plot");
#endif
        if (app.count("--png") && png.empty())
            throw CLI::ValidationError("--png", "needs a file name");
        if (!png.empty() && files.size() != 1)
            throw CLI::ValidationError("--png", "takes exactly one FILE");
        if (std::count(files.begin(), files.end(), "-") > 1)
            throw CLI::ValidationError("FILE", "standard input can be read once");
        if (app.count("--jobs"))
            jobs = ParseJobs(jobsText);
    } catch (const CLI::CallForHelp& e) {
        const int status = app.exit(e);
        return std::cout.flush() ? status : WriteError({errno, std::generic_category()});
    } catch (const CLI::CallForVersion& e) {
        const int status = app.exit(e);
        return std::cout.flush() ? status : WriteError({errno, std::generic_category()});
    } catch (const CLI::ParseError& e) {
        // The message may quote an argument: never raw to the terminal.
        std::cerr << "orvandel-cli: " << EscapedText(e.what()) << '\n' << Usage << '\n';
        return 2;
    }
    options.format = format == "csv" ? Format::Csv : format == "json" ? Format::Json : Format::Text;
    options.scale = logarithmic ? ScaleMode::Logarithmic : ScaleMode::Linear;

    std::optional<TallyControl> control;  // stops every tally at once when the output is gone
    try {
        control.emplace();
    } catch (const std::system_error& error) {
        std::cerr << "orvandel-cli: " << ReasonText(error.code()) << '\n';
        return 1;
    }
    OrderedPool<Outcome> pool(files.size(), jobs, [&](std::size_t i) {
        return Analyse(files[i], options.scale, *control, closed);
    });
    const auto stop = [&](std::error_code error) {
        pool.Stop();
        control->Cancel();
        return WriteError(error);
    };

    int status = 0;
    std::ostringstream header;
    WriteHeader(header, options);
    if (const std::error_code error = WriteOutput(header.view()))
        return stop(error);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Outcome outcome = pool.Take(i);
        if (!outcome.record) {
            std::cerr << outcome.error << '\n';
            status = 1;
            continue;
        }
        std::ostringstream record;
        WriteRecord(record, *outcome.record, options);
        if (const std::error_code error = WriteOutput(record.view()))
            return stop(error);
        if (!png.empty() && !WritePlot(png, outcome.record->levels, InputIdentity(files[i], closed)))
            status = 1;
    }
    if (const std::error_code error = CloseOutput())
        return WriteError(error);
    return status;
}
