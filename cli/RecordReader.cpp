/*
 * Turns one line of text into a checked record in a single pass over its bytes. ReadRecordLine has
 * ReadFields walk the object with a JsonReader; ReadField takes the values of known keys into
 * RecordFields, other values are checked and dropped, and the rules that tie the fields together
 * are tested once the whole object has been read. The reader holds a cursor that its methods move
 * forward, most of them expecting it at the first byte of what they read. A flaw throws
 * ERecordLine from wherever it is found, which IsJsonText turns into false.
 */
#include "RecordReader.h"

#include "Texts.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

namespace {

// Bounds the recursion of SkipValue, and with it the stack that a line can take.
constexpr int MaxDepth = 64;

// What a record must hold, each key's bit in the keys seen.
enum Key : unsigned { File = 1, FileBytes = 2, Total = 4, Files = 8, Failed = 16, Size = 32, Counts = 64 };

// Names as they stand in the JSON, with their bits. A new key needs a bit of its own, a row here
// and a case in ReadField; without the case its value is checked but dropped.
constexpr struct {
    std::string_view name;
    Key key;
} Keys[] = {{"file", File},   {"file_bytes", FileBytes}, {"total", Total}, {"files", Files},
            {"failed", Failed}, {"size", Size},          {"counts", Counts}};

// A JSON text read by recursive descent over the whole grammar; the values
// that a record needs are taken out on the way, the rest only checked.
class JsonReader {
public:
    // The text is not copied, so it must outlive the reader. start_ stays before a byte order
    // mark, so the positions in errors count its three bytes.
    explicit JsonReader(std::string_view text) : start_(text.data()), p_(start_), end_(start_ + text.size())
    {
        // The JSON library reads past a byte order mark at the start.
        if (text.starts_with("\xEF\xBB\xBF"))
            p_ += 3;
    }

    // The byte after any white space, not yet read past. The end gives '\0', which begins no JSON
    // value, so callers need no test of their own for it; AtEnd tells the end from a real zero
    // byte.
    char Next()
    {
        SkipSpace();
        return p_ < end_ ? *p_ : '\0';
    }
    bool AtEnd()
    {
        SkipSpace();
        return p_ == end_;
    }

    void Expect(char c)
    {
        if (Next() != c)
            Fail(std::string("a \"") + c + "\" is missing");
        ++p_;
    }

    // Any value, checked and dropped; `depth` is the arrays and objects around it.
    void SkipValue(int depth)
    {
        switch (Next()) {
        case '{':
            // Tested before going in: 64 nested arrays reach the innermost with depth 63 and pass,
            // a 65th comes with depth 64 and fails.
            if (depth >= MaxDepth)
                Fail("it nests too deep");
            ++p_;
            // An empty object is settled here because the loop below demands a key on every turn;
            // that is also what refuses the trailing comma in {"a":1,}.
            if (Next() == '}') {
                ++p_;
                return;
            }
            do {
                if (Next() != '"')
                    Fail("a key is missing");
                ReadString(nullptr);
                Expect(':');
                SkipValue(depth + 1);
            } while (Comma());
            Expect('}');
            return;
        case '[':
            if (depth >= MaxDepth)
                Fail("it nests too deep");
            ++p_;
            if (Next() == ']') {
                ++p_;
                return;
            }
            do
                SkipValue(depth + 1);
            while (Comma());
            Expect(']');
            return;
        case '"':
            ReadString(nullptr);
            return;
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            // Anything else must be a number; a stray byte or the end of the text fails there as a
            // missing value.
            ReadNumber();
        }
    }

    // Whether a "," follows (and reads past it).
    bool Comma()
    {
        if (Next() != ',')
            return false;
        ++p_;
        return true;
    }

    // What follows the word is left to the caller: "truex" passes here and fails at the "x", where
    // a comma, a bracket or the end is due.
    void Literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            Fail("a value is missing");
        p_ += word.size();
    }

