/*
 * Checks the static functions of CSystem: splitting, resolving and creating paths, converting text
 * to and from UTF-8 and UTF-16, posting events and logging error records. Many of the tests run a
 * table of inputs and expected results through one loop and print the input when a path case
 * fails. Some tests change state that the whole process shares, such as the current folder, the
 * module name and path or the console pointer. They use non-fatal EXPECT checks up to the point
 * where that state is reset, so a failed check cannot skip the reset.
 */
#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CSystem.h"
#include "ErrorTestSupport.h"
#include "StringTestSupport.h"
#include "Platform/Events/CEventQueue.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using tul::test::errorMessage;
using tul::test::toStdString;
namespace fs = std::filesystem;
using namespace std::string_literals;
using tul::CString;
using tul::CSystem;

namespace {

// Builds a wide string from character codes with an explicit length, so no terminator is needed.
// Codes such as 0x1F600 compile only where wchar_t has 32 bits, because a braced list rejects
// narrowing.
CString wideOf(std::initializer_list<wchar_t> chars)
{
    CString text;
    text.assign(std::data(chars), int(chars.size()));
    return text;
}

// The first line of an error record; frees the record.
class CLineRecorder : public tul::CConsole {
public:
    void echo(const CString& line) override { lines.push_back(toStdString(line)); }
    std::vector<std::string> lines;
};

} // namespace

TEST(CSystem, ExpandPathSplitsAtTheLastSlash)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // One trailing slash does not count as the split point: "a/b/" gives "a" and "b". With a
    // single segment the folder differs: "/b/" gives an empty folder, although "/c.txt" gives "/",
    // and "b/" is returned whole as the folder.
    const Case cases[] = {
        {"", ".", ""},          {"name", ".", "name"}, {"/", "/", ""},   {"/a/b", "/a", "b"},
        {"a/b/c.txt", "a/b", "c.txt"}, {"/c.txt", "/", "c.txt"}, {"a/b/", "a", "b"}, {"/b/", "", "b"},
        {"b/", "b/", "b"},
    };
    for (const Case& c : cases) {
        CString folder, name;
        CSystem::expandPath(c.path, folder, name);
        EXPECT_EQ(toStdString(folder), c.folder) << c.path;
        EXPECT_EQ(toStdString(name), c.name) << c.path;
    }

    CString folder, name;
    CSystem::expandPath(wideOf({'d', '/', 0x20AC}), folder, name);
    // Both halves keep the width of the input, so even the plain "d" comes back wide.
    EXPECT_TRUE(folder.isWide());
    ASSERT_TRUE(name.isWide());
    EXPECT_EQ(name.getLength(), 1);
    EXPECT_EQ(name.getCharAt(0), 0x20AC);
}

TEST(CSystem, CreateFolderCreatesEveryMissingFolderAlongThePath)
{
    TemporaryFolder root;
    { std::ofstream(root / "file.txt") << "x"; }
    struct Case {
        std::string path;
        bool created;
        std::vector<std::string> existingAfter; // inside root
    };
    // The order matters: the second case relies on the folders that the first one made, and shows
    // that existing folders count as success.
    const Case cases[] = {
        // Backslashes separate too, and a run of separators counts as one.
        {root / "a\\b//c", true, {"a", "a/b", "a/b/c"}},
        {root / "a\\b//c", true, {"a/b/c"}}, // everything exists already
        {root / "d/", true, {"d"}},
        {"", false, {}},
        {root / "file.txt/sub", false, {}}, // a file where a folder should be
        {root.path + "/missing\0/x"s, false, {}}, // cut at its zero byte it would exist
    };
    for (const Case& c : cases) {
        CString path;
        // Passing the length carries the embedded zero byte into createFolder; a conversion from
        // c_str() would end the path at "missing".
        path.assign(c.path.data(), int(c.path.size()));
        EXPECT_EQ(CSystem::createFolder(path), c.created) << c.path;
        for (const std::string& folder : c.existingAfter)
            EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
    }
    // A refused path must leave nothing behind, including the part in front of its zero byte.
    EXPECT_FALSE(fs::exists(root / "file.txt/sub"));
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST(CSystem, CreateFolderOfARelativePathStartsAtTheCurrentFolder)
{
    TemporaryFolder root;
    // The current folder belongs to the process, so it is put back before the result is checked
    // through root.
    const fs::path previous = fs::current_path();
    fs::current_path(root.path);
    EXPECT_TRUE(CSystem::createFolder("x/y"));
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_directory(root / "x/y"));
}

