// The product's standard controls end to end: an instance opened through
// the component's entry point, its editor opened through the view
// component by the host harness, and pointer input injected into the
// host's window on the harness's clock.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/ApplicationDataTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Startup/StartupTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "../ChildProcessSupport.h"
#include "ProductViewSupport.h"

#include "Audio/AU/CAudioWrapperAUView.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CApplicationData.h"
#include "Core/CSharedAttribute.h"
#include "Platform/Events/CWallClock.h"
#include "Platform/Launch/CURLLauncher.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CPluginInfoList.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Resources/CViewColors.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"
#include "EditorHost.h"
#include "HostClock.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// Host parameters of the product: the bypass switch, and the tens and
// thousands digits of the sample delay (0 to 9 over 0 to 1).
constexpr AudioUnitParameterID BypassParam = 0;
constexpr AudioUnitParameterID SampleDelayTensParam = 6;
constexpr AudioUnitParameterID SampleDelayHundredsParam = 7;
constexpr AudioUnitParameterID SampleDelayThousandsParam = 8;

// The knob of a digit of the main window, its read-out, and their paths.
constexpr char SamplesThousandsKnob[] = "ui.main.samples-panel.digit3.knob-base";
constexpr char SamplesHundredsKnob[] = "ui.main.samples-panel.digit2.knob-base";
constexpr char SamplesTensKnob[] = "ui.main.samples-panel.digit1.knob-base";

// Records the gesture events of one host parameter as "begin" and "end".
struct CGestureListener {
    CGestureListener(AudioUnit unit, AudioUnitParameterID id)
    {
        EXPECT_EQ(AUEventListenerCreate(&CGestureListener::heard, this, &listener), noErr);
        AudioUnitEvent event{};
        event.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
        for (AudioUnitEventType type :
             {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_EndParameterChangeGesture}) {
            event.mEventType = type;
            EXPECT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
        }
    }
    ~CGestureListener() { (void)AUListenerDispose(listener); }
    CGestureListener(const CGestureListener&) = delete;
    CGestureListener& operator=(const CGestureListener&) = delete;
    static void heard(void* user, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue)
    {
        static_cast<CGestureListener*>(user)->events.push_back(
            event->mEventType == kAudioUnitEvent_BeginParameterChangeGesture ? "begin" : "end");
    }
    AUEventListenerRef listener = nullptr;
    std::vector<std::string> events;
};

class ProductControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(productView(), nullptr);
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.initialize(), noErr);
        ASSERT_EQ(editor.open(effect.unit, true), noErr);
        clock.run(0.25);
    }
    static CObject* editorRoot(const host::EditorHost& shown)
    {
        return static_cast<CAudioWrapperAUView*>(GetComponentInstanceStorage(shown.getView()))->getEditorRoot();
    }
    CObject* editorRoot() const { return editorRoot(editor); }
    // The first object of class T in the tree, wherever it is.
    template <class T>
    static T* findFirst(CObject* object)
    {
        if (auto* match = dynamic_cast<T*>(object))
            return match;
        for (int i = 0; i < object->getChildCount(); ++i)
            if (T* found = findFirst<T>(object->getChild(i)))
                return found;
        return nullptr;
    }
    template <class T>
    T* find(const char* path) const
    {
        auto* found = dynamic_cast<T*>(editorRoot()->findObjectInternal(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // A click in the middle of a view of the main window, or of a pop-up
    // window at the given screen position.
    void click(const CView* view) { click(view, editor); }
    void click(const CView* view, const host::EditorHost& shown)
    {
        CWindowRect pane;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(shown.getEditorControl(), pane), 0);
        clickAt(view, pane.left, pane.top);
    }
    void clickAt(const CView* view, double left, double top)
    {
        const CRectangle& area = view->getArea()->getTotalArea();
        const double x = left + area.x + area.width / 2;
        const double y = top + area.y + area.height / 2;
        CWindowSystem::get().injectMouseMove(x, y);
        CWindowSystem::get().injectMouseDown(x, y, 1, 1);
        clock.run(0.05);
        CWindowSystem::get().injectMouseUp(x, y, 1);
        clock.run(0.25);
    }
    // The screen point of a point of a view of the main window (view pixels).
    CPoint onScreen(const CView* view, double x, double y) const
    {
        CWindowRect pane;
        EXPECT_EQ(CWindowSystem::get().getControlGlobalBounds(editor.getEditorControl(), pane), 0);
        const CRectangle& area = view->getArea()->getTotalArea();
        return {pane.left + area.x + x, pane.top + area.y + y};
    }
    CPoint knobCentre(const CKnob* knob) const { return onScreen(knob, knob->getCentreX(), knob->getCentreY()); }
    // A press at the point, moves of `step` pixels up, one on each run of
    // the clock, until `pixels`, and the release.
    void dragUp(const CPoint& from, double pixels, double step)
    {
        CWindowSystem::get().injectMouseMove(from.x, from.y);
        CWindowSystem::get().injectMouseDown(from.x, from.y, 1, 1);
        clock.run(0.05);
        for (double moved = step; moved <= pixels; moved += step) {
            CWindowSystem::get().injectMouseMove(from.x, from.y - moved);
            clock.run(0.05);
        }
        CWindowSystem::get().injectMouseUp(from.x, from.y - pixels, 1);
        clock.run(0.25);
    }
    void wheelUp(const CPoint& at, int notches)
    {
        CWindowSystem::get().injectMouseMove(at.x, at.y);
        for (int i = 0; i < notches; ++i) {
            CWindowSystem::get().injectWheel(at.x, at.y, 1, WindowCodes::WheelAxisY);
            clock.run(0.05);
        }
        clock.run(0.25);
    }
    AudioUnitParameterValue hostValue(AudioUnitParameterID id) const
    {
        AudioUnitParameterValue value = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(effect.unit, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }
    // The first output frame of channel 0 that is not silent; -1 for none.
    long impulseDelay()
    {
        const auto out = effect.renderImpulse(12000, 1100);
        for (size_t frame = 0; frame < out[0].size(); ++frame)
            if (std::fabs(out[0][frame]) > 0.5f)
                return long(frame);
        return -1;
    }

    // The names in the instance's undo history.
    std::vector<std::string> undoHistory() const
    {
        CAudioParamUndo* undo = effect.effect().getParamRegistry()->getUndo();
        EXPECT_NE(undo, nullptr);
        std::vector<std::string> names;
        if (!undo)
            return names;
        CStructArray<CString> entries;
        int position = 0;
        undo->getUndoHistory(entries, position);
        for (int i = 0; i < entries.getCount(); ++i)
            names.push_back(toStdString(entries[i]));
        return names;
    }

    // The window that shows a view, and whether its frame equals the
    // reviewed picture.
    static CWindow* windowOf(const CView* view)
    {
        return dynamic_cast<CWindow*>(view->findObjectInternal(view->getWindowPath()));
    }
    bool matches(const CView* view, const char* picture)
    {
        clock.run(0.1);
        CWindow* window = windowOf(view);
        return window && matchesFixturePicture(picture, shownPicture(*window));
    }
    // A click in the middle of line `line` of a pop-up list of `lineCount`
    // lines of equal height.
    void chooseLine(const CWindow& popup, const CView& list, int line, int lineCount)
    {
        CWindowRect content;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(popup.getContentControl(), content), 0);
        const CRectangle& area = list.getArea()->getTotalArea();
        const double x = content.left + area.x + 20;
        const double y = content.top + area.y + area.height * (line + 0.5) / lineCount;
        CWindowSystem::get().injectMouseMove(x, y);
        clock.run(0.05);
        CWindowSystem::get().injectMouseDown(x, y, 1, 1);
        clock.run(0.05);
        CWindowSystem::get().injectMouseUp(x, y, 1);
        clock.run(0.25);
    }
    // A click in the middle of a view of any window.
    void clickInWindow(const CView* view)
    {
        CWindow* window = windowOf(view);
        ASSERT_NE(window, nullptr);
        CWindowRect content;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), content), 0);
        clickAt(view, content.left, content.top);
    }
    // The pointer moved to the middle of a view of any window.
    void hover(const CView* view)
    {
        CWindow* window = windowOf(view);
        ASSERT_NE(window, nullptr);
        CWindowRect content;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), content), 0);
        const CRectangle& area = view->getArea()->getTotalArea();
        CWindowSystem::get().injectMouseMove(content.left + area.x + area.width / 2,
                                             content.top + area.y + area.height / 2);
        clock.run(0.05);
    }
    // The status line of the window that shows a view: the frame
    // "window-status" of its root view, which the root's
    // "window-status-path" names.
    static CView* statusLineOf(const CView* view)
    {
        return dynamic_cast<CView*>(view->getRootCView()->findObjectInternal(CString(".window-status")));
    }
    // Whether a status line shows: its text view is visible and makes it
    // at least a pixel high.
    static bool shows(const CView* status)
    {
        const auto* text = dynamic_cast<const CView*>(status->findObjectInternal(CString(".text")));
        return text && text->getIsCumulativelyVisible() && status->getArea()->getTotalArea().height >= 1.0;
    }
    static bool overlap(const CView* a, const CView* b)
    {
        const CRectangle& r = a->getArea()->getTotalArea();
        const CRectangle& s = b->getArea()->getTotalArea();
        return r.x < s.x + s.width && s.x < r.x + r.width && r.y < s.y + s.height && s.y < r.y + r.height;
    }

    host::HostClock clock;
    CEffectHost effect;
    host::EditorHost editor;
};

// A click writes 1.0 to the host's bypass parameter and tells the host's
// listener once, with no record in the instance's undo history; the
// parameter's echo back to the editor changes nothing. While active the
// switch blinks (its colours run along the "Bypass" range).
TEST_F(ProductControls, TheBypassSwitchWritesTheHostParameter)
{
    CValueListener listener(effect.unit, BypassParam);
    auto* bypass = find<CButton>("ui.main.bypass");
    ASSERT_NE(bypass, nullptr);
    EXPECT_FALSE(bypass->getIsActive());
    EXPECT_FALSE(bypass->getBoolAttribute(CString("is-gradient-animated"), true));
    const std::vector<std::string> history = undoHistory();
    click(bypass);
    EXPECT_EQ(hostValue(BypassParam), 1.0f);
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.lastValue, 1.0f);
    clock.run(0.5);
    EXPECT_TRUE(bypass->getIsActive());
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(hostValue(BypassParam), 1.0f);
    EXPECT_EQ(undoHistory(), history);
    EXPECT_TRUE(bypass->getBoolAttribute(CString("is-gradient-animated"), false));
    click(bypass);
    EXPECT_EQ(hostValue(BypassParam), 0.0f);
    EXPECT_FALSE(bypass->getBoolAttribute(CString("is-gradient-animated"), true));
    EXPECT_EQ(undoHistory(), history);
}

