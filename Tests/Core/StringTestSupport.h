#pragma once

// CString in tests: the one conversion to std::string, and the printer that
// GoogleTest finds for a CString in failure messages. Suites that work with
// CStrings include it (most through their other support headers), so that
// every suite prints a CString the same way.

#include "Core/CString.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace tul {

namespace test {

// Every character, zero characters included, as one byte: a wide
// character keeps its low 8 bits.
inline std::string toStdString(const CString& s)
{
    const CString narrow = s.convertToASCII();
    return std::string(narrow.getChars(), size_t(narrow.getLength()));
}

} // namespace test

// "text" for a narrow string, L"text" for a wide one; codes outside printable
// ASCII, quotes and backslashes as \x.. (narrow) or \u{..} escapes.
inline void PrintTo(const CString& s, std::ostream* out)
{
    *out << (s.isWide() ? "L\"" : "\"");
    for (int i = 0; i < s.getLength(); ++i) {
        const int code = s.getCharAt(i);
        if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\') {
            *out << static_cast<char>(code);
            continue;
        }
        char escape[16];
        std::snprintf(escape, sizeof escape, s.isWide() ? "\\u{%X}" : "\\x%02X", unsigned(code));
        *out << escape;
    }
    *out << '"';
}

} // namespace tul
