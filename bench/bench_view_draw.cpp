// Views drawn into sectors as the window's render pass composes them: for
// each sector, each listed view from the lowest z order up, with drawAll.
//
// The tree is editor-like, 440 x 340 pixels (4 x 3 = 12 sectors): a
// background panel, a header and two side panels, a grid of 40 image views
// of 40 x 40 (every fifth at opacity 0.6, every seventh in the middle of a
// morph between two appearances) and a one-column poly-line of 400 points.
//
// Full: the 12 sectors drawn whole. OneView: the 40 x 40 area of one image
// view redrawn in its sector (every view listed there draws into that
// area). The reference fills the same sectors (or the same area) with one
// colour and copies them into a 440 x 340 frame, as a blit would. Goals on
// the machine that runs it: Full at most 2 ms, OneView at most 0.3 ms.

#include "RatioReporter.h"

#include "Core/CMemoryWriteBuffer.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectHandlers.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CImageScaler.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CViewColors.h"
#include "UI/UIStatics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

using namespace tul;

namespace {

constexpr int Width = 440;
constexpr int Height = 340;
constexpr int Sector = 128;

// Views of the benchmark ------------------------------------------------------

// Fills its own region with its colour 0.
class CBenchPanel : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CBenchPanel>(handlers); }
    void draw() override { drawFilledRect(getOwnClipRegion(), getColors()->getColor(0), 255); }
};

// Draws image 0 (its range's first) centred in its own region.
class CBenchImage : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CBenchImage>(handlers); }
    void draw() override
    {
        CPointInt position;
        getAlignedImageCoords(0, true, 0, 0, getOwnClipRegion(), position);
        drawImage(0, true, position, getOwnClipRegion(), 1.0, false, false);
    }
    // Half way between the ranges "A" and "B".
    void startMorph()
    {
        morph.from.stateNames = CString("a");
        morph.from.imageSetRange = CString("A");
        morph.to.stateNames = CString("b");
        morph.to.imageSetRange = CString("B");
        morph.progress = 0.5;
        morphRunning = true;
    }
};

// A sine wave, one point per pixel column.
class CBenchLine : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CBenchLine>(handlers); }
    void draw() override { drawPolyLine(points, 1.0, getColors()->getColor(0), 255, true); }
    CBuffer<CPoint, 32, int, CBufferDefaultAllocator> points;
};

// Resources -------------------------------------------------------------------

std::list<std::vector<unsigned char>>& blocks()
{
    static std::list<std::vector<unsigned char>> kept;
    return kept;
}

// Files the stream's bytes as an embedded resource of that name.
void embed(const char* name, CMemoryWriteBuffer& out)
{
    CBuffer<unsigned char> content;
    out.assignToBuffer(content, false);
    std::vector<unsigned char>& block = blocks().emplace_back(4 + content.getSize());
    const uint32_t size = uint32_t(content.getSize());
    std::memcpy(block.data(), &size, 4);
    std::memcpy(block.data() + 4, content.getData(), content.getSize());
    CResourceReader::registerResource(CString(name), block.data());
}

CColor solid(uint8_t red, uint8_t green, uint8_t blue)
{
    CColor colour;
    colour.opacity = 1.0;
    std::memset(colour.red, red, 256);
    std::memset(colour.green, green, 256);
    std::memset(colour.blue, blue, 256);
    return colour;
}

void embedPalette()
{
    const std::pair<const char*, CColor> colours[] = {
        {"Default", solid(7, 7, 7)},    {"Disabled", solid(90, 90, 90)},   {"DisabledText", solid(60, 60, 60)},
        {"Header", solid(40, 50, 90)},  {"Image", solid(240, 200, 40)},    {"Line", solid(80, 240, 120)},
        {"Panel", solid(20, 30, 60)},   {"Side", solid(30, 40, 70)}};
    CMemoryWriteBuffer out;
    bool ok = out.writeInt32(1) == 0 && out.writeInt32(int(std::size(colours))) == 0;
    for (const auto& [name, colour] : colours)
        ok = ok && out.writeString(CString(name)) == 0 && colour.writeToStream(out) == 0;
    ok = ok && out.writeInt32(0) == 0;
    if (!ok)
        std::fprintf(stderr, "palette not written\n");
    embed("Bench.pal", out);
}

