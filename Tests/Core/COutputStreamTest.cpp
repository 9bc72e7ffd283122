/*
 * Pins down the bytes that the write helpers of COutputStream produce and how they report failure.
 * Format tests write into a CMemoryWriteBuffer and compare contentOf with literal bytes. Where the
 * split into calls or the moment of a failure matters, a small stream overriding write takes the
 * buffer's place, since the helpers send their output through that method. A result of 0 means
 * success; other results are error codes, whose lines are read through errorInfo before the code
 * goes to isError.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "ByteStreamTestSupport.h"
#include "ErrorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tul::test::contentOf;
using tul::CBuffer;
using tul::CMemoryWriteBuffer;
using tul::CString;
using Bytes = std::vector<unsigned char>;

namespace {

CString wideString(std::initializer_list<wchar_t> codes)
{
    CString str;
    str.assign(codes.begin(), int(codes.size()));
    return str;
}

// Taking unsigned char lets a list hold codes such as 233, which braces would reject as narrowing
// where char is signed. The explicit count keeps a 0 inside the string instead of ending it there.
CString narrowString(std::initializer_list<unsigned char> codes)
{
    CString str;
    str.assign(reinterpret_cast<const char*>(codes.begin()), int(codes.size()));
    return str;
}

// A narrow string of the bytes as character codes.
CString fromBytes(const Bytes& codes)
{
    CString str;
    str.assign(reinterpret_cast<const char*>(codes.data()), int(codes.size()));
    return str;
}

// The identifier of a chunk: the integer whose little-endian bytes spell it.
int chunkId(const char* letters)
{
    // "dstr" gives 0x72747364, which writeInt32 would store as 64 73 74 72. The argument needs at
    // least four characters, in ASCII: a negative char would spread its sign bits over the bytes
    // above it.
    return int(unsigned(letters[0]) | unsigned(letters[1]) << 8 | unsigned(letters[2]) << 16 |
               unsigned(letters[3]) << 24);
}

// Keeps the bytes of separate calls apart, so that a test can check how a text was split as well
// as what it says.
struct WriteRecorder : tul::COutputStream {
    std::vector<Bytes> writes;
    [[nodiscard]] unsigned long write(const void* src, int count) override
    {
        const auto* bytes = static_cast<const unsigned char*>(src);
        writes.emplace_back(bytes, bytes + count);
        return 0;
    }
};

// Accepts a number of write calls, then fails every further one.
struct FailingStream : tul::COutputStream {
    int callsLeft;
    explicit FailingStream(int calls) : callsLeft(calls) {}
    [[nodiscard]] unsigned long write(const void*, int) override
    {
        // The counter is tested before it drops: starting from 1, the first call sees 1 and
        // succeeds, the second sees 0 and fails. Tests expect the message to read "disk full",
        // without the leading "@" identifier.
        return callsLeft-- > 0 ? 0 : TUL_NEW_ERROR("", "@tulstr_Test_write_Fail disk full");
    }
};

} // namespace

TEST(COutputStream, IntegersAndDoublesAreLittleEndian)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeInt32(0x01020304), 0u);
    // In two's complement -2 is 0xFFFFFFFE, so its low byte FE comes first.
    ASSERT_EQ(buffer.writeInt32(-2), 0u);
    ASSERT_EQ(buffer.writeDouble(1.0), 0u); // IEEE 754: 0x3FF0000000000000
    EXPECT_EQ(contentOf(buffer), (Bytes{0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,   //
                                        0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(COutputStream, StringRecordCountsUTF8Bytes)
{
    CMemoryWriteBuffer buffer;
    // One character, two bytes: 233 is 0xE9, split into 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
    // The length in front must therefore be 2, not 1.
    ASSERT_EQ(buffer.writeString(narrowString({233})), 0u);
    EXPECT_EQ(contentOf(buffer), (Bytes{0x02, 0x00, 0x00, 0x00, 0xC3, 0xA9}));

    CMemoryWriteBuffer empty;
    ASSERT_EQ(empty.writeString(CString::EmptyString), 0u);
    EXPECT_EQ(contentOf(empty), (Bytes{0, 0, 0, 0}));
}

TEST(COutputStream, StringRecordsThatReadStringWouldRefuseAreNotWritten)
{
    // readString accepts bodies of at most 61440 bytes; "\xE9" (e acute) is
    // 2 bytes of UTF-8, so 30720 of them and one "a" make 61441 bytes.
    Bytes twoByteCodes(30720, 0xE9);
    twoByteCodes.push_back('a');
    const struct {
        const char* what;
        CString text;
        // An empty message marks a text that has to be accepted; errorMessage is expected to give
        // "" for the code 0.
        const char* message;
    } cases[] = {
        {"61440 bytes", CString(std::string(61440, 'a').c_str()), ""},
        {"61441 bytes", CString(std::string(61441, 'a').c_str()), "String length 61441 too long in writeString()."},
        {"61441 bytes in 30721 characters",
         fromBytes(twoByteCodes),
         "String length 61441 too long in writeString()."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(tul::test::errorMessage(buffer.writeString(c.text)), c.message);
        const Bytes written = contentOf(buffer);
        if (*c.message) {
            // The length must be checked before anything goes out, or a refused string would leave
            // a stray length in the stream.
            EXPECT_TRUE(written.empty());
            continue;
        }
        tul::CMemoryReader reader(written.data(), int(written.size()));
        CString back;
        // Reading the accepted record back ties the writer's limit to the reader's: 61440 bytes
        // must pass on both sides.
        ASSERT_EQ(reader.readString(back), 0u);
        EXPECT_TRUE(back == c.text);
    }
}

TEST(COutputStream, TextIsUTF8WithoutSurrogatesOrCodesBeyondUnicode)
{
    struct Case {
        // The table needs a signed wchar_t of 32 bits: 0x110000 and -5 would otherwise be rejected
        // as narrowing.
        wchar_t code;
        Bytes bytes;
    };
    // The codes sit on both sides of the steps where UTF-8 grows by a byte: 0x7F and 0x80, 0x7FF
    // and 0x800, 0xFFFF and 0x10000. A code without an encoding yields no bytes, yet the write
    // still succeeds.
    const Case cases[] = {
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xD7FF, {0xED, 0x9F, 0xBF}},
        {0xD800, {}}, // surrogates are dropped
        {0xDFFF, {}},
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x110000, {}},
        {-5, {}},
    };
    for (const Case& c : cases) {
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(buffer.writeText(wideString({c.code}), false), 0u);
        EXPECT_EQ(contentOf(buffer), c.bytes) << int(c.code);
    }
}

TEST(COutputStream, TextEndsAtTheFirstNulAndMayBeTerminated)
{
    const CString text = narrowString({'a', 'b', 0, 'c'});
    CMemoryWriteBuffer plain;
    ASSERT_EQ(plain.writeText(text, false), 0u);
    EXPECT_EQ(contentOf(plain), (Bytes{'a', 'b'}));

    CMemoryWriteBuffer terminated;
    ASSERT_EQ(terminated.writeText(text, true), 0u);
    EXPECT_EQ(contentOf(terminated), (Bytes{'a', 'b', 0}));
}

TEST(COutputStream, LongTextGoesOutInPiecesOfAtMost128Bytes)
{
    // 127 three-byte characters: 381 bytes, so pieces end inside no character.
    CString text;
    // 0x20AC encodes as E2 82 AC. With the terminator the text takes 382 bytes, so at least three
    // pieces are needed.
    std::vector<wchar_t> codes(127, 0x20AC);
    text.assign(codes.data(), int(codes.size()));
    WriteRecorder recorder;
    ASSERT_EQ(recorder.writeText(text, true), 0u);
    Bytes joined;
    for (const Bytes& piece : recorder.writes) {
        EXPECT_LE(piece.size(), 128u);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    // Has to stop the test on a mismatch, because the loop below takes three bytes at a time. Its
    // last start is 378; at 381 only the terminator is left.
    ASSERT_EQ(joined.size(), 127u * 3 + 1);
    for (size_t i = 0; i + 1 < joined.size(); i += 3)
        ASSERT_EQ(Bytes(joined.begin() + i, joined.begin() + i + 3), (Bytes{0xE2, 0x82, 0xAC})) << i;
    EXPECT_EQ(joined.back(), 0);
}

TEST(COutputStream, ASCIIRecordTakesOnlyNarrowStrings)
{
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeASCIIString("abc"), 0u);
    EXPECT_EQ(contentOf(buffer), (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));

    CMemoryWriteBuffer refused;
    // The letter x is ASCII, but the string was assigned from wchar_t. The refusal goes by how the
    // string is stored, not by the codes in it.
    unsigned long err = refused.writeASCIIString(wideString({'x'}));
    ASSERT_NE(err, 0u);
    const CString message = tul::errorInfo(err)->getLine(0);
    EXPECT_EQ(message, CString("Not an ASCII string 'x' supplied."));
    tul::isError(err);
    // Not even the length may have been written.
    EXPECT_TRUE(contentOf(refused).empty());
}

TEST(COutputStream, EmptyChunkIsByteExact)
{
    CMemoryWriteBuffer buffer;
    // The fields of the chunk are little-endian, so the checksum 0x00040001 appears as 01 00 04
    // 00. The zlib stream inside ends with its own Adler-32 in big-endian order: 1, for no data,
    // as 00 00 00 01.
    ASSERT_EQ(buffer.writeCompressedData(CBuffer<unsigned char>(), chunkId("dstr")), 0u);
    // Identifier, size 0, Adler-32 of four zero bytes (a = 1, b = 4), and
    // zlib's stream of no data at the default level.
    EXPECT_EQ(contentOf(buffer), (Bytes{0x64, 0x73, 0x74, 0x72, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,   //
                                        0x04, 0x00, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(COutputStream, WriteFailuresArePassedUpWithTheirMessage)
{
    CBuffer<unsigned char> data;
    data.realloc(100);
    std::fill(data.begin(), data.end(), 7);
    // Fail at the identifier, the size, the checksum and the zlib stream.
    for (int calls = 0; calls < 4; ++calls) {
        // The stream accepts as many writes as the loop counter says: with 0 the identifier fails,
        // with 3 the first three fields pass and the compressed data fails.
        FailingStream stream(calls);
        unsigned long err = stream.writeCompressedData(data, chunkId("aprs"));
        ASSERT_NE(err, 0u) << calls;
        const tul::CErrorCodeInfo* info = tul::errorInfo(err);
        EXPECT_STREQ(info->getLine(0).getChars(), "disk full");
        EXPECT_GE(info->getLineCount(), 3); // the failing write and at least one caller
        tul::isError(err);
    }
    // One write is allowed, so the failure must come from a later one. A record sent in a single
    // call would succeed here.
    FailingStream stream(1);
    unsigned long err = stream.writeString("abc");
    ASSERT_NE(err, 0u);
    EXPECT_STREQ(tul::errorInfo(err)->getLine(0).getChars(), "disk full");
    tul::isError(err);
}
