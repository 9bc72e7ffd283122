#pragma once

#include "UI/Surface/CControlSurfaceVisual.h"

namespace tul {

// "ui:control-surface": the editable graph control, groups of points on a
// plane edited with the pointer and drawn as points, segments or slider
// bars. The layers below it hold the records (CControlSurfaceStructs), the
// model (CControlSurfaceBase), the events (CControlSurfaceEvents) and the
// drawing (CControlSurfaceVisual); its groups are its
// "ui:control-surface-group" children.
class CControlSurface : public CControlSurfaceVisual {
public:
    static constexpr char Tag[] = "ui:control-surface";

    static CObject* create(const CObjectHandlers* handlers);
};

} // namespace tul
