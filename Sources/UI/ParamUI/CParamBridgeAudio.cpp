/*
 * Connects one named audio parameter to the editor through the interface client. Setting the
 * parameter attribute subscribes; the description and later the value changes then arrive as
 * callbacks, which update a local copy (info and storage) and announce it to the tree as an event.
 * Reads are answered from that copy through the converter of each sub-value. Writes go the other
 * way: they are packed into a change record and handed to the client with the current undo record
 * id, and the copy follows when the change comes back. The client has to be found by init before
 * anything can be subscribed or written.
 */
#include "UI/ParamUI/CParamBridgeAudio.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "Core/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char ParamAttr[] = "param";
constexpr char ResetEvent[] = "reset";
// The parameters of "reset".
constexpr char GroupParam[] = "group";
constexpr char ElementParam[] = "element";
constexpr char UndoIdParam[] = "undo-id";
constexpr char DoCreateUndoParam[] = "do-create-undo";
constexpr char UseFirstElementParam[] = "use-first-element";

constexpr char ElementSizeText[] = "@tulstr_CParamBridgeAudio_onParamInfoChange_ElementSize Parameter '%1' has %2 "
                                   "values per element; the editor handles 1 to 4.";

} // namespace

CObject* CParamBridgeAudio::create(const CObjectHandlers* handlers)
{
    return createBound<CParamBridgeAudio>(handlers);
}

void CParamBridgeAudio::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString(ParamAttr), &_attrParam);
    handlers.regEvent(CString(ResetEvent), &_onReset);
}

unsigned long CParamBridgeAudio::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioInterfaceClient*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(InterfaceClientAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    client = found;
    return 0;
}

void CParamBridgeAudio::releaseBridges()
{
    // The client is null when init did not find it, and then there can be neither a subscription
    // nor an undo record to give back. A record still open here is removed, not submitted.
    if (client) {
        if (listenerId != -1)
            client->unlistenParam(listenerId);
        if (undoId != -1)
            client->removeUndoData(undoId);
    }
    CObject::releaseBridges();
}

// Listening.

unsigned long CParamBridgeAudio::attrParam()
{
    const CString name = getStringAttribute(CString(ParamAttr));
    if (!client)
        return 0;
    // The old subscription ends before the new one starts, because listenerId holds just one.
    // Clearing valid makes the bridge inactive, so writes are refused until a description for the
    // new name has loaded.
    if (listenerId != -1) {
        client->unlistenParam(listenerId);
        listenerId = -1;
        info.valid = false;
    }
    // An empty name only unsubscribes and leaves listenerId at -1.
    if (!name.isEmpty())
        listenerId = client->listenParam(name, this);
    return 0;
}

unsigned long CParamBridgeAudio::onReset(CAttributeMap& params)
{
    if (!isActive())
        return 0;
    using namespace EventParams;
    // Absent parameters mean group 0 and element 0, not all of them; with no undo id and no
    // request to create one, the reset runs without a record made here.
    resetParam(readInt(params, GroupParam, 0), readInt(params, ElementParam, 0), readInt(params, UndoIdParam, -1),
               readBool(params, DoCreateUndoParam, false), readBool(params, UseFirstElementParam, false));
    return 0;
}

void CParamBridgeAudio::onParamInfoChange(CInputStream& stream)
{
    // A description that does not load leaves the bridge inactive, silently.
    if (isError(info.load(stream)) || !info.valid)
        return;
    // The load has already marked the description valid, so a refused one must be marked invalid
    // again. The upper limit is the number of slots in CSubDouble, through which whole elements
    // are read and written.
    if (info.elementSize < 1 || info.elementSize > CSubDouble::Capacity) {
        info.valid = false;
        unsigned long error = TUL_NEW_ERROR(getFullName(), ElementSizeText, info.name,
                                            convertIntToString(info.elementSize));
        CSystem::echoErrorCodeInfo(error);
        return;
    }
    // This also decides which later changes are taken: onParamChange drops those whose storage
    // info differs from the one set here.
    storage.setInfo(info.getStorageInfo());
    // Only group 0 of the described defaults is kept, and it serves every group: defaultElement
    // takes an element index but no group.
    if (info.getDefGroupCount() > 0) {
        const CAudioParamInfo::CGroupValues& defaults = info.getDefGroup(0);
        storage.setDefElements(defaults.getData(), defaults.getSize(), info.items);
    }
    CAttributeMap params;
    params.insertNode(CString(ParamChangeEvent::ElementOffsetParam))->value.setInt(0);
    params.insertNode(CString(ParamChangeEvent::ElementCountParam))->value.setInt(0);
    // The event names a single group, so each described group gets its own; offset and count stay
    // 0 throughout.
    for (int group = 0; group < DescribedGroups; ++group) {
        params.insertNode(CString(ParamChangeEvent::GroupParam))->value.setInt(group);
        sendParamChange(params);
    }
}

