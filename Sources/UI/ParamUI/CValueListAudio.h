#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"
#include "UI/ParamUI/CValueList.h"

namespace tul {

class CAudioInterfaceClient;
class CParamGroupSelector;

// "ui:value-list": a value list whose generated strings come from the audio
// side of the editor link, in one of ten modes ("mode"): channel-group
// names, the current group's name, channel letters, input and output
// channel names, a knob's scale, an enumerated parameter's states, a
// parameter's element texts and the routing labels.
//
// By its mode the list finds the editor link's client ("ui.interface-client")
// and rebuilds on the client's count event, links to a group selector
// ("group-selector", followed through "group-change"), and creates and binds
// its UI parameters as children, one per slot (0 "ui-param-grouping", 1
// "ui-param-group-names", 2 "ui-param-in-channel-names", 3
// "ui-param-in-routing", 6 "ui-param-ms-pairs", 7 "ui-param-sidechain", 8
// "ui-param-channel-mute", each on its bridge "ui.<...>-bridge"; 9
// "ui-param-value" on the list's own "bridge" and "group-selector").
//
// Activity: the list is active while every slot it requires is bound and
// every bound UI parameter is active; an inactive list is empty, "---" and
// the manual items included. It rebuilds when its activity changes, when a
// bound UI parameter's values change, on a new group, on "update-values" and
// on new values of "max-capacity", "value-count" and
// "routing-label-show-all-groups"; it tells "values-changed" only when the
// strings changed. A released UI parameter leaves its slot unbound.
//
// Main thread of the editor only.
class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    // The modes, by their "mode" names in this order.
    enum CMode : int32_t {
        ModeManual = 0,
        ModeAudioGroups = 1,
        ModeAudioCurGroup = 2,
        ModeAudioChannels = 3,
        ModeAudioIns = 4,
        ModeAudioMinMax = 5,
        ModeAudioOuts = 6,
        ModeAudioRoutingLabels = 7,
        ModeAudioEnumValue = 8,
        ModeAudioParamValues = 9,
    };
    // The routing label modes, by their "routing-label-mode" names.
    enum CRoutingLabelMode : int32_t {
        RoutingFull = 0,
        RoutingActiveChannels = 1,
        RoutingActiveGroups = 2,
        RoutingActiveGroupsWithChannels = 3,
        RoutingActiveGroupPerChannel = 4,
    };
    // The slots of the bound UI parameters.
    enum CParamSlot : int32_t {
        SlotGrouping = 0,
        SlotGroupNames = 1,
        SlotInChannelNames = 2,
        SlotInRouting = 3,
        SlotMSPairs = 6,
        SlotSidechain = 7,
        SlotChannelMute = 8,
        SlotValue = 9,
    };
    // One slot's UI parameter (a child, not owned) and its last activity.
    struct CParamListItem {
        bool isActive = false;
        CUIParam* param = nullptr;
    };

