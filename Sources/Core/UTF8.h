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

} // namespace tul
