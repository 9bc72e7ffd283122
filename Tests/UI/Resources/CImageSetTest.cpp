// Image sets: the resource format in both directions, slots and ranges,
// failures part way and the image numbers a set refuses; the image-set
// object that loads a set from its "file" and finds single images.

#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CImageSetObject.h"

#include "../../Core/CObjectTestSupport.h"
#include "../UITestEnvironment.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

// Checks how an image set is read from bytes, stored again and searched, first on CImageSet alone
// and then through objects in the shared tree. CImageSetBytes builds the input, load reads it, and
// the tests compare slots, ranges or the bytes from store; each image's first layer has a telling
// width, so widthOf shows which image was found. The object tests need a fixed order:
// embedResource makes the bytes known under a name, makeSet creates an object whose "file"
// attribute names them, and findImage then reaches it by its path below "is-test".
[[nodiscard]] unsigned long load(CImageSet& set, const Bytes& bytes)
{
    CMemoryReader in(bytes.data(), int(bytes.size()));
    return set.loadSetFromStream(&in);
}

// An ASSERT macro can only stand in a function that returns void, so a failed store is reported
// with EXPECT and the bytes are returned all the same.
Bytes store(CImageSet& set)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(set.storeSetToStream(&out), 0u);
    CBuffer<unsigned char> content;
    out.assignToBuffer(content, false);
    return Bytes(content.getData(), content.getData() + content.getSize());
}

// The width of the first layer of image number, which tells images apart;
// -1 for a missing image.
int widthOf(const CImage* image) { return image && image->getLayerCount() ? image->getLayer(0)->getWidth() : -1; }

// Images 10 then 3 (widths 10 and 3, two layers for 3) and the ranges
// "Pushed" (11, 18) and "" (1, 8).
CImageSetBytes tenThenThree()
{
    CImageSetBytes set;
    set.ranges = {{"Pushed", {11, 18}}, {"", {1, 8}}};
    // Ranges and images both stand out of order, so a store that kept the reading order would
    // differ from the sorted form. Image 3 comes last, so bytes cut from the end of the stream hit
    // it and leave image 10 whole.
    set.images = {{10, {maskLayerRecord(10)}}, {3, {maskLayerRecord(3), maskLayerRecord(4)}}};
    return set;
}

