// Process definitions: their attributes and parameter declarations, the
// processes they make and the parameter names they resolve.

#include "GraphTestSupport.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"

namespace tul::test {
namespace {

// Builds process definitions from node trees and checks what they gather, which names they resolve
// and what their processes do on creation. A definition hangs below the instance's root and can
// make many processes, in other environments too; parameters and remaps live in the instance's
// collector, kernel registration shows in the module journal. The helper here makes one allocation
// node, its index given as text as in a description file.
CDefNode allocRow(const char* name, const char* param, const char* index)
{
    return {"audio:param-alloc", name, {{"param-name", param}, {"index", index}}};
}

TEST(CAudioProcessDefBase, ExpandsParameterNamesRelativeToTheProcess)
{
    CGraphInstance instance;
    auto* def = instance.define({ModuleTestTag, "module", {}});
    const CString process("plugin.modMain.modBypass");
    // Each leading "^" takes one component off the process name, and what follows is joined with a
    // dot. "^io-params.channel-group-solo" drops "modBypass" and continues from "plugin.modMain".
    // No dot is added when nothing follows or the name brings its own. A leading "/" makes the
    // name absolute; further in, "/" and "^" are ordinary characters.
    const std::pair<const char*, const char*> cases[] = {
        {"group-solo", "plugin.modMain.modBypass.group-solo"},
        {"^io-params.channel-group-solo", "plugin.modMain.io-params.channel-group-solo"},
        {"^^name", "plugin.name"},
        {"^", "plugin.modMain"},
        {"", "plugin.modMain.modBypass"},
        {".dotted", "plugin.modMain.modBypass.dotted"},
        {"/plugin.absolute", "plugin.absolute"},
        {"^^^^far", ".far"}, // the prefix runs out: empty, then "." and the rest
        {"a/b^c", "plugin.modMain.modBypass.a/b^c"},
    };
    for (const auto& [name, expanded] : cases)
        EXPECT_EQ(toStdString(def->expandParamName(CString(name), process)), expanded) << name;
}

TEST(CAudioProcessDefBase, StackIndexShiftAddsToTheElementAndMustNotBeNegative)
{
    CGraphInstance instance;
    auto* def = instance.define({ModuleTestTag, "shifted", {{"stack-index-shift", "2"}}});
    // Element 1 plus the shift of 2 gives 3.
    EXPECT_EQ(instance.create(def, "plugin.shifted", 0, 1)->getElementIndex(), 3);

    // A negative shift is refused while the node is built, before there is a definition to make
    // processes from; buildNode returns the message.
    EXPECT_EQ(buildNode(instance.defs.root, {ModuleTestTag, "negative", {{"stack-index-shift", "-1"}}}),
              "Invalid stack index shift value '-1' specified.");
}

TEST(CAudioProcessDefBase, GathersAllocationsRemapsAndParameterDeclarations)
{
    CGraphInstance instance;
    auto* def = instance.define({ModuleTestTag,
                                 "module",
                                 {},
                                 {paramRow("x", false),
                                  allocRow("x0", "x", "0"),
                                  allocRow("y0", "y", "0"), // the later allocation of an index wins
                                  allocRow("y1", "y", "1"),
                                  {"audio:param-remap", "remap", {{"orig", "a"}, {"new", "b"}}},
                                  {"core:object", "g", {}, {paramRow("x", false), {"core:object", "deeper", {}, {paramRow("z", false)}}}}}});
    std::vector<std::pair<int, std::string>> allocs;
    for (auto* node = def->getParamAllocs().firstNode(); node; node = def->getParamAllocs().nextNode(node))
        allocs.emplace_back(node->key, toStdString(node->value->getParamName()));
    // The map is walked in key order. Index 0 was first taken by "x" and then by "y", so "x" no
    // longer appears.
    EXPECT_EQ(allocs, (std::vector<std::pair<int, std::string>>{{0, "y"}, {1, "y"}}));
    EXPECT_EQ(def->getParamRemaps().getCount(), 1);
    std::vector<std::string> entries;
    for (int i = 0; i < def->getParamEntries().getCount(); ++i)
        entries.push_back(toStdString(def->getParamEntries()[i].relName));
    // Declarations are gathered from the definition itself and from objects directly below it, the
    // object's name becoming part of the relative name. Two levels down is too deep: "z" in
    // "deeper" is not listed.
    EXPECT_EQ(entries, (std::vector<std::string>{".x", ".g.x"}));
    // Each allocation is linked to the parameter of its name, if any.
    auto* x = dynamic_cast<CAudioParamAllocDef*>(def->getChild(1));
    // Child 1 is the row "x0". It lost index 0 to "y0" but is still a child of the definition and
    // still gets its link.
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->getParamDef(), def->getParamEntries()[1].def); // the later ".g.x" of the same name
    // No parameter "y" is declared, so the allocation stands without a link.
    EXPECT_EQ(def->getParamAllocs().findNode(0)->value->getParamDef(), nullptr);
}

TEST(CAudioProcessDefBase, OnlyTheFirstProcessOfADefinitionInAnEnvironmentRegistersKernels)
{
    CGraphInstance instance;
    CGraphInstance other;
    auto* def = instance.define({ModuleTestTag, "module", {}});
    auto first = instance.create(def, "plugin.first");
    auto second = instance.create(def, "plugin.second");
    // The same definition counts as new in the second instance's environment, so "first" is
    // journalled again there, ahead of "init". The second process in the first environment gets
    // "init" alone.
    auto elsewhere = other.create(def, "plugin.elsewhere");
    EXPECT_EQ(moduleJournal(), (std::vector<std::string>{"first plugin.first", "init plugin.first", "init plugin.second",
                                                          "first plugin.elsewhere", "init plugin.elsewhere"}));
    EXPECT_EQ(first->getDef(), def);
    EXPECT_EQ(toStdString(*second->getName()), "plugin.second");
    EXPECT_TRUE(first->usesTimeShift()); // the default
}

// Remaps are held by reference per process; global parameters get their
// information unless remapped; a container's sub-process installs neither.
TEST(CAudioProcessDefBase, RemapsAreHeldPerProcessAndGlobalParametersCreated)
{
    CGraphInstance instance;
    auto* def = instance.define({ModuleTestTag,
                                 "module",
                                 {},
                                 {paramRow("global", true), paramRow("hidden", true),
                                  {"audio:param-remap", "remap", {{"orig", "hidden"}, {"new", "^elsewhere"}}}}});
    const CString hidden("plugin.m.hidden");
    {
        auto one = instance.create(def, "plugin.m");
        auto two = instance.create(def, "plugin.m");
        // Both processes bear the same name and so remap the same parameter, each holding one
        // reference.
        EXPECT_EQ(instance.collector->getRemapRefCount(hidden), 2);
        // The new name is relative to the process as well: "^elsewhere" drops "m" from "plugin.m"
        // and gives "plugin.elsewhere".
        EXPECT_EQ(instance.collector->getParamRemapped(hidden), instance.collector->getParam(CString("plugin.elsewhere")));
        EXPECT_TRUE(instance.collector->getParam(CString("plugin.m.global"))->getInfo().valid);
        // A remapped parameter gets no information of its own, although it is declared global like
        // its neighbour.
        EXPECT_FALSE(instance.collector->getParam(hidden)->getInfo().valid);
    }
    // Both processes ended with the block above; the last reference to go takes the remap with it.
    EXPECT_EQ(instance.collector->getRemapRefCount(hidden), 0);
    EXPECT_FALSE(instance.collector->isParamRemapped(hidden));

    // The element keeps the name it was made with: the name outlives it.
    const CString name("plugin.n");
    CPtrKeeper<CAudioProcessBase*> element;
    // Called directly because this element needs other flags than the processes above. The
    // definition is the same, so the missing remap and information come from how the element is
    // made.
    EXPECT_EQ(errorMessage(def->createProcess(element, &name, &instance.processEnv, 0.0, 0, 0, true, false, false)), "");
    EXPECT_TRUE(element->isStackElement());
    EXPECT_EQ(instance.collector->getRemapRefCount(CString("plugin.n.hidden")), 0);
    EXPECT_FALSE(instance.collector->getParam(CString("plugin.n.global"))->getInfo().valid);
}

} // namespace
} // namespace tul::test
