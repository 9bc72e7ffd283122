/*
 * Hands visualization records from the interface client to registered listeners by name and
 * filters, and not before their display time. A timer started in init counts how long each
 * listener has gone without a record and asks the client for more data. onVizData reads the
 * incoming stream: it first releases held records that have come due, then delivers or holds the
 * new ones, both through addVizData. Delivery, timer and clear share the idle count and cleared
 * flag of each listener, so a quiet listener is told to clear once and not on every tick.
 */
#include "UI/ParamUI/CVizExchange.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tul {

namespace {

constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char VizFPSAttr[] = "viz-fps";
constexpr char ClientClearEvent[] = "clear";
constexpr char ClearHandler[] = "on-clear";
constexpr char TimerHandler[] = "on-timer";
constexpr char TimerTemplate[] = "core:timer";
constexpr char TimerName[] = "timer";
constexpr char TimerFPSAttr[] = "fps";
constexpr char TickEvent[] = "tick";
// The slowest rate, in requests a second.
constexpr double MinVizFPS = 1.0;
// A listener is idle after this many seconds without a record.
constexpr double IdleSeconds = 0.25;

} // namespace

CObject* CVizExchange::create(const CObjectHandlers* handlers) { return createBound<CVizExchange>(handlers); }

void CVizExchange::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(ClearHandler), &_onClear);
    handlers.regEvent(CString(TimerHandler), &_onTimer);
}

CVizExchange::~CVizExchange() = default;

