#include "Reading/TextCharsets.h"

#include "System/Wording.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace tul::host {

namespace {

// Windows-1252's characters of the bytes 0x80 to 0x9F; the unassigned
// ones as Latin-1. From 0xA0 on it is Latin-1.
constexpr uint16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
constexpr unsigned char FirstLatin1 = 0xA0;

// Mac Roman's characters of the bytes 0x80 to 0xFF.
constexpr uint16_t MacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr unsigned char FirstHigh = 0x80;

// The character of a byte in the set (Windows-1252's for UTF-8's).
uint32_t characterOf(unsigned char byte, TextCharset charset)
{
    if (byte < FirstHigh)
        return byte;
    if (charset == TextCharset::MacRoman)
        return MacRomanHigh[byte - FirstHigh];
    return byte < FirstLatin1 ? Windows1252High[byte - FirstHigh] : byte;
}

// The byte of a character in the set; none where the set has none for it.
std::optional<unsigned char> byteOf(uint32_t code, TextCharset charset)
{
    if (code < FirstHigh)
        return static_cast<unsigned char>(code);
    const bool macRoman = charset == TextCharset::MacRoman;
    if (!macRoman && code >= FirstLatin1 && code <= 0xFF)
        return static_cast<unsigned char>(code);
    const uint16_t* const high = macRoman ? MacRomanHigh : Windows1252High;
    const uint16_t* const end = high + (macRoman ? std::size(MacRomanHigh) : std::size(Windows1252High));
    const uint16_t* const found = std::find(high, end, code);
    if (found == end)
        return std::nullopt;
    return static_cast<unsigned char>(FirstHigh + (found - high));
}

// Whether the bytes from `at` to the text's end begin a UTF-8 character of
// more bytes than they are: its lead byte (0xC2 to 0xF4), then continuation
// bytes, the first in the range that the lead byte allows (no overlong
// form, surrogate or code point past U+10FFFF).
bool beginsCharacter(const std::string& text, size_t at)
{
    const auto byte = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4                                  ? 4
                                                                                          : 0;
    if (text.size() - at >= length)
        return false;
    for (size_t k = at + 1; k < text.size(); ++k) {
        unsigned char least = 0x80;
        unsigned char most = 0xBF;
        if (k == at + 1) {
            least = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : least;
            most = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : most;
        }
        if (byte(k) < least || byte(k) > most)
            return false;
    }
    return true;
}

// The bytes that a container of the 8-bit set is to hold of a text in
// UTF-8 (heldText), its first characters that fit in `mostBytes`; none
// where it holds the text in UTF-8.
std::optional<std::string> textInSet(const std::string& utf8, TextCharset charset, size_t mostBytes)
{
    // The characters in the set, a byte each, as far as they fit, and the
    // bytes of UTF-8 that they take.
    std::string held;
    held.reserve(std::min(utf8.size(), mostBytes));
    size_t heldUtf8 = 0;
    for (size_t at = 0; at < utf8.size();) {
        // ASCII, a byte of its own in either set, a run at a time.
        const size_t runEnd = asciiRunEnd(utf8, at);
        if (runEnd > at) {
            const size_t taken = std::min(runEnd - at, mostBytes - std::min(mostBytes, held.size()));
            held.append(utf8, at, taken);
            heldUtf8 = taken ? at + taken : heldUtf8;
            at = runEnd;
            continue;
        }
        uint32_t code = 0;
        const size_t length = readUtf8Character(utf8, at, code);
        const std::optional<unsigned char> byte = length ? byteOf(code, charset) : std::nullopt;
        if (!byte)
            return std::nullopt;
        if (held.size() < mostBytes) {
            held += char(*byte);
            heldUtf8 = at + length;
        }
        at += length;
    }
    if (utf8.compare(0, heldUtf8, utf8Text(held, charset)) != 0)
        return std::nullopt;
    return held;
}

} // namespace

std::string utf8Text(const std::string& text, TextCharset charset)
{
    bool wide = false; // a character of two bytes or more met
    size_t at = 0;
    while ((at = asciiRunEnd(text, at)) < text.size()) {
        uint32_t code = 0;
        const size_t length = readUtf8Character(text, at, code);
        if (length == 0)
            break;
        wide = wide || length > 1;
        at += length;
    }
    if (at == text.size())
        return text;
    if (beginsCharacter(text, at) && (wide || text.size() - at > 1))
        return text.substr(0, at);
    std::string utf8;
    for (const char byte : text)
        appendUtf8(utf8, characterOf(static_cast<unsigned char>(byte), charset));
    return utf8;
}

bool heldInSet(const std::string& utf8, TextCharset charset, size_t mostBytes)
{
    return charset != TextCharset::Utf8 && textInSet(utf8, charset, mostBytes);
}

std::string heldText(const std::string& utf8, TextCharset charset, size_t mostBytes)
{
    if (charset != TextCharset::Utf8)
        if (std::optional<std::string> held = textInSet(utf8, charset, mostBytes))
            return *held;
    // Built as far as the cut looks (the byte at `mostBytes`), ASCII a run
    // at a time.
    std::string text;
    text.reserve(std::min(utf8.size(), mostBytes == SIZE_MAX ? mostBytes : mostBytes + 1));
    for (size_t at = 0; at < utf8.size() && text.size() <= mostBytes;) {
        if (const size_t runEnd = asciiRunEnd(utf8, at); runEnd > at) {
            text.append(utf8, at, runEnd - at);
            at = runEnd;
            continue;
        }
        uint32_t code = 0;
        const size_t length = std::max<size_t>(readUtf8Character(utf8, at, code), 1);
        constexpr uint32_t FirstRefused = 0xFFFE;
        if (charset == TextCharset::Utf8 && code >= FirstRefused && code <= FirstRefused + 1)
            text += "\xEF\xBF\xBD"; // U+FFFD
        else
            text.append(utf8, at, length);
        at += length;
    }
    text.resize(characterCut(text, mostBytes));
    return text;
}

} // namespace tul::host
