#include "StatisticsWindow.h"

#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace {

// The counts table: never narrower than its columns and the scroll bar
// beside them; the last column takes any width to spare.
class CountsView : public QTableView {
public:
    // Sizes the columns to the model's present texts and headers, for good.
    void FitColumns()
    {
        resizeColumnsToContents();
        columnsWidth_ = horizontalHeader()->length();
        horizontalHeader()->setStretchLastSection(true);
    }

    QSize sizeHint() const override { return SizeFor(16); }
    QSize minimumSizeHint() const override { return SizeFor(3); }

private:
    QSize SizeFor(int rows) const
    {
        const int frame = 2 * frameWidth();
        return {frame + columnsWidth_ + verticalScrollBar()->sizeHint().width(),
                frame + horizontalHeader()->sizeHint().height() + rows * verticalHeader()->defaultSectionSize()};
    }

    int columnsWidth_ = 0;  // the stretched header's length would grow the hint with the window
};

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
    layout->addLayout(figures);

    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(&model_);
    sorted_->setSortRole(CountsModel::SortRole);
    auto* view = new CountsView;
    Table = view;
    layout->addWidget(Table, 1);  // first: the table measures with the window's font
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

    ByteInfo = new QLabel;
    ByteInfo->setMinimumHeight(ByteInfo->fontMetrics().height());  // the window keeps its height when it fills
    layout->addWidget(ByteInfo);
}

void StatisticsWindow::ShowAnalysis(const QString& name, const ByteCounts& counts)
{
    counts_ = counts;
    FileName->setText(QDir::toNativeSeparators(name));
    const auto rows = FigureRows(ComputeStatistics(counts), CountStyle::Grouped);
    for (qsizetype i = 0; i < rows.size(); ++i)
        FigureValues[i]->setText(rows[i].value);
    model_.SetCounts(counts);
    ByteInfo->clear();
}

void StatisticsWindow::ShowByte(int value)
{
    if (value < 0 || value > 255)
        return;
    Table->selectRow(sorted_->mapFromSource(model_.index(value, 0)).row());
    Table->scrollTo(Table->currentIndex());
    ByteInfo->setText(ByteLine(value, counts_));
}
