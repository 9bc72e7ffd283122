#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CFont.h"

namespace tul {

// "font": one font family, up to five faces in its style slots, each
// loaded from the "file" of a child object whose name is the style and whose
// "is-font-style" is true. Children without that attribute (logged) or with
// it false are not faces. Text views use the regular face in place of an
// empty slot.
class CFontObject : public CObject {
public:
    // The style slots, in the order of their names.
    enum CStyleSlot : int {
        BoldSlot = 0,
        BoldItalicSlot = 1,
        ItalicSlot = 2,
        RegularSlot = 3,
        SuperscriptSlot = 4,
        StyleSlotCount = 5,
    };

    static CObject* create(const CObjectHandlers* handlers);

    // Loads the faces of the style children, in child order; a style given
    // twice is loaded twice, the second face replacing the first. An unknown
    // style name or a face that fails to load ends with an error, the
    // children after it not looked at (a failed face stays in its slot as
    // far as it loaded).
    [[nodiscard]] unsigned long initChilds() override;

    // The face of the slot, or null.
    CFont* getFace(int slot) const { return slot >= 0 && slot < StyleSlotCount ? faces[slot].get() : nullptr; }
    // The slot of a style name ("bold", "bold-italic", "italic", "regular",
    // "superscript"; exact), or -1.
    static int findStyleSlot(const CString& style);

private:
    [[nodiscard]] unsigned long loadFace(CObject& child);

    CPtrKeeper<CFont*> faces[StyleSlotCount];
};

} // namespace tul
