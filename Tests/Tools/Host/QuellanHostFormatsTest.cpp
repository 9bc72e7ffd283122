// What the host writes: the container its output's name asks for, the
// sample formats each container holds, RF64 for outputs that may pass
// 4 GiB, and an honest conversion of the plug-in's floats (dither, clipping
// and NaN reported). Run on the test effect.

#include "../../Core/TestFixtures.h"
#include "HeaderBytes.h"
#include "HostTestSupport.h"

#include <cmath>
#include <cstring>
#include <regex>
#include <set>

using namespace hosttest;

namespace {

// An impulse of half scale, a value every format holds exactly, at a frame
// that no block boundary or the latency meets.
constexpr long long ImpulseFrame = 100;
constexpr long long ImpulseFileFrames = 1000;

AudioData impulseAudio(int format, int sampleRate)
{
    AudioData data {format, sampleRate, 1, std::vector<double>(ImpulseFileFrames, 0.0)};
    data.samples[ImpulseFrame] = 0.5;
    return data;
}

} // namespace

TEST(QuellanHostFormats, AnImpulseLandsOnTheSameFrameInEveryContainerAndSampleFormat)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", impulseAudio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000));
    struct Case {
        const char* name;
        const char* format;
        int expected;
    };
    const AudioData expected = impulseAudio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000);
    const Case cases[] = {
        {"out.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},       {"out.wav", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"out.wav", "32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},       {"out.wav", "float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.wav", "64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},       {"out.aif", "16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out.aiff", "32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32},     {"out.AIFF", "float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},     {"out.flac", "24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.rf64", "24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},     {"out.rf64", "64", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        {"out.w64", "16", SF_FORMAT_W64 | SF_FORMAT_PCM_16},       {"out.w64", "float", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.format);
        const HostRun run = runHost(withPlugin({"render", "--quiet", "--format", c.format,
                                                (folder / "in.wav").string(), (folder / c.name).string()}),
                                    folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const AudioData output = readAudio(folder / c.name);
        EXPECT_EQ(output.format, c.expected);
        EXPECT_EQ(output.samples, expected.samples);
        std::filesystem::remove(folder / c.name);
    }
}

// The plug-in processes 32-bit float, whose 24 significant bits hold every
// 24-bit sample and float exactly, but not every 32-bit integer or double:
// those come out rounded to float, and a note says so where the output
// could have held them (none under --quiet).
TEST(QuellanHostFormats, InputsFinerThanFloatComeOutRoundedToFloatWithANote)
{
    TemporaryFolder folder;
    struct Case {
        int format;
        const char* outputFormat; // --format's; none: the input's
        double sample;
        double expected;
        const char* note;
    };
    // Near 1/2, float's step is 2^-24: 2^-23 (a 24-bit step) and 2^-24 are
    // kept, 2^-30 (two 32-bit steps) and 2^-40 are lost. The note is for
    // an output that could have held them: 32-bit integers or doubles.
    const Case cases[] = {
        {SF_FORMAT_PCM_24, nullptr, 0.5 + std::ldexp(1, -23), 0.5 + std::ldexp(1, -23), nullptr},
        {SF_FORMAT_FLOAT, nullptr, 0.5 + std::ldexp(1, -24), 0.5 + std::ldexp(1, -24), nullptr},
        {SF_FORMAT_PCM_32, nullptr, 0.5 + std::ldexp(1, -30), 0.5, "32-bit"},
        {SF_FORMAT_DOUBLE, nullptr, 0.5 + std::ldexp(1, -40), 0.5, "float64"},
        {SF_FORMAT_PCM_32, "64", 0.5 + std::ldexp(1, -30), 0.5, "32-bit"},
        {SF_FORMAT_DOUBLE, "float", 0.5 + std::ldexp(1, -40), 0.5, nullptr},
        {SF_FORMAT_PCM_32, "24", 0.5 + std::ldexp(1, -30), 0.5, nullptr},
    };
    const std::string in = (folder / "in.wav").string();
    const std::string out = (folder / "out.wav").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " to " + (c.outputFormat ? c.outputFormat : "the same"));
        writeAudio(in, {SF_FORMAT_WAV | c.format, 44100, 1, std::vector<double>(1000, c.sample)});
        std::vector<std::string> arguments = {"render", in, out};
        if (c.outputFormat)
            arguments.insert(arguments.begin() + 1, {"--format", c.outputFormat});
        const HostRun run = runHost(withPlugin(arguments), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.note ? "quellan-host: note: " + in + " holds " + c.note +
                                        " samples; the plug-in processes 32-bit float, which rounds them to 24 "
                                        "significant bits\n"
                                  : "");
        EXPECT_EQ(readAudio(out).samples, std::vector<double>(1000, c.expected));
        arguments.insert(arguments.begin() + 1, "--quiet");
        EXPECT_EQ(runHost(withPlugin(arguments), folder).err, "");
    }
}

