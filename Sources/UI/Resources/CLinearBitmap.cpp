/*
 * Draws fills, inversions, lines, run-coded image layers and level histories straight into a block
 * of 4-byte pixels, and copies or blends whole bitmaps. Storage changes go through resize, which
 * frees before it allocates, so pointer, size and stride move together. Blending code turns an
 * opacity into an integer weight, then mixes bytes with shifts. A layer passes from drawImageLayer
 * through visibleExtent and drawLayerRows to a CLayerPainter built for its format; one-pixel lines
 * end in walkLine with a plotting lambda; brushed lines go to a line drawer kept between calls.
 * drawWaveform lays its grid first, then bars or a poly-line on top.
 */
#include "UI/Resources/CLinearBitmap.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLineDrawer.h"
#include "UI/Controls/CWaveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tul {

namespace {

constexpr int SolidWeight = 255;      // solid fills: 8-bit weights
constexpr int BlendWeight = 65536;    // blends between bitmaps: 16-bit
constexpr int BlendHalfUnit = 32768;
constexpr int LineAlphaShift = 23;    // blended lines: 23-bit

// d = (d × 65536 + (s − d) × weight + 32768) >> 16 over count bytes. The
// bitmaps are distinct, so the runs do not overlap.
inline uint8_t blendByte(int d, int s, int weight)
{
    // A weight of 65536 gives exactly s and 0 gives exactly d; the half unit rounds what lies
    // between. With d = 0, s = 255 and weight 32768 the sum is 256 × 32768, which shifts to 128.
    return uint8_t((d * BlendWeight + (s - d) * weight + BlendHalfUnit) >> 16);
}

void blendBytes(uint8_t* __restrict to, const uint8_t* __restrict from, int count, int weight)
{
    for (int i = 0; i < count; ++i)
        to[i] = blendByte(to[i], from[i], weight);
}

// Image layers: 15-bit opacity weights, 8-bit coverage, 23-bit products.
constexpr int LayerWeightShift = 15;
constexpr int LayerFullWeight = 1 << LayerWeightShift;
// From this weight on (within 1/256 of full) a layer is drawn in full mode.
constexpr int LayerFullModeWeight = 32640;
constexpr int CoverageShift = 8;
// The sum of LayerWeightShift and CoverageShift, because a combined weight is the product of both;
// changing one of them means changing this too.
constexpr int CombinedShift = 23;

// One layer's drawing: the colour, the weight and the mode, for one format.
template <int Format>
class CLayerPainter {
public:
    // Holds the colour by reference, so the colour must outlive the painter. The entries at 255
    // are read once here, since the coverage format paints every pixel with the same three values.
    CLayerPainter(const CColor& colour, int weight)
        : colour(colour), weight(weight), fullMode(weight >= LayerFullModeWeight),
          maskValue{colour.red[255], colour.green[255], colour.blue[255]}
    {
    }

    // Walks one row's runs from run: pending pixels skipped, then drawn to
    // dst until left (counting the skipped ones) runs out. The row's runs
    // cover at least left pixels (checked when the layer was read).
    void drawRow(const uint8_t* run, uint8_t* dst, int left, int pending) const
    {
        // Example with pending 5, left 12 and runs of 3, 4 and 10 pixels: the first run is skipped
        // whole (pending 2, left 9), the second loses 2 and draws 2 (left 5), the third draws 5.
        // That makes 7 pixels, which is 12 − 5.
        for (;;) {
            const CImageLayer::CRun header = CImageLayer::readRunHeader(run);
            const int bytes = CImageLayer::pixelBytes(Format, header.runClass);
            int count = header.count;
            if (pending > 0) {
                // A run that ends exactly at the skip boundary is consumed here too, so the code
                // below is reached with at least one pixel to draw. dst stays put, because it
                // already points at the first visible pixel.
                if (count <= pending) {
                    run += count * bytes;
                    pending -= count;
                    left -= count;
                    if (left < 1)
                        return;
                    continue;
                }
                run += pending * bytes;
                count -= pending;
                left -= pending;
                pending = 0;
            }
            const int drawn = std::min(left, count);
            if (header.runClass != CImageLayer::TransparentRun)
                drawSpan(dst, run, drawn, header.runClass == CImageLayer::OpaqueRun);
            run += drawn * bytes;
            // The destination advances for transparent runs as well; they leave their pixels
            // untouched but still take up columns.
            dst += drawn * 4;
            left -= drawn;
            if (left < 1)
                return;
        }
    }

private:
    void drawSpan(uint8_t* dst, const uint8_t* src, int count, bool opaque) const
    {
        // The class and the mode are fixed for the span: one loop each.
        if (opaque)
            fullMode ? drawPixels<true, true>(dst, src, count) : drawPixels<true, false>(dst, src, count);
        else
            fullMode ? drawPixels<false, true>(dst, src, count) : drawPixels<false, false>(dst, src, count);
    }

