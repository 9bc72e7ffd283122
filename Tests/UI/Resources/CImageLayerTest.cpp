// Image layers: the packed bytes of the encoder, random pictures through
// compile, write, read and a plain decoder, the blit against a per-pixel
// reference, the nearest stored scale, borrowed and owned data, the pixel
// intensity, and the records that a read refuses.

#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CLinearBitmap.h"

#include "../../Core/CObjectTestSupport.h"
#include "Core/CFileWriter.h"
#include "Core/CLocalSettings.h"
#include "Core/CResourceReader.h"
#include "../../Core/TemporaryFolder.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace tul::test {
namespace {

// Sets the user-interface scale for one test.
class CScaleKeeper {
public:
    // The old scale is saved in the initialiser, before the body overwrites the global. The
    // destructor puts it back even when a failed ASSERT leaves the test early.
    explicit CScaleKeeper(double scale) : previous(LocalSettings.uiScale) { LocalSettings.uiScale = scale; }
    ~CScaleKeeper() { LocalSettings.uiScale = previous; }

private:
    double previous;
};

// Reads one record from memory. Which of its stored scales ends up in the layer depends on the
// global uiScale at the time of the call.
[[nodiscard]] unsigned long readLayer(CImageLayer& layer, const Bytes& record)
{
    CMemoryReader in(record.data(), int(record.size()));
    return layer.readFromStream(&in);
}

// The packed form is a 2-byte row count, a 4-byte offset per row counted from the start of the
// data, then the runs. A run header holds the class in its low two bits (0 transparent, 1
// translucent, 2 opaque), a long flag in bit 2 and the count above that. So 0x1A is class 2 with
// count 3. Short headers reach a count of 31; with bit 2 set a second byte follows and the limit
// is 8191.
TEST(CImageLayer, EncodesTheStatedBytes)
{
    struct Case {
        const char* what;
        CPicture picture;
        int format;
        Bytes data;
    };
    const Bytes fortyShades(40 * 3, 0);
    // Coverage up to 3 counts as transparent and from 249 as opaque. What follows a run header
    // depends on the format: nothing for 1, one shade per pixel for 2, blue, green and red for 4.
    // Translucent pixels add their coverage in each case shown, and transparent ones store
    // nothing.
    const std::vector<Case> cases = {
        {"three opaque shades: one row at offset 6, opaque run of 3", pictureRow({{10, 255}, {20, 255}, {30, 255}}),
         2, {0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x1A, 10, 20, 30}},
        {"five transparent: the header stays, the row entry is 0", pictureRow({{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}}),
         2, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28}},
        // 3 is transparent (0x08: count 1), 4 and 248 translucent (0x11:
        // class 1, count 2, shade and coverage each), 249 opaque without
        // its coverage (0x0A: class 2, count 1).
        {"coverage 3, 4, 248, 249", pictureRow({{7, 3}, {8, 4}, {9, 248}, {10, 249}}), 2,
         {0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x08, 0x11, 8, 4, 9, 248, 0x0A, 10}},
        {"colour translucent keeps blue, green, red, coverage", pictureRow({{10, 100}}), 4,
         {0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x09, 10, 11, 12, 100}},
        {"a 24-bit mask holds only headers", CPicture{2, 1, 24, {1, 2, 3, 4, 5, 6}}, 1,
         {0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x12}},
        {"no rows", CPicture{5, 0, 32, {}}, 2, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        compileCurrent(layer, c.picture, c.format);
        EXPECT_EQ(currentData(layer), c.data) << c.what;
    }

    // Forty opaque pixels: v = 0x0146 (class 2, bit 2, count 40).
    CImageLayer forty;
    // Pixels of 24 bits carry no coverage and count as opaque, and format 1 stores no pixel bytes
    // for them, so the result is the header alone. A count of 40 is past 31 and needs the two-byte
    // form, low byte first.
    forty.compile(1.0, 0, fortyShades.data(), 40, 1, 24, 0, 0, 0, 0, 0, 1, false);
    EXPECT_EQ(currentData(forty), (Bytes{0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x46, 0x01}));

    // 8200 opaque pixels: a run of 8191 (v = 0xFFFE) and one of 9 (0x4A).
    const Bytes wide(8200 * 3, 0);
    CImageLayer split;
    // The final false puts the result into the layer's current data; true adds it to the compiled
    // scales, which are what a record is written from.
    split.compile(1.0, 0, wide.data(), 8200, 1, 24, 0, 0, 0, 0, 0, 1, false);
    EXPECT_EQ(currentData(split), (Bytes{0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x4A}));
}

TEST(CImageLayer, CompileSetsTheFieldsAndRoundsTheAdvance)
{
    const CPicture picture = pictureRow({{1, 255}, {2, 255}, {3, 255}});
    CImageLayer layer;
    // After the position -7, -8 come the amounts by which the frame exceeds the picture: 3 + 4 = 7
    // wide and 1 - 2 = -1 high. A negative frame size is kept as it is. The 2.5 is the advance.
    layer.compile(1.0, 6, picture.pixels.data(), 3, 1, 32, -7, -8, 4, -2, 2.5, 2, false);
    EXPECT_EQ(layer.getColorSlot(), 6);
    EXPECT_EQ(layer.getFormat(), 2);
    EXPECT_EQ(layer.getFrameWidth(), 7);
    EXPECT_EQ(layer.getFrameHeight(), -1);
    EXPECT_EQ(layer.getAdvance(), 3.0) << "halves away from zero";
    EXPECT_EQ(layer.getX(), -7);
    EXPECT_EQ(layer.getY(), -8);
    // This compile went to the current data, so no scale was added for writing.
    EXPECT_TRUE(layer.getCompiledScales().isEmpty());

    // Clears the picture and its measures but keeps what says how it is to be drawn, the slot and
    // the format.
    layer.reset();
    EXPECT_EQ(layer.getDataSize(), 0);
    EXPECT_EQ(layer.getWidth() + layer.getHeight() + layer.getFrameWidth() + layer.getX(), 0);
    EXPECT_EQ(layer.getAdvance(), 0.0);
    EXPECT_EQ(layer.getColorSlot(), 6) << "the slot and the format stay";
    EXPECT_EQ(layer.getFormat(), 2);
}

// Every picture compiled into the compiled scales, written, read back from
// memory and decoded plainly gives the source's classes and bytes; the
// current data compiled from it is the same.
TEST(CImageLayer, RandomPicturesSurviveCompileWriteReadAndDecode)
{
    // The fixed seed gives the same sequence in each run, so the trial number in a failure message
    // is enough to find the picture again.
    std::mt19937 random(32);
    CScaleKeeper scale(1.0);
    for (int trial = 0; trial < 300; ++trial) {
        // The format repeats every 3 trials and the depth every 5, so each format meets both
        // depths.
        const int format = std::vector<int>{1, 2, 4}[trial % 3];
        const int bitsPerPixel = trial % 5 == 0 ? 24 : 32;
        // Six of the 300 trials are 8191 to 8790 pixels wide, as wide as the longest single run or
        // wider. The others go from 0 to 299, so empty pictures occur as well.
        const int width = trial % 50 == 7 ? 8191 + int(random() % 600) : int(random() % 300);
        const int height = int(random() % 12);
        const CPicture picture = randomPicture(random, width, height, bitsPerPixel);

        CImageLayer compiled;
        // Compiled with true, since layerRecord writes the compiled scales and not the current
        // data.
        compiled.compile(1.0, 3, picture.pixels.data(), width, height, bitsPerPixel, -2, 1, 0, 0, 0, format, true);
        const Bytes record = layerRecord(compiled);
        CImageLayer layer;
        ASSERT_EQ(readLayer(layer, record), 0u) << "trial " << trial;
        ASSERT_EQ(layer.getWidth(), width);
        ASSERT_EQ(layer.getHeight(), height);
        const std::vector<CDecodedPixel> decoded = decodePlain(currentData(layer), width, height, format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(decoded[size_t(y) * width + x], expectedPixel(picture, x, y, format))
                    << "trial " << trial << " pixel " << x << "," << y << " format " << format;

        // Compares the packed bytes themselves: compiling straight into the current data must
        // encode exactly as the way through a record does.
        CImageLayer current;
        compileCurrent(current, picture, format);
        EXPECT_EQ(currentData(current), currentData(layer)) << "trial " << trial;
    }
}

// A colour whose shade i is (i, 255 − i, i / 2), at an opacity.
CColor rampColour(double opacity)
{
    // The ramps run differently, so a swapped channel shows: shade 200 gives 200, 55 and 100.
    CColor colour;
    colour.opacity = opacity;
    for (int i = 0; i < 256; ++i) {
        colour.red[i] = uint8_t(i);
        colour.green[i] = uint8_t(255 - i);
        colour.blue[i] = uint8_t(i / 2);
    }
    return colour;
}

// Takes stride × height bytes, so everything in the rows is compared and not just the area that
// was drawn.
Bytes bitmapBytes(const CLinearBitmap& bitmap)
{
    return Bytes(bitmap.getPixels(), bitmap.getPixels() + size_t(bitmap.getStride()) * bitmap.getHeight());
}

TEST(CLinearBitmap, DrawImageLayerEqualsAPerPixelReference)
{
    std::mt19937 random(107);
    constexpr int BitmapWidth = 64;
    constexpr int BitmapHeight = 48;
    // Opacity products on both sides of the full-mode weight 32640 (0.99609)
    // and above 1.
    const std::vector<double> opacities = {1.0, 0.997, 0.99, 0.5, 0.0, 1.7};
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(BitmapWidth, BitmapHeight), 0u);
    for (int trial = 0; trial < 600; ++trial) {
        const int format = std::vector<int>{1, 2, 4}[trial % 3];
        const int width = int(random() % 80);
        const int height = int(random() % 40);
        const CPicture picture = randomPicture(random, width, height, trial % 7 == 0 ? 24 : 32);
        CImageLayer layer;
        layer.compile(1.0, 0, picture.pixels.data(), width, height, picture.bitsPerPixel, int(random() % 21) - 10,
                      int(random() % 21) - 10, 0, 0, 0, format, false);
        // Random bytes underneath show both wrong blending and a write to a pixel that should have
        // stayed as it was.
        for (size_t i = 0; i < size_t(bitmap.getStride()) * BitmapHeight; ++i)
            bitmap.getPixels()[i] = uint8_t(random());
        // The clip lies inside the bitmap by construction: with x = 60 the width is 0 to 4. Empty
        // clips and clips touching the right or bottom edge are both possible.
        CRectangleInt clip;
        clip.x = int(random() % BitmapWidth);
        clip.y = int(random() % BitmapHeight);
        clip.width = int(random() % (BitmapWidth - clip.x + 1));
        clip.height = int(random() % (BitmapHeight - clip.y + 1));
        // The start ranges from -30 to 59 and from -20 to 49, so layers hang over the bitmap's
        // edges or miss the clip altogether.
        const int x = int(random() % 90) - 30;
        const int y = int(random() % 70) - 20;
        const CColor colour = randomColour(random, trial % 4 == 0 ? 0.6 : 1.0);
        const double opacity = opacities[random() % opacities.size()];

        // Copied before the draw, so that the reference starts from the same background as the
        // bitmap.
        Bytes expected = bitmapBytes(bitmap);
        // The reference gets the final position, while drawImageLayer adds the layer's own x and y
        // itself. Passing the sum to both would shift the layer twice.
        referenceDraw(expected, BitmapWidth, decodePlain(currentData(layer), width, height, format), width, format,
                      x + layer.getX(), y + layer.getY(), clip, colour, opacity);
        bitmap.drawImageLayer(&layer, x, y, clip, &colour, opacity);
        ASSERT_EQ(bitmapBytes(bitmap), expected) << "trial " << trial << " format " << format << " opacity "
                                                 << opacity << " clip " << clip.x << "," << clip.y << " "
                                                 << clip.width << "x" << clip.height;
    }
}

TEST(CLinearBitmap, DrawImageLayerStatedPixels)
{
    struct Case {
        const char* what;
        CPicture picture;
        int format;
        double colourOpacity;
        double opacity;
        Bytes pixel; // bytes 0 to 3 of the drawn pixel over zero bytes
    };
    // Byte 0 stays 0, and red, green and blue follow. In the first row blue is ramp entry 127, and
    // (127 × 128) >> 8 = 63. Full mode skips the opacity weight: at 0.997 the weight would give
    // (200 × 32669) >> 15 = 199, but 200 is expected. At 0.99 green is (55 × 32440) >> 15 = 54 and
    // blue (100 × 32440) >> 15 = 98.
    const std::vector<Case> cases = {
        // (255 × 128) >> 8 with ramp entry 255 of red 255.
        {"coverage 128, ramp 255 over 0, full mode", pictureRow({{255, 128}}), 2, 1.0, 1.0, {0, 127, 0, 63}},
        {"colour opaque 10, 20, 30", pictureRow({{10, 255}}), 4, 1.0, 1.0, {0, 12, 11, 10}},
        {"mask opaque: shade 255", pictureRow({{0, 255}}), 1, 1.0, 1.0, {0, 255, 0, 127}},
        // 2.0 × 0.6 = 1.2: clamped to 32768, an exact copy.
        {"opacity product above 1", pictureRow({{200, 255}}), 2, 0.6, 2.0, {0, 200, 55, 100}},
        // 0.997 gives 32669 ≥ 32640: full mode; 0.99 gives 32440:
        // (200 × 32440) >> 15 = 197.
        {"0.997 is full mode", pictureRow({{200, 255}}), 2, 1.0, 0.997, {0, 200, 55, 100}},
        {"0.99 is partial mode", pictureRow({{200, 255}}), 2, 1.0, 0.99, {0, 197, 54, 98}},
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        compileCurrent(layer, c.picture, c.format);
        CLinearBitmap bitmap;
        // One pixel wider than the layer, so the second pixel shows whether the draw stops at the
        // layer's width.
        ASSERT_EQ(bitmap.resize(2, 1), 0u);
        std::memset(bitmap.getPixels(), 0, 8);
        const CColor colour = rampColour(c.colourOpacity);
        bitmap.drawImageLayer(&layer, 0, 0, CRectangleInt{0, 0, 2, 1}, &colour, c.opacity);
        EXPECT_EQ(Bytes(bitmap.getPixels(), bitmap.getPixels() + 4), c.pixel) << c.what;
        EXPECT_EQ(Bytes(bitmap.getPixels() + 4, bitmap.getPixels() + 8), Bytes(4, 0)) << c.what;
    }

    // The colour format's stored components go to red, green and blue
    // whatever the ramps: the source bytes 10, 20, 30 are blue, green, red.
    CPicture stored{1, 1, 32, {10, 20, 30, 255}};
    CImageLayer layer;
    compileCurrent(layer, stored, 4, -7, -8);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(120, 60), 0u);
    std::memset(bitmap.getPixels(), 0, size_t(bitmap.getStride()) * 60);
    // These ramps would give other values for 10, 20 and 30, so using them by mistake for the
    // colour format would be noticed.
    const CColor colour = rampColour(1.0);
    bitmap.drawImageLayer(&layer, 100, 50, CRectangleInt{0, 0, 120, 60}, &colour, 1.0);
    EXPECT_EQ(Bytes(bitmap.pixelAt(93, 42), bitmap.pixelAt(93, 42) + 4), (Bytes{0, 30, 20, 10}))
        << "x −7, y −8 drawn at (100, 50) starts at (93, 42)";
}

