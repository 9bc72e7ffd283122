/*
 * Feeds parameter changes into a slot and reports when the rounded value selects another link
 * state.
 */
#include "Audio/Graph/CAudioProcessLinkState.h"

#include <cmath>

namespace tul {

bool CAudioProcessLinkState::update(const CAudioParamChangeData& change)
{
    if (change.group != group && change.group != CAudioParamChangeData::ReinitGroup)
        return false;
    slot.setElements(change);
    double value = NoState;
    if (slot.isInitialised()) {
        const double* first = slot.getElement(group, 0);
        // An initialised slot without an element selects state 0, while an uninitialised one gives
        // NoState.
        value = first ? *first : 0.0;
    }
    const auto selected = int32_t(std::lround(value));
    if (selected == state)
        return false;
    state = selected;
    return true;
}

} // namespace tul
