#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-freq": hertz, typed with an optional "k" or "K" suffix for
// kilohertz; the logarithmic law.
class CAudioParamConverterFreq : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);
    // Three significant digits in hertz, switching to kilohertz with a "k"
    // suffix; also used directly by read-outs of frequencies.
    static CString convertRealToStringS(double value, int format);

    double convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                               bool* ok) const override;
    double convertStringToRealInit(const CAudioParamInfo& info, int component, const CString& text,
                                   bool* ok) const override;
    CString convertRealToString(const CAudioParamInfo& info, int component, double value,
                                const CAudioParamData* data, int format) const override;
    double convertAutomationToReal(const CAudioParamInfo& info, int component, double automation) const override;
    double convertRealToAutomation(const CAudioParamInfo& info, int component, double value) const override;
};

} // namespace tul
