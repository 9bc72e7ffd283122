// The whole road of one instance, in a process started with the component's
// own resource table (QuellanResources) as the component starts: an
// instance opened through the entry point, Initialize, render calls, its
// state saved and restored, closed. Nothing on the way logs a missing
// attribute or makes a plain object for an unregistered tag. And the table
// holds every resource the product names.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Startup/StartupTestSupport.h"

#include "Audio/AU/AudioAUStatics.h"

#include <string>
#include <vector>

namespace tul {
// Sources/Component/CMakeLists.txt: the table compiled into Quellan.so.
extern const CResourceReader::CResourceEntry QuellanResources[];
} // namespace tul

namespace tul::test {
namespace {

const auto* const RoadEnvironment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = QuellanResources, .contribute = &registerAudioAUStatics}));

TEST(ProductRoad, AnInstanceFromStartUpToCloseLogsNoMissingAttributeOrUnregisteredTag)
{
    ASSERT_NE(Application, nullptr);
    EXPECT_EQ(complaintsIn(startupLog().startUpLines()), std::vector<std::string>{});

    CLogCapture log;
    {
        CEffectHost effect;
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.initialize(), noErr);
        // The chain's 10000 samples of latency with no amount set.
        const auto out = effect.renderImpulse(12000, 1100);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(firstPeak(out[0]), 10000);

        CFPropertyListRef state = nullptr;
        ASSERT_EQ(effect.get(kAudioUnitProperty_ClassInfo, state), noErr);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(effect.set(kAudioUnitProperty_ClassInfo, state), noErr);
        CFRelease(state);
        EXPECT_EQ(firstPeak(effect.renderImpulse(12000, 1100)[1]), 10000);
    }
    EXPECT_EQ(complaintsIn(log.lines), std::vector<std::string>{});
}

TEST(ProductRoad, EveryNamedResourceOpens)
{
    std::vector<std::string> names = {"../../../Gfx/Brushes/brushes.bs"};
    for (const char* font : {"base", "base_b", "micro", "micro_b", "micro-sm", "micro-sm_b", "small", "small_b",
                             "title", "title_b"})
        names.push_back(std::string("../../../Gfx/Fonts/") + font + ".fnt");
    for (const char* set : {"button", "buttonab", "checkbox", "close", "csurface", "editbox", "frame",
                            "groupcaption", "history", "instancename", "knob", "listoutline", "palicon", "popup",
                            "popup2", "ruler", "screenshots", "scroller", "statusbar", "texture", "tulmera"})
        names.push_back(std::string("../../../Gfx/Imagesets/") + set + ".is");
    for (const char* palette : {"Blue", "Default", "Green", "Military", "Red"})
        names.push_back(std::string("../../../Gfx/Palettes/") + palette + ".pal");
    names.insert(names.end(), {"SharedData.xml", "UserInterface.xml", "FactoryROM.cbf", "AppDataGlobal_routing-presets"});
    ASSERT_EQ(names.size(), 41u);

    std::vector<std::string> notEmbedded;
    for (const std::string& name : names) {
        CResourceReader reader;
        const unsigned long error = reader.open(CString(name.c_str()));
        if (error || !reader.getDataPtr())
            notEmbedded.push_back(name);
        isError(error);
    }
    EXPECT_EQ(notEmbedded, std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
