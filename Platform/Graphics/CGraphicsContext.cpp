#include "Platform/Graphics/CGraphicsContext.h"

#include <algorithm>
#include <cstddef>

namespace tul {

CGraphicsContext::CGraphicsContext(int width, int height)
    : width(std::max(width, 0)), height(std::max(height, 0)), pixels(size_t(this->width) * size_t(this->height) * 4)
{
}

void CGraphicsContext::drawImage(const CPlatformImage* image, int x, int y)
{
    if (!image)
        return;
    // The image's columns and rows that land inside the framebuffer.
    const int firstColumn = std::max(0, -x);
    const int endColumn = std::min(image->getWidth(), width - x);
    const int firstRow = std::max(0, -y);
    const int endRow = std::min(image->getHeight(), height - y);
    for (int row = firstRow; row < endRow; ++row) {
        const uint8_t* from = image->getPixels() + ptrdiff_t(row) * image->getStride() + firstColumn * 4;
        uint8_t* to = pixels.data() + (ptrdiff_t(y + row) * width + x + firstColumn) * 4;
        for (int column = firstColumn; column < endColumn; ++column, from += 4, to += 4) {
            to[1] = from[1];
            to[2] = from[2];
            to[3] = from[3];
        }
    }
}

} // namespace tul
