// Colours: the ramps that assign builds, the colour-space conversions and the
// 776-byte stream form.

#include "UI/Resources/CColor.h"

#include "../../Core/ErrorTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// One row of the ramp table below: base goes to assign as red, green and blue, and expected is
// what the three ramps hold at index shade, which must stay within 0 to 255.
struct CRampCase {
    std::array<int, 3> base;
    double curve;
    int shade;
    std::array<int, 3> expected;
};

// Ramps as the graphics data of the product have them: a curve of 0.5 is
// linear in lightness; shade 0 of red is not black, because the base
// colour's chroma stays at lightness 0.
TEST(CColor, AssignBuildsTheRampsOfTheBaseColour)
{
    // White shows the linear case best: its lightness is 100, so shade 128 gets 100 × 128 / 255 =
    // 50.2, and the grey of that lightness is 119. The rows for shade 255 give back the base
    // colour itself.
    const CRampCase cases[] = {
        {{255, 0, 0}, 0.5, 0, {91, 0, 0}},       {{255, 0, 0}, 0.5, 1, {92, 0, 0}},
        {{255, 0, 0}, 0.5, 64, {126, 0, 0}},     {{255, 0, 0}, 0.5, 128, {167, 0, 0}},
        {{255, 0, 0}, 0.5, 192, {210, 0, 0}},    {{255, 0, 0}, 0.5, 254, {254, 0, 0}},
        {{255, 0, 0}, 0.5, 255, {255, 0, 0}},    {{255, 255, 255}, 0.5, 0, {0, 0, 0}},
        {{255, 255, 255}, 0.5, 1, {1, 1, 1}},    {{255, 255, 255}, 0.5, 64, {60, 60, 60}},
        {{255, 255, 255}, 0.5, 128, {119, 119, 119}}, {{255, 255, 255}, 0.5, 192, {185, 185, 185}},
        {{128, 128, 128}, 0.5, 128, {64, 64, 64}}, {{128, 128, 128}, 0.5, 255, {128, 128, 128}},
        // curve 1: exponent 0, every shade the base colour, 0^0 included.
        {{255, 0, 0}, 1.0, 0, {255, 0, 0}},      {{255, 0, 0}, 1.0, 128, {255, 0, 0}},
        // curve 0.25: exponent 2.25.
        {{255, 0, 0}, 0.25, 64, {96, 0, 0}},     {{255, 0, 0}, 0.25, 128, {120, 0, 0}},
        {{255, 0, 0}, 0.25, 192, {171, 0, 0}},   {{255, 0, 0}, 0.25, 255, {255, 0, 0}},
    };
    for (const CRampCase& c : cases) {
        CColor colour;
        // The last two arguments are the opacity and the lightness offset; 1.0 and 0.0 leave the
        // ramp to the base colour and the curve alone.
        colour.assign(c.base[0], c.base[1], c.base[2], c.curve, 1.0, 0.0);
        EXPECT_EQ((std::array<int, 3>{colour.red[c.shade], colour.green[c.shade], colour.blue[c.shade]}), c.expected)
            << c.base[0] << "," << c.base[1] << "," << c.base[2] << " curve " << c.curve << " shade " << c.shade;
    }
}

TEST(CColor, AssignStoresTheOpacityAndClampsLightnessBeyondTheRange)
{
    CColor colour;
    // Red has a lightness of about 53.2, so the offset of 80 takes the bright end of the ramp past
    // 100.
    colour.assign(255, 0, 0, 0.5, 0.25, 80.0);
    EXPECT_EQ(colour.opacity, 0.25);
    EXPECT_EQ(colour.red[255], 255); // lightness above 100 saturates
    CColor plain;
    plain.assign(255, 0, 0, 0.5, 1.0, 0.0);
    colour.assign(255, 0, 0, 0.5, 1.0, -20.0);
    EXPECT_EQ(colour.red[0], plain.red[0]); // lightness 0 × (0/255) either way
    // The comparison allows equality because entries are rounded to whole bytes, so neighbouring
    // dark shades can coincide. The two strict checks after the loop make sure that the offset had
    // an effect at all.
    for (int shade = 1; shade < 256; ++shade)
        ASSERT_LE(colour.red[shade], plain.red[shade]) << shade; // a negative offset darkens
    EXPECT_LT(colour.red[128], plain.red[128]);
    EXPECT_LT(colour.red[255], plain.red[255]);
}

