#pragma once

#include "Audio/Params/CAudioEventList.h"
#include "Audio/Params/CAudioParamStorageP.h"
#include "Audio/Kernels/CModUtilDelay.h"
#include "Audio/Graph/CAudioProcessPort.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

class CAudioEnv;
class CAudioParamAllocDef;
class CAudioProcessDefBase;
struct CAudioParamSubscriber;
struct CAudioProcessEnv;

// A node of the process graph. Audio flows data-driven: a producer queues
// blocks on the ports of its consumers (CAudioProcessPort, one per
// connection), and a consumer steps as far as all of its inputs reach at
// once. acquireInputData and closeInputData take the fast route (no mixing,
// flat tables) while every input channel has a single source, else the full
// one; both give the same steps and samples.
//
// Channel layout, sample rate and latency travel with the audio as
// configurations of each connection; a consumer takes a new one in at the
// step boundary where the old one's last block is consumed
// (updateInputConfig). Channels of lower latency than the highest are
// delayed to it (delayers), so that every input lines up.
//
// Writing a process: its definition class (CAudioProcessDefBase) makes it in
// createProcessObject; createProcess then sets it up (setUp: name,
// definition, environment, start time, parameter group and element, the
// definition's flags), binds its parameters and kernels (regParam0;
// regDCDAWFunc0 once per definition and environment; getDCDAWFunc0) and
// calls init. A process whose signal work is done per channel, per group or
// for all channels by a DSP module is a module terminal: "audio:modDelay"
// makes a CModDelay, which is CAudioProcessTerminal<CModDelayModule> and adds
// nothing; the terminal does what is listed below and its modules
// (CAudioModule) the signal work. A process of its own kind (CModNode, the
// decimator) derives from this class and overrides:
// - init(): binds its parameters (allocateParam, attachParamByName);
// - update(): called at the opening of every step that brings events or a
//   new input configuration; on isConfigChangedInStep() it announces its
//   output layout and rate with setOutputChannels (the delay terminal: its
//   input channels at the input latency plus the delay it declares);
// - process(): the step loop, in which the port records' channelSlots name
//   each input channel's block
//
//     while (acquireInputData()) {
//         ... own work, results handed on with writeOutputBlock ...
//         advanceTime();
//         if (closeInputData()) break;   // composites then run their children
//     }
//
// - clear(), calling this class's, when it keeps a signal history.
//
// Fixed limits, refused with a log line: 32 channels and 32 routes per port
// record, 15 blocks per channel ring, 16 output targets, 32 output channels,
// 256 scheduled events.
//
// Threads: built and connected on the thread that creates or reconfigures
// the graph, stepped, cleared and updated on the thread that drives it; no
// member is locked. Steady steps allocate nothing: blocks, event nodes and
// scheduled events come from free lists.
class CAudioProcessBase : public CCheckedObject {
public:
    static constexpr int NoStep = 99999999;
    static constexpr int MaxChannels = 32;
    static constexpr int MaxRoutes = 32;
    static constexpr int MaxOutputTargets = 16;
    static constexpr int MaxOutputChannels = 32;
    static constexpr int ScheduledChunkSize = 16;
    static constexpr int MaxScheduledChunks = 16;
    static constexpr int LocalWordChunkSize = 16;
    static constexpr int MaxLocalWordChunks = 16;
    // The delayers' lines.
    static constexpr int DelayerBlockLength = 1024;
    static constexpr int DelayerTransitionLength = 512;

    // The latency-aligning delay of one input channel, owned by its input
    // object.
    struct CInputPortObjectDelayer : CCheckedObject {
        bool isAlive = false;
        int32_t portIndex = 0;
        CAudioChannelDesc** entrySlot = nullptr; // the channel's currentEntries slot
        CModUtilDelay line;
    };

    // The handles of the initial-delay blocks last inserted, by channel code.
    struct CInitialDelays : CCheckedObject {
        CDCDAWHandle blocks[MaxChannels];
    };

    // One incoming connection of a port record.
    struct CInputPortObject : CCheckedObject {
        explicit CInputPortObject(CDCDAWContext* context) : port(context) {}
        ~CInputPortObject();
        CInputPortObject(const CInputPortObject&) = delete;
        CInputPortObject& operator=(const CInputPortObject&) = delete;

        // currentEntries from the read entries of the first configuration's
        // rings, in chain order.
        void refreshEntries();
        // refreshEntries unless the entries still are those read entries:
        // the consumer keeps them current as it advances the read positions
        // (consumeInputObject), and they go stale only when the port turns
        // to another configuration or the current one gains a ring.
        void refreshStaleEntries()
        {
            if (entriesGeneration != port.currentGeneration || entriesRingCount != *port.currentRingCount)
                refreshEntries();
        }

