/*
 * Carries the editor link over numbered Audio Unit properties, with one queue of outgoing messages
 * per client on the effect's side and a polling reader on the editor's. A request travels from
 * sendDataToBase through AudioUnitSetProperty to writeMessage, which performs it within the call.
 * Replies and broadcasts wait in the client's queue until onTimer asks for the oldest one's size
 * and then reads it. The client connector must obtain an id in init before it can send or poll,
 * and performRelease hands it back. The queues and ids are shared between threads under linkLock.
 */
#include "Audio/AU/CAudioInterfaceAU.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/EditorRootAttributes.h"
#include "Core/NumberFormat.h"

#include <climits>
#include <cstring>

namespace tul {

using namespace AudioInterfaceAU;

namespace {

constexpr char TimerTag[] = "core:timer";
constexpr char TimerName[] = "timer";
constexpr char TimerFPSAttr[] = "fps";
constexpr double TimerFPS = 30.0;
constexpr char TickEvent[] = "tick";
// Registered by registerHandlers and named again in init's listenObject call; the two must agree
// or ticks reach no handler. TimerName, though spelled the same, names the child object.
constexpr char TimerHandler[] = "timer";

constexpr char NoVar[] =
    "@tulstr_CAudioInterfaceClientConnectorAU_init_NoVar 'AudioUnitVarPtr' variable not defined!";
// %1 takes the number made by statusText.
constexpr char PropertyError[] =
    "@tulstr_CAudioInterfaceClientConnectorAU_init_PropertyError Unable to request client id property (error %1).";
constexpr char IdErr[] =
    "@tulstr_CAudioInterfaceClientConnectorAU_init_IdErr Unable to acquire a client id from the base connector!";
constexpr char SizeError[] =
    "@tulstr_CAudioInterfaceClientConnectorAU_onTimer_SizeError Unable to request data size property (error %1).";
constexpr char DataError[] = "@tulstr_CAudioInterfaceClientConnectorAU_onTimer_DataError Unable to request data (error %1).";

// A property status counts as a failure by its low 16 bits, which the
// messages show as a signed number.
bool isFailure(OSStatus status)
{
    // Bits above the low 16 are ignored, so a status of 0x10000 counts as success.
    return (status & 0xFFFF) != 0;
}
CString statusText(OSStatus status)
{
    // The cast to int16_t restores the sign: kAudioUnitErr_InvalidProperty is 0xFFFFD581, its low
    // half 0xD581 is shown as -10879.
    return convertIntToString(static_cast<int16_t>(status & 0xFFFF));
}

// Writes byte by byte in the protocol's little-endian order, whatever the machine's own order;
// data needs room for 4 bytes.
void writeInt32(void* data, int32_t value)
{
    storeUInt32LE(static_cast<unsigned char*>(data), static_cast<uint32_t>(value));
}

} // namespace

// Base connector.

CObject* CAudioInterfaceBaseConnectorAU::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioInterfaceBaseConnectorAU>(handlers);
}

CAudioInterfaceBaseConnectorAU::~CAudioInterfaceBaseConnectorAU() = default;

void CAudioInterfaceBaseConnectorAU::setHostInstance(ComponentInstance instance)
{
    CCriticalRegionKeeper keeper(linkLock);
    hostInstance = instance;
    // A flag of its own marks the instance as set, so addPendingBaseData doesn't depend on the
    // handle's value.
    hasHostInstance = true;
}

int CAudioInterfaceBaseConnectorAU::attachClientConnector()
{
    CCriticalRegionKeeper keeper(linkLock);
    // One round over the ids at most: with all of them attached the attach
    // fails rather than searching for ever.
    for (int tries = 0; tries < ClientIdCount; ++tries) {
        // Starting from -1 the first id is 0, and 4999 is followed by 0. Going on from the last
        // id, rather than taking the lowest free one, keeps a just released id out of use until
        // the round comes back to it.
        lastClientId = lastClientId >= ClientIdCount - 1 ? 0 : lastClientId + 1;
        if (!isAttached(lastClientId)) {
            // Only the key counts: isAttached looks for the node and the stored 0 is not read.
            clients.insertNode(lastClientId)->value = 0;
            return lastClientId;
        }
    }
    return -1;
}

