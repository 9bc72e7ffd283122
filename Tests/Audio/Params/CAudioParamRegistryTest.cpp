// The parameter registries of the product's template: set-up, programs and
// names, activation, acquisition, banks, the default and the shadow preset,
// and their locks under two threads.

#include "../ParamInstanceSupport.h"

#include "Audio/Link/CAudioInterface.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include <atomic>
#include <deque>

namespace tul::test {
namespace {

using Lines = std::vector<std::string>;

// What the editor link tells an editor listening to the master registry
// (replies 33 to client 0): how many program lists came since the listener
// attached, and the last names and current program. Reading drains the
// client's queue first.
struct CRegistryReplies {
    // names and current keep the newest list received, while events counts lists. current stays -1
    // until a first list has been read.
    struct CHeard {
        int events = 0;
        CStructArray<CString> names;
        int current = -1;
    };

    // The client must be attached first, because the listener id is built from its number. Lists
    // queued while attaching are read and then taken off the count, so events starts at 0 although
    // names and current may already be filled.
    CRegistryReplies(CInstance& instance, const char* registry) : transport(instance.transport)
    {
        client = transport.attachClient(nullptr);
        const int listenerId = AudioInterface::makeId(client, 1);
        EXPECT_EQ(errorMessage(instance.base->listenRegistry(CString(registry), listenerId)), "");
        drain();
        heard.events = 0;
    }
    // Reading through the arrow drains first, so a test sees what was sent up to that moment
    // without asking for it. The object behind it is updated in place: to compare before and
    // after, copy a field such as events into a local first.
    CHeard* operator->()
    {
        drain();
        return &heard;
    }
    void drain()
    {
        // A message that is of another type, cannot be read, or carries a factory list is skipped
        // without failing the test. Only program lists of the registry therefore raise the count.
        for (const CBytesVector& bytes : transport.takeQueue(client)) {
            CMemoryReader in(bytes.data(), int(bytes.size()));
            int type = -1;
            AudioInterface::CUpdateRegistry reply;
            if (isError(in.readInt32(type)) || type != AudioInterface::UpdateRegistry ||
                isError(AudioInterface::readMessage(in, reply)) || reply.list.factoryList)
                continue;
            ++heard.events;
            // Each list replaces the one before, so after several queued lists the names and the
            // index are those of the last one and only events tells how many there were.
            heard.names.clear();
            for (int i = 0; i < reply.list.names.getCount(); ++i)
                heard.names.add(reply.list.names[i]);
            heard.current = reply.list.currentIndex;
        }
    }

    CLoopbackTransport& transport;
    int client = -1;
    CHeard heard;
};

// Takes the write buffer by reference, so callers keep the buffer in a named variable and pass it
// here after the last write.
CBuffer<unsigned char> bytesOf(CMemoryWriteBuffer& buffer)
{
    CBuffer<unsigned char> content;
    buffer.assignToBuffer(content, true);
    return content;
}

// The product's instance as the wrapper builds it: the template, the delay
// process's definitions and filters, a process following "sample-delay"
// and "adelay", and the registries enabled.
struct CRegistryInstance : CInstance {
    // process and listener are member initialisers, so both exist before this body runs and the
    // listener is attached before the registries are enabled. Lists sent while enabling can thus
    // count as events, which is why the tests compare with a number taken beforehand instead of
    // with 0. Passing false leaves the enabling to the test, which can then look at the state
    // before it.
    explicit CRegistryInstance(bool enable = true)
    {
        // The cast gives null when the child is absent or of another class. The expectations below
        // report that, but they do not stop the constructor.
        registry = dynamic_cast<CAudioParamRegistry*>(plugin->getNamedChild(CString("param-registry")));
        routing = dynamic_cast<CAudioParamRegistry*>(plugin->getNamedChild(CString("param-registry-io")));
        history = base;
        EXPECT_NE(registry, nullptr);
        EXPECT_NE(routing, nullptr);
        EXPECT_NE(history, nullptr);
        presetName = param("preset-name");
        bypass = param("modBypass.enable");
        instanceName = param("instance-name");
        // Built before the parameters below are fetched, since it brings the definitions they
        // need. Fetching alone is not enough: a parameter without a definition still exists, but
        // its info is not valid.
        quellan = std::make_unique<CQuellanProcessDouble>(collector);
        adelay = collector->getParam(CString(QuellanPrefix) + CString("adelay"));
        sdelay = collector->getParam(CString(QuellanPrefix) + CString("sdelay"));
        sampleDelay = collector->getParam(CString(QuellanPrefix) + CString("sample-delay"));
        // The storage returned here is the process's own view. It follows the parameter only
        // through distribute(), whereas the parameter's storage shows a change at once. The tests
        // use the difference to tell a changed value from a delivered one.
        heardSampleDelay = &process.subscribe(sampleDelay);
        heardAdelay = &process.subscribe(adelay);
        if (enable)
            collector->enableRegistries();
    }

    // One render call's start.
    void distribute()
    {
        // The order matters: the collector hands out the waiting events first, then the process
        // takes them in. The other way round, the process would see a change one call late.
        collector->distributeEvents(0);
        process.processEvents(0);
    }

    // Takes the first number of each element, so a two-digit parameter comes back as two values.
    // Storage that is not initialised gives an empty list, which differs from Values{0}, so a
    // missing value cannot pass for a zero.
    static std::vector<double> values(const CAudioParam* param, int group = 0)
    {
        const CAudioParamStorage& storage = param->getStorage();
        std::vector<double> result;
        for (int i = 0; storage.isInitialised() && i < storage.getElementCount(group); ++i)
            result.push_back(storage.getElement(group, i)[0]);
        return result;
    }
    // The same reading for the values a parameter returns to when a preset does not store it. It
    // looks at group 0 only.
    static std::vector<double> resetValues(const CAudioParam* param)
    {
        const CAudioParamStorage& storage = param->getResetStorage();
        std::vector<double> result;
        for (int i = 0; storage.isInitialised() && i < storage.getElementCount(0); ++i)
            result.push_back(storage.getElement(0, i)[0]);
        return result;
    }
    // Only the first element of group 0: for a parameter holding 5, 1 this is 5.
    static double heard(const CAudioParamStorage& storage) { return storage.getElement(0, 0)[0]; }