void CParamBridgeAudio::onParamChange(const CAudioParamChangeData& change)
{
    // A change made under another storage info, such as an earlier revision, does not fit the
    // copy's layout and is dropped.
    if (!isActive() || change.getStorageInfo() != storage.getInfo())
        return;
    // What the copy refuses changed nothing to tell.
    if (change.group != CAudioParamChangeData::ReinitGroup && !storage.acceptsChange(change))
        return;
    // Stored before the event goes out, so that listeners reading the bridge in their handler get
    // the new values.
    storage.setElements(change);
    CAttributeMap params;
    params.insertNode(CString(ParamChangeEvent::GroupParam))->value.setInt(change.group);
    params.insertNode(CString(ParamChangeEvent::ElementOffsetParam))->value.setInt(change.element);
    params.insertNode(CString(ParamChangeEvent::ElementCountParam))->value.setInt(change.count);
    params.insertNode(CString(ParamChangeEvent::IsReplacingParam))->value.setInt(change.isReplacing ? 1 : 0);
    sendParamChange(params);
}

void CParamBridgeAudio::sendParamChange(CAttributeMap& params)
{
    // A receiver's failure stays in the editor.
    unsigned long error = sendEvent(CString(ParamChangeEvent::Name), params, false);
    CSystem::echoErrorCodeInfo(error);
}

// The copy.

int CParamBridgeAudio::subValueCount() const
{
    // Bounds each loop that fills a CSubDouble: a size of 0 gives no passes, and a size above
    // Capacity is cut to it.
    return std::clamp(int(storage.getInfo().elementSize), 0, int(CSubDouble::Capacity));
}

const double* CParamBridgeAudio::currentElement(int g, int e) const
{
    // A negative index selects default element 0, whatever the other index is: group -1 with
    // element 3 gives default 0, not default 3.
    return g < 0 || e < 0 ? defaultElement(0) : storage.getElement(g, e);
}

const double* CParamBridgeAudio::defaultElement(int e) const
{
    // Group -1 holds no elements, so the storage answers with its defaults.
    return storage.getElement(-1, std::max(e, 0));
}

const CAudioParamConverter* CParamBridgeAudio::converterOf(int k) const
{
    // Null for an index without a converter; toReal and toAutomation turn that into 0.0 and toText
    // into an empty text.
    return k >= 0 && k < info.converters.getCount() ? info.converters[k] : nullptr;
}

double CParamBridgeAudio::toReal(double automation, int k) const
{
    const CAudioParamConverter* converter = converterOf(k);
    return converter ? converter->convertAutomationToReal(info, k, automation) : 0.0;
}

double CParamBridgeAudio::toAutomation(double real, int k) const
{
    const CAudioParamConverter* converter = converterOf(k);
    return converter ? converter->convertRealToAutomation(info, k, real) : 0.0;
}

CString CParamBridgeAudio::toText(double real, int k, int format) const
{
    const CAudioParamConverter* converter = converterOf(k);
    // The items go along because the value of a text parameter is the id of an item, not the text
    // itself.
    return converter ? converter->convertRealToString(info, k, real, &storage.getItems(), format) : CString();
}

// Reads.

