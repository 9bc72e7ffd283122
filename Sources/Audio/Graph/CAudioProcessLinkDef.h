#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace tul {

// "audio:process-link": one explicit connection inside a composite, from
// output port srcPort of the child srcProcess to input port dstPort of the
// child dstProcess ("name" or "name/port"; "*" stands for the composite's
// own input or output). In force always (state -1) or while a link state of
// the composite holds stateId; left out while one of the bypass states it
// names is enabled.
class CAudioProcessLinkDef : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    // Reads "src", "dst", "state-id" and "bypass-state-id".
    [[nodiscard]] unsigned long init() override;

    int getStateId() const { return stateId; }
    const CArray<int32_t, 8 * sizeof(int32_t)>& getBypassStateIds() const { return bypassStateIds; }
    const CString& getSrcProcess() const { return srcProcess; }
    int getSrcPort() const { return srcPort; }
    const CString& getDstProcess() const { return dstProcess; }
    int getDstPort() const { return dstPort; }

private:
    int32_t stateId = -1;
    CArray<int32_t, 8 * sizeof(int32_t)> bypassStateIds;
    CString srcProcess;
    int32_t srcPort = 0;
    CString dstProcess;
    int32_t dstPort = 0;
};

} // namespace tul
