// Digit filters: the product's two, their definitions' checks, and writes
// only on a changed value.

#include "../../ParamInstanceSupport.h"

namespace tul::test {
namespace {

// Checks the filters that combine a parameter's separate decimal digits into one number in another
// parameter. The fixture pairs an instance with a process double that brings the product's filters
// along, so a test writes digits with setElements and then reads the destination from its storage.
// The result has to be there as soon as setElements returns. Further tests count the writes to the
// destination, attach a filter of their own beside the process's one, and check which definitions
// are refused.
struct CQuellanInstance : CInstance {
    CQuellanInstance() : process(collector) {}

    CAudioParam* quellan(const char* name) { return collector->getParam(CString(QuellanPrefix) + CString(name)); }
    // Writes a group's digits from element 0 on, lowest digit first: {2, 9, 1, 8} stands for 2 +
    // 90 + 100 + 8000 = 8192.
    void setDigits(const char* name, int group, std::vector<double> digits)
    {
        CAudioParam* param = quellan(name);
        param->setElements(CChange(param, group, 0, std::move(digits), true).record, nullptr, {});
    }
    double value(const char* name, int group = 0) { return quellan(name)->getStorage().getElement(group, 0)[0]; }

    // As a member of the derived struct it is constructed after the base, whose collector it
    // takes, and destroyed before it.
    CQuellanProcessDouble process;
};

TEST(CAudioParamFilterDigit, TheProductsFiltersCombineTheDelayDigits)
{
    CQuellanInstance instance;
    instance.setDigits("adelay", 0, {0, 0, 5, 2});
    // (0 + 10*0 + 100*5 + 1000*2) * 0.001 * 0.1 * 0.1 seconds.
    EXPECT_DOUBLE_EQ(instance.value("audio-delay"), 0.025);
    instance.setDigits("sdelay", 0, {2, 9, 1, 8});
    EXPECT_EQ(instance.value("sample-delay"), 8192);
    // Two stored digits read as the same number as four with leading zeros.
    instance.setDigits("sdelay", 0, {6, 1});
    EXPECT_EQ(instance.value("sample-delay"), 16);
    // The remaps send the delay module's names to the combined values.
    EXPECT_EQ(instance.collector->getParamRemapped(CString(QuellanPrefix) + CString("modDelay.samples")),
              instance.quellan("sample-delay"));
}

// A change of one digit has to be combined with the stored others of its group: clearing the
// hundreds of 8192 leaves 2 + 90 + 0 + 8000 = 8092. Group 1 then gets its own result, 3, without
// touching group 0.
TEST(CAudioParamFilterDigit, OneDigitRecomputesItsGroupAndOtherGroupsStayAlone)
{
    CQuellanInstance instance;
    instance.setDigits("sdelay", 0, {2, 9, 1, 8});
    CAudioParam* sdelay = instance.quellan("sdelay");
    sdelay->setElements(CChange(sdelay, 0, 2, {0}).record, nullptr, {});
    EXPECT_EQ(instance.value("sample-delay"), 8092);
    instance.setDigits("sdelay", 1, {3});
    EXPECT_EQ(instance.value("sample-delay", 1), 3);
    EXPECT_EQ(instance.value("sample-delay"), 8092);
}

TEST(CAudioParamFilterDigit, ADigitSetToItsOwnValueWritesNothing)
{
    CQuellanInstance instance;
    instance.setDigits("sdelay", 0, {2, 9, 1, 8});
    CAudioParam* destination = instance.quellan("sample-delay");
    int writes = 0;
    // The listener is created after the digits are set, so the write that brought the destination
    // to 8192 is not counted.
    CChangeListener listener(instance.collector, destination);
    listener.onChange = [&](const CAudioParamEventData&) { ++writes; };
    CAudioParam* sdelay = instance.quellan("sdelay");
    // The tens digit is already 9, so the number stays 8192 and the destination must not be
    // written. The 8 that follows makes it 8182, which is exactly one write.
    sdelay->setElements(CChange(sdelay, 0, 1, {9}).record, nullptr, {});
    EXPECT_EQ(writes, 0);
    sdelay->setElements(CChange(sdelay, 0, 1, {8}).record, nullptr, {});
    EXPECT_EQ(writes, 1);
}

// Attaching must not wait for the next digit change: it computes the destination from the digits
// already stored.
TEST(CAudioParamFilterDigit, AttachingSetsTheDestinationFromTheCurrentDigits)
{
    CInstance instance;
    CQuellanProcessDouble first(instance.collector);
    CAudioParam* sdelay = instance.collector->getParam(CString(QuellanPrefix) + CString("sdelay"));
    sdelay->setElements(CChange(sdelay, 0, 0, {4, 2}, true).record, nullptr, {});
    CAudioParam* destination = instance.collector->getParam(CString(QuellanPrefix) + CString("sample-delay"));
    // With digits {4, 2} the destination should read 24. Forcing it to 0 means that the 24
    // expected after attach can only come from attach itself.
    destination->setElements(CChange(destination, 0, 0, {0}).record, nullptr, {}); // out of step
    auto filter = std::make_unique<CAudioParamFilterDigit>();
    CStructArray<CString> sources, destinations;
    sources.add(sdelay->getName());
    destinations.add(destination->getName());
    // The filter has to be given its definition, collector and parameter names before attach, and
    // a failed init ends the test here.
    ASSERT_EQ(errorMessage(filter->init(dynamic_cast<CAudioParamFilterDef*>(CObject::SharedObject->findObjectInternal(
                                            CString("audio.modMain.modQuellan.filter-sdelay"))),
                                        instance.collector, sources, destinations)),
              "");
    filter->attach(0);
    EXPECT_EQ(destination->getStorage().getElement(0, 0)[0], 24);
    // Destruction detaches: later digits reach only the process's filter.
    filter.reset();
    // The new ones digit gives 5 + 20 = 25, which shows that the process's own filter still works
    // after the second one is gone.
    sdelay->setElements(CChange(sdelay, 0, 0, {5}).record, nullptr, {});
    EXPECT_EQ(destination->getStorage().getElement(0, 0)[0], 25);
}

// The multiplier scaled by 0.1 once per decimal, as the filter does it.
double scaled(double multiplier, int decimals)
{
    // Multiplying step by step matters because 0.1 has no exact binary form. A single power of ten
    // could differ in the last bits, and the factor is compared exactly.
    for (int i = 0; i < decimals; ++i)
        multiplier = multiplier * 0.1;
    return multiplier;
}

// Decimals are accepted from 0 to 32, with both ends and their neighbours 33 and -1 tried. At
// least one source and one destination name are required.
TEST(CAudioParamFilterDigit, DefinitionsAndDecimalsAreChecked)
{
    struct CCase {
        std::vector<std::pair<const char*, const char*>> attributes;
        std::string error; // the first line of the message, empty for success
        double factor;
    };
    // Empty names between commas are skipped: ",," holds no source at all, while "a,,c" holds two,
    // so that row gets as far as the complaint about the destinations.
    const CCase cases[] = {
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "32"}, {"multiplier", "1"}}, "", scaled(1, 32)},
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "0"}, {"multiplier", "0.5"}}, "", 0.5},
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "33"}, {"multiplier", "1"}},
         "Invalid 'decimals' attribute '33' defined.", 0},
        {{{"src", "a"}, {"dst", "b"}, {"decimals", "-1"}, {"multiplier", "1"}},
         "Invalid 'decimals' attribute '-1' defined.", 0},
        {{{"dst", "b"}}, "No source parameters defined.", 0},
        {{{"src", ",,"}, {"dst", "b"}}, "No source parameters defined.", 0},
        {{{"src", "a,,c"}, {"dst", ""}}, "No destination parameters defined.", 0},
    };
    for (const auto& c : cases) {
        CTestTree tree;
        CInstance instance;
        auto* def = dynamic_cast<CAudioParamFilterDigitDef*>(tree.add("audio:param-filter-digit", c.attributes));
        ASSERT_NE(def, nullptr);
        std::string message = errorMessage(def->init());
        std::unique_ptr<CAudioParamFilter> filter(def->createParamFilter());
        // An error may come from the definition or from the filter. The filter is initialised only
        // when the definition was accepted, so the message kept is the first one raised.
        if (message.empty())
            message = errorMessage(filter->init(def, instance.collector, def->getSrcNames(), def->getDstNames()));
        // Only the first line is compared. Without a line break find returns npos, and substr then
        // takes the whole message.
        EXPECT_EQ(message.substr(0, message.find('\n')), c.error) << c.error;
        if (c.error.empty()) {
            EXPECT_EQ(static_cast<CAudioParamFilterDigit*>(filter.get())->getFactor(), c.factor);
        }
    }
}

} // namespace
} // namespace tul::test
