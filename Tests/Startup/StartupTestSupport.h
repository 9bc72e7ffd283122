#pragma once

// The start-up runs once per process, so every scenario is a test binary of
// its own whose global environment runs the static initialisation before the
// tests and the unload after them. Shared here: the environment, a log that
// records every line, and a marker class that the tests contribute to the
// registration list.

#include "../Core/ApplicationDataTestSupport.h"
#include "../Core/ErrorTestSupport.h"
#include "../Core/TextTestSupport.h"

#include "Audio/AudioStatics.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "Core/CStaticInitialiser.h"
#include "UI/UIStatics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <filesystem>
#include <iterator>
#include <initializer_list>
#include <string>
#include <vector>

namespace tul {
// Generated from Tests/CMakeLists.txt for the binaries that embed the
// fixture: "SharedData.xml" is compiled from Startup/fixtures/SharedData.xml.
extern const CResourceReader::CResourceEntry StartupTestResources[];
} // namespace tul

namespace tul::test {

inline constexpr char MarkerTag[] = "test:marker";

// What happened during the start-up and the unload, in order: log lines as
// "log: <line>", the marker's creation and destruction, and whatever the
// tests record.
inline std::vector<std::string>& journal()
{
    static std::vector<std::string> entries;
    return entries;
}

// Every logged line with the rounding mode in force when it was written.
class CJournalLog : public CConsole {
public:
    void echo(const CString& line) override
    {
        lines.push_back(toStdString(line));
        roundingModes.push_back(std::fegetround());
        journal().push_back("log: " + lines.back());
    }
    int count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }
    std::vector<std::string> linesContaining(const std::string& text) const { return linesWithin(lines.size(), text); }
    // The lines of the start-up alone: the log stays the console afterwards,
    // and later tests of the same process add lines of their own.
    std::vector<std::string> startUpLines() const { return linesWithin(startUpLineCount, ""); }
    std::vector<std::string> startUpLinesContaining(const std::string& text) const
    {
        return linesWithin(startUpLineCount, text);
    }
    bool hasLineStartingWith(const std::string& prefix) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }

    std::vector<std::string> lines;
    std::vector<int> roundingModes;
    // Lines written by the start-up (CStartupEnvironment::SetUp).
    size_t startUpLineCount = 0;

private:
    // Those of the first count lines that contain text.
    std::vector<std::string> linesWithin(size_t count, const std::string& text) const
    {
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.begin() + long(std::min(count, lines.size())), std::back_inserter(found),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
        return found;
    }
};

// The lines among `lines` that contain one of `marks`.
inline std::vector<std::string> linesWith(const std::vector<std::string>& lines,
                                          std::initializer_list<const char*> marks)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        for (const char* mark : marks)
            if (line.find(mark) != std::string::npos) {
                found.push_back(line);
                break;
            }
    return found;
}

// The lines that tell of a missing attribute or of a plain object made for
// an unregistered tag.
inline std::vector<std::string> complaintsIn(const std::vector<std::string>& lines)
{
    return linesWith(lines, {"attr not found", "Creating CObject"});
}

// Those, and the lines of an editor that names a colour, an image range, a
// colour index or a view slot that its resources lack.
inline std::vector<std::string> editorComplaintsIn(const std::vector<std::string>& lines)
{
    return linesWith(lines, {"attr not found", "Creating CObject", "Color not found", "Range not found",
                             "WRONG COLOR INDEX", "WRONG SLOT INDEX"});
}

inline CJournalLog& startupLog()
{
    static CJournalLog log;
    return log;
}

// A class that the tests contribute: it notes the rounding mode in force
// when it is made and journals its destruction.
class CMarker : public CObject {
public:
    CMarker() { creationRoundingMode() = std::fegetround(); }
    ~CMarker() override { journal().push_back(joined("~", toStdString(getFullName()))); }

    static int& creationRoundingMode()
    {
        static int mode = -1;
        return mode;
    }
};

inline void registerMarkerClass(CObjectClassList& classes)
{
    classes.add(MarkerTag, &CObject::createBound<CMarker>, &CObject::registerHandlers);
}

// Runs the static initialisation as the component would: the resources
// table and the other libraries' contributions first, then prepareAll. The
// preferences folders and the current folder are temporary, so nothing of
// the user's is read and no stray "SharedData.xml" file is found.
class CStartupEnvironment : public ::testing::Environment {
public:
    struct COptions {
        const CResourceReader::CResourceEntry* resources = nullptr;
        // Further contributions, made after the libraries'; may be null.
        void (*contribute)() = nullptr;
        // The rounding mode of the loading thread.
        int roundingMode = FE_TONEAREST;
    };

    explicit CStartupEnvironment(const COptions& options) : options(options) {}

    // The environment variable that asks for a stored scale.
    static constexpr const char* StoredScaleVariable = "QUELLAN_STORED_UI_SCALE";

    void SetUp() override
    {
        configHome.set(userPrefs.path.c_str());
        CFileSystem::setAllUsersFolder(allUsersPrefs.path);
        // A test run again in a child process (Tests/Component/
        // ChildProcessSupport.h) may ask for a user-interface scale stored
        // before the start-up, which reads it once.
        if (const char* scale = std::getenv(StoredScaleVariable))
            writeFile(userPrefs / "Tulmera/Audio Plug-Ins/Quellan/ui-scale",
                      chunkFile(toText(stringRecord(scale)), CApplicationData::StringChunkId));
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(workFolder.path);
        CConsole::Console = &startupLog();

        CApplication::Resources = options.resources;
        registerAudioStatics();
        registerUIStatics();
        CStaticInitialiser::addClasses(&registerMarkerClass);
        if (options.contribute)
            options.contribute();

        std::fesetround(options.roundingMode);
        CStaticInitialiser::prepareAll();
        roundingModeAfterStartUp() = std::fegetround();
        std::fesetround(FE_TONEAREST);
        startupLog().startUpLineCount = startupLog().lines.size();
        seedAfterStartUp() = CAudioEnv::rndinit.load();
    }

    void TearDown() override
    {
        CStaticInitialiser::releaseAll();
        CConsole::Console = nullptr;
        std::filesystem::current_path(previousFolder);
        CFileSystem::setAllUsersFolder("");
    }

    static int& roundingModeAfterStartUp()
    {
        static int mode = -1;
        return mode;
    }
    // The noise seed as the start-up left it: every noise state drawn later
    // moves it on.
    static int& seedAfterStartUp()
    {
        static int seed = 0;
        return seed;
    }

private:
    COptions options;
    TemporaryFolder userPrefs;
    TemporaryFolder allUsersPrefs;
    TemporaryFolder workFolder;
    CEnvironmentOverride configHome{"XDG_CONFIG_HOME", nullptr};
    std::filesystem::path previousFolder;
};

} // namespace tul::test