bool CParamBridgeAudio::isActive() const { return info.valid; }
bool CParamBridgeAudio::isDiscrete() const { return info.isDiscrete; }
bool CParamBridgeAudio::isSingleGroup() const { return info.isSingleGroup; }
// Never null, even while inactive, so a non-null result does not mean that a description has
// loaded.
const CAudioParamInfo* CParamBridgeAudio::getParamInfo() const { return &info; }
int CParamBridgeAudio::getElementSize() const { return storage.getInfo().elementSize; }
int CParamBridgeAudio::getElementCount(int g) const { return storage.getElementCount(g); }
bool CParamBridgeAudio::getHasChanged() const { return hasChanged; }
int CParamBridgeAudio::getDefStringFormat() const { return AudioStringFormat::Normal; }

double CParamBridgeAudio::getMinValue(int k) const
{
    return k >= 0 && k < info.minValues.getCount() ? info.getMinValue(k) : 0.0;
}

double CParamBridgeAudio::getMaxValue(int k) const
{
    return k >= 0 && k < info.maxValues.getCount() ? info.getMaxValue(k) : 0.0;
}

void CParamBridgeAudio::getRealValue(int g, int e, CSubDouble& out) const
{
    // Without an element, out is left as the caller passed it, and so are the slots from the
    // element size upwards.
    if (const double* element = currentElement(g, e))
        for (int k = 0; k < subValueCount(); ++k)
            out[k] = element[k];
}

void CParamBridgeAudio::getAutomationValue(int g, int e, CSubDouble& out) const
{
    if (const double* element = currentElement(g, e))
        for (int k = 0; k < subValueCount(); ++k)
            out[k] = toAutomation(element[k], k);
}

void CParamBridgeAudio::getStringValue(int g, int e, int k, CString& out, int format) const
{
    const double* element = currentElement(g, e);
    out = k >= 0 && k < subValueCount() && element ? toText(element[k], k, format) : CString();
}

const CAudioRawBytes& CParamBridgeAudio::getRawDataValue(int g, int e, int k) const
{
    const double* element = currentElement(g, e);
    if (k < 0 || k >= subValueCount() || !element)
        return *EmptyRawData;
    return storage.getItems().getRawData(int(std::lround(element[0])));
}

double CParamBridgeAudio::getDefRealValue(int e, int k) const
{
    const double* element = defaultElement(e);
    return isActive() && element && k >= 0 && k < subValueCount() ? element[k] : 0.0;
}

double CParamBridgeAudio::getDefAutomationValue(int e, int k) const
{
    // An inactive bridge answers 0.5 here, unlike the conversions below, which answer 0.0.
    return isActive() ? toAutomation(getDefRealValue(e, k), k) : 0.5;
}

CString CParamBridgeAudio::getDefStringValue(int e, int k, int format) const
{
    // The default goes from real to automation, back to real and then to text, so the text shows
    // what the converter's round trip gives. On an inactive bridge the last step returns an empty
    // text.
    return convertAutomationToStringValue(getDefAutomationValue(e, k), k, format);
}

double CParamBridgeAudio::convertAutomationToRealValue(double automation, int k) const
{
    return isActive() ? toReal(automation, k) : 0.0;
}

double CParamBridgeAudio::convertRealToAutomationValue(double real, int k) const
{
    return isActive() ? toAutomation(real, k) : 0.0;
}

CString CParamBridgeAudio::convertRealToStringValue(double real, int k, int format) const
{
    if (!isActive())
        return CString();
    // Texts made from automation values pass through here too, so a negative format is replaced in
    // this one place for both conversions.
    return toText(real, k, format < 0 ? getDefStringFormat() : format);
}

CString CParamBridgeAudio::convertAutomationToStringValue(double automation, int k, int format) const
{
    return convertRealToStringValue(convertAutomationToRealValue(automation, k), k, format);
}

// Writes.

CAudioParamChangeData CParamBridgeAudio::changeRecord(int g, int firstElement, int count, const double* values,
                                                      bool isReplacing, const CAudioParamData& items) const
{
    CAudioParamChangeData record;
    record.group = g;
    record.element = firstElement;
    record.count = count;
    record.isReplacing = isReplacing;
    record.source = static_cast<const CParamBridge*>(this);
    // Size, type and revision are taken from the copy, so that the returning change matches the
    // comparison in onParamChange as long as the description stays the same.
    record.elementSize = storage.getInfo().elementSize;
    record.dataType = storage.getInfo().dataType;
    record.revision = storage.getInfo().revision;
    // The record points at the caller's values and items and owns neither; both must live until
    // changeParam returns.
    record.values = values;
    record.items = &items;
    return record;
}

