// Brushes and brush sets: the compiled footprints' sizes, the stored set's
// bytes, the nearest stored scale, borrowed and copied footprints, the
// records a read refuses, and the tree object that loads a set.

#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CBrushSetObject.h"

#include "../../Core/AllocationTestSupport.h"
#include "../../Core/CObjectTestSupport.h"
#include "../../Core/TemporaryFolder.h"
#include "../UITestEnvironment.h"
#include "BrushTestSupport.h"
#include "Core/CFileWriter.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

// Compiling makes one record for each of the scales 0.8, 1.0 and 1.25. For width 2.96 at 0.8, S is
// 2.368, so the side is ceil(4.368) = 5 and the radius 0.5 × 3.368 = 1.684; at 1.25, S is 3.7,
// which gives side 6 and radius 2.35.
TEST(CBrush, CompileGivesTheSidesAndRadiiOfTheThreeScales)
{
    // W = ceil(2 + S), radius 0.5 (1 + S), S = scale × width.
    struct Case {
        double width;
        int sides[3];
        // This radius is half a pixel more than the disc's own, S / 2. At width 2.96 and scale 1.0
        // it is 1.98 for a disc of radius 1.48, which is also where the disc's centre lies at
        // phase (0, 0).
        double radii[3];
    };
    const Case cases[] = {
        {2.96, {5, 5, 6}, {1.684, 1.98, 2.35}},
        {1.48, {4, 4, 4}, {1.092, 1.24, 1.425}},
        {0.0, {2, 2, 2}, {0.5, 0.5, 0.5}},
    };
    CImageScaler scaler;
    for (const Case& c : cases) {
        CBrush brush;
        brush.compile(&scaler, c.width, BrushOversampling, 2);
        ASSERT_EQ(brush.getCompiledScales().getCount(), 3);
        int i = 0;
        // The expected values are matched by position, so the cases must list them in the order in
        // which the map walks its scales, smallest first.
        for (auto* node = brush.getCompiledScales().firstNode(); node; node = brush.getCompiledScales().nextNode(node), ++i) {
            EXPECT_EQ(node->value.side, c.sides[i]) << c.width << " at " << node->key;
            EXPECT_NEAR(node->value.radius, c.radii[i], 1e-12) << c.width << " at " << node->key;
            // 2 sub-pixel bits give 4 phases per axis and so 16 footprints of side × side bytes;
            // side 5 takes 25 × 16 = 400 bytes.
            EXPECT_EQ(node->value.footprints.getSize(), c.sides[i] * c.sides[i] * 16);
            if (c.width == 0) {
                EXPECT_EQ(std::count(node->value.footprints.begin(), node->value.footprints.end(), 0),
                          node->value.footprints.getSize())
                    << "a disc of radius 0 covers nothing, at any phase";
            }
        }
        EXPECT_EQ(brush.getSide(), 0) << "compiling loads nothing";
    }
}

// Only the order of values is compared here, with wide limits, so the test does not depend on the
// exact coverage that the scaler's filter gives.
TEST(CBrush, CompiledFootprintsAreDiscsThatFollowTheirPhase)
{
    CImageScaler scaler;
    CBrush brush;
    brush.compile(&scaler, 2.96, BrushOversampling, ProductSubPixelBits);
    const CBrush::CScaledData& scaled = brush.getCompiledScales().findNode(1.0)->value;
    const int w = scaled.side;
    const uint8_t* first = scaled.footprints.getData();
    // Phase (0, 0): the disc's centre is at 1.98 px, inside pixel (1, 1).
    EXPECT_GT(first[1 * w + 1], 200);
    EXPECT_LT(first[0], 16) << "the corner lies outside a disc of radius 1.48: only the low-pass spills there";
    // Half a pixel to the right (phase 8) covers the right column more and
    // the left one less.
    const uint8_t* shifted = first + 8 * w * w;
    // Footprints follow each other with the horizontal phase running fastest, so with 16 phases
    // per axis number 8 is (8, 0). Here w is 5 and the step is 8 × 25 = 200 bytes. Row 2 is
    // compared because it passes close to the disc's centre.
    EXPECT_GT(shifted[2 * w + 4], first[2 * w + 4]);
    EXPECT_LT(shifted[2 * w + 0], first[2 * w + 0]);
}

