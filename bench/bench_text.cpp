// The text view's two costs that grow with a list: drawing one sector and
// wrapping every paragraph again.
//
// The list: a read-only text view 200 pixels wide in the product's base font
// (lines of 17 pixels), 200 paragraphs of preset-like names, every fourth
// long enough to wrap onto a second line, left-aligned and wrapped.
//
// Sector: one 128 x 128 sector in the middle of the list drawn by the view,
// which visits only the lines that cross the sector through its line index;
// the reference draws every line of the list. Goal: at most 0.1.
//
// Wrap: the wrapper's full re-wrap of the 200 paragraphs and their layout
// pass; the reference is a plain greedy wrap of the same paragraphs over
// glyphs and advances looked up beforehand, breaking at the last space, that
// keeps each line's characters with their glyph, place and position. Goal:
// at most 3 x.

#include "BenchEditorTree.h"
#include "RatioReporter.h"

#include "Core/CApplication.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Text/CTextView.h"
#include "UI/UIStatics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tul {
// Generated from bench/CMakeLists.txt: the product's graphics.
extern const CResourceReader::CResourceEntry TextBenchResources[];
} // namespace tul

using namespace tul;
using bench::check;
using bench::child;

namespace {

constexpr int Width = 200;
constexpr int ParagraphCount = 200;
constexpr int Sector = 128;
// A sector of the second column's middle rows: the list is 2 sectors wide.
constexpr int MiddleSectorRow = 10;

std::string paragraphText(int index)
{
    std::string text = "Preset " + std::to_string(index + 1) + " of the bank";
    if (index % 4 == 0)
        text += " with a longer name that wraps onto a second line";
    return text;
}

// The product's base font and palette, then a root view with the list.
struct CBenchList {
    CBenchList()
    {
        bench::addProductFontAndPalette();

        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* ui = child(root, "core:object", "ui", {});
        child(ui, "ui:window-shared-data", "window-shared-data", {});
        child(ui, "core:global-settings", "global-settings", {});
        const std::string height = std::to_string(17 * ParagraphCount * 5 / 4);
        rootView = dynamic_cast<CView*>(child(ui, "ui:view", "editor",
                                              {{"is-root-view", "true"},
                                               {"palette", "Default"},
                                               {"width", std::to_string(Width)},
                                               {"height", height}}));
        list = dynamic_cast<CTextView*>(child(rootView, "ui:textview", "list",
                                              {{"placement", "overlay"},
                                               {"width", std::to_string(Width)},
                                               {"height", height},
                                               {"font-name", "shared::font.base"},
                                               {"text-color", "/ListText"},
                                               {"text-alignment", "left"},
                                               {"is-text-wrapped", "true"},
                                               {"is-read-only", "true"}}));
        CTextEditor* editor = list->getEditor();
        editor->clearParagraphs();
        for (int i = 0; i < ParagraphCount; ++i)
            editor->addParagraph(CString(paragraphText(i).c_str()));
        check(list->updateCompactSize(), "compact size");
        check(rootView->getArea()->updateDelayedOperations(), "layout");
        check(rootView->getSectorMap()->resize(rootView, Width, int(std::stoi(height))), "sector map");
    }
    ~CBenchList() { root->release(); }

