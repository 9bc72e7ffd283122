#pragma once

#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/Resources/CDecodeOnce.h"
#include "UI/Resources/CFont.h"

#include <vector>

namespace tul {

// "font": one font family, up to five faces in its style slots, each
// loaded from the "file" of a child object whose name is the style and whose
// "is-font-style" is true. Children without that attribute (logged) or with
// it false are not faces. Text views use the regular face in place of an
// empty slot. The faces are decoded together when a face is first asked for
// (CDecodeOnce); loading the tree only notes their files.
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

    // Notes the faces of the style children, in child order; an unknown
    // style name ends with an error, the children after it not looked at.
    // Once a face has been asked for, the noted faces are loaded at once.
    [[nodiscard]] unsigned long initChilds() override;

    // The face of the slot, or null. The first call loads the noted faces in
    // their order: a style given twice is loaded twice, the second face
    // replacing the first; a face that fails to load ends the loading, the
    // faces after it left out (a failed face stays in its slot as far as it
    // loaded), and its error goes to the log.
    CFont* getFace(int slot) const;
    // The slot of a style name ("bold", "bold-italic", "italic", "regular",
    // "superscript"; exact), or -1.
    static int findStyleSlot(const CString& style);

private:
    // A style child's face: its slot and its file.
    struct CFaceFile {
        int slot;
        CString file;
    };

    [[nodiscard]] unsigned long noteFace(CObject& child);
    [[nodiscard]] unsigned long loadFaces() const;

    std::vector<CFaceFile> faceFiles;
    mutable CDecodeOnce once;
    mutable CPtrKeeper<CFont*> faces[StyleSlotCount];
};

} // namespace tul
