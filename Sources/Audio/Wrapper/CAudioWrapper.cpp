/*
 * Holds one plug-in instance's object tree and audio graph and stands between them and the host
 * binding. init builds the tree, finds its parts and joins the main process to the output process;
 * postInit then runs one start and finish before the instance is marked ready. Around a render,
 * beginRender hands out waiting parameter changes and endRender advances the running time and
 * reports a latency change. The channel counts, the sample rate and the processing flag are
 * changed under the environment's spin lock. A graph marked as damaged is made again at the next
 * start.
 */
#include "Audio/Wrapper/CAudioWrapper.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceBaseConnector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Wrapper/CAudioWrapperWorker.h"
#include "Audio/Wrapper/CDCDAWContextObject.h"
#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Graph/CAudioProcessPort.h"
#include "Audio/Modules/CModOutput.h"
#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"

#include <cmath>

namespace tul {

namespace {

constexpr char NoApp[] = "@tulstr_CAudioWrapper_init_NoApp No application object created.";
constexpr char PluginNameEmpty[] = "@tulstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.";
constexpr char VendorNameEmpty[] = "@tulstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.";
constexpr char InvalidIntChannelCount[] =
    "@tulstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' attribute value.";
constexpr char InvalidGroupCount[] =
    "@tulstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.";
constexpr char PluginCodeError[] =
    "@tulstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string '%1'.";
constexpr char InvalidVersion[] =
    "@tulstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.";
constexpr char InvalidOutProcessType[] =
    "@tulstr_CAudioWrapper_init_InvalidOutProcessType Output process object 'shared::audio.modOutput' is not of "
    "required 'CModOutput' type.";
constexpr char MissingPart[] = "@tulstr_CAudioWrapper_bindInstance_MissingPart Instance part '%1' not found.";
constexpr char LabelImportName[] = "Channel label import";

// The channel counts of the internal configuration and of the group table.
constexpr int MaxIntChannelCount = 32;
constexpr int MaxGroupCount = 8;
// Sample rates that bound the oversampling steps of an offline render.
constexpr double SingleRateLimit = 72000.0;
constexpr double DoubleRateLimit = 144000.0;
// The highest oversampling mode.
constexpr int MaxOversamplingMode = 3;

// A null plugin, a missing child and a child of another type all give the same error. The output
// is set to null on failure, so bindInstance passes locals and copies them only after every lookup
// has succeeded.
template <class T>
unsigned long findPart(CObject* plugin, const char* name, T*& part)
{
    part = plugin ? dynamic_cast<T*>(plugin->getNamedChild(CString(name))) : nullptr;
    if (!part)
        return TUL_NEW_ERROR(plugin ? plugin->getFullName() : CString::EmptyString, MissingPart, CString(name));
    return 0;
}

// A typed lookup of init into a plain pointer field.
template <class T>
unsigned long lookUp(CObject* from, const char* path, T*& field)
{
    // The field is written only on success; a failed lookup leaves it as it was.
    cptr<T*> found;
    if (const unsigned long error = from->findObjectChecked(found, CString(path)))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    field = found.get();
    return 0;
}

} // namespace

// Writes element 0 of group 0 of a float parameter. A null parameter, storage that is not
// initialised and any other data type are passed over silently, so callers need not test whether
// an optional parameter was found.
void CAudioWrapper::writeParamValue(CAudioParam* param, double value, const void* source, CAudioParamSync* outerSync,
                                    const CAudioParamDist& dist)
{
    if (!param)
        return;
    // The region is taken before the storage is inspected, so that the checks still hold when
    // setElement runs.
    CAudioParamSync sync(outerSync, param->getSyncObject());
    const CAudioParamStorage& storage = param->getStorage();
    if (!storage.isInitialised() || storage.getInfo().dataType != AudioParamDataType::Float)
        return;
    param->setElement(0, 0, value, true, source, &sync, dist);
}

CAudioWrapper::CAudioWrapper()
{
    // A constructor cannot return an error code, so a console failure is only reported and
    // construction goes on.
    unsigned long error = openConsole();
    if (error)
        CSystem::echoErrorCodeInfo(error);
}

CAudioWrapper::~CAudioWrapper()
{
    detachSettingsBridges();
    // Worker threads end before the processes go, so that none is left running on a process being
    // released. The context is touched only when there are workers, since an init that failed
    // early may not have found it.
    if (workers.getCount() > 0) {
        dcdawContext->waitForCompletion();
        for (int i = 0; i < workers.getCount(); ++i)
            workers[i]->finishThread();
    }
    // The processes go before the root object, because the tree holds the environment, the
    // collectors and the context they were given.
    dropProcesses();
    if (rootObject)
        rootObject->release();
    rootObject = nullptr;
    closeConsole();
}

// The steps build on each other: project attributes, then the instance's parts, the process
// environment, the processes, and last the ports and host numbering. The first failure is returned
// at once, and what exists by then is left for the destructor.
unsigned long CAudioWrapper::init()
{
    if (!Application)
        return TUL_NEW_ERROR(CString::EmptyString, NoApp);
    if (const unsigned long error = Application->initRootObject(rootObject, CString::EmptyString))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    CObject* plugin = nullptr;
    if (const unsigned long error =
            rootObject->createChild(plugin, CString("plugin"), CString("plugin"), false, nullptr, nullptr))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = rootObject->findObjectChecked(pluginObject, CString("plugin")))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    isSidechain = pluginObject->getBoolAttribute(CString("sidechain"), false);
    if (const unsigned long error = rootObject->findObjectChecked(projectObject, CString("shared::project")))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    appName = projectObject->getStringAttribute(CString("app-name"), CString::EmptyString);
    appVendor = projectObject->getStringAttribute(CString("app-vendor"), CString::EmptyString);
    if (appName.isEmpty())
        return TUL_NEW_ERROR(CString::EmptyString, PluginNameEmpty);
    if (appVendor.isEmpty())
        return TUL_NEW_ERROR(CString::EmptyString, VendorNameEmpty);
    // A missing attribute reads as 0 and so fails the range check just as an invalid one does.
    intChannelCount = projectObject->getIntAttribute(CString("plugin-intchannel-count"), 0);
    if (intChannelCount < 1 || intChannelCount > MaxIntChannelCount)
        return TUL_NEW_ERROR(CString::EmptyString, InvalidIntChannelCount);
    groupCount = projectObject->getIntAttribute(CString("plugin-group-count"), 0);
    if (groupCount < 1 || groupCount > MaxGroupCount)
        return TUL_NEW_ERROR(CString::EmptyString, InvalidGroupCount);
    if (const unsigned long error = acquirePluginCode())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = parseVersion())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = findInstanceParts())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The environment must be filled before createProcesses, which passes its address to both
    // processes.
    processEnv.audioEnv = audioEnv;
    processEnv.dcdawContext = dcdawContext = dcdawContextObject->getContext();
    processEnv.collector = paramCollector;
    processEnv.vizCollector = vizCollector;
    bindHostStateParams();
    if (const unsigned long error = createProcesses(0.0))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    readWindowSize();
    if (projectObject->getBoolAttribute(CString("use-window-resizing"), false))
        attachWindowSizeListeners();
    attachGlobalParams();
    // Input port 0 of the main process takes the host's channels, and its output goes to the
    // output process. rebuildProcesses repeats these two calls and has to stay in step with them.
    mainInputPort = mainProcess->connectInputPort(0, 0, 0.0);
    mainProcess->attachProcessToOutput(outputProcess.get(), 0, 0);
    numberHostParams();
    {
        CSpinLockKeeper keeper(audioEnv->spinLock);
        // The starting point is mono in and out without a sidechain. The flag is raised by hand so
        // that the first primeGraph builds the input configuration.
        inputChannelCount = 1;
        outputChannelCount = 1;
        sidechainChannelCount = 0;
        isChannelConfigChanged = true;
    }
    readGlobalSettings();
    return 0;
}

