// Brush-set source:
//
//   <brushset oversampling="4" sub-pixel-bits="4">
//     <brush width="1.48"/>        brushes in set order; width in pixels
//   </brushset>
//
// Each brush is rendered by CBrush::compile at the scales 0.8, 1.0 and 1.25,
// its discs supersampled oversampling times per axis.

#include "GraphicsSource.h"

#include "UI/Resources/CImageScaler.h"

namespace tul::gfxcompiler {

void makeBrushSet(const CSourceContext& source, const XmlElement& root, CBrushSet& set)
{
    const int oversampling = source.requireNumber<int>(root, "oversampling");
    const int subPixelBits = source.requireNumber<int>(root, "sub-pixel-bits");
    if (oversampling < 1 || oversampling > 16)
        source.fail(root, "oversampling is 1 to 16");
    if (subPixelBits < 0 || subPixelBits > CBrush::MaxSubPixelBits)
        source.fail(root, "sub-pixel-bits is 0 to " + std::to_string(CBrush::MaxSubPixelBits));
    CImageScaler scaler;
    for (const XmlElement& element : source.children(root, "brush")) {
        const double width = source.requireNumber<double>(element, "width");
        // The widest scale's footprint must fit the drawer's margin.
        if (!(width >= 0) || width * 1.25 + 2 > CBrush::MaxSide)
            source.fail(element, "the width is 0 or more and its footprint at most " +
                                     std::to_string(CBrush::MaxSide) + " pixels wide");
        auto* brush = new CBrush;
        brush->compile(&scaler, width, oversampling, subPixelBits);
        set.addBrush(brush);
    }
}

} // namespace tul::gfxcompiler
