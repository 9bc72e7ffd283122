// The gesture controller behind a knob-like test control, in a headless
// window of its own: on the product's audio-delay digit of a real instance
// over the loopback, driven by injected pointer input on the virtual clock
// and shown after each of the editor link's ticks against pictures drawn by
// hand; and on a scripted bridge, driven by hand, for the arithmetic of its
// gestures.

#include "../ParamViewTestSupport.h"

#include "Core/CGlobalSettings.h"
#include "Core/CTimer.h"
#include "UI/ParamUI/CParamGroupSelector.h"

#include <cmath>

namespace tul::test {
namespace {

// The product's default drag precision 0.8: 0.05 × 0.02^0.8 per pixel.
const double DefaultDragFactor = 0.05 * std::pow(0.02, 0.8);

constexpr uint32_t ControlBack = 0x202020;
constexpr uint32_t ControlTrack = 0x304060;

// The window's content lies at (100, 80) on the screen; the knob spans
// (110, 160) to (290, 180) there, 20 pixels of bar per digit (180 / 9).
constexpr double PressX = 200;
constexpr double PressY = 170;
constexpr int PixelsPerDigit = 20;

class CUIParamControllerTest : public CParamWindowTest {
protected:
    void SetUp() override
    {
        CParamWindowTest::SetUp();
        instance.param("groupsel");
        loadOverLink("ParamControl.xml", false);
        tick();
        instance.requests();
        history = instance.undoNames();
        scripted = dynamic_cast<CScriptedBridge*>(ui->findObjectInternal(CString(".scripted-bridge")));
        ASSERT_NE(scripted, nullptr);
    }
    CUIParamController* controller(const char* knob, const char* name = "ui-param-controller") const
    {
        return dynamic_cast<CUIParamController*>(view(std::string(knob) + "." + name));
    }
    CParamBridgeAudio* adelay() const
    {
        return dynamic_cast<CParamBridgeAudio*>(ui->findObjectInternal(CString(".adelay-bridge")));
    }
    void setSetting(const char* name, const char* value)
    {
        CObject* settings = ui->findObjectInternal(CString(".global-settings"));
        ASSERT_EQ(errorMessage(settings->setAttribute(CString(name), CString(value), true)), "");
    }
    // The window's next pass, then what the screen shows against the views
    // drawn by hand: the audio knob's bar `barWidth` pixels long, the
    // scripted knob's empty (its bridge's values are 0).
    ::testing::AssertionResult shows(const std::string& name, int barWidth)
    {
        CViewsPicture expected{200, 120, std::vector<uint8_t>(200 * 120 * 4, 0)};
        expected.fill(0, 0, 200, 120, ControlBack);
        drawBarView(expected, 10, 10, 180, 20, ControlTrack, 0);
        drawBarView(expected, 10, 80, 180, 20, ControlTrack, barWidth);
        return rendersAs(*mainWindow(), name, expected);
    }
    // The pointer where the window's pointer handlers put it, as a drag by
    // hand needs it.
    void pointTo(double x, double y)
    {
        CHIDInfo& pointer = shared()->getHIDInfo();
        pointer.x = pointer.eventX = x;
        pointer.y = pointer.eventY = y;
    }
    void pointBy(double dy)
    {
        const CHIDInfo& pointer = shared()->getHIDInfo();
        pointTo(pointer.eventX, pointer.eventY + dy);
    }
    static CWindowSystem& screen() { return CWindowSystem::get(); }
    static double pointerY()
    {
        double x = 0, y = 0;
        screen().getGlobalMouse(x, y);
        return y;
    }
    // A move by dy pixels from where the pointer is, then the pump.
    static void moveUp(double pixels)
    {
        double x = 0, y = 0;
        screen().getGlobalMouse(x, y);
        screen().injectMouseMove(x, y - pixels);
        pump();
    }
    static void press(double x, double y, uint32_t clicks = 1)
    {
        screen().injectMouseMove(x, y);
        screen().injectMouseDown(x, y, 1, clicks);
        pump();
    }
    static void releaseAt(double x, double y)
    {
        screen().injectMouseUp(x, y, 1);
        pump();
    }
    static void wheel(int delta)
    {
        screen().injectWheel(PressX, PressY, delta, WindowCodes::WheelAxisY);
        pump();
    }
    // The requests that open and submit the undo record id, and the digit
    // changes recorded in it.
    Lines gestureRequests(int undoId, const std::string& name, const std::vector<int>& digits) const
    {
        const std::string id = std::to_string(undoId);
        const std::string listener = std::to_string(adelay()->getListenerId());
        Lines lines{"0 " + id + " '" + name + "' false -1"};
        for (int digit : digits)
            lines.push_back("7 " + listener + " " + id + " g0 e0 c1 - " + std::to_string(digit));
        lines.push_back("2 " + id + " ''");
        return lines;
    }
    Lines historyWith(std::initializer_list<const char*> names) const
    {
        Lines lines = history;
        lines.insert(lines.end(), names.begin(), names.end());
        return lines;
    }