// Three stored scales whose widths tell them apart: 0.8 one pixel, 1.0 two,
// 1.25 three.
Bytes threeScaleRecord()
{
    // The scales are compiled out of order on purpose, so that the ascending order found in the
    // record comes from the layer and not from these calls. All three share one pixel array and
    // use as much of it as their width needs.
    CImageLayer layer;
    const Bytes pixels(3 * 4, 255);
    layer.compile(1.25, 2, pixels.data(), 3, 1, 32, 0, 0, 0, 0, 0, 2, true);
    layer.compile(0.8, 2, pixels.data(), 1, 1, 32, 0, 0, 0, 0, 0, 2, true);
    layer.compile(1.0, 2, pixels.data(), 2, 1, 32, 0, 0, 0, 0, 0, 2, true);
    return layerRecord(layer);
}

TEST(CImageLayer, ReadingKeepsTheNearestStoredScaleTheEarlierOnATie)
{
    const Bytes record = threeScaleRecord();
    // The record stores its scales ascending after slot, format and count.
    double scales[3];
    // The scales start at byte 12, behind three 4-byte fields, and are copied out because that
    // address need not be aligned for a double.
    std::memcpy(scales, record.data() + 12, sizeof scales);
    EXPECT_EQ(std::vector<double>(scales, scales + 3), (std::vector<double>{0.8, 1.0, 1.25}));
    // 1.125 is 0.125 away from both 1.0 and 1.25, so the earlier one wins and the width is 2. 0.9
    // lies midway between 0.8 and 1.0 and takes 0.8. Values beyond either end, 0.1 and 9, take the
    // first and the last scale.
    const std::vector<std::pair<double, int>> cases = {{1.0, 2}, {1.2, 3}, {0.9, 1}, {1.125, 2}, {0.1, 1}, {9, 3}};
    for (const auto& [uiScale, width] : cases) {
        CScaleKeeper scale(uiScale);
        CImageLayer layer;
        ASSERT_EQ(readLayer(layer, record), 0u);
        EXPECT_EQ(layer.getWidth(), width) << "ui scale " << uiScale;
        EXPECT_EQ(layer.getColorSlot(), 2);
    }
}