// Id and queue go under one lock, so no queue outlives its client. An id that is not attached is
// ignored.
void CAudioInterfaceBaseConnectorAU::detachClientConnector(int client)
{
    CCriticalRegionKeeper keeper(linkLock);
    static_cast<void>(clients.deleteKey(client));
    static_cast<void>(pendingData.deleteKey(client));
}

void CAudioInterfaceBaseConnectorAU::sendDataToClient(int client, CBuffer<unsigned char>& data)
{
    // addPendingBaseData takes linkLock again inside this one, so the lock has to be re-entrant.
    CCriticalRegionKeeper keeper(linkLock);
    if (client != -1) {
        if (isAttached(client))
            addPendingBaseData(client, data);
        return;
    }
    for (auto* node = clients.firstNode(); node; node = clients.nextNode(node)) {
        // Looking one node ahead finds the last client, which can take the original bytes and save
        // a copy. With clients 0, 3 and 7 attached, 0 and 3 get copies and 7 gets data itself.
        // With none attached, data is left as it was.
        if (!clients.nextNode(node)) {
            addPendingBaseData(node->key, data);
            break;
        }
        CBuffer<unsigned char> copy(data);
        addPendingBaseData(node->key, copy);
    }
}

void CAudioInterfaceBaseConnectorAU::addPendingBaseData(int client, CBuffer<unsigned char>& data)
{
    // An empty message must not be queued: its size of 0 would read as "nothing waiting", and
    // onTimer would stop there without reaching the messages behind it.
    if (data.getSize() == 0)
        return;
    CCriticalRegionKeeper keeper(linkLock);
    CClientQueue* queue = hasHostInstance ? findQueue(client) : nullptr;
    if (!queue) {
        // Dropped data is cleared too, so the caller finds the buffer empty whether or not it was
        // queued.
        data.clear();
        return;
    }
    queue->messages.add().takeOver(data);
}

// The pointer leads into pendingData, so the caller must hold linkLock for as long as it uses it.
CAudioInterfaceBaseConnectorAU::CClientQueue* CAudioInterfaceBaseConnectorAU::findQueue(int client)
{
    if (!isAttached(client))
        return nullptr;
    return &pendingData.insertNode(client)->value;
}

int CAudioInterfaceBaseConnectorAU::getPendingDataSize(int client)
{
    CCriticalRegionKeeper keeper(linkLock);
    const auto* node = pendingData.findNode(client);
    if (!node || node->value.head >= node->value.messages.getCount())
        return 0;
    return node->value.messages[node->value.head].getSize();
}

bool CAudioInterfaceBaseConnectorAU::takePendingData(int client, CBuffer<unsigned char>& data)
{
    CCriticalRegionKeeper keeper(linkLock);
    auto* node = pendingData.findNode(client);
    if (!node)
        return false;
    CClientQueue& queue = node->value;
    if (queue.head >= queue.messages.getCount())
        return false;
    // Advancing head avoids shifting the array at each read. With three messages head goes 1, 2,
    // 3; at 3 it equals the count, and the array is emptied and head returns to 0 for the next
    // message.
    data.takeOver(queue.messages[queue.head++]);
    if (queue.head == queue.messages.getCount()) {
        queue.messages.clear();
        queue.head = 0;
    }
    return true;
}

// A queue that has been read empty still counts, since its node stays until the client detaches.
int CAudioInterfaceBaseConnectorAU::getPendingQueueCount()
{
    CCriticalRegionKeeper keeper(linkLock);
    return pendingData.getCount();
}

OSStatus CAudioInterfaceBaseConnectorAU::getLinkPropertyInfo(AudioUnitPropertyID id, AudioUnitElement element,
                                                             UInt32& size, Boolean& writable)
{
    if (!isLinkProperty(id))
        return kAudioUnitErr_InvalidProperty;
    // For ids 65000 to 74999 the element is itself the byte count, so the size is simply echoed:
    // id 70003 with element 120 reports 120 bytes, read-only. Other link ids report 4.
    const bool isData = id >= ClientDataProperty && id < BaseDataSizeProperty;
    size = isData ? element : 4;
    writable = id == DetachClientProperty || (id >= ClientDataProperty && id < BaseDataProperty);
    return noErr;
}

