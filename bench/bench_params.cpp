// Hand-over of parameter changes to the render side: 64 changes of 8
// parameters queued, then one render call that distributes them to 8
// subscribing processes and lets each apply its queue to its own storages.
// Reference: a mutex-guarded std::vector of changes that the render side
// swaps out, copies to each subscriber's vector and applies. The collector
// does more per call than that: it also applies the previous call's changes
// to its render storages (what a late subscriber is given), and every
// change is an event of its own that each subscriber's list references.
//
// Both variants run producer and render side on one thread, so the figures
// are the work per render call, not contention. The figures that count are
// absolute, not a ratio: the collector's steps are the ones the design asks
// for, and cost a few nanoseconds per change delivered, far below a render
// call's length. A delivery is one change reaching one subscriber's storage
// (64 changes x 8 subscribers per call); per_delivery is a call's CPU time
// over its deliveries, and allocations the global operator new calls
// per call once warmed up (block-pool blocks do not go through it). Goals
// for the collector: at most 20 ns per delivery, and no allocation. The
// reference's figures are there for scale.

#include "CountingNew.h"

#include "Audio/AudioStatics.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/CStaticInitialiser.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

using namespace tul;

// operator new calls per iteration after a warm-up of 16 iterations, up to
// the start of the last one: what the benchmark's loop does once it ends is
// not the render side's.
struct CAllocationCounter {
    static constexpr long WarmUp = 16;
    void tick()
    {
        if (iterations++ == WarmUp)
            before = NewCalls.load();
        latest = NewCalls.load();
    }
    double perIteration() const
    {
        return iterations > WarmUp + 1 ? double(latest - before) / double(iterations - 1 - WarmUp) : 0;
    }
    long before = 0;
    long latest = 0;
    long iterations = 0;
};

constexpr int ParamCount = 8;
constexpr int SubscriberCount = 8;
constexpr int ChangesPerCall = 64;
constexpr int Elements = 8;
constexpr int DeliveriesPerCall = ChangesPerCall * SubscriberCount;
// The collector's budgets.
constexpr double MaxNanosecondsPerDelivery = 20;
constexpr double MaxAllocationsPerCall = 0;

// The figures every variant reports, per render call.
void reportPerCall(benchmark::State& state, const CAllocationCounter& allocations)
{
    // A rate of deliveries over the CPU time, inverted: seconds per delivery.
    state.counters["per_delivery"] = benchmark::Counter(double(state.iterations()) * DeliveriesPerCall,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = allocations.perIteration();
}

// One instance's environment and collector with ParamCount float
// parameters of Elements elements each.
struct CCollectorFixture {
    CCollectorFixture()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(nullptr);
        CAudioEnv* envObject = nullptr;
        if (root->createChild(envObject, CString("audio:audio-env"), CString("audio-env"), false, nullptr, nullptr))
            std::abort(); // the audio classes are registered: cannot fail
        env = envObject;
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("env"))->value.setString(CString("^audio-env"));
        CAudioParamCollector* made = nullptr;
        if (root->createChild(made, CString("audio:param-collector"), CString("param-collector"), false, nullptr,
                              &attrs))
            std::abort(); // its environment was made just before
        collector = made;

        CAudioParamInfo info;
        info.elementSize = 1;
        info.dataType = AudioParamDataType::Float;
        info.name = CString("bench");
        auto& defaults = info.defGroups.add();
        defaults.realloc(Elements);
        for (double& value : defaults)
            value = 0;
        for (int p = 0; p < ParamCount; ++p) {
            params[p] = collector->getParam(CString("p") + CString(std::to_string(p).c_str()));
            params[p]->assignParamInfo(info, nullptr, {});
        }
        for (auto& subscriber : subscribers)
            for (int p = 0; p < ParamCount; ++p)
                collector->registerSubscriber(params[p], &subscriber.events, &subscriber.storages[p],
                                              &subscriber.pending, -1, -1, 0);
        {
            CSpinLockKeeper keeper(env->spinLock);
            env->isProcessing = true;
        }
        collector->distributeEvents(0);
        applyAll(1);
    }
    ~CCollectorFixture() { root->release(); }

    // Each subscriber applies what is due as a process does at its step
    // start: every event came through a subscription, with the
    // subscriber's storage of its parameter.
    [[gnu::noinline]] void applyAll(double dueTime)
    {
        for (auto& subscriber : subscribers) {
            subscriber.events.consumeDue(dueTime, [](const CAudioEvent& event, CAudioParamStorage* storage) {
                storage->setElements(event.getChange());
            });
            subscriber.pending = false;
        }
    }

    struct CSubscriber {
        CAudioEventList events;
        CAudioParamStorage storages[ParamCount];
        bool pending = false;
    };

    CObject* root;
    CAudioEnv* env;
    CAudioParamCollector* collector;
    CAudioParam* params[ParamCount];
    CSubscriber subscribers[SubscriberCount];
};

