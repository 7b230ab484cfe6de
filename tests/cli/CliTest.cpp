#include "EntropyProfile.h"
#include "Figures.h"
#include "Levels.h"
#include "QtPrinters.h"
#include "SpectrumPlot.h"
#include "Statistics.h"
#include "TallyPool.h"

#include "Report.h"
#include "Texts.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct CliRun {
    int status;
    QString out, err;
    QByteArray rawOut;
};

struct RunOptions {
    QByteArray input;
    std::function<void()> inChild;  // runs in the child just before the program starts
    QString outputFile;             // standard output there instead of a pipe
};

CliRun Launch(const QString& program, const QStringList& arguments, const RunOptions& options = {})
{
    QProcess cli;
    // A process group of its own, ended whole if it hangs: a program that a
    // script started would otherwise outlive the script, waiting for ever.
    cli.setChildProcessModifier([&options] {
        ::setpgid(0, 0);
        if (options.inChild)
            options.inChild();
    });
    if (!options.outputFile.isEmpty())
        cli.setStandardOutputFile(options.outputFile);
    cli.start(program, arguments);
    cli.write(options.input);
    cli.closeWriteChannel();
    const bool finished = cli.waitForFinished(50000);
    EXPECT_TRUE(finished) << "still running after 50 seconds: " << arguments.join(' ').left(300).toStdString();
    if (!finished && cli.processId() > 0) {
        ::kill(-static_cast<pid_t>(cli.processId()), SIGKILL);
        cli.waitForFinished();
    }
    const QByteArray out = cli.readAllStandardOutput();
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, QString::fromUtf8(out),
            QString::fromUtf8(cli.readAllStandardError()), out};
}

CliRun Cli(const QStringList& arguments, const QByteArray& input = {})
{
    return Launch(ORVANDEL_CLI, arguments, {input, {}, {}});
}

// Runs a bash script with the program as $0: for what QProcess cannot set up
// (ignored signals, limits, names that are not UTF-8 given as $'\xff').
CliRun Bash(const QString& script, const QStringList& arguments = {})
{
    return Launch("bash", QStringList{"-c", script, ORVANDEL_CLI} + arguments);
}

ByteCounts CountsOf(const std::string& bytes)
{
    ByteCounts counts{};
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

class CliTest : public ::testing::Test {
protected:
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
        const std::string path = dir_.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    QTemporaryDir dir_;
};

struct Fixture {
    const char* name;
    std::string bytes;
};

std::vector<Fixture> Fixtures()
{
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
    const std::vector<Fixture> fixtures = Fixtures();
    QStringList files;
    for (const Fixture& f : fixtures)
        files << Write(f.name, f.bytes);

    for (const auto& [flag, scale] : {std::pair{"", ScaleMode::Linear}, std::pair{"--log", ScaleMode::Logarithmic}}) {
        SCOPED_TRACE(flag);
        QStringList arguments{"--format", "json", "--counts", "--levels", "-j", "3"};
        if (*flag)
            arguments << flag;
        const CliRun run = Cli(arguments + files);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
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
    std::mt19937 random(5);
    for (int i = 0; i < 7000; ++i)
        bytes += static_cast<char>(random());
    for (int i = 0; i < 200; ++i)
        bytes += "The spectrum says what a file is made of. ";
    const QString file = Write("layers", bytes);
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
        const std::string slice = bytes.substr(c.offset, c.length);
        EXPECT_EQ(record["counts"].get<ByteCounts>(), CountsOf(slice));
        EXPECT_EQ(record["size"], slice.size());
        if (c.offset > 0) {
            EXPECT_EQ(record["range"], (nlohmann::json{{"offset", c.offset}, {"length", slice.size()}}));
        }
        if (c.window == 0) {
            EXPECT_FALSE(record.contains("profile"));
            continue;
        }
        std::vector<double> expected;
        EntropyProfiler profiler(c.window, [&](const ProfileWindow& w) { expected.push_back(w.entropy); }, c.offset);
        profiler.Add(reinterpret_cast<const unsigned char*>(slice.data()), slice.size());
        profiler.Finish();
        EXPECT_EQ(record["profile"]["window"], c.window);
        EXPECT_EQ(record["profile"]["entropy"].get<std::vector<double>>(), expected);
    }

    // Text and CSV: one row per window after the file's row.
    const CliRun csv = Cli({"--format", "csv", "--profile", "8192", file});
    const QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5);  // the header, the file, three windows
    EXPECT_TRUE(rows[2].startsWith(file + ",window,0,8192,")) << rows[2].toStdString();
    EXPECT_TRUE(rows[4].startsWith(file + ",window,16384," + QString::number(bytes.size() - 16384) + ","))
        << rows[4].toStdString();
    const CliRun text = Cli({"--profile", "8192", file});
    EXPECT_EQ(text.out.count("\n  window "), 3);

    for (const QStringList& bad : {QStringList{"--profile", "0"}, QStringList{"--profile", "x"}, QStringList{"--profile"},
                                   QStringList{"--range", "5"}, QStringList{"--range", "0x:1"}, QStringList{"--range", "1:-2"}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        EXPECT_EQ(Cli(bad + QStringList{file}).status, 2);
    }
}

// A long profile is written out as it is computed, in every format, and
// reads as one kept whole would.
TEST_F(CliTest, ALongProfileReadsAsOneKeptWhole)
{
    std::string bytes;
    std::mt19937 random(7);
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(random() % (i / 30000 + 2));
    const QString file = Write("long", bytes);
    ByteCounts counts = CountsOf(bytes);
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
        EXPECT_TRUE(run.rawOut.toStdString() == expected.str()) << "the output differs from the record kept whole";
    }
}

