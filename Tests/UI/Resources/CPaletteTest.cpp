// Palettes: lookups of colours and range members, the default colour, the
// resource format in both directions and its failures, and the tree object
// that loads a palette from a file.

#include "UI/Resources/CPalette.h"
#include "UI/Resources/CDecodeOnce.h"
#include "UI/Resources/CPaletteObject.h"

#include "../../Core/CObjectTestSupport.h"
#include "../UITestEnvironment.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "PaletteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <list>
#include <thread>

namespace tul::test {
namespace {

// The result is 0 on success and otherwise an error value, which a test must check or pass to
// takeErrorLines(). The reader is given a bare pointer and a length, so the bytes have to stay
// alive until the load returns.
[[nodiscard]] unsigned long load(CPalette& palette, const std::vector<unsigned char>& bytes)
{
    CMemoryReader in(bytes.data(), int(bytes.size()));
    return palette.loadSetFromStream(&in);
}

// Writes the palette to memory and copies the content into a vector, so that tests can compare
// whole streams by value. A failed store is recorded with EXPECT, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<unsigned char> store(CPalette& palette)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(palette.storeSetToStream(&out), 0u);
    CBuffer<unsigned char> content;
    out.assignToBuffer(content, false);
    return std::vector<unsigned char>(content.getData(), content.getData() + content.getSize());
}

// A position from 0 to 1 is scaled by the member count less one and rounded to the nearest member.
// The expected tags fit a range of 32 members tagged from 100: 0.5 * 31 = 15.5 rounds to 16, tag
// 116, and 1 gives member 31, tag 131.
TEST(CPalette, RangeMembersByPositionAndTheDefaultForAMissingMember)
{
    CPalette palette;
    ASSERT_EQ(load(palette, alarmPalette().bytes()), 0u);
    EXPECT_EQ(tagOf(palette.findColor(CString("Alarm"), 0)), 100);
    EXPECT_EQ(tagOf(palette.findColor(CString("Alarm"), 0.5)), 116); // lround(15.5)
    EXPECT_EQ(tagOf(palette.findColor(CString("Alarm"), 1)), 131);

    CLogCapture log;
    // The position is not clamped: 1.5 * 31 = 46.5 rounds to 47, a member that the range does not
    // have. The lookup then logs the composed key 'Alarm|47' and answers the default, not null and
    // not the last member.
    const CColor* missing = palette.findColor(CString("Alarm"), 1.5);
    EXPECT_EQ(missing, palette.getDefaultColor()) << "the default colour's own pointer";
    EXPECT_EQ(tagOf(missing), 7) << "a copy of the stream's Default";
    EXPECT_EQ(log.lines, std::vector<std::string>{"Color not found: 'Alarm|47'"});
}

// The plain name is looked up before the range, so the position 0.5 has no effect once a colour
// "Alarm" exists: tag 55 comes back, not 116.
TEST(CPalette, AColourWinsOverARangeOfTheSameName)
{
    CPaletteStream stream = alarmPalette();
    stream.colours.push_back({"Alarm", taggedColour(55)});
    // A range of no members still loads. Asking for its first member composes 'Empty|0', which no
    // colour carries, so the lookup falls through to the default.
    stream.ranges.push_back({"Empty", 0});
    CPalette palette;
    ASSERT_EQ(load(palette, stream.bytes()), 0u);
    EXPECT_EQ(tagOf(palette.findColor(CString("Alarm"), 0.5)), 55);
    CLogCapture log;
    EXPECT_EQ(palette.findColor(CString("Empty"), 0), palette.getDefaultColor());
    EXPECT_EQ(log.lines, std::vector<std::string>{"Color not found: 'Empty|0'"});
}

// Callers may use the result of findColor() without a null check, even before anything is loaded.
// The default exists from construction, with opacity 0 and black ramps.
TEST(CPalette, ANewPaletteAndALoadWithoutDefaultAnswerTransparentBlack)
{
    CLogCapture log;
    CPalette fresh;
    const CColor* colour = fresh.findColor(CString("Anything"), 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour, fresh.getDefaultColor());
    EXPECT_EQ(colour->opacity, 0.0);
    // The ramp bytes are promoted to int before they are added, so the sum cannot wrap round to 0.
    // It is 0 only if each of the three samples is 0.
    EXPECT_EQ(colour->red[255] + colour->green[128] + colour->blue[0], 0);

    CPaletteStream stream;
    // The load succeeds although no record is named "Default". The palette's own default then
    // stays transparent black and does not take over the one colour present.
    stream.colours.push_back({"Only", taggedColour(3)});
    CPalette palette;
    ASSERT_EQ(load(palette, stream.bytes()), 0u);
    EXPECT_EQ(palette.getDefaultColor()->opacity, 0.0);
    EXPECT_EQ(tagOf(palette.getDefaultColor()), 0);
}

// An unknown version is not an error: the load returns 0, but the colours of the earlier load are
// gone. A caller cannot tell from the result alone that nothing was read.
TEST(CPalette, OtherVersionsLoadNothingAndSucceed)
{
    CPalette palette;
    ASSERT_EQ(load(palette, alarmPalette().bytes()), 0u);
    // Taken before the second load, so that the last check compares addresses: pointers to the
    // default that were handed out earlier must still be the palette's own.
    const CColor* defaultColour = palette.getDefaultColor();
    CPaletteStream stream = alarmPalette();
    stream.version = 2;
    EXPECT_EQ(load(palette, stream.bytes()), 0u);
    EXPECT_EQ(palette.getColorCount(), 0);
    EXPECT_EQ(palette.getRangeCount(), 1) << "the ranges stay";
    EXPECT_EQ(palette.getDefaultColor(), defaultColour) << "and so does the default";
}

// A later record replaces an earlier one of the same name, so two records leave a count of 1 and
// tag 2. Storing must then equal a stream with that single record, which also shows that no
// "Default" record is added for a palette that loaded none.
TEST(CPalette, ARepeatedNameKeepsTheSecondAndIsStoredOnce)
{
    CPaletteStream stream;
    stream.colours.push_back({"Twice", taggedColour(1)});
    stream.colours.push_back({"Twice", taggedColour(2)});
    CPalette palette;
    ASSERT_EQ(load(palette, stream.bytes()), 0u);
    EXPECT_EQ(palette.getColorCount(), 1);
    EXPECT_EQ(tagOf(palette.findColor(CString("Twice"), 0)), 2);

    CPaletteStream once;
    once.colours.push_back({"Twice", taggedColour(2)});
    EXPECT_EQ(store(palette), once.bytes());
}

TEST(CPalette, CountsBelowOneReadNoRecords)
{
    CPaletteStream stream;
    stream.ranges.push_back({"R", 4});
    std::vector<unsigned char> bytes = stream.bytes();
    // The colour count follows the 4-byte version, so it fills bytes 4 to 7. The stream has no
    // colours, so its range section starts right behind the count, and changing the count moves
    // nothing.
    bytes[4] = 0xFF; // colour count −1
    bytes[5] = bytes[6] = bytes[7] = 0xFF;
    CPalette palette;
    ASSERT_EQ(load(palette, bytes), 0u);
    EXPECT_EQ(palette.getColorCount(), 0);
    // Finding R with its 4 members proves that the reader went straight from the count of -1 to
    // the ranges. Had it taken a record for the count, it would have read the range bytes as a
    // colour.
    EXPECT_EQ(palette.getRanges().findNode(CString("R"))->value, 4);
}

// The input is deliberately out of order, so the first store is not compared with the input but
// with a second store and with a stream sorted by hand. "Default" gets no special place; it is
// sorted among the other names.
TEST(CPalette, StoreLoadStoreGivesEqualBytesSortedByName)
{
    CPaletteStream stream;
    stream.colours.push_back({"b", taggedColour(2)});
    stream.colours.push_back({"Default", taggedColour(9)});
    stream.colours.push_back({"a", taggedColour(1)});
    stream.colours.push_back({"B", taggedColour(3)});
    stream.ranges.push_back({"z", 3});
    stream.ranges.push_back({"Z", 5});
    CPalette palette;
    ASSERT_EQ(load(palette, stream.bytes()), 0u);
    const std::vector<unsigned char> first = store(palette);

    CPalette again;
    ASSERT_EQ(load(again, first), 0u);
    EXPECT_EQ(store(again), first);
    EXPECT_EQ(tagOf(again.getDefaultColor()), 9);

    // The codes are B 66, D 68, a 97 and b 98, and Z 90 comes before z 122. A comparison that
    // ignored case would put a first and fail here.
    CPaletteStream sorted; // character-code order: capitals first
    sorted.colours = {{"B", taggedColour(3)}, {"Default", taggedColour(9)}, {"a", taggedColour(1)},
                      {"b", taggedColour(2)}};
    sorted.ranges = {{"Z", 5}, {"z", 3}};
    EXPECT_EQ(first, sorted.bytes());
}

TEST(CPalette, AStreamCutInsideAColourFailsWithThePrematureEnd)
{
    const std::vector<unsigned char> bytes = alarmPalette().bytes();
    // Version, count, the record "Default" (4 + 7 name bytes), then 100
    // bytes into its colour.
    const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 8 + 11 + 100);
    CPalette palette;
    // The error lines run from the cause outwards: the reader's message comes first and the
    // palette's own location last. The rfind() calls with position 0 are prefix tests, so the rest
    // of each line may change freely.
    const std::vector<std::string> lines = takeErrorLines(load(palette, cut));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back().rfind("UI/Resources/CPalette(", 0), 0u) << lines.back();
    EXPECT_EQ(palette.getDefaultColor()->opacity, 0.0) << "the default is not replaced";
}

