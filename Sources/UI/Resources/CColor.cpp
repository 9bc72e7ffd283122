/*
 * Converts colours between gamma-encoded RGB, XYZ and Lab, and uses that to build a colour's
 * 256-step ramps. The two composite conversions go through XYZ, so every route is made of the four
 * basic steps. Building a ramp converts the base colour to Lab once, scales only its lightness for
 * each shade, converts back and clamps to bytes. The clamping is left to that last step, so the
 * conversions themselves can return components outside 0 to 255. Streaming moves the opacity
 * first, then the three ramps as one block.
 */
#include "UI/Resources/CColor.h"

#include "Core/CErrorCodeInfo.h"

#include <cmath>

namespace tul {

namespace {

// The constants as the conversions have always used them: reciprocals
// written out as factors, and the two white points (the matrix rows sum to
// X = 95.05, Z = 108.9; the Lab reference is 95.047, 108.883).
constexpr double InverseOf255 = 0.00392156862745098;
constexpr double InverseOf1055 = 0.9478672985781991;
constexpr double InverseOf1292 = 0.07739938080495357;
constexpr double InverseOfWhiteX = 0.010521110608435826;
constexpr double InverseOfWhiteZ = 0.009184170164304804;
constexpr double SixteenOver116 = 0.13793103448275862;
constexpr double InverseOf116 = 0.008620689655172414;
constexpr double InverseOf7787 = 0.1284191601386927;
constexpr double InverseOf24 = 0.4166666666666667;
constexpr double LabEpsilon = 0.008856;

double linearFromGamma(double value)
{
    const double c = value * InverseOf255;
    // Small values take the straight segment, the rest the power curve. An input of 10 gives c =
    // 0.0392, which is below the threshold and becomes about 0.00303; 11 gives 0.0431 and takes
    // the power. 255 comes out as 1.
    return c > 0.04045 ? std::pow((c + 0.055) * InverseOf1055, 2.4) : c * InverseOf1292;
}

// Colours outside the RGB range give negative v here; they take the linear branch, so pow never
// sees a negative base, which would yield NaN. For v = 1 the result is 255 × (1.055 - 0.055) =
// 255.
double gammaFromLinear(double v) { return 255.0 * (v > 0.0031308 ? 1.055 * std::pow(v, InverseOf24) - 0.055 : 12.92 * v); }

// The straight line replaces the cube root near 0, where its slope grows without bound. labF(0) is
// 16/116, which makes the lightness of black 116 × 16/116 - 16 = 0.
double labF(double t) { return t > LabEpsilon ? std::pow(t, 1.0 / 3.0) : 7.787 * t + SixteenOver116; }

double labG(double f)
{
    // Undoes labF. On the cube-root branch the cube is the original t, so comparing the cube with
    // the same epsilon picks the branch that labF took.
    const double cube = f * f * f;
    return cube > LabEpsilon ? cube : (f - SixteenOver116) * InverseOf7787;
}

// A ramp byte from one converted component: scaled to 0..1, anything not
// at least 0 (NaN included) is 0, anything above 1 is 1, then the nearest
// of 0..255.
uint8_t rampByte(double component)
{
    double value = component * InverseOf255;
    if (!(value >= 0))
        value = 0;
    else if (value > 1)
        value = 1;
    return uint8_t(std::lround(255.0 * value));
}

} // namespace

void CColor::convertRGBtoXYZ(const CColorRGB& rgb, CColorXYZ& xyz)
{
    const double r = linearFromGamma(rgb.r);
    const double g = linearFromGamma(rgb.g);
    const double b = linearFromGamma(rgb.b);
    // The factors carry a scale of 100, so white (r = g = b = 1) gives y = 21.26 + 71.52 + 7.22 =
    // 100. convertXYZtoRGB takes this scale out again with its factors of 0.01.
    xyz.x = 41.24 * r + 35.76 * g + 18.05 * b;
    xyz.y = 21.26 * r + 71.52 * g + 7.22 * b;
    xyz.z = 1.93 * r + 11.92 * g + 95.05 * b;
}

void CColor::convertXYZtoLAB(const CColorXYZ& xyz, CColorLab& lab)
{
    const double fx = labF(xyz.x * InverseOfWhiteX);
    const double fy = labF(xyz.y * 0.01);
    const double fz = labF(xyz.z * InverseOfWhiteZ);
    lab.l = 116.0 * fy - 16.0;
    lab.a = 500.0 * (fx - fy);
    lab.b = 200.0 * (fy - fz);
}

void CColor::convertLABtoXYZ(const CColorLab& lab, CColorXYZ& xyz)
{
    const double fy = (lab.l + 16.0) * InverseOf116;
    // 0.002 and 0.005 are 1/500 and 1/200, undoing the factors of a and b in convertXYZtoLAB. fy
    // must come first, since both other values are offsets from it.
    const double fx = 0.002 * lab.a + fy;
    const double fz = -0.005 * lab.b + fy;
    xyz.x = 95.047 * labG(fx);
    xyz.y = 100.0 * labG(fy);
    xyz.z = 108.883 * labG(fz);
}

void CColor::convertXYZtoRGB(const CColorXYZ& xyz, CColorRGB& rgb)
{
    const double x = xyz.x * 0.01;
    const double y = xyz.y * 0.01;
    const double z = xyz.z * 0.01;
    rgb.r = gammaFromLinear(3.2406 * x - 1.5372 * y - 0.4986 * z);
    rgb.g = gammaFromLinear(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    rgb.b = gammaFromLinear(0.0557 * x - 0.204 * y + 1.057 * z);
}

void CColor::convertRGBtoLAB(const CColorRGB& rgb, CColorLab& lab)
{
    CColorXYZ xyz;
    convertRGBtoXYZ(rgb, xyz);
    convertXYZtoLAB(xyz, lab);
}

void CColor::convertLABtoRGB(const CColorLab& lab, CColorRGB& rgb)
{
    CColorXYZ xyz;
    convertLABtoXYZ(lab, xyz);
    convertXYZtoRGB(xyz, rgb);
}

void CColor::assign(int r, int g, int b, double curve, double opacityValue, double lightnessOffset)
{
    opacity = opacityValue;
    // A curve of 0.5 gives exponent 1, a ramp even in lightness. A curve of 0 gives 4, which holds
    // the lower shades dark: shade 128 gets 0.502^4, about 0.063 of the lightness. A curve of 1
    // gives 0, and as pow(0, 0) is 1, all shades then have the full lightness.
    const double exponent = (2.0 - 2.0 * curve) * (2.0 - 2.0 * curve);
    CColorLab base;
    convertRGBtoLAB(CColorRGB{double(r), double(g), double(b)}, base);
    const double lightness = base.l + lightnessOffset;
    for (int shade = 0; shade < 256; ++shade) {
        CColorRGB rgb;
        convertLABtoRGB(CColorLab{lightness * std::pow(shade * InverseOf255, exponent), base.a, base.b}, rgb);
        red[shade] = rampByte(rgb.r);
        green[shade] = rampByte(rgb.g);
        blue[shade] = rampByte(rgb.b);
    }
}

unsigned long CColor::readFromStream(CInputStream& in)
{
    if (const unsigned long error = in.readDouble(opacity))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in.read(red, 3 * 256))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CColor::writeToStream(COutputStream& out) const
{
    const double opacityCopy = opacity;
    if (const unsigned long error = out.writeDouble(opacityCopy))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out.write(red, 3 * 256))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
