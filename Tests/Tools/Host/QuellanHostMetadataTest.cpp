// What an output keeps of its input's metadata besides the strings and
// the channel map: the whole chunks of a WAV (iXML, axml, cart, _PMX) that
// a WAV or RF64 output takes to the byte, the loop points and cue labels
// where libsndfile writes them, and the warning lines that name the
// rest. Files made byte by byte; run on the test effect, whose delay is
// compensated, so the samples come out as they went in.

#include "HeaderBytes.h"
#include "HostTestSupport.h"
#include "Reading/AudioMetadata.h"
#include "Reading/BufferedFile.h"

#include <FLAC/format.h>
#include <FLAC/metadata.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iconv.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

using namespace hosttest;

namespace {

// 100 frames of 16-bit mono (MonoFormat), each its own value.
constexpr uint32_t MetadataFrames = 100;

std::string metadataSamples(bool big = false)
{
    std::string bytes;
    for (uint32_t frame = 0; frame < MetadataFrames; ++frame)
        bytes += big ? bigEndian(frame * 300, 2) : littleEndian(frame * 300, 2);
    return bytes;
}

// The whole chunks, of odd sizes and of even ones that are no multiple of
// 4 (libsndfile's own chunk writer pads a body to one).
const std::pair<std::string, std::string> WholeChunks[] = {
    {"iXML", "<BWFXML><SCENE>12A</SCENE><TAKE>3</TAKE></BWFXML>"},
    {"axml", "<ebuCoreMain/>"},
    {"cart", "0101Jingle"},
    {"_PMX", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"},
};

// A cue point of the data chunk at the frame: its ID, position, chunk ID,
// chunk and block starts and sample offset.
std::string cuePoint(uint32_t id, uint32_t frame)
{
    return littleEndian(id, 4) + littleEndian(frame, 4) + "data" + littleEndian(0, 4) + littleEndian(0, 4) +
           littleEndian(frame, 4);
}

// Points 1 to `count`, at frames 10, 50, 90 and on.
std::string cueChunkOf(uint32_t count)
{
    std::string body = littleEndian(count, 4);
    for (uint32_t id = 1; id <= count; ++id)
        body += cuePoint(id, 10 + 40 * (id - 1));
    return chunk("cue ", body);
}

std::string cueChunk() { return cueChunkOf(2); }

// An adtl list's labl or note entry: the cue point's ID and a text.
std::string labelEntry(const char* id, uint32_t cue, const std::string& text)
{
    return chunk(id, littleEndian(cue, 4) + text + '\0');
}

// One forward loop from frame 20 to frame 80: the smpl chunk's nine fields
// (manufacturer, product, sample period in ns, unity note, pitch fraction,
// SMPTE format and offset, loop count, sampler data), then the loop's six
// (ID, type 0 forward, start, end, fraction, play count), its end the last
// frame in it, which libsndfile reads as the end 80.
constexpr uint32_t LoopStart = 20;
constexpr uint32_t LoopEnd = 80;

std::string samplerChunk()
{
    std::string body;
    for (const uint32_t field : {0u, 0u, 22676u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, LoopStart, LoopEnd - 1, 0u, 0u})
        body += littleEndian(field, 4);
    return chunk("smpl", body);
}

// A WAV with every kind of metadata, the _PMX chunk after the samples: a
// title, the whole chunks, two cue points labelled "Slate" and "Clap" with
// a note (which libsndfile does not read), the loop, and the inst and acid
// chunks that libsndfile passes over (7 bytes of note, tuning, gain and
// ranges; 24 of flags, root note, beats, meter and a tempo of 120.0).
std::string everyKindOfMetadata()
{
    std::string before = chunk("fmt ", MonoFormat) + chunk("LIST", "INFO" + chunk("INAM", "take"));
    for (const auto& [id, body] : WholeChunks)
        if (id != "_PMX")
            before += chunk(id, body);
    before += cueChunk() +
              chunk("LIST", "adtl" + labelEntry("labl", 1, "Slate") + labelEntry("labl", 2, "Clap") +
                                labelEntry("note", 1, "loud")) +
              samplerChunk() + chunk("inst", std::string("\x3c\x00\x00\x00\x7f\x01\x7f", 7)) +
              chunk("acid", littleEndian(1, 4) + littleEndian(60, 2) + littleEndian(0x8000, 2) + littleEndian(0, 4) +
                                littleEndian(4, 4) + littleEndian(4, 2) + littleEndian(4, 2) +
                                littleEndian(0x42F00000, 4));
    return wavFile(before + chunk("data", metadataSamples()) + chunk("_PMX", WholeChunks[3].second));
}

// The string of the kind (SF_STR_*) that libsndfile reads of the open file;
// empty for none.
std::string stringIn(SNDFILE* file, int kind)
{
    const char* text = sf_get_string(file, kind);
    return text ? text : "";
}

std::string titleOf(SNDFILE* file) { return stringIn(file, SF_STR_TITLE); }

// Bytes as the C library's converter from `charset` reads them, in UTF-8, as
// a tagger that reads them in that set shows them; empty where it reads no
// character of them.
std::string readInCharset(const char* charset, const std::string& bytes)
{
    iconv_t converter = iconv_open("UTF-8", charset);
    if (converter == iconv_t(-1)) {
        ADD_FAILURE() << "the C library has no converter from " << charset;
        return {};
    }
    std::string in = bytes;
    std::string out(4 * bytes.size(), '\0');
    char* from = in.data();
    char* to = out.data();
    size_t inBytes = in.size();
    size_t outBytes = out.size();
    const bool converted = iconv(converter, &from, &inBytes, &to, &outBytes) != size_t(-1);
    iconv_close(converter);
    return converted ? std::string(out.data(), to) : std::string();
}

// The most bytes of a string of the kind (SF_STR_*) that plain libsndfile
// writes into a file of the container's 16-bit mono and reads back whole:
// what the library that the tests run on keeps, as the host finds it.
// libsndfile 1.2.0 keeps 8189 bytes of an AIFF's title or comment, 8190 of
// its artist and 8191 of its copyright, and 2045 of a WAV's INFO entry:
// `likely` where it reads back that many and not one more, else found by
// halving below `most`, which it does not read back.
size_t readBackRoom(int container, int kind, size_t likely, size_t most = size_t(1) << 16)
{
    const auto readsBackWhole = [&](size_t bytes) {
        const std::string text(bytes, 'a');
        const int descriptor = memfd_create("read-back-room", MFD_CLOEXEC);
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = container | SF_FORMAT_PCM_16;
        bool whole = false;
        if (SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE)) {
            sf_set_string(file, kind, text.c_str());
            const short silence[MetadataFrames] = {};
            sf_writef_short(file, silence, MetadataFrames);
            sf_close(file);
            SF_INFO back {};
            if (lseek(descriptor, 0, SEEK_SET) == 0)
                if (SNDFILE* written = sf_open_fd(descriptor, SFM_READ, &back, SF_FALSE)) {
                    whole = stringIn(written, kind) == text;
                    sf_close(written);
                }
        }
        close(descriptor);
        return whole;
    };
    if (readsBackWhole(likely) && !readsBackWhole(likely + 1))
        return likely;
    size_t fitting = 0;
    size_t failing = most;
    while (failing - fitting > 1) {
        const size_t middle = fitting + (failing - fitting) / 2;
        (readsBackWhole(middle) ? fitting : failing) = middle;
    }
    return fitting;
}

// What libsndfile reads back of an output: its title and comment, and the
// names of its cue points joined by commas.
struct ReadBack {
    std::string title;
    std::string comment;
    std::string cueNames;
};
ReadBack readBack(const std::string& path)
{
    ReadBack back;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return back;
    }
    back.title = titleOf(file);
    const char* comment = sf_get_string(file, SF_STR_COMMENT);
    back.comment = comment ? comment : "";
    SF_CUES cues {};
    if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        for (uint32_t i = 0; i < cues.cue_count; ++i) {
            back.cueNames += i ? "," : "";
            back.cueNames += cues.cue_points[i].name;
        }
    sf_close(file);
    return back;
}

// The loops that libsndfile reads back of an output.
int loopsOf(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    SF_INSTRUMENT instrument {};
    const bool read = file && sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
    if (file)
        sf_close(file);
    return read ? instrument.loop_count : 0;
}

// Renders `bytes` into the folder's `output` ("out.wav") with the test
// effect, quietly, from its file "in.wav" and from a pipe: each render ends
// well, with an output that plain libsndfile opens, and `check` gets
// whether it read the pipe, its standard error (warnings) and the output's
// path.
template <class Check>
void renderFromFileAndPipe(const TemporaryFolder& folder, const std::string& bytes, Check check,
                           const char* output = "out.wav")
{
    std::ofstream(folder / "in.wav", std::ios::binary) << bytes;
    for (const bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream ? "from a pipe" : "from a file");
        const InputPipe stream(bytes);
        const std::string out = (folder / output).string();
        const HostRun run = runHost(withPlugin({"render", "--quiet", fromStream ? "-" : (folder / "in.wav").string(),
                                                out}),
                                    folder, fromStream ? stream.path() : "");
        ASSERT_EQ(run.status, 0) << run.err;
        expectOpensInLibsndfile(out);
        check(fromStream, run.err, out);
    }
}

// An ID3v1 tag: "TAG", then a title of 30 bytes, padded with spaces or
// NULs, and the rest of its 128 bytes. The 4 bytes after "TAGx" read as a
// size, which a title of 2 characters padded with NULs makes 'i' (105, or
// in an AIFF's big-endian 0x69000000), within the tag.
std::string id3v1Tag(const std::string& tagTitle, char pad)
{
    std::string tag = "TAG" + tagTitle;
    tag.resize(128, pad);
    return tag;
}

// 100 frames of 16-bit mono at 44.1 kHz in an AIFF: its COMM and SSND chunks.
std::string aiffSamples()
{
    return aiffChunk("COMM", bigEndian(1, 2) + bigEndian(MetadataFrames, 4) + bigEndian(16, 2) + extended(44100)) +
           aiffChunk("SSND", bigEndian(0, 4) + bigEndian(0, 4) + metadataSamples(true));
}

// A FLAC of MetadataFrames frames of 16-bit mono (or of the channels and
// sample format given) whose STREAMINFO the metadata blocks given follow
// (each its type and body), the last flagged as such: "fLaC", then each
// block's head of 4 bytes (the flag in the top bit, the type under it, a
// u24be length) and its body. A Vorbis comment block holds what
// libsndfile's writer does not write (bytes that are no UTF-8, fields of
// other names), a PICTURE block a picture.
std::string flacWithBlocks(const TemporaryFolder& folder, const std::vector<std::pair<int, std::string>>& blocks,
                           int channels = 1, int sampleFormat = SF_FORMAT_PCM_16)
{
    const std::filesystem::path plain = folder / "plain.flac";
    writeAudio(plain, rampAudio(SF_FORMAT_FLAC | sampleFormat, 44100, channels, MetadataFrames));
    const std::string flac = readText(plain);
    constexpr size_t BlockHeadBytes = 4;
    constexpr size_t StreamInfoBytes = 34;
    constexpr unsigned char LastBlock = 0x80;
    size_t frames = 4;
    for (bool last = false; !last && frames < flac.size();) {
        last = static_cast<unsigned char>(flac[frames]) & LastBlock;
        frames += BlockHeadBytes + (static_cast<unsigned char>(flac[frames + 1]) << 16 |
                                    static_cast<unsigned char>(flac[frames + 2]) << 8 |
                                    static_cast<unsigned char>(flac[frames + 3]));
    }
    std::string bytes = flac.substr(0, 4) + char(blocks.empty() ? LastBlock : 0) + bigEndian(StreamInfoBytes, 3) +
                        flac.substr(4 + BlockHeadBytes, StreamInfoBytes);
    for (size_t i = 0; i < blocks.size(); ++i)
        bytes += char((i + 1 == blocks.size() ? LastBlock : 0) | blocks[i].first) +
                 bigEndian(blocks[i].second.size(), 3) + blocks[i].second;
    return bytes + flac.substr(frames);
}
constexpr int VorbisCommentBlock = 4;
constexpr int PictureBlock = 6;

// A Vorbis comment block's body: a vendor string, the count of comments and
// each comment ("NAME=value"), each string after its u32le length.
std::string vorbisComments(const std::vector<std::string>& comments)
{
    const std::string vendor = "test";
    std::string body = littleEndian(vendor.size(), 4) + vendor + littleEndian(comments.size(), 4);
    for (const std::string& comment : comments)
        body += littleEndian(comment.size(), 4) + comment;
    return body;
}

// A PICTURE block's body: the picture's type, a MIME type and an empty
// description, its width, height, depth and colours, and `bytes` of a
// picture.
std::string pictureBlock(uint32_t type, size_t bytes)
{
    const std::string mime = "image/jpeg";
    return bigEndian(type, 4) + bigEndian(mime.size(), 4) + mime + bigEndian(0, 4) + bigEndian(600, 4) +
           bigEndian(600, 4) + bigEndian(24, 4) + bigEndian(0, 4) + bigEndian(bytes, 4) + std::string(bytes, '\xAB');
}

// A CUESHEET block's body: no media catalog number, a lead-in of 2 s at
// 44.1 kHz, the flag of a CD and reserved bytes, the count of tracks, then
// each track (its offset, number, no ISRC, flags and reserved bytes, its
// count of index points) with one index point at its start (offset,
// number 1, reserved bytes), and the lead-out track, 170, at `leadOut`
// with none. Where not `cd`, as the format states a sheet that is not a
// CD's: the flag of a CD not set, a lead-in of 0 and the lead-out 255, the
// offsets not bound to a CD's frames of 588 samples.
constexpr int CueSheetBlock = 5;
std::string cueSheetBlock(const std::vector<uint64_t>& trackOffsets, uint64_t leadOut, bool cd = true)
{
    const auto track = [](uint64_t offset, size_t number, char indexPoints) {
        return bigEndian(offset, 8) + char(number) + std::string(12 + 1 + 13, '\0') + indexPoints;
    };
    std::string body = std::string(128, '\0') + bigEndian(cd ? 88200 : 0, 8) + (cd ? '\x80' : '\0') +
                       std::string(258, '\0') + char(trackOffsets.size() + 1);
    for (size_t i = 0; i < trackOffsets.size(); ++i)
        body += track(trackOffsets[i], i + 1, 1) + bigEndian(0, 8) + '\x01' + std::string(3, '\0');
    return body + track(leadOut, cd ? 170 : 255, 0);
}

// An APPLICATION block's body: the application's ID of 4 bytes, then its
// bytes.
constexpr int ApplicationBlock = 2;
std::string applicationBlock(const std::string& id, const std::string& bytes) { return id + bytes; }

// The metadata blocks after a FLAC's STREAMINFO, each its type and body,
// as far as the bytes hold them ("fLaC", then each block's head of 4 bytes:
// a flag of the last in the top bit, the type under it, a u24be length).
std::vector<std::pair<int, std::string>> flacBlocksOf(const std::string& flac)
{
    std::vector<std::pair<int, std::string>> blocks;
    constexpr unsigned char LastBlock = 0x80;
    for (size_t at = 4, last = 0; !last && at + 4 <= flac.size();) {
        const auto head = [&](size_t index) { return static_cast<unsigned char>(flac[at + index]); };
        last = head(0) & LastBlock;
        const size_t length = size_t(head(1)) << 16 | size_t(head(2)) << 8 | head(3);
        if (at > 4)
            blocks.emplace_back(head(0) & ~LastBlock, flac.substr(at + 4, length));
        at += 4 + length;
    }
    return blocks;
}

// The comments of a FLAC's Vorbis comment blocks (vorbisComments' layout).
std::vector<std::string> flacCommentsOf(const std::string& flac)
{
    std::vector<std::string> comments;
    const auto length = [](const std::string& body, size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(body[at + size_t(i)]);
        return size_t(value);
    };
    for (const auto& [type, body] : flacBlocksOf(flac)) {
        if (type != VorbisCommentBlock)
            continue;
        size_t at = 4 + length(body, 0);
        const size_t count = length(body, at);
        at += 4;
        for (size_t i = 0; i < count; ++i) {
            comments.push_back(body.substr(at + 4, length(body, at)));
            at += 4 + comments.back().size();
        }
    }
    return comments;
}

