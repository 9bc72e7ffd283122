/*
 * Flips between two states on release and writes captions that show which one is current.
 * initChilds looks up the three label views once. After that onMouseRelease changes only the flag,
 * and updatePushedState is the one place that turns the flag into text.
 */
#include "UI/Controls/CButtonAB.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char LabelsPath[] = ".labels";
constexpr char LabelAPath[] = ".labels.a";
constexpr char LabelBPath[] = ".labels.b";
constexpr char InnerBorderAttr[] = "inner-border";
constexpr char TitleAttr[] = "title";

// The captions move one pixel right and down while pushed.
constexpr char PushedBorder[] = "LT1";
constexpr char RaisedBorder[] = "BR1";
constexpr char CurrentA[] = "[B]A[/B]";
constexpr char OtherA[] = "A";
constexpr char CurrentB[] = "[B]B[/B]";
constexpr char OtherB[] = "B";

} // namespace

CObject* CButtonAB::create(const CObjectHandlers* handlers) { return createBound<CButtonAB>(handlers); }

unsigned long CButtonAB::initChilds()
{
    if (const unsigned long error = CButton::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    const std::pair<const char*, CView**> children[] = {
        {LabelsPath, &labelsView}, {LabelAPath, &labelA}, {LabelBPath, &labelB}};
    // Each view is assigned only after its own lookup succeeds, so a failure part way leaves the
    // later pointers null.
    for (const auto& [path, member] : children) {
        cptr<CView*> found;
        if (const unsigned long error = findObjectChecked(found, CString(path)))
            return TUL_PASS_ERROR(error, getFullName());
        *member = found.get();
    }
    return 0;
}

unsigned long CButtonAB::onMouseRelease(CAttributeMap& params)
{
    // The flip comes before the base handler, so whatever that handler triggers already sees the
    // new state.
    isStateA = !isStateA;
    if (const unsigned long error = CButton::onMouseRelease(params))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CButtonAB::updatePushedState(int pushed)
{
    // Until initChilds has found all three views there is nothing to write to, and an early call
    // counts as success.
    if (!labelsView || !labelA || !labelB)
        return 0;
    if (const unsigned long error =
            labelsView->setAttribute(CString(InnerBorderAttr), CString(pushed ? PushedBorder : RaisedBorder), true))
        return TUL_PASS_ERROR(error, getFullName());
    // After the first release isStateA is false: A gets the plain caption and B the bold one.
    if (const unsigned long error =
            labelA->setAttribute(CString(TitleAttr), CString(isStateA ? CurrentA : OtherA), true))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error =
            labelB->setAttribute(CString(TitleAttr), CString(isStateA ? OtherB : CurrentB), true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
