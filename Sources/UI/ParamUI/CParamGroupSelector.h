#pragma once

#include "Core/CObject.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul {

class CAudioInterfaceClient;
class CValueList;

// "ui:param-group-selector": holds the index of the parameter group that a
// set of editor elements shows ("group-index"). UI parameters and audio
// value lists that name it in their "group-selector" start from
// getGroupIndex and follow its "group-change" ("index": the new group).
//
// - It can follow a parameter of its own: a UI parameter child
//   ".ui-param-group" (named slot 0; the selector is never disabled for want
//   of it) whose real value of element 0, to the nearest integer, selects
//   the group, and which hears every new index back.
// - It can restrict the index to the groups an "active-groups-list" names:
//   an item ending in ";<n>" (the text after its last ";") names group n - 1.
//   An index no item names becomes 0; a negative one is taken unchecked.
// - It checks the index again whenever the editor link's client
//   ("interface-client", required) reports a new group count and whenever
//   the list changes, both under "update-group-count".
//
// Main thread of the editor only.
class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr char GroupChangeEvent[] = "group-change";
    static constexpr char IndexParam[] = "index";
    static constexpr char UpdateGroupCountEvent[] = "update-group-count";
    // The slot of the UI parameter the selector follows, and its path.
    static constexpr int GroupParamSlot = 0;
    static constexpr char GroupParamPath[] = ".ui-param-group";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CParamGroupSelector, GroupIndex)
    TUL_EVENT_THUNK(CParamGroupSelector, UpdateGroupCount)

    // Declares the slot, follows the client's group count and starts at
    // group 0.
    [[nodiscard]] unsigned long init() override;
    // Finds the list, when named, and follows its changes.
    [[nodiscard]] unsigned long initChilds() override;
    // Applies "group-index" through setGroupIndex.
    [[nodiscard]] virtual unsigned long attrGroupIndex();
    // The current index validated again.
    [[nodiscard]] virtual unsigned long onUpdateGroupCount();

    // Validates the index against the list, stores it and, when it changed,
    // writes it into the slot's UI parameter and sends "group-change". An
    // error comes only from the sending, after the index was stored.
    [[nodiscard]] unsigned long setGroupIndex(int index);
    int getGroupIndex() const { return groupIndex; }
    CValueList* getActiveGroupsList() const { return activeGroupsList; }
    CAudioInterfaceClient* getInterfaceClient() const { return interfaceClient; }

protected:
    // The slot's UI parameter changed: its value selects the group.
    [[nodiscard]] unsigned long handleUIParam(const CUIParamChangeData& change) override;

private:
    // The index itself when the list names its group (or when there is no
    // list, or for a negative index), else 0.
    int validate(int index) const;
    // The slot's UI parameter while every slot is bound and active, else
    // null.
    CUIParam* usableGroupParam() const;

    CValueList* activeGroupsList = nullptr;
    int groupIndex = 0;
    CAudioInterfaceClient* interfaceClient = nullptr;
};

} // namespace tul
