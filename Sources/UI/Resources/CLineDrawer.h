#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CRectangle.h"

#include <cstdint>

namespace tul {

class CBrush;
class CLinearBitmap;

// Stamps a brush's footprints along poly-lines into an 8-bit coverage
// buffer, overlapping stamps combined by maximum, and composes the covered
// pixels onto a bitmap in one colour. Owned by its bitmap
// (CLinearBitmap::drawPolyLine), which creates it at the first poly-line and
// resizes it when its size crosses a power of two.
//
// Coverage buffer: padded height + 16 rows of row stride = padded width + 24
// bytes, the padded sizes the smallest powers of two above the bitmap's.
// A row is a header of two i32, first and end (first = −1: empty), then
// padded width + 16 coverage bytes, valid exactly for columns first to
// end − 1. Coverage coordinates are bitmap coordinates plus 8, so stamps
// limited to the clip plus 16 − W stay inside the buffer for any clip inside
// the bitmap and any side W from 1 to 16 (CBrush refuses others).
//
// Stamp positions are fixed point with 22 fractional bits, in 64 bits so
// that bitmaps wider than 511 pixels draw too. Every stamp is clamped to the
// stamp limits, because the rounded steps of a long run of stamps drift
// (up to half a unit each) past the end point that the clip left inside.
// A line width whose stamp spacing (width / 3) is below one unit cannot
// place two stamps apart and draws as a width of 0 does: each segment's end
// stamp only.
//
// Main thread only; nothing locks.
class CLineDrawer : public CCheckedObject {
public:
    static constexpr int PositionBits = 22;

    CLineDrawer() = default;
    CLineDrawer(const CLineDrawer&) = delete;
    CLineDrawer& operator=(const CLineDrawer&) = delete;

    // Sizes the drawer for a bitmap; the buffer is replaced (its coverage
    // dropped) only when a padded size changes.
    void setBitmapSize(int width, int height);

    // Marks every row empty, then stamps the segments between consecutive
    // points (shifted by x, y) with the brush, restricted to the clip
    // (which must lie inside the bitmap). A segment with a non-finite
    // coordinate is skipped.
    void drawPolyLine(const CPoint* points, int count, double x, double y, const CBrush* brush,
                      const CRectangleInt& clip);
    // count stamps, the first at (x, y), each next (dx, dy) further, in
    // units of 2^−22 pixel of coverage coordinates, each clamped to the stamp
    // limits of the poly-line being drawn.
    void drawLine(int64_t x, int64_t y, int64_t dx, int64_t dy, int count);
    // Moves every covered pixel of the clip towards the colour's shade by
    // its coverage times the opacity.
    void putToLinearBitmap(CLinearBitmap& bitmap, const CRectangleInt& clip, const CColor* colour, int shade,
                           double opacity) const;

    int getRowStride() const { return rowStride; }
    int getPaddedWidth() const { return paddedWidth; }
    int getPaddedHeight() const { return paddedHeight; }
    int getWidthBits() const { return widthBits; }
    int getHeightBits() const { return heightBits; }
    int getBufferSize() const { return coverage.getSize(); }
    // The coverage bytes of a row (coverage coordinates) and its span.
    const uint8_t* getCoverageRow(int row) const { return coverage.getData() + size_t(row) * rowStride + 8; }
    int getRowFirst(int row) const;
    int getRowEnd(int row) const;

private:
    int32_t* rowHeader(int row) { return reinterpret_cast<int32_t*>(coverage.getData() + size_t(row) * rowStride); }
    void stampRow(int row, int x, const uint8_t* bytes);

    double stampMinX = 0;
    double stampMinY = 0;
    double stampMaxX = 0;
    double stampMaxY = 0;
    // The stamp limits in position units.
    int64_t stampUnitMinX = 0;
    int64_t stampUnitMinY = 0;
    int64_t stampUnitMaxX = 0;
    int64_t stampUnitMaxY = 0;
    const uint8_t* footprints = nullptr;
    double stampSpacing = 0;
    int side = 0;
    int footprintSize = 0;
    int subPixelBits = 0;
    int phaseMask = 0;
    int phaseShift = 0;
    int widthBits = 0;
    int paddedWidth = 0;
    int heightBits = 0;
    int paddedHeight = 0;
    CBuffer<uint8_t> coverage;
    int rowStride = 0;
};

// Clips the segment to the rectangle [minX, maxX] × [minY, maxY]
// (Cohen–Sutherland, moving an end point to the first edge it violates in
// the order left, right, top, bottom); false when nothing of it is inside.
// A non-finite coordinate counts as outside.
bool clipSegment(double& x1, double& y1, double& x2, double& y2, double minX, double minY, double maxX,
                 double maxY);

} // namespace tul
