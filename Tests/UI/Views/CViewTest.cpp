/*
 * Tests how a view behaves once it is part of an object tree: which attributes and events its
 * handler table offers, which parents it accepts, and how it takes its colour table, palette,
 * brush and shared window data. The fixture supplies a small tree that the tests reach with
 * view("root.box") and similar paths; extra objects are created under it through createChild with
 * an attribute map. Failures come back as error values, which the tests turn into text lines to
 * compare. Two helper classes are registered as creators in a process-wide table, so their
 * registration is guarded against running twice. Render time and the startup log are also global
 * state, which is why tests set the time themselves or slice the log from a remembered size.
 */
#include "Core/CConsole.h"
#include "UI/Views/CViewColorSlot.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Resources/CViewColors.h"
#include "../ViewTestSupport.h"
#include "../../Core/CObjectTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

namespace tul::test {
namespace {

using CViewTest = CViewTreeTest;

// The names of a handler table's attributes, in the order of their handler
// indices (the registration order).
std::vector<std::string> attributeNamesInOrder(const CObjectHandlers& handlers)
{
    // The ordered map does the sorting: the index is walked in its own node order, and the int
    // keys bring the names back into handler order. Two names with the same index would collapse
    // into one entry here.
    std::map<int, std::string> byIndex;
    const auto& index = handlers.getAttributeIndex();
    for (const auto* node = index.firstNode(); node; node = index.nextNode(node))
        byIndex[node->value] = toStdString(node->key);
    std::vector<std::string> names;
    for (const auto& [i, name] : byIndex)
        names.push_back(name);
    return names;
}

// Pins the exact attribute order, so inserting, removing or moving a registration in a layer means
// editing this list at the same position. Events are checked by name and count, not by order.
TEST(CViewHandlers, TheTableOfAViewIsTheLayersInOrder)
{
    CObjectHandlers handlers;
    CView::registerHandlers(handlers);
    const std::vector<std::string> attributes = {
        "alignment-h", "alignment-v", "compact-width", "compact-height", "draw-opacity", "hint",
        "inline-alignment-h", "inline-alignment-v", "inner-border", "is-disabled", "is-hidden", "is-inline-vertical",
        "is-new-inline-row", "is-visible", "min-ratio-x", "min-ratio-y", "min-width", "min-height", "offset-x",
        "offset-y", "opacity", "outer-border", "placement", "ratio-x", "ratio-y", "scroller-width", "scroller-height",
        "spread", "width", "height", "is-click-through", "brush-set", "color", "image-set", "image-set-range",
        "is-gradient-animated", "palette"};
    EXPECT_EQ(attributeNamesInOrder(handlers), attributes);
    // Checked apart from the names, because a collision of indices would be hidden by the map in
    // attributeNamesInOrder.
    EXPECT_EQ(handlers.getAttributeHandlerCount(), 37);
    struct Event {
        const char* name;
        bool takesParams;
    };
    const Event events[] = {
        {"release-child-bridged", true}, {"set-state", true},      {"timer", false},           {"unset-state", true},
        {"block-window", true},          {"blur", false},          {"focus", true},            {"key-press", true},
        {"key-release", true},           {"mouse-cancel", false},  {"mouse-cancel-r", false},  {"mouse-enter", false},
        {"mouse-exit", false},           {"mouse-top-exit", false}, {"mouse-move", true},      {"mouse-press", true},
        {"mouse-press-r", true},         {"mouse-release", true},  {"mouse-release-r", true},  {"mouse-wheel", true},
        {"unblock-window", false},       {"close-window", false},  {"gradient-timer", false},  {"popup-closed", false},
        {"popup-result", true},          {"popup-toggle", true}};
    // The equal count, together with finding each listed name below, shows that the table has no
    // event beyond the 26 listed.
    EXPECT_EQ(handlers.getEventHandlers().getCount(), int(std::size(events)));
    for (const Event& e : events) {
        const CEventHandler* handler = handlers.findEventHandler(CString(e.name));
        // Must stop the test on failure, since the next line dereferences the handler.
        ASSERT_NE(handler, nullptr) << e.name;
        EXPECT_EQ(handler->takesParams, e.takesParams) << e.name;
    }
}

// A control that fails "mouse-press" and counts its prepareDraw calls.
class CPressProbe : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CPressProbe>(handlers); }
    // Records the "x" parameter, or -1 when the map has none, then fails on purpose: the returned
    // error lets the test see which code the event passed through on its way here.
    unsigned long onMousePress(CAttributeMap& params) override
    {
        pressedAt = params.findNode(CString("x")) ? params.findNode(CString("x"))->value.getInt(-1) : -1;
        return TUL_NEW_ERROR(getFullName(), "@tulstr_Test_press Pressed.");
    }
    bool prepareDraw() override
    {
        ++prepares;
        // Answers true on odd calls and false on even ones, so a repeated answer of true shows
        // that a cached value was used rather than a second call.
        return prepares % 2 == 1;
    }
    int pressedAt = 0;
    int prepares = 0;
};

