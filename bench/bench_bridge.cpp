// Bridged object events: one thread hands events to the main thread, which
// pumps its event loop until all of them have been delivered. The subject is
// the editor's event bridge (a copy of the parameter map stored under a
// number, a platform event carrying the number, the copy taken out and
// handed to the holder at the pump); the reference is what one would write
// by hand: a std::mutex around a std::deque of std::function, each carrying
// an equal copy of the map, drained by the main thread.

#include "RatioReporter.h"

#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CStaticInitialiser.h"
#include "Platform/Events/CEventQueue.h"
#include "UI/Windows/CUIEventBridge.h"
#include "UI/UIStatics.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace tul;

constexpr int EventsPerBatch = 1000;

// The parameters of a bridged delivery as the dispatcher makes them.
CObject::CAttributeMap eventParams()
{
    CObject::CAttributeMap params;
    params.insertNode(CString("sender"))->value.setString(CString("ui.param-bridge-delay"));
    params.insertNode(CString("event-name"))->value.setString(CString("param-change"));
    params.insertNode(CString("listener"))->value.setString(CString("ui.main.knob-3"));
    params.insertNode(CString("listener-proc"))->value.setString(CString("on-param-change"));
    params.insertNode(CString("listener-id"))->value.setInt(42);
    params.insertNode(CString("value"))->value.setDouble(0.25);
    return params;
}

// Counts the deliveries that reach it.
class CCountingHolder : public CObjectEventBridgeHandler {
public:
    [[nodiscard]] unsigned long processBridgeEvent(CAttributeMap& params) override
    {
        benchmark::DoNotOptimize(params.getCount());
        ++delivered;
        return 0;
    }
    int delivered = 0;
};

void bridged(benchmark::State& state)
{
    CCountingHolder holder;
    CUIEventBridge bridge(&holder);
    const CObject::CAttributeMap params = eventParams();
    for (auto _ : state) {
        holder.delivered = 0;
        std::thread sender([&] {
            for (int i = 0; i < EventsPerBatch; ++i)
                if (bridge.bridgeEvent(params))
                    std::abort();
        });
        while (holder.delivered < EventsPerBatch)
            CEventQueue::getMainQueue().pump();
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * EventsPerBatch);
}

void reference(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    int delivered = 0;
    const CObject::CAttributeMap params = eventParams();
    for (auto _ : state) {
        delivered = 0;
        std::thread sender([&] {
            for (int i = 0; i < EventsPerBatch; ++i) {
                std::function<void()> call = [copy = params, &delivered] {
                    benchmark::DoNotOptimize(copy.getCount());
                    ++delivered;
                };
                std::lock_guard hold(mutex);
                queue.push_back(std::move(call));
            }
        });
        while (delivered < EventsPerBatch) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard hold(mutex);
                batch.swap(queue);
            }
            for (const std::function<void()>& call : batch)
                call();
        }
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * EventsPerBatch);
}

} // namespace

int main(int argc, char** argv)
{
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    benchmark::RegisterBenchmark("Bridge/Bridged", bridged)->UseRealTime();
    benchmark::RegisterBenchmark("Bridge/Reference", reference)->UseRealTime();
    const int result = runWithRatios(argc, argv, "Bridged", "Reference");
    CStaticInitialiser::releaseAll();
    return result;
}
