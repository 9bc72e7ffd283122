// The composite process: the product's main process, link requests and
// relinking, link and bypass states at work, the processing order, and
// teardown.

#include "GraphTestSupport.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessStack.h"

#include <algorithm>
#include <tuple>

namespace tul::test {
namespace {

using CProcessDef = CAudioProcess::CProcessDef;

// (source name or "input", source port, destination port) of a list's
// links, in order.
using CLinkRow = std::tuple<std::string, int, int>;

std::vector<CLinkRow> linksOf(const CAudioProcess::CLinkList& links)
{
    std::vector<CLinkRow> rows;
    for (int i = 0; i < links.getCount(); ++i) {
        const CAudioProcess::CSrcLink& link = links[i];
        const std::string source = link.src ? toStdString(link.src->fullName) : "input";
        rows.emplace_back(source.substr(source.rfind('.') + 1), link.srcPort, link.dstPort);
    }
    return rows;
}

int logged(const std::string& text) { return int(startupLog().linesContaining(text).size()); }

CDefNode linkRow(const char* name, const char* src, const char* dst, const char* bypassIds = "")
{
    return {"audio:process-link", name, {{"src", src}, {"dst", dst}, {"state-id", "-1"}, {"bypass-state-id", bypassIds}}};
}

// A composite "plugin.c" made from the rows given, fed one channel by a
// producer.
struct CComposite {
    explicit CComposite(const CDefNode& node, const char* name = "plugin.c")
    {
        def = instance.define<CAudioProcessDef>(node);
        process = instance.create(def, name);
        composite = dynamic_cast<CAudioProcess*>(process.get());
        producer = instance.make<CProducer>();
        producer->announce(1, 0);
        producer->attachProcessToOutput(composite, 0, 0);
    }
    explicit CComposite(const CAudioProcessDef* shared, const char* name)
    {
        def = shared;
        process = instance.create(def, name);
        composite = dynamic_cast<CAudioProcess*>(process.get());
        producer = instance.make<CProducer>();
        producer->announce(1, 0);
        producer->attachProcessToOutput(composite, 0, 0);
    }

    void step(int samples)
    {
        producer->produce({std::vector<double>(size_t(samples), 0.5)}, 0, samples);
        composite->process();
    }
    CProcessDef* record(const char* child) const
    {
        auto* node = composite->processDefMap.findNode(CString(child));
        return node ? node->value.get() : nullptr;
    }
    // The changes below reach the composite as its parameter events would.
    void queueChange(const char* param, double value, double time)
    {
        CAudioParam* live = instance.collector->getParam(CString(param));
        CChange change(live, 0, 0, {value}, true);
        composite->queueParamEvent(live, change.record, time);
    }

    CGraphInstance instance;
    const CAudioProcessDef* def = nullptr;
    CPtrKeeper<CAudioProcessBase*> process;
    CAudioProcess* composite = nullptr;
    std::unique_ptr<CProducer> producer;
};

std::vector<std::string> journalSince(size_t from)
{
    return {moduleJournal().begin() + std::ptrdiff_t(from), moduleJournal().end()};
}

TEST(CAudioProcess, TheProductsMainProcessLinksItsChildrenAtItsFirstStep)
{
    const auto* shared =
        dynamic_cast<const CAudioProcessDef*>(CObject::SharedObject->findObjectInternal(CString("audio.modMain")));
    ASSERT_NE(shared, nullptr);
    CLogCapture log;
    CComposite main(shared, "plugin.modMain");
    EXPECT_TRUE(main.composite->activeProcesses.isEmpty()); // nothing before the first step
    main.step(1);

    CProcessDef* pre = main.record("modMainPre");
    CProcessDef* chain = main.record("modQuellan");
    CProcessDef* bypass = main.record("modBypass");
    ASSERT_TRUE(pre && chain && bypass);
    EXPECT_EQ(linksOf(chain->srcLinks), (std::vector<CLinkRow>{{"input", 0, 0}}));
    EXPECT_EQ(linksOf(bypass->srcLinks), (std::vector<CLinkRow>{{"modQuellan", 0, 0}, {"input", 0, 1}}));
    EXPECT_EQ(linksOf(main.composite->outputLinks), (std::vector<CLinkRow>{{"modBypass", 0, 0}}));
    EXPECT_FALSE(pre->subProcess);
    EXPECT_EQ(main.composite->activeProcesses.getCount(), 3); // output, modQuellan, modBypass
    ASSERT_EQ(main.composite->processSeq.getCount(), 2);
    EXPECT_EQ(main.composite->processSeq[0], chain->subProcess.get());
    EXPECT_EQ(main.composite->processSeq[1], bypass->subProcess.get());
    // The delay chain is stacked: one level, a composite of its own with its
    // delay module.
    auto* stack = dynamic_cast<CAudioProcessStack*>(chain->subProcess.get());
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->processSeq.getCount(), 1);
    auto* level = dynamic_cast<CAudioProcess*>(stack->processSeq[0]);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->processSeq.getCount(), 1);
    EXPECT_EQ(toStdString(*level->processSeq[0]->getName()), "plugin.modMain.modQuellan.modDelay");

