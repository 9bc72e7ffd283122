// The product's preset manager end to end: an instance opened through the
// component's entry point, its editor opened by the host harness, and the
// pointer and keys injected into the host's windows on the harness's clock.
// The panel opens with "Presets", a bank is added with "+" and named in its
// edit box, and deleted through "Delete bank?"; the frames are the reviewed
// pictures.

#include "../../Audio/AU/EffectHost.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/StringTestSupport.h"
#include "../../UI/PictureTestSupport.h"
#include "ProductViewSupport.h"

#include "Audio/AU/CAudioWrapperAUView.h"
#include "Platform/Windows/CWindowSystem.h"
#include "Platform/Windows/WindowCodes.h"
#include "UI/Controls/CButton.h"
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

class ProductPresetManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(productView(), nullptr);
        effect.setFormats(2, 2);
        ASSERT_EQ(effect.initialize(), noErr);
        ASSERT_EQ(editor.open(effect.unit, true), noErr);
        clock.run(0.25);
    }
    void TearDown() override { static_cast<void>(editor.closeView()); }
    CObject* editorRoot() const { return editorRootOf(editor.getView()); }
    static CWindow* windowOf(const CView* view)
    {
        return dynamic_cast<CWindow*>(view->findObjectInternal(view->getWindowPath()));
    }
    // A click in the middle of a view, in whichever window shows it.
    void click(const CView* view, uint16_t button = 1)
    {
        const CWindow* window = windowOf(view);
        ASSERT_NE(window, nullptr);
        CWindowRect control;
        ASSERT_EQ(CWindowSystem::get().getControlGlobalBounds(window->getContentControl(), control), 0);
        const CRectangle& total = view->getArea()->getTotalArea();
        const double x = control.left + total.x + total.width / 2;
        const double y = control.top + total.y + total.height / 2;
        CWindowSystem::get().injectMouseMove(x, y);
        CWindowSystem::get().injectMouseDown(x, y, button, 1);
        clock.run(0.05);
        CWindowSystem::get().injectMouseUp(x, y, button);
        clock.run(0.25);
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

    CFreshProductStores stores;
    host::HostClock clock;
    CEffectHost effect;
    host::EditorHost editor;
    CPresetManager* panel = nullptr;
};

TEST_F(ProductPresetManager, ABankIsAddedNamedAndDeleted)
{
    CLogCapture log;
    auto* presets = dynamic_cast<CButton*>(editorRoot()->findObjectInternal(CString("ui.main.presets")));
    ASSERT_NE(presets, nullptr);
    click(presets);
    panel = findFirstObject<CPresetManager>(editorRoot());
    ASSERT_NE(panel, nullptr);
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

} // namespace
} // namespace tul::test