// The marker's frame is hidden while the host renders in real time and
// shown while it renders offline.
TEST_F(ProductControls, TheOffLineMarkerShowsWhileTheHostRendersOffline)
{
    const CObject* frame = find<CObject>("ui.main.offline-holder.frame");
    ASSERT_NE(frame, nullptr);
    auto hidden = [&] { return frame->getBoolAttribute(CString("is-hidden"), false); };
    EXPECT_TRUE(hidden());
    for (const auto& [offline, expected] : {std::pair{1u, false}, {0u, true}}) {
        static_cast<void>(effect.set(kAudioUnitProperty_OfflineRender, UInt32(offline)));
        clock.run(0.5);
        EXPECT_EQ(hidden(), expected) << offline;
    }
}

// With the sample delay's tens at 3 the plug-in delays by 30 samples less
// than its latency of 10000: an impulse comes out 9970 samples late. The
// bypass skips the delay, and once its fade is over the impulse comes out
// after the whole latency.
TEST_F(ProductControls, BypassedTheImpulseComesOutAfterTheWholeLatency)
{
    ASSERT_EQ(AudioUnitSetParameter(effect.unit, SampleDelayTensParam, kAudioUnitScope_Global, 0, 3.0f / 9.0f, 0),
              noErr);
    clock.run(0.25);
    EXPECT_EQ(impulseDelay(), 9970);
    click(find<CButton>("ui.main.bypass"));
    ASSERT_EQ(hostValue(BypassParam), 1.0f);
    static_cast<void>(impulseDelay());
    EXPECT_EQ(impulseDelay(), 10000);
}

static std::string attr(const CObject* object, const char* name)
{
    return toStdString(object->getStringAttribute(CString(name), CString::EmptyString));
}

static std::string title(const CObject* view) { return attr(view, "title"); }

// At 44.1 kHz and scale 1.0: dragging the thousands knob 30 pixels up moves
// it by 30 × 0.05 × 0.02^0.8 = 0.0657 of its range, which snaps to the
// nearest of its ten steps, 1, in one undo record with one gesture for
// the host; three wheel notches over the tens knob step it to 3. The host
// then reads 1/9 and 3/9, the knobs show frames lround(84 / 9) = 9 and
// lround(3 × 84 / 9) = 28, the read-outs 1 and 3, and an impulse comes out
// 10000 - 1030 = 8970 samples late.
TEST_F(ProductControls, TheDigitKnobsSetTheSampleDelay)
{
    auto* thousands = find<CKnob>(SamplesThousandsKnob);
    auto* tens = find<CKnob>(SamplesTensKnob);
    ASSERT_NE(thousands, nullptr);
    ASSERT_NE(tens, nullptr);
    EXPECT_EQ(thousands->getShownFrame(), 0);
    EXPECT_EQ(title(find<CReadOut>("ui.main.samples-panel.digit3.knob-base.readout")), "0");
    const std::vector<std::string> history = undoHistory();
    {
        CGestureListener gestures(effect.unit, SampleDelayThousandsParam);
        dragUp(knobCentre(thousands), 30, 10);
        EXPECT_EQ(gestures.events, (std::vector<std::string>{"begin", "end"}));
    }
    EXPECT_EQ(undoHistory().size(), history.size() + 1);
    wheelUp(knobCentre(tens), 3);
    clock.run(0.5);
    EXPECT_FLOAT_EQ(hostValue(SampleDelayThousandsParam), 1.0f / 9.0f);
    EXPECT_FLOAT_EQ(hostValue(SampleDelayTensParam), 3.0f / 9.0f);
    EXPECT_EQ(thousands->getShownFrame(), 9);
    EXPECT_EQ(tens->getShownFrame(), 28);
    EXPECT_EQ(title(find<CReadOut>("ui.main.samples-panel.digit3.knob-base.readout")), "1");
    EXPECT_EQ(title(find<CReadOut>("ui.main.samples-panel.digit1.knob-base.readout")), "3");
    static_cast<void>(impulseDelay());
    EXPECT_EQ(impulseDelay(), 8970);
}

// The first object below object (itself included) whose attribute name is
// value.
static CObject* findByAttr(CObject* object, const char* name, const char* value)
{
    if (object->getStringAttribute(CString(name), CString::EmptyString) == CString(value))
        return object;
    for (int i = 0; i < object->getChildCount(); ++i)
        if (CObject* found = findByAttr(object->getChild(i), name, value))
            return found;
    return nullptr;
}

// A click on the hundreds read-out opens the product's edit box over it
// (its plain read-out focused, the frame in its state "focus", the settings
// of the owner taken over) and the digital keyboard under it.
TEST_F(ProductControls, AClickOnAReadOutOpensTheEditBoxAndTheDigitalKeyboard)
{
    auto* hundreds = find<CReadOut>("ui.main.samples-panel.digit2.knob-base.readout");
    ASSERT_NE(hundreds, nullptr);
    click(hundreds);
    ASSERT_FALSE(hundreds->getEditBoxPath().isEmpty());
    auto* box = dynamic_cast<CView*>(editorRoot()->findObjectInternal(hundreds->getEditBoxPath()));
    auto* boxReadOut = find<CReadOut>(toStdString(hundreds->getEditBoxPath() + CString(".readout")).c_str());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(boxReadOut, nullptr);
    EXPECT_EQ(boxReadOut->getUIParam(), nullptr) << "a plain field";
    EXPECT_TRUE(boxReadOut->getIsFocused());
    EXPECT_TRUE(box->isStateActive(CString("focus")));
    EXPECT_EQ(attr(boxReadOut, "accept-chars"), "0123456789");
    EXPECT_EQ(attr(boxReadOut, "virtual-keyboard-tag"), "ui:virtual-keyboard-digital");
    // The pop-up is the keyboard's window object, below its root view.
    auto* keyboard = dynamic_cast<CWindow*>(boxReadOut->getOpenPopup());
    ASSERT_NE(keyboard, nullptr) << "the digital keyboard";
    EXPECT_NE(findByAttr(keyboard->getParent(), "key", "OK"), nullptr);
    EXPECT_EQ(findByAttr(keyboard->getParent(), "key", "CAPS"), nullptr) << "not the full keyboard";
}

