/*
 * Checks that the console window keeps a bounded list of log lines, joins them into its display
 * text, and runs its thread under a name that lasts until the window is deleted.
 */
#include "Core/CConsoleWindow.h"
#include "Core/CThreadList.h"
#include "StringTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using tul::CString;

TEST(CConsoleWindow, KeepsTheLatest250Lines)
{
    tul::CConsoleWindow window(0);
    tul::CConsole::Console = &window;
    for (int i = 0; i < 260; ++i)
        tul::CConsole::writeToLog(CString(("line " + std::to_string(i)).c_str()));
    // Cleared while the window still exists, so the global pointer never refers to a destroyed
    // object.
    tul::CConsole::Console = nullptr;

    EXPECT_EQ(window.getLineCount(), 250);
    std::string expected;
    for (int i = 10; i < 260; ++i) // the oldest ten are gone
        expected += "line " + std::to_string(i) + "\r";
    // One more "\r" closes the text, which is why an empty window shows "\r".
    expected += "\r";
    const CString shown = window.getDisplayText();
    EXPECT_EQ(std::string(shown.getChars(), size_t(shown.getLength())), expected);
}

TEST(CConsoleWindow, RunsAThreadNamedConsole)
{
    auto* window = new tul::CConsoleWindow(0);
    EXPECT_EQ(std::string(window->getDisplayText().getChars()), "\r"); // no lines yet
    ASSERT_EQ(window->runThread(false), 0u);
    const unsigned long id = window->getThreadId();
    EXPECT_EQ(tul::CThreadList::getThreadName(id), CString("console"));
    delete window; // finishes its thread first
    EXPECT_TRUE(tul::CThreadList::getThreadName(id).isEmpty());
}
