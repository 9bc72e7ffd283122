/*
 * Keeps the parameters below one name prefix in step with presets: it copies live values into
 * named storage blocks, imports such blocks back, and gives a master registry its factory and
 * program banks. Parameters enter through addParam into a pending list, and the preset operations
 * move them into the map with processParamMap while they hold mapLock. activatePresetData does the
 * importing for programs, factory presets, streams, enumerated stores and the shadow preset, while
 * acquirePresetData does the collecting. Name edits that arrive as parameter events are queued, so
 * the thread that sends them never waits for programsLock.
 */
#include "Audio/Params/CAudioParamRegistry.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/CApplicationData.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CSystem.h"

#include <cmath>

namespace tul {

namespace {

constexpr char HierarchyAttr[] = "hierarchy";
constexpr char DefNamePrefixAttr[] = "def-name-prefix";
constexpr char IsMasterAttr[] = "is-master";
constexpr char IsEnumeratedAttr[] = "is-enumerated";
constexpr char IsElementEnumAttr[] = "is-element-enum";
constexpr char IdAttr[] = "id";
constexpr char CollectorAttr[] = "param-collector";
constexpr char PresetNamingAttr[] = "preset-naming";
constexpr char UndoAttr[] = "param-undo";
constexpr char PresetNameParamAttr[] = "preset-name-param";
constexpr char GroupNamesParamAttr[] = "group-names-param";
constexpr char FileAttr[] = "file";
constexpr char StoreNameAttr[] = "store-name";

constexpr char FactoryBankName[] = "Factory ROM";
constexpr char ProgramBankName[] = "Session Bank";
// Starts with the colon that separates the id from the visible name: with the id "eq" the full
// program name becomes "eq:Default".
constexpr char DefaultPresetName[] = ":Default";

constexpr char MasterResetName[] = "Master reset";
constexpr char RomActivateName[] = "ROM preset activate";
constexpr char NameChangeName[] = "Program name change";
constexpr char ActivateSuffix[] = " activate";

// The parameter whose value the routing preset's "io-params.oversampling"
// item carries when the preset does not store it.
constexpr char OversamplingParam[] = "plugin.modMain.oversampling";
constexpr char OversamplingItem[] = "io-params.oversampling";

constexpr char PresetIndexError[] =
    "@tulstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.";
constexpr char NonMasterBankError[] =
    "@tulstr_CAudioParamRegistry_acquirePreset_NonMasterRegistry Acquiring bank in a non-master registry is an error.";
constexpr char IncompatiblePresetError[] =
    "@tulstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.";
constexpr char IncompatibleBankError[] = "@tulstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.";
constexpr char NonMasterActivateBankError[] =
    "@tulstr_CAudioParamRegistry_activateBank_NonMasterRegistry Activating bank in a non-master registry is an error.";

CString decimal(int value) { return CString(std::to_string(value).c_str()); }

} // namespace

CObject* CAudioParamRegistry::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamRegistry>(handlers);
}

// Repeats the detaching done in releaseBridges, so a registry destroyed without that call does not
// leave its name bridge attached.
CAudioParamRegistry::~CAudioParamRegistry() { nameBridge.setBridgeBase(nullptr, nullptr); }

// Set-up.