// The bodies of a FLAC's PICTURE blocks, in order.
std::vector<std::string> flacPicturesOf(const std::string& flac)
{
    std::vector<std::string> pictures;
    for (const auto& [type, body] : flacBlocksOf(flac))
        if (type == PictureBlock)
            pictures.push_back(body);
    return pictures;
}

// The PICTURE, CUESHEET and APPLICATION blocks among blocks, in order: those
// that a FLAC output carries.
std::vector<std::pair<int, std::string>> carriedBlocks(const std::vector<std::pair<int, std::string>>& blocks)
{
    std::vector<std::pair<int, std::string>> carried;
    for (const auto& block : blocks)
        if (block.first == PictureBlock || block.first == CueSheetBlock || block.first == ApplicationBlock)
            carried.push_back(block);
    return carried;
}

// Whether libsndfile alone goes round for ever in its open of the file:
// the open, in a child process, has not returned within 2 seconds of CPU
// time, however loaded the machine (one that returns takes milliseconds).
bool libsndfileLoops(const std::string& path)
{
    const pid_t child = forkChild();
    if (child == 0) {
        const itimerval cpuTime {{0, 0}, {2, 0}};
        setitimer(ITIMER_PROF, &cpuTime, nullptr);
        SF_INFO info {};
        if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info))
            sf_close(file);
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGPROF;
}

} // namespace

// Rendered into each container: the WAV and RF64 outputs hold the whole
// chunks to the byte, counted in their RIFF size; the WAV holds the cue
// points and the loop, the AIFF the cue points with their labels; and the
// warning names every other item, the chunks and adtl entries that no
// output keeps too.
TEST(QuellanHostMetadata, EachOutputKeepsWhatItsContainerHoldsAndNamesTheRest)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    std::ofstream(in, std::ios::binary) << everyKindOfMetadata();
    const AudioData input = readAudio(in);
    ASSERT_EQ(input.frames(), MetadataFrames);
    struct Case {
        const char* output;
        std::string lost;
        bool wholeChunks;
        bool cuePoints;
        bool cueLabels;
        bool loop;
    };
    const Case cases[] = {
        {"out.wav", "WAV does not keep the input's cue labels, adtl entry note and inst and acid chunks", true, true,
         false, true},
        {"out.rf64", "RF64 does not keep the input's cue points, loop points, adtl entry note and inst and acid chunks",
         true, false, false, false},
        {"out.aiff",
         "AIFF does not keep the input's loop points, adtl entry note and iXML, axml, cart, _PMX, inst and acid "
         "chunks",
         false, true, true, false},
        {"out.flac",
         "FLAC does not keep the input's cue points, loop points, adtl entry note and iXML, axml, cart, _PMX, inst "
         "and acid chunks",
         false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = (folder / c.output).string();
        const HostRun run = runHost(withPlugin({"render", "--quiet", in, out}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, metadataWarning(out, c.lost));
        EXPECT_EQ(readAudio(out).samples, input.samples);

        const std::string bytes = readText(out);
        for (const auto& [id, body] : WholeChunks)
            EXPECT_EQ(bytes.find(chunk(id, body)) != std::string::npos, c.wholeChunks) << id;
        if (c.wholeChunks) {
            const bool rf64 = bytes.substr(0, 4) == "RF64";
            EXPECT_EQ(bytes.substr(rf64 ? 20 : 4, rf64 ? 8 : 4), littleEndian(bytes.size() - 8, rf64 ? 8 : 4));
        }

        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(titleOf(file), "take");
        SF_CUES cues {};
        EXPECT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE, c.cuePoints);
        if (c.cuePoints) {
            ASSERT_EQ(cues.cue_count, 2u);
            EXPECT_EQ(cues.cue_points[1].sample_offset, 50u);
            EXPECT_EQ(std::string(cues.cue_points[0].name) + "," + cues.cue_points[1].name,
                      c.cueLabels ? "Slate,Clap" : ",");
        }
        SF_INSTRUMENT instrument {};
        EXPECT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE, c.loop);
        if (c.loop) {
            ASSERT_EQ(instrument.loop_count, 1);
            EXPECT_EQ(instrument.loops[0].mode, SF_LOOP_FORWARD);
            EXPECT_EQ(instrument.loops[0].start, LoopStart);
            EXPECT_EQ(instrument.loops[0].end, LoopEnd);
        }
        sf_close(file);
    }
}

// Without compensation the output is the plug-in's raw output, the input
// TestDelay frames later and as many longer: its cue points (their sample
// offsets and positions), loop points and a FLAC's cue sheet (each track,
// the lead-out at the output's end) move with the audio. Cue points whose
// 32 bits cannot state their frame so late are left out, with a line.
TEST(QuellanHostMetadata, WithoutCompensationCuePointsLoopsAndCueSheetsMoveWithTheAudio)
{
    TemporaryFolder folder;
    const uint32_t delay = uint32_t(TestDelay);
    const auto render = [&](const std::string& bytes, const std::string& out) {
        std::ofstream(folder / "in", std::ios::binary) << bytes;
        return runHost(withPlugin({"render", "--quiet", "--no-compensate", (folder / "in").string(), out}), folder);
    };
    // A WAV's two cue points, at frames 10 and 50, and its loop from 20 to
    // 80, into a WAV and an AIFF.
    const std::string cues = wavFile(chunk("fmt ", MonoFormat) + cueChunk() + samplerChunk() +
                                     chunk("data", metadataSamples()));
    for (const char* output : {"out.wav", "out.aiff"}) {
        SCOPED_TRACE(output);
        const std::string out = (folder / output).string();
        const HostRun run = render(cues, out);
        ASSERT_EQ(run.status, 0) << run.err;
        const bool wav = std::string(output) == "out.wav";
        EXPECT_EQ(run.err, wav ? "" : metadataWarning(out, "AIFF does not keep the input's loop points"));
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.frames, MetadataFrames + delay);
        SF_CUES points {};
        ASSERT_EQ(sf_command(file, SFC_GET_CUE, &points, sizeof points), SF_TRUE);
        ASSERT_EQ(points.cue_count, 2u);
        EXPECT_EQ(points.cue_points[0].sample_offset, 10 + delay);
        EXPECT_EQ(points.cue_points[1].sample_offset, 50 + delay);
        if (wav) {
            EXPECT_EQ(points.cue_points[1].position, 50 + delay);
            SF_INSTRUMENT instrument {};
            ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
            EXPECT_EQ(instrument.loops[0].start, LoopStart + delay);
            EXPECT_EQ(instrument.loops[0].end, LoopEnd + delay);
        }
        sf_close(file);
    }
    // A cue point 200 frames before the last that 32 bits state.
    const std::string late = (folder / "late.wav").string();
    const HostRun lateRun = render(wavFile(chunk("fmt ", MonoFormat) +
                                           chunk("cue ", littleEndian(1, 4) + cuePoint(1, 0xFFFFFF37)) +
                                           chunk("data", metadataSamples())),
                                   late);
    ASSERT_EQ(lateRun.status, 0) << lateRun.err;
    EXPECT_EQ(lateRun.err, "quellan-host: warning: " + late + ": the input's cue points cannot move " +
                            std::to_string(delay) + " frames later with the audio, past the frames that their "
                                                    "fields state; left out\n");
    EXPECT_EQ(readBack(late).cueNames, "");
    // A FLAC's cue sheet of tracks at 0 and 50 and its lead-out at its end.
    const std::string out = (folder / "out.flac").string();
    const HostRun sheetRun =
        render(flacWithBlocks(folder, {{CueSheetBlock, cueSheetBlock({0, 50}, MetadataFrames, false)}}), out);
    ASSERT_EQ(sheetRun.status, 0) << sheetRun.err;
    EXPECT_EQ(sheetRun.err, "");
    EXPECT_EQ(carriedBlocks(flacBlocksOf(readText(out))),
              (std::vector<std::pair<int, std::string>> {
                  {CueSheetBlock, cueSheetBlock({delay, 50 + delay}, MetadataFrames + delay, false)}}));
    EXPECT_EQ(readAudio(out).frames(), MetadataFrames + delay);
}

// The cue sheet that libFLAC's reading finds in a FLAC, and whether
// libFLAC's rules take it, those of a CD where it says it is a CD's.
struct ReadCueSheet {
    bool read = false;
    bool cd = false;
    bool legal = false;
};
ReadCueSheet cueSheetIn(const std::string& path)
{
    ReadCueSheet sheet;
    FLAC__StreamMetadata* block = nullptr;
    if (!FLAC__metadata_get_cuesheet(path.c_str(), &block))
        return sheet;
    sheet.read = true;
    sheet.cd = block->data.cue_sheet.is_cd;
    sheet.legal = FLAC__format_cuesheet_is_legal(&block->data.cue_sheet, block->data.cue_sheet.is_cd, nullptr);
    FLAC__metadata_object_delete(block);
    return sheet;
}