// Creates a probe named "probe" under the given parent. It uses EXPECT rather than ASSERT because
// ASSERT can't be used in a function that returns a value; after a failure the result may be null,
// so callers check it.
CPressProbe* makePressProbe(CObject* parent)
{
    // Kept to the end of the process, past the allocator that holds the
    // tables' entries.
    static auto* tables = new CObjectHandlersList;
    // The creator table outlives a single test and two tests call this helper, so the type is
    // registered by whichever runs first and found by the other.
    if (!CObject::Creators->findNode(CString("test:press-probe"))) {
        EXPECT_EQ(
            CObject::registerCreator({"test:press-probe", &CPressProbe::create, &CView::registerHandlers}, *tables),
            0u);
    }
    CPressProbe* probe = nullptr;
    EXPECT_EQ(errorMessage(parent->createChild(probe, CString("test:press-probe"), CString("probe"), false, nullptr,
                                               nullptr)),
              "");
    return probe;
}

// Sends the event by name through runEvent instead of calling onMousePress, so the test covers the
// table lookup, the passing of parameters and the error's way back.
TEST_F(CViewTest, AnOverrideGetsItsEventThroughTheLayersHandler)
{
    CPressProbe* probe = makePressProbe(view("root.box"));
    ASSERT_NE(probe, nullptr);
    CObject::CAttributeMap params;
    params.insertNode(CString("x"))->value.setInt(12);
    const std::vector<std::string> lines = takeErrorLines(probe->runEvent(CString("mouse-press"), params));
    EXPECT_EQ(probe->pressedAt, 12);
    // Guards the access to lines[2] below.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Pressed.");
    // The third line must name the layer that registered the event, not the probe, which shows
    // that the override was reached through that layer's handler.
    EXPECT_TRUE(lines[2].starts_with("UI/CViewBaseCtlEvents(")) << lines[2];
    EXPECT_FALSE(lines[2].find(" // ") != std::string::npos) << "the handler adds no context: " << lines[2];
}

// Follows the cache by counting calls. Frame 5 makes call 1 (true); 5 again and 4 reuse it; frame
// 6 makes call 2 (false). After redrawAll the same frame 6 makes call 3, which is true again.
TEST_F(CViewTest, PrepareDrawIsAskedOncePerNewerFrameAndAfterARedraw)
{
    CPressProbe* probe = makePressProbe(view("root.box"));
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->getIsPrepareDraw(5));
    EXPECT_TRUE(probe->getIsPrepareDraw(5));
    EXPECT_TRUE(probe->getIsPrepareDraw(4)) << "an older frame reads the cache";
    EXPECT_EQ(probe->prepares, 1);
    EXPECT_FALSE(probe->getIsPrepareDraw(6));
    EXPECT_EQ(probe->prepares, 2);
    probe->redrawAll();
    EXPECT_TRUE(probe->getIsPrepareDraw(6)) << "the redraw reset the frame";
    EXPECT_EQ(probe->prepares, 3);
    EXPECT_TRUE(view("root")->getIsPrepareDraw(1)) << "a plain view is always drawn";
}

