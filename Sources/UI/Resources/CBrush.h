#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace tul {

class CImageScaler;

// A precomputed anti-aliased line footprint: for each of 2^s × 2^s sub-pixel
// positions of a stamp a W × W square of coverage bytes (0 none, 255 full),
// which CLineDrawer stamps along a poly-line. Footprint (fy × 2^s + fx), for
// a pen centre fx/2^s pixel right and fy/2^s pixel down, starts at byte
// (fy × 2^s + fx) × W × W; each runs row by row from the top.
//
// Stream record (little-endian): line width (double), sub-pixel bits s
// (i32), scale count n (i32; below 1 the record ends), n scales (doubles),
// then per scale: side W (i32), radius (double), data length L (i32) and L
// bytes of footprints.
//
// Loading keeps the scale nearest LocalSettings.uiScale (the earlier on a
// tie). The kept footprints are borrowed from a stream that exposes its
// memory (the embedded resources, which live as long as the process), else
// copied. The drawer stamps into a 16-pixel margin and reads footprints
// without checks, so a kept scale must have 1 <= W <= 16, 0 <= s <= 8 and
// L = W² × 4^s; any other is refused with InvalidBrush.
//
// Main thread only; no lock.
class CBrush : public CCheckedObject {
public:
    // The largest side the line drawer's 16-pixel margin takes.
    static constexpr int MaxSide = 16;
    static constexpr int MaxSubPixelBits = 8;

    // One compiled scale.
    struct CScaledData {
        CBuffer<uint8_t> footprints;
        int32_t side = 0;
        double radius = 0;
    };

    CBrush() = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    // Reads one record; a failure leaves the brush without footprints.
    [[nodiscard]] unsigned long readFromStream(CInputStream* in);
    // Writes one record from the compiled scales (a brush that was only read
    // writes a scale count of 0).
    [[nodiscard]] unsigned long writeToStream(COutputStream* out) const;
    // Releases the footprint buffer and zeroes side, radius, line width and
    // sub-pixel bits; the footprint pointer and the compiled scales stay.
    void reset();

    // Renders the brush as discs of diameter scale × lineWidth at every
    // sub-pixel position, supersampled oversampling times per axis and
    // reduced with the scaler, into the compiled scales 0.8, 1.0 and 1.25.
    // The loaded footprints do not change.
    void compile(CImageScaler* scaler, double lineWidth, int oversampling, int subPixelBits);

    // The footprints of the loaded scale (borrowed if any, else owned); null
    // without footprints.
    const uint8_t* getFootprints() const { return footprintPointer ? footprintPointer : footprintBuffer.getData(); }
    bool isBorrowed() const { return footprintPointer != nullptr; }
    int getSide() const { return side; }
    double getRadius() const { return radius; }
    double getLineWidth() const { return lineWidth; }
    int getSubPixelBits() const { return subPixelBits; }
    const CMap<double, CScaledData>& getCompiledScales() const { return compiledScales; }

private:
    [[nodiscard]] unsigned long readScaleRecord(CInputStream& in, bool keep);

    CBuffer<uint8_t> footprintBuffer;
    const uint8_t* footprintPointer = nullptr;
    int32_t side = 0;
    double radius = 0;
    CMap<double, CScaledData> compiledScales;
    double lineWidth = 0;
    int32_t subPixelBits = 0;
};

} // namespace tul
