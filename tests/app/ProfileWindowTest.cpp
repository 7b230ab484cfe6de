/*
 * Checks the statistics window: the entropy profile of a file, the regions found in it, and the
 * figures and exports for a selected range. Expected values come from calling the core on the same
 * file or bytes, so the tests judge what the window shows and not the core's arithmetic. Most
 * tests call Window(), analyse a file of three unlike blocks, then work the window's controls as a
 * user would. The later ones put a FIFO in place of the profiled source to hold a profile up, or
 * change the file after its analysis, when it must not be read under its old figures.
 */
#include "CountsTable.h"
#include "Figures.h"
#include "JobRunner.h"
#include "ProfileImage.h"
#include "ProfilePlot.h"
#include "RegionBand.h"
#include "RegionPlot.h"
#include "Regions.h"
#include "StatisticsWindow.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTableWidget>

#include <chrono>
#include <random>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Four windows of 4 096 bytes, so that the borders between the blocks fall on window borders at
// the default size.
constexpr std::size_t Block = 16384;

// Padding, compressed data and a text header, a block each.
std::string ZerosRandomText()
{
    std::string bytes(Block, '\0');
    // The seed is fixed, so each run gets the same bytes and the same regions.
    std::mt19937 generator(5);
    for (std::size_t i = 0; i < Block; ++i)
        bytes += static_cast<char>(generator());
    const std::string prose = "Call me Ishmael. Some years ago, never mind how long precisely, having little or "
                              "no money in my purse, I thought I would sail about a little.\n";
    // The position in the whole string picks the character, so the text may begin in mid-sentence
    // but repeats without a gap until there are three blocks, 49 152 bytes.
    while (bytes.size() < 3 * Block)
        bytes += prose[bytes.size() % prose.size()];
    return bytes;
}

// Counts in the test itself, so the expected tallies of a file or a range owe nothing to the
// window.
ByteCounts CountsOf(std::string_view bytes)
{
    ByteCounts counts{};
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

// The value that the statistics window shows for the figure `key`.
QString Shown(const StatisticsWindow& window, std::string_view key)
{
    // The label is a view that need not end in a zero byte, so its length is passed along.
    const QString label = QString::fromUtf8(FigureOf(key).label.data(), static_cast<qsizetype>(FigureOf(key).label.size()));
    // Names and values are parallel lists: the value of a figure stands at the index of its name.
    for (qsizetype i = 0; i < window.FigureNames.size(); ++i)
        if (window.FigureNames[i]->text() == label + ":")
            return window.FigureValues[i]->text();
    // Matches no expected figure, so a missing row fails the caller's comparison with a readable
    // text instead of a crash.
    return "no such row";
}

QImage SpectrumOf(const ByteCounts& counts, ScaleMode mode)
{
    Levels levels;
    ComputeLevels(counts, mode, levels);
    return RenderPlot(levels);
}

// The profile as the core gives it, which its own tests check.
EntropyProfile CoreProfile(const fs::path& path, std::uint64_t windowSize)
{
    // The window size goes in first and the windows are appended in the order in which the
    // profiler reports them.
    EntropyProfile profile{windowSize, {}};
    EntropyProfiler profiler(windowSize, [&](const ProfileWindow& w) { profile.windows.push_back(w); });
    ProfileFile(path, profiler);
    return profile;
}

// The regions as the core finds them in the profile's windows.
std::vector<Region> CoreRegions(const fs::path& path, std::uint64_t windowSize)
{
    RegionWindows regions;
    EntropyProfiler profiler(windowSize, [](const ProfileWindow&) {});
    // The regions are built from the byte counts of each window, which is why the profiler's own
    // callback above is empty. This has to be set before ProfileFile runs, since that run does the
    // reporting.
    profiler.AlsoReportCounts([&](const ByteCounts& counts) { regions.Add(counts); });
    ProfileFile(path, profiler);
    return regions.Regions();
}

class ProfileWindowTest : public MainWindowTest {
protected:
    // Shows the statistics window and returns it. Tests call it again to bring the window back
    // after closing it, and references taken earlier go on being used.
    StatisticsWindow& Window()
    {
        Controller().ShowStatistics();
        return *Controller().Window();
    }

    // Presses, moves and releases at one height in the plot. The two columns may come in either
    // order, so a drag to the left can be made as well.
    void Drag(int from, int to)
    {
        ProfileImage* plot = Window().Profile;
        QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(from, 60));
        QTest::mouseMove(plot, QPoint(to, 60));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(to, 60));
    }

    QString Text(const std::string& text) { return QString::fromStdString(text); }
};