// The box owns a table, "filled" uses the very same object, and the root has a different one.
// Changes made through the box are therefore seen by "filled", while a "color" set on the sharer
// must not reach the owner's table.
TEST_F(CViewTest, ColourTablesAreOwnedSharedAndSlotted)
{
    CView* root = view("root");
    CView* box = view("root.box");
    CView* filled = view("root.box.filled");
    ASSERT_NE(box->getColors(), nullptr);
    EXPECT_EQ(filled->getColors(), box->getColors()) << "filled shares its parent's table";
    EXPECT_TRUE(filled->getIsColorsShared());
    EXPECT_NE(root->getColors(), box->getColors());
    EXPECT_EQ(toStdString(box->getColors()->getBaseColorName()), "Panel");
    // ".|Outer|Inner|Text", then the slot child's index 5: empty names up to
    // it and "Glow" last.
    CViewColors* colours = box->getColors();
    // Index 4 is padding, created because the slot child writes at 5 while the text fills just 0
    // to 3.
    const std::vector<std::string> slots = {"", "Outer", "Inner", "Text", "", "Glow"};
    ASSERT_EQ(colours->getSlotListCount(), int(slots.size()));
    for (int i = 0; i < colours->getSlotListCount(); ++i)
        EXPECT_EQ(toStdString(colours->getSlotListEntry(i)), slots[size_t(i)]) << i;
    // "color" on the sharing view changes nothing.
    ASSERT_EQ(filled->setAttribute(CString("color"), CString("Button"), true), 0u);
    EXPECT_EQ(toStdString(colours->getBaseColorName()), "Panel");
}

// An empty piece between bars takes no slot, while "." takes one and leaves its name empty. So
// "|A||B|" gives A at 0 and B at 1, but ".|Outer" puts Outer at 1.
TEST_F(CViewTest, ColorSlotTextsSkipEmptyPiecesAndKeepLaterEntries)
{
    struct Case {
        std::string first;
        std::vector<std::string> slots;
        std::vector<std::string> log;
    };
    // One piece more than the table holds: the last is dropped and reported.
    std::string tooMany = "S";
    // The text starts with one "S" and the loop adds MaxListEntries more, which makes the last
    // piece's index equal to MaxListEntries, the first index out of range.
    for (int i = 1; i <= CViewColors::MaxListEntries; ++i)
        tooMany += "|S";
    const Case cases[] = {
        {".|Outer|Inner|Text", {"", "Outer", "Inner", "Text"}, {}},
        {"|A||B|", {"A", "B"}, {}},
        {"A", {"A"}, {}},
        {tooMany, std::vector<std::string>(CViewColors::MaxListEntries, "S"),
         {"WRONG SLOT INDEX " + std::to_string(CViewColors::MaxListEntries) + " // ui.root.box.slotted"}},
    };
    CView* box = view("root.box");
    for (const Case& c : cases) {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("color-slots"))->value.setString(CString(c.first.c_str()));
        CView* made = nullptr;
        // A new capture for each case keeps the report of one case out of the comparison for the
        // next.
        CLogCapture log;
        ASSERT_EQ(errorMessage(box->createChild(made, CString("ui:view"), CString("slotted"), false, &attrs, nullptr)),
                  "");
        CViewColors* colours = made->getColors();
        std::vector<std::string> slots;
        for (int i = 0; i < colours->getSlotListCount(); ++i)
            slots.push_back(toStdString(colours->getSlotListEntry(i)));
        EXPECT_EQ(slots, c.slots) << c.first;
        EXPECT_EQ(log.lines, c.log) << c.first;
        // The cases reuse the name "slotted" under the same box, so the child is released before
        // the next one is made.
        made->release();
    }
}

TEST_F(CViewTest, ColourSlotObjectsWriteTheirSlotOnce)
{
    CView* box = view("root.box");
    CViewColors* colours = box->getColors();
    // Clears the pending flag first; otherwise the checks below couldn't tell whether a slot
    // object had set it.
    colours->update();
    ASSERT_FALSE(colours->getNeedsUpdate());
    // Creates a slot object under the box and returns the error lines of the attempt; an empty
    // list means it was accepted.
    const auto addSlot = [&](const char* colour, int index) {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("color"))->value.setString(CString(colour));
        attrs.insertNode(CString("slot-index"))->value.setInt(index);
        CViewColorSlot* slot = nullptr;
        return takeErrorLines(
            box->createChild(slot, CString("ui:view-color-slot"), CString("slot"), false, &attrs, nullptr));
    };
    // Slot 5 already holds "Glow" from the fixture's own slot child, so this write changes nothing
    // and must not request an update.
    EXPECT_TRUE(addSlot("Glow", 5).empty());
    EXPECT_FALSE(colours->getNeedsUpdate()) << "the same colour in the same slot";
    EXPECT_TRUE(addSlot("Spark", 5).empty());
    EXPECT_TRUE(colours->getNeedsUpdate());
    EXPECT_EQ(toStdString(colours->getSlotListEntry(5)), "Spark");
    // Before the list or beyond the table's bound: refused, nothing grows.
    const int count = colours->getSlotListCount();
    // Covers the index just below the range, the one just past it, and the largest int, which
    // would overflow in a check that adds one to the index first.
    for (const int index : {-1, CViewColors::MaxListEntries, std::numeric_limits<int>::max()}) {
        const std::vector<std::string> refused = addSlot("Dark", index);
        ASSERT_FALSE(refused.empty()) << index;
        EXPECT_EQ(refused[0], "Invalid slot index " + std::to_string(index) + ".");
        EXPECT_EQ(colours->getSlotListCount(), count) << index;
    }
    // The highest valid index. The list held 6 entries, and this one write extends it to its full
    // size of MaxListEntries.
    EXPECT_TRUE(addSlot("Last", CViewColors::MaxListEntries - 1).empty());
    EXPECT_EQ(colours->getSlotListCount(), CViewColors::MaxListEntries);
    // Under an object that is not a view.
    CViewColorSlot* stray = nullptr;
    EXPECT_EQ(errorMessage(ui->createChild(stray, CString("ui:view-color-slot"), CString("stray"), false, nullptr,
                                           nullptr)),
              "Parent object is not a view.");
}

