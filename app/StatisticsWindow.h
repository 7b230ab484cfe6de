// A separate window with the figures of an analysis and a sortable table of
// the 256 counts.
#pragma once

#include "ByteTally.h"
#include "CountsTable.h"

#include <QWidget>


class QLabel;
class QSortFilterProxyModel;
class QTableView;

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