unsigned long CAudioWrapper::acquirePluginCode()
{
    const CString code = projectObject->getStringAttribute(CString("plugin-code"), CString::EmptyString);
    if (code.getLength() != 4)
        return TUL_NEW_ERROR(CString::EmptyString, PluginCodeError, code);
    pluginCode = 0;
    // The first character ends up in the highest byte, so "ABCD" gives 0x41424344. The mask keeps
    // only 8 bits of each character, so that one cannot spill into the bytes of those before it.
    for (int i = 0; i < 4; ++i)
        pluginCode = (pluginCode << 8) + (uint32_t(code.getCharAt(i)) & 0xFFu);
    return 0;
}

unsigned long CAudioWrapper::parseVersion()
{
    const CString text = projectObject->getStringAttribute(CString("app-version"), CString::EmptyString);
    CStructArray<CString, 32> pieces;
    text.split(pieces, '.', true);
    if (pieces.getCount() != 2 && pieces.getCount() != 3)
        return TUL_NEW_ERROR(CString::EmptyString, InvalidVersion, text);
    // The fallback of -1 makes text that is not a number fail the same check as a negative one.
    // "1.2" gives 1, 2 and revision 0, while "1.x" is refused.
    versionMajor = pieces[0].getInt(-1);
    versionMinor = pieces[1].getInt(-1);
    versionRevision = pieces.getCount() == 3 ? pieces[2].getInt(-1) : 0;
    if (versionMajor < 0 || versionMinor < 0 || versionRevision < 0)
        return TUL_NEW_ERROR(CString::EmptyString, InvalidVersion, text);
    return 0;
}

