#include "UI/Resources/CImage.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CPtrKeeper.h"

namespace tul {

void CImage::reset()
{
    for (int i = 0; i < layers.getCount(); ++i) {
        layers[i]->reset();
        delete layers[i];
    }
    layers.setItemCount(0);
}

unsigned long CImage::readFromStream(CInputStream* in)
{
    reset();
    int layerCount = 0;
    if (const unsigned long error = in->readInt32(layerCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Every record takes bytes of the stream, so a count larger than the
    // stream ends at its end.
    for (int i = 0; i < layerCount; ++i) {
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

} // namespace tul
