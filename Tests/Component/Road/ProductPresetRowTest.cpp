// The main window's preset row end to end, on the product's editor opened
// by the host harness: the quick preset button beside "Presets" opens the
// banks, "Factory ROM" opens its presets beside them, and "16" makes
// "747r:16" the current program on the audio side (the two open pop-ups
// are reviewed pictures); Copy, A/B and Reset reach the audio side through
// the plug-in control.

#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "ProductEditorInputSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CButton.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"

namespace tul::test {
namespace {

class ProductPresetRow : public CProductEditorInputFixture {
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
    CAudioParamRegistry* registry() const { return effect.effect().getParamRegistry(); }
    // The registry's current state as the bytes of its preset record.
    std::vector<unsigned char> currentState() const
    {
        CAudioPreset state;
        registry()->acquirePresetData(state, false, false, -1);
        CMemoryWriteBuffer writer;
        EXPECT_EQ(state.exportData(writer), 0u);
        CBuffer<unsigned char, 32, int> bytes;
        writer.assignToBuffer(bytes, false);
        return {bytes.getData(), bytes.getData() + bytes.getSize()};
    }
    std::string lastUndoName() const
    {
        CStructArray<CString> entries;
        int position = 0;
        registry()->getUndo()->getUndoHistory(entries, position);
        return entries.getCount() ? toStdString(entries[entries.getCount() - 1]) : std::string();
    }
    CView* rowButton(const char* name) const
    {
        auto* view = dynamic_cast<CView*>(editorRoot()->findObjectInternal(CString("ui.main.") + CString(name)));
        EXPECT_NE(view, nullptr) << name;
        return view;
    }
    bool matches(const char* picture, const CView* shown)
    {
        clock.run(0.1);
        CWindow* window = windowOf(shown);
        return window && matchesFixturePicture(picture, shownPicture(*window));
    }
};

TEST_F(ProductPresetRow, FactoryRomThenSixteenBecomesTheCurrentProgram)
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

// Copy puts factory preset 4's state into the other slot; after the
// Default, A/B brings it back and shows B; Reset is the audio side's
// "Master reset".
TEST_F(ProductPresetRow, CopyABAndResetReachTheAudioSide)
{
    CLogCapture log;
    registry()->activateFactoryPreset(4);
    const std::vector<unsigned char> copied = currentState();
    click(rowButton("copy"));
    registry()->activateFactoryPreset(0);
    ASSERT_NE(currentState(), copied);

    auto* ab = dynamic_cast<CButtonAB*>(rowButton("ab"));
    ASSERT_NE(ab, nullptr);
    click(ab);
    EXPECT_EQ(currentState(), copied);
    EXPECT_FALSE(ab->getIsStateA());
    EXPECT_TRUE(ab->isStateActive(CString("b-state")));

    click(rowButton("reset"));
    EXPECT_EQ(lastUndoName(), "Master reset");
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
