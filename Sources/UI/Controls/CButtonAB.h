#pragma once

#include "UI/Controls/CButton.h"

namespace tul {

// "ui:button-ab": the A/B comparison switch. It remembers which of the two
// states is shown (A after construction), flips at every release (not at a
// cancelled press) and, whenever its pushed display changes, writes the
// captions of its text views ".labels.a" and ".labels.b", the current one
// in bold, and moves ".labels" one pixel right and down while pushed. The
// switch in the plug-in itself is the work of the description's release
// commands. Main thread only.
class CButtonAB : public CButton {
public:
    static CObject* create(const CObjectHandlers* handlers);

    // Finds the three label views, which must exist.
    [[nodiscard]] unsigned long initChilds() override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long updatePushedState(int pushed) override;

    bool getIsStateA() const { return isStateA; }

private:
    bool isStateA = true;
    // Children, not owned.
    CView* labelsView = nullptr;
    CView* labelA = nullptr;
    CView* labelB = nullptr;
};

} // namespace tul
