#pragma once

// The editor link's transport over custom properties of the effect: the
// editor's client connector writes requests with AudioUnitSetProperty and
// polls its replies with AudioUnitGetProperty on a timer; the effect routes
// those properties to the base connector in the instance's tree.
//
// Property protocol (global scope, every 4-byte number little-endian):
//   read  64000            element 0     a new client id, 4 bytes
//   write 64001            element 0     the client id to drop, 4 bytes
//   write 65000 + client   data size     one request message
//   read  75000 + client   element 0     size of the oldest queued message, 0 when none
//   read  70000 + client   expected size the oldest queued message, removed from the queue
// Client ids run from 0 to 4999.

#include "Audio/Link/CAudioInterfaceBaseConnector.h"
#include "Audio/Link/CAudioInterfaceClientConnector.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Platform/AudioUnit/AudioUnitAPI.h"
#include "Platform/Sync/CCriticalRegion.h"

namespace tul {

namespace AudioInterfaceAU {
inline constexpr AudioUnitPropertyID AttachClientProperty = 64000;
inline constexpr AudioUnitPropertyID DetachClientProperty = 64001;
inline constexpr AudioUnitPropertyID ClientDataProperty = 65000;
inline constexpr AudioUnitPropertyID BaseDataProperty = 70000;
inline constexpr AudioUnitPropertyID BaseDataSizeProperty = 75000;
inline constexpr int ClientIdCount = 5000;
} // namespace AudioInterfaceAU

// "audio:interface-base-connector-au": the instance's end. It hands out
// client ids and keeps one queue of outgoing messages per client until the
// client reads them or detaches.
//
// linkLock guards the ids, the queues and the host instance. It is taken
// inside the base class's lock (replies and broadcasts reach
// sendDataToClient with it held) and never held while a client message is
// performed, so the two are always taken in that order.
class CAudioInterfaceBaseConnectorAU : public CAudioInterfaceBaseConnector {
public:
    static CObject* create(const CObjectHandlers* handlers);
    ~CAudioInterfaceBaseConnectorAU() override;

    // Set once by the effect's constructor; nothing is queued before.
    void setHostInstance(ComponentInstance instance);

    // The next free id after the last one handed out (wrapping from 4999 to
    // 0); -1 when all 5000 are attached.
    int attachClientConnector();
    // Forgets the id and frees its queued messages.
    void detachClientConnector(int client);
    // -1 sends to every attached client in id order (a copy each, the
    // last one taking data's bytes); an unattached id drops the data.
    void sendDataToClient(int client, CBuffer<unsigned char>& data) override;
    // Queues data's bytes for one client (data is left empty); dropped when
    // empty or before the host instance is set.
    void addPendingBaseData(int client, CBuffer<unsigned char>& data);

    // Size of the client's oldest message, 0 when none or unattached.
    int getPendingDataSize(int client);
    // Moves the client's oldest message into data; false when there is none.
    bool takePendingData(int client, CBuffer<unsigned char>& data);
    // How many clients have a queue: only attached ones ever get one.
    int getPendingQueueCount();

    // The effect's handling of the link's properties (ids from 64000, global
    // scope); what the link does not handle answers
    // kAudioUnitErr_InvalidProperty, for the effect to pass on to its base.
    OSStatus getLinkPropertyInfo(AudioUnitPropertyID id, AudioUnitElement element, UInt32& size, Boolean& writable);
    // data has room for the size getLinkPropertyInfo reported (the host call
    // checks it).
    OSStatus getLinkProperty(AudioUnitPropertyID id, AudioUnitElement element, void* data);
    OSStatus setLinkProperty(AudioUnitPropertyID id, AudioUnitElement element, const void* data, UInt32 size);
    static bool isLinkProperty(AudioUnitPropertyID id) { return id >= AudioInterfaceAU::AttachClientProperty; }

private:
    // One client's messages, oldest first from head; the array is emptied
    // when head reaches its end.
    struct CClientQueue {
        CStructArray<CBuffer<unsigned char>> messages;
        int head = 0;
    };

    bool isAttached(int client) const { return clients.findNode(client) != nullptr; }
    // The queue of an attached client, made when missing; null otherwise.
    CClientQueue* findQueue(int client);
    OSStatus readMessage(int client, AudioUnitElement expectedSize, void* data);
    OSStatus writeMessage(int client, const void* data, UInt32 size);

    CCriticalRegion linkLock;
    int lastClientId = -1;
    ComponentInstance hostInstance = nullptr;
    bool hasHostInstance = false;
    CMap<int, int32_t> clients;
    CMap<int, CClientQueue> pendingData;
};

// "audio:interface-client-connector-au": an editor's end. Its init takes a
// client id from the effect whose audio unit the root object's
// "AudioUnitVarPtr" points to, then polls its queue at every tick of its
// child "timer" (30 per second) on the main thread.
class CAudioInterfaceClientConnectorAU : public CAudioInterfaceClientConnector {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_THUNK(CAudioInterfaceClientConnectorAU, Timer)

    [[nodiscard]] unsigned long init() override;
    bool sendDataToBase(CBuffer<unsigned char>& data) override;
    // Reads every queued message and hands each to processBaseData.
    [[nodiscard]] virtual unsigned long onTimer();
    // Gives the client id back (64001) when one was taken.
    void performRelease() override;

    AudioUnit getAudioUnit() const { return audioUnit; }

private:
    AudioUnit audioUnit = nullptr;
    CBuffer<unsigned char> receiveBuffer;
};

} // namespace tul
