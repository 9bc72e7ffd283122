// The editor view through the entry points of built component libraries,
// loaded with dlopen as a host loads them and driven through the host
// harness: the product's component (once its editor description has a main
// window) and fixture components built from the same sources with another
// editor or start-up (Tests/CMakeLists.txt). Host and components share one
// window system and one main queue.

#include "ChildProcessSupport.h"
#include "ComponentLibrarySupport.h"
#include "../Core/ApplicationDataTestSupport.h"
#include "../UI/WindowCountsTestSupport.h"
#include "../Audio/AU/View/fixtures/EditorFixtureClasses.h"

#include "EditorHost.h"
#include "HostClock.h"
#include "PngPicture.h"

#include <cfenv>

namespace tul::test {
namespace {

std::string fixturePath(const char* variant)
{
    return std::string(QUELLAN_VIEW_FIXTURES) + "/QuellanFixture-" + variant + ".so";
}

// Where the fixture's digit view (element 1 of the sample delay, host
// parameter 6) draws its bar in the editor; see fixtures/EditorView.xml.
constexpr int DigitX = 200 + 20;
constexpr int DigitBottom = 100 + 100 - 1;

uint32_t colourAt(const host::EditorHost& editor, int x, int y)
{
    const CGraphicsContext* context = CWindowSystem::get().getWindowContext(editor.getWindow());
    const uint8_t* pixel = context->getPixels() + y * context->getStride() + x * 4;
    return uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
}

int barPixels(const host::EditorHost& editor)
{
    int count = 0;
    while (count < 100 && colourAt(editor, DigitX, DigitBottom - count) == CDigitView::DigitBarColour)
        ++count;
    return count;
}

// Long enough for the link's first ticks and their redraws.
constexpr double Settling = 0.25;

class EditorViewLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        host::HostClock::settle();
        baseline = CLiveCounts::take();
    }
    void TearDown() override
    {
        host::HostClock::settle();
        EXPECT_EQ(CLiveCounts::take(), baseline) << "everything the editors made is gone";
    }

    CLiveCounts baseline;
};