// The first case has a valid parent but a shared colour that can't be found. The second is not
// marked as a root view and sits under an object that is no view.
TEST_F(CViewTest, InitialisationFailsWithItsMessages)
{
    struct Case {
        CObject* parent;
        const char* sharedColor;
        const char* message;
    };
    CObject* plain = nullptr;
    ASSERT_EQ(ui->addChild(plain, CString("core:object"), CString("plain"), false), 0u);
    const Case cases[] = {
        {view("root.box"), "^nothing", "Unable to find shared color."},
        {ui, nullptr, "Unable to locate parent view."},
    };
    for (const Case& c : cases) {
        CObject::CAttributeMap attrs;
        // A null entry leaves the attribute out altogether, which is different from setting it to
        // a name that can't be found.
        if (c.sharedColor)
            attrs.insertNode(CString("shared-color"))->value.setString(CString(c.sharedColor));
        CView* made = nullptr;
        EXPECT_EQ(errorMessage(c.parent->createChild(made, CString("ui:view"), CString("failing"), false, &attrs,
                                                     nullptr)),
                  c.message);
    }
}

// A view layer without CView's part, to stand as a parent or a root.
class CBareView : public CViewBase {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CBareView>(handlers); }
    unsigned long handleVisibilityUpdate() override { return 0; }
};

// Separates two requirements with different messages: a bare root fails the search for a root
// view, while a bare parent below a proper root gets past that search and fails at the sector map.
TEST_F(CViewTest, AViewNeedsCViewsAsItsRootAndParent)
{
    static auto* tables = new CObjectHandlersList;
    if (!CObject::Creators->findNode(CString("test:bare-view"))) {
        ASSERT_EQ(CObject::registerCreator({"test:bare-view", &CBareView::create, &CViewBaseCtlEvents::registerHandlers},
                                           *tables),
                  0u);
    }
    CObject::CAttributeMap rootAttrs;
    rootAttrs.insertNode(CString("is-root-view"))->value.setBool(true);
    CBareView* bareRoot = nullptr;
    // The bare view itself must open without error, so that the failure that follows belongs to
    // the child.
    ASSERT_EQ(errorMessage(ui->createChild(bareRoot, CString("test:bare-view"), CString("bare-root"), false, &rootAttrs,
                                           nullptr)),
              "");
    CView* made = nullptr;
    EXPECT_EQ(errorMessage(bareRoot->createChild(made, CString("ui:view"), CString("child"), false, nullptr, nullptr)),
              "Unable to find root view.");
    CBareView* bareChild = nullptr;
    ASSERT_EQ(errorMessage(view("root.box")->createChild(bareChild, CString("test:bare-view"), CString("bare"), false,
                                                         nullptr, nullptr)),
              "");
    EXPECT_EQ(errorMessage(bareChild->createChild(made, CString("ui:view"), CString("child"), false, nullptr, nullptr)),
              "Unable to find sector map.");
    // A root view keeps its own table whatever "shared-color" says.
    rootAttrs.insertNode(CString("palette"))->value.setString(CString("Default"));
    // Names an existing view that has a colour table, so the result shows that a root ignores the
    // attribute and not that the lookup failed.
    rootAttrs.insertNode(CString("shared-color"))->value.setString(CString("ui.root"));
    CView* secondRoot = nullptr;
    ASSERT_EQ(errorMessage(ui->createChild(secondRoot, CString("ui:view"), CString("second-root"), false, &rootAttrs,
                                           nullptr)),
              "");
    EXPECT_FALSE(secondRoot->getIsColorsShared());
    EXPECT_NE(secondRoot->getColors(), view("root")->getColors());
}

