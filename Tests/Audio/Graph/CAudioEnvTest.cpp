// The audio environment: its initial state, "viz-fps", and the random seed
// that the start-up takes from the clock.

#include "../ParamTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"

#include <chrono>

namespace tul::test {
namespace {

TEST(CAudioEnv, FreshEnvironmentReportsTheHostDefaults)
{
    CTestTree tree;
    auto* env = dynamic_cast<CAudioEnv*>(tree.add("audio:audio-env", {{"viz-fps", "30"}}));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(errorMessage(env->init()), "");
    EXPECT_EQ(env->sampleRate, 44100.0);
    EXPECT_EQ(env->maxFramesPerSlice, 512);
    EXPECT_EQ(env->latencySamples.load(), 0);
    EXPECT_EQ(env->runningTime, 0.0);
    EXPECT_FALSE(env->isProcessing);
    EXPECT_EQ(env->vizFps, 30.0);
}

TEST(CAudioEnv, MissingVizFpsReadsZeroAndLogsOneLine)
{
    CTestTree tree;
    auto* env = dynamic_cast<CAudioEnv*>(tree.add("audio:audio-env", {}, "env"));
    ASSERT_NE(env, nullptr);
    CLogCapture log;
    EXPECT_EQ(errorMessage(env->init()), "");
    EXPECT_EQ(env->vizFps, 0.0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("attr not found: viz-fps (double)", 0), 0u) << log.lines[0];
}

// Whole seconds since 1 January 2001 (978307200 s after the system clock's
// epoch), taken when the test binary started.
TEST(CAudioEnv, RandomSeedIsTheClockInWholeSecondsAfterTheStartup)
{
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() -
                          978307200;
    const int seed = CStartupEnvironment::seedAfterStartUp();
    EXPECT_LE(seed, now);
    EXPECT_GT(seed, now - 600);
}

} // namespace
} // namespace tul::test
