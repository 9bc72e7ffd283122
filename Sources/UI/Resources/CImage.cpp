/*
 * Manages the stack of layers that makes up a picture, filled either from a stream or from picture
 * files. Reading replaces the whole stack, with each layer parsing its own record. Adding a file
 * picks a loader by extension, checks the pixels it delivers, compiles them into a layer and
 * appends that on top. In both cases a keeper owns the new layer until it is complete, and from
 * then on the image deletes it.
 */
#include "UI/Resources/CImage.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CImageLoader.h"

namespace tul {

namespace {

constexpr const char* NoExtension = "@tulstr_CImage_addLayer_NoExtension No extension in file '%1'.";
constexpr const char* UnsupportedFormat = "@tulstr_CImage_addLayer_UnsupporedFormat Unsupported format in file '%1'.";

} // namespace

void CImage::reset()
{
    for (int i = 0; i < layers.getCount(); ++i) {
        layers[i]->reset();
        delete layers[i];
    }
    // The count must drop to 0 along with the deletions, or the array would keep pointers to
    // destroyed layers and the next reset would delete them again.
    layers.setItemCount(0);
}

unsigned long CImage::readFromStream(CInputStream* in)
{
    // Done before the count is read, so a stream that fails at once leaves an image without
    // layers.
    reset();
    int layerCount = 0;
    if (const unsigned long error = in->readInt32(layerCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Every record takes bytes of the stream, so a count larger than the
    // stream ends at its end.
    for (int i = 0; i < layerCount; ++i) {
        // A record that fails is destroyed with the keeper; the layers added before it stay.
        CPtrKeeper<CImageLayer*> layer(new CImageLayer);
        if (const unsigned long error = layer->readFromStream(in))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        layers.add(layer.release());
    }
    return 0;
}

unsigned long CImage::writeToStream(COutputStream* out) const
{
    if (const unsigned long error = out->writeInt32(layers.getCount()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int i = 0; i < layers.getCount(); ++i)
        if (const unsigned long error = layers[i]->writeToStream(out))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CImage::addLayer(CImageScaler* scaler, double sourceScale, const CString& fileName, int colourSlot,
                              bool colour, int x, int y, int extraWidth, int extraHeight)
{
    // The last dot decides: in "a.b.png" it is at index 3, and the text from index 4 on, "png",
    // selects the loader.
    const int dot = fileName.findLastChar('.');
    if (dot < 0)
        return TUL_NEW_ERROR(CString::EmptyString, NoExtension, fileName);
    const auto* loader = CImageLoader::Loaders->findNode(fileName.substr(dot + 1, -1));
    if (!loader)
        return TUL_NEW_ERROR(CString::EmptyString, UnsupportedFormat, fileName);

    CBuffer<unsigned char> pixels;
    int width = 0, height = 0, bitsPerPixel = 0, loadedX = 0, loadedY = 0;
    // The check after this call wants at least width × height × bytes per pixel: 10 × 4 pixels at
    // 24 bits need 120 bytes. Its product starts in long long, so large sizes do not wrap at the
    // range of int.
    if (const unsigned long error = loader->value(fileName, pixels, width, height, bitsPerPixel, loadedX, loadedY))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // A loader's sizes are checked against what it delivered.
    if (pixels.getSize() == 0 || width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32) ||
        (long long)width * height * (bitsPerPixel / 8) > pixels.getSize())
        return TUL_NEW_ERROR(CString::EmptyString, UnsupportedFormat, fileName);

    CPtrKeeper<CImageLayer*> layer(new CImageLayer);
    layer->compile(scaler, sourceScale, colourSlot, pixels.getData(), width, height, bitsPerPixel, x + loadedX,
                   y + loadedY, extraWidth, extraHeight, 0.0,
                   colour ? CImageLayer::ColorFormat : CImageLayer::ShadeFormat);
    // The stack changes only here, so each failure above leaves the image as it was.
    addLayer(layer.release());
    return 0;
}

} // namespace tul
