#include "Audio/Kernels/Filters/CAudioFilterGenArray.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr const char* FltGenAttr = "fltgen";
constexpr const char* IndexAttr = "index";

constexpr const char* InvalidParent =
    "@tulstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent expected.";
// The text ends with a blank and has no full stop.
constexpr const char* InvalidIndex =
    "@tulstr_CAudioFilterGenArrayItem_initChilds_InvalidIndex Invalid audio filter index '%1' specified ";

constexpr int NoIndex = -1;
// The slots are one plain array up to the highest index: an index far beyond
// any real array would make it allocate without bound (INT_MAX overflows the
// slot count), so such an index is refused like -1.
constexpr int MaxIndex = 4095;

} // namespace

CObject* CAudioFilterGenArray::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioFilterGenArray>(handlers);
}

unsigned long CAudioFilterGenArray::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    for (int i = 0; i < getChildCount(); ++i) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(getChild(i));
        if (!item || item->getIndex() < 0)
            continue;
        const int index = item->getIndex();
        if (index >= items.getCount()) {
            const int oldCount = items.getCount();
            items.setItemCount(index + 1);
            for (int slot = oldCount; slot < index; ++slot)
                items[slot] = nullptr;
        }
        items[index] = item;
    }
    return 0;
}

CAudioFilterGen* CAudioFilterGenArray::getFilterGenerator(int index) const
{
    if (index < 0 || index >= items.getCount() || !items[index])
        return nullptr;
    return items[index]->getGenerator();
}

CObject* CAudioFilterGenArrayItem::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioFilterGenArrayItem>(handlers);
}

unsigned long CAudioFilterGenArrayItem::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    if (!dynamic_cast<CAudioFilterGenArray*>(getParent()))
        return TUL_NEW_ERROR(getFullName(), InvalidParent);

    cptr<CAudioFilterGen*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(FltGenAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    generator = found.get();

    const CString indexName(IndexAttr);
    index = getIntAttribute(indexName, NoIndex);
    if (index == NoIndex || index > MaxIndex)
        return TUL_NEW_ERROR(getFullName(), InvalidIndex,
                             findAttribute(indexName) ? getStringAttribute(indexName) : CString::EmptyString);
    return 0;
}

} // namespace tul