unsigned long CAudioParamRegistry::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    // The trailing dot makes addParam match whole name parts: with "plugin.eq" the name
    // "plugin.eq2.gain" is not taken for one of this registry's parameters.
    hierarchy = getStringAttribute(CString(HierarchyAttr)) + ".";
    defNamePrefix = getStringAttribute(CString(DefNamePrefixAttr));
    // An empty prefix gets no dot, so its length stays 0 when acquirePresetData hands that length
    // to exportStorage.
    if (!defNamePrefix.isEmpty())
        defNamePrefix.append(".");
    isMaster = getBoolAttribute(CString(IsMasterAttr), false);
    isEnumerated = getBoolAttribute(CString(IsEnumeratedAttr), false);
    isElementEnum = getBoolAttribute(CString(IsElementEnumAttr), false);
    id = getStringAttribute(CString(IdAttr));
    cptr<CAudioParamCollector*> found;
    // The collector has to be found before the parameter lookups below, which go through it; a
    // failure ends init here.
    if (const unsigned long error = findObjectByAttr(found, CString(CollectorAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    collector = found.get();

    CProgramsKeeper keeper(*this);
    currentProgram = 0;
    // Undo is optional. The cast gives null when the attribute leads to no object or to one of
    // another type, and the code that uses undo tests for that.
    undo = dynamic_cast<CAudioParamUndo*>(findObjectInternal(getStringAttribute(CString(UndoAttr))));
    // This path and the group names path are full parameter names, passed to the collector without
    // the hierarchy prefix, so either parameter may lie outside this registry's own hierarchy.
    const CString& presetNamePath = getStringAttribute(CString(PresetNameParamAttr));
    presetNameParam = presetNamePath.isEmpty() ? nullptr : collector->getParam(presetNamePath);
    const CString& groupNamesPath = getStringAttribute(CString(GroupNamesParamAttr));
    groupNamesParam = groupNamesPath.isEmpty() ? nullptr : collector->getParam(groupNamesPath);
    // A master returns here, so a registry flagged both master and enumerated loads no store.
    if (isMaster)
        return setUpMaster();
    if (isEnumerated)
        if (const unsigned long error = setUpStore())
            return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Builds both banks from the optional file. The order matters: the fixed bank names are set after
// loading and copying, which would otherwise overwrite them, and a default program is added to an
// empty bank before readDefaultPreset writes to program 0. Afterwards there is at least one
// program, with one undo state for each, and the code that indexes by currentProgram relies on
// both.
unsigned long CAudioParamRegistry::setUpMaster()
{
    factoryBank = CAudioPresetBank();
    programBank = CAudioPresetBank();
    const CString& file = getStringAttribute(CString(FileAttr));
    if (!file.isEmpty()) {
        unsigned long error = factoryBank.load(file);
        if (error) {
            isError(error); // an unreadable bank leaves the factory bank empty
            factoryBank.copy(programBank);
        } else {
            programBank.copy(factoryBank);
        }
    }
    factoryBank.name = FactoryBankName;
    programBank.name = ProgramBankName;
    if (programBank.presets.getCount() == 0)
        programBank.presets.add().name = id + DefaultPresetName;
    programUndoStates.setItemCount(programBank.presets.getCount());
    readDefaultPreset();
    return 0;
}

// Replaces program 0 with the default preset kept in the local application data, if there is one.
// The bytes are imported into a temporary first, so an import that fails halfway cannot leave
// program 0 partly overwritten.
void CAudioParamRegistry::readDefaultPreset()
{
    if (!LocalData)
        return;
    CBuffer<unsigned char, 32, int> bytes;
    LocalData->getData(CString(DefPresetItemName), bytes, CAudioPreset::ChunkId, false);
    if (bytes.getSize() == 0)
        return;
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    CAudioPreset stored;
    unsigned long error = stored.importData(reader);
    if (error) {
        isError(error); // a damaged default preset leaves program 0 as loaded
        return;
    }
    programBank.presets[0].copy(stored);
}

// Loads the bank from which updateEnumPresets picks presets by index. A leading slash selects the
// global data: "/rooms" reads "rooms" from GlobalData, while "rooms" is read from LocalData. A
// missing name, store or entry is not an error and leaves storeBank without presets; data that
// cannot be read is an error and makes init fail.
unsigned long CAudioParamRegistry::setUpStore()
{
    const CString& storeName = getStringAttribute(CString(StoreNameAttr));
    if (storeName.isEmpty())
        return 0;
    const bool isGlobal = storeName.getCharAt(0) == '/';
    CApplicationData* store = isGlobal ? static_cast<CApplicationData*>(GlobalData) : LocalData;
    if (!store)
        return 0;
    CBuffer<unsigned char, 32, int> bytes;
    store->getData(isGlobal ? storeName.substr(1, storeName.getLength() - 1) : storeName, bytes,
                   StoreChunkId, false);
    if (bytes.getSize() == 0)
        return 0;
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    int bankCount = 0;
    if (const unsigned long error = reader.readInt32(bankCount))
        return TUL_PASS_ERROR(error, getFullName());
    // The data starts with a bank count, and just the first bank after it is imported, however
    // many are announced.
    if (bankCount < 1)
        return 0;
    storeBank = CAudioPresetBank();
    if (const unsigned long error = storeBank.importData(reader))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CAudioParamRegistry::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    if (presetNameParam) {
        // The owner is set before the bridge is attached, because onEvent drops events while the
        // owner is null.
        nameBridge.owner = this;
        nameBridge.setBridgeBase(&collector->getBridgeBase(), presetNameParam);
    }
    // Registered last, when the fields that addParam reads (the hierarchy, the flags and
    // presetNameParam) have their final values.
    collector->registerRegistry(this);
    return 0;
}

// Queues the parameter if its full name lies below the hierarchy, and returns whether it did. It
// takes pendingLock and not mapLock, so it can be called while an activation holds mapLock. The
// entry keeps the pointer to the name, not a copy, so the string must stay alive until
// processParamMap has read it.
bool CAudioParamRegistry::addParam(const CString* fullName, CAudioParam* param)
{
    const int prefixLength = hierarchy.getLength();
    // A name as long as the prefix is refused too, because nothing would be left to serve as its
    // key in the map.
    if (fullName->getLength() <= prefixLength)
        return false;
    for (int i = 0; i < prefixLength; ++i)
        if (fullName->getCharAt(i) != hierarchy.getCharAt(i))
            return false;
    {
        CSyncKeeper keeper(pendingLock);
        pending.add({param, fullName});
    }
    // releaseBridges unlinks under the same condition, so the two must be changed together.
    if (presetNameParam && !isEnumerated && !isMaster && param != presetNameParam)
        param->linkPresetNameParam(presetNameParam);
    return true;
}

// Moves the pending parameters into the map under their names without the hierarchy: with
// "plugin.eq." the parameter "plugin.eq.gain" gets the key "gain", which is also its key in
// presets. The caller must hold mapLock. pendingLock is held just while the list is taken over, so
// addParam is not blocked during the insertions.
void CAudioParamRegistry::processParamMap()
{
    CArray<CPendingParam, 3 * sizeof(CPendingParam)> taken;
    {
        CSyncKeeper keeper(pendingLock);
        if (pending.isEmpty())
            return;
        taken = pending;
        pending.setItemCount(0);
    }
    // From the last to the first: the earliest pair of a name wins.
    const int prefixLength = hierarchy.getLength();
    for (int i = taken.getCount() - 1; i >= 0; --i) {
        const CString& full = *taken[i].fullName;
        params.insertNode(full.substr(prefixLength, full.getLength() - prefixLength))->value = taken[i].param;
    }
}

void CAudioParamRegistry::enable()
{
    if (!isMaster)
        return;
    CProgramsKeeper keeper(*this);
    // The two passes differ in the parameters that program 0 does not list. The pass with false
    // resets the storable ones to their defaults, while the pass with true imports the listed
    // items and leaves the others alone.
    for (const bool toResetStorage : {false, true}) {
        unsigned long error =
            activatePresetData(programBank.presets[0].items, toResetStorage, CAudioParamDist(), false, -1, -1);
        CSystem::echoErrorCodeInfo(error);
    }
}

void CAudioParamRegistry::releaseBridges()
{
    if (presetNameParam) {
        if (!isEnumerated && !isMaster) {
            CSyncKeeper keeper(mapLock);
            // Parameters still in the pending list were already linked by addParam, so they have
            // to be in the map before the loop can unlink them.
            processParamMap();
            for (auto* node = params.firstNode(); node; node = params.nextNode(node))
                if (node->value != presetNameParam)
                    node->value->unlinkPresetNameParam(presetNameParam);
        }
        nameBridge.setBridgeBase(nullptr, nullptr);
    }
    // Tested because init can end before it has set the collector.
    if (collector)
        collector->unregisterRegistry(this);
    CObject::releaseBridges();
}

// Programs and names.

int CAudioParamRegistry::getProgramCount() const
{
    if (!isMaster)
        return 0;
    // An empty factory bank counts as 1 because setUpMaster then adds a single default program. No
    // lock is taken, since the factory bank does not change after set-up.
    return factoryBank.presets.getCount() > 0 ? factoryBank.presets.getCount() : 1;
}

CString CAudioParamRegistry::getProgramName(int n)
{
    if (!isMaster)
        return CString();
    CProgramsKeeper keeper(*this);
    return isProgramIndex(n) ? programBank.presets[n].name : CString();
}

CString CAudioParamRegistry::getCurrentProgramName()
{
    if (!isMaster)
        return CString();
    CProgramsKeeper keeper(*this);
    return programBank.presets[currentProgram].name;
}

int CAudioParamRegistry::getCurrentProgram()
{
    CProgramsKeeper keeper(*this);
    return currentProgram;
}

// Lists the full names, ids included. current stays -1 for the factory bank and for a registry
// that is not a master, as neither has a current program to report.
void CAudioParamRegistry::getPresetNames(bool fromFactory, CStructArray<CString>& names, int& current)
{
    names.setItemCount(0);
    current = -1;
    if (!isMaster)
        return;
    if (fromFactory) {
        for (int i = 0; i < factoryBank.presets.getCount(); ++i)
            names.add(factoryBank.presets[i].name);
        return;
    }
    CProgramsKeeper keeper(*this);
    current = currentProgram;
    for (int i = 0; i < programBank.presets.getCount(); ++i)
        names.add(programBank.presets[i].name);
}

void CAudioParamRegistry::sendRegistryEvent(void* source)
{
    CBridgeEventData data{source, 0};
    sendBridgeEvent(&data);
}

// Saves the live values into the program being left, exchanges the undo states and then activates
// program n. Choosing the current program again does nothing, so its older stored copy does not
// overwrite live edits.
void CAudioParamRegistry::setCurrentProgram(int n, void* source)
{
    if (!isMaster)
        return;
    CProgramsKeeper keeper(*this);
    if (!isProgramIndex(n) || n == currentProgram)
        return;
    // Must run before currentProgram changes, while the live values still belong to the program
    // being left.
    acquirePresetData(programBank.presets[currentProgram], false, false, -1);
    if (undo) {
        CSyncKeeper undoKeeper(undo->getUndoLock());
        // Each program keeps its own undo history. Going from program 0 to 2 moves the live state
        // into slot 0 and slot 2 into the live state, and the undo lock covers both moves so that
        // no half-exchanged state is visible to others that take it.
        programUndoStates[currentProgram] = std::move(undo->getState());
        undo->getState() = std::move(programUndoStates[n]);
        undo->reportUndoChange();
    }
    currentProgram = n;
    // The items are walked from a copy, so the activation does not depend on the slot in
    // programBank staying unchanged meanwhile.
    const CAudioPreset program(programBank.presets[n]);
    unsigned long error = activatePresetData(program.items, false, CAudioParamDist(), false, -1, -1);
    CSystem::echoErrorCodeInfo(error);
    // Sent after the activation, so a listener that asks for the current program finds the new one
    // with its values in place.
    sendRegistryEvent(source);
}

// The caller must hold programsLock. The program stores the full name with its id, while the
// parameter gets just the part after the colon. If undoData is given, the change joins that record
// whatever withUndo says; withUndo without undoData makes and submits a record of its own; with
// neither, nothing is recorded.
void CAudioParamRegistry::setCurrentProgramNameNoSync(const CString& name, bool withUndo, bool setProgramName,
                                                      bool setParam, void* source, CAudioParamUndoData* undoData,
                                                      int group)
{
    if (isMaster && setProgramName) {
        programBank.presets[currentProgram].name = name;
        sendRegistryEvent(source);
    }
    if (!setParam || !presetNameParam)
        return;
    CString presetId, visibleName;
    separateIdAndName(name, presetId, visibleName);
    if (!withUndo || undoData) {
        presetNameParam->setStringElement(group, 0, visibleName, this, undoData, nullptr);
        return;
    }
    CPtrKeeper<CAudioParamUndoData*> record = createUndoRecord(CString(NameChangeName));
    // Passing this registry as the sender lets the name bridge recognise the change and not queue
    // it as another rename.
    presetNameParam->setStringElement(group, 0, visibleName, this, record.get(), nullptr);
    submitUndoRecord(record);
}

// The current program is renamed through the name parameter as well, with an undo record. For
// another program just the stored name changes, without undo, because the parameter shows the
// current one.
void CAudioParamRegistry::setPresetName(int n, const CString& name, void* source)
{
    if (!isMaster)
        return;
    CProgramsKeeper keeper(*this);
    const CString full = id + ":" + name;
    if (n == currentProgram) {
        setCurrentProgramNameNoSync(full, true, true, true, source, nullptr, 0);
    } else if (isProgramIndex(n)) {
        programBank.presets[n].name = full;
        sendRegistryEvent(source);
    }
}

// Splits a full name at the colon: "eq:Warm" gives the id "eq" and the name "Warm". Without a
// colon the id is empty, so such a preset is accepted only by a registry whose own id is empty.
void CAudioParamRegistry::separateIdAndName(const CString& full, CString& presetId, CString& name)
{
    const int colon = full.findChar(':');
    if (colon < 0) {
        presetId = CString();
        name = full;
        return;
    }
    presetId = full.substr(0, colon);
    name = full.substr(colon + 1, full.getLength() - colon - 1);
}

// Turns an edit of the preset name parameter into a rename of the current program. The registry's
// own changes are dropped, as they would otherwise come back as renames, and so are changes
// outside group 0, which is the group that holds the program's name.
void CAudioParamRegistryNameBridge::onEvent(const CBridgeEventData* data)
{
    const auto* event = static_cast<const CAudioParamEventData*>(data);
    // The owner is read once, so the tests and the uses below work with the same pointer.
    CAudioParamRegistry* registry = owner;
    if (!event || !registry || event->sender == registry || event->change->group != 0 || !registry->presetNameParam ||
        registry->presetNameParam->isInfoAssignment(event->sender))
        return;
    CString text;
    {
        // The parameter's sync ends with this block, before queueRename, so it is not held here
        // while programsLock is tried and listeners are told of the new name.
        CAudioParamSync sync(nullptr, registry->presetNameParam->getSyncObject());
        if (registry->presetNameParam->getInfo().valid)
            text = registry->presetNameParam->getStringElement(0, 0);
    }
    registry->queueRename(registry->id + ":" + text);
}

void CAudioParamRegistry::queueRename(const CString& fullName)
{
    {
        CSyncKeeper keeper(renameLock);
        // The name goes into the queue before the lock is tried. If another thread holds
        // programsLock, the entry is already there when that thread looks through the queue on
        // leaving.
        pendingRenames.add(fullName);
    }
    carryOutRenames();
}

void CAudioParamRegistry::carryOutRenames()
{
    // The queue is looked at again after each unlock. A rename queued while this thread held
    // programsLock could not get the lock itself and returned, so without another round it might
    // stay in the queue.
    for (;;) {
        {
            CSyncKeeper keeper(renameLock);
            if (pendingRenames.isEmpty())
                return;
        }
        // Never waits: a thread that holds programsLock carries the renames
        // out when it leaves it.
        if (!programsLock.tryLock())
            return;
        CStructArray<CString> renames;
        {
            CSyncKeeper keeper(renameLock);
            renames = pendingRenames;
            pendingRenames.setItemCount(0);
        }
        // Carried out in the order of arrival, so the latest name stays. The parameter is not set,
        // because it already holds the text that caused the rename.
        for (int i = 0; i < renames.getCount(); ++i)
            setCurrentProgramNameNoSync(renames[i], false, true, false, this, nullptr, 0);
        programsLock.unlock();
    }
}

// Treats the changed values as indexes into storeBank: 2.4 rounds to 2 and activates the third
// preset. Without isElementEnum one value selects a preset for the whole group; with it, value i
// selects a preset for element change.element + i alone.
void CAudioParamRegistry::updateEnumPresets(const CAudioParamChangeData& change, const CAudioParamDist& dist)
{
    if (storeBank.presets.getCount() == 0 || !change.values)
        return;
    // Keeps the event list, the direct flag and the time but drops the undo data, so the values
    // loaded from the store are not added to the caller's undo record.
    const CAudioParamDist withoutUndo{nullptr, dist.eventList, dist.isDirect, dist.time};
    auto activateStored = [&](double value, int element) {
        const double rounded = std::round(value);
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // refused before the conversion to int.
        if (!(rounded >= 0 && rounded < storeBank.presets.getCount()))
            return;
        unsigned long error = activatePresetData(storeBank.presets[int(rounded)].items, false, withoutUndo, false,
                                                 change.group, element);
        CSystem::echoErrorCodeInfo(error);
    };
    if (!isElementEnum) {
        // The index is taken from element 0. A change that starts at a later element does not
        // contain it and is ignored, and the count is tested before values[0] is read.
        if (change.element < 1 && change.count > 0)
            activateStored(change.values[0], -1);
        return;
    }
    for (int i = 0; i < change.count; ++i)
        activateStored(change.values[i], change.element + i);
}

// Activation.

unsigned long CAudioParamRegistry::importItem(CAudioParam* param, const CAudioPresetItem& item, bool toResetStorage,
                                              const CAudioParamDist& dist, bool includePersistent, int group,
                                              int element)
{
    // One sync covers both the test and the import, so the parameter's info cannot change between
    // them.
    CAudioParamSync sync(nullptr, param->getSyncObject());
    if (skipsItem(param->getInfo(), includePersistent))
        return 0;
    return param->importStorage(item, &sync, toResetStorage, dist, group, element, defNamePrefix);
}

// Invalid info does not lead to skipping, because a parameter just created for an item has none
// yet and takes its definition from the block. With valid info, a parameter that is not storable
// is skipped unless it is persistent and the caller asked for persistent ones.
bool CAudioParamRegistry::skipsItem(const CAudioParamInfo& info, bool includePersistent)
{
    return info.valid && !info.isStorable && !(includePersistent && info.isPersistent);
}

// A trial run of activatePresetData that changes no live values, so that a stream can be refused
// before anything is altered. It has to choose blocks by the same rules as the activation,
// including the oversampling case; a change to one must be made in the other.
unsigned long CAudioParamRegistry::checkPresetData(const CMap<CString, CAudioPresetItem>& items,
                                                   bool includePersistent)
{
    CSyncKeeper mapKeeper(mapLock);
    processParamMap();
    for (auto* item = items.firstNode(); item; item = items.nextNode(item)) {
        CAudioParam* param = nullptr;
        if (auto* found = params.findNode(item->key)) {
            param = found->value;
            CSyncKeeper keeper(param->getSyncObject());
            if (skipsItem(param->getInfo(), includePersistent))
                continue;
        } else if (collector && collector->findParam(hierarchy + item->key)) {
            continue; // another registry's: the activation passes it by
        }
        // Without a parameter the activation creates it empty, and the
        // block's definition decides.
        if (const unsigned long error = CAudioParam::checkStorageBlock(item->value, param, defNamePrefix))
            return TUL_PASS_ERROR(error, getFullName());
    }
    // The oversampling item that the routing preset carries for a preset
    // without its own.
    const auto* carried = items.findNode(CString(OversamplingItem));
    // Matches the oversampling branch of activatePresetData: the carried block matters just for a
    // valid, storable parameter that has no item of its own.
    for (auto* node = params.firstNode(); carried && node; node = params.nextNode(node)) {
        CAudioParam* param = node->value;
        if (!(param->getName() == CString(OversamplingParam)) || items.findNode(node->key))
            continue;
        bool imports = false;
        {
            CSyncKeeper keeper(param->getSyncObject());
            imports = param->getInfo().valid && param->getInfo().isStorable;
        }
        if (imports)
            if (const unsigned long error = CAudioParam::checkStorageBlock(carried->value, param, defNamePrefix))
                return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

// Imports the items into their parameters and then, unless toResetStorage is set, resets the valid
// storable parameters that had no item. The first error ends both loops, and values imported
// before it stay. mapLock is held throughout, so the map cannot change under the walk except
// through the processParamMap calls made here.
unsigned long CAudioParamRegistry::activatePresetData(const CMap<CString, CAudioPresetItem>& items,
                                                      bool toResetStorage, const CAudioParamDist& dist,
                                                      bool includePersistent, int group, int element)
{
    CSyncKeeper mapKeeper(mapLock);
    processParamMap();
    CAudioParamDist working = dist;
    CPtrKeeper<CAudioEventList*> ownList;
    // Without a list from the caller, and unless changes go out directly, they are gathered in one
    // list and handed to the collector together at the end. A list from the caller is left for the
    // caller to attach.
    if (!dist.eventList && !dist.isDirect) {
        ownList = new CAudioEventList;
        working.eventList = ownList.get();
    }
    CMap<CAudioParam*, int> remaining; // a set: values are 0
    if (!toResetStorage)
        for (auto* node = params.firstNode(); node; node = params.nextNode(node))
            remaining.insertNode(node->value);

    unsigned long error = 0;
    for (auto* item = items.firstNode(); item && !error; item = items.nextNode(item)) {
        auto* found = params.findNode(item->key);
        if (!found && collector) {
            // Called for its effect: a parameter created for this name arrives through addParam in
            // the pending list, so the map is updated before the second lookup. If the name
            // belongs to another registry, the lookup fails again and the item is passed by.
            collector->getParam(hierarchy + item->key);
            processParamMap();
            found = params.findNode(item->key);
        }
        if (!found)
            continue;
        remaining.deleteKey(found->value);
        error = importItem(found->value, item->value, toResetStorage, working, includePersistent, group, element);
    }
    for (auto* node = remaining.firstNode(); node && !error; node = remaining.nextNode(node)) {
        CAudioParam* param = node->key;
        CAudioParamSync sync(nullptr, param->getSyncObject());
        if (!param->getInfo().valid || !param->getInfo().isStorable)
            continue;
        // Oversampling is not reset like the others. If the preset has neither the parameter's own
        // item nor the carried one, the live value stays as it is.
        if (param->getName() == CString(OversamplingParam)) {
            if (const auto* carried = items.findNode(CString(OversamplingItem)))
                error = param->importStorage(carried->value, &sync, false, working, group, element, defNamePrefix);
            continue;
        }
        param->resetToDefaults(group, element, &sync, working);
    }
    // Even after a failure the audio side gets what the live values now
    // hold.
    if (ownList && collector)
        collector->attachEventList(ownList);
    // Takes in parameters queued while the loops ran, so the map is up to date when mapLock is
    // released.
    processParamMap();
    if (error)
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// The caller holds programsLock and has already checked data that came from a stream. An error is
// echoed and not returned, and the name is set even then. Group -1 stands for the whole preset, in
// which case the name goes to group 0.
void CAudioParamRegistry::activatePreset(const CAudioPreset& preset, CAudioParamUndoData* undoData,
                                         bool includePersistent, int group)
{
    unsigned long error =
        activatePresetData(preset.items, false, {undoData, nullptr, false, 0}, includePersistent, group, -1);
    CSystem::echoErrorCodeInfo(error);
    setCurrentProgramNameNoSync(preset.name, false, true, true, this, undoData, group == -1 ? 0 : group);
}

// Gives an empty keeper when there is no undo object, so callers can pass record.get() on as null
// and nothing is recorded.
CPtrKeeper<CAudioParamUndoData*> CAudioParamRegistry::createUndoRecord(const CString& name) const
{
    return CPtrKeeper<CAudioParamUndoData*>(undo ? new CAudioParamUndoData(name, false, -1) : nullptr);
}

// Called once the changes are made, because the record gathers them during the activation. The
// keeper gives the record up to the undo object and must not be used for it afterwards.
void CAudioParamRegistry::submitUndoRecord(CPtrKeeper<CAudioParamUndoData*>& record)
{
    if (undo && record)
        undo->addUndoData(record.release(), nullptr);
}

unsigned long CAudioParamRegistry::activatePreset(CInputStream& in, bool includePersistent, int group)
{
    CAudioPreset preset;
    if (const unsigned long error = preset.importData(in))
        return TUL_PASS_ERROR(error, getFullName());
    CString presetId, visibleName;
    separateIdAndName(preset.name, presetId, visibleName);
    // The id must match exactly, and it is tested before the preset's blocks are looked at.
    if (!(presetId == id))
        return TUL_NEW_ERROR(getFullName(), IncompatiblePresetError);
    CString recordName = getStringAttribute(CString(PresetNamingAttr)) + ActivateSuffix;
    // Names the record after the group. With the naming attribute "EQ preset" and group 1 it reads
    // "EQ preset activate (2)", or has the group's own name in the brackets when groupNamesParam
    // is set.
    if (group != -1) {
        CString label;
        if (groupNamesParam) {
            CAudioParamSync sync(nullptr, groupNamesParam->getSyncObject());
            label = groupNamesParam->getStringElement(0, group);
        } else {
            label = decimal(group + 1);
        }
        recordName = recordName + " (" + label + ")";
    }
    CPtrKeeper<CAudioParamUndoData*> record;
    {
        CProgramsKeeper keeper(*this);
        // Comes before the record is created and before the first change, so a refused preset
        // leaves both the live values and the undo history as they were.
        if (const unsigned long error = checkPresetData(preset.items, includePersistent))
            return TUL_PASS_ERROR(error, getFullName());
        record = createUndoRecord(recordName);
        activatePreset(preset, record.get(), includePersistent, group);
    }
    submitUndoRecord(record);
    return 0;
}

// Loads a factory preset into the current program. Through activatePreset the program also takes
// over the factory preset's name, in the same undo record as the values.
void CAudioParamRegistry::activateFactoryPreset(int n)
{
    if (!isMaster || n < 0 || n >= factoryBank.presets.getCount())
        return;
    CProgramsKeeper keeper(*this);
    CPtrKeeper<CAudioParamUndoData*> record = createUndoRecord(CString(RomActivateName));
    activatePreset(factoryBank.presets[n], record.get(), false, -1);
    submitUndoRecord(record);
}

// Resets the valid storable parameters directly and reads no stored preset, not even the default
// one. One undo record and one event list gather the changes, so the whole reset is undone in a
// single step.
void CAudioParamRegistry::activateDefaultPreset()
{
    if (!isMaster)
        return;
    CPtrKeeper<CAudioParamUndoData*> record = createUndoRecord(CString(MasterResetName));
    CSyncKeeper mapKeeper(mapLock);
    processParamMap();
    CPtrKeeper<CAudioEventList*> ownList(new CAudioEventList);
    const CAudioParamDist dist{record.get(), ownList.get(), false, 0};
    for (auto* node = params.firstNode(); node; node = params.nextNode(node)) {
        CAudioParam* param = node->value;
        CAudioParamSync sync(nullptr, param->getSyncObject());
        if (param->getInfo().isStorable && param->getInfo().valid)
            param->resetElement(-1, -1, &sync, dist, false);
    }
    // Reset apart from the loop, which misses this parameter if it is not storable or lies outside
    // the hierarchy.
    if (presetNameParam)
        presetNameParam->resetElement(-1, -1, nullptr, dist, false);
    if (collector)
        collector->attachEventList(ownList);
    submitUndoRecord(record);
}

// A preset is refused only if it uses a feature that is not allowed. A missing item counts as not
// used, so a preset without these items always fits.
bool CAudioParamRegistry::isRoutingPresetCompatible(const CMap<CString, CAudioPresetItem>& items,
                                                    bool msPairsAllowed, bool sidechainAllowed)
{
    auto uses = [&](const char* name, int kind) {
        const auto* node = items.findNode(CString(name));
        return node && isPresetFeatureUsed(node->value, kind);
    };
    const bool msPairs = uses("ms-pairs", 0);
    const bool sidechain = uses("sidechain", 1) || uses("sidechain-mute", 2);
    return (!msPairs || msPairsAllowed) && (!sidechain || sidechainAllowed);
}

// Reads the block into a temporary storage, without a live parameter, and looks at group 0. Kinds
// 0 and 2 count as used when some value rounds to other than 0. Kind 1 expects element i to hold
// i: the values 0, 1 mean unused, while 0, 0 mean used because of element 1. An unreadable or
// empty block counts as unused.
bool CAudioParamRegistry::isPresetFeatureUsed(const CAudioPresetItem& block, int kind)
{
    CMemoryReader reader(block.getData(), block.getSize());
    CString name;
    CAudioParamStorage storage;
    storage.setInfo({1, AudioParamDataType::Float, 0});
    // The block has a name in front of the storage. It is read just to reach the storage and is
    // not used.
    unsigned long error = reader.readString(name);
    if (!error)
        error = storage.load(reader);
    if (isError(error))
        return false;
    if (storage.getGroupCount() < 1 || storage.getElementCount(0) < 1)
        return false;
    const double* values = storage.getGroupValues(0);
    for (int i = 0; i < storage.getElementCount(0); ++i) {
        const long rounded = std::lround(values[i]);
        if ((kind == 0 || kind == 2) && rounded != 0)
            return true;
        if (kind == 1 && rounded != i)
            return true;
    }
    return false;
}

// Acquisition, banks, default and shadow presets.

void CAudioParamRegistry::acquirePresetData(CAudioPreset& preset, bool withName, bool includePersistent, int group)
{
    // The caller holds programsLock. The preset may be the current program's own slot in
    // programBank, which is then refilled in place.
    preset.clear();
    if (withName && isMaster)
        preset.name = programBank.presets[currentProgram].name;
    CSyncKeeper mapKeeper(mapLock);
    processParamMap();
    for (auto* node = params.firstNode(); node; node = params.nextNode(node)) {
        CAudioParam* param = node->value;
        CAudioParamSync sync(nullptr, param->getSyncObject());
        const CAudioParamInfo& info = param->getInfo();
        // Differs from skipsItem for invalid info: an import may still define such a parameter,
        // but an export leaves it out.
        if (!info.valid || !(info.isStorable || (includePersistent && info.isPersistent)))
            continue;
        const CAudioParamStorage& storage = param->getStorage();
        // When one group is asked for, a parameter without elements in it is left out: group 2
        // needs a group count of at least 3 and an element in that group.
        if (group != -1
            && !(storage.isInitialised() && storage.getGroupCount() > group && storage.getElementCount(group) > 0))
            continue;
        param->exportStorage(preset.items.insertNode(node->key)->value, &sync, group, defNamePrefix.getLength());
    }
}

// Refreshes the current program's slot and then copies its persistent items into the other
// programs, so the exported bank carries the same persistent values in each of them.
void CAudioParamRegistry::acquirePresetDataForBank(CAudioPreset& preset, bool withName, bool includePersistent)
{
    acquirePresetData(preset, withName, includePersistent, -1);
    if (!includePersistent)
        return;
    // mapLock was released when acquirePresetData returned. A parameter mapped since then has no
    // item in the preset and is passed by.
    CSyncKeeper mapKeeper(mapLock);
    for (auto* node = params.firstNode(); node; node = params.nextNode(node)) {
        const CAudioParamInfo& info = node->value->getInfo();
        const auto* item = preset.items.findNode(node->key);
        if (!item || !info.isPersistent)
            continue;
        for (int i = 0; i < programBank.presets.getCount(); ++i)
            if (i != currentProgram)
                programBank.presets[i].items.insertNode(node->key)->value = item->value;
    }
}

// Writes one preset to the stream. A registry that is not a master ignores fromFactory and index
// and exports its live values, and that is the one case in which group counts. For a master, -1
// means the current program, which is refreshed from the live values first; other programs go out
// as they were stored.
unsigned long CAudioParamRegistry::acquirePreset(bool fromFactory, int index, int group, COutputStream& out,
                                                 bool includePersistent)
{
    if (!isMaster) {
        CProgramsKeeper keeper(*this);
        CAudioPreset temporary;
        acquirePresetData(temporary, true, includePersistent, group);
        if (const unsigned long error = temporary.exportData(out))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    if (fromFactory) {
        if (index < 0 || index >= factoryBank.presets.getCount())
            return TUL_NEW_ERROR(getFullName(), PresetIndexError, decimal(index));
        if (const unsigned long error = factoryBank.presets[index].exportData(out))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    CProgramsKeeper keeper(*this);
    if (index == -1)
        index = currentProgram;
    if (!isProgramIndex(index))
        return TUL_NEW_ERROR(getFullName(), PresetIndexError, decimal(index));
    if (index == currentProgram)
        acquirePresetData(programBank.presets[index], true, includePersistent, -1);
    if (const unsigned long error = programBank.presets[index].exportData(out))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& out, bool includePersistent)
{
    if (!isMaster)
        return TUL_NEW_ERROR(getFullName(), NonMasterBankError);
    if (fromFactory) {
        if (const unsigned long error = factoryBank.exportData(out))
            return TUL_PASS_ERROR(error, getFullName());
        return 0;
    }
    CProgramsKeeper keeper(*this);
    // Just the current program has its latest values in the parameters. The others are already in
    // their slots, saved when they were left.
    acquirePresetDataForBank(programBank.presets[currentProgram], true, includePersistent);
    if (const unsigned long error = programBank.exportData(out))
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Replaces the programs with those of a bank from the stream. The first two loops only test the
// ids and the blocks, and the third copies, so a bank with one unsuitable preset changes no
// program.
unsigned long CAudioParamRegistry::activateBank(CInputStream& in, bool includePersistent)
{
    if (!isMaster)
        return TUL_NEW_ERROR(getFullName(), NonMasterActivateBankError);
    CAudioPresetBank bank;
    if (const unsigned long error = bank.importData(in))
        return TUL_PASS_ERROR(error, getFullName());
    CProgramsKeeper keeper(*this);
    // The number of programs stays fixed: from 5 presets the first 3 fill 3 programs, while 2
    // presets leave the third program as it was.
    const int loaded = std::min(bank.presets.getCount(), programBank.presets.getCount());
    for (int i = 0; i < loaded; ++i) {
        CString presetId, visibleName;
        separateIdAndName(bank.presets[i].name, presetId, visibleName);
        if (!(presetId == id))
            return TUL_NEW_ERROR(getFullName(), IncompatibleBankError);
    }
    for (int i = 0; i < loaded; ++i)
        if (const unsigned long error = checkPresetData(bank.presets[i].items, includePersistent))
            return TUL_PASS_ERROR(error, getFullName());
    for (int i = 0; i < loaded; ++i) {
        programBank.presets[i].copy(bank.presets[i]);
        // The old undo steps belong to values that this program no longer has.
        programUndoStates[i].clear();
    }
    // Tells whether the current program was among those replaced. If it was, its undo history is
    // cleared and the new values are activated without undo; if not, the live values stay and
    // listeners are just told that the bank has changed.
    if (currentProgram < bank.presets.getCount()) {
        if (undo) {
            CSyncKeeper undoKeeper(undo->getUndoLock());
            undo->getState().clear();
            undo->reportUndoChange();
        }
        activatePreset(programBank.presets[currentProgram], nullptr, includePersistent, -1);
    } else {
        sendRegistryEvent(this);
    }
    return 0;
}

// Imports the listed items with toResetStorage set, so parameters that the preset does not list
// are not reset. Neither the programs nor the program name are changed.
void CAudioParamRegistry::setDefaultPreset(CInputStream& in)
{
    if (!isMaster)
        return;
    CAudioPreset preset;
    unsigned long error = preset.importData(in);
    if (isError(error))
        return;
    CProgramsKeeper keeper(*this);
    error = activatePresetData(preset.items, true, CAudioParamDist(), false, -1, -1);
    CSystem::echoErrorCodeInfo(error);
}

void CAudioParamRegistry::updateShadowPreset()
{
    CProgramsKeeper keeper(*this);
    if (!shadowPreset)
        shadowPreset = new CAudioPreset;
    acquirePresetData(*shadowPreset, true, false, -1);
    if (undo)
        undo->copyUndoData(shadowUndoState);
}

// Exchanges the live values and undo history with the shadow copy, so a second call brings the
// first state back. Without a shadow one is made from the live state, and the first exchange then
// activates the same values.
void CAudioParamRegistry::exchangeShadowPreset()
{
    CProgramsKeeper keeper(*this);
    if (!shadowPreset)
        updateShadowPreset();
    CPtrKeeper<CAudioPreset*> live(new CAudioPreset);
    // The live values are saved before the activation overwrites them, and become the new shadow
    // at the end.
    acquirePresetData(*live, true, false, -1);
    activatePreset(*shadowPreset, nullptr, false, -1);
    if (undo) {
        CSyncKeeper undoKeeper(undo->getUndoLock());
        // The undo histories change places along with the values they describe. The activation
        // above passes no undo data, so the exchange itself does not become an undo step.
        std::swap(undo->getState(), shadowUndoState);
        undo->reportUndoChange();
    }
    shadowPreset = std::move(live);
}

} // namespace tul