unsigned long CAudioWrapper::findInstanceParts()
{
    CObject* root = rootObject;
    // Each lookup runs only if the ones before it succeeded, so error holds the first failure and
    // the later fields stay untouched. The two process definitions come from the shared tree, not
    // from this instance's own plugin object.
    unsigned long error = lookUp(root, "plugin.dcdaw-context", dcdawContextObject);
    if (!error)
        error = lookUp(root, "plugin.audio-env", audioEnv);
    if (!error)
        error = lookUp(root, "plugin.param-collector", paramCollector);
    if (!error)
        error = lookUp(root, "plugin.viz-collector", vizCollector);
    if (!error)
        error = lookUp(root, "plugin.interface-base", interfaceBase);
    if (!error)
        error = lookUp(root, "plugin.ext-param-list", extParamList);
    if (!error)
        error = lookUp(root, "plugin.cctable", ccTable);
    if (!error)
        error = lookUp(root, "plugin.param-registry", paramRegistry);
    if (!error)
        error = lookUp(root, "shared::audio.modMain", mainProcessDef);
    if (!error)
        error = lookUp(root, "shared::audio.modOutput", outputProcessDef);
    return error;
}

void CAudioWrapper::bindHostStateParams()
{
    hostOversamplingModeParam = paramCollector->getParam(CString("plugin.modMain.host-oversampling-mode"));
    hostOfflineParam = paramCollector->getParam(CString("plugin.modMain.host-offline"));
    bypassParam = paramCollector->getParam(CString("plugin.modMain.modBypass.enable"));
    useHostBPM = projectObject->getBoolAttribute(CString("use-host-bpm"), false);
    // The optional parameters are looked up only when the project asks for them; otherwise
    // updateHostBPM and updateIsHostRecording return at once and never use the pointers.
    if (useHostBPM) {
        // No real tempo equals -1, so the first one the host reports differs and is written.
        hostBPM = -1.0;
        hostBPMParam = paramCollector->getParam(CString("plugin.modMain.host-bpm"));
    }
    useHostRecording = projectObject->getBoolAttribute(CString("use-host-recording"), false);
    if (useHostRecording) {
        isHostRecording = false;
        hostRecParam = paramCollector->getParam(CString("plugin.modMain.host-rec"));
    }
}

// Makes the main process first and the output process second, both stamped with the given time. A
// failure can leave only one of them in place, which is why dropProcesses tests each pointer.
unsigned long CAudioWrapper::createProcesses(double time)
{
    mainProcessName = CString("plugin.modMain");
    if (const unsigned long error = mainProcessDef->createProcess(mainProcess, &mainProcessName, &processEnv, time, 0,
                                                                  0, false, false, false))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    outputProcessName = CString("plugin.modOutput");
    if (const unsigned long error = outputProcessDef->createProcess(outputProcess, &outputProcessName, &processEnv,
                                                                    time, 0, 0, false, false, false))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The kind of process depends on the definition found in the tree, so it is checked here;
    // setOutputFormat needs the fields of CModOutput.
    outputModule = dynamic_cast<CModOutput*>(outputProcess.get());
    if (!outputModule)
        return TUL_NEW_ERROR(CString::EmptyString, InvalidOutProcessType);
    return 0;
}

// Gives each external parameter its list position as its host index and records the way back from
// parameter, element and group to that index. An entry without a parameter gets an index but no
// way back.
void CAudioWrapper::numberHostParams()
{
    for (int i = 0; i < extParamList->getCount(); ++i) {
        CAudioExtParam* ext = extParamList->getParam(i);
        ext->hostBridge = this;
        ext->hostIndex = i;
        if (CAudioParam* param = ext->getParam())
            hostIndexMap.insertNode(param)->value.insertNode((ext->getElementIndex() << 8) | ext->getGroup())->value =
                i;
    }
}

