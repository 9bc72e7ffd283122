// Host-visible parameters: identifiers, names, host changes and the
// notifications that follow parameter changes.

#include "../ParamInstanceSupport.h"

#include <algorithm>

namespace tul::test {
namespace {

struct CHostInstance : CInstance {
    CHostInstance() : process(collector) { list = connectHost(*this, host); }

    CAudioExtParam* ext(int index) { return list->getParam(index); }
    CAudioParam* quellan(const char* name) { return collector->getParam(CString(QuellanPrefix) + CString(name)); }

    CQuellanProcessDouble process;
    CWrapperDouble host;
    CAudioExtParamList* list = nullptr;
};

TEST(CAudioExtParam, TheNineEntriesGetIdentifiersInDocumentOrder)
{
    CHostInstance instance;
    ASSERT_EQ(instance.list->getCount(), 9);
    const char* const names[] = {"Bypass",  "ADelay0", "ADelay1", "ADelay2", "ADelay3",
                                 "SDelay0", "SDelay1", "SDelay2", "SDelay3"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(instance.ext(i)->getExtName(), CString(names[i])) << i;
    EXPECT_EQ(instance.ext(3)->getParam(), instance.quellan("adelay"));
    // enum-dec over 0 to 9: the default digit 0 is automation 0; the text "7"
    // is 7/9.
    EXPECT_EQ(instance.ext(3)->getDefAutomationValue(), 0);
    EXPECT_DOUBLE_EQ(instance.ext(3)->getAutomationValueFromString(CString("7")), 7.0 / 9);
}

TEST(CAudioExtParam, ExtNamesOfOneToSevenCharactersAreAccepted)
{
    struct CCase {
        const char* extName;
        std::string error;
    };
    const CCase cases[] = {
        {"ABCDEFG", ""},
        {"ABCDEFGH", "Externalized parameter name 'ABCDEFGH' is too long"},
        {"", "Externalized parameter name '' is too long"},
    };
    for (const auto& c : cases) {
        CInstance instance;
        CObject* ext = nullptr;
        ASSERT_EQ(errorMessage(instance.plugin->addChild(ext, CString("audio:ext-param"), CString("probe"), false)),
                  "");
        ASSERT_EQ(errorMessage(ext->setAttribute(CString("ext-name"), CString(c.extName), false)), "");
        ASSERT_EQ(errorMessage(ext->setAttribute(CString("param-collector"), CString("^param-collector"), false)),
                  "");
        ASSERT_EQ(errorMessage(ext->setAttribute(CString("param-name"), CString("plugin.x"), false)), "");
        EXPECT_EQ(errorMessage(ext->init()), c.error) << c.extName;
    }
}

TEST(CAudioExtParam, AHostChangeIsAppliedAndNotEchoed)
{
    CHostInstance instance;
    CAudioExtParam* adelay2 = instance.ext(3);
    adelay2->setAutomationValueFromHost(5.0 / 9);
    CAudioParam* adelay = instance.quellan("adelay");
    EXPECT_DOUBLE_EQ(adelay->getStorage().getElement(0, 2)[0], 5);
    // Element 1 was filled with its default on the way: no notification for
    // ADelay1 (its value stays 0), none for ADelay2 itself; the filter's
    // change of audio-delay has no host parameter.
    EXPECT_TRUE(instance.host.calls.empty());
    EXPECT_EQ(adelay->getStorage().getElementCount(0), 3);
    // The same value again does nothing.
    int announced = 0;
    CChangeListener listener(instance.collector, adelay);
    listener.onChange = [&](const CAudioParamEventData&) { ++announced; };
    adelay2->setAutomationValueFromHost(5.0 / 9);
    EXPECT_EQ(announced, 0);
}

TEST(CAudioExtParam, ChangesUnderOneSyncNotifyOnceWithTheLastValueAfterTheRegionIsLeft)
{
    CHostInstance instance;
    CAudioParam* adelay = instance.quellan("adelay");
    instance.host.watched = &adelay->getSyncObject();
    adelay->setElements(CChange(adelay, 0, 0, {0, 0, 0}, true).record, nullptr, {});
    instance.host.calls.clear();
    {
        CAudioParamSync sync(nullptr, adelay->getSyncObject());
        for (double digit : {1.0, 4.0, 9.0})
            adelay->setElements(CChange(adelay, 0, 2, {digit}).record, &sync, {});
        EXPECT_TRUE(instance.host.calls.empty());
    }
    ASSERT_EQ(instance.host.calls.size(), 1u);
    EXPECT_EQ(instance.host.calls[0].index, 3);
    EXPECT_EQ(instance.host.calls[0].value, 1);
    EXPECT_TRUE(instance.host.calls[0].regionFree);
    EXPECT_EQ(instance.ext(3)->automationValue.load(), 1);
}

// With SDelay3's digit at 4 (group 0 holding four elements), a change of
// elements 0 and 1 reaches it only when it replaces the group: the group
// then ends before element 3, which reads its default 0 again. A replacing
// change from element 4 on keeps element 3.
TEST(CAudioExtParam, AReplacingChangeThatRemovesTheElementReachesIt)
{
    struct CCase {
        int element;
        bool isReplacing;
        double digit;
    };
    const CCase cases[] = {{0, false, 4}, {0, true, 0}, {4, true, 4}};
    for (const CCase& c : cases) {
        CHostInstance instance;
        CAudioParam* sdelay = instance.quellan("sdelay");
        sdelay->setElements(CChange(sdelay, 0, 0, {1, 2, 3, 4}).record, nullptr, {});
        instance.host.calls.clear();
        sdelay->setElements(CChange(sdelay, 0, c.element, {5, 6}, c.isReplacing).record, nullptr, {});
        const std::vector<std::string> trace = instance.host.trace();
        const bool heard = std::find(trace.begin(), trace.end(), "A8") != trace.end();
        EXPECT_DOUBLE_EQ(instance.ext(8)->automationValue.load(), c.digit / 9) << c.element << c.isReplacing;
        EXPECT_EQ(heard, c.digit != 4) << c.element << c.isReplacing;
    }
}

TEST(CAudioExtParam, AReinitialisationRecomputesEveryBoundEntry)
{
    CInstance instance;
    CWrapperDouble host;
    CAudioExtParamList* list = connectHost(instance, host);
    // Before any definition is assigned the entries answer the fallbacks.
    EXPECT_EQ(list->getParam(6)->getDefAutomationValue(), 0.5);
    EXPECT_EQ(list->getParam(6)->getParameterReadout(), CString());
    CAudioParam* sdelay = instance.collector->getParam(CString(QuellanPrefix) + CString("sdelay"));
    // Another definition with a default of 2100 over 64 to 32768.
    sdelay->assignParamInfo(definition("modQuellan.modDelay.block-size"), nullptr, {});
    std::vector<int> notified;
    for (const auto& call : host.calls)
        notified.push_back(call.index);
    std::sort(notified.begin(), notified.end()); // bridges are called in address order
    EXPECT_EQ(notified, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_DOUBLE_EQ(list->getParam(8)->automationValue.load(), (2100.0 - 64) / (32768 - 64));
}

} // namespace
} // namespace tul::test
