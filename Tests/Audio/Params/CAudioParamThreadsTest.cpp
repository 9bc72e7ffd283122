// Changes from a host thread reaching a render thread that distributes and
// applies them at the same time.

#include "../ParamInstanceSupport.h"

#include <atomic>
#include <thread>

namespace tul::test {
namespace {

// The main thread wires up the instance, then one thread writes digits through the host's
// parameters while the other keeps calling distributeEvents and processEvents. Values in between
// depend on timing and go unchecked; only the state after both threads have ended is compared.
TEST(CAudioParamThreads, HostDigitsReachTheRenderSideWhileItDistributes)
{
    CInstance instance;
    CQuellanProcessDouble definitions(instance.collector);
    CWrapperDouble host;
    CAudioExtParamList* list = connectHost(instance, host);
    CAudioParam* sampleDelay = instance.collector->getParam(CString(QuellanPrefix) + CString("sample-delay"));
    CAudioParam* adelay = instance.collector->getParam(CString(QuellanPrefix) + CString("adelay"));
    CProcessDouble process(instance.collector);
    CAudioParamStorage& rendered = process.subscribe(sampleDelay, 0, 0);
    instance.setProcessing(true);

    std::atomic<bool> hostDone{false};
    std::thread render([&] {
        double now = 0;
        while (!hostDone.load()) {
            instance.collector->distributeEvents(now);
            process.processEvents(now);
            now += 1;
        }
        // A change can arrive after the loop's last distribution but before the flag reads true,
        // so one more pass is needed to pick it up.
        instance.collector->distributeEvents(now);
        process.processEvents(now);
    });
    std::thread hostThread([&] {
        constexpr int Rounds = 200;
        const double last[] = {2, 9, 1, 8};
        for (int round = 0; round < Rounds; ++round) {
            for (int digit = 0; digit < 4; ++digit) {
                // Rounds before the last cycle through 0 to 9. The last one writes 2, 9, 1, 8,
                // least significant first: 2 + 90 + 100 + 8000 = 8192.
                const double value = round + 1 == Rounds ? last[digit] : (round + digit) % 10;
                list->getParam(5 + digit)->setAutomationValueFromHost(value / 9);
            }
            // A batch attached while the render thread may be distributing:
            // its events are shared until both sides released them.
            CPtrKeeper<CAudioEventList*> batch(new CAudioEventList);
            for (int element = 0; element < 2; ++element)
                adelay->setElements(CChange(adelay, 0, element, {double(round % 10)}).record, nullptr,
                                    {nullptr, batch.get(), false, 0});
            instance.collector->attachEventList(batch);
        }
        // Set after the final change, so a render thread that reads true still has its closing
        // pass ahead of it.
        hostDone = true;
    });
    hostThread.join();
    render.join();
    EXPECT_EQ(rendered.getElement(0, 0)[0], 8192);
    EXPECT_EQ(sampleDelay->getStorage().getElement(0, 0)[0], 8192);
}

} // namespace
} // namespace tul::test
