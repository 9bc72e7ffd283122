/*
 * Reads a bypass condition from attributes and tests values against its ranges. During init,
 * parseRangeStr turns each range text into integer step counts, and contains later rounds a value
 * to the same grid, so both sides compare as whole steps. A range that was never parsed keeps
 * isValid false, which tells the evaluating code to use the plain value instead.
 */
#include "Audio/Graph/CAudioProcessBypassStateDef.h"

#include "Core/CErrorCodeInfo.h"

#include <cmath>
#include <limits>

namespace tul {

namespace {

constexpr char InvalidId[] = "@tulstr_CAudioProcessBypassStateDef_init_InvalidId Invalid identifier '%1' specified.";
constexpr char InvalidParam[] = "@tulstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.";
constexpr char InvalidRange[] =
    "@tulstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' specified.";
constexpr char InvalidAndRange[] =
    "@tulstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute value '%1' specified.";

constexpr double DefaultStep = 0.01;

// A bound in steps, refused when it does not fit the field.
bool boundInSteps(const CString& piece, double step, int32_t& bound)
{
    bool ok = false;
    const double number = piece.getDouble(0.0, &ok);
    if (!ok)
        return false;
    // Rounding absorbs floating-point noise: 0.5 with a step of 0.01 becomes 50.
    const double steps = std::round(number / step);
    // The negated comparison also refuses NaN, which fails every ordering test, before the cast to
    // int32_t.
    if (!(std::fabs(steps) <= std::numeric_limits<int32_t>::max()))
        return false;
    bound = int32_t(steps);
    return true;
}

} // namespace

bool CAudioProcessBypassStateDef::CRange::parseRangeStr(const CString& text)
{
    const int length = text.getLength();
    // The shortest accepted form, such as "[1;2]", has five characters.
    if (length < 5)
        return false;
    const int first = text.getCharAt(0);
    const int last = text.getCharAt(length - 1);
    if ((first != '[' && first != '(') || (last != ']' && last != ')'))
        return false;
    CStructArray<CString> pieces;
    text.substr(1, length - 2).split(pieces, ';', false);
    if (pieces.getCount() == 2) {
        step = DefaultStep;
    } else if (pieces.getCount() == 3) {
        bool ok = false;
        // The step has to be known before the bounds are read, because both are divided by it.
        step = pieces[2].trim().getDouble(0.0, &ok);
        if (!ok || !(step > 0.0))
            return false;
    } else {
        return false;
    }
    lowInclusive = first == '[';
    highInclusive = last == ']';
    const CString lowPiece = pieces[0].trim();
    lowUnbounded = lowPiece.isWord("*");
    if (!lowUnbounded && !boundInSteps(lowPiece, step, low))
        return false;
    const CString highPiece = pieces[1].trim();
    highUnbounded = highPiece.isWord("*");
    if (!highUnbounded) {
        if (!boundInSteps(highPiece, step, high))
            return false;
        // Equal bounds pass, so "[1;1]" accepts the values that round to step 100.
        if (!lowUnbounded && high < low)
            return false;
    }
    // Set last, so a parse that fails partway does not mark the range valid even though some
    // fields have already changed.
    isValid = true;
    return true;
}

bool CAudioProcessBypassStateDef::CRange::contains(double value) const
{
    // The value is rounded before the ends are tested. With "[0;0.5)" and a step of 0.01, 0.494
    // becomes 49 and lies inside, while 0.496 becomes 50 and is excluded.
    const double k = std::round(value / step);
    const bool lowHolds = lowUnbounded || (lowInclusive ? low <= k : low < k);
    const bool highHolds = highUnbounded || (highInclusive ? k <= high : k < high);
    return lowHolds && highHolds;
}

CObject* CAudioProcessBypassStateDef::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioProcessBypassStateDef>(handlers);
}

unsigned long CAudioProcessBypassStateDef::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    const CString idAttr("id");
    // The default of -1 makes a missing id fail the same check as a negative one.
    id = getIntAttribute(idAttr, -1);
    if (id < 0)
        return TUL_NEW_ERROR(getFullName(), InvalidId, getStringAttribute(idAttr));
    param = &getStringAttribute(CString("param"));
    if (param->isEmpty())
        return TUL_NEW_ERROR(getFullName(), InvalidParam);
    // A range takes precedence: when it is given, "value" is not read and stays at 1.0.
    const CString& rangeText = getStringAttribute(CString("range"));
    if (rangeText.isEmpty())
        value = getDoubleAttribute(CString("value"), 1.0);
    else if (!range.parseRangeStr(rangeText))
        return TUL_NEW_ERROR(getFullName(), InvalidRange, rangeText);
    const CString& andRangeText = getStringAttribute(CString("and-range"));
    if (andRangeText.isEmpty())
        andValue = getDoubleAttribute(CString("and-value"), 1.0);
    else if (!andRange.parseRangeStr(andRangeText))
        return TUL_NEW_ERROR(getFullName(), InvalidAndRange, andRangeText);
    andParam = &getStringAttribute(CString("and-param"));
    multiband = getBoolAttribute(CString("is-multiband"), false);
    inverted = getBoolAttribute(CString("is-inverted"), false);
    group0 = getBoolAttribute(CString("is-group0"), false);
    // Falls back to the first parameter's flag, so "is-group0" alone covers both parameters.
    andGroup0 = getBoolAttribute(CString("is-and-group0"), group0);
    return 0;
}

} // namespace tul
