// Knobs under injected pointer events (ControlKnobs.xml) on scripted
// bridges, whose recorded calls show what the gestures write: the radial
// rule, the hit zones, the double click, the disabled knob, the fine mode of
// the other button, the linked knob and the knob labels' circle.

#include "ControlsTestSupport.h"

#include "../ParamUI/ParamUITestSupport.h"

#include "Core/CGlobalSettings.h"
#include "Core/CLocalSettings.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Text/CTextView.h"

#include <cmath>

namespace tul::test {
namespace {

using WindowCodes::PrimaryButton;
using WindowCodes::SecondaryButton;

class CKnobTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        registerParamUITestClasses();
        load("ControlKnobs.xml");
        bridgeA = bridge("bridge-a");
        bridgeB = bridge("bridge-b");
        ASSERT_NE(bridgeA, nullptr);
        ASSERT_NE(bridgeB, nullptr);
        bridgeA->calls.clear();
        bridgeB->calls.clear();
    }
    void TearDown() override
    {
        CWindowSystem::get().setKeyModifiers(0);
        CControlWindowTest::TearDown();
    }
    CScriptedBridge* bridge(const char* name) const
    {
        return dynamic_cast<CScriptedBridge*>(ui->findObjectInternal(CString(".") + CString(name)));
    }
    CKnob* knob(const char* name) const { return control<CKnob>(std::string(name)); }
    CGlobalSettings* settings() const
    {
        return dynamic_cast<CGlobalSettings*>(ui->findObjectInternal(CString(".global-settings")));
    }
    void setRadial(bool on)
    {
        ASSERT_EQ(errorMessage(settings()->setAttribute(CString("radial-knob-mode"), on ? 1 : 0, true)), "");
    }
    // A point at distance r from a knob's centre in direction (dx, dy).
    static CPoint around(const CKnob* k, double dx, double dy, double r)
    {
        return onScreen(k, k->getCentreX() + dx * r, k->getCentreY() + dy * r);
    }
    static void moveBy(double dx, double dy)
    {
        double x = 0, y = 0;
        CWindowSystem::get().getGlobalMouse(x, y);
        moveTo({x + dx, y + dy});
    }
    static void releaseHere(uint16_t button = PrimaryButton)
    {
        double x = 0, y = 0;
        CWindowSystem::get().getGlobalMouse(x, y);
        releaseAt({x, y}, button);
    }
    // The value written last to a bridge's element 1, as "automation" calls
    // record it.
    static std::string lastWrite(const CScriptedBridge* b)
    {
        for (auto line = b->calls.rbegin(); line != b->calls.rend(); ++line)
            if (line->rfind("automation 0 1 ", 0) == 0)
                return line->substr(15);
        return "none";
    }

    CScriptedBridge* bridgeA = nullptr;
    CScriptedBridge* bridgeB = nullptr;
};