    // A string at "\"", its text into `text` where given.
    void ReadString(std::string* text)
    {
        ++p_;  // the opening quote
        if (text)
            text->clear();
        for (;;) {
            const char* plain = p_;
            // Runs of plain ASCII are passed over first and appended in one piece; only quotes,
            // escapes, longer UTF-8 and control characters take the slower way below.
            while (p_ < end_ && IsPlain(static_cast<unsigned char>(*p_)))
                ++p_;
            if (text)
                text->append(plain, p_);
            if (p_ == end_)
                Fail("a string does not end");
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return;
            }
            if (c == '\\') {
                ReadEscape(text);
            } else if (c >= 0x80) {
                char32_t code;
                const std::size_t length = DecodeUtf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), code);
                if (length == 0)
                    Fail("a string is not UTF-8");
                if (text)
                    text->append(p_, length);
                p_ += length;
            } else {
                Fail("a string holds a control character");
            }
        }
    }

    // A number, and its value where it is a whole number of 64 bits or fewer
    // written with digits alone.
    std::optional<std::uint64_t> ReadNumber()
    {
        const char* const start = p_;
        const bool negative = p_ < end_ && *p_ == '-';
        p_ += negative;
        const char* const digits = p_;
        // A leading 0 stands alone: of "012" just the "0" is read, and the caller then fails at
        // the "1".
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else if (!Digits())
            Fail("a value is missing");
        const char* const point = p_;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!Digits())
                Fail("a number has no digits after its point");
        }
        const char* const exponent = p_;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!Digits())
                Fail("a number has no digits in its exponent");
        }
        // "7" gives 7, but "-7", "7.0" and "7e0" give nothing though they are valid JSON. Digits
        // past 2^64 - 1 fail the conversion and go on to the check as a double.
        std::uint64_t whole = 0;
        if (!negative && p_ == point && std::from_chars(digits, p_, whole).ec == std::errc())
            return whole;
        // Any other number is read as a double; one past a double's range (not
        // towards 0) is refused, as the JSON library refuses it.
        double value = 0;
        // from_chars reports the same error for too large and too small, so 1e400 and 1e-400 both
        // get here and TowardsInfinity tells them apart.
        if (std::from_chars(start, p_, value).ec == std::errc::result_out_of_range &&
            TowardsInfinity(digits, point, exponent))
            Fail("a number is too large");
        return std::nullopt;
    }

    // The 256 counts at "[", the bytes they add up to in `total`; nothing
    // where the array is no such counts (but still JSON).
    std::optional<ByteCounts> ReadCounts(std::optional<std::uint64_t>& total)
    {
        ++p_;
        ByteCounts counts{};
        std::size_t n = 0;
        bool whole = true;
        std::uint64_t sum = 0;
        bool sumFits = true;
        if (Next() != ']') {
            do {
                std::optional<std::uint64_t> count;
                if (IsNumberStart(Next()))
                    count = ReadCount();
                else
                    SkipValue(2);
                // Once false, this stays false, and the test of n keeps the write below inside the
                // array. A 257th element or one of another kind ends the counting, yet the rest is
                // still read so that broken JSON after it is reported as such.
                whole = whole && count && n < counts.size();
                if (whole) {
                    counts[n] = *count;
                    // Compares with the room left before adding: at a sum of 2^64 - 1 the room is
                    // 0, so a count of 1 no longer fits. The sum may then wrap, but sumFits stays
                    // false and it is not used.
                    sumFits = sumFits && *count <= std::numeric_limits<std::uint64_t>::max() - sum;
                    sum += *count;
                }
                ++n;
            } while (Comma());
        }
        Expect(']');
        // Catches too few elements as well; `total` is left as it was in this case.
        if (!whole || n != counts.size())
            return std::nullopt;
        total = sumFits ? std::optional(sum) : std::nullopt;
        return counts;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        // Positions count from 1: a flaw at the first byte is at byte 1.
        throw ERecordLine("It is not JSON: " + what + " at byte " + std::to_string(p_ - start_ + 1));
    }