void CParamBridgeAudio::setElements(int g, int firstElement, int count, const double* values, bool isReplacing)
{
    sendElements(g, firstElement, count, values, isReplacing, storage.getItems());
}

void CParamBridgeAudio::sendElements(int g, int firstElement, int count, const double* values, bool isReplacing,
                                     const CAudioParamData& items)
{
    if (!isActive() || !client || g < 0 || firstElement < 0 || count < 0)
        return;
    // Set for each write that gets past the checks, even when the values equal the current ones.
    hasChanged = true;
    const int held = storage.getElementCount(g);
    // Writing inside the group or directly behind its last element leaves no gap: with 3 elements
    // held, a write at 3 simply appends.
    if (held >= firstElement) {
        client->changeParam(listenerId, changeRecord(g, firstElement, count, values, isReplacing, items), undoId);
        return;
    }
    // The gap between the group's end and the first written element is
    // filled with the default elements of its indices.
    const int size = storage.getInfo().elementSize;
    // With 2 elements held and 1 value written at 5, total is 1 + 5 - 2 = 4: defaults for elements
    // 2, 3 and 4, then the value. The record therefore starts at 2, not at 5.
    const int total = count + firstElement - held;
    CBuffer<double, 16 * sizeof(double)> filled;
    filled.realloc(total * size);
    double* at = filled.getData();
    for (int index = held; index < firstElement; ++index, at += size) {
        const double* element = defaultElement(index);
        for (int k = 0; k < size; ++k)
            at[k] = element ? element[k] : 0.0;
    }
    // The loop has moved the pointer past the gap, to the place of firstElement.
    std::copy(values, values + count * size, at);
    client->changeParam(listenerId, changeRecord(g, held, total, filled.getData(), isReplacing, items), undoId);
}

void CParamBridgeAudio::setRealValue(int g, int e, CSubDouble value)
{
    // As many doubles as the element size are read from the array; descriptions larger than
    // CSubDouble are refused on arrival, so the array is long enough.
    setElements(g, e, 1, value.values, false);
}

void CParamBridgeAudio::setAutomationValue(int g, int e, CSubDouble value)
{
    setAutomationValues(g, e, 1, &value, false);
}

void CParamBridgeAudio::setAutomationValues(int g, int firstElement, int count, const CSubDouble* values,
                                            bool isReplacing)
{
    // The count is checked here already because it sizes the buffer below; the group and the first
    // element are checked in sendElements.
    if (!isActive() || count < 0)
        return;
    const int size = subValueCount();
    CBuffer<double, 16 * sizeof(double)> reals;
    reals.realloc(count * size);
    // Elements are packed without the unused slots of CSubDouble, as the record expects: with size
    // 2, sub-value 1 of element 3 lands at 3 * 2 + 1 = 7.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < size; ++k)
            reals[i * size + k] = toReal(values[i][k], k);
    setElements(g, firstElement, count, reals.getData(), isReplacing);
}

void CParamBridgeAudio::writeSubValue(int g, int e, int k, double value, const CAudioParamData& items)
{
    // Changes travel as whole elements, so the other sub-values are read from the copy and sent
    // again unchanged.
    CSubDouble element;
    getRealValue(g, e, element);
    element[k] = value;
    sendElements(g, e, 1, element.values, false, items);
}

void CParamBridgeAudio::setStringValue(int g, int e, int k, const CString& text)
{
    if (!isActive() || k < 0 || k >= subValueCount())
        return;
    // For numbers the converter parses the text, and a text it refuses writes nothing. For the
    // other types the text becomes an item and its id is written as the value.
    if (storage.getInfo().dataType == AudioParamDataType::Float) {
        const CAudioParamConverter* converter = converterOf(k);
        bool ok = false;
        const double value = converter ? converter->convertStringToReal(info, k, text, &ok) : 0.0;
        if (ok)
            writeSubValue(g, e, k, value, storage.getItems());
        return;
    }
    // The record carries the copy's items and the new one; the copy itself
    // changes only when the echo comes.
    CAudioParamData items;
    items.assign(storage.getItems());
    const int id = items.addString(text);
    writeSubValue(g, e, k, id, items);
}

