/*
 * Provokes the failures of the file reader and writer and compares their exact messages, then
 * checks reading and moving within a file. The failure cases form one table that runs from top to
 * bottom on a single reader and a single writer. Some cases need the file that an earlier one left
 * open, so their order is part of the test. Error numbers come from the system's constants and are
 * turned into text for the expected messages.
 */
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tul::CFileReader;
using tul::CFileWriter;
using tul::CString;

namespace {

// The stream is a temporary, so the content is written out and the file closed before the function
// returns.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A socket file: it exists and is no folder, yet no one can open it as a
// file (ENXIO), whoever runs the tests.
class CSocketFile {
public:
    explicit CSocketFile(const std::string& path) : descriptor(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        // Zeroed first, because copy adds no terminator; at most one byte less than the array is
        // copied, so a zero always remains at the end.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // Binding is what creates the file. The result is kept for the test to check, as a
        // constructor cannot use ASSERT.
        bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor does not delete the socket file; it goes with the temporary folder.
    ~CSocketFile() { close(descriptor); }
    int descriptor;
    bool bound;
};

} // namespace

TEST(CFileStreams, EveryFailureCarriesItsMessage)
{
    TemporaryFolder root;
    writeFile(root / "three", "abc");
    // Declared after root, so the socket is closed before the folder is removed.
    const CSocketFile socketFile(root / "socket");
    ASSERT_TRUE(socketFile.bound);
    const std::string longName(300, 'n'); // above the file system's 255 bytes per name
    auto e = [&](int code) { return std::to_string(code); };

    // The message is built when the table is, but run is called only in the loop below, so its
    // effects on the reader and writer happen in table order.
    struct Case {
        const char* what;
        std::function<unsigned long()> run;
        std::string message;
        // Only the start of the location, up to where its source line number begins.
        const char* location;
    };
    // Shared by the cases: "premature end" leaves the file "three" open, and the two position
    // cases after it act on that file and name it in their messages.
    CFileReader reader;
    CFileWriter writer;
    char bytes[10] = {};
    const Case cases[] = {
        {"reader opens a folder", [&] { return reader.open(root.path.c_str(), 0); },
         "Unable to open file '" + root.path + "' for reading.", "Core/CFileReader( "},
        {"reader opens a missing file", [&] { return reader.open((root / "none").c_str(), 0); },
         "Unable to open file '" + (root / "none") + "' for reading.", "Core/CFileReader( "},
        {"reader cannot open", [&] { return reader.open((root / "socket").c_str(), 1); },
         "Unable to open file '" + (root / "socket") + "' for reading (error " + e(ENXIO) + ", flags 1).",
         "Core/CFileReader( "},
        {"premature end", [&] {
             // If opening fails, its error is returned instead and shows up as a wrong message for
             // this case.
             if (const unsigned long error = reader.open((root / "three").c_str(), 0))
                 return error;
             // The file has 3 bytes, so a request for 10 gets "abc" and fails. The position is
             // then 3, and consuming -5 would lead to -2, which the system refuses with EINVAL.
             return reader.read(bytes, 10);
         },
         "Unable to read from file '" + (root / "three") + "' (required 10 bytes, read 3 bytes).",
         "Core/CFileReader( "},
        {"consume before the start", [&] { return reader.consume(-5); },
         "Unable to increment file's '" + (root / "three") + "' consume position by -5 (error " + e(EINVAL) + ").",
         "Core/CFileReader( "},
        {"reader position before the start", [&] { return reader.setPosition(-1); },
         "Unable to set file's '" + (root / "three") + "' reading position to -1 (error " + e(EINVAL) + ").",
         "Core/CFileReader( "},
        {"read after close", [&] {
             // After closing, the reader has neither a file nor a name, hence the empty quotes and
             // EBADF in the message.
             EXPECT_EQ(reader.close(), 0u);
             return reader.read(bytes, 1);
         },
         "Unable to read from file '' (error " + e(EBADF) + ").", "Core/CFileReader( "},
        {"writer opens a folder to rewrite", [&] { return writer.open(root.path.c_str(), 0, false); },
         "Unable to open '" + root.path + "' for rewriting because it is a folder.", "Core/CFileWriter( "},
        {"writer opens a folder to append", [&] { return writer.open(root.path.c_str(), 0, true); },
         "Unable to open '" + root.path + "' for appending because it is a folder.", "Core/CFileWriter( "},
        {"missing parent folder", [&] { return writer.open((root / "missing/new.bin").c_str(), 0, false); },
         "Unable to open parent folder for '" + (root / "missing/new.bin") + "'.", "Core/CFileWriter( "},
        {"file cannot be created", [&] { return writer.open((root / longName).c_str(), 0, false); },
         "Unable to create file '" + (root / longName) + "'.", "Core/CFileWriter( "},
        {"writer cannot open", [&] { return writer.open((root / "socket").c_str(), 2, true); },
         "Unable to open file '" + (root / "socket") + "' for appending (error " + e(ENXIO) + ", flags 2).",
         "Core/CFileWriter( "},
        {"writer position before the start", [&] {
             // Opened for appending, which leaves the content of the existing file in place; the
             // file stays open for the next case.
             if (const unsigned long error = writer.open((root / "three").c_str(), 0, true))
                 return error;
             return writer.setPosition(-1);
         },
         "Unable to set file writing position for file '" + (root / "three") + "' (error " + e(EINVAL) + ").",
         "Core/CFileWriter( "},
        {"write after close", [&] {
             // Closes the file that the position case opened, so the write fails for want of an
             // open file.
             EXPECT_EQ(writer.close(), 0u);
             return writer.write(bytes, 1);
         },
         "Unable to write to file '' (error " + e(EBADF) + ").", "Core/CFileWriter( "},
    };
    for (const Case& c : cases) {
        const unsigned long error = c.run();
        ASSERT_NE(error, 0u) << c.what;
        const tul::CErrorCodeInfo* record = tul::errorInfo(error);
        // One line for the message and one for the location: the error comes straight from the
        // stream, with no caller adding its own.
        ASSERT_EQ(record->getLineCount(), 2) << c.what;
        EXPECT_EQ(std::string(record->getLine(0).getChars()), c.message) << c.what;
        EXPECT_EQ(std::string(record->getLine(1).getChars()).rfind(c.location, 0), 0u) << c.what;
        tul::isError(error);
    }
    // Opening "missing/new.bin" for writing must not have created the folder on the way.
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(CFileReader, ReadsWhatIsLeftAndMovesBothWays)
{
    TemporaryFolder root;
    writeFile(root / "data", "0123456789abc"); // 13 bytes
    CFileReader reader;
    ASSERT_EQ(reader.open((root / "data").c_str(), 0), 0u);
    long long size = 0, position = 0;
    ASSERT_EQ(reader.getSize(size), 0u);
    EXPECT_EQ(size, 13);

    char bytes[10];
    ASSERT_EQ(reader.read(bytes, 10), 0u);
    EXPECT_EQ(std::string(bytes, 10), "0123456789");
    // A negative count moves back: 10 bytes read less 4 gives position 6.
    ASSERT_EQ(reader.consume(-4), 0u);
    ASSERT_EQ(reader.getPosition(position), 0u);
    EXPECT_EQ(position, 6);

    ASSERT_EQ(reader.setPosition(10), 0u);
    // The count goes in as the number of bytes wanted and comes back as the number read, so a
    // short read is no error here, unlike with read.
    int count = 10;
    ASSERT_EQ(reader.readStreamed(bytes, count), 0u);
    EXPECT_EQ(std::string(bytes, size_t(count)), "abc"); // the 3 bytes left
    // Set again because the call before changed it to 3. At the end of the file the call still
    // succeeds and reports 0 bytes.
    count = 10;
    ASSERT_EQ(reader.readStreamed(bytes, count), 0u);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(reader.close(), 0u);
    EXPECT_EQ(reader.close(), 0u); // closing a closed reader does nothing
}
