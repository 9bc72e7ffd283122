// The host never loses a file: the outputs it refuses before reading any
// audio, writing through links with the old mode kept, streams on standard
// input and output, the output folder of a batch, and files read and
// written in large calls whatever the block size. Run on the test
// effect (a pure delay that reports it, so a compensated render gives the
// input back).

#include "HostTestSupport.h"

#include <numeric>
#include <sstream>
#include <sys/stat.h>

using namespace hosttest;

TEST(QuellanHostFiles, RefusalsLeaveTheInputsAsTheyWereAndCreateNothing)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    std::filesystem::create_directories(folder / "a");
    std::filesystem::create_directories(folder / "b");
    std::filesystem::copy_file(in, folder / "a" / "x.wav");
    std::filesystem::copy_file(in, folder / "b" / "x.wav");
    std::filesystem::create_symlink("in.wav", folder / "link.wav");
    std::filesystem::create_hard_link(in, folder / "hard.wav");
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0644), 0);
    std::ofstream(folder / "locked.wav") << "keep me";
    std::filesystem::permissions(folder / "locked.wav", std::filesystem::perms(0444));
    const std::string inBytes = readText(in);
    const std::vector<std::string> before = folder.tree();

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string folderPath = folder.path().string();
    const Case cases[] = {
        {"the input itself", {"render", in, in}, "refusing to render " + in + " into " + in + ": they are the same file"},
        {"the input spelt with ./", {"render", in, folderPath + "/./in.wav"},
         "refusing to render " + in + " into " + folderPath + "/./in.wav: they are the same file"},
        {"a symbolic link to the input", {"render", in, (folder / "link.wav").string()},
         "refusing to render " + in + " into " + (folder / "link.wav").string() + ": they are the same file"},
        {"a hard link to the input", {"render", in, (folder / "hard.wav").string()},
         "refusing to render " + in + " into " + (folder / "hard.wav").string() + ": they are the same file"},
        {"--out-dir the inputs' folder", {"render", "--out-dir", folderPath, in},
         "refusing to render " + in + " into " + in + ": they are the same file"},
        {"two inputs of one name", {"render", "--jobs", "2", "--out-dir", (folder / "out").string(),
                                    (folder / "a" / "x.wav").string(), (folder / "b" / "x.wav").string()},
         "refusing to render " + (folder / "a" / "x.wav").string() + " and " + (folder / "b" / "x.wav").string() +
             " both into " + (folder / "out" / "x.wav").string()},
        {"a FIFO", {"render", in, (folder / "fifo.wav").string()},
         "refusing to render " + in + " into " + (folder / "fifo.wav").string() + ": it is a FIFO, not a regular file"},
        {"a folder", {"render", in, (folder / "a").string()},
         "refusing to render " + in + " into " + (folder / "a").string() + ": it is a folder, not a regular file"},
        {"a device", {"render", in, "/dev/null"},
         "refusing to render " + in + " into /dev/null: it is a character device, not a regular file"},
        // Refused whoever runs the host, root included.
        {"a write-protected file", {"render", in, (folder / "locked.wav").string()},
         "refusing to render " + in + " into " + (folder / "locked.wav").string() +
             ": it is write-protected (mode 0444)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun run = runHost(withPlugin(c.arguments), folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder.tree(), before);
        EXPECT_EQ(readText(in), inBytes);
    }
    EXPECT_EQ(readText(folder / "locked.wav"), "keep me");
}

// Every output, a render's audio as an editor's or a script's picture, is
// written as one: a new file gets the mode the umask gives, a replaced file
// keeps its mode, and a symbolic link is written through to its target and
// kept.
TEST(QuellanHostFiles, OutputsGetTheUmasksModeKeepAReplacedFilesModeAndWriteThroughLinks)
{
    struct Case {
        const char* command;
        const char* extension;
    };
    const Case cases[] = {{"render", ".wav"}, {"editor", ".png"}, {"script", ".png"}};
    // 022, the usual umask: a new file is 0644, not the 0600 of a
    // temporary file.
    const mode_t userMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TemporaryFolder folder;
        const std::string extension = c.extension;
        std::ofstream(folder / ("replaced" + extension)) << "old take";
        std::filesystem::permissions(folder / ("replaced" + extension), std::filesystem::perms(0640));
        std::ofstream(folder / ("target" + extension)) << "old take";
        std::filesystem::permissions(folder / ("target" + extension), std::filesystem::perms(0644));
        std::filesystem::create_symlink("target" + extension, folder / ("link" + extension));
        writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 2000));
        std::ofstream script(folder / "s.qs");
        for (const char* name : {"new", "replaced", "link"}) {
            const std::string output = (folder / (name + extension)).string();
            const std::string command = c.command;
            if (command == "script") {
                script << "snapshot " << output << "\n";
                continue;
            }
            const HostRun run = runHost(command == "render"
                                            ? withPlugin({"render", "--quiet", (folder / "in.wav").string(), output})
                                            : std::vector<std::string> {"editor", output},
                                        folder);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        script.close();
        if (std::string(c.command) == "script") {
            const HostRun run = runHost({"script", (folder / "s.qs").string()}, folder);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        // The three outputs of a command are the same render, or picture.
        const std::string written = readText(folder / ("new" + extension));
        EXPECT_GT(written.size(), 100u);
        struct stat status {};
        for (const auto& [name, mode] : {std::pair {"new", 0644u}, {"replaced", 0640u}, {"target", 0644u}}) {
            ASSERT_EQ(stat((folder / (name + extension)).c_str(), &status), 0) << name;
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
            EXPECT_TRUE(readText(folder / (name + extension)) == written) << name;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(folder / ("link" + extension)));
        EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "link" + extension, "new" + extension,
                                                                "replaced" + extension, "s.qs", "target" + extension}));
    }
    umask(userMask);
}

