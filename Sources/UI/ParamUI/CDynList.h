#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

// A provider of lists of strings generated on request, whose items can open
// sub-lists and carry a record each (an identifier, a disabled mark).
//
// Lists are named by 32-bit ids; RootListId stands for the root: the
// sub-list of any item of the root is the top list. Items count from 0 in
// the order of the generated strings.
//
// The contract with the readers (text views, buttons): a reader finds the id
// of the list it shows with getSubListId(parent list, parent item), releases
// that list's records (releaseListItems), clears the generation flag and
// calls generateList; for each string it reads the item's record with
// readListItem (which regenerates the list's records when the list has none
// and makes a missing record with the defaults) and shows a disabled item as
// disabled; getActiveItem gives its active item; an item whose getSubListId
// is not -1 opens that list as a pop-up; a chosen item adds the attributes of
// getListItemAttrs to the reader's result.
//
// The records are a cache of the last generation: generateList refills
// them, a reader or notifyListUpdated (CDynListObject) drops them.
//
// Main thread of the editor only.
class CDynList : public CCheckedObject {
public:
    // Per-item data that belongs with the strings of the last generation.
    struct CListItem {
        // Readers put the disabled prefix ("[N/A]") in front of its text.
        bool isDisabled = false;
        int32_t id = -1;
    };
    using CListItems = CMap<int, CListItem>;
    using CStrings = CStructArray<CString>;

    static constexpr int RootListId = -1;
    static constexpr int TopListId = 0;
    static constexpr int NoList = -1;
    static constexpr int NoItem = -1;

    CDynList() = default;
    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;
    virtual ~CDynList() = default;

    // The index of the list's active item, or NoItem; the default has none.
    virtual int getActiveItem(int listId);
    // The attributes a chooser adds to its result for the item; the default
    // empties the map.
    [[nodiscard]] virtual unsigned long getListItemAttrs(int listId, int item, CObject::CAttributeMap& attrs);
    // The list that the item opens, or NoList; the default is one list
    // (TopListId under the root) without sub-lists.
    virtual int getSubListId(int listId, int item);
    // Appends the strings of the list to out; may record item data with
    // insertListItem.
    virtual void generateList(int listId, CStrings& out) = 0;
    // Regenerates the list for its records; the default generates it into
    // scratch strings that it drops.
    virtual void updateListValues(int listId);

    // For the readers: the record of an item, the list's records
    // regenerated first when it has none, a missing record made with the
    // defaults.
    CListItem& readListItem(int listId, int item);
    // The record of an item, or null; nothing is made.
    const CListItem* findListItem(int listId, int item) const;
    // Whether the list has records.
    bool hasListItems(int listId) const { return items.findNode(listId) != nullptr; }
    // Drops the records of one list, or of every list.
    void releaseListItems(int listId);
    void releaseAllListItems() { items.removeAll(); }

    // Cleared by a reader before it asks for a list; nothing else uses it.
    bool getGenerationFlag() const { return generationFlag; }
    void setGenerationFlag(bool flag) { generationFlag = flag; }

protected:
    // For the generators: the record of an item, made with the defaults
    // when missing.
    CListItem& insertListItem(int listId, int item);

private:
    bool generationFlag = false;
    // List id to (item index to record).
    CMap<int, CListItems> items;
};

} // namespace tul
