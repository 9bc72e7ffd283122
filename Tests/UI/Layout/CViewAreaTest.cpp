// Layout areas seen through a recording handler: a 440 × 340 root built with
// the setters against rectangles computed by hand, the words of the size
// expressions, what a later change reports, visibility, the user-interface
// scale's rounding, the constant pool across layouts, a failing handler, the
// trace line and wide inline rows.

#include "UI/Layout/CViewArea.h"

#include "../../Core/CObjectTestSupport.h"
#include "../RectangleTestSupport.h"
#include "../../Core/TextTestSupport.h"
#include "Core/CLocalSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tul::test {
namespace {

using Token = CExpressionSystem::Token;

struct CReport {
    std::string name;
    CRectangle total;
    CRectangle clip;
};

// Records every report; fails once when asked to.
class CRecordingHandler : public CViewAreaUpdateHandler {
public:
    CRecordingHandler(std::string name, std::vector<CReport>& journal) : name(std::move(name)), journal(journal) {}

    unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override
    {
        if (const unsigned long error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
            return error;
        journal.push_back({name, total, clip});
        if (failNext) {
            failNext = false;
            return TUL_NEW_ERROR(CString::EmptyString, "@tulstr_Test_Failed Handler failed.");
        }
        return 0;
    }

    bool failNext = false;

private:
    std::string name;
    std::vector<CReport>& journal;
};

// Named areas and their handlers; areas are deleted children first.
class CTree {
public:
    ~CTree()
    {
        while (!areas.empty())
            areas.pop_back();
    }

    CViewArea* add(const std::string& name, const std::string& parent, bool scrollable = false)
    {
        handlers[name] = std::make_unique<CRecordingHandler>(name, journal);
        areas.push_back(
            std::make_unique<CViewArea>(handlers[name].get(), parent.empty() ? nullptr : byName.at(parent), scrollable));
        byName[name] = areas.back().get();
        return areas.back().get();
    }
    CViewArea* operator[](const std::string& name) const { return byName.at(name); }
    CRecordingHandler& handler(const std::string& name) { return *handlers.at(name); }

    // Runs the deferred update; returns the names reported, in order.
    std::vector<std::string> update()
    {
        journal.clear();
        EXPECT_EQ(areas.front()->updateDelayedOperations(), 0u);
        return reported();
    }
    std::vector<std::string> reported() const
    {
        std::vector<std::string> names;
        for (const CReport& report : journal)
            names.push_back(report.name);
        return names;
    }

