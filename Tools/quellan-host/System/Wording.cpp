#include "System/Wording.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <locale>
#include <sstream>

namespace tul::host {

namespace {

// What a shown text's cut is marked with.
constexpr char CutMark[] = "\xE2\x80\xA6"; // U+2026, "…"

// The characters past ASCII that a line shows escaped: they show nothing,
// or nothing but a blank that reads as a word's end, or turn the direction
// in which the rest of the line is drawn. The C1 controls, the spaces other
// than U+0020 and the line and paragraph separators, and the characters
// that Unicode lets a renderer ignore (its default-ignorable ones: the soft
// hyphen, joiners, direction marks and controls, fillers, variation
// selectors, the byte order mark, tags).
struct CodeRange {
    uint32_t first;
    uint32_t last;
};
constexpr CodeRange UnseenCharacters[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isUnseen(uint32_t code)
{
    return std::any_of(std::begin(UnseenCharacters), std::end(UnseenCharacters),
                       [code](const CodeRange& range) { return code >= range.first && code <= range.last; });
}

// `digits` hexadecimal digits of the value, upper case.
std::string hexDigits(uint32_t value, int digits)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[size_t(i)] = Digits[value & 15];
    return text;
}

// The text with the characters that a line shows escaped (Wording.h), and
// its backslashes too where `backslashes` says so.
std::string escaped(const std::string& text, bool backslashes)
{
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = readUtf8Character(text, i, code);
        if (!length || code < 0x20 || code == 0x7F) {
            shown += "\\x" + hexDigits(static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        if (code == '\\' && backslashes)
            shown += "\\\\";
        else if (!isUnseen(code))
            shown.append(text, i, length);
        else if (code <= 0xFFFF)
            shown += "\\u" + hexDigits(code, 4);
        else
            shown += "\\U" + hexDigits(code, 8);
        i += length;
    }
    return shown;
}

// A character as a JSON escape: \uXXXX, or the surrogate pair that stands
// for one past U+FFFF.
std::string jsonEscape(uint32_t code)
{
    if (code <= 0xFFFF)
        return "\\u" + hexDigits(code, 4);
    const uint32_t above = code - 0x10000;
    return "\\u" + hexDigits(0xD800 + (above >> 10), 4) + "\\u" + hexDigits(0xDC00 + (above & 0x3FF), 4);
}

} // namespace

std::string listText(const std::vector<std::string>& items, const char* lastJoin)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? lastJoin : ", ") + items[i];
    return text;
}

std::string countText(uint64_t count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

void addOnce(std::vector<std::string>& names, const std::string& name)
{
    if (names.size() < MostNames && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

const char* decimalDigits(uint32_t number, char (&digits)[MostDecimalDigits])
{
    size_t start = MostDecimalDigits;
    do {
        digits[--start] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return digits + start;
}

size_t characterCut(const std::string& text, size_t mostBytes)
{
    if (text.size() <= mostBytes)
        return text.size();
    // A character's later bytes are continuation bytes (10xxxxxx), three at
    // most.
    size_t cut = mostBytes;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) >> 6) == 2; ++back)
        --cut;
    return cut;
}

size_t readUtf8Character(const std::string& text, size_t at, uint32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (!length || at + length > text.size())
        return 0;
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next >> 6) != 2)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    // The least code point of each length.
    static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

size_t asciiRunEnd(const std::string& text, size_t at)
{
    constexpr uint64_t HighBits = 0x8080808080808080;
    for (uint64_t bytes = 0; at + sizeof bytes <= text.size(); at += sizeof bytes) {
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        if (bytes & HighBits)
            break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return at;
}

void appendUtf8(std::string& text, uint32_t code)
{
    if (code < 0x80) {
        text += char(code);
        return;
    }
    // The lead byte's marker bits and the continuation bytes after it.
    const int following = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    static constexpr unsigned char LeadMarks[] = {0, 0xC0, 0xE0, 0xF0};
    text += char(LeadMarks[following] | code >> (6 * following));
    for (int k = following - 1; k >= 0; --k)
        text += char(0x80 | (code >> (6 * k) & 0x3F));
}

std::string shownText(const std::string& text, size_t mostBytes, const char* quote)
{
    if (text.size() <= mostBytes)
        return quote + escaped(text, true) + quote;
    // Cut before the character that the bound falls in, unless the bytes
    // there are no UTF-8 anyway.
    return quote + escaped(text.substr(0, characterCut(text, mostBytes)), true) + CutMark + quote + " (" + std::to_string(text.size()) +
           " bytes)";
}

std::string shownLine(const std::string& line) { return escaped(line, false); }

std::string jsonString(const std::string& text)
{
    // U+FFFD, the replacement character.
    constexpr uint32_t Replacement = 0xFFFD;
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = readUtf8Character(text, i, code);
        if (!length)
            json += jsonEscape(Replacement);
        else if (code == '"' || code == '\\')
            json.append(1, '\\').append(1, char(code));
        else if (code < 0x20 || code == 0x7F || isUnseen(code))
            json += jsonEscape(code);
        else
            json.append(text, i, length);
        i += length ? length : 1;
    }
    return json + "\"";
}

bool readInteger(const std::string& text, long& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

std::string numberText(double value, int digits)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(digits);
    out << value;
    return out.str();
}

bool readNumber(const std::string& text, double& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

} // namespace tul::host
