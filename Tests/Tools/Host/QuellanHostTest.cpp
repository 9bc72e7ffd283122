// The command-line host, run as a child process on the small test effects
// of fixtures/ (a delay of 300 frames, a gain parameter, two presets).

#include "../../Core/TestFixtures.h"
#include "HostTestSupport.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <regex>
#include <sys/ioctl.h>
#include <thread>

using namespace hosttest;

namespace {

// The product beside the host.
const std::string ProductLibrary = (std::filesystem::path(QUELLAN_HOST).parent_path() / "Quellan.so").string();

// A 64-bit library's loadable segments, as its own program headers give
// them.
std::vector<Elf64_Phdr> loadableSegmentsOf(const std::string& library)
{
    Elf64_Ehdr header {};
    std::memcpy(&header, library.data(), sizeof header);
    std::vector<Elf64_Phdr> segments;
    for (size_t entry = 0; entry < header.e_phnum; ++entry) {
        Elf64_Phdr segment {};
        std::memcpy(&segment, library.data() + header.e_phoff + entry * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            segments.push_back(segment);
    }
    return segments;
}

// The end of a library's loadable segments in its file.
size_t loadableSegmentsEnd(const std::string& library)
{
    size_t end = 0;
    for (const Elf64_Phdr& segment : loadableSegmentsOf(library))
        end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
    return end;
}

} // namespace

TEST(QuellanHostRender, CompensationMovesTheOutputEarlierByTheLatencyAndKeepsTheLength)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 1000);
    writeAudio(folder / "in.wav", input);

    // Raw: the input delayed by the effect's delay, whole: latency frames
    // longer than the input.
    HostRun raw = runHost(withPlugin({"render", "--no-compensate", "--block", "128", (folder / "in.wav").string(),
                                      (folder / "raw.wav").string()}),
                          folder);
    ASSERT_EQ(raw.status, 0) << raw.err;
    const AudioData rawOutput = readAudio(folder / "raw.wav");
    ASSERT_EQ(rawOutput.frames(), input.frames() + TestDelay);
    for (long long i = 0; i < TestDelay * 2; ++i)
        ASSERT_EQ(rawOutput.samples[i], 0.0) << i;
    for (long long i = TestDelay * 2; i < static_cast<long long>(rawOutput.samples.size()); ++i)
        ASSERT_EQ(rawOutput.samples[i], input.samples[i - TestDelay * 2]) << i;
    EXPECT_NE(raw.out.find("latency 300 frames at 44100 Hz, not compensated\n"), std::string::npos) << raw.out;

    // Compensated: the effect is a pure delay that reports it, so the output
    // is the input itself, with a block size that does not divide the delay.
    HostRun compensated = runHost(
        withPlugin({"render", "--block", "77", (folder / "in.wav").string(), (folder / "out.wav").string()}), folder);
    ASSERT_EQ(compensated.status, 0) << compensated.err;
    EXPECT_EQ(readAudio(folder / "out.wav").samples, input.samples);
}

TEST(QuellanHostRender, FilesKeepTheirSampleFormatUnlessAskedAndTheEndLineCountsTheFrames)
{
    struct Case {
        int format;
        int channels;
        std::vector<std::string> options;
        int expectedSubtype;
    };
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {}, SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, {}, SF_FORMAT_FLOAT},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, {}, SF_FORMAT_PCM_24},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, {}, SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {"--format", "24"}, SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, {"--format", "float"}, SF_FORMAT_FLOAT},
    };
    // libsndfile scales integers to and from floats by slightly different
    // factors, so a change of format is exact only to float precision.
    const double tolerance = 1e-7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TemporaryFolder folder;
        writeAudio(folder / "in", rampAudio(c.format, 48000, c.channels, 4800));
        const AudioData input = readAudio(folder / "in");
        std::vector<std::string> arguments = {"render", (folder / "in").string(), (folder / "out.wav").string()};
        arguments.insert(arguments.begin() + 1, c.options.begin(), c.options.end());
        HostRun run = runHost(withPlugin(arguments), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        // 4800 frames at 48 kHz are 0.1 s; the last line tells the settings
        // and the latency compensated.
        EXPECT_TRUE(std::regex_search(run.out, std::regex("out\\.wav: 4800 frames, 0\\.100 s of audio in [0-9.]+ s, "
                                                          "[0-9.]+ times real time\n"
                                                          "Settings: no preset; latency 300 frames at 48000 Hz, "
                                                          "compensated\n$")))
            << run.out;
        const AudioData output = readAudio(folder / "out.wav");
        EXPECT_EQ(output.format, SF_FORMAT_WAV | c.expectedSubtype);
        EXPECT_EQ(output.sampleRate, 48000);
        ASSERT_EQ(output.samples.size(), input.samples.size());
        if (c.options.empty()) {
            EXPECT_EQ(output.samples, input.samples);
        } else {
            for (size_t i = 0; i < input.samples.size(); ++i)
                ASSERT_NEAR(output.samples[i], input.samples[i], tolerance) << i;
        }
    }
}

// The end line counts the frames as a line does ("1 frame"), and times a
// render of a tenth of a second of audio or more: a shorter one takes the
// time of opening the input and the plug-in, whatever its length, and gives
// no speed. A batch's total line alike.
TEST(QuellanHostRender, TheEndLineTimesOnlyARenderOfATenthOfASecondOrMore)
{
    TemporaryFolder folder;
    const std::string timed = " [0-9.]+ s, [0-9.]+ times real time\n";
    const std::string untimed = " [0-9.]+ s\n";
    struct Case {
        long long frames; // at 48 kHz: 4800 are 0.1 s
        std::string line;
    };
    const Case cases[] = {
        {1, "out\\.wav: 1 frame, 0\\.000 s of audio in" + untimed},
        {4799, "out\\.wav: 4799 frames, 0\\.100 s of audio in" + untimed},
        {4800, "out\\.wav: 4800 frames, 0\\.100 s of audio in" + timed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, c.frames));
        const HostRun run =
            runHost(withPlugin({"render", (folder / "in.wav").string(), (folder / "out.wav").string()}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::regex_search(run.out, std::regex("^Wrote .*" + c.line + "Settings: "))) << run.out;
    }
    for (const char* name : {"a.wav", "b.wav"})
        writeAudio(folder / name, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1));
    const HostRun batch = runHost(withPlugin({"render", "--out-dir", (folder / "batch").string(),
                                              (folder / "a.wav").string(), (folder / "b.wav").string()}),
                                  folder);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(std::regex_search(batch.out, std::regex("\n2 of 2 files: 2 frames, 0\\.000 s of audio in" + untimed)))
        << batch.out;
}

TEST(QuellanHostRender, TestSignalsAndSettingsReachThePlugin)
{
    TemporaryFolder folder;
    // The preset "Half" halves the gain; --param then sets it by name as the
    // plug-in's text (shown with two decimals, so finer texts are read by the
    // plug-in alone), by id, or as the automation value after "@".
    struct Case {
        std::vector<std::string> settings;
        double gain;
    };
    const Case cases[] = {
        {{}, 1.0},
        {{"--preset", "Half"}, 0.5},
        {{"--preset-index", "1"}, 0.5},
        {{"--preset", "Half", "--param", "Gain=0.25"}, 0.25},
        {{"--param", "0=0.75"}, 0.75},
        {{"--param", "Gain=0.375"}, 0.375},
        {{"--param", "Gain=@0.125"}, 0.125},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render", "--signal", "impulse", "--seconds", "0.01", "--rate",
                                              "44100", "--channels", "1", "--quiet"};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        arguments.push_back((folder / "impulse.wav").string());
        HostRun run = runHost(withPlugin(arguments), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        const AudioData output = readAudio(folder / "impulse.wav");
        ASSERT_EQ(output.frames(), 441);
        EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(output.samples[0], c.gain);
        EXPECT_EQ(std::count(output.samples.begin(), output.samples.end(), 0.0), 440);
    }
}

