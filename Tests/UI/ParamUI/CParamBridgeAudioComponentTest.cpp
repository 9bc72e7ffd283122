// The product's user-interface description over the Audio Unit component:
// an editor tree loaded from it below a root carrying "AudioUnitVarPtr",
// talking to an instance opened through the entry point, on the editor
// link's timer (a virtual clock here).

#include "ParamUITestSupport.h"

#include "../../Audio/AU/EffectHost.h"
#include "../../Audio/AU/LinkComponentSupport.h"

#include "UI/ParamUI/CParamGroupSelector.h"

#include <atomic>
#include <thread>

namespace tul::test {
namespace {

// The product's editor tree for the effect's audio unit.
struct CProductEditor {
    explicit CProductEditor(AudioUnit unit) : unitVariable(unit)
    {
        registerParamUITestClasses();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        EXPECT_EQ(errorMessage(root->setAttribute(CString("AudioUnitVarPtr"), static_cast<void*>(&unitVariable), false)),
                  "");
        loadError = errorMessage(root->loadXMLData(CString("UserInterface.xml"), false));
    }
    ~CProductEditor()
    {
        root->release();
        CEventQueue::getMainQueue().pump();
    }
    CProductEditor(const CProductEditor&) = delete;
    CProductEditor& operator=(const CProductEditor&) = delete;

    CParamBridgeAudio* bridge(const char* name) const
    {
        return dynamic_cast<CParamBridgeAudio*>(root->findObjectInternal(CString("ui.") + CString(name)));
    }

    AudioUnit unitVariable;
    CObject* root = nullptr;
    std::string loadError;
};

const char* const ProductBridges[] = {
    "bypass-bridge",           "instance-name-bridge",         "host-quality-bridge",
    "host-offline-bridge",     "host-latency-change-bridge",   "globmeter-rmstime-bridge",
    "globmeter-releasetime-bridge", "globmeter-peaktime-bridge", "groupsel-bridge",
    "adelay-bridge",           "sdelay-bridge",
};

TEST(CParamBridgeAudioComponent, TheProductsDescriptionLoadsAndEveryBridgeTurnsActive)
{
    CVirtualTicks ticks;
    CEffectHost host;
    CLogCapture log;
    CProductEditor editor(host.unit);
    ASSERT_EQ(editor.loadError, "");
    EXPECT_EQ(complaintsIn(log.lines), std::vector<std::string>{});
    for (const char* name : ProductBridges) {
        ASSERT_NE(editor.bridge(name), nullptr) << name;
        EXPECT_FALSE(editor.bridge(name)->isActive()) << name;
    }
    ticks.tick();
    for (const char* name : ProductBridges)
        EXPECT_TRUE(editor.bridge(name)->isActive()) << name;
}

// The product's group selectors: "groupsel" follows the global parameter
// "groupsel", so that a group chosen in one editor reaches every editor of
// the instance at its next tick; "groupsel0" stays at group 0.
TEST(CParamBridgeAudioComponent, AGroupChosenInOneEditorReachesTheOthers)
{
    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor first(host.unit);
    CProductEditor second(host.unit);
    ASSERT_EQ(first.loadError, "");
    ASSERT_EQ(second.loadError, "");
    ticks.tick();
    auto selector = [](const CProductEditor& editor, const char* name) {
        return dynamic_cast<CParamGroupSelector*>(editor.root->findObjectInternal(CString("ui.") + CString(name)));
    };
    ASSERT_NE(selector(first, "groupsel0"), nullptr);
    ASSERT_NE(selector(first, "groupsel"), nullptr);
    EXPECT_TRUE(selector(second, "groupsel")->areSlotsActive());

    ASSERT_EQ(errorMessage(selector(second, "groupsel")->setGroupIndex(3)), "");
    EXPECT_EQ(selector(first, "groupsel")->getGroupIndex(), 0);
    ticks.tick();
    EXPECT_EQ(selector(first, "groupsel")->getGroupIndex(), 3);
    EXPECT_EQ(selector(first, "groupsel0")->getGroupIndex(), 0);
}

// The host sets "ADelay2" (host parameter 3, digit 2 of the audio delay)
// from a thread of its own while the editor's timer ticks on the main
// thread: each change reaches the bridge as one element of group 0.
TEST(CParamBridgeAudioComponent, HostParameterChangesReachTheEditorsBridge)
{
    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor(host.unit);
    ASSERT_EQ(editor.loadError, "");
    CObject* ui = editor.root->getNamedChild(CString("ui"));
    auto* changes = makeChild<CParamChangeLog>(ui, ParamChangeLogTag, "changes");
    CParamBridgeAudio* adelay = editor.bridge("adelay-bridge");
    changes->listen(adelay);
    ticks.tick();
    changes->take();

    // The group holds digit 0 alone: the audio side fills digit 1 first.
    constexpr AudioUnitParameterID ADelay2 = 3;
    ASSERT_EQ(adelay->getElementCount(0), 1);
    ASSERT_EQ(AudioUnitSetParameter(host.unit, ADelay2, kAudioUnitScope_Global, 0, 2.0f / 9.0f, 0), noErr);
    ticks.tick();
    EXPECT_EQ(changes->take(), (Lines{"g0 o1 c1 r0", "g0 o2 c1 r0"}));
    ASSERT_EQ(AudioUnitSetParameter(host.unit, ADelay2, kAudioUnitScope_Global, 0, 4.0f / 9.0f, 0), noErr);
    ticks.tick();
    EXPECT_EQ(changes->take(), Lines{"g0 o2 c1 r0"});
    CSubDouble digit;
    adelay->getRealValue(0, 2, digit);
    EXPECT_EQ(digit[0], 4);

    std::atomic<bool> done = false;
    std::thread hostThread([&] {
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(AudioUnitSetParameter(host.unit, ADelay2, kAudioUnitScope_Global, 0, float(i % 10) / 9.0f, 0),
                      noErr);
        done = true;
    });
    while (!done)
        ticks.tick();
    hostThread.join();
    ticks.tick();
    const Lines heard = changes->take();
    EXPECT_FALSE(heard.empty());
    for (const std::string& line : heard)
        EXPECT_EQ(line, "g0 o2 c1 r0");
    adelay->getRealValue(0, 2, digit);
    EXPECT_EQ(digit[0], 59 % 10);
}

} // namespace
} // namespace tul::test
