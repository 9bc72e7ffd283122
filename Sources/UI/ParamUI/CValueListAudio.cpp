/*
 * Fills a value list with strings drawn from audio data, such as group and channel names, numeric
 * scales, enumeration states or routing labels, as the mode chooses. init settles the mode, the
 * slots it requires and the events it follows, then creates the UI parameter children that fill
 * the slots. The children report back, and a change of their combined activity, a changed value, a
 * new group or a count event leads to doUpdateValues in the base class, which calls updateValues
 * here. isActive joins the two halves: the activity reports set it, and updateValues gives an
 * empty list while it is false.
 */
#include "UI/ParamUI/CValueListAudio.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CConsole.h"
#include "Core/CObjectMessages.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "Core/NumberFormat.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CRoutingLabels.h"
#include "UI/ParamUI/CUIParam.h"

#include <cmath>

namespace tul {

namespace {

constexpr char ModeAttr[] = "mode";
constexpr char IsHideReserveAttr[] = "is-hide-reserve";
constexpr char BridgeAttr[] = "bridge";
constexpr char GroupSelectorAttr[] = "group-selector";
constexpr char FormatAttr[] = "format";
constexpr char FormatIdAttr[] = "format-id";
constexpr char MinValueAttr[] = "min-value";
constexpr char MaxValueAttr[] = "max-value";
constexpr char ValueCountAttr[] = "value-count";
constexpr char RoutingLabelModeAttr[] = "routing-label-mode";
constexpr char RoutingLabelShowAllGroupsAttr[] = "routing-label-show-all-groups";
constexpr char RoutingLabelDisableCurrentAttr[] = "routing-label-disable-current";
constexpr char UIParamTag[] = "ui:ui-param";
constexpr char InterfaceClientPath[] = "ui.interface-client";

// Texts of the generated strings.
constexpr char MissingName[] = "?";
constexpr char OutputPrefix[] = "OUT";
constexpr char SideChainOpening[] = "(";
constexpr char SideChainClosing[] = ")";
// The text of an enumeration state without a name of its own.
constexpr char ReserveText[] = "Reserve";
constexpr char InvalidFormatLog[] = "Invalid value list format: %s";
// The code of the letter of internal channel 0 ("A").
constexpr int FirstChannelLetter = 65;
// The string format of a parameter's element texts.
constexpr int ElementTextFormat = 1;
// The longest text of one scale value, in characters.
constexpr int MaxScaleTextLength = 59;

template <class T>
struct CNamed {
    const char* name;
    T value;
};

constexpr CNamed<CValueListAudio::CMode> ModeNames[] = {
    {"manual", CValueListAudio::ModeManual},
    {"audio-groups", CValueListAudio::ModeAudioGroups},
    {"audio-curgroup", CValueListAudio::ModeAudioCurGroup},
    {"audio-channels", CValueListAudio::ModeAudioChannels},
    {"audio-ins", CValueListAudio::ModeAudioIns},
    {"audio-min-max", CValueListAudio::ModeAudioMinMax},
    {"audio-outs", CValueListAudio::ModeAudioOuts},
    {"audio-routing-labels", CValueListAudio::ModeAudioRoutingLabels},
    {"audio-enum-value", CValueListAudio::ModeAudioEnumValue},
    {"audio-param-values", CValueListAudio::ModeAudioParamValues},
};

constexpr CNamed<CValueListAudio::CRoutingLabelMode> RoutingLabelModeNames[] = {
    {"full", CValueListAudio::RoutingFull},
    {"active-channels", CValueListAudio::RoutingActiveChannels},
    {"active-groups", CValueListAudio::RoutingActiveGroups},
    {"active-groups-with-channels", CValueListAudio::RoutingActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::RoutingActiveGroupPerChannel},
};

// String formats of "format-id"; any other text is -1.
constexpr CNamed<int> FormatIdNames[] = {{"knob-circle", 1}, {"automation-string", 2}, {"normal", 2}};
// Differs from the ids in the table above, so appendScale can tell "no string format chosen" from
// a real one.
constexpr int NoFormatId = -1;

// The UI parameter of each slot and the bridge the list gives it; the value
// slot's bridge is the list's own "bridge".
struct CSlotEntry {
    int slot;
    const char* name;
    const char* bridge;
};

// The names work in both directions: createSlotParam gives a child the name of its slot, and
// registerParam finds the slot again by that name. A slot and its name must therefore stay in one
// row.
constexpr CSlotEntry SlotEntries[] = {
    {CValueListAudio::SlotGrouping, "ui-param-grouping", "ui.grouping-bridge"},
    {CValueListAudio::SlotGroupNames, "ui-param-group-names", "ui.group-names-bridge"},
    {CValueListAudio::SlotInChannelNames, "ui-param-in-channel-names", "ui.in-channel-names-bridge"},
    {CValueListAudio::SlotInRouting, "ui-param-in-routing", "ui.in-routing-bridge"},
    {CValueListAudio::SlotMSPairs, "ui-param-ms-pairs", "ui.ms-pairs-bridge"},
    {CValueListAudio::SlotSidechain, "ui-param-sidechain", "ui.sidechain-bridge"},
    {CValueListAudio::SlotChannelMute, "ui-param-channel-mute", "ui.sidechain-mute-bridge"},
    {CValueListAudio::SlotValue, "ui-param-value", ""},
};

const CSlotEntry& slotEntry(int slot)
{
    for (const CSlotEntry& entry : SlotEntries)
        if (entry.slot == slot)
            return entry;
    // An id without a row gets the grouping entry, so a new slot needs its own row before
    // slotEntry is asked for it.
    return SlotEntries[0];
}

// The value whose name the text is exactly; false when none is.
template <class T, size_t N>
bool findNamed(const CNamed<T> (&names)[N], const CString& text, T& value)
{
    for (const CNamed<T>& entry : names)
        if (text.isWord(entry.name)) {
            value = entry.value;
            return true;
        }
    // Without a match, value keeps what the caller put there.
    return false;
}

// The value named by the object's attribute, or the error text quoting the
// attribute when no name matches.
template <class T, size_t N>
unsigned long readNamed(const CObject& object, const char* attr, const CNamed<T> (&names)[N], const char* errorText,
                        int32_t& value)
{
    const CString& text = object.getStringAttribute(CString(attr));
    T found{};
    if (!findNamed(names, text, found))
        return TUL_NEW_ERROR(object.getFullName(), errorText, text);
    // The enumeration value is stored as a plain integer, so one helper serves both mode fields.
    // On an error the field keeps its former value.
    value = found;
    return 0;
}

} // namespace

CObject* CValueListAudio::create(const CObjectHandlers* handlers) { return createBound<CValueListAudio>(handlers); }

void CValueListAudio::registerHandlers(CObjectHandlers& handlers)
{
    // The base registration also brings in "update-values", the event that rebuildOn directs the
    // client's events to.
    CValueList::registerHandlers(handlers);
    handlers.regAttr(CString(RoutingLabelShowAllGroupsAttr), &_attrRoutingLabelShowAllGroups);
    handlers.regAttr(CString(ValueCountAttr), &_attrValueCount);
    handlers.regEvent(CString(CParamGroupSelector::GroupChangeEvent), &_onGroupChange);
}

// Configuration.

unsigned long CValueListAudio::init()
{
    if (const unsigned long error = CValueList::init())
        return TUL_PASS_ERROR(error, getFullName());
    // The mode comes first because both configureMode and createModeParams branch on it.
    if (const unsigned long error = readMode())
        return TUL_PASS_ERROR(error, getFullName());
    isHideReserve = getBoolAttribute(CString(IsHideReserveAttr), false);
    if (const unsigned long error = configureMode())
        return TUL_PASS_ERROR(error, getFullName());
    // The children come last: their reports reach checkParamActivation, which judges them against
    // requiredSlots, and configureMode has to have filled that by then.
    if (const unsigned long error = createModeParams())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Works in two passes. The first switch finishes the modes that need no interface client; the rest
// look the client up once and then choose the event to follow. A mode's required slots are those
// without which its list stays empty.
unsigned long CValueListAudio::configureMode()
{
    switch (mode) {
    case ModeManual: return 0;
    case ModeAudioCurGroup:
        requiredSlots.add(SlotGroupNames);
        return linkToGroupSelector();
    // No slot is required here, because appendScale can write its numbers from the format alone
    // when no value parameter is bound.
    case ModeAudioMinMax: readMinMax(); return 0;
    case ModeAudioEnumValue:
    case ModeAudioParamValues: requiredSlots.add(SlotValue); return 0;
    default: break;
    }
    // The other modes follow the counts of the editor link's client.
    if (const unsigned long error = findInterfaceClient())
        return error;
    switch (mode) {
    case ModeAudioGroups:
        requiredSlots.add(SlotGroupNames);
        rebuildOn(CAudioInterfaceClient::UpdateGroupCountEvent);
        return 0;
    case ModeAudioChannels: rebuildOn(CAudioInterfaceClient::UpdateInternalChannelCountEvent); return 0;
    case ModeAudioRoutingLabels: return configureRoutingLabels();
    // Reached by audio-ins and audio-outs, whose length follows the input or output count.
    default: rebuildOn(CAudioInterfaceClient::UpdateIOChannelCountsEvent); return 0;
    }
}

unsigned long CValueListAudio::configureRoutingLabels()
{
    // The mid-side, side-chain and mute slots are left out, so the labels can work where those
    // bridges do not exist.
    for (const int slot : {SlotInRouting, SlotGroupNames, SlotInChannelNames, SlotGrouping})
        requiredSlots.add(slot);
    if (const unsigned long error = readRoutingLabelMode())
        return error;
    // These three modes link to the selector at once. The two group modes wait until
    // updateRoutingValues finds that the current group has to be marked.
    if (routingLabelMode == RoutingFull || routingLabelMode == RoutingActiveChannels ||
        routingLabelMode == RoutingActiveGroupPerChannel)
        if (const unsigned long error = linkToGroupSelector())
            return error;
    rebuildOn(CAudioInterfaceClient::UpdateIOChannelCountsEvent);
    return 0;
}

unsigned long CValueListAudio::readMode()
{
    return readNamed(*this, ModeAttr, ModeNames, InvalidModeText, mode);
}

unsigned long CValueListAudio::findInterfaceClient()
{
    // An object of another type at this path gives null from the cast and ends in the same error
    // as a missing one. After success, the client modes use the pointer without checking it again.
    interfaceClient = dynamic_cast<CAudioInterfaceClient*>(findObjectInternal(CString(InterfaceClientPath)));
    if (!interfaceClient)
        return TUL_NEW_ERROR(getFullName(), NoInterfaceClientText);
    return 0;
}

unsigned long CValueListAudio::readRoutingLabelMode()
{
    return readNamed(*this, RoutingLabelModeAttr, RoutingLabelModeNames, InvalidRoutingLabelModeText, routingLabelMode);
}

void CValueListAudio::readMinMax()
{
    format = getStringAttribute(CString(FormatAttr));
    maxValue = getDoubleAttribute(CString(MaxValueAttr), 0.0);
    minValue = getDoubleAttribute(CString(MinValueAttr), 0.0);
    int id = NoFormatId;
    // An unknown text is no error here, unlike an unknown mode: it selects NoFormatId, and a bound
    // parameter then supplies its element texts.
    formatId = findNamed(FormatIdNames, getStringAttribute(CString(FormatIdAttr)), id) ? id : NoFormatId;
}

// Needs interfaceClient to be set. The client's event arrives at this object as "update-values",
// so the base class handler does the rebuild and no handler per count is needed.
void CValueListAudio::rebuildOn(const char* clientEvent)
{
    listenObject(interfaceClient->getFullName(), CString(clientEvent), CString(UpdateValuesEvent));
}

unsigned long CValueListAudio::linkToGroupSelector()
{
    cptr<CParamGroupSelector*> selector;
    if (const unsigned long error = findObjectByAttr(selector, CString(GroupSelectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    groupSelector = selector;
    // The index is read directly because the event reports only later changes; without this the
    // list would start with a stale group. The event then arrives under its own name and runs
    // onGroupChange.
    currentGroupIndex = groupSelector->getGroupIndex();
    listenObject(groupSelector->getFullName(), CString(CParamGroupSelector::GroupChangeEvent),
                 CString(CParamGroupSelector::GroupChangeEvent));
    return 0;
}

// The selector is null for slots that follow no group, and the attribute is then left out
// altogether. The created pointer is not kept here: the slot is filled when the child reports
// through registerParam.
unsigned long CValueListAudio::createSlotParam(int slot, const CString& bridge, const CString* selector)
{
    CAttributeMap attrs;
    attrs.insertNode(CString(BridgeAttr))->value.setString(bridge);
    if (selector)
        attrs.insertNode(CString(GroupSelectorAttr))->value.setString(*selector);
    CUIParam* param = nullptr;
    if (const unsigned long error =
            createChild(param, CString(UIParamTag), CString(slotEntry(slot).name), false, &attrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueListAudio::createModeParams()
{
    CArray<int> slots;
    bool optionalRouting = false;
    switch (mode) {
    case ModeAudioGroups:
    case ModeAudioCurGroup: slots.add(SlotGroupNames); break;
    case ModeAudioIns: slots.add(SlotInChannelNames); break;
    case ModeAudioRoutingLabels:
        for (const int slot : {SlotInChannelNames, SlotGroupNames, SlotGrouping, SlotInRouting})
            slots.add(slot);
        optionalRouting = true;
        break;
    case ModeAudioMinMax:
    case ModeAudioEnumValue:
    case ModeAudioParamValues: {
        const CString bridge = getStringAttribute(CString(BridgeAttr));
        // Without a bridge no value parameter is created. In audio-min-max mode the scale is then
        // computed from min-value, max-value and format.
        if (bridge.isEmpty())
            return 0;
        const CString selector = getStringAttribute(CString(GroupSelectorAttr));
        return createSlotParam(SlotValue, bridge, &selector);
    }
    // The manual, audio-channels and audio-outs modes take their strings without a UI parameter.
    default: return 0;
    }
    // The side-chain and mid-side slots exist only where their bridges do.
    if (optionalRouting)
        for (const int slot : {SlotMSPairs, SlotSidechain, SlotChannelMute})
            if (findObjectInternal(CString(slotEntry(slot).bridge)))
                slots.add(slot);
    for (int i = 0; i < slots.getCount(); ++i)
        if (const unsigned long error = createSlotParam(slots[i], CString(slotEntry(slots[i]).bridge), nullptr))
            return error;
    return 0;
}

// Binding and activity.

CUIParam* CValueListAudio::getBoundParam(int slot) const
{
    // Null means that nothing is bound to the slot; a bound but inactive parameter is still
    // returned.
    const auto* entry = paramSlots.findNode(slot);
    return entry ? entry->value.param : nullptr;
}

// A parameter whose name is not in SlotEntries is ignored. The activity stored here is the
// starting point that checkParamActivation compares later reports with; binding alone does not
// rebuild the list.
void CValueListAudio::registerParam(CUIParam* param)
{
    const CString& name = param->getStringAttribute(CString(ObjectTexts::NameAttr));
    for (const CSlotEntry& entry : SlotEntries)
        if (name.isWord(entry.name)) {
            CParamListItem& item = paramSlots.insertNode(entry.slot)->value;
            item.param = param;
            item.isActive = param->checkActiveState();
            return;
        }
}

void CValueListAudio::unregisterParam(CUIParam* param)
{
    // The keys are collected first, so that no entry is deleted while the map is being walked.
    CArray<int> unbound;
    for (const auto* entry = paramSlots.firstNode(); entry; entry = paramSlots.nextNode(entry))
        if (entry->value.param == param)
            unbound.add(entry->key);
    for (int i = 0; i < unbound.getCount(); ++i)
        paramSlots.deleteKey(unbound[i]);
    // Losing a required slot makes the list inactive without rebuilding it: the stored strings
    // stay until the next rebuild, which clears them if the slot is still unbound. Losing an
    // optional slot leaves isActive as it was.
    for (int i = 0; i < requiredSlots.getCount(); ++i)
        if (!paramSlots.findNode(requiredSlots[i]))
            isActive = false;
}

// Looks at the bound slots only, optional ones included, so one inactive side-chain parameter is
// enough for false. With nothing bound the answer is true; missing required slots are checked
// separately by the callers that care.
bool CValueListAudio::allSlotsActive() const
{
    for (const auto* entry = paramSlots.firstNode(); entry; entry = paramSlots.nextNode(entry))
        if (!entry->value.isActive)
            return false;
    return true;
}

// Records one parameter's activity and rebuilds only when the combined state flips. With two slots
// inactive, activating the first leaves it false and does nothing; activating the second turns it
// true and fills the list. Deactivating either one later rebuilds again, which empties it.
unsigned long CValueListAudio::checkParamActivation(CUIParam* param, bool active)
{
    for (int i = 0; i < requiredSlots.getCount(); ++i)
        if (!paramSlots.findNode(requiredSlots[i])) {
            isActive = false;
            return 0;
        }
    // Has to be taken before the loop below changes the flags, otherwise no flip could be seen.
    const bool wasActive = allSlotsActive();
    for (auto* entry = paramSlots.firstNode(); entry; entry = paramSlots.nextNode(entry))
        if (entry->value.param == param)
            entry->value.isActive = active;
    // Set before the rebuild, because updateValues reads it to decide between strings and an empty
    // list.
    isActive = allSlotsActive();
    if (isActive == wasActive)
        return 0;
    if (const unsigned long error = doUpdateValues())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// activateParam and deactivateParam return nothing, so an error from the rebuild cannot be passed
// up and is echoed instead.
void CValueListAudio::reportActivation(CUIParam* param, bool active)
{
    unsigned long error = checkParamActivation(param, active);
    CSystem::echoErrorCodeInfo(error);
}

void CValueListAudio::activateParam(CUIParam* param) { reportActivation(param, true); }

void CValueListAudio::deactivateParam(CUIParam* param) { reportActivation(param, false); }

// The changed element does not matter, since the whole list is built anew. The comparison in
// doUpdateValues keeps a change that alters no string from sending an event.
unsigned long CValueListAudio::updateParamState(CUIParam*, int, int)
{
    if (const unsigned long error = doUpdateValues())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Triggers of a rebuild.

unsigned long CValueListAudio::onGroupChange(CAttributeMap& params)
{
    // A missing index reads as -1, a negative element that nameOrMissing shows as "?".
    const int32_t index = EventParams::readInt(params, CParamGroupSelector::IndexParam, -1);
    if (const unsigned long error = rebuildOnChange(currentGroupIndex, index))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueListAudio::attrValueCount()
{
    // A missing attribute counts as 0, for which appendScale adds nothing.
    const int32_t count = getIntAttribute(CString(ValueCountAttr), 0);
    if (const unsigned long error = rebuildOnChange(valueCount, count))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CValueListAudio::attrRoutingLabelShowAllGroups()
{
    const bool showAll = getBoolAttribute(CString(RoutingLabelShowAllGroupsAttr), false);
    if (const unsigned long error = rebuildOnChange(isRoutingLabelShowAllGroups, showAll))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Strings.

unsigned long CValueListAudio::updateValues(CStrings& list)
{
    // Clearing also drops the fixed items that doUpdateValues put in, so an inactive list is
    // entirely empty and does not keep a lone "---".
    if (!isActive) {
        list.clear();
        return 0;
    }
    switch (mode) {
    case ModeManual:
        if (const unsigned long error = CValueList::updateValues(list))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    // The modes that read interfaceClient here are the ones for which configureMode has found it,
    // so the pointer is set.
    case ModeAudioGroups:
        for (int g = 0; g < interfaceClient->groupCount; ++g)
            list.add(slotName(SlotGroupNames, g));
        return 0;
    case ModeAudioCurGroup: list.add(slotName(SlotGroupNames, currentGroupIndex)); return 0;
    case ModeAudioChannels:
        for (int c = 0; c < interfaceClient->internalChannelCount; ++c)
            list.add(channelLetter(c));
        return 0;
    case ModeAudioIns: appendInputNames(list); return 0;
    case ModeAudioOuts:
        // Outputs are numbered from 1: a count of 2 gives "OUT1" and "OUT2".
        for (int i = 1; i <= interfaceClient->outputChannelCount; ++i)
            list.add(CString(OutputPrefix) + itos(i));
        return 0;
    case ModeAudioMinMax: appendScale(list); return 0;
    case ModeAudioRoutingLabels:
        if (const unsigned long error = updateRoutingValues(list))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    case ModeAudioEnumValue: appendEnumStates(list); return 0;
    case ModeAudioParamValues: appendElementTexts(list); return 0;
    default: return 0;
    }
}

// The channel is an offset from the code of "A", so 0 gives "A" and 2 gives "C"; channels 0 to 25
// cover the letters up to "Z".
CString CValueListAudio::channelLetter(int channel)
{
    CString letter;
    letter.appendChar(FirstChannelLetter + channel);
    return letter;
}

// A null parameter, a negative element and an empty name all give "?", so an entry keeps its place
// in the list and stays visible.
CString CValueListAudio::nameOrMissing(CUIParam* param, int element)
{
    CString text;
    if (param && element >= 0)
        param->getStringValue(element, text);
    return text.isEmpty() ? CString(MissingName) : text;
}

void CValueListAudio::appendInputNames(CStrings& list) const
{
    const int count = interfaceClient->inputChannelCount;
    // The last side-chain-count inputs are side-chain inputs.
    const int firstSideChain = count - interfaceClient->sideChainChannelCount;
    // With 4 inputs of which 2 are side-chain, firstSideChain is 2, and the names of inputs 2 and
    // 3 go in parentheses. With no side-chain inputs it equals count and no name is wrapped.
    for (int i = 0; i < count; ++i) {
        const CString name = slotName(SlotInChannelNames, i);
        list.add(i >= firstSideChain ? CString(SideChainOpening) + name + CString(SideChainClosing) : name);
    }
}

void CValueListAudio::appendScale(CStrings& list) const
{
    if (valueCount < 1)
        return;
    CUIParam* param = getBoundParam(SlotValue);
    CString probe;
    // The format is tried once with 0.0 before the loop, so a bad one is logged a single time and
    // adds nothing. A bound parameter does not use the format, hence no trial then.
    if (!param && !formatDouble(format, 0.0, probe)) {
        echoMessage(getFullName(), InvalidFormatLog, format.convertToASCII().getChars());
        return;
    }
    for (int k = 0; k < valueCount; ++k) {
        // Spreads the positions evenly from 0 to 1: five values give 0, 0.25, 0.5, 0.75 and 1. A
        // single value sits in the middle, which also avoids dividing by zero.
        const double t = valueCount == 1 ? 0.5 : double(k) / double(valueCount - 1);
        if (!param) {
            CString text;
            // With a range of -12 to 12 and three values this writes -12, 0 and 12 in the given
            // format. The result can be dropped because the format has passed the trial above.
            static_cast<void>(formatDouble(format, minValue + t * (maxValue - minValue), text, MaxScaleTextLength));
            list.add(text);
        } else if (formatId == NoFormatId) {
            // Here k is an element number and not a position on a scale, so t plays no part.
            CString text;
            param->getStringValue(k, text);
            list.add(text);
        } else if (CParamBridge* bridge = param->getBridge()) {
            // The bridge turns the position t into text, so the strings follow the parameter's own
            // scale and not min-value and max-value.
            list.add(bridge->convertAutomationToStringValue(t, 0, formatId));
        }
    }
}

void CValueListAudio::appendEnumStates(CStrings& list) const
{
    CUIParam* param = getBoundParam(SlotValue);
    CParamBridge* bridge = param ? param->getBridge() : nullptr;
    if (!bridge)
        return;
    // The limits are doubles; rounding to the nearest integer keeps a limit such as 2.9999 from
    // losing the last state.
    const long long first = std::llround(param->getMinValue(0));
    const long long last = std::llround(param->getMaxValue(0));
    // A range with fewer than two states gives no strings.
    if (last - first < 1)
        return;
    // The state texts, until the first state reads "Reserve": then the
    // whole list is numbered.
    bool numbered = false;
    for (long long v = first; v <= last; ++v) {
        CString text;
        if (!numbered) {
            text = bridge->convertRealToStringValue(double(v), 0, bridge->getDefStringFormat());
            // Only the first state can switch to numbering; a later "Reserve" is an ordinary text
            // or, with is-hide-reserve, the end of the list.
            if (v == first && text.isWord(ReserveText))
                numbered = true;
        }
        if (numbered) {
            // With "---" in front, 0 gets no entry of its own. For the range 0 to 2 and the
            // separator "|" the full strings are "1|1" and "2|2", displayed as "1" and "2";
            // without "---" they are "0", "1" and "2".
            if (v == 0 && getIsAddEmptyValue())
                continue;
            text = itos(int(v));
            // The full string carries the number after the separator too.
            if (!getSeparator().isEmpty() && getIsAddEmptyValue())
                text = text + getSeparator() + itos(int(v));
        } else if (isHideReserve && text.isWord(ReserveText)) {
            // Ends the whole list, not just this entry: "Off", "On", "Reserve", "Spare" gives
            // "Off" and "On".
            return;
        }
        list.add(text);
    }
}

void CValueListAudio::appendElementTexts(CStrings& list) const
{
    CUIParam* param = getBoundParam(SlotValue);
    if (!param)
        return;
    const int count = param->getElementCount();
    // Empty texts are added too, so element i stays at position i among the generated strings.
    for (int i = 0; i < count; ++i) {
        CString text;
        param->getStringValue(i, text, ElementTextFormat);
        list.add(text);
    }
}

unsigned long CValueListAudio::updateRoutingValues(CStrings& list)
{
    const CRoutingLabels labels(*this);
    // The channel modes return from the switch; active-groups and active-groups-with-channels go
    // on below.
    switch (routingLabelMode) {
    case RoutingActiveGroupPerChannel: labels.appendGroupPerChannel(list); return 0;
    case RoutingFull:
    case RoutingActiveChannels: labels.appendChannelLabels(list, routingLabelMode == RoutingActiveChannels); return 0;
    default: break;
    }
    // The group modes mark the current group, which needs the selector.
    if (getBoolAttribute(CString(RoutingLabelDisableCurrentAttr), false) && !groupSelector)
        if (const unsigned long error = linkToGroupSelector())
            return TUL_PASS_ERROR(error, getFullName());
    labels.appendGroupLabels(list, routingLabelMode == RoutingActiveGroupsWithChannels);
    return 0;
}

} // namespace tul