// A CD's cue sheet, whose offsets are whole frames of 588 samples on a CD,
// that the rules of a CD alone refuse (moved off those frames with the
// audio, or off them in the input) is written into a FLAC output as a cue
// sheet that is not a CD's, as the format states one (the flag of a CD
// cleared, a lead-in of 0, the lead-out 255), its offsets to the sample,
// with a line that gives libFLAC's reason; one that the rules of every
// cue sheet refuse too is left out, with their reason. libFLAC reads the
// output's sheet, and its rules take it.
TEST(QuellanHostMetadata, ACdsCueSheetOffItsFramesIsWrittenAsOneThatIsNot)
{
    TemporaryFolder folder;
    const uint32_t delay = uint32_t(TestDelay);
    const std::string later = " moved " + std::to_string(delay) + " frames later with the audio";
    const std::string notCd = "; written as a cue sheet that is not a CD's";
    // A CD's cue sheet whose first track has no index point: its count of
    // them, after the sheet's 395 bytes of fields, its count of tracks and
    // the track's 35 bytes, then the point's 12 bytes.
    constexpr size_t FirstIndexCount = 395 + 1 + 35;
    const std::string cd = cueSheetBlock({0, 588}, 1176);
    const std::string noIndexPoint = cd.substr(0, FirstIndexCount) + '\0' + cd.substr(FirstIndexCount + 1 + 12);
    struct Case {
        const char* what;
        bool compensated;
        std::string sheet;
        std::string written; // none where left out
        std::string line;
    };
    const Case cases[] = {
        {"a CD's cue sheet moved", false, cd, cueSheetBlock({delay, 588 + delay}, 1176 + delay, false),
         "libFLAC does not write the input's cue sheet" + later +
             " as a CD's: CD-DA cue sheet track offset must be evenly divisible by 588 samples" + notCd},
        {"a CD's cue sheet of its lead-out alone moved", false, cueSheetBlock({}, 1176),
         cueSheetBlock({}, 1176 + delay, false),
         "libFLAC does not write the input's cue sheet" + later +
             " as a CD's: CD-DA cue sheet lead-out offset must be evenly divisible by 588 samples" + notCd},
        {"a CD's cue sheet off its frames", true, cueSheetBlock({0, 50}, MetadataFrames),
         cueSheetBlock({0, 50}, MetadataFrames, false),
         "libFLAC does not write the input's cue sheet as a CD's: CD-DA cue sheet track offset must be evenly "
         "divisible by 588 samples" + notCd},
        {"a CD's cue sheet of a track of no index point moved", false, noIndexPoint, "",
         "libFLAC does not write the input's cue sheet" + later +
             ": cue sheet track must have at least one index point; left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "in", std::ios::binary) << flacWithBlocks(folder, {{CueSheetBlock, c.sheet}});
        const std::string out = (folder / "out.flac").string();
        std::vector<std::string> arguments = {"render", "--quiet", (folder / "in").string(), out};
        if (!c.compensated)
            arguments.insert(arguments.begin() + 2, "--no-compensate");
        const HostRun run = runHost(withPlugin(arguments), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "quellan-host: warning: " + out + ": " + c.line + "\n");
        std::vector<std::pair<int, std::string>> kept;
        if (!c.written.empty())
            kept.emplace_back(CueSheetBlock, c.written);
        EXPECT_EQ(carriedBlocks(flacBlocksOf(readText(out))), kept);
        EXPECT_EQ(readAudio(out).frames(), MetadataFrames + (c.compensated ? 0 : delay));
        const ReadCueSheet sheet = cueSheetIn(out);
        EXPECT_EQ(sheet.read, !c.written.empty());
        EXPECT_FALSE(sheet.cd);
        EXPECT_EQ(sheet.legal, !c.written.empty());
    }
}

// Each output holds its strings in the character set that its container
// is read in, where each character of each of them has a byte there: a
// WAV's, a BWF's and an RF64's INFO entries Windows-1252, an AIFF's and an
// AIFF-C's text chunks Mac Roman; a FLAC's comments, and else, all of them
// in UTF-8. The input's
// text is each string that is not UTF-8 read in the set that its
// software writes (Windows-1252 for a WAV's INFO list and a FLAC's
// comments, its five unassigned bytes as Latin-1; Mac Roman for an AIFF's
// text chunks), and a string cut inside its last UTF-8 character as its
// characters before it. A tagger that reads the container in its set
// shows the input's title (iconv's reading of it), and the host, rendering
// the output again into a FLAC, reads back the input's text: a WAV into an
// AIFF into a FLAC, an AIFF into a WAV into a FLAC. From a file, from a
// pipe and onto standard output alike, and in a batch beside an input of
// plain strings; Wave64 keeps no string, which is named. A WAV's cue
// labels reach an AIFF's markers in Mac Roman too.
TEST(QuellanHostMetadata, AStringIsWrittenInTheCharacterSetItsContainerIsReadIn)
{
    TemporaryFolder folder;
    struct Text {
        int kind;
        const char* infoId;
        const char* aiffId;
        const char* flacName;
        std::string bytes;
        std::string windows1252; // in UTF-8, as a WAV's or a FLAC's
        std::string macRoman;    // in UTF-8, as an AIFF's
    };
    // "Ti é€𝄞" in UTF-8, its last character (U+1D11E, of 4 bytes) one byte
    // short, as a tool that cuts a string at a byte count writes it.
    const std::string cutCharacter = "Ti \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84";
    const Text texts[] = {
        // "€5 ’tis “quoted” – ok" of Windows-1252; "Ä5 ítis ìquotedî ñ ok"
        // of Mac Roman.
        {SF_STR_TITLE, "INAM", "NAME", "TITLE", "\x80" "5 \x92tis \x93quoted\x94 \x96 ok",
         "\xE2\x82\xAC" "5 \xE2\x80\x99tis \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 ok",
         "\xC3\x84" "5 \xC3\xADtis \xC3\xACquoted\xC3\xAE \xC3\xB1 ok"},
        // "CafŽ ÿ", Windows-1252's unassigned bytes as U+0081, U+008D,
        // U+008F, U+0090 and U+009D, and "Ã" of a cut 0xC3; "Café ˇÅçèêù √"
        // of Mac Roman.
        {SF_STR_ARTIST, "IART", "AUTH", "ARTIST", "Caf\x8E \xFF\x81\x8D\x8F\x90\x9D \xC3",
         "Caf\xC5\xBD \xC3\xBF\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D \xC3\x83",
         "Caf\xC3\xA9 \xCB\x87\xC3\x85\xC3\xA7\xC3\xA8\xC3\xAA\xC3\xB9 \xE2\x88\x9A"},
        {SF_STR_COMMENT, "ICMT", "ANNO", "COMMENT", cutCharacter, "Ti \xC3\xA9\xE2\x82\xAC",
         "Ti \xC3\xA9\xE2\x82\xAC"},
    };
    std::string info = "INFO";
    std::string aiffTexts;
    std::vector<std::string> comments;
    for (const Text& text : texts) {
        info += chunk(text.infoId, text.bytes + '\0');
        aiffTexts += aiffChunk(text.aiffId, text.bytes);
        comments.push_back(text.flacName + ("=" + text.bytes));
    }
    // Each input, and the set (iconv's name) of the outputs that hold its
    // strings in their container's set: an AIFF's, whose strings of Mac
    // Roman Mac Roman holds. The others' need UTF-8 in every set: the
    // artist of Windows-1252 holds a Ž, which Mac Roman lacks, and the
    // comment "Ti é€" of Windows-1252 would read as UTF-8 cut short; the
    // AIFF's artist holds a ˇ and a √, which Windows-1252 lacks.
    struct Input {
        const char* name;
        std::string bytes;
        bool macRoman;
        const char* heldIn;
    };
    const Input inputs[] = {
        {"info.wav", wavFile(chunk("fmt ", MonoFormat) + chunk("LIST", info) + chunk("data", metadataSamples())),
         false, nullptr},
        {"texts.aiff", aiffFile(aiffTexts + aiffSamples()), true, "MACINTOSH"},
        {"comments.flac", flacWithBlocks(folder, {{VorbisCommentBlock, vorbisComments(comments)}}), false, nullptr},
    };
    // Each output, the --out-format that writes it onto standard output
    // (none for a kind named by its extension alone), and the character set
    // that iconv reads its container's strings in (none for UTF-8).
    struct Output {
        const char* name;
        const char* outFormat;
        const char* charset;
    };
    const Output outputs[] = {
        {"out.wav", "wav", "CP1252"},   {"out.bwf", nullptr, "CP1252"},   {"out.aif", "aiff", "MACINTOSH"},
        {"out.aifc", nullptr, "MACINTOSH"}, {"out.flac", "flac", nullptr}, {"out.rf64", "rf64", "CP1252"},
        {"out.w64", "w64", nullptr},
    };
    // The strings that plain libsndfile reads of a file, by their kinds.
    const auto stringsOf = [&texts](const std::string& path) {
        std::map<int, std::string> strings;
        SF_INFO format {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
        EXPECT_NE(file, nullptr) << path;
        if (!file)
            return strings;
        EXPECT_EQ(format.frames, MetadataFrames);
        for (const Text& text : texts)
            strings[text.kind] = stringIn(file, text.kind);
        sf_close(file);
        return strings;
    };
    // What the host reads of each string of a file: rendered into a FLAC,
    // whose comments are UTF-8.
    const auto hostTextsOf = [&](const std::string& path) {
        const std::string again = (folder / "again.flac").string();
        const HostRun run = runHost(withPlugin({"render", "--quiet", "--format", "16", path, again}), folder);
        EXPECT_EQ(run.status, 0) << run.err;
        return stringsOf(again);
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string in = (folder / input.name).string();
        std::ofstream(in, std::ios::binary) << input.bytes;
        for (const Output& output : outputs) {
            SCOPED_TRACE(output.name);
            const bool wave64 = std::string(output.name) == "out.w64";
            const bool aiffC = std::string(output.name) == "out.aifc";
            std::map<int, std::string> inputTexts;
            for (const Text& text : texts)
                inputTexts[text.kind] = wave64 ? "" : input.macRoman ? text.macRoman : text.windows1252;
            enum class Way { FromFile, FromPipe, ToStandardOutput };
            for (const Way way : {Way::FromFile, Way::FromPipe, Way::ToStandardOutput}) {
                if (way == Way::ToStandardOutput && !output.outFormat)
                    continue;
                SCOPED_TRACE(way == Way::FromFile ? "from a file" : way == Way::FromPipe ? "from a pipe" : "onto standard output");
                const InputPipe stream(input.bytes);
                const bool toOutput = way == Way::ToStandardOutput;
                std::string out = (folder / output.name).string();
                std::vector<std::string> arguments = {"render", "--quiet", "--format", aiffC ? "float" : "16"};
                if (toOutput)
                    arguments.insert(arguments.end(), {"--out-format", output.outFormat});
                arguments.insert(arguments.end(), {way == Way::FromPipe ? "-" : in, toOutput ? "-" : out});
                const HostRun run = runHost(withPlugin(arguments), folder, way == Way::FromPipe ? stream.path() : "");
                ASSERT_EQ(run.status, 0) << run.err;
                if (toOutput) {
                    out = (folder / ("standard-output-" + std::string(output.name))).string();
                    std::ofstream(out, std::ios::binary) << run.out;
                }
                EXPECT_EQ(run.err, wave64 ? metadataWarning(toOutput ? "standard output" : out,
                                                            "Wave64 does not keep the input's title, artist and comment")
                                          : "");
                const std::string title = stringsOf(out)[SF_STR_TITLE];
                const bool inSet = output.charset && input.heldIn && std::strcmp(output.charset, input.heldIn) == 0;
                EXPECT_EQ(inSet ? readInCharset(output.charset, title) : title, inputTexts[SF_STR_TITLE]);
                if (way == Way::FromFile) {
                    EXPECT_EQ(hostTextsOf(out), inputTexts);
                }
            }
        }
    }
    const std::string plain = (folder / "plain.wav").string();
    std::ofstream(plain, std::ios::binary) << wavFile(chunk("fmt ", MonoFormat) +
                                                      chunk("LIST", "INFO" + chunk("INAM", "Plain")) +
                                                      chunk("data", metadataSamples()));
    const HostRun batch = runHost(withPlugin({"render", "--quiet", "--jobs", "2", "--out-dir",
                                              (folder / "batch").string(), "--out-format", "flac", plain,
                                              (folder / "info.wav").string()}),
                                  folder);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(readBack((folder / "batch" / "plain.flac").string()).title, "Plain");
    EXPECT_EQ(stringsOf((folder / "batch" / "info.flac").string())[SF_STR_TITLE], texts[0].windows1252);
    // A WAV's cue labels reach an AIFF's markers so too: "“Slate” €" of
    // Windows-1252 in Mac Roman.
    const std::string markers = (folder / "markers.aiff").string();
    const HostRun labels = renderBytes(
        folder,
        wavFile(chunk("fmt ", MonoFormat) + cueChunk() +
                chunk("LIST", "adtl" + labelEntry("labl", 1, "\x93Slate\x94 \x80") + labelEntry("labl", 2, "Clap")) +
                chunk("data", metadataSamples())),
        markers);
    ASSERT_EQ(labels.status, 0) << labels.err;
    EXPECT_EQ(labels.err, "");
    EXPECT_EQ(readBack(markers).cueNames, "\xD2Slate\xD3 \xDB,Clap");
    // A string that is UTF-8 keeps its characters, but U+FFFF, which
    // libFLAC refuses: U+FFFD in its place.
    const std::string out = (folder / "nonchar.flac").string();
    const HostRun nonCharacter = renderBytes(
        folder,
        wavFile(chunk("fmt ", MonoFormat) + chunk("LIST", "INFO" + chunk("INAM", "Caf\xC3\xA9 \xEF\xBF\xBF")) +
                chunk("data", metadataSamples())),
        out);
    ASSERT_EQ(nonCharacter.status, 0) << nonCharacter.err;
    EXPECT_EQ(nonCharacter.err, "");
    EXPECT_EQ(readBack(out).title, "Caf\xC3\xA9 \xEF\xBF\xBD");
}

// An output holds all its strings, and an AIFF its cue labels too, in one
// character set, so that a reader that reads them in one set shows each:
// its container's where each character of each has a byte there ("Zoë" and
// "€5 only" in Windows-1252 or Mac Roman), else all in UTF-8 where one has
// a character that the set lacks ("京都", and "Łódź" of a label).
TEST(QuellanHostMetadata, AnOutputHoldsItsStringsInOneCharacterSet)
{
    TemporaryFolder folder;
    // "Zoë" and "€5 only" of Windows-1252, and "京都" in UTF-8, as the
    // input holds them; each as a WAV's Windows-1252 and an AIFF's Mac
    // Roman hold it, and in UTF-8.
    struct Text {
        std::string input;
        std::string windows1252;
        std::string macRoman;
        std::string utf8;
    };
    const Text zoe = {"Zo\xEB", "Zo\xEB", "Zo\x91", "Zo\xC3\xAB"};
    const Text euros = {"\x80" "5 only", "\x80" "5 only", "\xDB" "5 only", "\xE2\x82\xAC" "5 only"};
    const Text kyoto = {"\xE4\xBA\xAC\xE9\x83\xBD", "", "", "\xE4\xBA\xAC\xE9\x83\xBD"};
    struct Case {
        const char* what;
        std::vector<Text> strings; // title, artist and comment, as many as given
        std::string label;         // of the first of two cue points, in UTF-8; empty for none
        bool inUtf8;
    };
    const Case cases[] = {
        {"strings of the set", {zoe, euros}, "", false},
        {"a string that the set lacks", {zoe, euros, kyoto}, "", true},
        {"a label that the set lacks", {zoe}, "\xC5\x81\xC3\xB3\x64\xC5\xBA", true},
    };
    const char* const infoIds[] = {"INAM", "IART", "ICMT"};
    const int kinds[] = {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string info = "INFO";
        for (size_t i = 0; i < c.strings.size(); ++i)
            info += chunk(infoIds[i], c.strings[i].input + '\0');
        const std::string labels =
            c.label.empty() ? "" : cueChunk() + chunk("LIST", "adtl" + labelEntry("labl", 1, c.label));
        const std::string in = wavFile(chunk("fmt ", MonoFormat) + chunk("LIST", info) + labels +
                                       chunk("data", metadataSamples()));
        for (const bool aiff : {false, true}) {
            // libsndfile writes cue labels into an AIFF alone.
            if (!aiff && !c.label.empty())
                continue;
            const std::string out = (folder / (aiff ? "out.aiff" : "out.wav")).string();
            SCOPED_TRACE(out);
            const HostRun run = renderBytes(folder, in, out);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            SF_INFO format {};
            SNDFILE* file = sf_open(out.c_str(), SFM_READ, &format);
            ASSERT_NE(file, nullptr);
            for (size_t i = 0; i < c.strings.size(); ++i) {
                const Text& text = c.strings[i];
                EXPECT_EQ(stringIn(file, kinds[i]), c.inUtf8 ? text.utf8 : aiff ? text.macRoman : text.windows1252);
            }
            sf_close(file);
            if (aiff && !c.label.empty()) {
                EXPECT_EQ(readBack(out).cueNames, c.label + ",");
            }
        }
    }
}

// libsndfile reads ten fields of a FLAC's Vorbis comments, the first of
// each name, and passes over the others, its pictures, cue sheets and
// application blocks: the host reads them itself. A FLAC output carries
// every field under its own name, in the input's order (ffmpeg's
// DESCRIPTION and ENCODER as they are, a lower-case name in lower case,
// nothing appended to a text), and the other blocks after them in theirs,
// onto standard output too; every other output takes ffmpeg's DESCRIPTION
// and ENCODER for the comment and the software where the file has none,
// and names, in the line of what it does not keep, the fields of other
// names, those after the first of a name, those of no text (a field
// cleared, of a name that a string holds too), the pictures by their kinds
// and the application blocks by their IDs. Names are the same whatever
// their case. The `riff`, `aiff` and `w64 ` blocks in which flac keeps the
// chunks of the file it encoded are left out of a FLAC output, with a line:
// they would describe the input's audio. From a file and a pipe alike.
TEST(QuellanHostMetadata, AFlacsFieldsThatLibsndfileDoesNotReadAreTakenCarriedOrNamed)
{
    TemporaryFolder folder;
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> blocks;
        std::string title;
        std::string artist;
        std::string comment;
        std::string software;
        std::string lost;     // by a WAV or an AIFF
        std::string flacLine; // of a FLAC output
    };
    const std::string lyrics = "LYRICS=" + std::string(9000, 'l');
    const std::string foreign = "the input's 4 application blocks (riff, aiff and w64), flac's copy of the chunks of "
                                "the file it was encoded from, would describe other audio than the output's; left out";
    const Case cases[] = {
        {"ffmpeg's tags",
         {{VorbisCommentBlock, vorbisComments({"title=Take 1", "DESCRIPTION=a comment", "ALBUMARTIST=Band",
                                               "encoder=Lavf59.27.100"})}},
         "Take 1", "", "a comment", "Lavf59.27.100", "FLAC field ALBUMARTIST", ""},
        {"a comment and a software name beside ffmpeg's",
         {{VorbisCommentBlock,
           vorbisComments({"DESCRIPTION=ffmpeg's", "COMMENT=kept", "ENCODER=Lavf59.27.100", "Software=Tool"})}},
         "", "", "kept", "Tool", "FLAC fields DESCRIPTION and ENCODER", ""},
        {"fields of other names, a name twice, fields of no text and two pictures",
         {{PictureBlock, pictureBlock(3, 300000)},
          {VorbisCommentBlock,
           vorbisComments({"ALBUMARTIST=", "ARTIST=A", "ISRC=USRC17607839", "artist=B",
                           "REPLAYGAIN_TRACK_GAIN=-3.20 dB", lyrics, "TITLE=", "EMPTY="})},
          {PictureBlock, pictureBlock(4, 100)}},
         "", "A", "", "",
         "FLAC fields ALBUMARTIST, ISRC, artist after the first, REPLAYGAIN_TRACK_GAIN, LYRICS, TITLE and EMPTY and 2 "
         "pictures (front cover and back cover)",
         ""},
        // flac keeps a WAV's chunks in "riff" blocks, an AIFF's in "aiff"
        // blocks and a Wave64 file's in "w64 " blocks
        // (--keep-foreign-metadata).
        {"a cue sheet and application blocks",
         {{ApplicationBlock, applicationBlock("riff", "RIFF\x24\x00\x00\x00WAVE")},
          {CueSheetBlock, cueSheetBlock({0, 50}, MetadataFrames, false)},
          {VorbisCommentBlock, vorbisComments({"TITLE=Take 2"})},
          {ApplicationBlock, applicationBlock("TEST", "")},
          {ApplicationBlock, applicationBlock("riff", std::string("data\xC8\x00\x00\x00", 8))},
          {ApplicationBlock, applicationBlock("aiff", "FORM")},
          {ApplicationBlock, applicationBlock("w64 ", "riff")},
          {PictureBlock, pictureBlock(3, 100)}},
         "Take 2", "", "", "", "picture (front cover), cue sheet and 5 application blocks (riff, TEST, aiff and w64)",
         foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flac = flacWithBlocks(folder, c.blocks);
        // What a FLAC output holds: the input's comments, then its other
        // blocks in their order but the foreign ones.
        std::vector<std::pair<int, std::string>> kept;
        for (const auto& block : carriedBlocks(c.blocks))
            if (block.first != ApplicationBlock ||
                (block.second.substr(0, 4) != "riff" && block.second.substr(0, 4) != "aiff" &&
                 block.second.substr(0, 4) != "w64 "))
                kept.push_back(block);
        const auto expectCarried = [&](const std::string& bytes) {
            EXPECT_EQ(flacCommentsOf(bytes), flacCommentsOf(flac));
            EXPECT_EQ(carriedBlocks(flacBlocksOf(bytes)), kept);
        };
        for (const auto& [output, container] : {std::pair<const char*, std::string>("out.wav", "WAV"),
                                                {"out.aiff", "AIFF"}, {"out.flac", "FLAC"}}) {
            SCOPED_TRACE(output);
            renderFromFileAndPipe(
                folder, flac,
                [&, container = container](bool, const std::string& err, const std::string& out) {
                    if (container == "FLAC") {
                        EXPECT_EQ(err, c.flacLine.empty() ? "" : "quellan-host: warning: " + out + ": " + c.flacLine + "\n");
                        expectCarried(readText(out));
                        EXPECT_EQ(readAudio(out).samples, readAudio(folder / "in.wav").samples);
                        return;
                    }
                    EXPECT_EQ(err, metadataWarning(out, container + " does not keep the input's " + c.lost));
                    SF_INFO info {};
                    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
                    ASSERT_NE(file, nullptr);
                    EXPECT_EQ(info.frames, MetadataFrames);
                    EXPECT_EQ(stringIn(file, SF_STR_TITLE), c.title);
                    EXPECT_EQ(stringIn(file, SF_STR_ARTIST), c.artist);
                    EXPECT_EQ(stringIn(file, SF_STR_COMMENT), c.comment);
                    EXPECT_EQ(stringIn(file, SF_STR_SOFTWARE), c.software);
                    sf_close(file);
                },
                output);
        }
        const HostRun toOutput =
            runHost(withPlugin({"render", "--quiet", "--out-format", "flac", (folder / "in.wav").string(), "-"}),
                    folder);
        ASSERT_EQ(toOutput.status, 0) << toOutput.err;
        EXPECT_EQ(toOutput.err, c.flacLine.empty() ? "" : "quellan-host: warning: standard output: " + c.flacLine + "\n");
        expectCarried(toOutput.out);
    }
}

// A picture or cue sheet whose lengths and counts pass its block or stop
// short of its end (a tag editor's miscount), an application block
// shorter than its ID, and a block of Vorbis comments whose vendor string,
// count or a comment passes its end, are passed over by their lengths with
// a line that names them as damaged (a block of comments with its comments
// lost): libsndfile, whose reading of the metadata would refuse the whole
// file over such a block, is shown padding there. Every frame renders as
// flac -d -F and ffmpeg play it, as the intact file's frames (the same
// bytes) decode, into a FLAC that carries the comments and the picture
// after the damaged block and into a WAV that names those, from a file and
// a pipe. A length of 0xFFFFFFFF has nothing allocated for it (the
// sanitizers of the test build would end the host).
TEST(QuellanHostMetadata, ADamagedPictureOrCueSheetIsNamedAndEveryFrameRenders)
{
    TemporaryFolder folder;
    const std::string picture = pictureBlock(3, 100);
    const auto withField = [](std::string body, size_t at, const std::string& field) {
        return body.replace(at, field.size(), field);
    };
    // A picture's MIME type's length after its type; its data's length
    // before its 100 bytes.
    constexpr size_t MimeLength = 4;
    const size_t dataLength = picture.size() - 100 - 4;
    // A cue sheet's count of tracks after its 395 bytes of fields, its
    // first track's count of index points after that track's 35.
    const std::string cueSheet = cueSheetBlock({0, 50}, MetadataFrames);
    constexpr size_t TrackCount = 395;
    constexpr size_t FirstIndexCount = TrackCount + 1 + 35;
    // A block of comments' vendor length, its count after the vendor
    // string "test", and its first comment's length after that.
    const std::string comments = vorbisComments({"ARTIST=Band", "GENRE=Jazz"});
    constexpr size_t VendorLength = 0;
    constexpr size_t CommentCount = 4 + 4;
    constexpr size_t FirstCommentLength = CommentCount + 4;
    struct Case {
        const char* what;
        std::pair<int, std::string> block;
        std::string name;
    };
    const Case cases[] = {
        {"a MIME type's length of 0xFFFFFFFF", {PictureBlock, withField(picture, MimeLength, bigEndian(~0u, 4))},
         "picture"},
        {"a data length of 0xFFFFFFFF", {PictureBlock, withField(picture, dataLength, bigEndian(~0u, 4))},
         "picture"},
        {"a data length of a byte past the block", {PictureBlock, withField(picture, dataLength, bigEndian(101, 4))},
         "picture"},
        {"bytes after a picture's data", {PictureBlock, picture + "xx"}, "picture"},
        {"a picture cut inside its fields", {PictureBlock, picture.substr(0, 10)}, "picture"},
        {"a track more than the cue sheet holds", {CueSheetBlock, withField(cueSheet, TrackCount, "\x04")},
         "cue sheet"},
        {"index points past the cue sheet's end", {CueSheetBlock, withField(cueSheet, FirstIndexCount, "\xC8")},
         "cue sheet"},
        {"bytes after a cue sheet's tracks", {CueSheetBlock, cueSheet + "xx"}, "cue sheet"},
        {"an application block shorter than its ID", {ApplicationBlock, "ri"}, "application block"},
        {"a vendor length past the block", {VorbisCommentBlock, withField(comments, VendorLength, littleEndian(100, 4))},
         "block of Vorbis comments"},
        {"a count of 0xFFFFFFFF comments", {VorbisCommentBlock, withField(comments, CommentCount, littleEndian(~0u, 4))},
         "block of Vorbis comments"},
        {"a comment's length past the block",
         {VorbisCommentBlock, withField(comments, FirstCommentLength, littleEndian(100, 4))},
         "block of Vorbis comments"},
        {"a block of comments cut inside its vendor string", {VorbisCommentBlock, comments.substr(0, 6)},
         "block of Vorbis comments"},
    };
    const std::string clean = (folder / "clean.flac").string();
    std::ofstream(clean, std::ios::binary) << flacWithBlocks(folder, {});
    const std::vector<double> samples = readAudio(clean).samples;
    const std::string front = pictureBlock(3, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flac = flacWithBlocks(
            folder, {c.block, {VorbisCommentBlock, vorbisComments({"TITLE=Take", "ISRC=x"})}, {PictureBlock, front}});
        // The block follows "fLaC" and the STREAMINFO's head and 34 bytes.
        const std::string bytes = std::to_string(c.block.second.size()) + " bytes";
        const std::string damaged =
            "its metadata block at byte 42 is a damaged " + c.name +
            (c.block.first == VorbisCommentBlock ? " (its fields pass its " + bytes + "; every comment in it is lost)"
                                                 : " (its fields do not fill its " + bytes + ")") +
            "; passed over, as no output keeps it\n";
        for (const char* output : {"out.wav", "out.flac"}) {
            SCOPED_TRACE(output);
            const bool flacOutput = std::string(output) == "out.flac";
            renderFromFileAndPipe(
                folder, flac,
                [&](bool fromPipe, const std::string& err, const std::string& out) {
                    const std::string input = fromPipe ? "standard input" : (folder / "in.wav").string();
                    EXPECT_EQ(err, "quellan-host: warning: " + input + ": " + damaged +
                                       (flacOutput ? "" : metadataWarning(out, "WAV does not keep the input's FLAC "
                                                                               "field ISRC and picture (front cover)")));
                    EXPECT_EQ(readAudio(out).samples, samples);
                    EXPECT_EQ(readBack(out).title, "Take");
                    if (flacOutput) {
                        EXPECT_EQ(carriedBlocks(flacBlocksOf(readText(out))),
                                  (std::vector<std::pair<int, std::string>> {{PictureBlock, front}}));
                    }
                },
                output);
        }
    }
}

// The line of what an output does not keep names a FLAC's fields by their
// names, the first hundred and a count of the others, and in words those
// of no name ("=text") and the comments without '=', which hold no field.
// A FLAC output carries every field that libFLAC takes, a text that is
// not UTF-8 read as Windows-1252, and names the rest: a comment without
// '=', a name that is not printable ASCII. From a file and a pipe.
TEST(QuellanHostMetadata, AFlacsFieldsAreNamedInWordsAndCountedPastAHundred)
{
    TemporaryFolder folder;
    std::vector<std::string> manyFields;
    std::string firstHundred;
    for (int i = 1; i <= 300; ++i) {
        manyFields.push_back("FIELD" + std::to_string(i) + "=" + std::to_string(i));
        if (i <= 100)
            firstHundred += "FIELD" + std::to_string(i) + (i < 100 ? ", " : "");
    }
    struct Case {
        const char* what;
        std::vector<std::string> comments;
        std::string lost;     // by a WAV
        std::string flacLost; // by a FLAC
        std::vector<std::string> carried;
    };
    const Case cases[] = {
        {"300 fields of other names", manyFields, "FLAC fields " + firstHundred + " and 200 more", "", manyFields},
        {"fields of no name and comments without '='", {"=first", "NOEQUALS", "=second", "ISRC=x", "another"},
         "FLAC field ISRC, 2 FLAC fields of no name and 2 FLAC comments without \"=\"",
         "2 FLAC comments without \"=\"", {"=first", "=second", "ISRC=x"}},
        {"one of each", {"=first", "NOEQUALS"}, "FLAC field of no name and FLAC comment without \"=\"",
         "FLAC comment without \"=\"", {"=first"}},
        // É in UTF-8, which no field's name holds; é in Windows-1252.
        {"a name that is no ASCII, a text that is no UTF-8", {"\xC3\x89" "DITEUR=Gallimard", "LYRICIST=Jos\xE9"},
         "FLAC fields \xC3\x89" "DITEUR and LYRICIST", "FLAC field \xC3\x89" "DITEUR", {"LYRICIST=Jos\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flac = flacWithBlocks(folder, {{VorbisCommentBlock, vorbisComments(c.comments)}});
        for (const auto& [output, container] : {std::pair<const char*, std::string>("out.wav", "WAV"),
                                                {"out.flac", "FLAC"}}) {
            SCOPED_TRACE(output);
            renderFromFileAndPipe(
                folder, flac,
                [&, container = container](bool, const std::string& err, const std::string& out) {
                    const bool flacOutput = container == "FLAC";
                    const std::string lost = flacOutput ? c.flacLost : c.lost;
                    EXPECT_EQ(err, metadataWarning(out, lost.empty() ? "" : container + " does not keep the input's " + lost));
                    if (flacOutput) {
                        EXPECT_EQ(flacCommentsOf(readText(out)), c.carried);
                    }
                },
                output);
        }
    }
}

// The host holds a FLAC's pictures, cue sheets and application blocks as
// far as 16 MiB in all: one past them is named with that limit, whatever
// the output, and one before it is
// carried into a FLAC as the input holds it, from a file and a pipe (which
// cat fills: a test's own pipe holds 1 MiB).
TEST(QuellanHostMetadata, APicturePastTheHostsLimitIsNamedWithIt)
{
    TemporaryFolder folder;
    // 9 MiB each: the second passes the 16 MiB.
    const std::string front = pictureBlock(3, 9 << 20);
    const std::string in = (folder / "in.flac").string();
    std::ofstream(in, std::ios::binary)
        << flacWithBlocks(folder, {{PictureBlock, front}, {PictureBlock, pictureBlock(4, 9 << 20)}});
    const std::pair<const char*, std::string> outputs[] = {
        {"out.wav", "WAV does not keep the input's picture (front cover)"}, {"out.flac", ""}};
    for (const auto& [output, lost] : outputs) {
        SCOPED_TRACE(output);
        const std::string out = (folder / output).string();
        for (const bool fromPipe : {false, true}) {
            if (fromPipe && !lost.empty())
                continue; // a WAV from a file names the picture it loses
            SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
            const std::string err = (folder / "err").string();
            const int status = shellStatus((fromPipe ? "cat " + quoted(in) + " | " : std::string()) +
                                           quoted(QUELLAN_HOST) + " render --quiet --plugin " +
                                           quoted(fixture("healthy")) + " " + (fromPipe ? "-" : quoted(in)) + " " +
                                           quoted(out) + " 2>" + quoted(err));
            ASSERT_EQ(status, 0) << readText(err);
            EXPECT_EQ(readText(err), metadataWarning(out, lost) + "quellan-host: warning: " + out +
                                         ": the input's picture (back cover) is past the host's 16 MiB of "
                                         "FLAC blocks; left out\n");
            if (std::string(output) == "out.flac") {
                EXPECT_EQ(flacPicturesOf(readText(out)), std::vector<std::string> {front});
            }
        }
    }
}

// The body of the first chunk or entry of the ID in a file's bytes (its
// size a u32 after the ID, big-endian in an AIFF), with the pad byte after
// an odd one; empty where the bytes hold none.
std::string paddedBodyOf(const std::string& bytes, const std::string& id, bool big)
{
    const size_t at = bytes.find(id);
    if (at == std::string::npos || at + 8 > bytes.size())
        return {};
    uint64_t size = 0;
    for (size_t i = 0; i < 4; ++i)
        size |= uint64_t(static_cast<unsigned char>(bytes[at + 4 + (big ? 3 - i : i)])) << (8 * i);
    return bytes.substr(at + 8, size_t(size + size % 2));
}

// libsndfile's writers append their name and version to a software string
// that does not name libsndfile ("X 1.0 (libsndfile-1.2.0)"), and its AIFF
// writer puts no NUL in the APPL chunk after a string of even length, past
// which its reader reads into whatever its buffer held. Every output keeps
// the input's software string as it is, as plain libsndfile reads it back
// and in its bytes: a WAV's, BWF's and RF64's ISFT entry, and an AIFF's and
// AIFF-C's APPL chunk after the signature "m3ga", hold the string and NULs
// alone, one at least (their size that of libsndfile's name where the
// string is shorter); a FLAC's SOFTWARE field holds it. Wave64 keeps no
// string. Strings shorter than libsndfile's name and longer, of odd and
// even length, and one that names libsndfile.
TEST(QuellanHostMetadata, TheSoftwareStringIsKeptAsItIs)
{
    TemporaryFolder folder;
    struct Output {
        const char* name;
        const char* format;
        bool broadcast;    // the input, and so the output, a BWF
        const char* field; // the chunk or entry that holds the string
        const char* head;  // before the string in it
        bool big;
    };
    const Output outputs[] = {
        {"out.wav", "16", false, "ISFT", "", false},    {"out.wav", "16", true, "ISFT", "", false},
        {"out.rf64", "16", false, "ISFT", "", false},   {"out.aiff", "16", false, "APPL", "m3ga", true},
        {"out.aifc", "float", false, "APPL", "m3ga", true}, {"out.flac", "16", false, nullptr, "", false},
        {"out.w64", "16", false, nullptr, "", false},
    };
    const std::string broadcastInfo = chunk("bext", std::string("Scene 1").append(595, '\0'));
    const std::string named = std::string("MyDAW (") + sf_version_string() + ")";
    for (const std::string& software :
         {std::string("X 1.0"), std::string("MyDAW 2.0.1"), std::string("MyDAW 2.0.10"), named}) {
        SCOPED_TRACE(software);
        for (const Output& output : outputs) {
            SCOPED_TRACE(std::string(output.name) + (output.broadcast ? " (BWF)" : ""));
            std::ofstream(folder / "in.wav", std::ios::binary)
                << wavFile(chunk("fmt ", MonoFormat) + (output.broadcast ? broadcastInfo : "") +
                           chunk("LIST", "INFO" + chunk("ISFT", software + '\0')) + chunk("data", metadataSamples()));
            const std::string out = (folder / output.name).string();
            const HostRun run = runHost(
                withPlugin({"render", "--quiet", "--format", output.format, (folder / "in.wav").string(), out}),
                folder);
            ASSERT_EQ(run.status, 0) << run.err;
            const bool wave64 = std::string(output.name) == "out.w64";
            EXPECT_EQ(run.err, metadataWarning(out, wave64 ? "Wave64 does not keep the input's software name" : ""));
            SF_INFO info {};
            SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(stringIn(file, SF_STR_SOFTWARE), wave64 ? "" : software);
            SF_BROADCAST_INFO broadcast {};
            EXPECT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE,
                      output.broadcast);
            sf_close(file);
            const std::string bytes = readText(out);
            if (output.field) {
                const std::string body = paddedBodyOf(bytes, output.field, output.big);
                const std::string held = output.head + software;
                EXPECT_EQ(body.substr(0, held.size()), held);
                EXPECT_GT(body.size(), held.size());
                EXPECT_EQ(body.find_first_not_of('\0', held.size()), std::string::npos);
            }
            if (std::string(output.name) == "out.flac") {
                const std::vector<std::string> comments = flacCommentsOf(bytes);
                EXPECT_NE(std::find(comments.begin(), comments.end(), "SOFTWARE=" + software), comments.end());
            }
        }
    }
}

// The speakers of the layouts below, as libsndfile names them.
constexpr int Left = SF_CHANNEL_MAP_LEFT;
constexpr int Right = SF_CHANNEL_MAP_RIGHT;
constexpr int Centre = SF_CHANNEL_MAP_CENTER;
constexpr int Lfe = SF_CHANNEL_MAP_LFE;
constexpr int BackLeft = SF_CHANNEL_MAP_REAR_LEFT;
constexpr int BackRight = SF_CHANNEL_MAP_REAR_RIGHT;
constexpr int SideLeft = SF_CHANNEL_MAP_SIDE_LEFT;
constexpr int SideRight = SF_CHANNEL_MAP_SIDE_RIGHT;

// The field in which flac keeps an extensible WAV's channel mask.
const std::string ChannelMaskField = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";

// The channel map that the host gives a FLAC: rendered into a WAV, whose
// channel mask libsndfile reads back.
std::vector<int> flacChannelMap(const TemporaryFolder& folder, const std::string& flac)
{
    const std::string out = (folder / "flac-map.wav").string();
    const HostRun run = runHost({"render", "--quiet", flac, out}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    return channelMapOf(out);
}

// A FLAC holds 3 to 8 channels in FLAC's own order, as flac -d writes its
// channel mask into a WAV (6 channels are 5.1 of side speakers, 4 front and
// back pairs), or in the order of the channel mask that flac keeps of an
// extensible WAV in its WAVEFORMATEXTENSIBLE_CHANNEL_MASK field: that is
// its channel map, which every output that keeps a layout holds (a WAV's
// or an RF64's channel mask, an AIFF's CHAN chunk where libsndfile writes
// the layout, a FLAC in its own order or with the field), from a file (and
// a pipe into a WAV and a FLAC), and the field is never named as lost
// (flac writes it of a stereo 24-bit extensible WAV too). libsndfile
// writes no channel mask into a Wave64 file, nor an AIFF's CHAN chunk of
// 5.1 with side speakers: those name it. Rendered by the product, which
// takes six channels.
TEST(QuellanHostMetadata, AFlacsChannelOrderIsItsOutputsChannelMap)
{
    TemporaryFolder folder;
    const std::vector<int> fiveOne = {Left, Right, Centre, Lfe, BackLeft, BackRight};
    const std::vector<int> fiveOneSide = {Left, Right, Centre, Lfe, SideLeft, SideRight};
    struct Case {
        const char* what;
        std::string flac;
        std::vector<int> map;
        std::vector<std::string> losing; // the outputs that name the channel map as lost
        std::string field;               // a FLAC output's; none for FLAC's own order
    };
    const Case cases[] = {
        {"6 channels in FLAC's order", flacWithBlocks(folder, {}, 6), fiveOneSide, {"AIFF", "Wave64"}, ""},
        {"4 channels in FLAC's order", flacWithBlocks(folder, {}, 4), {Left, Right, BackLeft, BackRight},
         {"Wave64"}, ""},
        {"6 channels of the mask 0x003F",
         flacWithBlocks(folder, {{VorbisCommentBlock, vorbisComments({ChannelMaskField + "0x003F"})}}, 6),
         fiveOne, {"Wave64"}, ChannelMaskField + "0x003F"},
        {"24-bit stereo of the mask 0x0003",
         flacWithBlocks(folder, {{VorbisCommentBlock, vorbisComments({ChannelMaskField + "0x0003"})}}, 2,
                        SF_FORMAT_PCM_24),
         {Left, Right}, {}, ""},
    };
    const std::pair<const char*, std::string> outputs[] = {
        {"out.wav", "WAV"}, {"out.rf64", "RF64"}, {"out.aiff", "AIFF"}, {"out.flac", "FLAC"}, {"out.w64", "Wave64"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = (folder / "in.flac").string();
        std::ofstream(in, std::ios::binary) << c.flac;
        const AudioData input = readAudio(in);
        for (const auto& [output, container] : outputs) {
            SCOPED_TRACE(output);
            const std::string out = (folder / output).string();
            for (const bool fromPipe : {false, true}) {
                // The map is read alike from a pipe: a WAV's and a FLAC's
                // show it.
                if (fromPipe && container != "WAV" && container != "FLAC")
                    continue;
                SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
                const InputPipe stream(c.flac);
                const HostRun run = runHost({"render", "--quiet", fromPipe ? "-" : in, out}, folder,
                                            fromPipe ? stream.path() : "");
                ASSERT_EQ(run.status, 0) << run.err;
                const bool losing = std::find(c.losing.begin(), c.losing.end(), container) != c.losing.end();
                EXPECT_EQ(run.err, metadataWarning(out, losing ? container + " does not keep the input's channel map" : ""));
                EXPECT_EQ(readAudio(out).samples, input.samples);
                if (container == "FLAC") {
                    const std::vector<std::string> comments = flacCommentsOf(readText(out));
                    const auto field = std::find_if(comments.begin(), comments.end(), [](const std::string& comment) {
                        return comment.rfind(ChannelMaskField, 0) == 0;
                    });
                    EXPECT_EQ(field == comments.end() ? "" : *field, c.field);
                    // Left and right are what two channels imply: a FLAC of
                    // them gives no map.
                    EXPECT_EQ(flacChannelMap(folder, out), c.map.size() > 2 ? c.map : std::vector<int> {});
                } else if (!losing && container != "Wave64") {
                    EXPECT_EQ(channelMapOf(out), c.map);
                }
            }
        }
    }
}

// A channel map reaches a FLAC output in FLAC's own order where it is that
// order, else in the WAVEFORMATEXTENSIBLE_CHANNEL_MASK field where a mask
// gives it, as flac keeps an extensible WAV's; a map in an order that no
// mask gives (an AIFF's CHAN layout of L, R, Ls, Rs, C, LFE) is named as
// lost. Read back, the FLAC gives the map. Rendered by the product.
TEST(QuellanHostMetadata, AChannelMapReachesAFlacInItsOrderOrItsMask)
{
    TemporaryFolder folder;
    struct Case {
        const char* what;
        int container;
        std::vector<int> map;
        std::string field; // none for FLAC's own order
        bool lost;
    };
    const Case cases[] = {
        {"5.1 with side speakers", SF_FORMAT_WAVEX, {Left, Right, Centre, Lfe, SideLeft, SideRight}, "", false},
        {"5.1 with back speakers", SF_FORMAT_WAVEX, {Left, Right, Centre, Lfe, BackLeft, BackRight},
         ChannelMaskField + "0x003F", false},
        {"2.1", SF_FORMAT_WAVEX, {Left, Right, Lfe}, ChannelMaskField + "0x000B", false},
        {"5.1 in an AIFF's order", SF_FORMAT_AIFF, {Left, Right, BackLeft, BackRight, Centre, Lfe}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = (folder / "in").string();
        writeAudio(in, rampAudio(c.container | SF_FORMAT_PCM_16, 44100, int(c.map.size()), MetadataFrames),
                   [&c](SNDFILE* file) {
                       sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(c.map.data()),
                                  int(c.map.size() * sizeof(int)));
                   });
        ASSERT_EQ(channelMapOf(in), c.map);
        const std::string bytes = readText(in);
        const std::string out = (folder / "out.flac").string();
        for (const bool fromPipe : {false, true}) {
            SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
            const InputPipe stream(bytes);
            const HostRun run =
                runHost({"render", "--quiet", fromPipe ? "-" : in, out}, folder, fromPipe ? stream.path() : "");
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, metadataWarning(out, c.lost ? "FLAC does not keep the input's channel map" : ""));
            EXPECT_EQ(readAudio(out).samples, readAudio(in).samples);
            const std::vector<std::string> comments = flacCommentsOf(readText(out));
            EXPECT_EQ(comments.size() == 1 ? comments[0] : "", c.field);
            if (!c.lost) {
                EXPECT_EQ(flacChannelMap(folder, out), c.map);
            }
        }
    }
}

// A file with no metadata but its samples gives no warning, whatever the
// output.
TEST(QuellanHostMetadata, AFileWithoutMetadataGivesNoWarning)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    std::ofstream(in, std::ios::binary) << wavFile(chunk("fmt ", MonoFormat) + chunk("data", metadataSamples()));
    for (const char* output : {"out.wav", "out.rf64", "out.aiff", "out.flac"}) {
        SCOPED_TRACE(output);
        const HostRun run = runHost(withPlugin({"render", "--quiet", in, (folder / output).string()}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readAudio(folder / output).samples, readAudio(in).samples);
    }
}

// Which chunks count: padding and the structure libsndfile writes never;
// a chunk that libsndfile reads as an item counts as that item where it
// gives one, and is named where it does not; an empty chunk holds nothing.
TEST(QuellanHostMetadata, TheWarningNamesEveryChunkThatHoldsMetadataAndIsNotKept)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    // A PEAK chunk of one channel: version, time, then the peak's value
    // and frame.
    const std::string peak = chunk("PEAK", littleEndian(1, 4) + littleEndian(0, 4) + floatSample(0.9, 4) +
                                               littleEndian(99, 4));
    // An AIFF's three markers, named (ID, frame, and the name as a Pascal
    // string padded to even), and its INST chunk's sustain loop between the
    // first two, at frames 20 and 80: base note, detune, note and velocity
    // ranges, gain, then the sustain loop (mode 1 forward, first and last
    // marker) and the release loop (mode 0, none). libsndfile takes the
    // loop's markers out of the cue points, which keep the third.
    const std::string markers =
        aiffChunk("MARK", bigEndian(3, 2) + bigEndian(1, 2) + bigEndian(LoopStart, 4) + "\x05Start" +
                              bigEndian(2, 2) + bigEndian(LoopEnd, 4) + std::string("\x03" "End", 4) +
                              bigEndian(3, 2) + bigEndian(60, 4) + std::string("\x03" "Hit", 4));
    const std::string instrument =
        aiffChunk("INST", std::string("\x3c\x00\x00\x7f\x01\x7f", 6) + bigEndian(0, 2) + bigEndian(1, 2) +
                              bigEndian(1, 2) + bigEndian(2, 2) + bigEndian(0, 2) + bigEndian(0, 2) + bigEndian(0, 2));
    const std::string common = aiffChunk("COMM", bigEndian(1, 2) + bigEndian(MetadataFrames, 4) + bigEndian(16, 2) +
                                                     extended(44100));
    const std::string sound = aiffChunk("SSND", bigEndian(0, 4) + bigEndian(0, 4) + metadataSamples(true));
    const std::string loopedAiff = aiffFile(common + markers + instrument +
                                            aiffChunk("APPL", "XYZ " + std::string("state")) + sound);
    const std::string rf64Rest = format + cueChunk() + samplerChunk() + data;
    // The RF64's ds64 chunk of 36 bytes follows the file's head of 12.
    const std::string rf64 = rf64File(ds64Chunk(MetadataFrames * 2, 12 + 36 + rf64Rest.size() - 8) + rf64Rest);
    // 101 frames of 24-bit mono: 303 bytes of samples, padded to even.
    const std::string oddFormat = chunk("fmt ", littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(44100, 4) +
                                                    littleEndian(132300, 4) + littleEndian(3, 2) + littleEndian(24, 2));
    const std::string scene = chunk("iXML", WholeChunks[0].second);
    // 1001 frames of 8-bit mono in an RF64, padded to even, and a bext
    // chunk of its 602 bytes of fields after them, a description first.
    const std::string oddRf64Rest =
        chunk("fmt ", littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(44100, 4) + littleEndian(44100, 4) +
                          littleEndian(1, 2) + littleEndian(8, 2)) +
        chunk("data", std::string(1001, '\x91')) + chunk("bext", std::string("Scene 1").append(595, '\0'));
    const std::string oddRf64 = rf64File(ds64Chunk(1001, 12 + 36 + oddRf64Rest.size() - 8) + oddRf64Rest);
    struct Case {
        const char* what;
        std::string bytes;
        const char* output;
        std::string lost;    // the warning's list; empty for none
        std::string carried; // a chunk the output holds to the byte
    };
    const Case cases[] = {
        {"padding and what libsndfile writes of the samples",
         wavFile(format + chunk("JUNK", "abc") + chunk("PAD ", std::string(2, '\0')) +
                 chunk("FLLR", std::string(6, '\0')) + chunk("fact", littleEndian(MetadataFrames, 4)) + peak + data),
         "out.wav", "", ""},
        {"an empty chunk", wavFile(format + chunk("umid", "") + data), "out.wav", "", ""},
        {"an AIFF's loop between markers, and its application chunk", loopedAiff, "out.wav",
         "WAV does not keep the input's cue labels and APPL chunk", ""},
        {"an AIFF's loop between markers, and its application chunk", loopedAiff, "out.aiff",
         "AIFF does not keep the input's loop points and APPL chunk", ""},
        {"an RF64's cue and smpl chunks, which libsndfile's RF64 reader passes over and the host reads", rf64,
         "out.wav", "", ""},
        {"a label of no cue point",
         wavFile(format + cueChunk() + chunk("LIST", "adtl" + labelEntry("labl", 9, "Slate")) + data), "out.wav",
         "WAV does not keep the input's adtl entry labl", ""},
        {"a list of another type and chunks of other kinds",
         wavFile(format + chunk("LIST", "exif" + chunk("ever", "0220")) + chunk("umid", "id") + chunk("clm ", "x") +
                 data),
         "out.wav", "WAV does not keep the input's LIST exif, umid and clm chunks", ""},
        {"an RF64's bext chunk after samples of odd length, whose pad byte libsndfile's RF64 reader misses",
         oddRf64, "out.wav", "", ""},
        {"samples of odd length, after which libsndfile's RF64 reader misses the chunks",
         wavFile(oddFormat + scene + chunk("data", std::string(303, '\x11'))), "out.rf64", "", scene},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " into " + c.output);
        const std::string out = (folder / c.output).string();
        const HostRun run = renderBytes(folder, c.bytes, out);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, metadataWarning(out, c.lost));
        EXPECT_EQ(readAudio(out).samples, readAudio(folder / "in").samples);
        if (!c.carried.empty()) {
            EXPECT_NE(readText(out).find(c.carried), std::string::npos);
        }
        std::filesystem::remove(out);
    }
}

// A WAV output is written as RF64 when its samples and the whole chunks
// appended after them may pass the size limit, which the test hook lowers
// from 4 GiB (less room for libsndfile's own chunks) to around this file:
// past it the output is RF64, at it a WAV, each with the chunk to the byte
// and nothing named. The samples alone are within both limits.
TEST(QuellanHostMetadata, AWavWhoseSamplesAndWholeChunksMayPassTheLimitIsWrittenAsRf64)
{
    TemporaryFolder folder;
    const std::string scene = chunk("iXML", WholeChunks[0].second);
    const std::string in = (folder / "in.wav").string();
    std::ofstream(in, std::ios::binary) << wavFile(chunk("fmt ", MonoFormat) + scene +
                                                   chunk("data", metadataSamples()));
    // 2 bytes for each frame of 16-bit mono, and the chunk with its head and pad.
    const uint64_t bytes = MetadataFrames * 2 + scene.size();
    struct Case {
        uint64_t limit;
        int container;
    };
    for (const Case& c : {Case {bytes - 1, SF_FORMAT_RF64}, Case {bytes, SF_FORMAT_WAV}}) {
        SCOPED_TRACE(c.limit);
        const HostEnvironment limit("QUELLAN_HOST_LARGE_FILE_BYTES", std::to_string(c.limit));
        const std::string out = (folder / "out.wav").string();
        const HostRun run = runHost(withPlugin({"render", "--quiet", in, out}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const AudioData output = readAudio(out);
        EXPECT_EQ(output.format, c.container | SF_FORMAT_PCM_16);
        EXPECT_EQ(output.samples, readAudio(in).samples);
        EXPECT_NE(readText(out).find(scene), std::string::npos);
    }
}

// A whole chunk past the host's 16 MiB of them is named with that limit,
// not as one the output's container does not keep; a chunk held before it
// is kept.
TEST(QuellanHostMetadata, AWholeChunkPastTheHostsLimitIsNamedWithIt)
{
    TemporaryFolder folder;
    const std::string cart = chunk("cart", WholeChunks[2].second);
    const std::string scene = chunk("iXML", std::string(tul::host::AudioMetadata::MaxHeldChunkBytes + 1, 'x'));
    const std::string out = (folder / "out.wav").string();
    const HostRun run =
        renderBytes(folder, wavFile(chunk("fmt ", MonoFormat) + cart + scene + chunk("data", metadataSamples())), out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, metadataWarning(out, "the input's iXML chunk is past the host's 16 MiB of whole chunks"));
    const std::string bytes = readText(out);
    EXPECT_NE(bytes.find(cart), std::string::npos);
    EXPECT_EQ(bytes.find("iXML"), std::string::npos);
    EXPECT_EQ(readAudio(out).samples, readAudio(folder / "in").samples);
}

// libsndfile's AIFF writer takes marker names of at most 253 bytes: a
// longer cue label is kept cut to them and named as cut, and one kept whole
// is not named. A long label that an output loses is still named as lost.
TEST(QuellanHostMetadata, ACueLabelCutForAiffIsNamedAsCut)
{
    TemporaryFolder folder;
    const std::string longLabel(300, 'x');
    const std::string in = (folder / "in.wav").string();
    std::ofstream(in, std::ios::binary) << wavFile(
        chunk("fmt ", MonoFormat) + cueChunk() +
        chunk("LIST", "adtl" + labelEntry("labl", 1, "Slate") + labelEntry("labl", 2, longLabel)) +
        chunk("data", metadataSamples()));
    struct Case {
        const char* output;
        std::string warning; // after the output's name
        std::string names;   // the cue points' names read back
    };
    const Case cases[] = {
        {"out.aiff", "AIFF cuts the input's cue labels to 253 bytes", "Slate," + longLabel.substr(0, 253)},
        {"out.wav", "WAV does not keep the input's cue labels; left out", ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = (folder / c.output).string();
        const HostRun run = runHost(withPlugin({"render", "--quiet", in, out}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "quellan-host: warning: " + out + ": " + c.warning + "\n");
        EXPECT_EQ(readAudio(out).samples, readAudio(in).samples);
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        SF_CUES cues {};
        ASSERT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
        sf_close(file);
        ASSERT_EQ(cues.cue_count, 2u);
        EXPECT_EQ(std::string(cues.cue_points[0].name) + "," + cues.cue_points[1].name, c.names);
    }
}

// An adtl list's labels name their cue points whatever entries lie between
// them (editors write labl, note and ltxt entries in any order) and
// whichever of the list and the cue chunk comes first: an AIFF output keeps
// every label, and the line names the other entries alone.
TEST(QuellanHostMetadata, EveryLabelNamesItsCuePointWhateverEntriesLieBetween)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    std::string interleaved = "adtl";
    for (uint32_t id = 1; id <= 3; ++id)
        interleaved += labelEntry("labl", id, "Marker " + std::to_string(id)) + labelEntry("note", id, "loud");
    // A text entry of cue point 2: its ID, a length of 20 frames, the
    // purpose "rgn ", country, language, dialect and code page (8 bytes),
    // then the text.
    const std::string text =
        chunk("ltxt", littleEndian(2, 4) + littleEndian(20, 4) + "rgn " + std::string(8, '\0') + "region" + '\0');
    const std::string textBetween = chunk("LIST", "adtl" + labelEntry("labl", 1, "Marker 1") + text +
                                                      labelEntry("labl", 2, "Marker 2") +
                                                      labelEntry("labl", 3, "Marker 3"));
    struct Case {
        const char* what;
        std::string bytes;
        const char* output;
        std::string lost;
        const char* cueNames; // as the output reads back
    };
    const Case cases[] = {
        {"a note after each label", wavFile(format + cueChunkOf(3) + chunk("LIST", interleaved) + data), "out.aiff",
         "AIFF does not keep the input's adtl entry note", "Marker 1,Marker 2,Marker 3"},
        {"a note after each label", wavFile(format + cueChunkOf(3) + chunk("LIST", interleaved) + data), "out.wav",
         "WAV does not keep the input's cue labels and adtl entry note", ",,"},
        {"a text between labels, before the cue chunk", wavFile(format + textBetween + cueChunkOf(3) + data),
         "out.aiff", "AIFF does not keep the input's adtl entry ltxt", "Marker 1,Marker 2,Marker 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " into " + c.output);
        const std::string out = (folder / c.output).string();
        const HostRun run = renderBytes(folder, c.bytes, out);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, metadataWarning(out, c.lost));
        EXPECT_EQ(readBack(out).cueNames, c.cueNames);
        std::filesystem::remove(out);
    }
}

// libsndfile is shown the cue chunks before samples that start near the
// file's start, and is not shown those before samples that start past its
// header buffer (51200 bytes), which the host reads itself, as it reads
// every LIST chunk: what the output keeps of them, and the line that names
// the rest, are the same either way, after a JUNK chunk of 1000 bytes or of
// 60000. libsndfile
// passes over a cue chunk of more than 2500 points, keeps 32 strings in all
// (a title and 33 comments lose the comment there) and reads no INFO entry
// of 2047 bytes or more, which the host cuts to what the output keeps.
TEST(QuellanHostMetadata, ListsBeforeTheSamplesGiveOneAnswerShownToLibsndfileOrNot)
{
    TemporaryFolder folder;
    const size_t commentRoom = readBackRoom(SF_FORMAT_WAV, SF_STR_COMMENT, 2045);
    std::string comments = chunk("INAM", "take");
    for (int i = 0; i < 33; ++i)
        comments += chunk("ICMT", "comment " + std::to_string(i));
    const std::string textAndNote =
        cueChunkOf(3) +
        chunk("LIST", "adtl" + labelEntry("labl", 1, "Slate") + chunk("ltxt", littleEndian(2, 4) + "region") +
                          labelEntry("note", 3, "loud")) +
        chunk("LIST", "exif" + chunk("ever", "0220"));
    struct Case {
        const char* what;
        std::string lists;
        const char* output;
        std::string line; // after the output's name
        ReadBack kept;
    };
    const Case cases[] = {
        {"a text and a note, and a list of another type", textAndNote, "out.wav",
         "WAV does not keep the input's cue labels, adtl entries ltxt and note and LIST exif chunk; left out",
         {"", "", ",,"}},
        {"a text and a note, and a list of another type", textAndNote, "out.aiff",
         "AIFF does not keep the input's adtl entries ltxt and note and LIST exif chunk; left out", {"", "", "Slate,,"}},
        {"a cue chunk of 2501 points", cueChunkOf(2501), "out.wav",
         "WAV does not keep the input's cue points (2,501, more than the 2,500 read); left out", {"", "", ""}},
        {"a cue chunk of 2501 points and their labels",
         cueChunkOf(2501) + chunk("LIST", "adtl" + labelEntry("labl", 1, "Slate") + labelEntry("labl", 2, "Clap")),
         "out.wav", "WAV does not keep the input's cue points (2,501, more than the 2,500 read) and their labels; left out",
         {"", "", ""}},
        {"a title and 33 comments", chunk("LIST", "INFO" + comments), "out.wav", "", {"take", "comment 32", ""}},
        {"a comment of 2047 bytes",
         chunk("LIST", "INFO" + chunk("INAM", "take") + chunk("ICMT", std::string(2047, 'x'))), "out.wav",
         "WAV cuts the input's comment to " + std::to_string(commentRoom) + " bytes",
         {"take", std::string(commentRoom, 'x'), ""}},
    };
    for (const Case& c : cases)
        for (const size_t junk : {1000, 60000}) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(junk) + " bytes of JUNK into " + c.output);
            const std::string out = (folder / c.output).string();
            const HostRun run = renderBytes(
                folder,
                wavFile(chunk("fmt ", MonoFormat) + chunk("JUNK", std::string(junk, '\0')) + c.lists +
                        chunk("data", metadataSamples())),
                out);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, c.line.empty() ? "" : "quellan-host: warning: " + out + ": " + c.line + "\n");
            const ReadBack kept = readBack(out);
            EXPECT_EQ(kept.title, c.kept.title);
            EXPECT_EQ(kept.comment, c.kept.comment);
            EXPECT_EQ(kept.cueNames, c.kept.cueNames);
            std::filesystem::remove(out);
        }
}

// A writer that appends a tag without fixing the RIFF size, or stops before
// it does, leaves chunks past the size it states: a file's are read where
// the file holds them whole, so its title is kept. A stream is read no
// further than the stated size, and names a chunk that passes it. The bytes
// after a form that are no chunk of it (an ID3v1 tag) are nothing to name.
TEST(QuellanHostMetadata, AFilesChunksPastAStatedSizeTooSmallAreRead)
{
    TemporaryFolder folder;
    const std::string samples = chunk("fmt ", MonoFormat) + chunk("data", metadataSamples());
    const std::string title = chunk("LIST", "INFO" + chunk("INAM", "take"));
    const auto riff = [&](uint64_t size) { return "RIFF" + littleEndian(size, 4) + "WAVE" + samples + title; };
    // The ds64 chunk of 36 bytes follows the file's head of 12, and its RIFF
    // size counts the bytes after the first 8.
    const std::string rf64 =
        rf64File(ds64Chunk(MetadataFrames * 2, 4 + 36 + samples.size()) + samples) + title;
    struct Case {
        const char* what;
        std::string bytes;
        std::string streamLost; // the line from a stream; none from a file
        const char* streamTitle;
    };
    const Case cases[] = {
        {"a RIFF size from before the list", riff(4 + samples.size()), "", ""},
        {"a RIFF size of 0", riff(0), "", ""},
        {"a RIFF size of 36, the header's alone", riff(36), "", ""},
        {"an RF64 whose ds64 chunk states the size from before the list", rf64, "", ""},
        {"a RIFF size that ends inside the list", riff(4 + samples.size() + title.size() - 6),
         "WAV does not keep the input's LIST chunk", ""},
        // A head that the stated size does not hold whole is past it: a
        // stream never reads it, and a file names no chunk cut short there.
        {"a RIFF size that ends inside the head of a chunk cut short",
         riff(4 + samples.size() + title.size() + 4) + "xtra" + littleEndian(100, 4) + "0123456789", "", "take"},
        {"an ID3v1 tag after the form", wavFile(samples + title) + id3v1Tag("Another title", ' '), "", "take"},
        {"an ID3v1 tag of a title of 1 character", wavFile(samples + title) + id3v1Tag("H", '\0'), "", "take"},
        {"an ID3v1 tag of a title of 2 characters", wavFile(samples + title) + id3v1Tag("Hi", '\0'), "", "take"},
        {"an ID3v1 tag of a title of 3 characters", wavFile(samples + title) + id3v1Tag("Hiy", '\0'), "", "take"},
        {"an ID3v1 tag of a title of 4 characters", wavFile(samples + title) + id3v1Tag("Hiya", '\0'), "", "take"},
        {"an ID3v1 tag of a title of 2 characters after a RIFF size of 0", riff(0) + id3v1Tag("Hi", '\0'), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderFromFileAndPipe(folder, c.bytes, [&](bool fromStream, const std::string& err, const std::string& out) {
            EXPECT_EQ(err, metadataWarning(out, fromStream ? c.streamLost : ""));
            EXPECT_EQ(readBack(out).title, fromStream ? c.streamTitle : "take");
            EXPECT_EQ(readAudio(out).samples, readAudio(folder / "in.wav").samples);
        });
    }
}

// A second file after the first (`cat a.wav b.wav`), its RIFF or FORM
// head past the first's stated size, is no chunk of the first: the first's
// cue points, loop and title after its samples are kept as without it, from
// a file and from a pipe alike.
TEST(QuellanHostMetadata, ASecondFileAfterTheFirstLeavesTheFirstsMetadata)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    const std::string first = wavFile(format + data + cueChunk() + samplerChunk() +
                                      chunk("LIST", "adtl" + labelEntry("labl", 1, "Slate")) +
                                      chunk("LIST", "INFO" + chunk("INAM", "take")));
    struct Case {
        const char* what;
        std::string bytes;
        std::string lost;
        const char* cueNames;
        int loops;
    };
    const Case cases[] = {
        {"two WAV files", first + wavFile(format + data), "WAV does not keep the input's cue labels", ",", 1},
        {"two AIFF files", aiffFile(aiffSamples() + aiffChunk("NAME", "take")) + aiffFile(aiffSamples()), "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderFromFileAndPipe(folder, c.bytes, [&](bool, const std::string& err, const std::string& out) {
            EXPECT_EQ(err, metadataWarning(out, c.lost));
            const ReadBack kept = readBack(out);
            EXPECT_EQ(kept.title, "take");
            EXPECT_EQ(kept.cueNames, c.cueNames);
            EXPECT_EQ(loopsOf(out), c.loops);
            EXPECT_EQ(readAudio(out).frames(), MetadataFrames);
        });
    }
}

