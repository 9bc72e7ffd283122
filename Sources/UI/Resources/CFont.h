#pragma once

#include "UI/Resources/CImageSet.h"

#include <cstdint>

namespace tul {

// One bitmap font face: an image set whose image i is the glyph of
// character code i (one coverage-mask layer, placed relative to the pen on
// the baseline, with its advance), and three vertical metrics in pixels at
// scale 1.
//
// Resource format (".fnt"), little-endian i32, nothing between the fields:
//   version (1; any other loads nothing and is no error)
//   the glyphs as an image set (CImageSet), with its own version
//   ascent, descent, cap gap
// An inner image-set version other than 1 leaves the glyphs empty after its
// version field, and the metrics follow right behind it.
class CFont : public CImageSet {
public:
    // The data-set identifier: "font" in memory order.
    static constexpr uint32_t DataSetId = 0x746E6F66;

    // A failure leaves whatever was read; the metrics keep their values up
    // to the first one that fails.
    [[nodiscard]] unsigned long loadSetFromStream(CInputStream* in) override;
    [[nodiscard]] unsigned long storeSetToStream(COutputStream* out) override;
    uint32_t getDataSetId() override { return DataSetId; }

    // Sets the three metrics (for writing a face).
    void setMetrics(int ascentValue, int descentValue, int capGapValue)
    {
        ascent = ascentValue;
        descent = descentValue;
        capGap = capGapValue;
    }

    // From the baseline to the top of the line.
    int getAscent() const { return ascent; }
    // From the baseline to the bottom of the line.
    int getDescent() const { return descent; }
    // From the top of the line to the top of the capitals.
    int getCapGap() const { return capGap; }

private:
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t capGap = 0;
};

} // namespace tul
