// orvandel-cli: the byte spectrum figures of many files, for scripts and
// machines without a display. Same analysis core as the window.
#include "Arguments.h"
#include "ByteTally.h"
#include "EntropyProfile.h"
#include "OutputFile.h"
#include "Report.h"
#include "StandardStreams.h"
#include "TallyPool.h"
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
#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string_view>
#include <sstream>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifdef ORVANDEL_PNG
constexpr char Usage[] = "usage: orvandel-cli [--format text|csv|json] [--log] [--counts] [--levels] "
                         "[--profile W] [--range OFFSET:LENGTH] [--png PATH] [-j N] FILE...";
#else
constexpr char Usage[] = "usage: orvandel-cli [--format text|csv|json] [--log] [--counts] [--levels] [--profile W] [--range OFFSET:LENGTH] [-j N] FILE...";
#endif
constexpr unsigned MaxJobs = 1024;
constexpr char StandardInputName[] = "standard input";

// What a run counts of each file: all of it or a range, and its profile.
struct Reading {
    std::optional<ByteRange> range;
    std::optional<std::uint64_t> profileWindow;
};

// What the pool tallies for the argument `name`: "-" is standard input, read
// as it is from where it stands, never reopened by a name. A range or a
// profile reads the file in one piece, the profile in the same pass as the
// counts, into `profile`.
TallyInput Input(const std::string& name, const ClosedStreams& closed, const Reading& reading,
                 std::optional<EntropyProfile>& profile)
{
    if (name != "-" && !reading.range && !reading.profileWindow)
        return {PathOf(name), {}};
    return {name, [name, closed, reading, &profile](std::span<unsigned char> buffer, TallyControl* control) {
                std::optional<EntropyProfiler> profiler;
                if (reading.profileWindow) {
                    profile.emplace();
                    profile->windowSize = *reading.profileWindow;
                    profiler.emplace(*reading.profileWindow,
                                     [&profile](const ProfileWindow& w) { profile->windows.push_back(w); },
                                     reading.range ? reading.range->offset : 0);
                }
                ByteCounts counts{};
                if (name != "-")
                    TallyRange(PathOf(name), reading.range ? reading.range->offset : 0,
                               reading.range ? reading.range->length : ToTheEnd, counts, buffer, control,
                               profiler ? &*profiler : nullptr);
                else if (closed.input)
                    throw EReadError(ErrorText("read", StandardInputName, "It is closed"));
                else if (reading.range)
                    throw EReadError(ErrorText("count a range of", StandardInputName, "It is not a regular file"));
                else
                    TallyOpenFile(StandardInput(), StandardInputName, counts, control, profiler ? &*profiler : nullptr);
                return counts;
            }};
}

// A number of bytes as given: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> ParseBytes(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// --range's value: OFFSET:LENGTH.
ByteRange ParseRange(const std::string& text)
{
    const std::size_t colon = text.find(':');
    const auto offset = colon == std::string::npos ? std::nullopt : ParseBytes(std::string_view(text).substr(0, colon));
    const auto length = colon == std::string::npos ? std::nullopt : ParseBytes(std::string_view(text).substr(colon + 1));
    if (!offset || !length)
        throw CLI::ValidationError("--range", "takes OFFSET:LENGTH, each a whole number (decimal, or hexadecimal after 0x)");
    return {*offset, *length};
}

// --profile's value: a window of at least one byte.
std::uint64_t ParseWindow(const std::string& text)
{
    const std::optional<std::uint64_t> window = ParseBytes(text);
    if (!window || *window == 0)
        throw CLI::ValidationError("--profile", "takes a window size of at least 1 byte");
    return *window;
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

// Whether `path` is the file the report goes to: the plot would take its place.
bool IsStandardOutput(const std::filesystem::path& path, const ClosedStreams& closed)
{
#ifdef _WIN32
    (void)path, (void)closed;
    return false;
#else
    const std::optional<FileIdentity> output = closed.output ? std::nullopt : IdentityOf(NativeFile{STDOUT_FILENO});
    return output && IdentityOf(path) == output;
#endif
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
#ifdef SIGXFSZ
    // A file size limit makes a write fail with EFBIG, reported like any
    // other, instead of ending the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const Arguments arguments(argc, argv);
    CLI::App app("Shows how often each byte value occurs in files, with entropy, chi-square and a verdict.",
                 "orvandel-cli");
    app.set_version_flag("--version", ORVANDEL_VERSION);
    app.footer("The formats, the figures, the verdict rules and the exit statuses: man orvandel-cli");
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
    std::string profileText, rangeText;
    app.add_option("--profile", profileText, "add the entropy of each window of W bytes (W: decimal or 0x hex)")
        ->type_name("W");
    app.add_option("--range", rangeText, "count only LENGTH bytes from OFFSET of each file (decimal or 0x hex)")
        ->type_name("OFFSET:LENGTH");
    app.add_option("-j,--jobs", jobsText, "files tallied at once (default: the number of cores)");
    app.add_option("FILE", files, "files to analyse; - is standard input")->required();
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    Reading reading;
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
        if (app.count("--profile"))
            reading.profileWindow = ParseWindow(profileText);
        if (app.count("--range"))
            reading.range = ParseRange(rangeText);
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

    // Files, and the ranges of big files, share the threads; the output
    // follows the arguments' order.
    std::vector<TallyInput> inputs;
    std::vector<std::optional<EntropyProfile>> profiles(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        inputs.push_back(Input(files[i], closed, reading, profiles[i]));
    TallyPoolOptions pool;
    pool.jobs = jobs;

    int status = 0;
    std::ostringstream header;
    WriteHeader(header, options);
    if (const std::error_code error = WriteOutput(header.view()))
        return WriteError(error);
    std::error_code outputError;
    TallyInOrder(inputs, pool, [&](std::size_t i, TallyOutcome outcome) {
        if (!outcome.counts) {
            std::cerr << WithFullStop(outcome.error) << '\n';
            status = 1;
            return true;
        }
        // On Windows the name as UTF-8, where the argument may hold a lone surrogate.
        FileRecord record =
            MakeRecord(files[i] != "-" ? PathText(PathOf(files[i])) : files[i], *outcome.counts, options.scale);
        if (reading.range)
            record.range = ByteRange{reading.range->offset, record.statistics.total};
        record.profile = std::move(profiles[i]);
        std::ostringstream text;
        WriteRecord(text, record, options);
        // Nobody reads the rest: the run stops, and the tallies under way with it.
        if ((outputError = WriteOutput(text.view())))
            return false;
        if (!png.empty() && IsStandardOutput(PathOf(png), closed)) {
            std::cerr << WithFullStop(FileErrorText("write", PathOf(png), "The report goes to it")) << '\n';
            status = 1;
        } else if (!png.empty() && !WritePlot(png, record.levels, InputIdentity(files[i], closed))) {
            status = 1;
        }
        return true;
    });
    if (outputError)
        return WriteError(outputError);
    if (const std::error_code error = CloseOutput())
        return WriteError(error);
    return status;
}
