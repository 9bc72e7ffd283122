// The multiband process: the band count from its two parameters, the
// running order of the sub-processes, growing and shrinking the bands, and
// a process whose init failed.

#include "GraphTestSupport.h"

#include "Audio/Graph/CAudioProcessMB.h"

#include <set>

namespace tul::test {
namespace {

// Only values of attributes that paramRow already put in the row are replaced; none is added. The
// wide range lets the tests use frequencies such as 30000 and a count of 0 without meeting a
// limit.
CDefNode rangeRow(const char* name, const char* defaults, const char* elementSize = "1")
{
    CDefNode row = paramRow(name, true, defaults);
    // The pairs are bound by reference, so the assignments below change the row itself and not a
    // copy.
    for (auto& [attribute, value] : row.attributes) {
        if (std::string(attribute) == "min-values")
            value = "-100000";
        if (std::string(attribute) == "max-values")
            value = "100000";
        if (std::string(attribute) == "element-size")
            value = elementSize;
    }
    return row;
}

// The sub-process definitions beside the multiband ones.
void defineSplitters(CGraphInstance& instance)
{
    // These names are the ones the multiband node refers to as "^lp", "^hp" and "^pre". All three
    // are defined for every test, whichever of them the node then uses.
    for (const char* name : {"lp", "hp", "pre"})
        instance.define({ModuleTestTag, name, {}});
}

// A multiband process "plugin.mb" over a composite of one test module, with
// the splitters named, fed one channel.
struct CMultiband {
    // The count and the frequencies go in as the defaults of the two parameter rows, so a test
    // gets its starting bands without queuing any event.
    CMultiband(const char* count, const char* freqs, bool withHighPass, bool withPre, const char* freqElementSize = "1")
    {
        defineSplitters(instance);
        const CDefNode node{"audio:process-def",
                            "mb",
                            {{"is-multiband", "true"},
                             {"multiband-freq-param", "freq"},
                             {"multiband-count-param", "count"},
                             {"multiband-lp", "^lp"},
                             {"multiband-hp", withHighPass ? "^hp" : ""},
                             {"multiband-pre", withPre ? "^pre" : ""},
                             {"is-auto-links", "true"}},
                            {{ModuleTestTag, "m", {}}, rangeRow("freq", freqs, freqElementSize), rangeRow("count", count)}};
        // The name given here is also the prefix of the parameters: queueCount finds the count as
        // "plugin.mb.count".
        process = instance.create(instance.define(node), "plugin.mb");
        mb = dynamic_cast<CAudioProcessMB*>(process.get());
        producer = instance.make<CProducer>();
        producer->announce(1, 0);
        producer->attachProcessToOutput(mb, 0, 0);
        consumer = instance.make<CConsumer>();
        mb->attachProcessToOutput(consumer.get(), 0, 0);
    }

    // The order follows the signal: the producer queues, the multiband process takes that and
    // feeds its targets, and the consumer reads last. The vector is new on each call, so its
    // offset is 0 every time. The constant 0.5 is enough because the tests look at bands and
    // links, not at sample values.
    void step(int samples)
    {
        producer->produce({std::vector<double>(size_t(samples), 0.5)}, 0, samples);
        mb->process();
        consumer->process();
    }

    void queueCount(double value)
    {
        // The collector's parameter is used, since the event has to name the same object the
        // process subscribed to.
        CAudioParam* live = instance.collector->getParam(CString("plugin.mb.count"));
        CChange change(live, 0, 0, {value}, true);
        // Stamped with the time the process has reached, the change is due at the start of the
        // next step. Nothing is rebuilt here, so a test must call step() before it looks at the
        // bands.
        mb->queueParamEvent(live, change.record, mb->getProcessTime());
    }

