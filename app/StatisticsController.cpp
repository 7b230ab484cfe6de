/*
 * Keeps the latest analysis and lets a separate statistics window explore it: an entropy profile,
 * a byte range, a comparison with a second file, and copies or exports of what is shown.
 * SetAnalysis stores the path, counts and a snapshot of the file; ShowStatistics builds the window
 * on first use and connects its requests to the methods here. Requests that read a file go through
 * jobs_, one at a time, and their results reach the members and the window only after the job has
 * returned. range_ and comparedPath_ record what is on show, so that copies, exports and suggested
 * names follow it. Without a path_ the commands do nothing.
 */
#include "StatisticsController.h"

#include "ComparisonPlot.h"
#include "ComparisonTable.h"
#include "CountsTable.h"
#include "ErrorBox.h"
#include "FileNames.h"
#include "JobRunner.h"
#include "Regions.h"
#include "SpectrumPlot.h"
#include "StatisticsWindow.h"
#include "TallyAlong.h"

#include "OutputFile.h"
#include "PlotPng.h"
#include "Texts.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace {

// Never over the analysed file, and never waiting on the window's thread for
// a FIFO's reader or a slow device.
void Save(const QString& name, const QByteArray& contents, const std::filesystem::path& analysed)
{
    // Stays empty when the analysed file has no identity to give, for example because it has been
    // deleted; the save then goes ahead with nothing to compare against.
    std::vector<FileIdentity> inputs;
    if (const std::optional<FileIdentity> identity = IdentityOf(analysed))
        inputs.push_back(*identity);
    SaveFile(FileSystemPath(name), std::string_view(contents.constData(), static_cast<std::size_t>(contents.size())),
             inputs, Waiting::Never);
}

}  // namespace

// Uses the overloads that take an error code, so a file that vanishes or cannot be read gives an
// empty result instead of an exception.
std::optional<FileSnapshot> SnapshotOf(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOf(path);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // `error` holds the outcome of file_size here. Each file system call overwrites it, so it has
    // to be tested before last_write_time uses it again.
    if (!identity || error)
        return std::nullopt;
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return FileSnapshot{identity->device, identity->inode, size, modified};
}

StatisticsController::StatisticsController(QWidget* mainWindow) : QObject(mainWindow), main_(mainWindow)
{
    // Errors from these commands appear over the main window, because the commands work before the
    // statistics window exists. Adding the action to main_ makes its shortcut work there and puts
    // it in the context menu, given the policy set below.
    const auto addAction = [this](const QString& text, QKeySequence shortcut, void (StatisticsController::*run)()) {
        auto* action = new QAction(text, main_);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, run] { HandleExceptions(main_, [&] { (this->*run)(); }); });
        main_->addAction(action);
        return action;
    };
    StatisticsAction = addAction("Statistics…", QKeySequence(Qt::CTRL | Qt::Key_I), &StatisticsController::ShowStatistics);
    CopyAction = addAction("Copy counts", {}, &StatisticsController::CopyCounts);
    SaveCsvAction = addAction("Save counts as CSV…", {}, &StatisticsController::SaveCountsAsCsv);
    SavePngAction = addAction("Save plot as PNG…", {}, &StatisticsController::SavePlotAsPng);
    for (QAction* action : {CopyAction, SaveCsvAction, SavePngAction})
        action->setEnabled(false);  // until an analysis is complete
    main_->setContextMenuPolicy(Qt::ActionsContextMenu);

    // The dialog returns an empty name when it is cancelled; callers get nullopt and leave
    // everything as it was.
    ChooseSaveName = [this](const QString& caption, const QString& suggested, const QString& filter) {
        const QString name = QFileDialog::getSaveFileName(main_, caption, suggested, filter);
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    // window_ is read when the dialog opens, not here, where no statistics window exists yet.
    ChooseCompareFile = [this]() -> std::optional<std::filesystem::path> {
        const QString name = QFileDialog::getOpenFileName(window_.get(), "Compare with");
        if (name.isEmpty())
            return std::nullopt;
        return FileSystemPath(name);
    };
}

// Defined here, where StatisticsWindow is a complete type: destroying the window through its
// unique_ptr needs that.
StatisticsController::~StatisticsController() = default;

// The mode is kept even without a window: ShowStatistics applies it to a new one, and
// SavePlotAsPng draws with it.
void StatisticsController::SetScale(ScaleMode mode)
{
    scale_ = mode;
    if (window_)
        window_->ShowScale(scale_);
}

// A value that arrives while the window is absent or hidden is dropped, not kept for later.
void StatisticsController::ShowByte(int value)
{
    if (window_ && window_->isVisible())
        window_->ShowByte(value);
}