TEST(CImageSet, ImagesGoToTheirSlotsAndAreStoredByNumber)
{
    CImageSet set;
    ASSERT_EQ(load(set, tenThenThree().bytes()), 0u);
    // The slot count is the highest image number plus one, 10 + 1, whatever the number of images;
    // the slots in between hold null.
    EXPECT_EQ(set.getSlotCount(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(set.getImage(i) != nullptr, i == 3 || i == 10) << i;
    // A number past either end gives null and not an error, so callers can pass a computed index
    // and test the result.
    EXPECT_EQ(set.getImage(11), nullptr);
    EXPECT_EQ(set.getImage(-1), nullptr);
    EXPECT_EQ(set.getImage(3)->getLayerCount(), 2);
    EXPECT_EQ(widthOf(set.getImage(10)), 10);

    // Layers read from a stream store no data (no compiled scales), so the
    // stored form gives each layer a scale count of 0.
    const Bytes emptyLayer = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    CImageSetBytes sorted;
    sorted.ranges = {{"", {1, 8}}, {"Pushed", {11, 18}}};
    sorted.images = {{3, {emptyLayer, emptyLayer}}, {10, {emptyLayer}}};
    EXPECT_EQ(store(set), sorted.bytes());
    EXPECT_EQ(set.getDataSetId(), 0x73676D69u);
    // Compares the bytes as they lie in memory: on a little-endian machine 0x73676D69 is stored as
    // 69 6D 67 73, the letters "imgs".
    EXPECT_EQ(std::memcmp("imgs", &CImageSet::DataSetId, 4), 0);
}

TEST(CImageSet, LaterRecordsWinAndASecondLoadReplacesEverything)
{
    CImageSetBytes twice;
    // Both records carry the same name, so the second overwrites the first and one range is left,
    // starting at 5. Image 2 appears twice in the same way, and width 7 shows that the later one
    // stayed.
    twice.ranges = {{"R", {1, 2}}, {"R", {5, 6}}};
    twice.images = {{2, {maskLayerRecord(1)}}, {2, {maskLayerRecord(7)}}};
    CImageSet set;
    ASSERT_EQ(load(set, twice.bytes()), 0u);
    EXPECT_EQ(set.getRangeStartIndex(CString("R")), 5);
    EXPECT_EQ(set.getRanges().getCount(), 1);
    EXPECT_EQ(widthOf(set.getImage(2)), 7);

    CImageSetBytes version2;
    version2.version = 2;
    // The set is filled again before each empty load, so the zero counts show that a load clears
    // what was there. An empty set is no error, with version 2 or with the default version.
    for (const CImageSetBytes& empty : {version2, CImageSetBytes()}) {
        ASSERT_EQ(load(set, tenThenThree().bytes()), 0u);
        EXPECT_EQ(load(set, empty.bytes()), 0u);
        EXPECT_EQ(set.getSlotCount(), 0);
        EXPECT_EQ(set.getRanges().getCount(), 0);
    }
}

TEST(CImageSet, RangeStartsAndTheLogOfAMissingName)
{
    CImageSet set;
    ASSERT_EQ(load(set, tenThenThree().bytes()), 0u);
    CLogCapture log;
    EXPECT_EQ(set.getRangeStartIndex(CString("Pushed")), 11);
    EXPECT_EQ(set.getRangeStartIndex(CString("")), 1);
    // A missing range gives 0, which is also a valid slot, so the result alone cannot tell the two
    // apart; the log line does.
    EXPECT_EQ(set.getRangeStartIndex(CString("Missing")), 0);
    // The list must match exactly, so this also shows that the two lookups that succeeded logged
    // nothing.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Range not found <Missing>"});

    CImageSet unnamed;
    log.lines.clear();
    EXPECT_EQ(unnamed.getRangeStartIndex(CString("")), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{}) << "the empty name is not logged";
}

TEST(CImageSet, AStreamEndingInsideAnImageKeepsTheImagesReadBefore)
{
    const Bytes whole = tenThenThree().bytes();
    CImageSet set;
    // Cut 5 bytes before the end: inside image 3's second layer.
    const std::vector<std::string> lines = takeErrorLines(load(set, Bytes(whole.begin(), whole.end() - 5)));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Premature end of memory resource")) << lines[0];
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CImageLayer"));
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CImage"));
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CImageSet"));
    EXPECT_EQ(set.getSlotCount(), 11);
    EXPECT_EQ(widthOf(set.getImage(10)), 10);
    EXPECT_EQ(set.getImage(3), nullptr) << "the image being read is discarded";
    // The ranges survive although the load failed inside the last image, so they are read ahead of
    // the images.
    EXPECT_EQ(set.getRangeStartIndex(CString("Pushed")), 11);
}

TEST(CImageSet, ImageNumbersOutsideTheSlotRangeAreRefused)
{
    // The numbers lie just below the range, just above it and at the largest int, where number + 1
    // slots would overflow.
    for (const int number : {-1, 65536, 0x7FFFFFFF}) {
        CImageSetBytes bytes;
        bytes.images = {{2, {maskLayerRecord(2)}}, {number, {maskLayerRecord(1)}}};
        CImageSet set;
        const std::vector<std::string> lines = takeErrorLines(load(set, bytes.bytes()));
        ASSERT_FALSE(lines.empty()) << number;
        EXPECT_EQ(lines[0], "Invalid image number " + std::to_string(number) + " (0 to 65535).");
        // Image 2 came first and made 3 slots. The check of the number must run before the slots
        // grow, or a bad record would still enlarge the set.
        EXPECT_EQ(set.getSlotCount(), 3) << "no slot added for " << number;
    }
    CImageSetBytes highest;
    // An image without layers is valid, so the highest number can be tried with an almost empty
    // record.
    highest.images = {{65535, {}}};
    CImageSet set;
    ASSERT_EQ(load(set, highest.bytes()), 0u);
    EXPECT_EQ(set.getSlotCount(), 65536);
}

// Image-set objects below a plain object "is-test" of the shared tree, where
// findImage looks.
class CImageSetObjectTest : public ::testing::Test {
protected:
    // Makes the folder anew for each test. ASSERT_NE comes first because createChild is called
    // through the shared object.
    void SetUp() override
    {
        ASSERT_NE(CObject::SharedObject, nullptr);
        ASSERT_EQ(CObject::SharedObject->createChild(folder, CString("core:object"), CString("is-test"), false,
                                                     nullptr, nullptr),
                  0u);
    }
    // The only release in the fixture and its tests: the objects created below the folder get none
    // of their own.
    void TearDown() override { folder->release(); }

    // Passes "file" along with the creation, so the set is loaded before createChild returns and a
    // load error comes back as its result. The attribute map is local and needs to live only for
    // that call.
    [[nodiscard]] unsigned long makeSet(CImageSetObject*& object, const char* name, const std::string& file)
    {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("file"))->value.setString(CString(file.c_str()));
        return folder->createChild(object, CString("imageset"), CString(name), false, &attrs, nullptr);
    }

    CObject* folder = nullptr;
};

TEST_F(CImageSetObjectTest, LoadsItsFileAndKeepsItsSetWhenANewFileFails)
{
    // The resource must be embedded before the object is made, since creation already loads it.
    embedResource("Test/TenThenThree.is", tenThenThree().bytes());
    CImageSetObject* object = nullptr;
    ASSERT_EQ(makeSet(object, "button", "Test/TenThenThree.is"), 0u);
    CImageSet* loaded = object->getImageSet();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(widthOf(loaded->getImage(10)), 10);
    EXPECT_TRUE(loaded->getImage(10)->getLayer(0)->isBorrowed()) << "an embedded set is used in place";

    const std::vector<std::string> lines =
        takeErrorLines(object->setAttribute(CString("file"), CString("Test/NoSuchSet.is"), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(hasLocation(lines, "Core/CDataSet"));
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CImageSetObject", toStdString(object->getFullName())));
    // The same pointer as before: the new set replaces the old one only once it has loaded, so a
    // failed change leaves users of the old set undisturbed.
    EXPECT_EQ(object->getImageSet(), loaded);
}

TEST_F(CImageSetObjectTest, AnEmptyFileHoldsNoSet)
{
    CImageSetObject* object = nullptr;
    // An empty name is no error: the object is created without a set, and findImage gives null for
    // it even with the fallback allowed.
    ASSERT_EQ(makeSet(object, "empty", ""), 0u);
    EXPECT_EQ(object->getImageSet(), nullptr);
    EXPECT_EQ(CImageSetObject::findImage(CString("is-test.empty"), CString(""), true), nullptr);
}

TEST_F(CImageSetObjectTest, FindImageTakesARangesFirstImage)
{
    // "button": images 3 and 10 and the ranges "Pushed" (11, 18), "" (1, 8)
    // and "Arrow" (3, 3), slot 0 empty; "zero": the same with image 0.
    CImageSetBytes button = tenThenThree();
    button.ranges.push_back({"Arrow", {3, 3}});
    CImageSetBytes zero = button;
    // Image 0 is the only difference between the two sets, so unlike results for the same range
    // come from slot 0 alone.
    zero.images.push_back({0, {maskLayerRecord(20)}});
    CImageSetObject* object = nullptr;
    embedResource("Test/Button.is", button.bytes());
    embedResource("Test/Zero.is", zero.bytes());
    ASSERT_EQ(makeSet(object, "button", "Test/Button.is"), 0u);
    ASSERT_EQ(makeSet(object, "zero", "Test/Zero.is"), 0u);
    CObject* plain = nullptr;
    ASSERT_EQ(folder->createChild(plain, CString("core:object"), CString("plain"), false, nullptr, nullptr), 0u);

    struct Case {
        const char* path;
        const char* range;
        bool fallback;
        int width; // of the first layer of the image found, -1 for none
    };
    // The start of the range picks the slot, and slot 0 is tried only when that slot gives no
    // image and fallback is true. "Missing" on "zero" finds width 20 even without the fallback,
    // because an unknown range starts at 0.
    const std::vector<Case> cases = {
        {"is-test.button", "Arrow", false, 3},
        {"is-test.button", "Pushed", false, -1}, // 11: beyond the 11 slots
        {"is-test.zero", "Pushed", true, 20},    // falls back to slot 0
        {"is-test.button", "", true, -1},        // 1: empty, slot 0 empty
        {"is-test.button", "Missing", true, -1}, // logged; slot 0 empty
        {"is-test.button", "Missing", false, -1},
        {"is-test.zero", "Missing", false, 20},
        {"is-test.plain", "", true, -1},   // another class
        {"is-test.nothing", "", true, -1}, // no object
    };
    CLogCapture log;
    for (const Case& c : cases)
        EXPECT_EQ(widthOf(CImageSetObject::findImage(CString(c.path), CString(c.range), c.fallback)), c.width)
            << c.path << " " << c.range << " " << c.fallback;
    // One line for each of the three cases that ask an image set for "Missing", with or without
    // the fallback.
    EXPECT_EQ(log.lines, std::vector<std::string>(3, "Range not found <Missing>"));
}

// Creators maps a tag to what creates its class. makeSet relies on the "imageset" entry, so this
// test helps to tell a missing registration from a failed load.
TEST(UIClasses, TheImageSetAndFontTagsAreRegistered)
{
    EXPECT_NE(CObject::Creators->findNode(CString("imageset")), nullptr);
    EXPECT_NE(CObject::Creators->findNode(CString("font")), nullptr);
}

} // namespace
} // namespace tul::test