        bool isActive = true;
        double timeOffset = 0.0; // producer's processTime minus the consumer's at connection
        CInitialDelays* initialDelayBlocks = nullptr;
        int32_t subIndex = 0; // takes the channel codes whose upper part equals it
        CAudioProcessPort port;
        CAudioChannelDesc* currentEntries[MaxChannels] = {};
        int32_t available = 0;
        int32_t currentChannelCount = 0;
        double currentSampleRate = 44100.0;
        int32_t* configChangeCounter = nullptr; // the record's configChangeCount
        CInputPortObjectDelayer* channelDelayers[MaxChannels] = {};
        // What currentEntries were last refreshed from.
        uint32_t entriesGeneration = 0;
        int32_t entriesRingCount = -1;
    };

    // A forwarding route: the port's data handed on to another process.
    struct CRoute {
        CAudioProcessBase* target;
        int32_t targetPort;
        CAudioProcessPort* port;
        CAudioConfig* config;
    };

    // The record of one input port: its connections, its channels (mixed
    // from their sources each step) and its forwarding routes.
    struct CInputPortData : CCheckedObject {
        explicit CInputPortData(int index);
        ~CInputPortData();
        CInputPortData(const CInputPortData&) = delete;
        CInputPortData& operator=(const CInputPortData&) = delete;

        int32_t portIndex;
        bool isConnected = false;
        CArray<CInputPortObject*> objects;
        // Per channel, the descriptor whose block is the channel's block of
        // the current step: a source's ring entry, or channels[j] when mixed.
        CAudioChannelDesc* channelSlots[MaxChannels] = {};
        CAudioChannelDesc channels[MaxChannels];
        int32_t channelCount = 0;
        // For every channel in order, its sources' currentEntries slots.
        CArray<CAudioChannelDesc**, sizeof(void*)> sourceSlots;
        CRoute routes[MaxRoutes] = {};
        int32_t routeCount = 0;
        int32_t configChangeCount = 0;
    };

    // A downstream attachment of this process's output.
    struct COutputTarget {
        CAudioProcessBase* process;
        int32_t outPort;    // the consumer's input port
        int32_t targetPort; // this process's output port: the consumer object's subIndex
        CAudioProcessPort* port;
    };

    // A fast-route channel: the channel's single source and its slot.
    struct CFastRouteChannel {
        CAudioChannelDesc** source;
        CAudioChannelDesc** slot;
    };

    // A fast-route configuration: a route's configuration and the channels
    // its port record hands on.
    struct CFastRouteConfig {
        CAudioConfig* config;
        CAudioChannelDesc** slots;
        int32_t count;
    };

    // A flag that a terminal's scheduleEvent asked to be set when the time
    // falls due; stale when its sequence is below eventSequence.
    struct CScheduledEvent {
        double time;
        bool* flag;
        int32_t sequence;
        CScheduledEvent* next;
    };

    // A parameter slot: the process's copy of a parameter's values, keyed
    // by the bound parameter or, for a private copy, by a word of its own.
    struct CRegParam : CCheckedObject {
        CAudioParamStorageP storage;
        void* target = nullptr;
        bool isGroup0 = false;
        bool isElement0 = false;
        int* changedMask = nullptr;
    };

    // What a process is set up with when it is made (the definition's
    // createProcess), in one value.
    struct CSetup {
        const CString* name = nullptr; // the creator's, which must outlive the process
        const CAudioProcessDefBase* def = nullptr;
        CAudioProcessEnv* env = nullptr;
        double time = 0.0;        // seconds: the process time the process starts at
        int32_t groupIndex = 0;   // the channel group whose parameter values it reads
        int32_t elementIndex = 0; // the parameter element it reads
        bool isStackElement = false;
        // Made for one channel group: its subscriptions may filter by group.
        bool isGroupInstance = false;
        bool useAllParamGroups = false;
        bool useAllParamElements = false;
        // Parameter events are delayed by the input latency.
        bool useTimeShift = false;
        // n sources of a channel weigh 1/n.
        bool isWeightedInput = false;
    };

