/*
 * Ties a platform image to the pixel memory it is made over: resize and the destructor both
 * release through deinitBitmapDC, and blit draws whatever image is held.
 */
#include "UI/Resources/CLinearBitmapDC.h"

namespace tul {

CLinearBitmapDC::~CLinearBitmapDC() { deinitBitmapDC(); }

void CLinearBitmapDC::deinitBitmapDC()
{
    // The image refers to the pixel memory, so it is released before the memory is freed.
    CPlatformImage::release(image);
    image = nullptr;
    freePixels();
}

unsigned long CLinearBitmapDC::resize(int width, int height)
{
    if (width == getWidth() && height == getHeight())
        return 0;
    deinitBitmapDC();
    if (width <= 0 || height <= 0)
        return 0;
    allocatePixels(width, height);
    image = CPlatformImage::create(getPixels(), width, height, getStride());
    return 0;
}

void CLinearBitmapDC::blit(CGraphicsContext* context, int x, int y) const
{
    if (image && context)
        context->drawImage(image, x, y);
}

} // namespace tul