    CObject* root = nullptr;
    CView* rootView = nullptr;
    CTextView* list = nullptr;
};

CBenchList* benchList = nullptr;

// Sector ------------------------------------------------------------------------

void sectorView(benchmark::State& state)
{
    CLinearBitmap bitmap;
    check(bitmap.resize(Sector, Sector), "bitmap");
    const int sector = MiddleSectorRow * benchList->rootView->getSectorMap()->getColumns();
    for (auto _ : state) {
        benchList->list->drawAll(&bitmap, sector, CRectangleInt{0, 0, Sector, Sector});
        benchmark::DoNotOptimize(bitmap.pixelAt(0, 0));
    }
}

// Every line of the list drawn for real: each line at its own x and, so
// that all of it lands in the bitmap, at its y folded into the sector.
void sectorAllLines(benchmark::State& state)
{
    CLinearBitmap bitmap;
    check(bitmap.resize(Sector, Sector), "bitmap");
    CColor colour;
    colour.opacity = 1.0;
    std::memset(colour.red, 205, 256);
    std::memset(colour.green, 213, 256);
    std::memset(colour.blue, 222, 256);
    const CRectangleInt clip{0, 0, Sector, Sector};
    CTextEditor* editor = benchList->list->getEditor();
    for (auto _ : state) {
        for (int index = 0; index < editor->getParagraphCount(); ++index) {
            const CTextWrapper::CParagraph* paragraph = editor->getParagraph(index);
            for (int l = 0; l < paragraph->getLineCount(); ++l) {
                const CTextWrapper::CLine* line = paragraph->getLine(l);
                const int top = int(line->y) % (Sector - int(line->height));
                double x = line->x;
                for (int c = 0; c < line->getCharacterCount(); ++c) {
                    const CTextWrapper::CLine::CCharacter& character = line->getCharacter(c);
                    if (character.image)
                        for (int k = 0; k < character.image->getLayerCount(); ++k)
                            bitmap.drawImageLayer(character.image->getLayer(k), int(x),
                                                  int(top + line->shift + character.y), clip, &colour, 1.0);
                    x += character.width;
                }
            }
        }
        benchmark::DoNotOptimize(bitmap.pixelAt(0, 0));
    }
}

// Wrap --------------------------------------------------------------------------

void wrapWrapper(benchmark::State& state)
{
    CTextEditor* editor = benchList->list->getEditor();
    for (auto _ : state) {
        editor->requireFullUpdate();
        editor->update();
        benchmark::DoNotOptimize(editor->getTextHeight());
    }
}

// The output of the greedy wrap: the characters of every line with their
// glyph and place, and the lines as ranges of them.
struct CGreedyCharacter {
    const CImage* image = nullptr;
    double x = 0.0;
    int position = 0;
};
struct CGreedyLine {
    int first = 0;
    int count = 0;
    double width = 0.0;
    double y = 0.0;
};

void wrapGreedy(benchmark::State& state)
{
    const auto* family = dynamic_cast<const CFontObject*>(CObject::SharedObject->findObjectInternal(CString("font.base")));
    const CFont* face = family->getFace(CFontObject::RegularSlot);
    std::vector<std::string> texts;
    std::vector<std::vector<double>> advances;
    std::vector<std::vector<const CImage*>> glyphs;
    for (int i = 0; i < ParagraphCount; ++i) {
        texts.push_back(paragraphText(i));
        advances.emplace_back();
        glyphs.emplace_back();
        for (const unsigned char c : texts.back()) {
            glyphs.back().push_back(face->getImage(c));
            advances.back().push_back(face->getImage(c)->getLayer(0)->getAdvance());
        }
    }
    const double available = Width;
    const double lineHeight = 17.0;
    std::vector<CGreedyCharacter> characters;
    std::vector<CGreedyLine> lines;
    for (auto _ : state) {
        characters.clear();
        lines.clear();
        double y = 0.0;
        for (size_t p = 0; p < texts.size(); ++p) {
            const std::string& text = texts[p];
            const std::vector<double>& row = advances[p];
            int start = 0;
            while (start < int(text.size())) {
                const size_t first = characters.size();
                double x = 0.0;
                int end = start;
                int lastSpace = -1;
                size_t charactersAtSpace = first;
                double widthAtSpace = 0.0;
                for (; end < int(text.size()); ++end) {
                    if (text[size_t(end)] == ' ') {
                        lastSpace = end;
                        widthAtSpace = x;
                        charactersAtSpace = characters.size();
                    }
                    if (x + row[size_t(end)] > available && lastSpace > start)
                        break;
                    characters.push_back({glyphs[p][size_t(end)], x, end});
                    x += row[size_t(end)];
                }
                if (end < int(text.size())) {
                    characters.resize(charactersAtSpace);
                    lines.push_back({int(first), int(charactersAtSpace - first), widthAtSpace, y});
                    start = lastSpace + 1;
                } else {
                    lines.push_back({int(first), int(characters.size() - first), x, y});
                    start = end;
                }
                y += lineHeight;
            }
        }
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(characters.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    CApplication::Resources = TextBenchResources;
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    benchList = new CBenchList;
    std::printf("goals: Sector/View at most 0.1 of Sector/AllLines; Wrap/Wrapper at most 3 x Wrap/Greedy\n");
    benchmark::RegisterBenchmark("Sector/View", sectorView)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Sector/AllLines", sectorAllLines)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Wrap/Wrapper", wrapWrapper)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Wrap/Greedy", wrapGreedy)->Unit(benchmark::kMicrosecond);
    const int result = runWithRatios(argc, argv, std::vector<std::string>{"View", "Wrapper"},
                                     std::vector<std::string>{"AllLines", "Greedy"});
    delete benchList;
    CStaticInitialiser::releaseAll();
    return result;
}