TEST(CColor, ConvertsRGBToLabAndBack)
{
    CColor::CColorLab lab{};
    CColor::convertRGBtoLAB({255, 0, 0}, lab);
    // The tolerance of half a unit in the fourth decimal holds the result to the digits written
    // here.
    EXPECT_NEAR(lab.l, 53.2329, 0.00005);
    EXPECT_NEAR(lab.a, 80.1093, 0.00005);
    EXPECT_NEAR(lab.b, 67.2201, 0.00005);

    CColor::convertRGBtoLAB({255, 255, 255}, lab);
    EXPECT_NEAR(lab.l, 100.0, 0.01);
    EXPECT_NEAR(lab.a, 0.0, 0.02);
    EXPECT_NEAR(lab.b, 0.0, 0.02);

    CColor::CColorRGB rgb{};
    CColor::convertRGBtoLAB({40, 120, 200}, lab);
    CColor::convertLABtoRGB(lab, rgb);
    // The two white points differ slightly, so the round trip is close, not
    // exact.
    EXPECT_NEAR(rgb.r, 40, 0.1);
    EXPECT_NEAR(rgb.g, 120, 0.1);
    EXPECT_NEAR(rgb.b, 200, 0.1);
}

// Copies the written bytes out, so the result stays valid after the local CBuffer is gone.
std::vector<unsigned char> bytesOf(CMemoryWriteBuffer& buffer)
{
    CBuffer<unsigned char> content;
    buffer.assignToBuffer(content, false);
    return std::vector<unsigned char>(content.getData(), content.getData() + content.getSize());
}

// The form is the opacity as an 8-byte double, then 256 bytes each of red, green and blue,
// starting at 8, 264 and 520: 8 + 3 × 256 = 776.
TEST(CColor, StreamFormRoundTripsByteForByte)
{
    CColor colour;
    colour.assign(30, 140, 220, 0.3, 0.75, 5.0);
    CMemoryWriteBuffer out;
    ASSERT_EQ(colour.writeToStream(out), 0u);
    const std::vector<unsigned char> bytes = bytesOf(out);
    ASSERT_EQ(bytes.size(), 776u);
    double opacity = 0;
    std::memcpy(&opacity, bytes.data(), 8);
    EXPECT_EQ(opacity, 0.75);
    EXPECT_EQ(bytes[8 + 255], colour.red[255]);
    EXPECT_EQ(bytes[264 + 7], colour.green[7]);
    EXPECT_EQ(bytes[520 + 100], colour.blue[100]);

    CColor back;
    CMemoryReader in(bytes.data(), int(bytes.size()));
    ASSERT_EQ(back.readFromStream(in), 0u);
    // Comparing the raw objects covers every ramp entry, not just the three sampled above. It
    // relies on CColor being plain data: a pointer member or padding bytes could make equal
    // colours differ here.
    EXPECT_EQ(std::memcmp(&back, &colour, sizeof(CColor)), 0);
}

TEST(CColor, ShortStreamFailsWithThePrematureEndAndTheColoursLine)
{
    // One byte less than the full form, so the cut falls on the last blue entry.
    std::vector<unsigned char> bytes(775, 7);
    CMemoryReader in(bytes.data(), int(bytes.size()));
    CColor colour;
    const std::vector<std::string> lines = takeErrorLines(colour.readFromStream(in));
    // The cause comes first and the place in CColor last; two lines at least keep the checks below
    // from looking at the same line.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back().rfind("UI/Resources/CColor(", 0), 0u) << lines.back();
}

} // namespace
} // namespace tul::test
