/*
 * Drives the statistics window and the exports through the real widgets, and checks the functions
 * behind them directly. The expected values are computed here from the same bytes that are written
 * to disk: CountsOf tallies them, and the program's own formatting and rendering functions turn
 * the tally into the text or image to compare with. Window tests share a fixture that supplies the
 * form, a temporary folder and the controller. Dialogs and menus are answered by hooks or timers
 * that must be armed before the action that opens them.
 */
#include "Compare.h"
#include "ComparisonPlot.h"
#include "ComparisonTable.h"
#include "CountsTable.h"
#include "OrderFigures.h"
#include "StatisticsWindow.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QWindow>

#include <limits>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with the expected
// contents fails instead of the read itself.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fields of one CSV line: commas separate, double quotes quote, "" is a quote.
QStringList CsvFields(const QString& line)
{
    // Starts with one empty field, so an empty line gives one field and a trailing comma gives an
    // empty last one. The line a,"b,c","""" gives three fields: a, then b,c, then a single double
    // quote.
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A doubled quote counts as a literal one inside quotes alone; outside, the first quote
        // opens the field. In """" the first opens, the second and third add one quote and the
        // skip passes over the third, and the fourth closes. The length test keeps a closing quote
        // at the end of the line from looking past it.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.last() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

ByteCounts CountsOf(const std::string& bytes)
{
    ByteCounts counts{};
    // Read as unsigned char: a plain char may be signed, and byte 0xFF would then index the array
    // at -1 instead of 255.
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

// Every value, 'a' in the thousands, and ',' and '"' among the frequent ones.
std::string Mixed()
{
    // The commas and quotes make the CSV's awkward rows carry large counts. The 1200 added to the
    // 'a's of Sample() give the 1 265 expected further down, so Sample() holds 65 of them.
    return Sample() + std::string(1200, 'a') + std::string(20, ',') + std::string(7, '"');
}

// Control bytes appear under their abbreviations and the rest as themselves, with spot checks at
// both ends of the ranges where the naming changes.
TEST(CountsTableTest, CharactersAndTheByteLine)
{
    const struct {
        int value;
        const char* text;
    } characters[] = {{0x00, "NUL"}, {0x09, "HT"},  {0x0A, "LF"},   {0x1B, "ESC"}, {0x1F, "US"},  {0x20, "SP"},
                      {0x41, "A"},   {0x7E, "~"},   {0x7F, "DEL"},  {0x80, "PAD"}, {0x85, "NEL"}, {0x99, "SGCI"},
                      {0x9F, "APC"}, {0xA0, "NBSP"}, {0xA1, "¡"},   {0xAD, "SHY"}, {0xE9, "é"},   {0xFF, "ÿ"}};
    for (const auto& c : characters)
        EXPECT_EQ(ByteCharacter(c.value), QString::fromUtf8(c.text)) << c.value;
    // The set drops duplicates, so two bytes with the same text would leave it below 256. A single
    // empty text would still count as distinct, hence the separate check for one.
    QSet<QString> shown;
    for (int value = 0; value < 256; ++value)
        shown << ByteCharacter(value);
    EXPECT_EQ(shown.size(), 256) << "two bytes look the same";
    EXPECT_FALSE(shown.contains(QString()));

    ByteCounts counts{};
    counts['A'] = 1234;
    // Brings the total to 10000, so that 1234 bytes are exactly 12.34 % and no rounding enters the
    // expected text.
    counts['B'] = 10000 - 1234;
    EXPECT_EQ(ByteLine('A', counts), "0x41 'A': 1 234 (12.34 %)");
    EXPECT_EQ(ByteLine('\n', counts), "0x0A LF: 0 (0.00 %)");
    // With no bytes at all there is no total to divide by, and the share reads n/a; a byte absent
    // from a file that has others reads 0.00 %.
    EXPECT_EQ(ByteLine(0, ByteCounts{}), "0x00 NUL: 0 (n/a)");
}

// Parses both exports back and compares them with the counts, so a wrong separator, a shifted row
// or a missing quote shows up as a wrong field.
TEST(CountsTableTest, TabSeparatedAndCsvTextsRoundTripToTheCounts)
{
    const std::string bytes = Mixed();
    const ByteCounts counts = CountsOf(bytes);

    const QStringList tsv = CountsAsTsv(counts).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(tsv.size(), 256);
    for (int value = 0; value < 256; ++value) {
        // A plain split is enough here: tab and line feed are written as HT and LF, so no cell
        // holds a raw separator.
        const QStringList cells = tsv[value].split('\t');
        ASSERT_EQ(cells.size(), 5) << value;
        EXPECT_EQ(cells[0].toInt(), value);
        // The first four characters of the byte's line are its hex form, such as 0x41, which ties
        // the table's column to the hover text.
        EXPECT_EQ(cells[1], ByteLine(value, counts).left(4));
        EXPECT_EQ(cells[2], ByteCharacter(value));
        EXPECT_EQ(cells[3].toULongLong(), counts[static_cast<std::size_t>(value)]) << value;
    }

    const QStringList csv = CountsAsCsv(counts).split('\n');
    EXPECT_EQ(csv[0], "Decimal,Hex,Character,Count,Percentage");
    for (int value = 0; value < 256; ++value) {
        // Needs the quote-aware parser: the row for byte 44 has a comma as its character and the
        // row for 34 a double quote.
        const QStringList fields = CsvFields(csv[value + 1]);
        ASSERT_EQ(fields.size(), 5) << csv[value + 1].toStdString();
        EXPECT_EQ(fields[0].toInt(), value);
        EXPECT_EQ(fields[2], ByteCharacter(value));
        EXPECT_EQ(fields[3].toULongLong(), counts[static_cast<std::size_t>(value)]) << value;
    }
    EXPECT_EQ(csv[257], "");
    // Plain style leaves the digits ungrouped, so a program that reads the CSV gets a number it
    // can parse; the window uses the grouped style.
    const auto figures = FigureRows(ComputeStatistics(counts), CountStyle::Plain);
    for (qsizetype i = 0; i < figures.size(); ++i)
        EXPECT_EQ(CsvFields(csv[258 + i]), (QStringList{figures[i].name, figures[i].value}));
    EXPECT_EQ(CsvFields(csv[258]), (QStringList{"Total bytes", QString::number(bytes.size())}));
}

// Adds the controller to the main window's fixture, as the tests reach the statistics window, the
// export actions and the file choosers through it.
class StatisticsWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        feature_ = &Controller();
    }

    // Borrowed from the base fixture after its SetUp; nothing here deletes it.
    StatisticsController* feature_;
};