    template <bool Opaque, bool Full>
    void drawPixels(uint8_t* dst, const uint8_t* src, int count) const
    {
        // Format doubles as the byte count of a translucent pixel, whose last byte is its
        // coverage. Opaque runs store no coverage byte, so their pixels are one byte shorter.
        constexpr int bytes = Opaque ? Format - 1 : Format;
        for (int i = 0; i < count; ++i, src += bytes, dst += 4) {
            int value[3];
            valuesOf(src, value);
            if constexpr (Opaque) {
                for (int c = 0; c < 3; ++c) {
                    const int d = dst[c + 1];
                    // Full mode copies the value. Otherwise the byte moves by weight / 32768: from
                    // 100 towards 200 at weight 16384 it becomes (100 × 16384 + 100 × 32768) >> 15
                    // = 150.
                    dst[c + 1] = uint8_t(Full ? value[c]
                                              : ((value[c] - d) * weight + (d << LayerWeightShift)) >> LayerWeightShift);
                }
            } else {
                const int coverage = src[Format - 1];
                // The product stays below 2^23, so the blended sum is at most 255 × 2^23 =
                // 2139095040, just inside a 32-bit int. Wider weights or coverage would overflow
                // it.
                const int combined = coverage * weight;
                for (int c = 0; c < 3; ++c) {
                    const int d = dst[c + 1];
                    dst[c + 1] = uint8_t(Full ? ((value[c] - d) * coverage + (d << CoverageShift)) >> CoverageShift
                                              : ((value[c] - d) * combined + (d << CombinedShift)) >> CombinedShift);
                }
            }
        }
    }

    // Red, green and blue of a pixel.
    void valuesOf(const uint8_t* src, int* value) const
    {
        if constexpr (Format == CImageLayer::CoverageFormat) {
            value[0] = maskValue[0];
            value[1] = maskValue[1];
            value[2] = maskValue[2];
        } else if constexpr (Format == CImageLayer::ShadeFormat) {
            value[0] = colour.red[src[0]];
            value[1] = colour.green[src[0]];
            value[2] = colour.blue[src[0]];
        } else {
            // Stored colour pixels run blue, green, red, while the bitmap holds red first, hence
            // the reversed indices.
            value[0] = src[2];
            value[1] = src[1];
            value[2] = src[0];
        }
    }

    const CColor& colour;
    const int weight;
    const bool fullMode;
    const int maskValue[3];
};

// The columns or rows of a stored extent [origin, origin + size) inside the
// clip's [clipStart, clipStart + clipSize): the first one (skip) and the
// end, both relative to origin; false when none is visible.
bool visibleExtent(long long origin, int size, int clipStart, int clipSize, int& first, int& end)
{
    // Example: origin −10, size 50 and a clip from 0 to 31 give skip 10. The extent passes the
    // clip's end by 8, so the end is 42, and columns 10 to 41 fill the 32 clip pixels. The
    // arithmetic is in 64 bits so that a far-off origin cannot overflow before it is rejected.
    const long long skip = origin < clipStart ? clipStart - origin : 0;
    if (skip >= size)
        return false;
    const long long last = size - std::max(0LL, origin + size - ((long long)clipStart + clipSize));
    if (last < 1 || skip >= last)
        return false;
    // Narrowing is lossless here: both values were just shown to lie between 0 and size.
    first = int(skip);
    end = int(last);
    return true;
}

template <int Format>
void drawLayerRows(const CLinearBitmap& bitmap, const uint8_t* data, long long originX, long long originY,
                   int skip, int endColumn, int top, int endRow, const CLayerPainter<Format>& painter)
{
    for (int row = top; row < endRow; ++row) {
        // After two leading bytes the data holds a table of 32-bit little-endian offsets, one per
        // stored row, counted from the start of the data. An offset of 0 marks a row with nothing
        // to draw.
        const int32_t offset = int32_t(loadUInt32LE(data + 2 + 4 * row));
        if (offset == 0)
            continue;
        uint8_t* dst = bitmap.pixelAt(int(originX + skip), int(originY + row));
        // endColumn is passed as left, not the visible width, because drawRow subtracts the
        // skipped pixels from it itself.
        painter.drawRow(data + offset, dst, endColumn, skip);
    }
}

} // namespace

