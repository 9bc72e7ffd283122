/*
 * Makes and deletes image objects that only point to the caller's pixels; deleting one leaves that
 * memory untouched.
 */
#include "Platform/Graphics/CPlatformImage.h"

namespace tul {

CPlatformImage* CPlatformImage::create(const uint8_t* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0)
        return nullptr;
    return new CPlatformImage(pixels, width, height, stride);
}

void CPlatformImage::release(CPlatformImage* image) { delete image; }

} // namespace tul