// With the thousands at 1 and the tens at 3 (set by the host), a click on
// the hundreds read-out opens its edit box and the digital keyboard; the
// keys "2" and "OK", clicked in the keyboard's window well after the box's
// read-out took the focus (0.2 s of hold are long over) and with the
// platform's keyboard focus moved to that window, type 2 and commit it:
// the keyboard is a helper window, which takes the focus from no view. The hundreds then
// hold 2 in one undo record, the host reads 2/9, the box is gone, the
// read-out shows 2, and an impulse comes out 10000 - 1230 = 8770 samples
// late.
TEST_F(ProductControls, TheDigitalKeyboardSetsADigitThroughTheEditBox)
{
    for (const auto& [id, digit] : {std::pair{SampleDelayThousandsParam, 1.0f}, {SampleDelayTensParam, 3.0f}})
        ASSERT_EQ(AudioUnitSetParameter(effect.unit, id, kAudioUnitScope_Global, 0, digit / 9.0f, 0), noErr);
    clock.run(0.25);
    auto* hundreds = find<CReadOut>("ui.main.samples-panel.digit2.knob-base.readout");
    ASSERT_NE(hundreds, nullptr);
    click(hundreds);
    ASSERT_FALSE(hundreds->getEditBoxPath().isEmpty());
    auto* boxReadOut = find<CReadOut>(toStdString(hundreds->getEditBoxPath() + CString(".readout")).c_str());
    ASSERT_NE(boxReadOut, nullptr);
    auto* keyboard = dynamic_cast<CWindow*>(boxReadOut->getOpenPopup());
    ASSERT_NE(keyboard, nullptr);
    CWindowRect content;
    ASSERT_EQ(CWindowSystem::get().getWindowBounds(keyboard->getPlatformWindow(), WindowCodes::ContentRegion, content),
              0);
    const auto key = [&](const char* path) {
        return dynamic_cast<const CView*>(keyboard->getParent()->findObjectInternal(CString(path)));
    };
    const CView* two = key(".main.digits.d2");
    const CView* ok = key(".main.commands.ok");
    ASSERT_TRUE(two && ok);
    const std::vector<std::string> history = undoHistory();
    clock.run(0.5);
    // A click as a window system that focuses the window clicked makes it:
    // the host's window gives up the keyboard focus to the keyboard's while
    // the button is down.
    const CRectangle& area = two->getArea()->getTotalArea();
    const CPoint at{content.left + area.x + area.width / 2, content.top + area.y + area.height / 2};
    CWindowSystem::get().injectMouseMove(at.x, at.y);
    CWindowSystem::get().injectMouseDown(at.x, at.y, 1, 1);
    clock.run(0.02);
    ASSERT_EQ(CWindowSystem::get().injectWindowEvent(editor.getWindow(), WindowCodes::WindowFocusRelinquish), 0);
    ASSERT_EQ(CWindowSystem::get().injectWindowEvent(keyboard->getPlatformWindow(), WindowCodes::WindowFocusAcquired),
              0);
    clock.run(0.03);
    CWindowSystem::get().injectMouseUp(at.x, at.y, 1);
    clock.run(0.25);
    ASSERT_FALSE(hundreds->getEditBoxPath().isEmpty()) << "the edit goes on";
    EXPECT_TRUE(boxReadOut->getIsFocused());
    EXPECT_EQ(toStdString(boxReadOut->getEditor()->getParagraph(0)->text), "2");
    clickAt(ok, content.left, content.top);
    clock.run(0.5);
    EXPECT_TRUE(hundreds->getEditBoxPath().isEmpty());
    EXPECT_FLOAT_EQ(hostValue(SampleDelayHundredsParam), 2.0f / 9.0f);
    EXPECT_EQ(undoHistory().size(), history.size() + 1);
    EXPECT_EQ(title(hundreds), "2");
    static_cast<void>(impulseDelay());
    EXPECT_EQ(impulseDelay(), 8770);
}

