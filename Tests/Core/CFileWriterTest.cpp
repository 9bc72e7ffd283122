/*
 * Writes files through the file writer and checks them with the file reader or plain streams. The
 * tests cover the layout of typed values, the difference between rewriting and appending, relative
 * paths, and the release of files when a stream object is opened again or destroyed. The last of
 * these is checked by counting the open descriptors of the process.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using tul::CFileReader;
using tul::CFileWriter;
using tul::CString;

namespace {

// Gives an empty string when the file cannot be opened.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number of files the process has open.
long openFileCount() { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); }

} // namespace

TEST(CFileWriter, RecordsWrittenAreReadBack)
{
    TemporaryFolder root;
    const CString path = (root / "records.bin").c_str();
    CString text;
    const wchar_t chars[] = {'G', 0xFC, 0x20AC, 0x1F600};
    // The array has no closing zero, so the length is given. U+1F600 fits into one element because
    // wchar_t has 32 bits here.
    text.assign(chars, 4);

    CFileWriter writer;
    ASSERT_EQ(writer.open(path, 0, false), 0u);
    ASSERT_EQ(writer.writeInt32(-7), 0u);
    ASSERT_EQ(writer.writeDouble(0.1), 0u);
    ASSERT_EQ(writer.writeString(text), 0u);
    ASSERT_EQ(writer.writeInt32(123456789), 0u);
    long long size = 0;
    ASSERT_EQ(writer.getSize(size), 0u);
    // The string takes a 4-byte length and 10 bytes of text, so the file has 4 + 8 + 14 + 4 = 30
    // bytes.
    EXPECT_EQ(size, 4 + 8 + (4 + 1 + 2 + 3 + 4) + 4); // UTF-8 of G, u-umlaut, euro sign, U+1F600
    ASSERT_EQ(writer.close(), 0u);

    CFileReader reader;
    ASSERT_EQ(reader.open(path, 0), 0u);
    int first = 0, last = 0;
    double number = 0;
    CString back;
    // The values must be read in the order they were written, as the 30 bytes hold no marks to
    // tell them apart.
    ASSERT_EQ(reader.readInt32(first), 0u);
    ASSERT_EQ(reader.readDouble(number), 0u);
    ASSERT_EQ(reader.readString(back), 0u);
    ASSERT_EQ(reader.readInt32(last), 0u);
    EXPECT_EQ(first, -7);
    EXPECT_EQ(number, 0.1);
    EXPECT_EQ(back, text);
    EXPECT_EQ(last, 123456789);
    int beyond = 0;
    // The four values use up the file, so one more read has no bytes left and must fail.
    EXPECT_TRUE(tul::isError(reader.readInt32(beyond)));
}

TEST(CFileWriter, RewritingEmptiesTheFileAndAppendingContinuesAtItsEnd)
{
    TemporaryFolder root;
    const std::string path = root / "hundred";
    const std::string hundred(100, 'h');
    { std::ofstream(path, std::ios::binary) << hundred; }

    CFileWriter writer;
    ASSERT_EQ(writer.open(path.c_str(), 0, true), 0u);
    long long position = 0;
    // Appending places the position at the end on opening, before anything is written.
    ASSERT_EQ(writer.getPosition(position), 0u);
    EXPECT_EQ(position, 100);
    ASSERT_EQ(writer.write("+", 1), 0u);
    ASSERT_EQ(writer.close(), 0u);
    EXPECT_EQ(readText(path), hundred + "+");

    // Opening for rewriting is enough to empty the file; nothing is written before it is closed.
    ASSERT_EQ(writer.open(path.c_str(), 0, false), 0u);
    ASSERT_EQ(writer.close(), 0u);
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(CFileWriter, CreatesAMissingFileInAnExistingFolder)
{
    TemporaryFolder root;
    fs::create_directory(root / "sub");
    // The current folder belongs to the whole process, so it is restored before the temporary
    // folder is removed. The checks in between use EXPECT, since an ASSERT would return before
    // that.
    const fs::path previous = fs::current_path();
    fs::current_path(root.path);
    CFileWriter writer;
    // Relative paths start at the current folder; a bare name lands in it.
    EXPECT_EQ(writer.open("bare", 0, false), 0u);
    EXPECT_EQ(writer.open("sub/new", 0, false), 0u);
    EXPECT_EQ(writer.close(), 0u);
    fs::current_path(previous);
    EXPECT_EQ(fs::file_size(root / "bare"), 0u);
    EXPECT_EQ(fs::file_size(root / "sub/new"), 0u);
}

TEST(CFileStreams, OpeningAnOpenObjectReleasesItsEarlierFile)
{
    TemporaryFolder root;
    { std::ofstream(root / "a") << "a"; }
    { std::ofstream(root / "b") << "b"; }
    // Listing the descriptors may itself hold one open, but that adds the same to each count, so
    // the differences stay right.
    const long before = openFileCount();
    {
        CFileReader reader;
        CFileWriter writer;
        ASSERT_EQ(reader.open((root / "a").c_str(), 0), 0u);
        ASSERT_EQ(reader.open((root / "b").c_str(), 0), 0u);
        ASSERT_EQ(writer.open((root / "a").c_str(), 0, true), 0u);
        ASSERT_EQ(writer.open((root / "c").c_str(), 0, false), 0u);
        // Four files were opened, but each object holds only its latest one: "b" for the reader
        // and "c" for the writer.
        EXPECT_EQ(openFileCount(), before + 2);

        char byte = 0;
        ASSERT_EQ(reader.read(&byte, 1), 0u);
        EXPECT_EQ(byte, 'b');
        ASSERT_EQ(writer.write("c", 1), 0u);
    } // destroyed while open: both close their files
    EXPECT_EQ(openFileCount(), before);
    // The byte written must reach the file although close was never called on the writer.
    EXPECT_EQ(readText(root / "c"), "c");
}