TEST(CImageLayer, AnEmbeddedLayerPointsIntoItsResourceAFileLayerOwnsItsBytes)
{
    // At 1.0 both layers below pick the same stored scale, so their data can be compared.
    CScaleKeeper scale(1.0);
    const Bytes record = threeScaleRecord();
    // The fields of the slot, the format and a scale count of 0.
    const Bytes readBack = {0x02, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};

    const unsigned char* content = embedResource("Test/Layer.rec", record);
    CResourceReader embedded;
    ASSERT_EQ(embedded.open(CString("Test/Layer.rec")), 0u);
    CImageLayer borrowed;
    ASSERT_EQ(borrowed.readFromStream(&embedded), 0u);
    EXPECT_TRUE(borrowed.isBorrowed());
    // The data pointer must fall inside the embedded bytes themselves; equal contents alone would
    // not tell a borrowed layer from one that made a copy.
    EXPECT_GE(borrowed.getData(), content);
    EXPECT_LT(borrowed.getData(), content + record.size());
    // Reading fills the current data and not the compiled scales, so writing the layer again gives
    // the slot, the format and a count of 0, without the picture.
    EXPECT_EQ(layerRecord(borrowed), readBack);

    // Declared before the reader and therefore destroyed after it.
    TemporaryFolder folder;
    const std::string path = folder / "layer.rec";
    CMemoryWriteBuffer file;
    ASSERT_EQ(file.write(record.data(), int(record.size())), 0u);
    ASSERT_EQ(CFileWriter::replaceFile(CString(path.c_str()), file), 0u);
    // The same reader class opens the embedded name and the file path, so the layer itself has to
    // tell whether it may keep pointing at the bytes.
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString(path.c_str())), 0u);
    CImageLayer owned;
    ASSERT_EQ(owned.readFromStream(&reader), 0u);
    EXPECT_FALSE(owned.isBorrowed());
    EXPECT_EQ(currentData(owned), currentData(borrowed));
    EXPECT_EQ(layerRecord(owned), readBack);
}