TEST_F(ProfileWindowTest, ASmallFileIsProfiledAtOnceAndReadUnderThePointer)
{
    StatisticsWindow& window = Window();
    // Before an analysis there is no file to profile, so the button has to be off.
    EXPECT_FALSE(window.ProfileButton->isEnabled()) << "nothing analysed yet";
    const std::string bytes = ZerosRandomText();
    const fs::path path = Write("image", bytes);
    Analyse(path);

    const EntropyProfile expected = CoreProfile(path, DefaultProfileWindowSize);
    // 49 152 bytes in windows of 4 096 make 12. This ends the test if it fails, since window 7 is
    // read by index below.
    ASSERT_EQ(expected.windows.size(), 12u);
    EXPECT_EQ(window.Profile->Profile().windows, expected.windows);
    EXPECT_EQ(window.Profile->Canvas(), RenderProfile(expected));
    EXPECT_EQ(window.WindowSize->currentData().toULongLong(), DefaultProfileWindowSize);
    EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Linear)) << "the main window shows the whole file";

    // Column 300 of 512 is byte 28 800, in the window from 0x7000 (28 672).
    QTest::mouseMove(window.Profile, QPoint(300, 10));
    EXPECT_EQ(window.ProfileInfo->text(), Text(ProfileWindowText(expected.windows[7])));
    EXPECT_TRUE(window.ProfileInfo->text().startsWith("0x7000 (28 672), 4 096 bytes: "))
        << window.ProfileInfo->text().toStdString();

    // Another window size, asked for: the offers run from the smallest window.
    window.WindowSize->setCurrentIndex(0);
    EXPECT_EQ(window.WindowSize->currentData().toULongLong(), MinProfileWindowSize);
    // The click is what asks for the profile in the newly chosen size.
    window.ProfileButton->click();
    EXPECT_EQ(window.Profile->Profile().windows, CoreProfile(path, MinProfileWindowSize).windows);
}

