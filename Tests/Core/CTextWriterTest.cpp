/*
 * Each test sends text through a writer to a file in a fresh temporary folder, then reads the raw
 * bytes or the file size back. Writes collect in a buffer, so the file is complete only after
 * close or the writer's destruction, and the size checks in between show when bytes really leave
 * the buffer. Failures are judged by how many location lines the writer added to the error.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CTextWriter.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace std::string_literals;
using tul::CString;
using tul::CTextWriter;

namespace {

std::string readWrittenText(const std::string& path)
{
    // Binary mode keeps "\r\n" apart from "\n", which a translating text mode could hide.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number of the text writer's location lines in a non-zero error, which
// is freed.
int writerLocationLines(unsigned long error)
{
    // The info belongs to the error, so the lines are counted before isError frees it; the prefix
    // compared below is exactly 17 characters long.
    const tul::CErrorCodeInfo* info = tul::errorInfo(error);
    int count = 0;
    for (int i = 0; i < info->getLineCount(); ++i)
        if (info->getLine(i).substr(0, 17) == CString("Core/CTextWriter("))
            ++count;
    tul::isError(error);
    return count;
}

} // namespace

TEST(CTextWriter, LinesEndAsConfigured)
{
    struct Case {
        bool lineFeedOnly;
        std::string expected;
    };
    for (const Case& c : {Case{true, "ab\n"}, Case{false, "ab\r\n"}}) {
        TemporaryFolder folder;
        const std::string path = folder / "lines.txt";
        CTextWriter writer(c.lineFeedOnly);
        ASSERT_EQ(writer.open(path.c_str()), 0u);
        ASSERT_EQ(writer.write("ab", true), 0u);
        ASSERT_EQ(writer.close(), 0u);
        EXPECT_EQ(readWrittenText(path), c.expected);
    }
}

TEST(CTextWriter, WritesTheLowByteOfEachCharacterUpToTheFirstZero)
{
    TemporaryFolder folder;
    const std::string path = folder / "bytes.txt";
    CString wide;
    const wchar_t euro[] = {'a', 0x20AC, 'b'};
    wide.assign(euro, 3);
    CString withZero;
    // The explicit length keeps the zero and the "d" in the string, so it is the writer that cuts
    // the text there.
    withZero.assign("c\0d", 3);

    CTextWriter writer(true);
    ASSERT_EQ(writer.open(path.c_str()), 0u);
    ASSERT_EQ(writer.write(wide, false), 0u);
    // The line end is still written although the text stops at the zero, giving "c\n".
    ASSERT_EQ(writer.write(withZero, true), 0u);
    ASSERT_EQ(writer.close(), 0u);
    EXPECT_EQ(readWrittenText(path), "a\xAC" "bc\n"s); // 0x20AC keeps 0xAC
}

TEST(CTextWriter, WritesInPiecesOfTheBufferSize)
{
    TemporaryFolder folder;
    const std::string path = folder / "pieces.txt";
    CTextWriter writer(true);
    ASSERT_EQ(writer.open(path.c_str()), 0u);
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(writer.write("x", false), 0u);
    // A full buffer is written only when the next byte needs room.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // The first write here, the 8193rd byte, pushes out the full 8192; the following ones stay
    // pending.
    for (int i = 8192; i < 10000; ++i)
        ASSERT_EQ(writer.write("x", false), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 8192u);
    ASSERT_EQ(writer.close(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 10000u); // 8192, then the remaining 1808
}

TEST(CTextWriter, DestructorWritesWhatIsPending)
{
    TemporaryFolder folder;
    const std::string path = folder / "pending.txt";
    {
        // The inner scope destroys the writer before the file is read; no close is called.
        CTextWriter writer(false);
        ASSERT_EQ(writer.open(path.c_str()), 0u);
        ASSERT_EQ(writer.write("left", true), 0u);
    }
    EXPECT_EQ(readWrittenText(path), "left\r\n");
}

TEST(CTextWriter, OpenRewritesAndCreates)
{
    TemporaryFolder folder;
    const std::string path = folder / "old.txt";
    std::ofstream(path, std::ios::binary) << "old content";
    CTextWriter writer(true);
    ASSERT_EQ(writer.open(path.c_str()), 0u);
    ASSERT_EQ(writer.write("new", false), 0u);
    ASSERT_EQ(writer.close(), 0u);
    EXPECT_EQ(readWrittenText(path), "new");

    // The parent folder does not exist, so open fails and adds its single line.
    EXPECT_EQ(writerLocationLines(writer.open((folder / "no-folder/new.txt").c_str())), 1);
}

TEST(CTextWriter, AFailedFlushReportsAndDropsItsBytes)
{
    // Nothing is open, so every file write fails.
    CTextWriter writer(true);
    // Three bytes fit in the buffer, so this succeeds without touching a file.
    ASSERT_EQ(writer.write("abc", false), 0u);
    EXPECT_EQ(writerLocationLines(writer.flush()), 1);
    EXPECT_EQ(writer.flush(), 0u); // the bytes went with the failure

    // Inside another operation the flush adds its line and the operation
    // its own.
    for (int i = 0; i < CTextWriter::BufferSize; ++i)
        ASSERT_EQ(writer.write("x", false), 0u);
    EXPECT_EQ(writerLocationLines(writer.write("y", false)), 2);
    // Leaves at least one byte pending, so that close has something to flush and fails with two
    // lines as well.
    ASSERT_EQ(writer.write("z", false), 0u);
    EXPECT_EQ(writerLocationLines(writer.close()), 2);
}