// A tagger that fixes the form's size counts what it appended: an ID3v1 tag
// (whose "TAG" and title read as a chunk's head, of a size within the file
// or past its end; the form's last 128 bytes, whatever follows the form) or
// a second file (its RIFF, RF64 or FORM head). They are no chunks of the
// form all the same, inside its stated size as past it: none is named, and
// the metadata before them is kept, from a file and from a pipe alike.
TEST(QuellanHostMetadata, WhatATaggerAppendsAndCountsIsNoChunkOfTheForm)
{
    TemporaryFolder folder;
    const std::string samples = chunk("fmt ", MonoFormat) + chunk("data", metadataSamples());
    const std::string title = chunk("LIST", "INFO" + chunk("INAM", "take"));
    // The RF64's ds64 chunk of 36 bytes follows the file's head of 12, and
    // its RIFF size counts all the bytes after the first 8, the second
    // file's too.
    const std::string second = rf64File(ds64Chunk(MetadataFrames * 2, 4 + 36 + samples.size()) + samples);
    const std::string rf64 =
        rf64File(ds64Chunk(MetadataFrames * 2, 4 + 36 + samples.size() + title.size() + second.size()) + samples +
                 title) +
        second;
    const std::pair<const char*, std::string> cases[] = {
        {"an ID3v1 tag of a title of 2 characters", wavFile(samples + title + id3v1Tag("Hi", '\0'))},
        {"an ID3v1 tag whose title reads as a size past the file's end",
         wavFile(samples + title + id3v1Tag("Another title", ' '))},
        {"an ID3v1 tag, and bytes after the form",
         wavFile(samples + title + id3v1Tag("Hi", '\0')) + std::string(8, '\0')},
        {"an ID3v1 tag in an AIFF", aiffFile(aiffSamples() + aiffChunk("NAME", "take") + id3v1Tag("Hi", '\0'))},
        {"a second WAV", wavFile(samples + title + wavFile(samples))},
        {"a second RF64", rf64},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        renderFromFileAndPipe(folder, bytes, [&](bool, const std::string& err, const std::string& out) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(readBack(out).title, "take");
            EXPECT_EQ(readAudio(out).frames(), MetadataFrames);
        });
    }
}

