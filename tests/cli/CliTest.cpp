#include "Compare.h"
#include "EntropyProfile.h"
#include "Figures.h"
#include "Levels.h"
#include "Regions.h"
#include "OrderFigures.h"
#include "QtPrinters.h"
#include "SpectrumPlot.h"
#include "Statistics.h"
#include "TallyPool.h"

#include "RecordReader.h"
#include "Report.h"
#include "Texts.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a finished child left behind. A `status` of -1 means that it ended by a signal, which no
// exit code from 0 to 255 can be mistaken for.
struct CliRun {
    int status;
    QString out, err;
    // Standard output byte for byte. `out` is the same bytes decoded as UTF-8, where a byte such
    // as 0xFF is replaced, so tests of odd names or of exact output compare this one.
    QByteArray rawOut;
};

// The tests fill this by position, as in `{{}, {}, "/dev/full"}`, so the order of the three fields
// is part of how it is used: a field put in between would shift the values of those calls.
struct RunOptions {
    // Sent to the child's standard input, which is then closed. Left empty, the child finds the
    // end of input at once, so a program that reads it by mistake does not hang.
    QByteArray input;
    std::function<void()> inChild;  // runs in the child just before the program starts
    QString outputFile;             // standard output there instead of a pipe
};

// Starts the program, feeds it, waits for its end and collects what it wrote. The wait is bounded,
// and a child that passes the bound fails the calling test but still gives a CliRun, so the
// caller's own checks run on whatever output there was.
CliRun Launch(const QString& program, const QStringList& arguments, const RunOptions& options = {})
{
    QProcess cli;
    // A process group of its own, ended whole if it hangs: a program that a
    // script started would otherwise outlive the script, waiting for ever.
    cli.setChildProcessModifier([&options] {
        ::setpgid(0, 0);
        // QProcess runs the modifier after it has connected the child's standard streams, so a
        // hook that closes or replaces descriptor 0 or 1 acts on the pipes set up here. It runs in
        // the child, so limits and descriptors that it changes leave the test process as it was.
        if (options.inChild)
            options.inChild();
    });
    // With the output sent to a file, `out` and `rawOut` come back empty and the test must read
    // the file itself.
    if (!options.outputFile.isEmpty())
        cli.setStandardOutputFile(options.outputFile);
    cli.start(program, arguments);
    // QProcess buffers this and sends it while waitForFinished runs, so an input larger than a
    // pipe holds does not block here. Closing the channel next takes effect after the buffered
    // bytes have gone, and the child then sees the end of its input.
    cli.write(options.input);
    cli.closeWriteChannel();
    const bool finished = cli.waitForFinished(50000);
    // The arguments are cut to 300 characters in the message, since some tests pass a whole script
    // and dozens of paths.
    EXPECT_TRUE(finished) << "still running after 50 seconds: " << arguments.join(' ').left(300).toStdString();
    // A negative number signals the process group that setpgid made, so what a script started ends
    // with it. The check for a positive id matters: it is 0 for a child that never started, and
    // kill with 0 would hit the test's own group.
    if (!finished && cli.processId() > 0) {
        ::kill(-static_cast<pid_t>(cli.processId()), SIGKILL);
        // Collects the killed child, so that its exit status is known and its remaining output can
        // be read below.
        cli.waitForFinished();
    }
    const QByteArray out = cli.readAllStandardOutput();
    // exitCode means something only after a normal exit, hence the -1 for a crash or a kill. A
    // script that itself reports a killed program gives 128 plus the signal instead, as 143 for
    // SIGTERM, because bash exits normally.
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, QString::fromUtf8(out),
            QString::fromUtf8(cli.readAllStandardError()), out};
}

CliRun Cli(const QStringList& arguments, const QByteArray& input = {})
{
    // The empty hook and file name leave the child's streams on QProcess's pipes.
    return Launch(ORVANDEL_CLI, arguments, {input, {}, {}});
}

// Runs a bash script with the program as $0: for what QProcess cannot set up
// (ignored signals, limits, names that are not UTF-8 given as $'\xff').
CliRun Bash(const QString& script, const QStringList& arguments = {})
{
    // After `-c script`, bash takes the next word as $0 and the rest as $1, $2 and so on. The
    // scripts can therefore quote "$0" and "$@", and paths with blanks or commas reach the program
    // as one argument each.
    return Launch("bash", QStringList{"-c", script, ORVANDEL_CLI} + arguments);
}

// The expected tally, made by the simplest loop there is and so independent of how the program
// splits its reading among threads and ranges.
ByteCounts CountsOf(const std::string& bytes)
{
    // The braces set the 256 counters to zero; without them the array would start with whatever
    // was in memory.
    ByteCounts counts{};
    // Read as unsigned char because plain char can be signed: 0xFF would then be -1 and index
    // before the array, where here it is 255.
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

// The fixture for tests that need files. Each test gets a folder of its own, so file names can
// repeat from test to test.
class CliTest : public ::testing::Test {
protected:
    // Returns the full path, ready to be an argument. Opening for writing truncates, so a second
    // call with the same name replaces the file, which the merge test uses to write "part.jsonl"
    // anew for each case. The QFile closes on return, before a child reads the file.
    QString Write(const QString& name, const std::string& bytes)
    {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return file.fileName();
    }

    // A file whose name is `name`'s bytes, not necessarily UTF-8.
    std::string WriteBytesNamed(const std::string& name, const std::string& bytes)
    {
        // The path is joined as bytes, since a QString cannot carry a byte such as 0xFF unchanged.
        // `name` may hold a subfolder, as in "tree/a/x", but that folder must exist already.
        const std::string path = dir_.path().toStdString() + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // QTemporaryDir leaves a name that is not text in the locale's encoding,
    // and the folder with it: the folder goes by its bytes.
    void TearDown() override { std::filesystem::remove_all(QFile::encodeName(dir_.path()).toStdString()); }

    // Its own removal at destruction comes after TearDown, which has by then taken the folder
    // away.
    QTemporaryDir dir_;
};

struct Fixture {
    const char* name;
    std::string bytes;
};

// Contents that reach the special cases of the figures: no bytes at all, where there is no
// entropy, a single value, plain text, all 256 values, and a mixture with two strong peaks. The
// tests on totals and merges use them too and rely on their order and number.
std::vector<Fixture> Fixtures()
{
    // Round 0 adds each value once. Round 1 adds v * 2, which the cast cuts to a byte, so each
    // even value comes twice and no odd one. Round 2 adds v * 3, which again meets each value
    // once. Even values thus occur 4 times and odd ones 2 times, 768 bytes in all: every value is
    // present, yet the spectrum is not flat.
    std::string everyValue;
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v)
            everyValue += static_cast<char>(v * (round + 1));
    return {{"empty", ""},
            {"one-value", std::string(5000, '\0')},
            {"english", "The quick brown fox jumps over the lazy dog.\n"},
            {"every-value", everyValue},
            {"mixed", std::string(640, 'a') + std::string(80, 'b') + everyValue}};
}

TEST_F(CliTest, RecordsAgreeWithTheCoreForEveryFixtureAndScale)
{
    // Kept in a variable because the loops below match fixture, path and output line by index.
    const std::vector<Fixture> fixtures = Fixtures();
    QStringList files;
    for (const Fixture& f : fixtures)
        files << Write(f.name, f.bytes);

    for (const auto& [flag, scale] : {std::pair{"", ScaleMode::Linear}, std::pair{"--log", ScaleMode::Logarithmic}}) {
        // Names the scale in the message of any failure inside the loop, as the traces of the
        // other tests name their case.
        SCOPED_TRACE(flag);
        // Three workers for five files, so files may finish out of order; the check on "file"
        // below then proves that the records are still written in the order of the arguments.
        QStringList arguments{"--format", "json", "--counts", "--levels", "-j", "3"};
        // An empty flag is left out, since an empty string in the list would reach the program as
        // an argument of its own.
        if (*flag)
            arguments << flag;
        const CliRun run = Cli(arguments + files);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        // An ASSERT here, not an EXPECT: the loop indexes `lines` by fixture, and with a record
        // too few it would read past the end.
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(fixtures.size()));

        for (std::size_t i = 0; i < fixtures.size(); ++i) {
            SCOPED_TRACE(fixtures[i].name);
            const nlohmann::json record = nlohmann::json::parse(lines[static_cast<qsizetype>(i)].toStdString());
            const ByteCounts counts = CountsOf(fixtures[i].bytes);
            Levels levels;
            ComputeLevels(counts, scale, levels);
            const ByteStatistics statistics = ComputeStatistics(counts);

            EXPECT_EQ(record["file"], files[static_cast<qsizetype>(i)].toStdString()) << "in argument order";
            EXPECT_EQ(record["counts"].get<ByteCounts>(), counts);
            EXPECT_EQ(record["levels"].get<Levels>(), levels);
            EXPECT_EQ(record["mean_level"], MeanLevel(levels));
            EXPECT_EQ(record["size"], statistics.total);
            EXPECT_EQ(record["distinct"], statistics.distinct);
            EXPECT_EQ(record["verdict"], VerdictText(statistics.verdict));
            // Compared for equality, without a tolerance, so the JSON has to carry enough digits
            // to read back as the same double. The empty fixture has no entropy and takes the
            // other branch, where the record must hold null and not 0.
            if (statistics.entropy)
                EXPECT_EQ(record["entropy"].get<double>(), *statistics.entropy);
            else
                EXPECT_TRUE(record["entropy"].is_null());
        }
    }
}