    std::vector<CReport> journal;

private:
    std::map<std::string, std::unique_ptr<CRecordingHandler>> handlers;
    std::vector<std::unique_ptr<CViewArea>> areas;
    std::map<std::string, CViewArea*> byName;
};

std::vector<int> wordsOf(const CViewArea* area, CViewArea::Variable v)
{
    const CExpressionSystem* system = area->getExpressionSystem();
    const int index = area->getVariableIndex(v);
    const uint16_t* words = system->getExpressionWords(index);
    return std::vector<int>(words, words + system->getExpressionCount(index));
}

// The editor's window: a 440 × 340 root with an inner border of 10, docked,
// full, inline, overlay, match, scrolled and unclipped children.
class CWindowLayout : public ::testing::Test {
protected:
    CWindowLayout()
    {
        CViewArea* root = tree.add("root", "");
        root->setSizeXManual(440);
        root->setSizeYManual(340);
        for (auto setter : {&CViewArea::setInnerBorderLeft, &CViewArea::setInnerBorderTop, &CViewArea::setInnerBorderRight,
                             &CViewArea::setInnerBorderBottom})
            (root->*setter)(10);

        // Content box of the root: (10, 10; 420 x 320).
        CViewArea* t1 = dock("t1", "root", CViewArea::Top);
        t1->setSizeXPercent(1.0);
        t1->setSizeYManual(30);
        t1->setOuterBorderTop(5);
        CViewArea* t2 = dock("t2", "root", CViewArea::Top);
        t2->setSizeXManual(200);
        t2->setSizeYManual(20);
        t2->setAlignmentX(1);
        CViewArea* l1 = dock("l1", "root", CViewArea::Left);
        l1->setSizeXManual(100);
        l1->setSizeYPercent(0.5);
        CViewArea* l2 = dock("l2", "root", CViewArea::Left);
        l2->setSizeXBalanced();
        l2->setSizeYManual(50);
        l2->setAlignmentY(-1);
        l2->setOuterBorderLeft(4);
        CViewArea* r1 = dock("r1", "root", CViewArea::Right);
        r1->setSizeXCompact(); // as wide as its one inline child k
        r1->setSizeYManual(40);
        r1->setAlignmentX(-1); // no effect: a right child is flush right
        r1->setAlignmentY(1);
        CViewArea* f1 = dock("f1", "root", CViewArea::Full);
        f1->setSizeXManual(150);
        f1->setSizeYManual(120);
        CViewArea* ov = dock("ov", "root", CViewArea::Overlay);
        ov->setSizeXManual(50);
        ov->setSizeYManual(40);
        ov->setOuterBorderLeft(3);
        ov->setOuterBorderTop(2);
        CViewArea* match = tree.add("match", "root");
        match->setMatchTarget(r1);
        match->setPlacement(CViewArea::Match);

        CViewArea* k = dock("k", "r1", CViewArea::Inline);
        k->setSizeXManual(60);
        k->setSizeYManual(20);

        // An inline flow in f1, rows at the left and centred vertically; i3
        // is hidden but still breaks the row before i4.
        f1->setInlineAlignmentX(-1);
        for (auto [name, width, height] : {std::tuple{"i1", 40, 20}, {"i2", 50, 30}, {"i3", 70, 70}, {"i4", 30, 10},
                                           {"i5", 20, 20}}) {
            CViewArea* child = dock(name, "f1", CViewArea::Inline);
            child->setSizeXManual(width);
            child->setSizeYManual(height);
        }
        tree["i3"]->setNewInlineRow(true);
        tree["i3"]->setVisibility(false);

        // A scrolled area in l1, half of its content wide, a quarter
        // scrolled, with a content child and its three scrollers.
        CViewArea* s = tree.add("s", "l1", true);
        s->setPlacement(CViewArea::Full);
        s->setSizeXManual(80);
        s->setSizeYManual(100);
        s->setScrollerSizeX(10);
        s->setScrollerSizeY(10);
        s->setVirtualRatioX(0.5);
        s->setVirtualOffsetX(0.25);
        CViewArea* content = dock("content", "s", CViewArea::Top);
        content->setSizeXManual(140);
        content->setSizeYManual(30);
        CViewArea* sh = dock("sh", "s", CViewArea::ScrollerH);
        sh->setSizeXPercent(1.0);
        sh->setSizeYManual(10);
        CViewArea* sv = dock("sv", "s", CViewArea::ScrollerV);
        sv->setSizeXManual(10);
        sv->setSizeYPercent(1.0);
        CViewArea* sp = dock("sp", "s", CViewArea::ScrollerP);
        sp->setSizeXManual(10);
        sp->setSizeYManual(10);

        // Escapes: a window overlay and an unclipped row in t1, a row in t2
        // that its parent does not clip.
        CViewArea* wo = dock("wo", "t1", CViewArea::WindowOverlay);
        wo->setSizeXManual(20);
        wo->setSizeYManual(10);
        CViewArea* u2 = dock("u2", "t1", CViewArea::Inline);
        u2->setSizeXManual(500);
        u2->setSizeYManual(10);
        u2->setUnclipLevel(-1);
        CViewArea* u1 = dock("u1", "t2", CViewArea::Inline);
        u1->setSizeXManual(300);
        u1->setSizeYManual(10);
        u1->setUnclipLevel(1);
    }

    CViewArea* dock(const std::string& name, const std::string& parent, CViewArea::CPlacement placement)
    {
        CViewArea* area = tree.add(name, parent);
        area->setPlacement(placement);
        return area;
    }

    void expectTotal(const std::string& name, double x, double y, double width, double height)
    {
        expectRect(tree[name]->getTotalArea(), x, y, width, height, name + " total");
    }
    void expectClip(const std::string& name, double x, double y, double width, double height)
    {
        expectRect(tree[name]->getClipArea(), x, y, width, height, name + " clip");
    }

