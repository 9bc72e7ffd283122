#pragma once

#include "Core/CObject.h"

namespace tul {

class CView;

// "ui:view-color-slot": puts the colour name of "color" into slot
// "slot-index" of its parent view's colour table, once, at initialisation.
class CViewColorSlot : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CViewColorSlot>(handlers); }

    // A parent that is not a view, or an index the colour table refuses
    // (negative, or CViewColors::MaxListEntries and above), fails and leaves
    // the table untouched.
    [[nodiscard]] unsigned long init() override;

private:
    CView* parentView = nullptr;
};

} // namespace tul