// The profile and the range of each file, computed in the same pass, equal
// the core's: zeros, random bytes and text, with the last window short.
TEST_F(CliTest, ProfileAndRangeAgreeWithTheCore)
{
    std::string bytes(5000, '\0');
    // The standard fixes the sequence of mt19937 for a given seed, so the random part is the same
    // bytes in each run and a failure can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 7000; ++i)
        bytes += static_cast<char>(random());
    // The sentence is 42 bytes, so this adds 8400 and the file has 5000 + 7000 + 8400 = 20400
    // bytes. Windows of 4096 leave a last one of 20400 - 16384 = 4016.
    for (int i = 0; i < 200; ++i)
        bytes += "The spectrum says what a file is made of. ";
    const QString file = Write("layers", bytes);
    // A window of 0 stands for no profile. The range 3000:10000 takes 2000 zeros, the 7000 random
    // bytes and 1000 of text. 0x2ee0 is 12000, and its length runs far past the end, so 8400 bytes
    // are expected. 4999:2 takes the last zero and the first random byte.
    const struct {
        std::uint64_t window, offset, length;
        QStringList arguments;
    } cases[] = {
        {4096, 0, bytes.size(), {"--profile", "4096"}},
        {0x1000, 3000, 10000, {"--profile", "0x1000", "--range", "3000:10000"}},
        {100000, 12000, bytes.size() - 12000, {"--profile", "100000", "--range", "0x2ee0:0xffffffff"}},
        {0, 4999, 2, {"--range", "4999:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun run = Cli(QStringList{"--format", "json", "--counts"} + c.arguments + QStringList{file});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const nlohmann::json record = nlohmann::json::parse(run.out.toStdString());
        // substr cuts a length that passes the end, as the program must do with a range.
        const std::string slice = bytes.substr(c.offset, c.length);
        EXPECT_EQ(record["counts"].get<ByteCounts>(), CountsOf(slice));
        EXPECT_EQ(record["size"], slice.size());
        // The record gives the length really read, 8400 for the range that asked for 0xffffffff,
        // not the length asked for.
        if (c.offset > 0) {
            EXPECT_EQ(record["range"], (nlohmann::json{{"offset", c.offset}, {"length", slice.size()}}));
        }
        if (c.window == 0) {
            EXPECT_FALSE(record.contains("profile"));
            continue;
        }
        std::vector<double> expected;
        // The profiler gets the offset where the slice starts along with the slice itself, as the
        // program's does when it reads a range. Finish must follow the last Add before `expected`
        // is compared.
        EntropyProfiler profiler(c.window, [&](const ProfileWindow& w) { expected.push_back(w.entropy); }, c.offset);
        profiler.Add(reinterpret_cast<const unsigned char*>(slice.data()), slice.size());
        profiler.Finish();
        EXPECT_EQ(record["profile"]["window"], c.window);
        EXPECT_EQ(record["profile"]["entropy"].get<std::vector<double>>(), expected);
    }

    // Text and CSV: one row per window after the file's row.
    const CliRun csv = Cli({"--format", "csv", "--profile", "8192", file});
    // The line after the last line end is empty and is skipped, so the count is that of the rows.
    const QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5);  // the header, the file, three windows
    EXPECT_TRUE(rows[2].startsWith(file + ",window,0,8192,")) << rows[2].toStdString();
    // The third window starts at 2 * 8192 = 16384 and holds the 4016 bytes that are left, so its
    // row must give that shorter length and not 8192.
    EXPECT_TRUE(rows[4].startsWith(file + ",window,16384," + QString::number(bytes.size() - 16384) + ","))
        << rows[4].toStdString();
    const CliRun text = Cli({"--profile", "8192", file});
    EXPECT_EQ(text.out.count("\n  window "), 3);

    // Malformed values must be refused as usage errors, with status 2. These are a window of 0, a
    // word, a range with no colon, a hex prefix with no digits and a negative length. The bare
    // --profile is followed by the file's path, which then stands where the number belongs.
    for (const QStringList& bad : {QStringList{"--profile", "0"}, QStringList{"--profile", "x"}, QStringList{"--profile"},
                                   QStringList{"--range", "5"}, QStringList{"--range", "0x:1"}, QStringList{"--range", "1:-2"}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        EXPECT_EQ(Cli(bad + QStringList{file}).status, 2);
    }
}

// The regions of each file are the core's, in every format, from windows of
// their own or the profile's, of the whole file or a range of it, named or
// on standard input.
TEST_F(CliTest, RegionsAgreeWithTheCore)
{
    // Three sources with sharp borders: zeros up to 50000, random bytes up to 110000, then text up
    // to 150000, which the loop meets exactly since 40000 is 800 times the sentence's 50 bytes.
    std::string bytes(50'000, '\0');
    std::mt19937 random(6);
    for (int i = 0; i < 60'000; ++i)
        bytes += static_cast<char>(random());
    while (bytes.size() < 150'000)
        bytes += "A region is where the bytes come from one source. ";
    const QString file = Write("regions", bytes);
    // The regions as the core finds them, written the way the program's JSON has them so that the
    // two lists compare as values. It takes the part of the file to read, so one lambda serves the
    // whole file and the range.
    const auto coreRegions = [&](std::uint64_t offset, std::uint64_t length) {
        const std::string slice = bytes.substr(offset, length);
        RegionWindows windows(offset);
        EntropyProfiler profiler(DefaultProfileWindowSize, [](const ProfileWindow&) {}, offset);
        // Registered before Add, because windows are reported while the bytes go in; a later call
        // would miss those already finished. The entropy callback above does nothing, as only the
        // counts of each window are needed to join regions.
        profiler.AlsoReportCounts([&](const ByteCounts& counts) { windows.Add(counts); });
        profiler.Add(reinterpret_cast<const unsigned char*>(slice.data()), slice.size());
        profiler.Finish();
        nlohmann::json list = nlohmann::json::array();
        // Entropy and p-value are optional and dereferenced without a check, which needs regions
        // that hold bytes. An empty file has no regions and never enters the loop.
        for (const Region& region : windows.Regions())
            list.push_back({{"offset", region.range.offset}, {"length", region.range.length},
                            {"entropy", *region.statistics.entropy}, {"p_value", *region.statistics.pValue},
                            {"verdict", VerdictText(region.statistics.verdict)}});
        return list;
    };
    const nlohmann::json whole = coreRegions(0, bytes.size());
    // One region per source. It is an ASSERT because the CSV check further down reads whole[0].
    ASSERT_EQ(whole.size(), 3u);
    // The expected list comes from windows of the default size in each case, so a --profile of
    // 1024 beside --regions must not change the regions. The last case starts at 30000 and ends at
    // 130000, inside the zeros and inside the text.
    const struct {
        std::uint64_t offset, length;
        QStringList arguments;
        QByteArray input;
    } cases[] = {
        {0, bytes.size(), {"--regions", file}, {}},
        {0, bytes.size(), {"--regions", "--profile", "1024", file}, {}},
        {0, bytes.size(), {"--regions", "-"}, QByteArray::fromStdString(bytes)},
        {30'000, 100'000, {"--regions", "--range", "30000:100000", file}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun run = Cli(QStringList{"--format", "json"} + c.arguments, c.input);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(nlohmann::json::parse(run.out.toStdString())["regions"], coreRegions(c.offset, c.length));
    }

    // Text and CSV: one row per region after the file's row.
    const CliRun csv = Cli({"--format", "csv", "--regions", file});
    const QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5);  // the header, the file, three regions
    // The expected row is built from the core's own first region, rounded by FormatFigure as the
    // report does. The p-value is given as text: for a run of one value it rounds to zero at four
    // decimals.
    EXPECT_EQ(rows[2], file + ",region,0," + QString::number(whole[0]["length"].get<std::uint64_t>()) + "," +
                           QString::fromStdString(FormatFigure(whole[0]["entropy"].get<double>(), EntropyDecimals)) +
                           ",0.0000," + QString::fromStdString(whole[0]["verdict"].get<std::string>()));
    const CliRun text = Cli({"--regions", file});
    EXPECT_EQ(text.out.count("\n  region "), 3);
    const CliRun empty = Cli({"--regions", Write("empty", "")});
    EXPECT_EQ(empty.out.count('\n'), 2) << "a header and the file's row, no heading of regions";
    // The first region ends at 49152, not at 50000 where the zeros end, because regions are joined
    // from whole windows and the border falls inside one.
    EXPECT_TRUE(text.out.contains(QRegularExpression("\n  region +0 +49152 +0\\.000000 +0\\.0000  one value\n")))
        << text.out.toStdString();
}

// With --order each record adds the figures of the bytes' order, read in
// the same pass as the counts, of a whole file, a range or standard input
// alike, in every format; a total has none, and without --order no record
// has them.
TEST_F(CliTest, OrderFiguresAreTheCoresAndATotalHasNone)
{
    // 700001 random bytes below 200 and 3000 equal ones: long and uneven, with an odd length, so
    // that an error in how the bytes are paired or cut into pieces shows in the figures.
    std::string bytes;
    std::mt19937 random(9);
    for (int i = 0; i < 700001; ++i)
        bytes += static_cast<char>(random() % 200);
    bytes += std::string(3000, 'x');
    const QString file = Write("data", bytes);
    const QString same = Write("same", std::string(10, 'x'));
    const char* const keys[] = {"serial_correlation", "monte_carlo_pi", "monte_carlo_error"};
    // Compares one record with the core's figures for the bytes it should cover. `values` runs
    // parallel to `keys`; a figure that does not exist must be null in the record, neither left
    // out nor 0.
    const auto expect = [&](const nlohmann::json& record, const std::string& slice) {
        const OrderStatistics order =
            OrderStatisticsOf(reinterpret_cast<const unsigned char*>(slice.data()), slice.size());
        const std::optional<double> values[] = {order.serialCorrelation, order.monteCarloPi, order.piErrorPercent};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                EXPECT_EQ(record[keys[i]], *values[i]) << keys[i];
            else
                EXPECT_TRUE(record[keys[i]].is_null()) << keys[i];
        }
    };

    // Two files and standard input at once, with two workers. Standard input gets the data without
    // its first 5 bytes, so its figures differ from the file's: they depend on where the reading
    // starts, and a mix-up of the two would show.
    const CliRun run = Cli({"--format", "json", "--order", "--total", "-j", "2", file, same, "-"},
                           QByteArray::fromStdString(bytes.substr(5)));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Three inputs and the total. The order of bytes has no meaning across files, so the total
    // carries the keys with null.
    ASSERT_EQ(lines.size(), 4);
    expect(nlohmann::json::parse(lines[0].toStdString()), bytes);
    expect(nlohmann::json::parse(lines[1].toStdString()), std::string(10, 'x'));
    expect(nlohmann::json::parse(lines[2].toStdString()), bytes.substr(5));
    const nlohmann::json total = nlohmann::json::parse(lines[3].toStdString());
    for (const char* key : keys)
        EXPECT_TRUE(total[key].is_null()) << key;

    // The range starts at byte 7, so the figures must be computed from there and not from the
    // start of the file.
    const CliRun range = Cli({"--format", "json", "--order", "--range", "7:400000", file});
    expect(nlohmann::json::parse(range.out.toStdString()), bytes.substr(7, 400000));
    const CliRun without = Cli({"--format", "json", file});
    for (const char* key : keys)
        EXPECT_FALSE(nlohmann::json::parse(without.out.toStdString()).contains(key)) << key;

    const CliRun csv = Cli({"--format", "csv", "--order", same});
    EXPECT_TRUE(csv.out.startsWith("file,size,entropy,chi_square,p_value,mean_level,distinct,mean_byte,min_entropy,"
                                   "index_of_coincidence,serial_correlation,monte_carlo_pi,monte_carlo_error,verdict\n"))
        << csv.out.toStdString();
    // Ten equal bytes have no variance, so the serial correlation is n/a. The estimate of pi is 4,
    // which is off by 0.8584, and that is 27.32 percent of 3.1416.
    EXPECT_TRUE(csv.out.endsWith(",n/a,4.000000,27.32,one value\n")) << csv.out.toStdString();
    const CliRun text = Cli({"--order", same});
    EXPECT_TRUE(text.out.contains(" correlation        pi pi-error  verdict ")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(" n/a  4.000000    27.32  one value ")) << text.out.toStdString();
}

// A long profile is written out as it is computed, in every format, and
// reads as one kept whole would.
TEST_F(CliTest, ALongProfileReadsAsOneKeptWhole)
{
    // The number of possible values grows with i / 30000, from 2 at the start to 11 at the end, so
    // the entropy rises along the file and windows written in a wrong order or twice would change
    // the output.
    std::string bytes;
    std::mt19937 random(7);
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(random() % (i / 30000 + 2));
    const QString file = Write("long", bytes);
    ByteCounts counts = CountsOf(bytes);
    // The record is built in memory with all 18750 windows and written by the same report
    // functions as the program's. It gives the text that output written piece by piece must match.
    FileRecord record = MakeRecord(file.toStdString(), counts, ScaleMode::Linear);
    record.profile.emplace();
    record.profile->windowSize = 16;  // 18 750 windows: more than is kept in memory
    EntropyProfiler profiler(16, [&](const ProfileWindow& w) { record.profile->windows.push_back(w); });
    profiler.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    profiler.Finish();
    for (const auto& [name, format] : {std::pair{"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}}) {
        SCOPED_TRACE(name);
        std::ostringstream expected;
        WriteHeader(expected, {.format = format});
        WriteRecord(expected, record, {.format = format});
        const CliRun run = Cli({"--format", name, "--profile", "16", file});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, which on a failure would print both
        // outputs with their thousands of windows.
        EXPECT_TRUE(run.rawOut.toStdString() == expected.str()) << "the output differs from the record kept whole";
    }
}

// Memory stays bounded however many windows a profile has: a window of one
// byte on a file read in one pass, and on one read in ranges on every
// thread, in an address space that its windows kept whole would overflow
// (those of the ranges waiting for their join too).
TEST_F(CliTest, AProfileOfOneByteWindowsFitsInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    const struct {
        const char* jobs;
        int size;
        const char* kib;  // of address space
    } cases[] = {{"1", 3 << 20, "250000"}, {"3", 12 << 20, "300000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("-j ") + c.jobs);
        const QString file = Write("big", std::string(static_cast<std::size_t>(c.size), 'x'));
        // The limit is the program's alone: sed needs room for the long line.
        const CliRun run = Bash("set -o pipefail; (ulimit -v $2 && exec \"$0\" -j $3 --format json --profile 1 \"$1\") | "
                                "sed 's/.*\"entropy\":\\[//' | tr , '\\n' | grep -c '^0\\.0'",
                                {file, c.kib, c.jobs});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QString::number(c.size) + "\n") << run.err.toStdString();
    }
#endif
}

// A file of `size` zero bytes, sparse, with the marks written over them.
struct SparseFile {
    const char* name;
    std::uint64_t size;
    // The offsets must differ and the values must not be 0, since the test that uses this takes
    // the count of zeros as the size less the number of marks.
    std::vector<std::pair<std::uint64_t, unsigned char>> marks;  // offset, value
};

// In-memory files that the tool opens by their descriptors' names: their
// holes read at memory speed, where a disk's file system fills pages with zeros.
class MemoryFiles {
public:
    // The descriptors keep the files in being, and the paths that Make gave out lead through them,
    // so the object must outlive the last child that reads them.
    ~MemoryFiles()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    QString Make(const SparseFile& f)
    {
        // The child does not inherit the descriptor, thanks to MFD_CLOEXEC; it opens the file by
        // its path below instead, as it would any other.
        const int fd = ::memfd_create(f.name, MFD_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        // Sets the size without storing pages, so a file past 4 GiB costs memory only for the
        // pages that get a mark.
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(f.size)), 0);
        for (const auto& [offset, value] : f.marks)
            EXPECT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
        // The test's own process id, not "self", which in the child would mean the child and its
        // own descriptors.
        return QString("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
    }

private:
    // Owned here: Make adds each descriptor and the destructor closes them.
    std::vector<int> fds_;
};

// However many threads share the files and however the big ones are cut
// into ranges, the counts are exact: at the borders of the ranges and past
// 4 GiB, where a 32-bit offset would wrap.
TEST_F(CliTest, CountsAreExactWhateverTheNumberOfThreads)
{
    const std::uint64_t range = DefaultRangeSize, gib4 = std::uint64_t{4} << 30;
    // The marks sit at the first and last byte of ranges and have values of their own, so a wrong
    // count tells which border was missed or read twice. The file "ranges" has a third range of a
    // single byte. The last file has marks at 4294967295, 4294967296 and 4294967297, on both sides
    // of the point where 32 bits end.
    const SparseFile table[] = {
        {"empty", 0, {}},
        {"one-byte", 1, {{0, 0x41}}},
        {"one-range", range, {{0, 1}, {range - 1, 2}}},
        {"one-range-and-a-byte", range + 1, {{range - 1, 3}, {range, 4}}},
        {"ranges", 2 * range + 1, {{0, 5}, {range - 1, 6}, {range, 7}, {2 * range - 1, 8}, {2 * range, 9}}},
        {"beyond-4-GiB", gib4 + 2, {{gib4 - 1, 10}, {gib4, 11}, {gib4 + 1, 12}}},
    };
    MemoryFiles memory;
    QStringList files;
    std::vector<ByteCounts> expected;
    for (const SparseFile& f : table) {
        files << memory.Make(f);
        ByteCounts counts{};
        // What is not marked reads as zero: "ranges" has 2 * range + 1 - 5 of them.
        counts[0] = f.size - f.marks.size();
        for (const auto& [offset, value] : f.marks)
            ++counts[value];
        expected.push_back(counts);
    }
    // One worker, a few, and more workers than there are files. The records must be the same and
    // in the same order for each.
    for (const char* jobs : {"1", "2", "7"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const CliRun run = Cli(QStringList{"--format", "json", "--counts", "-j", jobs} + files);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(table)));
        for (std::size_t i = 0; i < std::size(table); ++i) {
            const nlohmann::json record = nlohmann::json::parse(lines[static_cast<qsizetype>(i)].toStdString());
            EXPECT_EQ(record["file"], files[static_cast<qsizetype>(i)].toStdString());
            EXPECT_EQ(record["counts"].get<ByteCounts>(), expected[i]) << table[i].name;
        }
    }
}

// A file big enough to be read in ranges on several threads, with every
// figure along it: each byte of every format is what one thread writes.
TEST_F(CliTest, FiguresAlongABigFileAreTheSameOnEveryThread)
{
    std::string bytes;
    while (bytes.size() < (std::size_t{6} << 20))
        bytes += "Ranges of one file read side by side join into one pass. ";
    std::mt19937 random(33);
    while (bytes.size() < (std::size_t{12} << 20))
        bytes += static_cast<char>(random());
    bytes.append(std::size_t{4} << 20, '\0');
    while (bytes.size() < (std::size_t{20} << 20) + 13)
        bytes += static_cast<char>(random() % 3 == 0 ? 0x55 : 0xAA);
    const QString big = Write("big", bytes), small = Write("small", bytes.substr(0, 70'000));
    const QStringList cases[] = {
        {"--format", "json", "--profile", "4096", "--regions", "--order"},
        {"--format", "json", "--profile", "1000", "--order"},
        {"--format", "json", "--regions", "--range", "1001:15000000"},
        {"--format", "csv", "--profile", "3000", "--regions", "--order", "--range", "7:30000000"},
        {"--profile", "65536", "--regions", "--order"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliRun one = Cli(QStringList{"-j", "1"} + arguments + QStringList{big, small, big});
        ASSERT_EQ(one.status, 0) << one.err.toStdString();
        for (const char* jobs : {"2", "15"}) {
            const CliRun many = Cli(QStringList{"-j", jobs} + arguments + QStringList{big, small, big});
            EXPECT_EQ(many.status, 0) << many.err.toStdString();
            EXPECT_TRUE(many.rawOut == one.rawOut) << "-j " << jobs;
        }
    }
}

TEST_F(CliTest, ReadsStandardInput)
{
    const std::string bytes = "standard input\n";
    // "-" names standard input among the files, and the record repeats it as the file's name.
    const CliRun run = Cli({"--format", "json", "--counts", "-"}, QByteArray::fromStdString(bytes));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const nlohmann::json record = nlohmann::json::parse(run.out.toStdString());
    EXPECT_EQ(record["file"], "-");
    EXPECT_EQ(record["counts"].get<ByteCounts>(), CountsOf(bytes));
}

TEST_F(CliTest, ABadFileIsReportedAndTheOthersStillCount)
{
    const QString first = Write("first", "aaa");
    const QString missing = dir_.filePath("missing");
    const QString last = Write("last", "bbbb");
    const CliRun run = Cli({first, missing, last});
    // One failure makes the status 1 even though the other files succeeded, so a script can tell a
    // partial result from a whole one.
    EXPECT_EQ(run.status, 1);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();  // the header, then the two good files
    EXPECT_TRUE(lines[0].contains("entropy"));
    EXPECT_TRUE(lines[1].endsWith(first));
    EXPECT_TRUE(lines[2].endsWith(last));
    EXPECT_EQ(run.err, "orvandel-cli: Cannot open file \"" + missing + "\". No such file or directory.\n");
}

TEST_F(CliTest, CsvHasAHeaderAndOneRowPerFile)
{
    // The comma in the name forces quotes around the field. Without them the row would have a
    // column more than the header.
    const QString file = Write("with,comma", "xyz");
    const CliRun run = Cli({"--format", "csv", file});
    ASSERT_EQ(run.status, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "file,size,entropy,chi_square,p_value,mean_level,distinct,mean_byte,min_entropy,"
                        "index_of_coincidence,verdict");
    EXPECT_TRUE(lines[1].startsWith('"' + file + "\",3,")) << lines[1].toStdString();
}

TEST_F(CliTest, PngIsThePlotAsTheWindowDrawsIt)
{
    // Counts of 300, 100, 1 and 1 spread far enough for the logarithmic picture to differ from the
    // linear one, so --log must have reached the drawing.
    const std::string bytes = std::string(300, 'a') + std::string(100, 'b') + "cd";
    const QString png = dir_.filePath("plot.png");
    const CliRun run = Cli({"--log", "--png", png, Write("data", bytes)});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    Levels levels;
    ComputeLevels(CountsOf(bytes), ScaleMode::Logarithmic, levels);
    // A new QImage has undefined pixels, so ClearPlot has to come before DrawLevels for the
    // comparison to mean anything.
    QImage expected(PlotWidth, PlotHeight, QImage::Format_RGB32);
    ClearPlot(expected);
    DrawLevels(expected, levels);
    // The file may load in another pixel format than it was drawn in, and QImage compares as
    // different then; converting first leaves the pixels to decide.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), expected);
}

TEST_F(CliTest, BadOptionsGiveUsageAndStatusTwoAndCreateNothing)
{
    const QString file = Write("data", "abc");
    const QString png = dir_.filePath("never.png");
    // Each list is a fault that can be seen before any file is read: unknown or missing values,
    // numbers outside 1 to 1024 for -j, options that exclude each other, options that lack the one
    // they belong to, and standard input asked for twice.
    for (const QStringList& arguments :
         {QStringList{"--bogus", file}, QStringList{}, QStringList{"--format", "xml", file},
          QStringList{"--png", png, file, file}, QStringList{"--png", "", file}, QStringList{"-j", "0", file},
          QStringList{"-j", "abc", file}, QStringList{"-j", "1025", file}, QStringList{"-j", "1e3", file},
          QStringList{"--merge", "--range", "0:1", file}, QStringList{"--merge", "--profile", "4", file},
          QStringList{"--total-only", "--profile", "4", file}, QStringList{"--merge", "--regions", file},
          QStringList{"--total-only", "--regions", file}, QStringList{"--merge"},
          QStringList{"--total-only", "--order", file}, QStringList{"--merge", "--order", file},
          QStringList{"--merge", "-r", file}, QStringList{"--follow", file}, QStringList{"-0", file},
          QStringList{"-r", "--png", png, file}, QStringList{"--files-from", "-", "-"},
          QStringList{"--files-from", ""}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("usage: orvandel-cli")) << run.err.toStdString();
        EXPECT_LT(run.err.size(), 250) << "a short message: " << run.err.toStdString();
    }
    // Only the input is left in the folder, so the bad runs with --png did not create the picture
    // before they noticed the fault.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"data"});
}

TEST_F(CliTest, HelpNamesEachValueAndVersionNamesTheProgram)
{
    const CliRun help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* placeholder : {"--png PATH", "-j,--jobs N", "--profile W", "--range OFFSET:LENGTH", "FILE PATH"})
        EXPECT_TRUE(help.out.contains(placeholder)) << placeholder << " in\n" << help.out.toStdString();
    // A bare TEXT would be a placeholder that says nothing of the value; each option is to name
    // what it takes, as PATH, N or W do.
    EXPECT_FALSE(help.out.contains("TEXT")) << help.out.toStdString();

    const CliRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // The literals are joined by the compiler, which needs ORVANDEL_VERSION to be a string
    // literal.
    EXPECT_EQ(version.out, "orvandel-cli " ORVANDEL_VERSION "\n");
}

// Standard output that fails: the reason, status 1, and no more work.
TEST_F(CliTest, AFailingStandardOutputIsAnError)
{
    const QString file = Write("data", "abc");
    // Three ways for a write to fail. /dev/full refuses each write, the hook closes descriptor 1
    // after QProcess has set it up, and the size limit stops a file at 10 bytes, less than the
    // report's first line.
    const struct {
        const char* output;
        RunOptions options;
        QString reason;
    } cases[] = {
        {"a full device", {{}, {}, "/dev/full"}, "No space left on device"},
        {"closed", {{}, [] { ::close(1); }, {}}, "Bad file descriptor"},
        // The limit's signal would end the program with no word: it is ignored.
        {"a file over the size limit", {{}, [] { const rlimit limit{10, RLIM_INFINITY}; ::setrlimit(RLIMIT_FSIZE, &limit); }, {}},
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // A copy, because the table is const and the path in the temporary folder is filled in
        // here.
        RunOptions options = c.options;
        // The size limit applies to regular files and not to pipes, so this case needs a real file
        // as its output.
        if (options.outputFile.isEmpty() && c.reason == "File too large")
            options.outputFile = dir_.filePath("report.txt");
        const CliRun run = Launch(ORVANDEL_CLI, {file}, options);
        EXPECT_EQ(run.status, 1);
        // The whole of standard error is compared, so the failure must be told once and not again
        // for each later write.
        EXPECT_EQ(run.err, "orvandel-cli: write error: " + c.reason + "\n");
    }
}

TEST_F(CliTest, ABrokenPipeStopsTheRunAtOnce)
{
    // Far more than a pipe holds, then a FIFO that no one ever writes: a run
    // that went on after its reader left would wait for it for ever.
    QStringList files;
    // Sixty files of 100 bytes, with --counts to make each report long. One worker keeps the order
    // of work plain: the FIFO comes last.
    for (int i = 0; i < 60; ++i)
        files << Write(QString("f%1").arg(i), std::string(100, static_cast<char>(i)));
    // Opening a FIFO for reading waits until someone opens it for writing. A run that reached it
    // would hang until Launch ends it after 50 seconds and fails the test.
    const QString fifo = dir_.filePath("never written");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The ignored SIGPIPE is inherited by the program, so its write returns an error instead of
    // ending it, and it must notice by itself. PIPESTATUS[0] is the program's status; without it
    // the script would exit with that of head, which is 0.
    const CliRun run = Bash("trap '' PIPE; \"$0\" --counts -j 1 \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}",
                            files << fifo);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvandel-cli: write error: Broken pipe\n");
}

// "-" is descriptor 0 as the program got it, never reopened by a name.
TEST_F(CliTest, StandardInputIsReadAsItIs)
{
    // Static, like fileName below, so that the hooks in the table can use them without a capture.
    static const char bytes[] = "0123456789 standard input";
    const std::string tail = std::string(bytes).substr(4);
    static std::string fileName;
    // Assigned here and not in the declaration: a static is initialised once, so a repeated test
    // would keep the path of a folder that is gone.
    fileName = Write("input", bytes).toStdString();
    const QString other = Write("other", "another file");
    // A terminal with a line typed and then the end of input (Ctrl-D).
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    // The side of the terminal that the child gets as its standard input. O_NOCTTY keeps it from
    // becoming the controlling terminal of the test process.
    const int typing = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(typing, 0);
    const std::string line = "typed at a terminal\n";
    // What is written to the master side arrives as if typed. The terminal hands over a line at
    // its line end, and byte 4 (Ctrl-D) on an empty line then reads as the end of input. The size
    // is given explicitly: the line and that one byte.
    ASSERT_EQ(::write(terminal, (line + "\x04").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1));
    const struct {
        const char* input;
        std::function<void()> inChild;
        std::optional<std::string> read;  // nothing: an error
    } cases[] = {
        {"closed", [] { ::close(0); }, std::nullopt},
        {"a file read up to byte 4",
         [] {
             // The position belongs to the open file and dup2 shares it, so descriptor 0 starts at
             // byte 4. Opening the file anew by name would start at byte 0 and count four bytes
             // too many.
             const int fd = ::open(fileName.c_str(), O_RDONLY);
             ::lseek(fd, 4, SEEK_SET);
             ::dup2(fd, 0);
         },
         tail},
        {"a pipe read up to byte 4",
         [] {
             // The text is far smaller than a pipe's buffer, so writing it before anyone reads
             // does not block. With the writing end closed, the reader meets the end of input
             // after the last byte.
             int ends[2];
             (void)!::pipe(ends);
             (void)!::write(ends[1], bytes, sizeof bytes - 1);
             ::close(ends[1]);
             // Takes "0123" out of the pipe, so the program must count only the rest, "456789
             // standard input".
             char skipped[4];
             (void)!::read(ends[0], skipped, sizeof skipped);
             ::dup2(ends[0], 0);
         },
         tail},
        {"a socket",
         [] {
             // On Linux a socket cannot be opened through its name under /proc, so this case works
             // only if descriptor 0 itself is read.
             int ends[2];
             (void)!::socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
             (void)!::write(ends[1], bytes, sizeof bytes - 1);
             ::close(ends[1]);
             ::dup2(ends[0], 0);
         },
         std::string(bytes)},
        {"a terminal", [typing] { ::dup2(typing, 0); }, line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Another file first: with standard input closed, it must not pass for "-".
        const CliRun run = Launch(ORVANDEL_CLI, {"--format", "json", "--counts", other, "-"}, {{}, c.inChild, {}});
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << run.err.toStdString();
        // "another file" is 12 bytes, so the first record is that file's, whatever standard input
        // is.
        EXPECT_EQ(nlohmann::json::parse(lines[0].toStdString())["size"], 12);
        // An open takes the lowest free number, so with descriptor 0 closed the first file could
        // receive it. The run must report standard input as closed, with the one record of the
        // other file, and not count that file a second time.
        if (!c.read) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(lines.size(), 1);
            EXPECT_EQ(run.err, "orvandel-cli: Cannot read standard input. It is closed.\n");
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        ASSERT_EQ(lines.size(), 2);
        const nlohmann::json record = nlohmann::json::parse(lines[1].toStdString());
        EXPECT_EQ(record["file"], "-");
        EXPECT_EQ(record["counts"].get<ByteCounts>(), CountsOf(*c.read));
    }
    ::close(typing);
    ::close(terminal);
}

// Names reach each format intact: escaped on one line for people, quoted in
// CSV, distinguishable in JSON, and a valid name is never altered.
TEST_F(CliTest, NamesSurviveEveryFormat)
{
    // Control characters, CSV's own signs, bytes that are not UTF-8 and a valid name beyond ASCII.
    // The names with 0xFF and 0xFE have the same replacement in JSON, so there only "file_bytes"
    // can tell them apart.
    const struct {
        std::string name;
        std::string json = "";  // JSON's "file" for a name that is not UTF-8: U+FFFD for each bad byte
    } names[] = {{"cr\rname"}, {"lf\nname"}, {"esc\x1b[31mname"}, {"comma,name"}, {"quote\"name"},
                 {"bad\xffname", "bad\uFFFDname"}, {"bad\xfename", "bad\uFFFDname"}, {"caf\xc3\xa9 \xe2\x82\xac"}};
    std::string list;  // NUL-separated, for xargs: the names' bytes as they are
    std::vector<std::string> paths;
    for (const auto& n : names) {
        // Each file holds its own name, so its size is the length of the name and the records can
        // be checked by size as well.
        paths.push_back(WriteBytesNamed(n.name, n.name));
        list += paths.back() + '\0';
    }
    const QString listFile = Write("list", list);
    // xargs reads the names from the file and puts them after the options as raw bytes, which
    // QProcess arguments could not carry. The `--` ends the options of xargs itself, so those that
    // follow belong to the program.
    const auto run = [&](const QString& format) {
        return Bash("exec xargs -0 -a \"$1\" -- \"$0\" --format \"$2\"", {listFile, format});
    };

    const CliRun text = run("text");
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    const QList<QByteArray> lines = text.rawOut.split('\n');
    // Eight names give ten pieces: the header, a line for each and the empty piece after the last
    // line end. A raw line feed in a name would make one more.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(names)) + 2) << "a header, one line each, an end";
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_TRUE(lines[static_cast<qsizetype>(i) + 1].endsWith(QByteArray::fromStdString(" " + EscapedText(paths[i]))))
            << lines[static_cast<qsizetype>(i) + 1].toStdString();
    for (const char byte : text.rawOut)
        ASSERT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << "a raw control byte";

    const CliRun json = run("json");
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QList<QByteArray> records = json.rawOut.split('\n');
    ASSERT_EQ(records.size(), static_cast<qsizetype>(std::size(names)) + 1);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const nlohmann::json record = nlohmann::json::parse(records[static_cast<qsizetype>(i)].toStdString());
        SCOPED_TRACE(record.dump());
        // For valid UTF-8 the name stands alone, and the absence of "file_bytes" tells a reader
        // that it is exact. Otherwise "file" is for people and the base64 holds the true bytes,
        // which are decoded and compared here.
        if (IsUtf8(paths[i])) {
            EXPECT_EQ(record["file"], paths[i]);
            EXPECT_FALSE(record.contains("file_bytes"));
        } else {
            EXPECT_EQ(record["file"], dir_.path().toStdString() + "/" + names[i].json);
            EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(record["file_bytes"].get<std::string>())),
                      QByteArray::fromStdString(paths[i]));
        }
        EXPECT_EQ(record["size"], names[i].name.size());
    }

    // Python's CSV reader, bytes as Latin-1 so that every name comes back
    // whole: the header, then each file's row and its profile window's row.
    const QString csvFile = dir_.filePath("out.csv");
    // Written to a file through outputFile, so that Python reads the bytes the program wrote with
    // no decoding by QString in between.
    ASSERT_EQ(Launch("bash", {"-c", "exec xargs -0 -a \"$1\" -- \"$0\" --format csv --profile 4096", ORVANDEL_CLI,
                              listFile},
                     {{}, {}, csvFile}).status, 0);
    // An empty `newline` keeps carriage returns and line feeds inside quoted fields as they are.
    // Each row is printed as its name in hex, its second field and its number of fields, which is
    // plain ASCII whatever the name holds.
    const CliRun parsed = Launch("python3", {"-c", "import csv, sys\n"
                                                "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='latin-1')))\n"
                                                "for row in rows: print(row[0].encode('latin-1').hex(), *row[1:2], len(row))",
                                          csvFile});
    ASSERT_EQ(parsed.status, 0) << parsed.err.toStdString();
    // The header has 11 fields, the second being "size". A file's row has 11 too, with the size
    // second, and its window's row has 5: name, "window", offset, length and entropy.
    QStringList expected{QByteArray("file").toHex() + " size 11"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const QString name = QByteArray::fromStdString(paths[i]).toHex();
        expected << name + " " + QString::number(names[i].name.size()) + " 11" << name + " window 5";
    }
    EXPECT_EQ(parsed.out.split('\n', Qt::SkipEmptyParts), expected);
}

TEST_F(CliTest, PngIsNeverWrittenOverTheInputAndKeepsItsNameAsGiven)
{
    const QString victim = Write("victim.txt", "precious");
    const QString alias = dir_.filePath("alias.txt");
    // A hard link is another name for the same file, so comparing paths would not find out that
    // the picture would replace the input.
    ASSERT_EQ(::link(victim.toLocal8Bit().constData(), alias.toLocal8Bit().constData()), 0);
    for (const QString& png : {victim, alias}) {
        const CliRun run = Cli({"--png", png, victim});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvandel-cli: Cannot write file \"" + png + "\". It is the analysed file.\n");
        // The header and the file's row: refusing the picture fails the run but does not lose the
        // figures.
        EXPECT_EQ(run.out.count('\n'), 2) << "the figures are still reported";
    }
    // Nor over the report.
    const CliRun overReport = Bash("exec \"$0\" --png \"$1/report.txt\" \"$2\" > \"$1/report.txt\"", {dir_.path(), victim});
    EXPECT_EQ(overReport.status, 1);
    EXPECT_EQ(overReport.err, "orvandel-cli: Cannot write file \"" + dir_.filePath("report.txt") + "\". The report goes to it.\n");
    // A save that fails, on a file size limit or at the sync where a failing
    // disk first tells, keeps the old file and leaves no temporary file.
    const QString kept = Write("kept.png", "keep");
    // `setUp` is shell code that runs before the program in the same shell, which hands its limits
    // and exported variables on. $3 is the library to preload, passed as the last argument below.
    const struct {
        const char* fault;
        QString setUp;
        QString reason;
    } failures[] = {
        {"file size limit", "ulimit -f 0", "File too large"},
        // A build with AddressSanitizer would refuse its library coming after the preloaded one.
        {"failing sync",
         "export LD_PRELOAD=\"$3\" ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"",
         "Input/output error"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.fault);
        const CliRun run =
            Bash(f.setUp + "; exec \"$0\" --png \"$1\" \"$2\" > /dev/null", {kept, victim, ORVANDEL_FAILING_SYNC});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvandel-cli: Cannot write file \"" + kept + "\". " + f.reason + ".\n");
        // Names that begin with a dot are listed only with QDir::Hidden. Without it the check
        // would pass even with a temporary file left behind.
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Hidden | QDir::Files).filter(".orvandel-"), QStringList())
            << "no temporary file left";
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        // The old content is still there, so a save must not touch the old file until the new one
        // is complete.
        EXPECT_EQ(keptFile.readAll(), "keep");
    }

    // Standard input is an input too.
    const CliRun fromInput = Bash("exec \"$0\" --png \"$1\" - < \"$1\"", {victim});
    EXPECT_EQ(fromInput.status, 1);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "precious");

    // bash turns $'plot\xff.png' into a name with the raw byte 0xFF. The path is relative, so it
    // also has to be taken from the folder the program was started in.
    const CliRun odd = Bash("cd \"$1\" && exec \"$0\" --png $'plot\\xff.png' \"$2\"", {dir_.path(), victim});
    EXPECT_EQ(odd.status, 0) << odd.err.toStdString();
    EXPECT_TRUE(std::ifstream(dir_.path().toStdString() + "/plot\xff.png").good());
}

// With too little address space for thread stacks, fewer workers or none
// take the files: the same records, never an abort.
TEST_F(CliTest, ThreadsThatCannotStartMeanFewerWorkers)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    QStringList files;
    // Sizes from 1000 to 1007 and a different letter in each file, so records that were swapped or
    // lost would differ from those of the run with one worker.
    for (int i = 0; i < 8; ++i)
        files << Write(QString("f%1").arg(i), std::string(1000 + i, static_cast<char>('a' + i)));
    const CliRun alone = Cli(QStringList{"-j", "1"} + files);
    ASSERT_EQ(alone.status, 0);
    // Each thread's stack is as large as the stack limit: 4 GiB. Under 6 GiB
    // of address space one worker fits, under 3 GiB none.
    for (const char* space : {"6291456", "3145728"}) {
        SCOPED_TRACE(space);
        // The values are in KiB: 4194304 is 4 GiB of stack, 6291456 is 6 GiB and 3145728 is 3 GiB.
        // After one stack, 6 GiB leave 2, too little for a second; 3 GiB do not hold even one, so
        // the work has to be done without extra threads.
        const CliRun run = Bash(QString("ulimit -s 4194304 -v %1 && exec \"$0\" -j 64 \"$@\"").arg(space), files);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, alone.out);
    }
