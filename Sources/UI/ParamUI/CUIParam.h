#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "UI/ParamUI/CSubDouble.h"

namespace tul {

class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

// "ui:ui-param": links its parent (which implements CUIParamUpdateHandler)
// to one source of values and gives it one way to read and write them.
//
// - Bridge mode ("bridge"): a parameter bridge, with an element offset
//   ("element", added to every caller's element index) and a current group
//   (0, or the group a parameter group selector, "group-selector",
//   announces); a negative group given by a caller stands for the current
//   group.
// - Shared-attribute mode ("shared-attribute"): a user setting, whose text
//   ("shared-attribute-value", bound to the setting by the description) is
//   the value; numbers are written with 4 decimals.
//
// Activity: true in shared-attribute mode; in bridge mode while the bridge
// is active and the element offset is not negative. Almost every operation
// re-evaluates it first (checkActiveState) and tells the parent of a change;
// an inactive UI parameter reads zeros, empty text or null and drops writes.
//
// Values reach the parent as updates (a first element and a count, 0 = the
// whole parameter, in the bridge's element indices) at once, or, between
// holdUpdates and unholdUpdates, collected and merged into runs. A user
// gesture (startChange ... finishChange, nestable) opens the bridge's undo
// record at its first write only.
//
// The UI parameter tells its handler when it is released, so that the
// handler never reaches it afterwards.
//
// Main thread of the editor only.
class CUIParam : public CObject {
public:
    static constexpr char InvalidParentText[] =
        "@tulstr_CUIParam_init_InvalidParent Parent object does not support ui-param.";
    static constexpr char NoSharedAttributeText[] =
        "@tulstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.";
    // Sent once at the end of initChilds.
    static constexpr char ReadyEvent[] = "ui-param-ready";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CUIParam, Bridge)
    TUL_ATTR_THUNK(CUIParam, Element)
    TUL_ATTR_THUNK(CUIParam, SharedAttributeValue)
    TUL_EVENT_PARAMS_THUNK(CUIParam, GroupChange)
    TUL_EVENT_PARAMS_THUNK(CUIParam, ParamChange)

    // Binds to the parent, chooses the mode, finds the source and registers
    // with the parent, telling it the first activity.
    [[nodiscard]] unsigned long init() override;
    // Listens to the bridge, delivers the first update and sends
    // "ui-param-ready".
    [[nodiscard]] unsigned long initChilds() override;
    // Tells the handler that this UI parameter goes.
    void releaseBridges() override;

    // Another bridge, once initChilds has run.
    [[nodiscard]] virtual unsigned long attrBridge();
    // Another element offset: one update of the whole parameter.
    [[nodiscard]] virtual unsigned long attrElement();
    // The setting's new text: one update of the whole parameter.
    [[nodiscard]] virtual unsigned long attrSharedAttributeValue();
    // "group-change" of the selector ("index").
    [[nodiscard]] virtual unsigned long onGroupChange(CAttributeMap& params);
    // "param-change" of the bridge, for the current group only.
    [[nodiscard]] virtual unsigned long onParamChange(CAttributeMap& params);

    // Recomputes the activity, tells the handler of a change (its error is
    // logged) and returns it.
    bool checkActiveState();

    // Gestures: one nesting level each; the bridge's change (its undo
    // record, with this combining flag and key) opens at the first write of
    // the outermost level and is submitted when that level closes.
    void startChange(bool combining, int combineKey);
    void finishChange();
    // Opens the pending bridge change now; every write runs it first.
    void doStartChange();

    // Reads; element i is relative to the element offset, a negative group
    // is the current group. Beyond the group's elements the defaults answer.
    CSubDouble getAutomationValue(int i, int g = -1);
    CSubDouble getRealValue(int i, int g = -1);
    void getStringValue(int i, CString& out, int format = -1, int g = -1);
    // In the current group; null beyond its elements.
    const CAudioRawBytes* getRawDataValue(int i, int k);
    // Without an activity test.
    double getDefAutomationValue(int i, int k);
    double getDefRealValue(int i, int k);
    double getMinValue(int k);
    double getMaxValue(int k);
    int getElementSize();
    // The parameter's whole count, not reduced by the element offset.
    int getElementCount(int g = -1);
    // The number the bridge's text for the automation value shows, times
    // 1000 for a trailing k or K; 0 for a text that is no number.
    double getDisplayValue(double automation, int k);

    // Writes: nothing while inactive.
    void setAutomationValue(int i, CSubDouble value, int g = -1);
    void setAutomationValues(int i, int count, const CSubDouble* values, bool isReplacing, int g = -1);
    void setRealValue(int i, CSubDouble value, int g = -1);
    void setStringValue(int i, const CString& text);
    void setRawDataValue(int i, int k, const CAudioRawBytes& data);
    // Resets bridge element i (the element offset is not added) of the
    // current group, or the setting to its "def-value".
    void reset(int i, bool createUndo, bool useFirstElement);
    // Copies the current group's elements to the target group in an undo
    // record of their own.
    void copyToGroup(int targetGroup);

    // Collects updates instead of delivering them, until unholdUpdates
    // delivers them merged into runs of consecutive elements.
    void holdUpdates();
    [[nodiscard]] unsigned long unholdUpdates();

    // Read directly by the controls and the grouped undo.
    CParamBridge* getBridge() const { return bridge; }
    int getCurrentGroup() const { return currentGroup; }
    // The activity as last computed (checkActiveState computes it anew).
    bool isActive() const { return active; }
    int getElementOffset() const { return elementOffset; }
    CSharedAttribute* getSharedAttribute() const { return sharedAttribute; }
    CUIParamUpdateHandler* getHandler() const { return handler; }

private:
    // The pending entry that stands for the whole parameter.
    static constexpr int WholeParameter = -1;

    bool isSharedMode() const { return sharedAttribute != nullptr; }
    int groupOf(int g) const { return g < 0 ? currentGroup : g; }
    // One update for the handler, or pending entries while holding.
    [[nodiscard]] unsigned long update(int elementOffset, int elementCount);
    [[nodiscard]] unsigned long deliver(int elementOffset, int elementCount);
    // The handler hears the activity given.
    [[nodiscard]] unsigned long reportActivity(bool isActive);
    [[nodiscard]] unsigned long findBridge();
    [[nodiscard]] unsigned long findGroupSelector();
    void listenToBridge();
    // A read of element i: the bridge's values, or its defaults beyond the
    // group's elements.
    template <class Read, class ReadDefault>
    CSubDouble readElement(int i, int g, Read read, ReadDefault readDefault);
    // The setting becomes the text.
    void setSharedValue(const CString& text);
    // The first step of every write but reset and copyToGroup: opens a
    // pending gesture's change; whether the UI parameter is active.
    bool beginWrite();
    // One element through write (the bridge's setAutomationValue or
    // setRealValue), or the setting's number.
    void writeElement(int i, CSubDouble value, int g, void (CParamBridge::*write)(int, int, CSubDouble));

    CParamBridge* bridge = nullptr;
    int elementOffset = 0;
    int currentGroup = 0;
    CParamGroupSelector* groupSelector = nullptr;
    CMap<int, bool> pendingUpdates;
    bool active = false;
    bool changeStarted = false;
    bool holding = false;
    bool startPending = false;
    bool pendingCombining = false;
    int pendingCombineKey = -1;
    CUIParamUpdateHandler* handler = nullptr;
    CSharedAttribute* sharedAttribute = nullptr;
    CString sharedValueText;
    int changeDepth = 0;
};

} // namespace tul
