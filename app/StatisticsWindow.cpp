#include "StatisticsWindow.h"

#include "PlotImage.h"
#include "ProfileImage.h"
#include "ProfilePlot.h"
#include "SpectrumPlot.h"
#include "Statistics.h"
#include "Texts.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <bit>
#include <limits>

namespace {

// The counts table: as wide as its columns and the scroll bar beside them,
// the last column taking any width to spare; on a small screen as narrow as
// its first two, the rest scrolled to.
class CountsView : public QTableView {
public:
    // Sizes the columns to the model's present texts and headers, for good.
    void FitColumns()
    {
        resizeColumnsToContents();
        columnsWidth_ = horizontalHeader()->length();
        horizontalHeader()->setStretchLastSection(true);
    }

    QSize sizeHint() const override { return SizeFor(columnsWidth_, 16); }
    QSize minimumSizeHint() const override
    {
        const QHeaderView* header = horizontalHeader();
        return SizeFor(header->sectionSize(CountsModel::Decimal) + header->sectionSize(CountsModel::Hex), 3) +
               QSize(0, horizontalScrollBar()->sizeHint().height());
    }

private:
    QSize SizeFor(int columnsWidth, int rows) const
    {
        const int frame = 2 * frameWidth();
        return {frame + columnsWidth + verticalScrollBar()->sizeHint().width(),
                frame + horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize()};
    }

    int columnsWidth_ = 0;  // the stretched header's length would grow the hint with the window
};

// Side by side, with a handle between; its size hint leaves room for the
// handle, as Qt's does not.
class Columns : public QSplitter {
public:
    Columns() : QSplitter(Qt::Horizontal) {}

    QSize sizeHint() const override { return QSplitter::sizeHint() + QSize(handleWidth() * (count() - 1), 0); }
};

QString QText(const std::string& text)
{
    return QString::fromStdString(text);
}

QLabel* InfoLine()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumHeight(label->fontMetrics().height());  // the window keeps its height when it fills
    return label;
}

}  // namespace