// Every digit knob of the product: its swatch colour (time knobs entry 0
// "Custom1", sample knobs entry 1 "Custom2"), no linked knob (its
// "linked-knob" names itself), ten labels "0" to "9" and a read-out on its
// digit.
TEST_F(ProductControls, EveryDigitKnobIsWired)
{
    for (const auto& [panel, colour] : {std::pair{"time-panel", "/Custom1"}, {"samples-panel", "/Custom2"}})
        for (int digit = 0; digit < 4; ++digit) {
            const std::string path = std::string("ui.main.") + panel + ".digit" + std::to_string(digit) + ".knob-base";
            auto* knob = find<CKnob>(path.c_str());
            ASSERT_NE(knob, nullptr) << path;
            EXPECT_EQ(knob->getElement(), digit) << path;
            EXPECT_FALSE(knob->getIsDisabled()) << path;
            EXPECT_EQ(toStdString(knob->getColors()->getSlotListEntry(2)), colour) << path;
            CKnobLabels* labels = knob->getKnobLabels();
            ASSERT_NE(labels, nullptr) << path;
            ASSERT_EQ(labels->getLabelCount(), 10) << path;
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(title(labels->getLabel(i)), std::to_string(i)) << path;
            auto* readOut = find<CReadOut>((path + ".readout").c_str());
            ASSERT_NE(readOut, nullptr) << path;
            EXPECT_EQ(readOut->getElement(), digit) << path;
            EXPECT_EQ(title(readOut), "0") << path;
        }
}

// Hovering a knob shows its labels (the state "show" fades them in within
// 0.2 s); leaving hides them again. The knob never links to itself.
TEST_F(ProductControls, HoveringAKnobShowsItsLabels)
{
    CKnob* knob = find<CKnob>(SamplesHundredsKnob);
    ASSERT_NE(knob, nullptr);
    CKnobLabels* labels = knob->getKnobLabels();
    EXPECT_EQ(labels->getOpacity(), 0.0);
    const CPoint centre = knobCentre(knob);
    CWindowSystem::get().injectMouseMove(centre.x, centre.y);
    clock.run(0.25);
    EXPECT_TRUE(labels->isStateActive(CString("show")));
    EXPECT_EQ(labels->getOpacity(), 1.0);
    EXPECT_EQ(knob->getLinkedKnob(), nullptr);
    CWindowSystem::get().injectMouseMove(centre.x, centre.y + 200);
    clock.run(0.25);
    EXPECT_FALSE(labels->isStateActive(CString("show")));
    EXPECT_EQ(labels->getOpacity(), 0.0);
}

// The settings button opens the settings window with its two selectors:
// one button per scheme, coloured by the scheme's icon colour, and the
// three scales; each shows the stored choice.
TEST_F(ProductControls, TheSettingsButtonOpensTheSelectors)
{
    EXPECT_EQ(findFirst<CSelectorPalette>(editorRoot()), nullptr);
    CLogCapture log;
    click(find<CButton>("ui.main.settings"));
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    auto* palettes = findFirst<CSelectorPalette>(editorRoot());
    auto* scales = findFirst<CSelectorScale>(editorRoot());
    ASSERT_NE(palettes, nullptr);
    ASSERT_NE(scales, nullptr);
    const char* const schemes[] = {"Default", "Military", "Red", "Blue", "Green"};
    ASSERT_EQ(palettes->getButtonCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attr(palettes->getButton(i), "color"), std::string("PalIcon") + schemes[i]) << i;
    EXPECT_GE(palettes->getActiveIndex(), 0);
    ASSERT_EQ(scales->getButtonCount(), 3);
    EXPECT_EQ(attr(scales->getButton(0), "title"), "80%");
    EXPECT_EQ(attr(scales->getButton(2), "title"), "125%");
    EXPECT_GE(scales->getActiveIndex(), 0);
}

// Over each of the three scale buttons the settings window's status line
// shows the scale's hint, which the buttons take from their selector; away
// from them (the window's top-left corner), and once the pointer has left
// the window for the main window's bypass switch, which has no hint, the
// line is empty and hidden. The root view, which "window-status-path"
// leads to the line, gets no title.
TEST_F(ProductControls, EachScaleButtonShowsTheScaleHint)
{
    click(find<CButton>("ui.main.settings"));
    auto* scales = findFirst<CSelectorScale>(editorRoot());
    ASSERT_NE(scales, nullptr);
    ASSERT_EQ(scales->getButtonCount(), 3);
    const CView* status = statusLineOf(scales);
    ASSERT_NE(status, nullptr);
    CWindow* window = windowOf(scales);
    ASSERT_NE(window, nullptr);
    CWindowRect content;
    ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), content), 0);
    for (int i = 0; i < 3; ++i) {
        const auto* button = dynamic_cast<const CView*>(scales->getButton(i));
        ASSERT_NE(button, nullptr) << i;
        CWindowSystem::get().injectMouseMove(content.left + 2, content.top + 2);
        clock.run(0.05);
        EXPECT_EQ(title(status), "") << i;
        EXPECT_FALSE(shows(status)) << i;
        hover(button);
        EXPECT_EQ(title(status),
                  "Changes UI scale (visual size). Change takes effect after host application restart.")
            << title(button);
        EXPECT_TRUE(shows(status)) << i;
    }
    hover(find<CView>("ui.main.bypass"));
    EXPECT_EQ(title(status), "");
    EXPECT_FALSE(shows(status));
    EXPECT_EQ(scales->getRootCView()->findAttribute(CString("title")), nullptr);
}

// The status lines as they look, at scale 1.0: the main window with the
// pointer over the quick preset button, the hint in the line over the
// title bar; the settings window with the pointer over the 125% button,
// the scale's hint wrapped in the line over the colour schemes. The frames
// are the reviewed pictures.
TEST_F(ProductControls, TheStatusLinesShowTheHintOverTheWindow)
{
    auto* quick = find<CView>("ui.main.quick-preset-list");
    ASSERT_NE(quick, nullptr);
    hover(quick);
    EXPECT_EQ(title(statusLineOf(quick)), "Quick preset selector.");
    EXPECT_TRUE(matches(quick, "ProductStatusMain"));

    click(find<CButton>("ui.main.settings"));
    auto* scales = findFirst<CSelectorScale>(editorRoot());
    ASSERT_NE(scales, nullptr);
    const auto* button = dynamic_cast<const CView*>(scales->getButton(2));
    ASSERT_NE(button, nullptr);
    hover(button);
    EXPECT_TRUE(shows(statusLineOf(button)));
    EXPECT_TRUE(matches(button, "ProductStatusSettings"));
}

