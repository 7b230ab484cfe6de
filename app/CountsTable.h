// The counts of a tally as rows of a table: for the statistics window, the
// clipboard and CSV files.
#pragma once

#include "ByteTally.h"
#include "Statistics.h"
#include "Texts.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPair>
#include <QString>

// The character of a byte: itself where printable, a control picture for
// control codes and space, Latin-1 from 0xA0, nothing for 0x80..0x9F.
QString ByteCharacter(int value);

// "0x41 'A': 1 234 (12.34 %)"
QString ByteLine(int value, const ByteCounts& counts);

// The figures as (name, value) rows, "n/a" where there is no data.
QList<QPair<QString, QString>> FigureRows(const ByteStatistics& statistics);

// All 256 rows, tab-separated, for pasting into a spreadsheet: decimal, hex,
// character, count, percentage.
QString CountsAsTsv(const ByteCounts& counts);

// The same as CSV with a header row, then a blank line and the figures.
QString CountsAsCsv(const ByteCounts& counts);

class CountsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Decimal, Hex, Character, Count, Percentage, ColumnCount };
    static constexpr int SortRole = Qt::UserRole;  // numbers, for sorting

    using QAbstractTableModel::QAbstractTableModel;
    void SetCounts(const ByteCounts& counts);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ByteCounts counts_{};
    std::uint64_t total_ = 0;
};