TEST(CImageLayer, PixelIntensityOfTheFirstRow)
{
    Bytes fortyThenShade;
    // Forty transparent pixels need the two-byte run header, so the search for the first shade
    // must step over both bytes before it reaches 210.
    for (int i = 0; i < 40; ++i)
        fortyThenShade.insert(fortyThenShade.end(), {0, 0, 0, 0});
    fortyThenShade.insert(fortyThenShade.end(), {210, 0, 0, 255});
    struct Case {
        const char* what;
        CPicture picture;
        int intensity;
    };
    // The result is the first shade stored in row 0. Without rows it is 255. If the first row is
    // transparent it is 128, even though the second row here holds 50. For a translucent pixel the
    // shade 77 counts, not its coverage 100.
    const std::vector<Case> cases = {
        {"no rows", CPicture{4, 0, 32, {}}, 255},
        {"a transparent first row", CPicture{2, 2, 32, {9, 9, 9, 0, 9, 9, 9, 0, 50, 0, 0, 255, 50, 0, 0, 255}}, 128},
        {"forty transparent, then opaque shade 210", CPicture{41, 1, 32, fortyThenShade}, 210},
        {"a translucent shade", pictureRow({{77, 100}}), 77},
    };
    for (const Case& c : cases) {
        CImageLayer compiled;
        compileCurrent(compiled, c.picture, 2);
        // After compile the value is still the initial 128, so whoever needs it must call
        // updatePixelIntensity. A read, as checked below, works it out by itself.
        EXPECT_EQ(compiled.getPixelIntensity(), 128) << c.what << ": compile leaves it";
        compiled.updatePixelIntensity();
        EXPECT_EQ(compiled.getPixelIntensity(), c.intensity) << c.what;

        CImageLayer stored;
        // The record holds a single scale, so the read picks it whatever the ui scale is; no
        // CScaleKeeper is needed.
        stored.compile(1.0, 0, c.picture.pixels.data(), c.picture.width, c.picture.height, 32, 0, 0, 0, 0, 0, 2, true);
        CImageLayer read;
        ASSERT_EQ(readLayer(read, layerRecord(stored)), 0u);
        EXPECT_EQ(read.getPixelIntensity(), c.intensity) << c.what << " after a read";
    }
}

