#pragma once

#include "Audio/Link/CAudioInterfaceWrapper.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessEnv.h"
#include "Core/CApplicationDataBridge.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/COwnedBridge.h"
#include "Core/CMap.h"
#include "Core/CPtrKeeper.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"
#include "Platform/Sync/CSpinLock.h"
#include "Platform/Sync/CSyncObject.h"

#include <atomic>

namespace tul {

class CAudioCCTable;
class CAudioConfig;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioInterfaceBaseConnector;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamSync;
struct CAudioParamDist;
class CAudioParamRegistry;
class CApplicationData;
class CAudioProcessDefBase;
class CAudioProcessPort;
class CAudioVizCollector;
class CDCDAWContext;
class CDCDAWContextObject;
class CModOutput;
class CObject;

// The host-independent core of one plug-in instance. A host binding derives
// from it, implements the host operations (setAutomationValue,
// updateProgramDisplay and the two gesture calls), calls init, sets up its
// own items only when init succeeded, and calls postInit last; it destroys
// the wrapper when the host closes the instance. The binding reaches the
// instance only through the operations below; every field is the wrapper's.
//
// init builds the instance tree from the shared description's "plugin"
// template, reads the project identity ("shared::project"), binds the
// host-state parameters, creates the main and output processes, couples the
// settings, connects the processes, numbers the host-visible parameters and
// reads the two global settings. postInit attaches the editor link, offers
// the parameters to the registries, primes the graph with one sample and
// marks the instance ready. A failed step ends init with its error and
// leaves what earlier steps made for the destructor.
//
// Threads and locks: construction, init, postInit and destruction run on the
// thread that opens or closes the component. The audio environment's spin
// lock guards its running flag and sample rate together with the channel
// counts and isChannelConfigChanged; it is never held while processes run.
// startProcessing and finishProcessing must not overlap a render call (the
// host binding sees to it). The two latency-notice flags are shared by the
// render thread and the host's latency read without a lock, so they are
// atomics. channelLabelRegion guards hostChannelLabels and nests inside the
// in-channel-names parameter's region. hostIndexMap is built before the
// editor link gets the wrapper and only read afterwards.
class CAudioWrapper : public CAudioExtParamHostBridge, public CAudioInterfaceWrapper {
public:
    static constexpr char InChannelNamesParam[] = "plugin.modMain.io-params.in-channel-names";

    CAudioWrapper();
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // Construction and initialisation.
    [[nodiscard]] virtual unsigned long init();
    void postInit();
    // The editor-link base's connector ("base-connector" of the interface
    // base); null before init has found the base.
    CAudioInterfaceBaseConnector* getBaseConnector() const;

    // Host operations, implemented by the host binding.
    virtual void updateProgramDisplay() = 0;
    virtual void performBeginParamEdit(int hostIndex) = 0;
    virtual void performEndParamEdit(int hostIndex) = 0;

    // Binds an instance tree made by the caller from a "plugin"-like
    // template (the editor-link tests' loopback instances): its environment,
    // collectors, interface base and host-visible parameters, numbered as
    // init numbers them; then hands itself to the interface base. Fails
    // without changing the base when a part is missing.
    [[nodiscard]] unsigned long bindInstance(CObject* plugin);

    // Processing control. Start and finish act only on a change of the
    // environment's running flag; a start primes the graph with one sample
    // of 0.0 per input channel and drains the output process.
    void startProcessing();
    void finishProcessing();
    // A new rate is stored and tells the editors at once; the next start
    // rebuilds the input configuration and sends the channel counts.
    void updateSampleRate(double rate);
    // Whether the project follows the host's tempo ("use-host-bpm").
    bool getUseHostBPM() const { return useHostBPM; }
    // Host state into the host-state parameters, each written only on a
    // change and only when the description defines it.
    void updateHostOversamplingMode(bool isOffline);
    void updateHostBPM(double bpm);
    void updateIsHostRecording(bool isRecording);
    // The bypass parameter at 1.0 and frozen, or unfrozen and at 0.0.
    void enableBypass();
    void disableBypass();
    // Latency notice: the render thread marks a change; the host's latency
    // read cancels the notice still due. takeLatencyChange answers whether a
    // notice is due, clearing it (the render's step).
    void setLatencyChange();
    void markLatencyChange();
    bool takeLatencyChange();
    void clearViz();

