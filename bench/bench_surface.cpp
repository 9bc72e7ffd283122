// A graph-mode control surface laid out and drawn, against the same images
// and poly-lines drawn by a plain loop.
//
// The surface fills a 440 x 340 editor (4 x 3 sectors of 128) in the
// product's palette, "shared::is.csurface" and line brush: four groups of 8, 8, 7 and 7
// points (30), the first editable with its segments, the others with
// segments of their own, points and anchors mixed, one point selected and
// one active. Each iteration lays the surface out (updateControlSurface:
// draw points with their sub-pixel images, segments, read-outs) and draws
// it into the 12 sectors.
//
// The reference is a view of the same size, image set and palette whose
// draw() runs a loop of drawImage (colour name, image, position, opacity)
// and drawPolyLine over the lists the surface laid out, captured once: the
// same pixels, without the layout or the surface's bookkeeping. Goal: the
// surface at most 1.3 x the reference and under 1 ms per iteration.

#include "BenchEditorTree.h"
#include "RatioReporter.h"

#include "Audio/AudioStatics.h"
#include "Core/CApplication.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectHandlers.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CViewColors.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceGroup.h"
#include "UI/UIStatics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace tul {
// Generated from bench/CMakeLists.txt: the product's graphics.
extern const CResourceReader::CResourceEntry SurfaceBenchResources[];
} // namespace tul

using namespace tul;

namespace {

constexpr int Width = 440;
constexpr int Height = 340;
constexpr int Sector = 128;
constexpr int GroupSizes[] = {8, 8, 7, 7};

void check(unsigned long error, const char* what)
{
    if (error) {
        std::fprintf(stderr, "bench surface: %s failed\n", what);
        std::abort();
    }
}

// One drawImage of the reference.
struct CImageCall {
    CString colorName;
    int image = 0;
    CPointInt position;
    double opacity = 1.0;
};
// One drawPolyLine of the reference.
struct CLineCall {
    CControlSurfaceStructs::CLinePoints points;
    const CColor* color = nullptr;
};

// Draws the captured calls, nothing else.
class CPlainLoopView : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CPlainLoopView>(handlers); }
    bool prepareDraw() override { return true; }
    void draw() override
    {
        CViewColors* colors = getColors();
        const int region = getOwnClipRegion();
        for (const CLineCall& line : lines)
            drawPolyLine(line.points, 1.0, line.color, 255, false);
        for (const CImageCall& call : images) {
            colors->setBaseColorName(call.colorName);
            drawImage(call.image, true, call.position, region, call.opacity, false, false);
        }
    }

    std::vector<CImageCall> images;
    // A list: the line buffers stay where they are made.
    std::list<CLineCall> lines;
};

// A child made and started with its attributes, as the loader makes one.
template <class T>
T* make(CObject* parent, const char* tag, const std::string& name,
        std::initializer_list<std::pair<const char*, std::string>> values)
{
    CObject::CAttributeMap attrs;
    for (const auto& [key, value] : values)
        attrs.insertNode(CString(key))->value.setString(CString(value.c_str()));
    T* made = nullptr;
    check(parent->createChild(made, CString(tag), CString(name.c_str()), false, &attrs, nullptr), name.c_str());
    return made;
}