TEST(CBrushSet, TheProductSetStoresAs37648Bytes)
{
    // 8 bytes of header; per brush 16 + 3 × 8 of header and 3 × 16 of
    // scale records; footprints 256 × (3 × 4, 3 × 16, 25 + 25 + 36).
    const Bytes& bytes = productBrushSetBytes();
    // Added up: 8 + 3 × (40 + 48) = 272 bytes of headers and records, and 256 × (12 + 48 + 86) =
    // 37376 bytes of footprints. A change to the stored layout, the scales or the sides shows up
    // here.
    EXPECT_EQ(bytes.size(), 37648u);
    // Two little-endian 32-bit integers: the version, 1, and then the number of brushes, 3.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              (std::vector<unsigned char>{1, 0, 0, 0, 3, 0, 0, 0}));
}

// A load picks one stored scale per brush, so the side and radius expected are those of the
// compiled record nearest to uiScale. Scale 2.0 lies beyond the largest record and gets that of
// 1.25. The tie at 1.125 is exact, since 1.0, 1.125 and 1.25 have exact binary forms.
TEST(CBrushSet, LoadingKeepsTheScaleNearestTheUserInterfaceScale)
{
    struct Case {
        double uiScale;
        int sides[3];
        double radii[3];
    };
    const Case cases[] = {
        {1.0, {2, 4, 5}, {0.5, 1.24, 1.98}},
        {1.25, {2, 4, 6}, {0.5, 1.425, 2.35}},
        {1.125, {2, 4, 5}, {0.5, 1.24, 1.98}}, // a tie keeps 1.0
        {0.9, {2, 4, 5}, {0.5, 1.092, 1.684}}, // |0.9 − 0.8| < |0.9 − 1.0| in doubles
        {2.0, {2, 4, 6}, {0.5, 1.425, 2.35}},
    };
    for (const Case& c : cases) {
        CBrushSet set;
        loadProductBrushes(set, c.uiScale);
        ASSERT_EQ(set.getBrushCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const CBrush* brush = set.getBrush(i);
            EXPECT_EQ(brush->getSide(), c.sides[i]) << c.uiScale << " brush " << i;
            EXPECT_NEAR(brush->getRadius(), c.radii[i], 1e-12) << c.uiScale << " brush " << i;
            // The width is compared without a tolerance because it is stored as a double and read
            // back unchanged, whereas the radius is the result of a calculation.
            EXPECT_EQ(brush->getLineWidth(), ProductLineWidths[i]);
            EXPECT_EQ(brush->getSubPixelBits(), 4);
        }
    }
}

// The path of a file of the folder holding bytes.
std::string storeFile(const TemporaryFolder& folder, const char* name, const Bytes& bytes)
{
    const std::string path = folder / name;
    CMemoryWriteBuffer file;
    EXPECT_EQ(file.write(bytes.data(), int(bytes.size())), 0u);
    EXPECT_EQ(CFileWriter::replaceFile(CString(path.c_str()), file), 0u);
    return path;
}

TEST(CBrushSet, EmbeddedFootprintsAreBorrowedAFilesAreCopied)
{
    CBrushScaleKeeper scale(1.0);
    const Bytes& bytes = productBrushSetBytes();
    const unsigned char* content = embedResource("Test/Brushes.bs", bytes);
    CBrushSet embedded;
    ASSERT_EQ(embedded.loadSet(CString("Test/Brushes.bs")), 0u);
    // Brush 2 is the 2.96 wide one, whose side is 5 at scale 1.0; hence the 25 × 256 bytes
    // compared below.
    const CBrush* borrowed = embedded.getBrush(2);
    EXPECT_TRUE(borrowed->isBorrowed());
    // Borrowing means that the footprints lie inside the embedded content itself, so the pointer
    // has to fall within its range.
    EXPECT_GE(borrowed->getFootprints(), content);
    EXPECT_LT(borrowed->getFootprints(), content + bytes.size());

    TemporaryFolder folder;
    const std::string path = storeFile(folder, "brushes.bs", bytes);
    CBrushSet copied;
    ASSERT_EQ(copied.loadSet(CString(path.c_str())), 0u);
    const CBrush* owned = copied.getBrush(2);
    EXPECT_FALSE(owned->isBorrowed());
    ASSERT_NE(owned->getFootprints(), nullptr);
    // Comparing contents shows that the copy was taken from the right offset and scale, not merely
    // that some memory was allocated.
    EXPECT_EQ(Bytes(owned->getFootprints(), owned->getFootprints() + 25 * 256),
              Bytes(borrowed->getFootprints(), borrowed->getFootprints() + 25 * 256));

    // A set that was only loaded writes its brushes without scales: 16
    // bytes each.
    EXPECT_EQ(storeBrushSet(copied).size(), 8u + 3 * 16);
}