    Lines history;
    CScriptedBridge* scripted = nullptr;
};

// Ten moves of 10 pixels up, each from where the pointer is: the drag adds
// 100 × 0.05 × 0.02^0.8 = 0.21867 to digit 0's 0, which snaps to digit 2
// (1.968 of 9); after k moves the digit is the nearest to 9 × 0.021867 k.
// The pointer is held back on the press point once it is more than 40
// pixels away (after the 5th and the 10th move).
TEST_F(CUIParamControllerTest, ADragOnADigitSnapsToWholeDigitsInOneUndoRecord)
{
    EXPECT_TRUE(shows("drag-before", 0));
    press(PressX, PressY);
    const std::vector<int> digits{0, 0, 1, 1, 1, 1, 1, 2, 2, 2};
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        moveUp(10);
        EXPECT_NEAR(controller("knob")->getDragInfo().valueY, -10.0 * k, 1e-9);
        EXPECT_FALSE(screen().isCursorVisible()) << "hidden from the first move on";
        EXPECT_EQ(pointerY(), k % 5 == 0 ? PressY : PressY - 10 * (k % 5));
        tick();
        EXPECT_TRUE(shows("drag-" + std::to_string(k), PixelsPerDigit * digits[k - 1]));
    }
    EXPECT_NEAR(9 * 100 * DefaultDragFactor, 1.968, 0.0005);
    const int undoId = adelay()->getUndoDataId();
    EXPECT_EQ(instance.requests().front(), "0 " + std::to_string(undoId) + " 'Audio delay change (1)' false -1")
        << "opened at the first write";

    releaseAt(PressX, PressY);
    EXPECT_TRUE(screen().isCursorVisible());
    EXPECT_EQ(pointerY(), PressY);
    const Lines submitted = instance.requests();
    EXPECT_EQ(submitted, Lines{"2 " + std::to_string(undoId) + " ''"});
    EXPECT_EQ(instance.undoNames(), historyWith({"Audio delay change (1)"}));
    EXPECT_EQ(instance.values("adelay").front(), 2.0);
}

// In tablet mode the program never moves the pointer: not during the drag,
// not at the release.
TEST_F(CUIParamControllerTest, InTabletModeTheDragLeavesThePointerWhereTheUserPutsIt)
{
    setSetting("tablet-mode", "true");
    press(PressX, PressY);
    for (int k = 1; k <= 10; ++k)
        moveUp(10);
    EXPECT_EQ(pointerY(), PressY - 100);
    releaseAt(PressX, PressY - 100);
    EXPECT_EQ(pointerY(), PressY - 100);
    EXPECT_TRUE(screen().isCursorVisible());
    const int undoId = std::stoi(instance.requests().front().substr(2));
    EXPECT_EQ(instance.undoNames(), historyWith({"Audio delay change (1)"}));
    EXPECT_GT(undoId, 0);
    tick();
    EXPECT_TRUE(shows("tablet-drag", 2 * PixelsPerDigit));
}

// Wheel steps of a digit are one real unit, 1/9, whatever the wheel
// precision; each opens a combining record keyed by its element, so that
// successive steps of one digit merge into one history entry.
TEST_F(CUIParamControllerTest, WheelStepsOfADigitMergeIntoOneEntryPerDigit)
{
    for (int notch = 1; notch <= 3; ++notch) {
        wheel(1);
        tick();
        EXPECT_TRUE(shows("wheel-" + std::to_string(notch), notch * PixelsPerDigit));
    }
    EXPECT_EQ(instance.values("adelay").front(), 3.0);
    EXPECT_EQ(instance.undoNames(), historyWith({"Audio delay change (1)"}));
    const Lines requests = instance.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.front().find("'Audio delay change (1)' true 0"), std::string::npos) << requests.front();

