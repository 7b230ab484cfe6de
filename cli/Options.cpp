/*
 * Turns the command line into one Options value, or into an exit status where the run ends at
 * once. CLI11 binds plain flags and strings directly to their variables, while byte counts, ranges
 * and job numbers arrive as text and go through the small parsers here once parsing is over. Those
 * parsers, the reference loader and the checks between options report mistakes by throwing CLI11's
 * own errors, so a single handler prints them and returns 2. Settings held in locals, such as
 * format and scale, are copied into the result only after everything has been accepted.
 */
#include "Options.h"

#include "Reference.h"
#include "System.h"
#include "Texts.h"
#include "Wildcards.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>
#include <thread>

namespace {

// What an error adds: the whole list of options is too long to take in there.
constexpr char Usage[] = "usage: orvandel-cli [OPTION]... FILE...\nTry 'orvandel-cli --help' for the options.";
constexpr unsigned MaxJobs = 1024;

// A number of bytes as given: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> ParseBytes(std::string_view text)
{
    // The prefix counts only when something follows it: 0x10 gives 16, while a bare 0x stays
    // decimal, stops at the x and is refused. A leading zero does not mean octal, so 010 is 10.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up: 512k stops at the k and is refused. A value past 64 bits
    // comes back from from_chars as an error, so it is refused too and never wraps round.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// --range's value: OFFSET:LENGTH.
ByteRange ParseRange(const std::string& text)
{
    // Without a colon both halves are left empty and the range is refused. Only the first colon
    // splits: 0x200:16 gives offset 512 and length 16, but 1:2:3 leaves 2:3 as the length, which
    // ParseBytes refuses. A length of 0 passes here, unlike a window of 0.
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

// -j's value: a whole number from 1 to MaxJobs.
unsigned ParseJobs(const std::string& text)
{
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    // Empty text, a sign or a leading space already makes from_chars fail for an unsigned number.
    // Hexadecimal is not taken here: 0x4 reads as 0 and stops at the x.
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > MaxJobs)
        throw CLI::ValidationError("-j", "takes a whole number from 1 to " + std::to_string(MaxJobs));
    return jobs;
}

// --reference's spectrum, read before any file: one that cannot be read
// ends the run like any other mistake on the command line.
ReferenceSpectrum ReferenceOf(const std::string& name)
{
    if (name.empty() || name == "-")
        throw CLI::ValidationError("--reference", "takes a file name; standard input is for the files");
    try {
        return LoadReference(name);
    } catch (const std::runtime_error& error) {  // EFOpenError, EReadError
        // Rethrown as a CLI11 error because the handler in ParseOptions catches only those; the
        // loader's own exception would pass it by.
        throw CLI::ValidationError("--reference", WithFullStop(error.what()));
    }
}

}  // namespace

// Gives the options to run with, or the exit status to end with: CLI11's own for --help and
// --version, 2 for a command line that is refused. CLI11 keeps references to the variables bound
// below, so they must live until parse returns.
std::variant<Options, int> ParseOptions(int argc, const char* const* argv)
{
    CLI::App app("Shows how often each byte value occurs in files, with entropy, chi-square and a verdict.",
                 "orvandel-cli");
    app.set_version_flag("--version", "orvandel-cli " ORVANDEL_VERSION);
    app.footer("The formats, the figures, the verdict rules and the exit statuses: man orvandel-cli");
    // Options are -x and --xxx on every system: on Windows, /data/a.bin is a
    // file, not a switch.
    app.allow_windows_style_options(false);
    Options options;
    std::string format = "text";
    bool logarithmic = false;
    // Kept as text so that ParseJobs sets the rules and words the message, not CLI11's number
    // conversion.
    std::string jobsText;
    app.add_option("--format", format, "text, csv or json (JSON Lines)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    app.add_flag("--log", logarithmic, "mean level and levels on the log10 scale");
    app.add_flag("--counts", options.report.counts, "add the 256 counts to each record");
    app.add_flag("--levels", options.report.levels, "add the 256 plot levels to each record");
#ifdef ORVANDEL_PNG
    app.add_option("--png", options.png, "write the plot of the (single) file as a PNG image")->type_name("PATH");
#else
    // Still registered without libpng, so that giving it is answered with the reason further down
    // and not as an unknown option.
    app.add_option("--png", options.png, "not available in this build (no libpng to write the plot)")->type_name("PATH");
#endif
    std::string profileText, rangeText;
    app.add_option("--profile", profileText, "add the entropy of each window of W bytes (W: decimal or 0x hex)")
        ->type_name("W");
    app.add_flag("--regions", options.reading.regions,
                 "add the regions where each file changes, each with its entropy, p-value and verdict");
    app.add_flag("--order", options.report.order,
                 "add the figures of the bytes' order: serial correlation and Monte Carlo pi");
    app.add_option("--range", rangeText, "count only LENGTH bytes from OFFSET of each file (decimal or 0x hex)")
        ->type_name("OFFSET:LENGTH");
    app.add_option("-j,--jobs", jobsText, "files tallied at once (default: the number of cores)")
        ->type_name("N");
    app.add_flag("-r,--recursive", options.inputs.recursive,
                 "analyse the files in the folders named, and in their folders");
    app.add_flag("--follow", options.inputs.follow, "with -r, follow symbolic links to folders too");
    std::string list;
    app.add_option("--files-from", list, "analyse the files named in LIST too, one a line; - is standard input")
        ->type_name("LIST");
    bool nulls = false;
    app.add_flag("-0,--null", nulls, "the names in LIST are separated by NUL bytes, as find -print0 writes them");
    bool noProgress = false;
    app.add_flag("--no-progress", noProgress, "no progress line on a terminal");
    app.add_flag("--total", options.report.total, "add a record for all files together");
    // CLI11 looks up an excluded option by name at this point, so the options named must be
    // registered earlier. The exclusion works both ways, whichever option comes first on the
    // command line.
    app.add_flag("--total-only", options.totalOnly, "write that record alone")
        ->excludes("--profile")->excludes("--regions")->excludes("--order");
    const auto merge = app.add_flag("--merge", options.merge,
                                    "add up the records of earlier runs (--format json --counts) in each FILE");
    // These names must be registered above as well: an unknown one throws here, outside the try
    // block, and would end every run, even --help.
    merge->excludes("--png")->excludes("--profile")->excludes("--regions")->excludes("--range")->excludes("--recursive")->excludes("--files-from");
    merge->excludes("--order");
    std::string reference;
    app.add_option("--reference", reference,
                   "compare each file with FILE, or with the counts of the record it holds (--format json --counts)")
        ->type_name("FILE");
    // Not marked as required, since --files-from can supply the names instead; the check after
    // parsing decides.
    app.add_option("FILE", options.files, "files (with -r, folders; with --merge, records) to analyse; - is standard input")
        ->type_name("PATH");
    // The default, which stays unless -j is given.
    options.jobs = AvailableProcessors();
    try {
        app.parse(argc, argv);
        // Done before the checks below, so that they count the names as expanded.
        options.files = ExpandWildcards(options.files);
#ifndef ORVANDEL_PNG
        if (app.count("--png"))
            throw CLI::ValidationError("--png", "not available in this build, which has no libpng to write the plot");
#endif
        // The count tells an option given with an empty value from one not given, which the string
        // alone cannot.
        if (app.count("--png") && options.png.empty())
            throw CLI::ValidationError("--png", "needs a file name");
        if (!options.png.empty() && options.files.size() != 1)
            throw CLI::ValidationError("--png", "takes exactly one FILE");
        // One FILE passes the check above, but a folder or a list could still bring in more files
        // than one image can show.
        if (!options.png.empty() && (options.inputs.recursive || app.count("--files-from")))
            throw CLI::ValidationError("--png", "takes exactly one FILE, not -r or --files-from");
        if (options.files.empty() && !app.count("--files-from"))
            throw CLI::RequiredError("FILE");
        // The list's own use of standard input adds one to the count: both "- -" and "--files-from
        // - -" come to 2 and are refused.
        if (std::count(options.files.begin(), options.files.end(), "-") + (app.count("--files-from") && list == "-") > 1)
            throw CLI::ValidationError("FILE", "standard input can be read once");
        if (app.count("--follow") && !options.inputs.recursive)
            throw CLI::ValidationError("--follow", "goes with -r");
        if (app.count("--null") && !app.count("--files-from"))
            throw CLI::ValidationError("-0", "goes with --files-from");
        if (app.count("--files-from")) {
            if (list.empty())
                throw CLI::ValidationError("--files-from", "needs a file name");
            options.inputs.list = list;
        }
        // Parsed only when given, here and for the window and the range: the text is empty
        // otherwise, and the parsers refuse empty text.
        if (app.count("--jobs"))
            options.jobs = ParseJobs(jobsText);
        if (app.count("--profile"))
            options.reading.profileWindow = ParseWindow(profileText);
        if (app.count("--range"))
            options.reading.range = ParseRange(rangeText);
        // Last, so that no file is read for a command line that is refused anyway.
        if (app.count("--reference"))
            options.report.reference = ReferenceOf(reference);
    } catch (const CLI::Success& e) {  // --help and --version
        // CLI11 derives Success from ParseError, so this handler must stay ahead of the next,
        // which would report --help as a mistake and return 2.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message may quote an argument: never raw to the terminal.
        std::cerr << "orvandel-cli: " << EscapedText(e.what()) << '\n' << Usage << '\n';
        return 2;
    }
    // A merge writes what --total would have written over the same files.
    options.report.total = options.report.total || options.totalOnly || options.merge;
    // The check on --format lets only three names through, so what is neither csv nor json is
    // text.
    options.report.format = format == "csv" ? Format::Csv : format == "json" ? Format::Json : Format::Text;
    options.report.scale = logarithmic ? ScaleMode::Logarithmic : ScaleMode::Linear;
    options.inputs.separator = nulls ? '\0' : '\n';
    options.progress = !noProgress;
    return options;
}
