// The plug-in control over the loopback on the product's instance: the A/B,
// Copy and Reset requests, and the default preset of the local store
// handed to the audio side at registration and after each write of the
// item; then the item written by another instance's preset manager.

#include "PluginControlTestSupport.h"

#include "Audio/Link/CAudioInterface.h"

#include <algorithm>

namespace tul::test {
namespace {

using namespace AudioInterface;
using Types = std::vector<int>;

CPluginControl* addControl(CLinkedEditors& linked, const CLoopbackEditor& editor, const char* name,
                           const char* registryName = MasterRegistry)
{
    return linked.add<CPluginControl>(editor, "ui:plugin-control", name, {{"param-registry", registryName}});
}

void runButtons(CObject* control)
{
    for (const char* event : {"on-ab", "on-copy", "on-reset"})
        ASSERT_EQ(errorMessage(control->runEvent(CString(event))), "") << event;
}

// A preset of the registry's current state, named name.
CAudioPreset currentState(CAudioParamRegistry* registry, const char* name)
{
    CAudioPreset state;
    registry->acquirePresetData(state, false, false, -1);
    state.name = CString(name);
    return state;
}

class CPluginControlTest : public CLinkedEditorsFixture {};

TEST_F(CPluginControlTest, TheButtonsSendOnlyOnceRegistered)
{
    CLoopbackEditor& editor = linked.addEditor();
    CObject* made = CLoopbackLink::add(CLinkedEditors::holderOf(editor), "ui:plugin-control", "plugin-control");
    for (const auto& [name, value] :
         {std::pair{"interface-client", "^interface-client"}, std::pair{"param-registry", MasterRegistry}})
        ASSERT_EQ(errorMessage(made->setAttribute(CString(name), CString(value), false)), "");
    runButtons(made);
    EXPECT_EQ(linked.sent(), Types{}) << "before registration";

    ASSERT_EQ(errorMessage(made->init()), "");
    EXPECT_EQ(linked.sent(), Types{RegisterRegistryListener});
    runButtons(made);
    EXPECT_EQ(linked.sent(), (Types{ExchangeShadowPreset, UpdateShadowPreset, ActivateDefaultPreset}));

    CPluginControl* unbound = addControl(linked, editor, "unbound", "");
    EXPECT_EQ(unbound->getListenerId(), -1);
    runButtons(unbound);
    EXPECT_EQ(linked.sent(), Types{}) << "an empty param-registry";
}

// Without a stored item the registration sends nothing more; a write of the
// item makes the open editor send it once; a new editor sends it right
// after its registration, once.
TEST_F(CPluginControlTest, TheDefaultPresetFollowsTheRegistrationAndEachWrite)
{
    CLoopbackEditor& first = linked.addEditor();
    CPluginControl* firstControl = addControl(linked, first, "plugin-control");
    EXPECT_EQ(linked.sent(), Types{RegisterRegistryListener});
    EXPECT_FALSE(firstControl->getIsDefaultPresetLoaded());

    storeDefaultPreset(presetRecord(currentState(linked.registry(), "747r:Mine")));
    EXPECT_EQ(linked.sent(), Types{}) << "nothing inside the write";
    linked.tick();
    EXPECT_EQ(linked.sent(), Types{SetDefaultPreset});
    EXPECT_EQ(firstControl->getDefaultPreset().name, CString("747r:Mine"));

    CLoopbackEditor& second = linked.addEditor();
    addControl(linked, second, "plugin-control");
    const std::vector<CLoopbackBaseConnector::CReceived> received = linked.take();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(fieldAt(received[0].bytes, 0), RegisterRegistryListener);
    EXPECT_EQ(fieldAt(received[1].bytes, 0), SetDefaultPreset);
    EXPECT_EQ(received[1].writer, second.connector->getClientId());
    EXPECT_EQ(received[1].refusal, "") << "the audio side takes the preset";
}

// A record that does not import (cut short by two bytes) leaves the preset
// held in force, unlogged; the update sends that one again.
TEST_F(CPluginControlTest, ADamagedItemKeepsThePresetHeld)
{
    CLoopbackEditor& editor = linked.addEditor();
    storeDefaultPreset(presetRecord(currentState(linked.registry(), "747r:Held")));
    CPluginControl* control = addControl(linked, editor, "plugin-control");
    EXPECT_EQ(linked.sent(), (Types{RegisterRegistryListener, SetDefaultPreset}));

    CBuffer<unsigned char, 32, int> damaged = presetRecord(currentState(linked.registry(), "747r:Other"));
    damaged.realloc(damaged.getSize() - 2);
    CLogCapture log;
    storeDefaultPreset(damaged);
    linked.tick();
    EXPECT_TRUE(control->getIsDefaultPresetLoaded());
    EXPECT_EQ(control->getDefaultPreset().name, CString("747r:Held"));
    EXPECT_EQ(linked.sent(), Types{SetDefaultPreset});
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

TEST_F(CPluginControlTest, AnEmptyInterfaceClientFailsInitWithoutRegistering)
{
    CLoopbackEditor& editor = linked.addEditor();
    const CObject::CAttributeMap attrs =
        attributeMap({{"interface-client", ""}, {"param-registry", MasterRegistry}});
    CObject* made = nullptr;
    const std::vector<std::string> lines = takeErrorLines(CLinkedEditors::holderOf(editor)->createChild(
        made, CString("ui:plugin-control"), CString("plugin-control"), false, &attrs, nullptr));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Object name attribute 'interface-client' cannot be empty.");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("UI/CPluginControl") != std::string::npos; }),
              lines.end());
    EXPECT_EQ(linked.sent(), Types{});
}

// "Set as Default" on a shared preset in the preset manager of the
// product's editor on another instance: both open editors of this instance
// send the new preset once; the product's Reset then brings it back on its
// own instance.
class CPluginControlAcrossInstancesTest : public CPresetManagerFixture {
protected:
    CLinkedEditors linked;
};

TEST_F(CPluginControlAcrossInstancesTest, SetAsDefaultReachesEveryEditorAndResetRestoresIt)
{
    CAudioParamRegistry* productRegistry = host.effect().getParamRegistry();
    // Factory preset 4 ("128") as the shared preset, then back to the first.
    productRegistry->activateFactoryPreset(4);
    const CAudioPreset chosen = currentState(productRegistry, "747r:Chosen");
    productRegistry->activateFactoryPreset(0);
    CAudioPresetBank mine;
    mine.name = CString("Mine");
    mine.presets.add(chosen);
    storeItem({mine});

    CLoopbackEditor* editors[] = {&linked.addEditor(), &linked.addEditor()};
    for (CLoopbackEditor* each : editors)
        addControl(linked, *each, "plugin-control");
    static_cast<void>(linked.take());

    open();
    selectPreset(2, 0);
    run("preset-set-default");
    ticks.tick();
    linked.tick();
    EXPECT_EQ(linked.sentByWriter(), (std::vector<std::pair<int, int>>{
                                         {editors[0]->connector->getClientId(), SetDefaultPreset},
                                         {editors[1]->connector->getClientId(), SetDefaultPreset}}));

    auto* control = editor.find<CPluginControl>("plugin-control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->getDefaultPreset().name, CString("747r:Chosen"));
    ASSERT_EQ(errorMessage(control->runEvent(CString("on-reset"))), "");
    ticks.tick();
    const CAudioPreset restored = currentState(productRegistry, "747r:Chosen");
    const auto bytesOf = [](const CAudioPreset& source) {
        const CBuffer<unsigned char, 32, int> bytes = presetRecord(source);
        return std::vector<unsigned char>(bytes.getData(), bytes.getData() + bytes.getSize());
    };
    EXPECT_EQ(bytesOf(restored), bytesOf(chosen));
    EXPECT_EQ(undoHistory().back(), "Master reset");
}

} // namespace
} // namespace tul::test
