// The counts of a tally as rows of a table: for the statistics window, the
// clipboard and CSV files.
#pragma once

#include "ByteTally.h"
#include "OrderFigures.h"
#include "Statistics.h"
#include "Texts.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// What a byte shows in the Character column, the line below the table and
// the exports; every text is drawable with any Latin font:
// - 0x00..0x1F, 0x20 and 0x7F: the ASCII abbreviations NUL, SOH, STX, ETX,
//   EOT, ENQ, ACK, BEL, BS, HT, LF, VT, FF, CR, SO, SI, DLE, DC1, DC2, DC3,
//   DC4, NAK, SYN, ETB, CAN, EM, SUB, ESC, FS, GS, RS, US, then SP and DEL;
// - 0x80..0x9F: the C1 control abbreviations PAD, HOP, BPH, NBH, IND, NEL,
//   SSA, ESA, HTS, HTJ, VTS, PLD, PLU, RI, SS2, SS3, DCS, PU1, PU2, STS, CCH,
//   MW, SPA, EPA, SOS, SGCI, SCI, CSI, ST, OSC, PM, APC;
// - 0xA0 NBSP and 0xAD SHY, which would show as blank or as nothing;
// - every other byte: its character in ISO 8859-1 (Latin-1).
QString ByteCharacter(int value);

// "0x41 'A'", or with an abbreviation "0x0A LF".
QString ByteLabel(int value);

// "0x41 'A': 1 234 (12.34 %)", or with an abbreviation "0x0A LF: 20 (0.20 %)".
QString ByteLine(int value, const ByteCounts& counts);

// How counts are written: in groups of three digits for people, plain digits
// for spreadsheets.
enum class CountStyle { Grouped, Plain };

// One figure of the statistics: its name, its value ("n/a" where there is no
// data) and what it measures and how to read it, for a tool tip.
struct FigureRow {
    QString name;
    QString value;
    QString meaning;
};

// The figures of the counts alone, and of the bytes' order (n/a without
// `order`), from the table of figures in its order: the order the window
// shows them.
QList<FigureRow> FigureRows(const ByteStatistics& statistics, CountStyle style,
                            const OrderStatistics* order = nullptr);

// All 256 rows, tab-separated, for pasting into a spreadsheet: decimal, hex,
// character, count, percentage.
QString CountsAsTsv(const ByteCounts& counts);

// The same as CSV with a header row, then a blank line and the figures.
QString CountsAsCsv(const ByteCounts& counts, const OrderStatistics* order = nullptr);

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
