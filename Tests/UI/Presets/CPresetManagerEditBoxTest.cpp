// The preset manager's name box in the product's look: a bank or preset
// added or renamed opens a box on the edited row of its list, as high as
// the row and narrower than the list, and the list's other rows stay drawn
// around it. The panel's window is rendered while the box is open and
// again once Escape has closed it: outside the edited row the two pictures
// of the list are the same, and each of those rows shows its text.

#include "../ProductEditorWindowTestSupport.h"
#include "PresetManagerTestSupport.h"

#include "UI/Text/CTextEditor.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// A shared bank: its name, then its presets' display names.
using CBankNames = std::vector<std::string>;

CBankNames bankOf(const std::string& name, int presetCount)
{
    CBankNames names{name};
    for (int i = 1; i <= presetCount; ++i)
        names.push_back("P" + std::to_string(i));
    return names;
}

struct CEditCase {
    const char* name;
    double scale;
    std::vector<CBankNames> banks;
    bool onPresetList;
    int bank;       // the bank selected
    int preset;     // the preset selected, -1 for none
    bool scrolled;  // the preset selected as the panel selects, scrolled into view
    const char* event; // the panel's event that opens the box
    int edited;     // the row the box opens on
};

void PrintTo(const CEditCase& c, std::ostream* out) { *out << c.name; }

const CEditCase EditCases[] = {
    {"NewBank", 1.0, {}, false, 0, -1, false, "bank-add", 2},
    {"NewPresetBelowAnother", 1.25, {{"Mine", "Seventy"}}, true, 2, 0, false, "preset-add", 1},
    {"PresetRenamedAboveAnother", 0.8, {{"Mine", "A", "B", "C"}}, true, 2, 1, false, "preset-can-rename", 1},
    {"BankRenamedBetweenOthers", 1.0, {{"One"}, {"Two"}, {"Three"}}, false, 3, -1, false, "bank-can-rename", 3},
    // Twenty presets overflow the list: the fifteenth, centred in view,
    // is well below the first row shown.
    {"PresetRenamedInAScrolledList", 1.25, {bankOf("Long", 20)}, true, 2, 14, true, "preset-can-rename", 14},
};

// The stores come first, so that the instance and its editor start on them.
struct CFreshStoresFirst {
    CFreshStores stores;
};

// A copy of a window's picture, which its next rendering overwrites.
struct CPictureCopy {
    int width = 0;
    std::vector<uint8_t> pixels;

    explicit CPictureCopy(const CPictureView& picture) : width(picture.width)
    {
        for (int y = 0; y < picture.height; ++y)
            pixels.insert(pixels.end(), picture.pixels + y * picture.stride,
                          picture.pixels + y * picture.stride + picture.width * 4);
    }
    // Red, green and blue of the pixel at (x, y) as one number.
    uint32_t rgb(int x, int y) const
    {
        const uint8_t* pixel = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
    }
};

class CPresetManagerEditBoxTest : private CFreshStoresFirst,
                                  public CProductEditorWindowTest,
                                  public ::testing::WithParamInterface<CEditCase> {
protected:
    void SetUp() override
    {
        const CEditCase& c = GetParam();
        if (!c.banks.empty()) {
            ASSERT_EQ(LocalData->setData(CString(SharedBanksItem), storedBanks(c.banks), nullptr,
                                         CAudioParamRegistry::StoreChunkId),
                      0u);
        }
        ASSERT_NO_FATAL_FAILURE(open(c.scale, {"is.frame", "is.button", "is.scroller", "is.listoutline"}));
        panel = openPresetManager(*editor, ticks);
        ASSERT_NE(panel, nullptr);
        ticks.tick();
    }
    static CBuffer<unsigned char, 32, int> storedBanks(const std::vector<CBankNames>& banks)
    {
        CMemoryWriteBuffer writer;
        EXPECT_EQ(writer.writeInt32(int(banks.size())), 0u);
        for (const CBankNames& names : banks) {
            CAudioPresetBank made;
            made.name = CString(names[0].c_str());
            for (size_t i = 1; i < names.size(); ++i)
                made.presets.add(preset(("747r:" + names[i]).c_str()));
            EXPECT_EQ(made.exportData(writer), 0u);
        }
        CBuffer<unsigned char, 32, int> bytes;
        writer.assignToBuffer(bytes, false);
        return bytes;
    }
    // A click's selection in a list: the list selects and tells the panel.
    static void select(CTextView* list, int paragraph)
    {
        list->getEditor()->selectParagraph(paragraph);
        ASSERT_EQ(errorMessage(list->sendEvent(CString("selected-paragraph-changed"), false)), "");
    }
    CView* boxOf(const CTextView* list) const
    {
        const CString& path = list->getEditBoxPath();
        return path.isEmpty() ? nullptr : dynamic_cast<CView*>(list->findObjectInternal(path));
    }
    void pressEscape()
    {
        CObject::CAttributeMap params;
        params.insertNode(CString("keycode"))->value.setInt(CTextEditor::KeyEscape);
        for (const char* flag : {"is-ctrl", "is-shift", "is-alt"})
            params.insertNode(CString(flag))->value.setInt(0);
        ASSERT_EQ(errorMessage(windowOf(panel)->runEvent(CString("key-press"), params)), "");
        CEventQueue::getMainQueue().pump();
        ticks.tick();
    }

    CPresetManager* panel = nullptr;
};