// Memory stays bounded however many windows a profile has: a window of one
// byte on a 3 MiB file, in an address space that its windows kept whole
// would overflow.
TEST_F(CliTest, AProfileOfOneByteWindowsFitsInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    const QString file = Write("big", std::string(3 << 20, 'x'));
    const CliRun run = Bash("set -o pipefail; ulimit -v 250000 && \"$0\" -j 1 --format json --profile 1 \"$1\" | "
                            "sed 's/.*\"entropy\":\\[//' | tr , '\\n' | grep -c '^0\\.0'",
                            {file});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::number(3 << 20) + "\n") << run.err.toStdString();
#endif
}

// A file of `size` zero bytes, sparse, with the marks written over them.
struct SparseFile {
    const char* name;
    std::uint64_t size;
    std::vector<std::pair<std::uint64_t, unsigned char>> marks;  // offset, value
};

// In-memory files that the tool opens by their descriptors' names: their
// holes read at memory speed, where a disk's file system fills pages with zeros.
class MemoryFiles {
public:
    ~MemoryFiles()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    QString Make(const SparseFile& f)
    {
        const int fd = ::memfd_create(f.name, MFD_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(f.size)), 0);
        for (const auto& [offset, value] : f.marks)
            EXPECT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
        return QString("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
    }

private:
    std::vector<int> fds_;
};

// However many threads share the files and however the big ones are cut
// into ranges, the counts are exact: at the borders of the ranges and past
// 4 GiB, where a 32-bit offset would wrap.
TEST_F(CliTest, CountsAreExactWhateverTheNumberOfThreads)
{
    const std::uint64_t range = DefaultRangeSize, gib4 = std::uint64_t{4} << 30;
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
        counts[0] = f.size - f.marks.size();
        for (const auto& [offset, value] : f.marks)
            ++counts[value];
        expected.push_back(counts);
    }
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

TEST_F(CliTest, ReadsStandardInput)
{
    const std::string bytes = "standard input\n";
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
    const QString file = Write("with,comma", "xyz");
    const CliRun run = Cli({"--format", "csv", file});
    ASSERT_EQ(run.status, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "file,size,entropy,chi_square,p_value,mean_level,distinct,verdict");
    EXPECT_TRUE(lines[1].startsWith('"' + file + "\",3,")) << lines[1].toStdString();
}

TEST_F(CliTest, PngIsThePlotAsTheWindowDrawsIt)
{
    const std::string bytes = std::string(300, 'a') + std::string(100, 'b') + "cd";
    const QString png = dir_.filePath("plot.png");
    const CliRun run = Cli({"--log", "--png", png, Write("data", bytes)});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    Levels levels;
    ComputeLevels(CountsOf(bytes), ScaleMode::Logarithmic, levels);
    QImage expected(PlotWidth, PlotHeight, QImage::Format_RGB32);
    ClearPlot(expected);
    DrawLevels(expected, levels);
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), expected);
}

