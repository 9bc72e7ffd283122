#pragma once

#include <cstdint>

namespace tul {

// An image over pixel memory that it does not own: width × height pixels of
// 4 bytes (a filler byte, then red, green and blue), rows top to bottom,
// stride bytes apart. It copies nothing, so every draw shows the memory as
// it is at that moment; the memory must outlive the image.
class CPlatformImage {
public:
    // Null for a zero or negative dimension or null memory.
    static CPlatformImage* create(const uint8_t* pixels, int width, int height, int stride);
    // Accepts null.
    static void release(CPlatformImage* image);

    const uint8_t* getPixels() const { return pixels; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return stride; }

private:
    CPlatformImage(const uint8_t* pixels, int width, int height, int stride)
        : pixels(pixels), width(width), height(height), stride(stride)
    {
    }

    const uint8_t* pixels;
    int width;
    int height;
    int stride;
};

} // namespace tul
