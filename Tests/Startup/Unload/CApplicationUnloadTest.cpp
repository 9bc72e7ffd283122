// The unload: the steps after the start-up go first, then the application,
// then the rows of the static initialisation in the reverse order of their
// preparation, with the shared tree going with its own row.

#include "../StartupTestSupport.h"

#include "Audio/Kernels/CConvolverLevel.h"
#include "Core/CApplicationData.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Text/CTextWrapper.h"

#include <utility>

namespace tul::test {
namespace {

// A step of every row that journals when the row is prepared and released.
// It is added after the row's own steps, so it is prepared after them and
// released before them.
template <int Row>
void notePrepare()
{
    journal().push_back("prepare " + std::to_string(Row));
}
template <int Row>
void noteRelease()
{
    journal().push_back("release " + std::to_string(Row));
}

template <int... Rows>
void addRecorders(std::integer_sequence<int, Rows...>)
{
    (CStaticInitialiser::addRow(Rows + 1, &notePrepare<Rows + 1>, &noteRelease<Rows + 1>), ...);
}

void noteAfterStartupPrepare() { journal().push_back("prepare after start-up"); }
void noteAfterStartupRelease() { journal().push_back("release after start-up"); }

void addRecordingRows()
{
    addRecorders(std::make_integer_sequence<int, CStaticInitialiser::RowCount>());
    CStaticInitialiser::addAfterStartup(&noteAfterStartupPrepare, &noteAfterStartupRelease);
}

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = StartupTestResources, .contribute = &addRecordingRows}));

std::vector<std::string> rowEntries(const char* verb, int from, int to)
{
    std::vector<std::string> entries;
    for (int row = from; from <= to ? row <= to : row >= to; row += from <= to ? 1 : -1)
        entries.push_back(std::string(verb) + " " + std::to_string(row));
    return entries;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ApplicationUnload, ReleasesTheStepsAfterStartupTheApplicationThenTheRowsInReverseOrder)
{
    constexpr int lastRow = CStaticInitialiser::RowCount;
    constexpr int sharedRow = CStaticInitialiser::SharedObjectRow;
    // The rows are prepared in order before the application starts, the
    // steps after the start-up once it has.
    EXPECT_EQ(journal(), concat({rowEntries("prepare", 1, lastRow),
                                 {"log: Initializing application...", "prepare after start-up"}}));
    ASSERT_NE(Application, nullptr);
    EXPECT_TRUE(CConvolverLevel::ProcessOffsetSync.isConstructed());
    journal().clear();

    std::fesetround(FE_DOWNWARD);
    CStaticInitialiser::releaseAll();
    const int modeAfterUnload = std::fegetround();
    std::fesetround(FE_TONEAREST);

    // The marker lives in the shared tree, which goes with row 9: after the
    // handler tables and the class registry, before the application data.
    EXPECT_EQ(journal(), concat({{"release after start-up", "log: Finalizing application..."},
                                 rowEntries("release", lastRow, sharedRow),
                                 {"~marker"},
                                 rowEntries("release", sharedRow - 1, 1)}));
    EXPECT_EQ(startupLog().roundingModes.back(), FE_TONEAREST) << "mode while the application is released";
    EXPECT_EQ(modeAfterUnload, FE_DOWNWARD);

    EXPECT_EQ(Application, nullptr);
    EXPECT_FALSE(CConvolverLevel::ProcessOffsetSync.isConstructed());
    EXPECT_EQ(CObject::SharedObject, nullptr);
    EXPECT_EQ(GlobalData, nullptr);
    EXPECT_EQ(LocalData, nullptr);
    EXPECT_FALSE(CObject::Creators.isConstructed());
    EXPECT_FALSE(CApplication::ObjectHandlers.isConstructed());
    EXPECT_FALSE(CTextWrapper::DisabledPrefix.isConstructed());
    EXPECT_FALSE(FileDialog.isConstructed());
    EXPECT_TRUE(CResourceReader::MemoryResList.isEmpty());
}

} // namespace
} // namespace tul::test