TEST(CSystem, IsFolderExistsOnlyForFolders)
{
    TemporaryFolder root;
    { std::ofstream(root / "file") << "x"; }
    EXPECT_TRUE(CSystem::isFolderExists(root.path.c_str()));
    EXPECT_FALSE(CSystem::isFolderExists((root / "file").c_str()));
    EXPECT_FALSE(CSystem::isFolderExists((root / "missing").c_str()));
}

TEST(CSystem, GetFullFileNameMakesNamesAbsoluteAndReducesThem)
{
    TemporaryFolder root;
    const fs::path previous = fs::current_path();
    fs::current_path(root.path);
    const std::string current = toStdString(CSystem::getCurrentFolder());
    // The comparison is not with root.path, because the system reports the current folder with
    // symbolic links resolved and the two spellings may differ.
    EXPECT_EQ(current, fs::current_path().string());

    struct Case {
        std::string name;
        std::string full;
    };
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/a/b/..", "/a/b/.."}, // a trailing ".." stays
        {"/x/ab../c", "/x/c"},   // a name ending in ".." goes by itself
        {"/../c", "/c"},         // nothing above the root to remove
        {"x", current + "/x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toStdString(CSystem::getFullFileName(c.name.c_str())), c.full) << c.name;
    fs::current_path(previous);
}

TEST(CSystem, ConvertStringToUTF8EncodesEveryCharacterAndATerminator)
{
    struct Case {
        CString text;
        std::vector<unsigned char> bytes;
    };
    CString eAcute;
    eAcute.assign("\xE9", 1);
    // The terminator is part of the output, so empty text still yields one byte. 0xE9 splits into
    // its upper bits 00011 and lower bits 101001, giving 0xC3 and 0xA9. The surrogate pair
    // combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and so encodes like the single
    // character; a lone surrogate becomes '_'.
    const Case cases[] = {
        {eAcute, {0xC3, 0xA9, 0x00}},
        {"", {0x00}},
        {wideOf({0x20AC}), {0xE2, 0x82, 0xAC, 0x00}},
        {wideOf({0x1F600}), {0xF0, 0x9F, 0x98, 0x80, 0x00}},
        {wideOf({0xD83D, 0xDE00}), {0xF0, 0x9F, 0x98, 0x80, 0x00}}, // the surrogate pair of U+1F600
        {wideOf({0xD83D, 'a'}), {'_', 'a', 0x00}},                   // a lone surrogate
    };
    for (const Case& c : cases) {
        tul::CBuffer<unsigned char, 32, int> out;
        CSystem::convertStringToUTF8(c.text, out);
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), c.bytes);
    }
}

TEST(CSystem, ConvertUTF8ToStringFollowsThePlatformDecodingRule)
{
    struct Case {
        std::vector<unsigned char> bytes;
        std::vector<int> chars;
        bool wide;
    };
    // The result turns wide only when a character does not fit in a byte: 0xE9 stays narrow, while
    // 0x20AC widens the whole text. The lead byte 0xF8 is skipped alone, without swallowing the
    // 'A' after it.
    const Case cases[] = {
        {{0x41, 0xC3}, {'A'}, false},                  // a sequence cut short is dropped
        {{0x41, 0x80, 0x42}, {'A', 'B'}, false},       // a stray continuation byte is skipped
        {{0x41, 0x00, 0x42}, {'A', 0, 'B'}, false},    // a zero byte is a character
        {{0xC3, 0xA9}, {0xE9}, false},
        {{0x41, 0xE2, 0x82, 0xAC}, {'A', 0x20AC}, true},
        {{0xF8, 0x41}, {'A'}, false},
    };
    for (const Case& c : cases) {
        CString text;
        CSystem::convertUTF8ToString(c.bytes.data(), int(c.bytes.size()), text);
        std::vector<int> chars;
        // Reading by length keeps going past a zero character, and comparing as int requires 0xE9
        // to come back positive, not sign-extended.
        for (int i = 0; i < text.getLength(); ++i)
            chars.push_back(text.getCharAt(i));
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(text.isWide(), c.wide);
    }

    CString path;
    EXPECT_FALSE(CSystem::convertFSRefToPath(tul::FSRef{}, path));
    EXPECT_TRUE(CSystem::convertFSRefToPath(tul::FSRef{"/pr\xC3\xA9"}, path));
    EXPECT_EQ(toStdString(path), "/pr\xE9");
}