// The regions show under the profile and in the list; pointing at one names
// it, and a click or a row selects it as a drag would.
TEST_F(ProfileWindowTest, RegionsAreNamedAndSelectedFromTheBandAndTheList)
{
    StatisticsWindow& window = Window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string bytes = ZerosRandomText();
    const fs::path path = Write("image", bytes);
    Analyse(path);

    const std::vector<Region> expected = CoreRegions(path, DefaultProfileWindowSize);
    // Has to hold before the regions are indexed below.
    ASSERT_EQ(expected.size(), 3u);  // zeros, random bytes, text
    ASSERT_EQ(window.Regions->Regions().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(window.Regions->Regions()[i].range, expected[i].range) << i;
    EXPECT_EQ(window.Regions->Canvas(), RenderRegions(expected, bytes.size()));
    ASSERT_EQ(window.RegionList->rowCount(), 3);
    // The second row starts where the zeros end, after one block of 16 384 bytes, which is 0x4000.
    EXPECT_EQ(window.RegionList->item(1, 0)->text(), "0x4000");
    EXPECT_EQ(window.RegionList->item(1, 2)->text(), "random or encrypted");
    EXPECT_TRUE(window.RegionList->selectedItems().isEmpty());

    // Column 300 of 512 is byte 28 800, among the random bytes.
    QTest::mouseMove(window.Regions, QPoint(300, 5));
    EXPECT_EQ(window.ProfileInfo->text(), "Region 2 of 3: " + Text(RegionText(expected[1])));

    // Column 450 is byte 43 200, past the 32 768 bytes of zeros and random data, so the click
    // falls in the third region.
    QTest::mouseClick(window.Regions, Qt::LeftButton, {}, QPoint(450, 5));
    EXPECT_EQ(window.Profile->Selection(), std::optional<ByteRange>(expected[2].range));
    EXPECT_EQ(window.RegionList->currentRow(), 2);
    EXPECT_EQ(window.SelectionInfo->text(), "Selected: " + Text(RangeText(expected[2].range)));
    window.SelectionButton->click();
    EXPECT_EQ(window.FileName->text(), Text(path.string()) + ", " + Text(RangeText(expected[2].range)));
    EXPECT_EQ(window.VerdictValue->text(), "text");

    // Choosing a row has to select the region's bytes in the profile just as the click on the band
    // did.
    window.RegionList->selectRow(0);
    EXPECT_EQ(window.Profile->Selection(), std::optional<ByteRange>(expected[0].range));
    // Columns 100 to 250 run from the zeros into the random bytes and match no single region, so
    // the row chosen before must be given up.
    Drag(100, 250);
    EXPECT_TRUE(window.RegionList->selectedItems().isEmpty()) << "a drag selects bytes of its own";
}

TEST_F(ProfileWindowTest, TheSpectrumOfASelectionIsNamedShownAndExported)
{
    StatisticsWindow& window = Window();
    const std::string bytes = ZerosRandomText();
    const fs::path path = Write("image", bytes);
    Analyse(path);
    EXPECT_FALSE(window.SelectionButton->isEnabled()) << "nothing selected yet";
    EXPECT_FALSE(window.WholeFileButton->isEnabled());

    // Columns 100 to 250 hold bytes 9 600 to 24 095: widened to windows 2 to
    // 5, across the border of the zeros and the random bytes.
    Drag(250, 100);
    // A range is an offset and a length, not two ends: 0x2000 + 0x4000 - 1 = 0x5FFF is its last
    // byte. Window 2 begins at 8 192 and window 5 ends at 24 575, which takes in the bytes dragged
    // over.
    const ByteRange range{0x2000, 0x4000};
    ASSERT_EQ(window.Profile->Selection(), std::optional<ByteRange>(range));
    EXPECT_EQ(window.SelectionInfo->text(), "Selected: bytes 0x2000 to 0x5FFF (16 384 bytes)");
    // A fresh rendering with the same range marked must equal the canvas, so nothing else in the
    // picture may change through a selection.
    QImage marked = RenderProfile(window.Profile->Profile());
    MarkSelection(marked, bytes.size(), range);
    EXPECT_EQ(window.Profile->Canvas(), marked);

    window.SelectionButton->click();
    // A view into the sample without a copy; the sample lives as long as the test.
    const std::string_view selected = std::string_view(bytes).substr(range.offset, range.length);
    const ByteCounts counts = CountsOf(selected);
    // The range's order read with its counts, not the whole file's.
    const OrderStatistics order =
        OrderStatisticsOf(reinterpret_cast<const unsigned char*>(selected.data()), selected.size());
    EXPECT_EQ(window.FileName->text(), Text(path.string()) + ", bytes 0x2000 to 0x5FFF (16 384 bytes)");
    const auto figures = FigureRows(ComputeStatistics(counts), CountStyle::Grouped, &order);
    // The rows of figures and the value labels have the same order, so the index pairs them.
    for (qsizetype i = 0; i < figures.size(); ++i)
        EXPECT_EQ(window.FigureValues[i]->text(), figures[i].value) << figures[i].name.toStdString();
    EXPECT_EQ(window.Spectrum->Canvas(), SpectrumOf(counts, ScaleMode::Linear));
    EXPECT_EQ(window.Table->model()->index(0, CountsModel::Count).data().toString(), Text(GroupedCount(counts[0])));
    EXPECT_EQ(window.Profile->Selection(), std::optional<ByteRange>(range)) << "the selection stays in sight";
    EXPECT_EQ(Plot(), PlotOf(bytes, ScaleMode::Linear)) << "the main window shows the whole file";
    // The pointer moves over the main window's plot, yet the line it changes is in the statistics
    // window and must use the counts of the range shown there.
    QTest::mouseMove(&form_, form_.Image1->mapTo(&form_, QPoint(0, 50)));
    EXPECT_EQ(window.ByteInfo->text(), ByteLine(0, counts)) << "the byte line tells of the range";

    // The exports export the range, at the main window's scale, named for it.
    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);
    EXPECT_EQ(window.Spectrum->Canvas(), SpectrumOf(counts, ScaleMode::Logarithmic));
    QStringList suggested;
    const auto saveAs = [&](const fs::path& name) {
        // The name is captured by value because the stored callback runs after saveAs has
        // returned; the list of suggestions is shared, so that both saves add to it.
        Controller().ChooseSaveName = [&suggested, name](const QString&, const QString& suggestion, const QString&) {
            suggested << suggestion;
            return std::optional<QString>(QString::fromStdString(name.string()));
        };
    };
    saveAs(dir_ / "range.csv");
    Trigger("Save counts as CSV…");
    QFile csv(QString::fromStdString((dir_ / "range.csv").string()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(csv.readAll()), CountsAsCsv(counts, &order));
    saveAs(dir_ / "range.png");
    Trigger("Save plot as PNG…");
    // Read back from disk and brought to one format, since images of different formats never
    // compare equal.
    EXPECT_EQ(QImage(QString::fromStdString((dir_ / "range.png").string())).convertToFormat(QImage::Format_RGB32),
              window.Spectrum->Canvas());
    // The suggestions are made from the file's name and the first and last byte of the range, so
    // exports of different ranges do not suggest the same name.
    EXPECT_EQ(suggested, (QStringList{"image-bytes-0x2000-0x5FFF-counts.csv", "image-bytes-0x2000-0x5FFF-spectrum.png"}));
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(counts));

    // Back to the whole file, and on to the next: no range is left behind.
    window.WholeFileButton->click();
    EXPECT_EQ(window.FileName->text(), Text(path.string()));
    EXPECT_FALSE(window.WholeFileButton->isEnabled());
    const OrderStatistics whole = OrderStatisticsOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // This figure depends on the order of the bytes, which the counts cannot restore, so the whole
    // file's order figures must have been kept or read again.
    EXPECT_EQ(Shown(window, "serial_correlation"), Text(FormatFigure(whole.serialCorrelation, 6)))
        << "the whole file's order again";
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(CountsOf(bytes)));
    // Shows the range once more before the next file, so that a range or selection left behind
    // would be seen in the checks below.
    window.SelectionButton->click();
    const std::string next = "another file";
    Analyse(Write("next", next));
    EXPECT_EQ(window.FileName->text(), Text((dir_ / "next").string()));
    EXPECT_EQ(window.Profile->Selection(), std::nullopt);
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(CountsOf(next)));
}

