// Render passes of a 440 × 340 window (4 × 3 sectors) of its own: a
// background, 24 static panels and one animated dynamic view of 40 × 40 in
// the first sector that changes its colour every pass. A pass is the
// window's render (deferred layout, redraw requests, sectors drawn and
// invalidated) and its paint (the sectors blitted into the window's
// framebuffer).
//
// Incremental: the animated view's redraw, as the render timer runs it: the
// sector's snapshot restores the view's area and only the view is drawn,
// one sector blitted. Full: the same tree redrawn whole (every snapshot
// dropped, every view drawn into every sector, all 12 blitted). Goals:
// Incremental at most 0.1 × Full and under 1 ms. Each case also prints
// the bytes blitted per pass.

#include "BenchEditorTree.h"
#include "RatioReporter.h"

#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindow.h"
#include "UI/UIStatics.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using namespace tul;

constexpr int Width = 440;
constexpr int Height = 340;
constexpr int SectorBytes = CSectorMap::SectorSize * CSectorMap::SectorSize * 4;

// Fills its clip with one colour.
class CBenchFill : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CBenchFill>(handlers); }
    void draw() override
    {
        CRectangleInt clip;
        if (!getSectorClip(getOwnClipRegion(), clip))
            return;
        CLinearBitmap* bitmap = getTargetBitmap();
        for (int y = clip.y; y < clip.y + clip.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bitmap->getPixels() + y * bitmap->getStride());
            for (int x = clip.x; x < clip.x + clip.width; ++x)
                row[x] = colour;
        }
    }
    uint32_t colour = 0x40302000;
};

using bench::add;
using bench::initialise;

std::string at(int x, int y) { return "L" + std::to_string(x) + " T" + std::to_string(y); }

struct CEditor {
    CObject* root = nullptr;
    CWindow* window = nullptr;
    CBenchFill* animated = nullptr;
    CGraphicsContext* context = nullptr;

    CEditor()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* ui = add(root, "ui:ui-event-bridge", "ui", {});
        add(ui, "ui:window-shared-data", "window-shared-data", {{"is-show-hints", "false"}});
        add(ui, "core:global-settings", "global-settings", {});
        CObject* main = add(ui, "ui:view", "main",
                            {{"is-root-view", "true"}, {"palette", "Bench"}, {"placement", "full"},
                             {"width", std::to_string(Width)}, {"height", std::to_string(Height)},
                             {"window-alignment", "bottom"}, {"unique-name", "main"}, {"constrain-y", "-1"},
                             {"window-x", "0"}, {"window-y", "0"}, {"window-status-path", ""},
                             {"is-helper-window", "false"}, {"is-popup-window", "false"},
                             {"auto-click-timeout", "0"}});
        CObject* windowObject = add(main, "ui:window-renderer", "window",
                                    {{"is-main-window", "true"}, {"is-plugin-vst", "false"},
                                     {"is-mac-window-fix", "false"}});
        add(windowObject, "core:timer", "render-timer", {});
        add(main, "bench:fill", "back", {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}});
        // 6 × 4 panels of 60 × 70, 12 pixels apart.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 6; ++column)
                add(main, "bench:fill", "p" + std::to_string(row * 6 + column),
                    {{"placement", "overlay"}, {"width", "60"}, {"height", "70"},
                     {"outer-border", at(12 + column * 72, 12 + row * 82)}});
        add(main, "bench:fill", "animated",
            {{"placement", "overlay"}, {"width", "40"}, {"height", "40"}, {"outer-border", at(30, 30)},
             {"is-dynamic", "true"}});
        initialise(ui);
        // The content is ready: the window is created and rendered once.
        if (main->runEvent(CString("content-ready")))
            std::abort();
        window = dynamic_cast<CWindow*>(windowObject);
        animated = dynamic_cast<CBenchFill*>(main->findObjectInternal(CString(".animated")));
        if (!window || !window->isCreated() || !animated)
            std::abort();
        context = CWindowSystem::get().getWindowContext(window->getPlatformWindow());
    }
    ~CEditor() { root->release(); }

    // One pass and its paint; the bytes blitted.
    int64_t pass()
    {
        if (window->render())
            std::abort();
        const int listed = window->getPaintList().getCount();
        const int blitted = listed ? listed : window->getSectorMap()->getSectorCount();
        window->setDrawingContext(context);
        CObject::CAttributeMap params;
        if (window->onPaint(params))
            std::abort();
        window->setDrawingContext(nullptr);
        return int64_t(blitted) * SectorBytes;
    }
};

CEditor* editor = nullptr;

void incremental(benchmark::State& state)
{
    int64_t bytes = 0;
    for (auto _ : state) {
        editor->animated->colour += 0x00010203;
        editor->animated->redrawAll();
        bytes = editor->pass();
    }
    state.counters["bytes_blitted"] = double(bytes);
}

void full(benchmark::State& state)
{
    int64_t bytes = 0;
    CView* main = editor->window->getRootView();
    for (auto _ : state) {
        editor->animated->colour += 0x00010203;
        main->redrawAllChilds();
        editor->window->getSectorMap()->clearSnapshot({0, 0, double(Width), double(Height)});
        bytes = editor->pass();
    }
    state.counters["bytes_blitted"] = double(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    static CObjectHandlersList& tables = *new CObjectHandlersList;
    if (CObject::registerCreator({"bench:fill", &CBenchFill::create, &CView::registerHandlers}, tables))
        std::abort();
    bench::addEmptyBenchPalette();
    editor = new CEditor;
    benchmark::RegisterBenchmark("Pass/Incremental", incremental);
    benchmark::RegisterBenchmark("Pass/Full", full);
    const int result = runWithRatios(argc, argv, "Incremental", "Full");
    delete editor;
    CStaticInitialiser::releaseAll();
    return result;
}