#endif
}

// The fields of a CSV line whose fields hold no comma or quote.
QStringList CsvFields(const QString& line)
{
    return line.split(',');
}

// The total adds every file's counts and counts the files and the failures,
// in every format; each file's record stays as it is without it (JSON byte
// for byte), and --total-only writes the total alone.
TEST_F(CliTest, TheTotalIsTheSumOfTheFilesInEveryFormat)
{
    QStringList files;
    for (const Fixture& f : Fixtures())
        files << Write(f.name, f.bytes);
    // The missing file is there to be counted as failed, and it makes the status 1 in each run
    // below.
    files << dir_.filePath("missing");
    const CliRun records = Cli(QStringList{"--format", "json", "--counts"} + files);
    ASSERT_EQ(records.status, 1);
    // The expected sum is built from the separate records, so it checks that the total agrees with
    // what the program says of each file.
    CorpusTotals sum;
    std::uint64_t bytes = 0;
    for (const QString& line : records.out.split('\n', Qt::SkipEmptyParts)) {
        const nlohmann::json record = nlohmann::json::parse(line.toStdString());
        AddFile(sum, record["counts"].get<ByteCounts>());
        bytes += record["size"].get<std::uint64_t>();
    }
    ASSERT_EQ(sum.files, Fixtures().size());
    // AddFile counts only files that were tallied, so the failure is entered by hand before the
    // total's record is made.
    sum.failed = 1;
    const FileRecord total = MakeTotalRecord(sum, ScaleMode::Linear);

    const CliRun json = Cli(QStringList{"--format", "json", "--counts", "--total"} + files);
    EXPECT_EQ(json.status, 1);
    // The total may only be added after the records. What follows their common start is the
    // total's line, which is parsed next.
    ASSERT_TRUE(json.rawOut.startsWith(records.rawOut)) << "each file's record as without --total";
    const nlohmann::json jsonTotal = nlohmann::json::parse(json.rawOut.mid(records.rawOut.size()).toStdString());
    EXPECT_TRUE(jsonTotal["file"].is_null());
    EXPECT_EQ(jsonTotal["total"], true);
    EXPECT_EQ(jsonTotal["files"], Fixtures().size());
    EXPECT_EQ(jsonTotal["failed"], 1);
    EXPECT_EQ(jsonTotal["size"], bytes);
    EXPECT_EQ(jsonTotal["counts"].get<ByteCounts>(), sum.counts);
    // Entropy cannot be added up or averaged over files; it has to come from the summed counts.
    EXPECT_EQ(jsonTotal["entropy"].get<double>(), *total.statistics.entropy) << "computed from the sum";
    EXPECT_EQ(jsonTotal["verdict"], VerdictText(total.statistics.verdict));

    const CliRun csv = Cli(QStringList{"--format", "csv", "--total"} + files);
    const QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    // The header, five files and the total. The missing file has no row, only its place in the
    // total's last column.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(Fixtures().size()) + 2);
    EXPECT_EQ(rows.front(), "file,size,entropy,chi_square,p_value,mean_level,distinct,mean_byte,min_entropy,"
                            "index_of_coincidence,verdict,files,failed");
    // Leaves out the header and the total. A file's row counts itself, one file and no failure, so
    // that adding up the two columns gives the total's figures.
    for (qsizetype i = 1; i + 1 < rows.size(); ++i)
        EXPECT_TRUE(rows[i].endsWith(",1,0")) << rows[i].toStdString();
    const QStringList csvTotal = CsvFields(rows.back());
    EXPECT_EQ(csvTotal.front(), "(total)");
    EXPECT_EQ(csvTotal[1], QString::number(bytes));
    EXPECT_EQ(csvTotal.mid(csvTotal.size() - 2), (QStringList{QString::number(Fixtures().size()), "1"}));

    const CliRun text = Cli(QStringList{"--total"} + files);
    const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(Fixtures().size()) + 2);
    EXPECT_TRUE(lines.front().endsWith("  files  failed  file")) << lines.front().toStdString();
    const QStringList textTotal = lines.back().split(' ', Qt::SkipEmptyParts);
    EXPECT_EQ(textTotal.front(), QString::number(bytes));
    // In text the numbers of files and failures stand just before the name, so the last three
    // words are 5, 1 and "(total)".
    EXPECT_EQ(textTotal.mid(textTotal.size() - 3), (QStringList{QString::number(Fixtures().size()), "1", "(total)"}));

    for (const auto& [name, format] : {std::pair{"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}}) {
        SCOPED_TRACE(name);
        // The options must match those of the run below, since they decide which columns and keys
        // are written.
        const ReportOptions report{.format = format, .counts = true, .total = true};
        std::ostringstream only;
        WriteHeader(only, report);
        WriteRecord(only, total, report);
        const CliRun run = Cli(QStringList{"--format", name, "--counts", "--total-only"} + files);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.rawOut.toStdString() == only.str()) << run.out.toStdString();
    }
}