    // Another digit keys another entry.
    controller("knob")->shift(1, 1, 1, false);
    tick();
    EXPECT_EQ(instance.values("adelay"), (std::vector<double>{3, 1}));
    EXPECT_EQ(instance.undoNames(), historyWith({"Audio delay change (1)", "Audio delay change (1)"}));

    // A delta of exactly 0 steps down.
    controller("knob")->shift(0, 0, 1, false);
    tick();
    EXPECT_TRUE(shows("wheel-zero", 2 * PixelsPerDigit));
}

// A wheel step between the press and the first write shifts the values the
// drag starts from: 30 pixels up then reach 2/9 + 1/9 + 30 × 0.0021867 =
// 3.59 of 9, digit 4 (3 without the shift). After the first write the
// wheel is ignored until the release.
TEST_F(CUIParamControllerTest, AWheelStepBeforeTheDragsFirstWriteShiftsItsStartAfterItIsIgnored)
{
    controller("knob")->shift(1, 0, 1, false);
    tick();
    controller("knob")->shift(1, 0, 1, false);
    tick();
    EXPECT_EQ(instance.values("adelay").front(), 2.0);

    press(PressX, PressY);
    wheel(1);
    tick();
    EXPECT_EQ(instance.values("adelay").front(), 3.0);
    moveUp(10);
    moveUp(10);
    moveUp(10);
    tick();
    EXPECT_EQ(instance.values("adelay").front(), 4.0);
    instance.requests();
    wheel(1);
    EXPECT_EQ(instance.requests(), Lines{}) << "ignored while the drag's change is open";
    releaseAt(PressX, PressY);
    tick();
    EXPECT_TRUE(shows("wheel-then-drag", 4 * PixelsPerDigit));
}

// A double click resets the knob's digit in an undo record of its own.
TEST_F(CUIParamControllerTest, ADoubleClickResetsTheDigit)
{
    wheel(1);
    tick();
    press(PressX, PressY);
    releaseAt(PressX, PressY);
    press(PressX, PressY, 2);
    releaseAt(PressX, PressY);
    tick();
    EXPECT_EQ(instance.values("adelay").front(), 0.0);
    EXPECT_EQ(instance.undoNames(), historyWith({"Audio delay change (1)", "Audio delay reset (1)"}));
    EXPECT_TRUE(shows("reset", 0));
}

// Released during a drag that has written, the controller ends the gesture
// as finish does: the record is submitted (not left open to be dropped with
// the bridge) and the pointer shown again.
TEST_F(CUIParamControllerTest, AControllerReleasedDuringAGestureSubmitsItsChange)
{
    press(PressX, PressY);
    moveUp(10);
    moveUp(10);
    moveUp(10);
    const int undoId = adelay()->getUndoDataId();
    ASSERT_NE(undoId, -1);
    ASSERT_FALSE(screen().isCursorVisible());
    instance.requests();

    view("knob")->release();
    pump();
    EXPECT_EQ(instance.requests(), Lines{"2 " + std::to_string(undoId) + " ''"});
    EXPECT_EQ(instance.undoNames(), historyWith({"Audio delay change (1)"}));
    EXPECT_TRUE(screen().isCursorVisible());
    EXPECT_EQ(pointerY(), PressY);
    releaseAt(PressX, PressY);
}

