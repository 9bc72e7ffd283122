// The update-check date of the product's settings window: the date of the
// last check kept in the local data, shown through the view's title
// template, and the version-check page handed to the launcher.

#include "PanelsTestSupport.h"

#include "Platform/Events/CWallClock.h"
#include "Platform/Launch/CURLLauncher.h"
#include "UI/Controls/CLastCheckDate.h"

namespace tul::test {
namespace {

// 3 December 2026, a Thursday.
constexpr CWallClock::CLocalTime CheckTime{2026, 12, 3, 9, 5, 0};

class CLastCheckDateTest : public CPanelsFixture {
protected:
    void SetUp() override
    {
        CPanelsFixture::SetUp();
        CWallClock::setTime(&CheckTime);
        CURLLauncher::setRecorder(&launched);
    }
    void TearDown() override
    {
        CURLLauncher::setRecorder(nullptr);
        CWallClock::setTime(nullptr);
    }
    // The settings window of an editor, as a window of its own below its
    // "ui", and its date view.
    CLastCheckDate* openSettings(CProductEditor& shown)
    {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("is-popup-window"))->value.setString(CString("false"));
        CObject* made = nullptr;
        EXPECT_EQ(errorMessage(shown.ui->createChild(made, CString("ui:win-settings"), CString("settings"), true,
                                                     &attrs, nullptr)),
                  "");
        ticks.tick();
        return made ? findFirstOf<CLastCheckDate>(made) : nullptr;
    }
    static std::string title(const CObject* view)
    {
        return toStdString(view->getStringAttribute(CString("title"), CString("(none)")));
    }
    static void storeDate(const char* date)
    {
        ASSERT_EQ(LocalData->setString(CString(CLastCheckDate::DateItem), CString(date), nullptr), 0u);
    }

    std::vector<std::vector<std::string>> launched;
};

TEST_F(CLastCheckDateTest, WithoutAStoredDateTheTitleIsEmpty)
{
    CLastCheckDate* date = openSettings(editor);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(title(date), "");
    EXPECT_TRUE(date->getLastCheckDate().isEmpty());
}

// The page opens after the event is handled, with the maker's address
// followed by the version-check path and query, as the launcher's one
// argument; today's date is stored as a "dstr" item and shown, and a new
// editor reads it.
TEST_F(CLastCheckDateTest, ACheckOpensThePageAndStoresTodaysDate)
{
    CLastCheckDate* date = openSettings(editor);
    ASSERT_NE(date, nullptr);
    ASSERT_EQ(errorMessage(date->runEvent(CString("check"))), "");
    EXPECT_TRUE(launched.empty()) << "bridged: after the handler";
    ticks.tick();
    const std::string vendorUrl = toStdString(
        CObject::SharedObject->findObjectInternal(CString("project"))->getStringAttribute(CString("app-vendor-url")));
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_EQ(launched[0].size(), 2u);
    EXPECT_EQ(launched[0][1], vendorUrl + "productversioncheck/?product=Quellan&version=2.1&eref=Quellan");
    EXPECT_EQ(launched[0][1].find('\\'), std::string::npos);

    EXPECT_EQ(title(date), "(last checked on Dec 3, 2026)");
    CBuffer<unsigned char, 32, int> bytes;
    ASSERT_TRUE(LocalData->getData(CString("last-check-date"), bytes, CApplicationData::StringChunkId, true));
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    CString stored;
    ASSERT_EQ(reader.readString(stored), 0u);
    EXPECT_EQ(toStdString(stored), "Dec 3, 2026");

    CProductEditor other(host.unit);
    ASSERT_EQ(other.loadError, "");
    ticks.tick();
    CLastCheckDate* otherDate = openSettings(other);
    ASSERT_NE(otherDate, nullptr);
    EXPECT_EQ(title(otherDate), "(last checked on Dec 3, 2026)");
}

// Every "%date%" of the template is replaced; a template without one shows
// as it is once there is a date, and nothing without.
TEST_F(CLastCheckDateTest, TheTemplateShowsTheDateWhereverItsMarkerStands)
{
    const struct {
        const char* name;
        const char* withoutDate;
        const char* withDate;
    } cases[] = {{"date-twice", "", "Dec 3, 2026 / Dec 3, 2026"}, {"date-plain", "", "Checked"}};
    for (const auto& each : cases) {
        CLastCheckDate* date = make<CLastCheckDate>(each.name, ".date");
        ASSERT_NE(date, nullptr) << each.name;
        EXPECT_EQ(title(date), each.withoutDate) << each.name;
        date->getParent()->release();
    }
    storeDate("Dec 3, 2026");
    for (const auto& each : cases) {
        CLastCheckDate* date = make<CLastCheckDate>(each.name, ".date");
        ASSERT_NE(date, nullptr) << each.name;
        EXPECT_EQ(title(date), each.withDate) << each.name;
        date->getParent()->release();
    }
    EXPECT_EQ(toStdString(CLastCheckDate::expandTemplate(CString("%date%%date%"), CString("%date%"))),
              "%date%%date%")
        << "an inserted date is not searched again";
}

TEST_F(CLastCheckDateTest, WithoutItsOpenerTheViewFails)
{
    std::string error;
    EXPECT_EQ(make<CLastCheckDate>("date-no-opener", ".date", &error), nullptr);
    EXPECT_EQ(error.rfind("Unable to find object", 0), 0u) << error;
}

// The date of a text in the ctime form: month, day without padding, year.
TEST(CLastCheckDate, ReadsTheDateOfACTimeText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Thu Dec  3 09:05:00 2026\n", "Dec 3, 2026"},
        {"Sat Jan 31 23:59:59 2027\n", "Jan 31, 2027"},
        {"Thu Dec 03 09:05:00 2026\n", "Dec 3, 2026"},
        {"Thu Dec x 09:05:00 2026\n", "Dec 0, 2026"}, // not a number reads as 0
        {"Thu Dec 3 09:05:00\n", ""},                 // four fields
        {"Thu Dec 3 09:05:00 2026 extra\n", ""},      // six fields
    };
    for (const auto& [text, date] : cases)
        EXPECT_EQ(toStdString(CLastCheckDate::dateFromCTime(CString(text))), date) << text;
}

} // namespace
} // namespace tul::test