int clampedWeight(double scaled, int maxWeight)
{
    // Written as a negated comparison so that NaN, which fails every comparison, ends up at 0 as
    // well.
    if (!(scaled > 0))
        return 0;
    // Tested before rounding, so lround never sees a value too large for its result type.
    if (scaled >= maxWeight)
        return maxWeight;
    return int(std::lround(scaled));
}

CLinearBitmap::~CLinearBitmap()
{
    freePixels();
    delete lineDrawer;
}

void CLinearBitmap::freePixels()
{
    freemem(pixels);
    pixels = nullptr;
    // With the size back at zero, a later resize to the former dimensions does not take its
    // same-size exit and allocates again.
    width = height = stride = 0;
}

void CLinearBitmap::allocatePixels(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    // The factors are widened before the multiplication, so the byte count is not limited to the
    // int range.
    pixels = static_cast<uint8_t*>(allocmem(size_t(stride) * size_t(newHeight)));
}

unsigned long CLinearBitmap::resize(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height)
        return 0;
    // Freeing first means the old and new pixels are never held together. It also leaves a size of
    // 0 × 0 when either requested dimension is not positive.
    freePixels();
    if (newWidth > 0 && newHeight > 0)
        allocatePixels(newWidth, newHeight);
    return 0;
}

bool CLinearBitmap::takeSizeOf(const CLinearBitmap& source)
{
    // A copy from itself has nothing to do.
    if (&source == this)
        return false;
    if (width == source.width && height == source.height)
        return true;
    // resize is virtual, so an override may report an error even though the one here returns 0.
    // The error goes to isError and the caller then copies nothing.
    if (const unsigned long error = resize(source.width, source.height)) {
        isError(error);
        return false;
    }
    return true;
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source)
{
    // An empty source leaves this bitmap without pixels, and the second test stops before a null
    // pointer reaches memcpy.
    if (!takeSizeOf(source) || !pixels)
        return;
    if (stride == source.stride) {
        std::memcpy(pixels, source.pixels, size_t(width) * size_t(height) * 4);
        return;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + y * stride, source.pixels + y * source.stride, size_t(width) * 4);
}

void CLinearBitmap::copyFromArea(const CLinearBitmap& source, const CRectangleInt& area)
{
    // The size is taken over even when the area is empty. The width test also keeps a negative
    // width from turning into a huge size_t; a height of zero or less just ends the loop at once.
    // If the size changed, pixels outside the area stay uninitialised.
    if (!takeSizeOf(source) || area.width <= 0)
        return;
    for (int y = area.y; y < area.y + area.height; ++y)
        std::memcpy(pixelAt(area.x, y), source.pixelAt(area.x, y), size_t(area.width) * 4);
}

void CLinearBitmap::mergeFrom(const CLinearBitmap& source, double opacity)
{
    mergeFromArea(source, opacity, CRectangleInt{0, 0, width, height});
}

