/*
 * Turns two byte tallies into rows, one for each of the 256 byte values, for a Qt table model,
 * tab-separated text and CSV. Shares and differences travel as optional doubles, so a tally
 * without bytes stays distinct from a share of zero until text or a sort key is made. The exports
 * build a whole row at once through ExportTexts; the model computes one cell per request from the
 * tallies that SetCounts last stored. The CSV then adds the files' names and the figures of
 * CompareCounts.
 */
#include "ComparisonTable.h"

#include "Compare.h"
#include "CountsTable.h"
#include "Texts.h"

#include <QStringList>

#include <optional>

namespace {

// headerData indexes this by column number, so the names must keep the order of
// ComparisonModel::Column.
const char* const ColumnNames[] = {"Decimal", "Hex", "Character", "First %", "Second %", "Difference"};
// Must keep the order of the cells in ExportTexts, which has the two counts that the table on
// screen lacks.
const char* const ExportNames[] = {"Decimal",     "Hex",     "Character", "First count",
                                   "Second count", "First %", "Second %",  "Difference"};
constexpr int ShareDecimals = 4;

// `value`'s share of `counts` in percent; none without bytes.
std::optional<double> ShareOf(int value, const ByteCounts& counts)
{
    const std::uint64_t total = TotalOf(counts);
    if (total == 0)
        return std::nullopt;
    // The 100.0L makes the product a long double before the division, so no fraction is cut off: 1
    // byte of 8 gives 12.5.
    return static_cast<double>(counts[static_cast<std::size_t>(value)] * 100.0L / total);
}

// The second share less the first, in percentage points; none where either has no bytes.
std::optional<double> DifferenceOf(int value, const ByteCounts& first, const ByteCounts& second)
{
    const std::optional<double> a = ShareOf(value, first), b = ShareOf(value, second);
    if (!a || !b)
        return std::nullopt;
    // Negative where the value is rarer in the second tally: 12.5 in the first and 10 in the
    // second give -2.5.
    return *b - *a;
}

QString FigureQText(std::optional<double> value, int decimals)
{
    return QString::fromStdString(FormatFigure(value, decimals));
}

// A difference with its sign, so that the larger share reads at a glance.
QString DifferenceQText(std::optional<double> difference)
{
    const QString text = FigureQText(difference, ShareDecimals);
    // The plus is decided on the number itself, not on its rounded text; zero and a missing
    // difference get none.
    return difference && *difference > 0 ? '+' + text : text;
}

// The cells of one row of the exports.
QStringList ExportTexts(int value, const ByteCounts& first, const ByteCounts& second)
{
    const std::size_t v = static_cast<std::size_t>(value);
    return {QString::number(value),
            QString::fromStdString(HexText(value)),
            ByteCharacter(value),
            QString::number(first[v]),
            QString::number(second[v]),
            FigureQText(ShareOf(value, first), ShareDecimals),
            FigureQText(ShareOf(value, second), ShareDecimals),
            DifferenceQText(DifferenceOf(value, first, second))};
}

QString CsvQField(const QString& text)
{
    return QString::fromStdString(CsvField(text.toStdString()));
}

QString CsvLine(const QStringList& cells)
{
    QStringList fields;
    // Each cell is made a CSV field before the join, because the character cell of byte 0x2C is
    // itself a comma.
    for (const QString& cell : cells)
        fields << CsvQField(cell);
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

}  // namespace

QString ComparisonByteLine(int value, const ByteCounts& first, const ByteCounts& second, const QString& firstName,
                           const QString& secondName)
{
    const auto share = [value](const ByteCounts& counts) {
        const std::optional<double> percent = ShareOf(value, counts);
        // The percent sign is added only to a number, so that a tally without bytes reads as plain
        // "n/a".
        return percent ? FigureQText(percent, 2) + " %" : QStringLiteral("n/a");
    };
    // One arg() call with all the texts fills the places in a single pass, so a file name that
    // contains "%1" is not itself filled in.
    return QStringLiteral("%1: %2 in %3, %4 in %5")
        .arg(ByteLabel(value), share(first), firstName, share(second), secondName);
}

QString ComparisonAsTsv(const ByteCounts& first, const ByteCounts& second)
{
    QString text;
    // The cells are joined unquoted: ByteCharacter writes 0x09 as HT and 0x0A as LF, so neither
    // separator turns up in the character cell.
    for (int value = 0; value < 256; ++value)
        text += ExportTexts(value, first, second).join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QString ComparisonAsCsv(const ByteCounts& first, const ByteCounts& second, const QString& firstName,
                        const QString& secondName)
{
    QStringList header;
    for (const char* name : ExportNames)
        header << name;
    QString text = CsvLine(header);
    for (int value = 0; value < 256; ++value)
        text += CsvLine(ExportTexts(value, first, second));
    text += QLatin1Char('\n');
    text += CsvLine({"First file", firstName}) + CsvLine({"Second file", secondName});
    const Comparison comparison = CompareCounts(first, second);
    // These lines have two cells, a label and a value, unlike the eight of the rows above. The
    // label is passed with its length, so it need not end in a null.
    for (const ComparisonFigure& figure : ComparisonFigures())
        text += CsvLine({QString::fromUtf8(figure.label.data(), static_cast<qsizetype>(figure.label.size())),
                         FigureQText(figure.value(comparison), figure.decimals)});
    return text;
}

void ComparisonModel::SetCounts(const ByteCounts& first, const ByteCounts& second)
{
    // Both tallies change inside one reset, so a view never pairs a new one with an old one, and
    // it drops the indexes it held.
    beginResetModel();
    first_ = first;
    second_ = second;
    endResetModel();
}

int ComparisonModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : 256;
}

int ComparisonModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const
{
    // The row number is the byte value: row 65 is 0x41.
    const int value = index.row();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Decimal: return QString::number(value);
        case Hex: return QString::fromStdString(HexText(value));
        case Character: return ByteCharacter(value);
        case FirstShare: return FigureQText(ShareOf(value, first_), ShareDecimals);
        case SecondShare: return FigureQText(ShareOf(value, second_), ShareDecimals);
        case Difference: return DifferenceQText(DifferenceOf(value, first_, second_));
        default: return {};
        }
    // Sorting needs the numbers, since as text "9.5000" would come after "10.0000". A missing
    // share or difference counts as 0 here, although the cell shows it as text.
    case SortRole:
        switch (index.column()) {
        case FirstShare: return ShareOf(value, first_).value_or(0);
        case SecondShare: return ShareOf(value, second_).value_or(0);
        case Difference: return DifferenceOf(value, first_, second_).value_or(0);
        case Character: return ByteCharacter(value);
        default: return value;
        }
    case Qt::TextAlignmentRole:
        if (index.column() != Character)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString(ColumnNames[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}