    // A relink with nothing changed touches no route and no process.
    CAudioProcessBase* chainProcess = chain->subProcess.get();
    CAudioProcessBase* bypassProcess = bypass->subProcess.get();
    const int routes = main.composite->findInputPort(0)->routeCount;
    const int targets = chainProcess->getOutputTargetCount();
    const int bypassInputs = bypassProcess->findInputPort(0)->objects.getCount() +
                             bypassProcess->findInputPort(1)->objects.getCount();
    main.composite->linksChanged = true;
    main.step(1);
    EXPECT_EQ(chain->subProcess.get(), chainProcess);
    EXPECT_EQ(bypass->subProcess.get(), bypassProcess);
    EXPECT_EQ(main.composite->findInputPort(0)->routeCount, routes);
    EXPECT_EQ(chainProcess->getOutputTargetCount(), targets);
    EXPECT_EQ(bypassProcess->findInputPort(0)->objects.getCount() +
                  bypassProcess->findInputPort(1)->objects.getCount(),
              bypassInputs);
    // Neither the definitions (at start-up) nor the processes missed an
    // attribute.
    std::vector<std::string> lines = startupLog().startUpLinesContaining("attr not found");
    lines.insert(lines.end(), log.lines.begin(), log.lines.end());
    for (const std::string& line : lines)
        EXPECT_FALSE(line.find("attr not found") != std::string::npos && line.find("modMain") != std::string::npos)
            << line;
}

// Once linked, the main process's steps, its children's included, take
// nothing from the pool.
TEST(CAudioProcess, SteadyStepsOfTheMainProcessAllocateNothing)
{
    const auto* shared =
        dynamic_cast<const CAudioProcessDef*>(CObject::SharedObject->findObjectInternal(CString("audio.modMain")));
    ASSERT_NE(shared, nullptr);
    CComposite main(shared, "plugin.modMain");
    // Past the first lap of the delay line's ring (5 blocks of 2100
    // samples), whose blocks get their storage as they are first used.
    for (int i = 0; i < 60; ++i)
        main.step(i % 2 ? 300 : 512);
    // The journal of the stand-ins grows through operator new, which the
    // pool's count leaves out.
    const uint64_t requests = CMemoryBlockPoolAllocator::getThreadAllocationCount();
    for (int i = 0; i < 20; ++i)
        main.step(i % 2 ? 300 : 512);
    EXPECT_EQ(CMemoryBlockPoolAllocator::getThreadAllocationCount(), requests);
}

// A chain through two nodes at the head; a link requested twice shares one
// entry; a child out of order is left out of the chain but reachable by a
// link; a prototype gets no record.
TEST(CAudioProcess, ChainsItsChildrenThroughNodes)
{
    CComposite c({"audio:process-def",
                  "c",
                  {},
                  {{"audio:modNode", "n1", {}},
                   {"audio:modNode", "n2", {}},
                   {ModuleTestTag, "a", {}},
                   {ModuleTestTag, "side", {{"is-outoforder", "true"}}},
                   {ModuleTestTag, "b", {}},
                   {ModuleTestTag, "ghost", {{"is-prototype", "true"}}},
                   linkRow("again", "a", "b"),
                   linkRow("dry", "n2", "side/2"),
                   linkRow("missing", "ghost", "b/1"),
                   linkRow("loop", "*", "*")}});
    c.step(4);
    EXPECT_EQ(c.record("ghost"), nullptr);
    EXPECT_EQ(linksOf(c.record("a")->srcLinks), (std::vector<CLinkRow>{{"input", 0, 0}}));
    ASSERT_EQ(c.record("b")->srcLinks.getCount(), 1);
    EXPECT_EQ(c.record("b")->srcLinks[0].useCount, 2);
    EXPECT_EQ(linksOf(c.composite->outputLinks), (std::vector<CLinkRow>{{"b", 0, 0}}));
    // "side" has no port-0 input: its link (from the input through the
    // nodes, into port 2) is dropped and it stays inactive.
    EXPECT_TRUE(c.record("side")->srcLinks.isEmpty());
    EXPECT_FALSE(c.record("side")->subProcess);
    EXPECT_FALSE(c.record("n1")->subProcess);
    EXPECT_EQ(c.composite->processSeq.getCount(), 2);
}

