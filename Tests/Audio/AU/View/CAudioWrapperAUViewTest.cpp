// The editor view component through its entry point, in-process: the host
// harness lists the effect's view, opens it and creates it in a host window
// as a host does, on the fixture editor.

#include "ViewHostSupport.h"
#include "../../../UI/FullRedrawTestSupport.h"

#include "Core/EditorRootAttributes.h"
#include "UI/ParamUI/CParamBridge.h"

#include <cfenv>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface: whether a block is allocated
// and not yet freed.
extern "C" int __sanitizer_get_ownership(const volatile void* block);
#endif

namespace tul::test {
namespace {

TEST_F(CAudioWrapperAUViewTest, TheEditorsRootCarriesTheUnitTheHostsWindowAndControlAndTheTechnology)
{
    CEffectHost effect(recordingEffect());
    host::EditorHost editor;
    const size_t earlier = rootProbeRecords().size();
    ASSERT_EQ(editor.open(effect.unit, true), noErr);

    ASSERT_EQ(rootProbeRecords().size(), earlier + 1);
    const CRootProbeRecord& record = rootProbeRecords().back();
    EXPECT_TRUE(record.hasUnitVariable);
    EXPECT_EQ(record.unit, effect.unit) << "\"AudioUnitVarPtr\" points at a variable holding the unit";
    EXPECT_EQ(record.parentWindow, editor.getWindow());
    EXPECT_EQ(record.parentControl, editor.getHostControl());
    EXPECT_EQ(record.pluginTech, EditorRootAttributes::PluginTechAudioUnit);

    // The fixture's main window is 440 × 340 and lies in the host's pane.
    EXPECT_EQ(editor.getEditorWidth(), 440);
    EXPECT_EQ(editor.getEditorHeight(), 340);
    EXPECT_EQ(CWindowSystem::get().getControlParent(editor.getEditorControl()), editor.getHostControl());
}

// A construction that throws: the hook keeps the view's address so that the
// test can see its memory go back.
const void* thrownView = nullptr;
void (*throwNext)() = nullptr;

TEST_F(CAudioWrapperAUViewTest, AnExceptionLeavingTheViewsConstructionBecomesTheOpensStatus)
{
    struct Case {
        const char* name;
        void (*raise)();
        OSStatus status;
    };
    // A 16-bit status is widened with its sign: -4, not 65532.
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, memFullErr},
        {"32-bit status", [] { throw OSStatus(kAudioUnitErr_InvalidProperty); }, kAudioUnitErr_InvalidProperty},
        {"16-bit status", [] { throw OSErr(-4); }, -4},
        {"anything else", [] { throw std::runtime_error("refused"); }, -1},
    };
    CAudioWrapperAUView::setConstructionHook([](const void* view) {
        thrownView = view;
        throwNext();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        throwNext = c.raise;
        thrownView = nullptr;
        AudioUnitCarbonView view = nullptr;
        EXPECT_EQ(OpenAComponent(viewComponent(), &view), c.status);
        EXPECT_EQ(view, nullptr);
        EXPECT_EQ(CountComponentInstances(viewComponent()), 0);
        ASSERT_NE(thrownView, nullptr);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_FALSE(__sanitizer_get_ownership(thrownView)) << "the view's memory is freed";
#endif
    }
    CAudioWrapperAUView::setConstructionHook(nullptr);
}

// The editor is built rounding to nearest, and the caller gets its own mode
// back.
TEST_F(CAudioWrapperAUViewTest, TheEditorIsBuiltRoundingToNearestAndTheCallersModeComesBack)
{
    CEffectHost effect(recordingEffect());
    host::EditorHost editor;
    ASSERT_EQ(editor.openView(ViewDescription), noErr);
    ASSERT_EQ(editor.makeHostWindow(true, host::EditorHost::DefaultContent), 0);
    std::fesetround(FE_UPWARD);
    const OSStatus status = editor.createView(effect.unit);
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(mode, FE_UPWARD);
    ASSERT_FALSE(rootProbeRecords().empty());
    EXPECT_EQ(rootProbeRecords().back().roundingMode, FE_TONEAREST);
}

// After the link's first ticks the editor's bridge is active and its
// pixels, the digit shown, are those of its full redraw; closing gives the
// effect its client id back once and leaves nothing of the editor.
TEST_F(CAudioWrapperAUViewTest, TheEditorDrawsTheLinksValuesAndClosesClean)
{
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "compositing" : "not compositing");
        CEffectHost effect(recordingEffect());
        // SDelay1, the fixture's digit, at 4.
        ASSERT_EQ(AudioUnitSetParameter(effect.unit, 6, kAudioUnitScope_Global, 0, 4.0f / 9.0f, 0), noErr);
        const CLiveCounts before = CLiveCounts::take();
        static_cast<void>(linkCalls().take());
        {
            host::EditorHost editor;
            ASSERT_EQ(editor.open(effect.unit, compositing), noErr);
            clock.run(Settling);
            const auto* bridge = find<CParamBridge>(editor, "ui.sdelay-bridge");
            ASSERT_NE(bridge, nullptr);
            EXPECT_TRUE(bridge->isActive());
            ASSERT_NE(digitOf(editor), nullptr);
            EXPECT_EQ(digitOf(editor)->getDigit(), 4);
            EXPECT_EQ(barPixels(editor), 4 * CDigitView::DigitStep);
            EXPECT_TRUE(equalsAFullRedraw(windowOf(editor), compositing ? "view-compositing" : "view-plain"));
        }
        host::HostClock::settle();
        EXPECT_EQ(linkCalls().take(), (std::vector<std::string>{"attach", "detach 0"}));
        EXPECT_EQ(CLiveCounts::take(), before);
    }
}

