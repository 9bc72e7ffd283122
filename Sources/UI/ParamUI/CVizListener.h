#pragma once

#include "Core/CString.h"

namespace tul {

class CAudioVizData;

// What a view that shows a visualization implements to receive its records
// from the visualization exchange (CVizExchange). The exchange neither owns
// nor destroys listeners. Main thread of the editor only.
class CVizListener {
public:
    virtual ~CVizListener() = default;
    // The listener's data is gone: no record came for a quarter of a second,
    // or the audio side cleared its visualizations.
    virtual void onVizClear() = 0;
    // One record, with the visualization name it came under. The exchange
    // keeps owning data and destroys it once every listener had it: a
    // listener copies what it keeps.
    virtual void onVizUpdate(const CString& name, CAudioVizData* data) = 0;
};

} // namespace tul
