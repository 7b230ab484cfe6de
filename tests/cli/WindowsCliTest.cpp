// orvandel-cli's Windows side: UTF-16 arguments, and a start without
// standard streams. same_output_test.sh compares the rest with Linux.
#include "Arguments.h"
#include "Texts.h"
#include "WindowsTexts.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Whatever the system hands over, the path comes back unit for unit, also a
// name that is not valid UTF-16; text that is reaches the option parser as
// plain UTF-8.
TEST(ArgumentsTest, EveryWideArgumentGivesBackItsExactPath)
{
    const struct {
        std::wstring wide;
        const char* utf8;  // none where UTF-8 has no form for it
    } cases[] = {
        {L"plain.txt", "plain.txt"},
        {L"", ""},
        {L"--format=json", "--format=json"},
        {L"\u03A9.txt", "\xCE\xA9.txt"},
        {L"\u0444\u0430\u0439\u043B.bin", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.bin"},
        {L"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, nullptr},
        {std::wstring{wchar_t(0xDC00), L'b'}, nullptr},
        {std::wstring{L'a', wchar_t(0xDBFF)}, nullptr},
        {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, nullptr},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDE00)}, nullptr},
    };
    std::vector<wchar_t*> argv;
    for (const auto& c : cases)
        argv.push_back(const_cast<wchar_t*>(c.wide.c_str()));
    const Arguments arguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(arguments.Count(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string narrow = arguments.Values()[i];
        SCOPED_TRACE(EscapedText(narrow));
        EXPECT_EQ(PathOf(narrow).native(), cases[i].wide);
        if (cases[i].utf8) {
            EXPECT_EQ(narrow, cases[i].utf8);
        }
    }
    // The name that the records show.
    EXPECT_EQ(PathText(PathOf(arguments.Values()[6])), "a\xEF\xBF\xBD" "b");
}

struct CliRun {
    DWORD status = ~DWORD{0};
    std::string out, err;
};

// All that arrives at `pipe` until its writers have gone.
void ReadAll(HANDLE pipe, std::string& into)
{
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into.append(buffer, got);
    CloseHandle(pipe);
}

fs::path CliProgram()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (fs::path(self).parent_path() / ORVANDEL_CLI_FROM_TESTS).lexically_normal();
}

