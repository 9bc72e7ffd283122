#pragma once

#include "Core/CObject.h"

namespace tul {

class CAudioParamData;
class CAudioParamInfo;

// The string formats of convertRealToString.
namespace AudioStringFormat {
constexpr int Normal = 0;  // the editor's read-outs
constexpr int Compact = 1; // the editor's value lists
constexpr int Host = 2;    // the host's read-outs
} // namespace AudioStringFormat

// A value converter of the shared tree ("audio:cvt-..."): translates a
// component's real value (a double in the parameter's unit) to and from its
// automation value (0 at the component's minimum, 1 at its maximum), its
// display text (without the unit, which is the separate label) and the text
// of a definition. Everything about the parameter, above all the limits,
// comes with each call in its CAudioParamInfo; the converter holds only its
// configuration.
//
// Shared by every instance and editor and called from any thread: the
// conversions are const and read only the configuration, which is written
// while the shared description loads.
class CAudioParamConverter : public CObject {
public:
    // Reads "label" after the children.
    [[nodiscard]] unsigned long initChilds() override;

    // Text typed by a user or sent by a host, in display units; the result
    // lies within the component's range (rejected text gives the kind's
    // fallback, as a rule the minimum). ok (may be null) tells whether the
    // text was accepted.
    virtual double convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                                       bool* ok) const = 0;
    // Text of a definition's limits and defaults, in display units; not
    // clamped. Rejected text gives the kind's fixed fallback.
    virtual double convertStringToRealInit(const CAudioParamInfo& info, int component, const CString& text,
                                           bool* ok) const = 0;
    // The display text of value in an AudioStringFormat. data (may be null)
    // holds the parameter's items; only the text converter reads it.
    virtual CString convertRealToString(const CAudioParamInfo& info, int component, double value,
                                        const CAudioParamData* data, int format) const = 0;
    // The linear law by default: min + a * (max - min), not clamped.
    virtual double convertAutomationToReal(const CAudioParamInfo& info, int component, double automation) const;
    // The linear law by default: (value - min) / (max - min), not clamped.
    virtual double convertRealToAutomation(const CAudioParamInfo& info, int component, double value) const;

    const CString& getLabel() const { return label; }

protected:
    // value within the closed range spanned by the component's two limits,
    // in whichever order they are.
    static double clampToRange(const CAudioParamInfo& info, int component, double value);
    // The logarithmic law: ln(v / lo) / ln(hi / lo) and its inverse.
    static double logRealToAutomation(const CAudioParamInfo& info, int component, double value);
    static double logAutomationToReal(const CAudioParamInfo& info, int component, double automation);
    // The square law: sqrt(|(v - lo) / (hi - lo)|) and lo + a^2 (hi - lo).
    static double squareRealToAutomation(const CAudioParamInfo& info, int component, double value);
    static double squareAutomationToReal(const CAudioParamInfo& info, int component, double automation);

    // The "decimals" setting of the real, gain and ratio converters: reads
    // the attribute (-1, logged, when missing) into decimals and tells
    // whether it lies from minimum to 10. The kind raises its own error with
    // the attribute's text (empty when missing).
    bool readDecimals(int minimum, int& decimals) const;
    CString getDecimalsText() const;

private:
    CString label;
};

} // namespace tul
