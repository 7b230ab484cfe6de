// The main window's context menu and shortcuts: the statistics window, and
// copying and saving the last complete analysis.
#pragma once

#include "ByteTally.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class StatisticsWindow;
class TForm1;

class AnalysisMenu : public QObject {
    Q_OBJECT
public:
    // Adds the actions to `form` (a right click anywhere on it, Ctrl+I);
    // owned by the form.
    explicit AnalysisMenu(TForm1* form);
    ~AnalysisMenu() override;

    void ShowStatistics();
    void CopyCounts();
    void SaveCountsAsCsv();
    void SavePlotAsPng();

    // Asks for the name to save under: (caption, suggested name, filter);
    // nothing when the user cancels. The platform's save dialog unless
    // replaced (tests answer it); it asks before replacing a file.
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)> ChooseSaveName;

    StatisticsWindow* Window() { return window_.get(); }
    QAction* StatisticsAction;
    QAction* CopyAction;
    QAction* SaveCsvAction;
    QAction* SavePngAction;

private:
    void Analysed(const std::filesystem::path& path, const ByteCounts& counts);
    QString SuggestedName(const QString& suffix) const;

    TForm1* form_;
    std::unique_ptr<StatisticsWindow> window_;
    // The last complete analysis: a cancel or a failed open keeps it, as it
    // keeps the mean; the exports export it.
    std::optional<std::filesystem::path> path_;
    ByteCounts counts_{};
};