StatisticsWindow::StatisticsWindow() : QWidget(nullptr, Qt::Window)
{
    setWindowTitle("Orvandel statistics");
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window still ends the program
    auto* layout = new QVBoxLayout(this);
    FileName = new QLabel("No file analysed yet");
    FileName->setTextFormat(Qt::PlainText);
    FileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FileName);

    // What the analysis is made of on the left, with where in the file below
    // it; the counts on the right, as tall as both, beside a handle that
    // gives the table's width to the figures on a small screen.
    auto* columns = new Columns;
    columns->setChildrenCollapsible(false);
    layout->addWidget(columns, 1);
    auto* leftSide = new QWidget;
    auto* rightSide = new QWidget;
    columns->addWidget(leftSide);
    columns->addWidget(rightSide);
    columns->setStretchFactor(1, 1);
    auto* left = new QVBoxLayout(leftSide);
    auto* right = new QVBoxLayout(rightSide);
    for (QVBoxLayout* side : {left, right})
        side->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    left->addLayout(top);
    auto* figures = new QFormLayout;
    for (const FigureRow& row : FigureRows(ComputeStatistics(counts_), CountStyle::Grouped)) {
        auto* name = new QLabel(row.name + ":");
        auto* value = new QLabel(row.value);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        for (QLabel* label : {name, value})
            label->setToolTip(row.meaning);
        figures->addRow(name, value);
        FigureNames << name;
        FigureValues << value;
    }
    VerdictValue = FigureValues.constLast();
    top->addLayout(figures, 1);
    Spectrum = new PlotImage;
    Spectrum->setFixedSize(PlotWidth, PlotHeight);
    Spectrum->setToolTip("How often each byte value occurs in what this window analyses, from 0 at the left to "
                         "255 at the right, on the main window's scale.");
    top->addWidget(Spectrum, 0, Qt::AlignTop);

    Profile = new ProfileImage;
    Profile->setToolTip(QStringLiteral(
        "The entropy along the file, window by window: 0 at the bottom, 8 bits per byte at the top. The dotted "
        "lines are at %1 and %2 bits per byte, above which the verdict says compressed, and random or "
        "encrypted. Where a column shows several windows, the dark bar reaches the lowest of them and the "
        "light band the highest. Drag across the plot to select a range of the file.")
                            .arg(QText(FormatFigure(CompressedEntropyAbove, 1)), QText(FormatFigure(RandomEntropyAbove, 1))));
    left->addWidget(Profile);
    ProfileInfo = InfoLine();
    SelectionInfo = InfoLine();
    left->addWidget(ProfileInfo);
    left->addWidget(SelectionInfo);
    auto* controls = new QHBoxLayout;
    left->addLayout(controls);
    auto* windowLabel = new QLabel("Window:");
    WindowSize = new QComboBox;
    WindowSize->setToolTip("The bytes in each window of the profile. Smaller windows show finer detail but read "
                           "lower: random data reads about 7.3 bits per byte in windows of 256 bytes, 7.8 in "
                           "windows of 1 KiB and 7.95 from 4 KiB, as in a whole file.");
    windowLabel->setBuddy(WindowSize);
    ProfileButton = new QPushButton("Profile");
    ProfileButton->setToolTip("Reads the file again and draws its entropy along it.");
    SelectionButton = new QPushButton("Spectrum of the selection");
    SelectionButton->setToolTip("Counts the selected range of the file and shows its figures, spectrum and "
                                "counts here; the exports then export the range.");
    WholeFileButton = new QPushButton("Whole file");
    WholeFileButton->setToolTip("Shows the whole file again.");
    AnalyseAgainButton = new QPushButton("Analyse again");
    AnalyseAgainButton->setToolTip("Reads the file as it is now, in the main window, and shows it here.");
    AnalyseAgainButton->hide();
    for (QWidget* control : std::initializer_list<QWidget*>{windowLabel, WindowSize, ProfileButton, AnalyseAgainButton})
        controls->addWidget(control);
    controls->addStretch(1);
    controls->addWidget(SelectionButton);
    controls->addWidget(WholeFileButton);
    left->addStretch(1);

    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(&model_);
    sorted_->setSortRole(CountsModel::SortRole);
    auto* view = new CountsView;
    Table = view;
    right->addWidget(Table, 1);  // first: the table measures with the window's font
    Table->setModel(sorted_);
    Table->setSortingEnabled(true);
    Table->sortByColumn(CountsModel::Decimal, Qt::AscendingOrder);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // 256 rows never fit; the width counts on it
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);

    // Each column as wide as its header and the widest text it can show, the
    // largest possible count among them, so that no analysis clips a cell.
    ByteCounts widest{};
    widest[0] = std::numeric_limits<std::uint64_t>::max();
    model_.SetCounts(widest);
    view->FitColumns();
    model_.SetCounts(counts_);

    ByteInfo = InfoLine();
    right->addWidget(ByteInfo);

    connect(Spectrum, &PlotImage::MouseMoved, this, [this](int x, int) { ShowByte(x); });
    connect(Profile, &ProfileImage::MouseMoved, this, [this](int x, int) { ProfileReadoutAt(x); });
    connect(Profile, &ProfileImage::SelectionChanged, this, &StatisticsWindow::ShowSelection);
    connect(ProfileButton, &QPushButton::clicked, this,
            [this] { emit ProfileRequested(WindowSize->currentData().toULongLong()); });
    connect(SelectionButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<ByteRange> range = Profile->Selection())
            emit SelectionRequested(range->offset, range->length);
    });
    connect(WholeFileButton, &QPushButton::clicked, this, &StatisticsWindow::WholeFileRequested);
    connect(AnalyseAgainButton, &QPushButton::clicked, this, &StatisticsWindow::AnalyseAgainRequested);

    WholeFileButton->setEnabled(false);
    ShowSpectrum();
    ResetProfile(std::nullopt);
}

