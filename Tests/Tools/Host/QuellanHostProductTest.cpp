// The command-line host on the product, the component Quellan.so beside it:
// what a host sees of it, its renders with factory presets and latency
// compensation, and its validation. The product reports 10000 frames of
// latency; a preset that compensates N frames delays the audio by
// 10000 - N, so a host that trims 10000 frames sees the input N earlier.

#include "HostTestSupport.h"

#include <nlohmann/json.hpp>

#include <regex>

using namespace hosttest;

namespace {

constexpr long long ProductLatency = 10000;

} // namespace

TEST(QuellanHostProduct, Preset8192DelaysByTheRestOfTheLatencyAndCompensationMovesItEarlier)
{
    TemporaryFolder folder;
    // 24-bit, 5 channels, 48 kHz, longer than the preset's 8192 frames.
    constexpr long long Frames = 12000;
    constexpr long long Compensated = 8192;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 5, Frames));
    const AudioData input = readAudio(folder / "in.wav");

    HostRun raw = runHost({"render", "--preset", "8192", "--no-compensate", (folder / "in.wav").string(),
                           (folder / "raw.wav").string()},
                          folder);
    ASSERT_EQ(raw.status, 0) << raw.err;
    const AudioData rawOutput = readAudio(folder / "raw.wav");
    EXPECT_EQ(rawOutput.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_EQ(rawOutput.frames(), Frames);
    const long long delay = (ProductLatency - Compensated) * 5;
    for (long long i = 0; i < delay; ++i)
        ASSERT_EQ(rawOutput.samples[i], 0.0) << i;
    for (long long i = delay; i < Frames * 5; ++i)
        ASSERT_EQ(rawOutput.samples[i], input.samples[i - delay]) << i;

    HostRun compensated = runHost(
        {"render", "--preset", "8192", (folder / "in.wav").string(), (folder / "out.wav").string()}, folder);
    ASSERT_EQ(compensated.status, 0) << compensated.err;
    const AudioData output = readAudio(folder / "out.wav");
    ASSERT_EQ(output.frames(), Frames);
    const long long earlier = Compensated * 5;
    for (long long i = 0; i < Frames * 5 - earlier; ++i)
        ASSERT_EQ(output.samples[i], input.samples[i + earlier]) << i;
    for (long long i = Frames * 5 - earlier; i < Frames * 5; ++i)
        ASSERT_EQ(output.samples[i], 0.0) << i;
}

TEST(QuellanHostProduct, SixteenBitMonoAndFloatStereoComeBackInTheirFormat)
{
    // The default preset compensates nothing: with the latency trimmed the
    // output is the input.
    for (const auto& [format, channels] : {std::pair {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
                                           std::pair {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2}}) {
        TemporaryFolder folder;
        writeAudio(folder / "in.wav", rampAudio(format, 44100, channels, 4410));
        HostRun run = runHost({"render", (folder / "in.wav").string(), (folder / "out.wav").string()}, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const AudioData output = readAudio(folder / "out.wav");
        EXPECT_EQ(output.format, format);
        EXPECT_EQ(output.channels, channels);
        EXPECT_EQ(output.samples, readAudio(folder / "in.wav").samples);
    }
}

TEST(QuellanHostProduct, InfoListsNineParametersAndThirteenPresetsTheSameAsJson)
{
    TemporaryFolder folder;
    HostRun text = runHost({"info"}, folder);
    HostRun json = runHost({"info", "--json"}, folder);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info["version"], "2.1.0");
    EXPECT_EQ(info["latency"]["samples"], ProductLatency);
    EXPECT_DOUBLE_EQ(info["tailSeconds"].get<double>(), 0.5);
    // Every pair of 1 to 8 channels.
    EXPECT_EQ(info["channelPairs"].size(), 64u);
    ASSERT_EQ(info["parameters"].size(), 9u);
    EXPECT_EQ(info["parameters"][0]["name"], "Bypass");
    ASSERT_EQ(info["presets"].size(), 13u);
    EXPECT_EQ(info["presets"][10]["name"], "8192");
    EXPECT_EQ(info["presets"][11]["name"], "10 ms");

    // The text shows each value of the JSON.
    EXPECT_NE(text.out.find("Latency: 10000 samples"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Parameters (9):"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Factory presets (13):"), std::string::npos) << text.out;
    for (const nlohmann::json& parameter : info["parameters"]) {
        const std::string line = "  " + std::to_string(parameter["id"].get<int>()) + "  " +
                                 parameter["name"].get<std::string>();
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
        const std::string texts = "\"" + parameter["texts"]["minimum"].get<std::string>() + "\" / \"" +
                                  parameter["texts"]["maximum"].get<std::string>() + "\" / \"" +
                                  parameter["texts"]["default"].get<std::string>() + "\"";
        EXPECT_NE(text.out.find(texts), std::string::npos) << texts;
    }
    for (const nlohmann::json& preset : info["presets"]) {
        char line[64];
        std::snprintf(line, sizeof line, "\n  %3d  %s\n", preset["number"].get<int>(),
                      preset["name"].get<std::string>().c_str());
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
    }
}

TEST(QuellanHostProduct, ValidatePassesEveryRow)
{
    TemporaryFolder folder;
    HostRun run = runHost({"validate"}, folder);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("renders at 96000 Hz, 64 channel pairs"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("factory preset 12 "), std::string::npos) << run.out;
}
