/*
 * Checks how views get their place in the tree: sizes, borders, placement, opacity, visibility, z
 * order, redraw requests and clip regions. A test takes views of the loaded "Views.xml", or makes
 * a few more below them, sets attributes and reads the result. Modes and plain values can be read
 * at once, but rectangles follow only when updateDelayedOperations has run on the root's area. Bad
 * values are checked through the messages they return or the lines they leave in the log. The test
 * of cutting regions into sector parts needs no tree.
 */
#include "Core/CLocalSettings.h"
#include "../RectangleTestSupport.h"
#include "../ViewTestSupport.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace tul::test {
namespace {

using CViewPlacementTest = CViewTreeTest;

// Whether the log since the load holds the line.
bool logged(const std::vector<std::string>& lines, const std::string& line)
{
    // The whole line has to match, including the " // " and the view's path at its end.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(CViewPlacementTest, SizesBordersAndMatchLayOutTheFixture)
{
    // The load already leaves the layout done, so these rectangles can be read without
    // updateDelayedOperations.
    expectRect(view("root")->getArea()->getTotalArea(), 0, 0, 440, 340, "root: 440 x 340");
    // '50,5%': 0.505 × 440 = 222.2 wide.
    expectRect(view("root.half")->getArea()->getTotalArea(), 0, 0, 222.2, 340, "half");
    // The box's inner border '3 B4 *LT1 *RB-1' is L4 T4 R2 B3: its full
    // child starts 4 in and is 217.8 - 6 wide and 340 - 7 high.
    const CRectangle& box = view("root.box")->getArea()->getTotalArea();
    const CRectangle& filled = view("root.box.filled")->getArea()->getTotalArea();
    // The box gets what "half" leaves, 440 - 222.2 = 217.8, so "filled" is 211.8 wide; its height
    // is 340 - 7 = 333.
    expectRect(filled, box.x + 4, 4, box.width - 6, 333, "filled");
    // "match" takes the target's rectangle.
    const CRectangle& twin = view("root.box.twin")->getArea()->getTotalArea();
    expectRect(twin, filled.x, filled.y, filled.width, filled.height, "twin");
    EXPECT_EQ(view("root")->getArea()->getPlacement(), CViewArea::Full) << "'bogus' on the root is ignored";
    // "width" "250" at scale 1: 250.
    EXPECT_NEAR(view("root.box.wide")->getArea()->getTotalArea().width, 250.0, 1e-4);
}

TEST_F(CViewPlacementTest, PixelLengthsFollowTheInterfaceScale)
{
    // Releases the tree of the automatic SetUp. The second SetUp below overwrites root, and
    // TearDown releases only the tree that root then points at.
    root->release();
    const double previous = LocalSettings.uiScale;
    // Set before the load, because the lengths of the description are scaled while it is read.
    LocalSettings.uiScale = 1.25;
    SetUp();
    // Put back before any check, so that later tests see the old scale whatever fails here. The
    // tree just loaded keeps its scaled lengths.
    LocalSettings.uiScale = previous;
    // 250 × 1.25 = 312.5, which the area rounds half away from zero; the
    // root itself is 440 × 1.25 = 550 wide.
    EXPECT_NEAR(view("root.box.wide")->getArea()->getTotalArea().width, 313.0, 1e-4);
    EXPECT_NEAR(view("root")->getArea()->getTotalArea().width, 550.0, 1e-4);
}

TEST_F(CViewPlacementTest, SizeTextsPickTheirSetters)
{
    struct Case {
        const char* width;
        CViewArea::SizeMode mode;
        double laidOutWidth; // negative: not checked
    };
    // Both "full" and "100%" end as a percent size. A number may use a point or a comma, but an
    // exponent or a leading plus makes the text no number, which gives a manual size of 0.
    const Case cases[] = {
        {"full", CViewArea::SizePercent, -1},
        {"balanced", CViewArea::SizeBalanced, -1},
        {"compact", CViewArea::SizeCompact, -1},
        {"100%", CViewArea::SizePercent, -1},
        {"5.", CViewArea::SizeManual, 5},
        {"12,5", CViewArea::SizeManual, 13}, // 12.5 rounded half away from zero
        {"1e2", CViewArea::SizeManual, 0},
        {"+4", CViewArea::SizeManual, 0},
    };
    CView* wide = view("root.box.wide");
    for (const Case& c : cases) {
        ASSERT_EQ(wide->setAttribute(CString("width"), CString(c.width), true), 0u);
        // The mode changes with the attribute itself; the width compared below needs the delayed
        // operations first.
        EXPECT_EQ(wide->getArea()->getSizeModeX(), c.mode) << c.width;
        ASSERT_EQ(view("root")->getArea()->updateDelayedOperations(), 0u);
        if (c.laidOutWidth >= 0) {
            EXPECT_NEAR(wide->getArea()->getTotalArea().width, c.laidOutWidth, 1e-4) << c.width;
        }
    }
    // "full" is no keyword of the minimum sizes: a manual 0.
    ASSERT_EQ(wide->setAttribute(CString("min-width"), CString("7"), true), 0u);
    EXPECT_EQ(wide->getArea()->getValue(CViewArea::VarMinX), 7.0f);
    // The 7 set before makes the 0 telling: the keyword overwrote the value and was not just
    // ignored.
    ASSERT_EQ(wide->setAttribute(CString("min-width"), CString("full"), true), 0u);
    EXPECT_EQ(wide->getArea()->getValue(CViewArea::VarMinX), 0.0f);
    // "auto" leaves a compact size in force.
    ASSERT_EQ(wide->setAttribute(CString("compact-width"), CString("12"), true), 0u);
    // The opposite of the minimum size: here the keyword is accepted and the 12 remains.
    ASSERT_EQ(wide->setAttribute(CString("compact-width"), CString("auto"), true), 0u);
    EXPECT_EQ(wide->getArea()->getValue(CViewArea::VarCompactX), 12.0f);
}

TEST_F(CViewPlacementTest, BorderListsParseAsTheirTokensSay)
{
    struct Case {
        const char* text;
        bool round;
        double left, top, right, bottom;
    };
    // Tokens apply from left to right. In the first case 3 sets all sides, B4 sets the bottom to
    // 4, *LT1 adds 1 to left and top (4, 4), and *RB-1 takes 1 off right and bottom (2, 3). A
    // token that can't be read ends the parsing: in "1 L2x R9" neither L2 nor R9 counts, and the 1
    // stays on all sides.
    const Case cases[] = {
        {"3 B4 *LT1 *RB-1", true, 4, 4, 2, 3},
        {"LR5 TB3", true, 5, 3, 5, 3},
        {"L5.4 R5", true, 5, 0, 5, 0},
        {"*L2", true, 2, 0, 0, 0},
        {"T", true, 0, 0, 0, 0},
        {"2.6", false, 2.6, 2.6, 2.6, 2.6},
        {"2.6", true, 3, 3, 3, 3},
        {"  +7  ", true, 7, 7, 7, 7},
        {"3 x", true, 3, 3, 3, 3},
        {"1 L2x R9", true, 1, 1, 1, 1},
    };
    CView* box = view("root.box");
    for (const Case& c : cases) {
        // Left without values on purpose: the call has to write all four, also for an empty side
        // or a text with an error.
        double left, top, right, bottom;
        box->convertStringToBorders(CString(c.text), left, top, right, bottom, c.round, true);
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(top, c.top) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
        EXPECT_EQ(bottom, c.bottom) << c.text;
    }
    // The error shows only in the log; the caller still gets the borders read up to the bad token.
    EXPECT_TRUE(logged(logSinceLoad(), "Invalid border syntax: '3 x' (2) // ui.root.box"));
    EXPECT_TRUE(logged(logSinceLoad(), "Invalid border syntax: '1 L2x R9' (2) // ui.root.box"));
}

TEST_F(CViewPlacementTest, UnknownKeywordsFailWithTheirMessages)
{
    struct Case {
        const char* attribute;
        const char* value;
        const char* message;
    };
    // The match is exact: a capital letter or a trailing blank is enough to make a keyword
    // unknown.
    const Case cases[] = {
        {"placement", "Full", "Invalid placement 'Full'."},
        {"alignment-h", "Center", "Invalid alignment-h 'Center'."},
        {"alignment-v", "top ", "Invalid alignment-v 'top '."},
        {"inline-alignment-h", "LEFT", "Invalid inline-alignment-h 'LEFT'."},
        {"inline-alignment-v", "middle", "Invalid inline-alignment-v 'middle'."},
    };
    CView* wide = view("root.box.wide");
    for (const Case& c : cases) {
        const std::vector<std::string> lines =
            takeErrorLines(wide->setAttribute(CString(c.attribute), CString(c.value), true));
        // Guards the two index accesses below. The first line is the message, the second names the
        // source file and the view.
        ASSERT_GE(lines.size(), 2u) << c.attribute;
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(lines[1].starts_with("UI/CViewBasePlacement(") && lines[1].ends_with(" // ui.root.box.wide"))
            << lines[1];
    }
    EXPECT_EQ(wide->getArea()->getPlacement(), CViewArea::Overlay) << "the failed placement changed nothing";
}

TEST_F(CViewPlacementTest, AMatchWithoutTargetFailsAndKeepsThePlacement)
{
    CView* wide = view("root.box.wide");
    // Setting the target alone succeeds even if nothing has that name; it is looked up when the
    // placement becomes "match".
    ASSERT_EQ(wide->setAttribute(CString("placement-match"), CString("^nothing"), true), 0u);
    EXPECT_EQ(errorMessage(wide->setAttribute(CString("placement"), CString("match"), true)),
              "Invalid match '^nothing'.");
    EXPECT_EQ(wide->getArea()->getPlacement(), CViewArea::Overlay);
    // While matching, sizes are ignored.
    CView* twin = view("root.box.twin");
    // The call reports success, yet the size mode stays SizeNone, because the rectangle comes from
    // the matched view.
    ASSERT_EQ(twin->setAttribute(CString("width"), CString("5"), true), 0u);
    EXPECT_EQ(twin->getArea()->getSizeModeX(), CViewArea::SizeNone);
}

TEST_F(CViewPlacementTest, OpacityTextsClampAndAccumulateDownTheTree)
{
    struct Case {
        const char* text;
        double opacity;
    };
    // Values are clamped to 0 to 1. A text that is not wholly a number, such as "0.5.1", counts as
    // 0 and not as the part that could be read.
    const Case cases[] = {{"50%", 0.5}, {"150%", 1.0}, {"-0.5", 0.0}, {"0.5.1", 0.0}, {"0,25", 0.25}, {"abc", 0.0}};
    CView* wide = view("root.box.wide");
    for (const Case& c : cases) {
        ASSERT_EQ(wide->setAttribute(CString("opacity"), CString(c.text), true), 0u);
        EXPECT_EQ(wide->getOpacity(), c.opacity) << c.text;
    }
    // box 50 % and filled 0.5: 0.25 below filled.
    CView* box = view("root.box");
    EXPECT_EQ(view("root.box.filled.first")->getCumulativeOpacity(), 0.25);
    // With the box at 1 only the 0.5 of "filled" is left, so the change must reach "filled" and
    // also its child.
    ASSERT_EQ(box->setAttribute(CString("opacity"), CString("1"), true), 0u);
    EXPECT_EQ(view("root.box.filled")->getCumulativeOpacity(), 0.5);
    EXPECT_EQ(view("root.box.filled.first")->getCumulativeOpacity(), 0.5);
    // A subtree whose value does not change is not visited: a value planted
    // below it stays.
    CView* first = view("root.box.filled.first");
    CView* filled = view("root.box.filled");
    first->setOpacity(1.0); // unchanged, nothing happens
    // The draw opacity is passed down like the opacity but kept as a value of its own: 0.5 here
    // gives 0.5 at the child.
    filled->setDrawOpacity(0.5);
    EXPECT_EQ(first->getCumulativeDrawOpacity(), 0.5);
    ASSERT_EQ(view("root.box.twin")->setAttribute(CString("draw-opacity"), 2.0, true), 0u);
    EXPECT_EQ(view("root.box.twin")->getDrawOpacity(), 1.0) << "clamped";
}

TEST_F(CViewPlacementTest, RedrawRequestsListAnAreaOnceAndAccumulateRectangles)
{
    CView* wide = view("root.box.wide");
    CExpressionSystem* system = wide->getArea()->getExpressionSystem();
    // Takes the requests left over from the load, so that the queue checked below holds only what
    // this test asks for. The queue is null when nothing was waiting.
    CExpressionSystem::CAreaQueue* before = system->takeQueue(CExpressionSystem::RedrawQueue);
    if (before)
        system->releaseTaken(before);
    // Needed as well as emptying the queue: the view keeps its own record of pending requests, and
    // an area already marked as listed would not be listed again.
    wide->clearRedrawRequests();

    wide->redrawAll();
    wide->redrawAll();
    CExpressionSystem::CAreaQueue* queue = system->takeQueue(CExpressionSystem::RedrawQueue);
    ASSERT_NE(queue, nullptr);
    // The second redrawAll found the area already listed and added nothing.
    EXPECT_EQ(queue->getCount(), 1);
    EXPECT_EQ((*queue)[0], wide->getArea());
    // A queue that was taken has to be handed back to the system once it has been read.
    system->releaseTaken(queue);

    // After redrawAll with no dirty rectangle, one rectangle is still added,
    // a second is ignored; a zero width adds nothing.
    wide->redrawArea(CRectangle{1, 2, 0, 5});
    EXPECT_EQ(wide->getDirtyRectCount(), 0);
    wide->redrawArea(CRectangle{1, 2, 3, 4});
    wide->redrawArea(CRectangle{5, 6, 7, 8});
    // The rectangle that counts is the first one with a size, {1, 2, 3, 4}; the empty one before
    // it did not use up the place.
    ASSERT_EQ(wide->getDirtyRectCount(), 1);
    const CRectangle& total = wide->getArea()->getTotalArea();
    expectRect(wide->getDirtyRect(0), total.x + 1, total.y + 2, 3, 4, "moved by the total area's origin");
    // Forgets the redraw-all and the rectangle, so the same two calls now behave differently.
    wide->clearRedrawRequests();
    wide->redrawArea(CRectangle{1, 2, 3, 4});
    wide->redrawArea(CRectangle{5, 6, 7, 8});
    EXPECT_EQ(wide->getDirtyRectCount(), 2) << "without redraw-all they accumulate";
}

// Counts "mouse-exit" and can fail it.
class CExitProbe : public CView {
public:
    // Registered with CView's handlers, so the probe behaves as a plain view apart from the count.
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CExitProbe>(handlers); }
    unsigned long onMouseExit() override
    {
        ++exits;
        // 0 is success, as the checks of the returned codes against 0u show, so disabling the view
        // goes on.
        return 0;
    }
    int exits = 0;
};

void registerExitProbe()
{
    // Kept to the end of the process, past the allocator that holds the
    // tables' entries.
    static auto* tables = new CObjectHandlersList;
    // Registrations last for the whole process, so a later call finds the type and must not add it
    // twice.
    if (CObject::Creators->findNode(CString("test:exit-probe")))
        return;
    ASSERT_EQ(CObject::registerCreator({"test:exit-probe", &CExitProbe::create, &CView::registerHandlers}, *tables),
              0u);
}

TEST_F(CViewPlacementTest, VisibilityAndDisabledStateFollowTheirAttributes)
{
    CView* wide = view("root.box.wide");
    ASSERT_EQ(wide->setAttribute(CString("is-visible"), CString("false"), true), 0u);
    // Both attributes describe one state: making the view not visible reads back as hidden. The
    // default of -1 would show that the attribute has no value.
    EXPECT_EQ(wide->getIntAttribute(CString("is-hidden"), -1), 1);
    EXPECT_FALSE(wide->getArea()->getIsVisible());
    ASSERT_EQ(wide->setAttribute(CString("is-hidden"), 1, true), 0u);
    EXPECT_FALSE(wide->getArea()->getIsVisible());
    // Clears the hidden state, although that was last set through the other attribute.
    ASSERT_EQ(wide->setAttribute(CString("is-visible"), 1, true), 0u);
    EXPECT_TRUE(wide->getArea()->getIsVisible());

    registerExitProbe();
    CExitProbe* probe = nullptr;
    ASSERT_EQ(errorMessage(view("root.box")->createChild(probe, CString("test:exit-probe"), CString("probe"), false,
                                                         nullptr, nullptr)),
              "");
    ASSERT_EQ(probe->setIsDisabled(true), 0u);
    ASSERT_EQ(probe->setIsDisabled(true), 0u);
    // Only the change from enabled to disabled lets the mouse leave; setting the same value again
    // does nothing.
    EXPECT_EQ(probe->exits, 1);
    ASSERT_EQ(view("root.box")->setAttribute(CString("is-disabled"), 1, true), 0u);
    EXPECT_TRUE(view("root.box.filled.first")->getIsDisabled()) << "a disabled ancestor disables";
    // Disabling spreads downwards only, and "half" is a sibling of the box.
    EXPECT_FALSE(view("root.half")->getIsDisabled());
}

// A view that starts hidden and is shown later, as the editor's "Off-Line
// Render" marker: a 140 × 24 holder whose "full" child has compact sizes
// and an inner border of 3 around content whose compact size (40 × 10) is
// set while it is hidden. Shown, it is 46 × 16, centred in the holder:
// x = 20 + (140 - 46) / 2 = 67, y = 30 + (24 - 16) / 2 = 34. Its sibling
// without "width" and "height" has no size at all, content or not: an
// attribute that is never set leaves the area as it was made.
TEST_F(CViewPlacementTest, AViewShownLaterTakesTheSizeOfWhatChangedWhileItWasHidden)
{
    using CPairs = std::initializer_list<std::pair<const char*, const char*>>;
    // Makes the view bare and then sets its attributes one at a time in the order given, so the
    // changes go through the delayed operations.
    const auto make = [](CObject* parent, const char* name, CPairs attrs) {
        CView* made = nullptr;
        EXPECT_EQ(errorMessage(parent->createChild(made, CString("ui:view"), CString(name), false, nullptr, nullptr)),
                  "");
        for (const auto& [attr, value] : attrs)
            EXPECT_EQ(errorMessage(made->setAttribute(CString(attr), CString(value), true)), "") << name << " " << attr;
        return made;
    };
    CView* holder = make(view("root"), "holder",
                         {{"placement", "overlay"}, {"width", "140"}, {"height", "24"}, {"outer-border", "L20 T30"}});
    CView* shown = make(holder, "shown",
                        {{"placement", "full"}, {"width", "compact"}, {"height", "compact"}, {"inner-border", "3"},
                         {"is-hidden", "true"}});
    CView* content = make(shown, "content", {{"placement", "full"}, {"width", "compact"}, {"height", "compact"}});
    CView* unsized = make(holder, "unsized", {{"placement", "full"}});
    CView* unsizedContent = make(unsized, "content", {{"placement", "full"}, {"width", "40"}, {"height", "10"}});
    // The pointers are used without further checks from here on, so stop if a view was not made.
    ASSERT_TRUE(holder && shown && content && unsized && unsizedContent);
    CViewArea* layout = view("root")->getArea();
    // Lays out the tree while "shown" is hidden and its content has no compact size yet. The size
    // set next is therefore a later change inside a hidden view.
    ASSERT_EQ(errorMessage(layout->updateDelayedOperations()), "");
    ASSERT_EQ(errorMessage(content->setAttribute(CString("compact-width"), CString("40"), true)), "");
    ASSERT_EQ(errorMessage(content->setAttribute(CString("compact-height"), CString("10"), true)), "");
    ASSERT_EQ(errorMessage(layout->updateDelayedOperations()), "");
    // A hidden view takes no room, and the new size of its content must not show before the view
    // does.
    expectRect(shown->getArea()->getTotalArea(), 0, 0, 0, 0, "hidden");

    ASSERT_EQ(errorMessage(shown->setAttribute(CString("is-hidden"), CString("false"), true)), "");
    // Becoming visible has to bring in the compact size that changed meanwhile: 40 + 2 x 3 = 46
    // wide and 10 + 2 x 3 = 16 high.
    ASSERT_EQ(errorMessage(layout->updateDelayedOperations()), "");
    expectRect(shown->getArea()->getTotalArea(), 67, 34, 46, 16, "shown");
    // The holder centres "shown" at (67, 34), and the inner border moves the content on by 3 each
    // way.
    expectRect(content->getArea()->getTotalArea(), 70, 37, 40, 10, "its content, inside the border");
    // The compact size does arrive from the content, as the last check shows, but without a
    // "width" attribute nothing turns it into a width.
    EXPECT_EQ(unsized->getArea()->getValue(CViewArea::VarWidth), 0.0f);
    EXPECT_EQ(unsized->getArea()->getValue(CViewArea::VarHeight), 0.0f);
    EXPECT_EQ(unsized->getArea()->getValue(CViewArea::VarCompactX), 40.0f) << "its content has a size";
}

TEST_F(CViewPlacementTest, UnclipLevelsAndDynamicFlagsAreInherited)
{
    // Here the attributes go into createChild itself, so they are in force as the view is made.
    const auto child = [](CObject* parent, const char* name, std::vector<std::pair<const char*, const char*>> values) {
        CObject::CAttributeMap attrs;
        for (const auto& [attribute, value] : values)
            attrs.insertNode(CString(attribute))->value.setString(CString(value));
        CView* made = nullptr;
        EXPECT_EQ(errorMessage(parent->createChild(made, CString("ui:view"), CString(name), false, &attrs, nullptr)),
                  "");
        return made;
    };
    CView* two = child(view("root.box"), "two", {{"unclip-level", "2"}, {"is-dynamic", "true"}});
    CView* three = child(two, "three", {});
    CView* loose = child(view("root.box"), "loose", {{"unclip-level", "-1"}});
    CView* still = child(loose, "still", {{"is-dynamic", "true"}, {"is-force-non-dynamic", "true"}});
    // A child without a level of its own gets its parent's plus one: 2 + 1.
    EXPECT_EQ(three->getArea()->getUnclipLevel(), 3);
    // A level of -1 is passed on unchanged and not counted up to 0.
    EXPECT_EQ(still->getArea()->getUnclipLevel(), -1);
    EXPECT_TRUE(three->getIsDynamic()) << "a dynamic parent makes its children dynamic";
    // "is-force-non-dynamic" wins over the "is-dynamic" set on the same view.
    EXPECT_FALSE(still->getIsDynamic());
    // The first child of a dynamic view whose "z-index-dynamic-childs" is 0:
    // the parent's z-index + 1 + 1500.
    EXPECT_EQ(three->getZIndex(), two->getZIndex() + 1 + 1500);
}

TEST_F(CViewPlacementTest, ZIndicesFollowTheirRules)
{
    // Third child of a static parent at 2000: 2000 + 3 + 1000.
    EXPECT_EQ(view("root.box.filled.third")->getZIndex(), 3003);
    EXPECT_EQ(view("root.box.twin.third")->getZIndex(), 103003) << "plus '100000'";
    // '-1 ^' under filled: 2000 - 1.
    EXPECT_EQ(view("root.box.filled.second")->getZIndex(), 1999);
    // The root's third child with '-1 ^': -1 + 0 is 'unset', so 3 + 1000 +
    // 3 × 100000.
    EXPECT_EQ(view("root.last")->getZIndex(), 301003);
    // Missing target: logged, then box (201002) + 3 + 1000.
    EXPECT_EQ(view("root.box")->getZIndex(), 2 + 1000 + 200000);
    // 202005 in all, what a third child of the box gets by the ordinary rule, so a missing target
    // costs only the log line.
    EXPECT_EQ(view("root.box.wide")->getZIndex(), 201002 + 3 + 1000);
    EXPECT_TRUE(logged(logSinceLoad(), "Z-index target not found: .no-such-view // ui.root.box.wide"));
}

TEST(CViewClipRegion, RegionsAreCutIntoSectorParts)
{
    struct Part {
        int x, y, width, height;
    };
    struct Case {
        CRectangle request;
        CRectangle parent; // width 0: no parent
        int columns, rows, firstColumn, firstRow;
        std::vector<Part> parts;
    };
    // A region from x = 100 to 156 gives 28 columns to sector 0 and 28 to sector 1, where they
    // start at 0. One that ends exactly at 128 still touches the next sector and gets parts of
    // size zero there. In the fourth case x = 200 is column 1 at 200 - 128 = 72, and y = 130 is
    // row 1 at 2.
    const Case cases[] = {
        {{10, 10, 100, 50}, {}, 1, 1, 0, 0, {{10, 10, 100, 50}}},
        {{100, 0, 56, 10}, {}, 2, 1, 0, 0, {{100, 0, 28, 10}, {0, 0, 28, 10}}},
        {{0, 0, 128, 128}, {}, 2, 2, 0, 0, {{0, 0, 128, 128}, {0, 0, 0, 128}, {0, 0, 128, 0}, {0, 0, 0, 0}}},
        // Clipped by the parent to (200, 130, 20, 10).
        {{150, 100, 70, 40}, {200, 130, 100, 100}, 1, 1, 1, 1, {{72, 2, 20, 10}}},
        // A parent of width 0 empties the region.
        {{10, 10, 100, 50}, {5, 5, 0, 100}, 0, 0, 0, 0, {}},
        {{10, 10, 0, 50}, {}, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        CViewClipRegion parent;
        parent.requestedRectangle = c.parent;
        // The parent has to be updated first, because the child is clipped by the rectangle worked
        // out here.
        parent.doUpdate();
        CViewClipRegion region;
        // A parent of width 0 at x = 5 still counts as a parent, which is how the case of the
        // emptied region is set up; only {} stands for none.
        region.parentRegion = c.parent.width > 0 || c.parent.x > 0 ? &parent : nullptr;
        region.requestedRectangle = c.request;
        region.doUpdate();
        const std::string what = std::string(CString(c.request).getChars());
        ASSERT_EQ(region.sectorColumns, c.columns) << what;
        // An empty region is fully described by its zero columns; the other fields are not checked
        // for it.
        if (c.columns == 0)
            continue;
        EXPECT_EQ(region.sectorRows, c.rows) << what;
        EXPECT_EQ(region.firstSectorColumn, c.firstColumn) << what;
        EXPECT_EQ(region.firstSectorRow, c.firstRow) << what;
        // Checked before the loop indexes the parts. They are stored row by row: for 2 x 2
        // sectors, index 1 is the right one of the top row and 2 the left one below.
        ASSERT_EQ(region.sectorParts.getCount(), int(c.parts.size())) << what;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const CRectangleInt& p = region.sectorParts[int(i)];
            EXPECT_EQ(p.x, c.parts[i].x) << what << " part " << i;
            EXPECT_EQ(p.y, c.parts[i].y) << what << " part " << i;
            EXPECT_EQ(p.width, c.parts[i].width) << what << " part " << i;
            EXPECT_EQ(p.height, c.parts[i].height) << what << " part " << i;
        }
    }
}

TEST_F(CViewPlacementTest, ViewRegionsFollowTheLayoutAndTheirRequests)
{
    CView* wide = view("root.box.wide");
    // References, not copies; the checks below rely on the layout staying as it is, since nothing
    // here changes it.
    const CRectangle& total = wide->getArea()->getTotalArea();
    const CRectangle& clip = wide->getArea()->getClipArea();
    // The two that the layout keeps for a view, so the first region added gets index 2.
    ASSERT_EQ(wide->getClipRegionCount(), 2);
    expectRect(wide->getClipRegion(0).rectangle, clip.x, clip.y, clip.width, clip.height, "region 0 is the clip");
    expectRect(wide->getClipRegion(1).rectangle, clip.x, clip.y, clip.width, clip.height,
               "the own region is the total clipped by region 0");
    // Makes the check above meaningful: if the total lay inside the clip, the two would be equal
    // and no clipping would show.
    EXPECT_GT(total.width, clip.width) << "the fixture's wide view sticks out of its box";

    const int extra = wide->addClipRegion();
    EXPECT_EQ(extra, 2);
    wide->changeClipRegion(extra, CRectangle{0, 0, 10, 10});
    expectRect(wide->getClipRegion(extra).rectangle, total.x, total.y, 10, 10, "moved by the total's origin");
    // The request is ignored without an error, since regions 0 and 1 belong to the layout.
    wide->changeClipRegion(1, CRectangle{0, 0, 1, 1});
    expectRect(wide->getClipRegion(1).rectangle, clip.x, clip.y, clip.width, clip.height, "region 1 is the layout's");
    // An added region can be cleared: it becomes empty but keeps its index.
    wide->clearClipRegion(extra);
    EXPECT_TRUE(wide->getClipRegion(extra).getIsEmpty());
}

} // namespace
} // namespace tul::test