int whole(double pixels) { return int(std::lround(pixels)); }

TEST_P(CPresetManagerEditBoxTest, TheBoxSitsOnTheEditedRowAndTheOtherRowsStayDrawn)
{
    const CEditCase& c = GetParam();
    CTextView* list = c.onPresetList ? panel->getPresetList() : panel->getBankList();
    select(panel->getBankList(), c.bank);
    if (c.scrolled)
        panel->getPresetList()->selectParagraphInView(c.preset);
    else if (c.preset >= 0)
        select(panel->getPresetList(), c.preset);
    ticks.tick();
    CObject::CAttributeMap none;
    ASSERT_EQ(errorMessage(panel->runEvent(CString(c.event), none)), "");
    // A new preset waits for the instance's state, a tick of the link.
    ticks.tick();
    ticks.tick();
    const CView* box = boxOf(list);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(list->getEditedParagraph(), c.edited);

    CTextEditor* text = list->getEditor();
    const CRectangle content = list->getArea()->getTotalArea();
    const CRectangle visible = list->getArea()->getClipArea();
    const CTextWrapper::CParagraph* edited = text->getParagraph(c.edited);
    const CRectangle boxArea = box->getArea()->getTotalArea();
    // The layout computes in single precision.
    EXPECT_NEAR(boxArea.y, content.y + edited->y, 1e-3);
    EXPECT_NEAR(boxArea.height, edited->height, 1e-3);
    EXPECT_GE(boxArea.x, content.x);
    EXPECT_LT(boxArea.width, visible.width / 2) << "as wide as a short name";
    EXPECT_GE(boxArea.y, visible.y) << "in view";
    EXPECT_LE(boxArea.y + boxArea.height, visible.y + visible.height) << "in view";
    if (c.scrolled) {
        EXPECT_GT(list->getDoubleAttribute(CString("offset-y"), 0.0), 0.0);
        EXPECT_GT(boxArea.y, visible.y + edited->height) << "below the first row shown";
    }

    const CPictureCopy editing(rendered(windowOf(panel)));
    ASSERT_NO_FATAL_FAILURE(pressEscape());
    ASSERT_EQ(boxOf(list), nullptr);
    const CPictureCopy closed(rendered(windowOf(panel)));
    // Inside the box the pictures differ: it is drawn over the row.
    bool boxDrawn = false;
    for (int y = whole(boxArea.y); y < whole(boxArea.y + boxArea.height); ++y)
        for (int x = whole(boxArea.x); x < whole(boxArea.x + boxArea.width); ++x)
            boxDrawn = boxDrawn || editing.rgb(x, y) != closed.rgb(x, y);
    EXPECT_TRUE(boxDrawn);

    int rowsSeen = 0;
    for (int index = 0; index < text->getParagraphCount(); ++index) {
        const CTextWrapper::CParagraph* row = text->getParagraph(index);
        const int top = whole(content.y + row->y);
        const int bottom = top + whole(row->height);
        if (index == c.edited || top < whole(visible.y) || bottom > whole(visible.y + visible.height))
            continue;
        ++rowsSeen;
        int changed = 0;
        int textPixels = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = whole(visible.x); x < whole(visible.x + visible.width); ++x) {
                changed += editing.rgb(x, y) != closed.rgb(x, y) ? 1 : 0;
                textPixels += closed.rgb(x, y) != closed.rgb(whole(visible.x), top) ? 1 : 0;
            }
        EXPECT_EQ(changed, 0) << "row " << index << " is drawn as without the box";
        EXPECT_GT(textPixels, 0) << "row " << index << " shows its text";
    }
    EXPECT_GE(rowsSeen, 1);
}

INSTANTIATE_TEST_SUITE_P(Lists, CPresetManagerEditBoxTest, ::testing::ValuesIn(EditCases),
                         [](const ::testing::TestParamInfo<CEditCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tul::test
