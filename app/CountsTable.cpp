#include "CountsTable.h"

#include <QStringList>

#include <numeric>

namespace {

const char* const ColumnNames[] = {"Decimal", "Hex", "Character", "Count", "Percentage"};

const char* const C0Names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                               "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                               "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
const char* const C1Names[] = {"PAD", "HOP", "BPH", "NBH", "IND", "NEL", "SSA", "ESA", "HTS", "HTJ",  "VTS",
                               "PLD", "PLU", "RI",  "SS2", "SS3", "DCS", "PU1", "PU2", "STS", "CCH",  "MW",
                               "SPA", "EPA", "SOS", "SGCI", "SCI", "CSI", "ST", "OSC", "PM",  "APC"};

// The abbreviation of a byte that has no visible character of its own, or none.
const char* ByteName(int value)
{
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

std::uint64_t Total(const ByteCounts& counts)
{
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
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
    return {QString::number(value), HexQText(value), ByteCharacter(value), CountQText(count, style),
            PercentQText(count, total, 4)};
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
    const std::uint64_t total = Total(counts);
    // Quotes tell a character from an abbreviation: 'A' but LF.
    const QString character = ByteName(value) ? ByteCharacter(value) : "'" + ByteCharacter(value) + "'";
    return QStringLiteral("%1 %2: %3 (%4)")
        .arg(HexQText(value), character, CountQText(count, CountStyle::Grouped),
             total ? PercentQText(count, total, 2) + " %" : QStringLiteral("n/a"));
}

QList<FigureRow> FigureRows(const ByteStatistics& s, CountStyle style)
{
    const auto figure = [](std::optional<double> value, int decimals) {
        return QString::fromStdString(FormatFigure(value, decimals));
    };
    return {
        {"Total bytes", CountQText(s.total, style),
         "The bytes analysed, the whole file or the range selected: the sum of the 256 counts."},
        {"Distinct values", QStringLiteral("%1 of 256").arg(s.distinct),
         "How many of the 256 byte values occur at least once. ASCII text uses fewer than 100; compressed "
         "or encrypted data of a few kilobytes uses all 256."},
        {"Entropy (bits per byte)", figure(s.entropy, EntropyDecimals),
         "How hard the next byte is to guess, from 0 (one value throughout) to 8 (all values equally "
         "often). Near 8 means compressed or encrypted data; text is usually between 4 and 5."},
        {"Optimum compression (%)", figure(s.optimumCompression, 2),
         "How much smaller a coder of single bytes, blind to their order, could make the file: (8 - "
         "entropy) / 8. Near 0 % means the data is already compressed or encrypted."},
        {"Chi-square", figure(s.chiSquare, ChiSquareDecimals),
         "How far the counts are from all 256 values occurring equally often. Random data gives about "
         "255, nearly always between 205 and 310; the larger, the less even."},
        {"p-value", figure(s.pValue, PValueDecimals),
         "The chance that random bytes would be at least this uneven (0.0000: below 0.00005). Below 0.01 "
         "the bytes are far from uniform, above 0.99 suspiciously uniform; random or encrypted data lies "
         "between."},
        {"Mean byte value", figure(s.mean, 4),
         "The average of all bytes, from 0 to 255. Random data gives about 127.5; English text about 90."},
        {"NUL bytes (%)", figure(s.nulShare, 2),
         "The share of bytes with value 0x00. Many mean padding, tables of numbers or UTF-16 text."},
        {"Printable ASCII (%)", figure(s.printableShare, 2),
         "The share of bytes 0x20 to 0x7E: letters, digits, punctuation and space. Plain text is close to "
         "100 %."},
        {"Whitespace (%)", figure(s.whitespaceShare, 2),
         "The share of tabs, line feeds, carriage returns and spaces; spaces count as printable too. Prose "
         "has about 15 to 20 %."},
        {"Other control bytes (%)", figure(s.controlShare, 2),
         "The share of the control codes 0x01 to 0x1F but tab, line feed and carriage return, and of 0x7F. "
         "Text has almost none."},
        {"Bytes 0x80 and above (%)", figure(s.highShare, 2),
         "The share of bytes with the high bit set. ASCII text has none, UTF-8 text some; compressed or "
         "encrypted data about half."},
        {"Verdict", VerdictText(s.verdict),
         QStringLiteral("A guess at the kind of data, from the figures above; the first rule that holds "
                        "wins:\n") +
             VerdictRules()},
    };
}

QString CountsAsTsv(const ByteCounts& counts)
{
    const std::uint64_t total = Total(counts);
    QString text;
    for (int value = 0; value < 256; ++value)
        text += RowTexts(value, counts, total, CountStyle::Plain).join(QLatin1Char('\t')) + QLatin1Char('\n');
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
        for (const QString& cell : RowTexts(value, counts, total, CountStyle::Plain))
            fields << CsvQField(cell);
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    for (const FigureRow& figure : FigureRows(ComputeStatistics(counts), CountStyle::Plain))
        text += CsvQField(figure.name) + QLatin1Char(',') + CsvQField(figure.value) + QLatin1Char('\n');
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
        return RowTexts(value, counts_, total_, CountStyle::Grouped).value(index.column());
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
