#include "UI/Resources/CLinearBitmap.h"

#include "Core/CErrorCodeInfo.h"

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
    return uint8_t((d * BlendWeight + (s - d) * weight + BlendHalfUnit) >> 16);
}

void blendBytes(uint8_t* __restrict to, const uint8_t* __restrict from, int count, int weight)
{
    for (int i = 0; i < count; ++i)
        to[i] = blendByte(to[i], from[i], weight);
}

} // namespace

int clampedWeight(double scaled, int maxWeight)
{
    if (!(scaled > 0))
        return 0;
    if (scaled >= maxWeight)
        return maxWeight;
    return int(std::lround(scaled));
}

CLinearBitmap::~CLinearBitmap() { freePixels(); }

void CLinearBitmap::freePixels()
{
    freemem(pixels);
    pixels = nullptr;
    width = height = stride = 0;
}

void CLinearBitmap::allocatePixels(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    pixels = static_cast<uint8_t*>(allocmem(size_t(stride) * size_t(newHeight)));
}

unsigned long CLinearBitmap::resize(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height)
        return 0;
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
    if (const unsigned long error = resize(source.width, source.height)) {
        isError(error);
        return false;
    }
    return true;
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source)
{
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
        blendBytes(pixelAt(0, area.y), source.pixelAt(0, area.y), area.height * stride, weight);
        return;
    }
    for (int y = area.y; y < area.y + area.height; ++y)
        blendBytes(pixelAt(area.x, y), source.pixelAt(area.x, y), area.width * 4, weight);
}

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
    if (weight == 0 || area.width <= 0)
        return;
    const int r = colour->red[shade];
    const int g = colour->green[shade];
    const int b = colour->blue[shade];
    for (int y = area.y; y < area.y + area.height; ++y) {
        uint8_t* p = pixelAt(area.x, y);
        uint8_t* const end = p + area.width * 4;
        if (weight == SolidWeight) {
            for (; p != end; p += 4) {
                p[1] = uint8_t(r);
                p[2] = uint8_t(g);
                p[3] = uint8_t(b);
            }
            continue;
        }
        for (; p != end; p += 4) {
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
    const int steps = endOnEdge ? major : major - 1;
    int x = x1;
    int y = y1;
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

} // namespace tul
