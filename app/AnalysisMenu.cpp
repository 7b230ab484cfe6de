#include "AnalysisMenu.h"

#include "CountsTable.h"
#include "ErrorBox.h"
#include "PlotImage.h"
#include "SpectrumPlot.h"
#include "StatisticsWindow.h"
#include "Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <stdexcept>

namespace {

// Writes `write`'s output to `name` whole or not at all; a failure is an error.
void SaveFile(const QString& name, const std::function<bool(QIODevice&)>& write)
{
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()),
                                          file.errorString())
                                     .toStdString());
}

}  // namespace

AnalysisMenu::AnalysisMenu(TForm1* form) : QObject(form), form_(form)
{
    const auto addAction = [this](const QString& text, QKeySequence shortcut, void (AnalysisMenu::*run)()) {
        auto* action = new QAction(text, form_);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, run] { HandleExceptions(form_, [&] { (this->*run)(); }); });
        form_->addAction(action);
        return action;
    };
    StatisticsAction = addAction("Statistics…", QKeySequence(Qt::CTRL | Qt::Key_I), &AnalysisMenu::ShowStatistics);
    CopyAction = addAction("Copy counts", {}, &AnalysisMenu::CopyCounts);
    SaveCsvAction = addAction("Save counts as CSV…", {}, &AnalysisMenu::SaveCountsAsCsv);
    SavePngAction = addAction("Save plot as PNG…", {}, &AnalysisMenu::SavePlotAsPng);
    for (QAction* action : {CopyAction, SaveCsvAction, SavePngAction})
        action->setEnabled(false);  // until an analysis is complete
    form_->setContextMenuPolicy(Qt::ActionsContextMenu);

    ChooseSaveName = [this](const QString& caption, const QString& suggested, const QString& filter) {
        const QString name = QFileDialog::getSaveFileName(form_, caption, suggested, filter);
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    connect(form_, &TForm1::Analysed, this, &AnalysisMenu::Analysed);
    connect(form_->Image1, &PlotImage::MouseMoved, this, [this](int x, int) {
        if (window_ && window_->isVisible())
            window_->ShowByte(x);
    });
}

AnalysisMenu::~AnalysisMenu() = default;

void AnalysisMenu::Analysed(const std::filesystem::path& path, const ByteCounts& counts)
{
    path_ = path;
    counts_ = counts;
    for (QAction* action : {CopyAction, SaveCsvAction, SavePngAction})
        action->setEnabled(true);
    if (window_)
        window_->ShowAnalysis(DisplayName(path), counts_);
}

void AnalysisMenu::ShowStatistics()
{
    if (!window_) {
        window_ = std::make_unique<StatisticsWindow>();
        window_->setWindowIcon(form_->windowIcon());
        if (path_)
            window_->ShowAnalysis(DisplayName(*path_), counts_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AnalysisMenu::CopyCounts()
{
    if (path_)
        QGuiApplication::clipboard()->setText(CountsAsTsv(counts_));
}

// The analysed file's name with `suffix`: "data.bin-counts.csv".
QString AnalysisMenu::SuggestedName(const QString& suffix) const
{
    return DisplayName(path_->filename()) + suffix;
}

void AnalysisMenu::SaveCountsAsCsv()
{
    if (!path_)
        return;
    const auto name = ChooseSaveName("Save counts as CSV", SuggestedName("-counts.csv"), "CSV files (*.csv);;All files (*)");
    if (!name)
        return;
    const QByteArray text = CountsAsCsv(counts_).toUtf8();
    SaveFile(*name, [&](QIODevice& file) { return file.write(text) == text.size(); });
}

void AnalysisMenu::SavePlotAsPng()
{
    if (!path_)
        return;
    const auto name = ChooseSaveName("Save plot as PNG", SuggestedName("-spectrum.png"), "PNG images (*.png);;All files (*)");
    if (!name)
        return;
    Levels levels;
    ComputeLevels(counts_, form_->CheckBox1->isChecked() ? ScaleMode::Logarithmic : ScaleMode::Linear, levels);
    const QImage plot = RenderPlot(levels);
    SaveFile(*name, [&](QIODevice& file) { return plot.save(&file, "PNG"); });
}
