// The command-line host on the product, the component Quellan.so beside it:
// what a host sees of it, its renders with factory presets and latency
// compensation, and its validation. The product reports 10000 frames of
// latency; a preset that compensates N frames delays the audio by
// 10000 - N, so a host that trims 10000 frames sees the input N earlier.

#include "HostTestSupport.h"

#include <nlohmann/json.hpp>

#include <regex>
#include <sys/stat.h>

using namespace hosttest;

namespace {

constexpr long long ProductLatency = 10000;

// The output of a render from `in` when the plug-in moves the input
// `advance` frames earlier: the frames after the input's end are silence.
std::vector<double> advancedBy(const AudioData& in, long long advance)
{
    std::vector<double> out(in.samples.size(), 0.0);
    const size_t shift = static_cast<size_t>(advance * in.channels);
    if (shift < out.size())
        std::copy(in.samples.begin() + static_cast<long>(shift), in.samples.end(), out.begin());
    return out;
}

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
    // The whole signal: the input delayed, and the latency's frames after it.
    ASSERT_EQ(rawOutput.frames(), Frames + ProductLatency);
    const long long delay = (ProductLatency - Compensated) * 5;
    for (long long i = 0; i < (Frames + ProductLatency) * 5; ++i)
        ASSERT_EQ(rawOutput.samples[i], i >= delay && i - delay < Frames * 5 ? input.samples[i - delay] : 0.0) << i;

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

TEST(QuellanHostProduct, RenderAndInfoDecodeNoEditorResource)
{
    // The component writes a "decoded NAME" line to the standard error for
    // each editor resource it decodes while this variable is set; loading
    // it, opening an instance and rendering need none of them.
    TemporaryFolder folder;
    const HostEnvironment trace("QUELLAN_TRACE_DECODES", "1");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"render", "--quiet", "--signal", "noise", "--seconds", "0.2",
                                   (folder / "out.wav").string()},
          std::vector<std::string>{"info"}}) {
        const HostRun run = runHost(arguments, folder);
        EXPECT_EQ(run.status, 0) << arguments[0] << ": " << run.err;
        EXPECT_EQ(run.err.find("decoded "), std::string::npos) << arguments[0] << ": " << run.err;
    }
}

TEST(QuellanHostProduct, NoCompensateWritesTheInputAndTheLatencyAfterIt)
{
    TemporaryFolder folder;
    // One second at 48 kHz with an impulse of half scale at its last frame.
    AudioData input {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, std::vector<double>(48000, 0.0)};
    input.samples.back() = 0.5;
    writeAudio(folder / "in.wav", input);
    const HostRun run = runHost(
        {"render", "--quiet", "--no-compensate", (folder / "in.wav").string(), (folder / "raw.wav").string()}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const AudioData output = readAudio(folder / "raw.wav");
    ASSERT_EQ(output.frames(), 48000 + ProductLatency);
    std::vector<double> expected(48000 + ProductLatency, 0.0);
    expected[48000 - 1 + ProductLatency] = 0.5;
    EXPECT_EQ(output.samples, expected);
}

// The progress bar on a terminal holds the latency's frames that a render
// counts past the input's end: half a second at 48 kHz through the
// product's 10000 frames, the bar never past 100% (without its cap, 141%).
// The output goes to standard output, a pipe that the test reads only once
// the bar shows: the render's job waits in its copy there with every frame
// counted, while the bar, due half a second into the render, is drawn,
// whatever the machine's speed.
TEST(QuellanHostProduct, TheProgressBarIsFullAtMostPastTheInput)
{
    TemporaryFolder folder;
    constexpr long long Frames = 24000;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, Frames));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // A pipe of a page, which the output's 96044 bytes pass.
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(output[1], F_SETPIPE_SZ, 4096), 4096);
    HostStart start;
    start.output = output[1];
    start.error = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(start.error, 0);
    const std::string base = folder.path().string() + ".run";
    const pid_t child = startHost({"render", (folder / "in.wav").string(), "-"}, base, start);
    close(start.error);
    close(output[1]);
    std::string bar;
    const auto readTerminal = [&] {
        char block[4096];
        for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
            bar.append(block, size_t(got));
        return bar.find('%') != std::string::npos;
    };
    EXPECT_TRUE(waitUntil(readTerminal)) << "the bar never showed";
    std::string wav;
    char block[4096];
    for (ssize_t got; (got = read(output[0], block, sizeof block)) > 0;)
        wav.append(block, size_t(got));
    close(output[0]);
    const HostRun run = finishHost(child, base);
    readTerminal();
    close(terminal);
    EXPECT_EQ(run.status, 0);
    const std::regex percent(R"(\] +([0-9]+)%)");
    int shown = 0;
    for (std::sregex_iterator at(bar.begin(), bar.end(), percent), end; at != end; ++at, ++shown)
        EXPECT_LE(std::stoi((*at)[1]), 100);
    EXPECT_GT(shown, 0);
    std::ofstream(folder / "out.wav", std::ios::binary) << wav;
    EXPECT_EQ(readAudio(folder / "out.wav").frames(), Frames);
}