    // The editor link's view of the instance.
    int getIntChannelCount() const override { return intChannelCount; }
    int getGroupCount() const override { return groupCount; }
    // Each under the environment's spin lock.
    int readInputChannelCount() const override;
    int readOutputChannelCount() const override;
    int readSidechainChannelCount() const override;
    double readSampleRate() const override;
    // Host gestures: the host adapter hears of a (parameter, group, element)
    // that is a host parameter; anything else does nothing.
    void beginParamEdit(CAudioParam* param, int group, int element) override;
    void endParamEdit(CAudioParam* param, int group, int element) override;
    // The host's input channel names into "in-channel-names" as one undo
    // record ("Channel label import"); nothing when there are no labels, when
    // they equal the parameter's elements, or when the parameter is not a
    // one-component string.
    void importChannelLabels() override;

    // The host's input channel names, kept for importChannelLabels.
    void setHostChannelLabels(const CStructArray<CString>& labels);
    // A copy of the host's input channel names last set.
    CStructArray<CString> readHostChannelLabels() const;

    // A host automation event at timeOffset seconds from now; an index that
    // is not a host parameter does nothing.
    void handleAutomationEvent(int hostIndex, double automationValue, double timeOffset);
    void handleMIDIEvent(int, int, int, int, double) {}
    void initDCDAWWorkers() {}

    // The render path's pieces, shared by the priming run and the host
    // binding's render. feedInput appends a block of frames samples (one
    // reference handed over) to input channel `channel`; runMainProcess runs
    // the main process once; drainOutput steps the output process in pull
    // mode while its inputs reach, calling onStep(outputProcess) once per
    // step before the step's samples are released; advanceRunningTime moves
    // the environment's running time on by frames samples.
    void feedInput(int channel, uint32_t block, int frames);
    void runMainProcess();
    template <typename F>
    void drainOutput(F&& onStep);
    void advanceRunningTime(int frames);

    // The sample format of one host bus: its channels, 64-bit samples (else
    // 32-bit) and one buffer for all channels (else one per channel).
    struct CBusFormat {
        int channelCount = 0;
        bool is64Bit = false;
        bool isInterleaved = false;
    };

    // Stores the counts and marks the configuration changed when one of
    // them differs.
    void setChannelCounts(int inputs, int outputs, int sidechainInputs);
    // Whether the next start rebuilds the input configuration; under the
    // environment's spin lock.
    bool getIsChannelConfigChanged() const;
    // The latency the output module last published, in samples.
    int readLatencySamples() const;

    bool getIsReady() const { return isReady.load(std::memory_order_acquire); }
    CAudioEnv* getEnv() const { return audioEnv; }
    CAudioInterfaceBase* getInterfaceBase() const { return interfaceBase; }
    CAudioParamCollector* getParamCollector() const { return paramCollector; }
    CAudioExtParamList* getExtParamList() const { return extParamList; }
    CObject* getRootObject() const { return rootObject; }
    // The master preset registry ("plugin.param-registry").
    CAudioParamRegistry* getParamRegistry() const { return paramRegistry; }
    // The instance's DSP context, whose sample blocks carry the render's
    // input and output.
    CDCDAWContext* getDCDAWContext() const { return dcdawContext; }
    // The main and output processes, owned by the wrapper; null before init
    // creates them.
    CAudioProcessBase* getMainProcess() const { return mainProcess.get(); }
    CAudioProcessBase* getOutputProcess() const { return outputProcess.get(); }
    // The output process as the output module; null when it is none.
    CModOutput* getOutputModule() const { return outputModule; }

    // The project identity read by init: the four-character plug-in code
    // (first character in the high byte), the version's three parts and
    // whether the "plugin" object takes a sidechain.
    uint32_t getPluginCode() const { return pluginCode; }
    int getVersionMajor() const { return versionMajor; }
    int getVersionMinor() const { return versionMinor; }
    int getVersionRevision() const { return versionRevision; }
    bool hasSidechain() const { return isSidechain; }
    // The global settings "oversampling-level" and "force-2ch" as init read
    // them.
    int getOversamplingLevel() const { return oversamplingLevel; }
    bool getForce2Ch() const { return force2Ch; }
    // The offline state and oversampling mode last written to their
    // host-state parameters.
    bool getIsHostOffline() const { return isHostOffline; }
    int getHostOversamplingMode() const { return hostOversamplingMode; }
    // The host index of (param, group, element), or -1 when no host
    // parameter shows that element.
    int findHostIndex(CAudioParam* param, int group, int element) const;