    CTree tree;
};

TEST_F(CWindowLayout, ReportsTheRectanglesComputedByHand)
{
    tree.update();
    expectTotal("root", 0, 0, 440, 340);
    // t1: region (10, 10; 420 x 320); 100 % of 420; y = 10 + outer top 5.
    expectTotal("t1", 10, 15, 420, 30);
    // t2: a new group (manual width), region (10, 45; 420 x 285); aligned
    // right: x = 10 + (420 - 200).
    expectTotal("t2", 230, 45, 200, 20);
    // l1: region (10, 65; 420 x 265); height 50 % of 265 = 132.5, not
    // rounded; centred: y = round(65 + (265 - 132.5) / 2) = round(131.25).
    expectTotal("l1", 10, 131, 100, 132.5);
    // l2: balanced, region (110, 65; 320 x 265): round(320 / 6 counted
    // children - outer left 4) = round(49.33); x = 110 + 4; top aligned.
    expectTotal("l2", 114, 65, 49, 50);
    // r1: region (163, 65; 267 x 265): x = 163 + (267 - 60); bottom
    // aligned: y = 65 + (265 - 40).
    // Its compact width is the length of its row: 60.
    expectTotal("r1", 370, 290, 60, 40);
    // k: its row centred in r1: y = 290 + (40 - 20) / 2.
    expectTotal("k", 370, 300, 60, 20);
    // f1: full in (163, 65; 207 x 265), centred: round(163 + 28.5),
    // round(65 + 72.5).
    expectTotal("f1", 192, 138, 150, 120);
    // ov: over the root without its inner border, at the outer borders.
    expectTotal("ov", 3, 2, 50, 40);
    expectTotal("match", 370, 290, 60, 40);
    for (const char* name : {"t1", "t2", "l1", "l2", "r1", "f1", "ov", "match"})
        expectRect(tree[name]->getClipArea(), tree[name]->getTotalArea().x, tree[name]->getTotalArea().y,
                   tree[name]->getTotalArea().width, tree[name]->getTotalArea().height, name);

    // f1's rows [i1 i2] (length 90, thickness 30) and [i4 i5] (50, 20): the
    // rows start at 138 + (120 - 50) / 2 = 173; children centred in a row.
    expectTotal("i1", 192, 178, 40, 20);
    expectTotal("i2", 232, 173, 50, 30);
    expectTotal("i4", 192, 208, 30, 10);
    expectTotal("i5", 222, 203, 20, 20);
    expectTotal("i3", 0, 0, 0, 0);
    EXPECT_EQ(tree["f1"]->getInlineRowCount(), 2);

    // s: centred in l1: round(10 + 10), round(131 + 16.25); visible box
    // 70 x 90 beside the gutters; content 70 / 0.5 = 140 wide from
    // 20 - 0.25 × 140.
    expectTotal("s", -15, 147, 140, 90);
    expectClip("s", 20, 147, 70, 90);
    expectTotal("content", -15, 147, 140, 30);
    expectClip("content", 20, 147, 70, 30);
    // The scrollers in the gutters: the frame of s grows by them.
    expectTotal("sh", 20, 237, 70, 10);
    expectClip("sh", 20, 237, 70, 10);
    expectTotal("sv", 90, 147, 10, 90);
    expectClip("sv", 90, 147, 10, 90);
    expectTotal("sp", 90, 237, 10, 10);
    expectClip("sp", 90, 237, 10, 10);

    // wo: over the root at its origin, clipped by the root only.
    expectTotal("wo", 0, 0, 20, 10);
    expectClip("wo", 0, 0, 20, 10);
    // u2: one row centred in t1: x = 10 + (420 - 500) / 2, y = 15 + 10;
    // level -1: only the root clips it.
    expectTotal("u2", -30, 25, 500, 10);
    expectClip("u2", 0, 25, 440, 10);
    // u1: centred in t2: x = 230 + (200 - 300) / 2, y = 45 + 5; level 1:
    // t2 does not clip it, the root's content box does.
    expectTotal("u1", 180, 50, 300, 10);
    expectClip("u1", 180, 50, 250, 10);
}

TEST_F(CWindowLayout, SizeExpressionsCarryTheirWords)
{
    const CViewArea* t1 = tree["t1"];
    const CViewArea* t2 = tree["t2"];
    const CViewArea* l2 = tree["l2"];
    const CExpressionSystem* system = t1->getExpressionSystem();
    auto var = [](const CViewArea* a, CViewArea::Variable v) { return a->getVariableIndex(v); };
    auto constant = [&](double v) {
        for (int i = 0; i < system->getConstantCount(); ++i)
            if (system->getConstant(i) == float(v))
                return i;
        return -1;
    };
    using A = CViewArea;
    EXPECT_EQ(wordsOf(t2, A::VarWidth),
              (std::vector<int>{Token::Constant, constant(200), Token::Variable, var(t2, A::VarMinX), Token::Max,
                                Token::Round}));
    EXPECT_EQ(wordsOf(t1, A::VarWidth),
              (std::vector<int>{Token::Variable, var(t1, A::VarAvailW), Token::Constant, constant(1), Token::Multiply,
                                Token::Variable, var(t1, A::VarOuterLeft), Token::Subtract, Token::Variable,
                                var(t1, A::VarOuterRight), Token::Subtract, Token::Variable, var(t1, A::VarMinX),
                                Token::Max}));
    EXPECT_EQ(wordsOf(l2, A::VarWidth),
              (std::vector<int>{Token::Variable, var(l2, A::VarAvailW), Token::Variable, var(tree["root"], A::VarChildCount),
                                Token::Variable, var(l2, A::VarAvailW), Token::GuardedDivide, Token::Variable,
                                var(l2, A::VarOuterLeft), Token::Subtract, Token::Variable, var(l2, A::VarOuterRight),
                                Token::Subtract, Token::Variable, var(l2, A::VarMinX), Token::Max, Token::Round}));
}

TEST_F(CWindowLayout, ABorderChangeReportsOnlyWhatMovesWithoutRearranging)
{
    tree.update();
    tree["f1"]->setInnerBorderLeft(10);
    EXPECT_FALSE(tree["root"]->getExpressionSystem()->hasQueued(CExpressionSystem::RearrangeQueue));
    // f1 keeps its rectangle; its inline children move right by 10.
    EXPECT_EQ(tree.update(), (std::vector<std::string>{"i1", "i2", "i4", "i5"}));
    expectTotal("i5", 232, 203, 20, 20);
    // Nothing changed: nothing reported.
    EXPECT_TRUE(tree.update().empty());
    // A forced area reports once although nothing moved.
    tree["ov"]->addToUpdateList();
    EXPECT_EQ(tree.update(), std::vector<std::string>{"ov"});
}

TEST_F(CWindowLayout, HidingAParentReportsZerosBelowIt)
{
    tree.update();
    tree["l1"]->setVisibility(false);
    const std::vector<std::string> reported = tree.update();
    for (const char* name : {"l1", "s", "content", "sh", "sv", "sp"}) {
        EXPECT_NE(std::find(reported.begin(), reported.end(), name), reported.end()) << name;
        expectTotal(name, 0, 0, 0, 0);
        EXPECT_FALSE(tree[name]->getIsCumulativelyVisible());
    }
    // The root rearranged without l1: l2 starts at the content's left, a
    // fifth of 420 less its outer border wide.
    expectTotal("l2", 14, 65, 80, 50);
    tree["l1"]->setVisibility(true);
    tree.update();
    expectTotal("content", -15, 147, 140, 30);
}

TEST_F(CWindowLayout, RepeatedLayoutsDoNotGrowTheConstantPool)
{
    tree.update();
    const CExpressionSystem* system = tree["root"]->getExpressionSystem();
    const int constants = system->getConstantCount();
    for (int round = 0; round < 3; ++round) {
        tree["t2"]->setSizeXManual(200);
        tree["l1"]->setSizeYPercent(0.5);
        tree["root"]->setInlineAlignmentX(0);
        tree["f1"]->setInlineAlignmentY(0);
        tree.update();
    }
    EXPECT_EQ(system->getConstantCount(), constants);
}

TEST_F(CWindowLayout, AfterAFailingHandlerTheNextPassReportsTheRest)
{
    tree.handler("t2").failNext = true;
    const unsigned long error = tree["root"]->updateDelayedOperations();
    EXPECT_EQ(errorMessage(error), "Handler failed.");
    const std::vector<std::string> first = tree.reported();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), "t2");
    // The rest reports at the next pass, with the rectangles of a clean run.
    tree.update();
    for (const char* name : {"l1", "f1", "i5", "sp", "u1"})
        EXPECT_GT(tree[name]->getTotalArea().width, 0.0) << name;
    expectTotal("i5", 222, 203, 20, 20);
}

