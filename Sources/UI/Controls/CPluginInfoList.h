#pragma once

#include "Core/CArray.h"
#include "UI/Views/CView.h"

namespace tul {

// "ui:plugin-infolist": a fixed list of information items, the children of
// its child "plugins" (each with the string attributes "title", "url" and
// "text"), of which it shows one at a time: "sel-next" and "sel-prev" step
// through them, wrapping at both ends, and each step publishes the item as
// the list's own attributes "current-text", "current-title" and
// "current-url", in that order, to which its child views are bound. It
// needs at least one item; the first is shown first. It draws nothing
// itself. Main thread only.
class CPluginInfoList : public CView {
public:
    struct CItem {
        CString text;
        CString title;
        CString url;
    };

    static CObject* create(const CObjectHandlers* handlers) { return createBound<CPluginInfoList>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers);

    // Reads the items and shows the first.
    [[nodiscard]] unsigned long initChilds() override;
    [[nodiscard]] virtual unsigned long onSelNext();
    [[nodiscard]] virtual unsigned long onSelPrev();
    TUL_EVENT_THUNK(CPluginInfoList, SelNext)
    TUL_EVENT_THUNK(CPluginInfoList, SelPrev)

    // Moves step items on, wrapping into the list, and publishes the item.
    [[nodiscard]] unsigned long selectNextPlugin(int step);

    int getCurrentIndex() const { return currentIndex; }
    int getItemCount() const { return items.getCount(); }

private:
    // -1 before the first step, which so shows item 0.
    int currentIndex = -1;
    CStructArray<CItem> items;
};

} // namespace tul
