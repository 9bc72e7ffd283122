/*
 * Links one element of a live parameter with the automation value that a host reads and writes. A
 * change of the parameter arrives in onEvent, is converted by converter 0 in updateAutomationValue
 * and goes to the host bridge through the sync, which calls it after the region is left. A host
 * value travels the other way through writeAutomation, marked with this object as its source so
 * that onEvent does not answer it. init must have found the parameter before the value methods
 * run, as they use it without a check.
 */
#include "Audio/Params/CAudioExtParam.h"

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/CErrorCodeInfo.h"

#include <cmath>

namespace tul {

namespace {

constexpr char LongName[] =
    "@tulstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long";
constexpr char ParamCollectorAttr[] = "param-collector";
constexpr char ExtNameAttr[] = "ext-name";
constexpr char ParamNameAttr[] = "param-name";
constexpr char ElementIndexAttr[] = "element-index";
constexpr char GroupAttr[] = "group";

// Answers of the queries while the parameter has no information.
constexpr double NoInfoAutomation = 0.5;

// Equal, or either not a number: no change worth making or reporting.
bool isSameAutomation(double a, double b) { return a == b || std::isnan(a) || std::isnan(b); }

} // namespace

CObject* CAudioExtParam::create(const CObjectHandlers* handlers) { return createBound<CAudioExtParam>(handlers); }

unsigned long CAudioExtParam::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    hostBridge = nullptr;
    automationValue = 0;
    cptr<CAudioParamCollector*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(ParamCollectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    collector = found.get();
    extName = getStringAttribute(CString(ExtNameAttr));
    // An empty name is refused with the same error as one of more than 7 characters.
    if (extName.isEmpty() || extName.getLength() > MaxExtNameLength)
        return TUL_NEW_ERROR(getFullName(), LongName, extName);
    elementIndex = getIntAttribute(CString(ElementIndexAttr), 0);
    group = getIntAttribute(CString(GroupAttr), 0);
    param = collector->getParam(getStringAttribute(CString(ParamNameAttr)));
    setBridgeBase(&collector->getBridgeBase(), param);
    // hostBridge is still null here, so the first value is stored without being reported. The sync
    // supplies the region that updateAutomationValue needs held.
    CAudioParamSync sync(nullptr, param->getSyncObject());
    updateAutomationValue(sync);
    return 0;
}

void CAudioExtParam::releaseBridges()
{
    setBridgeBase(nullptr, nullptr);
    CObject::releaseBridges();
}

double CAudioExtParam::currentValue() const
{
    const CAudioParamStorage& storage = param->getStorage();
    if (!storage.isInitialised())
        return 0;
    const double* value = storage.getElement(group, elementIndex);
    return value ? *value : 0;
}

// Reads default group 0 whatever group this object follows. With an element size of 2 and six
// defaults there are three elements: index 1 reads defaults[2], while index 3 falls back to
// defaults[0].
double CAudioExtParam::defaultValue() const
{
    const CAudioParamInfo& info = param->getInfo();
    const int elementSize = std::max(info.elementSize, 1);
    if (info.getDefGroupCount() == 0 || info.getDefGroup(0).getSize() == 0)
        return 0;
    const auto& defaults = info.getDefGroup(0);
    return elementIndex >= 0 && elementIndex < defaults.getSize() / elementSize
               ? defaults[elementIndex * elementSize]
               : defaults[0];
}

void CAudioExtParam::updateAutomationValue(CAudioParamSync& sync)
{
    const CAudioParamInfo& info = param->getInfo();
    if (!info.valid || !info.getConverter(0))
        return;
    const double automation = info.getConverter(0)->convertRealToAutomation(info, 0, currentValue());
    // A result that is not a number counts as unchanged, so it is neither stored nor sent to the
    // host.
    if (isSameAutomation(automation, automationValue.load()))
        return;
    automationValue = automation;
    if (hostBridge)
        sync.deferLatest(hostBridge, hostIndex, automation);
}

void CAudioExtParam::onEvent(const CBridgeEventData* data)
{
    const auto& event = *static_cast<const CAudioParamEventData*>(data);
    const CAudioParamChangeData& change = *event.change;
    // A re-initialisation passes whatever its source or range, because the new description may
    // bring another converter and so another automation value.
    if (change.group != CAudioParamChangeData::ReinitGroup) {
        // A replacing change ends the group after its last element: an element
        // beyond it is removed and reads its default again, so it changed too
        // (undoing back to a state without the element, a reset of the group).
        const bool reachesElement = elementIndex >= change.element
                                    && (change.isReplacing || elementIndex < change.element + change.count);
        // This object's own write is skipped: setAutomationValueFromHost has stored the value
        // already, and converting it back could alter it by rounding. The cast matters because
        // sources are compared as plain addresses, and the CObject and CBridge parts of this
        // object need not share one. For elementIndex 3, a change of elements 1 and 2 is ignored
        // unless it is replacing.
        if (change.source == static_cast<CObject*>(this) || change.group != group || !reachesElement)
            return;
    }
    updateAutomationValue(*event.sync);
}

void CAudioExtParam::setAutomationValueFromHost(double automation)
{
    CAudioParamSync sync(nullptr, param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    const double previous = automationValue.load();
    if (!info.valid || !info.getConverter(0) || isSameAutomation(automation, previous))
        return;
    automationValue = automation;
    // A write that runs out of memory leaves the value to be sent again.
    try {
        writeAutomation(automation, sync, static_cast<CObject*>(this), CAudioParamDist());
    } catch (...) {
        automationValue = previous;
        throw;
    }
}

// Leaves automationValue alone: with a source other than this object, onEvent takes the change up
// and updates it. The dist asks for direct queueing at time, with no undo data and no separate
// event list.
void CAudioExtParam::setAutomationValueAt(double automation, double time, const void* source)
{
    CAudioParamSync sync(nullptr, param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    if (!info.valid || !info.getConverter(0))
        return;
    writeAutomation(automation, sync, source, {nullptr, nullptr, true, time});
}

void CAudioExtParam::writeAutomation(double automation, CAudioParamSync& sync, const void* source,
                                     const CAudioParamDist& dist)
{
    const CAudioParamInfo& info = param->getInfo();
    const double value = info.getConverter(0)->convertAutomationToReal(info, 0, automation);
    // With one element in the group and elementIndex 3, elements 1 and 2 are first filled with
    // defaults as one change, then element 3 is written. setElements drops a change that does not
    // start within its group.
    param->fillMissingElements(group, elementIndex, sync, dist);
    param->setElement(group, elementIndex, value, false, source, &sync, dist);
}

double CAudioExtParam::getDefAutomationValue()
{
    // A plain lock is enough in this and the following queries, as they change nothing and so have
    // no host call to defer.
    CSyncKeeper keeper(param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    if (!info.valid || !info.getConverter(0))
        return NoInfoAutomation;
    return info.getConverter(0)->convertRealToAutomation(info, 0, defaultValue());
}

double CAudioExtParam::getAutomationValueFromString(const CString& text)
{
    CSyncKeeper keeper(param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    if (!info.valid || !info.getConverter(0))
        return NoInfoAutomation;
    bool ok = false;
    double value = info.getConverter(0)->convertStringToReal(info, 0, text, &ok);
    // Text the converter cannot read gives the default value's automation, not an error.
    if (!ok)
        value = defaultValue();
    return info.getConverter(0)->convertRealToAutomation(info, 0, value);
}

CString CAudioExtParam::getParameterReadoutVal(double automation)
{
    CSyncKeeper keeper(param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    if (!info.valid || !info.getConverter(0))
        return CString();
    const CAudioParamConverter* converter = info.getConverter(0);
    return converter->convertRealToString(info, 0, converter->convertAutomationToReal(info, 0, automation),
                                          &param->getStorage().getItems(), AudioStringFormat::Host);
}

CString CAudioExtParam::getLabel()
{
    CSyncKeeper keeper(param->getSyncObject());
    const CAudioParamInfo& info = param->getInfo();
    if (!info.valid || !info.getConverter(0))
        return CString();
    return info.getConverter(0)->getLabel();
}

// List.

CObject* CAudioExtParamList::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioExtParamList>(handlers);
}

unsigned long CAudioExtParamList::performAddChild(CObject* child)
{
    // A child of another type is accepted without error but gets no position in the list.
    if (auto* extParam = dynamic_cast<CAudioExtParam*>(child))
        params.add(extParam);
    return 0;
}

void CAudioExtParamList::performRemoveChild(CObject* child)
{
    if (auto* extParam = dynamic_cast<CAudioExtParam*>(child))
        params.removeFirst(extParam);
}

} // namespace tul
