#pragma once

#include "Core/CCheckedObject.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CRectangle.h"

#include <cstdint>

namespace tul {

class CBrush;
class CImageLayer;
class CLineDrawer;
class CWaveform;

// An opacity already scaled to a weight (opacity × 255, × 65536, …) as the
// nearest integer from 0 to maxWeight: a product above the range draws at
// full weight instead of wrapping, a negative one or NaN at none.
int clampedWeight(double scaled, int maxWeight);

// The software bitmap of the editor. Rows run top to bottom, row y at
// pixels + y × stride, stride = width × 4; each pixel is 4 bytes: a filler
// byte without meaning, then red, green and blue (a 32-bit pixel with the
// first byte skipped, components big-endian). Solid and blended drawing
// writes bytes 1 to 3 only; copies, blends between bitmaps, the inversion
// and the fade treat all four bytes alike.
//
// Nothing clips: every area and line end point must lie inside the bitmap
// (and source areas inside the source); callers clip first.
//
// Opacities (0 to 1) become integer weights, clamped to their range: 8-bit
// (× 255) for solid fills, 16-bit (× 65536, half-unit offset) for blends
// between bitmaps, 23-bit for blended lines. A colour's own opacity is
// multiplied in first.
//
// Main thread only; nothing locks.
class CLinearBitmap : public CCheckedObject {
public:
    // The largest weight of a blended line: alpha is 23-bit fixed point.
    static constexpr int MaxLineAlpha = (1 << 23) - 1;

    CLinearBitmap() = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    virtual ~CLinearBitmap();

    // A new size: the same size keeps the pixels; any other discards them
    // and allocates width × 4 × height uninitialised bytes; a zero (or
    // negative) dimension empties the bitmap. Always 0 here.
    [[nodiscard]] virtual unsigned long resize(int width, int height);

    // This bitmap takes the source's size (through resize) and all its
    // pixels; after a failed resize nothing is copied. Copies and blends
    // from the bitmap itself change nothing.
    void copyFrom(const CLinearBitmap& source);
    // The same resize, then only the pixels of the area, to the same place.
    void copyFromArea(const CLinearBitmap& source, const CRectangleInt& area);
    // Blends the source over this bitmap, every byte d towards its source
    // byte s with the weight f = opacity × 65536:
    // d = (d × 65536 + (s − d) × f + 32768) >> 16. A source of another size
    // changes nothing.
    void mergeFrom(const CLinearBitmap& source, double opacity);
    void mergeFromArea(const CLinearBitmap& source, double opacity, const CRectangleInt& area);
    // Every byte above 150 loses 4, from 81 to 150 loses 70, the rest stay.
    void fadeOut();

    // Fills the area with one shade of the colour at the weight
    // a = 255 × colour opacity × opacity: a = 0 draws nothing, a = 255
    // writes the ramp bytes, otherwise d = ((c − d) × a + d × 256) >> 8.
    // Const: it changes the pixels, not the bitmap.
    void drawFilledRect(const CRectangleInt& area, const CColor* colour, int shade, double opacity) const;
    // Exclusive or of bytes 0 to 3 of every pixel of the area with the
    // masks; the opacity has no effect.
    void drawInvertedRect(const CRectangleInt& area, unsigned char mask0, unsigned char mask1, unsigned char mask2,
                          unsigned char mask3, double opacity) const;
    // One-pixel lines, an integer Bresenham walk from (x1, y1) towards
    // (x2, y2) along the longer axis (a diagonal along y). The end point is
    // plotted only when its major coordinate lies on the bitmap's edge, so
    // that joined segments plot shared vertices once. The opaque form sets
    // the low 8 bits of r, g, b; the blended one moves each byte towards
    // them by alpha / 2^23 (alpha clamped to 0..MaxLineAlpha).
    void drawLineFast(int x1, int y1, int x2, int y2, int r, int g, int b);
    void drawLineFast(int x1, int y1, int x2, int y2, int r, int g, int b, int alpha);

    // Draws the layer's current data with its stored rectangle at
    // (x + layer x, y + layer y), only inside clip (which must lie inside the
    // bitmap), tinted by the colour (its opacity always, its ramps for the
    // coverage and shade formats: entry 255, or the pixel's shade) and
    // weighted by A = opacity × colour opacity × 32768, truncated and at most
    // 32768. From A = 32640 on (within 1/256 of 1) opaque pixels are copied
    // and translucent ones blended by their coverage alone; below, both are
    // weighted by A. Only bytes 1 to 3 change; a layer without data or of
    // another format draws nothing.
    void drawImageLayer(const CImageLayer* layer, int x, int y, const CRectangleInt& clip, const CColor* colour,
                        double opacity) const;

    // Draws the poly-line through count points, each shifted by (x, y),
    // with the brush's footprints (CLineDrawer), only inside clip (which
    // must lie inside the bitmap), in the colour's shade, weighted by
    // opacity × colour opacity. The first call creates the bitmap's line
    // drawer, which later calls reuse; a segment with a non-finite
    // coordinate is skipped.
    void drawPolyLine(const CPoint* points, int count, int x, int y, const CBrush* brush, const CRectangleInt& clip,
                      const CColor* colour, int shade, double opacity);
    // A one-pixel poly-line: each segment shifted by (x, y), clipped to clip
    // and drawn with drawLineFast from its floored end points, so shared
    // vertices are drawn once. A shade outside 0 to 255 draws white; an
    // opacity that gives alpha >= 2^23 draws opaque. A segment with a
    // non-finite coordinate is skipped.
    void drawPolyLineFast(const CPoint* points, int count, int x, int y, const CRectangleInt& clip,
                          const CColor* colour, int shade, double opacity);
    // Draws a level history in rect (caller's coordinates, the bitmap's
    // pixels offset from them by (dx, dy)), only inside clip, with time at
    // rect's right edge. Bars: one column per pixel spanning the upper and
    // lower ends of that column's slice of time around rect's centre line,
    // in the colour's shade (256 or more: white) at alpha = opacity ×
    // colour opacity × 65536, opaque at 65536 and otherwise each byte
    // p → (p × 65536 + 32768 + (c − p) × alpha) >> 16. Otherwise the
    // waveform's poly-line with the brush (drawPolyLine). With a grid
    // colour, opaque vertical lines every half time unit back from the
    // newest reading go under either. Nothing for rect under a pixel wide,
    // or for a waveform whose span is not usable.
    void drawWaveform(const CRectangle& rect, CWaveform& waveform, int dx, int dy, const CRectangleInt& clip,
                      const CColor* colour, int shade, double opacity, const CColor* gridColour, int gridShade,
                      bool bars, double time, const CBrush* brush);
    // Null until the first drawPolyLine.
    const CLineDrawer* getLineDrawer() const { return lineDrawer; }

    uint8_t* getPixels() const { return pixels; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return stride; }
    uint8_t* pixelAt(int x, int y) const { return pixels + y * stride + x * 4; }

protected:
    // Frees the pixels and leaves the bitmap empty.
    void freePixels();
    // Allocates uninitialised pixels for a non-empty size and sets the size
    // and stride.
    void allocatePixels(int newWidth, int newHeight);

private:
    // Resizes to the source when the sizes differ; false when that failed
    // or the source is this bitmap, and nothing is to be copied.
    bool takeSizeOf(const CLinearBitmap& source);
    template <typename Plot>
    void walkLine(int x1, int y1, int x2, int y2, Plot plot);

    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    CLineDrawer* lineDrawer = nullptr;
};

} // namespace tul
