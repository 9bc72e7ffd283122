// The stacked process: levels from the stack-size parameter, the product's
// delay chain, growing and shrinking a stack while a signal runs through
// it, and channels outside the tables.

#include "GraphTestSupport.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"

#include <algorithm>

namespace tul::test {
namespace {

using CGroupStack = CAudioProcessStack::CGroupStack;

int logged(const std::string& text) { return int(startupLog().linesContaining(text).size()); }

// A global float parameter with a wide range.
CDefNode sizeRow(const char* defaults)
{
    CDefNode row = paramRow("size", true, defaults);
    for (auto& [attribute, value] : row.attributes) {
        if (std::string(attribute) == "min-values")
            value = "-100";
        if (std::string(attribute) == "max-values")
            value = "100000";
    }
    return row;
}

// A stacked process "plugin.st" of a composite holding one test module,
// fed by a producer and read by a consumer.
struct CStacked {
    CStacked(const char* stackParam, const char* defaults, bool grouped, int channels)
    {
        std::vector<CDefNode> children = {{ModuleTestTag, "m", {}}};
        if (defaults)
            children.push_back(sizeRow(defaults));
        const CDefNode node{"audio:process-def",
                            "st",
                            {{"is-stacked", "true"},
                             {"is-grouped", grouped ? "true" : "false"},
                             {"stack-param", stackParam},
                             {"is-auto-links", "true"}},
                            children};
        setUp(instance.define(node), "plugin.st", channels);
    }
    CStacked(const CAudioProcessDefBase* def, const char* name, int channels) { setUp(def, name, channels); }

    void setUp(const CAudioProcessDefBase* def, const char* name, int channels)
    {
        process = instance.create(def, name);
        stack = dynamic_cast<CAudioProcessStack*>(process.get());
        producer = instance.make<CProducer>();
        producer->announce(channels, 0);
        producer->attachProcessToOutput(stack, 0, 0);
        consumer = instance.make<CConsumer>();
        stack->attachProcessToOutput(consumer.get(), 0, 0);
        for (int c = 0; c < channels; ++c)
            signals.emplace_back();
    }

    // samples more of every channel's ramp through the stack.
    void step(int samples)
    {
        const size_t from = signals.empty() ? 0 : signals[0].size();
        for (size_t c = 0; c < signals.size(); ++c)
            for (int k = 0; k < samples; ++k)
                signals[c].push_back(double(c) * 1000.0 + double(from) + k);
        producer->produce(signals, from, samples);
        stack->process();
        consumer->process();
    }

    void queueSize(double value)
    {
        CAudioParam* live = instance.collector->getParam(CString("plugin.st.size"));
        CChange change(live, 0, 0, {value}, true);
        stack->queueParamEvent(live, change.record, stack->getProcessTime());
    }

    CGroupStack& only() const { return *stack->groupStacks[0]; }
    int levels() const { return stack->groupStacks.isEmpty() ? -1 : only().levels.getCount(); }
    CAudioProcessBase* sub(int level, int column) const
    {
        return only().levels[level]->items[column]->subProcess.get();
    }
    std::vector<CAudioProcessBase*> childOutputs() const
    {
        std::vector<CAudioProcessBase*> outputs;
        for (int i = 0; i < stack->getChildOutputCount(); ++i)
            outputs.push_back(stack->getChildOutput(i));
        return outputs;
    }

