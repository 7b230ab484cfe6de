/*
 * Keeps the last complete analysis and serves it to the statistics window, the clipboard and the
 * save actions. Analysed stores the path and counts when the form reports them, and ShowStatistics
 * creates the window on first use and fills it from them. Profiles and ranges read the file again
 * through Watch, which keeps watch_ set while a job runs; ShowProfile and ShowRange turn requests
 * away during that time. The automatic profile is tried at most once per analysis, and only when
 * the window is on show.
 */
#include "AnalysisMenu.h"

#include "CountsTable.h"
#include "ErrorBox.h"
#include "PlotImage.h"
#include "SpectrumPlot.h"
#include "StatisticsWindow.h"
#include "TallyWatch.h"
#include "Unit1.h"

#include "OutputFile.h"
#include "Texts.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>

#include <numeric>

namespace {

// Never over the analysed file, and never waiting on the window's thread for
// a FIFO's reader or a slow device.
void Save(const QString& name, const QByteArray& contents, const std::filesystem::path& analysed)
{
    std::vector<FileIdentity> inputs;
    if (const std::optional<FileIdentity> identity = IdentityOf(analysed))
        inputs.push_back(*identity);
    // The view is built with the length, since PNG data holds zero bytes that would end a C string
    // early.
    SaveFile(FileSystemPath(name), std::string_view(contents.constData(), static_cast<std::size_t>(contents.size())),
             inputs, Waiting::Never);
}

ScaleMode ScaleOf(const TForm1* form)
{
    return form->CheckBox1->isChecked() ? ScaleMode::Logarithmic : ScaleMode::Linear;
}

}  // namespace

AnalysisMenu::AnalysisMenu(TForm1* form) : QObject(form), form_(form)
{
    const auto addAction = [this](const QString& text, QKeySequence shortcut, void (AnalysisMenu::*run)()) {
        auto* action = new QAction(text, form_);
        action->setShortcut(shortcut);
        // Qt does not support exceptions that leave a slot, so the action's work runs inside
        // HandleExceptions.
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
    // With this policy Qt builds the context menu from the actions added to the form, in the order
    // they were added above.
    form_->setContextMenuPolicy(Qt::ActionsContextMenu);

    ChooseSaveName = [this](const QString& caption, const QString& suggested, const QString& filter) {
        const QString name = QFileDialog::getSaveFileName(form_, caption, suggested, filter);
        // The dialog returns an empty name when the user cancels; callers see that as nullopt.
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    connect(form_, &TForm1::Analysed, this, &AnalysisMenu::Analysed);
    connect(form_->Image1, &PlotImage::MouseMoved, this, [this](int x, int) {
        if (window_ && window_->isVisible())
            window_->ShowByte(x);
    });
    // The statistics window's spectrum and the exported plot take the main
    // window's scale, however it changes.
    connect(form_->CheckBox1, &QCheckBox::toggled, this, [this] {
        if (window_)
            window_->ShowScale(ScaleOf(form_));
    });
    form_->installEventFilter(this);  // its closing cancels a job of ours, as it cancels its tally
}

// Defined here because destroying window_ needs the complete StatisticsWindow, which the header
// only declares.
AnalysisMenu::~AnalysisMenu() = default;

// Watches both the form and the statistics window, so closing either one cancels the running job.
// The event is passed on, not swallowed, so the window still closes.
bool AnalysisMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watch_)
        watch_->Cancel();
    return QObject::eventFilter(watched, event);
}

void AnalysisMenu::Analysed(const std::filesystem::path& path, const ByteCounts& counts)
{
    path_ = path;
    counts_ = counts;
    // A range belongs to the earlier analysis; without this the new file's exports would carry its
    // offsets in their suggested names.
    range_.reset();
    // Only a regular file reads the same a second time; a pipe or a device
    // would give other bytes, or wait.
    std::error_code error;
    // Stays empty for anything but a regular file, also when the file's type cannot be read: this
    // overload reports through `error` instead of throwing.
    profileSize_.reset();
    if (std::filesystem::is_regular_file(path, error))
        profileSize_ = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    // Marks the automatic profile as owed. A hidden or not yet created window leaves it owed until
    // ShowStatistics next calls StartProfile.
    profileDue_ = true;
    for (QAction* action : {CopyAction, SaveCsvAction, SavePngAction})
        action->setEnabled(true);
    if (window_) {
        ShowAnalysis();
        if (window_->isVisible())
            StartProfile();
    }
}

// The whole file in the window, with its profile to start over.
void AnalysisMenu::ShowAnalysis()
{
    // Callers must make sure that both window_ and path_ are set, as they are used here without a
    // test.
    window_->ShowAnalysis(DisplayName(*path_), counts_);
    window_->ResetProfile(profileSize_, "Only a regular file has a profile: a pipe or a device would not give the "
                                        "same bytes a second time.");
}

// The profile of a small file at once, as if "Profile" had been pressed.
void AnalysisMenu::StartProfile()
{
    if (!profileDue_)
        return;
    // Cleared before the work starts, so a profile that was cancelled, failed or was too large to
    // start by itself is not tried again each time the window is shown.
    profileDue_ = false;
    if (profileSize_ && *profileSize_ <= AutoProfileBytes)
        HandleExceptions(window_.get(), [&] { ShowProfile(ProfileWindowSize(*profileSize_)); });
}