// Parts of a corpus tallied apart (records of files, a total alone, a run's
// records and its total with a failed file) merge into what one run over all
// of it writes: the total in every format, and the records too, byte for byte.
TEST_F(CliTest, AMergeOfPartsWritesWhatOneRunWrites)
{
    QStringList files;
    for (const Fixture& f : Fixtures())
        files << Write(f.name, f.bytes);
    // The indices used below: 0 to 4 are the fixtures, 5 is "sixth" and 6 is the missing file.
    files << Write("sixth", "six") << dir_.filePath("missing");
    // Writes a part as a run of its own would. The status is not checked, because the part with
    // the missing file ends with 1; the output must not be empty, though.
    const auto part = [&](const QString& name, const QStringList& arguments) {
        const CliRun run = Cli(QStringList{"--format", "json", "--counts"} + arguments);
        EXPECT_FALSE(run.out.isEmpty()) << run.err.toStdString();
        return Write(name, run.rawOut.toStdString());
    };
    const QString records = part("records.jsonl", {files[0], files[1]});
    const QString total = part("total.jsonl", {"--total-only", files[2], files[3]});
    // The missing file stands between the two good ones. The failure is known to the merge only
    // through this part's total, since a failed file leaves no record.
    const QString both = part("both.jsonl", {"--total", files[4], files[6], files[5]});
    for (const char* format : {"text", "csv", "json"}) {
        SCOPED_TRACE(format);
        const CliRun one = Cli(QStringList{"--format", format, "--total-only"} + files);
        const CliRun merged = Cli({"--merge", "--format", format, "--total-only", records, total, both});
        // Status 0, though the run over all the files ends with 1: merging succeeded, and the
        // earlier failure is a figure in the total.
        EXPECT_EQ(merged.status, 0) << merged.err.toStdString();
        EXPECT_EQ(merged.rawOut, one.rawOut);
    }
    QFile input(both);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    // The same files in the order in which the two parts hold them, so that the records can be
    // compared byte for byte along with the total.
    const CliRun one = Cli({"--format", "json", "--counts", "--levels", "--total", files[0], files[1], files[4],
                            files[6], files[5]});
    // The parts were written without --levels, so the merge has to compute them from the counts.
    // It writes its total without being asked by --total, and the part's own total must not appear
    // as a record beside it.
    const CliRun merged = Cli({"--merge", "--format", "json", "--counts", "--levels", records, "-"}, input.readAll());
    EXPECT_EQ(merged.status, 0) << merged.err.toStdString();
    EXPECT_EQ(merged.rawOut, one.rawOut);
}