// A 24-pixel disc (range "A") and a 24-pixel ring (range "B"), coverage.
void embedImageSet()
{
    auto picture = [](double inner) {
        std::vector<unsigned char> pixels(24 * 24 * 4, 0);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const double d = std::hypot(x + 0.5 - 12, y + 0.5 - 12);
                const double cover = std::min(std::clamp(12 - d, 0.0, 1.0), std::clamp(d - inner, 0.0, 1.0));
                pixels[(y * 24 + x) * 4 + 3] = uint8_t(cover * 255);
            }
        return pixels;
    };
    CMemoryWriteBuffer out;
    bool ok = out.writeInt32(1) == 0 && out.writeInt32(2) == 0;
    ok = ok && out.writeString(CString("A")) == 0 && out.writeInt32(0) == 0 && out.writeInt32(0) == 0;
    ok = ok && out.writeString(CString("B")) == 0 && out.writeInt32(1) == 0 && out.writeInt32(1) == 0;
    ok = ok && out.writeInt32(2) == 0;
    for (int number = 0; number < 2; ++number) {
        const std::vector<unsigned char> pixels = picture(number == 0 ? -1.0 : 7.0);
        CImageLayer layer;
        layer.compile(1.0, 0, pixels.data(), 24, 24, 32, 0, 0, 0, 0, 24.0, 1, true);
        ok = ok && out.writeInt32(number) == 0 && out.writeInt32(1) == 0 && layer.writeToStream(&out) == 0;
    }
    if (!ok)
        std::fprintf(stderr, "image set not written\n");
    embed("Bench.is", out);
}

// The product's line width 1.48, compiled as the brush resources are.
void embedBrushSet()
{
    CImageScaler scaler;
    CBrushSet set;
    auto* brush = new CBrush;
    brush->compile(&scaler, 1.48, 4, 4);
    set.addBrush(brush);
    CMemoryWriteBuffer out;
    if (set.storeSetToStream(&out) != 0)
        std::fprintf(stderr, "brush set not written\n");
    embed("Bench.bs", out);
}

// The tree --------------------------------------------------------------------

CObject::CAttributeMap attributes(std::initializer_list<std::pair<const char*, std::string>> values)
{
    CObject::CAttributeMap map;
    for (const auto& [key, value] : values)
        map.insertNode(CString(key))->value.setString(CString(value.c_str()));
    return map;
}

std::string at(int x, int y) { return "L" + std::to_string(x) + " T" + std::to_string(y); }