// The geometry of knob "a": centre (50, 50) of 100 × 100, radii 20 and 40
// (0.2 and 0.4 of the width).
TEST_F(CKnobTest, GeometryFollowsTheAttributes)
{
    const CKnob* a = knob("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getCentreX(), 50.0);
    EXPECT_EQ(a->getCentreY(), 50.0);
    EXPECT_EQ(a->getInnerRadius(), 20.0);
    EXPECT_EQ(a->getOuterRadius(), 40.0);
    EXPECT_EQ(a->getFirstFrame(), 0) << "the product's unnamed range 0 to 84";
    EXPECT_EQ(a->getLastFrame(), 84);
    EXPECT_EQ(a->getLinkedKnob(), nullptr) << "looked up on first use";
}

// Radial mode, a press on the ring at 30 pixels from the centre: with the
// zone 0.89 to 0.60 (0.71 of a turn) straight left (a = 1) gives 0.11 /
// 0.71 = 0.15493, straight up (a = 0.25) 0.36 / 0.71 = 0.507042, and
// straight down (a = 0.75) lies in the gap past its middle 0.745: 0. Each
// press is one undo record of the manual gesture.
TEST_F(CKnobTest, ARadialPressSetsTheValueOfItsAngle)
{
    setRadial(true);
    const CKnob* b = knob("b");
    const struct {
        double dx, dy;
        const char* value;
    } cases[] = {{-1, 0, "0.15493"}, {0, -1, "0.507042"}, {0, 1, "0"}};
    for (const auto& c : cases) {
        bridgeB->calls.clear();
        pressAt(around(b, c.dx, c.dy, 30));
        EXPECT_EQ(b->getDragMode(), CKnob::DragRadial);
        releaseHere();
        EXPECT_EQ(bridgeB->calls, (Lines{"start 0 -1", std::string("automation 0 1 ") + c.value, "finish"}))
            << c.dx << " " << c.dy;
        EXPECT_EQ(b->getDragMode(), CKnob::DragNone);
    }
}

// Presses by their distance from the centre, radial mode on: inside the
// inner radius a linear drag; exactly on it, the ring (radial); at the
// outer radius or beyond nothing, the linked knob left alone.
TEST_F(CKnobTest, APressIsInnerOnTheRingOrIgnored)
{
    setRadial(true);
    const CKnob* a = knob("a");
    const struct {
        double radius;
        int mode;
    } cases[] = {{19.5, CKnob::DragLinear}, {20, CKnob::DragRadial}, {39.5, CKnob::DragRadial},
                 {40, CKnob::DragNone}, {45, CKnob::DragNone}};
    for (const auto& c : cases) {
        pressAt(around(a, 1, 0, c.radius));
        EXPECT_EQ(a->getDragMode(), c.mode) << c.radius;
        releaseHere();
    }
    EXPECT_EQ(bridgeB->calls, Lines{}) << "the linked knob never moved";
}

// A double click resets the element to its default (one undo record, made
// by the bridge) and starts no drag: moves until the release write nothing.
// The release shows the parameter's value again.
TEST_F(CKnobTest, ADoubleClickResetsAndStaysIdle)
{
    CKnob* b = knob("b");
    bridgeB->values[1] = 4.0;
    bridgeB->announce(0, 1, 1);
    EXPECT_DOUBLE_EQ(b->getValue(), 0.4) << "4 of 0 to 10";
    const CPoint point = around(b, 1, 0, 10);
    CWindowSystem::get().injectMouseMove(point.x, point.y);
    CWindowSystem::get().injectMouseDown(point.x, point.y, PrimaryButton, 2);
    pump();
    EXPECT_EQ(bridgeB->calls, Lines{"reset 0 1 -1 undo"});
    EXPECT_EQ(b->getDragMode(), CKnob::DragNone);
    moveBy(0, -20);
    EXPECT_EQ(bridgeB->calls, Lines{"reset 0 1 -1 undo"}) << "no drag follows";
    bridgeB->values[1] = 5.0;
    releaseHere();
    EXPECT_DOUBLE_EQ(b->getValue(), 0.5) << "resynchronised at the release";
}

// Element -1: the knob is disabled, a wheel step writes nothing and a press
// starts no gesture.
TEST_F(CKnobTest, ANegativeElementDisablesTheKnob)
{
    CKnob* off = knob("off");
    EXPECT_TRUE(off->getIsDisabled());
    const CPoint centre = around(off, 0, 0, 0);
    CWindowSystem::get().injectWheel(centre.x, centre.y, 1, WindowCodes::WheelAxisY);
    pump();
    pressAt(around(off, 1, 0, 15));
    EXPECT_EQ(off->getDragMode(), CKnob::DragNone);
    releaseHere();
    EXPECT_EQ(bridgeA->calls, Lines{});
    ASSERT_EQ(errorMessage(off->setAttribute(CString("element"), 1, true)), "");
    EXPECT_FALSE(off->getIsDisabled()) << "a valid element enables it";
}

// A linear drag of 10 pixels up with the other button held moves as far as
// the same drag with Shift, and less far than a plain drag.
TEST_F(CKnobTest, TheOtherButtonHeldIsTheFineMode)
{
    CKnob* b = knob("b");
    const CPoint start = around(b, 0, 0, 0);
    auto drag = [&](uint32_t modifiers, bool rightHeld) {
        bridgeB->calls.clear();
        pressAt(start);
        if (rightHeld) {
            CWindowSystem::get().injectMouseDown(start.x, start.y, SecondaryButton, 1);
            pump();
        }
        CWindowSystem::get().setKeyModifiers(modifiers);
        moveBy(0, -10);
        const std::string written = lastWrite(bridgeB);
        CWindowSystem::get().setKeyModifiers(0);
        if (rightHeld)
            releaseHere(SecondaryButton);
        releaseHere();
        return written;
    };
    const std::string plain = drag(0, false);
    const std::string shifted = drag(WindowCodes::ShiftKey, false);
    const std::string otherButton = drag(0, true);
    EXPECT_NE(plain, "none") << ::testing::PrintToString(bridgeB->calls);
    EXPECT_NE(shifted, plain);
    EXPECT_EQ(otherButton, shifted);
}

// A right drag on "a" moves "b" along the same way; with Command held the
// linked knob's drag starts again where the pointer is and moves the
// opposite way. A wheel step
// with Command steps both.
TEST_F(CKnobTest, TheRightButtonDragsTheLinkedKnob)
{
    CKnob* a = knob("a");
    const CPoint start = around(a, 0, 0, 0);
    pressAt(start, SecondaryButton);
    EXPECT_TRUE(a->getIsLinkedDragActive());
    EXPECT_EQ(a->getLinkedKnob(), knob("b"));
    moveBy(0, -10);
    const double up = std::stod(lastWrite(bridgeA));
    EXPECT_GT(up, 0.0);
    EXPECT_EQ(std::stod(lastWrite(bridgeB)), up) << "the same way";
    releaseHere(SecondaryButton);
    EXPECT_FALSE(a->getIsLinkedDragActive());

    bridgeA->calls.clear();
    bridgeB->calls.clear();
    bridgeB->values[1] = 5.0;
    pressAt(start, SecondaryButton);
    CWindowSystem::get().setKeyModifiers(WindowCodes::CmdKey);
    moveBy(0, -10);
    EXPECT_TRUE(a->getIsGestureInverted());
    moveBy(0, -10);
    EXPECT_LT(std::stod(lastWrite(bridgeB)), 0.5) << "the other way";
    EXPECT_GT(std::stod(lastWrite(bridgeA)), 0.0);
    CWindowSystem::get().setKeyModifiers(0);
    releaseHere(SecondaryButton);

    bridgeA->calls.clear();
    bridgeB->calls.clear();
    CWindowSystem::get().setKeyModifiers(WindowCodes::CmdKey);
    CWindowSystem::get().injectWheel(start.x, start.y, 1, WindowCodes::WheelAxisY);
    pump();
    CWindowSystem::get().setKeyModifiers(0);
    EXPECT_NE(lastWrite(bridgeA), "none");
    EXPECT_NE(lastWrite(bridgeB), "none");
}

// A knob linked to itself has none.
TEST_F(CKnobTest, AKnobNeverLinksToItself)
{
    CKnob* b = knob("b");
    pressAt(around(b, 0, 0, 0), SecondaryButton);
    EXPECT_EQ(b->getLinkedKnob(), nullptr);
    EXPECT_FALSE(b->getIsLinkedDragActive());
    releaseHere(SecondaryButton);
}

// The labels of three strings at 0.15, 0.5 and 0.85 of a turn clockwise
// from straight left, radius 38 from the centre (50, 50), 16 × 12 each;
// entering the knob sets "show", leaving unsets it.
TEST_F(CKnobTest, KnobLabelsSitOnTheirCircleAndShowOnHover)
{
    CKnob* b = knob("b");
    CKnobLabels* labels = b->getKnobLabels();
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->getLabelCount(), 3);
    EXPECT_EQ(labels->getRadius(), 38.0);
    const double pi = std::acos(-1.0);
    const double turns[] = {0.15, 0.5, 0.85};
    const char* titles[] = {"L", "M", "H"};
    const CRectangle& own = labels->getArea()->getTotalArea();
    for (int i = 0; i < 3; ++i) {
        const CTextView* label = labels->getLabel(i);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(toStdString(label->getStringAttribute(CString("title"))), titles[i]);
        const double angle = 2 * pi * turns[i] - pi / 2;
        const CRectangle& area = label->getArea()->getTotalArea();
        EXPECT_NEAR(area.x - own.x + 8, 50 - 38 * std::cos(angle), 0.5) << i;
        EXPECT_NEAR(area.y - own.y + 6, 50 - 38 * std::sin(angle), 0.5) << i;
        EXPECT_EQ(area.width, 16.0);
        EXPECT_EQ(area.height, 12.0);
    }
    moveTo(around(b, 0, 0, 0));
    EXPECT_TRUE(labels->isStateActive(CString("show")));
    EXPECT_FALSE(b->isStateActive(CString("hover"))) << "the knob sets no hover state of its own";
    moveTo({ContentX + 290, ContentY + 190});
    EXPECT_FALSE(labels->isStateActive(CString("show")));
}

