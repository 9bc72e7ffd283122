// The layout engine against plain code computing the same results.
//
// Relayout: a root of 1000 (then 1001) pixels wide holding 10 panels docked
// at the top, each with 10 inline rows of 10 children a tenth of the width
// wide (1011 areas). One iteration changes the root's width and runs the
// deferred update, which re-reports every area; the reference lays out the
// same rectangles (total and clip) with a plain recursive box layout in
// floats. Goals: at most 1 ms per pass and 50 times the plain layout.
//
// HitTest: 1000 views of 25 × 32 pixels tiling a 1000 × 800 window; one
// iteration answers 1024 points with the sector map, the reference scans the
// views' clip rectangles from the top. Goal: a ratio of at most 0.1.

#include "RatioReporter.h"

#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace tul;

namespace {

constexpr int Panels = 10;
constexpr int Rows = 10;
constexpr int PerRow = 10;
constexpr float RowHeight = 20;
// The panels' heights add up to exactly this: 10 × 10 × 20 = 2000. The root is thus as tall as its
// content, and clipping cuts nothing off vertically.
constexpr double Height = Panels * Rows * RowHeight;

// Counts the reports, as a view would take them.
class CCountingHandler : public CViewAreaUpdateHandler {
public:
    // Keeps both rectangles so that a report costs real stores. The 0 returned stands for success:
    // relayoutPlain aborts on any other value.
    unsigned long handleViewAreaUpdate(const CRectangle& total, const CRectangle& clip) override
    {
        ++reports;
        last = total;
        lastClip = clip;
        return 0;
    }
    long reports = 0;
    CRectangle last;
    CRectangle lastClip;
};

struct CLayoutTree {
    // Adds each parent before its children, panel by panel, so the root has index 0, panel p index
    // 1 + 101p and its cell i index 2 + 101p + i. plainLayout numbers its boxes the same way, and
    // relayoutLayout compares the two by index. The closing settle() keeps the first layout out of
    // the timed loop.
    CLayoutTree()
    {
        root = add(nullptr);
        root->setSizeXManual(1000);
        root->setSizeYManual(Height);
        for (int p = 0; p < Panels; ++p) {
            CViewArea* panel = add(root);
            panel->setPlacement(CViewArea::Top);
            panel->setSizeXPercent(1.0);
            panel->setSizeYCompact();
            panel->setInlineAlignmentX(-1);
            panel->setInlineAlignmentY(-1);
            for (int i = 0; i < Rows * PerRow; ++i) {
                CViewArea* cell = add(panel);
                cell->setPlacement(CViewArea::Inline);
                cell->setSizeXPercent(1.0 / PerRow);
                cell->setSizeYManual(RowHeight);
                // Cells 0, 10, 20 and so on open a row explicitly, so the row breaks do not hang
                // on whether ten tenths of the width still fit after rounding.
                cell->setNewInlineRow(i % PerRow == 0);
            }
        }
        settle();
    }
    // Children were added after their parents, so popping from the back destroys every area before
    // its parent. The vector's own destructor promises no such order.
    ~CLayoutTree()
    {
        while (!areas.empty())
            areas.pop_back();
    }

    // The handler comes first because the area is built with its address. Both are held by
    // pointer, so growing the vectors moves neither object; the result stays owned by `areas`.
    CViewArea* add(CViewArea* parent)
    {
        handlers.push_back(std::make_unique<CCountingHandler>());
        areas.push_back(std::make_unique<CViewArea>(handlers.back().get(), parent, false));
        return areas.back().get();
    }
    // The deferred update, then the window's share: taking the redraw list.
    void settle()
    {
        if (root->updateDelayedOperations())
            std::abort();
        CExpressionSystem* system = root->getExpressionSystem();
        system->releaseTaken(system->takeQueue(CExpressionSystem::RedrawQueue));
    }

