/*
 * Shows one set of counts as figures, a spectrum and a sortable table, with the file's entropy
 * profile and regions below, and optionally a second file's counts beside it. The window reads no
 * file itself: its buttons, list and drops emit signals, and the results come back through the
 * Show methods. ShowAnalysis, ShowScale and ShowComparison store their input in counts_, scale_
 * and compared_, from which the figures and plots are redrawn. ShowAnalysis drops the order
 * figures, so ShowOrder must follow it; likewise ShowProfile clears the regions, so ShowRegions
 * must follow that. The plot, the band and the region list share one selection, kept by the plot.
 */
#include "StatisticsWindow.h"

#include "Compare.h"
#include "ComparisonPlot.h"
#include "PlotImage.h"
#include "ProfileImage.h"
#include "ProfilePlot.h"
#include "RegionBand.h"
#include "RegionPlot.h"
#include "SpectrumPlot.h"
#include "Statistics.h"
#include "Texts.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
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
        // The steps depend on their order: the header's length is the sum of the fitted columns
        // only until the last section begins to stretch.
        resizeColumnsToContents();
        columnsWidth_ = horizontalHeader()->length();
        horizontalHeader()->setStretchLastSection(true);
    }

    // Room for 16 rows; the layout may still make the table taller.
    QSize sizeHint() const override { return SizeFor(columnsWidth_, 16); }
    QSize minimumSizeHint() const override
    {
        const QHeaderView* header = horizontalHeader();
        // At this width the other columns are out of sight, so the height includes the horizontal
        // scroll bar that reaches them.
        return SizeFor(header->sectionSize(CountsModel::Decimal) + header->sectionSize(CountsModel::Hex), 3) +
               QSize(0, horizontalScrollBar()->sizeHint().height());
    }

private:
    // The outer size for so many rows: the frame on both sides, the header above and the vertical
    // scroll bar beside the columns. It relies on rows of the default height.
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

    // Two panes have one handle between them, so one handle's width is added.
    QSize sizeHint() const override { return QSplitter::sizeHint() + QSize(handleWidth() * (count() - 1), 0); }
};

QString QText(const std::string& text)
{
    return QString::fromStdString(text);
}

// "Region 2 of 5: bytes 0x1000 to 0x1FFF (4 096 bytes): text, 4.312000 bits per byte".
QString RegionLine(const std::vector<Region>& regions, std::size_t index)
{
    // Takes an index that is within the list, and counts from 1 in the text. The region's text is
    // put in last, so a percent sign in it is not taken for a place marker.
    return QStringLiteral("Region %1 of %2: %3").arg(index + 1).arg(regions.size()).arg(QText(RegionText(regions[index])));
}

