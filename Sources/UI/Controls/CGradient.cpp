#include "UI/Controls/CGradient.h"

#include "Core/CBuffer.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tul {

namespace {

// Heights that differ by less than this from the last generated one reuse
// its image.
constexpr int RegenerateStep = 2;
constexpr int BytesPerPixel = 4;

} // namespace

CObject* CGradient::create(const CObjectHandlers* handlers) { return createBound<CGradient>(handlers); }

CGradient::~CGradient() = default;

unsigned long CGradient::init()
{
    if (const unsigned long error = CPicture::init())
        return TUL_PASS_ERROR(error, getFullName());
    compiledHeight = 0;
    auto* set = new CImageSet;
    auto* image = new CImage;
    // A new layer's pixel intensity, the shade of its colour, is 128.
    layer = new CImageLayer;
    image->addLayer(layer);
    set->setImage(0, image);
    imageSet = set;
    setOwnImageSet(set);
    return 0;
}

// The generated image stays whatever the description names.
unsigned long CGradient::attrImageSet() { return 0; }

unsigned long CGradient::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CPicture::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    const int height = int(std::min<long>(std::lround(total.height), MaxHeight));
    if (std::abs(height - compiledHeight) < RegenerateStep)
        return 0;
    generate(height);
    return 0;
}

// White rows whose opacity rises linearly from 0 in the top row to 255 in
// row ceil(height / 2) and falls again below it, on a 32-bit accumulator:
// an even height ends one step above 0, an odd one two.
void CGradient::generate(int height)
{
    CBuffer<uint8_t> pixels;
    pixels.realloc(StripWidth * height * BytesPerPixel);
    const uint32_t half = uint32_t(std::ceil(height * 0.5));
    const uint32_t step = half ? 0xFFFFFFFFu / half : 0;
    uint32_t accumulator = 0;
    for (int row = 0; row < height; ++row) {
        const uint8_t alpha = uint8_t(accumulator >> 24);
        uint8_t* pixel = pixels.getData() + row * StripWidth * BytesPerPixel;
        for (int column = 0; column < StripWidth; ++column, pixel += BytesPerPixel) {
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = alpha;
        }
        if (uint32_t(row) < half)
            accumulator += step;
        else
            accumulator -= step;
    }
    layer->compile(1.0, 0, pixels.getData(), StripWidth, height, 32, 0, 0, 0, 0, 0.0, CImageLayer::ShadeFormat,
                   false);
    compiledHeight = height;
    redrawAll();
}

} // namespace tul