TEST(CAudioProcess, ACycleIsLoggedAndTheOthersStillRun)
{
    const int before = logged("process seq err");
    CComposite c({"audio:process-def",
                  "c",
                  {{"is-auto-links", "false"}},
                  {{ModuleTestTag, "a", {}},
                   {ModuleTestTag, "b", {}},
                   {ModuleTestTag, "third", {}},
                   linkRow("in-a", "*", "a"),
                   linkRow("a-b", "a", "b"),
                   linkRow("b-a", "b", "a/1"),
                   linkRow("in-third", "*", "third"),
                   linkRow("out", "third", "*")}});
    const size_t from = moduleJournal().size();
    c.step(4);
    EXPECT_EQ(logged("process seq err"), before + 1);
    ASSERT_EQ(c.composite->processSeq.getCount(), 1);
    EXPECT_EQ(c.composite->processSeq[0], c.record("third")->subProcess.get());
    const auto journal = journalSince(from);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "process plugin.c.third"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "process plugin.c.a"), 0);
}

// Records whose port-0 links go round a cycle never reach the input; the
// check ends and their links are dropped. "b" stays active as the source
// of the composite's output, without input.
TEST(CAudioProcess, APortZeroCycleReachesNoInput)
{
    CComposite c({"audio:process-def",
                  "c",
                  {{"is-auto-links", "false"}},
                  {{ModuleTestTag, "a", {}},
                   {ModuleTestTag, "b", {}},
                   linkRow("a-b", "a", "b"),
                   linkRow("b-a", "b", "a"),
                   linkRow("out", "b", "*")}});
    c.step(4);
    EXPECT_TRUE(c.record("a")->srcLinks.isEmpty());
    EXPECT_TRUE(c.record("b")->srcLinks.isEmpty());
    EXPECT_FALSE(c.record("a")->subProcess);
    ASSERT_EQ(c.composite->processSeq.getCount(), 1);
    EXPECT_EQ(c.composite->processSeq[0], c.record("b")->subProcess.get());
    // Taking out a record that is not active changes nothing.
    c.composite->removeActiveProcess(c.record("a"));
    EXPECT_EQ(c.composite->activeProcesses.getCount(), 2);
}

// Nodes that feed each other lead to no source: the links through them
// end instead of following the cycle for ever.
TEST(CAudioProcess, LinksThroughACycleOfNodesEnd)
{
    CComposite c({"audio:process-def",
                  "c",
                  {{"is-auto-links", "false"}},
                  {{"audio:modNode", "n1", {}},
                   {"audio:modNode", "n2", {}},
                   {ModuleTestTag, "a", {}},
                   linkRow("n1-n2", "n1", "n2"),
                   linkRow("n2-n1", "n2", "n1"),
                   linkRow("in-n1", "*", "n1"),
                   linkRow("n2-a", "n2", "a"),
                   linkRow("out", "a", "*")}});
    c.step(4);
    EXPECT_EQ(linksOf(c.record("a")->srcLinks), (std::vector<CLinkRow>{{"input", 0, 0}}));
    EXPECT_EQ(c.composite->processSeq.getCount(), 1);
}

TEST(CAudioProcess, AChildWhoseInitFailsIsLoggedAndDoesNotRun)
{
    const int before = logged("refused");
    CComposite c({"audio:process-def",
                  "c",
                  {},
                  {{ModuleTestTag, "broken", {{"test-fails-init", "true"}}}, {ModuleTestTag, "after", {}}}});
    const size_t from = moduleJournal().size();
    c.step(4);
    EXPECT_EQ(logged("refused"), before + 1);
    EXPECT_TRUE(c.record("broken")->subProcess); // kept, connected
    ASSERT_EQ(c.composite->processSeq.getCount(), 1);
    EXPECT_EQ(c.composite->processSeq[0], c.record("after")->subProcess.get());
    const auto journal = journalSince(from);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "process plugin.c.broken"), 0);
}

// A child bypassed by its state stops at the step its event falls due and
// comes back as a new process.
TEST(CAudioProcess, ABypassStateDestroysAndRecreatesItsChild)
{
    CComposite c({"audio:process-def",
                  "c",
                  {},
                  {paramRow("off", true, "0"),
                   {BypassStateTestTag, "state", {{"id", "1"}, {"param", "off"}}},
                   {ModuleTestTag, "a", {{"bypass-state-id", "1"}}},
                   {ModuleTestTag, "b", {}}}});
    c.step(4);
    ASSERT_TRUE(c.record("a")->subProcess);
    EXPECT_EQ(c.composite->processSeq.getCount(), 2);

    size_t from = moduleJournal().size();
    c.queueChange("plugin.c.off", 1.0, c.composite->getProcessTime());
    c.step(4);
    EXPECT_FALSE(c.record("a")->subProcess);
    EXPECT_EQ(journalSince(from), (std::vector<std::string>{"disconnect plugin.c.a", "destroy plugin.c.a",
                                                             "process plugin.c.b"}));
    EXPECT_EQ(linksOf(c.record("b")->srcLinks), (std::vector<CLinkRow>{{"input", 0, 0}}));

    from = moduleJournal().size();
    c.queueChange("plugin.c.off", 0.0, c.composite->getProcessTime());
    c.step(4);
    ASSERT_TRUE(c.record("a")->subProcess);
    const auto journal = journalSince(from);
    EXPECT_EQ(journal.front(), "init plugin.c.a");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "process plugin.c.a"), 1);
}

