// A separate window with the figures, spectrum and sortable counts table of
// an analysis (a whole file, or a range of it), and the entropy profile of
// the file, from which a range is selected.
#pragma once

#include "ByteTally.h"
#include "ComparisonTable.h"
#include "CountsTable.h"
#include "EntropyProfile.h"
#include "Levels.h"
#include "Regions.h"

#include <QWidget>

#include <optional>
#include <vector>

class PlotImage;
class ProfileImage;
class RegionBand;
class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class QUrl;

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    StatisticsWindow();

    // What a window frame is taken to add to the window's size: the sides
    // and the bottom, and a title bar. The least size and the frame fit a
    // 1024 x 768 screen.
    static constexpr int FrameWidth = 2 * 8;
    static constexpr int FrameHeight = 8 + 32;

    // Shows the figures, spectrum and counts of the file `name`, or of its
    // `range` when one is given.
    void ShowAnalysis(const QString& name, const ByteCounts& counts, std::optional<ByteRange> range = std::nullopt);
    // Adds the figures of the bytes' order to what ShowAnalysis shows: they
    // need a pass over the bytes in order, and are n/a until it is done.
    void ShowOrder(const OrderStatistics& order);
    // The spectrum's scale, as the main window's "Log" sets it.
    void ShowScale(ScaleMode mode);
    // Selects the row of byte `value` and describes it in the line below the table.
    void ShowByte(int value);

    // Starts the profile over for a file of `size` bytes, offering the window
    // sizes that suit it; without a size, the file cannot be profiled, and
    // `why` says so.
    void ResetProfile(std::optional<std::uint64_t> size, const QString& why = {});
    // Draws the profile of the file; no range is selected.
    void ShowProfile(EntropyProfile profile);
    // The file is no longer what was analysed: its figures stay, as they
    // were, but nothing more is read of it until it is analysed again.
    void ShowFileChanged();
    // Says why the profile was drawn otherwise than asked.
    void ShowProfileNote(const QString& note);
    // Draws the regions of the profile shown, under it and in the list.
    void ShowRegions(std::vector<Region> regions);
    // Selects region `index` on the plot and in the list, as a drag across
    // it would.
    void SelectRegion(std::size_t index);

    // Compares what the window shows with the `counts` of the file `name`,
    // and goes on comparing whatever it shows until StopComparing: the
    // second spectrum below the first on the same scale, the strip of their
    // difference, the comparison's figures, and a table of both shares in
    // place of the counts.
    void ShowComparison(const QString& name, const ByteCounts& counts);
    void StopComparing();
    bool Comparing() const { return compared_.has_value(); }

    QLabel* FileName;
    QList<QLabel*> FigureNames;   // in the order of FigureRows
    QList<QLabel*> FigureValues;  // the same
    QLabel* VerdictValue;
    PlotImage* Spectrum;
    ProfileImage* Profile;
    QLabel* ProfileInfo;    // the window under the pointer, or what keeps the plot empty
    QLabel* SelectionInfo;  // the range selected on the plot
    RegionBand* Regions;    // under the profile
    QLabel* RegionLegend;   // the colour of each verdict
    QTableWidget* RegionList;
    QComboBox* WindowSize;  // bytes per window of the next profile
    QPushButton* ProfileButton;
    QPushButton* SelectionButton;
    QPushButton* WholeFileButton;
    QPushButton* AnalyseAgainButton;  // shown once the file has changed
    QTableView* Table;
    QLabel* ByteInfo;
    // The comparison's controls, shown while the window compares.
    QPushButton* CompareButton;  // enabled while a file is shown
    QPushButton* StopComparingButton;
    QLabel* SecondName;
    PlotImage* SecondSpectrum;
    PlotImage* Difference;
    QList<QLabel*> ComparisonNames;   // in the order of ComparisonFigures
    QList<QLabel*> ComparisonValues;  // the same
    QTableView* ComparisonTable;

signals:
    // "Profile": the entropy profile with windows of `windowSize` bytes.
    void ProfileRequested(quint64 windowSize);
    // "Spectrum of the selection".
    void SelectionRequested(quint64 offset, quint64 length);
    // "Whole file": back from a range.
    void WholeFileRequested();
    // "Analyse again": the file has changed since its analysis.
    void AnalyseAgainRequested();
    // "Compare with…", and a local file dropped while a file is shown.
    void CompareRequested();
    void CompareDropped(const QUrl& file);
    // "Stop comparing".
    void StopComparingRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ShowFigures();
    void ShowSpectrum();
    void ShowSelection();
    void ProfileReadoutAt(int x);
    void ShowComparisonParts();
    void SetComparisonShown(bool shown);

    ByteCounts counts_{};
    QString name_;  // of the file shown, as ShowAnalysis was given it
    // The file compared with, while the window compares.
    std::optional<ByteCounts> compared_;
    QString comparedName_;
    ComparisonModel comparisonModel_;
    QList<QWidget*> comparisonParts_;  // shown only while comparing
    std::optional<OrderStatistics> order_;
    ScaleMode scale_ = ScaleMode::Linear;
    CountsModel model_;
    QSortFilterProxyModel* sorted_;
};