private:
    // ReadNumber, faster where the number is digits alone followed by "," or
    // "]", as counts are written: most of a record's bytes.
    std::optional<std::uint64_t> ReadCount()
    {
        constexpr std::ptrdiff_t SafeDigits = 19;  // fewer than 2^64 - 1 has
        const char* q = p_;
        std::uint64_t value = 0;
        // Nineteen digits are at most 9999999999999999999, below 18446744073709551615, so value
        // cannot overflow.
        for (; q < end_ && IsDigit(*q) && q - p_ < SafeDigits; ++q)
            value = value * 10 + static_cast<unsigned>(*q - '0');
        // p_ has not moved yet, so ReadNumber can start over. It gets a 20th digit, a fraction, a
        // space before the comma and a leading zero as in "01", and so decides on all of them by
        // the full grammar.
        if (q == p_ || q == end_ || (*q != ',' && *q != ']') || (*p_ == '0' && q - p_ > 1))
            return ReadNumber();
        p_ = q;
        return value;
    }

    static bool IsPlain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsNumberStart(char c) { return c == '-' || IsDigit(c); }

    bool Digits()
    {
        const char* const start = p_;
        while (p_ < end_ && IsDigit(*p_))
            ++p_;
        return p_ != start;
    }

    // Whether a number that a double cannot hold is past its largest value
    // rather than below its smallest: whether its first digit's place is
    // left of the point. Its digits from `digits`, its point and exponent
    // (if any) where they start.
    bool TowardsInfinity(const char* digits, const char* point, const char* exponent) const
    {
        // The power of ten when the number is written as 0.ddd: 123 has place 3, 0.5 has 0 and
        // 0.00012 has -3. With the exponent added, 1e400 gives 401 and is too large, while
        // 0.001e-400 gives -402 and is merely tiny.
        std::int64_t place;
        if (*digits != '0') {
            place = point - digits;
        } else {  // 0.000ddd
            const char* first = point + 1;
            while (first < exponent && *first == '0')
                ++first;
            place = -(first - point - 1);
        }
        // p_ must still be at the end of the number, as ReadNumber leaves it; an exponent that
        // starts there is no exponent.
        if (exponent == p_)
            return place > 0;
        const char* e = exponent + 1;
        const bool down = *e == '-';
        e += *e == '+' || *e == '-';
        std::int64_t power = 0;
        // Stops adding digits once power reaches 2^40, so an exponent of any length stays within
        // 64 bits and still outweighs the place.
        for (; e < p_ && power < (std::int64_t{1} << 40); ++e)
            power = power * 10 + (*e - '0');
        return place + (down ? -power : power) > 0;
    }

    void ReadEscape(std::string* text)
    {
        ++p_;
        if (p_ == end_)
            Fail("a string does not end");
        const char c = *p_++;
        // The two strings run in parallel: the letter found at i in From stands for the character
        // at i in To.
        static constexpr std::string_view From = "\"\\/bfnrt", To = "\"\\/\b\f\n\r\t";
        if (const std::size_t i = From.find(c); i != std::string_view::npos) {
            if (text)
                *text += To[i];
            return;
        }
        if (c != 'u')
            Fail("a string has a bad escape");
        char32_t code = Hex4();
        if (code >= 0xDC00 && code <= 0xDFFF)
            Fail("a string has a lone surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                Fail("a string has a lone surrogate");
            p_ += 2;
            const char32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF)
                Fail("a string has a lone surrogate");
            // Each half of the pair carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
            // = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (text)
            AppendUtf8(*text, code);
    }

    char32_t Hex4()
    {
        unsigned value = 0;
        // Requires that all four characters were taken as hex digits; a sign or another letter
        // stops the conversion short of p_ + 4.
        if (end_ - p_ < 4 || std::from_chars(p_, p_ + 4, value, 16).ptr != p_ + 4)
            Fail("a string has a bad \\u escape");
        p_ += 4;
        return value;
    }

    // The code must not be a surrogate, which ReadEscape has ruled out. Six bits go into each
    // following byte: 0xE9 becomes C3 A9.
    static void AppendUtf8(std::string& text, char32_t code)
    {
        const auto put = [&](char32_t bits) { text += static_cast<char>(bits); };
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6)), put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12)), put(0x80 | ((code >> 6) & 0x3F)), put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18)), put(0x80 | ((code >> 12) & 0x3F)), put(0x80 | ((code >> 6) & 0x3F)),
                put(0x80 | (code & 0x3F));
        }
    }

    void SkipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    const char* start_;
    const char* p_;
    const char* end_;
};

// What a record's keys held, where they held what a merge needs.
struct RecordFields {
    // Set for a key that is there even when its value is of the wrong kind, so that a missing key
    // and a bad value can be told apart.
    unsigned seen = 0;
    std::optional<std::string> file;  // where it is a string
    bool fileIsNull = false;
    std::optional<std::string> fileBytes;  // where it is a string
    bool total = false;
    std::optional<std::uint64_t> files, failed, size;
    std::optional<ByteCounts> counts;
    std::optional<std::uint64_t> countsTotal;  // nothing where the counts pass 64 bits
};