TEST(CViewArea, SpreadGrowsBothRectanglesAndOverlaysReachIntoTheInnerBorder)
{
    CTree tree;
    CViewArea* root = tree.add("root", "");
    root->setSizeXManual(200);
    root->setSizeYManual(100);
    CViewArea* box = tree.add("box", "root");
    box->setPlacement(CViewArea::Overlay);
    box->setOuterBorderLeft(20);
    box->setOuterBorderTop(20);
    box->setSizeXManual(100);
    box->setSizeYManual(50);
    box->setInnerBorderLeft(10);
    box->setInnerBorderTop(10);
    // Both children spread 15 pixels beyond their left and top edges.
    for (auto [name, placement] : {std::pair{"docked", CViewArea::Full}, std::pair{"overlay", CViewArea::Overlay}}) {
        CViewArea* child = tree.add(name, "box");
        child->setPlacement(placement);
        child->setSizeXManual(30);
        child->setSizeYManual(20);
        child->setAlignmentX(-1);
        child->setAlignmentY(-1);
        child->setSpreadLeft(15);
        child->setSpreadTop(15);
    }
    tree.update();
    // The docked child sits in the content box at (30, 30); spread, it
    // starts at (15, 15), and the box without its inner border cuts it.
    expectRect(tree["docked"]->getTotalArea(), 15, 15, 45, 35, "docked total");
    expectRect(tree["docked"]->getClipArea(), 30, 30, 30, 20, "docked clip");
    // The overlay sits at the box's corner (20, 20): the box's whole total
    // area cuts it.
    expectRect(tree["overlay"]->getTotalArea(), 5, 5, 45, 35, "overlay total");
    expectRect(tree["overlay"]->getClipArea(), 20, 20, 30, 20, "overlay clip");
}