// Made without a parent: the layout it is added to hands it to its widget, which then owns it.
// Plain text, because a line may hold a file name, and one such as "<b>x" must not be read as
// markup.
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
    auto* heading = new QHBoxLayout;
    layout->addLayout(heading);
    heading->addWidget(FileName, 1);
    CompareButton = new QPushButton("&Compare with…");
    CompareButton->setToolTip("Counts another file and shows both spectra one above the other, their difference "
                              "and how far apart they are. Dropping a file here does the same.");
    // ShowAnalysis enables it. The drag and drop handlers ask this button too, so a file cannot be
    // dropped before there is something to compare it with.
    CompareButton->setEnabled(false);
    StopComparingButton = new QPushButton("Stop comparing");
    StopComparingButton->setToolTip("Shows this file alone again.");
    heading->addWidget(CompareButton);
    heading->addWidget(StopComparingButton);
    setAcceptDrops(true);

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
    // Extra width goes to the right side, the table's; the left side keeps what its plots and
    // figures need.
    columns->setStretchFactor(1, 1);
    auto* left = new QVBoxLayout(leftSide);
    auto* right = new QVBoxLayout(rightSide);
    for (QVBoxLayout* side : {left, right})
        side->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    left->addLayout(top);
    auto* figures = new QFormLayout;
    // Built from the empty counts just to make the labels. ShowFigures later fills the values by
    // position, so FigureRows has to give the same rows in the same order each time, with or
    // without order figures.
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
    // Relies on the verdict being the last row.
    VerdictValue = FigureValues.constLast();
    auto* figureColumn = new QVBoxLayout;
    top->addLayout(figureColumn, 1);
    figureColumn->addLayout(figures);
    // The comparison's figures below the file's own, in a box of their own
    // that takes no room while hidden.
    auto* comparisonBox = new QWidget;
    auto* comparisonFigures = new QFormLayout(comparisonBox);
    comparisonFigures->setContentsMargins(0, 0, 0, 0);
    figureColumn->addWidget(comparisonBox);
    figureColumn->addStretch(1);
    // The labels are made once, in the order of ComparisonFigures; ShowComparisonParts writes the
    // values by the same positions.
    for (const ComparisonFigure& figure : ComparisonFigures()) {
        const QString meaning = QString::fromUtf8(figure.meaning.data(), static_cast<qsizetype>(figure.meaning.size()));
        auto* name = new QLabel(QString::fromUtf8(figure.label.data(), static_cast<qsizetype>(figure.label.size())) + ":");
        auto* value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        for (QLabel* label : {name, value})
            label->setToolTip(meaning);
        comparisonFigures->addRow(name, value);
        ComparisonNames << name;
        ComparisonValues << value;
    }
    auto* plots = new QVBoxLayout;
    top->addLayout(plots);
    Spectrum = new PlotImage;
    Spectrum->setFixedSize(PlotWidth, PlotHeight);
    Spectrum->setToolTip("How often each byte value occurs in what this window analyses, from 0 at the left to "
                         "255 at the right, on the main window's scale.");
    plots->addWidget(Spectrum, 0, Qt::AlignTop);
    SecondName = InfoLine();
    SecondName->setMaximumWidth(PlotWidth);
    SecondSpectrum = new PlotImage;
    SecondSpectrum->setFixedSize(PlotWidth, PlotHeight);
    SecondSpectrum->setToolTip("The spectrum of the file compared with, on the same scale and axes as the one "
                               "above.");
    auto* differenceName = new QLabel("Second less first:");
    Difference = new PlotImage;
    Difference->setFixedSize(PlotWidth, PlotHeight);
    Difference->setToolTip("Each byte value's share in the second file less its share in the first: a bar up "
                           "where the second has the larger share, down where the first has. The largest "
                           "difference reaches the edge, the others in proportion.");
    // The element type is spelled out because the pointers are of different classes and none could
    // be deduced.
    for (QWidget* part : std::initializer_list<QWidget*>{SecondName, SecondSpectrum, differenceName, Difference})
        plots->addWidget(part, 0, Qt::AlignTop);
    plots->addStretch(1);
    // All that is seen only during a comparison, for SetComparisonShown to switch together. The
    // comparison's table joins the list below, once it is made.
    comparisonParts_ = {SecondName, SecondSpectrum, differenceName, Difference, StopComparingButton, comparisonBox};

    Profile = new ProfileImage;
    Profile->setToolTip(QStringLiteral(
        "The entropy along the file, window by window: 0 at the bottom, 8 bits per byte at the top. The dotted "
        "lines are at %1 and %2 bits per byte, above which the verdict says compressed, and random or "
        "encrypted. Where a column shows several windows, the dark bar reaches the lowest of them and the "
        "light band the highest. Drag across the plot to select a range of the file.")
                            .arg(QText(FormatFigure(CompressedEntropyAbove, 1)), QText(FormatFigure(RandomEntropyAbove, 1))));
    Regions = new RegionBand;
    Regions->setToolTip("The regions of the file: stretches whose bytes come from one source, as far as their "
                        "counts tell, found where the spread of byte values changes, each in the colour of its "
                        "verdict. Click one to select it.");
    auto* profileAndRegions = new QVBoxLayout;
    profileAndRegions->setSpacing(0);  // the band reads as the plot's lower edge
    profileAndRegions->addWidget(Profile);
    profileAndRegions->addWidget(Regions);
    left->addLayout(profileAndRegions);
    RegionLegend = new QLabel;
    RegionLegend->setTextFormat(Qt::RichText);
    QString legend;
    // Takes colours and wording from the same functions as the region list, so the legend cannot
    // drift from it.
    for (const Verdict verdict : BandVerdicts)
        legend += QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2 &nbsp; ")
                      .arg(ToQColor(VerdictColor(verdict)).name(), VerdictText(verdict));
    RegionLegend->setText(legend.trimmed());
    left->addWidget(RegionLegend);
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
    // Appears when ShowFileChanged finds use for it, and goes again with ResetProfile.
    AnalyseAgainButton->hide();
    for (QWidget* control : std::initializer_list<QWidget*>{windowLabel, WindowSize, ProfileButton, AnalyseAgainButton})
        controls->addWidget(control);
    controls->addStretch(1);
    controls->addWidget(SelectionButton);
    controls->addWidget(WholeFileButton);
    left->addStretch(1);

    sorted_ = new QSortFilterProxyModel(this);
    // The table shows the model through a sorting proxy, so a row's place in the view is not its
    // byte value; ShowByte translates between the two.
    sorted_->setSourceModel(&model_);
    // Sorting goes by a role of its own instead of the displayed text, which as text would put
    // "10" before "9".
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
    // Has to run between the two SetCounts calls: it measures the texts the model holds at that
    // moment, here with a count of 20 digits.
    view->FitColumns();
    // Back to the counts shown, still all zero here. The widths stay, as nothing measures this
    // table's columns again.
    model_.SetCounts(counts_);

    auto* comparisonSorted = new QSortFilterProxyModel(this);
    comparisonSorted->setSourceModel(&comparisonModel_);
    comparisonSorted->setSortRole(ComparisonModel::SortRole);
    // Unlike the counts table, this one gets its column widths from each comparison's contents, in
    // ShowComparisonParts.
    ComparisonTable = new QTableView;
    right->addWidget(ComparisonTable, 1);
    ComparisonTable->setModel(comparisonSorted);
    ComparisonTable->setSortingEnabled(true);
    ComparisonTable->sortByColumn(ComparisonModel::Decimal, Qt::AscendingOrder);
    ComparisonTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ComparisonTable->setSelectionMode(QAbstractItemView::SingleSelection);
    ComparisonTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ComparisonTable->verticalHeader()->hide();
    ComparisonTable->verticalHeader()->setDefaultSectionSize(Table->verticalHeader()->defaultSectionSize());
    ComparisonTable->horizontalHeader()->setStretchLastSection(true);
    comparisonParts_ << ComparisonTable;

    ByteInfo = InfoLine();
    right->addWidget(ByteInfo);
    // Under the counts, which give it their height: the window stays as
    // tall as the figures and the plot make it. Placed first, so that it
    // measures with the window's font.
    RegionList = new QTableWidget(0, 4);
    right->addWidget(RegionList);
    RegionList->setHorizontalHeaderLabels({"Offset", "Length", "Verdict", "Entropy"});
    RegionList->setToolTip("The regions of the file, in order. Select one to select its bytes on the plot.");
    RegionList->setSelectionBehavior(QAbstractItemView::SelectRows);
    RegionList->setSelectionMode(QAbstractItemView::SingleSelection);
    RegionList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RegionList->verticalHeader()->hide();
    RegionList->verticalHeader()->setDefaultSectionSize(RegionList->fontMetrics().height() + 4);
    RegionList->horizontalHeader()->setStretchLastSection(true);
    // Four rows in sight, the rest a scroll away.
    RegionList->setFixedHeight(RegionList->horizontalHeader()->sizeHint().height() +
                               4 * RegionList->verticalHeader()->defaultSectionSize() + 2 * RegionList->frameWidth());

    // The plots' x is passed on as a byte value, one pixel column for each; ShowByte ignores
    // positions outside 0 to 255.
    for (PlotImage* plot : {Spectrum, SecondSpectrum, Difference})
        connect(plot, &PlotImage::MouseMoved, this, [this](int x, int) { ShowByte(x); });
    connect(CompareButton, &QPushButton::clicked, this, &StatisticsWindow::CompareRequested);
    connect(StopComparingButton, &QPushButton::clicked, this, &StatisticsWindow::StopComparingRequested);
    connect(Profile, &ProfileImage::MouseMoved, this, [this](int x, int) { ProfileReadoutAt(x); });
    connect(Profile, &ProfileImage::SelectionChanged, this, [this] {
        // Clearing fires the list's selection signal as well; its handler below finds no selected
        // row and leaves the dragged range alone.
        RegionList->clearSelection();  // a drag selects bytes of its own
        ShowSelection();
    });
    // Pointing at a region changes the text line alone; a click selects.
    connect(Regions, &RegionBand::RegionPointed, this,
            [this](std::size_t index) { ProfileInfo->setText(RegionLine(Regions->Regions(), index)); });
    connect(Regions, &RegionBand::RegionClicked, this, &StatisticsWindow::SelectRegion);
    // Also runs when the selection is cleared, with no rows, and then does nothing. The list is
    // filled in the regions' order and is not sortable, so a row's number is the region's index.
    connect(RegionList, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetSelectionRange> rows = RegionList->selectedRanges();
        if (!rows.isEmpty())
            SelectRegion(static_cast<std::size_t>(rows.first().topRow()));
    });
    // Sends the number stored with the entry, not its grouped text.
    connect(ProfileButton, &QPushButton::clicked, this,
            [this] { emit ProfileRequested(WindowSize->currentData().toULongLong()); });
    connect(SelectionButton, &QPushButton::clicked, this, [this] {
        // The selection is read at the click, from the plot that keeps it.
        if (const std::optional<ByteRange> range = Profile->Selection())
            emit SelectionRequested(range->offset, range->length);
    });
    connect(WholeFileButton, &QPushButton::clicked, this, &StatisticsWindow::WholeFileRequested);
    connect(AnalyseAgainButton, &QPushButton::clicked, this, &StatisticsWindow::AnalyseAgainRequested);

    WholeFileButton->setEnabled(false);
    // The closing calls bring the window to its state without a file: comparison hidden, an empty
    // spectrum, profile controls disabled. They use the widgets made above, so they come last.
    SetComparisonShown(false);
    ShowSpectrum();
    ResetProfile(std::nullopt);
}

