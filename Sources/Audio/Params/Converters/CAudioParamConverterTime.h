#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-time": a value divided by "scale" (seconds shown as
// milliseconds with the default 0.001), with decimals that follow the
// magnitude; "is-exact" keeps two decimals (plus one when "is-precise") at
// every magnitude. The square law near the minimum, the linear law when
// exact, the logarithmic law with "is-log" (which takes precedence).
class CAudioParamConverterTime : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);
    // Reads "is-log", "scale", "is-exact" and "is-precise"; never fails
    // otherwise.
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
    bool isLog = false;
    double scale = 0.001;
    bool isExact = false;
    int precise = 0;
};

} // namespace tul
