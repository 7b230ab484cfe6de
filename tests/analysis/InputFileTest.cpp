#include "InputFile.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using InputFileTest = TestFolder;

void Append(const fs::path& path, std::size_t count)
{
    const std::vector<char> bytes(count, 'x');
    std::ofstream(path, std::ios::binary | std::ios::app).write(bytes.data(), static_cast<std::streamsize>(count));
}

// A file read at offsets is read to its end as it stands when it is read,
// not only up to the size it had when it was opened: what it grew by
// before a read, or after a read that filled the whole request, is read.
TEST_F(InputFileTest, AFileThatGrowsIsReadToItsEnd)
{
    struct Case {
        const char* name;
        std::size_t first;  // the first read asks for this much of the 100 bytes at the open
        std::size_t growsBy;
        bool growsBeforeTheFirstRead;
    };
    const Case cases[] = {
        {"grown before a read that asks for more", 4096, 50, true},
        {"grown after a read that took just the size at the open", 100, 50, false},
        {"grown after a read that took part of it", 60, 50, false},
        {"not grown, read with room to spare", 4096, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Write("grows", std::vector<unsigned char>(100, 1));
        InputFile file(path, nullptr, InputFile::Sharing::Readers);
        ASSERT_TRUE(file.ReadsAtOffsets());
        if (c.growsBeforeTheFirstRead)
            Append(path, c.growsBy);
        std::vector<unsigned char> buffer(4096);
        std::uint64_t read = 0;
        std::optional<std::size_t> got = file.ReadAt(buffer.data(), c.first, 0);
        ASSERT_TRUE(got);
        read += *got;
        if (!c.growsBeforeTheFirstRead)
            Append(path, c.growsBy);
        while ((got = file.ReadAt(buffer.data(), buffer.size(), read)) && *got > 0)
            read += *got;
        ASSERT_TRUE(got);
        EXPECT_EQ(read, 100 + c.growsBy);
    }
}

}  // namespace