TEST(QuellanHostRender, SineAndNoiseAreHalfScaleAndTheSameInEveryChannel)
{
    TemporaryFolder folder;
    for (const char* kind : {"sine", "noise"}) {
        HostRun run = runHost(withPlugin({"render", "--signal", kind, "--channels", "3", "--rate", "8000", "--seconds",
                                          "0.5", "--no-compensate", (folder / "signal.wav").string()}),
                              folder);
        // The test effect takes one or two channels.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: the plug-in does not take 3 channels\n");
        run = runHost(withPlugin({"render", "--signal", kind, "--channels", "2", "--rate", "8000", "--seconds", "0.5",
                                  (folder / "signal.wav").string()}),
                      folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const AudioData output = readAudio(folder / "signal.wav");
        ASSERT_EQ(output.frames(), 4000);
        double peak = 0;
        for (long long frame = 0; frame < output.frames(); ++frame) {
            ASSERT_EQ(output.samples[frame * 2], output.samples[frame * 2 + 1]);
            peak = std::max(peak, std::fabs(output.samples[frame * 2]));
        }
        EXPECT_LE(peak, 0.5);
        EXPECT_GT(peak, 0.49);
    }
    // 440 Hz at 8 kHz: a period of 18.18 frames, so frame 2 is at
    // sin(2 pi 440 2 / 8000) / 2.
    HostRun run = runHost(withPlugin({"render", "--signal", "sine", "--rate", "8000", "--seconds", "0.01",
                                      (folder / "sine.wav").string()}),
                          folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NEAR(readAudio(folder / "sine.wav").samples[4], 0.5 * std::sin(2 * M_PI * 440 * 2 / 8000), 1e-6);
}

TEST(QuellanHostRender, BadInvocationsAndFilesNameTheProblemAndLeaveNoOutput)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100));
    writeAudio(folder / "three.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3, 100));
    writeAudio(folder / "nine.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 9, 100));
    writeAudio(folder / "raw.au", rampAudio(SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, 2, 100));
    // Below 3 Hz the product's 10000 samples of latency would last more
    // than an hour.
    writeAudio(folder / "two-hertz.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1, 100));
    std::filesystem::create_directory(folder / "sub");
    {
        std::ofstream text(folder / "text.wav");
        text << "not audio at all";
        std::ofstream existing(folder / "existing.wav");
        existing << "keep me";
    }
    // Plug-in libraries that are none, each with the test effect's
    // manifest beside it: empty, text, a FIFO.
    for (const char* library : {"empty", "text", "fifo"})
        std::filesystem::copy_file(std::filesystem::path(fixture("healthy")).replace_extension(".manifest"),
                                   folder / (std::string(library) + ".manifest"));
    std::ofstream(folder / "empty.so").flush();
    // Longer than an ELF header (64 bytes), which the loader reads first.
    std::ofstream(folder / "text.so") << "# not a library: a text file that the manifest beside it calls one\n";
    ASSERT_EQ(mkfifo((folder / "fifo.so").c_str(), 0600), 0);
    // A WAV cut inside its first frame, 1 byte after its data chunk's head.
    const std::string whole = readText(folder / "in.wav");
    std::ofstream(folder / "cut.wav", std::ios::binary) << whole.substr(0, whole.find("data") + 9);
    const std::string in = (folder / "in.wav").string();
    const std::string out = (folder / "out.wav").string();
    const std::string existing = (folder / "existing.wav").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        int status;
        std::string piped = ""; // the bytes of a stream on standard input
    };
    const Case cases[] = {
        {{}, "no command given (render, info, validate, editor or script; see quellan-host --help)", 2},
        {{"mix"}, "unknown command \"mix\" (render, info, validate, editor or script)", 2},
        {{"render", in}, "render needs IN and OUT", 2},
        {{"render", in, out, "--speed", "2"}, "unknown option --speed", 2},
        {{"render", in, out, "--block"}, "option --block needs a value (N)", 2},
        {{"render", in, out, "--block", "0"}, "--block must be from 1 to 4096, not 0", 2},
        {{"render", in, out, "--block", "12x"}, "--block needs a whole number, not \"12x\"", 2},
        {{"render", in, out, "--format", "8"}, "unknown sample format \"8\" (float, 16, 24, 32 or 64)", 2},
        {{"render", "--signal", "square", out}, "unknown test signal \"square\" (impulse, sine or noise)", 2},
        {{"render", "--signal", "sine", "--channels", "9", out}, "--channels must be from 1 to 8, not 9", 2},
        {{"render", "--signal", "sine", "--seconds", "-1", out}, "--seconds must be from 0 to 86400, not -1", 2},
        {{"render", "--seconds", "1", in, out}, "--seconds belongs to --signal", 2},
        {{"render", "--preset", "Half", "--preset-index", "1", in, out}, "give --preset or --preset-index, not both", 2},
        {{"render", "--param", "Gain", in, out}, "--param needs NAME=VALUE, not \"Gain\"", 2},
        {{"render", "--jobs", "2", in}, "--jobs needs --out-dir DIR", 2},
        {{"render", "--out-format", "flac", in, out}, "--out-format is for --out-dir or the output -", 2},
        {{"render", "--out-format", "mp3", in, out}, "unknown output format \"mp3\" (wav, aiff, flac, rf64 or w64)", 2},
        {{"render", in, (folder / "out.mp3").string()},
         "cannot tell the format of " + (folder / "out.mp3").string() + " from its name", 2},
        {{"render", (folder / "missing.wav").string(), out},
         "cannot read " + (folder / "missing.wav").string() + ": No such file or directory", 1},
        {{"render", (folder / "sub").string(), out}, "cannot read " + (folder / "sub").string() + ": it is a folder", 1},
        {{"render", (folder / "text.wav").string(), out}, "cannot read " + (folder / "text.wav").string() +
                                                             ": not a WAV, AIFF, FLAC, RF64 or Wave64 file", 1},
        {{"render", (folder / "raw.au").string(), out},
         "cannot read " + (folder / "raw.au").string() + ": not a WAV, AIFF, FLAC, RF64 or Wave64 file", 1},
        {{"render", (folder / "three.wav").string(), out}, "the plug-in does not take 3 channels", 1},
        {{"render", (folder / "nine.wav").string(), out},
         "cannot read " + (folder / "nine.wav").string() + ": its 9 channels are more than 8, the most the host renders", 1},
        {{"render", (folder / "two-hertz.wav").string(), out},
         "cannot read " + (folder / "two-hertz.wav").string() +
             ": its rate of 2 Hz is below 3 Hz, the least the host renders",
         1},
        {{"render", in, (folder / "nowhere" / "out.wav").string()},
         "cannot write " + (folder / "nowhere" / "out.wav").string() + ": No such file or directory", 1},
        {{"render", "--preset", "Double", in, existing}, "the plug-in has no factory preset \"Double\"", 2},
        {{"render", "--preset-index", "2", in, existing}, "the plug-in has no factory preset number 2", 2},
        {{"render", "--param", "Volume=1", in, existing}, "the plug-in has no parameter \"Volume\"", 2},
        {{"render", "--param", "7=1", in, existing}, "the plug-in has no parameter \"7\"", 2},
        // The gain shows 101 texts along its range, "0.00" to "1.00".
        {{"render", "--param", "Gain=loud", in, existing},
         "parameter Gain takes texts from \"0.00\" to \"1.00\" (or @VALUE from 0 to 1), not \"loud\"", 2},
        {{"render", "--param", "Gain=1.5", in, existing},
         "parameter Gain takes texts from \"0.00\" to \"1.00\" (or @VALUE from 0 to 1), not \"1.5\"", 2},
        {{"render", "--param", "Gain=@1.5", in, existing}, "value @1.5 of parameter Gain is out of its range 0 to 1", 2},
        {{"render", "--param", "Gain=@half", in, existing}, "parameter Gain needs a number after @, not \"half\"", 2},
        // A text longer than the test effect reads (63 bytes), which it
        // refuses, is a wrong value as a shorter one is.
        {{"render", "--param", "Gain=" + std::string(63, 'x'), in, existing},
         "parameter Gain takes texts from \"0.00\" to \"1.00\" (or @VALUE from 0 to 1), not \"" +
             std::string(63, 'x') + "\"",
         2},
        {{"render", "--param", "Gain=" + std::string(64, 'x'), in, existing},
         "parameter Gain takes texts from \"0.00\" to \"1.00\" (or @VALUE from 0 to 1), not \"" +
             std::string(64, 'x') + "\"",
         2},
        {{"render", "--param", "Gain=" + std::string(300, '1'), in, existing},
         "parameter Gain takes texts from \"0.00\" to \"1.00\" (or @VALUE from 0 to 1), not \"" +
             std::string(64, '1') + "\xE2\x80\xA6\" (300 bytes)",
         2},
        // One parameter set twice, by name or id: which value was meant is
        // not the host's to guess.
        {{"render", "--param", "Gain=@0.5", "--param", "Gain=@1", in, existing},
         "--param sets Gain twice (Gain=@0.5 and Gain=@1)", 2},
        // Words of the command line are shown escaped, as a script's are.
        {{"render", in, out, "--block", "\x1b[2J"}, "--block needs a whole number, not \"\\x1B[2J\"", 2},
        {{"render", "--format", "\xE2\x80\xAE" "61", in, out},
         "unknown sample format \"\\u202E61\" (float, 16, 24, 32 or 64)", 2},
        {{"render", "--param", "Ga\xE2\x80\x8Bin=1", in, existing}, "the plug-in has no parameter \"Ga\\u200Bin\"", 2},
        {{"render", (folder / "cut.wav").string(), existing},
         "cannot read " + (folder / "cut.wav").string() + ": the file ends before the samples its header announces", 1},
        // The same bytes as a stream: its header states the length too.
        {{"render", "-", out}, "cannot read standard input: the stream ends before the samples its header announces",
         1, readText(folder / "cut.wav")},
        // The library is read before its manifest, and named; the loader's
        // reason names it once.
        {{"render", "--plugin", (folder / "missing.so").string(), in, out},
         "cannot read the plug-in " + (folder / "missing.so").string() + ": No such file or directory\n", 1},
        {{"render", "--plugin", folder.path().string(), in, out},
         "cannot read the plug-in " + folder.path().string() + ": it is a folder\n", 1},
        {{"render", "--plugin", (folder / "empty.so").string(), in, out},
         "cannot load the plug-in " + (folder / "empty.so").string() + ": it is no ELF library\n", 1},
        {{"render", "--plugin", (folder / "text.so").string(), in, out},
         "cannot load the plug-in " + (folder / "text.so").string() + ": it is no ELF library\n", 1},
        {{"render", "--plugin", (folder / "fifo.so").string(), in, out},
         "cannot load the plug-in " + (folder / "fifo.so").string() + ": it is a FIFO, not a regular file\n", 1},
        // An empty value names no file: it is a missing one.
        {{"render", "--plugin", "", in, out}, "option --plugin needs a value (PATH)\n", 2},
        {{"info", "--plugin="}, "option --plugin needs a value (PATH)\n", 2},
        {{"render", in, "--out-dir", ""}, "option --out-dir needs a value (DIR)\n", 2},
    };
    const std::vector<std::string> before = folder.entries();
    for (const Case& c : cases) {
        const bool hasPlugin = std::find(c.arguments.begin(), c.arguments.end(), "--plugin") != c.arguments.end();
        const InputPipe stream(c.piped);
        HostRun run = runHost(hasPlugin || c.arguments.empty() ? c.arguments : withPlugin(c.arguments), folder,
                              c.piped.empty() ? "" : stream.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind("quellan-host: " + c.message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder.entries(), before) << run.err;
    }
    EXPECT_EQ(readText(folder / "existing.wav"), "keep me");
}

// A name that holds a backslash is shown with it doubled, so that it reads
// apart from one that holds the character its escape stands for, in every
// kind of line: a file that cannot be read, the plug-in's library, the
// warnings of an input and of an output, and the render's own lines.
TEST(QuellanHostRender, ANameWithABackslashReadsApartFromOneWithTheCharacterItsEscapeStandsFor)
{
    TemporaryFolder folder;
    const std::string at = folder.path().string() + "/";
    // Every fourth sample at twice full scale, clipped in a 24-bit output;
    // its length left open and a byte of a partial frame after it.
    AudioData loud {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, {}};
    for (int i = 0; i < 2000; ++i)
        loud.samples.push_back(i % 4 == 0 ? 2.0 : 0.25);
    writeAudio(folder / "loud.wav", loud);
    const std::string input = withOpenLength(readText(folder / "loud.wav")) + "x";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"a\\x1B", "a\\\\x1B"}, // the four characters
        {"a\x1B", "a\\x1B"},     // the escape character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const HostRun missing = runHost(withPlugin({"render", at + c.name + ".wav", at + "o.wav"}), folder);
        EXPECT_EQ(missing.err, "quellan-host: cannot read " + at + c.shown + ".wav: No such file or directory\n");

        std::ofstream(at + c.name + ".so") << "no library";
        const HostRun library = runHost({"info", "--plugin", at + c.name + ".so"}, folder);
        EXPECT_EQ(library.err, "quellan-host: cannot load the plug-in " + at + c.shown + ".so: it is no ELF library\n");

        const std::string in = at + c.name + "-in.wav";
        std::ofstream(in, std::ios::binary) << input;
        const HostRun render = runHost(withPlugin({"render", "--format", "24", in, at + c.name + "-out.wav"}), folder);
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(render.err, "quellan-host: warning: " + at + c.shown +
                                  "-in.wav: its samples end in 1 byte of a partial frame; left out\n"
                                  "quellan-host: warning: " + at + c.shown +
                                  "-out.wav: 500 samples clipped to the largest 24-bit values\n");
        EXPECT_EQ(render.out.rfind("Wrote " + at + c.shown + "-out.wav: 2000 frames", 0), 0u) << render.out;
    }
}

