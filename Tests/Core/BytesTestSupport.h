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
    // A string record of ASCII text.
    CBytes& str(const char* text)
    {
        const int length = int(std::strlen(text));
        i32(length);
        bytes.insert(bytes.end(), text, text + length);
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
