// A pointer move over an editor window: the view under the pointer and the
// nearest view with a hint (the window shared data's getViewAt, twice), then
// the hover and hint changes they lead to (setHoverView, setHintView, with
// their events and the status view's "title"). The tree is 42 stacks of 12
// nested views (504 views, 12 deep) over a 1024 × 768 own window. The
// reference scans the same rectangles top-down by hand for both answers:
// every view in document order, the last whose clip rectangle holds the
// point, then up its parents to the first with a hint. Goal: under 50 µs a
// move.

#include "BenchEditorTree.h"
#include "RatioReporter.h"

#include "Core/CGlobalSettings.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "Platform/Events/CEventQueue.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/UIStatics.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tul;

constexpr int StackColumns = 7;
constexpr int StackRows = 6;
constexpr int StackDepth = 12;
constexpr int WindowWidth = 1024;
constexpr int WindowHeight = 768;
constexpr int MoveCount = 256;

using bench::add;
using bench::initialise;

// A view's rectangle for the hand-written scan.
struct CScanEntry {
    CRectangle clip;
    int parent;
    bool hasHint;
};

struct CEditor {
    CObject* root = nullptr;
    CWindowSharedData* shared = nullptr;
    CView* rootView = nullptr;
    std::vector<CView*> views; // document order
    std::vector<std::pair<double, double>> moves;
    std::vector<CScanEntry> entries;

    CEditor()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* ui = add(root, "ui:ui-event-bridge", "ui", {});
        add(ui, "ui:window-shared-data", "window-shared-data", {{"is-show-hints", "true"}});
        add(ui, "core:global-settings", "global-settings", {});
        CObject* main = add(ui, "ui:view", "main",
                            {{"is-root-view", "true"}, {"palette", "Bench"}, {"placement", "full"},
                             {"width", std::to_string(WindowWidth)}, {"height", std::to_string(WindowHeight)},
                             {"window-alignment", "bottom"}, {"unique-name", "main"}, {"constrain-y", "-1"},
                             {"window-x", "0"}, {"window-y", "0"}, {"window-status-path", "status"},
                             {"is-helper-window", "false"}, {"is-popup-window", "false"},
                             {"auto-click-timeout", "0"}});
        CObject* window = add(main, "ui:window-renderer", "window",
                              {{"is-main-window", "true"}, {"is-plugin-vst", "false"}, {"is-mac-window-fix", "false"}});
        add(window, "core:timer", "render-timer", {});
        add(main, "ui:view", "status", {{"placement", "overlay"}, {"width", "200"}, {"height", "12"}});
        for (int row = 0; row < StackRows; ++row)
            for (int column = 0; column < StackColumns; ++column) {
                // A stack of 140 × 120 at (column × 146, row × 126); each
                // level 4 pixels inside the one above.
                CObject* parent = add(main, "ui:view", "s" + std::to_string(row * StackColumns + column),
                                      {{"placement", "overlay"},
                                       {"outer-border", "L" + std::to_string(column * 146) + " T" +
                                                            std::to_string(20 + row * 126)},
                                       {"width", "140"},
                                       {"height", "120"},
                                       {"hint", "Stack"}});
                for (int level = 1; level < StackDepth; ++level)
                    parent = add(parent, "ui:view", "v",
                                 {{"placement", "overlay"},
                                  {"outer-border", "L4 T4"},
                                  {"width", std::to_string(140 - 8 * level)},
                                  {"height", std::to_string(120 - 8 * level)},
                                  {"hint", level % 4 == 0 ? "Level" : ""}});
            }
        initialise(ui);
        shared = dynamic_cast<CWindowSharedData*>(ui->findObjectInternal(CString(".window-shared-data")));
        rootView = dynamic_cast<CView*>(main);
        collect(main);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> x(0, WindowWidth - 1), y(0, WindowHeight - 1);
        for (int i = 0; i < MoveCount; ++i)
            moves.emplace_back(x(random), y(random));
        for (const CView* view : views) {
            int parent = -1;
            for (size_t i = 0; i < entries.size(); ++i)
                if (views[i] == view->getParentCView())
                    parent = int(i);
            entries.push_back({view->getArea()->getClipArea(), parent, !view->getHint().isEmpty()});
        }
        auto* created = dynamic_cast<CWindow*>(window);
        if (!shared || !created || !created->isCreated() || views.size() < 500)
            std::abort();
    }
    ~CEditor() { root->release(); }

    // The view under the point and the nearest with a hint, by the scan.
    void scan(double x, double y, int& found, int& hinted) const
    {
        found = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const CRectangle& r = entries[i].clip;
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
                found = int(i);
        }
        hinted = found;
        while (hinted >= 0 && !entries[size_t(hinted)].hasHint)
            hinted = entries[size_t(hinted)].parent;
    }

    // Both ways give the same views at every point of the run.
    bool agree() const
    {
        for (const auto& [x, y] : moves) {
            int found = 0, hinted = 0;
            scan(x, y, found, hinted);
            if (shared->getViewAt(x, y, false) != (found < 0 ? nullptr : views[size_t(found)]) ||
                shared->getViewAt(x, y, true) != (hinted < 0 ? nullptr : views[size_t(hinted)]))
                return false;
        }
        return true;
    }

    void collect(CObject* object)
    {
        if (auto* view = dynamic_cast<CView*>(object)) {
            views.push_back(view);
            for (int i = 0; i < object->getChildCount(); ++i)
                collect(object->getChild(i));
        }
    }
};

CEditor* editor = nullptr;

void subject(benchmark::State& state)
{
    size_t move = 0;
    for (auto _ : state) {
        const auto [x, y] = editor->moves[move++ % editor->moves.size()];
        CView* hovered = editor->shared->getViewAt(x, y, false);
        if (editor->shared->setHoverView(hovered))
            std::abort();
        CView* hinted = editor->shared->getViewAt(x, y, true);
        if (editor->shared->setHintView(hinted))
            std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same answers by a scan of every rectangle.
void reference(benchmark::State& state)
{
    size_t move = 0;
    for (auto _ : state) {
        const auto [x, y] = editor->moves[move++ % editor->moves.size()];
        int found = 0, hinted = 0;
        editor->scan(x, y, found, hinted);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(hinted);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    bench::addEmptyBenchPalette();
    editor = new CEditor;
    if (!editor->agree()) {
        std::fprintf(stderr, "the window and the scan disagree\n");
        return 1;
    }
    benchmark::RegisterBenchmark("HoverAndHint/Window", subject);
    benchmark::RegisterBenchmark("HoverAndHint/Scan", reference);
    const int result = runWithRatios(argc, argv, "Window", "Scan");
    delete editor;
    CStaticInitialiser::releaseAll();
    return result;
}