TEST_F(CliTest, BadOptionsGiveUsageAndStatusTwoAndCreateNothing)
{
    const QString file = Write("data", "abc");
    const QString png = dir_.filePath("never.png");
    for (const QStringList& arguments :
         {QStringList{"--bogus", file}, QStringList{}, QStringList{"--format", "xml", file},
          QStringList{"--png", png, file, file}, QStringList{"--png", "", file}, QStringList{"-j", "0", file},
          QStringList{"-j", "abc", file}, QStringList{"-j", "1025", file}, QStringList{"-j", "1e3", file}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("usage: orvandel-cli")) << run.err.toStdString();
        EXPECT_LT(run.err.size(), 250) << "a short message: " << run.err.toStdString();
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"data"});
}

TEST_F(CliTest, HelpNamesEachValueAndVersionNamesTheProgram)
{
    const CliRun help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* placeholder : {"--png PATH", "-j,--jobs N", "--profile W", "--range OFFSET:LENGTH", "FILE PATH"})
        EXPECT_TRUE(help.out.contains(placeholder)) << placeholder << " in\n" << help.out.toStdString();
    EXPECT_FALSE(help.out.contains("TEXT")) << help.out.toStdString();

    const CliRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvandel-cli " ORVANDEL_VERSION "\n");
}

// Standard output that fails: the reason, status 1, and no more work.
TEST_F(CliTest, AFailingStandardOutputIsAnError)
{
    const QString file = Write("data", "abc");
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
        RunOptions options = c.options;
        if (options.outputFile.isEmpty() && c.reason == "File too large")
            options.outputFile = dir_.filePath("report.txt");
        const CliRun run = Launch(ORVANDEL_CLI, {file}, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvandel-cli: write error: " + c.reason + "\n");
    }
}

TEST_F(CliTest, ABrokenPipeStopsTheRunAtOnce)
{
    // Far more than a pipe holds, then a FIFO that no one ever writes: a run
    // that went on after its reader left would wait for it for ever.
    QStringList files;
    for (int i = 0; i < 60; ++i)
        files << Write(QString("f%1").arg(i), std::string(100, static_cast<char>(i)));
    const QString fifo = dir_.filePath("never written");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const CliRun run = Bash("trap '' PIPE; \"$0\" --counts -j 1 \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}",
                            files << fifo);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvandel-cli: write error: Broken pipe\n");
}