// A record padded with blanks inside its object to `size` bytes: as long a
// line as a record with a long profile, and still the same record.
std::string PaddedRecord(const std::string& record, std::size_t size)
{
    return "{" + std::string(size - record.size(), ' ') + record.substr(1);
}

// A line that is not a whole record is refused with its file and line, the
// others still read, and no total is written: a damaged part never passes
// for a smaller corpus.
TEST_F(CliTest, AMergeRefusesEachBadLineAndWritesNoTotal)
{
    const auto counts = [](const std::string& first, int more) {
        std::string text = "[" + first;
        for (int i = 0; i < more; ++i)
            text += ",0";
        return text + "]";
    };
    const std::string good = R"({"file":"x","size":3,"counts":)" + counts("3", 255) + "}";
    const struct {
        const char* what;
        std::string line, reason;
    } cases[] = {
        {"text output", "          size   entropy", "It is not JSON: a value is missing at byte 11"},
        {"an empty line", "", "It is not JSON: a value is missing at byte 1"},
        {"a cut record", good.substr(0, 40), "It is not JSON: a \"]\" is missing at byte 41"},
        {"another value", "[1,2]", "It is not a record but another JSON value"},
        {"no name", R"({"size":3,"counts":)" + counts("3", 255) + "}",
         "It is not a record of orvandel-cli: it names no file"},
        {"no counts", R"({"file":"x","size":3})", "It has no counts, which a run writes with --counts"},
        {"255 counts", R"({"file":"x","size":3,"counts":)" + counts("3", 254) + "}", "Its counts are not 256 whole numbers"},
        {"257 counts", R"({"file":"x","size":3,"counts":)" + counts("3", 256) + "}", "Its counts are not 256 whole numbers"},
        {"a fraction", R"({"file":"x","size":3,"counts":)" + counts("2.5", 255) + "}", "Its counts are not 256 whole numbers"},
        {"a negative count", R"({"file":"x","size":3,"counts":)" + counts("-3", 255) + "}",
         "Its counts are not 256 whole numbers"},
        {"a count past 64 bits", R"({"file":"x","size":1,"counts":)" + counts("18446744073709551617", 255) + "}",
         "Its counts are not 256 whole numbers"},
        {"no size", R"({"file":"x","counts":)" + counts("3", 255) + "}", "Its size is not a whole number"},
        {"counts short of the size", R"({"file":"x","size":4,"counts":)" + counts("3", 255) + "}",
         "Its counts add up to 3 bytes, not to its size of 4"},
        {"counts past 64 bits", R"({"file":"x","size":3,"counts":[18446744073709551615,4,)" + counts("0", 253).substr(1) + "}",
         "Its counts add up to more than 2^64 - 1 bytes, not to its size of 3"},
        {"counts twice", good.substr(0, good.size() - 1) + R"(,"counts":[])" + "}", "It has \"counts\" twice"},
        {"bad base64", R"({"file":"x","file_bytes":"eA","size":3,"counts":)" + counts("3", 255) + "}",
         "Its \"file_bytes\" is not base64"},
        {"a total without its files", R"({"file":null,"total":true,"failed":0,"size":3,"counts":)" + counts("3", 255) + "}",
         "It has \"file\": null but not \"total\": true with the numbers of files and failed files"},
        {"a total of other files", R"({"file":null,"total":true,"files":1,"failed":0,"size":4,"counts":)" + counts("4", 255) + "}",
         "It is a total that disagrees with the records of files before it; give a run's records and another "
         "run's total as two inputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString part = Write("part.jsonl", good + "\n" + c.line + "\n" + good + "\n");
        const CliRun run = Cli({"--merge", "--format", "csv", part});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, QString::fromStdString("orvandel-cli: Cannot merge line 2 of file \"" + part.toStdString() +
                                                  "\". " + c.reason + ".\n"));
        EXPECT_EQ(run.out.count("\nx,3,"), 2) << "the good records";
        EXPECT_FALSE(run.out.contains("(total)"));
    }

    // A part lost whole: not there, or empty, as a copy that failed leaves it.
    const QString empty = Write("empty.jsonl", "");
    const struct {
        QString part;
        QString says;
    } lost[] = {
        {dir_.filePath("missing"), "Cannot open file \"" + dir_.filePath("missing") + "\". No such file or directory."},
        {empty, "Cannot merge file \"" + empty + "\". It holds no record."},
        {"-", "Cannot merge standard input. It holds no record."},
    };
    for (const auto& c : lost) {
        SCOPED_TRACE(c.part.toStdString());
        const CliRun run = Cli({"--merge", "--total-only", Write("good.jsonl", good + "\n"), c.part});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvandel-cli: " + c.says + "\n");
        EXPECT_FALSE(run.out.contains("(total)"));
    }
}

// A line longer than a record may be is refused as it is read, in bounded
// memory, and the lines after it are still read: a record as long as the
// limit merges, one byte more is refused, and a line of 300 MB of NULs
// leaves room for nothing else in an address space that would have to keep it.
TEST_F(CliTest, AMergeRefusesALineLongerThanARecordMayBe)
{
    std::string zeros;
    for (int i = 0; i < 255; ++i)
        zeros += ",0";
    const std::string good = R"({"file":"x","size":3,"counts":[3)" + zeros + "]}";
    for (const std::size_t size : {RecordLineLimit, RecordLineLimit + 1}) {
        SCOPED_TRACE(size);
        const QString part = Write("part.jsonl", good + "\n" + PaddedRecord(good, size) + "\n" + good + "\n");
        const CliRun run = Cli({"--merge", "--format", "csv", part});
        if (size == RecordLineLimit) {
            EXPECT_EQ(run.status, 0) << run.err.toStdString();
            EXPECT_EQ(run.out.count("\nx,3,"), 3);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "orvandel-cli: Cannot merge line 2 of file \"" + part +
                                   "\". It is longer than 64 MiB, the most a record may take.\n");
            EXPECT_EQ(run.out.count("\nx,3,"), 2) << "the good records";
        }
    }
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer needs more address space than the limit leaves
    const CliRun run = Bash("ulimit -v 250000 && { head -c 300000000 /dev/zero; printf '\\n%s\\n' \"$1\"; } | "
                            "\"$0\" --merge --format csv -",
                            {QString::fromStdString(good)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvandel-cli: Cannot merge line 1 of standard input. It is longer than 64 MiB, the most a "
                       "record may take.\n");
    EXPECT_EQ(run.out.count("\nx,3,"), 1) << run.out.toStdString();
#endif
}

// A total past 64 bits is an error, never a wrapped number.
TEST_F(CliTest, AMergeWhoseSumPasses64BitsIsAnError)
{
    std::string zeros;
    for (int i = 0; i < 255; ++i)
        zeros += ",0";
    // 9223372036854775808 is 2^63, so two of these make 2^64, one more than 64 bits hold. For the
    // files, a total with 2^64 - 1 of them is followed by one more.
    const std::string big = R"({"file":"big","size":9223372036854775808,"counts":[9223372036854775808)" + zeros + "]}";
    const std::string most = R"({"file":null,"total":true,"files":18446744073709551615,"failed":0,"size":0,"counts":[0)" +
                             zeros + "]}";
    const std::string one = R"({"file":"one","size":1,"counts":[1)" + zeros + "]}";
    // `what` is also the word that the error message uses for the sum that would overflow.
    const struct {
        const char* what;
        std::string lines;
    } cases[] = {
        {"bytes", big + "\n" + big + "\n"},
        {"files", most + "\n" + one + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = Cli({"--merge", "--format", "json", "-"}, QByteArray::fromStdString(c.lines));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, QString("orvandel-cli: Cannot add up the total. Its %1 would pass 2^64 - 1, the most it holds "
                                   "exactly.\n").arg(c.what));
        EXPECT_FALSE(run.out.contains("\"total\"")) << run.out.toStdString();
    }
}

// The last line of an input is a record whether or not a line feed ends it,
// in a file and on standard input alike; a flawed one is refused as any other.
TEST_F(CliTest, AMergeReadsALastLineWithoutALineFeed)
{
    const QString seven = Write("seven", "1234567"), five = Write("five", "abcde");
    const CliRun records = Cli({"--format", "json", "--counts", seven, five});
    ASSERT_EQ(records.status, 0) << records.err.toStdString();
    ASSERT_TRUE(records.rawOut.endsWith('\n'));
    const QByteArray unended = records.rawOut.chopped(1);
    const QString file = Write("unended.jsonl", unended.toStdString());
    const CliRun one = Cli({"--format", "csv", "--total", seven, five});
    ASSERT_TRUE(one.out.contains("\n(total),12,")) << one.out.toStdString();
    for (const auto& [what, merged] : {std::pair{"a file", Cli({"--merge", "--format", "csv", file})},
                                       std::pair{"standard input", Cli({"--merge", "--format", "csv", "-"}, unended)}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(merged.status, 0) << merged.err.toStdString();
        EXPECT_EQ(merged.rawOut, one.rawOut);
    }
    const QString flawed = Write("flawed.jsonl", unended.split('\n').front().toStdString() + "\n{\"file\":\"x\"");
    const CliRun bad = Cli({"--merge", "--format", "csv", flawed});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.startsWith("orvandel-cli: Cannot merge line 2 of file")) << bad.err.toStdString();
    EXPECT_FALSE(bad.out.contains("(total)"));
}

// A sum that cannot be held changes nothing: the totals stay as they were.
// `bytes` as a format for printf that writes them: names that are not
// UTF-8 given to a script.
QString PrintfFormat(const std::string& bytes)
{
    // The percent sign and the backslash are escaped as well, since printf would read them as its
    // own. bash takes at most two hex digits after \x, so a letter such as "a" behind an escape
    // stays a letter.
    QString format;
    for (const unsigned char b : bytes)
        format += b < 0x20 || b >= 0x7F || b == '%' || b == '\\' ? QString::asprintf("\\x%02x", b) : QString(QChar(b));
    return format;
}