    CGraphInstance instance;
    CPtrKeeper<CAudioProcessBase*> process;
    CAudioProcessStack* stack = nullptr;
    std::unique_ptr<CProducer> producer;
    std::unique_ptr<CConsumer> consumer;
    std::vector<std::vector<double>> signals;
};

TEST(CAudioProcessStack, TheStackSizeParameterGivesTheLevels)
{
    struct CRow {
        const char* stackParam;
        const char* defaults;
        int levels;
    };
    // A value below 0 gives no levels; one beyond the limit the limit.
    for (const CRow& row : {CRow{"", nullptr, 1}, CRow{"size", "2.5", 3}, CRow{"size", "2.4", 2},
                            CRow{"size", "-3", 0}, CRow{"size", "5000", CAudioProcessStack::MaxLevels}}) {
        SCOPED_TRACE(std::string(row.stackParam) + " " + (row.defaults ? row.defaults : ""));
        CStacked s(row.stackParam, row.defaults, true, 2);
        ASSERT_NE(s.stack, nullptr);
        EXPECT_TRUE(s.stack->groupStacks.isEmpty()); // nothing before the first step
        s.step(8);
        ASSERT_EQ(s.stack->groupStacks.getCount(), 1);
        EXPECT_EQ(s.levels(), row.levels);
        EXPECT_EQ(s.only().columnCount, 1);
        EXPECT_EQ(s.stack->processSeq.getCount(), row.levels);
        // Through any number of levels (none: the input passes) the
        // signal arrives whole.
        EXPECT_EQ(s.consumer->channels, s.signals);
    }
}

TEST(CAudioProcessStack, TheProductsChainIsOneLevelWhoseCompositeTakesEveryChannel)
{
    const auto* shared = dynamic_cast<const CAudioProcessDefBase*>(
        CObject::SharedObject->findObjectInternal(CString("audio.modMain.modQuellan")));
    ASSERT_NE(shared, nullptr);
    CStacked s(shared, "plugin.modMain.modQuellan", 3);
    ASSERT_NE(s.stack, nullptr);
    s.step(1);
    ASSERT_EQ(s.stack->groupStacks.getCount(), 1);
    EXPECT_EQ(s.only().group, 0);
    EXPECT_EQ(s.only().columnCount, 1);
    ASSERT_EQ(s.levels(), 1);
    auto* level = dynamic_cast<CAudioProcess*>(s.sub(0, 0));
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->getMainInputPort(), nullptr);
    EXPECT_EQ(level->getMainInputPort()->channelCount, 3);
    EXPECT_EQ(s.childOutputs(), std::vector<CAudioProcessBase*>{level});
    EXPECT_EQ(s.stack->portSeq.getCount(), 3);
}

TEST(CAudioProcessStack, GrowingAndShrinkingRelinksEveryColumnWhileTheSignalRuns)
{
    CStacked s("size", "1", false, 2);
    s.step(4);
    ASSERT_EQ(s.levels(), 1);
    ASSERT_EQ(s.only().columnCount, 2); // not grouped: a column per channel
    CAudioProcessBase* base0 = s.sub(0, 0);
    CAudioProcessBase* base1 = s.sub(0, 1);

    const auto processedPerStep = [&](int samples) {
        const size_t before = moduleJournal().size();
        s.step(samples);
        return std::count(moduleJournal().begin() + long(before), moduleJournal().end(), "process plugin.st.m");
    };
    EXPECT_EQ(processedPerStep(4), 2);

    for (int size : {3, 1}) {
        SCOPED_TRACE(size);
        s.queueSize(size);
        s.step(4);
        ASSERT_EQ(s.levels(), size);
        // Level 0 stays with its state; every column is a chain; the top
        // level's sub-processes are the outputs.
        EXPECT_EQ(s.sub(0, 0), base0);
        EXPECT_EQ(s.sub(0, 1), base1);
        std::vector<CAudioProcessBase*> top;
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k + 1 < size; ++k) {
                ASSERT_EQ(s.sub(k, c)->getOutputTargetCount(), 1);
                EXPECT_EQ(s.sub(k, c)->getOutputTarget(0).process, s.sub(k + 1, c));
            }
            top.push_back(s.sub(size - 1, c));
            ASSERT_EQ(s.sub(size - 1, c)->getOutputTargetCount(), 1);
            EXPECT_EQ(s.sub(size - 1, c)->getOutputTarget(0).process, s.consumer.get());
        }
        EXPECT_EQ(s.childOutputs(), top);
        EXPECT_EQ(processedPerStep(4), 2 * size);
        EXPECT_EQ(s.consumer->channels, s.signals);
    }
}

TEST(CAudioProcessStack, ChannelsOutsideTheTablesAreSkippedWithALogLine)
{
    CStacked s("", nullptr, false, 1);
    CAudioChannelDesc channels[2];
    channels[0].channel = 0;
    channels[1].channel = 1;
    channels[1].group = 9;
    s.producer->setOutputChannels(channels, 2, 44100.0);
    const int before = logged("outside the tables");
    s.signals.emplace_back();
    s.step(4);
    EXPECT_GT(logged("outside the tables"), before);
    ASSERT_EQ(s.stack->groupStacks.getCount(), 1);
    EXPECT_EQ(s.only().group, 0);
    EXPECT_EQ(s.only().columnCount, 1);
    EXPECT_EQ(s.stack->portSeq.getCount(), 1);
}

} // namespace
} // namespace tul::test
