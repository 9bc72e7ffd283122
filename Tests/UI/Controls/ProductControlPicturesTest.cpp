// The product's controls as they look: golden pictures of the button made
// from the product's template and of the main window's A/B button, in each
// of their looks at scales 1.0 and 1.25, of a left and a right ruler drawn from "shared::is.ruler", each
// added to the main window of a product editor tree (an instance opened
// through the entry point), and of the main window's own "Off-Line Render"
// marker, each cut out of the rendered window; and the product's digit knob
// against its image set's frames drawn directly.

#include "../ProductEditorWindowTestSupport.h"
#include "../RectangleTestSupport.h"

#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CRuler.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CViewColors.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {
namespace {

class CProductControlPictureTest : public CProductEditorWindowTest {};

class CProductButtonPictureTest : public CProductControlPictureTest,
                                  public ::testing::WithParamInterface<double> {
protected:
    // Which of the button's states named are set, joined by blanks in the
    // order named, checked against shown; then the rectangle r of the
    // rendered window added to the strip.
    void shoot(const CView* button, const CRectangleInt& r, std::initializer_list<const char*> named,
               const char* shown)
    {
        std::string states;
        for (const char* state : named)
            if (button->isStateActive(CString(state)))
                states += std::string(states.empty() ? "" : " ") + state;
        EXPECT_EQ(states, shown);
        appendRight(strip, cut(rendered(), r));
    }
    // The looks every button has, left to right: normal (the pointer
    // away), hover (over its middle) and pushed (pressed there); the
    // pointer is then released over it.
    void shootPointerLooks(const CView* button, const CRectangleInt& r, std::initializer_list<const char*> named)
    {
        const CPoint over = middleOf(button);
        moveTo(away());
        shoot(button, r, named, "");
        moveTo(over);
        shoot(button, r, named, "hover");
        press(over);
        shoot(button, r, named, "hover pushed");
        release(over);
    }
    CPoint away() const { return onScreen(editor->find<CView>("main"), 2, 2); }

    png::CPicture strip;
};

// "ui:button" in its five looks, left to right: normal, hover (the pointer
// over it), pushed (pressed there), active ("is-active" set, the pointer
// away) and active-hover; each cut out with 4 pixels of the window around
// it.
TEST_P(CProductButtonPictureTest, TheButtonInEachLook)
{
    const double scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(scale, {"is.button", "is.texture"}));
    auto* button = add<CButton>("ui:button", "picture-button",
                                {{"placement", "overlay"}, {"outer-border", "L20 T60"}, {"title", "Button"}});
    ASSERT_NE(button, nullptr);
    ticks.tick();
    const CRectangleInt r = around({button}, 4);
    const CRectangle& total = button->getArea()->getTotalArea();
    EXPECT_EQ(std::lround(total.height), std::lround(24 * scale)) << "the template's height";

    const std::initializer_list<const char*> named{"hover", "pushed", "active"};
    shootPointerLooks(button, r, named);
    moveTo(away());
    ASSERT_EQ(errorMessage(button->setAttribute(CString("is-active"), CString("true"), true)), "");
    CEventQueue::getMainQueue().pump();
    shoot(button, r, named, "active");
    moveTo(middleOf(button));
    shoot(button, r, named, "hover active");
    moveTo(away());

    EXPECT_TRUE(matchesFixturePicture(scale == 1.0 ? "ProductButton100" : "ProductButton125", viewOf(strip)));
}

// The main window's A/B button, a picture of "shared::is.buttonab" with
// its captions hidden, in its looks left to right: state A ("A"), hovered
// (lighter), pushed ("A/B"), released into state B and still hovered
// ("B", lighter), and state B with the pointer away; each cut out with 4
// pixels of the window around it.
TEST_P(CProductButtonPictureTest, TheABButtonInEachLook)
{
    const double scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(scale, {"is.buttonab", "is.texture"}));
    auto* button = editor->find<CButtonAB>("main.ab");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->getIsPicture());
    const CRectangleInt r = around({button}, 4);

    const std::initializer_list<const char*> named{"b-state", "hover", "pushed"};
    shootPointerLooks(button, r, named);
    EXPECT_FALSE(button->getIsStateA());
    shoot(button, r, named, "b-state hover");
    moveTo(away());
    shoot(button, r, named, "b-state");

    EXPECT_TRUE(matchesFixturePicture(scale == 1.0 ? "ProductButtonAB100" : "ProductButtonAB125", viewOf(strip)));
}

