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
// area). Each sector is then copied into a 440 x 340 frame, as a blit would.
//
// The reference draws the same scene into the same sectors with plain loops
// over the pixels: the same filled rectangles, the same coverage images
// tinted and blended with the same weights (a morph as its two appearances
// at half weight each), and the same poly-line as a 1.48-pixel anti-aliased
// stroke (the coverage of its nearest segment, then one blend). The tree
// draws no text, so there are no glyph blits to match. Goals on the machine
// that runs it: Full at most 2 ms, OneView at most 0.3 ms.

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

// The scene, shared by the tree and the reference -----------------------------

struct CRgb {
    uint8_t red, green, blue;
};

struct CPanelSpec {
    const char* name;
    CRectangleInt rect;
    const char* colour;
    CRgb rgb;
};

constexpr CRgb ImageRgb{240, 200, 40};
constexpr CRgb LineRgb{80, 240, 120};
constexpr CPanelSpec Panels[] = {{"background", {0, 0, Width, Height}, "Panel", {20, 30, 60}},
                                 {"header", {0, 0, Width, 40}, "Header", {40, 50, 90}},
                                 {"left", {0, 40, 60, Height - 40}, "Side", {30, 40, 70}},
                                 {"right", {Width - 60, 40, 60, Height - 40}, "Side", {30, 40, 70}}};

constexpr int ImageCount = 40;
constexpr int ImageCell = 40;
constexpr int ImageSize = 24; // the disc and the ring, centred in their cell
CRectangleInt imageCell(int i) { return {60 + (i % 8) * ImageCell, 50 + (i / 8) * ImageCell, ImageCell, ImageCell}; }
double imageOpacity(int i) { return i % 5 == 0 ? 0.6 : 1.0; }
bool isMorphing(int i) { return i % 7 == 3; }

constexpr CRectangleInt LineRect{20, 260, 400, 60};
constexpr int LinePointCount = 400;
constexpr double LineWidth = 1.48; // the product's line width
CPoint linePoint(int k) { return CPoint{20.0 + k, 290.0 + 25.0 * std::sin(k / 15.0)}; }