    // The length of the list becomes the element count: setting {9} over {6, 1} leaves one
    // element, not 9, 1. Without a record the change is made outside the undo history, which lets
    // a test prepare values without adding entries.
    void set(CAudioParam* target, std::vector<double> newValues, CAudioParamUndoData* record = nullptr)
    {
        target->setElements(CChange(target, 0, 0, std::move(newValues), true).record, nullptr,
                            {record, nullptr, false, 0});
    }
    // A change recorded as its own undo entry.
    void edit(CAudioParam* target, std::vector<double> newValues, const char* name = "edit")
    {
        // The record is filled by set() before it goes into the history, so the entry holds the
        // old state when it arrives there. Nothing here deletes it afterwards.
        auto* record = new CAudioParamUndoData(CString(name));
        set(target, std::move(newValues), record);
        history->addUndoData(record, nullptr);
    }

    // The first line is the entry "Undo history start", so one edit makes two lines and an
    // untouched history has one.
    Lines undoNames(int* position = nullptr)
    {
        CStructArray<CString> lines;
        int current = -1;
        history->getUndoHistory(lines, current);
        if (position)
            *position = current;
        Lines result;
        for (int i = 0; i < lines.getCount(); ++i)
            result.push_back(toStdString(lines[i]));
        return result;
    }
    std::string programName() { return toStdString(registry->getCurrentProgramName()); }
    std::string presetNameText()
    {
        // The parameter's lock is held while the text is read and turned into a separate
        // std::string, so the result stays valid after the lock is released and another thread may
        // write the name meanwhile.
        CSyncKeeper keeper(presetName->getSyncObject());
        return toStdString(presetName->getStringElement(0, 0));
    }

    // A preset record with items taken from the live values of the names
    // given (relative to the master's hierarchy).
    CBuffer<unsigned char> presetBytes(const char* name, const std::vector<const char*>& keep)
    {
        // A full preset is acquired first and the wanted items are picked from it, so they have
        // the same form as in a real one. The values are those live at the time of the call, so
        // set the parameters before calling. A key that is not found is left out silently, and the
        // resulting preset then resets that parameter instead of setting it.
        CAudioPreset preset;
        registry->acquirePresetData(preset, false, false, -1);
        CAudioPreset kept;
        kept.name = name;
        for (const char* key : keep)
            if (auto* node = preset.items.findNode(CString(key)))
                kept.items.insertNode(CString(key))->value = node->value;
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(errorMessage(kept.exportData(buffer)), "");
        return bytesOf(buffer);
    }

