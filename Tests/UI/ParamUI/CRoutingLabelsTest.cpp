// The routing labels of an "audio-routing-labels" value list, on scripted
// bridges at the paths of the routing parameters the product lacks, with
// the editor link's client for the input count and a group selector.

#include "ParamUITestSupport.h"

#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CValueListAudio.h"

namespace tul::test {
namespace {

// One routing: the names of the inputs (their count is the client's input
// count), the internal channel each input feeds plus one, the group of each
// internal channel; the optional parameters when given (pairs plus one, side
// chain sources, mutes); the group names; the selector's group.
struct CRouting {
    std::vector<std::string> inputs = {};
    std::vector<double> routing = {};
    std::vector<double> grouping = {};
    std::vector<double> pairs = {};
    std::vector<double> sideChain = {};
    std::vector<double> mutes = {};
    std::vector<std::string> groupNames = {"Main"};
    int currentGroup = 0;
};

class CRoutingLabelsTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ValueLists.xml"), false)), "");
        link = std::make_unique<CLoopbackLink>(ui, &transport);
    }

    // The labels of the mode for the routing, with the list's further
    // attributes; everything made for it goes again.
    Lines labels(const CRouting& routing, const char* mode, const CAttributePairs& more = {})
    {
        std::vector<CObject*> made;
        auto bridge = [&](const char* name, const std::vector<double>& values,
                          const std::vector<std::string>& texts = {}) {
            auto* scripted = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, name);
            scripted->elementCount = int(std::max(values.size(), texts.size()));
            std::copy(values.begin(), values.end(), scripted->values.begin());
            scripted->texts = texts;
            made.push_back(scripted);
        };
        bridge("in-channel-names-bridge", {}, routing.inputs);
        bridge("in-routing-bridge", routing.routing);
        bridge("grouping-bridge", routing.grouping);
        bridge("group-names-bridge", {}, routing.groupNames);
        if (!routing.pairs.empty())
            bridge("ms-pairs-bridge", routing.pairs);
        if (!routing.sideChain.empty())
            bridge("sidechain-bridge", routing.sideChain);
        if (!routing.mutes.empty())
            bridge("sidechain-mute-bridge", routing.mutes);
        link->client->inputChannelCount = int(routing.inputs.size());
        made.push_back(makeChild(ui, "ui:param-group-selector", "sel",
                                 {{"group-index", std::to_string(routing.currentGroup).c_str()},
                                  {"interface-client", "ui.interface-client"}}));
        CAttributePairs attrs = {{"mode", "audio-routing-labels"}, {"routing-label-mode", mode},
                                 {"group-selector", "ui.sel"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        const CObject::CAttributeMap map = attributeMap(attrs);
        CValueListAudio* list = nullptr;
        lastError = errorMessage(ui->createChild(list, CString("ui:value-list"), CString("labels"), false, &map, nullptr));
        Lines lines = list ? linesOf(list->getValues()) : Lines{};
        if (list)
            list->release();
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->release();
        return lines;
    }

    CLoopbackTransport transport;
    std::unique_ptr<CLoopbackLink> link;
    // The error of the last list made by labels.
    std::string lastError;
};

const CRouting StereoToA = {{"L", "R"}, {1, 1}, {0}};
const CRouting MidSide = {{"L", "R"}, {1, 2}, {0, 0}, {1, 1}};
const CRouting KickKeyedByStereo = {{"L", "R", "Kick"}, {1, 1, 3}, {0, 0, 0}, {}, {-1, -1, 0}};

TEST_F(CRoutingLabelsTest, TheModesLabelChannelsGroupsAndPairs)
{
    const struct {
        const char* name;
        CRouting routing;
        const char* mode;
        CAttributePairs attrs;
        Lines expected;
    } cases[] = {
        {"stereo to A", StereoToA, "full", {}, {"(L+R)[SUP]A[/SUP]"}},
        {"stereo to A, letters", StereoToA, "active-channels", {}, {"A"}},
        {"stereo to A, groups", StereoToA, "active-group-per-channel", {}, {"0"}},
        {"mid/side pair", MidSide, "full", {}, {"m(L & R)[SUP]A[/SUP]", "s(L & R)[SUP]B[/SUP]"}},
        {"side chain", KickKeyedByStereo, "full", {}, {"(L+R)[SUP]A[/SUP]", "Kick:sc(L+R)[SUP]C[/SUP]"}},
        {"side chain of itself, of none, of a channel without inputs",
         {{"L", "R", "S"}, {1, 2, 0}, {0, 0}, {}, {0, -1}},
         "full",
         {},
         {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}},
        {"side chain from a channel without inputs", {{"L"}, {1}, {0, 0}, {}, {1, -1}}, "full", {}, {"L[SUP]A[/SUP]"}},
        {"groups in use, the current marked", {{"L", "R"}, {1, 2}, {0, 2}, {}, {}, {}, {"Main", "", ""}},
         "active-groups", {{"routing-label-disable-current", "true"}}, {"[N/A]Main;1", "?;3"}},
        {"groups, a name with the mark already", {{"L"}, {1}, {0}, {}, {}, {}, {"[N/A]Main"}},
         "active-groups", {{"routing-label-disable-current", "true"}}, {"[N/A]Main;1"}},
        {"groups without a selector mark none", {{"L", "R"}, {1, 2}, {0, 2}, {}, {}, {}, {"Main"}},
         "active-groups", {}, {"Main;1", "?;3"}},
        {"a group without inputs", {{"L"}, {1}, {0, 1}, {}, {}, {}, {"Main", "Bass"}},
         "active-groups", {}, {"Main;1", "Bass;2"}},
        {"a group without inputs, only fed ones", {{"L"}, {1}, {0, 1}, {}, {}, {}, {"Main", "Bass"}},
         "active-groups-with-channels", {}, {"Main;1"}},
        {"a pair of three is none", {{"L", "R", "C"}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}},
         "full", {}, {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]", "C[SUP]C[/SUP]"}},
        {"a pair of one is none", {{"L", "R"}, {1, 2}, {0, 0}, {1, 0}}, "full", {},
         {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}},
        {"a pair member without inputs is none", {{"L"}, {1}, {0, 0}, {1, 1}}, "full", {}, {"L[SUP]A[/SUP]"}},
        {"muted A", {{"L", "R"}, {1, 2}, {0, 0}, {}, {}, {1, 0.49}}, "full", {}, {"R[SUP]B[/SUP]"}},
        {"muted A, letters", {{"L", "R"}, {1, 2}, {0, 0}, {}, {}, {0.5, 0}}, "active-channels", {}, {"B"}},
        {"muted A, groups", {{"L", "R"}, {1, 2}, {0, 0}, {}, {}, {1, 0}}, "active-group-per-channel", {},
         {"-1", "0"}},
        {"muted A, groups in use", {{"L", "R"}, {1, 2}, {1, 0}, {}, {}, {1, 0}, {"Main", "Bass"}},
         "active-groups", {}, {"Main;1"}},
        {"another group", {{"L", "R"}, {1, 2}, {0, 1}}, "full", {}, {"L[SUP]A[/SUP]"}},
        {"another group, groups", {{"L", "R"}, {1, 2}, {0, 1}}, "active-group-per-channel", {}, {"0", "-1"}},
        {"another group shown", {{"L", "R"}, {1, 2}, {0, 1}}, "full", {{"routing-label-show-all-groups", "true"}},
         {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}},
        {"another group shown, groups", {{"L", "R"}, {1, 2}, {0, 1}}, "active-group-per-channel",
         {{"routing-label-show-all-groups", "true"}}, {"0", "1"}},
        {"no input for B", {{"L"}, {1}, {0, 0}}, "active-group-per-channel", {}, {"0", "-1"}},
        {"an unnamed input", {{"L", ""}, {1, 1}, {0}}, "full", {}, {"(L+?)[SUP]A[/SUP]"}},
        {"inputs beyond the routing's elements", {{"L", "R", "X"}, {1, 1}, {0}}, "full", {}, {"(L+R)[SUP]A[/SUP]"}},
        {"routing beyond the inputs", {{"L"}, {1, 1}, {0}}, "full", {}, {"L[SUP]A[/SUP]"}},
        // Pair numbers 999 and 1000 (values 1000 and 1001): the second pair
        // is a pair of its own, not the second channel of pair 0.
        {"pairs 999 and 1000", {{"L", "R", "X", "Y"}, {1, 2, 3, 4}, {0, 0, 0, 0}, {1000, 1000, 1001, 1001}},
         "full", {}, {"m(L & R)[SUP]A[/SUP]", "s(L & R)[SUP]B[/SUP]", "m(X & Y)[SUP]C[/SUP]", "s(X & Y)[SUP]D[/SUP]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labels(c.routing, c.mode, c.attrs), c.expected) << c.name;
        EXPECT_EQ(lastError, "") << c.name;
    }
}

// The group modes need no selector, until the current group is to be
// marked: then a missing one fails the rebuild, and so the list.
TEST_F(CRoutingLabelsTest, MarkingTheCurrentGroupNeedsTheSelector)
{
    EXPECT_EQ(labels(StereoToA, "active-groups", {{"group-selector", ""}}), Lines{"Main;1"});
    EXPECT_EQ(lastError, "");
    EXPECT_EQ(labels(StereoToA, "active-groups", {{"group-selector", ""}, {"routing-label-disable-current", "true"}}),
              Lines{});
    EXPECT_NE(lastError.find("Object name attribute 'group-selector' cannot be empty."), std::string::npos) << lastError;
}

} // namespace
} // namespace tul::test
