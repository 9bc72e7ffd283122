// Link states and bypass states: their definitions, the ranges and the
// conditions they evaluate on their parameters' values.

#include "GraphTestSupport.h"

#include "Audio/Graph/CAudioProcessBypassState.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessLinkState.h"

namespace tul::test {
namespace {

using CRange = CAudioProcessBypassStateDef::CRange;

TEST(CAudioProcessBypassStateDef, ParsesRangesInSteps)
{
    struct CCase {
        const char* text;
        bool valid;
        int low = 0;
        bool lowUnbounded = false;
        bool lowInclusive = false;
        int high = 0;
        bool highUnbounded = false;
        bool highInclusive = false;
        double step = 0;
    } cases[] = {
        {"[0;1]", true, 0, false, true, 100, false, true, 0.01},
        {"(0;1)", true, 0, false, false, 100, false, false, 0.01},
        {"[*;0.5)", true, 0, true, true, 50, false, false, 0.01},
        {"[0;10;1]", true, 0, false, true, 10, false, true, 1.0},
        {"[ -1 ; 2 ; 0.5 ]", true, -2, false, true, 4, false, true, 0.5},
        {"[ ;1]", true, 0, false, true, 100, false, true, 0.01}, // an empty piece reads as 0
        {"[;1]", false},                                         // fewer than five characters
        {"[*;*]", true, 0, true, true, 0, true, true, 0.01},
        {"[1;0]", false},
        {"0;1", false},
        {"[1;2", false},
        {"[1;2;3;4]", false},
        {"[0;1;0]", false},   // a step of 0 would divide by zero
        {"[0;1;-1]", false},  // a negative step turns the bounds round
        {"[0;1;x]", false},
        {"[a;1]", false},
        {"[0;1e99]", false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        CRange range;
        EXPECT_EQ(range.parseRangeStr(CString(c.text)), c.valid);
        EXPECT_EQ(range.isValid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(range.lowUnbounded, c.lowUnbounded);
        if (!c.lowUnbounded) {
            EXPECT_EQ(range.low, c.low);
        }
        EXPECT_EQ(range.lowInclusive, c.lowInclusive);
        EXPECT_EQ(range.highUnbounded, c.highUnbounded);
        if (!c.highUnbounded) {
            EXPECT_EQ(range.high, c.high);
        }
        EXPECT_EQ(range.highInclusive, c.highInclusive);
        EXPECT_DOUBLE_EQ(range.step, c.step);
    }
}

TEST(CAudioProcessBypassStateDef, RefusesAnInvalidIdParameterOrRange)
{
    CGraphInstance instance;
    const std::pair<std::vector<std::pair<const char*, const char*>>, std::string> cases[] = {
        {{{"param", "p"}}, "Invalid identifier '' specified."},
        {{{"id", "-1"}, {"param", "p"}}, "Invalid identifier '-1' specified."},
        {{{"id", "abc"}, {"param", "p"}}, "Invalid identifier 'abc' specified."},
        {{{"id", "1"}}, "Invalid parameter name specified."},
        {{{"id", "1"}, {"param", "p"}, {"range", "[1;0]"}}, "Invalid 'range' attribute value '[1;0]' specified."},
        {{{"id", "1"}, {"param", "p"}, {"and-range", "[0;1;0]"}},
         "Invalid 'and-range' attribute value '[0;1;0]' specified."},
    };
    for (const auto& [attributes, message] : cases)
        EXPECT_EQ(buildNode(instance.defs.root, {BypassStateTestTag, "state", attributes}), message);
}

// A bypass state of group 3 on float storages holding one value in group
// 3 (and 0), defined by the attributes given.
struct CBypassFixture {
    explicit CBypassFixture(std::vector<std::pair<const char*, const char*>> attributes)
    {
        def = instance.define<CAudioProcessBypassStateDef>({BypassStateTestTag, "state", std::move(attributes)});
        state.def = def;
        state.group = 3;
        for (CAudioParamStorageP* storage : {&state.storage, &state.andStorage}) {
            CAudioParamInfo info;
            setUpInfo(info, "real", -10, 10);
            storage->setInfo(info.getStorageInfo());
            const double defaults[] = {0.0};
            storage->setDefElements(defaults, 1, storage->getItems());
            storage->setGroupCount(4);
        }
    }
    static CAudioParamChangeData change(int group, const double* value)
    {
        CAudioParamChangeData record;
        record.group = group;
        record.count = 1;
        record.isReplacing = true;
        record.elementSize = 1;
        record.dataType = AudioParamDataType::Float;
        record.values = value;
        return record;
    }
    bool set(double value, double andValue = 0.0)
    {
        bool taken = state.update(change(3, &value), false);
        taken = state.update(change(3, &andValue), true) && taken;
        return taken;
    }

    CGraphInstance instance;
    CAudioProcessBypassStateDef* def = nullptr;
    CAudioProcessBypassState state;
};

TEST(CAudioProcessBypassState, IsEnabledForValuesInItsRangeOrNearItsValue)
{
    struct CCase {
        std::vector<std::pair<const char*, const char*>> attributes;
        double value;
        bool enabled;
    } cases[] = {
        {{{"range", "[0;1]"}}, 0.004, true}, // k = round(0.4) = 0
        {{{"range", "(0;1]"}}, 0.004, false},
        {{{"range", "[0;1]"}}, 1.004, true}, // k = 100
        {{{"range", "[0;1)"}}, 1.004, false},
        {{{"range", "[*;*]"}}, -9.0, true},
        {{}, 0.9, true}, // |0.9 - 1.0| is just below 0.1
        {{}, 1.1, false},
        {{{"is-inverted", "true"}}, 0.9, false},
        {{{"is-inverted", "true"}}, 1.1, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.value);
        auto attributes = c.attributes;
        attributes.insert(attributes.begin(), {{"id", "1"}, {"param", "p"}});
        CBypassFixture fixture(attributes);
        EXPECT_TRUE(fixture.set(c.value));
        EXPECT_EQ(fixture.state.isEnabled(0), c.enabled);
    }
}

TEST(CAudioProcessBypassState, TwoConditionsMustBothHold)
{
    CBypassFixture fixture({{"id", "1"}, {"param", "p"}, {"range", "[0;1]"}, {"and-param", "q"}, {"and-value", "5"}});
    fixture.state.andStorage.param = fixture.instance.collector->getParam(CString("q"));
    fixture.set(0.5, 5.05);
    EXPECT_TRUE(fixture.state.isEnabled(0));
    fixture.set(0.5, 4.0);
    EXPECT_FALSE(fixture.state.isEnabled(0));
    fixture.set(2.0, 5.0);
    EXPECT_FALSE(fixture.state.isEnabled(0));
}

TEST(CAudioProcessBypassState, TakesChangesOfItsGroupGroupZeroWithTheFlagOrAll)
{
    const double value = 1.0;
    CBypassFixture plain({{"id", "1"}, {"param", "p"}});
    EXPECT_TRUE(plain.state.update(CBypassFixture::change(3, &value), false));
    EXPECT_FALSE(plain.state.update(CBypassFixture::change(0, &value), false));
    EXPECT_FALSE(plain.state.update(CBypassFixture::change(2, &value), true));
    EXPECT_TRUE(plain.state.update(CBypassFixture::change(CAudioParamChangeData::ReinitGroup, &value), false));
    CBypassFixture andGroup0({{"id", "1"}, {"param", "p"}, {"is-and-group0", "true"}});
    EXPECT_TRUE(andGroup0.state.update(CBypassFixture::change(0, &value), false));
}

TEST(CAudioProcessLinkState, FollowsTheRoundedValueOfItsGroup)
{
    CGraphInstance instance;
    EXPECT_EQ(buildNode(instance.defs.root, {LinkStateTestTag, "empty", {{"param", ""}}}),
              "Invalid parameter name specified.");
    CAudioProcessLinkState state;
    CAudioParamInfo info;
    setUpInfo(info, "real", -10, 10);
    state.slot.setInfo(info.getStorageInfo());
    state.slot.setGroupCount(1);
    auto change = [&](int group, double value) {
        return state.update(CBypassFixture::change(group, &value));
    };
    EXPECT_FALSE(change(1, 1.5)); // another group
    EXPECT_EQ(state.state, CAudioProcessLinkState::NoState);
    EXPECT_TRUE(change(0, 1.5));
    EXPECT_EQ(state.state, 2); // halves away from zero
    EXPECT_FALSE(change(0, 1.7));
    EXPECT_TRUE(change(0, -1.5));
    EXPECT_EQ(state.state, -2);
}

} // namespace
} // namespace tul::test
