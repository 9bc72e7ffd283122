#pragma once

#include <cstdint>
#include <cstring>

namespace tul {

// The number of leading bytes of text, at most count, that are ASCII codes
// other than 0: each is its own UTF-8 sequence and its own code. Eight bytes
// are checked at a time: subtracting 1 from each byte sets a byte's top bit
// exactly when the byte was 0 or already had it set.
inline int asciiRunLength(const unsigned char* text, int count)
{
    constexpr uint64_t Ones = 0x0101010101010101u;
    constexpr uint64_t TopBits = 0x8080808080808080u;
    int pos = 0;
    for (; pos + 8 <= count; pos += 8) {
        uint64_t word;
        std::memcpy(&word, text + pos, sizeof word);
        if ((word | (word - Ones)) & TopBits)
            break;
    }
    while (pos < count && text[pos] != 0 && text[pos] < 0x80)
        ++pos;
    return pos;
}

// Writes the UTF-8 bytes of a code point and returns their count: 1 to 4, or
// 0 for a surrogate or a code above 0x10FFFF, which UTF-8 cannot carry.
inline int encodeUTF8(uint32_t code, unsigned char* out)
{
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code <= 0x10FFFF) {
        out[0] = static_cast<unsigned char>(0xF0 | code >> 18);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 4;
    }
    return 0;
}

// One decoding step, shared by the decoders of UTF-8 text; each keeps its own
// policy for bad input. Reads the sequence that starts at text, of which at
// most available bytes may be read; with available < 0 the text ends at a
// zero byte. Only well-formed UTF-8 decodes: continuation bytes where the
// lead byte wants them, the shortest form of each code, no surrogate and no
// code above 0x10FFFF; so what decodes is exactly what encodeUTF8 writes for
// the code. Returns the sequence's byte count (1 to 4) with its code point in
// code; 0 when the end of the text (or, with available < 0, a zero byte)
// cuts a sequence whose bytes so far are continuation bytes; -1 for any
// other byte that starts no well-formed sequence (a continuation byte, 0xC0,
// 0xC1, 0xF5 to 0xFF, or a lead byte whose sequence is malformed). A decoder
// that skips on -1 skips the lead byte alone: the bytes after it are decoded
// on their own.
inline int decodeUTF8Step(const unsigned char* text, int available, uint32_t& code)
{
    const unsigned lead = text[0];
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    int following;
    uint32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
        smallest = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        following = 2;
        smallest = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        smallest = 0x10000;
        code = lead & 0x07;
    } else {
        return -1;
    }
    for (int k = 1; k <= following; ++k) {
        if (available >= 0 && k >= available)
            return 0;
        const unsigned next = text[k];
        if (available < 0 && next == 0)
            return 0;
        if ((next & 0xC0) != 0x80)
            return -1;
        code = code << 6 | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return following + 1;
}

// Whether count bytes are well-formed UTF-8 throughout and hold no zero
// byte: the text that a string of their codes writes back byte for byte.
inline bool isWellFormedUTF8(const unsigned char* text, int count)
{
    int pos = 0;
    for (;;) {
        pos += asciiRunLength(text + pos, count - pos);
        if (pos == count)
            return true;
        uint32_t code;
        const int size = decodeUTF8Step(text + pos, count - pos, code);
        if (size <= 0 || code == 0)
            return false;
        pos += size;
    }
}

} // namespace tul
