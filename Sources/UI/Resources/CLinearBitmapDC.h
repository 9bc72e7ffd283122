#pragma once

#include "Platform/Graphics/CGraphicsContext.h"
#include "Platform/Graphics/CPlatformImage.h"
#include "UI/Resources/CLinearBitmap.h"

namespace tul {

// A bitmap whose pixel memory also backs a platform image, so that what is
// drawn into the bitmap is blitted into a window's context without a copy
// of its own. The image is made with the memory at every resize to a new
// non-empty size and released with it; between resizes both stay, at the
// same address, and every blit shows the pixels as they are then.
//
// Main thread only.
class CLinearBitmapDC : public CLinearBitmap {
public:
    CLinearBitmapDC() = default;
    ~CLinearBitmapDC() override;

    // The same size changes nothing; otherwise the image and the pixels are
    // released, and for a non-empty size new (uninitialised) pixels and an
    // image over them are made. Always 0.
    [[nodiscard]] unsigned long resize(int width, int height) override;
    // Draws the image into the context with its top-left corner at (x, y);
    // nothing without an image.
    void blit(CGraphicsContext* context, int x, int y) const;
    // Releases the image and the pixels; the bitmap is empty afterwards.
    void deinitBitmapDC();

    const CPlatformImage* getImage() const { return image; }

private:
    CPlatformImage* image = nullptr;
};

} // namespace tul
