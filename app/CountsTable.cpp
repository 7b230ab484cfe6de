/*
 * Turns one byte tally into texts: the label and line of a single byte, the list of statistics
 * figures, and 256 rows for a table model, tab-separated text or CSV. RowTexts is the common
 * source of the rows, so screen and exports agree in cells and order and differ only in how counts
 * are grouped. The total is summed once per export, or once per SetCounts in the model, and handed
 * to each row. ByteCharacter and ByteLabel also serve the comparison of two tallies.
 */
#include "CountsTable.h"

#include "Figures.h"

#include <QStringList>


namespace {

// Both the header on screen and the header row of the CSV, so the order must match
// CountsModel::Column and the cells of RowTexts.
const char* const ColumnNames[] = {"Decimal", "Hex", "Character", "Count", "Percentage"};

// Indexed by the byte itself, so the position is the meaning: entry 0x1B is ESC.
const char* const C0Names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                               "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                               "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
// Indexed by the byte less 0x80: byte 0x85 takes entry 5, NEL.
const char* const C1Names[] = {"PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ",  "VTS",
                               "PLD", "PLU", "RI",  "SS2", "SS3", "DCS", "PU1", "PU2", "STS", "CCH",  "MW",
                               "SPA", "EPA", "SOS", "SGCI", "SCI", "CSI", "ST", "OSC", "PM",  "APC"};

// The abbreviation of a byte that has no visible character of its own, or none.
const char* ByteName(int value)
{
    // Values run from 0 to 255; a negative one would pass this test and read before the table.
    if (value < 0x20)
        return C0Names[value];
    if (value >= 0x80 && value < 0xA0)
        return C1Names[value - 0x80];
    switch (value) {
    case 0x20: return "SP";
    case 0x7F: return "DEL";
    case 0xA0: return "NBSP";
    case 0xAD: return "SHY";
    default: return nullptr;
    }
}

QString CountQText(std::uint64_t count, CountStyle style)
{
    return style == CountStyle::Grouped ? QString::fromStdString(GroupedCount(count)) : QString::number(count);
}

QString HexQText(int value)
{
    return QString::fromStdString(HexText(value));
}

QString PercentQText(std::uint64_t count, std::uint64_t total, int decimals)
{
    return QString::fromStdString(PercentText(count, total, decimals));
}

// The cells of one row.
QStringList RowTexts(int value, const ByteCounts& counts, std::uint64_t total, CountStyle style)
{
    const std::uint64_t count = counts[static_cast<std::size_t>(value)];
    // data() picks a cell by its column number, so this order must follow CountsModel::Column.
    return {QString::number(value), HexQText(value), ByteCharacter(value), CountQText(count, style),
            PercentQText(count, total, 4)};
}

QString Utf8Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString CsvQField(const QString& text)
{
    return QString::fromStdString(CsvField(text.toStdString()));
}

}  // namespace

QString ByteCharacter(int value)
{
    if (const char* name = ByteName(value))
        return QString::fromLatin1(name);
    return QChar(value);  // Latin-1 is the first block of Unicode
}

QString ByteLine(int value, const ByteCounts& counts)
{
    const std::uint64_t count = counts[static_cast<std::size_t>(value)];
    const std::uint64_t total = TotalOf(counts);
    // An empty tally has no percentage; the test on the total keeps a zero divisor away from the
    // percentage.
    return QStringLiteral("%1: %2 (%3)")
        .arg(ByteLabel(value), CountQText(count, CountStyle::Grouped),
             total ? PercentQText(count, total, 2) + " %" : QStringLiteral("n/a"));
}

QString ByteLabel(int value)
{
    // Quotes tell a character from an abbreviation: 'A' but LF.
    const QString character = ByteName(value) ? ByteCharacter(value) : "'" + ByteCharacter(value) + "'";
    return HexQText(value) + ' ' + character;
}

QList<FigureRow> FigureRows(const ByteStatistics& statistics, CountStyle style, const OrderStatistics* order)
{
    const FigureStyle figureStyle = style == CountStyle::Grouped ? FigureStyle::Grouped : FigureStyle::Plain;
    QList<FigureRow> rows;
    // The rows keep the order of Figures(), less the figures skipped below, so a position here is
    // not always a position there.
    for (const Figure& figure : Figures()) {
        if (figure.ofLevels)
            continue;  // the figures of the counts alone; the main window shows the mean level
        rows.append({Utf8Text(figure.label), QString::fromStdString(FigureText(figure, {statistics, nullptr, order}, figureStyle)),
                     QString::fromStdString(figure.meaning)});
    }
    return rows;
}

QString CountsAsTsv(const ByteCounts& counts)
{
    const std::uint64_t total = TotalOf(counts);
    QString text;
    for (int value = 0; value < 256; ++value)
        text += RowTexts(value, counts, total, CountStyle::Plain).join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QString CountsAsCsv(const ByteCounts& counts, const OrderStatistics* order)
{
    const std::uint64_t total = TotalOf(counts);
    QStringList header;
    for (const char* name : ColumnNames)
        header << name;
    // The fixed column names hold no comma, quote or line break and are joined as they are; the
    // cells below go through CsvQField.
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (int value = 0; value < 256; ++value) {
        QStringList fields;
        for (const QString& cell : RowTexts(value, counts, total, CountStyle::Plain))
            fields << CsvQField(cell);
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    // Each FigureRow holds its own strings, so the loop does not depend on the temporary
    // statistics the rows were made from.
    for (const FigureRow& figure : FigureRows(ComputeStatistics(counts), CountStyle::Plain, order))
        text += CsvQField(figure.name) + QLatin1Char(',') + CsvQField(figure.value) + QLatin1Char('\n');
    return text;
}

void CountsModel::SetCounts(const ByteCounts& counts)
{
    // The total must change together with the counts, as data() divides by it for every
    // percentage; storing it saves summing 256 counts for each cell drawn.
    beginResetModel();
    counts_ = counts;
    total_ = TotalOf(counts);
    endResetModel();
}

int CountsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 256;
}

int CountsModel::columnCount(const QModelIndex& parent) const
{
    // ColumnCount stands last in the enum, so it equals the number of real columns and grows with
    // them.
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CountsModel::data(const QModelIndex& index, int role) const
{
    const int value = index.row();
    // Builds the whole row to take one cell; value() gives an empty string, not a failure, for a
    // column outside the list.
    if (role == Qt::DisplayRole)
        return RowTexts(value, counts_, total_, CountStyle::Grouped).value(index.column());
    if (role == SortRole) {
        switch (index.column()) {
        case Count:
        // With one total for all rows, the count orders the percentages too, and rows whose
        // rounded percentages look alike still sort apart. The cast gives QVariant an integer type
        // it takes on every platform, which std::uint64_t need not be.
        case Percentage: return static_cast<qulonglong>(counts_[static_cast<std::size_t>(value)]);
        case Character: return ByteCharacter(value);
        default: return value;
        }
    }
    // Numbers line up on the right; the character column and the roles not handled here get an
    // empty QVariant, which leaves the view its default.
    if (role == Qt::TextAlignmentRole && index.column() != Character)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The bounds keep the index inside ColumnNames. Other requests go to the base class, which
    // numbers rows from 1, so row 0x00 would be headed 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString(ColumnNames[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}