// At a ui scale of 1.25 the labels' radius is 47.5 pixels and each label
// 20 × 15 pixels, while their "width" and "height" stay 16 and 12 (the
// layout multiplies them).
class CKnobLabelsScaledTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        LocalSettings.uiScale = 1.25;
        CControlWindowTest::SetUp();
        registerParamUITestClasses();
        load("ControlKnobs.xml");
    }
    void TearDown() override
    {
        CControlWindowTest::TearDown();
        LocalSettings.uiScale = 1.0;
    }
};

TEST_F(CKnobLabelsScaledTest, SizesFollowTheScale)
{
    CKnobLabels* labels = control<CKnob>("b")->getKnobLabels();
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->getRadius(), 47.5);
    EXPECT_EQ(labels->getLabelWidth(), 20.0);
    EXPECT_EQ(labels->getLabelHeight(), 15.0);
    const CTextView* label = labels->getLabel(0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getDoubleAttribute(CString("width"), 0.0), 16.0);
    EXPECT_EQ(label->getDoubleAttribute(CString("height"), 0.0), 12.0);
    EXPECT_EQ(label->getArea()->getTotalArea().width, 20.0);
    EXPECT_EQ(label->getArea()->getTotalArea().height, 15.0);
}

// The angles of the labels: ten from 0.15 of a turn every 0.0778 turn, a
// single one straight above the centre.
TEST(CKnobLabels, LabelAnglesSpreadOverSevenTenthsOfATurn)
{
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(CKnobLabels::labelAngle(i, 10), 2 * pi * (0.15 + 0.7 * i / 9) - pi / 2, 1e-12) << i;
    EXPECT_NEAR((CKnobLabels::labelAngle(1, 10) - CKnobLabels::labelAngle(0, 10)) / (2 * pi), 0.0778, 5e-5);
    EXPECT_EQ(CKnobLabels::labelAngle(0, 1), pi / 2);
}

} // namespace
} // namespace tul::test