TEST(QuellanHostFiles, StandardInputAndOutputCarryWavStreams)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 3000);
    writeAudio(folder / "in.wav", input);
    const std::string host = std::string(QUELLAN_HOST) + " render --plugin " + quoted(fixture("healthy"));

    // Standard input a file, standard output captured: the report goes to
    // standard error, so that the stream stays clean.
    const HostRun run = runHost(withPlugin({"render", "-", "-"}), folder, (folder / "in.wav").string());
    ASSERT_EQ(run.status, 0) << run.err;
    std::ofstream(folder / "from-stdout.wav", std::ios::binary) << run.out;
    EXPECT_EQ(readAudio(folder / "from-stdout.wav").samples, input.samples);
    EXPECT_EQ(run.err.rfind("Wrote -: 3000 frames", 0), 0u) << run.err;

    // Through pipes at both ends, whose WAV headers cannot give the length.
    const std::string piped = (folder / "piped.wav").string();
    ASSERT_EQ(shellStatus("cat " + quoted((folder / "in.wav").string()) + " | " + host + " --quiet - - | " + host +
                          " --quiet - " + quoted(piped)),
              0);
    EXPECT_EQ(readAudio(piped).samples, input.samples);
}

// A header states its samples' length, and a file or stream whose samples
// end before it is cut short. Only the sizes that writers put when they
// cannot seek back to the header (writing to a pipe) leave the length open,
// and then the samples are read to the end; the same bytes give the same
// answer from a file as from a stream.
TEST(QuellanHostFiles, AnOpenLengthIsReadToTheEndAndAStatedOneMustBeThere)
{
    TemporaryFolder folder;
    // 16-bit mono and 24-bit stereo: a frame of 2 and of 6 bytes.
    const AudioData mono = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000);
    const AudioData stereo = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 1000);
    writeAudio(folder / "mono.wav", mono);
    writeAudio(folder / "stereo.wav", stereo);
    writeAudio(folder / "mono.rf64", rampAudio(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 1, 1000));
    writeAudio(folder / "mono.w64", rampAudio(SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, 1, 1000));
    writeAudio(folder / "mono.aiff", rampAudio(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const auto firstHalf = [&](const std::string& name) {
        const std::string bytes = readText(folder / name);
        return bytes.substr(0, bytes.size() / 2);
    };
    // The file's bytes with a little-endian size set `after` bytes past the
    // first `tag`: a chunk's size right after its tag, or RF64's data size
    // 16 bytes past "ds64" (after its chunk size and the RIFF size).
    const auto withSize = [&](const std::string& name, const char* tag, uint64_t size, size_t after = 4,
                              int sizeBytes = 4) {
        std::string bytes = readText(folder / name);
        const size_t field = bytes.find(tag) + after;
        for (int i = 0; i < sizeBytes; ++i)
            bytes[field + i] = char(size >> (8 * i));
        return bytes;
    };
    // sox's open size, 0x7FFFF000, is cut to whole frames.
    constexpr uint32_t SoxOpen = 0x7FFFF000;
    const uint32_t monoBytes = 2000;
    struct Case {
        const char* what;
        std::string bytes;
        const AudioData* expected; // none: refused as cut short
    };
    const Case cases[] = {
        {"the -1 of streaming writers", withSize("mono.wav", "data", 0xFFFFFFFF), &mono},
        {"sox's open size", withSize("mono.wav", "data", SoxOpen), &mono},
        {"sox's open size of 6-byte frames", withSize("stereo.wav", "data", SoxOpen - SoxOpen % 6), &stereo},
        {"RF64's open ds64 size", withSize("mono.rf64", "ds64", 0xFFFFFFFFFFFFFFFF, 16, 8), &mono},
        {"a stated size 2 bytes past the end", withSize("mono.wav", "data", monoBytes + 2), nullptr},
        {"sox's open size but for a frame", withSize("mono.wav", "data", SoxOpen - 2), nullptr},
        {"an RF64 ds64 size 2 bytes past the end", withSize("mono.rf64", "ds64", monoBytes + 2, 16, 8), nullptr},
        {"half a Wave64", firstHalf("mono.w64"), nullptr},
        {"half an AIFF", firstHalf("mono.aiff"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "in.wav", std::ios::binary) << c.bytes;
        const InputPipe stream(c.bytes);
        const HostRun fromFile = runHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(),
                                                     (folder / "file.wav").string()}),
                                         folder);
        const HostRun fromStream =
            runHost(withPlugin({"render", "--quiet", "-", (folder / "stream.wav").string()}), folder, stream.path());
        if (!c.expected) {
            EXPECT_EQ(fromFile.status, 1);
            EXPECT_EQ(fromFile.err, "quellan-host: cannot read " + (folder / "in.wav").string() +
                                        ": the file ends before the samples its header announces\n");
            EXPECT_EQ(fromStream.status, 1);
            EXPECT_EQ(fromStream.err, "quellan-host: cannot read standard input: the file ends before the samples "
                                      "its header announces\n");
            continue;
        }
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        ASSERT_EQ(fromStream.status, 0) << fromStream.err;
        EXPECT_EQ(readAudio(folder / "file.wav").samples, c.expected->samples);
        EXPECT_EQ(readAudio(folder / "stream.wav").samples, c.expected->samples);
    }
}

