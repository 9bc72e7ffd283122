#pragma once

#include "Core/CArray.h"
#include "UI/Controls/CSelector.h"

namespace tul {

class CSharedAttribute;

// "ui:selector-palette": one button per palette of the shared tree
// ("shared::pal"), each coloured "PalIcon" and its palette's name. A click
// stores the palette's name through the shared attribute named by
// "shared-attribute" (the colour-scheme setting); "palette-name", bound to
// the same setting, selects the button of its palette without storing. So
// the highlight follows the setting wherever it changes, and only a user's
// choice writes it.
//
// A description that gives a title list gets its count from the list;
// buttons beyond the palettes get no colour and store nothing. Main thread
// only.
class CSelectorPalette : public CSelector {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CSelectorPalette, PaletteName)

    [[nodiscard]] unsigned long initChilds() override;
    [[nodiscard]] unsigned long setActiveButton(int index, bool notify) override;
    [[nodiscard]] virtual unsigned long attrPaletteName();

    const CStructArray<CString, 32>& getPaletteNames() const { return paletteNames; }

private:
    CStructArray<CString, 32> paletteNames;
    // Not owned; null: choices are not stored.
    CSharedAttribute* sharedAttribute = nullptr;
};

} // namespace tul