// A library cut short (an interrupted copy or install) is refused by every
// command before it is loaded, which would fault on the pages past its end:
// one line with the bytes that the part cut needs, and nothing left in
// TMPDIR (editor and script make their private settings only once the
// library has loaded). The count is the true one, the end of the segments
// that the library's own program headers give: one byte short is refused,
// the library cut there loads, whatever the build type puts after them.
TEST(QuellanHostPlugin, ALibraryCutShortIsRefusedByEveryCommandBeforeItLoads)
{
    TemporaryFolder folder;
    TemporaryFolder temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    const std::string cut = (folder / "cut.so").string();
    const std::vector<std::vector<std::string>> commands = {
        {"info"}, {"validate"}, {"editor", (folder / "e.png").string()}, {"script", (folder / "s.qs").string()}};
    const std::regex refusal("quellan-host: cannot load the plug-in " + cut +
                             ": it is cut short \\(([0-9]+) of the ([0-9]+) bytes (its [a-zA-Z ]+)\\)\n");
    for (const std::string& library : {ProductLibrary, fixture("healthy")}) {
        SCOPED_TRACE(library);
        const std::string whole = readText(library);
        std::filesystem::copy_file(std::filesystem::path(library).replace_extension(".manifest"),
                                   folder / "cut.manifest", std::filesystem::copy_options::overwrite_existing);
        // The bytes a command's refusal says the cut needs.
        const auto neededAt = [&](size_t bytes, const std::string& needs) {
            std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, bytes);
            std::string needed;
            for (std::vector<std::string> arguments : commands) {
                arguments.insert(arguments.begin() + 1, {"--plugin", cut});
                const HostRun run = runHost(arguments, folder);
                std::smatch match;
                EXPECT_EQ(run.status, 1) << arguments[0] << ": " << run.err;
                if (!std::regex_match(run.err, match, refusal)) {
                    ADD_FAILURE() << arguments[0] << " at " << bytes << ": " << run.err;
                    continue;
                }
                EXPECT_EQ(match[1], std::to_string(bytes));
                EXPECT_EQ(match[3], needs) << arguments[0] << " at " << bytes;
                EXPECT_TRUE(needed.empty() || match[2] == needed) << arguments[0];
                needed = match[2];
            }
            EXPECT_EQ(temporary.entries(), std::vector<std::string>{});
            return needed;
        };
        // A 64-bit ELF header is 64 bytes; its program headers follow it.
        EXPECT_EQ(neededAt(10, "its ELF header needs"), "64");
        static_cast<void>(neededAt(100, "its program headers need"));
        // Cut inside the segments, wherever the sections after them (symbols,
        // debugging information) end the file: they make most of a library
        // built with debugging information, which loads without them.
        const size_t segmentBytes = loadableSegmentsEnd(whole);
        // Past the ELF header and a linker's dozen program headers.
        ASSERT_GT(segmentBytes / 2, sizeof(Elf64_Ehdr) + 16 * sizeof(Elf64_Phdr));
        EXPECT_EQ(neededAt(segmentBytes / 2, "its segments need"), std::to_string(segmentBytes));
        EXPECT_EQ(neededAt(segmentBytes - 1, "its segments need"), std::to_string(segmentBytes));
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, segmentBytes);
        const HostRun loads = runHost({"info", "--plugin", cut}, folder);
        EXPECT_EQ(loads.status, 0) << loads.err;
        EXPECT_EQ(loads.err, "");
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"cut.manifest", "cut.so", "s.qs"}));
}