// Asks for the compact size once and changes a border from there.
class CCompactHandler : public CRecordingHandler {
public:
    using CRecordingHandler::CRecordingHandler;
    unsigned long updateCompactSize() override
    {
        ++compactRequests;
        if (compactRequests == 1)
            area->setOuterBorderLeft(7);
        return 0;
    }
    CViewArea* area = nullptr;
    int compactRequests = 0;
};

TEST(CViewArea, CompactRequestsFollowTheUpdatesAndRunThePassAgain)
{
    std::vector<CReport> journal;
    CCompactHandler rootHandler("root", journal);
    CCompactHandler childHandler("child", journal);
    CViewArea root(&rootHandler, nullptr, false);
    root.setSizeXManual(100);
    root.setSizeYManual(100);
    {
        CViewArea child(&childHandler, &root, false);
        child.setPlacement(CViewArea::Overlay);
        child.setSizeXManual(10);
        child.setSizeYManual(10);
        childHandler.area = &child;
        child.addToCompactList();
        EXPECT_EQ(root.updateDelayedOperations(), 0u);
        EXPECT_EQ(childHandler.compactRequests, 1);
        // The border set by the compact request was reported in the same call.
        expectRect(child.getTotalArea(), 7, 0, 10, 10, "child");
    }
    EXPECT_EQ(root.getChildCount(), 0);
}

