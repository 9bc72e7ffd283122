/*
 * Ties a row of percentage buttons to a stored scale factor. No table of factors is kept:
 * getButtonScale reads a button's factor from its title whenever one is needed. attrScale uses it
 * to find the button nearest to a given scale, and setActiveButton uses it to store the factor of
 * a button chosen with notify.
 */
#include "UI/Controls/CSelectorScale.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSharedAttribute.h"
#include "Core/NumberFormat.h"

#include <cmath>

namespace tul {

namespace {

constexpr char ScaleAttr[] = "scale";
constexpr char SharedAttributeAttr[] = "shared-attribute";
constexpr char ActiveButtonAttr[] = "active-button";
constexpr char TitleAttr[] = "title";

constexpr double PercentToFactor = 0.01;
constexpr int StoredDecimals = 4;
// Farther than any scale from any other.
constexpr double NoDistance = 999.0;

} // namespace

CObject* CSelectorScale::create(const CObjectHandlers* handlers) { return createBound<CSelectorScale>(handlers); }

void CSelectorScale::registerHandlers(CObjectHandlers& handlers)
{
    CSelector::registerHandlers(handlers);
    handlers.regAttr(CString(ScaleAttr), &_attrScale);
}

unsigned long CSelectorScale::initChilds()
{
    // The buttons must exist before attrScale can read their titles. sharedAttribute is still null
    // during this call, so the first active button stores nothing.
    if (const unsigned long error = CSelector::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CSharedAttribute*> shared;
    if (const unsigned long error = findObjectByAttr(shared, CString(SharedAttributeAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    sharedAttribute = shared.get();
    if (const unsigned long error = attrScale())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

double CSelectorScale::getButtonScale(int index) const
{
    // "125%" becomes "125", is read as 125.0 and gives 1.25.
    CString title = getButton(index)->getStringAttribute(CString(TitleAttr), CString::EmptyString);
    title.replace("%", "");
    return title.getDouble(0.0) * PercentToFactor;
}

unsigned long CSelectorScale::attrScale()
{
    const double scale = getDoubleAttribute(CString(ScaleAttr), 0.0);
    double bestDistance = NoDistance;
    int best = -1;
    for (int i = 0; i < getButtonCount(); ++i) {
        const double distance = std::fabs(getButtonScale(i) - scale);
        // For a scale of 1.1 and the buttons 80%, 100% and 125%, the distances are about 0.3, 0.1
        // and 0.15, so best is 1. The strict comparison keeps the earlier of two equal distances,
        // and without buttons best stays -1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (const unsigned long error = setAttribute(CString(ActiveButtonAttr), best, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CSelectorScale::setActiveButton(int index, bool notify)
{
    const int previous = activeIndex;
    if (const unsigned long error = CSelector::setActiveButton(index, notify))
        return TUL_PASS_ERROR(error, getFullName());
    // Choosing the active button again stores nothing. No upper bound is needed, because the base
    // class sets the index to -1 when it lies outside the buttons.
    if (activeIndex == previous || !notify || !sharedAttribute || activeIndex < 0)
        return 0;
    if (const unsigned long error = sharedAttribute->setValue(ftos(getButtonScale(activeIndex), StoredDecimals)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
