#include "System.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <io.h>
#include <windows.h>

namespace {

// The texts are UTF-8 on Windows, whatever the ANSI code page. A name that is
// not valid UTF-16 (a lone surrogate) gets U+FFFD in place of the bad unit,
// where std::filesystem would throw.
std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int units = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The system's full name for `name`, with its changes to names; empty if it has none.
std::wstring FullName(const std::wstring& name)
{
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size > full.size()) {
        full.resize(size);
        size = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    }
    full.resize(size <= full.size() ? size : 0);
    return full;
}

// An absolute name component by component as given: in the system's usual
// form, and in the \\?\ form that reaches it unchanged.
struct LiteralName {
    std::wstring plain;     // C:\a\b, \\server\share\a
    std::wstring verbatim;  // \\?\C:\a\b, \\?\UNC\server\share\a
};

// Where the components of the absolute `name` start, and its root in both
// forms (C:, or \\server\share); none for a name relative to a folder or to
// a drive's own folder, and for \\?\ and \\.\ names.
std::optional<std::size_t> RootOf(std::wstring_view name, LiteralName& root)
{
    const wchar_t drive = name.empty() ? L'\0' : static_cast<wchar_t>(name[0] | 0x20);
    if (name.size() >= 3 && drive >= L'a' && drive <= L'z' && name[1] == L':' && IsSeparator(name[2])) {
        root = {std::wstring(name.substr(0, 2)), L"\\\\?\\" + std::wstring(name.substr(0, 2))};
        return 3;
    }
    if (name.size() < 3 || !IsSeparator(name[0]) || !IsSeparator(name[1]) || name[2] == L'?' || name[2] == L'.')
        return std::nullopt;
    const std::size_t server = std::find_if(name.begin() + 2, name.end(), IsSeparator) - name.begin();
    const std::size_t share = std::find_if(name.begin() + std::min(server + 1, name.size()), name.end(), IsSeparator) -
                              name.begin();
    if (server == 2 || server + 1 >= share)
        return std::nullopt;
    const std::wstring unc = std::wstring(name.substr(2, server - 2)) + L"\\" +
                             std::wstring(name.substr(server + 1, share - server - 1));
    root = {L"\\\\" + unc, L"\\\\?\\UNC\\" + unc};
    return std::min(share + 1, name.size());
}

// The components of `names`, with . dropped and .. taking the one before
// away, as the system does, but nothing else changed.
void AddComponents(std::wstring_view names, std::vector<std::wstring_view>& components)
{
    while (!names.empty()) {
        const std::size_t end = std::find_if(names.begin(), names.end(), IsSeparator) - names.begin();
        const std::wstring_view component = names.substr(0, end);
        if (component == L"..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != L".") {
            components.push_back(component);
        }
        names.remove_prefix(std::min(end + 1, names.size()));
    }
}

// `name` made absolute as the system makes it, but with each component
// kept as given; none where the system takes the name as it is or from a
// drive's own folder.
std::optional<LiteralName> Literal(std::wstring_view name)
{
    if (name.empty() || name.starts_with(L"\\??\\"))
        return std::nullopt;
    LiteralName literal;
    std::vector<std::wstring_view> components;
    std::wstring current;
    if (const std::optional<std::size_t> rest = RootOf(name, literal)) {
        AddComponents(name.substr(*rest), components);
    } else {
        if (IsSeparator(name[0]) ? name.size() > 1 && IsSeparator(name[1]) : name.size() > 1 && name[1] == L':')
            return std::nullopt;
        // From the current folder, or from its root for \name.
        current.resize(GetCurrentDirectoryW(0, nullptr));
        current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
        const std::optional<std::size_t> currentRest = RootOf(current, literal);
        if (!currentRest)
            return std::nullopt;
        if (!IsSeparator(name[0]))
            AddComponents(std::wstring_view(current).substr(*currentRest), components);
        AddComponents(name, components);
    }
    for (const std::wstring_view component : components) {
        literal.plain.append(1, L'\\').append(component);
        literal.verbatim.append(1, L'\\').append(component);
    }
    if (components.empty()) {
        literal.plain += L'\\';
        literal.verbatim += L'\\';
    }
    return literal;
}