TEST(QuellanHostFiles, OutDirIsMadeWithItsParentsAndNamesOutputsAfterTheInputs)
{
    TemporaryFolder folder;
    const AudioData wav = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500);
    const AudioData flac = rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 1, 700);
    writeAudio(folder / "one.wav", wav);
    writeAudio(folder / "two.flac", flac);
    const std::vector<std::string> inputs = {(folder / "one.wav").string(), (folder / "two.flac").string()};

    // Without --jobs, into a folder that does not exist yet: each output
    // keeps its input's name and so its format.
    std::vector<std::string> arguments = {"render", "--quiet", "--out-dir", (folder / "new" / "deeper").string()};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    HostRun run = runHost(withPlugin(arguments), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "new" / "deeper" / "one.wav").samples, wav.samples);
    const AudioData flacOut = readAudio(folder / "new" / "deeper" / "two.flac");
    EXPECT_EQ(flacOut.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(flacOut.samples, readAudio(folder / "two.flac").samples);

    // --out-format gives every output that container and its extension.
    arguments = {"render", "--quiet", "--jobs", "2", "--out-format", "aiff", "--out-dir", (folder / "aiff").string()};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    run = runHost(withPlugin(arguments), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "aiff" / "one.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(readAudio(folder / "aiff" / "two.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
}

// The host logs each read and write call on its files under
// QUELLAN_HOST_IO_LOG ("read BYTES asked", "write BYTES"). Whatever the
// block size, the calls are large and as many, and the output is the same
// to the byte: the files are read and written in batches of blocks.
TEST(QuellanHostFiles, FilesAreReadAndWrittenInLargeCallsWhateverTheBlock)
{
    // 24-bit stereo, 6 bytes a frame: 1.2 MB of samples, several of the
    // host's 256 KiB buffers.
    constexpr long long Frames = 200000;
    // From this size a call's own cost no longer shows.
    constexpr size_t LargeCallBytes = 64 * 1024;
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, Frames));
    std::string firstBytes;
    size_t firstWriteCount = 0;
    // 77 divides no batch: the last block of each batch is whole all the same.
    for (const std::string block : {"64", "77", "512", "4096"}) {
        SCOPED_TRACE("--block " + block);
        const std::string log = (folder / ("calls-" + block + ".log")).string();
        const std::string out = (folder / ("out-" + block + ".wav")).string();
        {
            const HostEnvironment logged("QUELLAN_HOST_IO_LOG", log);
            const HostRun run = runHost(withPlugin({"render", "--quiet", "--block", block, in, out}), folder);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        std::istringstream calls(readText(log));
        std::vector<size_t> writes;
        size_t reads = 0;
        std::string kind;
        for (size_t bytes; calls >> kind >> bytes;) {
            if (kind == "read") {
                ++reads;
                EXPECT_GE(bytes, LargeCallBytes);
            } else {
                ASSERT_EQ(kind, "write");
                writes.push_back(bytes);
            }
        }
        EXPECT_GT(reads, 0u);
        // Every byte of the output is written, in large calls but for the
        // end of the samples and the header rewritten when the file is done.
        const std::string bytes = readText(out);
        EXPECT_GE(std::accumulate(writes.begin(), writes.end(), size_t(0)), bytes.size());
        EXPECT_LE(std::count_if(writes.begin(), writes.end(), [](size_t size) { return size < LargeCallBytes; }), 2);
        if (firstBytes.empty()) {
            firstBytes = bytes;
            firstWriteCount = writes.size();
        }
        EXPECT_EQ(writes.size(), firstWriteCount);
        EXPECT_TRUE(bytes == firstBytes) << "the output differs from --block 64's";
    }
}