// Serves a whole file and a range alike: with a range, the counts are the range's, the heading
// names it and the way back to the whole file is enabled. The profile and its selection are left
// as they are, so another range can be picked at once.
void StatisticsWindow::ShowAnalysis(const QString& name, const ByteCounts& counts, std::optional<ByteRange> range)
{
    counts_ = counts;
    // Kept without the range, because ShowByte takes the bare file name from it.
    name_ = name;
    QString named = QDir::toNativeSeparators(name);
    if (range)
        named += ", " + QText(RangeText(*range));
    FileName->setText(named);
    // They described the previous counts. The figures are drawn without them until ShowOrder
    // brings the new ones.
    order_.reset();
    ShowFigures();
    model_.SetCounts(counts);
    // The line quoted a count from the previous table.
    ByteInfo->clear();
    WholeFileButton->setEnabled(range.has_value());
    CompareButton->setEnabled(true);
    // Also refreshes the comparison, if there is one, since its difference and figures depend on
    // counts_.
    ShowSpectrum();
}

void StatisticsWindow::ShowOrder(const OrderStatistics& order)
{
    order_ = order;
    ShowFigures();
}

void StatisticsWindow::ShowFigures()
{
    // The order figures go in as a null pointer while there are none.
    const auto rows = FigureRows(ComputeStatistics(counts_), CountStyle::Grouped, order_ ? &*order_ : nullptr);
    // Pairs rows with the labels made in the constructor, one for one.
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
    // The second spectrum uses the same scale, so a new scale or new counts must redraw it as
    // well. While nothing is compared, its parts are hidden and need no work.
    if (compared_)
        ShowComparisonParts();
}

