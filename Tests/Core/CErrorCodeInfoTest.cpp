/*
 * Checks how error records gather a message and the locations they pass through, and how log lines
 * reach a console object or a file. Creating an error with code 0 starts a record, and passing its
 * code on adds a location. The tests read a record's lines before they call isError on its code.
 * The log's target is global state, so a capture object installs a recording console and removes
 * it again when the test ends.
 */
#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "StringTestSupport.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tul::CString;

namespace {

// Copies the lines out of the record, so the result can still be compared after isError has been
// called on the code.
std::vector<std::string> linesOf(unsigned long code)
{
    std::vector<std::string> lines;
    const tul::CErrorCodeInfo* info = tul::errorInfo(code);
    for (int i = 0; i < info->getLineCount(); ++i)
        lines.push_back(tul::test::toStdString(info->getLine(i)));
    return lines;
}

// Collects what reaches the log's console object.
struct RecordingConsole : tul::CConsole {
    std::vector<std::string> lines;
    // Adds to the vector without a lock of its own, so it relies on its callers not overlapping.
    void echo(const CString& line) override { lines.push_back(tul::test::toStdString(line)); }
};

// Ties the global console pointer to a scope: it is reset before the recorder is destroyed, even
// when an ASSERT leaves the test early.
struct LogCapture {
    RecordingConsole console;
    LogCapture() { tul::CConsole::Console = &console; }
    ~LogCapture() { tul::CConsole::Console = nullptr; }
};

} // namespace

TEST(CErrorCodeInfo, NewErrorsHoldMessageAndLocation)
{
    struct Case {
        const char* message;
        const char* context;
        std::vector<std::string> lines;
    };
    // An empty message adds no line at all, while a token followed by just a blank adds an empty
    // one. A context that is not empty follows the location after " // ".
    const Case cases[] = {
        {"", "", {"Core/CObject( 12 )"}},
        {"@tulstr_CA_m_E ", "", {"", "Core/CObject( 12 )"}},                      // token and blank only
        {"plain %1 text", "a.b", {"plain x text", "Core/CObject( 12 ) // a.b"}},  // no token: substituted whole
        {"@tulstr_noblank", "", {"@tulstr_noblank", "Core/CObject( 12 )"}},      // no blank: kept whole
        {"@tulstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
         "",
         {"String length x too long in readString().", "Core/CObject( 12 )"}},
    };
    for (const Case& c : cases) {
        // Code 0 starts a new record; "x" replaces %1 and 12 becomes the number in the location.
        unsigned long code = tul::createErrorCode(0, "Core/CObject", 12, c.context, c.message, "x");
        ASSERT_NE(code, 0u);
        EXPECT_EQ(linesOf(code), c.lines) << c.message;
        EXPECT_TRUE(tul::isError(code));
    }
}

TEST(CErrorCodeInfo, ChainingAppendsOneLocationPerCaller)
{
    unsigned long code = tul::createErrorCode(0, "Core/CInputStream", 1, "", "@tulstr_A_b_C failed %1 of %2", "3", "4");
    // With an earlier code and an empty message only a location is added, so the message stays the
    // first line and the callers follow from the innermost outward.
    code = tul::createErrorCode(code, "Core/CObject", 20, "a.b", CString::EmptyString);
    code = tul::createErrorCode(code, "Core/CApplication", 30, "", CString::EmptyString);
    EXPECT_EQ(linesOf(code), (std::vector<std::string>{"failed 3 of 4", "Core/CInputStream( 1 )",
                                                        "Core/CObject( 20 ) // a.b", "Core/CApplication( 30 )"}));
    EXPECT_FALSE(tul::isError(0));
    EXPECT_TRUE(tul::isError(code));
}