void CAudioWrapper::readGlobalSettings()
{
    // These defaults stand when there is no global data, and a level that does not parse also
    // becomes 1. The level is not limited here; updateHostOversamplingMode does that.
    oversamplingLevel = 1;
    force2Ch = false;
    if (!GlobalData)
        return;
    bool ok = false;
    const int level = GlobalData->getString(CString("oversampling-level"), CString("1")).getInt(0, &ok);
    oversamplingLevel = ok ? level : 1;
    const CString force = GlobalData->getString(CString("force-2ch"), CString("0"));
    force2Ch = force == CString("1") || force == CString("true");
}

void CAudioWrapper::postInit()
{
    interfaceBase->setWrapper(this);
    attachProgramChangeBridge();
    paramCollector->enableRegistries();
    // One start and finish runs a single frame of silence through the graph and clears it again,
    // so the input configuration is already built when the instance is marked ready.
    startProcessing();
    finishProcessing();
    // Stored last and with release order, so a thread that reads true with acquire order also sees
    // the work above.
    isReady.store(true, std::memory_order_release);
}

CAudioInterfaceBaseConnector* CAudioWrapper::getBaseConnector() const
{
    return interfaceBase ? interfaceBase->getConnector() : nullptr;
}

// Points the wrapper at the parts of the given plugin object. The parts are gathered in locals
// first, so a failure leaves all the fields as they were.
unsigned long CAudioWrapper::bindInstance(CObject* plugin)
{
    CAudioEnv* foundEnv = nullptr;
    CAudioParamCollector* foundCollector = nullptr;
    CAudioVizCollector* foundViz = nullptr;
    CAudioInterfaceBase* foundBase = nullptr;
    CAudioExtParamList* foundList = nullptr;
    unsigned long error = findPart(plugin, "audio-env", foundEnv);
    if (!error)
        error = findPart(plugin, "param-collector", foundCollector);
    if (!error)
        error = findPart(plugin, "viz-collector", foundViz);
    if (!error)
        error = findPart(plugin, "interface-base", foundBase);
    if (!error)
        error = findPart(plugin, "ext-param-list", foundList);
    if (error)
        return error;
    audioEnv = foundEnv;
    paramCollector = foundCollector;
    vizCollector = foundViz;
    interfaceBase = foundBase;
    extParamList = foundList;
    // Reads extParamList, so it has to follow the assignment above.
    numberHostParams();
    // The registry is optional here: when it is missing the field becomes null and the call still
    // succeeds.
    paramRegistry = dynamic_cast<CAudioParamRegistry*>(plugin->getNamedChild(CString("param-registry")));
    interfaceBase->setWrapper(this);
    return 0;
}

// Processing control.

void CAudioWrapper::startProcessing()
{
    {
        // The flag is tested and set under one lock, so only one of two simultaneous callers goes
        // on. The lock is let go before the longer work on the graph.
        CSpinLockKeeper keeper(audioEnv->spinLock);
        if (audioEnv->isProcessing)
            return;
        audioEnv->isProcessing = true;
    }
    // A damaged graph is made again and, as after init, primed and cleared
    // once, so that it then starts as any graph does.
    if (isGraphDamaged) {
        // A failed rebuild has already been reported and leaves the graph marked as damaged, so
        // applyChannelConfig tries again on its next call.
        if (!rebuildProcesses())
            return;
        primeGraph();
        clearGraph();
    }
    primeGraph();
}

// Runs the graph over one frame of silence on each input channel and discards the result.
void CAudioWrapper::primeGraph()
{
    // The configuration comes first because feedInput takes its rings from it, and the parameter
    // changes are handed out before the processes run.
    if (isChannelConfigChanged)
        rebuildInputConfig();
    distributeChanges();
    // A channel without a block is not primed; the context counts the
    // refusal, which its caller reads as a shortage.
    for (int i = 0; i < inputChannelCount; ++i) {
        const CDCDAWHandle block = dcdawContext->acquireBlock(int(sizeof(double)));
        if (double* sample = reinterpret_cast<double*>(dcdawContext->getBlockData(block))) {
            *sample = 0.0;
            feedInput(i, block, 1);
        }
    }
    runMainProcess();
    drainOutput([](CAudioProcessBase&) {});
    // The primed frame counts towards the running time; at 48000 Hz it adds about 0.02 ms.
    advanceRunningTime(1);
}