// Runs orvandel-cli with `arguments` and no standard input, its standard
// output and error read through pipes; with no standard output at all
// unless `withOutput`.
CliRun RunCli(const std::vector<std::wstring>& arguments, bool withOutput = true)
{
    const fs::path program = CliProgram();
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const std::wstring& argument : arguments) {
        // Backslashes before the closing quote are doubled, or they would quote it.
        const std::size_t backslashes = argument.size() - (argument.find_last_not_of(L'\\') + 1);
        commandLine += L" \"" + argument + std::wstring(backslashes, L'\\') + L"\"";
    }

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0) || !CreatePipe(&errRead, &errWrite, &inherited, 0))
        throw std::runtime_error("CreatePipe");
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = withOutput ? outWrite : nullptr;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CliRun run;
    std::thread errors(ReadAll, errRead, std::ref(run.err));
    ReadAll(outRead, run.out);
    errors.join();
    if (!started) {
        ADD_FAILURE() << "cannot start " << Utf8(program.native()) << ": " << SystemText(startError);
        return run;
    }
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// A process may be started with no standard input or output at all: "-"
// is then an error of its own, output a write error, and neither is
// mistaken for a file.
TEST(WindowsCliTest, AStreamThatTheProcessWasStartedWithoutIsAnError)
{
    const fs::path dir = fs::temp_directory_path() / (L"orvandel-cli-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dir);
    const fs::path file = dir / L"\u03A9 data";
    std::ofstream(file, std::ios::binary) << "abc\r\n";

    const CliRun alone = RunCli({file.native()});
    ASSERT_EQ(alone.status, 0u) << alone.err;

    const CliRun noInput = RunCli({file.native(), L"-"});
    EXPECT_EQ(noInput.status, 1u);
    EXPECT_EQ(noInput.out, alone.out) << "the file is still reported";
    EXPECT_EQ(noInput.err, "orvandel-cli: Cannot read standard input. It is closed.\n");

    const CliRun noOutput = RunCli({file.native()}, false);
    EXPECT_EQ(noOutput.status, 1u);
    EXPECT_EQ(noOutput.err, "orvandel-cli: write error: " + SystemText(ERROR_ACCESS_DENIED) + "\n");
    fs::remove_all(dir);
}

// Removes the file or folder `exact` (a \\?\ name) with all that it holds,
// each by its exact name, which aux or `data.` needs; a link, not what it
// leads to.
void RemoveTree(const std::wstring& exact)
{
    const DWORD attributes = GetFileAttributesW(exact.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(exact.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                              ? INVALID_HANDLE_VALUE
                              : FindFirstFileW((exact + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name = found.cFileName;
            if (name != L"." && name != L"..")
                RemoveTree(exact + L"\\" + found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(exact.c_str());
}

// A folder of its own for a test, on the current drive, so that names from
// its root (\dir\file, /dir/file) reach it too; gone with the object.
class TestFolder {
public:
    TestFolder() : path_(fs::current_path() / (L"cli-" + std::to_wstring(GetCurrentProcessId())))
    {
        RemoveTree(L"\\\\?\\" + path_.native());
        fs::create_directories(path_);
    }
    ~TestFolder() { RemoveTree(L"\\\\?\\" + path_.native()); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const fs::path& Path() const { return path_; }
    // `name` in the folder, written with `contents`.
    fs::path Write(const std::wstring& name, const std::string& contents) const
    {
        std::ofstream(path_ / name, std::ios::binary) << contents;
        return path_ / name;
    }

private:
    fs::path path_;
};

// `path` as a name from the root of the current drive, with slashes.
std::wstring FromRootWithSlashes(const fs::path& path)
{
    return path.relative_path().generic_wstring().insert(0, L"/");
}

// Options are -x and --xxx alone: a name that starts with a slash is a file,
// also where it looks like a Windows-style switch.
TEST(WindowsCliTest, ANameStartingWithASlashIsAFile)
{
    const TestFolder folder;
    const fs::path file = folder.Write(L"a.txt", "abc");
    const std::wstring slashed = FromRootWithSlashes(file);
    const CliRun native = RunCli({L"--format", L"csv", file.native()});
    ASSERT_EQ(native.status, 0u) << native.err;

    const CliRun alone = RunCli({L"--format", L"csv", slashed});
    EXPECT_EQ(alone.status, 0u) << alone.err;
    EXPECT_NE(alone.out.find(Utf8(slashed)), std::string::npos) << alone.out;
    const CliRun second = RunCli({L"--format", L"csv", file.native(), slashed});
    EXPECT_EQ(second.status, 0u) << second.err;

    for (const std::wstring switchLike : {L"/format:csv", L"/j"}) {
        const CliRun run = RunCli({switchLike, file.native()});
        EXPECT_EQ(run.status, 1u) << Utf8(switchLike) << ": " << run.err;
        EXPECT_NE(run.err.find("Cannot open file \"" + Utf8(fs::absolute(switchLike).native()) + "\"."),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("csv"), std::string::npos) << "taken as an option: " << run.out;
    }
}

// A folder is refused with the reason every system gives, whether it is
// opened whole or for a range.
TEST(WindowsCliTest, AFolderIsADirectory)
{
    const TestFolder folder;
    const std::string expected = "orvandel-cli: Cannot open file \"" + Utf8(folder.Path().native()) + "\". Is a directory.\n";
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{folder.Path().native()}, {L"--range", L"0:1", folder.Path().native()}}) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(run.err, expected);
    }
}

// A \\?\ name is reported as it was given: the system takes it unchanged, so
// the same name with its trailing dot dropped or its slashes turned would be
// another file.
TEST(WindowsCliTest, AVerbatimNameIsReportedAsGiven)
{
    const TestFolder folder;
    folder.Write(L"plain", "abc");
    folder.Write(L"a.txt", "abc");
    const std::wstring verbatim = L"\\\\?\\" + folder.Path().native();
    for (const std::wstring& name :
         {verbatim + L"\\plain.", L"\\\\?\\" + folder.Path().generic_wstring() + L"/a.txt", verbatim + L"\\none"}) {
        const CliRun run = RunCli({name});
        EXPECT_EQ(run.status, 1u) << Utf8(name);
        EXPECT_EQ(run.err.rfind("orvandel-cli: Cannot open file \"" + Utf8(name) + "\". ", 0), 0u) << run.err;
    }
}

// The names of the records of a CSV run, in order.
std::vector<std::string> CsvNames(const std::string& csv)
{
    std::vector<std::string> names;
    for (std::size_t line = csv.find('\n'); line != csv.npos && line + 1 < csv.size(); line = csv.find('\n', line + 1))
        names.push_back(csv.substr(line + 1, csv.find(',', line + 1) - line - 1));
    return names;
}

// The shell leaves wildcards to the program: those in a name's last
// component stand for the names that match, sorted, joined to the folder as
// typed; anything else stays as given and is opened as such.
TEST(WindowsCliTest, WildcardsInTheLastComponentAreExpanded)
{
    const TestFolder folder;
    for (const wchar_t* name : {L"b.bin", L"A.bin", L"c.bin", L"\u03A9.bin", L"notes.txt", L"x.txt"})
        folder.Write(name, "abc");
    fs::create_directory(folder.Path() / L"sub.bin");
    const std::string dir = Utf8(folder.Path().native());
    const std::string slashed = Utf8(folder.Path().generic_wstring());
    const struct {
        std::vector<std::wstring> arguments;
        std::vector<std::string> records;
        std::string error;  // what standard error starts with; empty: nothing
    } cases[] = {
        {{folder.Path().native() + L"\\*.bin"},
         {dir + "\\A.bin", dir + "\\b.bin", dir + "\\c.bin", dir + "\\\xCE\xA9.bin"},
         "orvandel-cli: Cannot open file \"" + dir + "\\sub.bin\". Is a directory."},
        {{folder.Path().generic_wstring() + L"/?.txt", L"-j", L"1", folder.Path().native() + L"\\n*"},
         {slashed + "/x.txt", dir + "\\notes.txt"}, ""},
        {{folder.Path().native() + L"\\*.none"}, {}, "orvandel-cli: Cannot open file \"" + dir + "\\*.none\". "},
        {{folder.Path().native() + L"\\s*\\x.txt"}, {}, "orvandel-cli: Cannot open file \"" + dir + "\\s*\\x.txt\". "},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> arguments{L"--format", L"csv"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = RunCli(arguments);
        SCOPED_TRACE(Utf8(c.arguments.front()));
        EXPECT_EQ(run.status, c.error.empty() ? 0u : 1u);
        EXPECT_EQ(CsvNames(run.out), c.records) << run.out;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.err.empty(), c.error.empty()) << run.err;
    }
}

// The name and size of each record of a CSV run, in order; the names hold no comma.
std::vector<std::pair<std::string, std::string>> CsvSizes(const std::string& csv)
{
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& name : CsvNames(csv)) {
        const std::size_t size = csv.find("\n" + name + ",") + name.size() + 2;
        records.emplace_back(name, csv.substr(size, csv.find(',', size) - size));
    }
    return records;
}

// `name` in `folder` made by its exact name, which the system would read as
// a device or as another file.
void WriteExactly(const fs::path& folder, const std::wstring& name, const std::string& contents)
{
    const std::wstring exact = L"\\\\?\\" + folder.native() + L"\\" + name;
    const HANDLE file = CreateFileW(exact.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(exact) << ": " << SystemText(GetLastError());
    DWORD written = 0;
    WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, contents.size());
}

// Found in a folder or given by name, a name that the system would read as
// a device (NUL.txt, aux, com1.log) or as another file (`data.` and `data `
// as data) is the file that bears it, also in an error. NUL alone, where no
// file bears that name, is still the device.
TEST(WindowsCliTest, ANameIsTheFileThatBearsItNotADeviceNorAnother)
{
    const TestFolder folder;
    const fs::path odd = folder.Path() / L"odd";
    fs::create_directory(odd);
    const std::wstring relative = folder.Path().filename().native() + L"/odd/";
    std::map<std::string, std::string> sizes;  // the walk's order: by bytes
    std::string contents;
    for (const wchar_t* name : {L"NUL.txt", L"nul.json", L"data.", L"data ", L"data", L"aux", L"com1.log", L"CON",
                                L"lpt1 .bin", L"conin$"}) {
        contents += 'x';
        WriteExactly(odd, name, contents);
        sizes[Utf8(relative + name)] = std::to_string(contents.size());
    }
    const std::vector<std::pair<std::string, std::string>> files(sizes.begin(), sizes.end());

    const CliRun walk = RunCli({L"--format", L"csv", L"-r", relative});
    EXPECT_EQ(walk.status, 0u);
    EXPECT_EQ(walk.err, "");
    EXPECT_EQ(CsvSizes(walk.out), files) << walk.out;

    std::vector<std::wstring> arguments{L"--format", L"csv"};
    for (const auto& [name, size] : files)
        arguments.push_back(PathOf(name).native());
    arguments.push_back(L"NUL");
    const CliRun named = RunCli(arguments);
    EXPECT_EQ(named.status, 0u);
    EXPECT_EQ(named.err, "");
    std::vector<std::pair<std::string, std::string>> andTheDevice = files;
    andTheDevice.emplace_back("NUL", "0");
    EXPECT_EQ(CsvSizes(named.out), andTheDevice) << named.out;

    const HANDLE held = CreateFileW((L"\\\\?\\" + odd.native() + L"\\data.").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << SystemText(GetLastError());
    const CliRun shared = RunCli({L"--format", L"csv", L"-r", relative});
    CloseHandle(held);
    EXPECT_EQ(shared.status, 1u);
    EXPECT_EQ(shared.err, "orvandel-cli: Cannot open file \"" + Utf8(odd.native()) + "\\data.\". " +
                              SystemText(ERROR_SHARING_VIOLATION) + ".\n");
}

// The names found in a folder are joined to it with the separator last
// given in its name, or with a slash, so that a tree gives the names that it
// gives on Linux.
TEST(WindowsCliTest, FoundNamesAreJoinedWithTheSeparatorGiven)
{
    const TestFolder folder;
    fs::create_directories(folder.Path() / L"sub" / L"deeper");
    folder.Write(L"a.bin", "a");
    folder.Write(L"sub\\deeper\\x.bin", "x");
    const std::string relative = Utf8(folder.Path().filename().native());
    const std::string absolute = Utf8(folder.Path().native());
    const std::string slashed = Utf8(folder.Path().generic_wstring());
    const struct {
        std::string folder;
        std::vector<std::string> records;
    } cases[] = {
        {relative, {relative + "/a.bin", relative + "/sub/deeper/x.bin"}},
        {relative + "/", {relative + "/a.bin", relative + "/sub/deeper/x.bin"}},
        {relative + "\\", {relative + "\\a.bin", relative + "\\sub\\deeper\\x.bin"}},
        {relative + "\\sub", {relative + "\\sub\\deeper\\x.bin"}},
        {relative + "/.\\sub", {relative + "/.\\sub\\deeper\\x.bin"}},
        {relative + "\\./sub", {relative + "\\./sub/deeper/x.bin"}},
        {absolute, {absolute + "\\a.bin", absolute + "\\sub\\deeper\\x.bin"}},
        {slashed, {slashed + "/a.bin", slashed + "/sub/deeper/x.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const CliRun run = RunCli({L"--format", L"csv", L"-r", PathOf(c.folder).native()});
        EXPECT_EQ(run.status, 0u) << run.err;
        EXPECT_EQ(CsvNames(run.out), c.records) << run.out;
    }
}

// Makes `link` a junction to the folder `target`; false where the system cannot.
bool MakeJunction(const fs::path& link, const fs::path& target)
{
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring substitute = L"\\??\\" + target.native();
    struct {
        DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        WORD length = 0, reserved = 0;
        WORD substituteOffset = 0, substituteLength = 0, printOffset = 0, printLength = 0;
        wchar_t names[MAX_PATH * 2] = {};
    } data;
    const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    std::memcpy(data.names, substitute.data(), bytes);
    data.substituteLength = bytes;
    data.printOffset = bytes + sizeof(wchar_t);  // an empty name to print, after the substitute's end
    data.length = static_cast<WORD>(4 * sizeof(WORD) + bytes + 2 * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0, &returned,
                                      nullptr);
    CloseHandle(folder);
    if (!made)
        RemoveDirectoryW(link.c_str());
    return made;
}

bool IsReparsePoint(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A link or a junction to a folder is followed only with --follow, which
// skips one that leads back to a folder being walked. Where the system makes
// neither (Wine 8 says that it made a link, and makes none), the test
// stops; same_output_test.sh walks Wine's own links, Unix ones.
TEST(WindowsCliTest, LinksToFoldersAreFollowedOnlyWhenAsked)
{
    const TestFolder folder;
    const fs::path sub = folder.Path() / L"lp" / L"sub";
    fs::create_directories(sub);
    folder.Write(L"lp\\sub\\a.bin", "a");
    CreateSymbolicLinkW((sub / L"up").c_str(), L"..",
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    MakeJunction(sub / L"junction", folder.Path() / L"lp");
    const int links = IsReparsePoint(sub / L"up") + IsReparsePoint(sub / L"junction");
    if (links == 0)
        GTEST_SKIP() << "the system makes neither links nor junctions";
    const std::string relative = Utf8(folder.Path().filename().native());

    const CliRun walk = RunCli({L"--format", L"csv", L"-r", folder.Path().filename().native()});
    EXPECT_EQ(walk.status, 0u);
    EXPECT_EQ(walk.err, "");
    EXPECT_EQ(CsvNames(walk.out), std::vector<std::string>{relative + "/lp/sub/a.bin"}) << walk.out;

    const CliRun follow = RunCli({L"--format", L"csv", L"-r", L"--follow", folder.Path().filename().native()});
    EXPECT_EQ(follow.status, 0u);
    EXPECT_EQ(CsvNames(follow.out), std::vector<std::string>{relative + "/lp/sub/a.bin"}) << follow.out;
    const std::string_view loop = "Skipped folder";
    std::size_t skipped = 0;
    for (std::size_t at = follow.err.find(loop); at != follow.err.npos; at = follow.err.find(loop, at + 1))
        ++skipped;
    EXPECT_EQ(skipped, static_cast<std::size_t>(links)) << follow.err;
}

// The program says that it takes long paths, where the system lets every
// program that does so use them without \\?\.
TEST(WindowsCliTest, TheProgramIsLongPathAware)
{
    const HMODULE program =
        LoadLibraryExW(CliProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << SystemText(GetLastError());
    const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no manifest";
    const std::string_view manifest(static_cast<const char*>(LockResource(LoadResource(program, found))),
                                    SizeofResource(program, found));
    EXPECT_NE(manifest.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""), manifest.npos)
        << manifest;
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), manifest.npos) << manifest;
    FreeLibrary(program);
}

}  // namespace