// A name that no palette object has binds "Default": logged when the root
// falls back, not again while "Default" stays bound; a root view created
// with such a name opens.
TEST_F(CViewTest, APaletteBindsOnTheRootOnlyAndAnUnknownOneFallsBackToDefault)
{
    // Fetches the expected palette from the shared tree, for comparison by pointer. The cast gives
    // null both for a missing object and for one of another type, and either case is reported with
    // the name.
    const auto palette = [](const char* name) {
        auto* object = dynamic_cast<CPaletteObject*>(
            CObject::SharedObject->findObjectInternal(CString((std::string("shared::pal.") + name).c_str())));
        EXPECT_NE(object, nullptr) << name;
        return object ? object->getPalette() : nullptr;
    };
    CView* root = view("root");
    const CPalette* before = root->getColors()->getPalette();
    ASSERT_NE(before, nullptr);
    // Binding "Blue" first makes the later fallback a real change of palette, which is the
    // condition for its log line.
    ASSERT_EQ(root->setAttribute(CString("palette"), CString("Blue"), true), 0u);
    EXPECT_EQ(root->getColors()->getPalette(), palette("Blue"));
    CLogCapture log;
    // Counts exact matches of the whole line, so other messages in the capture don't disturb the
    // result.
    const auto fallbacksLogged = [&log] {
        return std::count(log.lines.begin(), log.lines.end(),
                          "No palette object 'Purple': the palette 'Default' is used.");
    };
    EXPECT_EQ(errorMessage(root->setAttribute(CString("palette"), CString("Purple"), true)), "");
    EXPECT_EQ(root->getColors()->getPalette(), palette("Default"));
    EXPECT_EQ(fallbacksLogged(), 1);
    EXPECT_EQ(errorMessage(root->setAttribute(CString("palette"), CString("Purple"), true)), "");
    EXPECT_EQ(fallbacksLogged(), 1) << "once";
    // The call on a child succeeds and returns no error, yet the root's palette must stay as it
    // was.
    ASSERT_EQ(view("root.box")->setAttribute(CString("palette"), CString("Blue"), true), 0u) << "a child ignores it";
    EXPECT_EQ(root->getColors()->getPalette(), palette("Default"));

    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("is-root-view"))->value.setBool(true);
    attrs.insertNode(CString("palette"))->value.setString(CString("Missing"));
    CView* made = nullptr;
    ASSERT_EQ(errorMessage(ui->createChild(made, CString("ui:view"), CString("lost"), false, &attrs, nullptr)), "");
    EXPECT_EQ(made->getColors()->getPalette(), palette("Default"));
}

TEST_F(CViewTest, TheLineBrushIsTheBrushNearestToWidthOne)
{
    CView* box = view("root.box");
    auto brushSet = [](const char* path) {
        return dynamic_cast<CBrushSetObject*>(CObject::SharedObject->findObjectInternal(CString(path)))->getBrushSet();
    };
    ASSERT_EQ(errorMessage(box->setAttribute(CString("brush-set"), CString("shared::bs.brushes"), true)), "");
    EXPECT_EQ(box->getBrushSet(), brushSet("shared::bs.brushes"));
    EXPECT_EQ(box->getLineBrush(), brushSet("shared::bs.brushes")->getBrush(1)) << "1.48 is nearest";
    ASSERT_EQ(errorMessage(box->setAttribute(CString("brush-set"), CString("shared::bs.even"), true)), "");
    // The brushes here are equally near to width one, so the lowest index wins.
    EXPECT_EQ(box->getLineBrush(), brushSet("shared::bs.even")->getBrush(0)) << "the first of equals";
    ASSERT_EQ(errorMessage(box->setAttribute(CString("brush-set"), CString(""), true)), "");
    EXPECT_EQ(box->getBrushSet(), nullptr);
    EXPECT_EQ(box->getLineBrush(), nullptr);
    // A palette is not a brush set: refused, and nothing is bound.
    EXPECT_NE(takeErrorLines(box->setAttribute(CString("brush-set"), CString("shared::pal.Blue"), true)).size(), 0u);
    // The line brush was already null before the refused call, so a value here would mean that the
    // palette had been partly bound.
    EXPECT_EQ(box->getLineBrush(), nullptr);
}