// The arithmetic of drags, at a drag factor of 0.05 per pixel (precision 0)
// and a fine factor of 0.1 (Shift precision 1), on the scripted bridge (the
// automation value of element e is values[e] / 10): the values written, and
// what each move returns.
TEST_F(CUIParamControllerTest, MovesOffsetOrScaleTheStartValues)
{
    setSetting("drag-precision", "0");
    setSetting("shift-key-precision", "1");
    struct CMoveCase {
        const char* name;
        const char* controller;
        CUIParamController::CChangeMode mode;
        std::vector<double> reals;
        bool fine, invert, autoLimit;
        std::vector<double> moves;
        std::vector<double> results;
        Lines writes;
    };
    using Mode = CUIParamController::CChangeMode;
    const CMoveCase cases[] = {
        {"offset, 2 px up: +0.1", "ui-param-controller", Mode::ChangeOffset, {3}, false, false, false, {-2},
         {0.4}, {"automation 0 0 0.4"}},
        {"fine: 10 px count as 1", "ui-param-controller", Mode::ChangeOffset, {3}, true, false, false, {-10},
         {0.35}, {"automation 0 0 0.35"}},
        {"inverted: up lowers", "ui-param-controller", Mode::ChangeOffset, {3}, false, true, false, {-2},
         {0.2}, {"automation 0 0 0.2"}},
        // Past 1.0001 the drag stops accumulating: turning back lowers at
        // once, where without the limit the overshoot must be undone first.
        {"auto-limit", "ui-param-controller", Mode::ChangeOffset, {9}, false, false, true, {-1, -1, -1, -5, 1, 1},
         {0.95, 1, 1, 1, 1, 0.95}, {}},
        {"no auto-limit", "ui-param-controller", Mode::ChangeOffset, {9}, false, false, false, {-1, -1, -1, -5, 1, 1},
         {0.95, 1, 1, 1, 1, 1}, {}},
        // 10 px up scale by 1.5 about (0.2 + 0.6) / 2 = 0.4, or about 0.5.
        {"scale about 0.4", "ui-param-controller", Mode::ChangeScale, {2, 6}, false, false, false, {-10}, {0.1},
         {"automation 0 0 0.1", "automation 0 1 0.7"}},
        {"scale about 0.5", "axis-zero-controller", Mode::ChangeScale, {2, 6}, false, false, false, {-10}, {0.05},
         {"automation 0 0 0.05", "automation 0 1 0.65"}},
    };
    for (const CMoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        scripted->elementCount = int(c.reals.size());
        std::copy(c.reals.begin(), c.reals.end(), scripted->values.begin());
        scripted->calls.clear();
        CUIParamController* control = controller("scripted", c.controller);
        pointTo(PressX, 100);
        control->start(c.mode, c.mode == Mode::ChangeScale ? -1 : 0, c.mode == Mode::ChangeScale ? -1 : 1, nullptr);
        std::vector<double> results;
        for (double dy : c.moves) {
            pointBy(dy);
            results.push_back(control->move(c.fine, c.invert, c.autoLimit));
        }
        control->finish(true);
        ASSERT_EQ(results.size(), c.results.size());
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_NEAR(results[i], c.results[i], 1e-12) << "move " << i;
        // One change around the gesture's writes; a row without writes of
        // its own writes each result.
        Lines expected{"start 0 -1"};
        for (size_t i = 0; c.writes.empty() && i < c.results.size(); ++i)
            expected.push_back("automation 0 0 " + num(c.results[i]));
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        expected.push_back("finish");
        EXPECT_EQ(scripted->calls, expected);
    }
}