// The texts of the menu that `act` opens, closed at once; none if none opens.
QStringList MenuOpenedBy(const std::function<void()>& act)
{
    QStringList offered;
    QTimer timer;
    // Polls every 10 ms, because a menu may run its own event loop inside act() and keep it from
    // returning until the menu closes. The timer works in that case and also when the menu appears
    // during the wait afterwards. The connection ends with the timer, before the list it fills is
    // destroyed.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                offered << action->text();
            menu->close();
        }
    });
    timer.start(10);
    act();
    QTest::qWait(50);
    // Catches a popup that the timer did not close, such as one that is not a QMenu; left open, it
    // would take the input of the next case.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    return offered;
}

// Runs through the ways to ask for the menu, with one gesture that must not open it, then tries
// the shortcut that opens the window directly.
TEST_F(StatisticsWindowTest, ContextMenuAnywhereAndCtrlIOpenIt)
{
    const QStringList menu{"Statistics…", "Copy counts", "Save counts as CSV…", "Save plot as PNG…"};
    QWindow* window = form_.windowHandle();  // through the window, as the system delivers a click
    const QPoint onPlot = form_.Image1->mapTo(&form_, QPoint(50, 50));
    // geometry() is in the coordinates of the label's parent, so this is a position in the window
    // as long as the label is a direct child of the form.
    const QPoint offPlot = form_.Label1->geometry().center();
    const struct {
        const char* how;
        std::function<void()> act;
        bool opens;
    } cases[] = {
        {"right click on the plot", [&] { QTest::mouseClick(window, Qt::RightButton, {}, onPlot); }, true},
        {"right click beside it", [&] { QTest::mouseClick(window, Qt::RightButton, {}, offPlot); }, true},
        {"right press moved back", [&] {
             // The release lands exactly where the press did, so comparing those two points would
             // take this for a click. The 5 pixel excursion between them has to be remembered for
             // the menu to stay shut.
             QTest::mousePress(window, Qt::RightButton, {}, onPlot);
             QTest::mouseMove(window, onPlot + QPoint(5, 0));
             QTest::mouseMove(window, onPlot);
             QTest::mouseRelease(window, Qt::RightButton, {}, onPlot);
         }, false},
        {"Shift+F10", [&] { QTest::keyClick(&form_, Qt::Key_F10, Qt::ShiftModifier); }, true},
        {"Menu key", [&] {
             // A key event goes to the widget with the focus, or to the form when nothing has it;
             // the menu has to open either way.
             QWidget* focus = form_.focusWidget() ? form_.focusWidget() : &form_;
             QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, {}, focus->mapToGlobal(QPoint()));
             QApplication::sendEvent(focus, &menuKey);
         }, true},
    };
    for (const auto& c : cases) {
        form_.activateWindow();  // a menu that closes may leave it inactive, its shortcuts asleep
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
        EXPECT_EQ(MenuOpenedBy(c.act), c.opens ? menu : QStringList{}) << c.how;
    }

    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    QTest::keyClick(&form_, Qt::Key_I, Qt::ControlModifier);
    // Stops the test here if no window was made, before the next line dereferences it.
    ASSERT_NE(feature_->Window(), nullptr);
    EXPECT_TRUE(feature_->Window()->isVisible());
}

