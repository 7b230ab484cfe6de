#include "System.h"

#include <algorithm>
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
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size > full.size()) {
        full.resize(size);
        size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    }
    full.resize(size);
    return Utf8(size != 0 ? full : path.native());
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
