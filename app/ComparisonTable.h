// Two tallies compared value by value as rows of a table: for the
// statistics window while it compares, the clipboard and CSV files. Shares
// are percentages of each tally's bytes; the difference is the second's
// share less the first's, in percentage points.
#pragma once

#include "ByteTally.h"

#include <QAbstractTableModel>
#include <QString>

// "0x41 'A': 12.34 % in a.bin, 0.39 % in b.bin".
QString ComparisonByteLine(int value, const ByteCounts& first, const ByteCounts& second, const QString& firstName,
                           const QString& secondName);

// All 256 rows, tab-separated, for pasting into a spreadsheet: decimal, hex,
// character, both counts, both shares, the difference.
QString ComparisonAsTsv(const ByteCounts& first, const ByteCounts& second);

// The same as CSV with a header row, then a blank line, the two files' names
// and the comparison's figures.
QString ComparisonAsCsv(const ByteCounts& first, const ByteCounts& second, const QString& firstName,
                        const QString& secondName);

class ComparisonModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Decimal, Hex, Character, FirstShare, SecondShare, Difference, ColumnCount };
    static constexpr int SortRole = Qt::UserRole;  // numbers, for sorting

    using QAbstractTableModel::QAbstractTableModel;
    void SetCounts(const ByteCounts& first, const ByteCounts& second);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ByteCounts first_{}, second_{};
};
