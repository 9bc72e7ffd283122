#include "UI/Resources/CLineDrawer.h"

#include "Core/NumberFormat.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CLinearBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tul {

namespace {

// Coverage coordinates are bitmap coordinates plus this margin.
constexpr int Margin = 8;
// Rows and columns beyond the padded size (a margin on both sides).
constexpr int ExtraRows = 2 * Margin;
// Each row: the two i32 of its header, then padded width + 16 bytes.
constexpr int HeaderBytes = 8;
constexpr int ExtraRowBytes = HeaderBytes + 2 * Margin;
constexpr int EmptyRow = -1;
// Keeps stamps strictly inside their limits.
constexpr double LimitInset = 0.00001;

// Outcode bits of Cohen–Sutherland.
constexpr int Left = 8;
constexpr int Right = 4;
constexpr int Top = 2;
constexpr int Bottom = 1;
// Each step puts an end point on an edge; rounding may need a few more.
constexpr int MaxClipSteps = 8;
// The most stamps of one segment. A segment inside a clip of a few thousand
// pixels gets a few thousand stamps from any brush of a useful width; more
// only come from a vanishing width (line width below 3 × length / 65536),
// whose stamps then lie further apart, so that its time stays bounded. The
// rounding of that many steps drifts up to 0.008 pixel, far more than
// LimitInset: drawLine's clamp keeps such stamps inside.
constexpr double MaxStamps = 1 << 16;

// 15-bit opacity, 8-bit coverage, 23-bit products.
constexpr int OpacityWeight = 32768;
constexpr int CoverageShift = 8;
constexpr int CombinedShift = 23;

inline int outcode(double x, double y, double minX, double minY, double maxX, double maxY)
{
    return (x < minX ? Left : 0) | (x > maxX ? Right : 0) | (y < minY ? Top : 0) | (y > maxY ? Bottom : 0);
}

inline void loadHeader(const uint8_t* row, int& first, int& end)
{
    int32_t header[2];
    std::memcpy(header, row, sizeof header);
    first = header[0];
    end = header[1];
}

inline void storeHeader(uint8_t* row, int first, int end)
{
    const int32_t header[2] = {first, end};
    std::memcpy(row, header, sizeof header);
}

inline void maxInto(uint8_t* to, const uint8_t* from, int count)
{
    for (int i = 0; i < count; ++i)
        to[i] = std::max(to[i], from[i]);
}

} // namespace

bool clipSegment(double& x1, double& y1, double& x2, double& y2, double minX, double minY, double maxX,
                 double maxY)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return false;
    int code1 = outcode(x1, y1, minX, minY, maxX, maxY);
    int code2 = outcode(x2, y2, minX, minY, maxX, maxY);
    for (int step = 0; code1 | code2; ++step) {
        if ((code1 & code2) || step == MaxClipSteps)
            return false;
        const bool moveFirst = code1 != 0;
        double& x = moveFirst ? x1 : x2;
        double& y = moveFirst ? y1 : y2;
        const int code = moveFirst ? code1 : code2;
        if (code & (Left | Right)) {
            const double edge = code & Left ? minX : maxX;
            y += (edge - x) * (y2 - y1) / (x2 - x1);
            x = edge;
        } else {
            const double edge = code & Top ? minY : maxY;
            x += (edge - y) * (x2 - x1) / (y2 - y1);
            y = edge;
        }
        (moveFirst ? code1 : code2) = outcode(x, y, minX, minY, maxX, maxY);
    }
    // Far end points can overflow the intersection to a non-finite value,
    // which the outcodes call inside.
    return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
}

void CLineDrawer::setBitmapSize(int width, int height)
{
    const int newWidthBits = getBitOccupancy(std::max(width, 0));
    const int newHeightBits = getBitOccupancy(std::max(height, 0));
    if (coverage.getSize() && newWidthBits == widthBits && newHeightBits == heightBits)
        return;
    widthBits = newWidthBits;
    heightBits = newHeightBits;
    paddedWidth = 1 << widthBits;
    paddedHeight = 1 << heightBits;
    rowStride = paddedWidth + ExtraRowBytes;
    coverage.clear();
    coverage.realloc(rowStride * (paddedHeight + ExtraRows));
    for (int row = 0; row < paddedHeight + ExtraRows; ++row)
        storeHeader(coverage.getData() + size_t(row) * rowStride, EmptyRow, EmptyRow);
}

int CLineDrawer::getRowFirst(int row) const
{
    int first, end;
    loadHeader(coverage.getData() + size_t(row) * rowStride, first, end);
    return first;
}

int CLineDrawer::getRowEnd(int row) const
{
    int first, end;
    loadHeader(coverage.getData() + size_t(row) * rowStride, first, end);
    return end;
}