// The thousands knob of the sample delay with its digit set by the host to
// 0, 5 and 9 (automation 0, 5/9, 1): the frames lround(v × 84) = 0, 47
// and 84 of "is.knob", left to right, each cut out with 2 pixels around the
// knob; then the knob with the pointer over it, its labels "0" to "9"
// faded in by the state "show" after 0.2 s.
TEST_F(CProductControlPictureTest, TheDigitKnobAtZeroFiveAndNine)
{
    ASSERT_NO_FATAL_FAILURE(open(1.0, {"is.knob", "is.texture"}, true));
    auto* knob = editor->find<CKnob>("main.samples-panel.digit3.knob-base");
    ASSERT_NE(knob, nullptr);
    const CRectangleInt r = around({knob}, 2);
    png::CPicture strip;
    for (const auto& [digit, frame] : {std::pair{0, 0}, {5, 47}, {9, 84}}) {
        ASSERT_EQ(AudioUnitSetParameter(host.unit, 8, kAudioUnitScope_Global, 0, float(digit) / 9.0f, 0), noErr);
        for (int i = 0; i < 5; ++i)
            ticks.tick();
        EXPECT_EQ(knob->getShownFrame(), frame) << digit;
        appendRight(strip, cut(rendered(), r));
    }
    EXPECT_TRUE(matchesFixturePicture("ProductKnobFrames", viewOf(strip)));

    CKnobLabels* labels = knob->getKnobLabels();
    moveTo(onScreen(knob, knob->getCentreX(), knob->getCentreY()));
    for (int i = 0; i < 8; ++i)
        ticks.tick();
    EXPECT_TRUE(labels->isStateActive(CString("show")));
    EXPECT_EQ(labels->getOpacity(), 1.0);
    const CPictureView hovered = rendered();
    EXPECT_TRUE(matchesFixturePicture("ProductKnobLabels", cut(hovered, around({labels}, 0))));
    moveTo(onScreen(editor->find<CView>("main"), 2, 2));
}

class CProductKnobFramesTest : public CProductControlPictureTest,
                               public ::testing::WithParamInterface<double> {};