// Side 16 at 8 sub-pixel bits states 16 MiB of footprints; the file holds
// none of them, and the copy is not made.
TEST(CBrushSet, AFileRecordLongerThanTheFileIsRefusedBeforeItsCopyIsMade)
{
    CBrushScaleKeeper scale(1.0);
    CStreamBytes record;
    // The length agrees with the side and the bits, 16 × 16 × 65536, so the record is consistent
    // in itself and only the missing bytes can cause the refusal.
    record.i32(1).i32(1).f64(1.0).i32(8).i32(1).f64(1.0).i32(16).f64(0.5).i32(256 * 65536);
    TemporaryFolder folder;
    const std::string path = storeFile(folder, "claims.bs", record.take());

    CBrushSet set;
    // Counting covers the load alone: the record and the file are made before it, and the error
    // lines are taken after it.
    startCountingAllocatedBytes();
    const unsigned long error = set.loadSet(CString(path.c_str()));
    const size_t allocated = stopCountingAllocatedBytes();
    const std::vector<std::string> lines = takeErrorLines(error);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Invalid brush record")) << lines[0];
    EXPECT_EQ(set.getBrushCount(), 0);
    if (canCountAllocatedBytes()) {
        // The limit of 1 MiB is a sixteenth of the stated length, which leaves room for reading
        // the file and building the error but not for the copy.
        EXPECT_LT(allocated, size_t(1) << 20);
    }
}

// A brush record with one scale of the given side, radius 0.5, sub-pixel
// bits and data length.
Bytes oneScaleSet(int side, int subPixelBits, int length)
{
    CStreamBytes out;
    out.i32(1).i32(1).f64(1.0).i32(subPixelBits).i32(1).f64(1.0);
    // A negative length is written to the record as it is but adds no footprint bytes, as a vector
    // cannot have a negative size.
    out.i32(side).f64(0.5).i32(length).bytes(Bytes(size_t(std::max(length, 0)), 7));
    return out.take();
}

TEST(CBrushSet, ABrushTheDrawerCannotStampIsRefused)
{
    struct Case {
        const char* what;
        int side, bits, length;
        bool valid;
    };
    // A valid length is side² × 4^bits, for example 16 × 16 = 256 for side 4 with 2 bits, which
    // 255 and 257 miss by one. The rows for side 0, side 17 and 9 bits keep their lengths
    // consistent, so that the side or the bits alone must cause the refusal.
    const Case cases[] = {
        {"side 1, no sub-pixels", 1, 0, 1, true},
        {"side 16, 8 bits", 16, 8, 256 * 65536, true},
        {"side 0", 0, 0, 0, false},
        {"side 17 overruns the 16-pixel margin", 17, 0, 289, false},
        {"length one short", 4, 2, 255, false},
        {"length one long", 4, 2, 257, false},
        {"9 sub-pixel bits", 2, 9, 4 << 18, false},
        {"negative bits", 2, -1, 4, false},
        {"negative length", 2, 0, -4, false},
    };
    CBrushScaleKeeper scale(1.0);
    for (const Case& c : cases) {
        CBrushSet set;
        // The record's bytes live only until the end of this statement, and a set read from memory
        // points into them. The checks that follow must therefore keep to values such as the side
        // and leave the footprints alone.
        const std::vector<std::string> lines = takeErrorLines(loadBrushSet(set, oneScaleSet(c.side, c.bits, c.length)));
        if (c.valid) {
            EXPECT_TRUE(lines.empty()) << c.what;
            ASSERT_EQ(set.getBrushCount(), 1) << c.what;
            EXPECT_EQ(set.getBrush(0)->getSide(), c.side);
        } else {
            ASSERT_FALSE(lines.empty()) << c.what;
            EXPECT_TRUE(lines[0].starts_with("Invalid brush record")) << c.what << ": " << lines[0];
            EXPECT_EQ(set.getBrushCount(), 0) << c.what;
        }
    }
}