void StatisticsWindow::ShowByte(int value)
{
    // Keeps out positions beyond the plot's 256 columns, such as -1 or 256, which have no row in
    // the model.
    if (value < 0 || value > 255)
        return;
    if (compared_) {
        // The cast holds because the constructor gave this table a sorting proxy as its model.
        const auto* sorted = static_cast<const QSortFilterProxyModel*>(ComparisonTable->model());
        ComparisonTable->selectRow(sorted->mapFromSource(comparisonModel_.index(value, 0)).row());
        ComparisonTable->scrollTo(ComparisonTable->currentIndex());
        ByteInfo->setText(ComparisonByteLine(value, counts_, *compared_, QFileInfo(name_).fileName(),
                                             QFileInfo(comparedName_).fileName()));
        return;
    }
    // The model's row is the byte value; the proxy gives the row in the present sort order. With
    // the values sorted downwards, byte 65 is found in row 190.
    Table->selectRow(sorted_->mapFromSource(model_.index(value, 0)).row());
    // selectRow has made the row's cell current, so this brings the same row into view.
    Table->scrollTo(Table->currentIndex());
    ByteInfo->setText(ByteLine(value, counts_));
}

void StatisticsWindow::ShowComparison(const QString& name, const ByteCounts& counts)
{
    // Stored before the parts are drawn: ShowComparisonParts reads compared_ without testing it.
    compared_ = counts;
    comparedName_ = name;
    // The name alone, which fits above the plot; the whole path in the tool tip.
    SecondName->setText("Second: " + QFileInfo(name).fileName());
    SecondName->setToolTip(QDir::toNativeSeparators(name));
    ByteInfo->clear();
    SetComparisonShown(true);
    ShowComparisonParts();
}

