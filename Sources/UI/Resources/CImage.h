#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "UI/Resources/CImageLayer.h"

namespace tul {

// A picture of an image set: a stack of image layers, layer 0 drawn first.
// The image owns its layers.
//
// Stream form: i32 layer count L (below 1: none), then L layer records
// (CImageLayer).
class CImageScaler;

class CImage : public CCheckedObject {
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage() { reset(); }

    // Replaces the layers by the ones read. A failure leaves the layers read
    // before it; the set that reads the image discards it.
    [[nodiscard]] unsigned long readFromStream(CInputStream* in);
    [[nodiscard]] unsigned long writeToStream(COutputStream* out) const;
    // Loads a picture file with the loader registered for its extension (the
    // text after the last "."; CImageLoader::Loaders), compiles it with the
    // scaler (CImageLayer::compile, format 4 for colour, else 2; the
    // loader's offsets added to x and y) and appends it as a new layer.
    // Fails without a "." in the name, for an extension without a loader
    // and for a loader that delivers no pixels.
    [[nodiscard]] unsigned long addLayer(CImageScaler* scaler, double sourceScale, const CString& fileName,
                                         int colourSlot, bool colour, int x, int y, int extraWidth, int extraHeight);
    // Appends a layer that the image then owns (a compiled one, for writing
    // a set).
    void addLayer(CImageLayer* layer) { layers.add(layer); }
    // Destroys every layer; the capacity stays.
    void reset();

    int getLayerCount() const { return layers.getCount(); }
    CImageLayer* getLayer(int index) const { return layers[index]; }

private:
    // Up to 8 layers inside the image.
    CArray<CImageLayer*, 8 * sizeof(CImageLayer*)> layers;
};

} // namespace tul
