// The quick preset lists over the loopback on the product's instance: the
// banks, the registry's programs and factory presets, the shared banks of
// the local store, and the requests a choice sends.

#include "PluginControlTestSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParamData.h"

namespace tul::test {
namespace {

using namespace AudioInterface;
using Types = std::vector<int>;

// A preset whose "ms-pairs" item is 1: it uses mid-side pairs, which the
// routing check refuses without "is-mid-side". The item is the parameter's
// name record and its storage stream: version 1, element size 1, data
// type Float, one group of one element.
CAudioPreset midSidePreset(const char* name)
{
    CMemoryWriteBuffer writer;
    EXPECT_EQ(writer.writeString(CString("ms-pairs")), 0u);
    for (const int value : {1, 1, AudioParamDataType::Float, 1, 1})
        EXPECT_EQ(writer.writeInt32(value), 0u);
    EXPECT_EQ(writer.writeDouble(1.0), 0u);
    CAudioPreset made;
    made.name = CString(name);
    writer.assignToBuffer(made.items.insertNode(CString("ms-pairs"))->value, false);
    return made;
}

class CDynListPresetsTest : public CLinkedEditorsFixture {
protected:
    CDynListPresets* addList(const CAttributePairs& pairs = {})
    {
        CAttributePairs all = {{"param-registry", MasterRegistry}, {"store-name", SharedBanksItem}};
        all.insert(all.end(), pairs.begin(), pairs.end());
        return linked.add<CDynListPresets>(*editor, "ui:dynlist-presets", "dynlist-presets", all);
    }
    void SetUp() override
    {
        registerEditorTestClasses();
        editor = &linked.addEditor();
    }
    static Names generate(CDynListPresets* list, int listId, Names before = {})
    {
        CDynList::CStrings out;
        for (const std::string& text : before)
            out.add(CString(text.c_str()));
        list->generateList(listId, out);
        Names names;
        for (int i = 0; i < out.getCount(); ++i)
            names.push_back(toStdString(out[i]));
        return names;
    }
    static void choose(CDynListPresets* list, const CAttributePairs& pairs)
    {
        CObject::CAttributeMap params = attributeMap(pairs);
        ASSERT_EQ(errorMessage(list->runEvent(CString("activate-preset"), params)), "");
    }
    static void storeBanks(std::initializer_list<CAudioPresetBank> banks)
    {
        ASSERT_EQ(LocalData->setData(CString(SharedBanksItem), itemBytes(banks), nullptr,
                                     CAudioParamRegistry::StoreChunkId),
                  0u);
    }