// The entry that `path` names exactly, where the system would read the
// name as another and such an entry exists.
std::optional<LiteralName> ExactEntry(const std::filesystem::path& path)
{
    std::optional<LiteralName> literal = Literal(path.native());
    if (!literal)
        return std::nullopt;
    const std::wstring full = FullName(path.native());
    if (full == literal->plain || full == literal->plain + L'\\')
        return std::nullopt;
    if (GetFileAttributesW(literal->verbatim.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return literal;
}

}  // namespace

NativeFile StandardInput()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

// The C library's descriptor 1, which the command line may have pointed at
// a stand-in for a closed stream.
NativeFile StandardOutput()
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(1));
}

unsigned AvailableProcessors()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max<unsigned>(1, info.dwNumberOfProcessors);
}

std::error_code LastSystemError()
{
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// Windows has no non-blocking writes to pipes: `waiting` only matters elsewhere.
std::error_code WriteAll(NativeFile file, std::string_view bytes, Waiting)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(file, bytes.data(), size, &written, nullptr))
            return LastSystemError();
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(written);
    }
    return {};
}

std::string NameText(const std::filesystem::path& path)
{
    return Utf8(path.native());
}

// The system's own full name: this std::filesystem takes names such as
// \\server\share\file and \\.\pipe\name for relative ones, and would put the
// current drive before them.
std::string AbsoluteNameText(const std::filesystem::path& path)
{
    // \\?\ and \??\ names reach the file system untouched, trailing dots,
    // slashes and all: any change would name another file.
    const std::wstring_view name = path.native();
    if (name.starts_with(L"\\\\?\\") || name.starts_with(L"\\??\\"))
        return Utf8(path.native());
    if (const std::optional<LiteralName> exact = ExactEntry(path))
        return Utf8(exact->plain);
    const std::wstring full = FullName(path.native());
    return Utf8(!full.empty() ? full : path.native());
}

std::filesystem::path ExactPath(const std::filesystem::path& path)
{
    const std::optional<LiteralName> literal = Literal(path.native());
    return literal ? std::filesystem::path(literal->verbatim) : path;
}

std::filesystem::path OpenedPath(const std::filesystem::path& path)
{
    const std::optional<LiteralName> exact = ExactEntry(path);
    return exact ? std::filesystem::path(exact->verbatim) : path;
}

// std::system_category() gives the description in the ANSI code page, so it
// is asked for in UTF-16 instead.
std::string SystemDescription(std::error_code error)
{
    if (error.category() == std::system_category()) {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length != 0) {
            std::string utf8 = Utf8(std::wstring(text, length));
            LocalFree(text);
            return utf8;
        }
    }
    return error.message();
}

// The caches of the processors the system lists, first those of the first
// processor that has them.
CacheSizes ProcessorCaches()
{
    CacheSizes caches;
    DWORD bytes = 0;
    GetLogicalProcessorInformation(nullptr, &bytes);
    if (bytes == 0)
        return caches;
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    bytes = static_cast<DWORD>(entries.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!GetLogicalProcessorInformation(entries.data(), &bytes))
        return caches;
    entries.resize(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    for (const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& entry : entries) {
        if (entry.Relationship != RelationCache)
            continue;
        const CACHE_DESCRIPTOR& cache = entry.Cache;
        if (cache.Level == 1 && cache.Type == CacheData && caches.firstLevelData == 0)
            caches.firstLevelData = cache.Size;
        else if (cache.Level == 2 && cache.Type != CacheInstruction && caches.secondLevel == 0)
            caches.secondLevel = cache.Size;
    }
    return caches;
}
