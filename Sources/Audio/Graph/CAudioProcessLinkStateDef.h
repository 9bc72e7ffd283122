#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace tul {

// A selector of a composite's links: its state is the rounded value of the
// parameter "param" (used as written, not expanded), and the links of that
// state identifier are in force. No tag creates one in the product.
class CAudioProcessLinkStateDef : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    // Reads "param", which must not be empty.
    [[nodiscard]] unsigned long init() override;

    const CString& getParam() const { return *param; }

private:
    const CString* param = &CString::EmptyString;
    // Room for the "state-ids" list, which nothing reads yet.
    CArray<int32_t, 8 * sizeof(int32_t)> stateIds;
};

} // namespace tul
