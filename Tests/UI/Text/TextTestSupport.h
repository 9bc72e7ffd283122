#pragma once

// Text for the text views' tests: the product's font families, fonts made
// for a test with chosen metrics, the laid-out lines written back as the
// characters they hold, and a dynamic list whose lists a test writes.

#include "../../Core/ErrorTestSupport.h"
#include "../Resources/ImageTestSupport.h"
#include "../UITestEnvironment.h"
#include "UI/ParamUI/CDynListObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// A font family of the shared tree ("base", "title", ...).
inline CFontObject* sharedFont(const std::string& name)
{
    auto* font = dynamic_cast<CFontObject*>(CObject::SharedObject->findObjectInternal(CString(("font." + name).c_str())));
    EXPECT_NE(font, nullptr) << name;
    return font;
}

// The sum of the regular face's advances over the characters of text.
inline double advanceOf(const CFontObject& family, const std::string& text)
{
    const CFont* face = family.getFace(CFontObject::RegularSlot);
    double width = 0.0;
    for (const unsigned char c : text)
        width += face->getImage(c)->getLayer(0)->getAdvance();
    return width;
}

// A line of the product's base font at scale 1: ascent 14 + descent 3.
inline constexpr double BaseLineHeight = 17.0;

// The width of text in the base font's regular face.
inline double baseWidth(const std::string& text) { return advanceOf(*sharedFont("base"), text); }

// Each line of a paragraph as its characters: the display text's character
// at each glyph's position, "#" for an inline image.
inline std::vector<std::string> lineTexts(CTextWrapper& wrapper, int paragraph, const std::string& display)
{
    std::vector<std::string> texts;
    const CTextWrapper::CParagraph* found = wrapper.getParagraph(paragraph);
    for (int i = 0; i < found->getLineCount(); ++i) {
        const CTextWrapper::CLine* line = found->getLine(i);
        std::string text;
        for (int c = 0; c < line->getCharacterCount(); ++c) {
            const CTextWrapper::CLine::CCharacter& character = line->getCharacter(c);
            text += character.isGlyph ? display.at(size_t(character.textPosition)) : '#';
        }
        texts.push_back(text);
    }
    return texts;
}

// "shared::font.<name>", made once per process: a family with the faces
// given (style, resource name), loaded at the scale in force.
inline CFontObject* fontFamily(const std::string& name,
                               std::initializer_list<std::pair<const char*, std::string>> faces)
{
    if (auto* existing =
            dynamic_cast<CFontObject*>(CObject::SharedObject->findObjectInternal(CString(("font." + name).c_str()))))
        return existing;
    CObject* group = CObject::SharedObject->findObjectInternal(CString("font"));
    CObject* family = nullptr;
    EXPECT_EQ(group->addChild(family, CString("font"), CString(name.c_str()), false), 0u);
    std::vector<CObject*> styles;
    for (const auto& [style, file] : faces) {
        CObject* child = nullptr;
        EXPECT_EQ(family->addChild(child, CString("core:object"), CString(style), false), 0u);
        EXPECT_EQ(child->setAttribute(CString("is-font-style"), CString("true"), false), 0u);
        EXPECT_EQ(child->setAttribute(CString("file"), CString(file.c_str()), false), 0u);
        styles.push_back(child);
    }
    EXPECT_EQ(errorMessage(family->init()) + errorMessage(family->initAttrs()), "");
    for (CObject* child : styles)
        EXPECT_EQ(errorMessage(child->init()) + errorMessage(child->initAttrs()) + errorMessage(child->initChilds()),
                  "");
    EXPECT_EQ(errorMessage(family->initChilds()), "");
    return dynamic_cast<CFontObject*>(family);
}

// "shared::font.<name>": one regular face with the metrics given and no
// glyphs (every character is left out).
inline CFontObject* metricsFont(const std::string& name, int ascent, int descent, int capGap)
{
    const std::string file = "TextTest_" + name + ".fnt";
    if (!CObject::SharedObject->findObjectInternal(CString(("font." + name).c_str())))
        embedResource(file, fontBytes(CImageSetBytes{}, ascent, descent, capGap));
    return fontFamily(name, {{"regular", file}});
}

// "test:dyn-list": a dynamic list whose lists the test writes (per list id
// its items: text, disabled mark, the list it opens); it counts its
// generations and keeps the generation flag each one found.
class CTestDynList : public CDynListObject {
public:
    struct CItem {
        std::string text;
        bool isDisabled = false;
        int subList = NoList;
    };

    int getActiveItem(int) override { return activeItem; }
    int getSubListId(int listId, int item) override
    {
        if (listId == RootListId)
            return CDynList::getSubListId(listId, item);
        const auto found = lists.find(listId);
        if (found == lists.end() || item < 0 || item >= int(found->second.size()))
            return NoList;
        return found->second[size_t(item)].subList;
    }
    void generateList(int listId, CStrings& out) override
    {
        ++generations;
        flagAtGeneration = getGenerationFlag();
        const auto found = lists.find(listId);
        if (found == lists.end())
            return;
        for (size_t i = 0; i < found->second.size(); ++i) {
            out.add(CString(found->second[i].text.c_str()));
            if (found->second[i].isDisabled)
                insertListItem(listId, int(i)).isDisabled = true;
        }
    }

    std::map<int, std::vector<CItem>> lists;
    int activeItem = NoItem;
    int generations = 0;
    bool flagAtGeneration = false;
};

inline constexpr char TestDynListTag[] = "test:dyn-list";

inline void registerTestDynList()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(TestDynListTag)))
        return;
    ASSERT_EQ(CObject::registerCreator(
                  {TestDynListTag, &CObject::createBound<CTestDynList>, &CObject::registerHandlers}, *tables),
              0u);
}

} // namespace tul::test