    // The DSP worker thread (CAudioWrapperWorker.h); nothing in this system
    // creates one.
    class CWorker;

    // Host state, settings couplings, window size and program change
    // (CAudioWrapperState.cpp, CAudioWrapperSettings.cpp).
    //
    // Couples one parameter with one text item of an application-data store,
    // both ways: a change of the parameter (by anyone but the coupling) is
    // written to the item, and a write of the item by anyone else (another
    // instance's coupling) is read into the parameter. Each direction marks
    // its own change with the coupling as source, so nothing bounces back.
    //
    // Locks: writing the item tells every other instance's coupling, which
    // takes its own parameter's region. So the write never happens inside a
    // parameter's region: the change only defers it into the change's
    // outermost sync, which delivers it once that region is left (two
    // instances changing their parameters at once would otherwise each hold
    // their own region and wait for the other's). The deferred write holds
    // WriteSync, the one lock of all couplings, from reading its parameter
    // (briefly, in its region) until every other instance has read the
    // item: order WriteSync, then the store's bridge base, then a
    // parameter's region. So the last write reads the latest value, and
    // instances changed at the same moment end up agreeing.
    class CGlobalParam : public CBridge, private CAudioExtParamHostBridge {
    public:
        class CDataBridge : public CApplicationDataBridge<CGlobalParam> {
        public:
            ~CDataBridge() override { setBridgeBase(nullptr, nullptr); }
            void onEvent(const CBridgeEventData* event) override;
        };

        CGlobalParam() { dataBridge.owner = this; }
        ~CGlobalParam() override;

        // Binds the parameter of that name (an undefined one disables the
        // coupling), reads the stored item into it and follows both sides.
        void attach(CAudioParamCollector* collector, const CString& paramName, CApplicationData* dataStore,
                    const CString& key);
        // The stored text (defaultText when missing) into the parameter, when
        // the element-0 converter reads it.
        void updateParam();
        // The parameter changed: its text is written to the item once the
        // change's region is left.
        void onEvent(const CBridgeEventData* event) override;
        // Leaves both bridge bases: nothing reaches the coupling afterwards.
        void detach();

        // Made by the audio statics' steps after the start-up.
        static CStaticInstance<CSyncObject> WriteSync;

    private:
        // The notice that onEvent defers, through the host-bridge interface
        // that a sync delivers to (index and value unused): the parameter's
        // current text into the item, under WriteSync.
        void setAutomationValue(int index, double value) override;

        CDataBridge dataBridge;
        CAudioParam* param = nullptr;
        CApplicationData* dataStore = nullptr;
        CString key;
        CString defaultText;
    };

    // Follows one window-size parameter; any change recomputes the size.
    class CWinSizeParamListener : public COwnedBridge<CAudioWrapper> {
    public:
        ~CWinSizeParamListener() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* event) override;
    };

    // Follows the master registry: a program switch, rename or bank load
    // that the wrapper did not cause refreshes the host's program display.
    class CProgramChangeBridge : public COwnedBridge<CAudioWrapper> {
    public:
        explicit CProgramChangeBridge(CAudioWrapper* wrapper) { owner = wrapper; }
        ~CProgramChangeBridge() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* event) override;
    };

    // The host-state block: an optional header of four zero int32, then the
    // master registry's current program ("aprs", isPreset) or program bank
    // ("abnk") in a compressed chunk.
    [[nodiscard]] unsigned long storePresetData(CBuffer<unsigned char>& buffer, bool isPreset, int withHeader);
    // Reads a block made by storePresetData and applies it to the master
    // registry. Outside input: the whole block is read and checked first,
    // so a damaged or foreign block fails and changes nothing.
    [[nodiscard]] unsigned long loadPresetData(const void* data, int size, bool isPreset, bool hasHeader);

    // Recomputes the editor size from the two window-size parameters and
    // offers a new size to the host; false without window resizing or
    // without both parameters defined, else whether the size stands.
    bool updateWindowSize();
    // Asks the host to resize the editor; this version declines.
    virtual bool setHostWindowSize(int width, int height);
    // The editor size in pixels, scaled by the user-interface scale.
    int getWindowWidth() const { return windowWidth; }
    int getWindowHeight() const { return windowHeight; }