// A WAV of no frames whose INFO list, its last entry passing its end,
// follows the samples: libsndfile, shown none of it, finds the samples
// where the header has them, after a stale RIFF size (0, 36, or that from
// before the list) too. A file's list is read past the stated size (its
// title kept, the entry named), a stream's is not; both render, and a size
// that counts the list has them give one answer.
TEST(QuellanHostMetadata, ANoFramesWavOfAListPastAStaleSizeRenders)
{
    TemporaryFolder folder;
    const std::string samples = chunk("fmt ", MonoFormat) + chunk("data", "");
    const std::string list =
        chunk("LIST", "INFO" + chunk("INAM", "take") + chunk("ISRC", "abcdefgh", 9));
    const auto riff = [&](uint64_t size) { return "RIFF" + littleEndian(size, 4) + "WAVE" + samples + list; };
    const std::string named = "WAV does not keep the input's INFO entry ISRC";
    struct Case {
        const char* what;
        std::string bytes;
        bool streamReadsList;
    };
    const Case cases[] = {
        {"a RIFF size of 0", riff(0), false},
        {"a RIFF size of 36, the header's alone", riff(36), false},
        {"a RIFF size from before the list", riff(4 + samples.size()), false},
        {"a RIFF size that counts the list", wavFile(samples + list), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderFromFileAndPipe(folder, c.bytes, [&](bool fromStream, const std::string& err, const std::string& out) {
            const bool read = !fromStream || c.streamReadsList;
            EXPECT_EQ(err, metadataWarning(out, read ? named : ""));
            EXPECT_EQ(readBack(out).title, read ? "take" : "");
            EXPECT_EQ(readAudio(out).frames(), 0);
        });
    }
}

// libsndfile's RF64 reader passes over cue chunks: the host reads an RF64's
// cue points itself, before the samples or after them, and they are
// carried where the output keeps cue points, as a WAV's are, named by the
// labels of its adtl list where the output keeps those (an AIFF's); an
// RF64 output keeps none.
TEST(QuellanHostMetadata, AnRf64sCuePointsAreCarriedAsAWavsAre)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    const std::string cues =
        cueChunk() + chunk("LIST", "adtl" + labelEntry("labl", 1, "Slate") + labelEntry("labl", 2, "Clap"));
    // The ds64 chunk of 36 bytes follows the file's head of 12, and its RIFF
    // size counts the bytes after the first 8.
    const auto rf64 = [](const std::string& rest) {
        return rf64File(ds64Chunk(MetadataFrames * 2, 4 + 36 + rest.size()) + rest);
    };
    struct Case {
        const char* output;
        std::string lost;
        const char* cueNames;
    };
    const Case cases[] = {
        {"out.wav", "WAV does not keep the input's cue labels", ","},
        {"out.aiff", "", "Slate,Clap"},
        {"out.rf64", "RF64 does not keep the input's cue points", ""},
    };
    for (const bool afterSamples : {false, true}) {
        SCOPED_TRACE(afterSamples ? "after the samples" : "before the samples");
        const std::string bytes = rf64(afterSamples ? format + data + cues : format + cues + data);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.output);
            renderFromFileAndPipe(
                folder, bytes,
                [&](bool, const std::string& err, const std::string& out) {
                    EXPECT_EQ(err, metadataWarning(out, c.lost));
                    EXPECT_EQ(readBack(out).cueNames, c.cueNames);
                    EXPECT_EQ(readAudio(out).frames(), MetadataFrames);
                },
                c.output);
        }
    }
}

