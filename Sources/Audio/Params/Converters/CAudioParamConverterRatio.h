#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-ratio": ratios written "1:4" (the value 4) or "4:1" (0.25);
// the arctangent law.
class CAudioParamConverterRatio : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);
    // Reads "decimals": 1 to 10.
    [[nodiscard]] unsigned long init() override;
    // Reads "a:b" as b / a, and "b" alone as 1 / b; a result within 0.001
    // of 1 becomes 0.999. False for anything else, a zero denominator
    // included.
    static bool convertRatio(const CString& text, double& result);

    double convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                               bool* ok) const override;
    double convertStringToRealInit(const CAudioParamInfo& info, int component, const CString& text,
                                   bool* ok) const override;
    CString convertRealToString(const CAudioParamInfo& info, int component, double value,
                                const CAudioParamData* data, int format) const override;
    double convertAutomationToReal(const CAudioParamInfo& info, int component, double automation) const override;
    double convertRealToAutomation(const CAudioParamInfo& info, int component, double value) const override;

private:
    int decimals = -1;
};

} // namespace tul
