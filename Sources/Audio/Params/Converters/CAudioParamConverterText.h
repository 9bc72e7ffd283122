#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-text": the value of a string parameter is an item id; its
// display text is the string of that item. Text is never parsed into a
// value (string items carry it); the linear law.
class CAudioParamConverterText : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);

    double convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                               bool* ok) const override;
    double convertStringToRealInit(const CAudioParamInfo& info, int component, const CString& text,
                                   bool* ok) const override;
    CString convertRealToString(const CAudioParamInfo& info, int component, double value,
                                const CAudioParamData* data, int format) const override;
};

} // namespace tul