// A tagger that forgets the pad byte after an odd entry (a title "Title")
// writes an INFO list whose entries end at its end only so read: it is read
// so, before the samples, after them inside the form and past the form's
// stated size, and libsndfile, which would read the title one byte off,
// is not shown it. A file and a pipe give one answer, but that a stream is
// read no further than its form.
TEST(QuellanHostMetadata, AListOfAnOddEntryWithoutItsPadByteIsReadAsItsTaggerMeantIt)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    const std::string list =
        chunk("LIST", "INFO" + ("INAM" + littleEndian(5, 4) + "Title") + chunk("ICMT", std::string("comment\0", 8)));
    struct Case {
        const char* what;
        std::string bytes;
        bool pastForm;
    };
    const Case cases[] = {
        {"before the samples", wavFile(format + list + data), false},
        {"after the samples", wavFile(format + data + list), false},
        {"past the form's stated size", wavFile(format + data) + list, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderFromFileAndPipe(folder, c.bytes, [&](bool fromStream, const std::string& err, const std::string& out) {
            EXPECT_EQ(err, "");
            const bool read = !(fromStream && c.pastForm);
            const ReadBack kept = readBack(out);
            EXPECT_EQ(kept.title, read ? "Title" : "");
            EXPECT_EQ(kept.comment, read ? "comment" : "");
            EXPECT_EQ(readAudio(out).samples, readAudio(folder / "in.wav").samples);
        });
    }
}

