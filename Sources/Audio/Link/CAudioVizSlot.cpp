/*
 * Keeps exported records in one list per name and gathers reader count changes for the slot's
 * owner. Records enter through submitVizData, and cleanup and release remove them, all under
 * dataSync; count changes collect under attachSync until the owner takes the whole map.
 */
#include "Audio/Link/CAudioVizSlot.h"

namespace tul {

void CAudioVizSlot::CList::append(CDataItem* item)
{
    item->prev = tail;
    item->next = nullptr;
    if (tail)
        tail->next = item;
    else
        head = item;
    tail = item;
}

// A missing neighbour means the item is at that end, so head or tail moves instead; a sole item
// leaves both null. The caller still has to delete the item.
void CAudioVizSlot::CList::unlink(CDataItem* item)
{
    (item->prev ? item->prev->next : head) = item->next;
    (item->next ? item->next->prev : tail) = item->prev;
    item->next = item->prev = nullptr;
}

void CAudioVizSlot::CList::clear()
{
    while (CDataItem* item = head) {
        head = item->next;
        delete item;
    }
    tail = nullptr;
}

void CAudioVizSlot::submitVizData(const CString& name, CAudioVizData* data, double time, int expectedReaders)
{
    auto* item = new CDataItem;
    item->time = time;
    item->data = data;
    item->expectedReaders = expectedReaders;
    CSyncKeeper keeper(dataSync);
    if (!dataLists)
        dataLists = new CDataLists;
    dataLists->insertNode(name)->value.append(item);
}

void CAudioVizSlot::cleanup(double now)
{
    CSyncKeeper keeper(dataSync);
    if (!dataLists)
        return;
    for (auto* entry = dataLists->firstNode(); entry; entry = dataLists->nextNode(entry)) {
        CList& list = entry->value;
        // With now at 10.0, an item of time 9.2 goes and one of 9.25 stays. The scan stops at the
        // first item that stays, so it counts on items being appended in time order.
        while (list.head && now - SlotDataTimeout > list.head->time) {
            CDataItem* old = list.head;
            list.unlink(old);
            delete old;
        }
    }
}

void CAudioVizSlot::release()
{
    CSyncKeeper keeper(dataSync);
    isFree = true;
    owner = -1;
    dataLists.clear();
}

CAudioVizSlot::CCountMap* CAudioVizSlot::takePendingAttachments()
{
    CSyncKeeper keeper(attachSync);
    return pendingAttachments.release();
}

void CAudioVizSlot::changePendingAttachment(const CString& name, int delta)
{
    CSyncKeeper keeper(attachSync);
    if (!pendingAttachments)
        pendingAttachments = new CCountMap;
    // A queued +1 followed by -1 removes the entry. The map itself remains, so the owner can be
    // handed an empty one.
    auto* entry = pendingAttachments->findNode(name);
    if (!entry)
        pendingAttachments->insertNode(name)->value = delta;
    else if (entry->value + delta == 0)
        pendingAttachments->deleteNode(entry);
    else
        entry->value += delta;
}

} // namespace tul