// A right drag reads out beyond the plot as a left drag does, and opens no menu.
TEST_F(StatisticsWindowTest, RightDragKeepsReadingOutsideThePlot)
{
    QWindow* window = form_.windowHandle();
    const QPoint start = form_.Image1->mapTo(&form_, QPoint(50, 50));
    // A column of the plot stands for a byte value, so x = 265 lies past the last one, 255.
    const QPoint beyond = form_.Image1->mapTo(&form_, QPoint(265, 120));
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        // Emptied so that the text left by the left button's pass cannot satisfy the check for the
        // right button.
        form_.Edit1->clear();
        // The readout is checked between the move and the release, while the button is still down,
        // and the menu is watched for during the whole gesture and shortly after it.
        const QStringList offered = MenuOpenedBy([&] {
            QTest::mousePress(window, button, {}, start);
            QTest::mouseMove(window, beyond);
            EXPECT_EQ(form_.Edit1->text(), PlotReadout(265, 120, 100).byteValue) << button;
            EXPECT_EQ(form_.Edit2->text(), PlotReadout(265, 120, 100).level) << button;
            QTest::mouseRelease(window, button, {}, beyond);
        });
        EXPECT_TRUE(offered.isEmpty()) << button;
    }
}

// The window is opened before the analysis, so the figures have to arrive by an update and not by
// being filled in on opening. The pointer and a cancelled analysis follow on the same window.
TEST_F(StatisticsWindowTest, FollowsEachAnalysisAndThePointer)
{
    feature_->ShowStatistics();
    StatisticsWindow* window = feature_->Window();
    const std::string bytes = Mixed();
    const QString path = QString::fromStdString(Write("mixed", bytes).string());
    Analyse(path.toStdString());

    const ByteCounts counts = CountsOf(bytes);
    EXPECT_EQ(window->FileName->text(), path);
    // A small file is profiled at once, and its order's figures read in that pass.
    const OrderStatistics order = OrderStatisticsOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const auto figures = FigureRows(ComputeStatistics(counts), CountStyle::Grouped, &order);
    // Labels and rows are paired by index, so FigureValues has to keep the order of FigureRows.
    for (qsizetype i = 0; i < figures.size(); ++i)
        EXPECT_EQ(window->FigureValues[i]->text(), figures[i].value) << figures[i].name.toStdString();
    const QString total = QString::fromStdString(GroupedCount(bytes.size()));
    EXPECT_EQ(window->FigureValues[0]->text(), total);

    // Sorted by count, most frequent first: 'a' (97), its count grouped as
    // in the line below the table.
    window->Table->sortByColumn(CountsModel::Count, Qt::DescendingOrder);
    // Taken from the view, so that row 0 is the row it shows first after the sort.
    const QAbstractItemModel* shown = window->Table->model();
    EXPECT_EQ(shown->index(0, CountsModel::Decimal).data().toString(), "97");
    EXPECT_EQ(shown->index(0, CountsModel::Count).data().toString(), "1 265");

    // Column 97 of the plot is byte 97, 'a'. The table is sorted by count at this point, so the
    // selection has to find the byte's row and cannot take row 97.
    QTest::mouseMove(&form_, form_.Image1->mapTo(&form_, QPoint(97, 50)));
    const QModelIndexList selected = window->Table->selectionModel()->selectedRows(CountsModel::Decimal);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), "97");
    EXPECT_EQ(window->ByteInfo->text(), ByteLine('a', counts));
    EXPECT_TRUE(window->ByteInfo->text().contains(": 1 265 (")) << window->ByteInfo->text().toStdString();

    // A cancelled analysis keeps the figures, as the main window keeps its mean.
    Analyse(std::nullopt);
    EXPECT_EQ(window->FileName->text(), path);
    EXPECT_EQ(window->FigureValues[0]->text(), total);
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(counts));
}

