/*
 * Keeps a numeric range whose bounds arrive by two routes: the range's own attributes, each
 * setting one bound, and a pair of UI parameters recognised by name. Registering a parameter only
 * stores its pointer; activation, deactivation and value updates all end in updateFromUIParam,
 * which recomputes both bounds together. Either route compares with the stored bounds first and
 * stores before it sends, so a listener that reads the object during the event sees the new range.
 */
#include "UI/ParamUI/CMinMax.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "UI/ParamUI/CUIParam.h"

#include <cmath>

namespace tul {

namespace {

constexpr char IsLogAttr[] = "is-log";
constexpr char ScalePowerAttr[] = "scale-power";
constexpr char MinAttr[] = "min";
constexpr char MaxAttr[] = "max";
constexpr char NameAttr[] = "name";

} // namespace

CObject* CMinMax::create(const CObjectHandlers* handlers) { return createBound<CMinMax>(handlers); }

void CMinMax::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(MinAttr), &_attrMin);
    handlers.regAttr(CString(MaxAttr), &_attrMax);
}

unsigned long CMinMax::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    isLog = getBoolAttribute(CString(IsLogAttr), false);
    scalePower = getDoubleAttribute(CString(ScalePowerAttr), 0.0);
    return 0;
}

void CMinMax::registerParam(CUIParam* param)
{
    const CString& name = param->getStringAttribute(CString(NameAttr));
    if (name == CString(MinParamName))
        minParam = param;
    else if (name == CString(MaxParamName))
        maxParam = param;
}

void CMinMax::unregisterParam(CUIParam* param)
{
    // The bounds keep their last values and no event is sent; with one pointer null,
    // updateFromUIParam returns early until a parameter of that name registers again.
    if (param == minParam) {
        minParam = nullptr;
        minActive = false;
    }
    if (param == maxParam) {
        maxParam = nullptr;
        maxActive = false;
    }
}

void CMinMax::activateParam(CUIParam* param) { setParamActive(param, true); }

void CMinMax::deactivateParam(CUIParam* param) { setParamActive(param, false); }

void CMinMax::setParamActive(CUIParam* param, bool active)
{
    if (param == minParam)
        minActive = active;
    else if (param == maxParam)
        maxActive = active;
    else
        return;
    // The flag has to be set before this call, which reads both flags. The method returns nothing,
    // so an error ends in the log.
    unsigned long error = updateFromUIParam();
    CSystem::echoErrorCodeInfo(error);
}

unsigned long CMinMax::updateParamState(CUIParam*, int, int)
{
    if (const unsigned long error = updateFromUIParam())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

double CMinMax::displayValueOf(CUIParam* param) { return param->getDisplayValue(param->getAutomationValue(0)[0], 0); }

unsigned long CMinMax::updateFromUIParam()
{
    if (!minParam || !maxParam)
        return 0;
    // Both or neither: if a range of 20 to 80 loses one active parameter, it becomes 0 to 0 and
    // that is sent as a change.
    const bool usable = minActive && maxActive;
    const double newMin = usable ? displayValueOf(minParam) : 0.0;
    const double newMax = usable ? displayValueOf(maxParam) : 0.0;
    // The tolerance is absolute and tiny: between bounds of 2 or more, any two different doubles
    // are further apart than Epsilon, so there it works as an exact comparison.
    if (std::fabs(newMin - min) <= Epsilon && std::fabs(newMax - max) <= Epsilon)
        return 0;
    min = newMin;
    max = newMax;
    if (const unsigned long error = sendUpdate())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CMinMax::attrMin()
{
    if (const unsigned long error = setBound(min, MinAttr))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CMinMax::attrMax()
{
    if (const unsigned long error = setBound(max, MaxAttr))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CMinMax::setBound(double& bound, const char* attrName)
{
    const double value = getDoubleAttribute(CString(attrName), 0.0);
    if (std::fabs(value - bound) <= Epsilon)
        return 0;
    // Stored before sending; the other bound is left alone, so changing both attributes sends two
    // events.
    bound = value;
    return sendUpdate();
}

unsigned long CMinMax::sendUpdate()
{
    CAttributeMap params;
    params.insertNode(CString(MinMaxParam))->value.setString(getFullName());
    return sendEvent(CString(MinMaxUpdateEvent), params, false);
}

} // namespace tul
