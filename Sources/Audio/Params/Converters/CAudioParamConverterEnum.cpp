/*
 * Maps whole-number parameter values to names. Setting the attribute fills two parallel lists, one
 * of long and one of short names, and convertRealToString later picks from them by the value's
 * distance from the component's minimum. Both lists must have the same length, since one index
 * check covers both.
 */
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

namespace tul {

namespace {

constexpr char StateNamesAttr[] = "state-names";
constexpr char ReserveName[] = "Reserve";
constexpr int ShortNameLength = 7;

} // namespace

CObject* CAudioParamConverterEnum::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamConverterEnum>(handlers);
}

void CAudioParamConverterEnum::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(StateNamesAttr), &_attrStateNames);
}

unsigned long CAudioParamConverterEnum::attrStateNames()
{
    getStringAttribute(CString(StateNamesAttr)).split(longNames, ';', true);
    // Short names are appended one by one below, so without this a second run would leave the two
    // lists out of step.
    shortNames.clear();
    CStructArray<CString> parts;
    for (int i = 0; i < longNames.getCount(); ++i) {
        // Both branches add exactly one short name for each entry. "Off;Low Pass|LP;Resonator"
        // gives the long names Off, Low Pass, Resonator and the short names Off, LP, Resonat.
        longNames[i].split(parts, '|', true);
        if (parts.getCount() < 2) {
            shortNames.add(longNames[i].substr(0, ShortNameLength));
            continue;
        }
        longNames[i] = parts[0];
        shortNames.add(parts[1].substr(0, ShortNameLength));
    }
    return 0;
}

double CAudioParamConverterEnum::convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                                     bool* ok) const
{
    const int state = text.getInt(roundToInt(info.getMinValue(component)), ok);
    return clampToRange(info, component, state);
}

double CAudioParamConverterEnum::convertStringToRealInit(const CAudioParamInfo&, int, const CString& text,
                                                         bool* ok) const
{
    return text.getInt(0, ok);
}

CString CAudioParamConverterEnum::convertRealToString(const CAudioParamInfo& info, int component, double value,
                                                      const CAudioParamData*, int format) const
{
    // Indexes count from the rounded minimum; the difference is taken in
    // doubles so that no value converts outside the int range.
    const double index = std::round(value) - std::round(info.getMinValue(component));
    // Written as a negation so that NaN, which fails both comparisons, also ends here and never
    // reaches the int conversion. With a minimum of 1 and three names, 2.6 rounds to 3 and gives
    // the third name, while 4 gives index 3 and so the reserve name.
    if (!(index >= 0 && index < getStateCount()))
        return CString(ReserveName);
    const int state = int(index);
    return format == AudioStringFormat::Host ? shortNames[state] : longNames[state];
}

double CAudioParamConverterEnum::convertAutomationToReal(const CAudioParamInfo& info, int component,
                                                         double automation) const
{
    // The linear law lands between states: in a range of 0 to 3, automation 0.4 gives 1.2, which
    // becomes 1.
    return std::round(CAudioParamConverter::convertAutomationToReal(info, component, automation));
}

} // namespace tul
