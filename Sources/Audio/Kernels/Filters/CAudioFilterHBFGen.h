#pragma once

#include "Audio/Kernels/Filters/CAudioFilterGen.h"
#include "Core/CBuffer.h"

namespace tul {

// "audio:fltgen-hbf": a half-band filter or a chain of six all-pass
// sections, described by the coefficient lists "a" and "b" (comma-separated
// numbers) and "type":
//   0  half-band low-pass of unit pass-band gain, "a" feeding branch A and
//      "b" branch B, 1 to 8 coefficients per list, as many in each;
//   1  six first-order all-pass sections with the coefficients a then b;
//   2  the half-band filter of type 0 with a pass-band gain of 2.
// Attributes are read once, in init.
class CAudioFilterHBFGen : public CAudioFilterGen {
public:
    // The most coefficients per list of a half-band family.
    static constexpr int MaxHalfBandCoeffs = 8;

    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long init() override;
    // Ignores the sample rate and the parameters: one item whose lists are
    // padded with zeros to what its family's kernels read.
    void generate(CAudioFilterStack& stack, double sampleRate, const double* params,
                  int paramCount) const override;

    int getType() const { return type; }
    const CBuffer<double, 32>& getA() const { return a; }
    const CBuffer<double, 32>& getB() const { return b; }

private:
    void readCoefficients(const char* attrName, CBuffer<double, 32>& coeffs);

    int type = 0;
    CBuffer<double, 32> a;
    CBuffer<double, 32> b;
};

} // namespace tul