// A library that can never load is refused before it is loaded, in words
// true of it, whatever its size: one built for another machine (a real
// one, fixtures/library), an ELF file of another type (the test effect
// typed as a relocatable object with no program headers, as a compiler
// writes one, as an executable or as a core file), one whose program
// headers are damaged (the test effect with a field of its ELF header or
// of a loadable segment changed as no linker writes it, never as a cut
// makes it), and a file that is no ELF file at all (a script named as the
// library).
TEST(QuellanHostPlugin, ALibraryThatCanNeverLoadIsRefusedInWordsTrueOfIt)
{
    TemporaryFolder folder;
    const std::string healthy = readText(fixture("healthy"));
    Elf64_Ehdr header {};
    std::memcpy(&header, healthy.data(), sizeof header);
    // The test effect with `bytes` of `value` written at `offset`, for each
    // field.
    struct Field {
        size_t offset;
        uint64_t value;
        size_t bytes;
    };
    const auto changed = [&](std::initializer_list<Field> fields) {
        std::string library = healthy;
        for (const Field& field : fields)
            std::memcpy(library.data() + field.offset, &field.value, field.bytes);
        return library;
    };
    const size_t firstSegment = header.e_phoff + [&] {
        for (size_t entry = 0;; ++entry) {
            Elf64_Phdr segment {};
            std::memcpy(&segment, healthy.data() + header.e_phoff + entry * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD)
                return entry * sizeof segment;
        }
    }();
    struct Case {
        const char* name;
        std::string library;
        std::string reason;
    };
    const Case cases[] = {
        {"built for AArch64", readText(testFixturesRoot() + "/Tools/Host/fixtures/library/probe-aarch64.so"),
         "it is built for another machine (AArch64)"},
        {"a relocatable object",
         changed({{offsetof(Elf64_Ehdr, e_type), ET_REL, 2},
                  {offsetof(Elf64_Ehdr, e_phoff), 0, 8},
                  {offsetof(Elf64_Ehdr, e_phentsize), 0, 2},
                  {offsetof(Elf64_Ehdr, e_phnum), 0, 2}}),
         "it is a relocatable object (.o), not a shared library"},
        {"an executable", changed({{offsetof(Elf64_Ehdr, e_type), ET_EXEC, 2}}),
         "it is an executable, not a shared library"},
        {"a core file", changed({{offsetof(Elf64_Ehdr, e_type), ET_CORE, 2}}),
         "it is a core file, not a shared library"},
        {"a type of no meaning", changed({{offsetof(Elf64_Ehdr, e_type), 0x1234, 2}}),
         "its ELF type (4660) is not a shared library's"},
        {"a table past 2^64", changed({{offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX - 8, 8}}),
         "its program headers are damaged"},
        {"entries of another size", changed({{offsetof(Elf64_Ehdr, e_phentsize), 40, 2}}),
         "its program headers are damaged"},
        {"a segment's end past 2^64", changed({{firstSegment + offsetof(Elf64_Phdr, p_filesz), UINT64_MAX, 8}}),
         "its program headers are damaged"},
        {"a segment's offset off its alignment", changed({{firstSegment + offsetof(Elf64_Phdr, p_offset), 100, 8}}),
         "its program headers are damaged"},
        {"a script", "#!/bin/sh\necho this is no library\n", "it is no ELF library"},
        {"three bytes", "\x7F" "EL", "it is no ELF library"},
    };
    std::filesystem::copy_file(std::filesystem::path(fixture("healthy")).replace_extension(".manifest"),
                               folder / "p.manifest");
    const std::string path = (folder / "p.so").string();
    // Every command checks the library one way: info for each case, and
    // editor, which makes its private settings only once the library is
    // checked, for the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.library;
        std::vector<std::vector<std::string>> commands = {{"info", "--plugin", path}};
        if (&c == cases)
            commands.push_back({"editor", "--plugin", path, (folder / "e.png").string()});
        for (const std::vector<std::string>& command : commands) {
            const HostRun run = runHost(command, folder);
            EXPECT_EQ(run.status, 1) << command[0];
            EXPECT_EQ(run.err, "quellan-host: cannot load the plug-in " + path + ": " + c.reason + "\n");
        }
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"p.manifest", "p.so"}));
}

