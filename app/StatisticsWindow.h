// A separate window with the figures of the last analysis and a sortable
// table of the 256 counts; follows the main window's analyses and its plot's
// read-out, and exports the counts and the plot.
#pragma once

#include "ByteTally.h"
#include "CountsTable.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSortFilterProxyModel;
class QTableView;
class TForm1;

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    StatisticsWindow();

    // Shows the figures and counts of the file `name`.
    void ShowAnalysis(const QString& name, const ByteCounts& counts);
    // Selects the row of byte `value` and describes it in the line below the table.
    void ShowByte(int value);

    QLabel* FileName;
    QList<QLabel*> FigureNames;   // in the order of FigureRows
    QList<QLabel*> FigureValues;  // the same
    QLabel* VerdictValue;
    QTableView* Table;
    QLabel* ByteInfo;

private:
    ByteCounts counts_{};
    CountsModel model_;
    QSortFilterProxyModel* sorted_;
};

// Adds the statistics window and the exports to the main window: a context
// menu (right click anywhere on it) and Ctrl+I.
class StatisticsFeature : public QObject {
    Q_OBJECT
public:
    explicit StatisticsFeature(TForm1* form);
    ~StatisticsFeature() override;

    void ShowWindow();
    void CopyCounts();
    void SaveCountsAsCsv();
    void SavePlotAsPng();

    // Asks for the name to save under: (caption, suggested name, filter);
    // nothing when the user cancels. The platform's save dialog unless
    // replaced (tests answer it); it asks before replacing a file.
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)> ChooseSaveName;

    StatisticsWindow* Window() { return window_.get(); }

private:
    void Analysed(const QString& name);
    QString SuggestedName(const QString& suffix) const;

    TForm1* form_;
    std::unique_ptr<StatisticsWindow> window_;
    QString name_;         // of the file analysed last
    ByteCounts counts_{};  // of that file: a cancel keeps them, as it keeps the mean
};
