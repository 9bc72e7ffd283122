// Text views in a headless window (the fixture "TextWindow.xml"), in the
// product's fonts and "Default" palette at scales 1.0 and 1.25: the
// pictures they draw, and the hover and auto-click that injected pointer
// moves give a list.

#include "TextTestSupport.h"

#include "../ProductResourcesTestSupport.h"
#include "../RenderTestSupport.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPalette.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Text/CTextView.h"

#include <cmath>
#include <optional>

namespace tul::test {
namespace {

// A window that counts the auto-click resets it is asked for.
class CResetCountingWindow : public CRecordWindow {
public:
    unsigned long onResetAutoClick() override
    {
        ++resets;
        return CRecordWindow::onResetAutoClick();
    }
    int resets = 0;
};

inline constexpr char ResetCountingWindowTag[] = "test:reset-counting-window";

void registerTextWindowClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(ResetCountingWindowTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({ResetCountingWindowTag, &CObject::createBound<CResetCountingWindow>,
                                        &CWindow::registerHandlers},
                                       *tables),
              0u);
}

constexpr char SeparatorSetPath[] = "is.button";

class CTextWindowTest : public CWindowTreeTest {
protected:
    void SetUp() override
    {
        CWindowTreeTest::SetUp();
        registerRenderTestClasses();
        registerTextWindowClasses();
        registerTestDynList();
    }
    void TearDown() override
    {
        CWindowTreeTest::TearDown();
        resources.reset();
    }
    // The window at a scale.
    void load(double scale, const char* autoClickTimeout = "0")
    {
        resources.emplace(scale);
        setValue("text-font", CProductResources::FontPath);
        setValue("auto-click-timeout", autoClickTimeout);
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("TextWindow.xml"), true)), "");
        pump();
    }
    CTextView* text(const char* name) const { return dynamic_cast<CTextView*>(view(name)); }
    CResetCountingWindow* window() const { return dynamic_cast<CResetCountingWindow*>(mainWindow()); }
    // Moves the pointer to a point of a view (view pixels).
    void moveTo(const char* name, double x, double y)
    {
        ASSERT_EQ(errorMessage(window()->updateWindowOrigin()), "");
        const CRectangle& total = view(name)->getArea()->getTotalArea();
        CWindowSystem::get().injectMouseMove(window()->getContentOriginX() + total.x + x,
                                             window()->getContentOriginY() + total.y + y);
        pump();
    }
    // The middle of paragraph index of a view, in view pixels.
    double paragraphMiddle(const char* name, int index) const
    {
        const CTextWrapper::CParagraph* paragraph = text(name)->getEditor()->getParagraph(index);
        return paragraph->y + paragraph->height / 2;
    }

    std::optional<CProductResources> resources;
};

// Red, green and blue of a pixel of a picture.
std::vector<int> rgb(const CPictureView& picture, int x, int y)
{
    const uint8_t* p = picture.pixels + y * picture.stride + x * 4;
    return {p[1], p[2], p[3]};
}

std::vector<int> fullShade(const CColor* colour) { return {colour->red[255], colour->green[255], colour->blue[255]}; }

class CTextPictureTest : public CTextWindowTest, public ::testing::WithParamInterface<double> {};