// Events reach the states through update: a link state that keeps its
// state asks for no relink; an event due exactly at the step's due time
// waits.
TEST(CAudioProcess, StateEventsAskForARelinkOnlyWhenTheStateChanges)
{
    CComposite c({"audio:process-def",
                  "c",
                  {},
                  {paramRow("sel", true, "0"),
                   {LinkStateTestTag, "selector", {{"param", "plugin.c.sel"}}},
                   {ModuleTestTag, "a", {}},
                   {"audio:process-link", "one", {{"src", "a"}, {"dst", "*"}, {"state-id", "1"}, {"bypass-state-id", ""}}}}});
    c.step(4);
    CAudioProcess& composite = *c.composite;
    EXPECT_FALSE(composite.linksChanged);
    EXPECT_EQ(c.record("a")->srcLinks[0].useCount, 1);
    EXPECT_EQ(composite.outputLinks.getCount(), 1); // the chain's; state 1 is not active

    composite.setEventDueTime(1.0);
    c.queueChange("plugin.c.sel", 1.2, 0.5);
    composite.update();
    EXPECT_TRUE(composite.linksChanged); // -99999 to 1
    composite.linksChanged = false;
    c.queueChange("plugin.c.sel", 0.9, 0.5);
    composite.update();
    EXPECT_FALSE(composite.linksChanged); // still 1
    c.queueChange("plugin.c.sel", 3.0, 1.0);
    composite.update();
    EXPECT_FALSE(composite.linksChanged);
    EXPECT_FALSE(composite.getEventList().isEmpty()); // due at the due time: the next step's
}

TEST(CAudioProcess, TeardownDeletesActiveChildrenWithoutDisconnecting)
{
    size_t from = 0;
    {
        CComposite c({"audio:process-def", "c", {}, {{ModuleTestTag, "a", {}}, {ModuleTestTag, "b", {}}}});
        c.step(4);
        from = moduleJournal().size();
        c.process.clear();
        const auto journal = journalSince(from);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "destroy plugin.c.a"), 1);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "destroy plugin.c.b"), 1);
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                                [](const std::string& entry) { return entry.starts_with("disconnect"); }),
                  0);
    }
}

TEST(CAudioProcess, DisconnectReachesEveryActiveChildAndClearTheOrderedOnes)
{
    CComposite c({"audio:process-def", "c", {}, {{ModuleTestTag, "a", {}}, {ModuleTestTag, "b", {}}}});
    c.composite->clear(); // before the first step: only the base
    c.step(4);
    auto* a = dynamic_cast<CModDouble*>(c.record("a")->subProcess.get());
    ASSERT_NE(a, nullptr);
    const int sequence = a->getEventSequence();
    c.composite->clear();
    EXPECT_EQ(a->getEventSequence(), sequence + 1);
    const size_t from = moduleJournal().size();
    c.composite->disconnect();
    auto journal = journalSince(from);
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (std::vector<std::string>{"disconnect plugin.c.a", "disconnect plugin.c.b"}));
    EXPECT_EQ(c.composite->activeProcesses.getCount(), 3); // the bookkeeping stays
}

TEST(CAudioProcess, RefusesAForeignDefinitionAndDuplicateNames)
{
    CGraphInstance instance;
    auto* module = instance.define({ModuleTestTag, "m", {}});
    CAudioProcess composite;
    composite.setUp({.def = module, .env = &instance.processEnv});
    EXPECT_EQ(errorMessage(composite.init()), "Audio process def of invalid class supplied.");

    auto* def = instance.define<CAudioProcessDef>({"audio:process-def", "c", {}, {{ModuleTestTag, "a", {}}}});
    auto process = instance.create(def, "plugin.c");
    auto* made = dynamic_cast<CAudioProcess*>(process.get());
    EXPECT_EQ(errorMessage(made->addProcess(module, CString("a"))), "Duplicate audio process name 'a'.");
}

} // namespace
} // namespace tul::test