// The status lines at each scale the component can start with: 1.0 in this
// process, 0.8 and 1.25 in a child process whose start-up finds the scale
// stored (the component reads it once).
class ProductStatusLines : public ProductControls, public ::testing::WithParamInterface<const char*> {
protected:
    // The views of a window with a hint of their own, shown now.
    static std::vector<CView*> hintedViews(CView* root)
    {
        std::vector<CView*> views;
        collectObjects(root, views);
        std::erase_if(views, [root](const CView* view) {
            return view->getHint().isEmpty() || view->getRootCView() != root || !view->getIsCumulativelyVisible();
        });
        return views;
    }
    // The pointer over the middle of each hinted view of a window: the
    // window's status line shows the view's hint clear of the view; for the
    // root's own hint, clear of the controls given.
    void expectEachHintShown(CView* root, const std::vector<const CView*>& controls = {})
    {
        CView* status = statusLineOf(root);
        ASSERT_NE(status, nullptr);
        const std::vector<CView*> views = hintedViews(root);
        ASSERT_FALSE(views.empty());
        for (const CView* view : views) {
            SCOPED_TRACE(toStdString(view->getFullName()));
            hover(view);
            EXPECT_EQ(title(status), toStdString(view->getHint()));
            EXPECT_TRUE(shows(status));
            if (view != root) {
                EXPECT_FALSE(overlap(status, view));
            }
            for (const CView* control : controls)
                EXPECT_FALSE(overlap(status, control)) << toStdString(control->getFullName());
        }
    }
};

