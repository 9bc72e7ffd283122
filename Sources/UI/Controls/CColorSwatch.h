#pragma once

#include "Core/CMap.h"
#include "Core/CObject.h"

namespace tul {

// "ui:color-swatch": an object (not a view) holding a table from small
// indices to palette colour names, filled once from its children: each
// direct child whose "is-color" is true gives the entry "index" (default 0)
// the name "color" (default empty); a later child with the same index
// replaces the earlier one's name. The names are not resolved or checked:
// each user resolves the name it fetches through its own palette. Controls
// that colour several items (the knob, the control surface) find a swatch
// through their "color-swatch" attribute.
//
// The table is written only in initChilds and read afterwards; main thread
// only.
class CColorSwatch : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long initChilds() override;

    // The name of the entry index, or the empty string when there is none.
    const CString& getColorName(int index) const;
    const CMap<int, CString>& getColors() const { return colors; }

private:
    CMap<int, CString> colors;
};

} // namespace tul
