// Visualization records: bodies and frames of every kind, the reader that
// makes records of frames and skips unknown kinds, and copies.

#include "../ParamTestSupport.h"

#include "Audio/Link/CAudioVizData.h"

#include <gtest/gtest.h>

namespace tul::test {
namespace {

// A record frame: kind, body size, body, as the collector writes it.
std::vector<uint8_t> frameOf(const CAudioVizData& record, int* bodySize = nullptr)
{
    // The store method writes the body alone. It has to run first, because the body's size goes
    // ahead of it in the frame.
    const std::vector<uint8_t> body = storedBytes([&](COutputStream& out) { return record.store(out); });
    if (bodySize)
        *bodySize = int(body.size());
    return CBytes().i32(record.getKind()).i32(int(body.size())).raw(body).bytes;
}

// The values all differ and one is negative, so two swapped fields or a lost sign change the text
// that baseText makes.
void setBase(CAudioVizData& record)
{
    record.index = 3;
    record.group = 5;
    record.aux = -7;
    record.displayTime = 1.25;
    record.exportSlot = 47;
}

std::string baseText(const CAudioVizData& record)
{
    return std::to_string(record.getKind()) + " " + std::to_string(record.index) + " " + std::to_string(record.group)
           + " " + std::to_string(record.aux) + " " + std::to_string(record.displayTime) + " "
           + std::to_string(record.exportSlot);
}

// Every field of a record as text.
std::string fieldsText(const CAudioVizData& record)
{
    // A plain record matches none of the casts below, so its text is the base text alone.
    std::string text = baseText(record);
    if (const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&record))
        text += " " + std::to_string(meter->realA) + " " + std::to_string(meter->realB);
    if (const auto* info = dynamic_cast<const CAudioVizDataInfo*>(&record))
        text += " '" + toStdString(info->text) + "' " + std::to_string(info->intA);
    if (const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&record)) {
        for (int i = 0; i < spectrum->getValueCount(); ++i)
            text += " v" + std::to_string(spectrum->getValues()[i]);
        text += " " + std::to_string(spectrum->realA) + " " + std::to_string(spectrum->intA) + " "
                + std::to_string(spectrum->intB) + " " + std::to_string(spectrum->realB);
    }
    return text;
}

// The caller owns the result. The values are 0, 0.5, 1 and so on, and setValues has to copy them
// because the vector ends with this function.
CAudioVizDataSpectrum* spectrumOf(int count)
{
    auto* spectrum = new CAudioVizDataSpectrum;
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(0.5 * i);
    spectrum->setValues(values.data(), count);
    spectrum->realA = 2.5;
    spectrum->intA = 4;
    spectrum->intB = -4;
    spectrum->realB = -2.5;
    return spectrum;
}

TEST(CAudioVizData, EveryKindRoundTripsThroughItsFrame)
{
    auto* meter = new CAudioVizDataMeter;
    meter->realA = 0.25;
    meter->realB = -6;
    auto* empty = new CAudioVizDataInfo;
    empty->intA = 9;
    auto* accented = new CAudioVizDataInfo;
    accented->text.assignUTF8(reinterpret_cast<const unsigned char*>("\xC3\xA9t\xC3\xA9")); // 5 bytes of UTF-8
    // The body sizes are worked out by hand. The header has four int32 fields and one float64, 16
    // + 8 = 24 bytes. The accented text then gives 24 + 4 + 5 + 4 = 37, and five spectrum values
    // give 24 + 28 + 40 = 92.
    struct CCase {
        CAudioVizData* record;
        int bodySize;
    };
    // Sizes: header 24; meter + 16; info + 4 + n + 4; spectrum + 28 + 8c.
    const CCase cases[] = {{meter, 40}, {empty, 32}, {accented, 37}, {spectrumOf(0), 52}, {spectrumOf(5), 92}};
    for (const CCase& c : cases) {
        // The keeper takes over the record from the table and frees it at the end of the round.
        CPtrKeeper<CAudioVizData*> source(c.record);
        setBase(*source);
        SCOPED_TRACE(fieldsText(*source));
        int bodySize = 0;
        const std::vector<uint8_t> frame = frameOf(*source, &bodySize);
        EXPECT_EQ(bodySize, c.bodySize);
        CMemoryReader reader = readerOf(frame);
        CPtrKeeper<CAudioVizData*> loaded;
        ASSERT_EQ(errorMessage(CAudioVizData::createAndLoad(reader, loaded)), "");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(fieldsText(*loaded), fieldsText(*source));
        // The position must equal the frame's length, which shows that load took the whole body
        // and nothing after it.
        long long position = 0;
        ASSERT_EQ(reader.getPosition(position), 0u);
        EXPECT_EQ(position, (long long)frame.size());
    }
}

