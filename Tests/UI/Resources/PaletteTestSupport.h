#pragma once

// Palette streams built record by record, as the resource format lays them
// out, and colours that tell themselves apart.

#include "Core/CMemoryWriteBuffer.h"
#include "UI/Resources/CColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// A colour whose every ramp byte is tag and whose opacity is 1.
inline CColor taggedColour(uint8_t tag)
{
    CColor colour;
    colour.opacity = 1.0;
    std::memset(colour.red, tag, 3 * 256);
    return colour;
}

// A colour of one red, green and blue at every shade, fully opaque.
inline CColor solid(uint8_t red, uint8_t green, uint8_t blue)
{
    CColor colour;
    colour.opacity = 1.0;
    std::memset(colour.red, red, 256);
    std::memset(colour.green, green, 256);
    std::memset(colour.blue, blue, 256);
    return colour;
}

// What tells a palette's colours apart in these tests.
inline int tagOf(const CColor* colour) { return colour ? colour->red[0] : -1; }

struct CPaletteStream {
    int version = 1;
    std::vector<std::pair<std::string, CColor>> colours;
    std::vector<std::pair<std::string, int>> ranges;

    std::vector<unsigned char> bytes() const
    {
        CMemoryWriteBuffer out;
        EXPECT_EQ(out.writeInt32(version), 0u);
        EXPECT_EQ(out.writeInt32(int(colours.size())), 0u);
        for (const auto& [name, colour] : colours) {
            EXPECT_EQ(out.writeString(CString(name.c_str())), 0u);
            EXPECT_EQ(colour.writeToStream(out), 0u);
        }
        EXPECT_EQ(out.writeInt32(int(ranges.size())), 0u);
        for (const auto& [name, count] : ranges) {
            EXPECT_EQ(out.writeString(CString(name.c_str())), 0u);
            EXPECT_EQ(out.writeInt32(count), 0u);
        }
        CBuffer<unsigned char> content;
        out.assignToBuffer(content, false);
        return std::vector<unsigned char>(content.getData(), content.getData() + content.getSize());
    }
};

// The range "Alarm" of 32 members tagged 100 + index, a colour "Default"
// tagged 7 and "Disabled" and "DisabledText" tagged 8 and 9.
inline CPaletteStream alarmPalette()
{
    CPaletteStream stream;
    stream.colours.push_back({"Default", taggedColour(7)});
    stream.colours.push_back({"Disabled", taggedColour(8)});
    stream.colours.push_back({"DisabledText", taggedColour(9)});
    for (int i = 0; i < 32; ++i)
        stream.colours.push_back({"Alarm|" + std::to_string(i), taggedColour(uint8_t(100 + i))});
    stream.ranges.push_back({"Alarm", 32});
    return stream;
}

} // namespace tul::test