// A library of its full size whose segments hold zeros (an interrupted
// copy or download that allocated the whole file first) faults as the
// loader relocates it: every command ends by the fault, as the host ends by
// a fault of the plug-in, after one line of the host's that names the load
// and the file, leaving nothing in TMPDIR. Zeros from the first writable
// segment on (the loader's relocations write there), from the second page
// on, and in the text segment alone, where the plug-in's start-up runs.
// (Zeros in the last segment alone, the plug-in's data, are its start-up's
// to meet: a start-up that reads nothing there loads, and the address
// sanitizer reports a read of them as its own error before any fault.)
TEST(QuellanHostPlugin, ALibraryOfZerosEndsTheHostByItsFaultWithALineThatNamesTheLoad)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    // The test effect: the product is as much a library, and a sanitizer's
    // report of a fault in it takes far longer to write.
    std::filesystem::copy_file(std::filesystem::path(fixture("healthy")).replace_extension(".manifest"),
                               folder / "z.manifest");
    const std::string whole = readText(fixture("healthy"));
    const std::vector<Elf64_Phdr> segments = loadableSegmentsOf(whole);
    ASSERT_GE(segments.size(), 2u);
    const auto zeroed = [&](size_t from, size_t to) {
        std::string library = whole;
        std::fill(library.begin() + long(from), library.begin() + long(std::min(to, library.size())), '\0');
        return library;
    };
    const Elf64_Phdr text =
        *std::find_if(segments.begin(), segments.end(), [](const Elf64_Phdr& s) { return s.p_flags & PF_X; });
    const Elf64_Phdr writable =
        *std::find_if(segments.begin(), segments.end(), [](const Elf64_Phdr& s) { return s.p_flags & PF_W; });
    const std::string library = (folder / "z.so").string();
    const std::vector<std::vector<std::string>> everyCommand = {{"info"},
                                                                {"validate"},
                                                                {"editor", (folder / "e.png").string()},
                                                                {"script", (folder / "s.qs").string()}};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::vector<std::string>> commands;
    };
    const Case cases[] = {
        {"from its first writable segment", zeroed(writable.p_offset, whole.size()), everyCommand},
        {"from its second page", zeroed(4096, whole.size()), {{"info"}}},
        {"its text segment", zeroed(text.p_offset, text.p_offset + text.p_filesz), {{"info"}}},
    };
    const std::string line = "quellan-host: the plug-in " + library + " faulted as it loaded (SIG";
    for (const Case& c : cases) {
        std::ofstream(library, std::ios::binary | std::ios::trunc) << c.bytes;
        for (std::vector<std::string> arguments : c.commands) {
            SCOPED_TRACE(std::string(c.name) + ", " + arguments[0]);
            arguments.insert(arguments.begin() + 1, {"--plugin", library});
            const std::string base = folder.path().string() + ".run";
            const HostRun run = finishHost(startHost(arguments, base), base, SanitizerReportsFaults);
            const size_t lineEnd = run.err.find('\n');
            ASSERT_NE(lineEnd, std::string::npos) << run.err;
            const std::string first = run.err.substr(0, lineEnd + 1);
            EXPECT_EQ(first.rfind(line, 0), 0u) << run.err;
            // The loader's fault: a bad address, or a page past what the file
            // maps.
            const std::regex fault(".*\\(SIG(SEGV|BUS)\\); the file may be damaged\n");
            EXPECT_TRUE(std::regex_match(first, fault)) << first;
            if (SanitizerReportsFaults)
                EXPECT_EQ(run.status, SanitizerExit) << run.err;
            else
                EXPECT_TRUE(run.signal == SIGSEGV || run.signal == SIGBUS) << run.status << ": " << run.err;
            if (!SanitizerReportsFaults) {
                EXPECT_EQ(run.err, first);
            }
            EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        }
    }
}

// A library renamed over after the host has checked it and before it loads
// it (an installer's move while the host reads the manifest) is checked
// again as the file that its path names now: a copy cut short is refused
// as cut short, a whole other library (the effect that reports a latency of
// 200 frames) is loaded.
TEST(QuellanHostPlugin, ALibraryRenamedOverBeforeItLoadsIsCheckedAgain)
{
    TemporaryFolder folder;
    const std::string whole = readText(fixture("healthy"));
    std::ofstream(folder / "cut.so", std::ios::binary) << whole.substr(0, loadableSegmentsEnd(whole) / 2);
    std::filesystem::copy_file(fixture("wrong-latency"), folder / "other.so");
    const std::string base = folder.path().string() + ".run";
    for (const char* copy : {"cut.so", "other.so"}) {
        SCOPED_TRACE(copy);
        const TemporaryFolder plugin;
        HeldPlugin held(plugin.path(), fixture("healthy"));
        const pid_t child = startHost({"info", "--plugin", held.path()}, base);
        EXPECT_TRUE(waitUntil([&] { return held.heldIn(child); }));
        std::filesystem::copy_file(folder / copy, plugin / "next.so");
        std::filesystem::rename(plugin / "next.so", held.path());
        held.release();
        const HostRun run = finishHost(child, base);
        if (copy == std::string("cut.so")) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.rfind("quellan-host: cannot load the plug-in " + held.path() + ": it is cut short (", 0),
                      0u)
                << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("Latency: 200 samples"), std::string::npos) << run.out;
        }
    }
}