void CAudioWrapper::rebuildInputConfig()
{
    double rate = 0.0;
    int channels = 0;
    {
        // The rate and the channel count are copied together, and the flag is lowered before the
        // rebuild rather than after it. A change that arrives during the rebuild raises the flag
        // again and is not lost.
        CSpinLockKeeper keeper(audioEnv->spinLock);
        isChannelConfigChanged = false;
        rate = audioEnv->sampleRate;
        channels = inputChannelCount;
    }
    interfaceBase->updateIOChannelCounts(-1);
    mainInputConfig = mainInputPort->initConfig(rate);
    // The count includes the sidechain: 2 main channels and 1 sidechain channel give channels 0 to
    // 2, all in group 0.
    for (int i = 0; i < channels; ++i) {
        CAudioChannelDesc desc;
        desc.channel = i;
        desc.group = 0;
        desc.latency = 0;
        mainInputConfig->addChannel(desc);
    }
}

void CAudioWrapper::finishProcessing()
{
    {
        // Without a matching start this returns early, so a second call in a row does nothing.
        CSpinLockKeeper keeper(audioEnv->spinLock);
        if (!audioEnv->isProcessing)
            return;
        audioEnv->isProcessing = false;
    }
    clearGraph();
}

void CAudioWrapper::clearGraph()
{
    // A damaged graph is not walked: its processes go with the rebuild.
    if (!isGraphDamaged) {
        mainProcess->clear();
        outputProcess->clear();
    }
    // These two are not part of the graph, so they are cleared even when it is damaged.
    vizCollector->clear();
    interfaceBase->clearClient();
}

void CAudioWrapper::dropProcesses()
{
    // The processes drop their routes to each other before either goes.
    if (mainProcess.get())
        mainProcess->disconnect();
    if (outputProcess.get())
        outputProcess->disconnect();
    mainProcess.set(nullptr);
    outputProcess.set(nullptr);
}

// As init made them, after the damaged ones have gone as the destructor lets
// them go. The input configuration is rebuilt by the start that follows.
bool CAudioWrapper::rebuildProcesses()
{
    dropProcesses();
    // These pointers lead into the processes just dropped. If the rebuild fails they stay null,
    // which setOutputFormat and feedInput test for.
    outputModule = nullptr;
    mainInputPort = nullptr;
    mainInputConfig = nullptr;
    // At the running time: the parameter changes to come are stamped with it.
    if (unsigned long error = createProcesses(readRunningTime(*audioEnv))) {
        CSystem::echoErrorCodeInfo(error);
        return false;
    }
    mainInputPort = mainProcess->connectInputPort(0, 0, 0.0);
    mainProcess->attachProcessToOutput(outputProcess.get(), 0, 0);
    // The new output module does not know the host's format yet, so the one the wrapper remembers
    // is applied again. The channel counts stay the same.
    setOutputFormat(readOutputFormat());
    {
        CSpinLockKeeper keeper(audioEnv->spinLock);
        // The new input port has no configuration, so the flag is raised although no count has
        // changed; primeGraph then builds one.
        isChannelConfigChanged = true;
    }
    // Cleared only here, once everything has succeeded, so that an early return leaves the graph
    // marked for another attempt.
    isGraphDamaged = false;
    return true;
}

// Takes the block over from the caller in every case. A successful push leaves it with the ring;
// without a ring, or when the push is refused, it goes back to the context here. The caller must
// not release it again.
void CAudioWrapper::feedInput(int channel, CDCDAWHandle block, int frames)
{
    CChannelRing* ring = mainInputConfig ? mainInputConfig->ringFor(channel) : nullptr;
    if (!ring || !ring->push(*dcdawContext, block, frames))
        dcdawContext->releaseBlock(block);
}

void CAudioWrapper::runMainProcess() { mainProcess->process(); }

// Adds the frames as seconds: 480 frames at 48000 Hz add 0.01. The load and the store are separate
// steps, not one atomic addition, so only one thread at a time may advance the time.
void CAudioWrapper::advanceRunningTime(int frames)
{
    // Editors' requests read the time on other threads without a lock.
    std::atomic_ref<double>(audioEnv->runningTime)
        .store(readRunningTime(*audioEnv) + frames / audioEnv->sampleRate, std::memory_order_relaxed);
}

void CAudioWrapper::distributeChanges()
{
    vizCollector->updateAttachments();
    paramCollector->distributeEvents(readRunningTime(*audioEnv));
}

// The host binding's side.

CString CAudioWrapper::readProjectString(const char* name) const
{
    return projectObject->getStringAttribute(CString(name));
}