    // hasOutputPorts false: a process whose outputs are those of its child
    // outputs (attachChildOutput), as composites are.
    explicit CAudioProcessBase(bool hasOutputPorts = true);
    // Unlinks the parameter subscriptions, frees the pools, the slots, the
    // tables and every port record with its connections; leaves other
    // processes' routes alone (owners call disconnect first).
    virtual ~CAudioProcessBase();
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    [[nodiscard]] virtual unsigned long init() { return 0; }
    // Empties queued input data (keeping each connection's newest
    // configuration, reported as new) and resets the delayers.
    virtual void clear();
    virtual void update() {}
    virtual void process() {}
    // Detaches every output target and marks the consumers of every route
    // inactive; they drop the connections once drained.
    virtual void disconnect();
    virtual void regParam0() {}
    virtual void regDCDAWFunc0() {}
    virtual void getDCDAWFunc0() {}
    // Whether this step reads the delayed samples of the input port's
    // delayers; asked at each step opening, after the events. A port whose
    // samples go unread has them written into the delay lines only, and its
    // channel slots keep the undelayed blocks, which nothing may read.
    virtual bool readsDelayedInput(int /*port*/) const { return true; }

    // Binds the process to the setup's environment at its start time, with
    // the setup's name, definition, parameter group and element and flags
    // (the part of process creation that concerns the base).
    void setUp(const CSetup& given);
    // Adds the collector's remap of origName to newName; the process holds
    // a reference of the remap until it is destroyed.
    void addParamRemap(const CString& origName, const CString& newName);

    // What the process was set up with.
    const CString* getName() const { return setup.name; }
    const CAudioProcessDefBase* getDef() const { return setup.def; }
    CAudioProcessEnv* getEnv() const { return setup.env; }
    // The environment's audio environment and DSP context.
    CAudioEnv* getAudioEnv() const { return audioEnv; }
    CDCDAWContext* getContext() const { return dcdawContext; }
    int getGroupIndex() const { return setup.groupIndex; }
    int getElementIndex() const { return setup.elementIndex; }
    bool isStackElement() const { return setup.isStackElement; }
    bool isGroupInstance() const { return setup.isGroupInstance; }
    bool usesAllParamGroups() const { return setup.useAllParamGroups; }
    bool usesTimeShift() const { return setup.useTimeShift; }

    // The step.
    bool acquireInputData() { return acquireInputStep(useFastRoute()); }
    bool closeInputData() { return closeInputStep(useFastRoute()); }
    bool acquireInputDataFull() { return acquireInputStep(false); }
    bool closeInputDataFull() { return closeInputStep(false); }
    // Moves the process time past the step acquired: stepLength samples at
    // the input sample rate. A process calls it once per step, before it
    // closes the step.
    void advanceTime() { processTime += stepLength / sampleRate; }
    // Samples in the current step; NoStep while no input has delivered.
    int getStepLength() const { return stepLength; }
    // Seconds: the time of the current step's first sample.
    double getProcessTime() const { return processTime; }
    // The input sample rate; 44100 until an input reports one.
    double getSampleRate() const { return sampleRate; }
    // Samples: the highest latency over the input channels, to which the
    // delayers align every channel.
    int getInputLatency() const { return inputLatency; }
    // A new input configuration took effect in the current step (asked in
    // update()).
    bool isConfigChangedInStep() const { return configChangedInStep; }
    void processEvents();
    int acquireInputSampleCount(CInputPortData& port, int channel, CInputPortObject* except) const;

    // Input ports. The records, in creation order; the one of port index
    // `port`, null when there is none; that of port 0, which setUp makes.
    int getInputPortCount() const { return inputPorts.getCount(); }
    const CInputPortData& getInputPort(int i) const { return *inputPorts[i]; }
    const CInputPortData* findInputPort(int port) const;
    const CInputPortData* getMainInputPort() const { return mainInputPort; }
    CAudioProcessPort* connectInputPort(int port, int subIndex, double time);
    // Marks the connection of input port `port` whose consumer end is
    // `connection` inactive: it delivers what it queued and is dropped at
    // the next configuration update.
    void closeInputConnection(int port, const CAudioProcessPort* connection);
    bool updateInputConfig();
    // Inputs connected at another process time since the last update (the
    // next one then inserts initial delays), and inputs that reported a new
    // configuration since then.
    int getConfigGeneration() const { return configGeneration; }
    int getPendingConfigChanges() const { return pendingConfigChanges; }