    // The master registry: it holds the programs, and its presets carry the id "747r".
    CAudioParamRegistry* registry = nullptr;
    // The registry for routing presets, whose id is "TLIO". It has no programs of its own and
    // refuses bank operations.
    CAudioParamRegistry* routing = nullptr;
    // The undo history that registry activations and edit() both write to.
    CAudioInterfaceBase* history = nullptr;
    CAudioParam* presetName = nullptr;
    CAudioParam* bypass = nullptr;
    CAudioParam* instanceName = nullptr;
    CAudioParam* adelay = nullptr;
    CAudioParam* sdelay = nullptr;
    CAudioParam* sampleDelay = nullptr;
    std::unique_ptr<CQuellanProcessDouble> quellan;
    CProcessDouble process{collector};
    CAudioParamStorage* heardSampleDelay = nullptr;
    CAudioParamStorage* heardAdelay = nullptr;
    // Declared last, so that the base instance and the other members are ready when it attaches.
    // It must stay in the member list and not move into the constructor body if it is to hear the
    // enabling.
    CRegistryReplies listener{*this, "plugin.param-registry"};
};

using Values = std::vector<double>;

// Each call reads the bytes from the start through a new reader, so the same preset can be
// activated repeatedly. A group of -1 names no single group, and the undo entry then has no group
// number.
unsigned long activate(CAudioParamRegistry* registry, const CBuffer<unsigned char>& bytes, bool includePersistent,
                       int group = -1)
{
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    return registry->activatePreset(reader, includePersistent, group);
}

// A registry beside the template's, with these attributes.
CAudioParamRegistry* addRegistry(CInstance& instance, const char* name,
                                 const std::vector<std::pair<const char*, const char*>>& attributes)
{
    // The attributes are set before init(), initAttrs() and initChilds(), in that order, so the
    // registry finds its hierarchy, id and references when it sets itself up. The new object stays
    // a child of the plugin, and callers do not delete it.
    CObject* child = nullptr;
    EXPECT_EQ(errorMessage(instance.plugin->addChild(child, CString("audio:param-registry"), CString(name), false)),
              "");
    for (const auto& [attribute, value] : attributes)
        EXPECT_EQ(errorMessage(child->setAttribute(CString(attribute), CString(value), false)), "");
    EXPECT_EQ(errorMessage(child->init()), "");
    EXPECT_EQ(errorMessage(child->initAttrs()), "");
    EXPECT_EQ(errorMessage(child->initChilds()), "");
    return static_cast<CAudioParamRegistry*>(child);
}

// Enabling is left out of the constructor here, because the bank and the registry order have to be
// seen before any program becomes live.
TEST(CAudioParamRegistry, TheTemplateLoadsTheFactoryBankAndEnablingMakesProgramZeroLiveAndTheResetValue)
{
    CRegistryInstance instance(false);
    CAudioParamRegistry* registry = instance.registry;
    ASSERT_EQ(registry->getProgramCount(), 13);
    CAudioPresetBank factory;
    ASSERT_EQ(errorMessage(factory.load(CString("FactoryROM.cbf"))), "");
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(toStdString(registry->getProgramName(i)), toStdString(factory.presets[i].name)) << i;
    EXPECT_EQ(registry->getCurrentProgram(), 0);
    EXPECT_EQ(instance.programName(), "747r:Default");
    EXPECT_EQ(instance.routing->getProgramCount(), 0);

    // The routing registry's prefix is longer: it is asked first.
    const auto& order = instance.collector->getRegistryOrder();
    // An assertion, since the two entries are indexed right after it.
    ASSERT_EQ(order.getCount(), 2);
    EXPECT_EQ(order[0], instance.routing);
    EXPECT_EQ(order[1], registry);

    // Program 0 ("747r:Default") stores only "modQuellan.delay", which no
    // definition declares: the parameter is made empty, its block ignored.
    instance.set(instance.sdelay, {5, 2});
    // Program 0 stores no value for sdelay, so making it live replaces the 5, 2 set above with the
    // default 0. Without that earlier write, the check could not tell a reset from an untouched
    // value.
    instance.collector->enableRegistries();
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{0});
    auto* delay = instance.collector->getParam(CString(QuellanPrefix) + CString("delay"));
    EXPECT_FALSE(delay->getInfo().valid);
    CMemoryWriteBuffer out;
    ASSERT_EQ(errorMessage(registry->acquirePreset(false, -1, -1, out, false)), "");
    CBuffer<unsigned char> bytes = bytesOf(out);
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    CAudioPreset acquired;
    ASSERT_EQ(errorMessage(acquired.importData(reader)), "");
    // A parameter without a definition is left out when a preset is acquired, while sdelay is
    // written although it holds just its default.
    EXPECT_EQ(acquired.items.findNode(CString("modQuellan.delay")), nullptr);
    EXPECT_NE(acquired.items.findNode(CString("modQuellan.sdelay")), nullptr);
}

TEST(CAudioParamRegistry, WithoutAFileOneDefaultProgramAndAStoredDefaultPresetReplacesProgramZero)
{
    {
        CInstance instance;
        CAudioParamRegistry* bare = addRegistry(instance, "bare",
                                                {{"hierarchy", "plugin.modOther"}, {"is-master", "true"},
                                                 {"id", "747r"}, {"file", ""}, {"param-collector", "^param-collector"}});
        // The single program is named from the registry's id and a fixed word: "747r" gives
        // "747r:Default".
        EXPECT_EQ(bare->getProgramCount(), 1);
        EXPECT_EQ(toStdString(bare->getCurrentProgramName()), "747r:Default");
        CStructArray<CString> names;
        int current = -1;
        // That program comes from no bank, so the list asked for here stays empty although the
        // program count is 1.
        bare->getPresetNames(true, names, current);
        EXPECT_EQ(names.getCount(), 0);
    }

    // The editor's preset manager stored "747r:Mine" with adelay 7, 3.
    CBuffer<unsigned char> stored;
    {
        // The source instance lives only in this block. The bytes outlast it, so the instance
        // below starts without any of its state.
        CRegistryInstance source;
        source.set(source.adelay, {7, 3});
        stored = source.presetBytes("747r:Mine", {"modQuellan.adelay"});
    }
    // The local store takes a buffer type with other template arguments, so the bytes are copied
    // over one by one.
    CBuffer<unsigned char, 32, int> item;
    item.realloc(stored.getSize());
    std::copy(stored.begin(), stored.end(), item.begin());
    ASSERT_EQ(errorMessage(LocalData->setData(CString(CAudioParamRegistry::DefPresetItemName), item, nullptr,
                                              CAudioPreset::ChunkId)),
              "");
    {
        // The preset-name parameter gets its definition (as the main
        // process's creation gives it), whose default "Default" the name
        // bridge passes by.
        CInstance instance;
        auto* registry = dynamic_cast<CAudioParamRegistry*>(instance.plugin->getNamedChild(CString("param-registry")));
        CAudioParam* adelay = instance.param("modQuellan.adelay");
        instance.param("preset-name");
        instance.collector->enableRegistries();
        // Only program 0 is replaced: program 1 still has its factory name. The stored values
        // become both the live ones and the reset ones, so a later reset returns to 7, 3 and not
        // to 0.
        EXPECT_EQ(toStdString(registry->getCurrentProgramName()), "747r:Mine");
        EXPECT_EQ(toStdString(registry->getProgramName(1)), "747r:16");
        EXPECT_EQ(CRegistryInstance::values(adelay), (Values{7, 3}));
        EXPECT_EQ(CRegistryInstance::resetValues(adelay), (Values{7, 3}));
    }
    // LocalData is shared by the tests of one run. Emptying the item keeps "747r:Mine" from
    // becoming program 0 in the tests that follow.
    ASSERT_EQ(errorMessage(LocalData->setData(CString(CAudioParamRegistry::DefPresetItemName), {}, nullptr,
                                              CAudioPreset::ChunkId)),
              "");
}

TEST(CAudioParamRegistry, AddParamTakesNamesBelowTheHierarchyAndRoutingRegistriesLinkTheirPresetName)
{
    CRegistryInstance instance;
    CAudioParam* probe = instance.collector->getParam(CString("probe"));
    struct Case {
        const char* name;
        bool taken;
    };
    // A deque keeps its elements in place when it grows. In a vector, a later emplace_back could
    // move the strings and leave the registry with pointers to names that are gone.
    std::deque<CString> names; // the registry keeps the names it takes
    // The hierarchy is "plugin.modMain". The first name has nothing after the dot, the second
    // shares the letters but goes on without a dot, and the third is shorter than the prefix. The
    // last one is taken and kept as "modQuellan.probe".
    for (const Case& c : {Case{"plugin.modMain.", false}, Case{"plugin.modMainX.adelay", false},
                          Case{"plugin.modMai", false}, Case{"plugin.modMain.modQuellan.probe", true}}) {
        names.emplace_back(c.name);
        EXPECT_EQ(instance.registry->addParam(&names.back(), probe), c.taken) << c.name;
    }
    // The pair is kept under its relative name.
    probe->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
    CAudioPreset preset;
    instance.registry->acquirePresetData(preset, false, false, -1);
    EXPECT_NE(preset.items.findNode(CString("modQuellan.probe")), nullptr);

    // The master links nothing: an editor's touch leaves the preset name.
    instance.adelay->touchPresetNameParams(0, nullptr);
    EXPECT_EQ(instance.presetNameText(), "Default");

    CAudioParamRegistry* linking = addRegistry(
        instance, "linking",
        {{"hierarchy", "plugin.modMain.modQuellan"}, {"is-master", "false"}, {"id", "TLIO"},
         {"preset-name-param", "plugin.modMain.preset-name"}, {"param-collector", "^param-collector"}});
    // The link to the preset name reaches a parameter once the registry has taken it. Until then a
    // touch of adelay changes nothing, as the check above shows.
    EXPECT_TRUE(linking->addParam(&instance.adelay->getName(), instance.adelay));
    instance.adelay->touchPresetNameParams(0, nullptr);
    EXPECT_EQ(instance.presetNameText(), "User");
    EXPECT_EQ(instance.programName(), "747r:User"); // the name bridge follows

    // A different text is written before the bridges are released. If the link were still there,
    // the next touch would turn it into "User" again.
    instance.presetName->setStringElement(0, 0, CString("Again"), nullptr, nullptr, nullptr);
    linking->releaseBridges();
    instance.adelay->touchPresetNameParams(0, nullptr);
    EXPECT_EQ(instance.presetNameText(), "Again");
}

TEST(CAudioParamRegistry, AFactoryPresetReachesTheProcessAsOneUndoableBatch)
{
    CRegistryInstance instance;
    // Delivers what enabling left waiting, so the value heard below comes from the factory preset
    // alone.
    instance.distribute();
    instance.registry->activateFactoryPreset(1);
    instance.distribute();
    EXPECT_EQ(CRegistryInstance::heard(*instance.heardSampleDelay), 16); // "747r:16": sdelay digits 6, 1
    EXPECT_EQ(instance.programName(), "747r:16");
    // The parameter shows the name without the registry's id, while the program name keeps it:
    // "16" against "747r:16".
    EXPECT_EQ(instance.presetNameText(), "16");
    EXPECT_EQ(instance.undoNames(), (Lines{"Undo history start", "ROM preset activate"}));
    // A factory preset is loaded into the current program. It does not switch programs, so the
    // index stays 0 although preset 1 was chosen.
    EXPECT_EQ(instance.registry->getCurrentProgram(), 0);

    // Position 0 is the start entry. Going back to it undoes the whole activation in one step, and
    // the process hears the old value after the next distribution.
    instance.history->setUndoHistoryPos(0, true);
    instance.distribute();
    EXPECT_EQ(CRegistryInstance::heard(*instance.heardSampleDelay), 0);

    // Out of range: nothing.
    const int events = instance.listener->events;
    // With 13 presets the valid indices run from 0 to 12, so 13 is the first one too high.
    instance.registry->activateFactoryPreset(13);
    instance.registry->activateFactoryPreset(-1);
    EXPECT_EQ(instance.listener->events, events);
}

TEST(CAudioParamRegistry, APresetResetsWhatItDoesNotStoreAndAForeignPresetChangesNothing)
{
    CRegistryInstance instance;
    // The preset is taken while adelay holds 4, 2. Each value below is then changed, so that a
    // parameter the activation sets, resets or leaves alone shows a different result in each case.
    instance.set(instance.adelay, {4, 2});
    const CBuffer<unsigned char> onlyAdelay = instance.presetBytes("747r:Adelay", {"modQuellan.adelay"});
    instance.set(instance.adelay, {1});
    instance.set(instance.sdelay, {3, 3});
    instance.set(instance.bypass, {1});
    instance.presetName->setStringElement(0, 0, CString("Mine"), nullptr, nullptr, nullptr);

    CAudioPreset preset;
    CMemoryReader reader(onlyAdelay.getData(), onlyAdelay.getSize());
    ASSERT_EQ(errorMessage(preset.importData(reader)), "");
    // This form gets only the items and no name. The stored adelay returns to 4, 2 and the
    // unstored sdelay to its default 0, while bypass and the preset name are outside what a preset
    // resets and keep their values.
    ASSERT_EQ(errorMessage(instance.registry->activatePresetData(preset.items, false, {}, false, -1, -1)), "");
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), (Values{4, 2}));
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{0});
    EXPECT_EQ(CRegistryInstance::values(instance.bypass), Values{1});
    EXPECT_EQ(instance.presetNameText(), "Mine");

    // The stream form names the undo record and the program.
    ASSERT_EQ(errorMessage(activate(instance.registry, onlyAdelay, false)), "");
    EXPECT_EQ(instance.programName(), "747r:Adelay");
    EXPECT_EQ(instance.presetNameText(), "Adelay");
    EXPECT_EQ(instance.undoNames().back(), "Master preset activate");

    // A routing preset given to the master.
    instance.set(instance.sdelay, {8});
    const Lines before = instance.undoNames();
    // Only the id before the colon differs from what the master accepts; the item inside is one it
    // knows. The refusal has to come before any change: neither is adelay overwritten with the
    // stored value, nor is the unstored sdelay reset, nor is an undo entry added.
    const CBuffer<unsigned char> foreign = instance.presetBytes("TLIO:Default Stereo", {"modQuellan.adelay"});
    instance.set(instance.adelay, {9});
    EXPECT_EQ(errorMessage(activate(instance.registry, foreign, false)), "Incompatible preset.");
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{9});
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{8});
    EXPECT_EQ(instance.undoNames(), before);
    EXPECT_EQ(instance.programName(), "747r:Adelay");
}