TEST_F(CViewTest, AnImageSetNamingAPaletteIsRefused)
{
    CView* box = view("root.box");
    const std::vector<std::string> lines =
        takeErrorLines(box->setAttribute(CString("image-set"), CString("shared::pal.Blue"), true));
    ASSERT_FALSE(lines.empty());
    // Compares just the start of the message, up to the attribute and the object it names; the
    // text after that may change freely.
    EXPECT_TRUE(lines[0].starts_with("Name attribute 'image-set' refers to object 'shared::pal.Blue'")) << lines[0];
    EXPECT_EQ(box->getImageSet(), nullptr);
    ASSERT_EQ(box->setAttribute(CString("image-set"), CString(""), true), 0u);
    EXPECT_EQ(box->getImageSet(), nullptr);
}

TEST_F(CViewTest, TheGradientFollowsTheRenderTime)
{
    // A plain object can play the window, because the test needs it just as the sender of
    // "render".
    CObject* window = nullptr;
    ASSERT_EQ(ui->addChild(window, CString("core:object"), CString("win"), false), 0u);
    CView* root = view("root");
    ASSERT_EQ(root->setAttribute(CString("window"), CString("ui.win"), false), 0u);
    CView* box = view("root.box");
    // Sets the global time before sending the event, since the view's position is worked out from
    // that time when "render" arrives. The ASSERT inside leaves the lambda, not the test.
    const auto render = [&](double time) {
        CViewBaseState::Time = time;
        ASSERT_EQ(window->sendEvent(CString("render"), false), 0u);
    };
    // Fixes the time before switching on, so the animation starts at 10.0 and the first render
    // finds position 0.
    CViewBaseState::Time = 10.0;
    ASSERT_EQ(box->setAttribute(CString("is-gradient-animated"), 1, true), 0u);
    EXPECT_TRUE(view("root.box.filled.first")->getIsGradientAnimated()) << "the subtree follows";
    render(10.0);
    EXPECT_NEAR(box->getColors()->getRangePosition(), 0.0, 1e-12);
    // The period is π²/10 s.
    const double period = std::numbers::pi * std::numbers::pi / 10.0;
    render(10.0 + period / 4);
    EXPECT_NEAR(box->getColors()->getRangePosition(), 0.5, 1e-9);
    render(10.0 + period / 2);
    EXPECT_NEAR(box->getColors()->getRangePosition(), 1.0, 1e-9);
    ASSERT_EQ(box->setAttribute(CString("is-gradient-animated"), 0, true), 0u);
    EXPECT_NEAR(box->getColors()->getRangePosition(), 1.0, 1e-9) << "switching off stops nothing at once";
    // The first render after switching off puts the position back to 0; until then it keeps its
    // last value.
    render(20.0);
    EXPECT_EQ(box->getColors()->getRangePosition(), 0.0);
    // A value other than 0 is planted so that a further reset by the next render would show.
    box->getColors()->setRangePosition(0.7);
    render(21.0);
    EXPECT_EQ(box->getColors()->getRangePosition(), 0.7) << "no longer listening";
}

// Checks both sides of a release: what belongs to another view stays, and what the released view
// had entered in the root's sector map goes.
TEST_F(CViewTest, ReleaseLeavesSharedTablesAndSectorLists)
{
    CView* root = view("root");
    CView* box = view("root.box");
    CViewColors* table = box->getColors();
    view("root.box.filled")->release();
    EXPECT_EQ(box->getColors(), table);
    EXPECT_EQ(toStdString(table->getBaseColorName()), "Panel") << "the sharer's release leaves the table";

    CSectorMap* map = root->getSectorMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->resize(root, 440, 340), 0u);
    CView* wide = view("root.box.wide");
    // Adds up the entries for a view over the z-lists of the map's sectors. A view can be listed
    // more than once, hence the test for more than zero. It compares addresses and never
    // dereferences v, so it can still be called after the view's release.
    const auto listed = [&](const CView* v) {
        int count = 0;
        for (int s = 0; s < map->getSectorCount(); ++s)
            for (const auto* z = map->getSector(s)->zLists.firstNode(); z; z = map->getSector(s)->zLists.nextNode(z))
                for (int i = 0; i < z->value.getCount(); ++i)
                    count += z->value[i].view == v;
        return count;
    };
    // Without this, the zero count after the release would prove nothing.
    ASSERT_GT(listed(wide), 0);
    wide->release();
    EXPECT_EQ(listed(wide), 0);
}

