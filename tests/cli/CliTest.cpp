#include "Levels.h"
#include "QtPrinters.h"
#include "SpectrumPlot.h"
#include "Statistics.h"
#include "TallyPool.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct CliRun {
    int status;
    QString out, err;
};

CliRun Cli(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess cli;
    cli.start(ORVANDEL_CLI, arguments);
    cli.write(input);
    cli.closeWriteChannel();
    EXPECT_TRUE(cli.waitForFinished(60000));
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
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
            EXPECT_EQ(record["mean_level"], MeanLevelText(levels));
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
    EXPECT_EQ(run.err, "Cannot open file \"" + missing + "\". No such file or directory.\n");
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
          QStringList{"--png", png, file, file}, QStringList{"-j", "0", file}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("usage: orvandel-cli")) << run.err.toStdString();
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"data"});
}

}  // namespace
