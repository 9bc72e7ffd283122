#pragma once

// Shared by the tests of definitions, slots and composites: definitions
// built from small descriptions written as nested rows, and an instance
// with its process environment.

#include "../ParamInstanceSupport.h"
#include "../Modules/ModuleDoubles.h"
#include "ProcessTestSupport.h"

#include "Audio/Graph/CAudioProcessDefBase.h"

#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// One object of a description: tag, name, attributes and children.
struct CDefNode {
    const char* tag;
    const char* name;
    std::vector<std::pair<const char*, const char*>> attributes;
    std::vector<CDefNode> children = {};
};

// An "audio:param" of one float element from -10 to 10 with the defaults
// given ("0.1,0.2": elements 0 and 1).
inline CDefNode paramRow(const char* name, bool global, const char* defaults = "0.25")
{
    return {"audio:param",
            name,
            {{"element-size", "1"}, {"data-type", "float"}, {"is-persistent", "false"}, {"is-storable", "false"},
             {"is-global", global ? "true" : "false"}, {"is-discrete", "false"}, {"is-single-group", "false"},
             {"visual-name", ""}, {"param-registry", ""}, {"converter", "real"}, {"min-values", "-10"},
             {"max-values", "10"}, {"def-values", defaults}}};
}

// Makes the node under parent as the description loader does (init, then
// the children, then initChilds); the first error's message, or "".
inline std::string buildNode(CObject* parent, const CDefNode& node, CObject** made = nullptr)
{
    CObject* child = nullptr;
    if (const unsigned long error = parent->addChild(child, CString(node.tag), CString(node.name), false))
        return errorMessage(error);
    if (made)
        *made = child;
    for (const auto& [attribute, value] : node.attributes)
        if (const unsigned long error = child->setAttribute(CString(attribute), CString(value), false))
            return errorMessage(error);
    if (const unsigned long error = child->init())
        return errorMessage(error);
    if (const unsigned long error = child->initAttrs())
        return errorMessage(error);
    for (const CDefNode& grandChild : node.children)
        if (std::string message = buildNode(child, grandChild); !message.empty())
            return message;
    return errorMessage(child->initChilds());
}

// A tree of definitions beside an instance of the product, whose processes
// bind to the environment below.
struct CGraphInstance : CInstance {
    CGraphInstance()
    {
        processEnv.audioEnv = env;
        processEnv.collector = collector;
    }
    ~CGraphInstance() { moduleJournal().clear(); }

    // The definition made from node, which must build without error.
    template <class Def = CAudioProcessDefBase>
    Def* define(const CDefNode& node)
    {
        CObject* made = nullptr;
        EXPECT_EQ(buildNode(defs.root, node, &made), "") << node.name;
        return dynamic_cast<Def*>(made);
    }

    // A process of def under name, bound to this instance; an init error
    // fails the test.
    CPtrKeeper<CAudioProcessBase*> create(const CAudioProcessDefBase* def, const char* processName, int group = 0,
                                          int element = 0, bool isGroupBound = false)
    {
        names.push_back(std::make_unique<CString>(processName));
        CPtrKeeper<CAudioProcessBase*> process;
        EXPECT_EQ(errorMessage(def->createProcess(process, names.back().get(), &processEnv, 0.0, group, element, false,
                                                  isGroupBound, false)),
                  "");
        return process;
    }

    // A process of a test's own class bound to this instance.
    template <class Process>
    std::unique_ptr<Process> make(double time = 0.0)
    {
        return make<Process>({.time = time});
    }
    // The same, set up as given.
    template <class Process>
    std::unique_ptr<Process> make(CAudioProcessBase::CSetup setup)
    {
        auto process = std::make_unique<Process>();
        setup.env = &processEnv;
        process->setUp(setup);
        return process;
    }

    CTestTree defs;
    std::unique_ptr<CDCDAWContext> context = std::make_unique<CDCDAWContext>();
    CAudioProcessEnv processEnv{nullptr, context.get(), nullptr, nullptr, {}};
    std::vector<std::unique_ptr<CString>> names;
};

} // namespace tul::test