// A manual gesture writes only what the owner sets, limited to 0..1, and
// leaves the pointer alone; without a gesture nothing is written.
TEST_F(CUIParamControllerTest, ManualValuesNeedAManualGesture)
{
    CUIParamController* control = controller("scripted");
    pointTo(PressX, 100);
    EXPECT_EQ(control->move(false, false, true), 0.0);
    control->setValueManually(0.5);
    EXPECT_EQ(scripted->calls, Lines{}) << "nothing without start";

    control->start(CUIParamController::ChangeManual, 1, 2, nullptr);
    pointBy(-10);
    EXPECT_EQ(control->move(false, false, true), 0.0);
    EXPECT_EQ(scripted->calls, Lines{}) << "a manual gesture does not move";
    control->setValueManually(0.7);
    control->setValueManually(1.5);
    EXPECT_TRUE(screen().isCursorVisible());
    control->finish(true);
    EXPECT_EQ(scripted->calls, (Lines{"start 0 -1", "automation 0 1 0.7", "automation 0 2 0.7", "automation 0 1 1",
                                     "automation 0 2 1", "finish"}));

    control->start(CUIParamController::ChangeOffset, 0, 1, nullptr);
    control->setValueManually(0.3);
    control->finish(true);
    EXPECT_EQ(scripted->calls.size(), 6u) << "only in a manual gesture";
}

// A reset of every element takes their number from "ui-param-count" when it
// names a UI parameter: its real value, 3 here, not the 4 elements of the
// scripted bridge.
TEST_F(CUIParamControllerTest, AResetOfEveryElementCountsThemByTheCountParameter)
{
    auto* counts = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "counts");
    counts->values[0] = 3;
    CView* knob = view("scripted");
    makeChild(knob, "ui:ui-param", "count", bridgeParam("ui.counts"));
    auto* counted = makeChild<CUIParamController>(
        knob, "ui:ui-param-controller", "counted",
        {{"ui-param", "^ui-param"}, {"ui-param-count", "^count"}, {"use-first-element-reset", "true"}});
    counted->reset(-1, -1);
    EXPECT_EQ(scripted->calls,
              (Lines{"reset 0 0 -1 undo first", "reset 0 1 -1 undo first", "reset 0 2 -1 undo first"}));
}

// The wheel step of a discrete parameter is one real unit measured from its
// minimum: 1/64 over 64 .. 128 (the step a(+1) from 0 would be -63/64 and
// run the wheel backwards).
TEST_F(CUIParamControllerTest, ADiscreteWheelStepIsOneUnitAboveTheMinimum)
{
    scripted->discrete = true;
    scripted->minimum = 64;
    scripted->maximum = 128;
    scripted->values[0] = 64;
    controller("scripted")->shift(1, 0, 1, false);
    controller("scripted")->shift(-1, 0, 1, true);
    EXPECT_EQ(scripted->calls, (Lines{"start 0 combining 0", "automation 0 0 0.015625", "finish",
                                     "start 0 combining 0", "automation 0 0 0", "finish"}));

    // A continuous one steps by the wheel factor 0.2 × 0.025^0.5, times the
    // Shift factor (2/3) × 0.15^0.5 when fine.
    scripted->discrete = false;
    scripted->minimum = 0;
    scripted->maximum = 10;
    scripted->values[0] = 5;
    scripted->calls.clear();
    controller("scripted")->shift(1, 0, 1, false);
    controller("scripted")->shift(1, 0, 1, true);
    const double wheelFactor = 0.2 * std::sqrt(0.025);
    const double shiftFactor = 2.0 / 3.0 * std::sqrt(0.15);
    EXPECT_EQ(scripted->calls[1], "automation 0 0 " + num(0.5 + wheelFactor));
    EXPECT_EQ(scripted->calls[4], "automation 0 0 " + num(0.5 + wheelFactor * shiftFactor));
}