void CLinearBitmap::mergeFromArea(const CLinearBitmap& source, double opacity, const CRectangleInt& area)
{
    // A bitmap blended over itself stays as it is.
    if (source.width != width || source.height != height || area.width <= 0 || area.height <= 0 || &source == this)
        return;
    const int weight = clampedWeight(opacity * BlendWeight, BlendWeight);
    // Whole rows lie back to back (both strides are width × 4): one run.
    if (area.x == 0 && area.width == width) {
        // The byte count includes every row, so a full-width blend runs as a single loop; it
        // relies on both bitmaps having no padding between rows.
        blendBytes(pixelAt(0, area.y), source.pixelAt(0, area.y), area.height * stride, weight);
        return;
    }
    for (int y = area.y; y < area.y + area.height; ++y)
        blendBytes(pixelAt(area.x, y), source.pixelAt(area.x, y), area.width * 4, weight);
}

// Repeated calls settle rather than reach black: a byte of 255 drops by 4 per call to 151, then to
// 147, then to 77, where it stays because nothing at 80 or below changes.
void CLinearBitmap::fadeOut()
{
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + y * stride;
        for (int i = 0; i < width * 4; ++i) {
            if (row[i] > 150)
                row[i] -= 4;
            else if (row[i] > 80)
                row[i] -= 70;
        }
    }
}

void CLinearBitmap::drawFilledRect(const CRectangleInt& area, const CColor* colour, int shade,
                                   double opacity) const
{
    const int weight = clampedWeight(SolidWeight * colour->opacity * opacity, SolidWeight);
    // The width test is needed for more than speed: the pixel loops run until p equals end, which
    // a negative width would put behind the start.
    if (weight == 0 || area.width <= 0)
        return;
    // The shade indexes the ramps directly, so it must lie between 0 and 255 here, unlike in the
    // poly-line and waveform code that falls back to white.
    const int r = colour->red[shade];
    const int g = colour->green[shade];
    const int b = colour->blue[shade];
    for (int y = area.y; y < area.y + area.height; ++y) {
        uint8_t* p = pixelAt(area.x, y);
        uint8_t* const end = p + area.width * 4;
        // Full weight is a separate case because the blend divides by 256, not 255: white over 0
        // would give 255 × 255 >> 8 = 254.
        if (weight == SolidWeight) {
            for (; p != end; p += 4) {
                p[1] = uint8_t(r);
                p[2] = uint8_t(g);
                p[3] = uint8_t(b);
            }
            continue;
        }
        for (; p != end; p += 4) {
            // Moves the byte by weight / 256 of the difference: 100 towards 200 at weight 128
            // gives (100 × 128 + 100 × 256) >> 8 = 150.
            p[1] = uint8_t(((r - p[1]) * weight + p[1] * 256) >> 8);
            p[2] = uint8_t(((g - p[2]) * weight + p[2] * 256) >> 8);
            p[3] = uint8_t(((b - p[3]) * weight + p[3] * 256) >> 8);
        }
    }
}

void CLinearBitmap::drawInvertedRect(const CRectangleInt& area, unsigned char mask0, unsigned char mask1,
                                     unsigned char mask2, unsigned char mask3, double /*opacity*/) const
{
    if (area.width <= 0)
        return;
    // Applying the same masks to the same area a second time restores the pixels, so a caller can
    // undo an inversion by repeating it.
    for (int y = area.y; y < area.y + area.height; ++y) {
        uint8_t* p = pixelAt(area.x, y);
        for (uint8_t* const end = p + area.width * 4; p != end; p += 4) {
            p[0] ^= mask0;
            p[1] ^= mask1;
            p[2] ^= mask2;
            p[3] ^= mask3;
        }
    }
}