// Every failure of the view's creation through the entry, and its success:
// the status, the caller's rounding mode kept, no tree held after a failure
// (no window, control, handler or timer left of it) and the view closing
// without releasing anything twice.
TEST_F(EditorViewLibrary, TheViewsCreationAnswersEachFailureAndKeepsTheRoundingMode)
{
    struct Case {
        const char* name;
        const char* variant;
        bool hideSharedTree;
        OSStatus status;
    };
    const Case cases[] = {
        {"success", "healthy", false, noErr},
        // The tree of an earlier success stays and goes on drawing.
        {"no shared tree", "healthy", true, kAudioUnitErr_FailedInitialization},
        {"description fails to load", "broken-ui", false, kAudioUnitErr_InvalidParameter},
        {"no main window", "no-main-window", false, kAudioUnitErr_InvalidParameter},
        // The effect lists its view, but its link gives the editor no id.
        {"effect failed to set up", "failed-wrapper", false, kAudioUnitErr_InvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostClock clock;
        CComponentLibrary library(fixturePath(c.variant), false);
        ASSERT_NE(library.effect, nullptr);
        CEffectInstance effect(library.effect);
        library.registerListedView(effect.unit);
        host::EditorHost editor;
        std::vector<ComponentDescription> views;
        ASSERT_EQ(host::EditorHost::getViewDescriptions(effect.unit, views), noErr);
        ASSERT_EQ(views.size(), 1u);
        ASSERT_EQ(editor.openView(views[0]), noErr);
        ASSERT_EQ(editor.makeHostWindow(true, host::EditorHost::DefaultContent), 0);
        if (c.hideSharedTree) {
            ASSERT_EQ(editor.createView(effect.unit), noErr);
            clock.run(Settling);
        }
        const CLiveCounts before = CLiveCounts::take();
        const ControlRef earlierControl = editor.getEditorControl();

        auto hide = reinterpret_cast<void (*)(int)>(dlsym(library.handle, "QuellanFixtureHideSharedTree"));
        ASSERT_NE(hide, nullptr);
        hide(c.hideSharedTree);
        std::fesetround(FE_UPWARD);
        const OSStatus status = editor.createView(effect.unit);
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        hide(false);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(mode, FE_UPWARD);
        if (status != noErr) {
            EXPECT_EQ(CLiveCounts::take(), before) << "the failed call keeps no tree of its own";
        }

        if (c.hideSharedTree) {
            EXPECT_TRUE(CWindowSystem::get().isControl(earlierControl));
            ASSERT_EQ(AudioUnitSetParameter(effect.unit, 6, kAudioUnitScope_Global, 0, 5.0f / 9.0f, 0), noErr);
            clock.run(Settling);
            EXPECT_EQ(barPixels(editor), 5 * CDigitView::DigitStep) << "the earlier editor still draws";
        }
        EXPECT_EQ(editor.closeView(), noErr);
    }
}

// The host's window is the editor's host window: the editor's control lies
// in it, and what the editor draws is in its pixels.
TEST_F(EditorViewLibrary, HostAndComponentShareOneWindowSystem)
{
    host::HostClock clock;
    CComponentLibrary library(fixturePath("healthy"), false);
    CEffectInstance effect(library.effect);
    library.registerListedView(effect.unit);
    ASSERT_EQ(AudioUnitSetParameter(effect.unit, 6, kAudioUnitScope_Global, 0, 2.0f / 9.0f, 0), noErr);
    host::EditorHost editor;
    ASSERT_EQ(editor.open(effect.unit, false), noErr);
    clock.run(Settling);
    EXPECT_EQ(CWindowSystem::get().getControlWindow(editor.getEditorControl()), editor.getWindow());
    EXPECT_EQ(barPixels(editor), 2 * CDigitView::DigitStep);
}

// The harness's whole road over a built library: one view listed, opened
// and created in a compositing and a non-compositing host window at the
// editor's natural size, its picture saved; closing writes the client id
// back once and leaves nothing of the editor.
struct CLibraryCase {
    const char* name;
    std::string path;
    bool product;
};

class EditorViewThroughTheHarness : public EditorViewLibrary, public ::testing::WithParamInterface<CLibraryCase> {};

TEST_P(EditorViewThroughTheHarness, OpensAtItsSizeDrawsAndClosesClean)
{
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "compositing" : "not compositing");
        host::HostClock clock;
        CComponentLibrary library(GetParam().path, GetParam().product);
        CEffectInstance effect(library.effect);
        if (!GetParam().product)
            library.registerListedView(effect.unit);
        std::vector<ComponentDescription> views;
        ASSERT_EQ(host::EditorHost::getViewDescriptions(effect.unit, views), noErr);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].componentType, kAudioUnitCarbonViewComponentType);
        {
            host::EditorHost editor;
            ASSERT_EQ(editor.open(effect.unit, compositing), noErr);
            // The product's editor and the fixture's are 440 × 340.
            EXPECT_EQ(editor.getEditorWidth(), 440);
            EXPECT_EQ(editor.getEditorHeight(), 340);
            clock.run(Settling);
            TemporaryFolder folder;
            std::string error;
            EXPECT_TRUE(editor.savePng(folder / "editor.png", error)) << error;
            png::CPicture saved;
            ASSERT_TRUE(png::readPng(folder / "editor.png", saved, error)) << error;
            EXPECT_EQ(saved.width, 440);
            EXPECT_EQ(saved.height, 340);
        }
        EXPECT_EQ(detachRecord().detached, std::vector<int32_t>{0});
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, EditorViewThroughTheHarness,
                         ::testing::Values(CLibraryCase{"Fixture", fixturePath("healthy"), false},
                                           CLibraryCase{"Product", QUELLAN_LIBRARY, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user-interface scale is read once, when the component loads: a scale
// of 1.25 stored in the preferences before the load makes the editor 550 ×
// 425. The case runs in a child process of its own (this binary, this test,
// with the library in QUELLAN_SCALED_LIBRARY), where nothing has loaded the
// component before.
class EditorViewScale : public ::testing::TestWithParam<CLibraryCase> {};

TEST_P(EditorViewScale, AScaleStoredBeforeTheLoadScalesTheEditor)
{
    if (const char* library = std::getenv("QUELLAN_SCALED_LIBRARY")) {
        host::HostClock clock;
        CComponentLibrary loaded(library, GetParam().product);
        CEffectInstance effect(loaded.effect);
        if (!GetParam().product)
            loaded.registerListedView(effect.unit);
        host::EditorHost editor;
        ASSERT_EQ(editor.open(effect.unit, true), noErr);
        EXPECT_EQ(editor.getEditorWidth(), 550);
        EXPECT_EQ(editor.getEditorHeight(), 425);
        return;
    }

    TemporaryFolder preferences;
    writeFile(preferences / "Tulmera/Audio Plug-Ins/Quellan/ui-scale",
              chunkFile(toText(stringRecord("1.25")), CApplicationData::StringChunkId));
    runCurrentTestInAChild({{"XDG_CONFIG_HOME", preferences.path}, {"QUELLAN_SCALED_LIBRARY", GetParam().path}});
}

INSTANTIATE_TEST_SUITE_P(Libraries, EditorViewScale,
                         ::testing::Values(CLibraryCase{"Fixture", fixturePath("healthy"), false},
                                           CLibraryCase{"Product", QUELLAN_LIBRARY, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tul::test
