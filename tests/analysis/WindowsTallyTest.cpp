// The tally's Windows side: share modes, named pipes, wide names and the
// system's error texts in UTF-8.
#include "ByteTally.h"
#include "InputFile.h"
#include "TallyControl.h"
#include "NamedPipeFeeder.h"
#include "WindowsTexts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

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
std::string ErrorOf(const fs::path& path, ByteCounts& counts)
{
    try {
        TallyFile(path, counts);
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

struct OpenErrorCase {
    const char* name;
    std::wstring opened;  // from within the test's folder
    std::wstring named;
    DWORD code;
};

// ctest runs this suite under a Russian Wine, where the ANSI code page is
// cp1251 and the system's texts are Cyrillic: the texts must still be UTF-8.
TEST_F(WindowsTallyTest, OpenErrorNamesTheFullPathAndTheSystemsReasonInUtf8)
{
    const std::wstring dir = dir_.native();
    const OpenErrorCase cases[] = {
        {"missing file", L"нет\\..\\нет файла", dir + L"\\нет файла", ERROR_FILE_NOT_FOUND},
        {"missing folder", L"нет\\файла", dir + L"\\нет\\файла", ERROR_PATH_NOT_FOUND},
        {"missing pipe", L"\\\\.\\pipe\\orvandel-нет", L"\\\\.\\pipe\\orvandel-нет", ERROR_FILE_NOT_FOUND},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    for (const OpenErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteCounts counts = Pattern();
        EXPECT_EQ(ErrorOf<EFOpenError>(c.opened, counts), OpenErrorText(c.named, c.code));
        EXPECT_EQ(counts, Pattern());
    }
    // The system refuses a folder as "access denied"; the reason given is
    // the one every system has.
    ByteCounts counts = Pattern();
    EXPECT_EQ(ErrorOf<EFOpenError>(L".", counts), "Cannot open file \"" + Utf8(dir) + "\". Is a directory");
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(dir_ / L"нет файла")) << "the open must not create the file";
}

TEST_F(WindowsTallyTest, NameThatIsNotValidUtf16IsShownWithAReplacementCharacter)
{
    const fs::path path = dir_ / std::wstring{L'a', wchar_t(0xD800), L'b'};
    ByteCounts counts = Pattern();
    const std::string text = ErrorOf<EFOpenError>(path, counts);
    const std::string named = "Cannot open file \"" + Utf8(dir_.native()) + "\\a\xEF\xBF\xBD" "b\". ";
    EXPECT_EQ(text.substr(0, named.size()), named);
    EXPECT_GT(text.size(), named.size()) << "the system's reason follows";
    EXPECT_EQ(counts, Pattern());
}

// Files and folders made by their exact names, which the system would read
// as a device or as another file; removed by them too, where
// fs::remove_all would reach the device.
class ExactFiles {
public:
    explicit ExactFiles(const fs::path& dir) : dir_(L"\\\\?\\" + dir.native() + L"\\") {}
    ~ExactFiles()
    {
        for (auto name = names_.rbegin(); name != names_.rend(); ++name)
            if (!DeleteFileW((dir_ + *name).c_str()))
                RemoveDirectoryW((dir_ + *name).c_str());
    }
    ExactFiles(const ExactFiles&) = delete;
    ExactFiles& operator=(const ExactFiles&) = delete;

    void Folder(const std::wstring& name)
    {
        ASSERT_TRUE(CreateDirectoryW((dir_ + name).c_str(), nullptr)) << SystemText(GetLastError());
        names_.push_back(name);
    }
    void Write(const std::wstring& name, std::size_t size)
    {
        const HANDLE file = CreateFileW((dir_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << SystemText(GetLastError());
        names_.push_back(name);
        const std::string bytes(size, 'x');
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

private:
    std::wstring dir_;
    std::vector<std::wstring> names_;
};

// A name opens the file that bears it, in any form of the name: also one
// that the system would read as a device (NUL.txt, aux, com1.log) or as
// another file (`data.` and `data ` as data), and errors name it so. Where
// no file bears the name, the system reads it as it always does: `only.`
// is only, and NUL the device.
TEST_F(WindowsTallyTest, ANameOpensTheFileThatBearsIt)
{
    ExactFiles files(dir_);
    files.Folder(L"sub.");
    std::size_t size = 0;
    for (const wchar_t* name : {L"NUL.txt", L"aux", L"com1.log", L"data.", L"data ", L"data", L"only", L"sub.\\x"})
        files.Write(name, ++size);
    const struct {
        std::wstring opened;  // from within the test's folder
        std::uint64_t size;
    } cases[] = {
        {dir_.native() + L"\\NUL.txt", 1},
        {dir_.generic_wstring() + L"/aux", 2},
        {L"com1.log", 3},
        {L".\\data.", 4},
        {L"sub.\\..\\data ", 5},
        {L"data", 6},
        {L"only.", 7},
        {L"sub./x", 8},
        {L"NUL", 0},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.opened));
        ByteCounts counts{};
        EXPECT_TRUE(TallyFile(c.opened, counts));
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), c.size);
    }
    fs::current_path(previous);
    const HANDLE held = CreateFileW((L"\\\\?\\" + dir_.native() + L"\\data.").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ByteCounts counts = Pattern();
    EXPECT_EQ(ErrorOf<EFOpenError>(dir_ / L"data.", counts), OpenErrorText(dir_ / L"data.", ERROR_SHARING_VIOLATION));
    CloseHandle(held);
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
    const fs::path path = Write(L"busy", Bytes(10, 'x'));
    constexpr DWORD All = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    {
        const InputFile held(path, nullptr);  // as the tally holds it
        const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, All, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
    }
    const HANDLE after = CreateFileW(path.c_str(), GENERIC_READ, All, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE) << "once the tally has closed it";
    CloseHandle(after);
}

// A pipe that never ends and one whose writer went silent: a cancel stops
// the tally, closes the pipe and leaves the counts alone.
TEST_F(WindowsTallyTest, CancelStopsAPipeWhateverItsWriterDoes)
{
    const struct {
        const char* writer;
        std::function<void(HANDLE)> write;
        std::uint64_t readBeforeCancel;
    } cases[] = {
        {"endless",
         [](HANDLE pipe) {
             const Bytes zeros(65536, 0);
             DWORD written = 0;
             while (WriteFile(pipe, zeros.data(), static_cast<DWORD>(zeros.size()), &written, nullptr)) {
             }
         },
         3 * 65536},
        {"silent",
         [](HANDLE pipe) {
             DWORD written = 0;
             WriteFile(pipe, "abc", 3, &written, nullptr);
             Sleep(2000);  // holds its end open, writing nothing
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        DWORD handles = 0;
        GetProcessHandleCount(GetCurrentProcess(), &handles);
        ByteCounts counts = Pattern();
        std::optional<bool> whole;
        {
            PipeFeeder feeder(c.write);
            TallyControl control;
            auto tally = std::async(std::launch::async, [&] { return TallyFile(feeder.Path(), counts, &control); });
            for (int i = 0; i < 500 && control.BytesRead() < c.readBeforeCancel; ++i)
                Sleep(10);
            Sleep(50);
            control.Cancel();
            if (tally.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
                whole = tally.get();
        }
        DWORD handlesAfter = 0;
        GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
        EXPECT_EQ(whole, std::optional<bool>(false)) << "stopped at once";
        EXPECT_EQ(counts, Pattern());
        EXPECT_EQ(handlesAfter, handles) << "the pipe must be closed";
    }
}

// A device, which nothing can wake from a read, is read on a thread aside;
// that thread closes the handle in the end, and leaves nothing open.
TEST_F(WindowsTallyTest, ADeviceIsReadAsideAndClosed)
{
    DWORD before = 0;
    GetProcessHandleCount(GetCurrentProcess(), &before);
    {
        TallyControl control;
        ByteCounts counts = Pattern();
        EXPECT_TRUE(TallyFile(L"NUL", counts, &control));
        EXPECT_EQ(counts, Pattern()) << "nothing added";
    }
    // The thread closes it once it has ended. (Wine counts no handles: there
    // this part holds whatever happens.)
    DWORD after = 0;
    for (int i = 0; i < 100 && GetProcessHandleCount(GetCurrentProcess(), &after) && after != before; ++i)
        Sleep(10);
    EXPECT_EQ(after, before);
}

// An anonymous pipe, as a parent hands one over for standard input: the
// reading end, and a thread that writes `bytes` into the other in pieces
// and then closes it, unless `bytes` is empty: then it writes nothing and
// keeps its end open until the object goes.
class AnonymousPipe {
public:
    explicit AnonymousPipe(const Bytes& bytes = {}, std::size_t piece = 1000)
    {
        if (!CreatePipe(&read_, &write_, nullptr, 0))
            throw std::runtime_error("CreatePipe");
        if (bytes.empty())
            return;
        writer_ = std::thread([this, bytes, piece] {
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                DWORD written = 0;
                const auto size = static_cast<DWORD>(std::min(piece, bytes.size() - at));
                if (!WriteFile(write_, bytes.data() + at, size, &written, nullptr))
                    break;
                Sleep(1);
            }
            CloseHandle(std::exchange(write_, nullptr));
        });
    }
    ~AnonymousPipe()
    {
        if (writer_.joinable())
            writer_.join();
        if (write_)
            CloseHandle(write_);
        CloseHandle(read_);
    }
    AnonymousPipe(const AnonymousPipe&) = delete;
    AnonymousPipe& operator=(const AnonymousPipe&) = delete;

    HANDLE Read() const { return read_; }

private:
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    std::thread writer_;
};

// Standard input as the parent hands it over: read as it is, from its
// position to its end, bytes as they are (CR LF and Ctrl-Z too), and left
// open.
TEST_F(WindowsTallyTest, AnOpenHandleIsReadFromItsPositionAndLeftOpen)
{
    Bytes bytes(3 * ReadBlockSize + 11);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 % 251);
    const Bytes special = {'\r', '\n', 0x1A, '\n', 0x1A, 0x1A, '\r'};
    bytes.insert(bytes.begin() + 2000, special.begin(), special.end());
    bytes.insert(bytes.end(), special.begin(), special.end());
    const Bytes tail(bytes.begin() + 1000, bytes.end());
    const fs::path path = Write(L"data", bytes);

    const struct {
        const char* source;
        Bytes expected;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"anonymous pipe", bytes, std::nullopt},
        {"named pipe", bytes, std::nullopt},
        {"file read up to byte 1000", tail, tail.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string_view source = c.source;
        std::optional<AnonymousPipe> anonymous;
        std::optional<PipeFeeder> named;
        HANDLE handle;
        if (source == "anonymous pipe") {
            handle = anonymous.emplace(bytes).Read();
        } else if (source == "named pipe") {
            named.emplace(bytes, 1000);
            handle = CreateFileW(named->Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        } else {
            handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            LARGE_INTEGER at{};
            at.QuadPart = 1000;
            SetFilePointerEx(handle, at, nullptr, FILE_BEGIN);
        }
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ByteCounts counts{};
        TallyControl control;
        EXPECT_TRUE(TallyOpenFile(handle, "standard input", counts, &control));
        ByteCounts expected{};
        for (const unsigned char b : c.expected)
            ++expected[b];
        EXPECT_EQ(counts, expected);
        EXPECT_EQ(control.Size(), c.size);
        DWORD flags = 0;
        EXPECT_TRUE(GetHandleInformation(handle, &flags)) << "the handle was closed";
        if (!anonymous)
            CloseHandle(handle);
    }
}

TEST_F(WindowsTallyTest, AnOpenPipeThatWaitsIsCancelledAndAHandleThatIsNotOpenIsAnError)
{
    {
        TallyControl control;
        ByteCounts counts = Pattern();
        std::future<bool> result;
        AnonymousPipe silent;  // gone before the result: a read that the cancel missed ends with the writer
        result = std::async(std::launch::async,
                            [&] { return TallyOpenFile(silent.Read(), "standard input", counts, &control); });
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        control.Cancel();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the cancel did not reach it";
        EXPECT_FALSE(result.get());
        EXPECT_EQ(counts, Pattern());
    }

    HANDLE closed = nullptr;
    {
        AnonymousPipe pipe;
        DuplicateHandle(GetCurrentProcess(), pipe.Read(), GetCurrentProcess(), &closed, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        CloseHandle(closed);
    }
    // What GetStdHandle gives for a process started without standard input.
    for (const HANDLE handle : {HANDLE{nullptr}, closed}) {
        ByteCounts counts = Pattern();
        try {
            TallyOpenFile(handle, "standard input", counts);
            ADD_FAILURE() << "no error for " << handle;
        } catch (const EReadError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot read standard input. " + SystemText(ERROR_INVALID_HANDLE));
        }
        EXPECT_EQ(counts, Pattern());
    }
}

// The test above that the texts are UTF-8 means something only where the
// system's texts are not ASCII, as under the Russian Wine that ctest sets up.
TEST(WindowsSystemTest, UnderWineTheSystemTextsAreNotAscii)
{
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "not under Wine";
    const std::string text = SystemText(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << text;
    EXPECT_NE(GetACP(), UINT{CP_UTF8});
}

}  // namespace
