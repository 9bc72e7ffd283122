// The quick preset pop-up end to end, on the product's editor opened by the
// host harness: the button beside "Presets" opens the banks, "Factory ROM"
// opens its presets beside them, and "16" makes "747r:16" the current
// program on the audio side. The two open pop-ups are reviewed pictures.

#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "ProductEditorInputSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "UI/Controls/CButton.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"

namespace tul::test {
namespace {

class ProductQuickPresets : public CProductEditorInputFixture {
protected:
    // The list of the pop-up that owner has open, or null.
    static CTextView* openList(const CView* owner)
    {
        const CObject* window = owner->getOpenPopup();
        return window ? dynamic_cast<CTextView*>(window->getParent()->findObjectInternal(CString(".list"))) : nullptr;
    }
    static std::vector<std::string> items(CTextView* list)
    {
        std::vector<std::string> texts;
        CTextEditor* editor = list->getEditor();
        editor->update();
        for (int i = 0; i < editor->getParagraphCount(); ++i)
            texts.push_back(toStdString(editor->getParagraph(i)->text));
        return texts;
    }
    void clickItem(CTextView* list, int index)
    {
        const CTextWrapper::CParagraph* item = list->getEditor()->getParagraph(index);
        const CPoint point = onScreen(list, 20, item->y + item->height / 2);
        press(point);
        release(point);
    }
    bool matches(const char* picture, const CView* shown)
    {
        clock.run(0.1);
        CWindow* window = windowOf(shown);
        return window && matchesFixturePicture(picture, shownPicture(*window));
    }
};

TEST_F(ProductQuickPresets, FactoryRomThenSixteenBecomesTheCurrentProgram)
{
    CLogCapture log;
    auto* button = dynamic_cast<CButton*>(editorRoot()->findObjectInternal(CString("ui.main.quick-preset-list")));
    ASSERT_NE(button, nullptr);
    click(button);
    CTextView* banks = openList(button);
    ASSERT_NE(banks, nullptr) << "the banks' pop-up";
    EXPECT_EQ(items(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_TRUE(matches("QuickPresetsBanks", banks));

    clickItem(banks, 1);
    CTextView* presets = openList(banks);
    ASSERT_NE(presets, nullptr) << "the factory presets beside the banks";
    const std::vector<std::string> factory = items(presets);
    ASSERT_GE(factory.size(), 2u);
    EXPECT_EQ(factory[1], "16");
    EXPECT_TRUE(matches("QuickPresetsFactory", presets));

    clickItem(presets, 1);
    clock.run(0.25);
    EXPECT_EQ(effect.effect().getParamRegistry()->getCurrentProgramName(), CString("747r:16"));
    EXPECT_EQ(button->getOpenPopup(), nullptr) << "the choice closes the pop-ups";
    // The pop-up windows' own notices aside, nothing is logged.
    std::vector<std::string> outsidePopups;
    for (const std::string& line : log.lines)
        if (line.find(".popup-") == std::string::npos)
            outsidePopups.push_back(line);
    EXPECT_EQ(outsidePopups, std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