TEST_F(ProfileWindowTest, ALargeFileWaitsForTheButtonAndAPipeHasNoProfile)
{
    StatisticsWindow& window = Window();
    const fs::path large = dir_ / "large";
    Write("large", "");
    // One byte beyond the size up to which a profile is made without asking.
    fs::resize_file(large, StatisticsController::AutoProfileBytes + 1);  // sparse: zeros that cost no disk
    Analyse(large);
    EXPECT_TRUE(window.Profile->Profile().windows.empty());
    EXPECT_EQ(Shown(window, "monte_carlo_pi"), "n/a") << "the order is read with the profile";
    EXPECT_TRUE(window.ProfileInfo->text().startsWith("No profile yet")) << window.ProfileInfo->text().toStdString();
    const std::uint64_t windowSize = ProfileWindowSize(StatisticsController::AutoProfileBytes + 1);
    EXPECT_EQ(window.WindowSize->currentData().toULongLong(), windowSize);
    window.ProfileButton->click();
    // The division rounds down, and the added one is the window that holds the last byte. With 9
    // bytes in windows of 4, that is 8 / 4 + 1 = 3.
    EXPECT_EQ(window.Profile->Profile().windows.size(), StatisticsController::AutoProfileBytes / windowSize + 1);
    EXPECT_EQ(Shown(window, "monte_carlo_pi"), "4.000000") << "zeros: every point at the circle's centre";
    // With equal bytes the variance is zero and the correlation has no defined value, so the row
    // must say so instead of dividing by zero.
    EXPECT_EQ(Shown(window, "serial_correlation"), "n/a") << "all bytes equal";

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Five bytes fit in the pipe's buffer, so the write returns without a reader. Closing this end
    // afterwards lets the analysis meet the end of the data.
    ASSERT_EQ(::write(ends[1], "piped", 5), 5);
    ::close(ends[1]);
    Analyse("/proc/self/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    EXPECT_EQ(window.FigureValues[0]->text(), "5");
    EXPECT_FALSE(window.ProfileButton->isEnabled());
    EXPECT_TRUE(window.Profile->Profile().windows.empty());
    EXPECT_TRUE(window.ProfileInfo->text().startsWith("Only a regular file has a profile"))
        << window.ProfileInfo->text().toStdString();
}

// A profile that reads a FIFO nobody writes waits until cancelled. The file
// then becomes a FIFO: nothing more is read of it.
TEST_F(ProfileWindowTest, AProfileIsCancelledAtOnceAndHoldsOffInput)
{
    StatisticsWindow& window = Window();
    const std::string bytes = ZerosRandomText();
    const fs::path path = Write("image", bytes);
    Analyse(path);
    // A copy, so that it stays as it was if the window's profile changes later.
    const EntropyProfile analysed = window.Profile->Profile();
    // Without a selection the button for it would be off, and the click made during the profile
    // below would prove nothing.
    Drag(0, 10);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reads the FIFO whatever path it is given, and passes the control on so that the waiting read
    // can be cancelled. The path the window knows is still a regular file, so its check for
    // changes lets the profile start.
    Controller().ReadProfile = [fifo](const fs::path&, EntropyProfiler& profiler, TallyControl* control,
                                      OrderFigures* order) {
        return ProfileFile(fifo, profiler, control, order);
    };

    bool chosen = false;
    // Records whether the main window got as far as asking for a file, and chooses none.
    form_.ChooseFile = [&chosen] {
        chosen = true;
        return std::optional<fs::path>();
    };
    QString label;
    QElapsedTimer sinceCancel;
    WhenProgressShows(&window, [&](QProgressDialog* dialog) {
        label = dialog->labelText();
        QTest::mouseClick(form_.Button1, Qt::LeftButton);  // swallowed while the profile runs
        QTest::mouseClick(window.SelectionButton, Qt::LeftButton);
        sinceCancel.start();
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Cancel")
                button->click();
    });
    // Returns once the profile is over, so the callback above runs within this click.
    window.ProfileButton->click();
    EXPECT_LT(sinceCancel.elapsed(), 200) << "control comes back at once";
    EXPECT_TRUE(label.startsWith("Entropy profile of " + Text(path.string()) + "\n")) << label.toStdString();
    EXPECT_FALSE(chosen) << "the main window took a click during the profile";
    EXPECT_EQ(window.FileName->text(), Text(path.string())) << "the selection's button took a click";
    EXPECT_EQ(window.Profile->Profile().windows, analysed.windows) << "a cancelled profile changes nothing";
    EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);

    // Closing the statistics window cancels too, before any dialog shows.
    QTimer::singleShot(100, &window, [&window] { window.close(); });
    QElapsedTimer running;
    running.start();
    window.ProfileButton->click();
    // The close comes after 100 ms, which leaves 200 ms for the cancel to hand control back.
    EXPECT_LT(running.elapsed(), 300);
    EXPECT_FALSE(window.isVisible());

    // So does closing the main window, which the statistics window outlives.
    Window();
    QTimer::singleShot(100, &form_, [this] { form_.close(); });
    running.restart();
    window.ProfileButton->click();
    EXPECT_LT(running.elapsed(), 300);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(window.Profile->Profile().windows, analysed.windows);
    form_.show();

    Window();
    fs::remove(path);
    // From here a read of the path would block for want of a writer. The click on the selection's
    // button must therefore notice the change before it opens the file.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    window.SelectionButton->click();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window.ProfileInfo->text().startsWith("The file has changed")) << window.ProfileInfo->text().toStdString();
    // isVisibleTo asks whether the button would show along with its window, so the answer does not
    // depend on whether the window itself is on the screen.
    EXPECT_TRUE(window.AnalyseAgainButton->isVisibleTo(&window));
    EXPECT_EQ(window.FileName->text(), Text(path.string()));
}