// A library renamed over in the instant between the host's last look at its
// path and the loader's open of it, where a loader audit library makes the
// rename (fixtures/RenameAtLoad.cpp): a whole other file that the loader
// maps is unloaded and refused, and one cut short faults in the load,
// before anything can compare it, with the load's line and nothing left in
// TMPDIR. Loading by the path leaves that instant open.
TEST(QuellanHostPlugin, ALibraryRenamedOverAsTheLoaderOpensItIsRefusedOrFaultsWithTheLoadsLine)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string whole = readText(fixture("healthy"));
    const std::string library = (folder / "q.so").string();
    std::filesystem::copy_file(std::filesystem::path(fixture("healthy")).replace_extension(".manifest"),
                               folder / "q.manifest");
    const HostEnvironment audit("LD_AUDIT", std::string(QUELLAN_HOST_FIXTURES) + "/RenameAtLoad.so");
    // A loader with an audit library keeps less static TLS for the libraries
    // it loads after it, too little for g++'s ThreadSanitizer runtime: a
    // megabyte more.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const HostEnvironment staticTls("GLIBC_TUNABLES", (tunables ? std::string(tunables) + ":" : std::string()) +
                                                          "glibc.rtld.optional_static_tls=1048576");
    const HostEnvironment target("TEST_RENAME_TARGET", library);
    const HostEnvironment source("TEST_RENAME_SOURCE", (folder / "next.so").string());
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    const std::string base = folder.path().string() + ".run";
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "whole");
        std::filesystem::copy_file(fixture("healthy"), library, std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder / "next.so", std::ios::binary)
            << (cut ? whole.substr(0, loadableSegmentsEnd(whole) / 2) : readText(fixture("wrong-latency")));
        const HostRun run =
            finishHost(startHost({"script", "--plugin", library, (folder / "s.qs").string()}, base), base,
                       cut && SanitizerReportsFaults);
        EXPECT_FALSE(std::filesystem::exists(folder / "next.so"));
        if (!cut) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "quellan-host: cannot load the plug-in " + library + ": it was replaced while it loaded\n");
        } else {
            const std::string line = "quellan-host: the plug-in " + library +
                                     " faulted as it loaded (SIGBUS); the file may be damaged\n";
            EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
            if (SanitizerReportsFaults)
                EXPECT_EQ(run.status, SanitizerExit) << run.err;
            else
                EXPECT_EQ(run.signal, SIGBUS) << run.err;
        }
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A library renamed over again and again while the host starts (a whole
// copy and one cut short in turn) is loaded as the file the host checked,
// or refused as that file: every start renders the whole library's
// description or says the library is cut short or was replaced while it
// loaded. A start faults, with the load's line, only where a copy cut short
// came in the instant between the host's last look and the loader's open
// (the test above): one start in a hundred where the renames come every
// few tens of microseconds, where a quarter of the starts faulted when the
// library was opened again after its check.
TEST(QuellanHostPlugin, ALibraryRenamedOverWhileTheHostStartsLoadsAsCheckedOrIsRefused)
{
    constexpr int Starts = 10;
    TemporaryFolder folder;
    const std::string whole = readText(fixture("healthy"));
    std::ofstream(folder / "whole.so", std::ios::binary) << whole;
    // Cut inside its segments, as an interrupted copy.
    std::ofstream(folder / "cut.so", std::ios::binary) << whole.substr(0, loadableSegmentsEnd(whole) / 2);
    std::filesystem::copy_file(std::filesystem::path(fixture("healthy")).replace_extension(".manifest"),
                               folder / "q.manifest");
    const std::string library = (folder / "q.so").string();
    std::filesystem::copy_file(folder / "whole.so", library);
    std::atomic<bool> starting {true};
    std::thread installer([&] {
        for (int turn = 0; starting; ++turn) {
            const std::filesystem::path next = folder / "next.so";
            std::filesystem::copy_file(folder / (turn % 2 ? "cut.so" : "whole.so"), next,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::rename(next, library);
        }
    });
    const std::string refused = "quellan-host: cannot load the plug-in " + library + ": ";
    const std::string faulted = "quellan-host: the plug-in " + library + " faulted as it loaded (SIGBUS)";
    const std::string base = folder.path().string() + ".run";
    int loaded = 0, faults = 0;
    for (int start = 0; start < Starts; ++start) {
        const HostRun run = finishHost(startHost({"info", "--plugin", library}, base), base, SanitizerReportsFaults);
        if (run.status == 0) {
            ++loaded;
            EXPECT_NE(run.out.find("Test effect (healthy)"), std::string::npos) << run.out;
            EXPECT_EQ(run.err, "");
        } else if (run.status == 1) {
            EXPECT_TRUE(run.err.rfind(refused + "it is cut short (", 0) == 0 ||
                        run.err == refused + "it was replaced while it loaded\n")
                << run.err;
        } else {
            ++faults;
            EXPECT_EQ(run.err.rfind(faulted, 0), 0u) << run.err;
        }
    }
    starting = false;
    installer.join();
    RecordProperty("loaded", loaded);
    RecordProperty("faulted", faults);
}

// A plug-in that ships a library of its own beside it, which it finds
// through its run path $ORIGIN (the usual way on Linux), loads under every
// command, from its folder wherever it is copied: dlopen is given the
// plug-in's path, whose folder is its origin; a path without a slash names
// a file of the current folder. (editor and script go on to refuse the test
// effect, which has no editor, once they have loaded and opened it.)
TEST(QuellanHostPlugin, APlugInFindsTheLibraryItShipsBesideItUnderEveryCommand)
{
    TemporaryFolder folder;
    for (const char* name : {"TestEffect-neighbour.so", "TestEffect-neighbour.manifest", "libTestEffectNeighbour.so"})
        std::filesystem::copy_file(std::filesystem::path(QUELLAN_HOST_FIXTURES) / name, folder / name);
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    const std::string library = (folder / "TestEffect-neighbour.so").string();
    const std::string noEditor = "quellan-host: the plug-in's editor does not open (status -10879, invalid property)\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"info", "--plugin", library}, 0, ""},
        {{"validate", "--plugin", library}, 0, ""},
        {{"render", "--plugin", library, "--signal", "impulse", (folder / "o.wav").string()}, 0, ""},
        {{"editor", "--plugin", library, (folder / "e.png").string()}, 1, noEditor},
        {{"script", "--plugin", library, (folder / "s.qs").string()}, 1, noEditor},
    };
    for (const Case& c : cases) {
        const HostRun run = runHost(c.arguments, folder);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.arguments[0];
    }
    // The version the neighbour gives.
    const std::string base = folder.path().string() + ".run";
    HostStart inFolder;
    inFolder.inChild = inWorkingFolder(folder.path().string());
    const HostRun run = finishHost(startHost({"info", "--plugin", "TestEffect-neighbour.so"}, base, inFolder), base);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Version: 1.2.0\n"), std::string::npos) << run.out;
}

// A plug-in given by a relative path or a bare name is loaded under its
// folder made absolute, its links resolved, and its own name as given: the
// loader records a path that names it from any folder (a core dump or a
// debugger opened elsewhere finds its symbols), and its $ORIGIN, where it
// finds the library it ships, is its folder still (a link to it beside it
// included). The names the loader records are those it reports as it runs
// each library's start-up (LD_DEBUG=files).
TEST(QuellanHostPlugin, APlugInGivenByARelativePathIsRecordedUnderItsAbsoluteFolder)
{
    TemporaryFolder folder;
    const std::filesystem::path root = std::filesystem::canonical(folder.path());
    std::filesystem::create_directories(root / "real");
    std::filesystem::create_directories(root / "work");
    for (const char* name : {"TestEffect-neighbour.so", "TestEffect-neighbour.manifest", "libTestEffectNeighbour.so"})
        std::filesystem::copy_file(std::filesystem::path(QUELLAN_HOST_FIXTURES) / name, root / "real" / name);
    std::filesystem::create_directory_symlink("real", root / "linked");
    std::filesystem::create_symlink("TestEffect-neighbour.so", root / "real" / "current.so");
    std::filesystem::copy_file(root / "real" / "TestEffect-neighbour.manifest", root / "real" / "current.manifest");
    struct Case {
        const char* workingFolder; // below the test's folder
        std::string plugin;
        std::string recorded; // below the test's folder, its links resolved
    };
    const Case cases[] = {
        {"real", "TestEffect-neighbour.so", "real/TestEffect-neighbour.so"},
        {"work", "../real/TestEffect-neighbour.so", "real/TestEffect-neighbour.so"},
        {"work", "./../real/./TestEffect-neighbour.so", "real/TestEffect-neighbour.so"},
        {"work", "../linked/TestEffect-neighbour.so", "real/TestEffect-neighbour.so"},
        {".", "real/current.so", "real/current.so"},
    };
    const std::string base = folder.path().string() + ".run";
    const std::string log = (root / "loader").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        HostStart start;
        start.inChild = inWorkingFolder((root / c.workingFolder).string());
        const HostEnvironment debug("LD_DEBUG", "files");
        // The loader's lines go to LOG.PID.
        const HostEnvironment debugOutput("LD_DEBUG_OUTPUT", log);
        const pid_t child = startHost({"info", "--plugin", c.plugin}, base, start);
        const HostRun run = finishHost(child, base);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Version: 1.2.0\n"), std::string::npos) << run.out;
        const std::string loader = readText(log + "." + std::to_string(child));
        EXPECT_NE(loader.find("calling init: " + (root / c.recorded).string() + "\n"), std::string::npos) << loader;
        std::filesystem::remove(log + "." + std::to_string(child));
    }
}

