// Composite definitions and their link definitions.

#include "GraphTestSupport.h"

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"

namespace tul::test {
namespace {

// Builds link and composite definitions from attribute text and checks what they read, what they
// refuse and how a composite sorts its children. Each row of this table holds a link's attributes,
// the expected message and the expected ends and state. An empty message means the link is
// accepted; the remaining fields are compared only then, so refused rows leave them at their
// defaults.
struct CLinkCase {
    const char* src;
    const char* dst;
    const char* stateId; // null: not given
    std::string message;
    std::string srcProcess{};
    int srcPort = 0;
    std::string dstProcess{};
    int dstPort = 0;
    int state = 0;
};

TEST(CAudioProcessLinkDef, ReadsItsEndsAndStateOrRefusesThem)
{
    // An end is a process name with an optional "/port"; without one the port is 0. The prefix
    // sets the number base: "0x10" is 16, "010" is octal 8 and "#1f" is 31. A slash with no number
    // after it is refused, as is a negative port. State -1 is the lowest accepted and also what a
    // missing state reads as.
    const CLinkCase cases[] = {
        {"modMainPre", "modBypass/1", "-1", "", "modMainPre", 0, "modBypass", 1, -1},
        {"a/0x10", "b/010", nullptr, "", "a", 16, "b", 8, -1},
        {"a/#1f", "*", "3", "", "a", 31, "*", 0, 3},
        {"a/08", "b", "-1", "Invalid port in the 'src' attribute value 'a/08' specified."}, // 8 is no octal digit
        {"a/", "b", "-1", "Invalid port in the 'src' attribute value 'a/' specified."},
        {"a/-1", "b", "-1", "Invalid port in the 'src' attribute value 'a/-1' specified."},
        {"/1", "b", "-1", "Invalid process in the 'src' attribute value '/1' specified."},
        {"a", "b/x", "-1", "Invalid port in the 'dst' attribute value 'b/x' specified."},
        {"a", "/2", "-1", "Invalid process in the 'dst' attribute value '/2' specified."},
        {"", "b", "-1", "No 'src' attribute defined."},
        {"a", "", "-1", "No 'dst' attribute defined."},
        {"a", "b", "-2", "Invalid state identifier '-2' specified."},
    };
    CGraphInstance instance;
    for (const CLinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " " + c.dst);
        std::vector<std::pair<const char*, const char*>> attributes = {{"src", c.src}, {"dst", c.dst}, {"bypass-state-id", ""}};
        // A null leaves the attribute out altogether, which is a different case from an empty
        // value.
        if (c.stateId)
            attributes.emplace_back("state-id", c.stateId);
        CObject* made = nullptr;
        EXPECT_EQ(buildNode(instance.defs.root, {"audio:process-link", "link", attributes}, &made), c.message);
        // A refused link has been checked by its message alone; there is no definition to look
        // into.
        if (!c.message.empty())
            continue;
        auto* link = dynamic_cast<CAudioProcessLinkDef*>(made);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(toStdString(link->getSrcProcess()), c.srcProcess);
        EXPECT_EQ(link->getSrcPort(), c.srcPort);
        EXPECT_EQ(toStdString(link->getDstProcess()), c.dstProcess);
        EXPECT_EQ(link->getDstPort(), c.dstPort);
        EXPECT_EQ(link->getStateId(), c.state);
    }
}

TEST(CAudioProcessLinkDef, KeepsTheBypassStateIdsThatRead)
{
    CGraphInstance instance;
    // Runs of blanks separate the entries. Those that are no number or are negative are skipped
    // without refusing the link, so "x" and -1 go while 3 and 4 stay. The hexadecimal prefix works
    // here too.
    for (const auto& [text, expected] :
         {std::pair<const char*, std::vector<int>>{" 3  x -1 4  ", {3, 4}}, {"", {}}, {"0x10", {16}}}) {
        CObject* made = nullptr;
        EXPECT_EQ(buildNode(instance.defs.root,
                            {"audio:process-link", "link", {{"src", "a"}, {"dst", "b"}, {"state-id", "-1"},
                                                            {"bypass-state-id", text}}},
                            &made),
                  "");
        const auto& ids = dynamic_cast<CAudioProcessLinkDef*>(made)->getBypassStateIds();
        std::vector<int> read;
        for (int i = 0; i < ids.getCount(); ++i)
            read.push_back(ids[i]);
        EXPECT_EQ(read, expected) << text;
    }
}

TEST(CAudioProcessDef, GathersChildrenLinksByStateAndFilters)
{
    CGraphInstance instance;
    // The children are mixed on purpose: each kind must end up in its own list, whatever stands
    // between. The link for state 2 comes before the one for state -1, so that the order of the
    // map can be told from the order of declaration.
    auto* def = instance.define<CAudioProcessDef>(
        {"audio:process-def",
         "composite",
         {},
         {{ModuleTestTag, "a", {}},
          {"audio:process-link", "late", {{"src", "a"}, {"dst", "*"}, {"state-id", "2"}, {"bypass-state-id", ""}}},
          {"audio:process-link", "always", {{"src", "*"}, {"dst", "a"}, {"state-id", "-1"}, {"bypass-state-id", ""}}},
          {"audio:param-filter-digit", "filter", {{"src", "x"}, {"dst", "y"}, {"decimals", "0"}, {"multiplier", "1"}}},
          {LinkStateTestTag, "selector", {{"param", "plugin.selector"}}},
          {BypassStateTestTag, "off", {{"id", "1"}, {"param", "p"}}},
          {"audio:process-def", "inner", {{"is-auto-links", "false"}}}}});
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->isAutoLinks()); // missing: logged, and true
    // A nested composite counts as a process definition like the module does, so "a" and "inner"
    // make two.
    EXPECT_EQ(def->getProcessDefs().getCount(), 2);
    EXPECT_EQ(def->getParamFilterDefs().getCount(), 1);
    EXPECT_EQ(def->getLinkStateDefs().getCount(), 1);
    EXPECT_EQ(def->getBypassStateDefs().getCount(), 1);
    std::vector<int> states;
    for (auto* node = def->getLinksByState().firstNode(); node; node = def->getLinksByState().nextNode(node))
        states.push_back(node->key);
    // The map is ordered by state, not by declaration: -1 comes first although its link was added
    // second.
    EXPECT_EQ(states, (std::vector<int>{-1, 2}));
    // Index 1 is "inner", which turns automatic links off for itself; the enclosing definition
    // keeps its own setting.
    EXPECT_FALSE(dynamic_cast<const CAudioProcessDef*>(def->getProcessDefs()[1])->isAutoLinks());
}

} // namespace
} // namespace tul::test