TEST(CAudioParamRegistry, MasterResetReturnsToTheDefaultPresetAndNamesTheProgramDefault)
{
    CRegistryInstance instance;
    instance.set(instance.adelay, {5, 1});
    const CBuffer<unsigned char> defaults = instance.presetBytes("747r:Defaults", {"modQuellan.adelay"});
    CMemoryReader reader(defaults.getData(), defaults.getSize());
    // Changes the reset values: adelay now returns to the stored 5, 1, while sdelay, which the
    // preset does not hold, returns to the 0 of its definition.
    instance.registry->setDefaultPreset(reader);
    EXPECT_EQ(CRegistryInstance::resetValues(instance.adelay), (Values{5, 1}));
    EXPECT_EQ(CRegistryInstance::resetValues(instance.sdelay), Values{0});

    instance.set(instance.adelay, {2});
    instance.set(instance.sdelay, {4, 4});
    instance.registry->setPresetName(0, CString("Edited"), nullptr);
    instance.registry->activateDefaultPreset();
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), (Values{5, 1}));
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{0});
    // The name is the fixed word "Default" and not "Defaults", the name stored in the preset that
    // was just applied.
    EXPECT_EQ(instance.presetNameText(), "Default");
    EXPECT_EQ(instance.programName(), "747r:Default");
    EXPECT_EQ(instance.undoNames().back(), "Master reset");
    instance.distribute();
    EXPECT_EQ(CRegistryInstance::heard(*instance.heardAdelay), 5);
}