// Without /proc (a chroot, a sandbox), the default plug-in is still the
// one beside the host, found by the path it was started by (absolute, or
// relative through a link), and never a Quellan.so of the working folder
// (the effect that reports a latency of 200, put there): where that path
// names no file (a start through a descriptor, /dev/fd/N), the host says
// it cannot find the plug-in.
TEST(QuellanHostPlugin, WithoutProcTheDefaultPlugInIsTheOneBesideTheHostNeverTheWorkingFolders)
{
    TemporaryFolder folder;
    const WithoutProc withoutProc;
    if (const std::string reason = withoutProc.unavailable(folder); !reason.empty())
        GTEST_SKIP() << reason;
    std::filesystem::copy_file(fixture("wrong-latency"), folder / "Quellan.so");
    std::filesystem::copy_file(std::filesystem::path(fixture("wrong-latency")).replace_extension(".manifest"),
                               folder / "Quellan.manifest");
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_symlink(QUELLAN_HOST, folder / "bin" / "host");
    const std::function<void()> inFolder = inWorkingFolder(folder.path().string());
    const int hostFile = open(QUELLAN_HOST, O_PATH | O_CLOEXEC);
    ASSERT_GE(hostFile, 0);
    std::string program = QUELLAN_HOST;
    std::string command = "info";
    char* const arguments[] = {program.data(), command.data(), nullptr};
    const auto throughDescriptor = [&] {
        inFolder();
        syscall(SYS_execveat, hostFile, "", arguments, environ, AT_EMPTY_PATH);
        _exit(127);
    };
    const std::string unknown = "quellan-host: cannot find the plug-in: the host's own folder is unknown without "
                                "/proc/self/exe (/dev/fd/" + std::to_string(hostFile) +
                                ", the path it was started by: No such file or directory); give --plugin PATH\n";
    struct Case {
        const char* what;
        std::string program;
        std::function<void()> inChild;
        std::string out;
        std::string err; // a line of it
    };
    const Case cases[] = {
        {"its absolute path", QUELLAN_HOST, inFolder, "Plug-in: Tulmera: Quellan\n", ""},
        {"a relative path through a link", "bin/host", inFolder, "Plug-in: Tulmera: Quellan\n", ""},
        {"a descriptor", QUELLAN_HOST, throughDescriptor, "", unknown},
    };
    const std::string base = folder.path().string() + ".run";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostStart start = WithoutProc::start(c.inChild);
        start.program = c.program;
        const HostRun run = finishHost(startHost({"info"}, base, start), base);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (!SanitizerReportsFaults) {
            EXPECT_EQ(run.status, c.out.empty() ? 1 : 0) << run.err;
        }
    }
    close(hostFile);
}

// --version shows the host's version and the plug-in's that --plugin
// names after it, as every command loads it; any other argument is wrong.
TEST(QuellanHostPlugin, VersionShowsThePlugInThatPluginNames)
{
    TemporaryFolder folder;
    const std::string neighbour = fixture("neighbour");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string pluginLine; // the output's second line
        std::string err;
    };
    const Case cases[] = {
        {{"--version", "--plugin", neighbour}, 0, "Test effect (neighbour) 1.2.0 (" + neighbour + ")\n", ""},
        {{"--version", "--plugin=" + neighbour}, 0, "Test effect (neighbour) 1.2.0 (" + neighbour + ")\n", ""},
        // A short name: a long path is quoted cut, as every file named in a line.
        {{"--version", "mine.so"}, 2, "", "quellan-host: this command takes no file (\"mine.so\")\n"},
        {{"--version", "--json"}, 2, "", "quellan-host: unknown option --json\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const HostRun run = runHost(c.arguments, folder);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        const size_t firstLine = run.out.find('\n');
        EXPECT_EQ(firstLine == std::string::npos ? "" : run.out.substr(firstLine + 1), c.pluginLine);
    }
}

// The option before the command that chooses the plug-in's window system.
TEST(QuellanHostWindowSystem, TheOptionTakesHeadlessOrX11BeforeTheCommand)
{
    TemporaryFolder folder;
    const std::vector<std::string> info = {"info", "--plugin", fixture("healthy")};
    for (const char* option : {"--window-system=headless", "--window-system=x11"}) {
        std::vector<std::string> arguments = info;
        arguments.insert(arguments.begin(), option);
        // Nothing here opens a window, so x11 needs no display.
        const HostRun run = runHost(arguments, folder);
        EXPECT_EQ(run.status, 0) << option << ": " << run.err;
        EXPECT_EQ(run.out, runHost(info, folder).out) << option;
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"--window-system", "wayland", "info"}, "quellan-host: unknown window system \"wayland\" (headless or x11)\n"},
        {{"--window-system"}, "quellan-host: option --window-system needs a value (headless or x11)\n"},
        {{"--window-system", "", "info"}, "quellan-host: option --window-system needs a value (headless or x11)\n"},
    };
    for (const Case& c : cases) {
        const HostRun run = runHost(c.arguments, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
}

// What a render draws on its standard error, a terminal of `columns` (0:
// one that gives no width), once its bar shows: the lines drawn over each
// other, each as the terminal gets it after a carriage return. The output
// goes to standard output, a pipe of a page that the test reads only once
// the bar shows: the render's job waits in its copy there with every frame
// counted, while the bar, due half a second into the render, is drawn,
// whatever the machine's speed.
std::vector<std::string> barLinesOnTerminal(const TemporaryFolder& folder, unsigned short columns)
{
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 24000));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_GE(terminal, 0);
    EXPECT_EQ(grantpt(terminal), 0);
    EXPECT_EQ(unlockpt(terminal), 0);
    const winsize size {24, columns, 0, 0};
    EXPECT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
    // A pipe of a page, which the output's 96044 bytes pass.
    int output[2];
    EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
    EXPECT_EQ(fcntl(output[1], F_SETPIPE_SZ, 4096), 4096);
    HostStart start;
    start.output = output[1];
    start.error = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const std::string base = folder.path().string() + ".run";
    const pid_t child = startHost(withPlugin({"render", (folder / "in.wav").string(), "-"}), base, start);
    close(start.error);
    close(output[1]);
    std::string shown;
    const auto readTerminal = [&] {
        char block[4096];
        for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
            shown.append(block, size_t(got));
        return shown.find('%') != std::string::npos;
    };
    EXPECT_TRUE(waitUntil(readTerminal)) << "the bar never showed";
    char block[4096];
    while (read(output[0], block, sizeof block) > 0) {
    }
    close(output[0]);
    EXPECT_EQ(finishHost(child, base).status, 0);
    readTerminal();
    close(terminal);
    // The bar's lines, before the report's first line (which the terminal
    // ends with "\r\n").
    shown.erase(std::min(shown.find("\r\n"), shown.size()));
    shown.erase(std::min(shown.rfind('\r'), shown.size()));
    std::vector<std::string> lines;
    for (size_t start = 0; (start = shown.find('\r', start)) != std::string::npos; ++start)
        lines.push_back(shown.substr(start + 1, shown.find('\r', start + 1) - start - 1));
    return lines;
}

// The progress bar fits the terminal, as its window size gives its width,
// or $COLUMNS where the terminal gives none, or 80, and leaves the last
// column free: 40 cells where they fit, fewer down to 10, the percentage
// alone below that. Its last line, cleared, is spaces as long as the bar.
TEST(QuellanHostRender, TheProgressBarFitsTheTerminal)
{
    TemporaryFolder folder;
    struct Case {
        unsigned short columns;
        const char* columnsVariable;
        const char* shape; // of each line drawn
    };
    const Case cases[] = {
        {48, "", R"(\[[#.]{40}\] +[0-9]+%)"},
        // 29 columns: the cells, "[", "] " and "100%" in 28.
        {29, "", R"(\[[#.]{21}\] +[0-9]+%)"},
        {18, "", R"(\[[#.]{10}\] +[0-9]+%)"},
        {17, "", R"( *[0-9]+%)"},
        {0, "30", R"(\[[#.]{22}\] +[0-9]+%)"},
        {0, "", R"(\[[#.]{40}\] +[0-9]+%)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, COLUMNS=" + c.columnsVariable);
        const HostEnvironment columnsVariable("COLUMNS", c.columnsVariable);
        const std::vector<std::string> lines = barLinesOnTerminal(folder, c.columns);
        ASSERT_GE(lines.size(), 2u);
        for (size_t index = 0; index + 1 < lines.size(); ++index)
            EXPECT_TRUE(std::regex_match(lines[index], std::regex(c.shape))) << lines[index];
        EXPECT_EQ(lines.back(), std::string(lines[lines.size() - 2].size(), ' '));
    }
}