void CLinearBitmap::drawImageLayer(const CImageLayer* layer, int x, int y, const CRectangleInt& clip,
                                  const CColor* colour, double opacity) const
{
    if (clip.width <= 0 || clip.height <= 0 || layer->getDataSize() == 0)
        return;
    const long long originX = (long long)x + layer->getX();
    const long long originY = (long long)y + layer->getY();
    int skip = 0;
    int endColumn = 0;
    int top = 0;
    int endRow = 0;
    if (!visibleExtent(originX, layer->getWidth(), clip.x, clip.width, skip, endColumn) ||
        !visibleExtent(originY, layer->getHeight(), clip.y, clip.height, top, endRow))
        return;
    // Truncated, not rounded; a product above 1 draws at full weight.
    const double product = opacity * colour->opacity * double(LayerFullWeight);
    // The negated test sends NaN and negative products to 0. A weight of 0 still walks the runs,
    // but each blend then returns the byte it started from.
    const int weight = !(product > 0) ? 0 : product >= LayerFullWeight ? LayerFullWeight : int(product);
    const uint8_t* data = layer->getData();
    // The format is resolved once per layer, so the per-pixel loops are compiled for it and carry
    // no format test.
    switch (layer->getFormat()) {
    case CImageLayer::CoverageFormat:
        drawLayerRows(*this, data, originX, originY, skip, endColumn, top, endRow,
                      CLayerPainter<CImageLayer::CoverageFormat>(*colour, weight));
        break;
    case CImageLayer::ShadeFormat:
        drawLayerRows(*this, data, originX, originY, skip, endColumn, top, endRow,
                      CLayerPainter<CImageLayer::ShadeFormat>(*colour, weight));
        break;
    case CImageLayer::ColorFormat:
        drawLayerRows(*this, data, originX, originY, skip, endColumn, top, endRow,
                      CLayerPainter<CImageLayer::ColorFormat>(*colour, weight));
        break;
    default:
        break; // another format draws nothing
    }
}

template <typename Plot>
void CLinearBitmap::walkLine(int x1, int y1, int x2, int y2, Plot plot)
{
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int stepX = dx < 0 ? -1 : 1;
    const int stepY = dy < 0 ? -1 : 1;
    plot(x1, y1);
    const bool alongY = std::abs(dy) >= std::abs(dx);
    const int major = alongY ? std::abs(dy) : std::abs(dx);
    const int minor = alongY ? std::abs(dx) : std::abs(dy);
    // The end point is plotted only on the bitmap's edge along the major
    // axis; elsewhere the walk stops one step before it.
    const bool endOnEdge = alongY ? (y2 == 0 || y2 == height - 1) : (x2 == 0 || x2 == width - 1);
    // A line of zero length gives 0 or −1 steps, so just the starting pixel is plotted.
    const int steps = endOnEdge ? major : major - 1;
    int x = x1;
    int y = y1;
    // The sign of err tells when the minor axis is due a step. From (0, 0) to (4, 2) it starts at
    // 0, so the walk plots (0, 0), (1, 1), (2, 1) and (3, 2); the end (4, 2) follows only if x = 4
    // is the bitmap's last column.
    int err = 2 * minor - major;
    for (int i = 0; i < steps; ++i) {
        if (err >= 0) {
            if (alongY)
                x += stepX;
            else
                y += stepY;
            err -= 2 * major;
        }
        if (alongY)
            y += stepY;
        else
            x += stepX;
        plot(x, y);
        err += 2 * minor;
    }
}

void CLinearBitmap::drawLineFast(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    walkLine(x1, y1, x2, y2, [&](int x, int y) {
        uint8_t* p = pixelAt(x, y);
        p[1] = uint8_t(r);
        p[2] = uint8_t(g);
        p[3] = uint8_t(b);
    });
}

void CLinearBitmap::drawLineFast(int x1, int y1, int x2, int y2, int r, int g, int b, int alpha)
{
    const int64_t weight = alpha < 0 ? 0 : alpha > MaxLineAlpha ? MaxLineAlpha : alpha;
    // Weight is captured as 64-bit, which makes the whole sum 64-bit. The colour is masked to its
    // low byte so both blended operands stay within 0 to 255.
    const auto blend = [weight](uint8_t& d, int c) {
        d = uint8_t(((int64_t(c & 0xFF) - d) * weight + (int64_t(d) << LineAlphaShift)) >> LineAlphaShift);
    };
    walkLine(x1, y1, x2, y2, [&](int x, int y) {
        uint8_t* p = pixelAt(x, y);
        blend(p[1], r);
        blend(p[2], g);
        blend(p[3], b);
    });
}

void CLinearBitmap::drawPolyLine(const CPoint* points, int count, int x, int y, const CBrush* brush,
                                 const CRectangleInt& clip, const CColor* colour, int shade, double opacity)
{
    if (!lineDrawer)
        lineDrawer = new CLineDrawer;
    // Repeated on each call because the bitmap may have been resized since the last one. It must
    // come before the stamping, which needs a buffer of the right size, and the composing must
    // come last, as it reads the coverage just stamped.
    lineDrawer->setBitmapSize(width, height);
    lineDrawer->drawPolyLine(points, count, x, y, brush, clip);
    lineDrawer->putToLinearBitmap(*this, clip, colour, shade, opacity);
}

