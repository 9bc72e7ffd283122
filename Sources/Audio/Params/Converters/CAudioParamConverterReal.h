#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-real": the value itself with "decimals" decimals (none in the
// compact format); the linear law.
class CAudioParamConverterReal : public CAudioParamConverter {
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

private:
    int decimals = -1;
};

} // namespace tul
