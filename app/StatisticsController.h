// The statistics window's controller: what the window shows (the main
// window's last complete analysis or a range of it, and the file's entropy
// profile), the jobs that count them, and the main window's context menu and
// shortcuts that open the window and copy and save what it shows.
#pragma once

#include "ByteTally.h"
#include "EntropyProfile.h"
#include "Levels.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class JobRunner;
class QAction;
class QWidget;
class StatisticsWindow;

class StatisticsController : public QObject {
    Q_OBJECT
public:
    // Adds the actions to `mainWindow` (a right click anywhere on it,
    // Ctrl+I); owned by the main window.
    explicit StatisticsController(QWidget* mainWindow);
    ~StatisticsController() override;

    // What the main window tells: its analysis of the file at `path` is
    // complete; its scale, which the spectrum and the exported plot take;
    // the byte under its pointer.
    void SetAnalysis(const std::filesystem::path& path, const ByteCounts& counts);
    void SetScale(ScaleMode mode);
    void ShowByte(int value);

    void ShowStatistics();
    void CopyCounts();
    void SaveCountsAsCsv();
    void SavePlotAsPng();
    // The statistics window's commands: the profile of the analysed file with
    // windows of `windowSize` bytes; the spectrum of one of its ranges; the
    // whole file again.
    void ShowProfile(std::uint64_t windowSize);
    void ShowRange(const ByteRange& range);
    void ShowWholeFile();

    // Files up to this size are profiled as soon as the statistics window
    // shows them: read again from the cache, in a blink.
    static constexpr std::uint64_t AutoProfileBytes = std::uint64_t{64} << 20;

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
    void ShowAnalysis();
    void StartProfile();
    const ByteCounts& ShownCounts() const { return range_ ? rangeCounts_ : counts_; }
    QString SuggestedName(const QString& suffix) const;

    QWidget* main_;
    std::unique_ptr<StatisticsWindow> window_;
    ScaleMode scale_ = ScaleMode::Linear;
    // The last complete analysis: a cancel or a failed open keeps it, as it
    // keeps the mean.
    std::optional<std::filesystem::path> path_;
    ByteCounts counts_{};
    // The range of it the statistics window shows instead, if any. The
    // exports export what the window shows.
    std::optional<ByteRange> range_;
    ByteCounts rangeCounts_{};
    // The analysed file's size if it can be read again for a profile (a
    // regular file), and whether its profile is still to be started.
    std::optional<std::uint64_t> profileSize_;
    bool profileDue_ = false;
    // The statistics window's jobs, made with the window and owned by it;
    // closing either window cancels the job that runs.
    JobRunner* jobs_ = nullptr;
};
