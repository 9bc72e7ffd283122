/*
 * Caches item records in a map from list id to item index. A read from a list without records
 * first runs the generator into scratch strings, for the records it leaves behind.
 */
#include "UI/ParamUI/CDynList.h"

namespace tul {

int CDynList::getActiveItem(int) { return NoItem; }

unsigned long CDynList::getListItemAttrs(int, int, CObject::CAttributeMap& attrs)
{
    attrs.removeAll();
    return 0;
}

int CDynList::getSubListId(int listId, int) { return listId == RootListId ? TopListId : NoList; }

void CDynList::updateListValues(int listId)
{
    CStrings scratch;
    generateList(listId, scratch);
}

CDynList::CListItem& CDynList::readListItem(int listId, int item)
{
    if (!hasListItems(listId))
        updateListValues(listId);
    // If the generator recorded nothing for this item, the insert makes a default record. The list
    // then counts as filled, so later reads skip regeneration until its records are released.
    return insertListItem(listId, item);
}

const CDynList::CListItem* CDynList::findListItem(int listId, int item) const
{
    const auto* list = items.findNode(listId);
    if (!list)
        return nullptr;
    const auto* record = list->value.findNode(item);
    return record ? &record->value : nullptr;
}

void CDynList::releaseListItems(int listId) { items.deleteKey(listId); }

CDynList::CListItem& CDynList::insertListItem(int listId, int item)
{
    return items.insertNode(listId)->value.insertNode(item)->value;
}

} // namespace tul