TEST(CAudioVizData, PlainAndUnknownKindsAreSkippedBySize)
{
    for (int kind : {2, 7}) {
        SCOPED_TRACE(kind);
        // The body is filler that fits no record layout, and the 42 after it shows where the
        // reader stops.
        const std::vector<uint8_t> frame = CBytes().i32(kind).i32(10).raw(std::vector<uint8_t>(10, 0xEE)).i32(42).bytes;
        CMemoryReader reader = readerOf(frame);
        // The keeper starts with a record, so an empty keeper afterwards shows that a skipped kind
        // clears it and still reports success.
        CPtrKeeper<CAudioVizData*> keeper(new CAudioVizDataMeter);
        ASSERT_EQ(errorMessage(CAudioVizData::createAndLoad(reader, keeper)), "");
        EXPECT_FALSE(keeper);
        int after = 0;
        ASSERT_EQ(reader.readInt32(after), 0u);
        EXPECT_EQ(after, 42); // positioned just after the 10 body bytes
    }
}

TEST(CAudioVizData, FailuresLeaveTheKeepersRecordInPlace)
{
    // The temporary keeper lives until the end of this statement, so the record is still there
    // while frameOf reads it, and is freed afterwards.
    const std::vector<uint8_t> spectrumBody = frameOf(*CPtrKeeper<CAudioVizData*>(spectrumOf(2)));
    std::vector<uint8_t> negativeCount = spectrumBody;
    // The count follows the 8 bytes of the frame and the 24 of the header.
    negativeCount[32] = negativeCount[33] = negativeCount[34] = negativeCount[35] = 0xFF;
    struct CCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The intact frame has 8 + 24 + 28 + 16 = 76 bytes, and the first case keeps 73 of them. The
    // negative count is four bytes of 0xFF, which read as -1.
    const CCase cases[] = {
        {"a stream that ends inside a body", std::vector<uint8_t>(spectrumBody.begin(), spectrumBody.end() - 3)},
        {"a negative spectrum count", negativeCount},
        {"a huge spectrum count", [&] {
             // The count of 2 is stored low byte first, so 0x7F in its last byte makes it
             // 0x7F000002, or 2130706434, far more values than the body holds.
             std::vector<uint8_t> bytes = spectrumBody;
             bytes[35] = 0x7F;
             return bytes;
         }()},
        {"a negative size of an unknown kind", CBytes().i32(7).i32(-1).bytes},
        {"a size beyond the bytes", CBytes().i32(7).i32(0x7FFFFFFF).i32(0).bytes},
        {"no size", CBytes().i32(0).bytes},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReader reader = readerOf(c.bytes);
        auto* earlier = new CAudioVizDataInfo;
        CPtrKeeper<CAudioVizData*> keeper(earlier);
        EXPECT_NE(errorMessage(CAudioVizData::createAndLoad(reader, keeper)), "");
        // Comparing the pointer shows that a failed load neither replaces nor clears the record,
        // unlike a skipped kind, which empties the keeper.
        EXPECT_EQ(keeper.get(), earlier);
    }
}

TEST(CAudioVizData, SpectrumValuesLiveInsideUpToFourAndReloadFreesTheBlock)
{
    CPtrKeeper<CAudioVizData*> four(spectrumOf(4));
    CPtrKeeper<CAudioVizData*> five(spectrumOf(5));
    EXPECT_TRUE(static_cast<CAudioVizDataSpectrum*>(four.get())->areValuesInline());
    EXPECT_FALSE(static_cast<CAudioVizDataSpectrum*>(five.get())->areValuesInline());

    // Six values are too many for the inside array, so this record holds a separate block before
    // the load.
    CAudioVizDataSpectrum six;
    std::unique_ptr<CAudioVizDataSpectrum> source(spectrumOf(6));
    six.setValues(source->getValues(), 6);
    // This is a body without kind and size, because load on a record reads the body only.
    const std::vector<uint8_t> twoBody = storedBytes([&](COutputStream& out) {
        return CPtrKeeper<CAudioVizData*>(spectrumOf(2))->store(out);
    });
    CMemoryReader reader = readerOf(twoBody);
    ASSERT_EQ(errorMessage(six.load(reader)), "");
    EXPECT_EQ(six.getValueCount(), 2);
    // Two values fit inside again, so the record has to give up the block it held for six.
    EXPECT_TRUE(six.areValuesInline());
}

TEST(CAudioVizData, CopiesAreIndependentAndUnknownKindsCopyAsPlain)
{
    // Six values lie in a separate block, so a copy that merely shared the block would be found
    // out once the source is gone.
    CPtrKeeper<CAudioVizData*> source(spectrumOf(6));
    setBase(*source);
    // The text is taken now because clear below frees the source record.
    const std::string before = fieldsText(*source);
    CPtrKeeper<CAudioVizData*> copy(CAudioVizData::copy(source.get()));
    source.clear();
    EXPECT_EQ(fieldsText(*copy), before);

    CAudioVizData plain;
    setBase(plain);
    CPtrKeeper<CAudioVizData*> plainCopy(CAudioVizData::copy(&plain));
    // The base text includes the kind, so the copy has to keep it along with the header fields,
    // and fieldsText must find nothing to add.
    EXPECT_EQ(fieldsText(*plainCopy), baseText(plain));
}

} // namespace
} // namespace tul::test