TEST(CBrushSet, VersionsScaleCountsAndShortStreams)
{
    CBrushScaleKeeper scale(1.0);
    CBrushSet set;
    CStreamBytes version2;
    // The header announces a brush that does not follow. The load still succeeds with no brushes,
    // so a set of version 2 is passed over without its records being read.
    version2.i32(2).i32(1);
    EXPECT_EQ(loadBrushSet(set, version2.take()), 0u);
    EXPECT_EQ(set.getBrushCount(), 0);

    // A record with scale count 0 is 16 bytes and has no footprints.
    CStreamBytes bare;
    bare.i32(1).i32(1).f64(1.48).i32(4).i32(0);
    ASSERT_EQ(loadBrushSet(set, bare.take()), 0u);
    ASSERT_EQ(set.getBrushCount(), 1);
    EXPECT_EQ(set.getBrush(0)->getSide(), 0);
    EXPECT_EQ(set.getBrush(0)->getFootprints(), nullptr);

    // The second brush ends inside its footprints: the first stays.
    const Bytes& full = productBrushSetBytes();
    // The header, then the first brush: 40 bytes of its own header, 48 of scale records and three
    // scales of side 2 at 256 phases, 3168 bytes in all. The 200 bytes added below pass the second
    // brush's 88 bytes of headers and end 112 bytes into its footprints.
    const size_t firstBrush = 8 + 40 + 48 + 3 * 4 * 256;
    const Bytes truncated(full.begin(), full.begin() + firstBrush + 200);
    const std::vector<std::string> lines = takeErrorLines(loadBrushSet(set, truncated));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Premature end of memory resource")) << lines[0];
    // Both the brush and the set add their location to the error on its way up.
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CBrush"));
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CBrushSet"));
    // The set still held the bare record's brush before this load; adding to it would give 2.
    EXPECT_EQ(set.getBrushCount(), 1);
}

// Gives each test a folder object below the shared tree in which to create its brush set objects.
// The tests release nothing themselves and leave that to the folder's release.
class CBrushSetObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CObject::SharedObject, nullptr);
        ASSERT_EQ(CObject::SharedObject->createChild(folder, CString("core:object"), CString("bs-test"), false,
                                                     nullptr, nullptr),
                  0u);
    }
    void TearDown() override { folder->release(); }

    CObject* folder = nullptr;
};

TEST_F(CBrushSetObjectTest, LoadsItsFileAndKeepsItsSetWhenANewFileFails)
{
    CBrushScaleKeeper scale(1.0);
    const Bytes& full = productBrushSetBytes();
    embedResource("Test/Product.bs", full);
    // Ends 10 bytes into the second brush's header. A set loaded directly would keep the first
    // brush, so a partial result exists that the object must not take over.
    embedResource("Test/Truncated.bs", Bytes(full.begin(), full.begin() + 8 + 40 + 48 + 3 * 4 * 256 + 10));
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("file"))->value.setString(CString("Test/Product.bs"));
    CBrushSetObject* object = nullptr;
    ASSERT_EQ(folder->createChild(object, CString("brushset"), CString("brushes"), false, &attrs, nullptr), 0u);
    CBrushSet* loaded = object->getBrushSet();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getBrushCount(), 3);

    const std::vector<std::string> lines =
        takeErrorLines(object->setAttribute(CString("file"), CString("Test/Truncated.bs"), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Premature end of memory resource")) << lines[0];
    EXPECT_TRUE(hasLocation(lines, "UI/Resources/CBrushSetObject", toStdString(object->getFullName())));
    // The same pointer and still 3 brushes: the failed file neither replaced the set nor was read
    // into it.
    EXPECT_EQ(object->getBrushSet(), loaded);
    EXPECT_EQ(loaded->getBrushCount(), 3);
}

// Without a "file" attribute the object is still created without error, so users of getBrushSet()
// have to expect null.
TEST_F(CBrushSetObjectTest, AnEmptyFileHoldsNoSet)
{
    CBrushSetObject* object = nullptr;
    ASSERT_EQ(folder->createChild(object, CString("brushset"), CString("none"), false, nullptr, nullptr), 0u);
    EXPECT_EQ(object->getBrushSet(), nullptr);
    EXPECT_EQ(CBrushSet().getDataSetId(), 0x68737262u);
}

} // namespace
} // namespace tul::test