TEST(QuellanHostProduct, SettingsHoldFromTheFirstFrame)
{
    TemporaryFolder folder;
    // Longer than the largest advance below, 8592 frames.
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 12000);
    writeAudio(folder / "in.wav", input);
    struct Case {
        std::vector<std::string> settings;
        long long advance; // frames at 48 kHz
    };
    // SDelay0 to 3 are the digits of 1, 10, 100 and 1000 samples, ADelay0 to
    // 3 of 0.01, 0.1, 1 and 10 ms. The bypass brings the input back whatever
    // the delay; the factory preset "8192" sets the digits 8, 1, 9, 2.
    const Case cases[] = {
        {{}, 0},
        {{"--param", "SDelay2=5"}, 500},
        {{"--param", "SDelay2=1"}, 100},
        {{"--param", "SDelay2=1.0"}, 100},
        {{"--param", "SDelay3=8"}, 8000},
        {{"--param", "SDelay3=8", "--param", "Bypass=1"}, 0},
        {{"--param", "SDelay3=8", "--param", "Bypass=On"}, 0},
        {{"--preset", "8192", "--param", "Bypass=on"}, 0},
        {{"--preset", "8192", "--param", "SDelay2=5"}, 8592},
        {{"--param", "ADelay2=5", "--param", "ADelay3=2"}, 1200},
        {{"--preset", "10 ms"}, 480},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& word : c.settings)
            name += word + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> arguments = {"render", (folder / "in.wav").string(), (folder / "out.wav").string()};
        arguments.insert(arguments.begin() + 1, c.settings.begin(), c.settings.end());
        const HostRun run = runHost(arguments, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(folder / "out.wav").samples, advancedBy(input, c.advance));
    }
    // "1" and "1.0" are one text, so one file; the line at the end names
    // the value in the plug-in's own text.
    HostRun one = runHost({"render", "--param", "SDelay2=1", (folder / "in.wav").string(), (folder / "a.wav").string()},
                          folder);
    HostRun same = runHost(
        {"render", "--param", "SDelay2=1.0", (folder / "in.wav").string(), (folder / "b.wav").string()}, folder);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(readText(folder / "a.wav"), readText(folder / "b.wav"));
    EXPECT_NE(same.out.find("\nSettings: no preset, SDelay2=1; latency 10000 frames at 48000 Hz, compensated\n"),
              std::string::npos)
        << same.out;
}