void CLineDrawer::drawPolyLine(const CPoint* points, int count, double x, double y, const CBrush* brush,
                               const CRectangleInt& clip)
{
    for (int row = 0; row < paddedHeight + ExtraRows; ++row)
        storeHeader(coverage.getData() + size_t(row) * rowStride, EmptyRow, EmptyRow);
    // A brush without footprints draws nothing; its other fields were
    // never checked.
    if (brush->getSide() < 1 || !brush->getFootprints())
        return;

    stampSpacing = brush->getLineWidth() / 3;
    side = brush->getSide();
    footprintSize = side * side;
    subPixelBits = brush->getSubPixelBits();
    phaseMask = (1 << subPixelBits) - 1;
    phaseShift = PositionBits - subPixelBits;
    footprints = brush->getFootprints();

    const double offset = Margin - brush->getRadius();
    stampMinX = clip.x + LimitInset;
    stampMinY = clip.y + LimitInset;
    stampMaxX = (clip.x + clip.width + ExtraRows - side) - LimitInset;
    stampMaxY = (clip.y + clip.height + ExtraRows - side) - LimitInset;

    const double unit = double(int64_t(1) << PositionBits);
    stampUnitMinX = int64_t(std::floor(stampMinX * unit));
    stampUnitMinY = int64_t(std::floor(stampMinY * unit));
    stampUnitMaxX = int64_t(std::floor(stampMaxX * unit));
    stampUnitMaxY = int64_t(std::floor(stampMaxY * unit));
    for (int i = 0; i + 1 < count; ++i) {
        double x1 = points[i].x + (x + offset), y1 = points[i].y + (y + offset);
        double x2 = points[i + 1].x + (x + offset), y2 = points[i + 1].y + (y + offset);
        if (!clipSegment(x1, y1, x2, y2, stampMinX, stampMinY, stampMaxX, stampMaxY))
            continue;
        const double length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
        // A spacing of 0 (a brush of width 0), or one below a position unit,
        // places the end stamp only.
        const double stamps =
            stampSpacing * unit >= 1 ? std::min(std::floor(length / stampSpacing), MaxStamps) : 0;
        const int n = int(stamps);
        const int64_t stepX = std::llround((x2 - x1) / (n + 1) * unit);
        const int64_t stepY = std::llround((y2 - y1) / (n + 1) * unit);
        drawLine(int64_t(std::floor(x1 * unit)), int64_t(std::floor(y1 * unit)), stepX, stepY, n);
        drawLine(int64_t(std::floor(x2 * unit)), int64_t(std::floor(y2 * unit)), 0, 0, 1);
    }
}

void CLineDrawer::drawLine(int64_t x, int64_t y, int64_t dx, int64_t dy, int count)
{
    for (int i = 0; i < count; ++i, x += dx, y += dy) {
        const int64_t xs = std::min(std::max(x, stampUnitMinX), stampUnitMaxX) >> phaseShift;
        const int64_t ys = std::min(std::max(y, stampUnitMinY), stampUnitMaxY) >> phaseShift;
        const uint8_t* footprint =
            footprints + ((int(ys & phaseMask) << subPixelBits) + int(xs & phaseMask)) * footprintSize;
        const int column = int(xs >> subPixelBits);
        const int row = int(ys >> subPixelBits);
        for (int j = 0; j < side; ++j)
            stampRow(row + j, column, footprint + j * side);
    }
}

// One footprint row of side bytes at column x of a coverage row, combined
// by maximum with what the row holds; the gap between the row's span and
// the stamp is filled with 0.
void CLineDrawer::stampRow(int row, int x, const uint8_t* bytes)
{
    uint8_t* start = coverage.getData() + size_t(row) * rowStride;
    uint8_t* cells = start + HeaderBytes;
    int first, end;
    loadHeader(start, first, end);
    const int stampEnd = x + side;
    if (first == EmptyRow) {
        std::memcpy(cells + x, bytes, size_t(side));
        storeHeader(start, x, stampEnd);
        return;
    }
    if (x >= first) {
        if (stampEnd <= end) {
            maxInto(cells + x, bytes, side);
        } else if (x >= end) {
            std::memset(cells + end, 0, size_t(x - end));
            std::memcpy(cells + x, bytes, size_t(side));
            end = stampEnd;
        } else {
            maxInto(cells + x, bytes, end - x);
            std::memcpy(cells + end, bytes + (end - x), size_t(stampEnd - end));
            end = stampEnd;
        }
        storeHeader(start, first, end);
        return;
    }
    // Left of the span: every stamp of a poly-line has the same side, so
    // this one ends within the span or before it.
    const int copied = std::min(side, first - x);
    std::memcpy(cells + x, bytes, size_t(copied));
    if (stampEnd < first)
        std::memset(cells + stampEnd, 0, size_t(first - stampEnd));
    else
        maxInto(cells + first, bytes + copied, stampEnd - first);
    storeHeader(start, x, std::max(end, stampEnd));
}

void CLineDrawer::putToLinearBitmap(CLinearBitmap& bitmap, const CRectangleInt& clip, const CColor* colour,
                                    int shade, double opacity) const
{
    const int index = std::clamp(shade, 0, 255);
    const int value[3] = {colour->red[index], colour->green[index], colour->blue[index]};
    const int a = clampedWeight(OpacityWeight * colour->opacity * opacity, OpacityWeight);
    if (a == 0)
        return;
    for (int y = clip.y; y < clip.y + clip.height; ++y) {
        const int row = y + Margin;
        int first, end;
        loadHeader(coverage.getData() + size_t(row) * rowStride, first, end);
        if (first == EmptyRow)
            continue;
        const int from = std::max(first - Margin, clip.x);
        const int to = std::min(end - Margin, clip.x + clip.width);
        const uint8_t* cells = getCoverageRow(row) + Margin;
        for (int column = from; column < to; ++column) {
            const int c = cells[column];
            if (c == 0)
                continue;
            uint8_t* pixel = bitmap.pixelAt(column, y);
            for (int k = 0; k < 3; ++k) {
                const int d = pixel[k + 1];
                if (a > OpacityWeight - 1)
                    pixel[k + 1] = uint8_t(((value[k] - d) * c + (d << CoverageShift)) >> CoverageShift);
                else
                    pixel[k + 1] = uint8_t(((int64_t(value[k]) - d) * (int64_t(c) * a) + (int64_t(d) << CombinedShift))
                                           >> CombinedShift);
            }
        }
    }
}

} // namespace tul
