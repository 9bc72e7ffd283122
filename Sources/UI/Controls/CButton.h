#pragma once

#include "UI/Controls/CFrame.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul {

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
// - a disabled state: while the activity parameter is bound and inactive,
//   else from "is-disabled" or "is-item-list-empty"; and "is-value-undefined"
//   1 while the title is "---" or "?";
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

    // Reads the flags of its kind, finds the shared attribute and
    // computes the disabled state.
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
    // Opens the pop-up ("popup-toggle" with the same parameters).
    [[nodiscard]] virtual unsigned long onPopupToggleCheckPress(CAttributeMap& params);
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
    // title.
    [[nodiscard]] unsigned long updateDisabledState();

    bool getIsActive() const { return isActive; }
    bool getIsPressed() const { return isPressed; }
    bool getIsPicture() const { return isPicture; }
    CUIParam* getActivityParam() const { return activityParam; }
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
    // Not owned.
    CUIParam* activityParam = nullptr;
    CPointInt pictureCoords;
    // Not owned.
    CSharedAttribute* sharedAttribute = nullptr;
};

} // namespace tul