void AnalysisMenu::ShowStatistics()
{
    if (!window_) {
        // Created without a parent, so window_ alone owns it.
        window_ = std::make_unique<StatisticsWindow>();
        window_->setWindowIcon(form_->windowIcon());
        window_->ShowScale(ScaleOf(form_));
        // The same filter as on the form: closing this window cancels the job started from it.
        window_->installEventFilter(this);
        // Wraps a command so that an exception from it is handled over the statistics window, not
        // the main one, whatever arguments the signal carries.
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
        // An analysis that finished before the window existed is filled in now; later ones arrive
        // through Analysed.
        if (path_)
            ShowAnalysis();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (path_)
        StartProfile();
}

// Runs `work` on a TallyWatch over the statistics window, one job at a time.
template <typename Work>
auto AnalysisMenu::Watch(const QString& what, Work work)
{
    struct Watching {
        TallyWatch*& watch;
        ~Watching() { watch = nullptr; }  // also when the job throws
    };
    TallyWatch watch(window_.get(), what);
    // The assignment sets watch_ and binds the guard's reference to it in one step. Declared after
    // `watch`, the guard is destroyed first, so watch_ is null again before the object it pointed
    // to is gone.
    const Watching watching{watch_ = &watch};
    return watch.Run(std::move(work));
}

void AnalysisMenu::ShowProfile(std::uint64_t windowSize)
{
    // A request made while another job runs is dropped, not queued.
    if (!path_ || !window_ || watch_)
        return;
    auto profile = Watch("Entropy profile of " + DisplayName(*path_),
                         [path = *path_, windowSize](TallyControl& control) -> std::optional<EntropyProfile> {
                             // The work holds its own copy of the path, so it does not depend on
                             // path_ staying the same while it runs.
                             EntropyProfile profile{windowSize, {}};
                             EntropyProfiler profiler(windowSize,
                                                      [&](const ProfileWindow& w) { profile.windows.push_back(w); });
                             // Windows gathered up to a cancel are thrown away with the local
                             // profile, so a partial one is not shown.
                             if (!ProfileFile(path, profiler, &control))
                                 return std::nullopt;
                             return profile;
                         });
    if (profile)
        window_->ShowProfile(std::move(*profile));
}

void AnalysisMenu::ShowRange(const ByteRange& range)
{
    if (!path_ || !window_ || watch_)
        return;
    const auto counts = Watch(DisplayName(*path_) + ", " + QString::fromStdString(RangeText(range)),
                              [path = *path_, range](TallyControl& control) -> std::optional<ByteCounts> {
                                  ByteCounts counts{};
                                  if (!TallyFileRange(path, range.offset, range.length, counts, &control))
                                      return std::nullopt;
                                  return counts;
                              });
    // Without a result the window, range_ and rangeCounts_ stay as they were.
    if (!counts)
        return;
    // What was counted: less than asked where the file has shrunk since.
    range_ = ByteRange{range.offset, std::accumulate(counts->begin(), counts->end(), std::uint64_t{0})};
    rangeCounts_ = *counts;
    // If 4096 bytes were asked for at offset 4096 and the file now ends at 5000, the window is
    // given 904 as the length. The profile is not reset, since it is of the whole file and not of
    // the range.
    window_->ShowAnalysis(DisplayName(*path_), rangeCounts_, range_);
}

// Shows the stored counts again without reading the file, so it needs no job and works while one
// is running.
void AnalysisMenu::ShowWholeFile()
{
    if (!path_ || !window_)
        return;
    range_.reset();
    window_->ShowAnalysis(DisplayName(*path_), counts_);
}

void AnalysisMenu::CopyCounts()
{
    if (path_)
        QGuiApplication::clipboard()->setText(CountsAsTsv(ShownCounts()));
}

// The analysed file's name with the range shown, if any, and `suffix`:
// "data.bin-counts.csv", "data.bin-bytes-0x1000-0x1FFF-counts.csv".
QString AnalysisMenu::SuggestedName(const QString& suffix) const
{
    QString range;
    // The name gives the last byte, not the end: offset 0x1000 with length 0x1000 ends in 0x1FFF.
    // An empty range has no last byte and so gets the other wording.
    if (range_ && range_->length > 0)
        range = QString::fromStdString("-bytes-" + OffsetText(range_->offset) + "-" + OffsetText(range_->End() - 1));
    else if (range_)
        range = QString::fromStdString("-no-bytes-at-" + OffsetText(range_->offset));
    return DisplayName(path_->filename()) + range + suffix;
}

void AnalysisMenu::SaveCountsAsCsv()
{
    if (!path_)
        return;
    const auto name = ChooseSaveName("Save counts as CSV", SuggestedName("-counts.csv"), "CSV files (*.csv);;All files (*)");
    if (!name)
        return;
    Save(*name, CountsAsCsv(ShownCounts()).toUtf8(), *path_);
}

void AnalysisMenu::SavePlotAsPng()
{
    if (!path_)
        return;
    const auto name = ChooseSaveName("Save plot as PNG", SuggestedName("-spectrum.png"), "PNG images (*.png);;All files (*)");
    if (!name)
        return;
    Levels levels;
    // Computed from the counts at the moment of saving, with the scale the main window has then.
    ComputeLevels(ShownCounts(), ScaleOf(form_), levels);
    const std::optional<QByteArray> png = PlotAsPng(levels);
    // Throws before Save is reached, so a failed encoding leaves the chosen file untouched.
    if (!png)
        throw EWriteError(FileErrorText("write", FileSystemPath(*name), PngEncodingFailed));
    Save(*name, *png, *path_);
}
