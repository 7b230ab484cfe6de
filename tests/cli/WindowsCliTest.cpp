// orvandel-cli's Windows side: UTF-16 arguments, and a start without
// standard streams. same_output_test.sh compares the rest with Linux.
#include "Arguments.h"
#include "Texts.h"
#include "WindowsTexts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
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

// Runs orvandel-cli with `arguments` and no standard input, its standard
// output and error read through pipes; with no standard output at all
// unless `withOutput`.
CliRun RunCli(const std::vector<std::wstring>& arguments, bool withOutput = true)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program = (fs::path(self).parent_path() / ORVANDEL_CLI_FROM_TESTS).lexically_normal();
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const std::wstring& argument : arguments)
        commandLine += L" \"" + argument + L"\"";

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

}  // namespace
