// The program's Windows resources, linked into this test as into the program:
// the main icon in both sizes and the manifest that asks for visual styles.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Read with the loader's resource calls alone: drawing an icon would start
// Wine's desktop, which costs seconds.
std::string_view Resource(const wchar_t* name, const wchar_t* type)
{
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found)
        return {};
    return {static_cast<const char*>(LockResource(LoadResource(nullptr, found))), SizeofResource(nullptr, found)};
}

const wchar_t* const IconType = MAKEINTRESOURCEW(3);        // RT_ICON
const wchar_t* const IconGroupType = MAKEINTRESOURCEW(14);  // RT_GROUP_ICON
const wchar_t* const ManifestType = MAKEINTRESOURCEW(24);   // RT_MANIFEST

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitsPerPixel;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

class MainIconTest : public ::testing::TestWithParam<int> {};

TEST_P(MainIconTest, HoldsAnImageOfThisSize)
{
    const int pixels = GetParam();
    const std::string_view group = Resource(L"MAINICON", IconGroupType);
    ASSERT_GE(group.size(), 6u);
    WORD count;
    std::memcpy(&count, group.data() + 4, sizeof count);
    ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
    for (WORD k = 0; k < count; ++k) {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + 6 + k * sizeof entry, sizeof entry);
        if (entry.width != pixels || entry.height != pixels)
            continue;
        const std::string_view image = Resource(MAKEINTRESOURCEW(entry.id), IconType);
        ASSERT_EQ(image.size(), entry.bytes);
        BITMAPINFOHEADER header;
        ASSERT_GE(image.size(), sizeof header);
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, pixels);
        EXPECT_EQ(header.biHeight, 2 * pixels) << "the colours, then the mask";
        return;
    }
    ADD_FAILURE() << "no " << pixels << "x" << pixels << " image";
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainIconTest, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "px"; });

TEST(ManifestTest, AsksForVisualStyles)
{
    const std::string_view manifest = Resource(MAKEINTRESOURCEW(1), ManifestType);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), manifest.npos)
        << manifest;
}

}  // namespace
