#pragma once

#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstddef>
#include <cstdint>

namespace tul {

// The colour of the editor: a ramp of 256 shades of one hue, from dark
// (shade 0) to the colour itself (shade 255), and an opacity that multiplies
// the opacity of every operation drawing with it. Drawing reads the three
// ramp bytes of a shade and does no colour arithmetic; the ramps are built
// once by assign (or arrive ready-made in palettes).
//
// A plain value: copied byte for byte (776 bytes, the size of its stream
// form), no virtual operations.
struct CColor {
    // One colour in a colour space, three doubles each.
    struct CColorRGB {
        double r, g, b; // 0 to 255, fractions allowed
    };
    struct CColorXYZ {
        double x, y, z; // CIE 1931, the white point at Y = 100
    };
    struct CColorLab {
        double l, a, b; // CIE L*a*b*, L from 0 to 100
    };

    // The size of the stream form: the opacity, then the three ramps.
    static constexpr int StreamBytes = 8 + 3 * 256;

    double opacity;
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];

    // Sets the opacity and builds the ramps from the base colour (r, g, b
    // on 0 to 255): shade i has the Lab lightness of the base colour (plus
    // lightnessOffset) times (i / 255)^e with e = (2 - 2 curve)^2 and the
    // base colour's chroma, clamped to 0..255 per component.
    void assign(int r, int g, int b, double curve, double opacity, double lightnessOffset);

    // The stream form (776 bytes, little-endian): the opacity as an IEEE
    // double in one read, then the red, green and blue ramps in a second. A
    // read that fails after the opacity leaves the new opacity and the old
    // ramps; the caller discards the colour.
    [[nodiscard]] unsigned long readFromStream(CInputStream& in);
    [[nodiscard]] unsigned long writeToStream(COutputStream& out) const;

    // sRGB with the D65 white point, and CIE L*a*b*. They read no member;
    // results are not clamped.
    static void convertRGBtoXYZ(const CColorRGB& rgb, CColorXYZ& xyz);
    static void convertXYZtoLAB(const CColorXYZ& xyz, CColorLab& lab);
    static void convertLABtoXYZ(const CColorLab& lab, CColorXYZ& xyz);
    static void convertXYZtoRGB(const CColorXYZ& xyz, CColorRGB& rgb);
    static void convertRGBtoLAB(const CColorRGB& rgb, CColorLab& lab);
    static void convertLABtoRGB(const CColorLab& lab, CColorRGB& rgb);
};

static_assert(sizeof(CColor) == CColor::StreamBytes, "a colour is copied as its stream form");
// The three ramps are one run of 768 bytes, read and written in one call.
static_assert(offsetof(CColor, green) == offsetof(CColor, red) + 256 &&
              offsetof(CColor, blue) == offsetof(CColor, green) + 256);

} // namespace tul