// The list's paragraph 0 selected and paragraph 1 hovered by the pointer;
// the editable view focused, pressed in its first line and dragged into the
// second; then one render pass.
TEST_P(CTextPictureTest, TheViewsDrawTheirPicture)
{
    const double scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(load(scale));
    CTextView* list = text("list");
    ASSERT_EQ(list->getEditor()->getSelectedParagraph(), 0);
    moveTo("list", 20.0, paragraphMiddle("list", 1));
    ASSERT_EQ(list->getEditor()->getHoveredParagraph(), 1);

    CTextEditor* editor = text("editable")->getEditor();
    const double lineHeight = editor->getLineHeight();
    editor->handleFocus(false, false);
    editor->handleMousePress(30.0 * scale, lineHeight / 2, false);
    editor->handleMouseMove(20.0 * scale, lineHeight * 1.5, true);
    ASSERT_GT(editor->getSelectionArea()[2].width, 0.0) << "two lines selected";

    auto* menu = dynamic_cast<CTestDynList*>(view("")->findObjectInternal(CString(".menu")));
    ASSERT_NE(menu, nullptr);
    menu->lists[CDynList::TopListId] = {{"Alpha Bravo Charlie", false, 3}};
    ASSERT_EQ(errorMessage(menu->notifyListUpdated()), "");
    pump();
    const CTextWrapper::CParagraph* item = text("menu-list")->getEditor()->getParagraph(0);
    ASSERT_EQ(item->getLineCount(), 3);

    ASSERT_EQ(errorMessage(window()->render()), "");
    pump();
    const CPictureView picture = shownPicture(*window());
    const std::string name = scale == 1.0 ? "TextViews100" : "TextViews125";
    EXPECT_TRUE(matchesFixturePicture(name, picture));

    // Pixels computed by hand.
    const CPalette* palette = resources->getPalette();
    EXPECT_EQ(rgb(picture, 1, 1), (std::vector<int>{0x1F, 0x24, 0x2B})) << "the background";
    // Right of the short list texts: the backgrounds in full shade.
    const CRectangle& listArea = list->getArea()->getTotalArea();
    const int right = int(listArea.x + listArea.width) - 2;
    const auto listRow = [&](int index) { return int(listArea.y + paragraphMiddle("list", index)); };
    EXPECT_EQ(rgb(picture, right, listRow(0)), fullShade(palette->findColor(CString("Selection"), 0)));
    EXPECT_EQ(rgb(picture, right, listRow(1)), fullShade(palette->findColor(CString("Selection_Hover"), 0)));
    EXPECT_EQ(rgb(picture, right, listRow(2)), (std::vector<int>{0x1F, 0x24, 0x2B})) << "no background";
    // The separator: its line shows the row of "Action" blended over the
    // background, and, its advance being 0, only in the sector where it
    // starts (x below 128).
    const CTextWrapper::CParagraph* separator = list->getEditor()->getParagraph(3);
    const std::vector<int> background{0x1F, 0x24, 0x2B};
    const std::vector<int> action = fullShade(palette->findColor(CString("Action"), 0));
    bool shown = false;
    for (int y = int(listArea.y + separator->y); y < int(listArea.y + separator->y + separator->height); ++y) {
        const std::vector<int> pixel = rgb(picture, 40, y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(pixel[c], std::min(background[c], action[c])) << y;
            EXPECT_LE(pixel[c], std::max(background[c], action[c])) << y;
        }
        shown = shown || pixel != background;
        EXPECT_EQ(rgb(picture, 140, y), background) << y;
    }
    EXPECT_TRUE(shown);
    // The selection from the press to the first line's end, inverted by
    // the masks 255, 255 and 64 over the background.
    const CRectangle& editable = text("editable")->getArea()->getTotalArea();
    EXPECT_EQ(rgb(picture, int(editable.x + editable.width) - 2, int(editable.y + lineHeight / 2)),
              (std::vector<int>{0x1F ^ 255, 0x24 ^ 255, 0x2B ^ 64}));
    // Each line of the item ends in an arrow at the view's right edge: some
    // pixel of the arrow's columns in the line differs from the background.
    const CRectangle& menuArea = text("menu-list")->getArea()->getTotalArea();
    const CImage* arrow = CImageSetObject::findImage(CString(SeparatorSetPath), CString("DynListArrow"), false);
    ASSERT_NE(arrow, nullptr);
    const int arrowLeft = int(std::lround(menuArea.x + menuArea.width - arrow->getLayer(0)->getWidth()));
    for (int i = 0; i < 3; ++i) {
        const CTextWrapper::CLine* line = item->getLine(i);
        bool drawn = false;
        for (int y = int(menuArea.y + line->y); y < int(menuArea.y + line->y + line->height); ++y)
            for (int x = arrowLeft; x < int(menuArea.x + menuArea.width); ++x)
                drawn = drawn || rgb(picture, x, y) != background;
        EXPECT_TRUE(drawn) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, CTextPictureTest, ::testing::Values(1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 1.0 ? std::string("At100") : std::string("At125");
                         });

// A move into the next paragraph resets the window's auto-click once, a
// move within one never; leaving the list hovers nothing.
TEST_F(CTextWindowTest, MovesToAnotherParagraphResetTheAutoClick)
{
    ASSERT_NO_FATAL_FAILURE(load(1.0, "5"));
    CTextEditor* editor = text("list")->getEditor();
    const int before = window()->resets;
    moveTo("list", 20.0, paragraphMiddle("list", 0));
    EXPECT_EQ(editor->getHoveredParagraph(), 0);
    EXPECT_EQ(window()->resets, before + 1);
    moveTo("list", 40.0, paragraphMiddle("list", 0) + 2.0);
    EXPECT_EQ(window()->resets, before + 1) << "within the paragraph";
    moveTo("list", 40.0, paragraphMiddle("list", 1));
    EXPECT_EQ(editor->getHoveredParagraph(), 1);
    EXPECT_EQ(window()->resets, before + 2);
    moveTo("back", 200.0, 10.0);
    EXPECT_EQ(editor->getHoveredParagraph(), -1);
    EXPECT_FALSE(text("list")->isStateActive(CString("hover")));
}

} // namespace
} // namespace tul::test