// Palette objects in a tree of their own below the started application.
class CPaletteObjectTest : public ::testing::Test {
protected:
    // Gives each test a fresh root with its own notify server, so palette objects of one test are
    // not seen by the next. The tree is given back with release(), not delete.
    void SetUp() override
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
    }
    void TearDown() override { root->release(); }

    // Files the bytes as an embedded resource (a 32-bit length, then the
    // content), as the product's palettes are; the blocks live as long as
    // the process's resource list.
    static std::string embed(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        // registerResource() receives a pointer into the block, and registrations outlast the
        // test. A static list keeps each block in place while later ones are added, so earlier
        // pointers stay valid. Each test files its bytes under a name of its own.
        static std::list<std::vector<unsigned char>> blocks;
        std::vector<unsigned char>& block = blocks.emplace_back(4 + bytes.size());
        const uint32_t size = uint32_t(bytes.size());
        // The length counts the content without its own 4 bytes: 300 bytes of content make a block
        // of 304 that starts with the number 300, in the machine's byte order.
        std::memcpy(block.data(), &size, 4);
        std::copy(bytes.begin(), bytes.end(), block.begin() + 4);
        CResourceReader::registerResource(CString(name.c_str()), block.data());
        return name;
    }

    // The file name goes in with the creation attributes, not through a later setAttribute(). An
    // empty name leaves the attribute out altogether, which is a different case from setting it to
    // an empty string.
    [[nodiscard]] unsigned long makePalette(CPaletteObject*& object, const std::string& file)
    {
        CObject::CAttributeMap attrs;
        if (!file.empty())
            attrs.insertNode(CString("file"))->value.setString(CString(file.c_str()));
        return root->createChild(object, CString("palette"), CString("pal"), false, &attrs, nullptr);
    }

    CObject* root = nullptr;
};

