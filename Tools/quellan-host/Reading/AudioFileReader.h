// Audio files read through libsndfile, whose reads go through a
// BufferedFile: the system sees large calls whatever the block size. A
// reader takes WAV (and RIFX, RF64, Wave64),
// AIFF or FLAC as interleaved 32-bit float frames, with the metadata it
// carries; "-" reads a stream from standard input, and a pipe, FIFO or
// character device given by name is read as that stream is.

#pragma once

#include "Reading/AudioMetadata.h"
#include "Reading/BufferedFile.h"
#include "Reading/FlacReading.h"
#include "Reading/FrameSource.h"
#include "Reading/HeaderReading.h"
#include "Reading/SoundFileView.h"
#include "Reading/StreamCopy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;
struct SF_INFO;

namespace tul::host {

// The name of an input in messages: the path, or "standard input" for "-".
std::string inputName(const std::string& path);

class FlacDecoder;
class FlacFrameMapper;
class FlacTimeline;
struct FlacFrames;

class AudioFileReader : public FrameSource {
public:
    // When a FLAC's frames are mapped (read whole, and where each comes
    // decided): as it is opened, or at settle() or the first read() (a
    // render's, after a batch's check of its format has let it go).
    enum class FrameCount { AtOpen, Later };

    // Opens IN or throws naming the file and the problem (missing,
    // unreadable, a folder, not an audio file of a format it reads, a
    // header the host refuses: cut inside itself or before a whole frame of
    // its samples, one whose samples libsndfile finds elsewhere or counts
    // otherwise, or of channels or a rate that the host does not render,
    // see HeaderReading; a header that does not
    // start the file, or that libsndfile does not read; a FLAC stream that
    // has no STREAMINFO, or one that states a rate the host does not
    // render, FLAC frames without a stream's head). An input whose header the
    // host does not read reaches libsndfile only when it begins as FLAC:
    // no library under libsndfile reads another kind (libmpg123 prints
    // lines of its own on MPEG audio). An empty input is refused as empty.
    // Standard input that is not a regular file, and any input given by name
    // that is none, is read through its copy (StreamCopy), made as the
    // reading needs its bytes, once per run: a stream that begins as no kind
    // the host reads is refused at its first bytes, one whose header runs
    // past StreamHeaderBytes before its samples when it does
    // (StreamHeaderTooLong), one whose header the host or libsndfile refuses
    // before a byte of its samples is copied (HeaderReading), one whose
    // header states its length is read as
    // far as its form's chunks go (HeaderReading), a FLAC stream as far as
    // its STREAMINFO lets its frames go (readFlacMetadata; a file too), and
    // one whose writer left the length open to its end. The frames are the
    // whole frames of the samples the header states, or of those the input
    // holds where it ends before them, with a warning; a stream of open
    // length that ends inside a frame has that frame's bytes left out with
    // a warning, and one that ends in the pad byte after an odd count of
    // bytes has that byte left out. Coded samples are the whole blocks of
    // the samples the header states (or the input holds), their frames up
    // to a fact chunk's count where it falls in the last block (but a half
    // count of one or more blocks of stereo IMA ADPCM, as libsndfile writes
    // it), with a warning where they end inside a block. A FLAC's frames are
    // those its map holds, each in its place (FlacFrameMap, FlacTimeline:
    // silence in place of damaged or lost ones), decoded by libFLAC
    // (FlacDecoder), whatever the total its STREAMINFO states, with a
    // warning where silence stands in, where frames are moved earlier or
    // left out, where another stream follows, where its frames change
    // format, where they are fewer or more than its total or what follows
    // them is no frame, and refused where none is whole; mapped as `count`
    // says. Its depth is its
    // STREAMINFO's, kept in the next that a container holds (12 bits in 16,
    // 20 in 24), and a metadata block of a reserved type, or a damaged one,
    // is passed over with a warning.
    explicit AudioFileReader(const std::string& path, FrameCount count = FrameCount::AtOpen);
    // Reads the copy of a stream that the caller made and holds alone (a
    // test's own pipe), named `name` in messages: as a stream given by name
    // is read, the copy going with the reader.
    AudioFileReader(std::shared_ptr<StreamCopy> stream, const std::string& name);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    AudioFormat format() const override { return format_; }
    int64_t frames() const override { return frames_; }
    bool settled() const override { return !flac_ || flacTimeline_; }
    void settle() override;
    // A FLAC whose first frame begins its frames in order is read ahead of
    // its map (FlacDecoder::readAhead): its frames are settled where the
    // frames in order end, as the reading passes there.
    void prepare() override;
    AudioMetadata metadata() const override { return metadata_; }
    std::vector<std::string> warnings() const override { return warnings_; }
    // Throws naming the file when it holds fewer frames than frames() (a
    // FLAC's, settled first).
    int64_t read(float* interleaved, int64_t frames) override;
    // The name of the file in messages: the path, or "standard input".
    const std::string& name() const { return name_; }

private:
    // Reads the header, and opens the input with libsndfile.
    void open();
    // Refuses an input whose header the host does not read unless it
    // begins as FLAC, naming one that begins as MPEG audio, as a FLAC frame,
    // as more ID3 tags than MostId3Tags or has a header after ID3 tags, and
    // a FLAC stream whose metadata the file does not hold or has no
    // STREAMINFO; gives the FLAC stream's metadata (where it starts, after
    // any ID3 tags, and where its frames must end).
    FlacMetadata checkForeignStart();
    // Opens the view with libsndfile, or refuses the input in its words (a
    // want of memory where it says one, or where a FLAC's metadata that it
    // refused reads with libFLAC alone).
    void openView(SF_INFO& info, bool flac);
    // Opens with libsndfile the header before the samples as the view will
    // show it, ending there (SamplesReached), and closes it; throws
    // HeaderError in openView's words where libsndfile does not read it.
    void tryHead(const HeaderReading& head);
    // Takes a FLAC's metadata: its frames are its stated total until they
    // are mapped.
    void takeFlac(const FlacMetadata& flac);
    // Maps a FLAC's frames where they are not yet (FlacFrameMap), deciding
    // where each comes (FlacTimeline): frames() is then theirs. Refuses it
    // where none is whole.
    void mapFrames();
    // Maps the rest of a FLAC read ahead, from where its frames in order
    // end, and decides where each comes: the reading goes on where the
    // timeline begins with the frames given (or `restart`), else starts
    // again from the first frame and throws FramesRecounted.
    void mapAfterReadingAhead(bool restart);
    // libFLAC's decoding on (FlacDecoder::read), the input closed on a stop
    // and refused where its reading failed; names frames that libFLAC did
    // not decode once the render has passed them.
    int64_t decodeFlac(float* interleaved, int64_t frames);
    // Sets frames() at the frames that a FLAC's timeline decided
    // (FlacFrames), with a warning where silence stands in place of damaged,
    // missing, cut or other frames, where frames are moved earlier or left
    // out, where another stream follows, where they are more than the total
    // its STREAMINFO states, and where they end before the total, or any
    // where none is stated: at a change of format, or before a frame that
    // the file ends inside, a frame's header that begins no frame, or a
    // damaged last frame. Refuses it where none is whole.
    void settleFlacFrames(const FlacFrames& found);
    // Closes what is open.
    void closeInput();
    // Closes what is open and throws the problem as a read error (for want
    // of what `shortage` says, where it was), or as StreamHeaderTooLong
    // where the reading passed a stream's bound.
    [[noreturn]] void refuse(const std::string& problem, std::optional<Shortage> shortage = std::nullopt);
    // A header refused: the file's failure, where its reading failed (a
    // stream's copy, or its bound), else the header's error.
    [[noreturn]] void refuse(const HeaderError& error);
    // Checks the frames against the header's (checkWholeFrames, or
    // checkBlocks of coded samples), and warns of fewer frames than an
    // AIFF's COMM chunk states of a length its SSND chunk states and the
    // file holds: those that its SSND chunk holds are rendered, as
    // libsndfile, sox and ffmpeg read them.
    void checkFrames(const HeaderReading& header, int channels, int subtype);
    // Checks where libsndfile reads the samples of `frameBytes` a frame
    // (of libsndfile's `subtype`) from and its count of the frames against
    // the header's; leaves out the pad byte that ends an open length
    // (endsInPadByte), with a line where it may have been a sample of sound,
    // and warns of a partial frame at the end of an open length or of an
    // input that ends before the samples its header announces (warnOfEnd).
    void checkWholeFrames(const HeaderReading& header, int64_t frameBytes, int subtype);
    // Whether an open length ends in the pad byte of its chunk: a writer
    // pads a chunk of an odd count of bytes with a zero byte, and so do sox
    // and ffmpeg writing into a pipe at the end of their samples. A zero byte
    // after whole frames of `frameBytes` that ends the chunk at an even count
    // (chunks start at even offsets) is taken for that pad, of 1-byte frames
    // too, where it may be a last sample of 0. Not of Wave64, whose chunks
    // are padded to 8 bytes and whose writers into a pipe pad none, nor of
    // an input that ends before the samples its header announces, whose last
    // byte is where it was cut, inside them.
    bool endsInPadByte(const HeaderReading& header, int64_t frameBytes);
    // Coded samples': ends the frames at a fact chunk's count where it falls
    // in their last block, else warns that it does not (and where it is half
    // the frames of a block of stereo IMA ADPCM, as libsndfile writes it,
    // taken as such), and warns of a
    // partial block at their end. libsndfile's placeholder is no count.
    void checkBlocks(const HeaderReading& header, int channels, int subtype);
    // The line of how the samples end, `partialBytes` into a `unit` (a frame,
    // a block) after the whole ones: where the input ends before the samples
    // its header announces (HeaderReading::announcedBytes), that it does,
    // its whole frames rendered (refused where it holds none, in the words
    // of a header cut short); else of a partial unit left out, if any.
    void warnOfEnd(const HeaderReading& header, int64_t partialBytes, const char* unit);
    AudioMetadata readMetadata(const std::optional<HeaderReading>& header, int channels);

    std::string name_;
    int descriptor_ = -1; // a regular file's
    std::shared_ptr<StreamCopy> stream_; // else the stream's copy
    std::unique_ptr<BufferedFile> buffered_;
    // Where a stream's copy is bounded while its header is read (open).
    StreamHeaderTooLong::Where bounded_ = StreamHeaderTooLong::BeforeSamples;
    std::unique_ptr<SoundFileView> view_;
    sf_private_tag* file_ = nullptr;
    AudioFormat format_;
    int64_t frames_ = 0;
    int64_t framesRead_ = 0;
    // A FLAC's metadata, its decoding for read() and the timeline it
    // follows, and whether the frames libFLAC did not decode are named.
    std::optional<FlacMetadata> flac_;
    std::unique_ptr<FlacDecoder> flacDecoder_;
    std::unique_ptr<FlacFrameMapper> flacMapper_; // while it is read ahead
    std::unique_ptr<FlacTimeline> flacTimeline_;
    bool undecodedTold_ = false;
    AudioMetadata metadata_;
    std::vector<std::string> warnings_;
};

} // namespace tul::host