TEST_F(CAudioWrapperAUViewTest, TwoEditorsOfOneInstanceShareTheirChangesAndAThirdTakesTheNextId)
{
    CEffectHost effect(recordingEffect());
    host::EditorHost first, second;
    ASSERT_EQ(first.open(effect.unit, true), noErr);
    ASSERT_EQ(second.open(effect.unit, false, {950, 100, 1750, 700}), noErr);
    clock.run(Settling);
    EXPECT_EQ(clientIdOf(first), 0);
    EXPECT_EQ(clientIdOf(second), 1);
    ASSERT_EQ(digitOf(second)->getDigit(), 0);

    // The drag sends the change; the audio side's answer reaches the other
    // editor at its next tick (30 per second), and its window shows it at
    // the render after.
    dragDigit(first, 3);
    EXPECT_EQ(digitOf(second)->getDigit(), 0);
    clock.run(1.0 / 30.0 + Frame);
    EXPECT_EQ(digitOf(second)->getDigit(), 3);
    EXPECT_EQ(barPixels(second), 3 * CDigitView::DigitStep);
    AudioUnitParameterValue value = 0;
    ASSERT_EQ(AudioUnitGetParameter(effect.unit, 6, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ(value, 3.0f / 9.0f);

    // Closing the first leaves the second following the effect.
    ASSERT_EQ(first.closeView(), noErr);
    first.disposeWindow();
    ASSERT_EQ(AudioUnitSetParameter(effect.unit, 6, kAudioUnitScope_Global, 0, 7.0f / 9.0f, 0), noErr);
    clock.run(Settling);
    EXPECT_EQ(digitOf(second)->getDigit(), 7);
    EXPECT_EQ(barPixels(second), 7 * CDigitView::DigitStep);

    host::EditorHost third;
    ASSERT_EQ(third.open(effect.unit, true), noErr);
    EXPECT_EQ(clientIdOf(third), 2);
}

TEST_F(CAudioWrapperAUViewTest, ASecondCreateDetachesTheFirstTreeBeforeTheNewOneAsksForAnId)
{
    CEffectHost effect(recordingEffect());
    host::EditorHost editor;
    ASSERT_EQ(editor.open(effect.unit, true), noErr);
    clock.run(Settling);
    const CLiveCounts withOneEditor = CLiveCounts::take();
    static_cast<void>(linkCalls().take());

    ASSERT_EQ(editor.createView(effect.unit), noErr);
    EXPECT_EQ(linkCalls().take(), (std::vector<std::string>{"detach 0", "attach"}));
    EXPECT_EQ(clientIdOf(editor), 1);
    clock.run(Settling);
    EXPECT_EQ(CLiveCounts::take(), withOneEditor) << "the first tree's windows and timers are gone";
    EXPECT_EQ(barPixels(editor), 0);
}

TEST_F(CAudioWrapperAUViewTest, EditorsOfTwoInstancesStayApart)
{
    CEffectHost left(recordingEffect()), right(recordingEffect());
    for (CEffectHost* effect : {&left, &right}) {
        effect->setFormats(2, 2);
        ASSERT_EQ(effect->initialize(), noErr);
    }
    host::EditorHost leftEditor, rightEditor;
    ASSERT_EQ(leftEditor.open(left.unit, true), noErr);
    ASSERT_EQ(rightEditor.open(right.unit, true, {950, 100, 1750, 700}), noErr);
    clock.run(Settling);
    const int rightChanges = digitOf(rightEditor)->getUpdateCount();

    dragDigit(leftEditor, 2);
    clock.run(Settling);
    EXPECT_EQ(digitOf(leftEditor)->getDigit(), 2);
    EXPECT_EQ(digitOf(rightEditor)->getUpdateCount(), rightChanges);
    EXPECT_EQ(digitOf(rightEditor)->getDigit(), 0);
    AudioUnitParameterValue value = 1;
    ASSERT_EQ(AudioUnitGetParameter(right.unit, 6, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.0f);

    // The right instance's impulse keeps the product's latency of 10000
    // samples; the left one's moved with its sample delay.
    EXPECT_EQ(firstPeak(right.renderImpulse(12000, 1100)[0]), 10000);
    EXPECT_NE(firstPeak(left.renderImpulse(12000, 1100)[0]), 10000);
}

// A host that closes the effect first leaves its editor polling a closed
// instance: each tick fails with the link's message, and the editor closes
// without touching what is gone.
TEST_F(CAudioWrapperAUViewTest, AnEditorOutlivingItsEffectLogsItsFailedTicksAndClosesClean)
{
    auto* effect = new CEffectHost(recordingEffect());
    host::EditorHost editor;
    ASSERT_EQ(editor.open(effect->unit, true), noErr);
    clock.run(Settling);
    delete effect;

    // badComponentInstance's low 16 bits read as a signed number.
    const std::string failedTick = "Unable to request data size property (error -32767).";
    const auto failures = [&] { return startupLog().linesContaining(failedTick).size(); };
    const size_t before = failures();
    clock.run(0.1);
    EXPECT_GE(failures(), before + 2) << "every tick tries again";
    EXPECT_EQ(editor.closeView(), noErr);
}

TEST_F(CAudioWrapperAUViewTest, AnEditorWhoseHostWindowWentFirstClosesClean)
{
    CEffectHost effect(recordingEffect());
    host::EditorHost editor;
    ASSERT_EQ(editor.open(effect.unit, false), noErr);
    clock.run(Settling);
    editor.disposeWindow();
    clock.run(Settling);
    EXPECT_EQ(editor.closeView(), noErr);
}

} // namespace
} // namespace tul::test