TEST_F(CPaletteObjectTest, LoadsItsFileAndKeepsItsPaletteWhenANewFileFails)
{
    CPaletteObject* object = nullptr;
    ASSERT_EQ(makePalette(object, embed("Test/Alarm.pal", alarmPalette().bytes())), 0u);
    ASSERT_NE(object->getPalette(), nullptr);
    // Kept to compare addresses at the end: after the failed change the object must still hold
    // this very palette, so pointers that users already have remain good.
    CPalette* loaded = object->getPalette();
    EXPECT_EQ(tagOf(loaded->findColor(CString("Alarm"), 1)), 131);

    const std::vector<unsigned char> bytes = alarmPalette().bytes();
    const std::string cut = embed("Test/Cut.pal", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 300));
    // Changing the file of an object whose palette is in use decodes the new file at once and
    // returns the error to the caller. Creation with a broken file, by contrast, succeeds and
    // reports at the first use.
    const std::vector<std::string> lines =
        takeErrorLines(object->setAttribute(CString("file"), CString(cut.c_str()), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << lines[0];
    const std::string objectLine = "// " + toStdString(object->getFullName());
    // The object adds a line with its own source location that ends in its full name, so the log
    // shows which object named the broken file. Its place among the lines is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("UI/Resources/CPaletteObject(") && line.ends_with(objectLine);
    }));
    EXPECT_EQ(object->getPalette(), loaded);
}