struct CBenchSurface {
    CBenchSurface()
    {
        static CObjectHandlersList& tables = *new CObjectHandlersList;
        check(CObject::registerCreator({"bench:plain-loop", &CPlainLoopView::create, &CView::registerHandlers}, tables),
              "register");
        CObject* palettes = bench::add(CObject::SharedObject, "core:object", "pal", {});
        bench::add(palettes, "palette", "Default", {{"file", "../../../Gfx/Palettes/Default.pal"}});
        CObject* imageSets = bench::add(CObject::SharedObject, "core:object", "is", {});
        bench::add(imageSets, "imageset", "csurface", {{"file", "../../../Gfx/Imagesets/csurface.is"}});
        CObject* brushSets = bench::add(CObject::SharedObject, "core:object", "bs", {});
        bench::add(brushSets, "brushset", "brushes", {{"file", "../../../Gfx/Brushes/brushes.bs"}});
        bench::initialise(palettes);
        bench::initialise(imageSets);
        bench::initialise(brushSets);

        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        // Only its address is taken: laying out and drawing never reach the
        // audio side, so it stays unconnected and uninitialised, outside
        // the tree that is initialised.
        bench::add(bench::add(root, "core:object", "link", {}), "audio:interface-client", "interface-client", {});
        CObject* ui = bench::add(root, "core:object", "ui", {});
        bench::add(ui, "ui:window-shared-data", "window-shared-data", {});
        bench::add(ui, "core:global-settings", "global-settings", {});
        CObject* swatch = bench::add(ui, "ui:color-swatch", "swatch", {});
        const char* colours[] = {"CSSliderBar", "CSSegment", "CSSelectLine", "CSSegmentUnderlay"};
        for (int i = 0; i < 4; ++i)
            bench::add(swatch, "core:object", "c" + std::to_string(i),
                       {{"is-color", "true"}, {"index", std::to_string(i)}, {"color", colours[i]}});
        rootView = dynamic_cast<CView*>(bench::add(
            ui, "ui:view", "editor",
            {{"is-root-view", "true"}, {"palette", "Default"}, {"width", std::to_string(Width)},
             {"height", std::to_string(Height)}}));
        bench::initialise(ui);
        // The surface makes children of its own as it starts, so it and its
        // groups are made and started one by one, as the loader starts an
        // object and then its children.
        surface = make<CControlSurface>(
            rootView, "ui:control-surface", "graph",
            {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"image-set", "shared::is.csurface"},
             {"brush-set", "shared::bs.brushes"}, {"interface-client", "link.interface-client"}, {"ruler", ""},
             {"control-points-alpha", "0.75"}, {"is-selection-area-enabled", "true"}, {"max-point-number-shown", "0"},
             {"temp-point-filter-mode", "-1"}, {"is-use-margins", "true"}, {"editable-group", ""},
             {"is-slider-mode", "false"}, {"update-fps", "15"}, {"color-swatch", "ui.swatch"}, {"min-max", ""}});
        for (int g = 0; g < int(std::size(GroupSizes)); ++g) {
            auto* group = make<CControlSurfaceGroup>(surface, "ui:control-surface-group", "g" + std::to_string(g),
                                                     {{"color", std::to_string(g % 3)},
                                                      {"kind", "point"},
                                                      {"point-count", "0"},
                                                      {"is-editable", g == 0 ? "true" : "false"},
                                                      {"is-drag-segments", "true"},
                                                      {"is-sorted", "true"},
                                                      {"min-distance", "-1"},
                                                      {"filter-mode-value-list", ""}});
            for (int p = 0; p < GroupSizes[g]; ++p) {
                // Spread along x, a wave along y that differs per group.
                const double x = (p + 0.5 + 0.2 * g) / (GroupSizes[g] + 1);
                const double y = 0.15 + 0.2 * g + 0.08 * ((p * 3 + g) % 4);
                make<CObject>(group, "ui:cs-point", "p" + std::to_string(p),
                              {{"x", std::to_string(x)},
                               {"y", std::to_string(y)},
                               {"color", "-1"},
                               {"kind", p % 3 == 1 ? "anchor" : "point"}});
            }
            check(group->rebuildPoints(), "points");
        }
        check(surface->setAttribute(CString("editable-group"), CString("g0"), true), "editable group");
        reference = make<CPlainLoopView>(rootView, "bench:plain-loop", "reference",
                                         {{"placement", "overlay"},
                                          {"width", "100%"},
                                          {"height", "100%"},
                                          {"image-set", "shared::is.csurface"},
                                          {"brush-set", "shared::bs.brushes"}});
        check(rootView->getArea()->updateDelayedOperations(), "layout");
        check(rootView->getSectorMap()->resize(rootView, Width, Height), "sector map");
        check(surface->updateActivePoint({0, 2}), "active point");
        surface->selectPoint({0, 5});
        check(surface->updateControlSurface(), "surface layout");
        capture();
    }
    ~CBenchSurface() { root->release(); }

    // The surface's draw in plain calls: its segments, its points at the
    // control-point opacity, then the selected mark (half opacity) and the
    // active mark (a point of kind 0 has its own, 20 above its image).
    void capture()
    {
        for (int i = 0; i < surface->getSegmentCount(); ++i) {
            const auto& segment = surface->getSegment(i);
            CLineCall& line = reference->lines.emplace_back();
            line.color = segment.color;
            line.points.realloc(segment.linePoints.getSize());
            for (int k = 0; k < segment.linePoints.getSize(); ++k)
                line.points[k] = segment.linePoints[k];
        }
        const CString selectLine("CSSelectLine");
        std::vector<CImageCall> marks;
        for (int i = 0; i < surface->getDrawPointCount(); ++i) {
            const auto& point = surface->getDrawPoint(i);
            const CPointInt at{point.pixelX, point.pixelY};
            reference->images.push_back({point.colorName, point.imageIndex, at, 0.75});
            if (point.index == surface->getActivePoint())
                marks.push_back({selectLine, point.imageIndex + (point.imageIndex < 10 ? 20 : 10), at, 1.0});
            else if (CControlSurfaceStructs::contains(surface->getSelectedPoints(), point.index))
                marks.push_back({selectLine, point.imageIndex + 10, at, 0.5});
        }
        reference->images.insert(reference->images.end(), marks.begin(), marks.end());
    }

    CObject* root = nullptr;
    CView* rootView = nullptr;
    CControlSurface* surface = nullptr;
    CPlainLoopView* reference = nullptr;
};