// Views under "ui" must all hand out the one shared object, bitmaps included. In a tree that lacks
// it, creating a view must fail with an error that names the object.
TEST_F(CViewTest, ViewsTakeTheWindowSharedDataOfTheirTree)
{
    auto* shared = dynamic_cast<CWindowSharedData*>(ui->findObjectInternal(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    CView* box = view("root.box");
    EXPECT_EQ(box->getWindowSharedData(), shared);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(box->getScratchBitmap(i), shared->getScratchBitmap(i)) << i;
    // A tree without one.
    CObject* other = new CObject;
    // A second, independent tree has to be set up as a root and given its own notify server before
    // children are created in it.
    other->initRoot();
    other->setNotifyServer(new CNotifyServer);
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("is-root-view"))->value.setBool(true);
    attrs.insertNode(CString("palette"))->value.setString(CString("Default"));
    CView* made = nullptr;
    const std::string message =
        errorMessage(other->createChild(made, CString("ui:view"), CString("alone"), false, &attrs, nullptr));
    EXPECT_TRUE(message.starts_with("Unable to find object 'ui.window-shared-data'")) << message;
    other->release();
}

// The window's name is set on the root and read through the box. Unset, naming an object of the
// wrong type and naming no object must each give 0.
TEST_F(CViewTest, BaseWindowIsNullWithoutAWindow)
{
    EXPECT_EQ(view("root.box")->getBaseWindow(), 0u);
    ASSERT_EQ(view("root")->setAttribute(CString("window"), CString("ui.root"), false), 0u);
    EXPECT_EQ(view("root.box")->getBaseWindow(), 0u) << "names a view, not a window";
    ASSERT_EQ(view("root")->setAttribute(CString("window"), CString("ui.nowhere"), false), 0u);
    EXPECT_EQ(view("root.box")->getBaseWindow(), 0u) << "names nothing";
}

TEST_F(CViewTest, TheTreeDumpWritesTagShapedLines)
{
    CObject* sample = nullptr;
    ASSERT_EQ(ui->addChild(sample, CString("core:object"), CString("sample"), false), 0u);
    ASSERT_EQ(sample->setAttribute(CString("color"), CString("Panel"), false), 0u);
    CObject* picture = nullptr;
    ASSERT_EQ(sample->addChild(picture, CString("ui:picture"), CString("pic"), false), 0u);
    ASSERT_EQ(picture->setAttribute(CString("image-set"), CString("shared::is.button"), false), 0u);

    // A reporting view with an empty full name.
    CObject* loose = CView::create(&CObject::DefHandlers.get());
    auto* reporter = static_cast<CView*>(loose);
    // The startup log keeps growing during the run, so its size is noted first and the lines added
    // after it are compared.
    const size_t start = startupLog().lines.size();
    ASSERT_EQ(reporter->debugObjects(sample, 0), 0u);
    const std::vector<std::string> lines(startupLog().lines.begin() + std::ptrdiff_t(start), startupLog().lines.end());
    // At depth 0 the dumped object writes its attributes without indentation and without a tag of
    // its own. Its child gets an opening and a closing line, with the child's attributes indented
    // by four spaces between them. The tag lines end in four spaces, which the comparison
    // includes.
    const std::vector<std::string> expected = {"color=\"Panel\"", "<ui:picture>    ",
                                               "    image-set=\"shared::is.button\"", "</ui:picture>    "};
    EXPECT_EQ(lines, expected);
    delete loose;

    // On a named view every line ends with that view's name.
    const size_t named = startupLog().lines.size();
    // Depth 1 indents by four spaces, as for the nested picture above. As the starting object, the
    // picture writes no tag, so exactly one line is added.
    ASSERT_EQ(view("root.half")->debugObjects(picture, 1), 0u);
    ASSERT_EQ(startupLog().lines.size(), named + 1);
    EXPECT_EQ(startupLog().lines.back(), "    image-set=\"shared::is.button\" // ui.root.half");
}

} // namespace
} // namespace tul::test