namespace {

// A float WAV's or RF64's fmt chunk as the host writes it, for an output of
// one channel at 48 kHz: 3 is WAVE_FORMAT_IEEE_FLOAT, 0xFFFE
// WAVE_FORMAT_EXTENSIBLE. Every format of a WAV but integer PCM has an fmt
// chunk of at least 18 bytes, its cbSize field last: the plain chunk has
// just that, 18 bytes with cbSize 0; the extensible chunk has 40 bytes with
// cbSize 22 (the centre speaker's mask 4 and the float sub-format's GUID)
// and 2 more: the float sub-format's own cbSize of 0, which sox looks for.
std::string floatFormatChunk(bool extensible, uint32_t sampleBytes)
{
    const std::string common = littleEndian(1, 2) + littleEndian(48000, 4) + littleEndian(48000 * sampleBytes, 4) +
                               littleEndian(sampleBytes, 2) + littleEndian(8 * sampleBytes, 2);
    // The GUID of the float sub-format: its tag 3, then the fixed tail.
    const std::string floatSubFormat = littleEndian(3, 4) + littleEndian(0x00100000, 4) +
                                       littleEndian(0xAA000080, 4) + littleEndian(0x719B3800, 4);
    return extensible ? "fmt " + littleEndian(42, 4) + littleEndian(0xFFFE, 2) + common + littleEndian(22, 2) +
                            littleEndian(8 * sampleBytes, 2) + littleEndian(4, 4) + floatSubFormat + littleEndian(0, 2)
                      : "fmt " + littleEndian(18, 4) + littleEndian(3, 2) + common + littleEndian(0, 2);
}

// Renders the impulse, with a title and with or without the centre
// speaker's channel map, as float and as double samples into the output;
// hands each output's bytes to `check` with whether its input was
// extensible and its bytes a sample, and checks its samples and title.
void checkFloatRenders(const TemporaryFolder& folder, const std::string& output,
                       const std::function<void(const std::string&, bool, uint32_t)>& check)
{
    for (const bool extensible : {false, true}) {
        SCOPED_TRACE(extensible ? "extensible" : "plain");
        const AudioData input =
            impulseAudio((extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT, 48000);
        writeAudio(folder / "in.wav", input, [extensible](SNDFILE* file) {
            int centre = SF_CHANNEL_MAP_CENTER;
            if (extensible)
                sf_command(file, SFC_SET_CHANNEL_MAP_INFO, &centre, sizeof centre);
            sf_set_string(file, SF_STR_TITLE, "take");
        });
        for (const auto& [format, sampleBytes] : {std::pair {"float", 4u}, {"64", 8u}}) {
            SCOPED_TRACE(format);
            const HostRun run = runHost(withPlugin({"render", "--quiet", "--format", format,
                                                    (folder / "in.wav").string(), (folder / output).string()}),
                                        folder);
            ASSERT_EQ(run.status, 0) << run.err;
            check(readText(folder / output), extensible, sampleBytes);
            EXPECT_EQ(readAudio(folder / output).samples, input.samples);
            SF_INFO info {};
            SNDFILE* file = sf_open((folder / output).c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            const char* title = sf_get_string(file, SF_STR_TITLE);
            EXPECT_STREQ(title ? title : "", "take");
            sf_close(file);
        }
    }
}

} // namespace

// The float and double WAV outputs carry the fmt chunk of the format rules,
// and the fact chunk with the frame count after it. Other chunks (a title
// here) follow the fact chunk, and the samples are read back whole.
TEST(QuellanHostFormats, FloatWavsCarryTheExtendedFormatChunkAndAFactChunk)
{
    TemporaryFolder folder;
    checkFloatRenders(folder, "out.wav", [](const std::string& bytes, bool extensible, uint32_t sampleBytes) {
        const std::string formatChunk = floatFormatChunk(extensible, sampleBytes);
        const std::string factChunk = "fact" + littleEndian(4, 4) + littleEndian(uint32_t(ImpulseFileFrames), 4);
        ASSERT_GE(bytes.size(), 12 + formatChunk.size() + factChunk.size());
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(4, 4), littleEndian(uint32_t(bytes.size() - 8), 4));
        EXPECT_EQ(bytes.substr(12, formatChunk.size()), formatChunk);
        EXPECT_EQ(bytes.substr(12 + formatChunk.size(), factChunk.size()), factChunk);
    });
}

// An RF64 output, asked for or a WAV that may pass 4 GiB, has a float WAV's
// fmt chunk: always the extensible one, which libsndfile writes for every
// RF64 of float samples. Its 32-bit RIFF size is -1; the RIFF size that
// counts the chunk's 2 more bytes is its ds64 chunk's, which comes before
// it with the data size and the frames.
TEST(QuellanHostFormats, FloatRf64sCarryTheExtendedFormatChunkCountedInTheirDs64Chunk)
{
    TemporaryFolder folder;
    // The test hook lowers the size from which a WAV is written as RF64 to
    // below any output's.
    const HostEnvironment limit("QUELLAN_HOST_LARGE_FILE_BYTES", "1");
    for (const char* output : {"out.rf64", "big.wav"}) {
        SCOPED_TRACE(output);
        checkFloatRenders(folder, output, [](const std::string& bytes, bool, uint32_t sampleBytes) {
            const std::string ds64Chunk = "ds64" + littleEndian(28, 4) + littleEndian(bytes.size() - 8, 8) +
                                          littleEndian(ImpulseFileFrames * sampleBytes, 8) +
                                          littleEndian(ImpulseFileFrames, 8) + littleEndian(0, 4);
            const std::string formatChunk = floatFormatChunk(true, sampleBytes);
            ASSERT_GE(bytes.size(), 12 + ds64Chunk.size() + formatChunk.size());
            EXPECT_EQ(bytes.substr(0, 12), "RF64" + littleEndian(0xFFFFFFFF, 4) + "WAVE");
            EXPECT_EQ(bytes.substr(12, ds64Chunk.size()), ds64Chunk);
            EXPECT_EQ(bytes.substr(12 + ds64Chunk.size(), formatChunk.size()), formatChunk);
        });
    }
}

// sox reads the float outputs of every container, mono, stereo and 5.1
// with a channel mask, without a warning: where sox is installed it is run
// on them; everywhere, a WAV's and an RF64's fmt chunk is seen to end in
// the float format's own cbSize of 0, which sox warns of when it is
// missing. Rendered by the product, which takes six channels.
TEST(QuellanHostFormats, FloatOutputsOfEveryContainerReadInSoxWithoutAWarning)
{
    TemporaryFolder folder;
    const std::vector<std::vector<int>> maps = {
        {SF_CHANNEL_MAP_CENTER},
        {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT},
        {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
         SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
    };
    std::vector<std::string> inputs;
    for (const std::vector<int>& map : maps) {
        inputs.push_back((folder / (std::to_string(map.size()) + "-channels.wav")).string());
        writeAudio(inputs.back(), rampAudio(SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 48000, int(map.size()), 1000),
                   [&map](SNDFILE* file) {
                       sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(map.data()),
                                  int(map.size() * sizeof(int)));
                   });
    }
    const bool haveSox = shellStatus("command -v sox >/dev/null 2>&1") == 0;
    struct Case {
        const char* container;
        const char* folder;
        const char* largeFileBytes; // the test hook's: a WAV from 1 byte on is written as RF64
    };
    const Case cases[] = {
        {"wav", "wav", nullptr}, {"wav", "large-wav", "1"}, {"rf64", "rf64", nullptr},
        {"w64", "w64", nullptr}, {"aiff", "aiff", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::optional<HostEnvironment> limit;
        if (c.largeFileBytes)
            limit.emplace("QUELLAN_HOST_LARGE_FILE_BYTES", c.largeFileBytes);
        std::vector<std::string> arguments = {"render", "--quiet", "--format", "float", "--out-format", c.container,
                                              "--out-dir", (folder / c.folder).string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const HostRun run = runHost(arguments, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& entry : std::filesystem::directory_iterator(folder / c.folder)) {
            const std::string output = entry.path().string();
            SCOPED_TRACE(output);
            const std::string bytes = readText(output);
            if (bytes.substr(8, 4) == "WAVE") {
                // The extensible chunk's cbSize of 22, and the float format's of 0 after it.
                const size_t format = bytes.find("fmt ");
                ASSERT_NE(format, std::string::npos);
                EXPECT_EQ(bytes.substr(format + 4, 6), littleEndian(42, 4) + littleEndian(0xFFFE, 2));
                EXPECT_EQ(bytes.substr(format + 24, 2), littleEndian(22, 2));
                EXPECT_EQ(bytes.substr(format + 48, 2), littleEndian(0, 2));
            }
            if (!haveSox)
                continue;
            const std::string soxErrors = (folder / "sox.err").string();
            EXPECT_EQ(shellStatus("sox --i " + quoted(output) + " >/dev/null 2>" + quoted(soxErrors)), 0);
            EXPECT_EQ(readText(soxErrors), "");
        }
    }
}

// Every output is read back as other programs read it, by plain libsndfile,
// before it takes its target's place: a FLAC of no frames states a total of
// 0 samples, which readers take for a length its writer did not know, and
// is refused, the file it would have replaced kept.
TEST(QuellanHostFormats, AnOutputThatLibsndfileDoesNotReadAsWrittenNeverReplacesItsTarget)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0));
    const std::string out = (folder / "out.flac").string();
    std::ofstream(out) << "old";
    const HostRun run = runHost(withPlugin({"render", "--quiet", in, out}), folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quellan-host: cannot write " + out + ": a FLAC of no frames reads as one of unknown length (a STREAMINFO's total of 0 samples)\n");
    EXPECT_EQ(readText(out), "old");
}

// Runs the host with `arguments` in `folder` once for each allocation of
// libFLAC's that the run makes, the N-th refused in the N-th run
// (fixtures/FailingAllocator.cpp), until a run makes fewer, and checks
// each; gives the runs made.
template <class Check>
int eachLibFlacAllocationRefused(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
                                 Check check)
{
    const std::string failedMark = (folder / "failed").string();
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/FailingAllocator.so");
    const HostEnvironment marker("FAILING_ALLOCATOR_MET", failedMark);
    int allocation = 1;
    for (bool failed = true; failed; ++allocation) {
        SCOPED_TRACE("libFLAC's allocation " + std::to_string(allocation));
        std::filesystem::remove(failedMark);
        const HostEnvironment failing("FAILING_ALLOCATOR", "libFLAC=" + std::to_string(allocation));
        check(runHost(withPlugin(arguments), folder));
        failed = std::filesystem::exists(failedMark);
    }
    return allocation - 1;
}

// libFLAC checks each allocation of its own, and a FLAC output takes each
// that fails for a want of memory: a render whose N-th allocation of
// libFLAC's fails, for each N that a WAV with a title rendered into a FLAC
// makes (the dry run of its metadata, the encoder, its blocks and the
// reading back), renders the file again once the memory is back, whole and
// with its title, never a fault. A preloaded allocator does not take a
// sanitizer's place.
TEST(QuellanHostFormats, AFlacOutputThatLibflacFindsNoMemoryForIsRenderedAgain)
{
    if (SanitizerReportsFaults)
        GTEST_SKIP() << "the sanitizer's allocator is the host's";
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, impulseAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100),
               [](SNDFILE* file) { sf_set_string(file, SF_STR_TITLE, "Take"); });
    const AudioData input = readAudio(in);
    const std::string out = (folder / "out.flac").string();
    const int runs = eachLibFlacAllocationRefused(folder, {"render", "--quiet", in, out}, [&](const HostRun& run) {
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readAudio(out).samples, input.samples);
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "Take");
        sf_close(file);
    });
    // The encoder alone makes some tens.
    EXPECT_GT(runs, 20);
}