void CLinearBitmap::drawPolyLineFast(const CPoint* points, int count, int x, int y, const CRectangleInt& clip,
                                     const CColor* colour, int shade, double opacity)
{
    // Keeps clipped end points off the far edge. For a clip from 0 with width 100 the limit is
    // 99.99999, which floors to column 99; a limit of 100 would floor to a column outside the
    // clip.
    constexpr double LimitInset = 0.00001;
    const double minX = clip.x + LimitInset;
    const double maxX = clip.x + clip.width - LimitInset;
    const double minY = clip.y + LimitInset;
    const double maxY = clip.y + clip.height - LimitInset;
    // The unsigned cast turns negative shades into large numbers, so one comparison covers both
    // ends of the range.
    const bool inRamp = unsigned(shade) <= 255;
    const int r = inRamp ? colour->red[shade] : 255;
    const int g = inRamp ? colour->green[shade] : 255;
    const int b = inRamp ? colour->blue[shade] : 255;
    const double scaledAlpha = opacity * double(1 << LineAlphaShift);
    // True when the alpha would round to 2^23, one more than the blended form can take. At
    // MaxLineAlpha white over 0 gives only 254, so full opacity needs the opaque form to reach the
    // exact colour.
    const bool opaque = scaledAlpha >= MaxLineAlpha + 0.5;
    const int alpha = clampedWeight(scaledAlpha, MaxLineAlpha);
    for (int i = 0; i + 1 < count; ++i) {
        double x1 = points[i].x + x, y1 = points[i].y + y;
        double x2 = points[i + 1].x + x, y2 = points[i + 1].y + y;
        // Clipping also has to precede the conversion to int below: it rejects non-finite points
        // and brings distant ones into range.
        if (!clipSegment(x1, y1, x2, y2, minX, minY, maxX, maxY))
            continue;
        const int from[2] = {int(std::floor(x1)), int(std::floor(y1))};
        const int to[2] = {int(std::floor(x2)), int(std::floor(y2))};
        if (opaque)
            drawLineFast(from[0], from[1], to[0], to[1], r, g, b);
        else
            drawLineFast(from[0], from[1], to[0], to[1], r, g, b, alpha);
    }
}

namespace {

// The red, green and blue of a shade; white beyond the ramps.
struct CShadeRGB {
    int r = 255, g = 255, b = 255;
};

CShadeRGB shadeOf(const CColor& colour, int shade)
{
    if (unsigned(shade) > 255)
        return {};
    return {colour.red[shade], colour.green[shade], colour.blue[shade]};
}

// Whole pixels of a coordinate, kept far beyond any bitmap but within the
// integer range of the sums made with it.
int32_t floorPixel(double value)
{
    constexpr double Far = 1e8;
    // Floor, not truncation, so that −0.3 becomes pixel −1 instead of folding onto pixel 0.
    return int32_t(std::floor(std::clamp(value, -Far, Far)));
}

// Grid lines count back in halves from the newest reading's time; beyond
// this magnitude a half no longer changes it.
constexpr double MaxGridTime = double(1LL << 50);

} // namespace

