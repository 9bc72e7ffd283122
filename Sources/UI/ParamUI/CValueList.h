#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace tul {

// "ui:value-list-manual": an ordered list of strings for other objects (text
// views, knob labels, selectors, dynamic lists, the preset panels), taken
// from its own child text objects or assigned by code. Each entry is kept
// twice: as its full string and as its display string, the full one cut
// before the last occurrence of the separator ("separator-char") when there
// is one, so that an entry can carry a visible label and a hidden tail.
//
// A rebuild ("update-values", a change of "max-capacity", or whatever a
// derived list reacts to) puts "---" first ("add-empty-value"), then the
// child texts ("is-add-manual-items"), then the generated strings (the
// child texts for this class, updateValues for a derived one), cut to
// "max-capacity" generated strings; it sends "values-changed" only when the
// strings changed. setValues replaces the strings as given and always sends
// it.
//
// Child texts: a "content" child's "value" joins the pending text, a
// "ui:textview-br" child adds "[BR]"; a "ui:textview-p" child flushes its
// "content" and the pending text as one string each, then gives strings of
// its own children by the same rules; any other child is skipped.
//
// Main thread of the editor only.
class CValueList : public CObject {
public:
    using CStrings = CStructArray<CString>;

    static constexpr char ValuesChangedEvent[] = "values-changed";
    static constexpr char UpdateValuesEvent[] = "update-values";
    // The first string of a list with "add-empty-value".
    static constexpr char EmptyValue[] = "---";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CValueList, MaxCapacity)
    TUL_EVENT_THUNK(CValueList, UpdateValues)

    // Reads "add-empty-value", "is-add-manual-items" and "separator-char"
    // once.
    [[nodiscard]] unsigned long init() override;
    // One rebuild, with the children there.
    [[nodiscard]] unsigned long initChilds() override;
    // A new "max-capacity" (0 or less: no limit) rebuilds.
    [[nodiscard]] virtual unsigned long attrMaxCapacity();
    [[nodiscard]] virtual unsigned long onUpdateValues();

    // The strings as given, for both arrays; "values-changed" always.
    [[nodiscard]] unsigned long setValues(const CStrings& strings);
    // Rebuilds; a failure of updateValues keeps the strings and sends
    // nothing.
    [[nodiscard]] unsigned long doUpdateValues();
    // Appends the strings of the object's child text objects.
    static void convertObjectToStrings(const CObject* object, CStrings& list);
    // The text before the last occurrence of the separator; the whole text
    // when the separator is empty or does not occur ("a|b|c" gives "a|b").
    static CString textBeforeSeparator(const CString& text, const CString& separator);

    const CStrings& getValues() const { return values; }
    const CStrings& getFullValues() const { return fullValues; }
    // The strings the last rebuild placed ahead of the generated ones.
    int getFixedItemCount() const { return fixedItemCount; }
    bool getIsAddEmptyValue() const { return isAddEmptyValue; }
    bool getIsAddManualItems() const { return isAddManualItems; }
    const CString& getSeparator() const { return separator; }
    // The position of the separator's last occurrence in text, by
    // character codes whatever the widths; -1 when there is none or the
    // list has no separator.
    int findSeparator(const CString& text) const { return findSeparator(text, separator); }
    // The same for any separator (views cut with their own).
    static int findSeparator(const CString& text, const CString& separator);

protected:
    // Appends the generated strings to the working list, which holds the
    // fixed items already; here the child texts, unless they are among the
    // fixed items.
    [[nodiscard]] virtual unsigned long updateValues(CStrings& list);

    // Stores a new value of one of the list's inputs and rebuilds; an equal
    // value changes nothing.
    template <class T>
    [[nodiscard]] unsigned long rebuildOnChange(T& field, T value)
    {
        if (value == field)
            return 0;
        field = value;
        return doUpdateValues();
    }

private:
    // The display strings of the working list: each cut before the last
    // occurrence of the separator.
    void cutAtSeparator(CStrings& list) const;
    // Whether the rebuilt strings equal the stored ones.
    bool equalsStored(const CStrings& display, const CStrings& full) const;

    int fixedItemCount = 0;
    bool isAddEmptyValue = false;
    bool isAddManualItems = false;
    int maxCapacity = 0;
    CString separator;
    CStrings values;
    CStrings fullValues;
};

} // namespace tul