void CAudioWrapper::setMaxFramesPerSlice(int frames) { audioEnv->maxFramesPerSlice = frames; }

void CAudioWrapper::setInputFormats(const CBusFormat& main, const CBusFormat& sidechain)
{
    isInput64Bit = main.is64Bit;
    isInputInterleaved = main.isInterleaved;
    isSidechain64Bit = sidechain.is64Bit;
    isSidechainInterleaved = sidechain.isInterleaved;
    // The input count covers both buses: 2 main channels and 1 sidechain channel are stored as 3
    // inputs, 1 of them sidechain. readInputFormat subtracts the sidechain again.
    setChannelCounts(main.channelCount + sidechain.channelCount, readOutputChannelCount(), sidechain.channelCount);
}

void CAudioWrapper::setOutputFormat(const CBusFormat& output)
{
    // The format is kept in the wrapper as well as in the output module, because rebuildProcesses
    // restores it from here.
    isOutput64Bit = output.is64Bit;
    isOutputInterleaved = output.isInterleaved;
    setChannelCounts(readInputChannelCount(), output.channelCount, readSidechainChannelCount());
    // A graph whose rebuild ran short has no output module until the next.
    if (!outputModule)
        return;
    outputModule->is64BitOutput = output.is64Bit;
    outputModule->isInterleavedOutput = output.isInterleaved;
    outputModule->hostChannelCount = output.channelCount;
}

CAudioWrapper::CBusFormat CAudioWrapper::readInputFormat() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return {inputChannelCount - sidechainChannelCount, isInput64Bit, isInputInterleaved};
}

CAudioWrapper::CBusFormat CAudioWrapper::readSidechainFormat() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return {sidechainChannelCount, isSidechain64Bit, isSidechainInterleaved};
}

CAudioWrapper::CBusFormat CAudioWrapper::readOutputFormat() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return {outputChannelCount, isOutput64Bit, isOutputInterleaved};
}

// Restarts processing when a channel or rate change is waiting or the graph is damaged. The finish
// clears the flag that would make the start return early. After a restart the processing flag is
// set even if it was not before the call.
void CAudioWrapper::applyChannelConfig()
{
    if (!getIsChannelConfigChanged() && !isGraphDamaged)
        return;
    finishProcessing();
    startProcessing();
}

void CAudioWrapper::beginRender(void** hostSidechainBuffers)
{
    // The host's buffers are held only until endRender, which drops the pointer.
    sidechainBuffers = hostSidechainBuffers;
    // endRender compares the latency with this value to notice a change made during the render.
    renderStartLatency = readLatencySamples();
    distributeChanges();
}

bool CAudioWrapper::endRender(int frames)
{
    // The time moves on only after the render, so the changes handed out by beginRender are
    // measured against the time of its first frame.
    advanceRunningTime(frames);
    if (readLatencySamples() != renderStartLatency)
        setLatencyChange();
    sidechainBuffers = nullptr;
    // This also reports a change that setLatencyChange noted outside a render, and it lowers the
    // pending flag, so one change is not reported twice.
    return takeLatencyChange();
}

void CAudioWrapper::updateSampleRate(double rate)
{
    {
        CSpinLockKeeper keeper(audioEnv->spinLock);
        if (rate == audioEnv->sampleRate)
            return;
        audioEnv->sampleRate = rate;
        // The input configuration was made for the old rate, so it has to be built again even
        // though the channel counts are the same.
        isChannelConfigChanged = true;
    }
    // The interface is told after the spin lock is released, and only when the rate really
    // changed.
    interfaceBase->updateSampleRate(-1);
}

// Keeps the last offline state and mode, so each parameter is written only when its value changes.
void CAudioWrapper::updateHostOversamplingMode(bool isOffline)
{
    const CAudioParamDist direct{nullptr, nullptr, true, readRunningTime(*audioEnv)};
    if (isOffline != isHostOffline) {
        isHostOffline = isOffline;
        writeParamValue(hostOfflineParam, isOffline ? 1.0 : 0.0, hostOfflineParam, nullptr, direct);
    }
    const double rate = readSampleRate();
    // Levels above the highest mode plus one give the modes that level
    // gives (the double-rate step goes down by one), so clamping there
    // changes no mode and keeps the single-rate step up from overflowing. A
    // negative level passes through unchanged.
    const int level = std::min(oversamplingLevel, MaxOversamplingMode + 1);
    int mode = 0;
    if (isOffline) {
        // With level 2, an offline render gets mode 3 at 48000 Hz, mode 2 at 96000 Hz and mode 1
        // at 192000 Hz; outside offline rendering the mode is 0. The negated comparison also sends
        // a rate that is not a number into this first case.
        if (!(rate >= SingleRateLimit))
            mode = std::min(level + 1, MaxOversamplingMode);
        else if (rate < DoubleRateLimit)
            mode = std::min(level, MaxOversamplingMode);
        else
            mode = level > 1 ? std::min(level - 1, MaxOversamplingMode) : 0;
    }
    if (mode != hostOversamplingMode) {
        hostOversamplingMode = mode;
        writeParamValue(hostOversamplingModeParam, mode, hostOversamplingModeParam, nullptr, direct);
    }
}

