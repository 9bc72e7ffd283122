#pragma once

#include "UI/Controls/CSelector.h"

namespace tul {

class CSharedAttribute;

// "ui:selector-scale": one button per user-interface scale title ("80%",
// "100%", "125%"). A click stores the button's scale factor, its shown
// title without "%" read as a number times 0.01, with four decimals
// ("1.2500") through the shared attribute named by "shared-attribute";
// "scale", bound to the same setting, selects the button whose factor is
// nearest (the earlier one of two as near) without storing. The editor
// reads the scale once per load, so a choice shows from the next load on.
// Main thread only.
class CSelectorScale : public CSelector {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CSelectorScale, Scale)

    [[nodiscard]] unsigned long initChilds() override;
    [[nodiscard]] unsigned long setActiveButton(int index, bool notify) override;
    [[nodiscard]] virtual unsigned long attrScale();

    // The scale factor a button stands for; 0.0 for a title that is no
    // number.
    double getButtonScale(int index) const;

private:
    // Not owned; null: choices are not stored.
    CSharedAttribute* sharedAttribute = nullptr;
};

} // namespace tul
