/*
 * Connects a parent handler to one parameter, which is either an element range of a CParamBridge
 * or the text of a CSharedAttribute. init chooses between the two and registers with the handler;
 * initChilds then starts listening to the bridge and delivers the first state. Later changes reach
 * the handler through update, which collects them instead while updates are held. Value reads and
 * element writes start with checkActiveState, so they can report an activity change to the handler
 * before they do their own work. In a gesture, the undo record is opened by the first write and
 * submitted by the outermost finishChange.
 */
#include "UI/ParamUI/CUIParam.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CSharedAttribute.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "Core/NumberFormat.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

#include <algorithm>

namespace tul {

namespace {

constexpr char SharedAttributeAttr[] = "shared-attribute";
constexpr char SharedAttributeValueAttr[] = "shared-attribute-value";
constexpr char BridgeAttr[] = "bridge";
constexpr char ElementAttr[] = "element";
constexpr char GroupSelectorAttr[] = "group-selector";
// The shared attribute's default text.
constexpr char DefValueAttr[] = "def-value";
// Decimals of a number written to a setting.
constexpr int SettingDecimals = 4;

// A display text ending in k or K counts thousands.
bool endsInThousands(const CString& text)
{
    // The length test leaves out a lone "k", which has no number in front of it.
    const int length = text.getLength();
    return length >= 2 && (text.getCharAt(length - 1) == 'k' || text.getCharAt(length - 1) == 'K');
}

} // namespace

CObject* CUIParam::create(const CObjectHandlers* handlers) { return createBound<CUIParam>(handlers); }

void CUIParam::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(BridgeAttr), &_attrBridge);
    handlers.regAttr(CString(ElementAttr), &_attrElement);
    handlers.regAttr(CString(SharedAttributeValueAttr), &_attrSharedAttributeValue);
    handlers.regEvent(CString(CParamGroupSelector::GroupChangeEvent), &_onGroupChange);
    handlers.regEvent(CString(ParamChangeEvent::Name), &_onParamChange);
}

// Life cycle.

