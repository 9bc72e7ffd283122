#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Core/CArray.h"
#include "Core/CBridgeBase.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"

namespace tul {

class CAudioParamRegistry;
struct CAudioProcessingState;

// One subscription of a process to a parameter: every matching event is
// appended to eventList and sets *pendingFlag. group and element -1 follow
// all. The process chains its records through ownerLink.
struct CAudioParamSubscriber {
    CAudioParam* param;
    CAudioEventList* eventList;
    CAudioParamStorage* storage;
    bool* pendingFlag;
    int32_t group;
    int32_t element;
    CAudioParamSubscriber* next;
    CAudioParamSubscriber* ownerLink;

    // A re-initialisation reaches everyone; otherwise the group must match,
    // and a replacing change or one that covers the element.
    bool matches(const CAudioParamChangeData& change) const
    {
        // (group & element) is -1 only when both are: a follower of all.
        if ((group & element) == -1 || change.group == CAudioParamChangeData::ReinitGroup)
            return true;
        if (group != -1 && change.group != group)
            return false;
        return change.isReplacing || element == -1
               || (change.element <= element && element < change.element + change.count);
    }
};

// "audio:param-collector": owns every live parameter of an instance by full
// name, keeps the remap table, announces every change through its bridge
// base (filter key: the parameter) and carries queued changes to the render
// thread.
//
// Threads and locks: the collector's region guards the parameter map. The
// audio environment's spin lock guards the pending list (any thread appends
// or merges, the render thread takes it whole). Everything after the take-
// over in distributeEvents - the parameters' own lists, render storages,
// the touched list, the subscribers' lists - and the direct form of addEvent
// and registerSubscriber belong to the render thread, or to the building of
// processes while no distribution runs. The remap table is written while
// processes are created and read without a lock.
class CAudioParamCollector : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    ~CAudioParamCollector() override;

    // Binds the environment named by "env".
    [[nodiscard]] unsigned long init() override;

    // The parameter of that name, created empty on first request.
    CAudioParam* getParam(const CString& name);
    // The parameter of that name, or null when none was requested yet.
    CAudioParam* findParam(const CString& name);
    // How many parameters the collector holds, defined or only requested.
    int getParamCount();
    // getParam of the name after following its remaps; a chain that comes
    // back to a name it passed ends there.
    CAudioParam* getParamRemapped(const CString& name);
    bool isParamRemapped(const CString& name) const;
    // One entry of the remap table: the name a parameter name stands for,
    // and how many processes hold the entry.
    struct CParamNameRemap {
        CString newName;
        int32_t refCount = 0;
    };

    // Finds or makes the entry of name, sets its target (a later target
    // replaces an earlier one) and takes one reference.
    void addRemap(const CString& name, const CString& target);
    // Drops one reference; the entry whose last reference goes is removed.
    // A name without an entry changes nothing.
    void releaseRemap(const CString& name);
    // The references of name's entry, 0 without one.
    int getRemapRefCount(const CString& name) const;
    void initParam(CAudioParam* param, const CString& name);

    // Subscribes a process and gives it what the audio side already has: the
    // render storage's groups as replacing events at time -1.0, then the
    // matching events of the latest distribution. The process's list
    // becomes one of the render side (CAudioEventList::RenderSide).
    CAudioParamSubscriber* registerSubscriber(CAudioParam* param, CAudioEventList* list, CAudioParamStorage* storage,
                                              bool* pendingFlag, int group, int element, double time);
    // Unlinks the record from its parameter's active list and recycles it.
    static void unregisterSubscriber(CAudioParamSubscriber* record);

    void addEvent(CAudioParam* param, const CAudioParamChangeData& change, bool isDirect, double time);
    // Hands a batch to the render thread: taken whole when nothing is
    // pending, otherwise its events are appended (merged while processing
    // is stopped) and the keeper keeps its references.
    void attachEventList(CPtrKeeper<CAudioEventList*>& keeper);
    // Render thread, at the start of each render call.
    void distributeEvents(double offset);

    // Registries, indexed by the length of their hierarchy prefix: the
    // longest prefix is offered a parameter first. Lock order: the region
    // encloses only the registries' addParam (their pending lists); enable
    // runs outside it, since enabling takes the registries' program and map
    // locks, and undo (history, then parameters) asks for parameters here.
    void registerRegistry(CAudioParamRegistry* registry);
    void unregisterRegistry(CAudioParamRegistry* registry);
    CAudioParamRegistry* getRegistry(const CString& fullName);
    void updateRegLists();
    // Once: offers every parameter, in name order, then enables each
    // registry in registry order.
    void enableRegistries();
    using CRegistryList = CArray<CAudioParamRegistry*, 8 * sizeof(void*)>;
    // Longest hierarchy first; within one length, in registration order.
    const CRegistryList& getRegistryOrder() const { return registryOrder; }

    CBridgeBase& getBridgeBase() { return bridgeBase; }
    void sendBridgeEvent(const CBridgeEventData* data) { bridgeBase.sendBridgeEvent(data); }
    CAudioProcessingState* getEnv() const { return env; }

private:
    void noteTouched(CAudioParam* param);
    void handToSubscribers(CAudioParam* param, CAudioEvent* event);
    static CAudioParamSubscriber* takeSubscriberRecord(CAudioParam* param);

    CBridgeBase bridgeBase;
    int32_t stamp = 0;
    bool registriesEnabled = false;
    CAudioProcessingState* env = nullptr;
    CAudioEventList* pending = nullptr;
    // The lists of earlier distributions, emptied, kept for the next pending
    // list so that steady hand-overs allocate no list or node: the render
    // thread keeps the latest in `emptied` and moves it to `spare` (guarded
    // by the spin lock, taken by producers) when it next takes the pending
    // list, so that a distribution locks once.
    CAudioEventList* spare = nullptr;
    CAudioEventList* emptied = nullptr;
    CSyncObject region;
    CMap<CString, CAudioParam> params;
    CMap<CString, CParamNameRemap> remaps;
    CArray<CAudioParam*, 8 * sizeof(void*)> touched;

    // An enumerating registry that takes the parameter ends the offer;
    // otherwise every other registry is asked. name lives with the
    // parameter. The caller holds the region.
    void offerParam(CAudioParam* param, const CString& name);
    CMap<int32_t, CRegistryList> registriesByLength;
    CRegistryList registryOrder;
};

} // namespace tul
