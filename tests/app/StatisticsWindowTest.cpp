#include "CountsTable.h"
#include "StatisticsWindow.h"
#include "WindowTestSupport.h"

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTableView>

namespace {

// Fields of one CSV line: commas separate, double quotes quote, "" is a quote.
QStringList CsvFields(const QString& line)
{
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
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
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

// Every value, with ',' and '"' among the frequent ones.
std::string Mixed()
{
    std::string bytes = Sample() + std::string(20, ',') + std::string(7, '"');
    return bytes;
}

TEST(CountsTableTest, CharactersAndTheByteLine)
{
    const struct {
        int value;
        const char* text;
    } characters[] = {{0x00, "␀"}, {0x0A, "␊"}, {0x1F, "␟"}, {0x20, "␠"}, {0x41, "A"},
                      {0x7E, "~"}, {0x7F, "␡"}, {0x85, ""},   {0xE9, "é"}};
    for (const auto& c : characters)
        EXPECT_EQ(ByteCharacter(c.value), QString::fromUtf8(c.text)) << c.value;

    ByteCounts counts{};
    counts['A'] = 1234;
    counts['B'] = 10000 - 1234;
    EXPECT_EQ(ByteLine('A', counts), "0x41 'A': 1 234 (12.34 %)");
    EXPECT_EQ(ByteLine(0, ByteCounts{}), "0x00 '␀': 0 (n/a)");
}

TEST(CountsTableTest, TabSeparatedAndCsvTextsRoundTripToTheCounts)
{
    const ByteCounts counts = CountsOf(Mixed());

    const QStringList tsv = CountsAsTsv(counts).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(tsv.size(), 256);
    for (int value = 0; value < 256; ++value) {
        const QStringList cells = tsv[value].split('\t');
        ASSERT_EQ(cells.size(), 5) << value;
        EXPECT_EQ(cells[0].toInt(), value);
        EXPECT_EQ(cells[1], ByteLine(value, counts).left(4));
        EXPECT_EQ(cells[3].toULongLong(), counts[static_cast<std::size_t>(value)]) << value;
    }

    const QStringList csv = CountsAsCsv(counts).split('\n');
    EXPECT_EQ(csv[0], "Decimal,Hex,Character,Count,Percentage");
    for (int value = 0; value < 256; ++value) {
        const QStringList fields = CsvFields(csv[value + 1]);
        ASSERT_EQ(fields.size(), 5) << csv[value + 1].toStdString();
        EXPECT_EQ(fields[0].toInt(), value);
        EXPECT_EQ(fields[2], ByteCharacter(value));
        EXPECT_EQ(fields[3].toULongLong(), counts[static_cast<std::size_t>(value)]) << value;
    }
    EXPECT_EQ(csv[257], "");
    const auto figures = FigureRows(ComputeStatistics(counts));
    for (qsizetype i = 0; i < figures.size(); ++i)
        EXPECT_EQ(CsvFields(csv[258 + i]), (QStringList{figures[i].first, figures[i].second}));
}

class StatisticsWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        feature_ = new StatisticsFeature(&form_);
    }

    // Answers the save dialog with `name`.
    void SaveAs(const QString& name)
    {
        feature_->ChooseSaveName = [name](const QString&, const QString&, const QString&) {
            return std::optional<QString>(name);
        };
    }

    // Runs the window's action named `text`, as its menu entry or shortcut does.
    void Trigger(const QString& text)
    {
        for (QAction* action : form_.actions())
            if (action->text() == text)
                return action->trigger();
        ADD_FAILURE() << "no action " << text.toStdString();
    }

    StatisticsFeature* feature_;
};

TEST_F(StatisticsWindowTest, ContextMenuAnywhereAndCtrlIOpenIt)
{
    QStringList offered;
    auto* timer = new QTimer(&form_);
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                offered << action->text();
            menu->close();
        }
    });
    timer->start(10);
    const QPoint at(50, 50);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, form_.Image1->mapToGlobal(at));
    QApplication::sendEvent(form_.Image1, &rightClick);  // on the plot, passed up to the window
    timer->stop();
    EXPECT_EQ(offered, (QStringList{"Statistics…", "Copy counts", "Save counts as CSV…", "Save plot as PNG…"}));

    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    QTest::keyClick(&form_, Qt::Key_I, Qt::ControlModifier);
    ASSERT_NE(feature_->Window(), nullptr);
    EXPECT_TRUE(feature_->Window()->isVisible());
}

TEST_F(StatisticsWindowTest, FollowsEachAnalysisAndThePointer)
{
    feature_->ShowWindow();
    StatisticsWindow* window = feature_->Window();
    const std::string bytes = Mixed();
    const QString path = Write("mixed", bytes);
    Analyse(path);

    const ByteCounts counts = CountsOf(bytes);
    EXPECT_EQ(window->FileName->text(), path);
    const auto figures = FigureRows(ComputeStatistics(counts));
    for (qsizetype i = 0; i < figures.size(); ++i)
        EXPECT_EQ(window->FigureValues[i]->text(), figures[i].second) << figures[i].first.toStdString();
    EXPECT_FALSE(window->VerdictValue->toolTip().isEmpty());

    // Sorted by count, most frequent first: 'a' (97).
    window->Table->sortByColumn(CountsModel::Count, Qt::DescendingOrder);
    EXPECT_EQ(window->Table->model()->index(0, CountsModel::Decimal).data().toString(), "97");

    QTest::mouseMove(&form_, form_.Image1->mapTo(&form_, QPoint(44, 50)));  // ',' is 44
    const QModelIndexList selected = window->Table->selectionModel()->selectedRows(CountsModel::Decimal);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), "44");
    EXPECT_EQ(window->ByteInfo->text(), ByteLine(',', counts));

    // A cancelled analysis keeps the figures, as the main window keeps its mean.
    Analyse(std::nullopt);
    EXPECT_EQ(window->FileName->text(), path);
    EXPECT_EQ(window->FigureValues[0]->text(), QString::number(bytes.size()));
    Trigger("Copy counts");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CountsAsTsv(counts));
}

TEST_F(StatisticsWindowTest, SavesTheCountsAndThePlotAsShown)
{
    const std::string bytes = Mixed();
    Analyse(Write("mixed", bytes));

    const QString csv = QString::fromStdString((dir_ / "counts.csv").string());
    SaveAs(csv);
    Trigger("Save counts as CSV…");
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), CountsAsCsv(CountsOf(bytes)));

    const QString png = QString::fromStdString((dir_ / "plot.png").string());
    SaveAs(png);
    Trigger("Save plot as PNG…");
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), Plot());
}

TEST_F(StatisticsWindowTest, AWriteErrorGoesToTheErrorBoxAndLosesNothing)
{
    Analyse(Write("mixed", Mixed()));
    const QImage plot = Plot();
    const QString mean = form_.Label2->text();

    const QString target = QString::fromStdString((dir_ / "нет папки" / "counts.csv").string());
    SaveAs(target);
    const auto box = AnswerErrorBox();
    Trigger("Save counts as CSV…");
    ASSERT_TRUE(box->shown);
    EXPECT_TRUE(box->text.startsWith("Cannot write file \"" + target + "\". ")) << box->text.toStdString();
    EXPECT_EQ(box->title, "Orvandel");
    EXPECT_EQ(Plot(), plot);
    EXPECT_EQ(form_.Label2->text(), mean);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "нет папки"));
}

}  // namespace