void CAudioWrapper::updateHostBPM(double bpm)
{
    if (!useHostBPM || bpm == hostBPM)
        return;
    hostBPM = bpm;
    writeParamValue(hostBPMParam, bpm, hostBPMParam, nullptr, {nullptr, nullptr, true, readRunningTime(*audioEnv)});
}

void CAudioWrapper::updateIsHostRecording(bool isRecording)
{
    // The remembered state starts as false, so a first report of false writes nothing.
    if (!useHostRecording || isRecording == isHostRecording)
        return;
    isHostRecording = isRecording;
    const double value = isRecording ? 1.0 : 0.0;
    writeParamValue(hostRecParam, value, hostRecParam, nullptr, {nullptr, nullptr, true, readRunningTime(*audioEnv)});
}

void CAudioWrapper::enableBypass()
{
    // The region is held over the write and the freeze, so other holders never see one without the
    // other. writeParamValue takes the same region again, so it has to be re-entrant.
    CSyncKeeper keeper(bypassParam->getSyncObject());
    writeParamValue(bypassParam, 1.0, bypassParam, nullptr, {nullptr, nullptr, false, 0.0});
    bypassParam->isFrozen = true;
}

void CAudioWrapper::disableBypass()
{
    CSyncKeeper keeper(bypassParam->getSyncObject());
    // Unfrozen before the write, the reverse of enableBypass, so that in both methods the write
    // happens while isFrozen is false.
    bypassParam->isFrozen = false;
    writeParamValue(bypassParam, 0.0, bypassParam, nullptr, {nullptr, nullptr, false, 0.0});
}

// The pending flag is cleared by whichever comes first after a change: the
// render's notice or the host's read; a second read before the next change
// cancels nothing. Each flag is one atomic, so neither thread sees a torn
// or stale-forever value; the pair is not one transaction, as in the
// original flags, so a read racing a change may let one extra notice go.
void CAudioWrapper::setLatencyChange()
{
    // Raised before the read mark is lowered, so that a host read which finds isLatencyRead false
    // also finds the pending flag set and can clear it.
    isLatencyChangePending.store(true, std::memory_order_release);
    isLatencyRead.store(false, std::memory_order_release);
}

void CAudioWrapper::markLatencyChange()
{
    if (isLatencyRead.load(std::memory_order_acquire))
        return;
    isLatencyChangePending.store(false, std::memory_order_release);
    isLatencyRead.store(true, std::memory_order_release);
}

// Every render asks; a plain load first spares the locked exchange when
// nothing is pending, which is nearly always.
bool CAudioWrapper::takeLatencyChange()
{
    // The exchange lets only one of two simultaneous callers see true for the same change.
    return isLatencyChangePending.load(std::memory_order_acquire) &&
           isLatencyChangePending.exchange(false, std::memory_order_acq_rel);
}

void CAudioWrapper::clearViz()
{
    vizCollector->clear();
    interfaceBase->clearClient();
}

// Gestures and automation.

int CAudioWrapper::findHostIndex(CAudioParam* param, int group, int element) const
{
    // The lookup has two levels, first the parameter and then the key that numberHostParams made
    // from element and group. A miss at either level gives -1, and the edit methods then leave the
    // host uninformed.
    const auto* keys = hostIndexMap.findNode(param);
    if (!keys)
        return -1;
    const auto* found = keys->value.findNode((element << 8) | group);
    return found ? found->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, int group, int element)
{
    const int hostIndex = findHostIndex(param, group, element);
    if (hostIndex >= 0)
        performBeginParamEdit(hostIndex);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, int group, int element)
{
    const int hostIndex = findHostIndex(param, group, element);
    if (hostIndex >= 0)
        performEndParamEdit(hostIndex);
}

