#pragma once

#include "Core/CObject.h"

namespace tul {

// "core:global-settings": the maker-wide user-interface behaviour settings of
// an editor tree as ready-to-use numbers and flags. Each field is recomputed
// by the handler of the attribute that feeds it; the objects that use a field
// find this object by path when they initialise and read the field each time
// they act. Belongs to the editor's thread.
class CGlobalSettings : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    [[nodiscard]] virtual unsigned long attrBuiltinRefresh();
    [[nodiscard]] virtual unsigned long attrDragPrecision();
    [[nodiscard]] virtual unsigned long attrMouseWheelPrecision();
    [[nodiscard]] virtual unsigned long attrOversamplingLevel();
    [[nodiscard]] virtual unsigned long attrRadialKnobMode();
    [[nodiscard]] virtual unsigned long attrShiftKeyPrecision();
    [[nodiscard]] virtual unsigned long attrShowKnobLabels();
    [[nodiscard]] virtual unsigned long attrShowVirtualKeyboard();
    [[nodiscard]] virtual unsigned long attrTabletMode();
    TUL_ATTR_THUNK(CGlobalSettings, BuiltinRefresh)
    TUL_ATTR_THUNK(CGlobalSettings, DragPrecision)
    TUL_ATTR_THUNK(CGlobalSettings, MouseWheelPrecision)
    TUL_ATTR_THUNK(CGlobalSettings, OversamplingLevel)
    TUL_ATTR_THUNK(CGlobalSettings, RadialKnobMode)
    TUL_ATTR_THUNK(CGlobalSettings, ShiftKeyPrecision)
    TUL_ATTR_THUNK(CGlobalSettings, ShowKnobLabels)
    TUL_ATTR_THUNK(CGlobalSettings, ShowVirtualKeyboard)
    TUL_ATTR_THUNK(CGlobalSettings, TabletMode)

    // The precisions p (0 to 1) become factors that fall as p rises: the drag
    // factor from 0.05 to 0.001, the wheel factor from 0.2 to 0.005 and the
    // shift factor (applied to the wheel factor for fine steps) from 2/3 to
    // 0.1. A field keeps its initial value until its attribute is set.
    double dragFactor = 0.0;
    bool builtinRefresh = false;
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    double wheelFactor = 0.0;
    int32_t oversamplingLevel = 0;
    double shiftFactor = 0.0;
};

} // namespace tul
