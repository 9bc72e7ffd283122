#pragma once

#include "Platform/Graphics/CPlatformImage.h"

#include <cstdint>
#include <vector>

namespace tul {

// The drawing context of a headless window: a framebuffer of width × height
// pixels in the layout of the images drawn into it (filler, red, green,
// blue; stride width × 4), black when made. Main thread only.
//
// Drawing goes through a current transformation (translation and scale of
// each axis) from user coordinates to framebuffer pixels, and is cut to a
// clip rectangle. A fresh context, and one after beginView, draws top-down
// from the top-left corner as a compositing view's context does; after
// beginPort it starts as a window port's context, y growing upwards from the
// bottom-left corner, and a painter flips it (translate by the height, scale
// y by -1) to reach the same picture.
class CGraphicsContext {
public:
    CGraphicsContext(int width, int height);

    // Draws the image into the rectangle (x, y, image width, image height)
    // of user space: one image pixel per unit, mapped to the framebuffer
    // through the transformation, always upright (the image's first row at
    // the rectangle's top on screen), nearest pixel when scaled, without
    // blending. Only red, green and blue are copied: the filler bytes of
    // both sides are ignored. What falls outside the clip rectangle or the
    // framebuffer is cut. A null image draws nothing.
    void drawImage(const CPlatformImage* image, int x, int y);

    // Resets the state to a compositing view's at (left, top) of the
    // framebuffer: top-down, origin there, clipped to width × height.
    void beginView(int left, int top, int width, int height);
    // Resets the state to a window port's: origin at the bottom-left corner,
    // y upwards, clipped to the framebuffer.
    void beginPort();

    // The state stack: transformation, clip and antialiasing. A restore
    // without a matching save does nothing and returns false.
    void saveState();
    bool restoreState();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    // Recorded only: images are copied pixel for pixel either way.
    void setShouldAntialias(bool antialias) { state.antialias = antialias; }
    bool getShouldAntialias() const { return state.antialias; }
    // Intersects the clip with the rectangle of user space.
    void clipToRect(double x, double y, double width, double height);
    int getSavedStateCount() const { return int(saved.size()); }

    const uint8_t* getPixels() const { return pixels.data(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return width * 4; }

private:
    // Framebuffer pixel = (a × user x + tx, d × user y + ty); the clip is in
    // framebuffer pixels, half-open.
    struct CState {
        double a = 1.0;
        double d = 1.0;
        double tx = 0.0;
        double ty = 0.0;
        double clipLeft = 0.0;
        double clipTop = 0.0;
        double clipRight = 0.0;
        double clipBottom = 0.0;
        bool antialias = true;
    };

    int width;
    int height;
    std::vector<uint8_t> pixels;
    CState state;
    std::vector<CState> saved;
};

} // namespace tul
