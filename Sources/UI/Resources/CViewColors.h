#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CPalette.h"

namespace tul {

// The colour table of a view: palette names composed from the view's base
// colour name, a suffix of the colour list (or the slot list, for the
// layers of its images) and the suffix of a colour state, resolved to
// pointers into the palette of the root view's table for every state the
// view has been drawn in, and kept until something changes.
//
// A name is the base name followed by the list entry ("Button" + "Text"),
// or the entry without its "/" when it begins with one (an absolute name);
// a state suffix t adds "_" and t ("ButtonText_Active"). Entry s × c + i of
// the colour table is colour list entry i in state s (c entries in the
// list); the slot table likewise with the slot list.
//
// Every setter marks the table for update when it changes what resolves;
// update resolves again only then, or when the root table's palette is not
// the one resolved against. Main thread only; no lock.
class CViewColors : public CCheckedObject {
public:
    // What getColor answers when no palette has been set: transparent black.
    static const CColor NoColor;
    // The most entries the colour list and the slot list hold, so that an
    // index read from a description cannot grow a table without limit. The
    // product's views use at most six (a text view's slots 0 to 5; image
    // layers name slots 0 to 3): 64 leaves ten times that room.
    static constexpr int MaxListEntries = 64;

    // Base name "Panel", one empty entry in each list, state 0, range
    // position 0, no palette, no root table, needing an update.
    CViewColors();

    // Brings both tables up to date with the root table's palette; every
    // reader calls it first. Logs "RootColors IS NULL" without a root table
    // and "PALETTE IS NULL" when the root has no palette (the tables stay).
    void update();
    // The colour of colour index i in the current state, after update. An
    // index outside the table logs "WRONG COLOR INDEX <i>" and answers the
    // palette's default colour, or NoColor without a palette: never null.
    const CColor* getColor(int index);
    // The same for slot list entry index (the slots that image layers and
    // text colours name).
    const CColor* getSlotColor(int index);

    void setBaseColorName(const CString& name);
    // Sets entry index of the list, growing it with empty entries up to the
    // index; marks an update when the list grew or the entry changed. An
    // index outside 0 to MaxListEntries − 1 changes nothing: false.
    bool setColorListEntry(int index, const CString& suffix);
    bool setSlotListEntry(int index, const CString& suffix);
    // Makes the state of that suffix current, appending it to the state list
    // (and marking an update) when it is new.
    void selectColorState(const CString& suffix);
    void setRangePosition(double position);
    // The table of the view's root view (the root view's own for the root).
    void setRootColors(CViewColors* root);
    // The palette that tables rooted here resolve against; set on the root
    // table. Marks an update.
    void setPalette(const CPalette* newPalette);

    const CPalette* getPalette() const { return palette; }
    const CString& getBaseColorName() const { return baseColorName; }
    const CString& getSlotListEntry(int index) const { return slotList[index]; }
    const CString& getStateListEntry(int index) const { return stateList[index]; }
    double getRangePosition() const { return rangePosition; }
    int getCurrentState() const { return currentState; }
    int getColorListCount() const { return colorList.getCount(); }
    int getSlotListCount() const { return slotList.getCount(); }
    int getStateCount() const { return stateList.getCount(); }
    // Read after update; entry j + k × current state, k slots in the list.
    const CArray<const CColor*>& getSlotTable() const { return slotTable; }
    const CArray<const CColor*>& getColorTable() const { return colorTable; }
    const CColor* getDisabledColor() const { return disabledColor; }
    const CColor* getDisabledTextColor() const { return disabledTextColor; }
    bool getNeedsUpdate() const { return needsUpdate; }

private:
    CString composeName(const CString& entry, const CString& state) const;
    void resolveTable(const CStructArray<CString>& list, CArray<const CColor*>& table) const;
    bool setListEntry(CStructArray<CString>& list, int index, const CString& suffix);
    const CColor* lookUp(const CArray<const CColor*>& table, int entries, int index);

    CString baseColorName;
    CArray<const CColor*> colorTable;
    CStructArray<CString> colorList;
    CStructArray<CString> slotList;
    CStructArray<CString> stateList;
    int currentState = 0;
    const CColor* disabledColor = nullptr;
    const CColor* disabledTextColor = nullptr;
    double rangePosition = 0;
    bool needsUpdate = true;
    const CPalette* palette = nullptr;
    CViewColors* rootColors = nullptr;
    CArray<const CColor*> slotTable;
};

} // namespace tul