// A glyph missing from the font would show as a box or be borrowed from another font, so the
// table's own font is asked about each code point of the column.
TEST_F(StatisticsWindowTest, EveryCharacterIsDrawableWithTheWindowsFont)
{
    feature_->ShowStatistics();
    const QTableView* table = feature_->Window()->Table;
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < 256; ++row) {
        const QString text = table->model()->index(row, CountsModel::Character).data().toString();
        for (const char32_t c : text.toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(c)) << text.toStdString() << " in " << table->font().family().toStdString();
    }
}

// Uses a window of its own, without the controller, and fills it with the widest values a count
// can take.
TEST_F(StatisticsWindowTest, OpensShowingEveryHeaderFigureAndCellWhole)
{
    StatisticsWindow window;
    ByteCounts widest{};
    // The largest 64-bit count has 20 digits, or 26 characters once grouped in threes. The other
    // counts stay zero, so the total is this same number; one more byte would wrap it round to
    // zero.
    widest[0xFF] = std::numeric_limits<std::uint64_t>::max();
    window.ShowAnalysis("widest", widest);
    window.ShowByte(0xFF);
    window.ensurePolished();  // the style's sizes
    window.resize(window.sizeHint());  // as it opens where the screen holds it
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QHeaderView* header = window.Table->horizontalHeader();
    const QAbstractItemView* cells = window.Table;  // where the cells' width hint is public
    for (int column = 0; column < CountsModel::ColumnCount; ++column) {
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "header " << column;
        EXPECT_GE(header->sectionSize(column), cells->sizeHintForColumn(column)) << "cells " << column;
    }
    // The columns together fit the visible width, which is why the scroll bar has no range in the
    // next check.
    EXPECT_LE(header->length(), window.Table->viewport()->width());
    EXPECT_EQ(window.Table->horizontalScrollBar()->maximum(), 0);
    for (const QList<QLabel*>& labels : {window.FigureNames, window.FigureValues, {window.ByteInfo}})
        for (const QLabel* label : labels)
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
}

// A 1024 x 768 screen holds the window at its least, with its frame.
TEST_F(StatisticsWindowTest, FitsASmallScreenWithItsFrame)
{
    StatisticsWindow window;
    ByteCounts widest{};
    widest[0xFF] = std::numeric_limits<std::uint64_t>::max();
    window.ShowAnalysis("widest", widest);
    window.ShowByte(0xFF);  // the longest line below the table
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The layout's own minimum and one set explicitly can differ, so the larger is taken in each
    // direction.
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(least.width() + StatisticsWindow::FrameWidth, 1024);
    EXPECT_LE(least.height() + StatisticsWindow::FrameHeight, 768);

    // At that size nothing falls off: every control shows whole, and the
    // table scrolls to its last column.
    window.resize(least);
    // Lets the layout settle at the new size before positions are read.
    QTest::qWait(50);
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        // The search goes through all levels of children, so it also meets those hidden at this
        // moment and separate top-level windows; neither has a place to keep inside this one.
        if (control->isVisibleTo(&window) && !control->isWindow()) {
            EXPECT_TRUE(window.rect().contains(QRect(control->mapTo(&window, QPoint()), control->size())))
                << control->metaObject()->className();
        }
    }
    const QHeaderView* header = window.Table->horizontalHeader();
    EXPECT_GE(header->sectionSize(CountsModel::Percentage), header->sectionSizeHint(CountsModel::Percentage));
    // A positive maximum shows that the columns were left wider than the view and can be scrolled
    // to, not squeezed to fit.
    EXPECT_GT(window.Table->horizontalScrollBar()->maximum(), 0);
}