protected:
    // The host binding's side of the instance.
    //
    // A project string attribute ("shared::project"); empty, and the missing
    // attribute logged, when the project lacks it.
    CString readProjectString(const char* name) const;
    // The most frames the host hands over in one render call.
    void setMaxFramesPerSlice(int frames);
    // The input buses: the main bus and the sidechain (no channels when
    // inactive), whose channels follow the main bus's at the main input.
    void setInputFormats(const CBusFormat& main, const CBusFormat& sidechain);
    // The output bus; the output module writes in its format.
    void setOutputFormat(const CBusFormat& output);
    // The formats last set, the channel counts under the environment's spin
    // lock.
    CBusFormat readInputFormat() const;
    CBusFormat readSidechainFormat() const;
    CBusFormat readOutputFormat() const;
    // Restarts processing when the channel configuration changed since the
    // last start, or when the graph is damaged, so that the next run feeds
    // the new input configuration through a sound graph.
    void applyChannelConfig();
    // A shortage of memory (an exhausted heap part way through a change of
    // the graph, or a block the context refused a module) can leave the
    // processes half changed or without their blocks. The caller that meets
    // one marks the graph damaged; the next start then makes the processes
    // again from their definitions, as init made them, and a damaged graph
    // never runs: a start whose rebuild runs short leaves it damaged. Render
    // thread, or a call that holds the render guard.
    void markGraphDamaged() { isGraphDamaged = true; }
    bool getIsGraphDamaged() const { return isGraphDamaged; }
    // Opens a render call: keeps the host's sidechain buffers for it, notes
    // the latency, and brings the editors' visualization attachments and
    // the queued parameter changes to the graph.
    void beginRender(void** hostSidechainBuffers);
    // Closes a render call of frames samples: advances the running time,
    // marks a latency change made during the call and forgets the sidechain
    // buffers; true when a latency notice is due (the answer clears it).
    bool endRender(int frames);

    // Steps of the start-up: the editor size from the project, window
    // resizing turned on with the window-size parameters and their
    // listeners, the four settings couplings, and the program-change bridge
    // (once the registries are enabled).
    void readWindowSize();
    void attachWindowSizeListeners();
    void attachGlobalParams();
    void attachProgramChangeBridge();
    // The first steps of the teardown: no bridge of the wrapper hears
    // anything afterwards. The couplings leave too: the stores outlive the
    // instance, and another instance's write must not reach a coupling
    // whose parameter goes with the instance tree.
    void detachSettingsBridges();