TEST(CSystem, ConvertStringToUTF16TakesOneUnitPerCharacter)
{
    tul::CBuffer<uint16_t, 32, int> out;
    // Unlike the UTF-8 conversion, this one adds no terminator: three characters give exactly
    // three units.
    CSystem::convertStringToUTF16(wideOf({'a', 0x20AC, 0x1F600}), out);
    // A character above U+FFFF keeps its low 16 bits.
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), (std::vector<uint16_t>{'a', 0x20AC, 0xF600}));
}

TEST(CSystem, InitTakesTheModuleFolderFromTheModuleName)
{
    const CString savedName = CSystem::AppModuleName;
    const CString savedPath = CSystem::AppModulePath;

    CSystem::AppModuleName = "/a/b/lib.so";
    CSystem::init();
    EXPECT_EQ(toStdString(CSystem::AppModulePath), "/a/b/");
    // A name without a slash leaves the module path alone, so the expected value is still the one
    // set by the previous init call.
    CSystem::AppModuleName = "lib.so";
    CSystem::init();
    EXPECT_EQ(toStdString(CSystem::AppModulePath), "/a/b/");

    CSystem::AppModuleName = savedName;
    CSystem::AppModulePath = savedPath;
}

TEST(CSystem, SendEventRunsTheEventOnTheMainThreadWhenThatPumps)
{
    struct CRecorder : tul::CEventTarget {
        void handleEvent(const tul::CPlatformEvent& event) override
        {
            events.push_back(event);
            threads.push_back(std::this_thread::get_id());
        }
        std::vector<tul::CPlatformEvent> events;
        std::vector<std::thread::id> threads;
    } recorder;
    tul::CEventQueue& queue = tul::CEventQueue::getMainQueue();
    queue.declareMainThread();
    const tul::EventTargetRef window = queue.registerTarget(&recorder);
    const uint32_t kind = tul::fourCharCode("tulb");

    // Starts at a non-zero value so that the 0 checked below must come from sendEvent.
    unsigned long result = 1;
    std::thread sender(
        [&] { result = CSystem::sendEvent(window, CSystem::EventClass, kind, CSystem::EventIndexParam, 42); });
    // Nothing has pumped the queue yet, so this join returns only if sendEvent does not wait for
    // the handler. It also makes reading result free of a race.
    sender.join();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(recorder.events.empty());

    EXPECT_EQ(queue.pump(), 1);
    // Fatal on failure, since the lines below index the first event.
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].getClass(), CSystem::EventClass);
    EXPECT_EQ(recorder.events[0].getKind(), kind);
    uint32_t value = 0;
    EXPECT_TRUE(recorder.events[0].getParameter(CSystem::EventIndexParam, value));
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    // The queue was given a pointer to the local recorder, so the target is removed before that
    // goes out of scope. The stale handle then serves the last check, which fails at posting,
    // whereas handle 0 already fails when the target parameter is set.
    queue.unregisterTarget(window);

    // A handle that is not registered (any more) cannot be posted to.
    EXPECT_EQ(errorMessage(CSystem::sendEvent(0, CSystem::EventClass, kind, CSystem::EventIndexParam, 1)),
              "Unable to set event target parameter (error " + std::to_string(EINVAL) + ").");
    EXPECT_EQ(errorMessage(CSystem::sendEvent(window, CSystem::EventClass, kind, CSystem::EventIndexParam, 1)),
              "Unable to post event to the queue (error " + std::to_string(ENOENT) + ").");
}

TEST(CSystem, EchoErrorCodeInfoLogsEveryLineOfTheRecord)
{
    CLineRecorder console;
    tul::CConsole::Console = &console;

    // Passing 0 starts a new record, and passing the returned code adds a further location to it.
    // The lines come out in call order after the message, in which the leading "@tulstr_A_b_C " is
    // dropped and %1 is replaced by "x".
    unsigned long code = tul::createErrorCode(0, "Core/A", 12, CString::EmptyString, "@tulstr_A_b_C Failed %1.", "x");
    code = tul::createErrorCode(code, "Core/B", 34, "root.child", CString::EmptyString);
    CSystem::echoErrorCodeInfo(code); // the record is freed: the sanitizer would report a leak otherwise
    // A code of 0 means success and must add no line.
    unsigned long success = 0;
    CSystem::echoErrorCodeInfo(success);
    CSystem::showMessage("Title", "Text", false);

    // The shared pointer must not outlive the local console it refers to.
    tul::CConsole::Console = nullptr;
    EXPECT_EQ(console.lines,
              (std::vector<std::string>{"Failed x.", "Core/A( 12 )", "Core/B( 34 ) // root.child", "Title: Text"}));
}
