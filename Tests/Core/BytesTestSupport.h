#pragma once

// Stored formats written by hand in tests: little-endian integers and
// doubles, string records and raw bytes, appended in order.

#include <cstdint>
#include <cstring>
#include <vector>

namespace tul::test {

// Little-endian bytes written by hand.
class CBytes {
public:
    CBytes& i32(int value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        return *this;
    }
    CBytes& f64(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    // A string record of ASCII text. Its characters are pushed one by one:
    // after the pushes of the count, g++ 12 at -O3 misjudges the room that a
    // range insert has and warns of an overflow (-Wstringop-overflow).
    CBytes& str(const char* text)
    {
        i32(int(std::strlen(text)));
        for (; *text != 0; ++text)
            bytes.push_back(uint8_t(*text));
        return *this;
    }
    CBytes& raw(const std::vector<uint8_t>& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    std::vector<uint8_t> bytes;
};

} // namespace tul::test
