// Editors on the main thread while a render thread renders and a host
// thread sets parameters of the same instance (run under ThreadSanitizer by
// scripts/test-threads.sh).

#include "ViewHostSupport.h"

#include <stop_token>
#include <thread>

namespace tul::test {
namespace {

TEST_F(CAudioWrapperAUViewTest, TwoEditorsOpenDragAndCloseWhileOtherThreadsRenderAndSetParameters)
{
    CEffectHost effect(recordingEffect());
    effect.setFormats(2, 2);
    ASSERT_EQ(effect.initialize(), noErr);

    // Both threads end (and are joined) when they go out of scope, the
    // render thread when asked to stop.
    std::jthread render([&](std::stop_token stop) {
        std::vector<std::vector<float>> output(2, std::vector<float>(512));
        while (!stop.stop_requested())
            EXPECT_EQ(effect.renderPlanar(output, 0, 512), noErr);
    });
    // SDelay0 (host parameter 5) walks its digits; the last one set is 9.
    constexpr int Sets = 200;
    constexpr int FinalDigit = (Sets - 1) % 10;
    std::jthread setter([&] {
        for (int i = 0; i < Sets; ++i)
            EXPECT_EQ(AudioUnitSetParameter(effect.unit, 5, kAudioUnitScope_Global, 0, float(i % 10) / 9.0f, 0),
                      noErr);
    });

    host::EditorHost first, second;
    ASSERT_EQ(first.open(effect.unit, true), noErr);
    ASSERT_EQ(second.open(effect.unit, false, {950, 100, 1750, 700}), noErr);
    clock.run(Settling);
    dragDigit(first, 3);
    setter.join();
    clock.run(Settling);
    for (const host::EditorHost* editor : {&first, &second}) {
        EXPECT_EQ(digitOf(*editor)->getDigit(), 3);
        EXPECT_EQ(find<CDigitView>(*editor, "ui.main.digit0")->getDigit(), FinalDigit);
    }
    EXPECT_EQ(first.closeView(), noErr);
    EXPECT_EQ(second.closeView(), noErr);
}

} // namespace
} // namespace tul::test