TEST(CAudioParamRegistry, SwitchingProgramsKeepsEachProgramsValuesAndHistory)
{
    CRegistryInstance instance;
    instance.edit(instance.adelay, {3});
    const Lines programZero = instance.undoNames();
    // Program 1 takes its values from the factory bank, sdelay 6, 1, and begins with a history of
    // its own, so the edit made in program 0 is not listed here.
    instance.registry->setCurrentProgram(1, nullptr);
    EXPECT_EQ(instance.registry->getCurrentProgram(), 1);
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), (Values{6, 1}));
    EXPECT_EQ(instance.undoNames(), Lines{"Undo history start"});
    EXPECT_EQ(instance.listener->current, 1);
    instance.edit(instance.sdelay, {9});

    // Going back restores both the edited adelay and the list of undo entries. The edit made in
    // program 1 waits there in the same way until that program is chosen again.
    instance.registry->setCurrentProgram(0, nullptr);
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{3});
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{0});
    EXPECT_EQ(instance.undoNames(), programZero);
    instance.registry->setCurrentProgram(1, nullptr);
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{9});
    EXPECT_EQ(instance.undoNames(), (Lines{"Undo history start", "edit"}));

    // The same index or one outside: nothing, not even an event.
    const int events = instance.listener->events;
    // 1 is already the current program; -1 and 13 lie on either side of the valid range 0 to 12.
    for (const int n : {1, -1, 13})
        instance.registry->setCurrentProgram(n, nullptr);
    EXPECT_EQ(instance.listener->events, events);
}

TEST(CAudioParamRegistry, ProgramNamesAndThePresetNameParameterFollowEachOther)
{
    CRegistryInstance instance;
    int events = instance.listener->events;
    // The registry puts its id in front of the given text, so "Warm" is stored as "747r:Warm". As
    // program 0 is current, the parameter is written too. The bridge from parameter to program
    // must pass that write by, or one rename would send two lists.
    instance.registry->setPresetName(0, CString("Warm"), nullptr);
    EXPECT_EQ(instance.programName(), "747r:Warm");
    EXPECT_EQ(instance.presetNameText(), "Warm");
    EXPECT_EQ(instance.undoNames(), (Lines{"Undo history start", "Program name change"}));
    EXPECT_EQ(instance.listener->events, events + 1); // the name bridge ignored the write
    EXPECT_EQ(toStdString(instance.listener->names[0]), "747r:Warm");

    // Another program: its name only.
    instance.registry->setPresetName(2, CString("Cold"), nullptr);
    EXPECT_EQ(toStdString(instance.registry->getProgramName(2)), "747r:Cold");
    EXPECT_EQ(instance.presetNameText(), "Warm");

    // Typed into the parameter elsewhere: group 0 renames, group 1 does not.
    events = instance.listener->events;
    instance.presetName->setStringElement(0, 0, CString("Typed"), nullptr, nullptr, nullptr);
    EXPECT_EQ(instance.programName(), "747r:Typed");
    EXPECT_EQ(instance.listener->events, events + 1);
    // The program has one name, tied to group 0. Text written to another group of the parameter is
    // kept there but does not reach the registry.
    instance.presetName->setStringElement(1, 0, CString("Other"), nullptr, nullptr, nullptr);
    EXPECT_EQ(instance.programName(), "747r:Typed");

    // Undoing the name change writes the parameter back, and the program
    // follows.
    instance.history->setUndoHistoryPos(0, true);
    // The undo entry holds the text from before the recorded rename, so the result is "Default"
    // and not "Warm", although "Typed" was written later without a record.
    EXPECT_EQ(instance.presetNameText(), "Default");
    EXPECT_EQ(instance.programName(), "747r:Default");
}

// A failed import is reported as a test failure, and the preset is returned as far as it was read.
CAudioPreset readPreset(const CBuffer<unsigned char>& bytes)
{
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    CAudioPreset preset;
    EXPECT_EQ(errorMessage(preset.importData(reader)), "");
    return preset;
}

TEST(CAudioParamRegistry, AcquiringWritesTheCurrentProgramAndFactoryIndicesAreChecked)
{
    CRegistryInstance instance;
    instance.set(instance.adelay, {2, 2});
    instance.instanceName->setStringElement(0, 0, CString("Lead"), nullptr, nullptr, nullptr);
    CMemoryWriteBuffer out;
    // For programs, the index -1 means the current one. The last argument decides whether
    // persistent values such as the instance name are written as well.
    ASSERT_EQ(errorMessage(instance.registry->acquirePreset(false, -1, -1, out, true)), "");
    const CAudioPreset written = readPreset(bytesOf(out));
    EXPECT_EQ(toStdString(written.name), "747r:Default");
    EXPECT_NE(written.items.findNode(CString("modQuellan.adelay")), nullptr);
    EXPECT_NE(written.items.findNode(CString("instance-name")), nullptr); // persistent
    // The bypass and the preset name are left out even when persistent values are asked for. The
    // name travels in the preset's own name field.
    EXPECT_EQ(written.items.findNode(CString("modBypass.enable")), nullptr);
    EXPECT_EQ(written.items.findNode(CString("preset-name")), nullptr);

    // Without persistent values the instance name stays out.
    CMemoryWriteBuffer storable;
    ASSERT_EQ(errorMessage(instance.registry->acquirePreset(false, 0, -1, storable, false)), "");
    EXPECT_EQ(readPreset(bytesOf(storable)).items.findNode(CString("instance-name")), nullptr);

    // For factory presets -1 is an error, since there is no current one to stand for. The refused
    // index appears in the message as it was given.
    for (const int index : {13, -1}) {
        CMemoryWriteBuffer factory;
        EXPECT_EQ(errorMessage(instance.registry->acquirePreset(true, index, -1, factory, false)),
                  "Invalid preset index " + std::to_string(index) + " specified.");
    }
    CMemoryWriteBuffer programs;
    EXPECT_EQ(errorMessage(instance.registry->acquirePreset(false, 13, -1, programs, false)),
              "Invalid preset index 13 specified.");
    CMemoryWriteBuffer routingBank;
    // Programs belong to the master, so a bank cannot be taken from the routing registry whatever
    // the other arguments are.
    EXPECT_EQ(errorMessage(instance.routing->acquireBank(false, routingBank, true)),
              "Acquiring bank in a non-master registry is an error.");
}

