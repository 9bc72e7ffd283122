// The product's preset manager end to end: an instance opened through the
// component's entry point, its editor opened by the host harness, and the
// pointer and keys injected into the host's windows on the harness's clock.
// The panel opens with "Presets", a bank is added with "+" and named in its
// edit box, and deleted through "Delete bank?"; the frames are the reviewed
// pictures. The factory bank's programs overflow the preset list, which
// scrolls by the wheel and by the arrows of its scroller column.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "ProductEditorInputSupport.h"

#include "Audio/AU/CAudioWrapperAUView.h"
#include "Platform/Windows/CWindowSystem.h"
#include "Platform/Windows/WindowCodes.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindow.h"
#include "EditorHost.h"
#include "HostClock.h"


namespace tul::test {
namespace {

// The Return key's virtual key code.
constexpr uint32_t ReturnKey = 36;

class ProductPresetManager : public CProductEditorInputFixture {
protected:
    void openPanel()
    {
        auto* presets = dynamic_cast<CButton*>(editorRoot()->findObjectInternal(CString("ui.main.presets")));
        ASSERT_NE(presets, nullptr);
        click(presets);
        panel = findFirstObject<CPresetManager>(editorRoot());
        ASSERT_NE(panel, nullptr);
    }
    void type(const std::u16string& text)
    {
        for (char16_t character : text) {
            CWindowSystem::get().injectRawKey(WindowCodes::RawKeyDown, std::u16string(1, character), 0xFFFF);
            clock.run(0.05);
        }
    }
    CView* find(const char* path) const
    {
        auto* view = dynamic_cast<CView*>(panel->findObjectInternal(CString(path)));
        EXPECT_NE(view, nullptr) << path;
        return view;
    }
    std::vector<std::string> bankNames() const
    {
        std::vector<std::string> names;
        CTextEditor* list = panel->getBankList()->getEditor();
        list->update();
        for (int i = 0; i < list->getParagraphCount(); ++i)
            names.push_back(toStdString(list->getParagraph(i)->text));
        return names;
    }
    bool matches(const char* picture)
    {
        clock.run(0.1);
        CWindow* window = windowOf(panel);
        return window && matchesFixturePicture(picture, shownPicture(*window));
    }

    CPresetManager* panel = nullptr;
};

TEST_F(ProductPresetManager, ABankIsAddedNamedAndDeleted)
{
    CLogCapture log;
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_EQ(bankNames(), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_TRUE(matches("PresetManagerOpen"));

    click(find(".c.banks.buttons.add"));
    EXPECT_EQ(bankNames(), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
    ASSERT_FALSE(panel->getBankList()->getEditBoxPath().isEmpty()) << "the new bank's name is edited";
    type(u"Pads");
    CWindowSystem::get().injectRawKey(WindowCodes::RawKeyDown, u"\r", ReturnKey);
    clock.run(0.25);
    EXPECT_EQ(bankNames(), (std::vector<std::string>{"Session Bank", "Factory ROM", "Pads"}));
    EXPECT_EQ(panel->getSharedBank(0).name, CString("Pads"));
    // The pointer rests on the window: its hint covers the caption.
    EXPECT_TRUE(matches("PresetManagerNamedBank"));

    click(find(".c.banks.buttons.delete"));
    auto* confirm = dynamic_cast<CView*>(findFirstObject<CButton>(find(".c.banks.buttons.delete")->getChild(
        find(".c.banks.buttons.delete")->getChildCount() - 1)));
    ASSERT_NE(confirm, nullptr) << "the confirmation window";
    CWindow* question = windowOf(confirm);
    ASSERT_NE(question, nullptr);
    clock.run(0.1);
    EXPECT_TRUE(matchesFixturePicture("PresetManagerDeleteBank", shownPicture(*question)));
    click(confirm);
    EXPECT_EQ(bankNames(), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(panel->getSharedBankCount(), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

// The factory bank's 13 programs do not fit the preset list: its scroller
// column shows, wheel notches scroll the text to its end, with the last
// program under the pointer at the list's foot, and holding the upper
// arrow scrolls back to the start.
TEST_F(ProductPresetManager, TheFactoryProgramsScrollToTheLastByWheelAndBackByTheArrow)
{
    CLogCapture log;
    ASSERT_NO_FATAL_FAILURE(openPanel());
    CTextView* banks = panel->getBankList();
    CTextView* presets = panel->getPresetList();
    // The pointer goes down the bank list until it rests on "Factory ROM".
    CPoint factory;
    for (double y = 4; y < 60 && banks->getEditor()->getHoveredParagraph() != 1; y += 2)
        moveTo(factory = onScreen(banks, 20, y));
    ASSERT_EQ(banks->getEditor()->getHoveredParagraph(), 1);
    press(factory);
    release(factory);
    EXPECT_EQ(banks->getEditor()->getSelectedParagraph(), 1);
    CTextEditor* list = presets->getEditor();
    list->update();
    ASSERT_EQ(list->getParagraphCount(), 13);
    auto* column = dynamic_cast<CView*>(presets->findObjectInternal(CString(".scroller-v")));
    auto* bar = dynamic_cast<CScrollerBar*>(presets->findObjectInternal(CString(".scroller-v.bar")));
    ASSERT_NE(column, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(column->isStateActive(CString("shown")));
    EXPECT_DOUBLE_EQ(column->getArea()->getTotalArea().width, 22);
    EXPECT_LT(bar->getScrollRatio(), 1.0);

    const double foot = presets->getArea()->getTotalArea().height - 6;
    const CPoint bottom = onScreen(presets, 40, foot);
    moveTo(bottom);
    for (int notch = 0; notch < 10; ++notch) {
        CWindowSystem::get().injectWheel(bottom.x, bottom.y, -1, WindowCodes::WheelAxisY);
        clock.run(0.05);
    }
    EXPECT_NEAR(bar->getScrollOffset(), 1.0 - bar->getScrollRatio(), 1e-9);
    EXPECT_NEAR(presets->getDoubleAttribute(CString("offset-y"), -1), bar->getScrollOffset(), 1e-9);
    EXPECT_EQ(list->getHoveredParagraph(), 12);

    const CPoint up = onScreen(find(".c.presets.frame.list.scroller-v.button-prev"));
    press(up);
    clock.run(1.0);
    release(up);
    EXPECT_EQ(bar->getScrollOffset(), 0.0);
    EXPECT_EQ(presets->getDoubleAttribute(CString("offset-y"), -1), 0.0);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