    // Routes.
    void attachProcessToOutput(CAudioProcessBase* process, int outPort, int targetPort);
    void detachProcessFromOutput(CAudioProcessBase* process, int outPort, int targetPort);
    void addInputRoute(int port, CAudioProcessBase* target, int targetPort);
    void removeInputRoute(int port, CAudioProcessBase* target, int targetPort);
    void attachChildOutput(CAudioProcessBase* child);
    void detachChildOutput(CAudioProcessBase* child);
    void updateFastRouteConfigs();
    // The downstream attachments made by attachProcessToOutput, and the
    // index of the last one (-1 without any).
    int getOutputTargetCount() const { return outputTargetCount; }
    const COutputTarget& getOutputTarget(int i) const { return outputTargets[i]; }
    int getLastOutputTarget() const { return lastOutputTarget; }
    // For a process without output ports of its own: the children whose
    // outputs are its outputs.
    int getChildOutputCount() const { return childOutputs.getCount(); }
    CAudioProcessBase* getChildOutput(int i) const { return childOutputs[i]; }
    // The fast-route tables are valid: every input channel has one source.
    bool isFastRouteReady() const { return fastRouteReady; }
    // The fast route's table of route configurations, ended by a null
    // configuration.
    const CFastRouteConfig* getFastRouteConfigs() const { return fastRouteConfigs.getSlots(); }
    // Test hook: false forces the full route.
    void setFastRouteAllowed(bool allowed) { allowFastRoute = allowed; }

    // Delayers.
    void updateDelayers(bool rateChanged);
    void insertInitialDelays();
    // reads: whether the step reads the delayed samples (readsDelayedInput).
    void processDelayer(CInputPortObjectDelayer& delayer, bool reads = true);
    // The delayers run each step, in port order, null-terminated.
    const CInputPortObjectDelayer* const* getDelayers() const { return delayers.getSlots(); }

    // Output: the process's own channel layout, set up anew on every output
    // target; and one block queued for an output channel on every target
    // (the caller keeps its own reference).
    void setOutputChannels(const CAudioChannelDesc* channels, int count, double rate);
    void writeOutputBlock(int channelIndex, CDCDAWHandle block, int length);

    // Parameter slots. allocateParam makes the slot of the definition's
    // allocation `index` (nothing without one) and points `slot` at its
    // storage; `changedMask` receives bit g for every change of group g
    // during the step's update() (all bits for a re-initialisation). A
    // parameter that the collector remaps, or whose definition is global, is
    // bound and subscribed; any other is a private copy of its definition's
    // defaults. A parameter bound twice keeps its first slot, which `slot`
    // receives.
    void allocateParam(int index, CAudioParamStorageP*& slot, int* changedMask);
    void allocateParam(const CAudioParamAllocDef* entry, CAudioParamStorageP*& slot, int* changedMask);
    // Subscribes a storage of the caller's to the parameter `name` (a full
    // name, remapped); the collector keeps it current, events for it reach
    // the event list but no slot.
    CAudioParamSubscriber* attachParamByName(const CString& name, CAudioParamStorageP& storage, bool allElements,
                                             bool allGroups);
    // The value of the slot's group and element for this process (group 0
    // or element 0 where the slot says so), the matching default beyond the
    // stored ones, or defaultValue for a storage without information.
    double getParamValue(const CAudioParamStorageP* slot, double defaultValue) const;
    // The chain of the parameter subscriptions made by allocateParam and
    // attachParamByName (linked through ownerLink).
    const CAudioParamSubscriber* getParamSubscriptions() const { return paramSubscriptions; }

    // Events. queueScheduledEvent queues a flag to set when time falls due
    // (the terminals' scheduleEvent); the flag is cleared now.
    void queueScheduledEvent(double time, bool* flag);
    // Scheduled events stamped with a lower number are stale.
    int getEventSequence() const { return eventSequence; }
    // Makes every event scheduled so far stale (a new event generation).
    void advanceEventSequence() { ++eventSequence; }
    // Queues a change of param due at `time` as its subscription would
    // (events of a parameter the process does not subscribe to reach
    // update(), but no slot).
    void queueParamEvent(CAudioParam* param, const CAudioParamChangeData& change, double time);
    // The parameter events not yet due.
    const CAudioEventList& getEventList() const { return eventList; }
    // Events or scheduled events remain queued.
    bool hasEventsPending() const { return eventsPending; }
    // Test hook: the time before which the next update() consumes events;
    // processEvents sets it at every step.
    void setEventDueTime(double time) { eventDueTime = time; }

protected:
    // Removes entry index of an array of plain entries, later ones moving
    // down.
    template <typename Array>
    static void removeEntry(Array& array, int index)
    {
        for (int i = index + 1; i < array.getCount(); ++i)
            array[i - 1] = array[i];
        array.setItemCount(array.getCount() - 1);
    }