TEST(CAudioParamRegistry, TheHostStateRoundTripsThroughABank)
{
    CBuffer<unsigned char> state;
    // Copied out of the first instance, which is gone by the time the values are compared.
    Values adelay, sdelay;
    {
        CRegistryInstance instance;
        instance.registry->setCurrentProgram(4, nullptr);
        instance.set(instance.adelay, {6, 6});
        instance.instanceName->setStringElement(0, 0, CString("Lead"), nullptr, nullptr, nullptr);
        // One rename concerns the current program and one another program, so both ways in which a
        // name reaches the bank are covered.
        instance.registry->setPresetName(4, CString("Mine"), nullptr);
        instance.registry->setPresetName(7, CString("Other"), nullptr);
        adelay = CRegistryInstance::values(instance.adelay);
        sdelay = CRegistryInstance::values(instance.sdelay);
        CMemoryWriteBuffer out;
        ASSERT_EQ(errorMessage(instance.registry->acquireBank(false, out, true)), "");
        state = bytesOf(out);
    }
    CRegistryInstance fresh;
    // Program 4 is chosen before the bank is read, so the live values compared below are those the
    // bank holds for that index.
    fresh.registry->setCurrentProgram(4, nullptr);
    CMemoryReader reader(state.getData(), state.getSize());
    ASSERT_EQ(errorMessage(fresh.registry->activateBank(reader, true)), "");
    EXPECT_EQ(CRegistryInstance::values(fresh.adelay), adelay);
    EXPECT_EQ(CRegistryInstance::values(fresh.sdelay), sdelay);
    EXPECT_EQ(fresh.presetNameText(), "Mine");
    {
        CSyncKeeper keeper(fresh.instanceName->getSyncObject());
        EXPECT_EQ(toStdString(fresh.instanceName->getStringElement(0, 0)), "Lead");
    }
    EXPECT_EQ(toStdString(fresh.registry->getProgramName(7)), "747r:Other");
    EXPECT_EQ(toStdString(fresh.registry->getProgramName(4)), "747r:Mine");

    // The other form of the host state: the current program as one preset.
    CMemoryWriteBuffer out;
    // Makes the state differ from the bank's, so the preset form is checked with values of its
    // own: 1, 2 instead of what the bank held.
    fresh.set(fresh.sdelay, {1, 2});
    ASSERT_EQ(errorMessage(fresh.registry->acquirePreset(false, -1, -1, out, true)), "");
    const CBuffer<unsigned char> preset = bytesOf(out);
    CRegistryInstance restored;
    ASSERT_EQ(errorMessage(activate(restored.registry, preset, true)), "");
    EXPECT_EQ(CRegistryInstance::values(restored.adelay), adelay);
    EXPECT_EQ(CRegistryInstance::values(restored.sdelay), (Values{1, 2}));
    EXPECT_EQ(restored.programName(), "747r:Mine");
    // Declared after the instance, so the lock is released before the instance and its parameters
    // are destroyed.
    CSyncKeeper keeper(restored.instanceName->getSyncObject());
    EXPECT_EQ(toStdString(restored.instanceName->getStringElement(0, 0)), "Lead");
}

// A bank record of the first count factory presets, preset `foreign` renamed
// into the routing registry's id.
CBuffer<unsigned char> factoryBankBytes(int count, int foreign = -1)
{
    // The contents stay those of the factory bank and only names change. The new names let a test
    // tell a loaded program from the factory program of the same index, and the id in the foreign
    // name is what marks the preset as belonging to another registry.
    CAudioPresetBank bank;
    EXPECT_EQ(errorMessage(bank.load(CString("FactoryROM.cbf"))), "");
    bank.setPresetCount(count);
    for (int i = 0; i < count; ++i)
        bank.presets[i].name = CString("747r:Loaded ") + CString(std::to_string(i).c_str());
    if (foreign >= 0)
        bank.presets[foreign].name = "TLIO:Dual Mono";
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(errorMessage(bank.exportData(buffer)), "");
    return bytesOf(buffer);
}

TEST(CAudioParamRegistry, ABankOfFivePresetsReplacesTheFirstFivePrograms)
{
    // The bank covers the indices 0 to 4. Program 3 is inside it, so the live state must be
    // replaced; program 7 is outside, so the live state must be left alone.
    for (const int current : {3, 7}) {
        CRegistryInstance instance;
        instance.registry->setCurrentProgram(current, nullptr);
        instance.edit(instance.adelay, {8});
        const CString sixth = instance.registry->getProgramName(5);
        const int events = instance.listener->events;
        const CBuffer<unsigned char> bank = factoryBankBytes(5);
        CMemoryReader reader(bank.getData(), bank.getSize());
        ASSERT_EQ(errorMessage(instance.registry->activateBank(reader, false)), "");
        EXPECT_EQ(toStdString(instance.registry->getProgramName(4)), "747r:Loaded 4");
        // Index 5 is the first one the bank does not reach, and it keeps the name read before.
        EXPECT_EQ(instance.registry->getProgramName(5), sixth);
        EXPECT_GT(instance.listener->events, events);
        if (current == 3) {
            // Factory preset 3 ("747r:64"): sdelay 64, a fresh history.
            EXPECT_EQ(instance.programName(), "747r:Loaded 3");
            // The digits are stored with the lowest first: 4 and 6 stand for 4 + 60 = 64.
            EXPECT_EQ(CRegistryInstance::values(instance.sdelay), (Values{4, 6}));
            EXPECT_EQ(instance.undoNames(), Lines{"Undo history start"});
        } else {
            // The current program was not in the bank, so the edited value survives, and so do
            // both lines of its history: the start entry and the edit.
            EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{8});
            EXPECT_EQ(instance.undoNames().size(), 2u);
        }
    }
}

