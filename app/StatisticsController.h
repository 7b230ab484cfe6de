// The statistics window's controller: what the window shows (the main
// window's last complete analysis or a range of it, and the file's entropy
// profile), the jobs that count them, and the main window's context menu and
// shortcuts that open the window and copy and save what it shows.
#pragma once

#include "ByteTally.h"
#include "EntropyProfile.h"
#include "Levels.h"
#include "OrderFigures.h"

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

// What tells a regular file from what it becomes: the same file by its
// device and inode, and the same contents as far as its size and last
// change can say.
struct FileSnapshot {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::filesystem::file_time_type modified;
    friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};

// The regular file at `path` as it is now; nothing for anything else.
std::optional<FileSnapshot> SnapshotOf(const std::filesystem::path& path);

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
    // Tallies the file at `path`, with progress and cancel, and compares
    // what the window shows with it; a cancel leaves the window as it was.
    // The exports then export the comparison.
    void CompareWith(const std::filesystem::path& path);
    void StopComparing();

    // Files up to this size are profiled as soon as the statistics window
    // shows them: read again from the cache, in a blink.
    static constexpr std::uint64_t AutoProfileBytes = std::uint64_t{64} << 20;

    // Asks for the name to save under: (caption, suggested name, filter);
    // nothing when the user cancels. The platform's save dialog unless
    // replaced (tests answer it); it asks before replacing a file.
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)> ChooseSaveName;

    // Reads the profile of the file at `path`, and the figures of its
    // bytes' order in the same pass: ProfileFile unless replaced (tests make
    // it wait). Runs on the job's worker.
    std::function<bool(const std::filesystem::path&, EntropyProfiler&, TallyControl*, OrderFigures*)> ReadProfile =
        ProfileFile;

    // Asks for the file to compare with: the platform's open dialog unless
    // replaced (tests answer it); nothing when the user cancels.
    std::function<std::optional<std::filesystem::path>()> ChooseCompareFile;

    // Analyses the file at `path` again in the main window, which then
    // tells SetAnalysis; set by whoever joins the two.
    std::function<void(const std::filesystem::path&)> AnalyseAgain;

    StatisticsWindow* Window() { return window_.get(); }
    QAction* StatisticsAction;
    QAction* CopyAction;
    QAction* SaveCsvAction;
    QAction* SavePngAction;

private:
    void ShowAnalysis();
    void StartProfile();
    const ByteCounts& ShownCounts() const { return range_ ? rangeCounts_ : counts_; }
    const std::optional<OrderStatistics>& ShownOrder() const { return range_ ? rangeOrder_ : order_; }
    void ShowShownOrder();
    // Whether the analysed file is still what was analysed; says so in the
    // window when it is not.
    bool StillAnalysed();
    QString SuggestedName(const QString& suffix) const;

    QWidget* main_;
    std::unique_ptr<StatisticsWindow> window_;
    ScaleMode scale_ = ScaleMode::Linear;
    // The last complete analysis: a cancel or a failed open keeps it, as it
    // keeps the mean.
    std::optional<std::filesystem::path> path_;
    ByteCounts counts_{};
    // The figures of its bytes' order, once its profile has read them.
    std::optional<OrderStatistics> order_;
    // The range of it the statistics window shows instead, if any. The
    // exports export what the window shows.
    std::optional<ByteRange> range_;
    ByteCounts rangeCounts_{};
    std::optional<OrderStatistics> rangeOrder_;  // read with its counts
    // The analysed file's size if it can be read again for a profile (a
    // regular file), and whether its profile is still to be started.
    std::optional<std::uint64_t> profileSize_;
    // What was analysed, to know it again before reading it a second time.
    std::optional<FileSnapshot> analysed_;
    bool profileDue_ = false;
    // The file compared with, while the window compares.
    std::optional<std::filesystem::path> comparedPath_;
    ByteCounts comparedCounts_{};
    // The statistics window's jobs, made with the window and owned by it;
    // closing either window cancels the job that runs.
    JobRunner* jobs_ = nullptr;
};
