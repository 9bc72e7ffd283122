// Fonts: the face's resource format with its glyphs and metrics, and the
// family object that fills its five style slots from its style children.

#include "UI/Resources/CFont.h"
#include "UI/Resources/CFontObject.h"

#include "../../Core/CObjectTestSupport.h"
#include "../UITestEnvironment.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

// Loads into a font that the caller keeps, so a test can load twice and see what the second stream
// replaces and what it leaves.
[[nodiscard]] unsigned long load(CFont& font, const Bytes& bytes)
{
    CMemoryReader in(bytes.data(), int(bytes.size()));
    return font.loadSetFromStream(&in);
}

// Glyphs for "A" (65, 10 pixels wide) and the space (32, 4 wide).
CImageSetBytes glyphs()
{
    // The first number of each entry is the character code, which is also the index that getImage
    // takes. The number given to maskLayerRecord comes back as the layer's advance.
    CImageSetBytes set;
    set.images = {{65, {maskLayerRecord(10)}}, {32, {maskLayerRecord(4)}}};
    return set;
}

TEST(CFont, ReadsItsGlyphsAndMetrics)
{
    CFont font;
    // The three numbers after the glyphs are the ascent, the descent and the cap gap, in stream
    // order.
    ASSERT_EQ(load(font, fontBytes(glyphs(), 14, 3, 3)), 0u);
    EXPECT_EQ(font.getAscent(), 14);
    EXPECT_EQ(font.getDescent(), 3);
    EXPECT_EQ(font.getCapGap(), 3);
    ASSERT_NE(font.getImage(65), nullptr);
    EXPECT_EQ(font.getImage(65)->getLayer(0)->getAdvance(), 10.0);
    EXPECT_EQ(font.getImage(127), nullptr) << "no glyph";
    // Compares the identifier's bytes as they lie in memory, so the check depends on the byte
    // order and not just on the numeric value.
    EXPECT_EQ(std::memcmp("font", &CFont::DataSetId, 4), 0);
    EXPECT_EQ(font.getDataSetId(), CFont::DataSetId);

    // A version other than 1 is no error and changes nothing.
    ASSERT_EQ(load(font, CStreamBytes().i32(0).i32(1).i32(0).i32(0).i32(9).i32(9).i32(9).take()), 0u);
    // Had the stream been taken in, the ascent would now be 9 and the glyph for 65 would be gone.
    EXPECT_EQ(font.getAscent(), 14);
    EXPECT_NE(font.getImage(65), nullptr);
}

TEST(CFont, AnInnerVersionOtherThanOneStillReadsTheMetricsBehindIt)
{
    CFont font;
    // A full load comes first, so that there are glyphs to lose and metrics that differ from those
    // of the second stream.
    ASSERT_EQ(load(font, fontBytes(glyphs(), 1, 1, 1)), 0u);
    // The outer version is 1 and the inner one 2, with the metrics 17, 5 and 5 directly behind it.
    // No glyph bytes lie between, so a reader that tried to read glyphs here would consume the
    // metrics.
    ASSERT_EQ(load(font, CStreamBytes().i32(1).i32(2).i32(17).i32(5).i32(5).take()), 0u);
    EXPECT_EQ(font.getSlotCount(), 0) << "the glyphs are emptied";
    EXPECT_EQ(font.getAscent(), 17);
    EXPECT_EQ(font.getDescent(), 5);
    EXPECT_EQ(font.getCapGap(), 5);
}

TEST(CFont, StoresWhatItReadsAndReportsACutStream)
{
    CFont font;
    // Three different metrics, so that two of them stored in the wrong order would change the
    // bytes compared below.
    ASSERT_EQ(load(font, fontBytes(CImageSetBytes(), 11, 3, 2)), 0u);
    CMemoryWriteBuffer out;
    ASSERT_EQ(font.storeSetToStream(&out), 0u);
    CBuffer<unsigned char> stored;
    out.assignToBuffer(stored, false);
    EXPECT_EQ(Bytes(stored.getData(), stored.getData() + stored.getSize()), fontBytes(CImageSetBytes(), 11, 3, 2));

    const Bytes whole = fontBytes(glyphs(), 14, 3, 3);
    // Dropping two bytes cuts the cap gap, the last 4-byte field, in half. The glyphs, the ascent
    // and the descent are still whole.
    const std::vector<std::string> lines = takeErrorLines(load(font, Bytes(whole.begin(), whole.end() - 2)));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Premature end of memory resource")) << lines[0];
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CFont"));
    // The font held 11 before this load, so 14 shows that metrics are set as they are read and are
    // not rolled back on failure.
    EXPECT_EQ(font.getAscent(), 14) << "the metrics read before the cut";
    EXPECT_EQ(font.getDescent(), 3);
}

