/*
 * Draws one image, aligned within a clip region and tiled if asked. init turns the attributes into
 * alignment codes, flags and a clip region; handleViewAreaUpdate works out the image's place from
 * them, and draw only uses the stored result. A size in image pixels is divided by the ui scale
 * before it becomes a compact size.
 */
#include "UI/Controls/CPicture.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char PicAlignmentHAttr[] = "pic-alignment-h";
constexpr char PicAlignmentVAttr[] = "pic-alignment-v";
constexpr char CropAttr[] = "crop";
constexpr char IsTilingXAttr[] = "is-tiling-x";
constexpr char IsTilingYAttr[] = "is-tiling-y";
constexpr char CompactWidthAttr[] = "compact-width";
constexpr char CompactHeightAttr[] = "compact-height";

constexpr char CentreKeyword[] = "center";
constexpr char NoCrop[] = "0";

} // namespace

CObject* CPicture::create(const CObjectHandlers* handlers) { return createBound<CPicture>(handlers); }

int CPicture::alignmentOf(const CString& value, const char* endKeyword)
{
    if (value.isWord(CentreKeyword))
        return 0;
    // An end keyword of the other axis counts as unknown: "bottom" given for the horizontal
    // alignment yields -1, left.
    return value.isWord(endKeyword) ? 1 : -1;
}

unsigned long CPicture::setCompactSizeToImage(CView& view, int image)
{
    double width = 0.0, height = 0.0;
    view.getFirstLayerSize(image, true, width, height);
    // An image 120 pixels wide at scale 1.5 gives a compact width of 80.
    const double scale = uiScale();
    if (const unsigned long error = view.setAttribute(CString(CompactWidthAttr), width / scale, true))
        return TUL_PASS_ERROR(error, view.getFullName());
    if (const unsigned long error = view.setAttribute(CString(CompactHeightAttr), height / scale, true))
        return TUL_PASS_ERROR(error, view.getFullName());
    return 0;
}

unsigned long CPicture::init()
{
    if (const unsigned long error = CView::init())
        return TUL_PASS_ERROR(error, getFullName());
    picAlignH = alignmentOf(getStringAttribute(CString(PicAlignmentHAttr)), "right");
    picAlignV = alignmentOf(getStringAttribute(CString(PicAlignmentVAttr)), "bottom");
    const CString crop = getStringAttribute(CString(CropAttr), CString(NoCrop));
    isCropped = !crop.isWord(NoCrop);
    isTilingX = getBoolAttribute(CString(IsTilingXAttr), false);
    isTilingY = getBoolAttribute(CString(IsTilingYAttr), false);
    // Only the exact text "0" means no crop. A cropped picture gets a region of its own to resize,
    // so that the view's region stays as it is.
    if (isCropped) {
        convertStringToBorders(crop, cropLeft, cropTop, cropRight, cropBottom, false, true);
        clipRegion = addClipRegion();
    } else {
        clipRegion = getOwnClipRegion();
    }
    return 0;
}

unsigned long CPicture::handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip)
{
    if (const unsigned long error = CView::handleViewAreaUpdate(total, clip))
        return TUL_PASS_ERROR(error, getFullName());
    // The region must be resized before the alignment below, which is computed within it. An area
    // of 100 × 60 with insets left 10, top 5, right 20 and bottom 5 gives a region at (10, 5) of
    // 70 × 50.
    if (isCropped)
        changeClipRegion(clipRegion, {cropLeft, cropTop, total.width - cropLeft - cropRight,
                                      total.height - cropTop - cropBottom});
    getAlignedImageCoords(0, true, picAlignH, picAlignV, clipRegion, imageCoords);
    return 0;
}

void CPicture::draw() { drawImage(0, true, imageCoords, clipRegion, 1.0, isTilingX, isTilingY); }

unsigned long CPicture::updateCompactSize()
{
    if (const unsigned long error = setCompactSizeToImage(*this, 0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