TEST(QuellanHostRender, EveryCommandHasHelp)
{
    TemporaryFolder folder;
    // Each but info's tells the exit statuses, ending with the signals'.
    const std::pair<std::vector<std::string>, bool> helps[] = {
        {{"--help"}, true},         {{"render", "--help"}, true}, {{"info", "-h"}, false},
        {{"validate", "--help"}, true}, {{"editor", "--help"}, true}, {{"script", "-h"}, true}};
    for (const auto& [arguments, tellsStatus] : helps) {
        HostRun run = runHost(arguments, folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("Usage: quellan-host ", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("Signal N ends the host by that signal (a shell reports 128 + N).\n") !=
                      std::string::npos,
                  tellsStatus)
            << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(QuellanHostInfo, JsonCarriesTheSameValuesAsTheText)
{
    TemporaryFolder folder;
    HostRun text = runHost(withPlugin({"info"}), folder);
    HostRun json = runHost(withPlugin({"info", "--json"}), folder);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json info = nlohmann::json::parse(json.out);
    // The test effect: version 1.2.0, 300 frames of latency at 44100 Hz.
    EXPECT_EQ(info["version"], "1.2.0");
    EXPECT_EQ(info["latency"]["samples"], TestDelay);
    EXPECT_DOUBLE_EQ(info["latency"]["seconds"].get<double>(), TestDelay / 44100.0);
    EXPECT_EQ(info["channelPairs"], nlohmann::json::parse("[[1, 1], [2, 2]]"));
    ASSERT_EQ(info["parameters"].size(), 1u);
    EXPECT_EQ(info["parameters"][0]["name"], "Gain");
    EXPECT_EQ(info["parameters"][0]["texts"]["maximum"], "1.00");
    EXPECT_EQ(info["presets"], nlohmann::json::parse(R"([{"number": 0, "name": "Unity"}, {"number": 1, "name": "Half"}])"));
    EXPECT_NE(text.out.find("Version: 1.2.0\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Latency: 300 samples, 0.006803 s at 44100 Hz\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Channel pairs (2, in>out): 1>1 2>2\n"), std::string::npos) << text.out;
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n +0 +Gain +0 +1 +1 +generic +\"0.00\" / \"1.00\" / \"1.00\"\n")))
        << text.out;
    EXPECT_NE(text.out.find("Factory presets (2):\n    0  Unity\n    1  Half\n"), std::string::npos) << text.out;
}

// A manifest's name is the user's text, of any bytes. The JSON holds it as
// any JSON reader reads it (nlohmann's parser refuses bytes that are not
// UTF-8): every character exactly, a byte that is not UTF-8 as U+FFFD, and
// nothing that acts on a terminal in its text. The text report shows it as
// a line shows a name.
TEST(QuellanHostInfo, AManifestsNameOfAnyBytesIsValidJsonAndAShownName)
{
    TemporaryFolder folder;
    const std::string name = "Delay \xFF\xC0\xAF \x1B[31m \\x1B \"q\" \xE2\x80\xAE\x01 caf\xC3\xA9 \xF0\x9F\x8E\x9B";
    std::string manifest = readText(std::filesystem::path(fixture("healthy")).replace_extension(".manifest"));
    const size_t line = manifest.find("\nname ") + 1;
    manifest.replace(line, manifest.find('\n', line) - line, "name " + name);
    std::ofstream(folder / "p.manifest", std::ios::binary) << manifest;
    std::filesystem::copy_file(fixture("healthy"), folder / "p.so");
    const std::string library = (folder / "p.so").string();

    const HostRun json = runHost({"info", "--json", "--plugin", library}, folder);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(nlohmann::json::parse(json.out)["name"],
              "Delay " + replacement + replacement + replacement +
                  " \x1B[31m \\x1B \"q\" \xE2\x80\xAE\x01 caf\xC3\xA9 \xF0\x9F\x8E\x9B");
    EXPECT_NE(json.out.find(R"("name": "Delay \uFFFD\uFFFD\uFFFD \u001B[31m \\x1B \"q\" \u202E\u0001 caf)"),
              std::string::npos)
        << json.out;

    const HostRun text = runHost({"info", "--plugin", library}, folder);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n') + 1),
              "Plug-in: Delay \\xFF\\xC0\\xAF \\x1B[31m \\\\x1B \"q\" \\u202E\\x01 caf\xC3\xA9 \xF0\x9F\x8E\x9B\n");
}

TEST(QuellanHostValidate, PassesAHealthyEffectAndNamesTheRowsThatFail)
{
    TemporaryFolder folder;
    HostRun healthy = runHost(withPlugin({"validate"}), folder);
    EXPECT_EQ(healthy.status, 0) << healthy.out << healthy.err;
    EXPECT_EQ(healthy.out.find("FAIL"), std::string::npos) << healthy.out;
    EXPECT_NE(healthy.out.find("renders at 96000 Hz, 2 channel pairs"), std::string::npos) << healthy.out;
    EXPECT_NE(healthy.out.find("factory preset 1 \"Half\""), std::string::npos) << healthy.out;

    struct Case {
        const char* variant;
        const char* failingRow;
        const char* detail;
    };
    const Case cases[] = {
        {"wrong-latency", "reported latency is the impulse's delay", "reports 200 frames, the impulse comes out after 300"},
        {"nan", "renders at 44100 Hz, 2 channel pairs", "1>1, 1 frames: sample 0 is nan"},
        // Its gain, set to 0, is kept at 0.5.
        {"gain-floor", "parameter 0 Gain", R"(set to 0 \("0.00"\), it reads back 0.5 \("0.50"\))"},
    };
    for (const Case& c : cases) {
        HostRun run = runHost(withPlugin({"validate"}, c.variant), folder);
        EXPECT_EQ(run.status, 1) << c.variant;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\n  ") + c.failingRow + " +FAIL +[0-9.]+ ms  " +
                                                          c.detail + "\n")))
            << run.out;
        EXPECT_NE(run.out.find("\n  open and close, warm"), std::string::npos);
    }
}

// Parameters set as a host sets them, on a plug-in that keeps them as
// plug-ins do: an index and a switch to whole steps (two fifths along their
// ranges, 1.6 of an index kept as its whole part read back 1, and 0.4 of a
// switch kept as value != 0 read back 1), a range of one value to that
// value, each row on an instance of its own. A bound that is no finite
// number fails its row, an infinite one as a NaN one.
TEST(QuellanHostValidate, SetsParametersAsAHostDoesAndFailsABoundThatIsNoFiniteNumber)
{
    TemporaryFolder folder;
    const HostRun run = runHost(withPlugin({"validate"}, "parameters"), folder);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const char* row : {"parameter 1 Switch", "parameter 2 Mode", "parameter 3 Fixed", "parameter 4 Link"})
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\n  ") + row + " +pass +[0-9.]+ ms\n")))
            << row << "\n" << run.out;

    const std::pair<const char*, const char*> bounds[] = {
        {"inf", "range 1 to inf"}, {"-inf", "range -inf to 1"}, {"nan", "range 1 to nan"}};
    for (const auto& [bound, range] : bounds) {
        const HostEnvironment stated("TEST_EFFECT_BOUND", bound);
        const HostRun failed = runHost(withPlugin({"validate"}, "parameters"), folder);
        EXPECT_EQ(failed.status, 1) << bound;
        EXPECT_TRUE(std::regex_search(failed.out, std::regex(std::string("\n  parameter 3 Fixed +FAIL +[0-9.]+ ms  ") +
                                                             range + " has a bound that is no finite number\n")))
            << failed.out;
    }
}