TEST(CErrorCodeInfo, MacrosNameTheSourceBelowSources)
{
    // The name starts below the Sources folder and loses its extension; a path without that folder
    // gives the bare file name.
    EXPECT_EQ(std::string(tul::sourceName("/x/Sources/Core/CObject.cpp").getChars()), "Core/CObject");
    EXPECT_EQ(std::string(tul::sourceName("/x/Tests/Core/Thing.cpp").getChars()), "Thing");
    // Concern folders keep the location names their files had before.
    EXPECT_EQ(std::string(tul::sourceName("/x/Sources/Audio/Wrapper/CAudioWrapper.cpp").getChars()), "Audio/CAudioWrapper");
    EXPECT_EQ(std::string(tul::sourceName("/x/Sources/Audio/Modules/CModDelay.cpp").getChars()), "Audio/Processes/CModDelay");
    EXPECT_EQ(std::string(tul::sourceName("/x/Sources/Audio/Kernels/CConvolver.cpp").getChars()), "Audio/Kernels/CConvolver");
    EXPECT_EQ(std::string(tul::sourceName("/x/Sources/UI/Windows/CWindow.cpp").getChars()), "UI/CWindow");
    unsigned long code = TUL_NEW_ERROR("ctx", "@tulstr_X_y_Z boom");
    code = TUL_PASS_ERROR(code, "");
    const std::vector<std::string> lines = linesOf(code);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "boom");
    // The start and the end of the location are checked apart, because the number between them
    // changes whenever lines of this file move.
    EXPECT_EQ(lines[1].rfind("CErrorCodeInfoTest( ", 0), 0u);
    EXPECT_NE(lines[1].find(" ) // ctx"), std::string::npos);
    tul::isError(code);
}

TEST(CErrorCodeInfo, EchoLinesLogsEveryLineWithoutContext)
{
    LogCapture capture;
    unsigned long code = tul::createErrorCode(0, "F", 1, "obj", "@tulstr_A_b_C bad");
    tul::errorInfo(code)->echoLines();
    EXPECT_EQ(capture.console.lines, (std::vector<std::string>{"bad", "F( 1 ) // obj"}));
    tul::isError(code);
}

TEST(CConsole, EchoMessageAppendsTheContext)
{
    LogCapture capture;
    tul::echoMessage("", "attr not found: %s (int)", "x");
    tul::echoMessage("root.child", "attr not found: %s (int)", "y");
    // The text is cut to 1023 characters before the context is appended, so even an overlong
    // message keeps its full " // ctx".
    const std::string longText(5000, 'a');
    tul::echoMessage("ctx", "%s", longText.c_str());
    ASSERT_EQ(capture.console.lines.size(), 3u);
    EXPECT_EQ(capture.console.lines[0], "attr not found: x (int)");
    EXPECT_EQ(capture.console.lines[1], "attr not found: y (int) // root.child");
    EXPECT_EQ(capture.console.lines[2], std::string(1023, 'a') + " // ctx"); // message cut at its buffer
}

TEST(CConsole, ConcurrentMessagesStayWhole)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    // Each thread takes its own copy of t, since the loop goes on changing the variable while the
    // threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                tul::echoMessage(std::to_string(t).c_str(), "%s", std::string(100, char('a' + t)).c_str());
        });
    // The lines may be read only after every writer has finished; 4 threads with 200 messages each
    // give 800.
    for (auto& thread : threads)
        thread.join();
    ASSERT_EQ(capture.console.lines.size(), 800u);
    for (const std::string& line : capture.console.lines) {
        // The first letter tells which thread wrote the line: "c" belongs to thread 2, so the rest
        // must be 99 more "c" and " // 2". A mixture of two messages would not match.
        const char letter = line[0];
        EXPECT_EQ(line, std::string(100, letter) + " // " + std::to_string(letter - 'a'));
    }
}

TEST(CConsole, LogFileHoldsOneProcessOfLines)
{
    // Without a file name and a console nothing happens.
    tul::CConsole::writeToLog("dropped");

    TemporaryFolder folder;
    const std::filesystem::path path = folder / "log.txt";
    { std::ofstream(path) << "from an earlier process\n"; }
    const std::string pathText = path.string();
    tul::CConsole::LogFileName = pathText.c_str();
    // Makes the first write discard the earlier content; the later writes append, so the three
    // lines end up together.
    tul::CConsole::NeedsClearLog = true;

    tul::CConsole::writeToLog("first");
    wchar_t wideChars[] = {L'w', wchar_t(0x141), 0};
    CString wide;
    // The length leaves out the closing zero.
    wide.assign(wideChars, 2);
    tul::CConsole::writeToLog(wide);
    tul::CConsole::writeToLog("");

    // Reset before the temporary folder goes away, so later log lines do not go to a path inside
    // it.
    tul::CConsole::LogFileName = "";
    std::stringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    // 0x141 is written as its low byte 0x41, "A".
    EXPECT_EQ(content.str(), "first\nwA\n\n");
}
