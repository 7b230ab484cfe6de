#include "StatisticsWindow.h"

#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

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
    for (const auto& [name, value] : FigureRows(ComputeStatistics(counts_))) {
        auto* label = new QLabel(value);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addRow(name + ":", label);
        FigureValues << label;
    }
    VerdictValue = FigureValues.constLast();
    VerdictValue->setToolTip(VerdictRules());
    layout->addLayout(figures);

    model_.SetCounts(counts_);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(&model_);
    sorted_->setSortRole(CountsModel::SortRole);
    Table = new QTableView;
    Table->setModel(sorted_);
    Table->setSortingEnabled(true);
    Table->sortByColumn(CountsModel::Decimal, Qt::AscendingOrder);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(Table, 1);

    ByteInfo = new QLabel;
    layout->addWidget(ByteInfo);
    resize(420, 560);
}

void StatisticsWindow::ShowAnalysis(const QString& name, const ByteCounts& counts)
{
    counts_ = counts;
    FileName->setText(QDir::toNativeSeparators(name));
    const auto rows = FigureRows(ComputeStatistics(counts));
    for (qsizetype i = 0; i < rows.size(); ++i)
        FigureValues[i]->setText(rows[i].second);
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