void CAudioWrapper::handleAutomationEvent(int hostIndex, double automationValue, double timeOffset)
{
    // An index outside the list, or one that arrives before there is a list, is ignored.
    if (!extParamList || hostIndex < 0 || hostIndex >= extParamList->getCount())
        return;
    CAudioExtParam* ext = extParamList->getParam(hostIndex);
    // The offset counts from the running time: 0.005 at a running time of 2 is stamped 2.005.
    if (ext->getParam())
        ext->setAutomationValueAt(automationValue, timeOffset + readRunningTime(*audioEnv), this);
}

CStructArray<CString> CAudioWrapper::readHostChannelLabels() const
{
    // The copy is made under the region, so the caller can go on using it while another thread
    // replaces the labels.
    CSyncKeeper keeper(channelLabelRegion);
    return hostChannelLabels;
}

void CAudioWrapper::setHostChannelLabels(const CStructArray<CString>& labels)
{
    CSyncKeeper keeper(channelLabelRegion);
    hostChannelLabels.clear();
    for (int i = 0; i < labels.getCount(); ++i)
        hostChannelLabels.add(labels[i]);
}

void CAudioWrapper::importChannelLabels()
{
    if (!paramCollector)
        return;
    CAudioParam* param = paramCollector->getParam(CString(InChannelNamesParam));
    // The parameter's region is taken before the label region and held until the change is
    // written, so the comparison below still holds then. Code that needs both regions must take
    // them in this order.
    CAudioParamSync sync(nullptr, param->getSyncObject());
    CAudioParamData items;
    CBuffer<double, 16 * sizeof(double)> ids;
    {
        CSyncKeeper keeper(channelLabelRegion);
        const int count = hostChannelLabels.getCount();
        bool allEqual = true;
        // Only as many elements of group 0 are compared as there are labels. If they all match,
        // the import ends without a change or an undo step.
        for (int i = 0; i < count && allEqual; ++i)
            allEqual = param->getStringElement(0, i) == hostChannelLabels[i];
        if (count == 0 || allEqual)
            return;
        ids.realloc(count);
        // Each label goes into items as a string, and the id it gets there becomes the element's
        // numeric value.
        for (int i = 0; i < count; ++i)
            ids[i] = items.addString(hostChannelLabels[i]);
    }
    const CAudioParamStorageInfo& shape = param->getStorage().getInfo();
    if (shape.elementSize != 1 || shape.dataType != AudioParamDataType::String)
        return;
    CAudioParamChangeData change;
    change.group = 0;
    change.element = 0;
    change.count = ids.getSize();
    change.isReplacing = true;
    change.source = this;
    change.elementSize = shape.elementSize;
    change.dataType = shape.dataType;
    change.revision = shape.revision;
    // The change only points at ids and items, so both locals have to outlive the setElements
    // call.
    change.values = ids.getData();
    change.items = &items;
    // Allocated after the last early return, so none of them can leak it. setElements receives it
    // through the dist, and it then passes to the interface, or is deleted here when there is
    // none.
    auto* record = new CAudioParamUndoData(CString(LabelImportName));
    param->setElements(change, &sync, {record, nullptr, false, 0});
    if (interfaceBase)
        interfaceBase->addUndoData(record, nullptr);
    else
        delete record;
}

int CAudioWrapper::readInputChannelCount() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return inputChannelCount;
}

int CAudioWrapper::readOutputChannelCount() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return outputChannelCount;
}

int CAudioWrapper::readSidechainChannelCount() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return sidechainChannelCount;
}

double CAudioWrapper::readSampleRate() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return audioEnv->sampleRate;
}

bool CAudioWrapper::getIsChannelConfigChanged() const
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    return isChannelConfigChanged;
}

int CAudioWrapper::readLatencySamples() const { return audioEnv->latencySamples.load(); }

void CAudioWrapper::setChannelCounts(int inputs, int outputs, int sidechainInputs)
{
    CSpinLockKeeper keeper(audioEnv->spinLock);
    // The flag is only raised here; rebuildInputConfig lowers it. Counts that change and then
    // change back before a restart therefore still cause a rebuild.
    if (inputs != inputChannelCount || outputs != outputChannelCount || sidechainInputs != sidechainChannelCount)
        isChannelConfigChanged = true;
    // All three counts change under one lock, so readInputFormat cannot subtract a new sidechain
    // count from an old input count.
    inputChannelCount = inputs;
    outputChannelCount = outputs;
    sidechainChannelCount = sidechainInputs;
}

} // namespace tul
