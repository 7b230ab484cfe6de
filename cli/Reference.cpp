#include "Reference.h"

#include "Arguments.h"
#include "ByteTally.h"
#include "InputFile.h"
#include "RecordReader.h"
#include "Texts.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t ReadSize = std::size_t{1} << 16;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether a file, fed to it as it is read, is one record of an earlier run:
// a line that starts with "{", with nothing but blanks (JSON's white space)
// around it, and perhaps a byte order mark at the start. A run's output of
// several records is not one. The line is kept up to the longest a record
// may take, and no further, however long the file.
class RecordShape {
public:
    void Add(std::string_view bytes)
    {
        while (!bytes.empty() && state_ != State::Other) {
            switch (state_) {
            case State::Before:
                bytes = Before(bytes);
                break;
            case State::InLine:
                bytes = InLine(bytes);
                break;
            case State::After:
                if (std::find_if_not(bytes.begin(), bytes.end(), IsBlank) != bytes.end())
                    Become(State::Other);
                bytes = {};
                break;
            case State::Other:
                break;
            }
        }
    }

    // Whether the file read is one record; its line is then Line() unless
    // it is TooLong().
    bool IsRecord() const { return state_ == State::InLine || state_ == State::After; }
    bool TooLong() const { return tooLong_; }
    const std::string& Line() const { return line_; }

private:
    enum class State { Before, InLine, After, Other };

    // Passes over a byte order mark at the start and blanks up to the "{".
    std::string_view Before(std::string_view bytes)
    {
        static constexpr std::string_view Mark = "\xEF\xBB\xBF";
        while (!pastMark_ && !bytes.empty()) {
            if (bytes.front() == Mark[markRead_]) {
                bytes.remove_prefix(1);
                pastMark_ = ++markRead_ == Mark.size();
            } else if (markRead_ == 0) {
                pastMark_ = true;
            } else {
                Become(State::Other);  // a mark cut short
                return {};
            }
        }
        const auto first = std::find_if_not(bytes.begin(), bytes.end(), IsBlank);
        if (first == bytes.end())
            return {};
        if (*first != '{') {
            Become(State::Other);
            return {};
        }
        Become(State::InLine);
        return bytes.substr(static_cast<std::size_t>(first - bytes.begin()));
    }

    std::string_view InLine(std::string_view bytes)
    {
        const char* feed = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
        const std::size_t part = feed ? static_cast<std::size_t>(feed - bytes.data()) : bytes.size();
        if (!tooLong_ && line_.size() + part <= RecordLineLimit) {
            line_.append(bytes.data(), part);
        } else {
            tooLong_ = true;
            std::string().swap(line_);
        }
        if (!feed)
            return {};
        Become(State::After);
        return bytes.substr(part + 1);
    }

    void Become(State state)
    {
        state_ = state;
        if (state == State::Other)
            std::string().swap(line_);
    }

    State state_ = State::Before;
    std::size_t markRead_ = 0;  // the bytes of a byte order mark read at the start
    bool pastMark_ = false;     // the place where one may stand
    std::string line_;
    bool tooLong_ = false;
};

}  // namespace

ReferenceSpectrum LoadReference(const std::string& name)
{
    const std::filesystem::path path = PathOf(name);
    InputFile input(path, nullptr);
    // The file is counted as it is read, and looked at in case it is a record.
    ReferenceSpectrum reference{PathText(path), {}};
    ByteCounter counter;
    RecordShape shape;
    ReadBuffer aligned(ReadSize);
    const std::span<unsigned char> buffer = aligned.Get();
    while (const std::size_t got = input.Read(buffer.data(), buffer.size()).value_or(0)) {
        counter.Add(buffer.data(), got);
        shape.Add(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
    }
    counter.MoveInto(reference.counts);
    if (!shape.IsRecord())
        return reference;
    try {
        if (shape.TooLong())
            throw ERecordLine(RecordTooLongText());
        reference.counts = ReadRecordLine(shape.Line()).counts;
    } catch (const ERecordLine& error) {
        throw std::runtime_error(FileErrorText("read the record in", path, error.what()));
    }
    return reference;
}
