#pragma once

// Text for the text views' tests: the product's font families, fonts made
// for a test with chosen metrics, and the laid-out lines written back as the
// characters they hold.

#include "../../Core/ErrorTestSupport.h"
#include "../Resources/ImageTestSupport.h"
#include "../UITestEnvironment.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <string>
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

// "shared::font.<name>": a family whose one face, regular, has the metrics
// given and no glyphs (every character is left out), made once per process.
inline CFontObject* metricsFont(const std::string& name, int ascent, int descent, int capGap)
{
    if (auto* existing =
            dynamic_cast<CFontObject*>(CObject::SharedObject->findObjectInternal(CString(("font." + name).c_str()))))
        return existing;
    const std::string file = "TextTest_" + name + ".fnt";
    embedResource(file, fontBytes(CImageSetBytes{}, ascent, descent, capGap));
    CObject* group = CObject::SharedObject->findObjectInternal(CString("font"));
    CObject* family = nullptr;
    CObject* regular = nullptr;
    EXPECT_EQ(group->addChild(family, CString("font"), CString(name.c_str()), false), 0u);
    EXPECT_EQ(family->addChild(regular, CString("core:object"), CString("regular"), false), 0u);
    EXPECT_EQ(regular->setAttribute(CString("is-font-style"), CString("true"), false), 0u);
    EXPECT_EQ(regular->setAttribute(CString("file"), CString(file.c_str()), false), 0u);
    for (CObject* object : {family, regular})
        EXPECT_EQ(errorMessage(object->init()) + errorMessage(object->initAttrs()), "");
    EXPECT_EQ(errorMessage(regular->initChilds()) + errorMessage(family->initChilds()), "");
    return dynamic_cast<CFontObject*>(family);
}

} // namespace tul::test
