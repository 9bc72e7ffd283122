#pragma once

#include "UI/Controls/CFrame.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul {

class CDynListObject;
class CSharedAttribute;
class CUIParam;

// "ui:button-base": every push, toggle, check-box, pop-up and picture
// button of the editor. The button does no action of its own on a click:
// it turns pointer events into the view states "pushed" and "hover" and
// into runs of the view commands registered for "mouse-press",
// "mouse-release", "mouse-cancel" (the right button's "-r" variants only
// with "is-right-click-allowed"), "mouse-enter" and "mouse-exit"; the
// description's commands send the events that act. Beyond that it keeps
//
// - an active flag ("is-active"), shown as the state "active" while it
//   differs from "is-inverse", and written to the UI parameter child named
//   "ui-param-activity" when it changes from the attribute (in one undo
//   record, or none with "is-undo-disabled"); a change of that parameter
//   moves the flag without writing back;
// - the toggle of a boolean shared setting ("shared-attr-toggle" on the
//   object of "shared-attribute");
// - an item list ("item-list": a dynamic list, or a value list that gets a
//   dynamic-list wrapper) with a selected item ("selected-item"): with three
//   or more items a press opens the pop-up ("popup-toggle-check-press"),
//   with two each release steps to the next ("popup-result" with "index"),
//   and one item or none counts as an empty list;
// - a disabled state: while the activity parameter is bound and inactive,
//   else from "is-disabled" or "is-item-list-empty"; and "is-value-undefined"
//   1 while the item list is empty or the title is "---" or "?";
// - a picture mode ("is-picture") that draws image "image-set-index"
//   aligned in the view instead of a frame.
//
// Shown pushed (pressed and over it) is reported to updatePushedState, a
// hook for derived buttons. Main thread only.
class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CButton, ImageSetIndex)
    TUL_ATTR_THUNK(CButton, IsItemListEmpty)
    TUL_ATTR_THUNK(CButton, IsActive)
    TUL_ATTR_THUNK(CButton, IsTempPushed)
    TUL_ATTR_THUNK(CButton, SelectedItem)
    TUL_ATTR_THUNK(CButton, Title)
    TUL_EVENT_THUNK(CButton, ItemListUpdated)
    TUL_EVENT_PARAMS_THUNK(CButton, PopupToggleCheckPress)
    TUL_EVENT_THUNK(CButton, PopupToggleCheckRelease)
    TUL_EVENT_THUNK(CButton, SharedAttrToggle)

    // Reads the flags of its kind, binds the item list, finds the shared
    // attribute and computes the disabled state.
    [[nodiscard]] unsigned long init() override;

    [[nodiscard]] unsigned long attrIsDisabled() override;
    [[nodiscard]] unsigned long onMouseCancel() override;
    [[nodiscard]] unsigned long onMouseCancelR() override;
    [[nodiscard]] unsigned long onMouseEnter() override;
    [[nodiscard]] unsigned long onMouseExit() override;
    [[nodiscard]] unsigned long onMousePress(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMousePressR(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseRelease(CAttributeMap& params) override;
    [[nodiscard]] unsigned long onMouseReleaseR(CAttributeMap& params) override;
    // The button stays active exactly while its pop-up is open.
    [[nodiscard]] unsigned long onPopupClosed() override;
    [[nodiscard]] unsigned long onPopupToggle(CAttributeMap& params) override;
    [[nodiscard]] unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override;
    void draw() override;
    bool prepareDraw() override;

    [[nodiscard]] virtual unsigned long attrImageSetIndex();
    [[nodiscard]] virtual unsigned long attrIsItemListEmpty();
    [[nodiscard]] virtual unsigned long attrIsActive();
    [[nodiscard]] virtual unsigned long attrIsTempPushed();
    [[nodiscard]] virtual unsigned long attrSelectedItem();
    [[nodiscard]] virtual unsigned long attrTitle();
    [[nodiscard]] virtual unsigned long onItemListUpdated();
    // Opens the pop-up ("popup-toggle" with the same parameters) unless the
    // item list has fewer than three items.
    [[nodiscard]] virtual unsigned long onPopupToggleCheckPress(CAttributeMap& params);
    // With a list of at most two items: "popup-result" with the index after
    // "selected-item", wrapping to 0.
    [[nodiscard]] virtual unsigned long onPopupToggleCheckRelease();
    [[nodiscard]] virtual unsigned long onSharedAttrToggle();
    // A picture button is as large as its image.
    [[nodiscard]] unsigned long updateCompactSize() override;
    // pushed: 1 when the button starts to show itself pushed by the
    // pointer, 0 when it stops. Nothing here.
    [[nodiscard]] virtual unsigned long updatePushedState(int pushed);

    // Stores the flag and shows it; with notify, writes it to the activity
    // parameter.
    [[nodiscard]] unsigned long setActiveState(bool active, bool notify);
    // "is-value-undefined" and "is-item-list-empty" (handlers run) from the
    // item list and the title.
    [[nodiscard]] unsigned long updateDisabledState();

    bool getIsActive() const { return isActive; }
    bool getIsPressed() const { return isPressed; }
    bool getIsPicture() const { return isPicture; }
    CUIParam* getActivityParam() const { return activityParam; }
    CDynListObject* getItemList() const { return itemList; }
    const CPointInt& getPictureCoords() const { return pictureCoords; }

protected:
    void registerParam(CUIParam* param) override;
    void activateParam(CUIParam* param) override;
    void deactivateParam(CUIParam* param) override;
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount) override;
    void unregisterParam(CUIParam* param) override;

private:
    // The steps shared by both buttons: pressed with the press commands
    // run, and released or cancelled with the release commands run.
    [[nodiscard]] unsigned long press(const char* command);
    [[nodiscard]] unsigned long release(const char* command);
    // The items of the list's top list, generated afresh; 0 without a list.
    int countItems();

    int picAlignH = -1;
    int picAlignV = -1;
    int imageSetIndex = 0;
    bool isActive = false;
    bool isInverse = false;
    bool isPicture = false;
    bool isPressed = false;
    bool isRightClickAllowed = false;
    bool isTempPushed = false;
    bool isUndoDisabled = false;
    // Not owned: the tree's list, or the wrapper child made for a value list.
    CDynListObject* itemList = nullptr;
    // Not owned.
    CUIParam* activityParam = nullptr;
    CPointInt pictureCoords;
    // Not owned.
    CSharedAttribute* sharedAttribute = nullptr;
};

} // namespace tul