// With an update timer (15 per second) drag values are written only at its
// ticks and at the finish; a new rate retunes the timer, 0 drops it at the
// next pump.
TEST_F(CUIParamControllerTest, AnUpdateTimerDefersTheWritesToItsTicks)
{
    setSetting("drag-precision", "0");
    CUIParamController* control = controller("scripted");
    ASSERT_EQ(errorMessage(control->setAttribute(CString("update-fps"), CString("15"), true)), "");
    CTimer* timer = control->getUpdateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getIntAttribute(CString("fps"), 0), 15);

    pointTo(PressX, 100);
    control->start(CUIParamController::ChangeOffset, 0, 1, nullptr);
    pointBy(-2);
    control->move(false, false, false);
    pointBy(-2);
    control->move(false, false, false);
    EXPECT_EQ(scripted->calls, Lines{});
    advance(1.0 / 15.0 + 1e-9);
    EXPECT_EQ(scripted->calls, (Lines{"start 0 -1", "automation 0 0 0.2"})) << "the latest value only";
    pointBy(-2);
    control->move(false, false, false);
    control->finish(true);
    EXPECT_EQ(scripted->calls, (Lines{"start 0 -1", "automation 0 0 0.2", "automation 0 0 0.3", "finish"}));

    ASSERT_EQ(errorMessage(control->setAttribute(CString("update-fps"), CString("30"), true)), "");
    EXPECT_EQ(control->getUpdateTimer(), timer);
    EXPECT_EQ(timer->getIntAttribute(CString("fps"), 0), 30);

    ASSERT_EQ(errorMessage(control->setAttribute(CString("update-fps"), CString("0"), true)), "");
    EXPECT_EQ(control->getUpdateTimer(), nullptr);
    EXPECT_NE(control->getNamedChild(CString("update-timer")), nullptr) << "released at the next pump";
    pump();
    EXPECT_EQ(control->getNamedChild(CString("update-timer")), nullptr);
    scripted->calls.clear();
    control->start(CUIParamController::ChangeOffset, 0, 1, nullptr);
    pointBy(-2);
    control->move(false, false, false);
    EXPECT_EQ(scripted->calls, (Lines{"start 0 -1", "automation 0 0 0.1"})) << "at once again";
    control->finish(true);
}

// Another editor chooses group 3 through its "groupsel": at this editor's
// next tick its "groupsel" follows, and the knob, which follows it, shows
// the digit of group 3.
TEST_F(CUIParamControllerTest, AGroupChosenInAnotherEditorReachesTheKnobAtTheNextTick)
{
    CBridgeEditor other(&instance.transport);
    CParamBridgeAudio* otherDelay = other.addBridge("adelay", "modQuellan.adelay");
    other.addBridge("groupsel", "groupsel");
    makeChild(other.holder, "ui:param-group-selector", "groupsel0",
              {{"group-index", "0"}, {"active-groups-list", ""}, {"interface-client", "editor.interface-client"}});
    auto* otherSelector = makeChild<CParamGroupSelector>(
        other.holder, "ui:param-group-selector", "groupsel",
        {{"group-index", "0"}, {"active-groups-list", ""}, {"interface-client", "editor.interface-client"}});
    makeChild(otherSelector, "ui:ui-param", "ui-param-group",
              bridgeParam("editor.groupsel-bridge", "0", "editor.groupsel0"));
    other.tick();
    otherDelay->setRealValue(3, 0, CSubDouble(5));
    tick();
    auto* selector = dynamic_cast<CParamGroupSelector*>(ui->findObjectInternal(CString(".groupsel")));
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(shows("group-0", 0));

    ASSERT_EQ(errorMessage(otherSelector->setGroupIndex(3)), "");
    EXPECT_EQ(selector->getGroupIndex(), 0);
    tick();
    EXPECT_EQ(selector->getGroupIndex(), 3);
    EXPECT_TRUE(shows("group-3", 5 * PixelsPerDigit));
}

} // namespace
} // namespace tul::test