// A FLAC input whose reading libFLAC finds no memory for (the N-th of its
// allocations refused, for each N that the render of a FLAC with a title
// into a WAV makes: libsndfile's reading of its metadata, the host's map of
// its frames and their decoding) renders whole, or ends with the want of
// memory's line, never a line that blames the file, a frame rendered as
// silence, or a fault.
TEST(QuellanHostFormats, AFlacInputThatLibflacFindsNoMemoryForRendersWholeOrNamesTheWant)
{
    if (SanitizerReportsFaults)
        GTEST_SKIP() << "the sanitizer's allocator is the host's";
    TemporaryFolder folder;
    const std::string in = (folder / "in.flac").string();
    writeAudio(in, impulseAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100),
               [](SNDFILE* file) { sf_set_string(file, SF_STR_TITLE, "Take"); });
    const AudioData input = readAudio(in);
    const std::string out = (folder / "out.wav").string();
    const int runs = eachLibFlacAllocationRefused(folder, {"render", "--quiet", in, out}, [&](const HostRun& run) {
        if (run.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(readAudio(out).samples, input.samples);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "quellan-host: cannot render " + in + ": out of memory\n");
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        std::filesystem::remove(out);
    });
    EXPECT_GT(runs, 5);
}

// libsndfile's AIFF writer, told to leave out a float file's peak chunk
// after it wrote its header with one, would state 6 frames in a mono float
// file of fewer (4 in stereo; 3 and 2 of doubles). Float and double AIFF
// and AIFF-C outputs of a few frames, and of none from an empty input, hold
// the frames written, in a batch as alone.
TEST(QuellanHostFormats, AFloatAiffOfAFewFramesHoldsTheFramesWritten)
{
    TemporaryFolder folder;
    std::vector<std::string> inputs;
    for (const int channels : {1, 2})
        for (const long long frames : {0, 1, 2, 3, 5, 7}) {
            const std::string name = "in-" + std::to_string(channels) + "-" + std::to_string(frames);
            writeAudio(folder / (name + ".wav"), rampAudio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, channels, frames));
            inputs.push_back(name);
        }
    const auto expectWritten = [&](const std::string& input, const std::string& output) {
        SCOPED_TRACE(output);
        const AudioData written = readAudio(output);
        const AudioData expected = readAudio(folder / (input + ".wav"));
        EXPECT_EQ(written.channels, expected.channels);
        EXPECT_EQ(written.samples, expected.samples);
        EXPECT_EQ(readText(output).substr(8, 4), "AIFC");
    };
    for (const char* format : {"float", "64"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> arguments = {"render", "--quiet", "--jobs", "2", "--format", format,
                                              "--out-format", "aiff", "--out-dir", (folder / format).string()};
        for (const std::string& input : inputs)
            arguments.push_back((folder / (input + ".wav")).string());
        const HostRun batch = runHost(withPlugin(arguments), folder);
        EXPECT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(batch.err, "");
        for (const std::string& input : inputs)
            expectWritten(input, (folder / format / (input + ".aiff")).string());
        for (const char* input : {"in-1-3", "in-2-1"}) {
            const std::string out = (folder / (std::string(input) + "-" + format + ".aifc")).string();
            const HostRun run =
                runHost(withPlugin({"render", "--quiet", "--format", format, (folder / (std::string(input) + ".wav")).string(), out}), folder);
            EXPECT_EQ(run.status, 0) << run.err;
            expectWritten(input, out);
        }
    }
}

