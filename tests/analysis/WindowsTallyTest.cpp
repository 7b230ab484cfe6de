// The tally's Windows side: share modes, named pipes, wide names and the
// system's error texts in UTF-8.
#include "ByteTally.h"
#include "NamedPipeFeeder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

std::string Utf8(const std::wstring& text)
{
    std::string utf8(text.size() * 3, '\0');
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size));
    return utf8;
}

// The system's own text for `code`, as an error text ends: in UTF-8, without
// the trailing full stop and line break.
std::string SystemText(DWORD code)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && std::wstring_view(L" \r\n.").find(text[length - 1]) != std::wstring_view::npos)
        --length;
    return Utf8(std::wstring(text, length));
}

std::string OpenErrorText(const fs::path& path, DWORD code)
{
    return "Cannot open file \"" + Utf8(path.native()) + "\". " + SystemText(code);
}

ByteCounts Pattern()
{
    ByteCounts counts;
    std::iota(counts.begin(), counts.end(), std::uint64_t{1000});
    return counts;
}

// The text of the error that tallying `path` raises, "" if none.
template <typename Error>
std::string ErrorOf(const fs::path& path, ByteCounts& counts, const TallyProgress& progress = {})
{
    try {
        TallyFile(path, counts, progress);
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

class WindowsTallyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names beyond the ANSI code page, so that only wide calls and UTF-8 texts get them right.
        const fs::path name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::absolute(fs::temp_directory_path() / (L"orvandel-Ωμέγα-папка-" +
                                                         std::to_wstring(GetCurrentProcessId()) + L"-" + name.native()))
                   .lexically_normal();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::wstring& name, const Bytes& bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

TEST_F(WindowsTallyTest, OpensANameBeyondTheCodePage)
{
    ByteCounts counts{};
    EXPECT_TRUE(TallyFile(Write(L"Ωμέγα файл ✓", {7, 7, 7}), counts));
    EXPECT_EQ(counts[7], 3u);
}

struct Holder {
    const char* name;
    DWORD access;
    DWORD share;
};

// A tally opens its file with no share mode, so any handle open elsewhere
// stops it, however much that handle shares.
TEST_F(WindowsTallyTest, FileThatAnotherHandleKeepsOpenIsASharingViolation)
{
    constexpr DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Holder holders[] = {
        {"reader that shares everything", GENERIC_READ, All},
        {"writer that shares everything", GENERIC_WRITE, All},
        {"deleter that shares everything", DELETE, All},
        {"reader that shares nothing", GENERIC_READ, 0},
    };
    const fs::path path = Write(L"held", {1, 2, 3});
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        const HANDLE held = CreateFileW(path.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ByteCounts counts = Pattern();
        EXPECT_EQ(ErrorOf<EFOpenError>(path, counts), OpenErrorText(path, ERROR_SHARING_VIOLATION));
        EXPECT_EQ(counts, Pattern());
        CloseHandle(held);

        ByteCounts after{};
        EXPECT_TRUE(TallyFile(path, after)) << "once the other handle is closed";
        EXPECT_EQ(after[2], 1u);
    }
}

TEST_F(WindowsTallyTest, NobodyElseOpensTheFileWhileItIsTallied)
{
    const fs::path path = Write(L"busy", Bytes(ProgressInterval + 1, 'x'));
    DWORD error = 0;
    ByteCounts counts{};
    EXPECT_TRUE(TallyFile(path, counts, [&](std::uint64_t) {
        constexpr DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, All, nullptr, OPEN_EXISTING, 0, nullptr);
        error = other == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        return true;
    }));
    EXPECT_EQ(error, DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(counts['x'], ProgressInterval + 1);
}

TEST_F(WindowsTallyTest, ProgressCanStopAPipeThatNeverEnds)
{
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    ByteCounts counts = Pattern();
    std::vector<std::uint64_t> reports;
    bool whole = true;
    {
        // Writes zeros until the reader closes its end.
        PipeFeeder feeder([](HANDLE pipe) {
            const Bytes zeros(65536, 0);
            DWORD written = 0;
            while (WriteFile(pipe, zeros.data(), static_cast<DWORD>(zeros.size()), &written, nullptr)) {
            }
        });
        whole = TallyFile(feeder.Path(), counts, [&](std::uint64_t read) {
            reports.push_back(read);
            return reports.size() < 3;
        });
    }
    DWORD handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    EXPECT_EQ(handlesAfter, handles) << "the pipe must be closed";
    EXPECT_FALSE(whole);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(counts, Pattern());
}

}  // namespace
