#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace tul {

// "audio:cvt-enum": whole-number states counted from the component's
// minimum, each with a long name (editor) and a short name of at most seven
// characters (host), from "state-names": entries separated by ";", each a
// name or "long|short". Values are typed as state indexes, not names. The
// linear law, rounded to whole states from automation values.
class CAudioParamConverterEnum : public CAudioParamConverter {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    // Rebuilds the long and short names from "state-names". Never fails.
    [[nodiscard]] virtual unsigned long attrStateNames();
    TUL_ATTR_THUNK(CAudioParamConverterEnum, StateNames)

    int getStateCount() const { return longNames.getCount(); }
    const CString& getLongName(int index) const { return longNames[index]; }
    const CString& getShortName(int index) const { return shortNames[index]; }

    double convertStringToReal(const CAudioParamInfo& info, int component, const CString& text,
                               bool* ok) const override;
    double convertStringToRealInit(const CAudioParamInfo& info, int component, const CString& text,
                                   bool* ok) const override;
    CString convertRealToString(const CAudioParamInfo& info, int component, double value,
                                const CAudioParamData* data, int format) const override;
    double convertAutomationToReal(const CAudioParamInfo& info, int component, double automation) const override;

private:
    CStructArray<CString> longNames;
    CStructArray<CString> shortNames;
};

} // namespace tul