private:
    // The one-value write of the audio side: element 0 of group 0,
    // replacing, with that source and distribution, and only for a defined
    // floating-point parameter; nested in outerSync when one is given.
    static void writeParamValue(CAudioParam* param, double value, const void* source, CAudioParamSync* outerSync,
                                const CAudioParamDist& dist);

    [[nodiscard]] unsigned long acquirePluginCode();
    [[nodiscard]] unsigned long parseVersion();
    // Steps of init: the ten typed lookups, the host-state parameters, the
    // two processes, the host parameters' numbers and the global settings.
    [[nodiscard]] unsigned long findInstanceParts();
    void bindHostStateParams();
    // The processes start at time (seconds of the running time).
    [[nodiscard]] unsigned long createProcesses(double time);
    // The host indices 0.. of the host-visible parameters, each entering
    // hostIndexMap; a later entry for the same element wins.
    void numberHostParams();
    void readGlobalSettings();
    // startProcessing's rebuild of the input configuration.
    void rebuildInputConfig();
    // startProcessing's rebuild of a damaged graph; false when it ran short.
    bool rebuildProcesses();
    // Deletes the two processes (the destructor's and the rebuild's step).
    void dropProcesses();
    // The steps of a start and a finish on the graph: the priming run of one
    // sample per input channel, and the clearing of the processes and of the
    // editors' attachments.
    void primeGraph();
    void clearGraph();
    // The editors' visualization attachments and the parameter changes
    // queued since the last run, brought to the graph before it runs.
    void distributeChanges();

    // Fields in the order of the wrapper's description.
    std::atomic<bool> isReady{false};
    CObject* rootObject = nullptr;
    cptr<CObject*> projectObject;
    cptr<CObject*> pluginObject;
    CAudioExtParamList* extParamList = nullptr;
    CAudioParamRegistry* paramRegistry = nullptr;
    uint32_t pluginCode = 0;
    // Fixed by init and read without a lock by the editor link.
    int32_t intChannelCount = 0;
    int32_t groupCount = 0;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t versionRevision = 0;
    bool force2Ch = false;
    // A latency notice is due to the host; set by the render thread, cleared
    // by the render's notice or the host's read.
    std::atomic<bool> isLatencyChangePending{true};
    bool isSidechain = false;
    CDCDAWContext* dcdawContext = nullptr;
    CAudioProcessPort* mainInputPort = nullptr;
    CAudioConfig* mainInputConfig = nullptr;
    int32_t inputChannelCount = 1;
    int32_t outputChannelCount = 1;
    bool isChannelConfigChanged = true;
    bool isGraphDamaged = false;
    void** sidechainBuffers = nullptr;
    int32_t sidechainChannelCount = 0;
    CStructArray<CString> hostChannelLabels;
    mutable CSyncObject channelLabelRegion;
    CAudioEnv* audioEnv = nullptr;
    CAudioInterfaceBase* interfaceBase = nullptr;
    CDCDAWContextObject* dcdawContextObject = nullptr;
    CAudioProcessEnv processEnv;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CString appName;
    CString appVendor;
    CAudioProcessDefBase* mainProcessDef = nullptr;
    CString mainProcessName;
    CPtrKeeper<CAudioProcessBase*> mainProcess;
    CAudioProcessDefBase* outputProcessDef = nullptr;
    CString outputProcessName;
    CPtrKeeper<CAudioProcessBase*> outputProcess;
    CModOutput* outputModule = nullptr;
    CAudioCCTable* ccTable = nullptr;
    CMap<CAudioParam*, CMap<int, int>> hostIndexMap;
    bool isInput64Bit = false;
    bool isInputInterleaved = false;
    bool isOutput64Bit = false;
    bool isOutputInterleaved = false;
    bool isSidechain64Bit = false;
    bool isSidechainInterleaved = false;
    // The host read the latency since the last change.
    std::atomic<bool> isLatencyRead{false};
    int32_t oversamplingLevel = 0;
    int32_t hostOversamplingMode = 0;
    double hostBPM = 0.0;
    bool isHostRecording = false;
    bool useHostBPM = false;
    bool useHostRecording = false;
    bool isHostOffline = false;
    CAudioParam* hostOversamplingModeParam = nullptr;
    CAudioParam* hostOfflineParam = nullptr;
    CAudioParam* hostBPMParam = nullptr;
    CAudioParam* hostRecParam = nullptr;
    CAudioParam* bypassParam = nullptr;
    CArray<CPtrKeeper<CWorker*>> workers;
    // Host state, settings couplings, window size and program change.
    CAudioParam* winSizeWidthParam = nullptr;
    CAudioParam* winSizeHeightParam = nullptr;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    bool useWindowResizing = false;
    CPtrKeeper<CWinSizeParamListener*> winSizeWidthListener;
    CPtrKeeper<CWinSizeParamListener*> winSizeHeightListener;
    CStructArray<CGlobalParam, 8 * sizeof(void*)> globalParams;
    CProgramChangeBridge programChangeBridge{this};
    // The latency at the start of the render call in progress (render
    // thread only).
    int32_t renderStartLatency = 0;
};

template <typename F>
void CAudioWrapper::drainOutput(F&& onStep)
{
    CAudioProcessBase* out = outputProcess.get();
    while (out->acquireInputDataFull()) {
        onStep(*out);
        out->advanceTime();
        if (out->closeInputDataFull())
            break;
    }
}

} // namespace tul
