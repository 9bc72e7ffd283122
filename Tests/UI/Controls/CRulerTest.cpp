// The ruler's scale (ControlRulers.xml) computed over pixel ranges the
// tests give: tick levels, titles in their order, the integer format's
// duplicates, value titles, and the walks that the settings could make
// endless or meaningless.

#include "ControlsTestSupport.h"

#include "../../Core/CObjectTestSupport.h"

#include "UI/Controls/CRuler.h"

#include <cmath>
#include <limits>

namespace tul::test {
namespace {

using Levels = std::map<int, std::vector<double>>;
using Titles = std::vector<std::pair<double, std::string>>;

class CRulerTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        load("ControlRulers.xml");
    }
    // A vertical ruler whose maximum lies at p0 and minimum at p1.
    CRuler* ruler(const char* name, double p0 = 0, double p1 = 100) const
    {
        auto* found = control<CRuler>(name);
        found->maxPosition = p0;
        found->minPosition = p1;
        found->externalRange = true;
        return found;
    }
    void setRange(const char* name, double min, double max) const
    {
        CObject* range = ui->findObjectInternal(CString((std::string(".") + name).c_str()));
        ASSERT_EQ(range->setAttribute(CString("min"), min, false), 0u);
        ASSERT_EQ(range->setAttribute(CString("max"), max, false), 0u);
    }
    static void set(CRuler* ruler, const char* name, double value)
    {
        ASSERT_EQ(errorMessage(ruler->setAttribute(CString(name), value, true)), "");
    }
    static void compute(const CRuler* ruler, Levels& levels, Titles& titles)
    {
        CRuler::CPositions positions;
        CRuler::CTitles computed;
        ruler->calcPositions(true, positions, computed);
        levels.clear();
        titles.clear();
        for (int level = 0; level <= 2; ++level)
            if (const auto* found = positions.findNode(level))
                for (int i = 0; i < found->value.getCount(); ++i)
                    levels[level].push_back(found->value[i]);
        for (int i = 0; i < computed.getCount(); ++i)
            titles.emplace_back(computed[i].first, toStdString(computed[i].second));
    }
    static std::string title(const CRuler* ruler, double value) { return toStdString(ruler->convertValueToTitle(value)); }
};

// 0 to 10 over 100 pixels, steps 5 and 1, titles 13 apart: the minor tick
// at 50 goes with the major one; the minor titles 9 and 1 are within 13 of
// an end, 7 and 2 of the previous title, 6, 5 and 4 of the title at 50.
TEST_F(CRulerTest, TheWorkedLinearScale)
{
    Levels levels;
    Titles titles;
    compute(ruler("linear"), levels, titles);
    ASSERT_EQ(levels[2], (std::vector<double>{0, 100}));
    ASSERT_EQ(levels[1].size(), 1u);
    EXPECT_NEAR(levels[1][0], 50, 1e-9);
    const double minor[] = {10, 20, 30, 40, 60, 70, 80, 90};
    ASSERT_EQ(levels[0].size(), std::size(minor));
    for (size_t i = 0; i < std::size(minor); ++i)
        EXPECT_NEAR(levels[0][i], minor[i], 1e-9) << i;
    const Titles expected = {{0, "10"}, {100, "0"}, {50, "5"}, {20, "8"}, {70, "3"}};
    ASSERT_EQ(titles.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(titles[i].first, expected[i].first, 1e-9) << i;
        EXPECT_EQ(titles[i].second, expected[i].second) << i;
    }
}

// 0 to 1 with steps 6 and 1: every candidate is an end or outside.
TEST_F(CRulerTest, TheProductsRulersShowOnlyTheirEnds)
{
    Levels levels;
    Titles titles;
    compute(ruler("product"), levels, titles);
    EXPECT_EQ(levels, (Levels{{2, {0, 100}}}));
    EXPECT_EQ(titles, (Titles{{0, "1"}, {100, "0"}}));
}