// A figure's name and its value carry the same tooltip, and no two figures share one: a copied
// text would make the set smaller than the list.
TEST_F(StatisticsWindowTest, EachFigureSaysWhatItMeasures)
{
    feature_->ShowStatistics();
    const StatisticsWindow* window = feature_->Window();
    QSet<QString> meanings;
    for (qsizetype i = 0; i < window->FigureValues.size(); ++i) {
        const QString meaning = window->FigureValues[i]->toolTip();
        EXPECT_FALSE(meaning.isEmpty()) << window->FigureNames[i]->text().toStdString();
        EXPECT_EQ(window->FigureNames[i]->toolTip(), meaning);
        meanings << meaning;
    }
    EXPECT_EQ(meanings.size(), window->FigureValues.size());
}

// The statistics window stays closed here and the expected CSV has no figures of the bytes' order;
// the comparison test, which opens it, expects them.
TEST_F(StatisticsWindowTest, SavesTheCountsAndThePlotAsShown)
{
    const std::string bytes = Mixed();
    const std::filesystem::path analysed = Write("mixed", bytes);
    Analyse(analysed);

    const QString csv = QString::fromStdString((dir_ / "counts.csv").string());
    // Has to come before the action is triggered, which asks for the name while it runs.
    SaveAs(csv);
    Trigger("Save counts as CSV…");
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), CountsAsCsv(CountsOf(bytes)));

    const QString png = QString::fromStdString((dir_ / "plot.png").string());
    SaveAs(png);
    Trigger("Save plot as PNG…");
    // QImage compares formats as well as pixels, and a PNG may load in another format than the
    // plot's, so both sides are brought to RGB32.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), Plot());

    // orvandel-cli's --png, on the window's linear scale: the same pixels, decoded.
    const QString cliPng = QString::fromStdString((dir_ / "cli.png").string());
    QProcess cli;
    cli.start(ORVANDEL_CLI, {"--png", cliPng, QString::fromStdString(analysed.string())});
    // Also false when the program could not be started; the exit code means nothing until the
    // process has finished.
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QImage fromCli(cliPng);
    ASSERT_FALSE(fromCli.isNull());
    EXPECT_EQ(fromCli.convertToFormat(QImage::Format_RGB32), QImage(png).convertToFormat(QImage::Format_RGB32));
}

// Puts two unsuccessful analyses after a complete one and checks that the exports still describe
// the complete one, while the scale they draw in is the current one.
TEST_F(StatisticsWindowTest, ExportsFollowTheLastCompleteAnalysis)
{
    for (QAction* action : {feature_->CopyAction, feature_->SaveCsvAction, feature_->SavePngAction})
        EXPECT_FALSE(action->isEnabled()) << "nothing to export yet: " << action->text().toStdString();

    const std::string bytes = Mixed();
    Analyse(Write("mixed", bytes));
    // A cancelled tally and a failed open leave the plot blank, not the exports.
    WhenProgressShows(&form_, [](QProgressDialog* dialog) { dialog->close(); });
    // /dev/zero has no end, so this call returns because the hook closes the progress dialog.
    Analyse("/dev/zero");
    const auto box = AnswerErrorBox();
    Analyse(dir_ / "gone");
    ASSERT_TRUE(box->shown);
    // Confirms that the plot on screen is blank, so the image exported below cannot be a copy of
    // it.
    ASSERT_EQ(Plot(), BlankPlot());
    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);  // the exports take the current scale

    QStringList suggested;
    const auto saveAs = [&](const std::filesystem::path& name) {
        // Replaces the file dialog. The name is copied, as the callback outlives the call that
        // sets it; the list is held by reference to gather both suggestions, so the callback must
        // not run after this test.
        feature_->ChooseSaveName = [&suggested, name](const QString&, const QString& suggestion, const QString&) {
            suggested << suggestion;
            return std::optional<QString>(QString::fromStdString(name.string()));
        };
    };
    saveAs(dir_ / "plot.png");
    Trigger("Save plot as PNG…");
    EXPECT_EQ(QImage(QString::fromStdString((dir_ / "plot.png").string())).convertToFormat(QImage::Format_RGB32),
              PlotOf(bytes, ScaleMode::Logarithmic));
    saveAs(dir_ / "counts.csv");
    Trigger("Save counts as CSV…");
    QFile saved(QString::fromStdString((dir_ / "counts.csv").string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), CountsAsCsv(CountsOf(bytes)));
    // Both names come from "mixed", the last complete analysis, and not from "gone", the last one
    // tried.
    EXPECT_EQ(suggested, (QStringList{"mixed-spectrum.png", "mixed-counts.csv"}));
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(CountsOf(bytes)));
}