unsigned long CVizExchange::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    if (const unsigned long error = findObjectByAttr(client, CString(InterfaceClientAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    // A missing attribute gives 0, which is raised to 1 so that the timer gets a usable rate.
    vizFPS = std::max(getDoubleAttribute(CString(VizFPSAttr), 0.0), MinVizFPS);
    listenObject(client->getFullName(), CString(ClientClearEvent), CString(ClearHandler));
    // The client now points back at this object, so releaseBridges has to reset the pointer before
    // this object goes away.
    client->vizProcessor = this;
    // At 30 requests a second 7.5 rounds to 8 ticks. At the slowest rate 0.25 rounds to 0, so the
    // first tick after a record already clears.
    idleTickLimit = int(std::lround(IdleSeconds * vizFPS));
    CAttributeMap timerAttrs;
    timerAttrs.insertNode(CString(TimerFPSAttr))->value.setDouble(vizFPS);
    CObject* timer = nullptr;
    if (const unsigned long error =
            createChild(timer, CString(TimerTemplate), CString(TimerName), true, &timerAttrs, nullptr))
        return TUL_PASS_ERROR(error, getFullName());
    listenObject(timer->getFullName(), CString(TickEvent), CString(TimerHandler));
    client->requestExportSlotNames();
    return 0;
}

void CVizExchange::releaseBridges()
{
    if (client) {
        // Resets the pointer only while it is still this object's, so that another exchange that
        // has taken the client over stays connected.
        if (client->vizProcessor == this)
            client->vizProcessor = nullptr;
        unregisterAllListeners();
    }
    CObject::releaseBridges();
}

void CVizExchange::registerVizListener(CVizListener* listener, const CString& name, int exportSlot, int group,
                                       int index)
{
    CListeners& records = listeners.insertNode(name)->value;
    // A repeated registration keeps the first filters. Going on would overwrite the listener ID,
    // and the first one could no longer be given back to the client.
    if (records.findNode(listener))
        return;
    CListener& record = records.insertNode(listener)->value;
    // Without a client the listener is still recorded, with ID -1, but nothing is requested for
    // it.
    record.listenerId = client ? client->listenViz(exportSlot, name) : -1;
    record.exportSlot = exportSlot;
    record.groupFilter = group;
    record.indexFilter = index;
}

void CVizExchange::unregisterVizListener(CVizListener* listener, const CString& name)
{
    auto* entry = listeners.findNode(name);
    const auto* record = entry ? entry->value.findNode(listener) : nullptr;
    if (!record)
        return;
    // Comes before deleteKey, because the ID lives in the node that is deleted there.
    if (client)
        client->unlistenViz(record->value.listenerId);
    entry->value.deleteKey(listener);
    if (entry->value.isEmpty())
        listeners.deleteKey(name);
}

void CVizExchange::unregisterAllListeners()
{
    for (const auto* entry = listeners.firstNode(); entry; entry = listeners.nextNode(entry))
        for (const auto* record = entry->value.firstNode(); record; record = entry->value.nextNode(record))
            client->unlistenViz(record->value.listenerId);
}

void CVizExchange::addVizData(const CString& name, CPtrKeeper<CAudioVizData*>& data)
{
    auto* entry = listeners.findNode(name);
    if (!entry)
        return;
    const CAudioVizData& record = *data;
    for (auto* node = entry->value.firstNode(); node; node = entry->value.nextNode(node)) {
        CListener& listener = node->value;
        // A listener on slot -1 with group filter 2 gets group 2 and not group 3; on slot 4 the
        // same filter is ignored and both pass. Index filter 5 accepts index 5 and also -1, a
        // record without a particular index.
        const bool slotMatches = listener.exportSlot == record.exportSlot;
        // The group filter applies to the instance's own records only.
        const bool groupMatches =
            listener.groupFilter == -1 || listener.groupFilter == record.group || listener.exportSlot >= 0;
        const bool indexMatches =
            listener.indexFilter == -1 || record.index == -1 || listener.indexFilter == record.index;
        if (!slotMatches || !groupMatches || !indexMatches)
            continue;
        // Restarts the idle count and allows a new clear once this record has aged.
        listener.idleTicks = 0;
        listener.isCleared = false;
        // The record stays with the caller's keeper and may go to further listeners. The loop
        // continues from this node, so the callback must not unregister its own listener.
        node->key->onVizUpdate(name, data.get());
    }
}

unsigned long CVizExchange::onTimer()
{
    for (auto* entry = listeners.firstNode(); entry; entry = listeners.nextNode(entry))
        for (auto* node = entry->value.firstNode(); node; node = entry->value.nextNode(node)) {
            CListener& listener = node->value;
            // With a limit of 8, eight ticks raise the count to 8 and the ninth clears. The count
            // stays at the limit, and isCleared prevents repeats until a record arrives.
            if (listener.idleTicks != idleTickLimit) {
                ++listener.idleTicks;
            } else if (!listener.isCleared) {
                node->key->onVizClear();
                listener.isCleared = true;
            }
        }
    if (client)
        client->requestVizData();
    return 0;
}

unsigned long CVizExchange::onClear()
{
    // Held records are dropped so that none from before the clear shows up after it.
    heldData.removeAll();
    for (auto* entry = listeners.firstNode(); entry; entry = listeners.nextNode(entry))
        for (auto* node = entry->value.firstNode(); node; node = entry->value.nextNode(node)) {
            node->key->onVizClear();
            // Keeps the timer from clearing this listener a second time.
            node->value.isCleared = true;
        }
    return 0;
}

unsigned long CVizExchange::onVizData(CInputStream& stream)
{
    double time = 0.0;
    if (const unsigned long error = stream.readDouble(time))
        return TUL_PASS_ERROR(error, getFullName());
    // Held records go out before the new ones are read, so that older data reaches the listeners
    // first.
    releaseDueRecords(time);
    for (bool more = true; more;)
        if (const unsigned long error = readGroup(stream, time, more))
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

void CVizExchange::releaseDueRecords(double time)
{
    // Keys are display times in ascending order. With 1.0, 1.5 and 2.0 held and a time of 1.5, the
    // first two go out. The first node is fetched anew each round because the previous one was
    // deleted.
    for (auto* due = heldData.firstNode(); due && due->key <= time; due = heldData.firstNode()) {
        CHoldDataItems& items = due->value;
        for (int i = 0; i < items.getCount(); ++i)
            addVizData(items[i].name, items[i].data);
        heldData.deleteKey(due->key);
    }
}

unsigned long CVizExchange::readGroup(CInputStream& stream, double time, bool& more)
{
    int count = 0;
    if (const unsigned long error = stream.readInt32(count))
        return error;
    // A count of 0 ends the stream, and no name follows it.
    more = count != 0;
    if (!more)
        return 0;
    CString name;
    // Errors go back bare from here, since onVizData adds the full name. Records delivered before
    // the error stay delivered.
    if (const unsigned long error = stream.readString(name))
        return error;
    for (int i = 0; i < count; ++i) {
        CPtrKeeper<CAudioVizData*> record;
        if (const unsigned long error = CAudioVizData::createAndLoad(stream, record))
            return error;
        // A kind that the reader does not make.
        if (!record)
            continue;
        // At time 2.0 a record for 2.0 goes out now. One for 2.1 waits for a later stream whose
        // time has reached 2.1; the timer itself releases nothing.
        if (record->displayTime <= time) {
            addVizData(name, record);
            continue;
        }
        // Records with the same display time share one node and keep their order of arrival.
        CHoldDataItem& held = heldData.insertNode(record->displayTime)->value.add();
        held.name = name;
        held.data = std::move(record);
    }
    return 0;
}

unsigned long CVizExchange::onExportSlotNames(CInputStream& stream)
{
    int count = 0;
    if (const unsigned long error = stream.readInt32(count))
        return TUL_PASS_ERROR(error, getFullName());
    // The old names go only after the count was read. An error further on leaves the names read so
    // far and sends no event.
    exportSlotNames.removeAll();
    for (int i = 0; i < count; ++i) {
        int slot = 0;
        CString name;
        if (const unsigned long error = stream.readInt32(slot))
            return TUL_PASS_ERROR(error, getFullName());
        if (const unsigned long error = stream.readString(name))
            return TUL_PASS_ERROR(error, getFullName());
        exportSlotNames.insertNode(slot)->value = name;
    }
    // Sent after the loop so that handlers find the complete set of names.
    if (const unsigned long error = sendEvent(CString(ExportSlotNamesChangedEvent), false))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

} // namespace tul