void CLinearBitmap::drawWaveform(const CRectangle& rect, CWaveform& waveform, int dx, int dy,
                                 const CRectangleInt& clip, const CColor* colour, int shade, double opacity,
                                 const CColor* gridColour, int gridShade, bool bars, double time, const CBrush* brush)
{
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || !waveform.isSpanUsable() || clip.width <= 0 || clip.height <= 0)
        return;
    // Rejecting zero columns here also protects the divisions by columns in the bar loop, as the
    // usable-span test above does for the grid's division by span.
    const int32_t columns = floorPixel(rect.width);
    if (columns <= 0)
        return;
    const double newest = waveform.getReadingCount() > 0 ? waveform.getReading(0).time : -1.0;
    const double span = waveform.getTimeSpan();
    const int32_t lastColumn = clip.x + clip.width - 1;
    const int32_t lastRow = clip.y + clip.height - 1;
    const int alpha = clampedWeight(opacity * colour->opacity * BlendWeight, BlendWeight);
    // The rectangle's last pixel, from which both grid and bars count leftwards: x 10 and width
    // 100 give 109.
    const double right = rect.x + rect.width - 1.0;

    if (gridColour && std::fabs(newest) < MaxGridTime) {
        const CShadeRGB grid = shadeOf(*gridColour, gridShade);
        const int32_t top = std::max(floorPixel(dy + rect.y), clip.y);
        const int32_t bottom = std::min(floorPixel(dy + rect.y) + floorPixel(rect.height), lastRow);
        // The first line is at a whole time near the newest reading, for instance 12 for 12.3.
        // With 200 columns over a span of 10 it lies 6 pixels left of the right edge, and the
        // next, at 11.5, lies 16 pixels left.
        double line = std::floor(newest + 0.51);
        // p is worked out afresh from line each time, so rounding does not build up. The loop ends
        // only because line keeps shrinking, which the MaxGridTime test guarantees.
        for (double p = (newest - line) * columns / span; p <= columns; p = (newest - line) * columns / span) {
            const int32_t x = floorPixel(dx + right - p);
            if (x >= clip.x && x <= lastColumn)
                for (int32_t y = top; y <= bottom; ++y) {
                    uint8_t* pixel = pixelAt(x, y);
                    pixel[1] = uint8_t(grid.r);
                    pixel[2] = uint8_t(grid.g);
                    pixel[3] = uint8_t(grid.b);
                }
            line -= 0.5;
        }
    }

    if (!bars) {
        if (!brush)
            return;
        // Must run before the points are read below, since it brings them up to date for this
        // rectangle and time.
        waveform.updateDrawData(rect, time);
        if (waveform.getPointCount() > 0)
            drawPolyLine(waveform.getPoints().getData(), waveform.getPointCount(), dx, dy, brush, clip, colour,
                         shade, opacity);
        return;
    }

    const CShadeRGB paint = shadeOf(*colour, shade);
    const int32_t rightPixel = floorPixel(dx + right);
    const int32_t k = clip.x - dx - floorPixel(rect.x);
    const double centre = 0.5 * rect.height + rect.y + dy;
    // i counts columns leftwards from the right edge, and the range covers those that can fall in
    // the clip. With rect from 0, width 200, and a clip from 50 with width 100, k is 50 and i runs
    // from 50 to 151, so x goes from 149 down to 48. The surplus at the left allows for flooring,
    // and the x test below discards it.
    for (int32_t i = columns - clip.width - k; i <= columns + 1 - k; ++i) {
        double upper = 0.0;
        double lower = 0.0;
        if (!waveform.findValueAtPosition(double(i) / columns, double(i + 1) / columns, time, upper, lower))
            continue;
        const int32_t x = rightPixel - i;
        if (x < clip.x || x > lastColumn)
            continue;
        // Both ends are measured outwards from the centre, each scaled by half the height: with
        // height 100, centre 50 and both values 0.5, the bar spans rows 25 to 75 inclusive.
        const int32_t ya = floorPixel(rect.height * upper * -0.5 + centre);
        const int32_t yb = floorPixel(centre + rect.height * lower * 0.5);
        if (ya > lastRow || yb < clip.y)
            continue;
        // Limiting the rows here lets the pixel loop write without a test per pixel, as x was
        // already checked against the clip.
        const int32_t from = std::max(ya, clip.y);
        const int32_t to = std::min(yb, lastRow);
        for (int32_t y = from; y <= to; ++y) {
            uint8_t* pixel = pixelAt(x, y);
            if (alpha == BlendWeight) {
                pixel[1] = uint8_t(paint.r);
                pixel[2] = uint8_t(paint.g);
                pixel[3] = uint8_t(paint.b);
            } else {
                pixel[1] = blendByte(pixel[1], paint.r, alpha);
                pixel[2] = blendByte(pixel[2], paint.g, alpha);
                pixel[3] = blendByte(pixel[3], paint.b, alpha);
            }
        }
    }
}

} // namespace tul
