/*
 * Feeds byte sequences to CInputStream's readers and checks the values, the position reached and
 * the error text. Round-trip tests encode with CMemoryWriteBuffer, take the bytes with contentOf
 * and decode them again; damage tests build records by hand from int32Bytes, chunkHeader and
 * zlibCompress, so that exactly one thing is wrong. A read returns 0 on success, and errorMessage
 * turns its result into text, which is empty for 0. Chunk tests often run the same bytes through a
 * CMemoryReader and a TrickleSource, since a source that tells its size and one that does not take
 * different ways through readCompressedData.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "AllocationTestSupport.h"
#include "ByteStreamTestSupport.h"
#include "ErrorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

using tul::test::canCountAllocatedBytes;
using tul::test::contentOf;
using tul::test::randomBytes;
using tul::test::startCountingAllocatedBytes;
using tul::test::stopCountingAllocatedBytes;
using tul::test::TrickleSource;
using tul::test::zlibCompress;
using tul::test::errorMessage;
using tul::test::positionOf;
using tul::CBuffer;
using tul::CInputStream;
using tul::CMemoryReader;
using tul::CMemoryWriteBuffer;
using tul::CString;
using Bytes = std::vector<unsigned char>;

namespace {

// Low byte first, whatever the byte order of the machine: 61440 is 0xF000 and gives 00 F0 00 00.
Bytes int32Bytes(int value)
{
    // As unsigned, a negative value shifts without sign extension; -1 becomes 0xFFFFFFFF and
    // yields four FF bytes, the count that the "negative count" record uses.
    const unsigned bits = unsigned(value);
    return Bytes{static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                 static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

// The first part is taken by value, so the caller's vector is left alone and calls can be nested,
// as chunkHeader does. Since a is a copy, the insertion also never reads from the vector it is
// growing.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Goes through getCharAt, so a narrow and a wide string with the same characters give the same
// list. Tests that care about the form must check isWide as well.
std::vector<int> codesOf(const CString& str)
{
    std::vector<int> codes;
    for (int i = 0; i < str.getLength(); ++i)
        codes.push_back(str.getCharAt(i));
    return codes;
}

// The first letter lands in the lowest byte, so int32Bytes(chunkId("dstr")) gives the letters back
// in reading order. Needs at least four characters, all ASCII: a negative char would set the
// higher bytes too.
int chunkId(const char* letters)
{
    return int(unsigned(letters[0]) | unsigned(letters[1]) << 8 | unsigned(letters[2]) << 16 |
               unsigned(letters[3]) << 24);
}

// Text-like bytes that compress well.
Bytes compressibleBytes(size_t count)
{
    // The text has 24 characters; the "sizeof words - 1" below leaves out the terminating zero,
    // which would otherwise get into the content.
    static const char words[] = "gain delay feedback mix ";
    Bytes bytes(count);
    // A step of 7 has no common factor with 24, so all characters are visited before the pattern
    // repeats, and i / 97 shifts it by one every 97 bytes. Byte 1 takes index 7, byte 97 takes
    // (679 + 1) % 24 = 8.
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(words[(i * 7 + i / 97) % (sizeof words - 1)]);
    return bytes;
}

// Random content whose zlib stream at the default level is exactly
// streamLength bytes long (empty when there is none). Random content
// compresses to a little more than its size, so it is sought just below.
Bytes randomContentCompressingTo(size_t streamLength)
{
    // The fixed seed makes the search find the same content on every run. Each candidate is a
    // longer prefix of this one pool.
    const Bytes pool = randomBytes(streamLength, 3);
    // For 32768 the sizes 32568 to 32767 are tried. A streamLength below 200 would wrap the
    // unsigned subtraction to a huge value, so the loop would not run and the result would be
    // empty.
    for (size_t size = streamLength - 200; size < streamLength; ++size) {
        Bytes content(pool.begin(), pool.begin() + size);
        if (zlibCompress(content).size() == streamLength)
            return content;
    }
    // Callers must check for this empty result before using the content; otherwise a boundary test
    // would run without reaching its boundary.
    return {};
}

// Uses EXPECT_EQ because ASSERT_EQ returns without a value and so compiles only in functions
// returning void. After a failed write the caller still gets whatever the buffer holds.
Bytes writeChunk(const Bytes& content, int id)
{
    CBuffer<unsigned char> data;
    data.assign(content.data(), int(content.size()));
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeCompressedData(data, id), 0u);
    return contentOf(buffer);
}

// A chunk header: identifier, the 4 size bytes, their Adler-32.
Bytes chunkHeader(int id, int size)
{
    const Bytes sizeBytes = int32Bytes(size);
    // The checksum starts from 1, as Adler-32 does, and covers the size bytes only, not the
    // identifier. For size 0 the sums are a = 1 and b = 4, so 0x00040001 is stored as 01 00 04 00.
    // Because it is computed for any size given, a header with an impossible size still passes the
    // checksum and reaches the size check.
    return concat(concat(int32Bytes(id), sizeBytes), int32Bytes(int(adler32(1, sizeBytes.data(), 4))));
}


// A complete chunk without content: the 12-byte header, then 8 bytes of zlib stream. It is both
// the writer's expected output and the base from which the header tests make their damaged chunks.
const Bytes EmptyDstrChunk = {0x64, 0x73, 0x74, 0x72, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                              0x04, 0x00, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

} // namespace

TEST(CInputStream, IntegersAndDoublesRoundTrip)
{
    const int ints[] = {0, 1, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    const double doubles[] = {0.0, -0.0, 1.0, -1e-300, 1.5e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::denorm_min()};
    CMemoryWriteBuffer buffer;
    for (int value : ints)
        ASSERT_EQ(buffer.writeInt32(value), 0u);
    for (double value : doubles)
        ASSERT_EQ(buffer.writeDouble(value), 0u);
    const Bytes bytes = contentOf(buffer);

    CMemoryReader reader(bytes.data(), int(bytes.size()));
    for (int expected : ints) {
        // A start value that no case contains, so a read that reports success without storing
        // anything is noticed.
        int value = 12345;
        ASSERT_EQ(reader.readInt32(value), 0u);
        EXPECT_EQ(value, expected);
    }
    for (double expected : doubles) {
        double value = 12345;
        ASSERT_EQ(reader.readDouble(value), 0u);
        // Compares the bytes, since == takes -0.0 and 0.0 for equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << expected;
    }
}

// readString skips or stops at what is not well-formed UTF-8;
// readWellFormedString refuses it, having read the whole record.
TEST(CInputStream, StringRecordsDecodeLenientlyOrRefuseMalformedBytes)
{
    // One record with the outcome of both readers. codes and wide describe what readString
    // delivers, consumed includes the 4 count bytes, and wellFormed decides whether
    // readWellFormedString accepts the record.
    struct Case {
        const char* what;
        Bytes record;
        std::vector<int> codes;
        bool wide;
        int consumed;
        bool wellFormed;
    };
    // Records start with a byte count, low byte first. C3 A9 decodes to 3 * 64 + 41 = 233, which
    // still fits a narrow string; E2 82 AC gives 0x20AC and forces the wide form. C1 81 would give
    // 65, a code that fits one byte, so it counts as overlong. A count of 0 or -1 leaves the byte
    // that follows unread, hence consumed = 4.
    const Case cases[] = {
        {"two-byte code", {2, 0, 0, 0, 0xC3, 0xA9}, {233}, false, 6, true},
        {"0 ends the string", {3, 0, 0, 0, 0x41, 0x00, 0x42}, {'A'}, false, 7, false},
        {"cut-short sequence stops", {1, 0, 0, 0, 0xC3}, {}, false, 5, false},
        {"stray bytes are skipped", {4, 0, 0, 0, 0x80, 0x41, 0xFF, 0x42}, {'A', 'B'}, false, 8, false},
        {"lead byte without continuation bytes", {4, 0, 0, 0, 'u', 0xF7, 'l', 'l'}, {'u', 'l', 'l'}, false, 8, false},
        {"overlong form", {3, 0, 0, 0, 0xC1, 0x81, 'x'}, {'x'}, false, 7, false},
        {"three-byte code widens", {4, 0, 0, 0, 0x41, 0xE2, 0x82, 0xAC}, {'A', 0x20AC}, true, 8, true},
        {"four-byte code", {4, 0, 0, 0, 0xF0, 0x9F, 0x8E, 0xB5}, {0x1F3B5}, true, 8, true},
        {"zero count", {0, 0, 0, 0, 0x41}, {}, false, 4, true},
        {"negative count reads no body", {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, {}, false, 4, true},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.record.data(), int(c.record.size()));
        // The target starts with content, so the cases that expect no characters also prove that
        // the old text is dropped.
        CString str("old");
        ASSERT_EQ(reader.readString(str), 0u) << c.what;
        EXPECT_EQ(codesOf(str), c.codes) << c.what;
        EXPECT_EQ(str.isWide(), c.wide) << c.what;
        EXPECT_EQ(positionOf(reader), c.consumed) << c.what;

        // A second reader over the same record, as the first one has already moved past it.
        CMemoryReader strict(c.record.data(), int(c.record.size()));
        CString strictStr("old");
        const std::string message = errorMessage(strict.readWellFormedString(strictStr));
        EXPECT_EQ(positionOf(strict), c.consumed) << c.what;
        if (c.wellFormed) {
            EXPECT_EQ(message, "") << c.what;
            EXPECT_EQ(codesOf(strictStr), c.codes) << c.what;
        } else {
            // The message names the body's length without the count: for the overlong form 7 - 4 =
            // 3 bytes.
            EXPECT_EQ(message, "String of " + std::to_string(c.consumed - 4) +
                                   " bytes is not well-formed UTF-8 in readWellFormedString().")
                << c.what;
            // A refused record leaves the target empty, neither with its old text nor with the
            // part decoded before the malformed byte.
            EXPECT_TRUE(strictStr.isEmpty()) << c.what;
        }
    }
}

TEST(CInputStream, EveryWrittenStringRecordIsWellFormed)
{
    // Codes of every UTF-8 length, both forms, and the codes writeString
    // drops (a surrogate, one above 0x10FFFF) among them.
    const std::vector<std::vector<int>> texts = {
        {'a', 'b'}, {0xE9, 0xFF}, {'x', 0x20AC, 0x1F600, 0x10FFFF}, {0xD800, 'y', 0x110000}};
    for (const std::vector<int>& codes : texts) {
        CString text;
        // The length is set first on a narrow string and the form changed afterwards; only then
        // does getWideChars give room for codes above 255.
        text.setLength(int(codes.size()), false);
        text.forceUnicodeNoCheck();
        for (size_t i = 0; i < codes.size(); ++i)
            text.getWideChars()[i] = static_cast<wchar_t>(codes[i]);
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(buffer.writeString(text), 0u);
        const Bytes record = contentOf(buffer);
        CMemoryReader reader(record.data(), int(record.size()));
        CString read;
        ASSERT_EQ(reader.readWellFormedString(read), 0u);
        // Writes the text that was read and compares records instead of characters. The dropped
        // codes make the characters differ: 0xD800, 'y', 0x110000 comes back as 'y' alone, yet
        // both records must be identical.
        CMemoryWriteBuffer again;
        ASSERT_EQ(again.writeString(read), 0u);
        EXPECT_EQ(contentOf(again), record);
    }
}

TEST(CInputStream, StringsRoundTripWithTheirFirstNonASCIICharacterAnywhere)
{
    // Leading ASCII is written and decoded as a block: a two-byte, a
    // three-byte code or a zero at every position of a 19-character string,
    // read in place from memory and through a stream that copies.
    for (const int code : {0xE9, 0x20AC, 0}) {
        for (int at = 0; at < 19; ++at) {
            std::vector<int> codes(19);
            for (int i = 0; i < 19; ++i)
                codes[size_t(i)] = 'a' + i;
            codes[size_t(at)] = code;
            CString text;
            text.setLength(19, false);
            // Only 0x20AC needs the wide form; 0xE9 and 0 stay narrow, so both ways of writing a
            // string are covered.
            if (code > 255)
                text.forceUnicodeNoCheck();
            for (int i = 0; i < 19; ++i) {
                if (text.isWide())
                    text.getWideChars()[i] = static_cast<wchar_t>(codes[size_t(i)]);
                else
                    text.getBytes()[i] = static_cast<unsigned char>(codes[size_t(i)]);
            }
            // The text ends at a zero.
            if (code == 0)
                codes.resize(size_t(at));
            CMemoryWriteBuffer buffer;
            ASSERT_EQ(buffer.writeString(text), 0u);
            const Bytes record = contentOf(buffer);
            // One byte per character plus the extra bytes of the special one: 0xE9 makes 20 bytes
            // and 0x20AC makes 21, wherever they stand. For a zero at position 5 codes was cut to
            // 5 entries, so 5 bytes remain.
            const size_t expectedBytes = codes.size() + (code == 0xE9 ? 1 : code == 0x20AC ? 2 : 0);
            ASSERT_EQ(record.size(), 4 + expectedBytes) << code << " at " << at;

            CMemoryReader reader(record.data(), int(record.size()));
            CString inPlace;
            ASSERT_EQ(reader.readWellFormedString(inPlace), 0u);
            EXPECT_EQ(codesOf(inPlace), codes) << code << " at " << at;
            EXPECT_EQ(positionOf(reader), int(record.size()));
            // Delivers the record in pieces of 5 bytes, so the count and the body never arrive
            // together and the body has to be collected.
            TrickleSource source(record, 5);
            CString copied;
            ASSERT_EQ(source.readWellFormedString(copied), 0u);
            EXPECT_EQ(codesOf(copied), codes) << code << " at " << at;
        }
    }
}

TEST(CInputStream, ReadStringRefusesLongCountsBeforeReadingTheBody)
{
    // 61440 bytes is the longest record accepted.
    Bytes longest = concat(int32Bytes(61440), Bytes(61440, 'a'));
    CMemoryReader accepted(longest.data(), int(longest.size()));
    CString str;
    ASSERT_EQ(accepted.readString(str), 0u);
    EXPECT_EQ(str.getLength(), 61440);

    // The whole body is present, so the refusal can only come from the limit and not from a lack
    // of data.
    Bytes tooLong = concat(int32Bytes(61441), Bytes(61441, 'a'));
    CMemoryReader refused(tooLong.data(), int(tooLong.size()));
    EXPECT_EQ(errorMessage(refused.readString(str)), "String length 61441 too long in readString().");
    // Only the count has been consumed. The body is still ahead, so the stream does not stand at
    // the next record after this error.
    EXPECT_EQ(positionOf(refused), 4);
    EXPECT_TRUE(str.isEmpty());
}

TEST(CInputStream, ReadStringFailsOnAShortRecord)
{
    const Bytes cut = {5, 0, 0, 0, 'a', 'b'};
    CMemoryReader reader(cut.data(), int(cut.size()));
    CString str("old");
    // The count asks for 5 bytes at position 4, but the record ends at 6. Each level that passes
    // the error up adds a line to it, which the line count below verifies.
    unsigned long err = reader.readString(str);
    ASSERT_NE(err, 0u);
    EXPECT_EQ(tul::errorInfo(err)->getLineCount(), 3); // message, the reader, readString
    EXPECT_EQ(errorMessage(err), "Premature end of memory resource while reading (pos 4, count 5, size 6).");
    EXPECT_TRUE(str.isEmpty());

    const Bytes noCount = {5, 0};
    CMemoryReader countCut(noCount.data(), 2);
    err = countCut.readString(str);
    ASSERT_NE(err, 0u);
    EXPECT_EQ(tul::errorInfo(err)->getLineCount(), 4); // message, the reader, readInt32, readString
    tul::isError(err);
}

TEST(CInputStream, StringFormFollowsTheCharactersRead)
{
    CString wideWritten;
    // Both codes are below 256, so the string is wide by form only. The record holds UTF-8 and
    // does not tell which form it was written from.
    const wchar_t latin[] = {'a', 233};
    wideWritten.assign(latin, 2);
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeString(wideWritten), 0u);
    const Bytes bytes = contentOf(buffer);

    // Characters below 256 come back narrow into a new string...
    CMemoryReader reader(bytes.data(), int(bytes.size()));
    CString fresh;
    ASSERT_EQ(reader.readString(fresh), 0u);
    EXPECT_FALSE(fresh.isWide());
    EXPECT_EQ(codesOf(fresh), (std::vector<int>{'a', 233}));

    // ...and a wide target stays wide.
    CMemoryReader again(bytes.data(), int(bytes.size()));
    CString wideTarget = wideWritten;
    ASSERT_EQ(again.readString(wideTarget), 0u);
    EXPECT_TRUE(wideTarget.isWide());
    EXPECT_EQ(codesOf(wideTarget), (std::vector<int>{'a', 233}));
}

TEST(CInputStream, StringFieldEndsAtTheFirstZeroByte)
{
    const Bytes field = {'a', 'b', 0, 'c', 'd', 'x'};
    CMemoryReader reader(field.data(), int(field.size()));
    CString str;
    // All 5 bytes are consumed although the text ends at the zero after "ab"; "cd" is skipped, and
    // the next field starts at 'x'.
    ASSERT_EQ(reader.readStringField(5, str), 0u);
    EXPECT_EQ(codesOf(str), (std::vector<int>{'a', 'b'}));
    EXPECT_EQ(positionOf(reader), 5);
    // A field without a zero uses its full width, so no terminator is required.
    ASSERT_EQ(reader.readStringField(1, str), 0u);
    EXPECT_EQ(codesOf(str), (std::vector<int>{'x'}));
    EXPECT_EQ(errorMessage(reader.readStringField(1, str)),
              "Premature end of memory resource while reading (pos 6, count 1, size 6).");
    EXPECT_TRUE(str.isEmpty());
}

TEST(CInputStream, EmptyChunkReadsBackEmpty)
{
    EXPECT_EQ(writeChunk({}, chunkId("dstr")), EmptyDstrChunk);
    CMemoryReader reader(EmptyDstrChunk.data(), int(EmptyDstrChunk.size()));
    CBuffer<unsigned char> data;
    data.assign(reinterpret_cast<const unsigned char*>("old"), 3);
    ASSERT_EQ(reader.readCompressedData(data, chunkId("dstr")), 0u);
    EXPECT_EQ(data.getSize(), 0);
}

TEST(CInputStream, ChunkHeaderIsCheckedBeforeAnythingIsAllocated)
{
    // consumed shows which check stopped the read: 4 after the identifier, 12 once the size and
    // its checksum have been read as well.
    struct Case {
        const char* what;
        Bytes chunk;
        int id;
        std::string message;
        int consumed;
    };
    Bytes sizeChanged = EmptyDstrChunk;
    // Byte 4 is the low byte of the size, which becomes 1 while the stored checksum still belongs
    // to 0.
    sizeChanged[4] = 1;
    const Bytes zlibTail(EmptyDstrChunk.begin() + 12, EmptyDstrChunk.end());
    const int dstr = chunkId("dstr");
    const Case cases[] = {
        // "aprs" is 0x73727061, "dstr" 0x72747364.
        {"wrong identifier", EmptyDstrChunk, chunkId("aprs"),
         "Invalid ID encountered when reading compressed data (expected 1936879713, read 1920234340).", 4},
        // The chunk's checksum 0x00040001; Adler-32 of 01 00 00 00 is a = 2,
        // b = 2 + 2 + 2 + 2, so 0x00080002.
        {"changed size byte", sizeChanged, dstr,
         "Invalid CRC encountered when reading compressed data (expected 262145, read 524290).", 12},
        {"negative size", concat(chunkHeader(dstr, -1), zlibTail), dstr,
         "Invalid uncompressed size -1 encountered when reading compressed data (largest 268435456).", 12},
        {"size beyond the bound", concat(chunkHeader(dstr, CInputStream::MaxChunkBytes + 1), zlibTail), dstr,
         "Invalid uncompressed size 268435457 encountered when reading compressed data (largest 268435456).", 12},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.chunk.data(), int(c.chunk.size()));
        CBuffer<unsigned char> data;
        data.assign(reinterpret_cast<const unsigned char*>("old"), 3);
        EXPECT_EQ(errorMessage(reader.readCompressedData(data, c.id)), c.message) << c.what;
        EXPECT_EQ(positionOf(reader), c.consumed) << c.what;
        // The content was not replaced: nothing was allocated for it.
        EXPECT_EQ(std::string(data.begin(), data.end()), "old") << c.what;
    }
}

TEST(CInputStream, ChunksRoundTripAndInflateWithPlainZlib)
{
    // Sizes around the zip streams' 32768-byte buffer and the 32-byte inline
    // storage of the content buffer.
    const size_t sizes[] = {1, 32, 33, 1000, 32767, 32768, 32769, 65536, 100000, 1 << 20};
    const int id = chunkId("abnk");
    for (size_t size : sizes) {
        // Random content hardly shrinks, so its stream is about as long as the content; the
        // text-like content gives a short stream that inflates to far more. Together they stress
        // the input and the output side of the buffers.
        for (const Bytes& content : {randomBytes(size, unsigned(size)), compressibleBytes(size)}) {
            const Bytes chunk = writeChunk(content, id);
            ASSERT_EQ(Bytes(chunk.begin(), chunk.begin() + 12), chunkHeader(id, int(size))) << size;

            Bytes inflated(size);
            // In and out parameter of uncompress: the room available before the call, the bytes
            // produced after it.
            uLongf inflatedSize = uLongf(size);
            ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, chunk.data() + 12, uLong(chunk.size() - 12)), Z_OK);
            ASSERT_EQ(inflatedSize, size);
            EXPECT_TRUE(inflated == content) << size;

            CMemoryReader reader(chunk.data(), int(chunk.size()));
            CBuffer<unsigned char> data;
            ASSERT_EQ(reader.readCompressedData(data, id), 0u) << size;
            ASSERT_EQ(size_t(data.getSize()), size);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), content.begin())) << size;
        }
    }
}

TEST(CInputStream, ChunksWhoseZlibStreamEndsOnABufferBoundaryRoundTrip)
{
    // A stream of 32768 bytes ends exactly where the writer's buffer fills
    // and where the reader's first fill, 32768 bytes from the end of the
    // 12-byte header, ends; one of 32768 - 12 makes a chunk of 32768 bytes.
    for (size_t streamLength : {size_t(32768 - 12), size_t(32768)}) {
        const Bytes content = randomContentCompressingTo(streamLength);
        ASSERT_FALSE(content.empty()) << "no content compresses to " << streamLength;
        const Bytes chunk = writeChunk(content, chunkId("aprs"));
        // The content was sought with zlibCompress, so this confirms that the writer's own stream
        // has the same length and really ends on the boundary.
        ASSERT_EQ(chunk.size(), 12 + streamLength);

        CMemoryReader reader(chunk.data(), int(chunk.size()));
        CBuffer<unsigned char> data;
        ASSERT_EQ(reader.readCompressedData(data, chunkId("aprs")), 0u);
        EXPECT_TRUE(Bytes(data.begin(), data.end()) == content);
    }
}

// The stream must yield exactly the stated size, whether the source tells
// its size (the content's room is made at once) or not (it grows).
TEST(CInputStream, ChunkContentMustBeExactlyItsSize)
{
    const Bytes text = {'a', 'b', 'c', 'd', 'e', 'f'};
    const int id = chunkId("alst");
    Bytes truncated = writeChunk(compressibleBytes(5000), id);
    // Takes away the 4-byte zlib trailer and the last byte of the compressed data before it, so
    // the stream can no longer come to its end.
    truncated.resize(truncated.size() - 5);
    struct Case {
        const char* what;
        Bytes chunk;
        std::string message;
    };
    // The text has 6 bytes, and only the stated size varies: 3 is too few, 10 too many, 6 exact.
    // The size checksum is right in each of these headers, so the outcome depends on the inflated
    // content alone.
    const Case cases[] = {
        {"longer", concat(chunkHeader(id, 3), zlibCompress(text)),
         "Compressed data holds more than its uncompressed size 3."},
        {"shorter", concat(chunkHeader(id, 10), zlibCompress(text)), "Premature end of file."},
        {"empty but stated", concat(chunkHeader(id, 1), zlibCompress({})), "Premature end of file."},
        {"stream cut", truncated, "Premature end of file."},
        {"exact", concat(chunkHeader(id, 6), zlibCompress(text)), ""},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.chunk.data(), int(c.chunk.size()));
        TrickleSource unsized(c.chunk, 1000);
        for (CInputStream* source : {static_cast<CInputStream*>(&reader), static_cast<CInputStream*>(&unsized)}) {
            CBuffer<unsigned char> data;
            EXPECT_EQ(errorMessage(source->readCompressedData(data, id)), c.message) << c.what;
            if (c.message.empty()) {
                EXPECT_EQ(Bytes(data.begin(), data.end()), text);
            }
        }
    }
}

// 40 bytes: the 12-byte header stating 256 MiB, then the 28-byte zlib
// stream of 20 letters. What is allocated follows what the stream yields.
TEST(CInputStream, AChunksStatedSizeAloneAllocatesNothing)
{
    if (!canCountAllocatedBytes())
        GTEST_SKIP() << "allocations are counted in AddressSanitizer builds";
    const int id = chunkId("aprs");
    const Bytes letters = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                           'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'};
    const Bytes chunk = concat(chunkHeader(id, CInputStream::MaxChunkBytes), zlibCompress(letters));
    ASSERT_EQ(chunk.size(), 40u);
    CMemoryReader reader(chunk.data(), int(chunk.size()));
    TrickleSource unsized(chunk, 1000);
    for (CInputStream* source : {static_cast<CInputStream*>(&reader), static_cast<CInputStream*>(&unsized)}) {
        CBuffer<unsigned char> data;
        // Only the read lies between start and stop; sources, chunk and the empty buffer are made
        // before, and the checks that build strings come after.
        startCountingAllocatedBytes();
        const unsigned long error = source->readCompressedData(data, id);
        const size_t allocated = stopCountingAllocatedBytes();
        EXPECT_EQ(errorMessage(error), "Premature end of file.");
        // 1 MiB leaves room for zlib's own state and the stream buffers, but is 256 times less
        // than the size the header states.
        EXPECT_LT(allocated, size_t(1) << 20);
    }
}

TEST(CInputStream, ATenMegabyteChunkReadsFromEitherKindOfSource)
{
    const int id = chunkId("abnk");
    const Bytes content = compressibleBytes(10 << 20);
    const Bytes chunk = writeChunk(content, id);
    CMemoryReader reader(chunk.data(), int(chunk.size()));
    TrickleSource unsized(chunk, 32768);
    for (CInputStream* source : {static_cast<CInputStream*>(&reader), static_cast<CInputStream*>(&unsized)}) {
        CBuffer<unsigned char> data;
        ASSERT_EQ(errorMessage(source->readCompressedData(data, id)), "");
        ASSERT_EQ(size_t(data.getSize()), content.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), content.begin()));
    }
}

TEST(CInputStream, CorruptZlibStreamFailsWithZlibsResult)
{
    const int id = chunkId("adat");
    // 78 9C is a valid zlib header; block type 3 (bits 110) does not exist.
    const Bytes corrupt = concat(chunkHeader(id, 10), Bytes{0x78, 0x9C, 0x07, 0x00, 0x00});
    CMemoryReader reader(corrupt.data(), int(corrupt.size()));
    CBuffer<unsigned char> data;
    EXPECT_EQ(errorMessage(reader.readCompressedData(data, id)), "zlib inflate error -3 (invalid block type).");
}

TEST(CInputStream, ChunkWithAChangedContentByteFailsTheZlibChecksum)
{
    // Random content is stored uncompressed inside the zlib stream, so a
    // changed byte changes the content but not the stream's structure. In
    // the second case the 4-byte trailer starts exactly where the reader's
    // first fill of 32768 bytes (taken after the 12-byte header) ends, so the
    // last content byte is inflated before the trailer arrives.
    const int id = chunkId("aprs");
    for (const Bytes& content : {randomBytes(100, 9), randomContentCompressingTo(32768 + 4)}) {
        ASSERT_FALSE(content.empty());
        Bytes chunk = writeChunk(content, id);
        // The last 4 bytes are the trailer, so the tenth byte from the end lies in the content, 6
        // bytes before it. Flipping one bit is certain to change the byte.
        chunk[chunk.size() - 10] ^= 0x01;
        CMemoryReader reader(chunk.data(), int(chunk.size()));
        CBuffer<unsigned char> data;
        EXPECT_EQ(errorMessage(reader.readCompressedData(data, id)), "zlib inflate error -3 (incorrect data check).")
            << content.size();
    }
}