TEST(QuellanHostFormats, WhatAContainerCannotHoldIsRefusedWithWhatItCan)
{
    TemporaryFolder folder;
    writeAudio(folder / "float.wav", impulseAudio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000));
    const std::string in = (folder / "float.wav").string();
    const std::string flac = (folder / "out.flac").string();
    struct Case {
        std::vector<std::string> options;
        std::string reason;
    };
    const Case cases[] = {
        // The input's own format by default, or the one asked for.
        {{}, "FLAC holds 16-bit or 24-bit samples, not float32 (see --format)"},
        {{"--format", "32"}, "FLAC holds 16-bit or 24-bit samples, not 32-bit (see --format)"},
        {{"--format", "64"}, "FLAC holds 16-bit or 24-bit samples, not float64 (see --format)"},
    };
    const std::vector<std::string> before = folder.entries();
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render", in, flac};
        arguments.insert(arguments.begin() + 1, c.options.begin(), c.options.end());
        const HostRun run = runHost(withPlugin(arguments), folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: refusing to render " + in + " into " + flac + ": " + c.reason + "\n");
        EXPECT_EQ(folder.entries(), before);
    }
}

// A FLAC of 12, 20 or 32 bits, which libsndfile does not read, renders as
// one of a depth it reads: into an output of the next depth that a
// container holds (12 bits into 16, 20 into 24), the samples exact, and 32
// bits as a 32-bit WAV does (a WAV of 32 bits, the float precision the
// plug-in processes; FLAC holds no 32 bits); --format and --out-format as
// for any input.
TEST(QuellanHostFormats, AFlacOf12Or20Or32BitsRendersAtTheNextDepthAContainerHolds)
{
    TemporaryFolder folder;
    constexpr uint64_t Frames = 3000;
    struct Case {
        int bits;
        int sampleSizeCode;
        std::vector<std::string> options;
        const char* output;
        int expected;       // the output's libsndfile format; 0: refused
        std::string refusal = "";
    };
    const Case cases[] = {
        {12, 2, {}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {12, 2, {}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {20, 5, {}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {20, 5, {}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {20, 5, {"--format", "16"}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {32, 7, {}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {32, 7, {}, "out.flac", 0, "FLAC holds 16-bit or 24-bit samples, not 32-bit (see --format)"},
        {32, 7, {"--format", "24"}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits into " + c.output);
        HandFlacFormat format;
        format.bits = c.bits;
        format.sampleSizeCode = c.sampleSizeCode;
        std::string bytes = handFlacHead({1152, 1152, 48000, 2, c.bits, Frames});
        for (const std::string& frame : handFlacFrames(format, 1152, 0, Frames))
            bytes += frame;
        const std::string in = (folder / "in.flac").string();
        std::ofstream(in, std::ios::binary) << bytes;
        const std::string out = (folder / c.output).string();
        std::vector<std::string> arguments = {"render", "--quiet", in, out};
        arguments.insert(arguments.begin() + 2, c.options.begin(), c.options.end());
        const HostRun run = runHost(withPlugin(arguments), folder);
        if (!c.refusal.empty()) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "quellan-host: refusing to render " + in + " into " + out + ": " + c.refusal + "\n");
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const AudioData output = readAudio(out);
        EXPECT_EQ(output.format, c.expected);
        ASSERT_EQ(output.frames(), int64_t(Frames));
        // Exact where the output's depth holds the samples; else within 1.5
        // steps of it (the dither's step each way and the rounding's half),
        // or of a float's precision (32 bits).
        const int subtype = c.expected & SF_FORMAT_SUBMASK;
        const int outputBits = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : 32;
        const double tolerance = outputBits == 32       ? 1e-7
                                 : outputBits < c.bits ? 1.5 * std::ldexp(1.0, 1 - outputBits)
                                                       : 0;
        for (uint64_t frame = 0; frame < Frames; ++frame)
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_NEAR(output.samples[frame * 2 + size_t(channel)],
                            std::ldexp(double(handFlacSample(channel, frame, c.bits)), 1 - c.bits), tolerance)
                    << frame;
        std::filesystem::remove(out);
    }
}

// A WAV whose samples may pass the size limit is written as RF64, and an
// AIFF is refused; so from a FLAC that states no total, whose frames its
// render counts as it decodes them: the render that finds them past the
// limit renders again, as RF64, or refuses the AIFF.
TEST(QuellanHostFormats, AWavThatMayPassTheSizeLimitIsWrittenAsRf64AndAnAiffIsRefused)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 5000);
    writeAudio(folder / "in.wav", input);
    writeAudio(folder / "stated.flac", rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 5000));
    // The total: the low 36 bits of the 8 bytes from byte 18 ("fLaC", the
    // block's head, then 10 bytes of STREAMINFO), here none.
    std::string unstated = readText(folder / "stated.flac");
    unstated[21] = char(unstated[21] & 0xF0);
    unstated.replace(22, 4, std::string(4, '\0'));
    std::ofstream(folder / "in.flac", std::ios::binary) << unstated;
    std::filesystem::remove(folder / "stated.flac");
    // The test hook lowers the limit from 4 GiB to below these files'
    // 20 000 bytes of samples (5000 frames of 2 channels of 2 bytes).
    const HostEnvironment limit("QUELLAN_HOST_LARGE_FILE_BYTES", "19999");
    for (const char* name : {"in.wav", "in.flac"}) {
        SCOPED_TRACE(name);
        HostRun run = runHost(
            withPlugin({"render", "--quiet", (folder / name).string(), (folder / "big.wav").string()}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const AudioData output = readAudio(folder / "big.wav");
        EXPECT_EQ(output.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
        EXPECT_EQ(output.samples, input.samples);
        std::filesystem::remove(folder / "big.wav");

        run = runHost(withPlugin({"render", (folder / name).string(), (folder / "big.aiff").string()}), folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("it would pass 4 GiB, which AIFF cannot hold (use .rf64, .w64 or .flac)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.flac", "in.wav"}));
    }
}

// The test hook takes a whole number of bytes, in digits, from 1 to the
// real limit and nothing else: other values (a number past the largest
// there is among them) leave a small WAV a WAV and an AIFF written. The
// input holds 20 000 bytes of samples (5000 frames of 2 channels of 2
// bytes).
TEST(QuellanHostFormats, TheSizeLimitsTestHookTakesOnlyAWholeNumberUpToTheLimit)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 5000));
    // Only a limit below the samples makes the WAV RF64 and refuses the AIFF.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},      {"19999", true},    {"20000", false},    {"99999999999999999999", false},
        {"0", false},     {"-5", false},      {"+19999", false},   {" 19999", false},
        {"19999abc", false}, {"abc", false},  {"", false},
    };
    const auto render = [&folder](const char* output) {
        std::filesystem::remove(folder / output);
        return runHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(), (folder / output).string()}),
                       folder);
    };
    for (const auto& [value, large] : cases) {
        SCOPED_TRACE(std::string("\"") + value + "\"");
        const HostEnvironment limit("QUELLAN_HOST_LARGE_FILE_BYTES", value);
        HostRun run = render("out.wav");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(folder / "out.wav").format, (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16);
        run = render("out.aiff");
        EXPECT_EQ(run.status, large ? 2 : 0) << run.err;
        EXPECT_EQ(std::filesystem::exists(folder / "out.aiff"), !large);
    }
}

