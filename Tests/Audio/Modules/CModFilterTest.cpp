// The filter module on its terminal: a definition like the product's, the
// per-filter parameters, the generator array it names, its parameter
// bindings, and the input passing untouched while no filter is active.

#include "ModuleTestSupport.h"

#include "Audio/Modules/CModFilter.h"

namespace tul::test {
namespace {

using CAttributes = std::vector<std::pair<const char*, const char*>>;

// Seven half-band generators shaped like the product's steep array: item k
// has 8 - k coefficients in each list, so item 4 has four (family 13 + 4 - 1
// = 16).
CDefNode steepGenerators()
{
    static const char* const lists[7] = {"0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8", "0.1,0.2,0.3,0.4,0.5,0.6,0.7",
                                         "0.1,0.2,0.3,0.4,0.5,0.6",         "0.1,0.2,0.3,0.4,0.5",
                                         "0.1,0.2,0.3,0.4",                 "0.1,0.2,0.3",
                                         "0.1,0.2"};
    static const char* const names[7] = {"g0", "g1", "g2", "g3", "g4", "g5", "g6"};
    static const char* const itemNames[7] = {"i0", "i1", "i2", "i3", "i4", "i5", "i6"};
    static const char* const paths[7] = {"^^g0", "^^g1", "^^g2", "^^g3", "^^g4", "^^g5", "^^g6"};
    static const char* const indexes[7] = {"0", "1", "2", "3", "4", "5", "6"};
    CDefNode gens{"core:object", "gens", {}};
    CDefNode array{"audio:fltgen-array", "steep", {}};
    for (int k = 0; k < 7; ++k) {
        gens.children.push_back({"audio:fltgen-hbf", names[k], {{"type", "0"}, {"a", lists[k]}, {"b", lists[k]}}});
        array.children.push_back({"audio:fltgen-array-item", itemNames[k], {{"fltgen", paths[k]}, {"index", indexes[k]}}});
    }
    gens.children.push_back(array);
    return gens;
}

// The product's attributes; "index" with the given defaults (global, so
// that a test can change it), "count" allocated but defined only when
// given.
struct CFilterRig : CModuleRig {
    explicit CFilterRig(const char* indexDefaults = "4", const char* countDefault = nullptr,
                        const char* genArray = "^gens.steep", std::vector<CDefNode> extraRows = {})
    {
        define(steepGenerators());
        CAttributes attributes = {{"is-smooth-update", "true"}, {"xfade-length", "0.015"},
                                  {"use-gain-always", "false"}, {"use-time-shift", "false"}};
        if (genArray)
            attributes.push_back({"gen-array", genArray});
        std::vector<CDefNode> rows = {floatParamRow("index", indexDefaults), allocRow("alloc-count", "count", "0"),
                                      allocRow("alloc-index", "index", "1")};
        if (countDefault)
            rows.push_back(floatParamRow("count", countDefault));
        rows.insert(rows.end(), extraRows.begin(), extraRows.end());
        auto* def = define<CModFilterDef>({"audio:modFilter", "modFilter", attributes, rows});
        filter = build<CModFilter>(def, "test.modFilter");
        source->announce({{0, 0}}, 3);
    }

    CModFilterModule& module() { return *filter->getModule(0); }
    const CModFilterChain& chain() { return module().getChain(); }

    CModFilter* filter = nullptr;
};

TEST(CModFilter, ProductLikeDefinitionRunsOneHalfBandFilter)
{
    CFilterRig rig;
    rig.run(256, 128);
    ASSERT_EQ(rig.filter->getModuleCount(), 1);
    EXPECT_EQ(rig.module().getFilterCount(), 1);
    const CModFilterChain::CFilter* active = rig.chain().getActiveChain();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->next, nullptr);
    ASSERT_EQ(active->stack.items.getCount(), 1);
    EXPECT_EQ(active->stack.items[0].type, 16);
    EXPECT_EQ(active->stack.items[0].gain, 0.5);
    EXPECT_EQ(active->stack.items[0].delay, 0);
    EXPECT_EQ(rig.recorder->latency, 3) << "no added latency";
    ASSERT_EQ(rig.recorder->channels[0].size(), 256u);
    EXPECT_NE(rig.recorder->blocks[0][0], rig.source->made[0][0]);
}

// Filter i reads "index" at the module's element plus i: generators 0, 9
// and 2, of which 9 does not exist.
TEST(CModFilter, FiltersReadTheirOwnElements)
{
    CFilterRig rig("0,9,2", "3");
    rig.run(64);
    EXPECT_EQ(rig.module().getFilterCount(), 3);
    const CModFilterChain::CFilter* active = rig.chain().getActiveChain();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active, &rig.chain().getFilter(0));
    ASSERT_NE(active->next, nullptr);
    EXPECT_EQ(active->next, &rig.chain().getFilter(2));
    EXPECT_EQ(active->next->stack.items[0].type, 13 + 6 - 1);
}