// What the figures describe is what a profile or a range reads: a file that
// changed since its analysis is not read under them, until analysed again.
TEST_F(ProfileWindowTest, AFileThatChangedIsNotReadUnderItsOldFigures)
{
    StatisticsWindow& window = Window();
    const std::string bytes = ZerosRandomText();
    const struct {
        const char* how;
        std::function<void(const fs::path&)> change;
    } changes[] = {
        {"grown", [&](const fs::path& path) { fs::resize_file(path, std::uint64_t{5} << 30); }},  // sparse
        {"written again, as long", [&](const fs::path& path) {
             Write(path.filename().string(), "");
             // The length stays at zero, so the time is the visible sign of the change. It is
             // moved on by two seconds because two writes in quick succession could otherwise bear
             // the same time.
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
         }},
        {"replaced by a FIFO", [&](const fs::path& path) {
             fs::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.how);
        const fs::path path = Write("changing", "");
        Analyse(path);
        EXPECT_EQ(window.VerdictValue->text(), "empty");
        c.change(path);
        ProfileWindowTest::Window();  // shown again: a profile is due
        // click() does nothing on a disabled button, so it is switched on by hand: the handler
        // itself has to turn the changed file down.
        window.ProfileButton->setEnabled(true);
        window.ProfileButton->click();
        EXPECT_TRUE(window.Profile->Profile().windows.empty());
        EXPECT_TRUE(window.ProfileInfo->text().startsWith("The file has changed")) << window.ProfileInfo->text().toStdString();
        EXPECT_FALSE(window.ProfileButton->isEnabled());
        EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
        ASSERT_TRUE(window.AnalyseAgainButton->isVisibleTo(&window));
        // Clears the way for the next round. Writing to a FIFO left at this path would block for
        // want of a reader.
        fs::remove(path);
    }

    // Analysed again, the file is profiled as it now is.
    const fs::path path = Write("changing", "");
    Analyse(path);
    Write("changing", bytes);
    // Again makes the change show in the time, besides the growth from 0 to 49 152 bytes.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    Window();
    window.AnalyseAgainButton->click();
    EXPECT_FALSE(window.AnalyseAgainButton->isVisibleTo(&window));
    EXPECT_EQ(form_.Counts(), CountsOf(bytes));
    // The new profile uses the window size that suits the file's present length, not the one from
    // when it was empty.
    EXPECT_EQ(window.Profile->Profile().windows, CoreProfile(path, ProfileWindowSize(bytes.size())).windows);
}

// A window too small for the file is enlarged, and the window says so.
TEST_F(ProfileWindowTest, ATooSmallWindowIsEnlarged)
{
    StatisticsWindow& window = Window();
    const std::string bytes = ZerosRandomText();
    const fs::path path = Write("image", bytes);
    Analyse(path);
    // Passes the size straight to the controller, since 16 bytes is smaller than the smallest size
    // on offer, 256.
    Controller().ShowProfile(16);
    EXPECT_EQ(window.Profile->Profile().windowSize, MinProfileWindowSize);
    EXPECT_EQ(window.Profile->Profile().windows, CoreProfile(path, MinProfileWindowSize).windows);
    EXPECT_EQ(window.ProfileInfo->text(), "Windows of 16 bytes are too small here: profiled with windows of 256 bytes.");

    // 4 MiB in 256-byte windows would be 16 384 of them: at most MaxProfileWindows are drawn.
    const fs::path big = Write("big", std::string(std::size_t{4} << 20, 'x'));
    Analyse(big);
    Controller().ShowProfile(MinProfileWindowSize);
    // 4 194 304 bytes in windows of 2 048 make 2 048 windows, which the next check holds against
    // the limit.
    EXPECT_EQ(window.Profile->Profile().windowSize, 2048u);
    EXPECT_LE(window.Profile->Profile().windows.size(), MaxProfileWindows);
    // The message names the size asked for and the size used, so an enlarged window is not taken
    // for the one chosen.
    EXPECT_EQ(window.ProfileInfo->text(), "Windows of 256 bytes are too small here: profiled with windows of 2 048 bytes.");
}

}  // namespace