// One scale of a 2 × 2 shade layer: the record bytes with the fields and
// packed data given, for damaging one thing at a time.
struct CRecordFields {
    int format = 2;
    int scaleCount = 1;
    int width = 2;
    int height = 2;
    // A value outside the cases is needed to mean "not set", because -1 is itself one of the
    // lengths tested.
    int length = INT_MIN; // INT_MIN: the data's size
    // Copied from an array: g++ 12 at -O3 takes the hidden array behind a
    // braced list here for one that may be uninitialised.
    static constexpr uint8_t GoodData[] = {0x02, 0x00, 0x0A, 0, 0, 0, 0x00, 0, 0, 0, 0x12, 5, 6};
    // Two rows: the table takes 2 + 2 × 4 = 10 bytes, so row 0 starts at offset 10 and row 1, with
    // entry 0, is transparent. At 10 stands 0x12, an opaque run of 2, then the shades 5 and 6,
    // which makes 13 bytes.
    Bytes data = Bytes(std::begin(GoodData), std::end(GoodData));

    Bytes bytes() const
    {
        CStreamBytes out;
        out.i32(1).i32(format).i32(scaleCount);
        // Writes at most two scales whatever the count says. A count of 40 therefore claims 320
        // bytes that are not there, and a negative count writes none.
        for (int i = 0; i < std::max(scaleCount, 0) && i < 2; ++i)
            out.f64(1.0);
        out.i32(2).i32(2).f64(0).i32(0).i32(0).i32(width).i32(height);
        out.i32(length == INT_MIN ? int(data.size()) : length).bytes(data);
        return out.take();
    }
};