// The coverage of a 24-pixel disc whose hole has the radius inner (none
// below 0), one byte per pixel.
std::vector<uint8_t> ringCoverage(double inner)
{
    std::vector<uint8_t> coverage(size_t(ImageSize) * ImageSize);
    for (int y = 0; y < ImageSize; ++y)
        for (int x = 0; x < ImageSize; ++x) {
            const double d = std::hypot(x + 0.5 - 12, y + 0.5 - 12);
            coverage[size_t(y * ImageSize + x)] =
                uint8_t(std::min(std::clamp(12 - d, 0.0, 1.0), std::clamp(d - inner, 0.0, 1.0)) * 255);
        }
    return coverage;
}
constexpr double DiscHole = -1.0;
constexpr double RingHole = 7.0;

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
    auto fromRgb = [](CRgb rgb) { return solid(rgb.red, rgb.green, rgb.blue); };
    const std::pair<const char*, CColor> colours[] = {
        {"Default", solid(7, 7, 7)},   {"Disabled", solid(90, 90, 90)}, {"DisabledText", solid(60, 60, 60)},
        {"Header", fromRgb(Panels[1].rgb)}, {"Image", fromRgb(ImageRgb)},  {"Line", fromRgb(LineRgb)},
        {"Panel", fromRgb(Panels[0].rgb)},  {"Side", fromRgb(Panels[2].rgb)}};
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
        const std::vector<uint8_t> coverage = ringCoverage(inner);
        std::vector<unsigned char> pixels(coverage.size() * 4, 0);
        for (size_t i = 0; i < coverage.size(); ++i)
            pixels[i * 4 + 3] = coverage[i];
        return pixels;
    };
    CMemoryWriteBuffer out;
    bool ok = out.writeInt32(1) == 0 && out.writeInt32(2) == 0;
    ok = ok && out.writeString(CString("A")) == 0 && out.writeInt32(0) == 0 && out.writeInt32(0) == 0;
    ok = ok && out.writeString(CString("B")) == 0 && out.writeInt32(1) == 0 && out.writeInt32(1) == 0;
    ok = ok && out.writeInt32(2) == 0;
    for (int number = 0; number < 2; ++number) {
        const std::vector<unsigned char> pixels = picture(number == 0 ? DiscHole : RingHole);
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
    brush->compile(&scaler, LineWidth, 4, 4);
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
        for (const CPanelSpec& panel : Panels)
            add("bench:panel", panel.name, panel.rect.x, panel.rect.y, panel.rect.width, panel.rect.height,
                {{"color", panel.colour}});
        for (int i = 0; i < ImageCount; ++i) {
            std::initializer_list<std::pair<const char*, std::string>> extra = {
                {"image-set", "shared::is.bench"}, {"color", "Image"}, {"image-set-range", "A"}};
            const CRectangleInt cell = imageCell(i);
            CView* image = add("bench:image", ("image-" + std::to_string(i)).c_str(), cell.x, cell.y, cell.width,
                               cell.height, extra);
            if (imageOpacity(i) < 1.0)
                image->setOpacity(imageOpacity(i));
            if (isMorphing(i))
                static_cast<CBenchImage*>(image)->startMorph();
            images.push_back(image);
        }
        auto* line = static_cast<CBenchLine*>(add("bench:line", "line", LineRect.x, LineRect.y, LineRect.width,
                                                  LineRect.height, {{"color", "Line"}, {"brush-set", "shared::bs.bench"}}));
        line->points.realloc(LinePointCount);
        for (int k = 0; k < LinePointCount; ++k)
            line->points[k] = linePoint(k);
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

// The reference: plain loops --------------------------------------------------

// The scene drawn by plain loops into one sector's pixels (4 bytes a pixel,
// bytes 1 to 3 red, green, blue, as the bitmaps hold them), only inside area
// (in the sector's coordinates).
class CPlainScene {
public:
    CPlainScene() : disc(ringCoverage(DiscHole)), ring(ringCoverage(RingHole)), coverage(size_t(Sector) * Sector) {}

    void draw(uint8_t* pixels, int sector, const CRectangleInt& area)
    {
        const int left = (sector % 4) * Sector;
        const int top = (sector / 4) * Sector;
        // The area in window coordinates.
        const CRectangleInt window{left + area.x, top + area.y, area.width, area.height};
        for (const CPanelSpec& panel : Panels)
            fill(pixels, left, top, intersect(panel.rect, window), panel.rgb);
        for (int i = 0; i < ImageCount; ++i) {
            const CRectangleInt cell = imageCell(i);
            const CRectangleInt clip = intersect(cell, window);
            const int x = cell.x + (cell.width - ImageSize) / 2;
            const int y = cell.y + (cell.height - ImageSize) / 2;
            if (isMorphing(i)) {
                blendMask(pixels, left, top, clip, disc, x, y, 0.5 * imageOpacity(i));
                blendMask(pixels, left, top, clip, ring, x, y, 0.5 * imageOpacity(i));
            } else {
                blendMask(pixels, left, top, clip, disc, x, y, imageOpacity(i));
            }
        }
        stroke(pixels, left, top, intersect(LineRect, window));
    }

private:
    static CRectangleInt intersect(const CRectangleInt& a, const CRectangleInt& b)
    {
        const int x0 = std::max(a.x, b.x);
        const int y0 = std::max(a.y, b.y);
        const int x1 = std::min(a.x + a.width, b.x + b.width);
        const int y1 = std::min(a.y + a.height, b.y + b.height);
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    static uint8_t* at(uint8_t* pixels, int left, int top, int x, int y)
    {
        return pixels + (size_t(y - top) * Sector + size_t(x - left)) * 4;
    }

    static void blend(uint8_t* p, CRgb rgb, int weight)
    {
        p[1] = uint8_t(((rgb.red - p[1]) * weight + p[1] * 256) >> 8);
        p[2] = uint8_t(((rgb.green - p[2]) * weight + p[2] * 256) >> 8);
        p[3] = uint8_t(((rgb.blue - p[3]) * weight + p[3] * 256) >> 8);
    }

    static void fill(uint8_t* pixels, int left, int top, const CRectangleInt& clip, CRgb rgb)
    {
        for (int y = clip.y; y < clip.y + clip.height; ++y)
            for (int x = clip.x; x < clip.x + clip.width; ++x) {
                uint8_t* p = at(pixels, left, top, x, y);
                p[1] = rgb.red;
                p[2] = rgb.green;
                p[3] = rgb.blue;
            }
    }

    // The 24 x 24 coverage image at (x, y), tinted with the image colour and
    // weighted by opacity.
    static void blendMask(uint8_t* pixels, int left, int top, const CRectangleInt& clip,
                          const std::vector<uint8_t>& mask, int x, int y, double opacity)
    {
        const int weight = int(opacity * 256);
        const CRectangleInt drawn = intersect({x, y, ImageSize, ImageSize}, clip);
        for (int py = drawn.y; py < drawn.y + drawn.height; ++py)
            for (int px = drawn.x; px < drawn.x + drawn.width; ++px)
                if (const int cover = mask[size_t((py - y) * ImageSize + (px - x))])
                    blend(at(pixels, left, top, px, py), ImageRgb, (cover * weight) >> 8);
    }

    // The poly-line: each pixel's coverage is that of its nearest segment (a
    // stroke of LineWidth with a one-pixel soft edge); then one blend.
    void stroke(uint8_t* pixels, int left, int top, const CRectangleInt& clip)
    {
        if (clip.width <= 0 || clip.height <= 0)
            return;
        const double half = 0.5 * LineWidth;
        for (int k = 0; k + 1 < LinePointCount; ++k) {
            const CPoint a = linePoint(k);
            const CPoint b = linePoint(k + 1);
            const CRectangleInt box = intersect(
                {int(std::floor(std::min(a.x, b.x) - half - 1)), int(std::floor(std::min(a.y, b.y) - half - 1)),
                 int(std::ceil(std::fabs(b.x - a.x) + LineWidth + 2)), int(std::ceil(std::fabs(b.y - a.y) + LineWidth + 2))},
                clip);
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double length2 = dx * dx + dy * dy;
            for (int y = box.y; y < box.y + box.height; ++y)
                for (int x = box.x; x < box.x + box.width; ++x) {
                    const double cx = x + 0.5 - a.x;
                    const double cy = y + 0.5 - a.y;
                    const double t = length2 > 0 ? std::clamp((cx * dx + cy * dy) / length2, 0.0, 1.0) : 0.0;
                    const double distance = std::hypot(cx - t * dx, cy - t * dy);
                    const double cover = std::clamp(half + 0.5 - distance, 0.0, 1.0);
                    uint8_t& held = coverage[size_t(y - top) * Sector + size_t(x - left)];
                    held = std::max(held, uint8_t(cover * 255));
                }
        }
        for (int y = clip.y; y < clip.y + clip.height; ++y)
            for (int x = clip.x; x < clip.x + clip.width; ++x) {
                uint8_t& held = coverage[size_t(y - top) * Sector + size_t(x - left)];
                if (held) {
                    blend(at(pixels, left, top, x, y), LineRgb, held);
                    held = 0;
                }
            }
    }

    std::vector<uint8_t> disc;
    std::vector<uint8_t> ring;
    std::vector<uint8_t> coverage; // the stroke's, one byte a pixel of the sector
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
    CPlainScene scene;
    for (auto _ : state) {
        for (int sector = 0; sector < sectorCount; ++sector) {
            scene.draw(sectors[size_t(sector)].getPixels(), sector, whole);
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
    CPlainScene scene;
    for (auto _ : state) {
        scene.draw(bitmap.getPixels(), 0, OneViewArea);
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