// Each record's comparison with the reference, a file tallied or a record
// read back, is the core's: in JSON at full precision, in CSV and text as
// the figures are written, with the reference's name as bytes.
TEST_F(CliTest, ComparisonsWithAReferenceAreTheCoresInEveryFormat)
{
    std::string random;
    std::mt19937 generator(23);
    for (int i = 0; i < 20000; ++i)
        random += static_cast<char>(generator());
    const std::string text = "A spectrum against a family's spectrum.\n";
    // The text and 500 random bytes, so the reference shares something with both files and equals
    // neither.
    const std::string reference = text + random.substr(0, 500);
    const std::string referenceFile = WriteBytesNamed("ref\xff,\nname", reference);
    const QStringList files{Write("text", text), Write("random", random), Write("empty", "")};
    // The second reference is a record and not a plain file: the total of the text file alone,
    // which must be used by the counts in it and not by the bytes of its JSON.
    const CliRun total = Bash("exec \"$0\" --format json --counts --total-only \"$1\" > \"$2\"",
                              {files[0], dir_.filePath("family.jsonl")});
    ASSERT_EQ(total.status, 0) << total.err.toStdString();

    const std::vector<std::pair<std::string, ByteCounts>> references = {
        {referenceFile, CountsOf(reference)}, {dir_.filePath("family.jsonl").toStdString(), CountsOf(text)}};
    for (const auto& [name, counts] : references) {
        SCOPED_TRACE(name);
        // The command substitution drops line ends at the end of the name, so a name for this
        // script must not end in one; a line feed inside it, as here, survives. "${@:2}" is the
        // files after the reference.
        const CliRun json = Bash("exec \"$0\" --format json --total --reference \"$(printf \"$1\")\" \"${@:2}\"",
                                 QStringList{PrintfFormat(name)} + files);
        ASSERT_EQ(json.status, 0) << json.err.toStdString();
        const QList<QByteArray> records = json.rawOut.split('\n');
        ASSERT_EQ(records.size(), 5) << "three files, the total, an end";
        // What the four records cover, in order. The last is the total, and the empty file adds
        // nothing to it.
        const std::string fileContents[] = {text, random, "", text + random};
        for (int i = 0; i < 4; ++i) {
            const nlohmann::json record = nlohmann::json::parse(records[i].toStdString());
            SCOPED_TRACE(record.dump());
            const Comparison expected = CompareCounts(CountsOf(fileContents[i]), counts);
            // Going through the core's own table means that a figure added there is checked here
            // without a change. A figure without a value must be null.
            for (const ComparisonFigure& figure : ComparisonFigures()) {
                const std::optional<double> value = figure.value(expected);
                if (value)
                    EXPECT_EQ(record[figure.key].get<double>(), *value) << figure.key;
                else
                    EXPECT_TRUE(record[figure.key].is_null()) << figure.key;
            }
            if (IsUtf8(name)) {
                EXPECT_EQ(record["reference"], name);
            } else {
                EXPECT_EQ(Base64Bytes(record["reference_bytes"].get<std::string>()), name);
            }
        }
    }

    // CSV keeps the name's bytes in a quoted field; text shows it once, escaped.
    const Comparison randomAgainst = CompareCounts(CountsOf(random), CountsOf(reference));
    // The three figures as the report writes them, rounded by their own number of decimals, used
    // for both CSV and text.
    std::vector<std::string> figures;
    for (const ComparisonFigure& figure : ComparisonFigures())
        figures.push_back(FormatFigure(figure.value(randomAgainst), figure.decimals));
    const CliRun csv = Bash("exec \"$0\" --format csv --reference \"$(printf \"$1\")\" \"$2\"",
                            {PrintfFormat(referenceFile), files[1]});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    EXPECT_TRUE(csv.rawOut.startsWith(
        "file,size,entropy,chi_square,p_value,mean_level,distinct,mean_byte,min_entropy,index_of_coincidence,"
        "verdict,reference,js_distance,"
        "homogeneity_chi_square,homogeneity_p_value\n"));
    EXPECT_TRUE(csv.rawOut.endsWith(QByteArray::fromStdString(
        ",\"" + referenceFile + "\"," + figures[0] + "," + figures[1] + "," + figures[2] + "\n")))
        << csv.rawOut.toStdString();
    const CliRun plain =
        Bash("exec \"$0\" --reference \"$(printf \"$1\")\" \"$2\"", {PrintfFormat(referenceFile), files[1]});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    const QList<QByteArray> lines = plain.rawOut.split('\n');
    ASSERT_EQ(lines.size(), 4) << "the reference, the heading, the file, an end";
    EXPECT_EQ(lines[0], QByteArray::fromStdString("reference: " + EscapedText(referenceFile)));
    std::istringstream words(lines[2].toStdString());
    const std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
    // The iterators below reach back four columns from the end, which would leave the vector if
    // the line had fewer.
    ASSERT_GE(columns.size(), 4u);
    // The last column is the file's name and the three before it are the comparison. This counts
    // on a path without blanks, since the line is split at them.
    EXPECT_EQ(std::vector(columns.end() - 4, columns.end() - 1), figures) << lines[2].toStdString();
}

// A file that is one record, with blank lines around it or a byte order mark,
// however long up to the limit, is read as that record: the file it stands
// for is at distance 0 from it. A run's output of several records, and
// anything else, is a file like any other and tallied.
TEST_F(CliTest, AReferenceThatIsOneRecordIsReadAsItsCounts)
{
    const std::string text = "The family's text, whose record is the reference.\n";
    const QString sample = Write("sample", text);
    const CliRun total = Cli({"--format", "json", "--counts", "--total-only", sample});
    ASSERT_EQ(total.status, 0) << total.err.toStdString();
    std::string record = total.rawOut.toStdString();
    record.pop_back();  // its line feed
    const struct {
        const char* what;
        std::string bytes;
        bool isRecord;
    } cases[] = {
        {"a record", record + "\n", true},
        {"without its line feed", record, true},
        {"blank lines after it", record + "\n\n", true},
        {"blank lines around it", "\n \t\r\n" + record + "\r\n\n  \n", true},
        {"a byte order mark", "\xEF\xBB\xBF" + record + "\n", true},
        {"1.3 MB long", PaddedRecord(record, 1'300'000) + "\n\n", true},
        {"as long as a record may be", PaddedRecord(record, RecordLineLimit) + "\n", true},
        {"a run's output", record + "\n" + record + "\n", false},
        {"text after it", record + "\n\nmore\n", false},
        {"a byte order mark after a blank", " \xEF\xBB\xBF" + record, false},
        {"a byte order mark cut short", "\xEF\xBB" + record, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString reference = Write("reference.jsonl", c.bytes);
        const CliRun run = Cli({"--format", "json", "--reference", reference, sample});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const std::optional<double> distance =
            CompareCounts(CountsOf(text), c.isRecord ? CountsOf(text) : CountsOf(c.bytes)).jsDistance;
        ASSERT_TRUE(distance);
        EXPECT_EQ(nlohmann::json::parse(run.rawOut.toStdString())["js_distance"].get<double>(), *distance);
    }
}

// A reference that holds one record, after a byte order mark or not, is read
// as the record's counts; a file of several records, such as a run's output,
// is tallied as the bytes it holds, as any other file is.
TEST_F(CliTest, AReferenceIsReadAsARecordOnlyWhereItHoldsOne)
{
    const std::string family = "A family of texts, summed up in one record.\n";
    const std::string sample = "Another text, compared with the family's spectrum.\n";
    const QString familyFile = Write("family", family), sampleFile = Write("sample", sample);
    const CliRun total = Cli({"--format", "json", "--counts", "--total-only", familyFile});
    const CliRun records = Cli({"--format", "json", "--counts", familyFile, sampleFile});
    ASSERT_EQ(total.status, 0) << total.err.toStdString();
    ASSERT_EQ(records.status, 0) << records.err.toStdString();
    const std::string record = total.rawOut.toStdString();
    const struct {
        const char* what;
        std::string contents;
        bool isRecord;
    } cases[] = {
        {"a record", record, true},
        {"a record without its line feed", record.substr(0, record.size() - 1), true},
        {"a record after a byte order mark", "\xEF\xBB\xBF" + record, true},
        {"a run's records", records.rawOut.toStdString(), false},
        {"a record and a line more", record + "more\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString reference = Write("reference", c.contents);
        const CliRun run = Cli({"--format", "json", "--reference", reference, sampleFile});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const ByteCounts against = c.isRecord ? CountsOf(family) : CountsOf(c.contents);
        const Comparison expected = CompareCounts(CountsOf(sample), against);
        const nlohmann::json compared = nlohmann::json::parse(run.out.toStdString());
        EXPECT_EQ(compared["js_distance"].get<double>(), *expected.jsDistance);
        EXPECT_EQ(compared["homogeneity_chi_square"].get<double>(), *expected.chiSquare);
    }
}

// A reference that cannot be read ends the run before any file is read:
// the file named after it is never looked at.
TEST_F(CliTest, AReferenceThatCannotBeReadIsAUsageError)
{
    const QString neverRead = dir_.filePath("never-read");
    const struct {
        QString reference;
        const char* says;
    } cases[] = {
        {dir_.filePath("nowhere"), "Cannot open file"},
        {dir_.path(), "Is a directory"},
        {"-", "standard input"},
        {Write("flawed.jsonl", "{\"file\":\"x\",\"size\":1,\"counts\":[1]}\n"), "Its counts"},
        {Write("unsure.jsonl", "{\"file\":\"x\",\"size\":1,\n"), "Cannot read the record in file"},
        {Write("long.jsonl", PaddedRecord(R"({"file":"x","size":0,"counts":[]})", RecordLineLimit + 1) + "\n\n"),
         "It is longer than 64 MiB, the most a record may take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference.toStdString());
        const CliRun run = Cli({"--reference", c.reference, neverRead});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("usage: orvandel-cli")) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("never-read")) << run.err.toStdString();
    }
}

TEST(CorpusTotalsTest, ASumPast64BitsThrowsAndChangesNothing)
{
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    ByteCounts half{};
    // 2^63, half of what the counter can hold plus one half: added once it fits, added twice it
    // makes 2^64 and does not.
    half[7] = most / 2 + 1;
    CorpusTotals totals;
    AddFile(totals, half);
    const CorpusTotals before = totals;
    EXPECT_THROW(AddFile(totals, half), std::overflow_error);
    ByteCounts spread{};  // no one value passes 64 bits, their sum does
    spread[8] = most / 2 + 1;
    // Value 8 would hold 2^63, which fits, but with the 2^63 already at value 7 the size would be
    // 2^64. The sum over the values has to be checked as well as each of them.
    EXPECT_THROW(AddFile(totals, spread), std::overflow_error);
    // One file is counted already, so 2^64 - 1 more pass the limit.
    EXPECT_THROW(AddTotals(totals, {{}, most, 0}), std::overflow_error);
    // After three refused additions the totals equal the copy, so a check has to come before the
    // first counter is changed.
    EXPECT_EQ(totals.counts, before.counts);
    EXPECT_EQ(totals.files, before.files);
    // 1 + 2 files and 0 + (2^64 - 1) failures: the largest number itself is still allowed.
    AddTotals(totals, {{}, 2, most});
    EXPECT_EQ(totals.files, 3u);
    EXPECT_EQ(totals.failed, most);
}

// The text columns stay apart whatever the size of their figures.
// The "file" of each JSON record, in order: a name that is not UTF-8 as its bytes.
std::vector<std::string> RecordNames(const QByteArray& out)
{
    std::vector<std::string> names;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const nlohmann::json record = nlohmann::json::parse(line.toStdString());
        // "file_bytes" is taken first where it exists, because "file" then holds replacement
        // characters and would not equal the real name.
        names.push_back(record.contains("file_bytes")
                            ? QByteArray::fromBase64(QByteArray::fromStdString(record["file_bytes"])).toStdString()
                            : record["file"].get<std::string>());
    }
    return names;
}

