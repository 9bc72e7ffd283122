/*
 * Composes palette names from a base name, list suffixes and state suffixes, and caches the
 * colours they resolve to. Setters only mark the tables as stale; the next lookup calls update,
 * which resolves all states and entries together against the root table's palette. Switching
 * between known states is therefore just a change of row.
 */
#include "UI/Resources/CViewColors.h"

#include "Core/CConsole.h"

namespace tul {

namespace {

constexpr const char* InitialBaseName = "Panel";
constexpr const char* DisabledName = "Disabled";
constexpr const char* DisabledTextName = "DisabledText";
constexpr const char* StateSeparator = "_";
constexpr int AbsoluteMark = '/';

constexpr const char* RootColorsIsNull = "RootColors IS NULL";
constexpr const char* PaletteIsNull = "PALETTE IS NULL";
constexpr const char* WrongColorIndex = "WRONG COLOR INDEX %i";

} // namespace

constinit const CColor CViewColors::NoColor{};

CViewColors::CViewColors() : baseColorName(InitialBaseName)
{
    // One empty suffix per list makes entry 0 in state 0 resolve to the bare base name, "Panel" at
    // first.
    colorList.add();
    slotList.add();
    stateList.add();
}

void CViewColors::update()
{
    if (!rootColors) {
        echoMessage(CString::EmptyString, "%s", RootColorsIsNull);
        return;
    }
    // A view's table notices a new root palette by this pointer comparison. On the root table
    // itself both sides are the same member, so there the flag set by setPalette decides.
    if (!needsUpdate && palette == rootColors->palette)
        return;
    // Cleared before the null check, so a missing palette is logged once and not again at each
    // lookup until something changes.
    needsUpdate = false;
    palette = rootColors->palette;
    if (!palette) {
        echoMessage(CString::EmptyString, "%s", PaletteIsNull);
        return;
    }
    resolveTable(colorList, colorTable);
    resolveTable(slotList, slotTable);
    disabledColor = palette->findColor(CString(DisabledName), 0);
    disabledTextColor = palette->findColor(CString(DisabledTextName), 0);
}

void CViewColors::resolveTable(const CStructArray<CString>& list, CArray<const CColor*>& table) const
{
    const int entries = list.getCount();
    // One row per state: with 3 entries in the list, entry 1 in state 2 is at 2 * 3 + 1 = 7.
    table.setItemCount(stateList.getCount() * entries);
    for (int state = 0; state < stateList.getCount(); ++state)
        for (int entry = 0; entry < entries; ++entry)
            table[state * entries + entry] =
                palette->findColor(composeName(list[entry], stateList[state]), rangePosition);
}

CString CViewColors::composeName(const CString& entry, const CString& state) const
{
    CString name;
    // An absolute entry drops the base name but still takes the state suffix: "/Grid" in state
    // "Active" gives "Grid_Active".
    if (entry.getLength() > 0 && entry.getCharAt(0) == AbsoluteMark) {
        name = entry.substr(1, -1);
    } else {
        name = baseColorName;
        name.append(entry);
    }
    if (!state.isEmpty()) {
        name.append(StateSeparator);
        name.append(state);
    }
    return name;
}

const CColor* CViewColors::getColor(int index) { return lookUp(colorTable, colorList.getCount(), index); }

const CColor* CViewColors::getSlotColor(int index) { return lookUp(slotTable, slotList.getCount(), index); }

const CColor* CViewColors::lookUp(const CArray<const CColor*>& table, int entries, int index)
{
    update();
    // Computed in 64 bits, so that an extreme index cannot overflow before the range check.
    const long long entry = (long long)index + (long long)entries * currentState;
    if (entry < 0 || entry >= table.getCount()) {
        echoMessage(CString::EmptyString, WrongColorIndex, index);
        return palette ? palette->getDefaultColor() : &NoColor;
    }
    return table[int(entry)];
}

void CViewColors::setBaseColorName(const CString& name)
{
    if (name == baseColorName)
        return;
    baseColorName = name;
    needsUpdate = true;
}

bool CViewColors::setListEntry(CStructArray<CString>& list, int index, const CString& suffix)
{
    if (index < 0 || index >= MaxListEntries)
        return false;
    if (index >= list.getCount()) {
        list.setItemCount(index + 1);
        // A longer list shifts the rows of the later states, so the table is stale even if the new
        // entry stays empty.
        needsUpdate = true;
    }
    if (list[index] == suffix)
        return true;
    list[index] = suffix;
    needsUpdate = true;
    return true;
}

bool CViewColors::setColorListEntry(int index, const CString& suffix) { return setListEntry(colorList, index, suffix); }

bool CViewColors::setSlotListEntry(int index, const CString& suffix) { return setListEntry(slotList, index, suffix); }

void CViewColors::selectColorState(const CString& suffix)
{
    for (int state = 0; state < stateList.getCount(); ++state) {
        if (stateList[state] == suffix) {
            // No update is needed, as resolveTable fills the rows of all listed states.
            currentState = state;
            return;
        }
    }
    stateList.add(suffix);
    currentState = stateList.getCount() - 1;
    needsUpdate = true;
}

void CViewColors::setRangePosition(double position)
{
    if (position == rangePosition)
        return;
    rangePosition = position;
    needsUpdate = true;
}

void CViewColors::setRootColors(CViewColors* root)
{
    if (root == rootColors)
        return;
    rootColors = root;
    needsUpdate = true;
}

void CViewColors::setPalette(const CPalette* newPalette)
{
    palette = newPalette;
    needsUpdate = true;
}

} // namespace tul
