#pragma once

#include "Platform/Graphics/CPlatformImage.h"

#include <cstdint>
#include <vector>

namespace tul {

// The drawing context of a headless window: a framebuffer of width × height
// pixels in the layout of the images drawn into it (filler, red, green,
// blue; stride width × 4), black when made. Main thread only.
class CGraphicsContext {
public:
    CGraphicsContext(int width, int height);

    // Draws the image with its top-left corner at (x, y): one image pixel
    // per framebuffer pixel, upright (the image's first row at y), without
    // blending. Only red, green and blue are copied: the filler bytes of
    // both sides are ignored. What falls outside the framebuffer is cut, as
    // a window's context clips. A null image draws nothing.
    void drawImage(const CPlatformImage* image, int x, int y);

    const uint8_t* getPixels() const { return pixels.data(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return width * 4; }

private:
    int width;
    int height;
    std::vector<uint8_t> pixels;
};

} // namespace tul
