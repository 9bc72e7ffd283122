#pragma once

#include "Core/CObject.h"
#include "UI/ParamUI/CDynList.h"

namespace tul {

// A dynamic list that is an object of the editor tree: found by path, it
// tells the objects that show it of new content with "dynamic-list-updated"
// (no attributes). Text views listen to it with their "text-source-update",
// buttons with their "item-list-updated". The bank and preset lists of the
// preset manager derive from it.
//
// Main thread of the editor only.
class CDynListObject : public CObject, public CDynList {
public:
    static constexpr char DynamicListUpdatedEvent[] = "dynamic-list-updated";

    // Drops every list's records, then sends "dynamic-list-updated". Every
    // derived list calls it when its content changed.
    [[nodiscard]] unsigned long notifyListUpdated();
};

} // namespace tul
