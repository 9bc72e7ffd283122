#pragma once

#include "Core/CApplicationDataBridge.h"
#include "Core/CObject.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioParam;

// "audio:cctable": an instance's MIDI controller assignments, one entry per
// controller 0 to 127, loaded from the local application-data item "ccmap"
// (chunk "adat": int32 count, then count times an int32 controller number
// and a string record with the assigned parameter's object path). Nothing
// reads the entries yet; storing writes nothing, and a later change of the
// item is not reloaded.
class CAudioCCTable : public CObject, public CApplicationDataBridge<CObject> {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int ControllerCount = 128;
    static constexpr char CCItemName[] = "ccmap";

    static CObject* create(const CObjectHandlers* handlers);

    // Attaches to the local store under "ccmap" and loads the table; a load
    // error is logged and dropped.
    [[nodiscard]] unsigned long initChilds() override;
    void releaseBridges() override;
    void onEvent(const CBridgeEventData*) override {}

    // Controller numbers outside 0 to 127 are skipped; a read error ends the
    // loading, keeping the entries read before it.
    [[nodiscard]] unsigned long loadTable();
    [[nodiscard]] unsigned long storeTable() { return 0; }

    CAudioParam* getEntry(int controller) const { return entries[controller]; }
    // The number of stored assignments whose controller number was usable.
    int getAssignedCount() const { return assignedCount; }

private:
    CSyncObject region;
    CAudioParam* entries[ControllerCount] = {};
    int assignedCount = 0;
};

} // namespace tul