// libsndfile, shown them, would misread lists of every type: it follows the
// sizes of an INFO or adtl list's entries, each padded to even, and takes
// an entry named INFO, adtl or exif for a head of its own; it reads the
// first entry's ID of a list of another type as a size, takes a list of
// type data for the samples. It is shown none, wherever they lie, and the
// host reads what it can of an INFO or adtl list: the entry whose body
// passes the list's end is named, the others are kept; a list of another
// type is named. On some of these libsndfile alone goes round for ever (an
// entry of an ID it does not know whose size takes it back to its own
// head); on the others it returns at once. A file and a pipe give one
// answer, before the samples and after them, every sample rendered.
TEST(QuellanHostMetadata, AListThatLibsndfileCouldMisreadIsReadByTheHostAlone)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    const std::string title = chunk("INAM", "take");
    // An entry named INFO, as libsndfile reads it: a head without a size,
    // then its size read as an ID it does not know, and the bytes after as
    // that one's size, 0xFFFFFFF8. In a list of another type, the 4 bytes
    // after the type are that size.
    const std::string listTypeEntry = "INFO" + littleEndian(12, 4) + littleEndian(0xFFFFFFF8, 4) + "12345678";
    const std::string loopingEntry = littleEndian(0xFFFFFFF8, 4) + "12345678";
    const std::string keeps = "WAV does not keep the input's ";
    struct Case {
        const char* what;
        std::string list;
        bool libsndfileLoops;
        std::string lost;
        const char* title;
    };
    const Case cases[] = {
        {"an entry of an unknown ID of size 0xFFFFFFF8", "INFO" + title + chunk("ITCH", "abcdefgh", 0xFFFFFFF8), true,
         keeps + "INFO entry ITCH", "take"},
        {"an adtl entry of an unknown ID of size 0xFFFFFFF8", "adtl" + chunk("XYZW", "abcd", 0xFFFFFFF8), true,
         keeps + "adtl entry XYZW", ""},
        {"a text entry of size 0xFFFFFFF8", "adtl" + chunk("ltxt", "abcdefgh", 0xFFFFFFF8), false,
         keeps + "adtl entry ltxt", ""},
        {"an entry named INFO", "INFO" + listTypeEntry + title, true, keeps + "INFO entry INFO", "take"},
        {"a title of size 0xFFFFFFF8", "INFO" + chunk("INAM", "abcdefgh", 0xFFFFFFF8), false,
         keeps + "INFO entry INAM", ""},
        {"a label of size 0xFFFFFFF8", "adtl" + chunk("labl", "abcd", 0xFFFFFFF8), false,
         keeps + "adtl entry labl", ""},
        {"an entry 1 byte past the list's end", "INFO" + title + chunk("ISRC", "abcdefgh", 9), false,
         keeps + "INFO entry ISRC", "take"},
        {"an entry 4 KiB past the list's end", "INFO" + title + chunk("ISRC", "abcdefgh", 8 + 4096), false,
         keeps + "INFO entry ISRC", "take"},
        {"4 bytes after the last entry", "INFO" + title + std::string("ab\0\0", 4), false, "", "take"},
        {"a wavl list", "wavl" + loopingEntry, true, keeps + "LIST wavl chunk", ""},
        {"an hdrl list", "hdrl" + loopingEntry, true, keeps + "LIST hdrl chunk", ""},
        {"a wavl list holding slnt and data entries",
         "wavl" + chunk("slnt", littleEndian(0, 4)) + chunk("data", std::string(20, '\x11')), false,
         keeps + "LIST wavl chunk", ""},
        {"a list of type data", "data" + title, false, keeps + "LIST data chunk", ""},
    };
    std::ofstream(folder / "plain.wav", std::ios::binary) << wavFile(format + data);
    const AudioData plain = readAudio(folder / "plain.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "alone.wav", std::ios::binary) << wavFile(format + chunk("LIST", c.list) + data);
        EXPECT_EQ(libsndfileLoops((folder / "alone.wav").string()), c.libsndfileLoops);
        for (const bool afterSamples : {false, true}) {
            SCOPED_TRACE(afterSamples ? "after the samples" : "before the samples");
            const std::string list = chunk("LIST", c.list);
            renderFromFileAndPipe(folder, wavFile(afterSamples ? format + data + list : format + list + data),
                                  [&](bool, const std::string& err, const std::string& out) {
                                      EXPECT_EQ(err, metadataWarning(out, c.lost));
                                      EXPECT_EQ(readBack(out).title, c.title);
                                      EXPECT_EQ(readAudio(out).samples, plain.samples);
                                  });
        }
    }
}

// libsndfile reads an AIFF's NAME, AUTH, "(c) " and ANNO chunks and its COMT
// comments into a buffer of 8 KiB, and refuses the whole file over a longer
// one; it reads a MARK chunk's markers by their lengths past the chunk's end,
// and an INST chunk of another size than its 20 bytes as none. It is shown
// none of the first, nor a MARK chunk whose markers pass its end, nor an
// INST chunk of another size: the host reads the texts itself, and names
// the others. A file and a pipe give one answer, before the samples and
// after them, every sample rendered. An AIFF output holds the texts cut to
// what libsndfile reads back (8189 bytes of a title or comment in 1.2.0).
TEST(QuellanHostMetadata, AnAiffChunkThatLibsndfileCouldMisreadIsReadByTheHostAlone)
{
    TemporaryFolder folder;
    const std::string common = aiffChunk("COMM", bigEndian(1, 2) + bigEndian(MetadataFrames, 4) + bigEndian(16, 2) +
                                                     extended(44100));
    const std::string sound = aiffChunk("SSND", bigEndian(0, 4) + bigEndian(0, 4) + metadataSamples(true));
    const std::string longText(9000, 'a');
    // A COMT chunk of one comment: its count, then the comment's time,
    // marker and length, and its text.
    const std::string longComment = aiffChunk("COMT", bigEndian(1, 2) + bigEndian(0, 4) + bigEndian(0, 2) +
                                                          bigEndian(longText.size(), 2) + longText);
    // A MARK chunk of one marker (its ID, frame, and a name of 20 bytes) that
    // ends 5 bytes into the name.
    const std::string passingMarker =
        aiffChunk("MARK", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(10, 4) + "\x14" + "Slate");
    const std::string keeps = "AIFF does not keep the input's ";
    const std::string cuts = "AIFF cuts the input's ";
    const size_t titleRoom = readBackRoom(SF_FORMAT_AIFF, SF_STR_TITLE, 8189);
    const size_t commentRoom = readBackRoom(SF_FORMAT_AIFF, SF_STR_COMMENT, 8189);
    struct Case {
        const char* what;
        std::string chunks;
        std::string title;
        std::string comment;
        std::string warning;
    };
    const Case cases[] = {
        {"an ANNO chunk of 9000 bytes, then a title", aiffChunk("ANNO", longText) + aiffChunk("NAME", "Title"),
         "Title", longText.substr(0, commentRoom), cuts + "comment to " + std::to_string(commentRoom) + " bytes"},
        {"a NAME chunk of 9000 bytes", aiffChunk("NAME", longText), longText.substr(0, titleRoom), "",
         cuts + "title to " + std::to_string(titleRoom) + " bytes"},
        {"a COMT comment of 9000 bytes", longComment, "", longText.substr(0, commentRoom),
         cuts + "comment to " + std::to_string(commentRoom) + " bytes"},
        {"a MARK chunk whose marker's name passes its end", passingMarker, "", "", keeps + "MARK chunk; left out"},
        {"an INST chunk of 19 bytes", aiffChunk("INST", std::string(19, '\1')), "", "", keeps + "INST chunk; left out"},
    };
    std::ofstream(folder / "plain.aiff", std::ios::binary) << aiffFile(common + sound);
    const AudioData plain = readAudio(folder / "plain.aiff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool afterSamples : {false, true}) {
            SCOPED_TRACE(afterSamples ? "after the samples" : "before the samples");
            renderFromFileAndPipe(
                folder, aiffFile(afterSamples ? common + sound + c.chunks : common + c.chunks + sound),
                [&](bool, const std::string& err, const std::string& out) {
                    EXPECT_EQ(err, c.warning.empty() ? "" : "quellan-host: warning: " + out + ": " + c.warning + "\n");
                    const ReadBack back = readBack(out);
                    EXPECT_EQ(back.title, c.title);
                    EXPECT_EQ(back.comment, c.comment);
                    EXPECT_EQ(readAudio(out).samples, plain.samples);
                },
                "out.aiff");
        }
    }
}

// libsndfile's AIFF reader reads a "(c) " chunk with a '.' for each byte
// that is no printable ASCII: the host reads the chunk's bytes itself, and
// a copyright in UTF-8 reaches every output as its text, in the character
// set of the output's container: an AIFF's own chunk in Mac Roman (where
// libsndfile reads it back with its dots, no loss to name), a WAV's or
// RF64's INFO entry in Windows-1252, a FLAC's comment in UTF-8; from a
// file and a pipe.
TEST(QuellanHostMetadata, AnAiffCopyrightReachesEveryOutputAsItsText)
{
    TemporaryFolder folder;
    // "© 2026 Société Générale" in UTF-8, Mac Roman and Windows-1252.
    const std::string copyright = "\xC2\xA9 2026 Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale";
    const std::string macRoman = "\xA9 2026 Soci\x8Et\x8E G\x8En\x8Erale";
    const std::string windows1252 = "\xA9 2026 Soci\xE9t\xE9 G\xE9n\xE9rale";
    for (const char* output : {"out.wav", "out.aiff", "out.flac", "out.rf64"}) {
        SCOPED_TRACE(output);
        renderFromFileAndPipe(
            folder, aiffFile(aiffChunk("(c) ", copyright) + aiffSamples()),
            [&](bool, const std::string& err, const std::string& out) {
                EXPECT_EQ(err, "");
                if (std::string(output) == "out.aiff") {
                    EXPECT_NE(readText(out).find(aiffChunk("(c) ", macRoman)), std::string::npos);
                    return;
                }
                SF_INFO info {};
                SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(stringIn(file, SF_STR_COPYRIGHT),
                          std::string(output) == "out.flac" ? copyright : windows1252);
                sf_close(file);
            },
            output);
    }
}

// libsndfile reads an acid chunk by its 24 bytes of fields wherever the
// chunk's size ends, and so the chunks after a short or odd one from the
// wrong place: the whole chunks are copied, and the smpl chunk's loop read,
// from where the host's own walk finds them. An empty chunk holds nothing to
// name.
TEST(QuellanHostMetadata, ChunksAfterAShortOrOddAcidChunkAreCopiedOrNamed)
{
    TemporaryFolder folder;
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    std::string xml = "<BWFXML><SCENE>12A</SCENE><TAKE>3</TAKE><NOTE>wind</NOTE></BWFXML>";
    xml.resize(74, ' ');
    const std::string scene = chunk("iXML", xml);
    const std::string oddAcid = chunk("acid", std::string(25, '\1'));
    struct Case {
        const char* what;
        std::string bytes;
        std::string lost;
        bool loop;
    };
    const Case cases[] = {
        {"an empty acid chunk before the samples", wavFile(format + chunk("acid", "") + scene + data), "", false},
        {"an acid chunk of 25 bytes before the samples", wavFile(format + oddAcid + samplerChunk() + scene + data),
         "WAV does not keep the input's acid chunk", true},
        {"an empty acid chunk after the samples", wavFile(format + data + chunk("acid", "") + samplerChunk() + scene),
         "", true},
        {"an acid chunk of 25 bytes after the samples", wavFile(format + data + oddAcid + samplerChunk() + scene),
         "WAV does not keep the input's acid chunk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (folder / "out.wav").string();
        const HostRun run = renderBytes(folder, c.bytes, out);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, metadataWarning(out, c.lost));
        EXPECT_NE(readText(out).find(scene), std::string::npos);
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        SF_INSTRUMENT instrument {};
        EXPECT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE, c.loop);
        sf_close(file);
    }
}