    CViewArea* root = nullptr;
    // Declared before `areas` and therefore destroyed after it: no area outlives its handler.
    std::vector<std::unique_ptr<CCountingHandler>> handlers;
    std::vector<std::unique_ptr<CViewArea>> areas;
};

// The same rectangles by plain code: boxes in the areas' order.
struct CBox {
    CRectangle total;
    CRectangle clip;
};

// Clamps each edge of r into b, so a rectangle wholly outside gets size zero on b's border, not a
// negative one. With b spanning 0 to 1000, an r from 1100 to 1200 gives left = right = 1000 and
// width 0.
CRectangle intersect(const CRectangle& r, const CRectangle& b)
{
    const double left = std::fmin(std::fmax(r.x, b.x), b.x + b.width);
    const double top = std::fmin(std::fmax(r.y, b.y), b.y + b.height);
    const double right = std::fmin(std::fmax(r.x + r.width, b.x), b.x + b.width);
    const double bottom = std::fmin(std::fmax(r.y + r.height, b.y), b.y + b.height);
    return {left, top, right - left, bottom - top};
}

void placeBox(std::vector<CBox>& boxes, size_t index, const CRectangle& total, const CRectangle& parentClip)
{
    boxes[index].total = total;
    boxes[index].clip = intersect(total, parentClip);
}

// Needs at least 1011 boxes. Each parent is placed before its children, since their clips are cut
// against the clip already stored in its box.
void plainLayout(std::vector<CBox>& boxes, float width)
{
    size_t next = 0;
    const CRectangle window{0, 0, width, Height};
    placeBox(boxes, next++, window, window);
    float panelY = 0;
    for (int p = 0; p < Panels; ++p) {
        const size_t panel = next++;
        placeBox(boxes, panel, CRectangle{0, panelY, width, Rows * RowHeight}, boxes[0].clip);
        const float cellWidth = width * float(1.0 / PerRow);
        for (int r = 0; r < Rows; ++r) {
            float cursor = 0;
            for (int c = 0; c < PerRow; ++c) {
                // The next cursor starts from the rounded x, so fractions do not add up. At width
                // 1001 a cell is 100.1 wide: the cursor 100.1 rounds to 100, then 200.1 to 200,
                // and the last cell starts at 900, where unrounded sums would give 901.
                const float x = std::round(cursor);
                placeBox(boxes, next++, CRectangle{x, panelY + r * RowHeight, cellWidth, RowHeight}, boxes[panel].clip);
                cursor = x + cellWidth;
            }
        }
        panelY += Rows * RowHeight;
    }
}

void relayoutLayout(benchmark::State& state)
{
    CLayoutTree tree;
    int round = 0;
    for (auto _ : state) {
        // The tree was settled at 1000 and the first round sets 1001, so every iteration really
        // changes the width.
        tree.root->setSizeXManual(1000 + (++round & 1));
        tree.settle();
    }
    // The last pass must have re-reported everything the plain code places.
    std::vector<CBox> boxes(tree.areas.size());
    // `round` still holds the last iteration's value, which gives the width the tree was last laid
    // out at.
    plainLayout(boxes, float(1000 + (round & 1)));
    for (size_t i = 0; i < boxes.size(); ++i) {
        const CRectangle& a = tree.areas[i]->getTotalArea();
        const CRectangle& b = boxes[i].total;
        // The tolerance absorbs the plain code's float arithmetic: 100.1 as a float is off by
        // about 0.0000015.
        if (std::fabs(a.x - b.x) > 1e-3 || std::fabs(a.y - b.y) > 1e-3 || std::fabs(a.width - b.width) > 1e-3) {
            std::fprintf(stderr, "area %zu differs from the plain layout\n", i);
            std::abort();
        }
    }
    state.counters["areas"] = double(tree.areas.size());
}

void relayoutPlain(benchmark::State& state)
{
    std::vector<CBox> boxes(1 + Panels * (1 + Rows * PerRow));
    std::vector<CCountingHandler> handlers(boxes.size());
    int round = 0;
    for (auto _ : state) {
        plainLayout(boxes, float(1000 + (++round & 1)));
        for (size_t i = 0; i < boxes.size(); ++i) {
            // Calling through the base class makes the reference pay for one report per area too.
            CViewAreaUpdateHandler& handler = handlers[i];
            if (handler.handleViewAreaUpdate(boxes[i].total, boxes[i].clip))
                std::abort();
        }
        benchmark::DoNotOptimize(boxes.data());
    }
}

// Hit tests ---------------------------------------------------------------------

constexpr int ViewColumns = 40;
constexpr int ViewRows = 25;
constexpr double ViewWidth = 25;
constexpr double ViewHeight = 32;
constexpr int Points = 1024;

class CGridView final : public CSectorMap::CMappedView {
public:
    // Hands over the address of this object's own member, so a view must stay where it was built.
    // The deleted copy constructor rules out moving as well, and CHitWindow creates all views at
    // once.
    CGridView() { setMappedClipArea(&clip); }
    CGridView(const CGridView&) = delete;
    int32_t getZOrder() const override { return 0; }
    bool getIsDynamic() const override { return false; }
    bool getIsDecorative() const override { return false; }
    bool getHasHint() const override { return false; }
    CMappedView* getParentView() const override { return parent; }
    CMappedView* getRedirectView() const override { return nullptr; }
    bool getIsRootView() const override { return false; }
    bool getIsCumulativelyVisible() const override { return true; }
    int getChildViewCount() const override { return int(children.size()); }
    CMappedView* getChildView(int index) const override { return children[index]; }