void StatisticsWindow::StopComparing()
{
    // From now on ShowSpectrum skips the comparison and ShowByte uses the single table again. The
    // hidden parts keep their old contents until the next comparison overwrites them.
    compared_.reset();
    ByteInfo->clear();
    SetComparisonShown(false);
}

void StatisticsWindow::SetComparisonShown(bool shown)
{
    for (QWidget* part : comparisonParts_)
        part->setVisible(shown);
    // The two tables share one place on the right, so one is hidden when the other shows.
    Table->setVisible(!shown);
}

// The second spectrum, the difference, the figures and the table, from the
// counts shown and those compared with.
void StatisticsWindow::ShowComparisonParts()
{
    // Requires compared_ to be set, as its callers see to: ShowComparison has just stored it and
    // ShowSpectrum tests it.
    Levels levels;
    ComputeLevels(*compared_, scale_, levels);
    SecondSpectrum->ShowLevels(levels);
    Difference->ShowPicture(RenderDifference(counts_, *compared_));
    // The first file comes first here and in the difference, which is the second's share less the
    // first's; swapping the arguments would turn the bars over.
    const Comparison comparison = CompareCounts(counts_, *compared_);
    const auto figures = ComparisonFigures();
    for (qsizetype i = 0; i < ComparisonValues.size(); ++i) {
        const ComparisonFigure& figure = figures[static_cast<std::size_t>(i)];
        // Each figure brings the function that takes its number from the comparison, and the
        // decimals to show it with.
        ComparisonValues[i]->setText(QText(FormatFigure(figure.value(comparison), figure.decimals)));
    }
    comparisonModel_.SetCounts(counts_, *compared_);
    // After the new counts are in, since the widths are measured from the cells' texts.
    ComparisonTable->resizeColumnsToContents();
}

void StatisticsWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Left unaccepted, a drag gets no drop. Only the first URL is looked at, here and in the drop,
    // so further files dragged along are ignored.
    if (CompareButton->isEnabled() && !urls.isEmpty() && urls.constFirst().isLocalFile())
        event->acceptProposedAction();
}

void StatisticsWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!CompareButton->isEnabled() || urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    // The URL is copied for the delayed signal because the event and its data are gone by then.
    // With the window as the timer's context, the signal is not sent if the window is destroyed
    // first.
    event->acceptProposedAction();
    // Not inside the drop: the file manager waits for the drop to finish.
    QTimer::singleShot(0, this, [this, url = urls.constFirst()] { emit CompareDropped(url); });
}

// Clears the old profile and offers window sizes for a file of `size` bytes. Without a size the
// controls are disabled and `why` is shown, or a general text when it is empty.
void StatisticsWindow::ResetProfile(std::optional<std::uint64_t> size, const QString& why)
{
    AnalyseAgainButton->hide();
    Profile->Clear();
    ShowRegions({});
    WindowSize->clear();
    if (size) {
        const std::uint64_t chosen = ProfileWindowSize(*size);
        // The smallest power of two that keeps the number of windows within the limit. If that
        // were 1 000, then 1 000 000 bytes would give 1 001, rounded up to 1 024, and so 977
        // windows.
        const std::uint64_t fewest = std::max(MinProfileWindowSize, std::bit_ceil(*size / MaxProfileWindows + 1));
        // Starts at the suggested size if that is the smaller, so it is not passed over.
        for (std::uint64_t window = std::min(fewest, chosen);; window *= 2) {
            // Stored as quint64, the type the Profile button reads back.
            WindowSize->addItem(QText(GroupedCount(window) + " bytes"), QVariant::fromValue<quint64>(window));
            if (window == chosen)
                WindowSize->setCurrentIndex(WindowSize->count() - 1);
            // The last entry is the first that holds the whole file: starting at 256, with a
            // suggestion no larger than 8 192, 5 000 bytes get entries from 256 to 8 192. The
            // second test ends the doubling before it could overflow 64 bits.
            if (window >= std::max(*size, chosen) || window >= std::uint64_t{1} << 62)
                break;
        }
        ProfileInfo->setText("No profile yet: choose a window size and press Profile.");
    } else {
        ProfileInfo->setText(why.isEmpty() ? QStringLiteral("No file analysed yet.") : why);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{WindowSize, ProfileButton})
        control->setEnabled(size.has_value());
    // Last, as it reads what the plot and its selection have become.
    ShowSelection();
}