CBenchSurface* fixture = nullptr;

void drawSectors(CView* view, std::vector<CLinearBitmap>& sectors)
{
    const CRectangleInt whole{0, 0, Sector, Sector};
    for (int sector = 0; sector < int(sectors.size()); ++sector)
        view->drawAll(&sectors[size_t(sector)], sector, whole);
}

std::vector<CLinearBitmap> makeSectors()
{
    std::vector<CLinearBitmap> sectors(size_t(fixture->rootView->getSectorMap()->getSectorCount()));
    for (CLinearBitmap& bitmap : sectors)
        check(bitmap.resize(Sector, Sector), "bitmap");
    return sectors;
}

// Whether the reference draws the surface's pixels, and something: both
// into fresh sectors, beside a blank one.
bool samePixels()
{
    std::vector<CLinearBitmap> drawn = makeSectors();
    std::vector<CLinearBitmap> expected = makeSectors();
    const std::vector<CLinearBitmap> blank = makeSectors();
    drawSectors(fixture->surface, drawn);
    drawSectors(fixture->reference, expected);
    bool anything = false;
    for (size_t i = 0; i < drawn.size(); ++i)
        for (int y = 0; y < Sector; ++y) {
            const size_t row = size_t(Sector) * 4;
            if (std::memcmp(drawn[i].pixelAt(0, y), expected[i].pixelAt(0, y), row) != 0)
                return false;
            anything = anything || std::memcmp(drawn[i].pixelAt(0, y), blank[i].pixelAt(0, y), row) != 0;
        }
    return anything;
}

void surfaceLayoutAndDraw(benchmark::State& state)
{
    std::vector<CLinearBitmap> sectors = makeSectors();
    for (auto _ : state) {
        check(fixture->surface->updateControlSurface(), "surface layout");
        drawSectors(fixture->surface, sectors);
        benchmark::DoNotOptimize(sectors[0].pixelAt(0, 0));
    }
}

void plainLoop(benchmark::State& state)
{
    std::vector<CLinearBitmap> sectors = makeSectors();
    for (auto _ : state) {
        drawSectors(fixture->reference, sectors);
        benchmark::DoNotOptimize(sectors[0].pixelAt(0, 0));
    }
}

} // namespace

int main(int argc, char** argv)
{
    CApplication::Resources = SurfaceBenchResources;
    registerAudioStatics();
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    fixture = new CBenchSurface;
    std::printf("surface: %d draw points, %d segments; the reference draws the same pixels: %s\n",
                fixture->surface->getDrawPointCount(), fixture->surface->getSegmentCount(),
                samePixels() ? "yes" : "NO");
    std::printf("goal: Graph/Surface at most 1.3 x Graph/PlainLoop and under 1 ms per iteration\n");
    benchmark::RegisterBenchmark("Graph/Surface", surfaceLayoutAndDraw)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Graph/PlainLoop", plainLoop)->Unit(benchmark::kMicrosecond);
    const int result = runWithRatios(argc, argv, "Surface", "PlainLoop");
    delete fixture;
    CStaticInitialiser::releaseAll();
    return result;
}