void handoverCollector(benchmark::State& state)
{
    CCollectorFixture fixture;
    CAudioParamChangeData change;
    change.count = 1;
    change.elementSize = 1;
    change.revision = fixture.params[0]->getInfo().revision;
    double value = 0;
    change.values = &value;
    double now = 0;
    CAllocationCounter allocations;
    for (auto _ : state) {
        allocations.tick();
        for (int i = 0; i < ChangesPerCall; ++i) {
            change.element = i % Elements;
            value = now + i;
            fixture.collector->addEvent(fixture.params[i % ParamCount], change, false, 0);
        }
        fixture.collector->distributeEvents(now);
        fixture.applyAll(now + 1); // the events are at `now`
        now += 1;
    }
    benchmark::DoNotOptimize(fixture.subscribers[0].storages[0].getElement(0, 0));
    reportPerCall(state, allocations);
}

struct CPlainChange {
    int param;
    int element;
    double value;
};

void handoverReference(benchmark::State& state)
{
    std::mutex lock;
    std::vector<CPlainChange> pending, taken;
    pending.reserve(ChangesPerCall);
    taken.reserve(ChangesPerCall);
    struct CSubscriber {
        std::vector<CPlainChange> queue;
        std::vector<double> storages[ParamCount];
    };
    std::vector<CSubscriber> subscribers(SubscriberCount);
    for (auto& subscriber : subscribers) {
        subscriber.queue.reserve(ChangesPerCall);
        for (auto& storage : subscriber.storages)
            storage.assign(Elements, 0);
    }
    double now = 0;
    CAllocationCounter allocations;
    for (auto _ : state) {
        allocations.tick();
        for (int i = 0; i < ChangesPerCall; ++i) {
            std::lock_guard<std::mutex> guard(lock);
            pending.push_back({i % ParamCount, i % Elements, now + i});
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            pending.swap(taken);
        }
        for (auto& subscriber : subscribers)
            subscriber.queue.insert(subscriber.queue.end(), taken.begin(), taken.end());
        taken.clear();
        for (auto& subscriber : subscribers) {
            for (const auto& change : subscriber.queue)
                subscriber.storages[change.param][size_t(change.element)] = change.value;
            subscriber.queue.clear();
        }
        now += 1;
    }
    benchmark::DoNotOptimize(subscribers[0].storages[0].data());
    reportPerCall(state, allocations);
}

// The console's rows, then the collector's median figures against its
// budgets.
class CBudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_name.function_name == "Handover/Collector" &&
                (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1)) {
                nanosecondsPerDelivery = run.counters.at("per_delivery") * 1e9;
                allocationsPerCall = run.counters.at("allocations");
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (nanosecondsPerDelivery < 0)
            return;
        std::printf("\nthe collector, median: %.1f ns per delivery (budget %.0f): %s; %.2f allocations per call "
                    "(budget %.0f): %s\n",
                    nanosecondsPerDelivery, MaxNanosecondsPerDelivery,
                    nanosecondsPerDelivery <= MaxNanosecondsPerDelivery ? "within" : "OVER", allocationsPerCall,
                    MaxAllocationsPerCall, allocationsPerCall <= MaxAllocationsPerCall ? "within" : "OVER");
    }

private:
    double nanosecondsPerDelivery = -1;
    double allocationsPerCall = 0;
};

} // namespace

int main(int argc, char** argv)
{
    registerAudioStatics();
    CStaticInitialiser::prepareAll();
    // Five runs each; the medians count, so that a burst of load from
    // elsewhere on the machine moves no figure.
    benchmark::RegisterBenchmark("Handover/Collector", handoverCollector)->Repetitions(5)->DisplayAggregatesOnly();
    benchmark::RegisterBenchmark("Handover/Reference", handoverReference)->Repetitions(5)->DisplayAggregatesOnly();
    benchmark::Initialize(&argc, argv);
    CBudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    CStaticInitialiser::releaseAll();
    return 0;
}