TEST(CViewArea, AMatchForgetsATargetThatGoes)
{
    CTree tree;
    CViewArea* root = tree.add("root", "");
    root->setSizeXManual(100);
    root->setSizeYManual(100);
    CViewArea* match = tree.add("match", "root");
    {
        std::vector<CReport> journal;
        CRecordingHandler handler("target", journal);
        CViewArea target(&handler, root, false);
        target.setPlacement(CViewArea::Top);
        target.setSizeXManual(40);
        target.setSizeYManual(30);
        match->setMatchTarget(&target);
        match->setPlacement(CViewArea::Match);
        tree.update();
        expectRect(match->getTotalArea(), 30, 0, 40, 30, "match");
    }
    // The target's variables went with it; the match keeps 0 until
    // something else places it, and the next arrangement reads no target.
    root->setInlineAlignmentX(-1);
    tree.update();
    expectRect(match->getTotalArea(), 0, 0, 0, 0, "match");
}

TEST(CViewArea, AScaleOutsideNinetyToHundredTenPercentRoundsContentOrigins)
{
    for (const auto& [scale, expectedX] : {std::pair{1.0, 0.5}, std::pair{1.5, 1.0}}) {
        const double saved = LocalSettings.uiScale;
        LocalSettings.uiScale = scale;
        CTree tree;
        tree.add("root", "")->setSizeXManual(200);
        CViewArea* p = tree.add("p", "root");
        p->setPlacement(CViewArea::Overlay);
        p->setOuterBorderLeft(0.5); // overlay positions are not rounded
        p->setSizeXManual(100);
        CViewArea* q = tree.add("q", "p");
        q->setPlacement(CViewArea::Overlay);
        q->setSizeXManual(10);
        tree.update();
        LocalSettings.uiScale = saved;
        EXPECT_EQ(tree["p"]->getTotalArea().x, 0.5) << scale;
        EXPECT_EQ(tree["q"]->getTotalArea().x, expectedX) << scale;
    }
}

TEST(CViewArea, ThreeHundredInlineChildrenLayOutInOneRow)
{
    CTree tree;
    CViewArea* root = tree.add("root", "");
    root->setSizeXManual(100);
    root->setSizeYManual(100);
    root->setInlineAlignmentX(-1);
    root->setInlineAlignmentY(-1);
    constexpr int Count = 300;
    for (int i = 0; i < Count; ++i) {
        CViewArea* child = tree.add(joined("c", i), "root");
        child->setPlacement(CViewArea::Inline);
        child->setSizeXManual(2);
        child->setSizeYManual(i == 250 ? 9 : 3); // the tallest beyond the first piece
    }
    CLogCapture log;
    tree.update();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(root->getInlineRowCount(), 1);
    EXPECT_EQ(*root->getInlineRow(0).thickness, 9.0f);
    EXPECT_EQ(*root->getInlineRow(0).length, 600.0f);
    EXPECT_EQ(root->getValue(CViewArea::VarCompactX), 600.0f);
    EXPECT_EQ(root->getValue(CViewArea::VarCompactY), 9.0f);
    // The last child at 299 × 2, centred in the row: (9 - 3) / 2.
    expectRect(tree["c299"]->getTotalArea(), 598, 3, 2, 3, "c299");
}

TEST(CViewArea, TheTraceLineShowsBothRectangles)
{
    CTree tree;
    CViewArea* root = tree.add("root", "");
    root->setSizeXManual(300);
    root->setSizeYManual(40.5);
    tree.handler("root").setTrace(true, CString("ui.main"));
    CLogCapture log;
    tree.update();
    // The root's clip is its total area; 40.5 rounds to 41.
    EXPECT_EQ(log.lines, std::vector<std::string>{"handleViewAreaUpdate \"ui.main\" Total=(0.00 0.00; 300.00 x 41.00) Clip=no"});
    EXPECT_EQ(toStdString(CString(CRectangle{10, 20, 300, 40.5})), "(10.00 20.00; 300.00 x 40.50)");
}

TEST(CViewArea, AScrollerPlacementWithoutAScrollableParentBecomesInline)
{
    CTree tree;
    tree.add("root", "");
    CViewArea* child = tree.add("child", "root");
    CLogCapture log;
    child->setPlacement(CViewArea::ScrollerV);
    EXPECT_EQ(child->getPlacement(), CViewArea::Inline);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Invalid placement 11, parent view does not support scrolling"});
}

} // namespace
} // namespace tul::test