// Every failed export goes to the error box, loses nothing, leaves no
// temporary file, and never makes the window wait.
TEST_F(StatisticsWindowTest, AFailedExportGoesToTheErrorBoxAndLosesNothing)
{
    const fs::path analysed = Write("mixed", Mixed());
    Analyse(analysed);
    // Plot and mean are kept from before the first failure, and each case is compared with them,
    // so damage by an earlier case would show in the later ones too.
    const QImage plot = Plot();
    const QString mean = form_.Label2->text();
    const fs::path fifo = dir_ / "fifo";
    // Opening a FIFO for writing waits for a reader unless it is opened without blocking, so a
    // plain open would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path kept = Write("kept.csv", "keep");

    const struct {
        const char* failure;
        fs::path target;
        QString reason;
        // False unless a case says otherwise, so the limit is applied in the last case alone.
        bool sizeLimit = false;
    } cases[] = {
        {"missing folder", dir_ / "нет папки" / "counts.csv", "No such file or directory."},
        {"the analysed file", analysed, "It is the analysed file."},
        {"FIFO with no reader", fifo, "No program is reading from it."},
        // A full disk, as far as the writer can tell; binds root too.
        {"file size limit", kept, "File too large.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        const std::vector<fs::path> before{fs::directory_iterator(dir_), fs::directory_iterator()};
        SaveAs(QString::fromStdString(c.target.string()));
        rlimit previous{};
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // an ordinary error, the "File too large" expected in the box.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeLimit) {
            ::getrlimit(RLIMIT_FSIZE, &previous);
            // Lowers the soft limit and keeps the hard one, so the old value can be put back
            // without privileges. The 256 rows of the CSV are far longer than 100 bytes.
            const rlimit limit{100, previous.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const auto box = AnswerErrorBox();
        Trigger("Save counts as CSV…");
        // Put back before the checks: an ASSERT that fails returns from the test at once and would
        // leave the limit on every file written later in this process.
        if (c.sizeLimit)
            ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);

        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->text, "Cannot write file \"" + QString::fromStdString(c.target.string()) + "\". " + c.reason);
        EXPECT_EQ(box->title, "Orvandel");
        EXPECT_EQ(Plot(), plot);
        EXPECT_EQ(form_.Label2->text(), mean);
        const std::vector<fs::path> after{fs::directory_iterator(dir_), fs::directory_iterator()};
        // Compared as sets because a folder lists its entries in no fixed order. A temporary file
        // left behind would be an extra element.
        EXPECT_EQ(std::set(after.begin(), after.end()), std::set(before.begin(), before.end()));
    }
    EXPECT_EQ(CountsOf(Read(analysed)), CountsOf(Mixed()));
    EXPECT_EQ(Read(kept), "keep");
    // An export that wrote a new file and renamed it over the target would have turned the FIFO
    // into a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The file to compare with: 'b' far more frequent than in Mixed, no 'a', some 'z'.
std::string Other()
{
    return Sample() + std::string(900, 'b') + std::string(40, 'z');
}

// Both spectra on the main window's scale, their difference, the figures,
// the table and the hover line; the exports export the comparison, and
// "Stop comparing" returns to the file alone.
TEST_F(StatisticsWindowTest, ComparesWithAnotherFileAndExportsWhatItShows)
{
    // Both contents are kept as strings, so that every picture, figure and export below can be
    // worked out again without the window.
    const std::string first = Mixed(), second = Other();
    Analyse(Write("mixed", first));
    QTest::mouseClick(form_.CheckBox1, Qt::LeftButton);  // the log scale, for both spectra
    feature_->ShowStatistics();
    StatisticsWindow* window = feature_->Window();
    const fs::path other = Write("other", second);
    feature_->ChooseCompareFile = [other] { return std::optional(other); };
    QTest::mouseClick(window->CompareButton, Qt::LeftButton);
    ASSERT_TRUE(window->Comparing());

    const ByteCounts a = CountsOf(first), b = CountsOf(second);
    EXPECT_EQ(window->Spectrum->Canvas(), PlotOf(first, ScaleMode::Logarithmic));
    EXPECT_EQ(window->SecondSpectrum->Canvas(), PlotOf(second, ScaleMode::Logarithmic));
    // The difference is drawn from the counts and takes no scale, so the logarithmic setting
    // affects just the two spectra.
    EXPECT_EQ(window->Difference->Canvas(), RenderDifference(a, b));
    EXPECT_TRUE(window->SecondSpectrum->isVisible() && window->Difference->isVisible());
    EXPECT_EQ(window->SecondName->text(), "Second: other");
    EXPECT_EQ(window->SecondName->toolTip(), QString::fromStdString(other.string()));

    const Comparison comparison = CompareCounts(a, b);
    QSet<QString> meanings;
    for (qsizetype i = 0; i < window->ComparisonValues.size(); ++i) {
        // Values are matched to ComparisonFigures by index, and the figure itself supplies the
        // number of decimals for the expected text.
        const ComparisonFigure& figure = ComparisonFigures()[static_cast<std::size_t>(i)];
        EXPECT_EQ(window->ComparisonValues[i]->text().toStdString(), FormatFigure(figure.value(comparison), figure.decimals));
        EXPECT_FALSE(window->ComparisonValues[i]->toolTip().isEmpty());
        EXPECT_TRUE(window->ComparisonValues[i]->isVisible());
        meanings << window->ComparisonNames[i]->toolTip();
    }
    EXPECT_EQ(meanings.size(), 3);
    for (const QWidget* strip : std::initializer_list<const QWidget*>{window->SecondSpectrum, window->Difference})
        EXPECT_FALSE(strip->toolTip().isEmpty());

    // Sorted by the difference: 'b' gains most, 'a' loses most.
    EXPECT_FALSE(window->Table->isVisible());
    ASSERT_TRUE(window->ComparisonTable->isVisible());
    window->ComparisonTable->sortByColumn(ComparisonModel::Difference, Qt::DescendingOrder);
    const QAbstractItemModel* rows = window->ComparisonTable->model();
    // 98 is 'b', with 900 added in the second file; 97 is 'a', whose 1200 added bytes are in the
    // first. They take the first and the last of the 256 rows.
    EXPECT_EQ(rows->index(0, ComparisonModel::Decimal).data().toString(), "98");
    EXPECT_EQ(rows->index(255, ComparisonModel::Decimal).data().toString(), "97");
    EXPECT_TRUE(rows->index(0, ComparisonModel::Difference).data().toString().startsWith('+'));

    // Sent to the strip itself: the offscreen platform may still route the
    // pointer by the window's size before the comparison grew it.
    const QPointF at('z', 30);
    QMouseEvent move(QEvent::MouseMove, at, window->Difference->mapToGlobal(at), Qt::NoButton, {}, {});
    QApplication::sendEvent(window->Difference, &move);
    EXPECT_EQ(window->ByteInfo->text(), "0x7A 'z': 0.06 % in mixed, 3.23 % in other");
    const QModelIndexList selected = window->ComparisonTable->selectionModel()->selectedRows(ComparisonModel::Decimal);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), "122");

    const QString csv = QString::fromStdString((dir_ / "comparison.csv").string());
    SaveAs(csv);
    Trigger("Save counts as CSV…");
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_EQ(text, ComparisonAsCsv(a, b, QString::fromStdString((dir_ / "mixed").string()),
                                    QString::fromStdString(other.string())));
    const QStringList lines = text.split('\n');
    for (int value = 0; value < 256; ++value) {
        const QStringList fields = CsvFields(lines[value + 1]);
        ASSERT_EQ(fields.size(), 8) << lines[value + 1].toStdString();
        EXPECT_EQ(fields[3].toULongLong(), a[static_cast<std::size_t>(value)]);
        EXPECT_EQ(fields[4].toULongLong(), b[static_cast<std::size_t>(value)]);
    }
    const QString png = QString::fromStdString((dir_ / "comparison.png").string());
    SaveAs(png);
    Trigger("Save plot as PNG…");
    Levels levelsA, levelsB;
    ComputeLevels(a, ScaleMode::Logarithmic, levelsA);
    ComputeLevels(b, ScaleMode::Logarithmic, levelsB);
    // The spectra come from levels on the logarithmic scale and the difference strip from the raw
    // counts, so both kinds of input are passed.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), RenderComparison(levelsA, levelsB, a, b));

    QTest::mouseClick(window->StopComparingButton, Qt::LeftButton);
    EXPECT_FALSE(window->Comparing());
    EXPECT_FALSE(window->SecondSpectrum->isVisible());
    EXPECT_TRUE(window->Table->isVisible());
    // The same QFile is used again, and open() fails on one that is still open.
    saved.close();
    SaveAs(csv);
    Trigger("Save counts as CSV…");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file alone again, with the figures of its order from the profile.
    const OrderStatistics order = OrderStatisticsOf(reinterpret_cast<const unsigned char*>(first.data()), first.size());
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), CountsAsCsv(a, &order));
    EXPECT_EQ(Plot(), PlotOf(first, ScaleMode::Logarithmic)) << "the main window is unchanged";
}