void CParamBridgeAudio::setRawDataValue(int g, int e, int k, const CAudioRawBytes& data)
{
    if (!isActive() || storage.getInfo().dataType != AudioParamDataType::Raw || k < 0 || k >= subValueCount())
        return;
    // As for texts, the data joins a private copy of the items and the element stores its id. The
    // copy is a local that the record points at, so it has to stay alive until writeSubValue
    // returns.
    CAudioParamData items;
    items.assign(storage.getItems());
    const int id = items.addRawData(data);
    writeSubValue(g, e, k, id, items);
}

void CParamBridgeAudio::copyGroupToGroup(int sourceGroup, int targetGroup, int givenUndoId)
{
    if (!isActive() || !client || sourceGroup < 0 || targetGroup < 0)
        return;
    const int count = storage.getElementCount(sourceGroup);
    // An empty source group is sent as a replacing change of 0 elements from element 0, which
    // leaves the target group empty as well.
    const double* values = count > 0 ? storage.getGroupValues(sourceGroup) : nullptr;
    // Uses the record the caller names, not the bridge's own undoId, so a copy does not join a
    // gesture that happens to be open.
    client->changeParam(listenerId, changeRecord(targetGroup, 0, count, values, true, storage.getItems()),
                        givenUndoId);
}

void CParamBridgeAudio::resetParam(int g, int e, int givenUndoId, bool createUndo, bool useFirstElement)
{
    if (!client)
        return;
    // A given record takes precedence and createUndo is then ignored. With neither a record nor a
    // wish for one, the reset goes out with id -1.
    if (givenUndoId != -1 || !createUndo) {
        client->resetParam(listenerId, g, e, givenUndoId, useFirstElement);
        return;
    }
    CString name = info.visualName + ResetSuffix;
    // A group name is added only when one group is reset; -1 stands for all, and a single-group
    // parameter has no groups to tell apart.
    if (g >= 0 && !info.isSingleGroup)
        name = name + " (" + client->getGroupName(g) + ")";
    // The record is opened before the reset and submitted after it, so that the reset falls
    // inside. Its id stays local, so undoId and a running gesture are untouched.
    const int recordId = client->createUndoData(name, false, -1);
    client->resetParam(listenerId, g, e, recordId, useFirstElement);
    client->submitUndoData(recordId, CString());
}

// Undo records.

void CParamBridgeAudio::startParamChange(int g, bool combining, int combineKey)
{
    if (!isActive() || !client)
        return;
    // A gesture that was started but not finished loses its record unsubmitted; otherwise its id
    // would be overwritten and the record could no longer be closed.
    if (undoId != -1)
        client->removeUndoData(undoId);
    CString name = info.visualName + ChangeSuffix;
    if (!info.isSingleGroup)
        name = name + " (" + client->getGroupName(g) + ")";
    // From here on sendElements passes this id with each write, until the gesture finishes or
    // another record takes over.
    undoId = client->createUndoData(name, combining, combineKey);
    hasChanged = false;
}

void CParamBridgeAudio::finishParamChange()
{
    // Without an open record there is nothing to submit, so a second call has no effect.
    // hasChanged is kept, and can still be read after the gesture until the next record is opened
    // or handed over.
    if (undoId == -1 || !client)
        return;
    client->submitUndoData(undoId, CString());
    undoId = -1;
}

void CParamBridgeAudio::setUndoDataId(int newUndoId)
{
    // Comes before the activity check, so a record can be taken back even after the bridge has
    // become inactive. It is neither submitted nor removed here.
    if (newUndoId == -1) {
        // The record belongs to whoever handed it over.
        undoId = -1;
        return;
    }
    if (!isActive() || !client)
        return;
    if (undoId != -1)
        client->removeUndoData(undoId);
    // Shares the member with the bridge's own records, so the following writes join the given
    // record with no further distinction.
    undoId = newUndoId;
    hasChanged = false;
}

} // namespace tul
