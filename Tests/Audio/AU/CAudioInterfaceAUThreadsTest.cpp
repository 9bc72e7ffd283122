// Broadcasts from parameter threads while the editors' main thread polls
// over the custom properties: every message arrives once, each thread's in
// the order it sent them.

#include "LinkComponentSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tul::test {
namespace {

TEST(CAudioInterfaceAUThreads, BroadcastsFromTwoThreadsArriveOnceEachInOrderWhileTheMainThreadPolls)
{
    CVirtualTicks ticks;
    CLinkBase base;
    AudioUnit unit = base.open();
    CLinkEditor first(unit);
    CLinkEditor second(unit);
    ASSERT_EQ(errorMessage(first.init()), "");
    ASSERT_EQ(errorMessage(second.init()), "");

    constexpr int MessageCount = 200;
    std::atomic<int> running{2};
    const auto broadcast = [&](int thread) {
        for (int i = 0; i < MessageCount; ++i) {
            CBuffer<unsigned char> message = vizMessage(thread, i);
            base.connector->sendDataToClient(-1, message);
        }
        --running;
    };
    std::thread a(broadcast, 0);
    std::thread b(broadcast, 1);
    while (running > 0)
        ticks.tick();
    a.join();
    b.join();
    ticks.tick();

    for (const CLinkEditor* editor : {&first, &second}) {
        ASSERT_EQ(editor->recorder.received.size(), size_t(2 * MessageCount));
        int next[2] = {0, 0};
        for (const std::string& message : editor->recorder.received) {
            const int thread = message[0] - '0';
            EXPECT_EQ(message, std::to_string(thread) + "." + std::to_string(next[thread])) << "out of order";
            ++next[thread];
        }
    }
}

} // namespace
} // namespace tul::test