// Folders are walked depth first in byte order, links to folders followed
// only when asked, never round a loop and never into a folder walked
// already, and what is not a regular file is skipped with a line that
// leaves the status alone.
TEST_F(CliTest, FoldersAreWalkedInByteOrder)
{
    const std::string tree = dir_.path().toStdString() + "/tree";
    for (const char* folder : {"", "/a", "/a/sub", "/a/empty", "/B", "/../elsewhere"})
        ASSERT_EQ(::mkdir((tree + folder).c_str(), 0755), 0);
    WriteBytesNamed("tree/b", "b");
    WriteBytesNamed("tree/a/x", "x");
    WriteBytesNamed("tree/a/sub/y", "yy");
    WriteBytesNamed("tree/B/z", "zzz");
    WriteBytesNamed("tree/bad\xff", "bad");
    WriteBytesNamed("elsewhere/w", "w");
    ASSERT_EQ(::mkfifo((tree + "/a/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("..", (tree + "/a/sub/up").c_str()), 0);    // a loop
    ASSERT_EQ(::symlink("B", (tree + "/linked").c_str()), 0);       // a folder elsewhere in the tree
    ASSERT_EQ(::symlink("../elsewhere", (tree + "/outside").c_str()), 0);  // a folder out of it
    ASSERT_EQ(::symlink("a/x", (tree + "/link-x").c_str()), 0);    // a file
    const std::vector<std::string> walked = {tree + "/B/z", tree + "/a/sub/y", tree + "/a/x", tree + "/b",
                                             tree + "/bad\xff", tree + "/link-x"};
    std::vector<std::string> followed = walked;
    followed.push_back(tree + "/outside/w");
    const QString skip = "orvandel-cli: Skipped file \"" + QString::fromStdString(tree) +
                         "/a/fifo\". It is a FIFO, not a regular file.\n";
    const QString loop = "orvandel-cli: Skipped folder \"" + QString::fromStdString(tree) +
                         "/a/sub/up\". It leads back to \"" + QString::fromStdString(tree) + "/a\", which is being walked.\n";
    const QString folder = QString::fromStdString(tree);
    const QString again = "orvandel-cli: Skipped folder \"" + folder + "/linked\". It is the same folder as \"" +
                          folder + "/B\", which was walked already.\n";
    struct Case {
        QStringList arguments;
        std::vector<std::string> names;
        QString err;
        int status;
    };
    for (const Case& c : {Case{{"-r", folder}, walked, skip, 0},
                          Case{{"-r", folder + "/"}, walked, skip, 0},
                          Case{{"-r", "--follow", folder}, followed, skip + loop + again, 0},
                          Case{{"-r", "--follow", folder + "/B", folder + "/linked"}, {tree + "/B/z"}, again, 0},
                          Case{{"-r", folder + "/B", folder + "/linked"}, {tree + "/B/z", tree + "/linked/z"}, "", 0},
                          Case{{folder}, {}, "orvandel-cli: Cannot open file \"" + folder + "\". Is a directory.\n", 1},
                          Case{{"-r", folder + "/a/empty"}, {}, "", 0}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun run = Cli(QStringList{"--format", "json"} + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(RecordNames(run.rawOut), c.names);
        EXPECT_EQ(run.err, c.err);
    }
    for (const char* link : {"/a/sub/up", "/linked", "/outside"})  // the folder's removal would follow them
        ::unlink((tree + link).c_str());
}

// A link in a folder that leads nowhere is a file that cannot be opened: it
// fails with its reason, in the status and the total, and the walk goes on,
// whether links to folders are followed or not.
TEST_F(CliTest, ADanglingLinkInAWalkFailsAndTheWalkGoesOn)
{
    const std::string tree = dir_.path().toStdString() + "/tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    WriteBytesNamed("tree/a", "a");
    WriteBytesNamed("tree/z", "zz");
    ASSERT_EQ(::symlink("nowhere", (tree + "/dangling").c_str()), 0);
    for (const QStringList& options : {QStringList{}, QStringList{"--follow"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const CliRun run = Cli(QStringList{"--format", "json", "--total", "-r"} + options +
                               QStringList{QString::fromStdString(tree)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvandel-cli: Cannot open file \"" + QString::fromStdString(tree) +
                               "/dangling\". No such file or directory.\n");
        QList<QByteArray> lines = run.rawOut.split('\n');
        ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
        const nlohmann::json total = nlohmann::json::parse(lines[2].toStdString());
        EXPECT_EQ(total["files"], 2);
        EXPECT_EQ(total["failed"], 1);
        lines.remove(2, 2);
        EXPECT_EQ(RecordNames(lines.join('\n')), (std::vector<std::string>{tree + "/a", tree + "/z"}));
    }
}

// A folder that cannot be read is reported, and the walk goes on.
TEST_F(CliTest, AFolderThatCannotBeReadIsReportedAndTheWalkGoesOn)
{
    // Root reads every folder: the run drops to an ordinary user where it can.
    if (::geteuid() == 0 && ::chmod(dir_.path().toLocal8Bit().constData(), 0755) != 0)
        GTEST_SKIP() << "the test folder cannot be opened to others";
    const std::string tree = dir_.path().toStdString() + "/tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    // Mode 0 denies reading to its owner too, but not to root.
    ASSERT_EQ(::mkdir((tree + "/locked").c_str(), 0), 0);
    WriteBytesNamed("tree/open", "o");
    ::chmod((dir_.path().toStdString() + "/tree/open").c_str(), 0644);
    const CliRun run = Launch(ORVANDEL_CLI, {"--format", "json", "-r", QString::fromStdString(tree)},
                              {{}, [] {
                                   // The group goes first, as a process that has given up root may
                                   // no longer change it. _Exit leaves the forked child at once,
                                   // without the exit handlers of the test process, and 99 is a
                                   // status that the check below does not accept.
                                   if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                                       std::_Exit(99);
                               }, {}});
    EXPECT_EQ(run.status, 1);
    // The locked folder comes before "open" in the order of the walk, so this record shows that
    // the walk went on after the failure.
    EXPECT_EQ(RecordNames(run.rawOut), std::vector<std::string>{tree + "/open"});
    EXPECT_EQ(run.err, "orvandel-cli: Cannot read folder \"" + QString::fromStdString(tree) +
                           "/locked\". Permission denied.\n");
    ::chmod((tree + "/locked").c_str(), 0755);  // for the folder's removal
}

// A folder whose path is longer than the system takes is a folder that
// cannot be read, and says so by its name.
TEST_F(CliTest, AFolderPastThePathLimitIsReportedAsAFolder)
{
    const std::string tree = dir_.path().toStdString() + "/deep";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    // Made and removed through descriptors, as no path reaches so deep: each
    // level adds "/a".
    const auto levels = static_cast<std::size_t>(PATH_MAX) / 2 + 1;
    std::vector<int> folders{::open(tree.c_str(), O_RDONLY | O_DIRECTORY)};
    while (folders.size() <= levels && folders.back() >= 0) {
        ::mkdirat(folders.back(), "a", 0755);
        folders.push_back(::openat(folders.back(), "a", O_RDONLY | O_DIRECTORY));
    }
    const bool made = folders.back() >= 0;
    const CliRun run = made ? Cli({"--format", "json", "-r", QString::fromStdString(tree)}) : CliRun{};
    if (!made)
        folders.pop_back();
    ::unlinkat(folders.back(), "a", AT_REMOVEDIR);
    for (std::size_t i = folders.size() - 1; i > 0; --i) {
        ::close(folders[i]);
        ::unlinkat(folders[i - 1], "a", AT_REMOVEDIR);
    }
    ::close(folders[0]);
    ASSERT_TRUE(made);

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.rawOut.isEmpty());
    EXPECT_TRUE(run.err.startsWith("orvandel-cli: Cannot read folder \"" + QString::fromStdString(tree) + "/a/a/"))
        << run.err.left(200).toStdString();
    EXPECT_TRUE(run.err.endsWith("/a\". File name too long.\n")) << run.err.right(200).toStdString();
    EXPECT_EQ(run.err.count('\n'), 1);
}

// Names come from a list, a line or a NUL-separated record each, as bytes;
// a bad name is reported with its place and the rest still run.
TEST_F(CliTest, FileListsGiveNamesAsBytes)
{
    const std::string a = WriteBytesNamed("a", "a"), b = WriteBytesNamed("b", "bb");
    const std::string odd = WriteBytesNamed("new\nline \xff", "odd");
    const std::string tooLong(200 << 10, 'x');
    // Just over the limit, and just under where the list's third read ends:
    // whole in the buffer, such a name was once handed to the system.
    const std::string justTooLong((128 << 10) + 1, 'x'), nearlyThreeReads((192 << 10) - a.size() - 2, 'x');
    // Cut at its NUL, the name would be `a`'s.
    const std::string withNul = a + '\0' + "/etc/hostname";
    struct Case {
        const char* what;
        std::string list;
        QStringList options;
        std::vector<std::string> names;
        QString err;
    };
    const QString line2 = "orvandel-cli: Cannot read line 2 of standard input. The name is empty.\n";
    for (const Case& c : {
             Case{"lines", a + "\n" + b + "\n", {}, {a, b}, ""},
             Case{"no last line end", a + "\n" + b, {}, {a, b}, ""},
             Case{"an empty line", a + "\n\n" + b + "\n", {}, {a, b}, line2},
             Case{"records", a + '\0' + odd + '\0', {"-0"}, {a, odd}, ""},
             Case{"an empty record", a + '\0' + '\0' + b, {"-0"}, {a, b},
                  "orvandel-cli: Cannot read name 2 of standard input. The name is empty.\n"},
             Case{"a name too long", a + "\n" + tooLong + "\n" + b + "\n", {}, {a, b},
                  "orvandel-cli: Cannot read line 2 of standard input. The name is too long.\n"},
             Case{"a name just too long", a + "\n" + justTooLong + "\n" + b + "\n", {}, {a, b},
                  "orvandel-cli: Cannot read line 2 of standard input. The name is too long.\n"},
             Case{"a name too long ending by a read's end", a + "\n" + nearlyThreeReads + "\n" + b + "\n", {}, {a, b},
                  "orvandel-cli: Cannot read line 2 of standard input. The name is too long.\n"},
             Case{"a NUL in a name", withNul + "\n" + b + "\n", {}, {b},
                  "orvandel-cli: Cannot read line 1 of standard input. The name \"" +
                      QString::fromStdString(EscapedText(withNul)) + "\" holds a NUL byte.\n"},
         }) {
        SCOPED_TRACE(c.what);
        const CliRun run = Launch(ORVANDEL_CLI, QStringList{"--format", "json", "--files-from", "-"} + c.options,
                                  {QByteArray::fromStdString(c.list), {}, {}});
        EXPECT_EQ(run.status, c.err.isEmpty() ? 0 : 1);
        EXPECT_EQ(RecordNames(run.rawOut), c.names);
        EXPECT_EQ(run.err, c.err);
    }
    // From a file, after the names on the command line.
    const CliRun run = Cli({"--format", "json", QString::fromStdString(b), "--files-from",
                            Write("list", a + "\n")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(RecordNames(run.rawOut), (std::vector<std::string>{b, a}));
}

// In a list, "-" is the file of that name, never standard input: read as
// data, the rest of a list on standard input would be lost, and a list in a
// file would wait for a terminal.
TEST_F(CliTest, ADashInAListIsAFile)
{
    WriteBytesNamed("-", "dash");
    const std::string a = WriteBytesNamed("a", "a");
    Write("list", "-\n" + a + "\n");
    const QString folder = "\"" + dir_.path() + "\"";
    for (const QString list : {"- <list", "list </dev/null"}) {
        SCOPED_TRACE(list.toStdString());
        const CliRun run = Bash("cd " + folder + " && \"$0\" --format json --counts --files-from " + list);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(RecordNames(run.rawOut), (std::vector<std::string>{"./-", a}));
        EXPECT_EQ(run.err, "");
        const QList<QByteArray> lines = run.rawOut.split('\n');
        ASSERT_GE(lines.size(), 1);
        EXPECT_EQ(nlohmann::json::parse(lines[0].toStdString())["size"], 4);
    }
}

// A list that cannot be read and each bad name in a list are failed inputs,
// in the total as in the status, as a file that cannot be read is.
TEST_F(CliTest, ATotalCountsAFailingListAndEachBadNameAsFailed)
{
    const std::string a = WriteBytesNamed("a", "a"), b = WriteBytesNamed("b", "bb");
    const struct {
        const char* what;
        QStringList arguments;
        std::string list;
        std::uint64_t files, failed;
    } cases[] = {
        {"a list that cannot be read", {QString::fromStdString(a), "--files-from", dir_.filePath("missing")}, "", 1, 1},
        {"an empty name", {"--files-from", "-"}, a + "\n\n" + b + "\n", 2, 1},
        {"an empty name and a name too long", {"--files-from", "-"},
         a + "\n\n" + std::string(200 << 10, 'x') + "\n" + b + "\n", 2, 2},
        {"a file that cannot be read", {"--files-from", "-"}, a + "\n" + dir_.filePath("missing").toStdString() + "\n",
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = Cli(QStringList{"--format", "json", "--total-only"} + c.arguments, QByteArray::fromStdString(c.list));
        EXPECT_EQ(run.status, 1);
        const nlohmann::json total = nlohmann::json::parse(run.out.toStdString());
        EXPECT_EQ(total["files"], c.files);
        EXPECT_EQ(total["failed"], c.failed);
    }
}

// A list that is slow to come (names from a program that takes its time, a
// pipe kept open) holds back no record: each is written once it and those
// before it are done, not when the next name comes.
TEST_F(CliTest, ARecordIsWrittenBeforeTheNextNameOfTheListComes)
{
    const QString first = Write("first", "abc"), second = Write("second", "de");
    const CliRun run = Bash("mkfifo \"$1/list\"; \"$0\" --files-from - < \"$1/list\" > \"$1/out\" & exec 4> \"$1/list\"\n"
                            "echo \"$2\" >&4\n"
                            "for i in $(seq 100); do [ \"$(wc -l < \"$1/out\")\" -ge 2 ] && break; sleep 0.1; done\n"
                            "cat \"$1/out\"; echo --\n"
                            "echo \"$3\" >&4; exec 4>&-; wait $!; echo \"status $?\" >&2; cat \"$1/out\"",
                            {dir_.path(), first, second});
    EXPECT_EQ(run.err, "status 0\n");
    const QStringList parts = run.out.split("--\n");
    ASSERT_EQ(parts.size(), 2);
    const QStringList before = parts[0].split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(before.size(), 2) << "the first record waited for the second name: " << parts[0].toStdString();
    EXPECT_TRUE(before[1].contains("first"));
    const QStringList after = parts[1].split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.mid(0, 2), before);
    EXPECT_TRUE(after[2].contains("second"));
}

// Whatever the number of threads, a run writes the same bytes: over a
// folder of small files and big ones cut into ranges, with each option that
// adds to the records or reads a file in one piece, in every format.
TEST_F(CliTest, EveryOptionWritesTheSameBytesWhateverTheNumberOfThreads)
{
    std::mt19937 generator(7);
    QDir(dir_.path()).mkdir("corpus");
    for (int i = 0; i < 300; ++i) {
        std::string bytes(static_cast<std::size_t>(generator() % 5000), '\0');
        for (char& b : bytes)
            b = static_cast<char>(i % 3 ? generator() % 4 : generator());
        Write(QString("corpus/f%1").arg(i, 3, 10, QChar('0')), bytes);
    }
    const std::uint64_t range = DefaultRangeSize;
    const SparseFile big[] = {
        {"two-ranges-and-a-byte", 2 * range + 1, {{0, 5}, {range - 1, 6}, {range, 7}, {2 * range, 9}}},
        {"three-ranges", 3 * range, {{range / 2, 1}, {3 * range - 1, 2}}},
    };
    MemoryFiles memory;
    const QStringList files = {dir_.filePath("corpus"), memory.Make(big[0]), memory.Make(big[1]), Write("small", "x")};
    const QStringList optionSets[] = {
        {"--format", "text", "--total"},
        {"--format", "csv", "--counts", "--levels", "--total"},
        {"--format", "json", "--counts", "--total"},
        {"--format", "json", "--total-only"},
        {"--format", "json", "--profile", "4096"},
        {"--format", "csv", "--profile", "1000000"},
        {"--format", "json", "--regions"},
        {"--format", "text", "--order"},
        {"--format", "json", "--order", "--regions", "--profile", "65536", "--total"},
        {"--format", "csv", "--range", "1000:70000000", "--total"},
    };
    for (const QStringList& options : optionSets) {
        SCOPED_TRACE(options.join(' ').toStdString());
        QByteArray first;
        for (const char* jobs : {"1", "2", "7"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            const CliRun run = Cli(QStringList{"-r", "-j", jobs} + options + files);
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
            EXPECT_EQ(run.err, "");
            if (first.isEmpty())
                first = run.rawOut;
            else
                EXPECT_TRUE(run.rawOut == first) << "differs from what -j 1 writes";
        }
        EXPECT_FALSE(first.isEmpty());
    }
}

// Where standard error is a terminal, a long run shows one line there,
// redrawn in place and cleared at the end; never elsewhere, nor when asked not to.
TEST_F(CliTest, AProgressLineOnlyOnATerminal)
{
    // The input comes after more than a second, through a pipe.
    const QString slow = "(printf abc; sleep 1.6) | \"$0\" $1 - 2>&1 >/dev/null";
    const auto onTerminal = [&](const QString& option) {
        // script runs the command on a terminal of its own and, with -e, passes on its exit
        // status. In the command, 2>&1 comes before >/dev/null, so standard error goes to the
        // terminal and the report is thrown away. The command stands in single quotes and so must
        // not contain one itself.
        return Launch("script", {"-qec", "bash -c '" + slow + "' " + ORVANDEL_CLI + " " + option, "/dev/null"});
    };
    const CliRun shown = onTerminal("--format=csv");
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.startsWith("\r0 files, 0 B, 0 B/s  -")) << shown.out.toStdString();
    // The line ends with a carriage return and no line feed, so the next thing written to the
    // terminal starts on the same, emptied line.
    EXPECT_TRUE(shown.out.endsWith("\r")) << "cleared at the end";
    EXPECT_EQ(onTerminal("--no-progress").out, "");
    EXPECT_EQ(Bash(slow, {"--format=csv"}).out, "") << "not on a pipe";
}

// What a terminal `columns` wide shows of `output`, a progress line's
// carriage returns and text: its rows, a character past the last column
// starting the next; the text written after each carriage return; and the
// row as it stood just before each carriage return.
struct TerminalView {
    std::vector<std::u32string> rows{U""};
    std::vector<std::u32string> draws;
    std::vector<std::u32string> before;
};

TerminalView ShowOnTerminal(const QByteArray& output, std::size_t columns)
{
    TerminalView view;
    std::size_t column = 0;
    for (const char32_t c : QString::fromUtf8(output).toStdU32String()) {
        if (c == U'\r') {
            view.before.push_back(view.rows.back());
            view.draws.emplace_back();
            column = 0;
            continue;
        }
        if (column == columns) {
            view.rows.emplace_back();
            column = 0;
        }
        std::u32string& row = view.rows.back();
        if (row.size() <= column)
            row.resize(column + 1, U' ');
        row[column++] = c;
        if (!view.draws.empty())
            view.draws.back() += c;
    }
    return view;
}

std::u32string Trimmed(std::u32string text)
{
    text.erase(text.find_last_not_of(U' ') + 1);
    return text;
}

std::string Utf8(const std::u32string& text)
{
    return QString::fromStdU32String(text).toStdString();
}

// The progress line of a run over a file of 1500 bytes and then FIFOs, each
// fed three bytes after its delay, in seconds, on a terminal `columns` wide:
// everything the terminal was sent.
QByteArray ProgressOnTerminal(const QString& folder, int columns, const std::vector<std::pair<std::string, double>>& fifos)
{
    QString script = QString("stty cols %1 rows 24\ncd \"$1\"\nhead -c 1500 /dev/zero > first\n").arg(columns);
    QString names = "first";
    for (const auto& [name, delay] : fifos) {
        const QString fifo = QString::fromStdString(name);
        script += QString("mkfifo %1\n(sleep %2; printf abc > %1) &\n").arg(fifo).arg(delay);
        names += " " + fifo;
    }
    script += "exec \"$2\" --format=csv " + names + " 2>&1 >/dev/null\n";
    QFile file(folder + "/progress.sh");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    const CliRun run = Launch("script", {"-qec", "bash " + file.fileName() + " " + folder + " " + ORVANDEL_CLI, "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    return run.rawOut;
}

// On a narrow terminal a long name is cut at its start, so that the line
// keeps its figures, never reaches the last column (where a terminal may
// wrap) and shows where the name ends.
TEST_F(CliTest, AProgressLineFitsANarrowTerminal)
{
    const std::string name = "a-pipe-whose-name-is-much-longer-than-the-terminal-is-wide";
    const TerminalView view = ShowOnTerminal(ProgressOnTerminal(dir_.path(), 40, {{name, 2}}), 40);
    EXPECT_EQ(view.rows.size(), 1u) << "wrapped";
    std::size_t shown = 0;
    for (const std::u32string& draw : view.draws) {
        SCOPED_TRACE(Utf8(draw));
        EXPECT_LE(draw.size(), 39u);
        const std::u32string line = Trimmed(draw);
        if (line.empty())
            continue;  // cleared
        ++shown;
        EXPECT_TRUE(line.starts_with(U"1 file, 1.5 KiB, "));
        EXPECT_NE(line.find(U'…'), std::u32string::npos) << "the name marked as cut";
        EXPECT_TRUE(line.ends_with(U"-is-wide")) << "the name's end";
    }
    EXPECT_GE(shown, 2u) << "redrawn while the pipe waits";
    EXPECT_EQ(Trimmed(view.rows.back()), U"") << "cleared at the end";
}

// A line shorter than the one before it, with a shorter name or rate,
// leaves nothing of the longer one on the screen, and the clear at the end
// leaves nothing at all.
TEST_F(CliTest, AShorterProgressLineLeavesNothingOfTheLongerOne)
{
    const TerminalView view =
        ShowOnTerminal(ProgressOnTerminal(dir_.path(), 80, {{"a-pipe-with-a-longer-name", 2}, {"p", 3.2}}), 80);
    ASSERT_EQ(view.before.size(), view.draws.size());
    bool shrank = false;
    for (std::size_t i = 1; i < view.draws.size(); ++i) {
        SCOPED_TRACE(Utf8(view.draws[i - 1]));
        EXPECT_EQ(Trimmed(view.before[i]), Trimmed(view.draws[i - 1])) << "shown: " << Utf8(view.before[i]);
        shrank = shrank || (!Trimmed(view.draws[i]).empty() &&
                            Trimmed(view.draws[i]).size() < Trimmed(view.draws[i - 1]).size());
    }
    EXPECT_TRUE(shrank) << "no line was shorter than the one before";
    EXPECT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(Trimmed(view.rows.back()), U"") << "cleared at the end: " << Utf8(view.rows.back());
}

// The display columns of UTF-8 text on a terminal: two for the wide
// characters of East Asian scripts, none for combining marks.
std::size_t DisplayColumns(const QString& text)
{
    std::size_t columns = 0;
    for (const char32_t c : text.toUcs4()) {
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFF00 && c <= 0xFF60) || (c >= 0x20000 && c <= 0x3FFFD);
        const bool combining = (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A);
        columns += combining ? 0 : wide ? 2 : 1;
    }
    return columns;
}

// On a narrow terminal the line keeps to its columns whatever the name:
// wide characters take two, combining marks none. The input is a FIFO that
// gives its bytes only after more than a second.
TEST_F(CliTest, TheProgressLineFitsATerminalOfWideCharacters)
{
    struct Case {
        const char* what;
        QString name;
        int columns;
    };
    const QString han = QString::fromUtf8("数据文件汉字名称");  // 8 wide characters
    const QString accented = QString::fromUtf8("e\u0301");  // e and a combining acute accent
    for (const Case& c : {Case{"wide, cut", han.repeated(7), 40}, Case{"combining, cut", accented.repeated(30), 40},
                          Case{"wide, whole", han, 120}}) {
        SCOPED_TRACE(c.what);
        const QString fifo = dir_.filePath(c.name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString slow = "(sleep 1.6; printf abc) > \"$1\" & \"$0\" --format=csv \"$1\" 2>&1 >/dev/null; wait";
        const CliRun run = Launch("script", {"-qec", QString("stty cols %1; bash -c '").arg(c.columns) + slow + "' " +
                                                         ORVANDEL_CLI + " '" + fifo + "'",
                                             "/dev/null"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines = run.out.split('\r', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            EXPECT_LT(DisplayColumns(line), static_cast<std::size_t>(c.columns)) << line.toStdString();
        }
        const QString drawn = lines.first().trimmed();
        EXPECT_TRUE(c.columns > 100 ? drawn.endsWith("  " + fifo) : drawn.endsWith(c.name.right(6)))
            << drawn.toStdString();
        EXPECT_GE(DisplayColumns(drawn), static_cast<std::size_t>(c.columns > 100 ? 0 : c.columns - 2))
            << "the line uses its room: " << drawn.toStdString();
        QFile::remove(fifo);
    }
}

// An interrupt ends the run with the signal, the output ending after the
// last whole record, even where a record was being written when it came.
TEST_F(CliTest, AnInterruptLeavesWholeRecords)
{
    // Records written in several pieces, each more than a pipe holds: the
    // program waits in the middle of one when the signal comes.
    QStringList files;
    // With windows of one byte a record has 100000 entropy values, which take several hundred
    // thousand characters, while a pipe on Linux holds 65536 by default.
    for (int i = 0; i < 20; ++i)
        files << Write(QString("f%1").arg(i), std::string(100000, static_cast<char>(i)));
    // The program blocks on the full FIFO while the script sleeps, and the signal comes then. cat
    // starts to empty the FIFO only afterwards, so the record can be finished. Descriptor 3 is
    // opened before the sleep because the program's own opening of the FIFO waits for a reader.
    const CliRun run = Bash("mkfifo \"$1/out\"; \"$0\" -j 1 --format json --profile 1 \"${@:2}\" > \"$1/out\" &\n"
                            "exec 3< \"$1/out\"; sleep 1; kill -TERM $!\n"
                            "cat <&3; wait $!; echo \"status $?\" >&2",
                            QStringList{dir_.path()} + files);
    // 143 is 128 + 15, how bash reports a process ended by SIGTERM. The program must therefore end
    // by the signal and not by an exit of its own.
    EXPECT_EQ(run.err, "status 143\n");
    ASSERT_FALSE(run.rawOut.isEmpty());
    EXPECT_TRUE(run.rawOut.endsWith('\n'));
    const QList<QByteArray> lines = run.rawOut.split('\n');
    // `lines` includes the empty piece after the last line end, so fewer than 20 pieces mean at
    // most 18 records of the 20 files.
    EXPECT_LT(lines.size(), files.size()) << "the run stopped";
    for (const QByteArray& line : lines) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(nlohmann::json::accept(line.toStdString())) << line.left(80).toStdString();
        }
    }
}

TEST(TextReportTest, ColumnsNeverRunTogether)
{
    // From a size of one digit to 2^62 + 1, which has 19, so the figures outgrow any usual column
    // width.
    for (const std::uint64_t big : {std::uint64_t{3}, std::uint64_t{40'000'000}, std::uint64_t{1} << 62}) {
        SCOPED_TRACE(big);
        ByteCounts counts{};
        counts[0] = big;
        counts[255] = 1;
        const FileRecord record = MakeRecord("name", counts, ScaleMode::Linear);
        std::ostringstream out;
        WriteRecord(out, record, {});
        const ByteStatistics& s = record.statistics;
        std::istringstream fields(out.str());
        // Split at blanks: if two columns touched, they would come out as one word and the list
        // would be shorter than expected. The name and the verdict are single words for the same
        // reason.
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        EXPECT_EQ(words, (std::vector<std::string>{std::to_string(s.total), FormatFigure(s.entropy, EntropyDecimals),
                                                   FormatFigure(s.chiSquare, FigureOf("chi_square").decimals),
                                                   FormatFigure(s.pValue, FigureOf("p_value").decimals),
                                                   MeanLevelText(record.levels), "2",
                                                   FormatFigure(s.mean, FigureOf("mean_byte").decimals),
                                                   FormatFigure(s.minEntropy, FigureOf("min_entropy").decimals),
                                                   FormatFigure(s.indexOfCoincidence,
                                                                FigureOf("index_of_coincidence").decimals),
                                                   "binary", "name"}));
    }
}

}  // namespace
