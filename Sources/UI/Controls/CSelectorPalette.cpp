/*
 * Builds a row of coloured buttons from the children of the shared palette object and ties the
 * active button to a stored palette name. The names read in initChilds fix the order: button i
 * stands for paletteNames[i] in colouring, selecting and storing alike. A name coming from outside
 * enters through attrPaletteName, which turns it into an index and hands that to the base class as
 * an attribute. A click enters through setActiveButton with notify set, and only that flag lets
 * the name be written.
 */
#include "UI/Controls/CSelectorPalette.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSharedAttribute.h"

namespace tul {

namespace {

constexpr char PaletteNameAttr[] = "palette-name";
constexpr char SharedAttributeAttr[] = "shared-attribute";
constexpr char ButtonCountAttr[] = "button-count";
constexpr char ActiveButtonAttr[] = "active-button";
constexpr char ColorAttr[] = "color";
constexpr char NameAttr[] = "name";

constexpr char PalettesPath[] = "shared::pal";
// A button's colour: this prefix and its palette's name ("PalIconBlue"),
// which every palette holds.
constexpr char IconColorPrefix[] = "PalIcon";

constexpr char MsgNoPalettes[] = "@tulstr_CSelectorPalette_init_NoPalettes Unable to locate palette object 'shared::pal'.";

} // namespace

CObject* CSelectorPalette::create(const CObjectHandlers* handlers) { return createBound<CSelectorPalette>(handlers); }

void CSelectorPalette::registerHandlers(CObjectHandlers& handlers)
{
    CSelector::registerHandlers(handlers);
    handlers.regAttr(CString(PaletteNameAttr), &_attrPaletteName);
}

unsigned long CSelectorPalette::initChilds()
{
    const CObject* palettes = findObjectInternal(CString(PalettesPath));
    if (!palettes)
        return TUL_NEW_ERROR(getFullName(), MsgNoPalettes);
    for (int i = 0; i < palettes->getChildCount(); ++i)
        paletteNames.add(palettes->getChild(i)->getStringAttribute(CString(NameAttr)));
    // The count has to be in place before CSelector::initChilds builds the buttons from it;
    // without a title list, three palettes give three buttons.
    if (const unsigned long error = setAttribute(CString(ButtonCountAttr), paletteNames.getCount(), false))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = CSelector::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // Both bounds are needed, as a title list can make more or fewer buttons than there are
    // palettes.
    for (int i = 0; i < getButtonCount() && i < paletteNames.getCount(); ++i)
        if (const unsigned long error =
                getButton(i)->setAttribute(CString(ColorAttr), CString(IconColorPrefix) + paletteNames[i], true))
            return TUL_PASS_ERROR(error, getFullName());
    cptr<CSharedAttribute*> shared;
    if (const unsigned long error = findObjectByAttr(shared, CString(SharedAttributeAttr), false))
        return TUL_PASS_ERROR(error, getFullName());
    // Set only after the base class has built its buttons, so that sharedAttribute is still null
    // while the first active button is applied and nothing is stored then.
    sharedAttribute = shared.get();
    if (const unsigned long error = attrPaletteName())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CSelectorPalette::attrPaletteName()
{
    const CString& name = getStringAttribute(CString(PaletteNameAttr));
    // The first match ends the search. With the names "Blue" and "Red", "Red" gives 1, while an
    // unknown name leaves -1 and so no active button.
    int index = -1;
    for (int i = 0; i < paletteNames.getCount() && index < 0; ++i)
        if (paletteNames[i] == name)
            index = i;
    if (const unsigned long error = setAttribute(CString(ActiveButtonAttr), index, true))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CSelectorPalette::setActiveButton(int index, bool notify)
{
    const int previous = activeIndex;
    if (const unsigned long error = CSelector::setActiveButton(index, notify))
        return TUL_PASS_ERROR(error, getFullName());
    // Choosing the active button again stores nothing. The upper bound keeps a button beyond the
    // palettes, which has no name, from reading past the array.
    if (activeIndex == previous || !notify || !sharedAttribute || activeIndex < 0 ||
        activeIndex >= paletteNames.getCount())
        return 0;
    if (const unsigned long error = sharedAttribute->setValue(paletteNames[activeIndex]))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
