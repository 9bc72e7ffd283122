/*
 * Reads the base state from two attributes and answers state events, commands and state changes
 * with success and no effect. CView::init reads the base state, so this init has to run before
 * that.
 */
#include "UI/CViewBaseState.h"

namespace tul {

namespace {
constexpr char AttrColorState[] = "color-state";
constexpr char AttrImageSetRange[] = "image-set-range";
} // namespace

double CViewBaseState::Time = 0.0;

unsigned long CViewBaseState::init()
{
    if (const unsigned long error = CViewBasePlacement::init())
        return TUL_PASS_ERROR(error, getFullName());
    baseState.colorState = readOptionalString(AttrColorState);
    baseState.imageSetRange = readOptionalString(AttrImageSetRange);
    // All three morph records start as copies of the base state, so none holds blank colour or
    // range values when the attributes are set.
    for (CMorphState& state : morphTransition.states)
        state = baseState;
    return 0;
}

unsigned long CViewBaseState::onSetState(CAttributeMap&) { return 0; }
unsigned long CViewBaseState::onTimer() { return 0; }
unsigned long CViewBaseState::onUnsetState(CAttributeMap&) { return 0; }
unsigned long CViewBaseState::runCommand(const CString&) { return 0; }
unsigned long CViewBaseState::setState(const CString&) { return 0; }
unsigned long CViewBaseState::unsetState(const CString&) { return 0; }

} // namespace tul