TEST_P(ProductStatusLines, EachHintShowsInItsWindowsStatusLineClearOfTheControls)
{
    if (std::stod(GetParam()) != 1.0 && !std::getenv(CStartupEnvironment::StoredScaleVariable)) {
        runCurrentTestInAChild({{CStartupEnvironment::StoredScaleVariable, GetParam()}});
        return;
    }
    CLogCapture log;
    auto* bypass = find<CView>("ui.main.bypass");
    ASSERT_NE(bypass, nullptr);
    const CView* mainStatus = statusLineOf(bypass);
    ASSERT_NO_FATAL_FAILURE(expectEachHintShown(bypass->getRootCView()));
    hover(bypass);
    EXPECT_FALSE(shows(mainStatus)) << "the bypass switch has no hint";

    // The settings window: the line over the colour schemes lets the
    // pointer through to them.
    click(find<CButton>("ui.main.settings"));
    auto* palettes = findFirst<CSelectorPalette>(editorRoot());
    ASSERT_NE(palettes, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectEachHintShown(palettes->getRootCView()));
    const auto* scheme = dynamic_cast<const CView*>(palettes->getButton(0));
    ASSERT_NE(scheme, nullptr);
    const CView* settingsStatus = statusLineOf(scheme);
    hover(dynamic_cast<const CView*>(palettes->getRootCView()->findObjectInternal(CString(".check-update"))));
    ASSERT_TRUE(overlap(settingsStatus, scheme)) << "the two lines of the update check's hint cover the schemes";
    hover(scheme);
    EXPECT_EQ(scheme->getWindowSharedData()->getHoverView(), scheme);
    EXPECT_FALSE(shows(settingsStatus));

    // The preset manager's hint is its root's: it shows wherever the
    // pointer is, over the caption and clear of the lists and their
    // buttons, leaving the caption's title (the root's) as it is; back in
    // the main window, over the copy button, which has no hint, the line is
    // empty again.
    click(find<CButton>("ui.main.presets"));
    auto* manager = findFirstObject<CPresetManager>(editorRoot());
    ASSERT_NE(manager, nullptr);
    std::vector<const CView*> controls;
    for (const char* path : {".c.banks.frame", ".c.banks.buttons", ".c.presets.frame", ".c.presets.buttons"}) {
        controls.push_back(dynamic_cast<const CView*>(manager->findObjectInternal(CString(path))));
        ASSERT_NE(controls.back(), nullptr) << path;
    }
    ASSERT_NO_FATAL_FAILURE(expectEachHintShown(manager, controls));
    // The preset manager lies over the main window above its bottom row.
    hover(find<CView>("ui.main.copy"));
    EXPECT_FALSE(shows(statusLineOf(manager)));
    EXPECT_EQ(title(manager), "Preset Manager - Tulmera Quellan") << "the caption's title stays";
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

std::string scaleName(const ::testing::TestParamInfo<const char*>& info)
{
    const std::string scale = info.param;
    return scale == "1.0" ? "Plain" : scale == "0.8" ? "Small" : "Large";
}

INSTANTIATE_TEST_SUITE_P(Scales, ProductStatusLines, ::testing::Values("1.0", "0.8", "1.25"), scaleName);

// The settings stored in temporary preferences folders: the stores are
// made afresh there before the editor opens and put back after it closed.
class ProductSettings : public ProductControls {
protected:
    void SetUp() override
    {
        preferences.emplace();
        CApplicationData::releaseStores();
        CApplicationData::createStores();
        ProductControls::SetUp();
    }
    void TearDown() override
    {
        static_cast<void>(editor.closeView());
        CApplicationData::releaseStores();
        preferences.reset();
        CApplicationData::createStores();
    }

    std::optional<CTemporaryPreferences> preferences;
};

// Two instances with an editor each: a scheme chosen in the settings
// window of one is stored and recolours every open window of both editors;
// the other editor's settings then show it chosen.
TEST_F(ProductSettings, ASchemeChosenInOneEditorRecoloursTheOtherInstancesEditor)
{
    {
        CEffectHost otherEffect;
        otherEffect.setFormats(2, 2);
        ASSERT_EQ(otherEffect.initialize(), noErr);
        host::EditorHost other;
        ASSERT_EQ(other.open(otherEffect.unit, true, {100, 500, 540, 840}), noErr);
        clock.run(0.25);
        click(find<CButton>("ui.main.settings"));
        auto* palettes = findFirst<CSelectorPalette>(editorRoot());
        ASSERT_NE(palettes, nullptr);
        EXPECT_EQ(palettes->getActiveIndex(), 0);

        // The settings window is a window of its own.
        auto* settings = dynamic_cast<CWindow*>(palettes->getParent()->findObjectInternal(CString(".window")));
        ASSERT_NE(settings, nullptr);
        CWindowRect content;
        ASSERT_EQ(
            CWindowSystem::get().getWindowBounds(settings->getPlatformWindow(), WindowCodes::ContentRegion, content),
            0);
        clickAt(dynamic_cast<const CView*>(palettes->getButton(3)), content.left, content.top);
        EXPECT_EQ(palettes->getActiveIndex(), 3);
        EXPECT_EQ(attr(palettes->getParent(), "palette"), "Blue");
        for (CObject* root : {editorRoot(), editorRoot(other)})
            EXPECT_EQ(attr(root->findObjectInternal(CString("ui.main")), "palette"), "Blue");

        click(dynamic_cast<CView*>(editorRoot(other)->findObjectInternal(CString("ui.main.settings"))), other);
        auto* otherPalettes = findFirst<CSelectorPalette>(editorRoot(other));
        ASSERT_NE(otherPalettes, nullptr);
        EXPECT_EQ(otherPalettes->getActiveIndex(), 3);
        EXPECT_EQ(attr(otherPalettes->getParent(), "palette"), "Blue");
    }
}

// With the setting "ui-show-hints" off the status lines are hidden, the
// main window's and that of the settings window opened meanwhile, and a
// hinted control writes no hint; back on, both lines may show again and
// the next control hovered shows its hint.
TEST_F(ProductSettings, TheShowHintsSettingShowsAndHidesTheStatusLines)
{
    auto* setting = find<CSharedAttribute>("ui.local-data.ui-show-hints");
    auto* undo = find<CView>("ui.main.history.button-undo");
    auto* quick = find<CView>("ui.main.quick-preset-list");
    ASSERT_TRUE(setting && undo && quick);
    const auto showHints = [&](const char* value) {
        ASSERT_EQ(errorMessage(setting->setValue(CString(value))), "");
        clock.run(0.1);
    };
    CView* status = statusLineOf(quick);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->getIsCumulativelyVisible());
    ASSERT_NO_FATAL_FAILURE(showHints("false"));
    EXPECT_FALSE(status->getIsCumulativelyVisible());
    hover(quick);
    EXPECT_EQ(title(status), "");
    click(find<CButton>("ui.main.settings"));
    auto* scales = findFirst<CSelectorScale>(editorRoot());
    ASSERT_NE(scales, nullptr);
    CView* settingsStatus = statusLineOf(scales);
    ASSERT_NE(settingsStatus, nullptr);
    EXPECT_FALSE(settingsStatus->getIsCumulativelyVisible());

    ASSERT_NO_FATAL_FAILURE(showHints("true"));
    EXPECT_TRUE(settingsStatus->getIsCumulativelyVisible());
    EXPECT_TRUE(status->getIsCumulativelyVisible());
    hover(undo);
    EXPECT_EQ(title(status), "Undo change.");
    EXPECT_TRUE(shows(status));
}