// Covers both ways of having no file: the attribute missing at creation, and the attribute set to
// an empty string afterwards. Neither is an error, so users of getPalette() must expect null.
TEST_F(CPaletteObjectTest, AnEmptyFileNameHoldsNoPaletteAndSucceeds)
{
    CPaletteObject* object = nullptr;
    CLogCapture log;
    ASSERT_EQ(makePalette(object, ""), 0u);
    EXPECT_EQ(object->getPalette(), nullptr);
    ASSERT_EQ(object->setAttribute(CString("file"), CString(""), true), 0u);
    EXPECT_EQ(object->getPalette(), nullptr);
}

TEST_F(CPaletteObjectTest, ThreadsAskingAtOnceShareOneDecode)
{
    CPaletteObject* object = nullptr;
    ASSERT_EQ(makePalette(object, embed("Test/FirstUse.pal", alarmPalette().bytes())), 0u);
    // Read after the object is created, so the difference below counts just the decoding that the
    // threads cause.
    const long before = CDecodeOnce::getDecodeCount();
    constexpr int ThreadCount = 8;
    // Each thread waits here until all 8 have arrived, which makes their first calls of
    // getPalette() overlap. Without the latch the first thread could finish decoding before the
    // last one starts.
    std::latch start(ThreadCount);
    std::vector<CPalette*> seen(ThreadCount, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing i while the threads run.
    // Each thread writes its own element of a vector that is never resized, and the results are
    // read after join(), so no lock is needed.
    for (int i = 0; i < ThreadCount; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[size_t(i)] = object->getPalette();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CDecodeOnce::getDecodeCount() - before, 1);
    // Checked before the count below, which would also pass if all 8 threads had received null.
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), ThreadCount);
}

// A failure at first use has no caller to return an error to, so getPalette() writes the lines to
// the log and answers null. The capture starts before the object is created, so that a line logged
// too early would be noticed.
TEST_F(CPaletteObjectTest, ABrokenFileLoadsQuietlyAndIsLoggedAtItsFirstUse)
{
    const std::vector<unsigned char> bytes = alarmPalette().bytes();
    const std::string cut =
        embed("Test/FirstUseCut.pal", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 300));
    CLogCapture log;
    CPaletteObject* object = nullptr;
    ASSERT_EQ(makePalette(object, cut), 0u) << "nothing decoded, nothing to report yet";
    EXPECT_EQ(log.lines, std::vector<std::string>{});

    EXPECT_EQ(object->getPalette(), nullptr);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << log.lines[0];
    const std::string objectLine = "// " + toStdString(object->getFullName());
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
        return line.starts_with("UI/Resources/CPaletteObject(") && line.ends_with(objectLine);
    }));

    // Both numbers are taken after the failed first use. The second call must change neither, so
    // the failure is remembered: a view that asks again and again does not fill the log or repeat
    // the decoding.
    const size_t reported = log.lines.size();
    const long before = CDecodeOnce::getDecodeCount();
    EXPECT_EQ(object->getPalette(), nullptr);
    EXPECT_EQ(log.lines.size(), reported) << "reported once";
    EXPECT_EQ(CDecodeOnce::getDecodeCount(), before) << "not decoded again";
}

// The fixture above creates its objects by this tag, so a missing registration would break those
// tests too. The startup log must also hold no line about an attribute that was not found.
TEST(UIClasses, ThePaletteTagIsRegistered)
{
    EXPECT_NE(CObject::Creators->findNode(CString("palette")), nullptr);
    EXPECT_EQ(startupLog().startUpLinesContaining("attr not found"), std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