TEST(QuellanHostProduct, EveryTextInfoListsIsTakenAndOthersAreWrongArguments)
{
    TemporaryFolder folder;
    const HostRun json = runHost({"info", "--json"}, folder);
    ASSERT_EQ(json.status, 0) << json.err;
    // Every parameter at once, at each of its listed texts in turn: a
    // parameter set twice in one run is a wrong argument.
    const nlohmann::json info = nlohmann::json::parse(json.out);
    for (const char* which : {"minimum", "maximum", "default"}) {
        std::vector<std::string> arguments = {"render", "--quiet", "--signal", "impulse", "--seconds", "0.01"};
        for (const nlohmann::json& parameter : info["parameters"])
            arguments.insert(arguments.end(), {"--param", parameter["name"].get<std::string>() + "=" +
                                                              parameter["texts"][which].get<std::string>()});
        arguments.push_back((folder / "out.wav").string());
        HostRun run = runHost(arguments, folder);
        EXPECT_EQ(run.status, 0) << which << ": " << run.err;
    }

    struct Case {
        std::vector<std::string> settings;
        std::string message;
    };
    const Case cases[] = {
        {{"--preset", "4 ms"}, "the plug-in has no factory preset \"4 ms\" (see quellan-host info)"},
        {{"--param", "SDelay2=10"}, "parameter SDelay2 takes 0, 1, 2, 3, 4, 5, 6, 7, 8 or 9 (or @VALUE from 0 to 1), "
                                    "not \"10\""},
        {{"--param", "Bypass=2"}, "parameter Bypass takes Off or On (or @VALUE from 0 to 1), not \"2\""},
        // Longer than the plug-in reads a text (63 bytes).
        {{"--param", "SDelay2=" + std::string(64, '1')},
         "parameter SDelay2 takes 0, 1, 2, 3, 4, 5, 6, 7, 8 or 9 (or @VALUE from 0 to 1), not \"" +
             std::string(64, '1') + "\""},
        {{"--param", "Bypass=@1.5"}, "value @1.5 of parameter Bypass is out of its range 0 to 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> refused = {"render", "--signal", "impulse", (folder / "refused.wav").string()};
        refused.insert(refused.begin() + 1, c.settings.begin(), c.settings.end());
        const HostRun run = runHost(refused, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: " + c.message + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "refused.wav"));
}

TEST(QuellanHostProduct, AFiveOneInputKeepsItsChannelMaskMetadataAndIntegerSamples)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 48000, 6, 4800);
    const std::vector<int> fiveOne = {SF_CHANNEL_MAP_LEFT,     SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                      SF_CHANNEL_MAP_LFE,      SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    writeAudio(folder / "in.wav", input, [&fiveOne](SNDFILE* file) {
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(fiveOne.data()), 6 * sizeof(int));
        SF_BROADCAST_INFO broadcast {};
        std::strcpy(broadcast.description, "take 3");
        // A time reference past 2^32 samples, so that both halves count.
        broadcast.time_reference_low = 0x89ABCDEF;
        broadcast.time_reference_high = 1;
        sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
        sf_set_string(file, SF_STR_TITLE, "Quellan take");
        setCuePoint(file, 1000);
    });
    HostRun run = runHost({"render", "--quiet", (folder / "in.wav").string(), (folder / "out.wav").string()}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    SF_INFO info {};
    SNDFILE* file = sf_open((folder / "out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_32);
    std::vector<int> map(6);
    EXPECT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), 6 * sizeof(int)), SF_TRUE);
    EXPECT_EQ(map, fiveOne);
    SF_BROADCAST_INFO broadcast {};
    EXPECT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
    EXPECT_EQ(broadcast.time_reference_low, 0x89ABCDEFu);
    EXPECT_EQ(broadcast.time_reference_high, 1u);
    EXPECT_STREQ(broadcast.description, "take 3");
    const char* title = sf_get_string(file, SF_STR_TITLE);
    EXPECT_STREQ(title ? title : "", "Quellan take");
    SF_CUES cues {};
    EXPECT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    EXPECT_EQ(cues.cue_count, 1u);
    EXPECT_EQ(cues.cue_points[0].position, 1000);
    sf_close(file);
    EXPECT_EQ(readAudio(folder / "out.wav").samples, input.samples);

    // FLAC keeps the strings and the channel map (its field of the channel
    // mask) and nothing else of it, and says so.
    run = runHost({"render", "--quiet", "--format", "24", (folder / "in.wav").string(), (folder / "out.flac").string()},
                  folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "quellan-host: warning: " + (folder / "out.flac").string() +
                           ": FLAC does not keep the input's broadcast info and cue points; left out\n");
}

TEST(QuellanHostProduct, VersionsAFullStandardOutputAndAnInstallation)
{
    TemporaryFolder folder;
    HostRun run = runHost({"--version"}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("quellan-host [0-9.]+\nTulmera: Quellan 2\\.1\\.0 \\(.*/Quellan\\.so\\)\n")))
        << run.out;

    // A report that cannot reach standard output is a failure.
    EXPECT_EQ(shellStatus(std::string(QUELLAN_HOST) + " info --json > /dev/full 2> /dev/null"), 1);

    // cmake --install gives a host that finds the component in its
    // installation's plug-in folder.
    const std::string prefix = (folder / "prefix").string();
    ASSERT_EQ(shellStatus(std::string(QUELLAN_CMAKE_COMMAND) + " --install " + quoted(QUELLAN_BUILD_DIR) +
                          " --prefix " + quoted(prefix) + " > /dev/null"),
              0);
    const std::string installed = prefix + "/bin/quellan-host";
    // The installed run paths name the installation's plug-in folder alone.
    EXPECT_EQ(shellStatus("readelf --dynamic " + quoted(installed) +
                          " | grep -q 'runpath: \\[\\$ORIGIN/../lib/quellan\\]$'"),
              0);
    EXPECT_EQ(shellStatus("readelf --dynamic " + quoted(prefix + "/lib/quellan/Quellan.so") +
                          " | grep -q 'runpath: \\[\\$ORIGIN\\]$'"),
              0);
    run = runHost({"--version"}, folder, "", installed);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(" + prefix + "/lib/quellan/Quellan.so)\n"), std::string::npos) << run.out;
    run = runHost({"render", "--quiet", "--signal", "impulse", "--seconds", "0.1", (folder / "out.wav").string()},
                  folder, "", installed);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "out.wav").frames(), 4800);
}
