#include "StatisticsWindow.h"

#include "ErrorBox.h"
#include "PlotImage.h"
#include "Unit1.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Writes `write`'s output to `name` whole or not at all; a failure is an error.
void SaveFile(const QString& name, const std::function<bool(QIODevice&)>& write)
{
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit())
        throw std::runtime_error(ToErrorText(QStringLiteral("Cannot write file \"%1\". %2")
                                                 .arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()),
                                                      file.errorString())));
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

StatisticsFeature::StatisticsFeature(TForm1* form) : QObject(form), form_(form)
{
    const auto addAction = [this](const QString& text, QKeySequence shortcut, void (StatisticsFeature::*run)()) {
        auto* action = new QAction(text, form_);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, run] { HandleExceptions(form_, [&] { (this->*run)(); }); });
        form_->addAction(action);
    };
    addAction("Statistics…", QKeySequence(Qt::CTRL | Qt::Key_I), &StatisticsFeature::ShowWindow);
    addAction("Copy counts", {}, &StatisticsFeature::CopyCounts);
    addAction("Save counts as CSV…", {}, &StatisticsFeature::SaveCountsAsCsv);
    addAction("Save plot as PNG…", {}, &StatisticsFeature::SavePlotAsPng);
    form_->setContextMenuPolicy(Qt::ActionsContextMenu);

    ChooseSaveName = [this](const QString& caption, const QString& suggested, const QString& filter) {
        const QString name = QFileDialog::getSaveFileName(form_, caption, suggested, filter);
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    connect(form_, &TForm1::Analysed, this, &StatisticsFeature::Analysed);
    connect(form_->Image1, &PlotImage::MouseMoved, this, [this](int x, int) {
        if (window_ && window_->isVisible())
            window_->ShowByte(x);
    });
}

StatisticsFeature::~StatisticsFeature() = default;

void StatisticsFeature::Analysed(const QString& name)
{
    name_ = name;
    counts_ = form_->Counts();
    if (window_)
        window_->ShowAnalysis(name_, counts_);
}

void StatisticsFeature::ShowWindow()
{
    if (!window_) {
        window_ = std::make_unique<StatisticsWindow>();
        window_->setWindowIcon(form_->windowIcon());
        if (!name_.isEmpty())
            window_->ShowAnalysis(name_, counts_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void StatisticsFeature::CopyCounts()
{
    QGuiApplication::clipboard()->setText(CountsAsTsv(counts_));
}

QString StatisticsFeature::SuggestedName(const QString& suffix) const
{
    return name_.isEmpty() ? "counts" + suffix : QFileInfo(name_).fileName() + suffix;
}

void StatisticsFeature::SaveCountsAsCsv()
{
    const auto name = ChooseSaveName("Save counts as CSV", SuggestedName("-counts.csv"), "CSV files (*.csv);;All files (*)");
    if (!name)
        return;
    const QByteArray text = CountsAsCsv(counts_).toUtf8();
    SaveFile(*name, [&](QIODevice& file) { return file.write(text) == text.size(); });
}

void StatisticsFeature::SavePlotAsPng()
{
    const auto name = ChooseSaveName("Save plot as PNG", SuggestedName("-spectrum.png"), "PNG images (*.png);;All files (*)");
    if (!name)
        return;
    const QImage plot = form_->Image1->Canvas();
    SaveFile(*name, [&](QIODevice& file) { return plot.save(&file, "PNG"); });
}
