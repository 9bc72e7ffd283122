/*
 * Ties one plug-in instance to its host. bindInstance has to succeed first: it looks up the
 * instance's parts by name, numbers the host parameters and hands the wrapper to the interface
 * base. After that, an edit gesture goes from parameter, group and element through hostIndexMap to
 * a host index, and on to a virtual call that does nothing here. Channel labels take two steps:
 * they are stored under their own region and later imported into a parameter. The channel counts
 * and the sample rate are shared under the environment's spin lock.
 */
#include "Audio/CAudioWrapper.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char MissingPart[] = "@tulstr_CAudioWrapper_bindInstance_MissingPart Instance part '%1' not found.";
constexpr char LabelImportName[] = "Channel label import";

// Looks up one named child and checks its type; a child of the wrong type fails with the same
// error as a missing one. A null plugin fails too, with an empty object name in the error.
template <class T>
unsigned long findPart(CObject* plugin, const char* name, T*& part)
{
    part = plugin ? dynamic_cast<T*>(plugin->getNamedChild(CString(name))) : nullptr;
    if (!part)
        return TUL_NEW_ERROR(plugin ? plugin->getFullName() : CString::EmptyString, MissingPart, CString(name));
    return 0;
}

} // namespace

CAudioWrapper::CAudioWrapper() = default;

CAudioWrapper::~CAudioWrapper() = default;

unsigned long CAudioWrapper::bindInstance(CObject* plugin)
{
    // The parts are gathered in locals and copied to the members only once all five are there, so
    // a failed bind leaves the members as they were.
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
    env = foundEnv;
    paramCollector = foundCollector;
    vizCollector = foundViz;
    interfaceBase = foundBase;
    extParamList = foundList;
    // A host parameter's index is its position in the list; a second entry
    // for the same element wins.
    for (int i = 0; i < extParamList->getCount(); ++i) {
        CAudioExtParam* ext = extParamList->getParam(i);
        ext->hostIndex = i;
        ext->hostBridge = this;
        if (CAudioParam* param = ext->getParam())
            hostIndexMap.insertNode(param)->value.insertNode((ext->getElementIndex() << 8) | ext->getGroup())->value =
                i;
    }
    // Unlike the five parts above, the registry may be missing: the pointer is then null and
    // binding still succeeds.
    paramRegistry = dynamic_cast<CAudioParamRegistry*>(plugin->getNamedChild(CString("param-registry")));
    interfaceBase->setWrapper(this);
    return 0;
}

// Uses the same key as bindInstance: element 2 in group 3 gives 2 * 256 + 3 = 515. Groups must
// stay below 256, or they would run into the element's bits.
int CAudioWrapper::findHostIndex(CAudioParam* param, int group, int element) const
{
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

void CAudioWrapper::performBeginParamEdit(int) {}

void CAudioWrapper::performEndParamEdit(int) {}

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
    // The parameter's region is held from the comparison to the write, so no other holder of it
    // can change the elements in between.
    CAudioParamSync sync(nullptr, param->getSyncObject());
    CAudioParamData items;
    CBuffer<double, 16 * sizeof(double)> ids;
    {
        CSyncKeeper keeper(channelLabelRegion);
        const int count = hostChannelLabels.getCount();
        bool allEqual = true;
        for (int i = 0; i < count && allEqual; ++i)
            allEqual = param->getStringElement(0, i) == hostChannelLabels[i];
        if (count == 0 || allEqual)
            return;
        ids.realloc(count);
        // The strings go into items, and ids gets what addString returns for each. The change
        // below therefore needs both, but no longer needs hostChannelLabels once its region is
        // released.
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
    change.values = ids.getData();
    change.items = &items;
    auto* record = new CAudioParamUndoData(CString(LabelImportName));
    param->setElements(change, &sync, {record, nullptr, false, 0});
    // Without an interface base nothing takes the undo record over, so it is deleted here.
    if (interfaceBase)
        interfaceBase->addUndoData(record, nullptr);
    else
        delete record;
}

// This and the other accessors under the spin lock use env unchecked, so the instance must be
// bound before they are called.
int CAudioWrapper::readInputChannelCount() const
{
    CSpinLockKeeper keeper(env->spinLock);
    return inputChannelCount;
}

int CAudioWrapper::readOutputChannelCount() const
{
    CSpinLockKeeper keeper(env->spinLock);
    return outputChannelCount;
}

int CAudioWrapper::readSidechainChannelCount() const
{
    CSpinLockKeeper keeper(env->spinLock);
    return sidechainChannelCount;
}

double CAudioWrapper::readSampleRate() const
{
    CSpinLockKeeper keeper(env->spinLock);
    return env->sampleRate;
}

void CAudioWrapper::setChannelCounts(int inputs, int outputs, int sidechainInputs)
{
    CSpinLockKeeper keeper(env->spinLock);
    inputChannelCount = inputs;
    outputChannelCount = outputs;
    sidechainChannelCount = sidechainInputs;
}

} // namespace tul