TEST(CAudioParamRegistry, DamagedOrForeignHostStateChangesNothing)
{
    CRegistryInstance instance;
    instance.edit(instance.adelay, {8});
    const CBuffer<unsigned char> good = factoryBankBytes(5);
    struct Case {
        const char* what;
        CBuffer<unsigned char> bytes;
        CAudioParamRegistry* target;
    };
    CBuffer<unsigned char> truncated(good);
    // Cuts the record seven bytes before its end, so reading goes well for most of the bank and
    // fails late.
    truncated.realloc(good.getSize() - 7);
    // Works on a copy, because the intact record is used once more below. The first four bytes are
    // kept and from there every fifth byte is overwritten, so the start of the record still looks
    // right.
    CBuffer<unsigned char> noise(good);
    for (int i = 4; i < noise.getSize(); i += 5)
        noise[i] = 0xff;
    // In the foreign case the presets 0 and 1 are acceptable and only index 2 is not, so the whole
    // bank has to be checked before the first program is replaced. In the last case the bytes are
    // good and the target refuses them.
    for (const Case& c : {Case{"truncated", truncated, instance.registry}, Case{"noise", noise, instance.registry},
                          Case{"foreign third", factoryBankBytes(5, 2), instance.registry},
                          Case{"not master", good, instance.routing}}) {
        const Lines history = instance.undoNames();
        CMemoryReader reader(c.bytes.getData(), c.bytes.getSize());
        EXPECT_NE(errorMessage(c.target->activateBank(reader, true)), "") << c.what;
        EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{8}) << c.what;
        EXPECT_EQ(instance.programName(), "747r:Default") << c.what;
        EXPECT_EQ(toStdString(instance.registry->getProgramName(2)), "747r:32") << c.what;
        EXPECT_EQ(instance.undoNames(), history) << c.what;
    }
    const CBuffer<unsigned char> foreign = factoryBankBytes(5, 2);
    CMemoryReader foreignReader(foreign.getData(), foreign.getSize());
    EXPECT_EQ(errorMessage(instance.registry->activateBank(foreignReader, true)), "Incompatible bank.");
}

TEST(CAudioParamRegistry, AFailingItemStillDeliversTheItemsBeforeIt)
{
    CRegistryInstance instance;
    instance.distribute();
    // These values go into the preset. Both parameters are set to 0 afterwards and distributed, so
    // a 4 heard at the end can come only from the activation.
    instance.set(instance.adelay, {4});
    instance.set(instance.sdelay, {2});
    CAudioPreset preset = readPreset(instance.presetBytes("747r:Broken", {"modQuellan.adelay", "modQuellan.sdelay"}));
    // A reference into the preset's own item, so shortening it damages the preset that is
    // activated below and not a copy.
    auto& sdelayItem = preset.items.findNode(CString("modQuellan.sdelay"))->value;
    sdelayItem.realloc(sdelayItem.getSize() - 3); // the values cut short
    instance.set(instance.adelay, {0});
    instance.set(instance.sdelay, {0});
    instance.distribute();
    // The error is returned, yet adelay, which was applied before the damaged item, keeps its new
    // value. The distribution below shows that the process is told of it too, so it does not drift
    // away from the parameter.
    EXPECT_NE(errorMessage(instance.registry->activatePresetData(preset.items, false, {}, false, -1, -1)), "");
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{4});
    EXPECT_EQ(CRegistryInstance::values(instance.sdelay), Values{0});
    instance.distribute();
    EXPECT_EQ(CRegistryInstance::heard(*instance.heardAdelay), 4);
}

TEST(CAudioParamRegistry, AnEnumeratingParameterActivatesTheStoredPresetItsValueNames)
{
    CRegistryInstance instance;
    // The store item: a count of 3 banks, of which only the first is read;
    // its presets 0 to 3 set the digit "adelay" to 5, 6, 7 and 8.
    CAudioPresetBank bank;
    for (int i = 0; i < 4; ++i) {
        // Preset i holds 5 + i, so the value found later tells which preset was activated.
        instance.set(instance.adelay, {double(5 + i)});
        CAudioPreset& preset = bank.presets.add();
        instance.registry->acquirePresetData(preset, false, false, -1);
        // The item is copied before the map is emptied. It goes back in under a shorter key,
        // because the enumerating registry lies at "plugin.modMain.modQuellan" and keeps names
        // relative to that, unlike the master, which acquired it.
        CAudioPresetItem item = preset.items.findNode(CString("modQuellan.adelay"))->value;
        preset.items.removeAll();
        preset.items.insertNode(CString("adelay"))->value = item;
    }
    CMemoryWriteBuffer buffer;
    // The count comes first, then the banks one after another. The same bank is written three
    // times to match the count.
    ASSERT_EQ(errorMessage(buffer.writeInt32(3)), "");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(errorMessage(bank.exportData(buffer)), "");
    const CBuffer<unsigned char> bytes = bytesOf(buffer);
    CBuffer<unsigned char, 32, int> item;
    item.realloc(bytes.getSize());
    std::copy(bytes.begin(), bytes.end(), item.begin());
    ASSERT_EQ(errorMessage(LocalData->setData(CString("enum-store"), item, nullptr, makeChunkId("alst"))), "");

    CAudioParamRegistry* enumerated = addRegistry(instance, "enum",
                {{"hierarchy", "plugin.modMain.modQuellan"}, {"is-enumerated", "true"}, {"id", "ENUM"},
                 {"store-name", "enum-store"}, {"param-collector", "^param-collector"}});
    // Added after the offers: given the parameter as the collector would.
    EXPECT_TRUE(enumerated->addParam(&instance.adelay->getName(), instance.adelay));
    // The selector lies outside both hierarchies, so it is not itself part of the presets it
    // chooses.
    CAudioParam* selector = instance.collector->getParam(CString("plugin.selector"));
    CAudioParamInfo info;
    info.copyFields(definition("modQuellan.sample-delay"));
    // The registry name turns a plain numeric definition into an enumerating one. It must be in
    // the info before the info is assigned, since the assertion below expects the registry to be
    // found by then.
    info.registryName = "^enum";
    selector->assignParamInfo(info, nullptr, {});
    ASSERT_NE(selector->getEnumRegistry(), nullptr);

    struct Case {
        double value;
        double adelay;
    };
    instance.set(instance.adelay, {0});
    // The value is rounded to an index: 2.5 gives preset 3 and so 5 + 3 = 8, 0.4 gives preset 0
    // and so 5. The values -1 and 4 lie outside the presets 0 to 3 and leave the 8 in place. The
    // order of the cases matters, because those two rely on the result before them.
    for (const Case& c : {Case{2.5, 8}, Case{-1, 8}, Case{4, 8}, Case{0.4, 5}, Case{1, 6}}) {
        instance.set(selector, {c.value});
        EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{c.adelay}) << c.value;
    }
}