// The same knob at digits 0, 5 and 9 against frames 0, 47 and 84 of
// "is.knob" drawn by hand: the knob hidden gives its background, on which
// each frame's layers are drawn straight from the image set, each in the
// colour of the slot it names, at the knob's top-left corner (the knob
// aligns its image left and top, not centred) and clipped to the knob's
// rectangle. Each picture is the knob with 2 pixels around it.
TEST_P(CProductKnobFramesTest, TheDigitKnobDrawsTheImageSetFramesOverItsBackground)
{
    const double scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(scale, {"is.knob", "is.texture"}, true));
    auto* knob = editor->find<CKnob>("main.samples-panel.digit3.knob-base");
    ASSERT_NE(knob, nullptr);
    const CRectangleInt r = around({knob}, 2);
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i)
            ticks.tick();
    };
    const std::vector<std::pair<int, int>> digitFrames{{0, 0}, {5, 47}, {9, 84}};
    std::vector<png::CPicture> drawn(digitFrames.size());
    for (size_t i = 0; i < digitFrames.size(); ++i) {
        const auto [digit, frame] = digitFrames[i];
        ASSERT_EQ(AudioUnitSetParameter(host.unit, 8, kAudioUnitScope_Global, 0, float(digit) / 9.0f, 0), noErr);
        settle();
        ASSERT_EQ(knob->getShownFrame(), frame) << digit;
        appendRight(drawn[i], cut(rendered(), r));
    }

    const CImageSet* set = knob->getImageSet();
    ASSERT_NE(set, nullptr);
    const CRange* frames = nullptr;
    if (const auto* found = set->getRanges().findNode(CString("")))
        frames = &found->value;
    ASSERT_NE(frames, nullptr) << "the knob's range \"\"";
    ASSERT_EQ(frames->last - frames->first, 84);
    // The palette's colours of the layers' slots as the knob resolves them
    // ("Knob" and its slot entries, no state): pointers into the palette.
    std::vector<const CColor*> slotColours;
    for (int slot = 0; slot < 4; ++slot)
        slotColours.push_back(knob->getColors()->getSlotColor(slot));
    // Copied: hiding the knob changes its area. The clip's corner is where
    // the frames go.
    const CRectangle box = knob->getArea()->getTotalArea();
    const int left = int(std::lround(box.x)), top = int(std::lround(box.y));
    const CRectangleInt clip{left - r.x, top - r.y, int(std::lround(box.x + box.width)) - left,
                             int(std::lround(box.y + box.height)) - top};

    ASSERT_EQ(errorMessage(knob->setAttribute(CString("is-hidden"), CString("true"), true)), "");
    settle();
    png::CPicture background;
    appendRight(background, cut(rendered(), r));

    for (size_t i = 0; i < digitFrames.size(); ++i) {
        const int frame = digitFrames[i].second;
        const CImage* image = set->getImage(frames->first + frame);
        ASSERT_NE(image, nullptr) << frame;
        CLinearBitmap expected;
        ASSERT_EQ(expected.resize(r.width, r.height), 0u);
        std::copy(background.pixels.begin(), background.pixels.end(), expected.getPixels());
        for (int layer = 0; layer < image->getLayerCount(); ++layer)
            expected.drawImageLayer(image->getLayer(layer), clip.x, clip.y, clip,
                                    slotColours[size_t(std::clamp(image->getLayer(layer)->getColorSlot(), 0, 3))],
                                    1.0);
        const CPictureView direct{expected.getPixels(), expected.getWidth(), expected.getHeight(),
                                  expected.getStride()};
        // The frame covers some of the background, so an empty frame on
        // both sides cannot pass.
        EXPECT_FALSE(std::equal(background.pixels.begin(), background.pixels.end(), expected.getPixels())) << frame;
        EXPECT_TRUE(samePictures("KnobFrame" + std::to_string(frame), viewOf(drawn[i]), direct)) << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, CProductKnobFramesTest, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 1.0 ? std::string("At100") : std::string("At125");
                         });

INSTANTIATE_TEST_SUITE_P(Scales, CProductButtonPictureTest, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 1.0 ? std::string("At100") : std::string("At125");
                         });