// Replaces the analysis and drops the range and order figures that belonged to the old one. A
// comparison stays: its counts come from the other file and do not depend on this one.
void StatisticsController::SetAnalysis(const std::filesystem::path& path, const ByteCounts& counts)
{
    path_ = path;
    counts_ = counts;
    order_.reset();
    range_.reset();
    // Only a regular file reads the same a second time; a pipe or a device
    // would give other bytes, or wait.
    // Taken after the tally. A file that changed meanwhile has a size other
    // than the bytes counted: kept as counted, it never matches the file again.
    profileSize_.reset();
    analysed_ = SnapshotOf(path);
    // If 1000 bytes were counted and the file has since grown to 1200, the snapshot holds 1000 and
    // StillAnalysed finds a mismatch on its first check.
    if (analysed_)
        analysed_->size = TotalOf(counts);
    if (analysed_)
        profileSize_ = TotalOf(counts);
    // With the window hidden or not built, the profile stays due until ShowStatistics calls
    // StartProfile.
    profileDue_ = true;
    for (QAction* action : {CopyAction, SaveCsvAction, SavePngAction})
        action->setEnabled(true);
    // ShowAnalysis resets the window's profile, so it has to come before StartProfile, which may
    // fill it.
    if (window_) {
        ShowAnalysis();
        if (window_->isVisible())
            StartProfile();
    }
}

// The whole file in the window, with its profile to start over.
void StatisticsController::ShowAnalysis()
{
    // Relies on the callers for both path_ and window_ being set.
    window_->ShowAnalysis(DisplayName(*path_), counts_);
    ShowShownOrder();
    window_->ResetProfile(profileSize_, "Only a regular file has a profile: a pipe or a device would not give the "
                                        "same bytes a second time.");
}

// The profile of a small file at once, as if "Profile" had been pressed.
void StatisticsController::StartProfile()
{
    if (!profileDue_)
        return;
    // Cleared before the attempt, so a profile that fails, is cancelled or is too large to start
    // by itself is not tried again each time the window is raised. Only the next SetAnalysis makes
    // one due.
    profileDue_ = false;
    if (profileSize_ && *profileSize_ <= AutoProfileBytes)
        HandleExceptions(window_.get(), [&] { ShowProfile(ProfileWindowSize(*profileSize_)); });
}