TEST(CAudioParamRegistry, RoutingPresetsAreTestedForTheFeaturesTheyUse)
{
    CRegistryInstance instance;
    CAudioParam* probe = instance.collector->getParam(CString("plugin.modMain.io-params.probe"));
    probe->assignParamInfo(definition("modQuellan.adelay"), nullptr, {});
    // Goes through a real parameter to get a properly exported block. As a side effect it
    // overwrites the live values of probe, so a test that needs them must set them again
    // afterwards.
    auto block = [&](std::vector<double> values) {
        instance.set(probe, std::move(values));
        CAudioPresetItem item;
        probe->exportStorage(item, nullptr, -1, 0);
        return item;
    };
    struct Case {
        const char* item;
        std::vector<double> values;
        bool msPairsUsed;
        bool sidechainUsed;
    };
    // A sidechain list in which each entry equals its own index counts as unused; 2, 3 in the
    // first two places counts as used. For the mute and pair lists a single nonzero entry is
    // enough. An item with any other name uses neither feature.
    for (const Case& c : {Case{"sidechain", {0, 1, 2, 3, 4, 5, 6, 7}, false, false},
                          Case{"sidechain", {2, 3, 2, 3, 4, 5, 6, 7}, false, true},
                          Case{"sidechain-mute", {0, 1}, false, true}, Case{"ms-pairs", {0, 1}, true, false},
                          Case{"ms-pairs", {0, 0}, false, false}, Case{"other", {1}, false, false}}) {
        CMap<CString, CAudioPresetItem> items;
        items.insertNode(CString(c.item))->value = block(c.values);
        // All four combinations are tried. A preset fits when each feature it uses is allowed, so
        // one that uses only pairs is refused in the two combinations without them, and one that
        // uses nothing fits in all four.
        for (const bool msAllowed : {false, true})
            for (const bool sidechainAllowed : {false, true})
                EXPECT_EQ(CAudioParamRegistry::isRoutingPresetCompatible(items, msAllowed, sidechainAllowed),
                          (!c.msPairsUsed || msAllowed) && (!c.sidechainUsed || sidechainAllowed))
                    << c.item << " " << c.values.size();
    }
    // A block that cannot be read completely is taken as not using the feature.
    CAudioPresetItem damaged = block({1});
    damaged.realloc(damaged.getSize() - 2);
    EXPECT_FALSE(CAudioParamRegistry::isPresetFeatureUsed(damaged, 0));

    // A group activation without a group-names parameter is labelled with
    // the group's number from 1.
    CAudioParamRegistry* io = addRegistry(
        instance, "io", {{"hierarchy", "plugin.modMain.io-params"}, {"id", "TLIO"}, {"preset-naming", "Routing preset"},
                         {"param-collector", "^param-collector"}, {"param-undo", "^interface-base"}});
    EXPECT_TRUE(io->addParam(&probe->getName(), probe));
    instance.set(probe, {1, 2, 3});
    CMemoryWriteBuffer out;
    ASSERT_EQ(errorMessage(io->acquirePreset(false, -1, -1, out, false)), "");
    // This registry has no program to name the preset after, so the name stays empty.
    EXPECT_EQ(toStdString(readPreset(bytesOf(out)).name), "");
    CAudioPreset routing;
    routing.name = "TLIO:Dual Mono";
    routing.items.insertNode(CString("probe"))->value = block({4});
    CMemoryWriteBuffer presetBytes;
    ASSERT_EQ(errorMessage(routing.exportData(presetBytes)), "");
    // Building the routing preset through block() has just set the probe to 4. The earlier three
    // values are put back so that the activation starts from a state that differs from the preset.
    instance.set(probe, {1, 2, 3}, nullptr);
    ASSERT_EQ(errorMessage(activate(io, bytesOf(presetBytes), false, 2)), "");
    // The label is made of the "preset-naming" attribute, the action and the group counted from 1:
    // group 2 becomes "(3)".
    EXPECT_EQ(instance.undoNames().back(), "Routing preset activate (3)");
}

TEST(CAudioParamRegistry, TheShadowSlotExchangesStateAndHistory)
{
    CRegistryInstance instance;
    instance.edit(instance.adelay, {3}, "first");
    const Lines start = instance.undoNames();
    // Two exchanges cancel out. After one alone, the values and history of the shadow slot would
    // be live.
    for (int round = 0; round < 2; ++round)
        instance.registry->exchangeShadowPreset();
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{3});
    EXPECT_EQ(instance.undoNames(), start);

    // Copies the live state and its history into the shadow slot, both with adelay at 3. The edit
    // after it changes only the live side, so the next exchange has two different states to swap.
    instance.registry->updateShadowPreset();
    instance.edit(instance.adelay, {7}, "second");
    instance.registry->exchangeShadowPreset();
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{3});
    EXPECT_EQ(instance.undoNames(), start);
    instance.registry->exchangeShadowPreset();
    EXPECT_EQ(CRegistryInstance::values(instance.adelay), Values{7});
    EXPECT_EQ(instance.undoNames(), (Lines{"Undo history start", "first", "second"}));
}

// The switcher enters through the registry and goes on to the parameters, while the main thread
// enters through a parameter and the history and reaches the registry from there. Locks taken in
// opposite order would show as a run that never ends, since the loops themselves check nothing.
TEST(CAudioParamRegistry, ProgramSwitchesAgainstNameEditsAndUndoOnAnotherThreadDoNotDeadlock)
{
    CRegistryInstance instance;
    // Gives the history of program 0 enough entries for the undo positions 0 and 1 used below.
    for (int i = 0; i < 4; ++i)
        instance.edit(instance.adelay, {double(i)});
    constexpr int Rounds = 200;
    std::thread switcher([&] {
        for (int i = 0; i < Rounds; ++i) {
            instance.registry->setCurrentProgram(i % 3, nullptr);
            instance.registry->setPresetName(i % 3, CString("Named"), nullptr);
            // Every seventh round, beginning with the first, a reset is mixed in. It changes
            // values, name and history together.
            if (i % 7 == 0)
                instance.registry->activateDefaultPreset();
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        instance.presetName->setStringElement(0, 0, CString(i % 2 ? "Odd" : "Even"), nullptr, nullptr, nullptr);
        instance.history->setUndoHistoryPos(i % 2, true);
        instance.adelay->touchPresetNameParams(0, nullptr);
    }
    // The thread uses the instance by reference, so it has to end before the final check and
    // before the instance is destroyed. A std::thread that is still joinable when destroyed ends
    // the program.
    switcher.join();
    // Every queued rename was carried out: the program follows the
    // parameter once both threads are done.
    instance.presetName->setStringElement(0, 0, CString("Last"), nullptr, nullptr, nullptr);
    EXPECT_EQ(instance.programName(), "747r:Last");
}

} // namespace
} // namespace tul::test