    // "<kind><band>" of every sub-process in running order ("mod" for band
    // processes).
    std::vector<std::string> sequence() const
    {
        std::vector<std::string> names;
        for (CAudioProcessBase* sub : mb->processSeq) {
            const std::string name = nameOf(*sub);
            // The text after the last dot plus the element index gives the label, so
            // "plugin.mb.lp" with element 1 becomes "lp1". The element index is what tells the
            // bands apart.
            names.push_back(name.substr(name.rfind('.') + 1) + std::to_string(sub->getElementIndex()));
        }
        return names;
    }

    // Every link: the input's routes and each sub-process's output targets,
    // as "<from> -> <to>/<port>".
    std::set<std::string> links() const
    {
        // The outside consumer is compared by pointer first and labelled "out", as it is no
        // sub-process of a band.
        const auto label = [&](const CAudioProcessBase* p) {
            if (p == consumer.get())
                return std::string("out");
            const std::string name = nameOf(*p);
            return name.substr(name.rfind('.') + 1) + std::to_string(p->getElementIndex());
        };
        // A set makes the comparison independent of the order in which links were made, so a
        // layout that was grown and shrunk can be compared with a fresh one.
        std::set<std::string> rows;
        for (int i = 0; i < mb->getInputPortCount(); ++i) {
            const CAudioProcessBase::CInputPortData& record = mb->getInputPort(i);
            for (int r = 0; r < record.routeCount; ++r)
                rows.insert("in -> " + label(record.routes[r].target) + "/" +
                            std::to_string(record.routes[r].targetPort));
        }
        // Leaving the band processes out is why no expected set has a row starting with "mod".
        for (CAudioProcessBase* sub : mb->processSeq)
            if (nameOf(*sub).find(".mod") == std::string::npos) // band processes forward to their modules
                for (int t = 0; t < sub->getOutputTargetCount(); ++t)
                    rows.insert(label(sub) + " -> " + label(sub->getOutputTarget(t).process) + "/" +
                                std::to_string(sub->getOutputTarget(t).outPort));
        return rows;
    }