// Two drags of the thousands knob make two records (1, then 2). A click
// on undo takes the digit back to 1 and one on redo to 2 again, the panel
// following the history each time; the list of changes opens under its
// button with the current entry selected, its first entry undoes both
// records and its last redoes both. The host reads the digit over 9 at
// every step. The frames are the reviewed pictures (the pointer resting on
// undo, whose hint the status line shows).
TEST_F(ProductControls, TheHistoryPanelUndoesAndRedoesByClicks)
{
    CLogCapture log;
    auto* panel = find<CHistory>("ui.main.history");
    auto* undo = find<CView>("ui.main.history.button-undo");
    auto* redo = find<CView>("ui.main.history.button-redo");
    auto* select = find<CView>("ui.main.history.button-select");
    auto* thousands = find<CKnob>(SamplesThousandsKnob);
    ASSERT_TRUE(panel && undo && redo && select && thousands);
    EXPECT_TRUE(undo->getIsDisabled());
    EXPECT_TRUE(redo->getIsDisabled());
    dragUp(knobCentre(thousands), 30, 10);
    dragUp(knobCentre(thousands), 30, 10);
    ASSERT_FLOAT_EQ(hostValue(SampleDelayThousandsParam), 2.0f / 9.0f);
    const size_t entries = undoHistory().size();
    EXPECT_EQ(select->getIntAttribute(CString("selected-item"), -1), int(entries) - 1);
    EXPECT_FALSE(undo->getIsDisabled());
    EXPECT_TRUE(redo->getIsDisabled());

    click(undo);
    EXPECT_FLOAT_EQ(hostValue(SampleDelayThousandsParam), 1.0f / 9.0f);
    EXPECT_EQ(select->getIntAttribute(CString("selected-item"), -1), int(entries) - 2);
    EXPECT_FALSE(redo->getIsDisabled());
    EXPECT_EQ(undoHistory().size(), entries) << "undo keeps the record for redo";
    EXPECT_TRUE(matches(panel, "ProductHistoryUndone"));

    click(redo);
    EXPECT_FLOAT_EQ(hostValue(SampleDelayThousandsParam), 2.0f / 9.0f);
    EXPECT_TRUE(redo->getIsDisabled());

    // The pop-up list's own template logs attributes it lacks: only the
    // panel's part is checked for a quiet log.
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    click(select);
    auto* popup = dynamic_cast<CWindow*>(select->getOpenPopup());
    ASSERT_NE(popup, nullptr) << "the list of changes";
    auto* list = dynamic_cast<CView*>(popup->getParent()->findObjectInternal(CString(".list")));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(matchesFixturePicture("ProductHistoryList", shownPicture(*popup)));
    // The first line, the start of the history.
    chooseLine(*popup, *list, 0, int(entries));
    // The knob shows what the audio side sent back: the digit before both
    // records; the host reads it too.
    EXPECT_EQ(thousands->getShownFrame(), 0);
    EXPECT_FLOAT_EQ(hostValue(SampleDelayThousandsParam), 0.0f);
    EXPECT_EQ(select->getIntAttribute(CString("selected-item"), -1), 0);
    EXPECT_TRUE(undo->getIsDisabled());
    EXPECT_FALSE(redo->getIsDisabled());

    // The last of the list's lines (the start and the two records) redoes
    // both.
    click(select);
    popup = dynamic_cast<CWindow*>(select->getOpenPopup());
    ASSERT_NE(popup, nullptr) << "the list of changes, again";
    list = dynamic_cast<CView*>(popup->getParent()->findObjectInternal(CString(".list")));
    ASSERT_NE(list, nullptr);
    chooseLine(*popup, *list, 2, int(entries));
    EXPECT_EQ(thousands->getShownFrame(), 19); // lround(2 × 84 / 9)
    EXPECT_FLOAT_EQ(hostValue(SampleDelayThousandsParam), 2.0f / 9.0f);
    EXPECT_EQ(select->getIntAttribute(CString("selected-item"), -1), int(entries) - 1);
    EXPECT_FALSE(undo->getIsDisabled());
    EXPECT_TRUE(redo->getIsDisabled());
}

// With the clock at 3 December 2026, the settings window's check button
// hands the version-check page to the launcher and shows the date; the
// information list's arrows step through its three items both ways, and a
// click on its card opens the item's page. The frames are the reviewed
// pictures (the pointer resting on the button clicked, whose hint the
// status line shows).
TEST_F(ProductSettings, TheSettingsWindowChecksForUpdatesAndStepsThroughItsList)
{
    CLogCapture log;
    // The clock set and the launcher recording for the test's span.
    struct CHooks {
        CHooks()
        {
            const CWallClock::CLocalTime checkTime{2026, 12, 3, 9, 5, 0};
            CWallClock::setTime(&checkTime);
            CURLLauncher::setRecorder(&launched);
        }
        ~CHooks()
        {
            CURLLauncher::setRecorder(nullptr);
            CWallClock::setTime(nullptr);
        }
        std::vector<std::vector<std::string>> launched;
    } hooks;
    std::vector<std::vector<std::string>>& launched = hooks.launched;
    click(find<CButton>("ui.main.settings"));
    auto* date = findFirst<CLastCheckDate>(editorRoot());
    auto* infoList = findFirst<CPluginInfoList>(editorRoot());
    ASSERT_TRUE(date && infoList);
    EXPECT_EQ(title(date), "");
    auto* check = dynamic_cast<CView*>(date->findObjectInternal(CString("^check-update")));
    auto* next = dynamic_cast<CView*>(infoList->findObjectInternal(CString(".row.next-button")));
    auto* prev = dynamic_cast<CView*>(infoList->findObjectInternal(CString(".row.prev-button")));
    auto* card = dynamic_cast<CView*>(infoList->findObjectInternal(CString(".card")));
    ASSERT_TRUE(check && next && prev && card);

    clickInWindow(check);
    EXPECT_EQ(title(date), "(last checked on Dec 3, 2026)");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(),
              "https://www.tulmera.example/productversioncheck/?product=Quellan&version=2.1&eref=Quellan");
    EXPECT_EQ(attr(infoList, "current-title"), "Quellan");
    EXPECT_TRUE(matches(date, "ProductSettingsChecked"));

    clickInWindow(next);
    EXPECT_EQ(attr(infoList, "current-title"), "Presets");
    EXPECT_TRUE(matches(date, "ProductSettingsNextItem"));
    clickInWindow(prev);
    clickInWindow(prev);
    EXPECT_EQ(attr(infoList, "current-title"), "History") << "back from the first to the last";
    clickInWindow(card);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1].back(), "https://www.tulmera.example/quellan/history/");
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