    static constexpr char InvalidModeText[] =
        "@tulstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1";
    static constexpr char InvalidRoutingLabelModeText[] =
        "@tulstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode specified: %1";
    static constexpr char NoInterfaceClientText[] =
        "@tulstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface client.";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CValueListAudio, RoutingLabelShowAllGroups)
    TUL_ATTR_THUNK(CValueListAudio, ValueCount)
    TUL_EVENT_PARAMS_THUNK(CValueListAudio, GroupChange)

    // Configures the mode and creates its UI parameters.
    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] virtual unsigned long attrRoutingLabelShowAllGroups();
    [[nodiscard]] virtual unsigned long attrValueCount();
    // "group-change" of the selector ("index", -1 when absent).
    [[nodiscard]] virtual unsigned long onGroupChange(CAttributeMap& params);

    // Sets the activity of the slots of param and rebuilds when the list's
    // activity changed; a required slot still unbound makes the list
    // inactive without a rebuild.
    [[nodiscard]] unsigned long checkParamActivation(CUIParam* param, bool active);
    // Resolves "group-selector" (required), takes its group and follows it.
    [[nodiscard]] unsigned long linkToGroupSelector();

    // For the strings of the modes and the routing labels.
    int getMode() const { return mode; }
    bool getIsActive() const { return isActive; }
    int getCurrentGroupIndex() const { return currentGroupIndex; }
    CParamGroupSelector* getGroupSelector() const { return groupSelector; }
    CAudioInterfaceClient* getInterfaceClient() const { return interfaceClient; }
    bool getIsRoutingLabelShowAllGroups() const { return isRoutingLabelShowAllGroups; }
    int getRoutingLabelMode() const { return routingLabelMode; }
    const CMap<int, CParamListItem>& getParamSlots() const { return paramSlots; }
    // The UI parameter bound to the slot, or null.
    CUIParam* getBoundParam(int slot) const;
    const CArray<int>& getRequiredSlots() const { return requiredSlots; }
    const CString& getFormat() const { return format; }
    int getFormatId() const { return formatId; }
    bool getIsHideReserve() const { return isHideReserve; }
    int getValueCount() const { return valueCount; }
    double getMinValue() const { return minValue; }
    double getMaxValue() const { return maxValue; }

    // The one-letter name of internal channel c: code 65 + c ("A" for
    // channel 0; codes above 255 make a wide string).
    static CString channelLetter(int channel);
    // The text of element e of param in its default format, or "?" when it
    // is empty (also for a null param or a negative element): the name the
    // audio side does not provide.
    static CString nameOrMissing(CUIParam* param, int element);

protected:
    // The strings of the mode; none at all while inactive.
    [[nodiscard]] unsigned long updateValues(CStrings& list) override;
    // The routing labels of the routing label mode; fails only when a group
    // mode that marks the current group cannot link to the selector.
    [[nodiscard]] unsigned long updateRoutingValues(CStrings& list);

    // Binds a UI parameter child to the slot of its name.
    void registerParam(CUIParam* param) override;
    void activateParam(CUIParam* param) override;
    void deactivateParam(CUIParam* param) override;
    // Any change of a bound UI parameter's values rebuilds.
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount) override;
    // Forgets a released UI parameter: its slot is unbound again.
    void unregisterParam(CUIParam* param) override;

private:
    // Steps of init.
    [[nodiscard]] unsigned long readMode();
    // The client, the group selector and the required slots of the mode.
    [[nodiscard]] unsigned long configureMode();
    [[nodiscard]] unsigned long configureRoutingLabels();
    [[nodiscard]] unsigned long findInterfaceClient();
    [[nodiscard]] unsigned long readRoutingLabelMode();
    void readMinMax();
    // The client's count event rebuilds the list.
    void rebuildOn(const char* clientEvent);
    [[nodiscard]] unsigned long createModeParams();
    // The UI parameter child of the slot, on the bridge given, following the
    // selector given (none when null).
    [[nodiscard]] unsigned long createSlotParam(int slot, const CString& bridge, const CString* selector);
    // Runs checkParamActivation from an activity report; its error is
    // logged.
    void reportActivation(CUIParam* param, bool active);
    // Whether every slot entry is active.
    bool allSlotsActive() const;

    // Steps of updateValues.
    // nameOrMissing of the slot's UI parameter.
    CString slotName(int slot, int element) const { return nameOrMissing(getBoundParam(slot), element); }
    void appendInputNames(CStrings& list) const;
    // The scale of "audio-min-max": from the bridge of the value slot, or
    // through "format" (one double conversion; nothing, logged, otherwise).
    void appendScale(CStrings& list) const;
    void appendEnumStates(CStrings& list) const;
    void appendElementTexts(CStrings& list) const;

    int32_t currentGroupIndex = -1;
    CString format;
    int32_t formatId = -1;
    CParamGroupSelector* groupSelector = nullptr;
    CAudioInterfaceClient* interfaceClient = nullptr;
    bool isActive = true;
    bool isHideReserve = false;
    bool isRoutingLabelShowAllGroups = false;
    int32_t mode = ModeManual;
    CMap<int, CParamListItem> paramSlots;
    CArray<int> requiredSlots;
    int32_t routingLabelMode = RoutingFull;
    int32_t valueCount = 0;
    double minValue = 0.0;
    double maxValue = 0.0;
};

} // namespace tul