void StatisticsWindow::ShowAnalysis(const QString& name, const ByteCounts& counts, std::optional<ByteRange> range)
{
    counts_ = counts;
    QString named = QDir::toNativeSeparators(name);
    if (range)
        named += ", " + QText(RangeText(*range));
    FileName->setText(named);
    order_.reset();
    ShowFigures();
    model_.SetCounts(counts);
    ByteInfo->clear();
    WholeFileButton->setEnabled(range.has_value());
    ShowSpectrum();
}

void StatisticsWindow::ShowOrder(const OrderStatistics& order)
{
    order_ = order;
    ShowFigures();
}

void StatisticsWindow::ShowFigures()
{
    const auto rows = FigureRows(ComputeStatistics(counts_), CountStyle::Grouped, order_ ? &*order_ : nullptr);
    for (qsizetype i = 0; i < rows.size(); ++i)
        FigureValues[i]->setText(rows[i].value);
}

void StatisticsWindow::ShowScale(ScaleMode mode)
{
    scale_ = mode;
    ShowSpectrum();
}

void StatisticsWindow::ShowSpectrum()
{
    Levels levels;
    ComputeLevels(counts_, scale_, levels);
    Spectrum->ShowLevels(levels);
}

void StatisticsWindow::ShowByte(int value)
{
    if (value < 0 || value > 255)
        return;
    Table->selectRow(sorted_->mapFromSource(model_.index(value, 0)).row());
    Table->scrollTo(Table->currentIndex());
    ByteInfo->setText(ByteLine(value, counts_));
}

void StatisticsWindow::ResetProfile(std::optional<std::uint64_t> size, const QString& why)
{
    AnalyseAgainButton->hide();
    Profile->Clear();
    WindowSize->clear();
    if (size) {
        const std::uint64_t chosen = ProfileWindowSize(*size);
        const std::uint64_t fewest = std::max(MinProfileWindowSize, std::bit_ceil(*size / MaxProfileWindows + 1));
        for (std::uint64_t window = std::min(fewest, chosen);; window *= 2) {
            WindowSize->addItem(QText(GroupedCount(window) + " bytes"), QVariant::fromValue<quint64>(window));
            if (window == chosen)
                WindowSize->setCurrentIndex(WindowSize->count() - 1);
            if (window >= std::max(*size, chosen) || window >= std::uint64_t{1} << 62)
                break;
        }
        ProfileInfo->setText("No profile yet: choose a window size and press Profile.");
    } else {
        ProfileInfo->setText(why.isEmpty() ? QStringLiteral("No file analysed yet.") : why);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{WindowSize, ProfileButton})
        control->setEnabled(size.has_value());
    ShowSelection();
}

void StatisticsWindow::ShowProfile(EntropyProfile profile)
{
    const bool empty = profile.windows.empty();
    Profile->ShowProfile(std::move(profile));
    ProfileInfo->setText(empty ? QStringLiteral("The file is empty.")
                               : QStringLiteral("Point at the plot to read a window's entropy."));
    ShowSelection();
}

void StatisticsWindow::ShowSelection()
{
    const std::optional<ByteRange> range = Profile->Selection();
    SelectionButton->setEnabled(range && range->length > 0);
    if (range)
        SelectionInfo->setText("Selected: " + QText(RangeText(*range)));
    else if (!Profile->Profile().windows.empty())
        SelectionInfo->setText("Drag across the plot to select a range of the file.");
    else
        SelectionInfo->clear();
}

void StatisticsWindow::ProfileReadoutAt(int x)
{
    if (const std::optional<ProfileWindow> window = ProfileReadout(Profile->Profile(), x))
        ProfileInfo->setText(QText(ProfileWindowText(*window)));
}

void StatisticsWindow::ShowFileChanged()
{
    Profile->Clear();
    for (QWidget* control : std::initializer_list<QWidget*>{WindowSize, ProfileButton})
        control->setEnabled(false);
    ProfileInfo->setText("The file has changed since its analysis: analyse it again to profile it.");
    AnalyseAgainButton->show();
    ShowSelection();
}

void StatisticsWindow::ShowProfileNote(const QString& note)
{
    ProfileInfo->setText(note);
}