// A new index crossfades to a module designed with the new generator; its
// latency stays the input's.
TEST(CModFilter, IndexChangeCrossfadesToTheNewDesign)
{
    CFilterRig rig;
    rig.run(256, 128);
    rig.set("index", 2);
    rig.run(64, 64);
    EXPECT_EQ(rig.filter->getCrossfadeCount(), 1);
    rig.run(2048, 256);
    EXPECT_EQ(rig.filter->getCrossfadeCount(), 0);
    const CModFilterChain::CFilter* active = rig.chain().getActiveChain();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->stack.items[0].type, 13 + 6 - 1);
    EXPECT_EQ(rig.recorder->latency, 3);
    EXPECT_EQ(rig.recorder->channels[0].size(), 256u + 64 + 2048);
}

// No generator at the index, or no generator array: the output is the
// very input block, and after teardown no block stays referenced.
TEST(CModFilter, WithoutActiveFilterTheInputBlockPasses)
{
    struct CCase {
        const char* index;
        const char* genArray;
        std::vector<std::string> logged;
    } cases[] = {
        {"7", "^gens.steep", {}},
        {"4", "^gens.missing", {"The 'gen-array' '^gens.missing' not found in 'test.modFilter'."}},
        {"4", nullptr, {"The 'gen-array' '' not found in 'test.modFilter'."}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.genArray ? c.genArray : "no gen-array");
        CLogCapture log;
        auto rig = std::make_unique<CFilterRig>(c.index, nullptr, c.genArray);
        rig->run(300, 100);
        EXPECT_EQ(rig->chain().getActiveChain(), nullptr);
        EXPECT_EQ(rig->recorder->blocks[0], rig->source->made[0]);
        std::vector<std::string> messages;
        for (const std::string& line : log.lines)
            if (line.rfind("The 'gen-array'", 0) == 0)
                messages.push_back(line);
        EXPECT_EQ(messages, c.logged);

        CDCDAWContext& context = *rig->context;
        rig->source->disconnect();
        rig->process->disconnect();
        rig->keeper.clear();
        rig->process = nullptr;
        rig->source.reset();
        rig->recorder.reset();
        EXPECT_EQ(countBlocksInUse(context), 0);
    }
}

// Indexes from 2 on are handed to the generators; 32 and up have no
// changed flag and are logged, not bound.
TEST(CModFilter, ExtraParametersBindUpToIndex31)
{
    CLogCapture log;
    CFilterRig rig("4", nullptr, "^gens.steep",
                   {floatParamRow("q"), floatParamRow("far"), allocRow("alloc-q", "q", "2"),
                    allocRow("alloc-far", "far", "32")});
    rig.run(64);
    EXPECT_EQ(rig.module().getExtraCount(), 1);
    EXPECT_NE(rig.chain().getActiveChain(), nullptr);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "filter parameter index 32 beyond the 32 changed flags: not bound"),
              1);
}

// The product's four filter definitions are filter definitions that name
// the half-band arrays.
TEST(CModFilter, ProductDefinesFourFilterDefinitions)
{
    struct CCase {
        const char* name;
        const char* array;
    } cases[] = {{"audio.modUpsamplerFilter1", "audio.fltarray.hbf-steep5"},
                 {"audio.modUpsamplerFilter2", "audio.fltarray.hbf-soft"},
                 {"audio.modDownsamplerFilter1", "audio.fltarray.hbf-steep5"},
                 {"audio.modDownsamplerFilter2", "audio.fltarray.hbf-soft"}};
    for (const CCase& c : cases) {
        auto* def = dynamic_cast<CModFilterDef*>(CObject::SharedObject->findObjectInternal(CString(c.name)));
        ASSERT_NE(def, nullptr) << c.name;
        EXPECT_TRUE(def->isSmoothUpdate());
        EXPECT_FALSE(def->useTimeShift());
        EXPECT_EQ(toStdString(def->getStringAttribute(CString("gen-array"))), c.array);
        EXPECT_EQ(def->getParamAllocs().getCount(), 2);
    }
}

} // namespace
} // namespace tul::test
