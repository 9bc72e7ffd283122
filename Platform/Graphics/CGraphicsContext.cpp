/*
 * Keeps a scale and an offset for each axis and copies images through them by nearest pixel.
 * beginView or beginPort sets the starting state and drops the saved ones; translate, scale and
 * clipToRect change it, and drawImage reads it. The clip is stored already mapped to pixels, so
 * later transformations do not move it.
 */
#include "Platform/Graphics/CGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tul {

// The clamped members size the buffer, not the raw arguments, so they must stay declared before
// pixels. The vector starts zeroed, which is black.
CGraphicsContext::CGraphicsContext(int width, int height)
    : width(std::max(width, 0)), height(std::max(height, 0)), pixels(size_t(this->width) * size_t(this->height) * 4)
{
    beginView(0, 0, this->width, this->height);
}

void CGraphicsContext::beginView(int left, int top, int viewWidth, int viewHeight)
{
    saved.clear();
    state = CState{};
    state.tx = left;
    state.ty = top;
    state.clipLeft = std::max(left, 0);
    state.clipTop = std::max(top, 0);
    // A view at left -10 and 30 wide is clipped to columns 0 to 20, while its origin stays at -10.
    state.clipRight = std::min(left + std::max(viewWidth, 0), width);
    state.clipBottom = std::min(top + std::max(viewHeight, 0), height);
}

void CGraphicsContext::beginPort()
{
    saved.clear();
    state = CState{};
    // User y 0 maps to the bottom edge. After translate(0, height) ty is 0, and scale(1, -1)
    // brings d back to 1, the top-down mapping.
    state.d = -1.0;
    state.ty = height;
    state.clipRight = width;
    state.clipBottom = height;
}

void CGraphicsContext::saveState() { saved.push_back(state); }

bool CGraphicsContext::restoreState()
{
    if (saved.empty())
        return false;
    state = saved.back();
    saved.pop_back();
    return true;
}

void CGraphicsContext::translate(double dx, double dy)
{
    // The offset is in user units: after scale(2, 2), translate(5, 0) adds 10 to tx.
    state.tx += state.a * dx;
    state.ty += state.d * dy;
}

void CGraphicsContext::scale(double sx, double sy)
{
    state.a *= sx;
    state.d *= sy;
}

void CGraphicsContext::clipToRect(double x, double y, double rectWidth, double rectHeight)
{
    const double x0 = state.a * x + state.tx, x1 = state.a * (x + rectWidth) + state.tx;
    const double y0 = state.d * y + state.ty, y1 = state.d * (y + rectHeight) + state.ty;
    // A negative scale swaps the corners, hence min and max. Disjoint rectangles leave an empty
    // clip, for which drawImage copies nothing.
    state.clipLeft = std::max(state.clipLeft, std::min(x0, x1));
    state.clipRight = std::min(state.clipRight, std::max(x0, x1));
    state.clipTop = std::max(state.clipTop, std::min(y0, y1));
    state.clipBottom = std::min(state.clipBottom, std::max(y0, y1));
}

void CGraphicsContext::drawImage(const CPlatformImage* image, int x, int y)
{
    if (!image)
        return;
    // The image's rectangle in framebuffer pixels, whichever way the axes
    // point; pixel centres decide which framebuffer pixels it covers.
    const double x0 = state.a * x + state.tx, x1 = state.a * (x + image->getWidth()) + state.tx;
    const double y0 = state.d * y + state.ty, y1 = state.d * (y + image->getHeight()) + state.ty;
    const double left = std::min(x0, x1), right = std::max(x0, x1);
    const double top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (right <= left || bottom <= top)
        return;
    // The first pixel whose centre is at or after an edge: 2.3 gives 2, 2.6 gives 3. Ends use it
    // too, so images sharing an edge neither overlap nor leave a gap.
    const auto firstPixel = [](double from) { return int(std::ceil(from - 0.5)); };
    const int firstColumn = std::max({firstPixel(left), firstPixel(state.clipLeft), 0});
    const int endColumn = std::min({firstPixel(right), firstPixel(state.clipRight), width});
    const int firstRow = std::max({firstPixel(top), firstPixel(state.clipTop), 0});
    const int endRow = std::min({firstPixel(bottom), firstPixel(state.clipBottom), height});
    const double columnScale = image->getWidth() / (right - left);
    const double rowScale = image->getHeight() / (bottom - top);
    for (int row = firstRow; row < endRow; ++row) {
        // Counted from the top on screen whatever the sign of d; min guards against rounding past
        // the last row. Two image rows over four pixels give 0, 0, 1, 1.
        const int imageRow = std::min(int((row + 0.5 - top) * rowScale), image->getHeight() - 1);
        const uint8_t* fromRow = image->getPixels() + ptrdiff_t(imageRow) * image->getStride();
        uint8_t* to = pixels.data() + (ptrdiff_t(row) * width + firstColumn) * 4;
        if (columnScale == 1.0) {
            // One image pixel per framebuffer pixel: a straight run.
            const uint8_t* from = fromRow + (firstColumn - int(std::lround(left))) * 4;
            for (int column = firstColumn; column < endColumn; ++column, from += 4, to += 4) {
                to[1] = from[1];
                to[2] = from[2];
                to[3] = from[3];
            }
            continue;
        }
        for (int column = firstColumn; column < endColumn; ++column, to += 4) {
            const int imageColumn = std::min(int((column + 0.5 - left) * columnScale), image->getWidth() - 1);
            const uint8_t* from = fromRow + imageColumn * 4;
            to[1] = from[1];
            to[2] = from[2];
            to[3] = from[3];
        }
    }
}

} // namespace tul