// 0 to 3 over 300 pixels in steps of 0.4, titles allowed anywhere: 2.4,
// 2.0 and 1.6 all print "2"; the title of 2.0 (at 300 × (1 − 2/3) = 100)
// is kept.
TEST_F(CRulerTest, TheIntegerFormatKeepsTheTitleNearestItsNumber)
{
    CRuler* linear = ruler("linear", 0, 300);
    ASSERT_TRUE(linear->getIsIntegerFormat());
    setRange("range", 0, 3);
    ASSERT_EQ(linear->onMinMaxUpdate(), 0u);
    set(linear, "step-major", 0.4);
    set(linear, "step-minor", 0.4);
    set(linear, "label-size", 0);
    Levels levels;
    Titles titles;
    compute(linear, levels, titles);
    std::vector<double> twos;
    for (const auto& [position, text] : titles)
        if (text == "2")
            twos.push_back(position);
    ASSERT_EQ(twos.size(), 1u);
    EXPECT_NEAR(twos[0], 100, 1e-9);
    // "3" and "0" are the ends' titles; no stepped title repeats them.
    EXPECT_EQ(std::count_if(titles.begin(), titles.end(), [](const auto& t) { return t.second == "3"; }), 1);
    EXPECT_EQ(std::count_if(titles.begin(), titles.end(), [](const auto& t) { return t.second == "0"; }), 1);
}

TEST_F(CRulerTest, ValueTitles)
{
    const CRuler* log = ruler("log");
    ASSERT_TRUE(log->getIsLogarithmic());
    EXPECT_EQ(title(log, 20000), "20k");
    EXPECT_EQ(title(log, 500), "500");
    const CRuler* linear = ruler("linear");
    EXPECT_EQ(title(linear, -0.3), "0");
}

