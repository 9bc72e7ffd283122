#pragma once

#include <cstdint>

// A four-character code ("tulx") as the 32-bit number that type, event and
// property codes are: the first character in the top byte. One definition
// for the event layer and the audio effect interface, which meet in one
// translation unit wherever an editor is hosted.
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}
