#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-gain": a linear gain factor shown and typed in decibels with
// "decimals" decimals (none in the compact format); the logarithmic law.
class CAudioParamConverterGain : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);
    // Reads "decimals": 0 to 10.
    [[nodiscard]] unsigned long init() override;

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
