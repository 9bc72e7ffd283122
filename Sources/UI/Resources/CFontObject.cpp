/*
 * Collects the faces of a font family from its style children and loads them on first use. Setting
 * up the children only records a slot and a file for each face; the first getFace then decodes the
 * whole list through the gate. Later calls just look up the slot.
 */
#include "UI/Resources/CFontObject.h"

#include "Core/CErrorCodeInfo.h"
#include "UI/Resources/CLazyDataSet.h"

namespace tul {

namespace {

constexpr const char* IsFontStyleAttr = "is-font-style";
constexpr const char* NameAttr = "name";
// The index of a name is its slot, so this order must match CStyleSlot: "regular" stands at 3, the
// value of RegularSlot.
constexpr const char* StyleNames[CFontObject::StyleSlotCount] = {"bold", "bold-italic", "italic", "regular",
                                                                 "superscript"};
constexpr const char* UnknownFontStyle = "@tulstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.";

} // namespace

CObject* CFontObject::create(const CObjectHandlers* handlers) { return createBound<CFontObject>(handlers); }

int CFontObject::findStyleSlot(const CString& style)
{
    for (int slot = 0; slot < StyleSlotCount; ++slot)
        if (style.compare(StyleNames[slot]) == 0)
            return slot;
    return -1;
}

unsigned long CFontObject::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // Starting from an empty list keeps a repeated call from noting the same faces twice.
    faceFiles.clear();
    for (int i = 0; i < getChildCount(); ++i) {
        CObject& child = *getChild(i);
        if (!child.getBoolAttribute(CString(IsFontStyleAttr), false))
            continue;
        if (const unsigned long error = noteFace(child))
            return error;
    }
    // Once the gate has run it does not decode again, so newly noted faces have to be loaded here.
    // In that case a load error goes back to the caller instead of to the log.
    return once.isDone() ? loadFaces() : 0;
}

unsigned long CFontObject::noteFace(CObject& child)
{
    const CString& style = child.getStringAttribute(CString(NameAttr));
    const int slot = findStyleSlot(style);
    if (slot < 0)
        return TUL_NEW_ERROR(getFullName(), UnknownFontStyle, style);
    faceFiles.push_back({slot, child.getStringAttribute(CString(DataSetFileAttr))});
    return 0;
}

unsigned long CFontObject::loadFaces() const
{
    for (const CFaceFile& face : faceFiles) {
        // The slot receives the face before it is decoded, so after a failure it holds a partly
        // loaded face and not null.
        faces[face.slot] = new CFont;
        if (const unsigned long error = CDecodeOnce::decodeSet(*faces[face.slot], face.file))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

CFont* CFontObject::getFace(int slot) const
{
    // This runs before the slot is checked, so even an invalid slot triggers the decoding; the
    // caller then gets null.
    once.run([this] { return loadFaces(); });
    return slot >= 0 && slot < StyleSlotCount ? faces[slot].get() : nullptr;
}

} // namespace tul