// Writes more than 4 GiB and reads it back: slow and large, so it runs only
// when QUELLAN_HOST_LARGE_FILE_TEST is set and the temporary folder has the
// room.
TEST(QuellanHostFormats, AnOutputPastFourGiBReadsBackWhole)
{
    if (!std::getenv("QUELLAN_HOST_LARGE_FILE_TEST"))
        GTEST_SKIP() << "set QUELLAN_HOST_LARGE_FILE_TEST to write a file of 4.3 GB";
    TemporaryFolder folder;
    // 1400 s of stereo doubles at 192 kHz: 1400 * 192000 * 2 * 8 bytes =
    // 4.30 GB, past the 4 GiB (4.29 GB) of a WAV's size fields.
    constexpr long long Frames = 1400LL * 192000;
    if (std::filesystem::space(folder.path()).available < 5'000'000'000ULL)
        GTEST_SKIP() << "less than 5 GB free in " << folder.path();
    const HostRun run = runHost(withPlugin({"render", "--quiet", "--signal", "impulse", "--seconds", "1400", "--rate",
                                            "192000", "--format", "64", (folder / "huge.wav").string()}),
                                folder);
    ASSERT_EQ(run.status, 0) << run.err;
    SF_INFO info {};
    SNDFILE* file = sf_open((folder / "huge.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE);
    EXPECT_EQ(info.frames, Frames);
    std::vector<double> block(1 << 20);
    long long frames = 0;
    double sum = 0;
    for (sf_count_t got; (got = sf_readf_double(file, block.data(), 1 << 19)) > 0; frames += got)
        for (sf_count_t i = 0; i < got * 2; ++i)
            sum += block[i];
    sf_close(file);
    // The impulse: one full-scale sample in each channel, the rest silence.
    EXPECT_EQ(frames, Frames);
    EXPECT_EQ(sum, 2.0);
}

TEST(QuellanHostConversion, SixteenBitsAreDitheredUnlessToldNotTo)
{
    TemporaryFolder folder;
    // A 440 Hz sine at -95 dBFS: 10^(-95/20) = 1.78e-5 of full scale, 0.58
    // of a 16-bit step, so plain rounding gives only -1, 0 and 1.
    const double amplitude = std::pow(10.0, -95.0 / 20);
    AudioData quiet {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, {}};
    for (int frame = 0; frame < 48000; ++frame)
        quiet.samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * 440 * frame / 48000)));
    writeAudio(folder / "quiet.wav", quiet);
    const AudioData input = readAudio(folder / "quiet.wav");

    auto render = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"render", "--quiet", "--format", "16", (folder / "quiet.wav").string(),
                                              (folder / "out.wav").string()};
        arguments.insert(arguments.begin() + 1, options.begin(), options.end());
        const HostRun run = runHost(withPlugin(arguments), folder);
        EXPECT_EQ(run.status, 0) << run.err;
        const AudioData output = readAudio(folder / "out.wav");
        std::vector<long> steps;
        for (double sample : output.samples)
            steps.push_back(std::lround(sample * 32768));
        return steps;
    };
    const std::vector<long> dithered = render({});
    const std::vector<long> plain = render({"--no-dither"});
    ASSERT_EQ(plain.size(), input.samples.size());
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(plain[i], std::lround(input.samples[i] * 32768)) << i;
    EXPECT_EQ(std::set<long>(plain.begin(), plain.end()), (std::set<long> {-1, 0, 1}));
    // TPDF dither of two steps' width spreads the 0.58 steps of the sine
    // over -2 to 2.
    EXPECT_GT(std::set<long>(dithered.begin(), dithered.end()).size(), 3u);
    EXPECT_NE(dithered, plain);
}