TEST(CImageLayer, ARecordIsCheckedOnceWhenRead)
{
    CScaleKeeper scale(1.0);
    CImageLayer good;
    // The undamaged record must load first; otherwise the refusals below could have some other
    // cause than the change made.
    ASSERT_EQ(readLayer(good, CRecordFields().bytes()), 0u);
    EXPECT_EQ(good.getPixelIntensity(), 5);

    // Starts from a fresh good record each time, so a change in one case cannot carry over into
    // the next.
    const auto with = [](auto change) {
        CRecordFields fields;
        change(fields);
        return fields.bytes();
    };
    const std::string premature = "Premature end of memory resource";
    const std::string invalid = "Invalid image layer record: ";
    struct Case {
        const char* what;
        Bytes record;
        std::string message;
    };
    // An offset of 13 equals the data size and is the first value refused. 0xFF in the top offset
    // byte makes 0xFF00000A, which is -16777206. With 0x0A the run covers one pixel, so the shade
    // 6 is taken as the next header; its long flag asks for a byte past the end. 0x1A claims 3
    // pixels with 2 shades present, yet the width is reported, so that check comes before the one
    // for pixel bytes. 0x0C has the long flag but no second byte.
    const std::vector<Case> cases = {
        {"negative scale count", with([](CRecordFields& f) { f.scaleCount = -1; }), invalid + "scale count -1."},
        {"negative data length", with([](CRecordFields& f) { f.length = -1; }), invalid + "data length -1."},
        {"scales the stream does not hold", with([](CRecordFields& f) { f.scaleCount = 40; }), premature},
        {"data the stream does not hold", with([](CRecordFields& f) { f.length = 14; }), premature},
        {"format 3", with([](CRecordFields& f) { f.format = 3; }), invalid + "format 3."},
        {"row count differs from the height", with([](CRecordFields& f) { f.height = 1; }),
         invalid + "row count differs from the height: 2."},
        {"row offset past the data", with([](CRecordFields& f) { f.data[2] = 13; }),
         invalid + "row offset outside the data: 13."},
        {"negative row offset", with([](CRecordFields& f) { f.data[5] = 0xFF; }),
         invalid + "row offset outside the data: -16777206."},
        {"run of class 3", with([](CRecordFields& f) { f.data[10] = 0x13; }), invalid + "run of class 3 in row 0."},
        {"runs short of the width", with([](CRecordFields& f) { f.data[10] = 0x0A; }),
         invalid + "runs end outside the data in row 0."},
        {"runs wider than the width", with([](CRecordFields& f) { f.data[10] = 0x1A; }),
         invalid + "runs wider than the layer in row 0."},
        {"pixel bytes past the data", with([](CRecordFields& f) { f.data.pop_back(); }),
         invalid + "runs end outside the data in row 0."},
        {"a long header cut by the end", with([](CRecordFields& f) { f.data = {0x01, 0, 6, 0, 0, 0, 0x0C}; f.height = 1; }),
         invalid + "runs end outside the data in row 0."},
        {"a row table longer than the data", with([](CRecordFields& f) { f.data = {0x02, 0x00, 0, 0, 0, 0}; }),
         invalid + "row table longer than the data length 6."},
        {"negative width", with([](CRecordFields& f) { f.width = -1; }), invalid + "width -1."},
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        // A good record goes in first, so the size of 0 at the end shows that a refused read also
        // drops what the layer held before.
        ASSERT_EQ(readLayer(layer, CRecordFields().bytes()), 0u);
        const std::vector<std::string> lines = takeErrorLines(readLayer(layer, c.record));
        ASSERT_FALSE(lines.empty()) << c.what;
        // Only the beginning is compared, because the message for a premature end goes on after
        // these words.
        EXPECT_TRUE(lines[0].starts_with(c.message)) << c.what << ": " << lines[0];
        EXPECT_TRUE(hasLocation(lines, "UI/Resources/CImageLayer")) << c.what;
        EXPECT_EQ(layer.getDataSize(), 0) << c.what << ": nothing of it is kept";
    }
}

} // namespace
} // namespace tul::test