// A family "base" in a tree of its own, with style children built one by
// one and initialised as the loader would.
class CFontObjectTest : public ::testing::Test {
protected:
    // The root is initialised and given its notify server before the family is added. The test
    // calls this by hand as well, so it must build a complete new tree each time.
    void SetUp() override
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* object = nullptr;
        ASSERT_EQ(root->addChild(object, CString("font"), CString("base"), false), 0u);
        // addChild hands back a plain CObject; the cast checks that the type name "font" really
        // produced a CFontObject.
        family = dynamic_cast<CFontObject*>(object);
        ASSERT_NE(family, nullptr);
        // Faces told apart by their ascent.
        embedResource("Test/Regular.fnt", fontBytes(glyphs(), 14, 3, 3));
        embedResource("Test/Bold.fnt", fontBytes(glyphs(), 15, 3, 3));
        embedResource("Test/Small.fnt", fontBytes(glyphs(), 10, 3, 3));
    }
    void TearDown() override { root->release(); }

    // A style child; isFontStyle null leaves the attribute out.
    CObject* addStyle(const char* name, const char* file, const char* isFontStyle = "true")
    {
        // EXPECT is used instead of ASSERT here because a GoogleTest ASSERT returns without a
        // value and so does not compile in a function that returns a pointer.
        CObject* child = nullptr;
        EXPECT_EQ(family->addChild(child, CString("core:object"), CString(name), false), 0u);
        if (isFontStyle) {
            EXPECT_EQ(child->setAttribute(CString("is-font-style"), CString(isFontStyle), false), 0u);
        }
        EXPECT_EQ(child->setAttribute(CString("file"), CString(file), false), 0u);
        return child;
    }

    // Runs the three phases in order and stops at the first error, which the caller has to take
    // over. The style children must be added before this call.
    [[nodiscard]] unsigned long initFamily()
    {
        if (const unsigned long error = family->init())
            return error;
        if (const unsigned long error = family->initAttrs())
            return error;
        return family->initChilds();
    }

    // The ascent of each slot's face, -1 for an empty slot.
    std::vector<int> slotAscents() const
    {
        // Asking for a face can trigger its decoding, so a log capture has to be in place before
        // this call if the messages matter.
        std::vector<int> ascents;
        for (int slot = 0; slot < CFontObject::StyleSlotCount; ++slot)
            ascents.push_back(family->getFace(slot) ? family->getFace(slot)->getAscent() : -1);
        return ascents;
    }

    CObject* root = nullptr;
    CFontObject* family = nullptr;
};

TEST_F(CFontObjectTest, StyleChildrenFillTheirSlots)
{
    addStyle("regular", "Test/Regular.fnt");
    // This child lacks the attribute and names a file that does not exist. Since the log below
    // holds nothing but the missing attribute, the file was not tried.
    const CObject* notes = addStyle("notes", "Test/NoSuchFont.fnt", nullptr);
    addStyle("bold", "Test/Bold.fnt");
    // With the attribute present but false, the child is passed over without a log line, and the
    // italic slot stays empty.
    addStyle("italic", "Test/NoSuchFont.fnt", "false");
    addStyle("superscript", "Test/Small.fnt");
    CLogCapture log;
    ASSERT_EQ(initFamily(), 0u);
    // bold, bold-italic, italic, regular, superscript.
    EXPECT_EQ(slotAscents(), (std::vector<int>{15, -1, -1, 14, 10}));
    // The log is compared as a whole, after slotAscents has asked for the faces, so a message from
    // decoding would show up here too.
    EXPECT_EQ(log.lines, std::vector<std::string>{"attr not found: is-font-style (bool) // " +
                                                  toStdString(notes->getFullName())});
    EXPECT_EQ(toStdString(notes->getFullName()), "base.notes");
}

TEST_F(CFontObjectTest, AnUnknownStyleOrAFaceThatFailsEndsTheFamily)
{
    // An unknown style fails the loading of the tree; a face is decoded only
    // when a face is first asked for, and its failure goes to the log then.
    struct Case {
        const char* what;
        const char* name;
        const char* file;
        // Left empty when the text is not to be compared.
        std::string message;
        // Tells where the error appears: false for the return value of initFamily, true for the
        // log after the first getFace.
        bool atFirstUse;
    };
    const std::vector<Case> cases = {
        {"a capital B", "Bold", "Test/Bold.fnt", "Unknown font style 'Bold'.", false},
        {"a face that names nothing", "bold", "Test/NoSuchFont.fnt", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already run SetUp before the body and runs TearDown after it. Releasing
        // first and building again gives each case a fresh tree and leaves exactly one for the
        // final TearDown.
        TearDown();
        SetUp();
        // The faulty child stands between two good ones: the slot filled before it must survive,
        // and the one after it must stay empty.
        addStyle("superscript", "Test/Small.fnt");
        addStyle(c.name, c.file);
        addStyle("regular", "Test/Regular.fnt");
        CLogCapture log;
        std::vector<std::string> lines = takeErrorLines(initFamily());
        EXPECT_EQ(lines.empty(), c.atFirstUse);
        // This has to come before the first getFace, which is what puts the decoding error into
        // the log.
        EXPECT_EQ(log.lines, std::vector<std::string>{});
        EXPECT_EQ(family->getFace(CFontObject::SuperscriptSlot)->getAscent(), 10);
        EXPECT_EQ(family->getFace(CFontObject::RegularSlot), nullptr) << "the children after it are not looked at";
        // The first getFace above has run by now, so the log holds the lines that initFamily did
        // not return.
        if (c.atFirstUse)
            lines = log.lines;
        ASSERT_FALSE(lines.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(lines[0], c.message);
        }
        EXPECT_TRUE(hasLocation(lines, "UI/Resources/CFontObject", "base"));
    }
}

TEST(CFontObject, StyleNamesMatchExactly)
{
    // The slot numbers follow the alphabetical order of the names. A name that differs in case, or
    // an empty one, gives -1.
    const std::vector<std::pair<const char*, int>> cases = {
        {"bold", 0}, {"bold-italic", 1}, {"italic", 2}, {"regular", 3}, {"superscript", 4}, {"Bold", -1}, {"", -1}};
    for (const auto& [name, slot] : cases)
        EXPECT_EQ(CFontObject::findStyleSlot(CString(name)), slot) << name;
}

} // namespace
} // namespace tul::test
