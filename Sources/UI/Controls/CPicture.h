#pragma once

#include "UI/Views/CView.h"

namespace tul {

// "ui:picture": image 0 of the current image-set range, aligned in the
// view's area ("pic-alignment-h", "pic-alignment-v"), optionally cropped by
// insets ("crop", border syntax, scaled and not rounded) and tiled over
// the clip region ("is-tiling-x", "is-tiling-y"). Its settings are read
// once in init; the image's place follows every change of the area.
//
// The overlay gradient and the knob labels derive from it. Main thread
// only.
class CPicture : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers);

    // The alignment code of a "pic-alignment-h" or "-v" value: "center" 0,
    // the end keyword ("right", "bottom") 1, anything else -1 (left, top);
    // exact and case-sensitive.
    static int alignmentOf(const CString& value, const char* endKeyword);
    // Gives the view the compact size of the first layer of its image (in
    // the current range), at scale 1, since the layout multiplies compact
    // sizes by the scale: "compact-width", then "compact-height", handlers
    // run. Pictures and picture buttons are exactly as large as their image.
    [[nodiscard]] static unsigned long setCompactSizeToImage(CView& view, int image);

    [[nodiscard]] unsigned long init() override;
    // Moves the crop region with the area and places image 0 in it.
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;
    [[nodiscard]] unsigned long updateCompactSize() override;

    const CPointInt& getImageCoords() const { return imageCoords; }
    int getPictureClipRegion() const { return clipRegion; }
    bool getIsCropped() const { return isCropped; }

private:
    int picAlignH = -1;
    int picAlignV = -1;
    CPointInt imageCoords;
    double cropBottom = 0.0;
    double cropLeft = 0.0;
    double cropRight = 0.0;
    double cropTop = 0.0;
    bool isCropped = false;
    bool isTilingX = false;
    bool isTilingY = false;
    int clipRegion = 0;
};

} // namespace tul