unsigned long CUIParam::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // The parent must implement the handler interface, as updates and activity reports have no
    // other receiver. Without it init fails before anything is registered.
    handler = dynamic_cast<CUIParamUpdateHandler*>(getParent());
    if (!handler)
        return TUL_NEW_ERROR(getFullName(), InvalidParentText);
    const CString sharedPath = getStringAttribute(CString(SharedAttributeAttr));
    // A shared attribute takes precedence: when its path is given, bridge, element and group
    // selector are not looked up, and bridge stays null.
    if (!sharedPath.isEmpty()) {
        sharedAttribute = dynamic_cast<CSharedAttribute*>(findObjectInternal(sharedPath));
        if (!sharedAttribute)
            return TUL_NEW_ERROR(getFullName(), NoSharedAttributeText, sharedPath);
        active = true;
    } else {
        if (const unsigned long error = findBridge())
            return TUL_PASS_ERROR(error, getFullName());
        elementOffset = getIntAttribute(CString(ElementAttr), 0);
        // A provisional state for the registration below; the bridge's real activity replaces it
        // afterwards.
        active = bridge != nullptr;
        if (const unsigned long error = findGroupSelector())
            return TUL_PASS_ERROR(error, getFullName());
        currentGroup = 0;
        if (groupSelector) {
            // The index is taken directly because "group-change" reports only later changes.
            currentGroup = groupSelector->getGroupIndex();
            listenObject(groupSelector->getFullName(), CString(CParamGroupSelector::GroupChangeEvent),
                         CString(CParamGroupSelector::GroupChangeEvent));
        }
    }
    if (const unsigned long error = handler->performRegisterParam(this))
        return TUL_PASS_ERROR(error, getFullName());
    // The element offset is not considered here: the first activity check
    // afterwards does.
    if (bridge)
        active = bridge->isActive();
    // With neither source there is no activity to report, and the parameter stays inactive.
    if (bridge || sharedAttribute)
        if (const unsigned long error = reportActivity(active))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CUIParam::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    // Listening starts before the first delivery. An offset and count of 0 stand for the whole
    // parameter, so the handler reads its full initial state, and "ready" follows once that
    // succeeded.
    listenToBridge();
    if (const unsigned long error = handler->performUpdateParamState(this, 0, 0))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = sendEvent(CString(ReadyEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CUIParam::releaseBridges()
{
    // The handler is told while this object is still intact. Clearing the pointer afterwards makes
    // later deliveries and activity reports do nothing.
    if (handler)
        handler->performUnregisterParam(this);
    handler = nullptr;
    CObject::releaseBridges();
}

unsigned long CUIParam::findBridge()
{
    cptr<CParamBridge*> found;
    const unsigned long error = findObjectByAttr(found, CString(BridgeAttr), false);
    // Assigned even when nothing was found, so a bridge attribute that no longer names an object
    // clears the old pointer.
    bridge = found;
    return error;
}

unsigned long CUIParam::findGroupSelector()
{
    cptr<CParamGroupSelector*> found;
    const unsigned long error = findObjectByAttr(found, CString(GroupSelectorAttr), false);
    groupSelector = found;
    return error;
}

void CUIParam::listenToBridge()
{
    if (bridge)
        listenObject(bridge->getFullName(), CString(ParamChangeEvent::Name), CString(ParamChangeEvent::Name));
}

// Activity.

unsigned long CUIParam::reportActivity(bool isActive)
{
    return isActive ? handler->performActivateParam(this) : handler->performDeactivateParam(this);
}

bool CUIParam::checkActiveState()
{
    // A negative element offset counts as inactive even if the bridge is active. When the result
    // is true outside shared mode, bridge is not null; the readers and writers below use it on
    // that ground.
    const bool now = isSharedMode() || (bridge && elementOffset >= 0 && bridge->isActive());
    if (now == active)
        return active;
    // Stored before the report, so that a handler which reads a value from within its activity
    // callback finds the state settled and does not trigger a second report.
    active = now;
    if (handler) {
        unsigned long error = reportActivity(active);
        // Callers need only the state, so a failing handler is logged here and does not stop the
        // read or write in progress.
        CSystem::echoErrorCodeInfo(error);
    }
    return active;
}

// Updates.

unsigned long CUIParam::deliver(int offset, int count)
{
    return handler ? handler->performUpdateParamState(this, offset, count) : 0;
}

unsigned long CUIParam::update(int offset, int count)
{
    if (!holding)
        return deliver(offset, count);
    // A change of the whole parameter (a count of 0) stands for every
    // element.
    if (count <= 0) {
        // One reserved key marks the whole parameter. unholdUpdates looks for it first and then
        // ignores the single elements collected beside it.
        pendingUpdates.insertNode(WholeParameter)->value = true;
        return 0;
    }
    // The map keeps one node per element, so an element that changes many times during a hold is
    // delivered once.
    for (int j = 0; j < count; ++j)
        pendingUpdates.insertNode(offset + j)->value = true;
    return 0;
}

unsigned long CUIParam::onParamChange(CAttributeMap& params)
{
    using namespace EventParams;
    // The bridge reports changes of all its groups; those of groups not shown here are dropped.
    if (readInt(params, ParamChangeEvent::GroupParam, 0) != currentGroup)
        return 0;
    // The activity is settled first, so the handler learns that the parameter came alive or went
    // away before it is asked to show the value.
    checkActiveState();
    const bool isReplacing = readBool(params, ParamChangeEvent::IsReplacingParam, false);
    const int offset = readInt(params, ParamChangeEvent::ElementOffsetParam, 0);
    // A replacement may change the number of elements, so it is treated as a change of the whole
    // parameter and not just of the elements it carried.
    const int count = isReplacing ? 0 : readInt(params, ParamChangeEvent::ElementCountParam, 0);
    if (const unsigned long error = update(offset, count))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CUIParam::onGroupChange(CAttributeMap& params)
{
    const int index = EventParams::readInt(params, CParamGroupSelector::IndexParam, -1);
    if (index == currentGroup)
        return 0;
    // A different group means different values and perhaps another element count, hence the
    // whole-parameter update below.
    currentGroup = index;
    checkActiveState();
    if (const unsigned long error = update(0, 0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CUIParam::attrSharedAttributeValue()
{
    // Reads in shared mode answer from this text, not from the shared attribute. A write goes to
    // the attribute and leaves the text as it is until this handler runs again.
    sharedValueText = getStringAttribute(CString(SharedAttributeValueAttr));
    if (const unsigned long error = update(0, 0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CUIParam::attrElement()
{
    const int offset = getIntAttribute(CString(ElementAttr), 0);
    if (offset == elementOffset)
        return 0;
    elementOffset = offset;
    // Delivered even while holding.
    if (const unsigned long error = deliver(0, 0))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CUIParam::attrBridge()
{
    // Before initChilds has finished there is nothing to swap, since init looks the bridge up
    // itself. In shared mode the attribute has no effect.
    if (getState() < StateAfterInitChilds || isSharedMode() || !handler)
        return 0;
    // Must come before findBridge, which overwrites the only pointer to the bridge being left.
    if (bridge)
        unlistenObject(bridge->getFullName(), CString(ParamChangeEvent::Name));
    if (const unsigned long error = findBridge())
        return TUL_PASS_ERROR(error, getFullName());
    // The activity is reported even if it equals the previous one, unlike in checkActiveState,
    // because the handler now faces a different bridge.
    active = bridge && bridge->isActive();
    if (const unsigned long error = reportActivity(active))
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = handler->performUpdateParamState(this, 0, 0))
        return TUL_PASS_ERROR(error, getFullName());
    listenToBridge();
    return 0;
}

void CUIParam::holdUpdates()
{
    // Holds do not nest: a second call keeps what was collected so far, and the first
    // unholdUpdates ends the hold.
    if (holding)
        return;
    holding = true;
    pendingUpdates.removeAll();
}

unsigned long CUIParam::unholdUpdates()
{
    if (!holding)
        return 0;
    // Cleared before delivering, so a change that a handler causes meanwhile goes straight through
    // and is not added to the map being walked.
    holding = false;
    if (pendingUpdates.findNode(WholeParameter)) {
        if (const unsigned long error = deliver(0, 0))
            return TUL_PASS_ERROR(error, getFullName());
    } else {
        // Runs of consecutive elements, each delivered as (start, length).
        int start = -1;
        int length = 0;
        for (const auto* entry = pendingUpdates.firstNode(); entry; entry = pendingUpdates.nextNode(entry)) {
            // The keys come in ascending order. For 3, 4, 5 and 8, the run starts at 3 and grows
            // to length 3; 8 differs from 3 + 3, so (3, 3) is delivered, and (8, 1) follows after
            // the loop.
            if (entry->key == start + length) {
                ++length;
                continue;
            }
            // The length is still 0 at the first key, when there is no earlier run to deliver.
            if (length >= 1)
                if (const unsigned long error = deliver(start, length))
                    return TUL_PASS_ERROR(error, getFullName());
            start = entry->key;
            length = 1;
        }
        if (start >= 0 && length >= 1)
            if (const unsigned long error = deliver(start, length))
                return TUL_PASS_ERROR(error, getFullName());
    }
    pendingUpdates.removeAll();
    return 0;
}

// Gestures.

void CUIParam::startChange(bool combining, int combineKey)
{
    // Only the outermost start decides how the gesture is combined; nested ones just raise the
    // depth. Nothing is sent yet, so finishChange has no record to submit when no write came.
    if (changeDepth == 0) {
        startPending = true;
        pendingCombining = combining;
        pendingCombineKey = combineKey;
    }
    ++changeDepth;
}

void CUIParam::doStartChange()
{
    if (!startPending)
        return;
    if (bridge && checkActiveState()) {
        // The group is the one shown at the first write, not at the start of the gesture.
        // changeStarted remembers that finishChange owes the bridge a submit.
        bridge->startParamChange(currentGroup, pendingCombining, pendingCombineKey);
        changeStarted = true;
    }
    startPending = false;
    pendingCombining = false;
    pendingCombineKey = -1;
}

void CUIParam::finishChange()
{
    // Calls must pair with startChange, because only the call that brings the depth back to 0
    // submits the record.
    --changeDepth;
    // A started change is submitted even when the bridge went inactive
    // meanwhile: its record is open on the audio side.
    if (changeDepth != 0 || !bridge || !changeStarted)
        return;
    bridge->finishParamChange();
    changeStarted = false;
    startPending = false;
    pendingCombining = false;
    pendingCombineKey = -1;
}

// Reads.

template <class Read, class ReadDefault>
CSubDouble CUIParam::readElement(int i, int g, Read read, ReadDefault readDefault)
{
    CSubDouble result;
    if (!checkActiveState())
        return result;
    if (isSharedMode()) {
        // The text stands for a single number in sub-value 0; i and g make no difference.
        result[0] = sharedValueText.getDouble(0.0);
        return result;
    }
    const int group = groupOf(g);
    const int e = i + elementOffset;
    // With an offset of 2, i = 3 reads element 5. If the group holds only 4 elements, the bridge's
    // defaults for element 5 are returned instead.
    if (e < bridge->getElementCount(group)) {
        read(group, e, result);
        return result;
    }
    // The cap keeps the loop inside the four sub-values of the result, whatever size the bridge
    // reports.
    const int size = std::min(bridge->getElementSize(), int(CSubDouble::Capacity));
    for (int k = 0; k < size; ++k)
        result[k] = readDefault(e, k);
    return result;
}

CSubDouble CUIParam::getAutomationValue(int i, int g)
{
    return readElement(
        i, g, [this](int group, int e, CSubDouble& out) { bridge->getAutomationValue(group, e, out); },
        [this](int e, int k) { return bridge->getDefAutomationValue(e, k); });
}

CSubDouble CUIParam::getRealValue(int i, int g)
{
    return readElement(
        i, g, [this](int group, int e, CSubDouble& out) { bridge->getRealValue(group, e, out); },
        [this](int e, int k) { return bridge->getDefRealValue(e, k); });
}

void CUIParam::getStringValue(int i, CString& out, int format, int g)
{
    if (!checkActiveState()) {
        out = CString();
        return;
    }
    if (isSharedMode()) {
        out = sharedValueText;
        return;
    }
    // A negative format asks for the parameter's own one, and it is resolved once for both
    // branches below.
    if (format < 0)
        format = bridge->getDefStringFormat();
    const int group = groupOf(g);
    const int e = i + elementOffset;
    if (e < bridge->getElementCount(group))
        bridge->getStringValue(group, e, 0, out, format);
    else
        out = bridge->getDefStringValue(e, 0, format);
}

const CAudioRawBytes* CUIParam::getRawDataValue(int i, int k)
{
    if (!checkActiveState() || isSharedMode())
        return nullptr;
    const int e = i + elementOffset;
    // Beyond the group's elements there is no default to fall back on, so the result is null.
    // Otherwise the pointer refers to data reached through the bridge, which the caller does not
    // own.
    return e < bridge->getElementCount(currentGroup) ? &bridge->getRawDataValue(currentGroup, e, k) : nullptr;
}

double CUIParam::getDefAutomationValue(int i, int k)
{
    // Defaults are read without an activity check, so asking for them sends no report to the
    // handler, and they are passed on even while the bridge is inactive.
    return bridge && !isSharedMode() ? bridge->getDefAutomationValue(i + elementOffset, k) : 0.0;
}

double CUIParam::getDefRealValue(int i, int k)
{
    return bridge && !isSharedMode() ? bridge->getDefRealValue(i + elementOffset, k) : 0.0;
}

double CUIParam::getMinValue(int k)
{
    return checkActiveState() && !isSharedMode() ? bridge->getMinValue(k) : 0.0;
}

double CUIParam::getMaxValue(int k)
{
    return checkActiveState() && !isSharedMode() ? bridge->getMaxValue(k) : 0.0;
}

int CUIParam::getElementSize()
{
    if (isSharedMode())
        return 1;
    return checkActiveState() ? bridge->getElementSize() : 0;
}

int CUIParam::getElementCount(int g)
{
    if (isSharedMode())
        return 1;
    return checkActiveState() ? bridge->getElementCount(groupOf(g)) : 0;
}

double CUIParam::getDisplayValue(double automation, int k)
{
    if (!bridge)
        return 0.0;
    const CString text = bridge->convertAutomationToStringValue(automation, k, -1);
    // A text of "2.5k" loses its last character and yields 1000 * 2.5 = 2500, which makes it
    // comparable with values shown without the suffix.
    if (endsInThousands(text))
        return 1000.0 * text.substr(0, text.getLength() - 1).getDouble(0.0);
    return text.getDouble(0.0);
}

// Writes.

void CUIParam::setSharedValue(const CString& text)
{
    // Always 0: the store logs its own failures.
    isError(sharedAttribute->setValue(text));
}

bool CUIParam::beginWrite()
{
    // The undo record has to be open before the change it should contain is sent, so this precedes
    // the write even though the activity is checked again afterwards.
    doStartChange();
    return checkActiveState();
}

// Shared by the automation and the real-value setter, which differ only in the bridge operation
// they pass. A shared attribute holds one text, so there only sub-value 0 is written and both
// setters store the number as given.
void CUIParam::writeElement(int i, CSubDouble value, int g, void (CParamBridge::*write)(int, int, CSubDouble))
{
    if (!beginWrite())
        return;
    if (isSharedMode())
        setSharedValue(ftos(value[0], SettingDecimals));
    else
        (bridge->*write)(groupOf(g), i + elementOffset, value);
}

void CUIParam::setAutomationValue(int i, CSubDouble value, int g)
{
    writeElement(i, value, g, &CParamBridge::setAutomationValue);
}

void CUIParam::setRealValue(int i, CSubDouble value, int g) { writeElement(i, value, g, &CParamBridge::setRealValue); }

void CUIParam::setAutomationValues(int i, int count, const CSubDouble* values, bool isReplacing, int g)
{
    if (!beginWrite())
        return;
    // A shared attribute can take only the first sub-value of the first element; an empty run
    // leaves it unchanged.
    if (!isSharedMode())
        bridge->setAutomationValues(groupOf(g), i + elementOffset, count, values, isReplacing);
    else if (count > 0)
        setSharedValue(ftos(values[0][0], SettingDecimals));
}

void CUIParam::setStringValue(int i, const CString& text)
{
    if (!beginWrite())
        return;
    if (isSharedMode())
        setSharedValue(text);
    else
        bridge->setStringValue(currentGroup, i + elementOffset, 0, text);
}

void CUIParam::setRawDataValue(int i, int k, const CAudioRawBytes& data)
{
    if (beginWrite() && !isSharedMode())
        bridge->setRawDataValue(currentGroup, i + elementOffset, k, data);
}

void CUIParam::reset(int i, bool createUndo, bool useFirstElement)
{
    // A reset does not pass through beginWrite and so opens no record for a pending gesture;
    // createUndo leaves that to the bridge.
    if (!checkActiveState())
        return;
    if (isSharedMode())
        setSharedValue(sharedAttribute->getStringAttribute(CString(DefValueAttr)));
    else
        bridge->resetParam(currentGroup, i, -1, createUndo, useFirstElement);
}

void CUIParam::copyToGroup(int targetGroup)
{
    if (targetGroup == currentGroup || !bridge || isSharedMode() || !checkActiveState())
        return;
    // The copy forms a record of its own on the target group, independent of startChange and its
    // depth.
    bridge->startParamChange(targetGroup, false, -1);
    const int count = bridge->getElementCount(currentGroup);
    CBuffer<CSubDouble, sizeof(CSubDouble)> values;
    values.realloc(count);
    for (int e = 0; e < count; ++e) {
        // Cleared first, so that sub-values the bridge does not fill are sent as 0.
        values[e] = CSubDouble();
        bridge->getAutomationValue(currentGroup, e, values[e]);
    }
    // Sent as one replacement from element 0 on, covering all elements of the current group
    // regardless of elementOffset. An empty group still sends its replacement, with a count of 0.
    bridge->setAutomationValues(targetGroup, 0, count, values.getData(), true);
    bridge->finishParamChange();
}

} // namespace tul
