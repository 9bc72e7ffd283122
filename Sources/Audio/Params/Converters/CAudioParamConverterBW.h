/*
 * Declares a converter that adds no fields to its base class and overrides the text and automation
 * conversions in both directions.
 */
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-bw": a bandwidth with two decimals; the square law.
class CAudioParamConverterBW : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);

    double convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                               bool* ok) const override;
    // Unlike convertStringToReal, this ignores info and does not clamp.
    double convertStringToRealInit(const CAudioParamInfo& info, int component, const CString& text,
                                   bool* ok) const override;
    CString convertRealToString(const CAudioParamInfo& info, int component, double value,
                                const CAudioParamData* data, int format) const override;
    // This and convertRealToAutomation are the two directions of one law; change them together, or
    // a value sent to the host comes back different.
    double convertAutomationToReal(const CAudioParamInfo& info, int component, double automation) const override;
    double convertRealToAutomation(const CAudioParamInfo& info, int component, double value) const override;
};

} // namespace tul