    // Hands every event due before eventDueTime to apply, in list order, and
    // takes it out of the list; later events stay.
    template <class Apply>
    void consumeDueEvents(Apply apply)
    {
        eventList.consumeDue(eventDueTime, [&](const CAudioEvent& event, CAudioParamStorage*) { apply(event); });
    }
    bool useFastRoute() const { return fastRouteReady && allowFastRoute; }
    // The step in the form given: a step closes in the form it was
    // acquired in, even when a relink within it changed the routes.
    bool acquireInputStep(bool fast);
    bool closeInputStep(bool fast);

private:
    // The position in inputPorts of the record of port index `port`, or -1.
    int findInputPortIndex(int port) const;
    // The record of port index `port`, made when there is none.
    CInputPortData* getInputPortData(int port);
    // Refreshes an object's entries and availability at the step start;
    // false when an active object has no data.
    bool scanInputObject(CInputPortObject& object);
    void mixChannel(CInputPortData& record, int channel);
    void handToRoute(const CAudioConfig* config, CAudioChannelDesc* const* slots, int count);
    // Gives back the step's samples of one input object; true when it holds
    // nothing more.
    bool consumeInputObject(CInputPortObject& object);
    void collectSources(CInputPortData& record, bool& changed, bool& singleSourced, bool& rateTaken);
    void setUpRouteConfig(CInputPortData& record, CRoute& route);
    void rebuildFastRoutes();
    void removeDrainedObjects(CInputPortData& record);
    void applyDueEvents();
    // Consumes every event due before eventDueTime, applying it to its slot.
    void dropDueEvents();
    CScheduledEvent* takeScheduledEvent();
    // A key word of its own for a private slot; null once the chunks are
    // used up.
    int32_t* takeLocalParamWord();
    // The slot keyed by key, made new; null when the key is taken.
    CRegParam* insertSlot(void* key, int* changedMask, bool isGroup0, bool isElement0);
    void chainSubscription(CAudioParamSubscriber* record);

    CDCDAWContext* dcdawContext = nullptr;
    // False for a process whose outputs are those of childOutputs.
    const bool hasOutputPorts;
    CSetup setup;
    CAudioEnv* audioEnv = nullptr;
    CAudioEventList eventList;
    CArray<CInputPortData*> inputPorts;
    CInputPortData* mainInputPort = nullptr;
    int32_t stepLength = NoStep;
    double processTime = 0.0; // seconds, the current step's first sample
    double eventDueTime = 0.0;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    int32_t inputLatency = 0; // samples, the highest over the input channels
    double timeShift = 0.0;   // seconds parameter events are delayed by
    bool configChangedInStep = false;
    int32_t eventSequence = 0;
    bool fastRouteReady = false;
    bool allowFastRoute = true;
    CArray<CAudioProcessBase*> childOutputs;
    CAudioConfig* outputTargetConfigs[MaxOutputTargets] = {};
    CArray<COutputTarget, 2 * sizeof(COutputTarget)> outputTargets;
    int32_t outputTargetCount = 0;
    int32_t lastOutputTarget = -1;
    double outputSampleRate = 44100.0;
    CAudioChannelDesc outputChannels[MaxOutputChannels];
    int32_t outputChannelCount = 0;
    int32_t configGeneration = 0;
    int32_t pendingConfigChanges = 0;
    // Null- or zero-terminated tables of the fast route.
    CArray<CInputPortObject*> fastRouteObjects;
    CArray<CAudioProcessPort*> fastRoutePorts;
    CArray<CFastRouteChannel> fastRouteChannels;
    CArray<CFastRouteConfig, 3 * sizeof(CFastRouteConfig)> fastRouteConfigs;
    CArray<CInputPortObjectDelayer*, sizeof(void*)> delayers; // null-terminated
    CAudioParamSubscriber* paramSubscriptions = nullptr;
    CMap<void*, CRegParam*> regParams;
    // Expanded names whose remap-table entries this process holds a
    // reference of; released when it is destroyed.
    CStructArray<CString, 8 * sizeof(void*)> heldParamNames;
    bool paramsChanged = false;
    bool eventsPending = false;
    CScheduledEvent* scheduledChunks[MaxScheduledChunks] = {};
    int32_t scheduledChunkCount = 0;
    CScheduledEvent* freeScheduledEvents = nullptr;
    CScheduledEvent* scheduledHead = nullptr;
    CScheduledEvent* scheduledTail = nullptr;
    int32_t* localParamWords[MaxLocalWordChunks] = {};
    int32_t localParamWordCount = 0;
    // Scratch of the configuration update: accepted sources by channel.
    CArray<CPair<int32_t, CAudioChannelDesc**>> sourceScratch;
};

} // namespace tul