    CRectangle clip;
    CGridView* parent = nullptr;
    std::vector<CGridView*> children;
};

struct CHitWindow {
    CHitWindow() : views(ViewColumns * ViewRows)
    {
        root.clip = CRectangle{0, 0, ViewColumns * ViewWidth, ViewRows * ViewHeight};
        for (int i = 0; i < int(views.size()); ++i) {
            // View 41, for example, is in column 1 of row 1, at x = 25 and y = 32.
            views[i].clip = CRectangle{(i % ViewColumns) * ViewWidth, (i / ViewColumns) * ViewHeight, ViewWidth, ViewHeight};
            views[i].parent = &root;
            root.children.push_back(&views[i]);
        }
        // Comes after the loop, when the clips and the child list are complete.
        if (map.resize(&root, root.clip.width, root.clip.height))
            std::abort();
        // The fixed seed gives both hit test benchmarks the same points.
        std::mt19937 random(7);
        // One pixel short of the edge, so every point lies inside some view.
        std::uniform_real_distribution<double> x(0, root.clip.width - 1);
        std::uniform_real_distribution<double> y(0, root.clip.height - 1);
        for (int i = 0; i < Points; ++i)
            points.push_back({x(random), y(random)});
    }

    CGridView root;
    std::vector<CGridView> views;
    // Declared after the views, so it is destroyed while they still exist.
    CSectorMap map;
    std::vector<CPoint> points;
};

void hitTestSectorMap(benchmark::State& state)
{
    CHitWindow window;
    for (auto _ : state)
        for (const CPoint& p : window.points)
            benchmark::DoNotOptimize(window.map.getViewAt(p.x, p.y, false));
}

// Scans a contiguous copy of the clips, which spares the reference the walk over the larger view
// objects.
void hitTestScan(benchmark::State& state)
{
    CHitWindow window;
    std::vector<CRectangle> clips;
    for (const CGridView& view : window.views)
        clips.push_back(view.clip);
    for (auto _ : state) {
        for (const CPoint& p : window.points) {
            int hit = -1;
            for (int i = int(clips.size()) - 1; i >= 0; --i) {
                const CRectangle& c = clips[i];
                // Right and bottom edges are exclusive: x = 25 belongs to the second column only,
                // so exactly one view matches and the scan tests about 500 rectangles per point on
                // average.
                if (p.x >= c.x && p.y >= c.y && p.x < c.x + c.width && p.y < c.y + c.height) {
                    hit = i;
                    break;
                }
            }
            benchmark::DoNotOptimize(hit);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Relayout/Layout", relayoutLayout)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Relayout/Plain", relayoutPlain)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("HitTest/SectorMap", hitTestSectorMap)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("HitTest/Scan", hitTestScan)->Unit(benchmark::kMicrosecond);
    // These names repeat the parts after the slash above, with each reference at the same position
    // as the variant it is measured against.
    return runWithRatios(argc, argv, std::vector<std::string>{"Layout", "SectorMap"},
                         std::vector<std::string>{"Plain", "Scan"});
}
