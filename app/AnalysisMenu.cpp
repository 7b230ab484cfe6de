#include "AnalysisMenu.h"

#include "CountsTable.h"
#include "ErrorBox.h"
#include "PlotImage.h"
#include "SpectrumPlot.h"
#include "StatisticsWindow.h"
#include "Unit1.h"

#include "OutputFile.h"
#include "Texts.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

namespace {

// Never over the analysed file, and never waiting on the window's thread for
// a FIFO's reader or a slow device.
void Save(const QString& name, const QByteArray& contents, const std::filesystem::path& analysed)
{
    std::vector<FileIdentity> inputs;
    if (const std::optional<FileIdentity> identity = IdentityOf(analysed))
        inputs.push_back(*identity);
    SaveFile(FileSystemPath(name), std::string_view(contents.constData(), static_cast<std::size_t>(contents.size())),
             inputs, Waiting::Never);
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
    Save(*name, CountsAsCsv(counts_).toUtf8(), *path_);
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
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !RenderPlot(levels).save(&buffer, "PNG"))
        throw EWriteError(FileErrorText("write", FileSystemPath(*name), "The image cannot be encoded as PNG"));
    Save(*name, png, *path_);
}
