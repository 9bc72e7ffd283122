/*
 * Builds and keeps an ordered list of strings in two parallel arrays, the full strings and the
 * display strings cut before their last separator. init reads the settings, and initChilds runs
 * the first rebuild once the child objects exist. A new capacity or an update event also ends in
 * doUpdateValues, which gathers the fixed items, lets the virtual updateValues append the rest and
 * compares the result with the stored arrays. Both arrays are replaced before the event goes out,
 * so a listener that reads the list back finds the new strings.
 */
#include "UI/ParamUI/CValueList.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char AddEmptyValueAttr[] = "add-empty-value";
constexpr char IsAddManualItemsAttr[] = "is-add-manual-items";
constexpr char MaxCapacityAttr[] = "max-capacity";
constexpr char SeparatorCharAttr[] = "separator-char";

// The child text objects and what they hold.
constexpr char ContentTag[] = "content";
constexpr char ContentValueAttr[] = "value";
constexpr char BreakTag[] = "ui:textview-br";
constexpr char ParagraphTag[] = "ui:textview-p";
constexpr char ParagraphContentAttr[] = "content";
// The line-break markup of the text views.
constexpr char BreakMarkup[] = "[BR]";

// Appends pending to the list as one string, when it holds anything.
void flush(CString& pending, CValueList::CStrings& list)
{
    // With nothing pending no entry is added, so an empty paragraph leaves no blank string.
    if (pending.isEmpty())
        return;
    list.add(pending);
    pending = CString();
}

bool sameStrings(const CValueList::CStrings& a, const CValueList::CStrings& b)
{
    if (a.getCount() != b.getCount())
        return false;
    for (int i = 0; i < a.getCount(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace

CObject* CValueList::create(const CObjectHandlers* handlers) { return createBound<CValueList>(handlers); }

void CValueList::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(MaxCapacityAttr), &_attrMaxCapacity);
    handlers.regEvent(CString(UpdateValuesEvent), &_onUpdateValues);
}

unsigned long CValueList::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    isAddEmptyValue = getBoolAttribute(CString(AddEmptyValueAttr), false);
    isAddManualItems = getBoolAttribute(CString(IsAddManualItemsAttr), false);
    separator = getStringAttribute(CString(SeparatorCharAttr));
    return 0;
}

unsigned long CValueList::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = doUpdateValues())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueList::attrMaxCapacity()
{
    if (const unsigned long error = rebuildOnChange(maxCapacity, getIntAttribute(CString(MaxCapacityAttr), 0)))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueList::onUpdateValues()
{
    if (const unsigned long error = doUpdateValues())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueList::updateValues(CStrings& list)
{
    // With is-add-manual-items set, doUpdateValues has already placed the child texts as fixed
    // items; adding them here would list them twice.
    if (!isAddManualItems)
        convertObjectToStrings(this, list);
    return 0;
}

// Siblings collect in pending until a paragraph or the end closes the entry. Content "a", a
// paragraph with "b" and content "c" give "ab" and "c", since the paragraph's text joins what was
// pending.
void CValueList::convertObjectToStrings(const CObject* object, CStrings& list)
{
    CString pending;
    for (int i = 0; i < object->getChildCount(); ++i) {
        const CObject* child = object->getChild(i);
        const CString& tag = child->getTag();
        if (tag.isWord(ContentTag)) {
            pending.append(child->getStringAttribute(CString(ContentValueAttr)));
        } else if (tag.isWord(BreakTag)) {
            pending.append(BreakMarkup);
        } else if (tag.isWord(ParagraphTag)) {
            pending.append(child->getStringAttribute(CString(ParagraphContentAttr)));
            flush(pending, list);
            // Pending is empty here, so the nested strings land after the paragraph's own text and
            // before the later siblings.
            convertObjectToStrings(child, list);
        }
    }
    flush(pending, list);
}

int CValueList::findSeparator(const CString& text, const CString& separator)
{
    const int separatorLength = separator.getLength();
    if (separatorLength == 0)
        return -1;
    // Scanning from the end makes the first match the last occurrence: "|" in "a|b|c" is found at
    // 3. A separator longer than the text starts p below 0 and gives -1.
    for (int p = text.getLength() - separatorLength; p >= 0; --p) {
        int k = 0;
        while (k < separatorLength && text.getCharAt(p + k) == separator.getCharAt(k))
            ++k;
        if (k == separatorLength)
            return p;
    }
    return -1;
}

CString CValueList::textBeforeSeparator(const CString& text, const CString& separator)
{
    const int at = findSeparator(text, separator);
    return at >= 0 ? text.substr(0, at) : text;
}

void CValueList::cutAtSeparator(CStrings& list) const
{
    for (int i = 0; i < list.getCount(); ++i)
        list[i] = textBeforeSeparator(list[i], separator);
}

bool CValueList::equalsStored(const CStrings& display, const CStrings& full) const
{
    return sameStrings(display, values) && sameStrings(full, fullValues);
}

unsigned long CValueList::doUpdateValues()
{
    CStrings list;
    if (isAddEmptyValue)
        list.add(CString(EmptyValue));
    if (isAddManualItems)
        convertObjectToStrings(this, list);
    // Counted before updateValues runs, so the capacity limits the generated strings alone: with
    // "---" in front and a capacity of 3, up to 4 strings remain.
    fixedItemCount = list.getCount();
    if (const unsigned long error = updateValues(list))
        return TUL_PASS_ERROR(error, getFullName());
    if (maxCapacity > 0 && list.getCount() > maxCapacity + fixedItemCount)
        list.setItemCount(maxCapacity + fixedItemCount);
    // The copy has to be taken before the cut, which overwrites the working strings in place.
    const CStrings full = list;
    cutAtSeparator(list);
    if (equalsStored(list, full))
        return 0;
    values = list;
    fullValues = full;
    if (const unsigned long error = sendEvent(CString(ValuesChangedEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueList::setValues(const CStrings& strings)
{
    // Nothing is cut or compared here: both arrays receive the same strings, separators included,
    // until a rebuild yields different ones.
    values = strings;
    fullValues = values;
    if (const unsigned long error = sendEvent(CString(ValuesChangedEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
