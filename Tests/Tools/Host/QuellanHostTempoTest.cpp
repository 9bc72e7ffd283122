// The host's tempo, given to the plug-in through the host callbacks during
// `render`: the tempo test effect (fixtures/TestEffect.cpp) writes the tempo
// / 1000 into channel 0 and the beat at each call's start / 1000 into
// channel 1.

#include "HostTestSupport.h"

using namespace hosttest;

namespace {

// Renders 0.05 s of a stereo test signal at 48 kHz in calls of 480 frames,
// with the extra arguments; the output, or nothing when the host failed.
AudioData renderTempo(const TemporaryFolder& folder, const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = {"render", "--plugin", fixture("tempo"), "--signal", "impulse", "--seconds",
                                          "0.05", "--rate", "48000", "--block", "480", "--no-compensate", "--quiet"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back((folder / "tempo.wav").string());
    const HostRun run = runHost(arguments, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? readAudio(folder / "tempo.wav") : AudioData {};
}

} // namespace

TEST(QuellanHostTempo, TheRenderGivesItsTempoAndTheBeatOfEachCall)
{
    TemporaryFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        double tempo;
    };
    for (const Case& c : {Case {{"--tempo", "90"}, 90}, Case {{}, 120}}) {
        const AudioData output = renderTempo(folder, c.arguments);
        // 0.05 s at 48 kHz and, uncompensated, the effect's 300 frames of
        // latency after it.
        ASSERT_EQ(output.frames(), 2400 + 300) << c.tempo;
        for (long long frame = 0; frame < output.frames(); frame += 479) {
            // Call k starts at frame 480 k: beat 480 k / 48000 s * tempo / 60 s.
            const double beat = double(frame / 480 * 480) / 48000 * c.tempo / 60;
            EXPECT_FLOAT_EQ(float(output.samples[size_t(frame) * 2]), float(c.tempo / 1000)) << frame;
            EXPECT_FLOAT_EQ(float(output.samples[size_t(frame) * 2 + 1]), float(beat / 1000)) << frame;
        }
    }
    const HostRun refused = runHost({"render", "--plugin", fixture("tempo"), "--signal", "impulse", "--tempo", "0",
                                     (folder / "none.wav").string()},
                                    folder);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--tempo must be from 1 to 999, not 0"), std::string::npos) << refused.err;
}