// Without dither, a sample becomes the nearest step, halves away from zero;
// a step past either end of the range, or a value far beyond it, is the end
// of the range and counted; a NaN or infinity is 0. Inputs in 16-bit steps
// (1 step = 1/32768), and for 32 bits in 2^31ths.
TEST(QuellanHostConversion, WithoutDitherHalvesRoundAwayFromZeroAndValuesPastTheRangeClip)
{
    struct Case {
        const char* format;
        double step; // full scale in steps
        std::vector<std::pair<double, double>> stepsInOut;
        int clipped;
    };
    const double Huge = 1e30; // far beyond any integer: the float's own range
    const std::vector<Case> cases = {
        {"16", 32768,
         {{0.5, 1}, {-0.5, -1}, {1.5, 2}, {-2.5, -3}, {0.4999847412109375, 0}, {-0.4999847412109375, 0},
          {32766.5, 32767}, {32767.5, 32767}, {-32767.5, -32768}, {-32768.5, -32768},
          // 2^32 steps and beyond: whole numbers of steps, and clipped.
          {4294967296.0, 32767}, {Huge, 32767}, {-Huge, -32768}, {INFINITY, 0}, {-INFINITY, 0}},
         5},
        // -8388609: 2^23 + 1, whole, as a float holds no half step there.
        {"24", 8388608, {{-1.5, -2}, {8388606.5, 8388607}, {8388607.5, 8388607}, {-8388609, -8388608}}, 2},
        // A float holds no fraction of a 32-bit step below 2^24 steps' size.
        // Full scale, written as 2^31 - 1, reads back as itself in float:
        // not counted as clipped.
        {"32", 2147483648.0, {{2147483648.0, 2147483647}, {-2147483648.0, -2147483648.0}, {-Huge, -2147483648.0}}, 1},
    };
    TemporaryFolder folder;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string("--format ") + test.format);
        AudioData input {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, {}};
        for (const auto& [in, out] : test.stepsInOut)
            input.samples.push_back(in / test.step);
        writeAudio(folder / "in.wav", input);
        const HostRun run = runHost(withPlugin({"render", "--quiet", "--no-dither", "--format", test.format,
                                                (folder / "in.wav").string(), (folder / "out.wav").string()}),
                                    folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string clipped = std::to_string(test.clipped) + (test.clipped == 1 ? " sample" : " samples");
        EXPECT_NE(run.err.find(": " + clipped + " clipped"), std::string::npos) << run.err;
        const AudioData output = readAudio(folder / "out.wav");
        ASSERT_EQ(output.samples.size(), test.stepsInOut.size());
        for (size_t i = 0; i < output.samples.size(); ++i)
            EXPECT_EQ(output.samples[i] * test.step, test.stepsInOut[i].second) << test.stepsInOut[i].first;
    }
}

TEST(QuellanHostConversion, ClippedSamplesAndNaNsAreReportedAndANaNBecomesSilence)
{
    TemporaryFolder folder;
    // +6 dBFS: every fourth sample at twice full scale; the others at a
    // quarter, a whole number of 24-bit steps, so that no dither moves them.
    AudioData loud {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, {}};
    for (int i = 0; i < 2000; ++i)
        loud.samples.push_back(i % 4 == 0 ? (i % 8 == 0 ? 2.0 : -2.0) : 0.25);
    writeAudio(folder / "loud.wav", loud);
    HostRun run = runHost(withPlugin({"render", "--quiet", "--format", "24", (folder / "loud.wav").string(),
                                      (folder / "clipped.wav").string()}),
                          folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "quellan-host: warning: " + (folder / "clipped.wav").string() +
                           ": 500 samples clipped to the largest 24-bit values\n");
    const AudioData clipped = readAudio(folder / "clipped.wav");
    EXPECT_EQ(clipped.samples[0], 8388607 / 8388608.0);
    EXPECT_EQ(clipped.samples[4], -1.0);

    // The NaN effect writes a NaN in the middle of each render call and
    // channel: with calls of 512 frames the first that survives the 300
    // frames of compensation is at 512 + 256 - 300 = 468, channel 1.
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2000));
    for (const char* format : {"16", "float"}) {
        SCOPED_TRACE(format);
        run = runHost(withPlugin({"render", "--quiet", "--format", format, (folder / "in.wav").string(),
                                  (folder / "nan.wav").string()},
                                 "nan"),
                      folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const bool integer = std::string(format) == "16";
        EXPECT_TRUE(std::regex_match(run.err, std::regex("quellan-host: warning: .*nan\\.wav: [0-9]+ samples are NaN or "
                                                         "infinite, the first at frame 468, channel 1" +
                                                         std::string(integer ? " \\(written as 0\\)" : "") + "\n")))
            << run.err;
        const double sample = readAudio(folder / "nan.wav").samples[468 * 2];
        EXPECT_TRUE(integer ? sample == 0.0 : std::isnan(sample)) << sample;
    }
}