// Reads the value of `key` into `fields`.
void ReadField(JsonReader& json, Key key, RecordFields& fields)
{
    // Also moves past white space, so the cursor is on the value's first byte, as ReadString,
    // ReadNumber and ReadCounts need it.
    const char next = json.Next();
    switch (key) {
    case File:
        if (next == '"') {
            json.ReadString(&fields.file.emplace());
            return;
        }
        // The first letter is enough here, since SkipValue below throws unless the whole word is
        // "null"; the same goes for "total" and "true".
        fields.fileIsNull = next == 'n';
        break;
    case FileBytes:
        if (next == '"') {
            json.ReadString(&fields.fileBytes.emplace());
            return;
        }
        break;
    case Total:
        fields.total = next == 't';
        break;
    case Files:
    case Failed:
    case Size:
        if (next == '-' || (next >= '0' && next <= '9')) {
            (key == Files ? fields.files : key == Failed ? fields.failed : fields.size) = json.ReadNumber();
            return;
        }
        break;
    case Counts:
        if (next == '[') {
            fields.counts = json.ReadCounts(fields.countsTotal);
            return;
        }
        break;
    }
    // Values of a kind that the key does not take end here: still checked as JSON, their field
    // left empty for ReadRecordLine to judge.
    json.SkipValue(1);
}

// The fields of the object on `line`, which must be one JSON object and nothing else.
RecordFields ReadFields(std::string_view line)
{
    JsonReader json(line);
    if (json.Next() != '{') {
        // Reads the value to its end first, so that "[1" is reported as broken JSON and "[1]" as
        // JSON that is no record.
        json.SkipValue(0);
        if (!json.AtEnd())
            json.Fail("more follows its value");
        throw ERecordLine("It is not a record but another JSON value");
    }
    json.Expect('{');
    RecordFields fields;
    std::string key;
    if (json.Next() != '}') {
        do {
            if (json.Next() != '"')
                json.Fail("a key is missing");
            json.ReadString(&key);
            json.Expect(':');
            const auto known = std::find_if(std::begin(Keys), std::end(Keys), [&](const auto& k) { return k.name == key; });
            if (known == std::end(Keys)) {
                json.SkipValue(1);
                // In a do loop this goes on to the test of Comma, so the comma after an unknown
                // key is read as well.
                continue;
            }
            // Applies to known keys; an unknown key may come more than once.
            if (fields.seen & known->key)
                throw ERecordLine("It has \"" + key + "\" twice");
            fields.seen |= known->key;
            ReadField(json, known->key, fields);
        } while (json.Comma());
    }
    json.Expect('}');
    if (!json.AtEnd())
        json.Fail("more follows its object");
    return fields;
}

}  // namespace

std::string RecordTooLongText()
{
    return "It is longer than " + std::to_string(RecordLineLimit >> 20) + " MiB, the most a record may take";
}

RecordLine ReadRecordLine(std::string_view line)
{
    // The whole line is parsed before any field is judged, so a syntax error is reported ahead of
    // a missing or wrong key.
    const RecordFields f = ReadFields(line);
    if (!(f.seen & File) || !(f.file || f.fileIsNull))
        throw ERecordLine("It is not a record of orvandel-cli: it names no file");
    if (!(f.seen & Counts))
        throw ERecordLine("It has no counts, which a run writes with --counts");
    if (!f.counts)
        throw ERecordLine("Its counts are not 256 whole numbers");
    if (!f.size)
        throw ERecordLine("Its size is not a whole number");
    // f.size has a value by now, so an empty countsTotal, meaning a sum past 64 bits, compares
    // unequal and is refused too.
    if (f.countsTotal != f.size)
        throw ERecordLine("Its counts add up to " + (f.countsTotal ? std::to_string(*f.countsTotal) : "more than 2^64 - 1") +
                          " bytes, not to its size of " + std::to_string(*f.size));
    RecordLine record;
    record.counts = *f.counts;
    // A total keeps an empty name and is known by its corpus.
    if (f.fileIsNull) {
        if (!f.total || !f.files || !f.failed)
            throw ERecordLine("It has \"file\": null but not \"total\": true with the numbers of files and failed files");
        record.corpus = CorpusCount{*f.files, *f.failed};
        return record;
    }
    // The mere presence of the key is refused next to a file name, even as "total": false.
    if (f.seen & Total)
        throw ERecordLine("It has \"total\" and the name of a file");
    // Takes the place of "file" when present. A value that is not a string or does not decode is
    // an error; it does not fall back to "file".
    if (f.seen & FileBytes) {
        std::optional<std::string> bytes = f.fileBytes ? Base64Bytes(*f.fileBytes) : std::nullopt;
        if (!bytes)
            throw ERecordLine("Its \"file_bytes\" is not base64");
        record.name = std::move(*bytes);
    } else {
        record.name = *f.file;
    }
    return record;
}

bool IsJsonText(std::string_view text)
{
    try {
        JsonReader json(text);
        json.SkipValue(0);
        // Text left after the value, as in "1 2", makes the answer false.
        return json.AtEnd();
    } catch (const ERecordLine&) {
        return false;
    }
}
