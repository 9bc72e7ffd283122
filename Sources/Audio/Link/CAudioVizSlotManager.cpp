/*
 * Keeps the table of export slots and their labels, and writes or reads the label list as a
 * stream. Labels sit under the manager's own sync, while a slot's free flag and owner are changed
 * under that slot's dataSync, so taking a slot does not wait for label work. A label change moves
 * namesVersion on, which lets a reader notice it by comparing numbers. requestExportSlotNames
 * writes the list that readExportSlotNames parses, and updateSlotNames accepts a map of the same
 * form.
 */
#include "Audio/Link/CAudioVizSlotManager.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char InvalidSlot[] = "@tulstr_CAudioVizSlotManager_readExportSlotNames_InvalidSlot Invalid export slot %1.";

// The least bytes of one entry of the names list: the index and an empty
// string record.
constexpr int NameEntryBytes = 8;

} // namespace

CAudioVizSlot* CAudioVizSlotManager::getSlot(int slot) { return isValidSlot(slot) ? &slots[slot] : nullptr; }

CAudioVizSlot* CAudioVizSlotManager::acquireExportSlot(int slot, int owner)
{
    CAudioVizSlot* found = getSlot(slot);
    if (!found)
        return nullptr;
    // The test and the taking of isFree share one lock, so two callers asking for the same slot
    // cannot both get it.
    CSyncKeeper keeper(found->dataSync);
    if (!found->isFree)
        return nullptr;
    found->isFree = false;
    found->owner = owner;
    return found;
}

bool CAudioVizSlotManager::changeSlotName(int slot, const CString& name, int owner)
{
    if (!isValidSlot(slot))
        return false;
    CSyncKeeper keeper(sync);
    // The owner is recorded even when the label stays the same, so a later updateSlotNames by the
    // former owner no longer clears this slot. That case returns false and leaves namesVersion
    // alone.
    slotNameOwners[slot] = owner;
    if (slotNames[slot] == name)
        return false;
    slotNames[slot] = name;
    ++namesVersion;
    return true;
}

bool CAudioVizSlotManager::updateSlotNames(const CMap<int, CString>& names, int owner)
{
    CSyncKeeper keeper(sync);
    int changes = 0;
    // Clearing comes first and touches only this owner's labels. With owner 7 holding slots 2 and
    // 5 and names holding 5 and 9, slot 2 is cleared and its owner becomes -1, slot 5 is compared,
    // and slot 9 is taken over.
    for (int slot = 0; slot < SlotCount; ++slot)
        if (slotNameOwners[slot] == owner && !names.findNode(slot)) {
            slotNameOwners[slot] = -1;
            slotNames[slot] = CString::EmptyString;
            ++changes;
        }
    for (const auto* entry = names.firstNode(); entry; entry = names.nextNode(entry)) {
        const int slot = entry->key;
        if (!isValidSlot(slot))
            continue;
        if (slotNameOwners[slot] != owner) {
            slotNameOwners[slot] = owner;
            slotNames[slot] = entry->value;
            ++changes;
        } else if (!(slotNames[slot] == entry->value)) {
            slotNames[slot] = entry->value;
            ++changes;
        }
    }
    if (changes == 0)
        return false;
    // One step however many labels changed, made under the same lock as the labels.
    ++namesVersion;
    return true;
}

void CAudioVizSlotManager::attachViz(int slot, const CString& name)
{
    if (CAudioVizSlot* found = getSlot(slot))
        found->changePendingAttachment(name, 1);
}

void CAudioVizSlotManager::detachViz(int slot, const CString& name)
{
    if (CAudioVizSlot* found = getSlot(slot))
        found->changePendingAttachment(name, -1);
}

unsigned long CAudioVizSlotManager::requestExportSlotNames(COutputStream& out)
{
    // Held over both passes, so the count written first matches the entries that follow.
    CSyncKeeper keeper(sync);
    int count = 0;
    for (const CString& label : slotNames)
        if (!label.isEmpty())
            ++count;
    unsigned long error = out.writeInt32(count);
    for (int slot = 0; slot < SlotCount && !error; ++slot)
        if (!slotNames[slot].isEmpty()) {
            error = out.writeInt32(slot);
            if (!error)
                error = out.writeString(slotNames[slot]);
        }
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioVizSlotManager::readExportSlotNames(CInputStream& in, CMap<int, CString>& names)
{
    int count = 0;
    // Checking the count against 8 bytes per entry bounds the loop before it starts: a count of 10
    // needs at least 80 bytes.
    if (const unsigned long error = readStreamCount(in, count, NameEntryBytes, "export slot count"))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Entries read before a failure stay in names, so a caller should disregard the map when an
    // error comes back.
    for (int i = 0; i < count; ++i) {
        int slot = 0;
        CString label;
        unsigned long error = in.readInt32(slot);
        if (!error && !isValidSlot(slot))
            error = TUL_NEW_ERROR(CString::EmptyString, InvalidSlot, convertIntToString(slot));
        if (!error)
            error = in.readString(label);
        if (error)
            return TUL_PASS_ERROR(error, CString::EmptyString);
        names.insertNode(slot)->value = label;
    }
    return 0;
}

CString CAudioVizSlotManager::getSlotName(int slot)
{
    if (!isValidSlot(slot))
        return CString::EmptyString;
    CSyncKeeper keeper(sync);
    return slotNames[slot];
}

} // namespace tul
