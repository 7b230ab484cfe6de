#include "Reference.h"

#include "Arguments.h"
#include "ByteTally.h"
#include "InputFile.h"
#include "RecordReader.h"
#include "Texts.h"

#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// A record with its name and counts takes a few kilobytes: a file larger
// than this is tallied without a look at its start.
constexpr std::size_t RecordLimit = std::size_t{1} << 20;
constexpr std::size_t ReadSize = std::size_t{1} << 16;

// Whether `text` is one line of JSON holding an object: a record, or a flawed one.
bool IsObjectLine(std::string_view text)
{
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::size_t start = text.find_first_not_of(" \t\r");
    return start != std::string_view::npos && text[start] == '{' && text.find('\n') == std::string_view::npos;
}

}  // namespace

ReferenceSpectrum LoadReference(const std::string& name)
{
    const std::filesystem::path path = PathOf(name);
    InputFile input(path, nullptr);
    // The file is counted as it is read, its start kept in case it is a record.
    ReferenceSpectrum reference{PathText(path), {}};
    ByteCounter counter;
    std::string start;
    ReadBuffer aligned(ReadSize);
    const std::span<unsigned char> buffer = aligned.Get();
    while (const std::size_t got = input.Read(buffer.data(), buffer.size()).value_or(0)) {
        counter.Add(buffer.data(), got);
        if (start.size() <= RecordLimit)
            start.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    counter.MoveInto(reference.counts);
    if (start.size() > RecordLimit || !IsObjectLine(start))
        return reference;
    if (start.ends_with('\n'))
        start.pop_back();
    try {
        reference.counts = ReadRecordLine(start).counts;
    } catch (const ERecordLine& error) {
        throw std::runtime_error(FileErrorText("read the record in", path, error.what()));
    }
    return reference;
}
