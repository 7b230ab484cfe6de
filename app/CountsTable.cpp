#include "CountsTable.h"

#include <QLocale>
#include <QStringList>

#include <numeric>

namespace {

const char* const ColumnNames[] = {"Decimal", "Hex", "Character", "Count", "Percentage"};

std::uint64_t Total(const ByteCounts& counts)
{
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

QString HexQText(int value)
{
    return QString::fromStdString(HexText(value));
}

QString PercentQText(std::uint64_t count, std::uint64_t total, int decimals)
{
    return QString::fromStdString(PercentText(count, total, decimals));
}

// The cells of one row, as the table shows them.
QStringList RowTexts(int value, const ByteCounts& counts, std::uint64_t total)
{
    const std::uint64_t count = counts[static_cast<std::size_t>(value)];
    return {QString::number(value), HexQText(value), ByteCharacter(value), QString::number(count),
            PercentQText(count, total, 4)};
}

QString CsvQField(const QString& text)
{
    return QString::fromStdString(CsvField(text.toStdString()));
}

}  // namespace

QString ByteCharacter(int value)
{
    if (value < 0x20)
        return QChar(0x2400 + value);  // control pictures
    if (value == 0x20)
        return QChar(0x2420);
    if (value == 0x7F)
        return QChar(0x2421);
    if (value >= 0x80 && value < 0xA0)
        return {};
    return QChar(value);
}

QString ByteLine(int value, const ByteCounts& counts)
{
    const std::uint64_t count = counts[static_cast<std::size_t>(value)];
    QLocale grouping(QLocale::C);
    grouping.setNumberOptions({});
    QString countText = grouping.toString(static_cast<qulonglong>(count)).replace(QLatin1Char(','), QLatin1Char(' '));
    const std::uint64_t total = Total(counts);
    return QStringLiteral("%1 '%2': %3 (%4)")
        .arg(HexQText(value), ByteCharacter(value), countText,
             total ? PercentQText(count, total, 2) + " %" : QStringLiteral("n/a"));
}

QList<QPair<QString, QString>> FigureRows(const ByteStatistics& s)
{
    const auto figure = [](std::optional<double> value, int decimals) {
        return QString::fromStdString(FormatFigure(value, decimals));
    };
    return {
        {"Total bytes", QString::number(s.total)},
        {"Distinct values", QStringLiteral("%1 of 256").arg(s.distinct)},
        {"Entropy (bits per byte)", figure(s.entropy, EntropyDecimals)},
        {"Optimum compression (%)", figure(s.optimumCompression, 2)},
        {"Chi-square", figure(s.chiSquare, ChiSquareDecimals)},
        {"p-value", figure(s.pValue, PValueDecimals)},
        {"Mean byte value", figure(s.mean, 4)},
        {"NUL bytes (%)", figure(s.nulShare, 2)},
        {"Printable ASCII (%)", figure(s.printableShare, 2)},
        {"Whitespace (%)", figure(s.whitespaceShare, 2)},
        {"Other control bytes (%)", figure(s.controlShare, 2)},
        {"Bytes 0x80 and above (%)", figure(s.highShare, 2)},
        {"Verdict", VerdictText(s.verdict)},
    };
}

QString CountsAsTsv(const ByteCounts& counts)
{
    const std::uint64_t total = Total(counts);
    QString text;
    for (int value = 0; value < 256; ++value)
        text += RowTexts(value, counts, total).join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QString CountsAsCsv(const ByteCounts& counts)
{
    const std::uint64_t total = Total(counts);
    QStringList header;
    for (const char* name : ColumnNames)
        header << name;
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (int value = 0; value < 256; ++value) {
        QStringList fields;
        for (const QString& cell : RowTexts(value, counts, total))
            fields << CsvQField(cell);
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    for (const auto& [name, value] : FigureRows(ComputeStatistics(counts)))
        text += CsvQField(name) + QLatin1Char(',') + CsvQField(value) + QLatin1Char('\n');
    return text;
}

void CountsModel::SetCounts(const ByteCounts& counts)
{
    beginResetModel();
    counts_ = counts;
    total_ = Total(counts);
    endResetModel();
}

int CountsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 256;
}

int CountsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CountsModel::data(const QModelIndex& index, int role) const
{
    const int value = index.row();
    if (role == Qt::DisplayRole)
        return RowTexts(value, counts_, total_).value(index.column());
    if (role == SortRole) {
        switch (index.column()) {
        case Count:
        case Percentage: return static_cast<qulonglong>(counts_[static_cast<std::size_t>(value)]);
        case Character: return ByteCharacter(value);
        default: return value;
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() != Character)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString(ColumnNames[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}