struct CBenchTree {
    CBenchTree()
    {
        // Kept to the end of the process, past the allocator that holds the
        // tables' entries.
        static CObjectHandlersList& tables = *new CObjectHandlersList;
        for (const CObjectClassEntry& entry :
             {CObjectClassEntry{"bench:panel", &CBenchPanel::create, &CView::registerHandlers},
              CObjectClassEntry{"bench:image", &CBenchImage::create, &CView::registerHandlers},
              CObjectClassEntry{"bench:line", &CBenchLine::create, &CView::registerHandlers}})
            if (!CObject::Creators->findNode(CString(entry.tag)))
                check(CObject::registerCreator(entry, tables));
        embedPalette();
        embedImageSet();
        embedBrushSet();
        if (!CObject::SharedObject) {
            std::fprintf(stderr, "no shared tree\n");
            std::abort();
        }
        CObject* folder = nullptr;
        CObject* made = nullptr;
        check(CObject::SharedObject->createChild(folder, CString("core:object"), CString("pal"), false, nullptr,
                                                 nullptr));
        CObject::CAttributeMap file = attributes({{"file", "Bench.pal"}});
        check(folder->createChild(made, CString("palette"), CString("Bench"), false, &file, nullptr));
        check(CObject::SharedObject->createChild(folder, CString("core:object"), CString("is"), false, nullptr,
                                                 nullptr));
        file = attributes({{"file", "Bench.is"}});
        check(folder->createChild(made, CString("imageset"), CString("bench"), false, &file, nullptr));
        check(CObject::SharedObject->createChild(folder, CString("core:object"), CString("bs"), false, nullptr,
                                                 nullptr));
        file = attributes({{"file", "Bench.bs"}});
        check(folder->createChild(made, CString("brushset"), CString("bench"), false, &file, nullptr));

        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* ui = nullptr;
        check(root->createChild(ui, CString("core:object"), CString("ui"), false, nullptr, nullptr));
        check(ui->createChild(made, CString("ui:window-shared-data"), CString("window-shared-data"), false, nullptr,
                              nullptr));
        CObject::CAttributeMap rootAttrs = attributes({{"is-root-view", "true"},
                                                       {"palette", "Bench"},
                                                       {"width", std::to_string(Width)},
                                                       {"height", std::to_string(Height)}});
        check(ui->createChild(view, CString("ui:view"), CString("editor"), false, &rootAttrs, nullptr));
        add("bench:panel", "background", 0, 0, Width, Height, {{"color", "Panel"}});
        add("bench:panel", "header", 0, 0, Width, 40, {{"color", "Header"}});
        add("bench:panel", "left", 0, 40, 60, Height - 40, {{"color", "Side"}});
        add("bench:panel", "right", Width - 60, 40, 60, Height - 40, {{"color", "Side"}});
        for (int i = 0; i < 40; ++i) {
            std::initializer_list<std::pair<const char*, std::string>> extra = {
                {"image-set", "shared::is.bench"}, {"color", "Image"}, {"image-set-range", "A"}};
            CView* image = add("bench:image", ("image-" + std::to_string(i)).c_str(), 60 + (i % 8) * 40,
                               50 + (i / 8) * 40, 40, 40, extra);
            if (i % 5 == 0)
                image->setOpacity(0.6);
            if (i % 7 == 3)
                static_cast<CBenchImage*>(image)->startMorph();
            images.push_back(image);
        }
        auto* line = static_cast<CBenchLine*>(
            add("bench:line", "line", 20, 260, 400, 60, {{"color", "Line"}, {"brush-set", "shared::bs.bench"}}));
        line->points.realloc(400);
        for (int k = 0; k < 400; ++k)
            line->points[k] = CPoint{20.0 + k, 290.0 + 25.0 * std::sin(k / 15.0)};
        check(view->getArea()->updateDelayedOperations());
        check(view->getSectorMap()->resize(view, Width, Height));
    }
    ~CBenchTree() { root->release(); }

    CView* add(const char* tag, const char* name, int x, int y, int width, int height,
               std::initializer_list<std::pair<const char*, std::string>> extra)
    {
        CObject::CAttributeMap attrs = attributes({{"placement", "overlay"},
                                                   {"outer-border", at(x, y)},
                                                   {"width", std::to_string(width)},
                                                   {"height", std::to_string(height)}});
        for (const auto& [key, value] : extra)
            attrs.insertNode(CString(key))->value.setString(CString(value.c_str()));
        CView* made = nullptr;
        check(view->createChild(made, CString(tag), CString(name), false, &attrs, nullptr));
        return made;
    }
    static void check(unsigned long error)
    {
        if (error) {
            std::fprintf(stderr, "bench tree: set-up failed\n");
            std::abort();
        }
    }

    CObject* root = nullptr;
    CView* view = nullptr;
    std::vector<CView*> images;
};