// A Wave64 extensible fmt chunk is read as its sub-format says, as the same
// fields under the plain format tag are: float, double, A-law and u-law
// samples alike, in the output's sample format too; its channel mask (the
// centre and the LFE speaker, 4 | 8) gives the channel map.
TEST(QuellanHostFormats, AWave64ExtensibleFormatIsReadAsItsSubFormat)
{
    TemporaryFolder folder;
    struct Case {
        const char* what;
        uint64_t tag;
        uint64_t bits;
    };
    const Case cases[] = {{"float", 3, 32}, {"double", 3, 64}, {"A-law", 6, 8}, {"u-law", 7, 8}};
    constexpr uint64_t Channels = 2;
    constexpr uint64_t Rate = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 100 frames: floats of a ramp, or every byte value of the codes.
        std::string samples;
        for (int i = 0; i < int(Channels) * 100; ++i) {
            const double value = (i % 200 - 100) / 128.0;
            samples += c.bits == 8 ? littleEndian(uint64_t(i % 256), 1) : floatSample(value, int(c.bits / 8));
        }
        const std::string extensible = extensibleFormat(Channels, Rate, c.bits, c.tag, 4 | 8);
        const std::string plain = littleEndian(c.tag, 2) + extensible.substr(2, 14);
        for (const auto& [format, name] : {std::pair {extensible, "extensible.wav"}, {plain, "plain.wav"}}) {
            std::ofstream(folder / "in.w64", std::ios::binary)
                << wave64File(wave64Chunk(Wave64Format, format) + wave64Chunk(Wave64Data, samples));
            const HostRun run = runHost(withPlugin({"render", "--quiet", (folder / "in.w64").string(),
                                                    (folder / name).string()}),
                                        folder);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
        }
        const AudioData fromExtensible = readAudio(folder / "extensible.wav");
        const AudioData fromPlain = readAudio(folder / "plain.wav");
        EXPECT_EQ(fromExtensible.format & SF_FORMAT_SUBMASK, fromPlain.format & SF_FORMAT_SUBMASK);
        EXPECT_EQ(fromExtensible.samples, fromPlain.samples);
        SF_INFO info {};
        SNDFILE* file = sf_open((folder / "extensible.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<int> map(Channels);
        EXPECT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(Channels * sizeof(int))), SF_TRUE);
        EXPECT_EQ(map, (std::vector<int> {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE}));
        sf_close(file);
    }
}

namespace {

// An AIFF's bytes with its CHAN chunk moved to follow its COMM chunk, where
// libsndfile reads it. Each chunk is an ID, a u32be size and a body padded
// to even.
std::string withLayoutAfterCommon(const std::string& aiff)
{
    std::string chunks;
    std::string layout;
    for (size_t at = 12; at + 8 <= aiff.size();) {
        uint32_t size = 0;
        for (size_t i = at + 4; i < at + 8; ++i)
            size = size << 8 | uint8_t(aiff[i]);
        const std::string whole = aiff.substr(at, 8 + size + size % 2);
        if (whole.compare(0, 4, "CHAN") == 0)
            layout = whole;
        else
            chunks += whole + (whole.compare(0, 4, "COMM") == 0 ? layout : "");
        at += whole.size();
    }
    return aiff.substr(0, 12) + chunks;
}

} // namespace

// ffmpeg writes an AIFF's CHAN chunk before its COMM chunk, where libsndfile
// cannot read it (fixtures/aiff, whose README says how): its AIFF of 3, 6
// and 8 channels, of 16-bit integers and of float (AIFF-C), and of its 6.1
// and 7.1 layouts, renders from a file and from standard input every sample
// that sox decodes, and carries the channel map of the same bytes with CHAN
// after COMM: left, right and LFE; 5.1 as libsndfile maps it; ffmpeg's 7.1
// (MPEG 7.1 C, which libsndfile does not map), its side speakers last as it
// writes them; its 6.1 of a channel bitmap, as a WAV's channel mask. Rendered
// by the product, which takes them.
TEST(QuellanHostFormats, FfmpegsAiffOfMoreThanTwoChannelsRendersWithItsChannelMap)
{
    TemporaryFolder folder;
    const std::vector<int> sevenOne = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_CENTER,
                                       SF_CHANNEL_MAP_LFE,       SF_CHANNEL_MAP_REAR_LEFT,  SF_CHANNEL_MAP_REAR_RIGHT,
                                       SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    // 6.1's bitmap 0x70F: bits 0 to 3, 8, 9 and 10.
    const std::vector<int> sixOne = {SF_CHANNEL_MAP_LEFT,        SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                     SF_CHANNEL_MAP_LFE,         SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT,
                                     SF_CHANNEL_MAP_SIDE_RIGHT};
    const std::vector<int> fiveOne = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                      SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    const std::vector<int> twoOne = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE};
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"ffmpeg-3ch-s16.aiff", twoOne},    {"ffmpeg-3ch-f32.aiff", twoOne},    {"ffmpeg-6ch-s16.aiff", fiveOne},
        {"ffmpeg-6ch-f32.aiff", fiveOne},   {"ffmpeg-8ch-s16.aiff", sevenOne},  {"ffmpeg-8ch-f32.aiff", sevenOne},
        {"ffmpeg-6.1-s16.aiff", sixOne},    {"ffmpeg-7.1-s16.aiff", sevenOne},
    };
    for (const auto& [name, map] : cases) {
        const int channels = int(map.size());
        SCOPED_TRACE(name);
        const std::string fixture = testFixturesRoot() + "/Tools/Host/fixtures/aiff/" + name;
        const std::string bytes = readText(fixture);
        ASSERT_LT(bytes.find("CHAN"), bytes.find("COMM"));
        std::ofstream(folder / "after.aiff", std::ios::binary) << withLayoutAfterCommon(bytes);
        const InputPipe stream(bytes);
        const HostRun runs[] = {
            runHost({"render", "--quiet", fixture, (folder / "file.wav").string()}, folder),
            runHost({"render", "--quiet", "-", (folder / "stream.wav").string()}, folder, stream.path()),
            runHost({"render", "--quiet", (folder / "after.aiff").string(), (folder / "after.wav").string()},
                    folder),
        };
        for (const HostRun& run : runs) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        }
        const std::string decode = readText(fixture + ".f32");
        std::vector<double> samples(decode.size() / sizeof(float));
        for (size_t i = 0; i < samples.size(); ++i) {
            uint32_t word = 0;
            for (size_t byte = 4; byte-- > 0;)
                word = word << 8 | uint8_t(decode[4 * i + byte]);
            float sample;
            std::memcpy(&sample, &word, sizeof sample);
            samples[i] = sample;
        }
        EXPECT_EQ(channelMapOf(folder / "after.wav"), map);
        for (const char* output : {"file.wav", "stream.wav"}) {
            SCOPED_TRACE(output);
            const AudioData rendered = readAudio(folder / output);
            EXPECT_EQ(rendered.channels, channels);
            EXPECT_EQ(rendered.samples, samples);
            EXPECT_EQ(channelMapOf(folder / output), map);
        }
    }
}

