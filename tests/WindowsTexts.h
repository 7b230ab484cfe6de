// What Windows tests expect of texts: UTF-8, and the system's own wording.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

inline std::string Utf8(const std::wstring& text)
{
    std::string utf8(text.size() * 3, '\0');
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size));
    return utf8;
}

// The system's own text for `code`, as an error text ends: in UTF-8, without
// the trailing full stop and line break. Taken from the system, so that no
// test depends on its wording or its language.
inline std::string SystemText(DWORD code)
{
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && std::wstring_view(L" \r\n.").find(text[length - 1]) != std::wstring_view::npos)
        --length;
    return Utf8(std::wstring(text, length));
}
