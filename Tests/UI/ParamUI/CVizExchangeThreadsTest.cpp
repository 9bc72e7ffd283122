// The product's visualization exchange while a render thread submits
// records and the main thread ticks: the exchange's requests, the editor
// link's replies and the deliveries run on the main thread, the collector's
// pending records are shared with the render thread (run under
// ThreadSanitizer by scripts/test-threads.sh).

#include "ProductEditorTestSupport.h"

#include <atomic>
#include <thread>

namespace tul::test {
namespace {

TEST(CVizExchangeThreads, ARenderThreadSubmitsWhileTheMainThreadTicksAndDrains)
{
    CVizProductEditor product;
    ASSERT_NE(product.viz, nullptr);
    CTestVizListener listener;
    product.viz->registerVizListener(&listener, CString("meter"), -1, -1, -1);
    product.ticks.tick();

    constexpr int RecordCount = 400;
    std::atomic<bool> done = false;
    std::thread renderThread([&] {
        for (int i = 0; i < RecordCount; ++i)
            product.submitMeters({i}, 0.0);
        done = true;
    });
    while (!done)
        product.ticks.tick();
    renderThread.join();
    product.ticks.tick();
    product.ticks.tick();

    // The collector keeps the latest 64 records of a visualization between
    // two requests: records may be dropped, never reordered, and the last
    // one always arrives. A render thread slower than nine ticks between two
    // records gives the idle notice in between.
    const Lines heard = listener.take();
    ASSERT_FALSE(heard.empty());
    int previous = -1;
    for (const std::string& line : heard) {
        if (line == "clear")
            continue;
        ASSERT_EQ(line.rfind("meter i", 0), 0u) << line;
        const int index = std::stoi(line.substr(7));
        EXPECT_GT(index, previous);
        previous = index;
    }
    EXPECT_EQ(previous, RecordCount - 1);
}

} // namespace
} // namespace tul::test
