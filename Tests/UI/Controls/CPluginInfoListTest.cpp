// The information list: the items of its "plugins" child shown one at a
// time, stepped through with wrapping, each published as text, title and
// url.

#include "PanelsTestSupport.h"

#include "UI/Controls/CPluginInfoList.h"

namespace tul::test {
namespace {

class CPluginInfoListTest : public CPanelsFixture {
protected:
    std::string published(const char* attr) const
    {
        return toStdString(list->getStringAttribute(CString(attr), CString("(none)")));
    }
    void step(const char* event)
    {
        ASSERT_EQ(errorMessage(list->runEvent(CString(event))), "");
        EXPECT_EQ(published("current-text"), texts[list->getCurrentIndex()]);
    }

    CPluginInfoList* list = nullptr;
    std::vector<std::string> texts{"The first.", "The second.", "The third."};
};

// The first item shows first; "sel-next" from the last shows the first,
// "sel-prev" from the first the last.
TEST_F(CPluginInfoListTest, ThreeItemsWrapBothWays)
{
    list = make<CPluginInfoList>("infolist-three", ".list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItemCount(), 3);
    EXPECT_EQ(list->getCurrentIndex(), 0);
    EXPECT_EQ(published("current-title"), "One");
    EXPECT_EQ(published("current-url"), "https://www.tulmera.example/one/");
    const struct {
        const char* event;
        int index;
    } steps[] = {{"sel-prev", 2}, {"sel-prev", 1}, {"sel-next", 2}, {"sel-next", 0}, {"sel-next", 1}};
    for (const auto& each : steps) {
        step(each.event);
        EXPECT_EQ(list->getCurrentIndex(), each.index) << each.event;
    }
    EXPECT_EQ(published("current-title"), "Two");
}

TEST_F(CPluginInfoListTest, OneItemShowsItselfAgain)
{
    list = make<CPluginInfoList>("infolist-one", ".list");
    ASSERT_NE(list, nullptr);
    for (const char* event : {"sel-next", "sel-prev"}) {
        step(event);
        EXPECT_EQ(list->getCurrentIndex(), 0) << event;
        EXPECT_EQ(published("current-title"), "One") << event;
    }
}

// A bound object sees the three attributes change at once, text first,
// then title, then url.
TEST_F(CPluginInfoListTest, TextTitleAndUrlArePublishedInThatOrder)
{
    list = make<CPluginInfoList>("infolist-three", ".list");
    ASSERT_NE(list, nullptr);
    auto* log = dynamic_cast<CPublishedLog*>(list->findObjectInternal(CString(".log")));
    ASSERT_NE(log, nullptr);
    log->notes.clear();
    step("sel-next");
    EXPECT_EQ(log->notes, (std::vector<std::string>{"text=The second.", "title=Two",
                                                    "url=https://www.tulmera.example/two/"}));
}

TEST_F(CPluginInfoListTest, AListWithoutItemsFails)
{
    std::string error;
    EXPECT_EQ(make<CPluginInfoList>("infolist-none", ".list", &error), nullptr);
    EXPECT_EQ(error, "No plugins on the plugin info list.");
}

} // namespace
} // namespace tul::test
