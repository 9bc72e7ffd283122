#pragma once

#include "Core/CPtrKeeper.h"
#include "UI/Controls/CPicture.h"

namespace tul {

class CImageLayer;
class CImageSet;

// "ui:overlay-gradient": a picture whose image is generated, not taken from
// an image set: a strip 32 pixels wide and as high as the view (at most
// MaxHeight), transparent at the top, opaque in the middle and fading out
// towards the bottom, drawn in the view's first colour and laid as the
// picture attributes say (the product tiles it over the knob panels). The
// image lives in an image set the view owns; "image-set" is ignored.
//
// The strip is generated again only when the rounded height differs by 2
// pixels or more from the last one. Main thread only.
class CGradient : public CPicture {
public:
    static constexpr int StripWidth = 32;
    static constexpr int MaxHeight = 512;

    static CObject* create(const CObjectHandlers* handlers);
    ~CGradient() override;

    // Makes the own image set: image 0 of one empty layer.
    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long attrImageSet() override;
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;

    // The height the strip was last generated for; 0 before.
    int getCompiledHeight() const { return compiledHeight; }
    const CImageLayer* getLayer() const { return layer; }

private:
    void generate(int height);

    // Owned through imageSet.
    CImageLayer* layer = nullptr;
    CPtrKeeper<CImageSet*> imageSet;
    int compiledHeight = 0;
};

} // namespace tul
