#include "Audio/Params/CAudioCCTable.h"

#include "Core/CApplicationData.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CSystem.h"
#include "Core/CompressedChunk.h"

namespace tul {

namespace {

constexpr int CCMapChunkId = makeChunkId("adat");

} // namespace

CObject* CAudioCCTable::create(const CObjectHandlers* handlers) { return createBound<CAudioCCTable>(handlers); }

unsigned long CAudioCCTable::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    if (LocalData) {
        owner = this;
        const CString itemName(CCItemName);
        setBridgeBase(LocalData, &itemName);
    }
    // A damaged item is logged; the instance starts with what was read.
    if (unsigned long error = loadTable())
        CSystem::echoErrorCodeInfo(error);
    return 0;
}

void CAudioCCTable::releaseBridges()
{
    setBridgeBase(nullptr, nullptr);
    CObject::releaseBridges();
}

unsigned long CAudioCCTable::loadTable()
{
    CSyncKeeper keeper(region);
    for (CAudioParam*& entry : entries)
        entry = nullptr;
    assignedCount = 0;
    if (!LocalData)
        return 0;
    CBuffer<unsigned char, 32, int> data;
    LocalData->getData(CString(CCItemName), data, CCMapChunkId, false);
    if (data.getSize() == 0)
        return 0;
    CMemoryReader reader(data.getData(), data.getSize());
    int32_t count = 0;
    if (const unsigned long error = reader.readInt32(count))
        return TUL_PASS_ERROR(error, getFullName());
    // Nothing is allocated per assignment: a count beyond the bytes ends at
    // the first read past them.
    for (int32_t i = 0; i < count; ++i) {
        int32_t controller = 0;
        CString path;
        if (const unsigned long error = reader.readInt32(controller))
            return TUL_PASS_ERROR(error, getFullName());
        if (const unsigned long error = reader.readString(path))
            return TUL_PASS_ERROR(error, getFullName());
        if (controller < 0 || controller >= ControllerCount)
            continue;
        ++assignedCount;
        // Live parameters are not objects of the tree: a path resolves to
        // none, and nothing is created for it.
        entries[controller] = nullptr;
    }
    return 0;
}

} // namespace tul