// "-" is descriptor 0 as the program got it, never reopened by a name.
TEST_F(CliTest, StandardInputIsReadAsItIs)
{
    static const char bytes[] = "0123456789 standard input";
    const std::string tail = std::string(bytes).substr(4);
    static std::string fileName;
    fileName = Write("input", bytes).toStdString();
    const QString other = Write("other", "another file");
    // A terminal with a line typed and then the end of input (Ctrl-D).
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int typing = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(typing, 0);
    const std::string line = "typed at a terminal\n";
    ASSERT_EQ(::write(terminal, (line + "\x04").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1));
    const struct {
        const char* input;
        std::function<void()> inChild;
        std::optional<std::string> read;  // nothing: an error
    } cases[] = {
        {"closed", [] { ::close(0); }, std::nullopt},
        {"a file read up to byte 4",
         [] {
             const int fd = ::open(fileName.c_str(), O_RDONLY);
             ::lseek(fd, 4, SEEK_SET);
             ::dup2(fd, 0);
         },
         tail},
        {"a pipe read up to byte 4",
         [] {
             int ends[2];
             (void)!::pipe(ends);
             (void)!::write(ends[1], bytes, sizeof bytes - 1);
             ::close(ends[1]);
             char skipped[4];
             (void)!::read(ends[0], skipped, sizeof skipped);
             ::dup2(ends[0], 0);
         },
         tail},
        {"a socket",
         [] {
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
        EXPECT_EQ(nlohmann::json::parse(lines[0].toStdString())["size"], 12);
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
    const struct {
        std::string name;
        std::string json = "";  // JSON's "file" for a name that is not UTF-8: U+FFFD for each bad byte
    } names[] = {{"cr\rname"}, {"lf\nname"}, {"esc\x1b[31mname"}, {"comma,name"}, {"quote\"name"},
                 {"bad\xffname", "bad\uFFFDname"}, {"bad\xfename", "bad\uFFFDname"}, {"caf\xc3\xa9 \xe2\x82\xac"}};
    std::string list;  // NUL-separated, for xargs: the names' bytes as they are
    std::vector<std::string> paths;
    for (const auto& n : names) {
        paths.push_back(WriteBytesNamed(n.name, n.name));
        list += paths.back() + '\0';
    }
    const QString listFile = Write("list", list);
    const auto run = [&](const QString& format) {
        return Bash("exec xargs -0 -a \"$1\" -- \"$0\" --format \"$2\"", {listFile, format});
    };

    const CliRun text = run("text");
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    const QList<QByteArray> lines = text.rawOut.split('\n');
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
    ASSERT_EQ(Launch("bash", {"-c", "exec xargs -0 -a \"$1\" -- \"$0\" --format csv --profile 4096", ORVANDEL_CLI,
                              listFile},
                     {{}, {}, csvFile}).status, 0);
    const CliRun parsed = Launch("python3", {"-c", "import csv, sys\n"
                                                "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='latin-1')))\n"
                                                "for row in rows: print(row[0].encode('latin-1').hex(), *row[1:2], len(row))",
                                          csvFile});
    ASSERT_EQ(parsed.status, 0) << parsed.err.toStdString();
    QStringList expected{QByteArray("file").toHex() + " size 8"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const QString name = QByteArray::fromStdString(paths[i]).toHex();
        expected << name + " " + QString::number(names[i].name.size()) + " 8" << name + " window 5";
    }
    EXPECT_EQ(parsed.out.split('\n', Qt::SkipEmptyParts), expected);
}

TEST_F(CliTest, PngIsNeverWrittenOverTheInputAndKeepsItsNameAsGiven)
{
    const QString victim = Write("victim.txt", "precious");
    const QString alias = dir_.filePath("alias.txt");
    ASSERT_EQ(::link(victim.toLocal8Bit().constData(), alias.toLocal8Bit().constData()), 0);
    for (const QString& png : {victim, alias}) {
        const CliRun run = Cli({"--png", png, victim});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvandel-cli: Cannot write file \"" + png + "\". It is the analysed file.\n");
        EXPECT_EQ(run.out.count('\n'), 2) << "the figures are still reported";
    }
    // Nor over the report.
    const CliRun overReport = Bash("exec \"$0\" --png \"$1/report.txt\" \"$2\" > \"$1/report.txt\"", {dir_.path(), victim});
    EXPECT_EQ(overReport.status, 1);
    EXPECT_EQ(overReport.err, "orvandel-cli: Cannot write file \"" + dir_.filePath("report.txt") + "\". The report goes to it.\n");
    // A save that fails, on a file size limit or at the sync where a failing
    // disk first tells, keeps the old file and leaves no temporary file.
    const QString kept = Write("kept.png", "keep");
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
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Hidden | QDir::Files).filter(".orvandel-"), QStringList())
            << "no temporary file left";
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), "keep");
    }

    // Standard input is an input too.
    const CliRun fromInput = Bash("exec \"$0\" --png \"$1\" - < \"$1\"", {victim});
    EXPECT_EQ(fromInput.status, 1);
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "precious");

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
    for (int i = 0; i < 8; ++i)
        files << Write(QString("f%1").arg(i), std::string(1000 + i, static_cast<char>('a' + i)));
    const CliRun alone = Cli(QStringList{"-j", "1"} + files);
    ASSERT_EQ(alone.status, 0);
    // Each thread's stack is as large as the stack limit: 4 GiB. Under 6 GiB
    // of address space one worker fits, under 3 GiB none.
    for (const char* space : {"6291456", "3145728"}) {
        SCOPED_TRACE(space);
        const CliRun run = Bash(QString("ulimit -s 4194304 -v %1 && exec \"$0\" -j 64 \"$@\"").arg(space), files);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, alone.out);
    }
#endif
}

// The text columns stay apart whatever the size of their figures.
TEST(TextReportTest, ColumnsNeverRunTogether)
{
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
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        EXPECT_EQ(words, (std::vector<std::string>{std::to_string(s.total), FormatFigure(s.entropy, EntropyDecimals),
                                                   FormatFigure(s.chiSquare, FigureOf("chi_square").decimals),
                                                   FormatFigure(s.pValue, FigureOf("p_value").decimals),
                                                   MeanLevelText(record.levels), "2", "binary", "name"}));
    }
}

}  // namespace
