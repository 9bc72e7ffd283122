#pragma once

#include "Core/CObject.h"

namespace tul {

// A condition on one or two parameters under which a composite leaves the
// children and links that name its "id" out of its graph: the first
// parameter's value lies in "range" (or within 0.1 of "value"), and, with
// "and-param", the second's in "and-range" (or near "and-value"); inverted
// with "is-inverted". No tag creates one in the product.
class CAudioProcessBypassStateDef : public CObject {
public:
    // An interval in whole steps: "[low;high]" with "(" or ")" for open
    // ends, "*" for an unbounded end and an optional third piece, the step
    // (0.01 by default).
    struct CRange {
        // Parses text into the record; false when it is no valid range. A
        // step of 0 or below is refused: the bounds are counted in steps.
        bool parseRangeStr(const CString& text);
        // Whether value lies in the range.
        bool contains(double value) const;

        bool isValid = false;
        int32_t low = 0;
        bool lowUnbounded = false;
        bool lowInclusive = false;
        int32_t high = 0;
        bool highUnbounded = false;
        bool highInclusive = false;
        double step = 0.01;
    };

    static CObject* create(const CObjectHandlers* handlers);

    // Reads "id", "param", "range" or "value", "and-range" or "and-value",
    // "and-param" and the flags.
    [[nodiscard]] unsigned long init() override;

    int getId() const { return id; }
    const CString& getParam() const { return *param; }
    double getValue() const { return value; }
    const CRange& getRange() const { return range; }
    const CString& getAndParam() const { return *andParam; }
    double getAndValue() const { return andValue; }
    const CRange& getAndRange() const { return andRange; }
    bool isMultiband() const { return multiband; }
    bool isInverted() const { return inverted; }
    bool isGroup0() const { return group0; }
    bool isAndGroup0() const { return andGroup0; }

private:
    int32_t id = -1;
    const CString* param = &CString::EmptyString;
    double value = 1.0;
    CRange range;
    const CString* andParam = &CString::EmptyString;
    double andValue = 1.0;
    CRange andRange;
    bool multiband = false;
    bool inverted = false;
    bool group0 = false;
    bool andGroup0 = false;
};

} // namespace tul