void StatisticsController::ShowStatistics()
{
    if (!window_) {
        window_ = std::make_unique<StatisticsWindow>();
        window_->setWindowIcon(main_->windowIcon());
        // Whole where the screen holds it; else as large as the screen, with
        // room for the frame, the table scrolling sideways.
        if (const QScreen* screen = main_->screen()) {
            window_->ensurePolished();  // the style's sizes
            const QSize room = screen->availableSize() - QSize(StatisticsWindow::FrameWidth, StatisticsWindow::FrameHeight);
            // The minimum is applied last and so wins over the screen. A hint of 900 with room for
            // 800 gives 800; with room for only 300 and a minimum of 400 it gives 400.
            window_->resize(window_->sizeHint().boundedTo(room).expandedTo(window_->minimumSizeHint()));
        }
        window_->ShowScale(scale_);
        // The statistics window owns the runner, so jobs_ is valid exactly as long as window_ is,
        // and methods test window_ before they use it. Closing either window cancels the running
        // job.
        jobs_ = new JobRunner(window_.get());
        jobs_->CancelOnClose(main_);
        // Wraps a command so that its exceptions end in the error box: one that left a slot would
        // pass into Qt's event loop, which does not support that.
        const auto handle = [this](auto command) {
            return [this, command](auto... arguments) {
                HandleExceptions(window_.get(), [&] { command(arguments...); });
            };
        };
        connect(window_.get(), &StatisticsWindow::ProfileRequested, this,
                handle([this](quint64 windowSize) { ShowProfile(windowSize); }));
        connect(window_.get(), &StatisticsWindow::SelectionRequested, this,
                handle([this](quint64 offset, quint64 length) { ShowRange({offset, length}); }));
        connect(window_.get(), &StatisticsWindow::WholeFileRequested, this, [this] { ShowWholeFile(); });
        connect(window_.get(), &StatisticsWindow::CompareRequested, this, handle([this] {
                    if (const std::optional<std::filesystem::path> path = ChooseCompareFile())
                        CompareWith(*path);
                }));
        connect(window_.get(), &StatisticsWindow::CompareDropped, this,
                handle([this](const QUrl& file) { CompareWith(DroppedPath(file)); }));
        connect(window_.get(), &StatisticsWindow::StopComparingRequested, this, [this] { StopComparing(); });
        connect(window_.get(), &StatisticsWindow::AnalyseAgainRequested, this, [this] {
            if (path_ && AnalyseAgain)
                AnalyseAgain(*path_);
        });
        // Catches up with an analysis that finished before the window was built.
        if (path_)
            ShowAnalysis();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (path_)
        StartProfile();
}

// Needs path_ and window_. Without a snapshot it reports a change, so callers first make sure that
// there is one. A file that has become unreadable gives an empty snapshot and counts as changed
// too.
bool StatisticsController::StillAnalysed()
{
    if (analysed_ && SnapshotOf(*path_) == analysed_)
        return true;
    profileDue_ = false;
    window_->ShowFileChanged();
    return false;
}

void StatisticsController::ShowProfile(std::uint64_t windowSize)
{
    // StillAnalysed stands last because it uses path_ and window_ and tells the window when the
    // file has changed.
    if (!path_ || !window_ || jobs_->Running() || !profileSize_ || !StillAnalysed())
        return;
    // However small the window asked for, the profile keeps to
    // MaxProfileWindows windows: a smaller window is enlarged, and the
    // window says so.
    const std::uint64_t size = *profileSize_;
    const std::uint64_t asked = windowSize;
    windowSize = std::max(windowSize, MinProfileWindowSize);
    // Suppose the limit were 4 windows, for 1000 bytes and a window of 100: the quotients 10 and 5
    // are too high, 400 gives 2, and the loop stops. Adding one for a partial last window then
    // still keeps within the limit.
    while (size / windowSize >= MaxProfileWindows)
        windowSize *= 2;
    const std::uint64_t windows = size / windowSize + 1;
    struct Pass {
        EntropyProfile profile;
        std::vector<Region> regions;
        std::optional<OrderStatistics> order;
    };
    // The worker may outlive this call after a cancel, so the lambda holds copies of all it needs
    // and never touches `this` or the window.
    auto pass = jobs_->Run(
        "Entropy profile of " + DisplayName(*path_),
        [read = ReadProfile, path = *path_, counts = counts_, windowSize, windows](
            TallyControl& control) -> std::optional<Pass> {
            EntropyProfile profile{windowSize, {}};
            RegionWindows regions;
            // The file may still grow while it is read: what lies past the
            // analysed size is not kept, and the profile is dropped below.
            std::uint64_t reported = 0;
            // `reported` also counts the windows that are not kept. With `windows` at 3, the
            // fourth raises it to 4, and the callback below skips that window's counts as well,
            // which keeps profile and regions in step.
            EntropyProfiler profiler(windowSize, [&](const ProfileWindow& w) {
                if (++reported <= windows)
                    profile.windows.push_back(w);
            });
            profiler.AlsoReportCounts([&](const ByteCounts& counts) {
                if (reported <= windows)  // a window's counts come after its entropy
                    regions.Add(counts);
            });
            OrderFigures order;
            if (!read(path, profiler, &control, &order))
                return std::nullopt;
            // A file that has grown or shrunk since its analysis has other
            // counts: no figures, and the pass is dropped below.
            if (order.Bytes() != TotalOf(counts))
                return Pass{std::move(profile), regions.Regions(), std::nullopt};
            return Pass{std::move(profile), regions.Regions(), order.Result(counts)};
        });
    // The second check catches a file that changed while it was being read; its profile would not
    // match the counts on show.
    if (!pass || !StillAnalysed())
        return;
    window_->ShowProfile(std::move(pass->profile));
    window_->ShowRegions(std::move(pass->regions));
    order_ = pass->order;
    // While a range is shown, the whole file's figures only wait in order_ until ShowWholeFile.
    if (!range_)
        ShowShownOrder();
    if (windowSize != asked)
        window_->ShowProfileNote(QString::fromStdString("Windows of " + GroupedCount(asked) +
                                                        " bytes are too small here: profiled with windows of " +
                                                        GroupedCount(windowSize) + " bytes."));
}

void StatisticsController::ShowRange(const ByteRange& range)
{
    // Only a regular file has a snapshot; the tally refuses anything else.
    if (!path_ || !window_ || jobs_->Running() || (analysed_ && !StillAnalysed()))
        return;
    struct Pass {
        ByteCounts counts;
        OrderStatistics order;
    };
    const auto pass = jobs_->Run(
        DisplayName(*path_) + ", " + QString::fromStdString(RangeText(range)),
        [path = *path_, range](TallyControl& control) -> std::optional<Pass> {
            // Buffer and figures live on the worker's own stack, so they last as long as the read
            // does, even after a cancel.
            ReadBuffer buffer;
            OrderFigures order;
            const std::optional<ByteCounts> counts =
                Tally(path, {.offset = range.offset, .length = range.length, .control = &control, .order = &order,
                             .buffer = buffer.Get(), .regularFileOnly = true});
            if (!counts)
                return std::nullopt;
            return Pass{*counts, order.Result(*counts)};
        });
    if (!pass)
        return;
    // What was counted: less than asked where the file has shrunk since.
    range_ = ByteRange{range.offset, TotalOf(pass->counts)};
    // Range, counts and figures change together and only after a completed job, so a cancelled one
    // leaves the previous view intact. If 1000 bytes were asked for at 4096 and the file ended at
    // 4500, range_ gets a length of 404.
    rangeCounts_ = pass->counts;
    rangeOrder_ = pass->order;
    window_->ShowAnalysis(DisplayName(*path_), rangeCounts_, range_);
    ShowShownOrder();
}

// The order's figures of what the window shows, where they have been read.
void StatisticsController::ShowShownOrder()
{
    if (ShownOrder())
        window_->ShowOrder(*ShownOrder());
}

void StatisticsController::ShowWholeFile()
{
    if (!path_ || !window_)
        return;
    // Nothing is read again: counts_ and order_ were kept while the range was on show.
    range_.reset();
    window_->ShowAnalysis(DisplayName(*path_), counts_);
    ShowShownOrder();
}

void StatisticsController::CompareWith(const std::filesystem::path& path)
{
    if (!path_ || !window_ || jobs_->Running())
        return;
    const auto counts = jobs_->Run("Comparing with " + DisplayName(path),
                                   [path](TallyControl& control) { return TallyWholeFile(path, &control); });
    if (!counts)
        return;
    // Set only after a complete tally, so a cancelled or failed one leaves an earlier comparison
    // standing.
    comparedPath_ = path;
    comparedCounts_ = *counts;
    window_->ShowComparison(DisplayName(path), comparedCounts_);
}

void StatisticsController::StopComparing()
{
    // comparedPath_ alone says whether a comparison is on; comparedCounts_ keeps its old values,
    // which are read only while the path is set.
    comparedPath_.reset();
    if (window_)
        window_->StopComparing();
}

void StatisticsController::CopyCounts()
{
    if (path_ && comparedPath_)
        QGuiApplication::clipboard()->setText(ComparisonAsTsv(ShownCounts(), comparedCounts_));
    else if (path_)
        QGuiApplication::clipboard()->setText(CountsAsTsv(ShownCounts()));
}

// The analysed file's name with the range shown, if any, and `suffix`:
// "data.bin-counts.csv", "data.bin-bytes-0x1000-0x1FFF-counts.csv".
QString StatisticsController::SuggestedName(const QString& suffix) const
{
    QString range;
    // An empty range has no last byte, and End() - 1 would lie before its start, so it gets a
    // wording of its own below.
    if (range_ && range_->length > 0)
        range = QString::fromStdString("-bytes-" + OffsetText(range_->offset) + "-" + OffsetText(range_->End() - 1));
    else if (range_)
        range = QString::fromStdString("-no-bytes-at-" + OffsetText(range_->offset));
    const QString compared = comparedPath_ ? "-vs-" + DisplayName(comparedPath_->filename()) : QString();
    return DisplayName(path_->filename()) + range + compared + suffix;
}

void StatisticsController::SaveCountsAsCsv()
{
    if (!path_)
        return;
    const auto name = ChooseSaveName("Save counts as CSV", SuggestedName("-counts.csv"), "CSV files (*.csv);;All files (*)");
    if (!name)
        return;
    const std::optional<OrderStatistics>& order = ShownOrder();
    // A comparison is written without order figures; otherwise a null pointer makes them "n/a"
    // where they have not been read.
    const QString csv = comparedPath_ ? ComparisonAsCsv(ShownCounts(), comparedCounts_, DisplayName(*path_),
                                                        DisplayName(*comparedPath_))
                                      : CountsAsCsv(ShownCounts(), order ? &*order : nullptr);
    Save(*name, csv.toUtf8(), *path_);
}

void StatisticsController::SavePlotAsPng()
{
    if (!path_)
        return;
    const auto name = ChooseSaveName("Save plot as PNG", SuggestedName("-spectrum.png"), "PNG images (*.png);;All files (*)");
    if (!name)
        return;
    Levels levels;
    // Computed from the counts and scale on show, so the image follows a selected range.
    ComputeLevels(ShownCounts(), scale_, levels);
    if (comparedPath_) {
        Levels second;
        ComputeLevels(comparedCounts_, scale_, second);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The image is encoded in memory first, so a failure throws before the output file is
        // touched.
        if (!RenderComparison(levels, second, ShownCounts(), comparedCounts_).save(&buffer, "PNG"))
            throw EWriteError(FileErrorText("write", FileSystemPath(*name), PngEncodingFailed));
        Save(*name, png, *path_);
        return;
    }
    const std::optional<std::string> png = PlotAsPng(levels);
    if (!png)
        throw EWriteError(FileErrorText("write", FileSystemPath(*name), PngEncodingFailed));
    Save(*name, QByteArray::fromStdString(*png), *path_);
}