// The window refuses a dropped file until there is an analysis to compare it with, and then takes
// it as the second file.
TEST_F(StatisticsWindowTest, AFileDroppedWhileAFileIsShownIsComparedWith)
{
    feature_->ShowStatistics();
    StatisticsWindow* window = feature_->Window();
    const fs::path other = Write("other", Other());
    const auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(other.string()))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window, &enter);
        // A refused drag never leads to a drop, so the drop event is sent after acceptance alone.
        // The data lives on this stack frame, which lasts beyond both events.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window, &dropped);
        // Lets work that the drop may have queued run before the caller looks at the window.
        QTest::qWait(20);
        return true;
    };
    EXPECT_FALSE(drop()) << "no file shown yet";
    Analyse(Write("mixed", Mixed()));
    ASSERT_TRUE(drop());
    ASSERT_TRUE(window->Comparing());
    EXPECT_EQ(window->SecondSpectrum->Canvas(), PlotOf(Other(), ScaleMode::Linear));
}

// A cancelled second tally leaves the first analysis as it was shown, and
// its exports.
TEST_F(StatisticsWindowTest, CancellingTheSecondTallyLeavesTheFirstShown)
{
    const std::string first = Mixed();
    Analyse(Write("mixed", first));
    feature_->ShowStatistics();
    StatisticsWindow* window = feature_->Window();
    bool cancelled = false;
    // The dialog is looked for on the statistics window here, not on the form as for a main
    // analysis.
    WhenProgressShows(window, [&](QProgressDialog* dialog) {
        // Records that the dialog belonged to the second tally. Without it the checks below would
        // also pass if no comparison had ever started, since they expect the state from before.
        cancelled = dialog->labelText().contains("/dev/zero");
        dialog->close();
    });
    feature_->CompareWith("/dev/zero");
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(window->Comparing());
    EXPECT_FALSE(window->SecondSpectrum->isVisible());
    EXPECT_TRUE(window->Table->isVisible());
    EXPECT_EQ(window->Spectrum->Canvas(), PlotOf(first, ScaleMode::Linear));
    EXPECT_EQ(window->FileName->text(), QString::fromStdString((dir_ / "mixed").string()));
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(CountsOf(first)));
}

}  // namespace
