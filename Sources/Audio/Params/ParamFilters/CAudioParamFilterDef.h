#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace tul {

class CAudioParamFilter;

// The definition of a parameter filter in a process definition: "src" and
// "dst" name the source and destination parameters, separated by commas
// (empty parts skipped), relative to the process.
class CAudioParamFilterDef : public CObject {
public:
    // Reads and splits "src", then "dst"; each must yield a name.
    [[nodiscard]] unsigned long init() override;
    // A new filter of the definition's kind; the caller owns it.
    virtual CAudioParamFilter* createParamFilter() const = 0;

    const CStructArray<CString>& getSrcNames() const { return srcNames; }
    const CStructArray<CString>& getDstNames() const { return dstNames; }

private:
    CStructArray<CString> srcNames;
    CStructArray<CString> dstNames;
};

// "audio:param-filter-digit": makes digit filters; its "decimals" and
// "multiplier" are read by the filter.
class CAudioParamFilterDigitDef : public CAudioParamFilterDef {
public:
    static CObject* create(const CObjectHandlers* handlers);
    CAudioParamFilter* createParamFilter() const override;
};

} // namespace tul