OSStatus CAudioInterfaceBaseConnectorAU::getLinkProperty(AudioUnitPropertyID id, AudioUnitElement element, void* data)
{
    if (!data)
        return kAudioUnitErr_InvalidPropertyValue;
    // Reading this property changes state: each successful read attaches another client.
    if (id == AttachClientProperty) {
        const int client = attachClientConnector();
        if (client < 0)
            return kAudioUnitErr_InvalidPropertyValue;
        writeInt32(data, client);
        return noErr;
    }
    // The ranges are tested from the highest start down, because each test has only a lower bound:
    // 75003 must be taken as client 3's size before the test against 70000 sees it.
    if (id >= BaseDataSizeProperty) {
        writeInt32(data, getPendingDataSize(int(id - BaseDataSizeProperty)));
        return noErr;
    }
    if (id >= BaseDataProperty)
        return readMessage(int(id - BaseDataProperty), element, data);
    return kAudioUnitErr_InvalidProperty;
}

// The oldest message leaves the queue whatever its size: a read that
// expected another size loses it.
OSStatus CAudioInterfaceBaseConnectorAU::readMessage(int client, AudioUnitElement expectedSize, void* data)
{
    CBuffer<unsigned char> message;
    if (!takePendingData(client, message))
        return kAudioUnitErr_InvalidPropertyValue;
    // data has room for expectedSize bytes, so only a message of exactly that size may be copied.
    if (UInt32(message.getSize()) != expectedSize)
        return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(data, message.getData(), size_t(message.getSize()));
    return noErr;
}

OSStatus CAudioInterfaceBaseConnectorAU::setLinkProperty(AudioUnitPropertyID id, AudioUnitElement element,
                                                         const void* data, UInt32 size)
{
    if (id == DetachClientProperty) {
        if (size != 4 || !data)
            return kAudioUnitErr_InvalidPropertyValue;
        detachClientConnector(int32_t(loadUInt32LE(static_cast<const unsigned char*>(data))));
        return noErr;
    }
    if (id < ClientDataProperty)
        return kAudioUnitErr_InvalidProperty;
    // The element repeats the byte count that getLinkPropertyInfo reported for it; a write where
    // the two differ is refused before any of it is read.
    if (element != size)
        return kAudioUnitErr_InvalidPropertyValue;
    // Ids from 70000 give writers of 5000 and above, which are never attached.
    return writeMessage(int(id - ClientDataProperty), data, size);
}

OSStatus CAudioInterfaceBaseConnectorAU::writeMessage(int client, const void* data, UInt32 size)
{
    // CMemoryReader takes its size as an int, hence the upper limit. Null data passes only with
    // size 0.
    if (size > UInt32(INT_MAX) || (!data && size > 0))
        return kAudioUnitErr_InvalidPropertyValue;
    {
        // The client may detach once this lock is released; sendDataToClient checks again and
        // drops replies to an id that is gone.
        CCriticalRegionKeeper keeper(linkLock);
        if (!isAttached(client))
            return kAudioUnitErr_InvalidPropertyValue;
    }
    // Outside linkLock: the message takes the base class's lock, inside which
    // replies come back to linkLock.
    CMemoryReader reader(data, int(size));
    if (const unsigned long error = processClientData(reader, client)) {
        // The refusal goes back to the editor as the status; the record is
        // not logged.
        static_cast<void>(isError(error));
        return kAudioUnitErr_InvalidPropertyValue;
    }
    return noErr;
}

// Client connector.

CObject* CAudioInterfaceClientConnectorAU::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioInterfaceClientConnectorAU>(handlers);
}

void CAudioInterfaceClientConnectorAU::registerHandlers(CObjectHandlers& handlers)
{
    CAudioInterfaceClientConnector::registerHandlers(handlers);
    handlers.regEvent(CString(TimerHandler), &_onTimer);
}