// A step that is zero, negative or not finite gives its pass no stepped
// tick; the ends stay.
TEST_F(CRulerTest, UnusableStepsGiveNoSteppedTicks)
{
    CRuler* linear = ruler("linear");
    const double unusable[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    for (const double major : unusable) {
        SCOPED_TRACE(major);
        set(linear, "step-major", major);
        set(linear, "step-minor", 1);
        Levels levels;
        Titles titles;
        compute(linear, levels, titles);
        EXPECT_EQ(levels.count(1), 0u);
        EXPECT_EQ(levels[0].size(), 9u) << "the minor pass alone: 1 to 9";
        EXPECT_EQ(levels[2], (std::vector<double>{0, 100}));
    }
    set(linear, "step-major", 5);
    for (const double minor : {-1.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(minor);
        set(linear, "step-minor", minor);
        Levels levels;
        Titles titles;
        compute(linear, levels, titles);
        EXPECT_EQ(levels.count(0), 0u);
        EXPECT_EQ(levels[1].size(), 1u);
    }
}

// A step far too small for the range stops after a bounded number of
// candidates, with a line in the log.
TEST_F(CRulerTest, ALinearWalkIsBounded)
{
    CRuler* linear = ruler("linear");
    set(linear, "step-major", 1e-9);
    set(linear, "step-minor", 1);
    CLogCapture log;
    Levels levels;
    Titles titles;
    compute(linear, levels, titles);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines[0].find("stopped after 100000 candidates"), std::string::npos) << log.lines[0];
}

// A logarithmic range whose minimum is not positive is computed as a
// linear one, with a line in the log.
TEST_F(CRulerTest, ALogRangeThatIsNotPositiveIsLinear)
{
    CRuler* log = ruler("log");
    setRange("log-range", 0, 10);
    ASSERT_EQ(log->onMinMaxUpdate(), 0u);
    CLogCapture captured;
    Levels levels;
    Titles titles;
    compute(log, levels, titles);
    ASSERT_FALSE(captured.lines.empty());
    EXPECT_NE(captured.lines[0].find("computed as linear"), std::string::npos) << captured.lines[0];
    EXPECT_EQ(levels[2], (std::vector<double>{0, 100}));
    ASSERT_EQ(levels[1].size(), 1u);
    EXPECT_NEAR(levels[1][0], 50, 1e-9);
}

// A format of two conversions would read a number that is not there: every
// title is empty.
TEST_F(CRulerTest, AFormatOfTwoConversionsGivesEmptyTitles)
{
    const CRuler* broken = ruler("broken");
    EXPECT_EQ(title(broken, 5), "");
    Levels levels;
    Titles titles;
    compute(broken, levels, titles);
    ASSERT_FALSE(titles.empty());
    for (const auto& [position, text] : titles)
        EXPECT_EQ(text, "") << position;
}

// A left ruler laid out beside its ruled view: its ticks, their images and
// its labels.
TEST_F(CRulerTest, ALaidOutRulerPlacesTicksAndReusesLabels)
{
    CRuler* placed = control<CRuler>("panel.placed");
    ASSERT_EQ(placed->getRuledView(), view("panel.inner"));
    static_cast<void>(rgbAt(0, 0));
    // Image (level × 4 + side) × 2 + 1 on the left (side 2), outward.
    EXPECT_EQ(placed->tickImage(0), 5);
    EXPECT_EQ(placed->tickImage(1), 13);
    EXPECT_EQ(placed->tickImage(2), 21);
    // The maximum lies at the ruled view's top, the clip's top row: the
    // tick is drawn one row below it.
    const CRectangle& inner = view("panel.inner")->getArea()->getClipArea();
    const auto* ends = placed->getTickPoints().findNode(2);
    ASSERT_NE(ends, nullptr);
    ASSERT_EQ(ends->value.getCount(), 2);
    EXPECT_EQ(ends->value[0].y, int(inner.y) + 1);
    // The five titles of the worked scale make five labels; a range with
    // fewer titles hides the surplus and keeps them.
    ASSERT_EQ(placed->getLabelCount(), 5);
    CView* first = placed->getLabel(0);
    setRange("range", 0, 1);
    ASSERT_EQ(placed->onMinMaxUpdate(), 0u);
    static_cast<void>(rgbAt(0, 0));
    ASSERT_EQ(placed->getLabelCount(), 5);
    EXPECT_EQ(placed->getLabel(0), first);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(placed->getLabel(i)->getDoubleAttribute(CString("opacity"), -1.0), 0.0) << i;
    EXPECT_EQ(toStdString(placed->getLabel(0)->getStringAttribute(CString("title"), CString::EmptyString)), "1");
}

// A label tag that makes no view fails the area update and leaves neither a
// label entry nor the object it made; the next update fails the same way.
TEST_F(CRulerTest, AFailedLabelLeavesNoEntry)
{
    CObject::CAttributeMap attrs;
    const std::pair<const char*, const char*> settings[] = {
        {"placement", "left"},        {"width", "10"},           {"height", "100%"},
        {"ruled-view", "^inner"},     {"min-max", "ui.range"},   {"step-major", "5"},
        {"step-minor", "1"},          {"label-size", "13"},      {"label-format", "%.0f"},
        {"is-show-hairlines", "0"},   {"is-show-labels", "1"},   {"is-hairline-inward", "0"},
        {"is-labels-linear", "0"},    {"is-waveform", "0"},      {"label-tag", "core:object"},
        {"titles", ""},               {"label-font-height", "8"}, {"label-shift", "0"},
        {"ruler-size", "10"}};
    for (const auto& [name, value] : settings)
        attrs.insertNode(CString(name))->value.setString(CString(value));
    CObject* made = nullptr;
    ASSERT_EQ(errorMessage(view("failing-panel")->createChild(made, CString("ui:ruler"), CString("failing"), false,
                                                              &attrs, nullptr)),
              "");
    {
        // The window's own layout meets the failure first and logs it.
        CLogCapture log;
        pump();
    }
    auto* failing = dynamic_cast<CRuler*>(made);
    ASSERT_NE(failing, nullptr);
    const CRectangle total = failing->getArea()->getTotalArea();
    const CRectangle clip = failing->getArea()->getClipArea();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_NE(errorMessage(failing->handleViewAreaUpdate(total, clip)).find("Unable to create a label."),
                  std::string::npos)
            << attempt;
        EXPECT_EQ(failing->getLabelCount(), 0) << attempt;
        EXPECT_EQ(failing->findObjectInternal(CString(".label")), nullptr) << attempt;
    }
    EXPECT_EQ(failing->getRuledView(), view("failing-panel.inner"));
}

} // namespace
} // namespace tul::test