// libsndfile's readers take back at most some 8 KiB of an AIFF's text chunk
// (they refuse the whole file over a longer one), 2 KiB of a WAV's or
// RF64's INFO entry (they pass over a longer one, and the writer breaks the
// header from a comment of 51,196 bytes before a title), as many as the
// library that the tests run on reads back (readBackRoom), and 127 of a
// software string, as libsndfile's writers keep it (a FLAC's, which the
// host writes, the whole string); Wave64 keeps no string. Each output holds each string cut to that at the
// start of a character, and says so in a line, whatever the input's
// container.
TEST(QuellanHostMetadata, ALongStringIsCutToWhatTheOutputsReaderReadsBack)
{
    TemporaryFolder folder;
    const std::string common = aiffChunk("COMM", bigEndian(1, 2) + bigEndian(MetadataFrames, 4) + bigEndian(16, 2) +
                                                     extended(44100));
    const std::string sound = aiffChunk("SSND", bigEndian(0, 4) + bigEndian(0, 4) + metadataSamples(true));
    const auto repeated = [](const std::string& text, size_t count) {
        std::string all;
        for (size_t i = 0; i < count; ++i)
            all += text;
        return all;
    };
    // An AIFF's comment of 51,196 bytes, then its title.
    const std::string longComment(51196, 'c');
    std::ofstream(folder / "long.aiff", std::ios::binary)
        << aiffFile(common + aiffChunk("ANNO", longComment) + aiffChunk("NAME", "Title") + sound);
    // An AIFF's title of 10000 bytes in characters of 2, its artist of
    // 10001 after an ASCII letter, a COMT comment of 9000 in characters of 3
    // (its count, then the comment's time, marker and length), none of them
    // a character of Windows-1252 or Mac Roman (ł, U+0142; ₹, U+20B9), so
    // that every output holds them in UTF-8: every cut falls inside a
    // character.
    const std::string wideTitle = repeated("\xC5\x82", 5000);
    const std::string wideArtist = "a" + wideTitle;
    const std::string wideComment = repeated("\xE2\x82\xB9", 3000);
    std::ofstream(folder / "wide.aiff", std::ios::binary)
        << aiffFile(common + aiffChunk("NAME", wideTitle) + aiffChunk("AUTH", wideArtist) +
                    aiffChunk("COMT", bigEndian(1, 2) + bigEndian(0, 4) + bigEndian(0, 2) +
                                          bigEndian(wideComment.size(), 2) + wideComment) +
                    sound);
    // A FLAC's comment of 9000 bytes of lyrics.
    const std::string lyrics = repeated("la ", 3000);
    writeAudio(folder / "lyrics.flac", rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, MetadataFrames),
               [&](SNDFILE* file) { sf_set_string(file, SF_STR_COMMENT, lyrics.c_str()); });
    // The rooms of the strings, and those of a text in characters of 2 or 3
    // bytes, or of 2 after an ASCII letter: the room less the part of a
    // character it ends in.
    const size_t aiffTitle = readBackRoom(SF_FORMAT_AIFF, SF_STR_TITLE, 8189);
    const size_t aiffArtist = readBackRoom(SF_FORMAT_AIFF, SF_STR_ARTIST, 8190);
    const size_t aiffComment = readBackRoom(SF_FORMAT_AIFF, SF_STR_COMMENT, 8189);
    const size_t wavTitle = readBackRoom(SF_FORMAT_WAV, SF_STR_TITLE, 2045);
    const size_t wavArtist = readBackRoom(SF_FORMAT_WAV, SF_STR_ARTIST, 2045);
    const size_t wavComment = readBackRoom(SF_FORMAT_WAV, SF_STR_COMMENT, 2045);
    const size_t rf64Comment = readBackRoom(SF_FORMAT_RF64, SF_STR_COMMENT, 2045);
    const auto inCharacters = [](size_t room, size_t bytes, size_t asciiFirst = 0) {
        return room - (room - asciiFirst) % bytes;
    };
    const auto cutLine = [](const char* container, const std::vector<std::pair<const char*, size_t>>& cuts) {
        std::string line = std::string(container) + " cuts the input's ";
        for (size_t i = 0; i < cuts.size(); ++i)
            line += std::string(i == 0 ? "" : i + 1 == cuts.size() ? " and " : ", ") + cuts[i].first + " to " +
                    std::to_string(cuts[i].second) + " bytes";
        return line;
    };
    // A WAV's title and comment of as many bytes as a WAV keeps, and its
    // software of 200.
    const std::string infoTitle(wavTitle, 't');
    const std::string infoComment(wavComment, 'c');
    const std::string software(200, 's');
    std::ofstream(folder / "info.wav", std::ios::binary) << wavFile(
        chunk("fmt ", MonoFormat) +
        chunk("LIST", "INFO" + chunk("INAM", infoTitle + '\0') + chunk("ICMT", infoComment + '\0') +
                          chunk("ISFT", software + '\0')) +
        chunk("data", metadataSamples()));
    // The most bytes of a software string that libsndfile's writers keep.
    constexpr size_t SoftwareBytes = 127;

    struct Case {
        const char* input;
        const char* output; // an AIFF-C of float samples for ".aifc"
        std::string line;   // after the output's name
        std::string title;
        std::string artist;
        std::string comment;
        std::string software;
    };
    const Case cases[] = {
        {"long.aiff", "out.wav", cutLine("WAV", {{"comment", wavComment}}), "Title", "",
         longComment.substr(0, wavComment), ""},
        {"long.aiff", "out.rf64", cutLine("RF64", {{"comment", rf64Comment}}), "Title", "",
         longComment.substr(0, rf64Comment), ""},
        {"long.aiff", "out.aiff", cutLine("AIFF", {{"comment", aiffComment}}), "Title", "",
         longComment.substr(0, aiffComment), ""},
        {"long.aiff", "out.aifc", cutLine("AIFF", {{"comment", aiffComment}}), "Title", "",
         longComment.substr(0, aiffComment), ""},
        {"long.aiff", "out.flac", "", "Title", "", longComment, ""},
        {"long.aiff", "out.w64", "Wave64 does not keep the input's title and comment; left out", "", "", "", ""},
        {"wide.aiff", "out.aiff",
         cutLine("AIFF", {{"title", inCharacters(aiffTitle, 2)},
                          {"artist", inCharacters(aiffArtist, 2, 1)},
                          {"comment", inCharacters(aiffComment, 3)}}),
         wideTitle.substr(0, inCharacters(aiffTitle, 2)), wideArtist.substr(0, inCharacters(aiffArtist, 2, 1)),
         wideComment.substr(0, inCharacters(aiffComment, 3)), ""},
        {"wide.aiff", "out.wav",
         cutLine("WAV", {{"title", inCharacters(wavTitle, 2)},
                         {"artist", inCharacters(wavArtist, 2, 1)},
                         {"comment", inCharacters(wavComment, 3)}}),
         wideTitle.substr(0, inCharacters(wavTitle, 2)), wideArtist.substr(0, inCharacters(wavArtist, 2, 1)),
         wideComment.substr(0, inCharacters(wavComment, 3)), ""},
        {"lyrics.flac", "out.aiff", cutLine("AIFF", {{"comment", aiffComment}}), "", "",
         lyrics.substr(0, aiffComment), ""},
        {"info.wav", "out.wav", "WAV cuts the input's software name to " + std::to_string(SoftwareBytes) + " bytes",
         infoTitle, "", infoComment, software.substr(0, SoftwareBytes)},
        {"info.wav", "out.aiff", "AIFF cuts the input's software name to " + std::to_string(SoftwareBytes) + " bytes",
         infoTitle, "", infoComment, software.substr(0, SoftwareBytes)},
        {"info.wav", "out.flac", "", infoTitle, "", infoComment, software},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " into " + c.output);
        const std::string out = (folder / c.output).string();
        const bool aiffC = std::string(c.output) == "out.aifc";
        const HostRun run = runHost(withPlugin({"render", "--quiet", "--format", aiffC ? "float" : "16",
                                                (folder / c.input).string(), out}),
                                    folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.line.empty() ? "" : "quellan-host: warning: " + out + ": " + c.line + "\n");
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, MetadataFrames);
        if (aiffC) {
            EXPECT_EQ(readText(out).substr(8, 4), "AIFC");
        }
        EXPECT_EQ(stringIn(file, SF_STR_TITLE), c.title);
        EXPECT_EQ(stringIn(file, SF_STR_ARTIST), c.artist);
        EXPECT_EQ(stringIn(file, SF_STR_COMMENT), c.comment);
        EXPECT_EQ(stringIn(file, SF_STR_SOFTWARE), c.software);
        sf_close(file);
    }
}

// The room of each string in each container is first guessed as libsndfile
// 1.2.0 reads it back, and another libsndfile's reader may take less: shown
// one that takes no string past 1001 bytes (fixtures/ShortStringReader),
// refusing the file over a longer one (as the AIFF reader does over a long
// text chunk) or passing over the string (as the WAV reader does over a long
// INFO entry), the dry run of the output's header finds what it reads back
// of each string, cut at the start of a character (of a Windows-1252 title
// held in Mac Roman in an AIFF and in UTF-8 in a FLAC too), and the render
// goes on with a line of the cut. A FLAC's strings are read back as the
// host reads a FLAC's comments: one that the reader passes over is no
// string cut.
TEST(QuellanHostMetadata, AStringPastWhatAnotherLibsndfilesReaderTakesIsCutToIt)
{
    TemporaryFolder folder;
    const std::string title(1500, '\xE9');
    const std::string artist(500, 'a');
    const std::string comment(3000, 'c');
    const std::string in = (folder / "in.wav").string();
    std::ofstream(in, std::ios::binary) << wavFile(
        chunk("fmt ", MonoFormat) +
        chunk("LIST", "INFO" + chunk("INAM", title + '\0') + chunk("IART", artist + '\0') + chunk("ICMT", comment + '\0')) +
        chunk("data", metadataSamples()));
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/ShortStringReader.so");
    const HostEnvironment room("TEST_STRING_ROOM", "1001");
    // "é" in UTF-8, 500 times in the 1000 bytes that are whole characters
    // of the 1001, and 1500 times.
    std::string titleKept;
    for (int i = 0; i < 500; ++i)
        titleKept += "\xC3\xA9";
    const std::string wholeTitle = titleKept + titleKept + titleKept;
    struct Case {
        const char* output;
        bool refuses;
        std::string line;
        std::string title;
        size_t commentBytes;
    };
    const Case cases[] = {
        {"out.wav", false, "WAV cuts the input's title to 1001 bytes and comment to 1001 bytes", title.substr(0, 1001),
         1001},
        {"out.aiff", true, "AIFF cuts the input's title to 1001 bytes and comment to 1001 bytes",
         std::string(1001, '\x8E'), 1001},
        {"out.flac", true, "FLAC cuts the input's title to 1000 bytes and comment to 1001 bytes", titleKept, 1001},
        {"out.flac", false, "", wholeTitle, comment.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.refuses ? ", refused over a longer string" : ""));
        std::optional<HostEnvironment> refuses;
        if (c.refuses)
            refuses.emplace("TEST_STRING_ROOM_REFUSES", "1");
        const std::string out = (folder / c.output).string();
        const HostRun run = runHost(withPlugin({"render", "--quiet", in, out}), folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.line.empty() ? "" : "quellan-host: warning: " + out + ": " + c.line + "\n");
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(stringIn(file, SF_STR_TITLE), c.title);
        EXPECT_EQ(stringIn(file, SF_STR_ARTIST), artist);
        EXPECT_EQ(stringIn(file, SF_STR_COMMENT), comment.substr(0, c.commentBytes));
        sf_close(file);
    }
}

// libsndfile's readers take a header's markers and strings into a buffer of
// some 64 KiB, past which they refuse the file (AIFF) or find no samples
// (WAV), and its WAV reader takes a bext chunk of 10 KiB at most, passing
// over a longer one, to whose coding history its writer appends a line.
// An AIFF of 300 cue points with labels of 300 bytes keeps them cut to
// what its header holds with its marker names (fewer than 253 bytes), and
// a WAV the coding history cut to fill its bext chunk's 10 KiB with its 602
// bytes of fields.
TEST(QuellanHostMetadata, WhatFillsLibsndfilesHeaderBufferIsCutToWhatItHolds)
{
    TemporaryFolder folder;
    constexpr uint32_t PointCount = 300;
    std::string points = littleEndian(PointCount, 4);
    std::string labels = "adtl";
    std::vector<std::string> names;
    for (uint32_t id = 1; id <= PointCount; ++id) {
        names.push_back(std::to_string(id) + std::string(300, 'x'));
        points += cuePoint(id, id % MetadataFrames);
        labels += labelEntry("labl", id, names.back());
    }
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string data = chunk("data", metadataSamples());
    const std::string history(9600, 'h');
    // The bext chunk's fields, the description first, then the history.
    std::string fields = "Take";
    fields.resize(602, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        const char* output;
        std::regex line;
    };
    const Case cases[] = {
        {"300 long cue labels", wavFile(format + chunk("cue ", points) + chunk("LIST", labels) + data), "out.aiff",
         std::regex("AIFF cuts the input's cue labels to ([0-9]+) bytes")},
        {"a coding history of 9600 bytes", wavFile(format + chunk("bext", fields + history) + data), "out.wav",
         std::regex("WAV cuts the input's coding history to ([0-9]+) bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (folder / c.output).string();
        const HostRun run = renderBytes(folder, c.bytes, out);
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch cut;
        const std::string prefix = "quellan-host: warning: " + out + ": ";
        const std::string line = run.err.substr(0, run.err.find('\n')).substr(std::min(prefix.size(), run.err.size()));
        ASSERT_TRUE(std::regex_match(line, cut, c.line)) << run.err;
        const size_t bytes = std::stoul(cut[1]);
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.frames, MetadataFrames);
        if (std::string(c.output) == "out.aiff") {
            EXPECT_LT(bytes, tul::host::AudioMetadata::MaxAiffLabelBytes);
            std::vector<char> record(offsetof(SF_CUES, cue_points) + PointCount * sizeof(SF_CUE_POINT));
            ASSERT_EQ(sf_command(file, SFC_GET_CUE, record.data(), int(record.size())), SF_TRUE);
            ASSERT_EQ(reinterpret_cast<const SF_CUES*>(record.data())->cue_count, PointCount);
            const auto* cuePoints = reinterpret_cast<const SF_CUE_POINT*>(record.data() + offsetof(SF_CUES, cue_points));
            for (uint32_t i = 0; i < PointCount; ++i)
                EXPECT_EQ(cuePoints[i].name, names[i].substr(0, bytes)) << i;
        } else {
            SF_BROADCAST_INFO_VAR(16384) broadcast {};
            ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast), SF_TRUE);
            EXPECT_STREQ(broadcast.description, "Take");
            EXPECT_EQ(602 + broadcast.coding_history_size, 10240u);
            EXPECT_EQ(std::string(broadcast.coding_history, bytes), history.substr(0, bytes));
        }
        sf_close(file);
    }
}

// An AIFF's text chunk is read no further than the 16 MiB that no output
// keeps more of (a FLAC's block of comments holds the most: the 2^24 - 4
// bytes of a block that libFLAC's encoder writes, 16777158 of a copyright
// after libFLAC's vendor string of 32, its length, the count, the
// comment's length and "COPYRIGHT="), whatever its length: a copyright of 64 MiB in a file, or of 24 MiB in a stream, within
// the 32 MiB of a stream's header, its first 16 MiB letters and the rest a
// hole (of no bytes on the disk). The walk passes it, every sample
// rendered. The host's reads, logged
// under QUELLAN_HOST_IO_LOG, take BufferedFile::BlockBytes each: 64 for the
// 16 MiB, twice where the input's header is read twice (a render may open
// its input once for its format), and a few for the headers and the
// samples: a reading of the whole chunk takes 256 or 96.
TEST(QuellanHostMetadata, AnAiffTextChunkIsReadNoFurtherThanAnyOutputKeeps)
{
    TemporaryFolder folder;
    const std::string common = aiffChunk("COMM", bigEndian(1, 2) + bigEndian(MetadataFrames, 4) + bigEndian(16, 2) +
                                                     extended(44100));
    const std::string sound = aiffChunk("SSND", bigEndian(0, 4) + bigEndian(0, 4) + metadataSamples(true));
    std::ofstream(folder / "plain.aiff", std::ios::binary) << aiffFile(common + sound);
    const AudioData plain = readAudio(folder / "plain.aiff");
    struct Case {
        const char* what;
        bool fromStream;
        uint64_t copyrightBytes;
        const char* output;
        const char* container;
        size_t kept;
    };
    const Case cases[] = {
        {"64 MiB from a file", false, uint64_t(64) << 20, "out.flac", "FLAC",
         (size_t(1) << 24) - 4 - 4 - std::strlen(FLAC__VENDOR_STRING) - 4 - 4 - std::strlen("COPYRIGHT=")},
        {"24 MiB from a stream", true, uint64_t(24) << 20, "out.wav", "WAV",
         readBackRoom(SF_FORMAT_WAV, SF_STR_COPYRIGHT, 2045)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path in = folder / "in.aiff";
        const std::string head = aiffFile(common + aiffChunk("(c) ", "") + sound);
        const size_t copyright = head.find("(c) ");
        {
            std::ofstream file(in, std::ios::binary);
            file << head.substr(0, 4) << bigEndian(head.size() - 8 + c.copyrightBytes, 4)
                 << head.substr(8, copyright - 8) << "(c) " << bigEndian(c.copyrightBytes, 4)
                 << std::string(tul::host::AudioMetadata::MostHeldStringBytes, 'c');
        }
        std::filesystem::resize_file(in, copyright + 8 + c.copyrightBytes);
        std::ofstream(in, std::ios::binary | std::ios::app) << sound;
        const std::string out = (folder / c.output).string();
        const std::string log = (folder / "calls.log").string();
        std::filesystem::remove(log);
        HostRun run;
        {
            const HostEnvironment logged("QUELLAN_HOST_IO_LOG", log);
            if (c.fromStream) {
                const std::string err = (folder / "err").string();
                run.status = shellStatus("cat " + quoted(in.string()) + " | " + quoted(QUELLAN_HOST) +
                                         " render --quiet --plugin " + quoted(fixture("healthy")) + " - " +
                                         quoted(out) + " 2>" + quoted(err));
                run.err = readText(err);
            } else {
                run = runHost(withPlugin({"render", "--quiet", in.string(), out}), folder);
            }
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "quellan-host: warning: " + out + ": " + c.container + " cuts the input's copyright to " +
                               std::to_string(c.kept) + " bytes\n");
        EXPECT_EQ(readAudio(out).samples, plain.samples);
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        const char* kept = sf_get_string(file, SF_STR_COPYRIGHT);
        EXPECT_EQ(kept ? std::string(kept) : "", std::string(c.kept, 'c'));
        sf_close(file);
        std::istringstream calls(readText(log));
        size_t reads = 0;
        std::string kind;
        for (size_t callBytes; calls >> kind >> callBytes;)
            reads += kind == "read";
        EXPECT_LE(reads, 2 * tul::host::AudioMetadata::MostHeldStringBytes / tul::host::BufferedFile::BlockBytes + 32);
    }
}
