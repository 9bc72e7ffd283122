// The text view's costs that grow with its text: drawing one sector of a
// list, wrapping every paragraph again, and pasting.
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
//
// Paste: the view's "paste" (the whole text replaced by the clipboard's)
// over a text of 20 paragraphs; each reference gives the view the same
// characters as one paragraph, which costs time in proportion to them.
// Goal: each at most 2 x.
// - Lines: 9,985 short lines into an editable wrapped view like the list;
//   the reference pastes them with spaces for the line feeds.
// - Word: one word of 77,000 letters into the same view; the reference
//   pastes the same letters with every tenth one a space.
// - LongLine: a line of 2.9 million characters into a view set as the
//   instance name's read-out (read-only, one line, the small font, right
//   aligned, centred vertically); the reference sets the same line as the
//   view's title.
// - Brackets: 130,000 "[" without a "]" into the editable view, each of
//   which could open a tag; the reference pastes as many letters as one
//   word.
// - BracketsClosed: the same with one "]" at the end, which each "[" would
//   close on; the same reference.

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

#include "Core/CClipboard.h"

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
        bench::addProductFont("small");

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
        notes = dynamic_cast<CTextView*>(child(rootView, "ui:textview", "notes",
                                               {{"placement", "overlay"},
                                                {"width", std::to_string(Width)},
                                                {"height", "400"},
                                                {"font-name", "shared::font.base"},
                                                {"text-color", "/ListText"},
                                                {"text-alignment", "left"},
                                                {"is-text-wrapped", "true"},
                                                {"is-read-only", "false"}}));
        instanceName = dynamic_cast<CTextView*>(child(rootView, "ui:textview", "instance-name",
                                                      {{"placement", "overlay"},
                                                       {"width", "240"},
                                                       {"height", "22"},
                                                       {"font-name", "shared::font.small"},
                                                       {"text-color", "/Text"},
                                                       {"text-alignment", "right"},
                                                       {"text-alignment-v", "center"},
                                                       {"is-text-wrapped", "false"},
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
    CTextView* notes = nullptr;
    CTextView* instanceName = nullptr;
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

// Paste -------------------------------------------------------------------------

constexpr int PastedLineCount = 9985;
constexpr int WordLength = 77000;
constexpr int LongLineLength = 2900000;
constexpr int BracketCount = 130000;
// The text a paste replaces: 20 short paragraphs, or a name in the
// read-out.
constexpr int OldParagraphCount = 20;

// Short lines such as a list of names, joined by the separator.
std::string pastedLines(char separator)
{
    std::string text;
    for (int i = 0; i < PastedLineCount; ++i) {
        if (i > 0)
            text += separator;
        text += "Item " + std::to_string(i + 1);
    }
    return text;
}

// Letters a to z over and over; with wordLength, every wordLength-th
// character a space.
std::string letters(int length, int wordLength)
{
    std::string text(size_t(length), ' ');
    for (int i = 0; i < length; ++i)
        if (wordLength == 0 || (i + 1) % wordLength != 0)
            text[size_t(i)] = char('a' + i % 26);
    return text;
}

void resetText(CTextView* view)
{
    CTextEditor* editor = view->getEditor();
    editor->clearParagraphs();
    const int count = view == benchList->instanceName ? 1 : OldParagraphCount;
    for (int i = 0; i < count; ++i)
        editor->addParagraph(CString(paragraphText(i).c_str()));
    editor->update();
}

// The view's "paste" of text over its old text, checked once for the
// paragraph count it must leave.
void paste(benchmark::State& state, CTextView* view, const std::string& text, int paragraphs)
{
    CClipboard::setText(CString(text.c_str()));
    for (auto _ : state) {
        state.PauseTiming();
        resetText(view);
        state.ResumeTiming();
        check(view->runEvent(CString("paste")), "paste");
        view->getEditor()->update();
    }
    if (view->getEditor()->getParagraphCount() != paragraphs)
        check(1, "pasted paragraphs");
}

void pasteLines(benchmark::State& state) { paste(state, benchList->notes, pastedLines('\n'), PastedLineCount); }
void pasteLinesAsOne(benchmark::State& state) { paste(state, benchList->notes, pastedLines(' '), 1); }
void pasteWord(benchmark::State& state) { paste(state, benchList->notes, letters(WordLength, 0), 1); }
void pasteWords(benchmark::State& state) { paste(state, benchList->notes, letters(WordLength, 10), 1); }
void pasteLongLine(benchmark::State& state)
{
    paste(state, benchList->instanceName, letters(LongLineLength, 10), 1);
}

void pasteBrackets(benchmark::State& state)
{
    paste(state, benchList->notes, std::string(size_t(BracketCount), '['), 1);
}
void pasteBracketsClosed(benchmark::State& state)
{
    paste(state, benchList->notes, std::string(size_t(BracketCount), '[') + "]", 1);
}
void pasteBracketLetters(benchmark::State& state) { paste(state, benchList->notes, letters(BracketCount, 0), 1); }

// The same line as the title, which replaces the view's text by it.
void titleLongLine(benchmark::State& state)
{
    CTextView* view = benchList->instanceName;
    const CString line(letters(LongLineLength, 10).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        check(view->setAttribute(CString("title"), CString("x"), true), "title");
        state.ResumeTiming();
        check(view->setAttribute(CString("title"), line, true), "title");
        view->getEditor()->update();
    }
}

} // namespace

int main(int argc, char** argv)
{
    CApplication::Resources = TextBenchResources;
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    benchList = new CBenchList;
    std::printf("goals: Sector/View at most 0.1 of Sector/AllLines; Wrap/Wrapper at most 3 x Wrap/Greedy; "
                "Paste*/Pasted at most 2 x the row's reference\n");
    benchmark::RegisterBenchmark("Sector/View", sectorView)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Sector/AllLines", sectorAllLines)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Wrap/Wrapper", wrapWrapper)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Wrap/Greedy", wrapGreedy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PasteLines/Pasted", pasteLines)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteLines/OneParagraph", pasteLinesAsOne)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteWord/Pasted", pasteWord)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteWord/Words", pasteWords)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteLongLine/Pasted", pasteLongLine)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteLongLine/Title", titleLongLine)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteBrackets/Pasted", pasteBrackets)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteBrackets/Letters", pasteBracketLetters)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteBracketsClosed/Pasted", pasteBracketsClosed)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PasteBracketsClosed/Letters", pasteBracketLetters)->Unit(benchmark::kMillisecond);
    const int result =
        runWithRatios(argc, argv, std::vector<std::string>{"View", "Wrapper", "Pasted"},
                      std::vector<std::string>{"AllLines", "Greedy", "OneParagraph", "Words", "Title", "Letters"});
    delete benchList;
    CStaticInitialiser::releaseAll();
    return result;
}
