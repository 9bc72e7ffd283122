#pragma once

#include <cstdint>

namespace tul {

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
// zero byte, and a zero byte where a following byte belongs cuts the
// sequence. Returns the sequence's byte count (1 to 4) with its code point
// in code, 0 when the end of the text cuts the sequence short, or -1 for a
// byte that starts no sequence (a continuation byte, 0xF8 to 0xFF). Following
// bytes give their low 6 bits whatever their top bits, and overlong forms are
// taken as they come.
inline int decodeUTF8Step(const unsigned char* text, int available, uint32_t& code)
{
    const unsigned lead = text[0];
    int following;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        following = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        following = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        following = 3;
        code = lead & 0x07;
    } else {
        return -1;
    }
    if (available >= 0 && available - 1 < following)
        return 0;
    for (int k = 1; k <= following; ++k) {
        const unsigned next = text[k];
        if (available < 0 && next == 0)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    return following + 1;
}

} // namespace tul