    // Declared first and so destroyed last: the consumer, the producer and the process all go
    // before the instance they were made from.
    CGraphInstance instance;
    CPtrKeeper<CAudioProcessBase*> process;
    // A typed view of the object held by process; it owns nothing.
    CAudioProcessMB* mb = nullptr;
    std::unique_ptr<CProducer> producer;
    std::unique_ptr<CConsumer> consumer;
};

// The expected number is the smaller of the count and the usable frequencies plus one, but at
// least 1. "2000,200" has one usable value, as 200 does not ascend, so a count of 3 gives 2 bands.
// 30000 lies above half of 44100, which leaves 1 band, and a count of 0 still gives 1.
TEST(CAudioProcessMB, TheBandCountFollowsTheCountAndTheFrequencies)
{
    struct CRow {
        const char* count;
        const char* freqs;
        const char* elementSize;
        int bands;
    };
    // Ascending frequencies below half the rate count.
    for (const CRow& row : {CRow{"3", "200,2000", "1", 3}, CRow{"3", "2000,200", "1", 2}, CRow{"3", "30000", "1", 1},
                            CRow{"2", "200,2000", "1", 2}, CRow{"1", "200,2000", "1", 1},
                            CRow{"0", "200", "1", 1}}) {
        SCOPED_TRACE(std::string(row.count) + " / " + row.freqs + " / " + row.elementSize);
        CMultiband m(row.count, row.freqs, false, false, row.elementSize);
        ASSERT_NE(m.mb, nullptr);
        m.step(4);
        EXPECT_EQ(m.mb->bands.getCount(), row.bands);
        // Parallel bands: a low-pass per band unless there is one band.
        EXPECT_EQ(m.mb->processSeq.getCount(), row.bands == 1 ? 1 : 2 * row.bands);
        // However many bands run, their outputs meet in the single channel the producer announced.
        EXPECT_EQ(m.consumer->channels.size(), 1u);
    }
}

// With a high-pass the bands form a chain: each high-pass hands the rest of the spectrum to the
// next band. The last band takes that rest as it is, so band 1 has no lp or hp.
TEST(CAudioProcessMB, RunsEachBandsSplittersBeforeItsBandProcess)
{
    CMultiband m("2", "200", true, true);
    m.step(4);
    // A sub-process reads what earlier ones queued in the same step, so pre0 must precede lp0 and
    // hp0, and hp0 must precede pre1.
    EXPECT_EQ(m.sequence(), (std::vector<std::string>{"pre0", "lp0", "hp0", "mod0", "pre1", "mod1"}));
    EXPECT_EQ(m.links(), (std::set<std::string>{"in -> pre0/0", "pre0 -> lp0/0", "pre0 -> hp0/0", "lp0 -> mod0/0",
                                                "hp0 -> pre1/0", "pre1 -> mod1/0"}));
}

// Both layouts are covered, the chain through the high-passes and the parallel low-passes. Two
// frequencies allow three bands, so the count alone decides here.
TEST(CAudioProcessMB, GrowingAndShrinkingTheBandsRestoresTheLinks)
{
    for (const bool withHighPass : {true, false}) {
        SCOPED_TRACE(withHighPass);
        CMultiband m("2", "200,2000", withHighPass, false);
        m.step(4);
        // Kept as the reference for the layout after shrinking.
        const std::set<std::string> two = m.links();
        m.queueCount(3);
        m.step(4);
        EXPECT_EQ(m.mb->bands.getCount(), 3);
        if (withHighPass) {
            // Band 1 became an inner band; band 2 takes its high-pass.
            EXPECT_EQ(m.links(), (std::set<std::string>{"in -> lp0/0", "in -> hp0/0", "lp0 -> mod0/0",
                                                        "hp0 -> lp1/0", "hp0 -> hp1/0", "lp1 -> mod1/0",
                                                        "hp1 -> mod2/0"}));
        } else {
            EXPECT_EQ(m.links(), (std::set<std::string>{"in -> lp0/0", "in -> lp1/0", "in -> lp2/0", "lp0 -> mod0/0",
                                                        "lp1 -> mod1/0", "lp2 -> mod2/0"}));
        }
        m.queueCount(2);
        m.step(4);
        EXPECT_EQ(m.mb->bands.getCount(), 2);
        // Equality with the first layout shows both that the links of band 2 are gone and that
        // band 1 is again linked as the last band.
        EXPECT_EQ(m.links(), two);
        // One child output per band: a leftover third would still feed the consumer.
        EXPECT_EQ(m.mb->getChildOutputCount(), 2);
    }
}

TEST(CAudioProcessMB, AProcessWhoseInitFailedStaysInert)
{
    CGraphInstance instance;
    // The low-pass named here is never defined, and the node has no rows for the two parameters it
    // names.
    const auto* def = instance.define({"audio:process-def",
                                       "bad",
                                       {{"is-multiband", "true"},
                                        {"multiband-freq-param", "freq"},
                                        {"multiband-count-param", "count"},
                                        {"multiband-lp", "^missing"}},
                                       {{ModuleTestTag, "m", {}}}});
    const CString name("plugin.bad");
    CPtrKeeper<CAudioProcessBase*> process;
    // createProcess is called directly because the error is the expected result. The process is
    // still handed over through the keeper, and that half-built object is what the rest of the
    // test uses.
    EXPECT_NE(errorMessage(def->createProcess(process, &name, &instance.processEnv, 0.0, 0, 0, false, false, false)),
              "");
    auto* mb = dynamic_cast<CAudioProcessMB*>(process.get());
    ASSERT_NE(mb, nullptr);
    auto producer = instance.make<CProducer>();
    producer->announce(1, 0);
    producer->attachProcessToOutput(mb, 0, 0);
    // Input is queued so that process() below has something it could act on.
    producer->produce({std::vector<double>(8, 0.5)}, 0, 8);
    mb->process();
    mb->clear();
    EXPECT_TRUE(mb->bands.isEmpty());
    EXPECT_TRUE(mb->processSeq.isEmpty());
    mb->disconnect();
}

} // namespace
} // namespace tul::test