    CLoopbackEditor* editor = nullptr;
};

TEST_F(CDynListPresetsTest, TheListsShowTheBanksAndTheirPresetsByName)
{
    storeBanks({bank("A", {"747r:A1"}), bank("B", {"747r:B1", "B2"})});
    CDynListPresets* list = addList();
    EXPECT_EQ(list->getActiveItem(1), -1) << "before the first program list";
    EXPECT_EQ(generate(list, 1), Names{});
    linked.tick();

    EXPECT_EQ(generate(list, 0), (Names{"Session Bank", "Factory ROM", "A", "B"}));
    EXPECT_EQ(list->getSubListId(CDynList::RootListId, 7), 0);
    EXPECT_EQ(list->getSubListId(0, 3), 4);
    EXPECT_EQ(list->getSubListId(4, 0), CDynList::NoList);
    EXPECT_EQ(generate(list, 1), FactoryNames);
    EXPECT_EQ(generate(list, 2), FactoryNames);
    EXPECT_EQ(generate(list, 4), (Names{"B1", "B2"})) << "a name without registry part stays whole";
    EXPECT_EQ(list->getActiveItem(1), 0);
    EXPECT_EQ(list->getActiveItem(2), -1);
    EXPECT_EQ(generate(list, 9, {"old"}), Names{"Invalid list identifier 9"});
}

// Each choice's request, by the pop-up's "list-id" and "index"; out of the
// lists nothing.
TEST_F(CDynListPresetsTest, AChoiceSendsTheRequestOfItsBank)
{
    storeBanks({bank("A", {"747r:A1", "747r:A2"})});
    CDynListPresets* list = addList();
    linked.tick();
    static_cast<void>(linked.take());
    const struct {
        CAttributePairs params;
        Types sent;
        int index;
    } cases[] = {
        {{{"list-id", "2"}, {"index", "2"}}, {ActivateFactoryPreset}, 2},
        {{{"list-id", "1"}, {"index", "3"}}, {SetCurrentProgram}, 3},
        {{{"list-id", "3"}, {"index", "1"}}, {ActivatePreset}, -1},
        {{{"list-id", "3"}, {"index", "2"}}, {}, -1},
        {{{"list-id", "4"}, {"index", "0"}}, {}, -1},
        {{{"index", "0"}}, {}, -1},
    };
    for (const auto& c : cases) {
        choose(list, c.params);
        const std::vector<CLoopbackBaseConnector::CReceived> received = linked.take();
        Types types;
        for (const auto& message : received)
            types.push_back(fieldAt(message.bytes, 0));
        EXPECT_EQ(types, c.sent) << c.params.front().second;
        if (c.index >= 0 && received.size() == 1) {
            EXPECT_EQ(fieldAt(received[0].bytes, 8), c.index) << "the index after the listener id";
        }
    }
    linked.tick();
    EXPECT_EQ(list->getActiveItem(1), 3) << "the program chosen";
}

TEST_F(CDynListPresetsTest, RoutingIncompatiblePresetsAreMarkedAndDisabled)
{
    CAudioPresetBank routed = bank("R", {"747r:Plain"});
    routed.presets.add(midSidePreset("747r:Wide"));
    storeBanks({routed});
    CDynListPresets* list = addList({{"is-check-routing-compatibility", "true"}});
    EXPECT_EQ(generate(list, 3), (Names{"Plain", "(n/a) Wide"}));
    ASSERT_NE(list->findListItem(3, 1), nullptr);
    EXPECT_TRUE(list->findListItem(3, 1)->isDisabled);
    EXPECT_TRUE(list->findListItem(3, 0) == nullptr || !list->findListItem(3, 0)->isDisabled);

    CDynListPresets* midSide =
        linked.add<CDynListPresets>(*editor, "ui:dynlist-presets", "mid-side",
                                    {{"store-name", SharedBanksItem}, {"is-check-routing-compatibility", "true"},
                                     {"is-mid-side", "true"}});
    EXPECT_EQ(generate(midSide, 3), (Names{"Plain", "Wide"}));
}

// Without a registry nothing is listed from it and nothing is sent; without
// banks level, list 0 is shared bank 0, empty while there is none.
TEST_F(CDynListPresetsTest, UnregisteredAndFlatListsOfferOnlyWhatExists)
{
    CDynListPresets* unbound = addList({{"param-registry", ""}});
    linked.tick();
    EXPECT_EQ(generate(unbound, 1), Names{});
    EXPECT_EQ(generate(unbound, 2), Names{});
    choose(unbound, {{"list-id", "2"}, {"index", "0"}});
    EXPECT_EQ(linked.sent(), Types{});

    CDynListPresets* flat = linked.add<CDynListPresets>(
        *editor, "ui:dynlist-presets", "flat",
        {{"param-registry", MasterRegistry}, {"store-name", SharedBanksItem}, {"is-show-banks", "false"}});
    linked.tick();
    static_cast<void>(linked.take());
    EXPECT_EQ(generate(flat, 0), Names{});
    EXPECT_EQ(flat->getSubListId(0, 0), CDynList::NoList);
    choose(flat, {{"index", "0"}});
    EXPECT_EQ(linked.sent(), Types{});

    storeBanks({bank("A", {"747r:A1", "747r:A2"})});
    linked.tick();
    EXPECT_EQ(generate(flat, 0), (Names{"A1", "A2"}));
    EXPECT_EQ(generate(flat, 1), Names{});
    choose(flat, {{"list-id", "7"}, {"index", "1"}});
    EXPECT_EQ(linked.sent(), Types{ActivatePreset});
}

// The item is read whole before it replaces the banks shown: a count of 3
// over two banks keeps A and B (not C, D and an empty third) and is
// logged; an empty item keeps them too, silently.
TEST_F(CDynListPresetsTest, AnItemThatDoesNotReadWholeKeepsTheBanksShown)
{
    storeBanks({bank("A", {"747r:A1"}), bank("B", {"747r:B1"})});
    CDynListPresets* list = addList();
    linked.tick();
    ASSERT_EQ(list->getSharedBankCount(), 2);
    CRecordingListener::received().clear();
    makeChild<CRecordingListener>(CLinkedEditors::holderOf(*editor), RecordingListenerTag, "updates")
        ->listenObject(list->getFullName(), CString("dynamic-list-updated"), CString("on-event"));

    CBuffer<unsigned char, 32, int> threeOverTwo = itemBytes({bank("C", {}), bank("D", {})});
    threeOverTwo.getData()[0] = 3;
    CLogCapture log;
    ASSERT_EQ(LocalData->setData(CString(SharedBanksItem), threeOverTwo, nullptr, CAudioParamRegistry::StoreChunkId),
              0u);
    linked.tick();
    EXPECT_EQ(generate(list, 0), (Names{"Session Bank", "Factory ROM", "A", "B"}));
    EXPECT_FALSE(log.lines.empty()) << "the failure is logged";
    EXPECT_TRUE(CRecordingListener::received().empty()) << "no update";

    log.lines.clear();
    ASSERT_EQ(LocalData->setData(CString(SharedBanksItem), CBuffer<unsigned char, 32, int>(), nullptr,
                                 CAudioParamRegistry::StoreChunkId),
              0u);
    linked.tick();
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    EXPECT_EQ(list->getSharedBankCount(), 2) << "an empty item";
}

// The quick preset list of the product's editor on one instance follows a
// bank that the preset manager of another instance's editor adds, at that
// editor's next main-thread turn.
class CDynListPresetsAcrossInstancesTest : public CPresetManagerFixture {
protected:
    CEffectHost otherHost;
    CProductEditor other{otherHost.unit};
};

TEST_F(CDynListPresetsAcrossInstancesTest, ABankStoredByAnotherInstancesPanelIsListedAfterAPump)
{
    ASSERT_EQ(other.loadError, "");
    auto* quick = other.find<CDynListPresets>("main.quick-preset-list.dynlist-presets");
    ASSERT_NE(quick, nullptr);
    ticks.tick();
    EXPECT_EQ(quick->getActiveItem(1), 0);
    open();
    run("bank-add");
    EXPECT_EQ(quick->getSharedBankCount(), 0) << "nothing inside the write";
    ticks.tick();
    CDynList::CStrings banks;
    quick->generateList(0, banks);
    ASSERT_EQ(banks.getCount(), 3);
    EXPECT_EQ(banks[2], panel->getSharedBank(0).name);
}

} // namespace
} // namespace tul::test