unsigned long CAudioInterfaceClientConnectorAU::init()
{
    if (const unsigned long error = CAudioInterfaceClientConnector::init())
        return TUL_PASS_ERROR(error, getFullName());
    // Without a root above it, the connector looks for the attribute on itself.
    const CObject* top = getRoot() ? getRoot() : this;
    auto* variable =
        static_cast<AudioUnit*>(top->getPointerAttribute(CString(EditorRootAttributes::AudioUnitVarPtr), nullptr));
    if (!variable)
        return TUL_NEW_ERROR(getFullName(), NoVar);
    // The attribute points to a variable holding the audio unit, not to the unit, so it is read
    // through once here.
    audioUnit = *variable;

    unsigned char idBytes[4] = {};
    UInt32 size = sizeof(idBytes);
    const OSStatus status =
        AudioUnitGetProperty(audioUnit, AttachClientProperty, kAudioUnitScope_Global, 0, idBytes, &size);
    if (isFailure(status))
        return TUL_NEW_ERROR(getFullName(), PropertyError, statusText(status));
    if (size != sizeof(idBytes))
        return TUL_NEW_ERROR(getFullName(), IdErr);
    // Stored before the timer is made, so that performRelease has an id to give back even when the
    // steps below fail.
    clientId = int32_t(loadUInt32LE(idBytes));

    CAttributeMap timerAttrs;
    timerAttrs.insertNode(CString(TimerFPSAttr))->value.setDouble(TimerFPS);
    CObject* timer = nullptr;
    if (const unsigned long error =
            createChild(timer, CString(TimerTag), CString(TimerName), false, nullptr, &timerAttrs))
        return TUL_PASS_ERROR(error, getFullName());
    listenObject(timer->getFullName(), CString(TickEvent), CString(TimerHandler));
    return 0;
}

bool CAudioInterfaceClientConnectorAU::sendDataToBase(CBuffer<unsigned char>& data)
{
    // Refuses before init has taken an id and after performRelease has returned it.
    if (!audioUnit || clientId < 0)
        return false;
    // The size goes in twice, as the element and as the data size, which setLinkProperty compares.
    const auto size = UInt32(data.getSize());
    return AudioUnitSetProperty(audioUnit, ClientDataProperty + AudioUnitPropertyID(clientId), kAudioUnitScope_Global,
                                size, data.getData(), size) == noErr;
}

unsigned long CAudioInterfaceClientConnectorAU::onTimer()
{
    // Drains the queue in one tick. Messages of 120 and 40 bytes take five calls: size 120, read,
    // size 40, read, size 0. The size stays valid until the read, because new messages join at the
    // end of the queue.
    for (;;) {
        unsigned char sizeBytes[4] = {};
        UInt32 size = sizeof(sizeBytes);
        OSStatus status = AudioUnitGetProperty(audioUnit, BaseDataSizeProperty + AudioUnitPropertyID(clientId),
                                               kAudioUnitScope_Global, 0, sizeBytes, &size);
        if (isFailure(status))
            return TUL_NEW_ERROR(getFullName(), SizeError, statusText(status));
        const uint32_t messageSize = loadUInt32LE(sizeBytes);
        // Zero is the normal way out. A size above INT_MAX could not be passed to realloc and ends
        // the tick as well.
        if (size != sizeof(sizeBytes) || messageSize == 0 || messageSize > uint32_t(INT_MAX))
            return 0;

        receiveBuffer.realloc(int(messageSize));
        size = messageSize;
        status = AudioUnitGetProperty(audioUnit, BaseDataProperty + AudioUnitPropertyID(clientId),
                                      kAudioUnitScope_Global, messageSize, receiveBuffer.getData(), &size);
        if (isFailure(status))
            return TUL_NEW_ERROR(getFullName(), DataError, statusText(status));
        if (size != messageSize)
            return 0;
        processBaseData(receiveBuffer);
    }
}

void CAudioInterfaceClientConnectorAU::performRelease()
{
    // The id is reset to -1 after the detach, so a second release does not write the property
    // again. A taken id also implies that audioUnit was set, as init stores the unit first.
    if (clientId != -1) {
        unsigned char idBytes[4];
        writeInt32(idBytes, clientId);
        // Nothing is left to do about a refusal while the editor closes.
        static_cast<void>(AudioUnitSetProperty(audioUnit, DetachClientProperty, kAudioUnitScope_Global, 0, idBytes,
                                               sizeof(idBytes)));
        clientId = -1;
    }
    CAudioInterfaceClientConnector::performRelease();
}

} // namespace tul
