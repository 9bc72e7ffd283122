/*
 * Turns the child objects of ".plugins" into an array of items and puts one at a time on show by
 * copying its strings into the list's own attributes. initChilds fills the array and then steps
 * once, and the two event handlers step by 1 or -1; all three go through selectNextPlugin, which
 * moves currentIndex and publishes. The table ItemFields drives both the reading and the
 * publishing, so a field added there takes part in both.
 */
#include "UI/Controls/CPluginInfoList.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char PluginsPath[] = ".plugins";
constexpr char NoPlugins[] = "@tulstr_CPluginInfoList_initChilds_NoPlugins No plugins on the plugin info list.";

// Each item's attributes, and the list's attribute it is published as, in
// the order of publication.
struct CItemField {
    const char* itemAttr;
    const char* publishedAttr;
    CString CPluginInfoList::CItem::*field;
};
constexpr CItemField ItemFields[] = {{"text", "current-text", &CPluginInfoList::CItem::text},
                                     {"title", "current-title", &CPluginInfoList::CItem::title},
                                     {"url", "current-url", &CPluginInfoList::CItem::url}};

} // namespace

void CPluginInfoList::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regEvent(CString("sel-next"), &_onSelNext);
    handlers.regEvent(CString("sel-prev"), &_onSelPrev);
}

unsigned long CPluginInfoList::initChilds()
{
    if (const unsigned long error = CView::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CObject*> plugins;
    if (const unsigned long error = findObjectChecked(plugins, CString(PluginsPath)))
        return TUL_PASS_ERROR(error, getFullName());
    for (int i = 0; i < plugins->getChildCount(); ++i) {
        const CObject* itemObject = plugins->getChild(i);
        CItem& item = items.add();
        for (const CItemField& each : ItemFields)
            item.*each.field = itemObject->getStringAttribute(CString(each.itemAttr));
    }
    if (items.getCount() == 0)
        return TUL_NEW_ERROR(getFullName(), NoPlugins);
    // currentIndex is still -1, so this step lands on item 0. It must follow the loop, since on an
    // empty array selectNextPlugin returns without publishing.
    if (const unsigned long error = selectNextPlugin(1))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPluginInfoList::onSelNext()
{
    if (const unsigned long error = selectNextPlugin(1))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPluginInfoList::onSelPrev()
{
    if (const unsigned long error = selectNextPlugin(-1))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPluginInfoList::selectNextPlugin(int step)
{
    const int count = items.getCount();
    if (count == 0)
        return 0;
    // A step past either end lands on the item at the other end, not on a remainder: with 3 items,
    // 0 - 1 gives 2, and 1 + 5 gives 0.
    currentIndex += step;
    if (currentIndex < 0)
        currentIndex = count - 1;
    if (currentIndex >= count)
        currentIndex = 0;
    const CItem& item = items[currentIndex];
    for (const CItemField& each : ItemFields)
        if (const unsigned long error = setAttribute(CString(each.publishedAttr), item.*each.field, true))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
