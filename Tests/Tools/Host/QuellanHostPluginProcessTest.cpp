// A plug-in shares the host's process and changes it as plug-ins do: it
// writes to standard output or reads standard input. None of it turns the
// host's outputs, lines or status (the test effect's TEST_EFFECT_AT_LOAD,
// fixtures/TestEffect.cpp).

#include "HostTestSupport.h"

#include <nlohmann/json.hpp>


using namespace hosttest;

namespace {

// The test effect that changes the process as its environment says.
const std::string Misbehaving = fixture("crash-call");

} // namespace

// What the plug-in's start-up writes to standard output (with printf and to
// descriptor 1) shows on standard error: `info --json` stays JSON and a
// render to `-` a WAV stream. A start-up that reads standard input reads
// nothing of the stream that the host renders.
TEST(QuellanHostPluginProcess, ThePlugInsStandardOutputIsStandardErrorAndItsStandardInputEmpty)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    writeAudio(folder / "in.wav", input);
    const std::string loadedLines = "plug-in: loaded\nplug-in: loaded, on descriptor 1\n";
    {
        SCOPED_TRACE("info --json");
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "print");
        const HostRun run = runHost({"info", "--json", "--plugin", Misbehaving}, folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, loadedLines);
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
    }
    {
        SCOPED_TRACE("render to standard output");
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "print");
        const HostRun run =
            runHost({"render", "--quiet", "--plugin", Misbehaving, (folder / "in.wav").string(), "-"}, folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, loadedLines);
        EXPECT_EQ(run.out.rfind("RIFF", 0), 0u);
        std::ofstream(folder / "out.wav", std::ios::binary) << run.out;
        EXPECT_EQ(readAudio(folder / "out.wav").frames(), input.frames());
    }
    {
        SCOPED_TRACE("render from standard input");
        const HostEnvironment atLoad("TEST_EFFECT_AT_LOAD", "read");
        const InputPipe stream(readText(folder / "in.wav"));
        const HostRun run = runHost({"render", "--quiet", "--plugin", Misbehaving, "-", (folder / "piped.wav").string()},
                                    folder, stream.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(folder / "piped.wav").samples, readAudio(folder / "out.wav").samples);
    }
}
