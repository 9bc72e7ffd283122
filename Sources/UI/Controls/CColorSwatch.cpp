/*
 * Builds a lookup table of colour names from the attributes of direct children, then answers
 * queries by index.
 */
#include "UI/Controls/CColorSwatch.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

// Location lines keep the class's own source name.
constexpr char SourceName[] = "UI/CColorSwatch";

constexpr char IsColorAttr[] = "is-color";
constexpr char IndexAttr[] = "index";
constexpr char ColorAttr[] = "color";

} // namespace

CObject* CColorSwatch::create(const CObjectHandlers* handlers) { return createBound<CColorSwatch>(handlers); }

unsigned long CColorSwatch::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR_AT(SourceName, error, getFullName());
    for (int i = 0; i < getChildCount(); ++i) {
        const CObject* child = getChild(i);
        if (!child->getBoolAttribute(CString(IsColorAttr), false))
            continue;
        // Children without an index all land on entry 0, so a table of several colours needs
        // explicit indices.
        const int index = child->getIntAttribute(CString(IndexAttr), 0);
        colors.insertNode(index)->value = child->getStringAttribute(CString(ColorAttr));
    }
    return 0;
}

const CString& CColorSwatch::getColorName(int index) const
{
    // An unknown index is no error: the caller gets a reference to the shared empty string,
    // otherwise one into the table.
    const auto* entry = colors.findNode(index);
    return entry ? entry->value : CString::EmptyString;
}

} // namespace tul