void StatisticsWindow::ShowProfile(EntropyProfile profile)
{
    // Asked before the move below, after which the windows belong to the plot.
    const bool empty = profile.windows.empty();
    Profile->ShowProfile(std::move(profile));
    // The old regions may belong to an earlier pass; the new ones are handed over separately.
    ShowRegions({});
    ProfileInfo->setText(empty ? QStringLiteral("The file is empty.")
                               : QStringLiteral("Point at the plot to read a window's entropy."));
    ShowSelection();
}

void StatisticsWindow::ShowSelection()
{
    const std::optional<ByteRange> range = Profile->Selection();
    // A selection of no bytes is still described in the text, but there is nothing in it to count.
    SelectionButton->setEnabled(range && range->length > 0);
    // Three cases: a selection is described; a profile without one invites a drag; without a
    // profile there is nothing to drag across, and the line is empty.
    if (range)
        SelectionInfo->setText("Selected: " + QText(RangeText(*range)));
    else if (!Profile->Profile().windows.empty())
        SelectionInfo->setText("Drag across the plot to select a range of the file.");
    else
        SelectionInfo->clear();
}

void StatisticsWindow::ProfileReadoutAt(int x)
{
    // Where the plot has no window at x, the line keeps its last text.
    if (const std::optional<ProfileWindow> window = ProfileReadout(Profile->Profile(), x))
        ProfileInfo->setText(QText(ProfileWindowText(*window)));
}

void StatisticsWindow::ShowFileChanged()
{
    // The profile and regions give offsets in contents that are no longer there. The figures and
    // the counts table stay, as they describe what was analysed.
    Profile->Clear();
    ShowRegions({});
    // They stay disabled until ResetProfile is given a size again, which follows a new analysis.
    for (QWidget* control : std::initializer_list<QWidget*>{WindowSize, ProfileButton})
        control->setEnabled(false);
    ProfileInfo->setText("The file has changed since its analysis: analyse it again to profile it.");
    AnalyseAgainButton->show();
    ShowSelection();
}

void StatisticsWindow::ShowProfileNote(const QString& note)
{
    // Stands until the pointer next moves over the plot or the band, whose readouts use the same
    // line.
    ProfileInfo->setText(note);
}

// Fills the list and the band from one vector, so that row and region index agree, as SelectRegion
// needs. An empty vector clears both.
void StatisticsWindow::ShowRegions(std::vector<Region> regions)
{
    RegionList->clearContents();
    RegionList->setRowCount(static_cast<int>(regions.size()));
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& region = regions[i];
        const int row = static_cast<int>(i);
        const auto cell = [&](int column, const std::string& text, Qt::Alignment alignment) {
            // The table takes over the item with setItem and deletes it when the cells are
            // cleared.
            auto* item = new QTableWidgetItem(QText(text));
            item->setTextAlignment(alignment | Qt::AlignVCenter);
            RegionList->setItem(row, column, item);
        };
        cell(0, OffsetText(region.range.offset), Qt::AlignRight);
        cell(1, GroupedCount(region.range.length), Qt::AlignRight);
        cell(2, VerdictText(region.statistics.verdict), Qt::AlignLeft);
        cell(3, FormatFigure(region.statistics.entropy, EntropyDecimals), Qt::AlignRight);
        // The item was set just above, so it is there to be coloured.
        RegionList->item(row, 2)->setForeground(ToQColor(VerdictColor(region.statistics.verdict)));
    }
    RegionList->resizeColumnsToContents();
    // Moved away last, because the loop still reads the regions; from here the band holds them and
    // SelectRegion asks it for them.
    Regions->ShowRegions(std::move(regions));
}

void StatisticsWindow::SelectRegion(std::size_t index)
{
    const std::vector<Region>& regions = Regions->Regions();
    // An index past the end is ignored, since the list and the band could otherwise name a region
    // that has just been replaced.
    if (index >= regions.size())
        return;
    Profile->Select(regions[index].range);
    // A click on the band has to mark the row too, and selecting a row calls this method again
    // through the list's signal. The test keeps the two from calling each other in turn.
    if (RegionList->currentRow() != static_cast<int>(index))
        RegionList->selectRow(static_cast<int>(index));
    ProfileInfo->setText(RegionLine(regions, index));
    // Updates the description and enables the spectrum button for the newly selected range.
    ShowSelection();
}