// A 100 × 100 view between a left and a right ruler with the product's
// ruler settings (hairlines, outward ticks, sizes, labels from
// "ui:ruler-label" in "shared::font.micro-sm"), over the range 0 to 10 in
// steps of 5 and 1 so that every tick level shows: on each side the ends
// (level 2, 10 pixels), 5 (level 1, 6 pixels) and the other whole numbers
// (level 0, 3 pixels), with the titles 10, 8, 5, 3 and 0. The labels sit
// 12 pixels off the ruled view (the product's 3, with its labels hidden,
// would put them over the long ticks); the labels are clipped by the
// rulers' parent, whose spacers of 25 pixels beside the rulers leave them
// room across and 10 pixels above and below the ruled view along.
TEST_F(CProductControlPictureTest, ALeftAndARightRuler)
{
    ASSERT_NO_FATAL_FAILURE(open(1.0, {"is.ruler", "is.texture"}));
    CObject* range = nullptr;
    ASSERT_EQ(editor->ui->addChild(range, CString("core:object"), CString("ruler-range"), false), 0u);
    for (const auto& [attr, value] : CAttrs{{"min", "0"}, {"max", "10"}, {"is-log", "false"}, {"scale-power", "1"}})
        ASSERT_EQ(range->setAttribute(CString(attr), CString(value), false), 0u);

    CView* panel = add("ui:view", "ruler-panel",
                       {{"placement", "overlay"}, {"width", "170"}, {"height", "120"}, {"outer-border", "L60 T60"}});
    ASSERT_NE(panel, nullptr);
    const auto ruler = [&](const char* name, const char* placement) {
        return add<CRuler>("ui:ruler", name,
                           {{"placement", placement},          {"width", "10"},
                            {"height", "100%"},                {"image-set", "shared::is.ruler"},
                            {"color", "Ruler"},                {"ruled-view", "^ruled"},
                            {"min-max", "ui.ruler-range"},     {"step-major", "5"},
                            {"step-minor", "1"},               {"label-size", "13"},
                            {"label-format", "%.0f"},          {"is-show-hairlines", "true"},
                            {"is-show-labels", "true"},        {"is-hairline-inward", "false"},
                            {"is-labels-linear", "false"},     {"is-waveform", "false"},
                            {"label-tag", "ui:ruler-label"},   {"titles", ""},
                            {"label-font-height", "14"},       {"label-shift", "12"},
                            {"ruler-size", "10"},              {"label-text-align", "center"},
                            {"label-unclip-level", "1"},       {"font-name", "shared::font.micro-sm"},
                            {"tab-group", ""}},
                           panel);
    };
    const auto spacer = [&](const char* name, const char* placement) {
        return add("ui:view", name, {{"placement", placement}, {"width", "25"}, {"height", "100%"}}, panel);
    };
    ASSERT_NE(spacer("left-labels", "left"), nullptr);
    CRuler* left = ruler("left-ruler", "left");
    CView* ruled = add("ui:view", "ruled",
                        {{"placement", "left"}, {"width", "100"}, {"height", "100"}, {"outer-border", "TB10"}}, panel);
    ASSERT_NE(spacer("right-labels", "right"), nullptr);
    CRuler* right = ruler("right-ruler", "right");
    ASSERT_TRUE(left && ruled && right);
    // One layout for all three: a ruler finds its ruled view at its first
    // area update.
    ticks.tick();
    const CPictureView picture = rendered();
    for (const CRuler* placed : {left, right}) {
        EXPECT_EQ(placed->getRuledView(), ruled);
        EXPECT_EQ(placed->getLabelCount(), 5);
        const auto* ends = placed->getTickPoints().findNode(2);
        ASSERT_NE(ends, nullptr);
        EXPECT_EQ(ends->value.getCount(), 2);
    }
    EXPECT_TRUE(matchesFixturePicture("ProductRulers", cut(picture, around({panel}, 4))));
}

// The main window's "Off-Line Render" marker while the host renders
// offline: its frame is as large as its label's text (118 × 17 as the text
// view measures it in "shared::font.base") plus the frame's inner border of
// 3 on each side, 124 × 23, centred in its 208 × 24 holder at (80, 30):
// x = 80 + (208 - 124) / 2 = 122, y = 30 + (24 - 23) / 2 = 30.5, rounded
// half away from zero to 31. The picture is the holder with 2 pixels of the
// window around it (the buttons beside it begin 4 pixels from the holder).
TEST_F(CProductControlPictureTest, TheOffLineMarkerWhileTheHostRendersOffline)
{
    ASSERT_NO_FATAL_FAILURE(open(1.0, {"is.frame", "is.texture"}));
    auto* holder = editor->find<CView>("main.offline-holder");
    auto* frame = editor->find<CView>("main.offline-holder.frame");
    auto* label = editor->find<CView>("main.offline-holder.frame.label");
    ASSERT_TRUE(holder && frame && label);
    EXPECT_FALSE(frame->getArea()->getIsVisible());
    // The host's property write answers "invalid property": the adapter
    // passes it on to the base after using it.
    EXPECT_EQ(host.set(kAudioUnitProperty_OfflineRender, UInt32(1)), kAudioUnitErr_InvalidProperty);
    ticks.tick();
    ASSERT_TRUE(frame->getArea()->getIsVisible());
    expectRect(holder->getArea()->getTotalArea(), 80, 30, 208, 24, "holder");
    expectRect(frame->getArea()->getTotalArea(), 122, 31, 124, 23, "frame");
    expectRect(label->getArea()->getTotalArea(), 125, 34, 118, 17, "label, inside the frame's border");
    EXPECT_TRUE(matchesFixturePicture("ProductOfflineMarker", cut(rendered(), around({holder}, 2))));
}

} // namespace
} // namespace tul::test