// Draws one sector's views over the area, lowest z order first.
void renderSector(CSectorMap* map, int sector, CLinearBitmap& bitmap, const CRectangleInt& area)
{
    const auto& zLists = map->getSector(sector)->zLists;
    for (const auto* node = zLists.firstNode(); node; node = zLists.nextNode(node))
        for (int i = 0; i < node->value.getCount(); ++i)
            if (auto* view = dynamic_cast<CView*>(node->value[i].view); view && view->getIsCumulativelyVisible())
                view->drawAll(&bitmap, sector, area);
}

// The frame the sectors are copied into.
struct CFrame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(Width) * Height * 4);
    void blit(const CLinearBitmap& bitmap, int column, int row, const CRectangleInt& area)
    {
        for (int y = area.y; y < area.y + area.height && row * Sector + y < Height; ++y) {
            const int width = std::min(area.width, Width - column * Sector - area.x);
            if (width > 0)
                std::memcpy(&pixels[(size_t(row * Sector + y) * Width + column * Sector + area.x) * 4],
                            bitmap.pixelAt(area.x, y), size_t(width) * 4);
        }
    }
};

CBenchTree* tree = nullptr;

void full(benchmark::State& state)
{
    CSectorMap* map = tree->view->getSectorMap();
    std::vector<CLinearBitmap> sectors(size_t(map->getSectorCount()));
    for (CLinearBitmap& bitmap : sectors)
        CBenchTree::check(bitmap.resize(Sector, Sector));
    CFrame frame;
    const CRectangleInt whole{0, 0, Sector, Sector};
    for (auto _ : state) {
        for (int sector = 0; sector < map->getSectorCount(); ++sector) {
            renderSector(map, sector, sectors[size_t(sector)], whole);
            frame.blit(sectors[size_t(sector)], sector % map->getColumns(), sector / map->getColumns(), whole);
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

void fullReference(benchmark::State& state)
{
    const int sectorCount = 12;
    std::vector<CLinearBitmap> sectors(sectorCount);
    for (CLinearBitmap& bitmap : sectors)
        CBenchTree::check(bitmap.resize(Sector, Sector));
    CFrame frame;
    const CRectangleInt whole{0, 0, Sector, Sector};
    const CColor panel = solid(20, 30, 60);
    for (auto _ : state) {
        for (int sector = 0; sector < sectorCount; ++sector) {
            sectors[size_t(sector)].drawFilledRect(whole, &panel, 255, 1.0);
            frame.blit(sectors[size_t(sector)], sector % 4, sector / 4, whole);
        }
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

// image-0 (at opacity 0.6) lies at (60, 50): inside sector 0.
constexpr CRectangleInt OneViewArea{60, 50, 40, 40};

void oneView(benchmark::State& state)
{
    CSectorMap* map = tree->view->getSectorMap();
    CLinearBitmap bitmap;
    CBenchTree::check(bitmap.resize(Sector, Sector));
    CFrame frame;
    for (auto _ : state) {
        renderSector(map, 0, bitmap, OneViewArea);
        frame.blit(bitmap, 0, 0, OneViewArea);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

void oneViewReference(benchmark::State& state)
{
    CLinearBitmap bitmap;
    CBenchTree::check(bitmap.resize(Sector, Sector));
    CFrame frame;
    const CColor panel = solid(20, 30, 60);
    for (auto _ : state) {
        bitmap.drawFilledRect(OneViewArea, &panel, 255, 1.0);
        frame.blit(bitmap, 0, 0, OneViewArea);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    tree = new CBenchTree;
    std::printf("goals: Full/Views at most 2 ms, OneView/Views at most 0.3 ms per iteration\n");
    benchmark::RegisterBenchmark("Full/Views", full)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Full/Reference", fullReference)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("OneView/Views", oneView)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("OneView/Reference", oneViewReference)->Unit(benchmark::kMicrosecond);
    const int result = runWithRatios(argc, argv, "Views", "Reference");
    delete tree;
    CStaticInitialiser::releaseAll();
    return result;
}