// A coded WAV renders the frames its fact chunk states, as sox and ffmpeg
// decode it, in float: sox's GSM 6.10 file of one block (65 bytes, its data
// size counting the pad byte), and its IMA ADPCM file of two blocks padded
// past the fact count (fixtures/coded, its README; the expected decode
// NAME.s16 beside each: 16-bit samples, little-endian, over 2^15 as float).
// libsndfile's stereo IMA ADPCM files state half the frames of their
// blocks, of two and of one (where half falls in the block, 252 of 505):
// they render them all, and say so; and so does sox's of 252 frames, whose
// count cannot be told from libsndfile's. A fact chunk after the samples
// counts as one before them: sox's 3000 frames of stereo IMA ADPCM in 6
// blocks (3030 frames) with the chunk moved there render 3000.
TEST(QuellanHostFormats, ACodedWavRendersTheFramesItsFactChunkStates)
{
    TemporaryFolder folder;
    const std::string halfCount =
        "its fact chunk states 252 frames, fewer than its blocks hold (505); all are rendered: a count of half its "
        "blocks' frames, as libsndfile writes stereo IMA ADPCM, is taken as such (a file of 252 frames gains 253 "
        "frames of padding)";
    const std::pair<const char*, std::string> cases[] = {
        {"gsm-sox-320.wav", ""},
        {"ima-sox-700.wav", ""},
        {"ima-libsndfile-stereo-700.wav",
         "its fact chunk states 505 frames, fewer than its blocks hold (1010); all are rendered"},
        {"ima-libsndfile-stereo-400.wav", halfCount},
        {"ima-sox-stereo-252.wav", halfCount},
        {"ima-sox-stereo-3000-fact-after.wav", ""},
    };
    for (const auto& [name, fact] : cases) {
        SCOPED_TRACE(name);
        const std::string fixture = testFixturesRoot() + "/Tools/Host/fixtures/coded/" + name;
        const HostRun run = runHost(withPlugin({"render", "--quiet", fixture, (folder / "out.wav").string()}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, fact.empty() ? "" : "quellan-host: warning: " + fixture + ": " + fact + "\n");
        const AudioData output = readAudio(folder / "out.wav");
        EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const std::string expected = readText(fixture + ".s16");
        std::vector<double> samples;
        for (size_t at = 0; at + 1 < expected.size(); at += 2)
            samples.push_back(int16_t(uint8_t(expected[at]) | uint8_t(expected[at + 1]) << 8) / 32768.0);
        EXPECT_EQ(output.samples, samples);
    }
}

// sox and ffmpeg writing AIFF, AIFF-C and Wave64 into the host's standard
// input (`sox in.wav -t aiff - | quellan-host render - o.wav`), and the
// bytes they wrote saved to a file (fixtures/streams, whose README says
// how), render every sample that sox decodes, with no line: the sizes they
// put in a header they cannot go back to are open lengths. Rendered by the
// product, which takes 3 channels.
TEST(QuellanHostFormats, TheAiffAndWave64StreamsOfSoxAndFfmpegRenderEverySample)
{
    TemporaryFolder folder;
    for (const char* name : {"sox-s16-stereo.aiff", "sox-s16-stereo.aifc", "sox-s24-3ch.aiff",
                             "ffmpeg-s16-stereo.aiff", "ffmpeg-f32-stereo.aiff", "ffmpeg-s16-stereo.w64"}) {
        SCOPED_TRACE(name);
        const std::string fixture = testFixturesRoot() + "/Tools/Host/fixtures/streams/" + name;
        const InputPipe stream(readText(fixture));
        const HostRun runs[] = {
            runHost({"render", "--quiet", fixture, (folder / "file.wav").string()}, folder),
            runHost({"render", "--quiet", "-", (folder / "stream.wav").string()}, folder, stream.path()),
        };
        for (const HostRun& run : runs) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        }
        const std::string decode = readText(fixture + ".f32");
        std::vector<float> floats(decode.size() / sizeof(float));
        std::memcpy(floats.data(), decode.data(), floats.size() * sizeof(float));
        for (const char* output : {"file.wav", "stream.wav"}) {
            SCOPED_TRACE(output);
            const AudioData rendered = readAudio(folder / output);
            EXPECT_EQ(rendered.samples, std::vector<double>(floats.begin(), floats.end()));
        }
    }
}
