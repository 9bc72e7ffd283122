#pragma once

#include "UI/ParamUI/CUIParamUpdateHandler.h"
#include "UI/Text/CTextView.h"

namespace tul {

class CUIParam;
class CUIParamController;

// "ui:readout": a text view that shows one element ("element") of a
// parameter as its display text and writes typed text back to it. It makes
// its own UI parameter child "ui-param" from "bridge", "group-selector" and
// "shared-attribute" (plus "shared-attribute-value" bound to the setting's
// "shared-attribute-name" when given), and with
// "needs-ui-param-controller" a controller child that drags and wheels the
// value too. Without "bridge" and "shared-attribute" it is a plain
// editable text field whose committed text becomes its title.
//
// An empty text shows, and an empty commit writes, "default-value". A
// commit that equals the parameter's text (both trimmed) writes nothing; any
// other is one undo record. The view shows the parameter's own text until
// the parameter reports the new value.
//
// Disabled while the element is negative or the UI parameter inactive. An
// inactive parameter leaves the text shown as it was; element -1 empties it
// (so "default-value" shows). Main thread only.
class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CReadOut, Element)

    // Makes the UI parameter child, and the controller when asked.
    [[nodiscard]] unsigned long init() override;
    // Reads the element and shows its text.
    [[nodiscard]] unsigned long initChilds() override;
    [[nodiscard]] unsigned long onMouseMove(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseWheel(CAttributeMap& params) override;
    // Writes the committed text to the parameter, then "text-changed".
    [[nodiscard]] unsigned long handleTextChange() override;

    [[nodiscard]] virtual unsigned long attrElement();

    const CString& getText() const { return text; }
    int getElement() const { return element; }
    CUIParam* getUIParam() const { return uiParam; }
    CUIParamController* getController() const { return controller; }

protected:
    void registerParam(CUIParam* param) override;
    void unregisterParam(CUIParam* param) override;
    void activateParam(CUIParam* param) override;
    void deactivateParam(CUIParam* param) override;
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount) override;

private:
    [[nodiscard]] unsigned long checkActivity();
    [[nodiscard]] unsigned long createController();
    // "default-value" when the text is empty.
    CString orDefault(const CString& shown) const;

    CString text;
    int element = -1;
    bool usesSharedAttribute = false;
    // Not owned: children of the read-out.
    CUIParam* uiParam = nullptr;
    CUIParamController* controller = nullptr;
};

} // namespace tul
