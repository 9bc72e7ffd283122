#include "Writing/AudioFileWriter.h"

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "Reading/FlacReading.h"
#include "Reading/FlacTags.h"
#include "System/HostError.h"
#include "System/Wording.h"
#include "Writing/FlacBlocks.h"
#include "Writing/FlacEncoder.h"
#include "Writing/OutputTarget.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

namespace tul::host {

namespace {

// 4 GiB, the most a WAV's 32-bit sizes count, less a mebibyte for what
// libsndfile writes besides the samples: its header and chunks of metadata
// before them and after them, each within the 100 KiB of its buffer for a
// header. The whole chunks the host appends are counted apart.
constexpr int64_t WavLimitBytes = (int64_t(1) << 32) - (int64_t(1) << 20);

// Opens libsndfile's writer of the format on the view, the metadata set
// before the first frame, as every output is written; nullptr on failure
// (the view's openFailure).
SNDFILE* openWriter(SoundFileView& view, SF_INFO info, const AudioMetadata& metadata)
{
    // Only a float WAV's or RF64's header has the chunk to extend; the view
    // leaves others.
    view.extendFloatFormat();
    SNDFILE* file = view.open(SFM_WRITE, info);
    if (!file)
        return nullptr;
    // A float file's peak chunk carries the time it was written: without it
    // the same render gives the same bytes. libsndfile wrote the header with
    // the chunk as it opened the file, and writes it again without: the
    // bytes that the shorter header (an AIFF's) leaves before the first
    // sample's place would count as samples at the end (a float AIFF of
    // fewer than 6 frames would state 6). The file ends where its samples
    // start, where a seek of libsndfile's writer puts its position.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if ((subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) && sf_seek(file, 0, SEEK_SET) == 0)
        view.endAtPosition();
    metadata.writeTo(file);
    return file;
}

// Channels, frames and rate as a line says them: "2 channels of 1000
// frames at 44100 Hz".
std::string layoutText(int channels, int64_t frames, int sampleRate)
{
    return countText(uint64_t(channels), "channel") + " of " + countText(uint64_t(frames), "frame") + " at " +
           std::to_string(sampleRate) + " Hz";
}

// What plain libsndfile reads of a written file: why it does not read it
// as written (and what the process ran out of, where it did), or else its
// metadata.
struct ReadBack {
    std::string failure;
    AudioMetadata metadata;
    std::optional<Shortage> shortage;
    bool opened = true; // whether libsndfile opened the file
};
ReadBack readBackPlainly(int descriptor, int channels, int sampleRate, int64_t frames)
{
    ReadBack back;
    SF_INFO info {};
    SystemReason failure;
    SNDFILE* file = SoundFileView::openPlainly(descriptor, info, failure);
    if (!file)
        return {failure.text, {}, failure.shortage, false};
    if (info.channels != channels || info.samplerate != sampleRate || info.frames != frames)
        back.failure = "libsndfile reads " + layoutText(info.channels, info.frames, info.samplerate) +
                       " in it, not the " + layoutText(channels, frames, sampleRate) + " written";
    else
        back.metadata = AudioMetadata::readFrom(file, channels);
    sf_close(file);
    return back;
}

// libsndfile reads no FLAC's fields but its ten, no picture and no channel
// map: the host's own reading of a FLAC read back gives them, and its
// strings as an input's are read (AudioMetadata::takeFlacTags).
void readFlacTagsBack(int descriptor, int channels, ReadBack& back)
{
    BufferedFile flac(descriptor);
    try {
        back.metadata.takeFlacTags(readFlacTags(flac, readFlacMetadata(flac, 0), AudioMetadata::flacTagLimits()),
                                   channels);
    } catch (const HeaderError& error) {
        back.failure = error.what();
    }
}

// A file of memory that closes with the object, for a writer's dry runs.
class MemoryFile {
public:
    MemoryFile() : descriptor_(memfd_create("quellan-host-dry-run", MFD_CLOEXEC)) {}
    ~MemoryFile()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

// The frames of silence in a dry run.
constexpr int64_t DryRunFrames = 64;

// The depth of a FLAC of libsndfile's subtype: 16 or 24 bits, which
// sf_format_check lets a FLAC hold.
int flacBits(int format) { return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24 : 16; }

// A FLAC holding the comments of `metadata` (libsndfile reads no other
// block) and DryRunFrames of silence, written into the buffered file as a
// FLAC output is written; false where the writing failed.
bool writeFlacDryRun(BufferedFile& buffered, const SF_INFO& info, AudioMetadata metadata)
{
    metadata.flacBlocks.clear();
    FlacBlocks blocks(metadata);
    FlacEncoder encoder(buffered, info.samplerate, info.channels, flacBits(info.format), blocks.blocks(),
                        blocks.count());
    const std::vector<int32_t> silence(size_t(info.channels * DryRunFrames), 0);
    return encoder.write(silence.data(), DryRunFrames) && encoder.finish();
}

// A file of the format holding `metadata` and DryRunFrames of silence,
// written into the file of memory (emptied first) as an output is written,
// and read back plainly; none where the writing or the reading back failed
// for want of memory or descriptors (as a full memory makes it), which
// says nothing of the metadata: the output's own writing and reading back
// meet the want.
std::optional<ReadBack> dryRun(const MemoryFile& memory, SF_INFO info, const AudioMetadata& metadata)
{
    if (ftruncate(memory.descriptor(), 0) != 0)
        return std::nullopt;
    BufferedFile buffered(memory.descriptor());
    const bool flac = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    if (flac) {
        if (!writeFlacDryRun(buffered, info, metadata))
            return std::nullopt;
    } else {
        SoundFileView view(buffered);
        SNDFILE* file = openWriter(view, info, metadata);
        if (!file && view.openShortage())
            return std::nullopt;
        if (!file)
            return ReadBack {view.openFailure(), {}, std::nullopt};
        const std::vector<float> silence(size_t(info.channels * DryRunFrames), 0.0f);
        const bool written = sf_writef_float(file, silence.data(), DryRunFrames) == DryRunFrames;
        if (sf_close(file) != 0 || !written)
            return std::nullopt;
        metadata.appendChunksTo(buffered);
        metadata.keepSoftware(buffered);
    }
    if (!buffered.flush())
        return std::nullopt;
    ReadBack back = readBackPlainly(memory.descriptor(), info.channels, info.samplerate, DryRunFrames);
    // libsndfile says nothing of a want of memory in its reading of a FLAC:
    // one that it does not open, where the memory is short even of a
    // megabyte now, says nothing of the metadata either.
    constexpr size_t ProbeBytes = 1024 * 1024;
    if (back.shortage || (flac && !back.opened && !memoryRoom(ProbeBytes)))
        return std::nullopt;
    // The host reads back each comment of a FLAC of its own as it wrote it:
    // libsndfile's reading tells whether it reads the file.
    if (flac && back.failure.empty())
        back.metadata = metadata;
    return back;
}

// The most of `least` to `most` of which `fits` holds, where it holds of
// every fewer than one it holds of: `most` itself, or one found by halving;
// none where it holds of `least` neither.
std::optional<size_t> mostThatFits(size_t least, size_t most, const std::function<bool(size_t)>& fits)
{
    if (fits(most))
        return most;
    if (most <= least || !fits(least))
        return std::nullopt;
    size_t fitting = least;
    size_t failing = most;
    while (failing - fitting > 1) {
        const size_t middle = fitting + (failing - fitting) / 2;
        (fits(middle) ? fitting : failing) = middle;
    }
    return fitting;
}

// Finds the room of each string where the first guess of it (cutFor's) does
// not read back: in the order of the strings, the most bytes of each that
// the dry run of the format reads back whole, with those before it as they
// fit, without those after it and the items that fill the header's buffer
// (the cue points, the broadcast info), which take the room that the
// strings leave. A string of which the first character does not read back
// is none that the container keeps: its loss is named.
void fitStrings(const AudioMetadata& metadata, const MemoryFile& memory, const SF_INFO& info,
                AudioMetadata::WrittenRoom& room)
{
    const int major = info.format & SF_FORMAT_TYPEMASK;
    std::vector<int> kinds;
    for (const auto& [kind, text] : metadata.strings) {
        kinds.push_back(kind);
        const AudioMetadata guessed = metadata.cutFor(major, room);
        const auto given = std::find_if(guessed.strings.begin(), guessed.strings.end(),
                                        [kind = kind](const std::pair<int, std::string>& string) {
                                            return string.first == kind;
                                        });
        if (given == guessed.strings.end())
            continue;
        const auto fits = [&, kind = kind](size_t bytes) {
            room.stringBytes[kind] = bytes;
            AudioMetadata tried = metadata.cutFor(major, room);
            tried.strings.erase(std::remove_if(tried.strings.begin(), tried.strings.end(),
                                               [&kinds](const std::pair<int, std::string>& string) {
                                                   return std::find(kinds.begin(), kinds.end(), string.first) ==
                                                          kinds.end();
                                               }),
                                tried.strings.end());
            tried.cues.clear();
            tried.broadcastInfo.clear();
            const std::optional<ReadBack> back = dryRun(memory, info, tried);
            return !back || (back->failure.empty() && tried.keepsEachString(back->metadata));
        };
        uint32_t code = 0;
        const size_t firstCharacter = std::max<size_t>(readUtf8Character(given->second, 0, code), 1);
        if (const std::optional<size_t> bytes = mostThatFits(firstCharacter, given->second.size(), fits))
            room.stringBytes[kind] = *bytes;
        else
            room.stringBytes.erase(kind);
    }
}

// The line of `count` items that the host left out past its own limit of
// `mostBytes` of them: "the input's iXML chunk is past the host's 16 MiB of
// whole chunks; left out".
std::string unheldLine(const std::string& items, size_t count, size_t mostBytes, const char* heldItems)
{
    return "the input's " + items + (count == 1 ? " is" : " are") + " past the host's " +
           std::to_string(mostBytes >> 20) + " MiB of " + heldItems + "; left out";
}

} // namespace

int64_t sampleBytes(SampleFormat format, int channels, int64_t frames)
{
    return frames * channels * bytesPerSample(format);
}

int64_t largeFileBytes()
{
    // The hook lowers the limit, so that tests pass it with small files: a
    // whole number of bytes up to the limit, written in digits alone;
    // anything else leaves the limit. strtoll gives a number too large for
    // it as the largest it holds, past the limit too.
    const char* hook = std::getenv("QUELLAN_HOST_LARGE_FILE_BYTES");
    const std::string text = hook ? hook : "";
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return WavLimitBytes;
    const int64_t bytes = std::strtoll(text.c_str(), nullptr, 10);
    return bytes >= 1 && bytes <= WavLimitBytes ? bytes : WavLimitBytes;
}

AudioFileWriter::AudioFileWriter(const OutputTarget& target, const OutputEncoding& encoding, int sampleRate,
                                 int channels, const AudioMetadata& metadata)
    : target_(target), temporary_(target), buffered_(temporary_.descriptor(), temporary_.syncsOnCommit()),
      view_(buffered_), encoding_(encoding), sampleRate_(sampleRate), channels_(channels), metadata_(metadata),
      converter_(encoding.sampleFormat, channels, encoding.dither,
                 encoding.container == Container::Flac ? SampleConverter::Justified::Right
                                                       : SampleConverter::Justified::Left)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    int major = containerMajorFormat(encoding.container);
    // Only the extensible WAV header carries a channel mask.
    if (encoding.container == Container::Wav)
        major = encoding.largeWav ? SF_FORMAT_RF64 : metadata.hasChannelMap() ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    info.format = major | sampleFormatSubtype(encoding.sampleFormat);
    if (!sf_format_check(&info))
        throw writeError(target.name(), std::string(containerName(encoding.container)) +
                        " cannot hold " + std::to_string(channels) + " channels of " +
                        sampleFormatName(encoding.sampleFormat) + " samples at " + std::to_string(sampleRate) + " Hz");
    format_ = info.format;
    written_ = fitted();
    if (encoding.container == Container::Flac) {
        startFlac();
        return;
    }
    file_ = openWriter(view_, info, written_);
    if (!file_)
        throw writeFailure(view_.openFailure(), view_.openShortage());
}

void AudioFileWriter::startFlac()
{
    flacBlocks_ = std::make_unique<FlacBlocks>(written_);
    // "libFLAC does not write the input's cue sheet moved 300 frames later
    // with the audio", of a block that libFLAC refuses.
    const auto refused = [this](const FlacBlock& held) {
        const bool movedSheet = held.type == FlacCueSheetType && metadata_.movedFrames > 0;
        return "libFLAC does not write the input's " + AudioMetadata::flacBlocksText({&held}) +
               (movedSheet ? " moved " + countText(uint64_t(metadata_.movedFrames), "frame") + " later with the audio"
                           : "");
    };
    // A CD's cue sheet written as one that is not is what the output is to
    // keep in its place.
    for (const FlacBlocks::NotCd& sheet : flacBlocks_->notCd()) {
        leftOut_.push_back(refused(written_.flacBlocks[sheet.block]) + " as a CD's: " + sheet.why +
                           "; written as a cue sheet that is not a CD's");
        metadata_.flacBlocks[sheet.block].body = sheet.body;
        written_.flacBlocks[sheet.block].body = sheet.body;
    }
    // Each kind of block left out is named once, by all its blocks; the
    // blocks left out are no longer what the output is to keep.
    const std::vector<FlacBlocks::LeftOut>& leftOut = flacBlocks_->leftOut();
    std::vector<const FlacBlock*> foreign;
    for (const FlacBlocks::LeftOut& block : leftOut) {
        const FlacBlock& held = written_.flacBlocks[block.block];
        if (block.reason == FlacBlocks::Reason::Foreign)
            foreign.push_back(&held);
        else
            leftOut_.push_back(refused(held) + ": " + block.why + "; left out");
    }
    if (!foreign.empty())
        leftOut_.push_back("the input's " + AudioMetadata::flacBlocksText(foreign) +
                           ", flac's copy of the chunks of the file it was encoded from, would describe other audio "
                           "than the output's; left out");
    for (auto block = leftOut.rbegin(); block != leftOut.rend(); ++block) {
        metadata_.flacBlocks.erase(metadata_.flacBlocks.begin() + std::ptrdiff_t(block->block));
        written_.flacBlocks.erase(written_.flacBlocks.begin() + std::ptrdiff_t(block->block));
    }
    flac_ = std::make_unique<FlacEncoder>(buffered_, sampleRate_, channels_, flacBits(format_),
                                          flacBlocks_->blocks(), flacBlocks_->count());
    if (flac_->failed())
        throw writeFailure(flac_->failure().text, flac_->failure().shortage);
}

AudioMetadata AudioFileWriter::fitted() const
{
    if (metadata_.empty())
        return metadata_;
    const int major = format_ & SF_FORMAT_TYPEMASK;
    AudioMetadata::WrittenRoom room;
    const MemoryFile memory;
    if (memory.descriptor() < 0)
        return metadata_.cutFor(major, room);
    SF_INFO info {};
    info.samplerate = sampleRate_;
    info.channels = channels_;
    info.format = format_;
    std::optional<ReadBack> back = dryRun(memory, info, metadata_.cutFor(major, room));
    // A dry run that could not be written is taken to read back: the
    // finished file's reading still checks it.
    const auto readsBack = [&](bool broadcastInfo) {
        const std::optional<ReadBack> tried = dryRun(memory, info, metadata_.cutFor(major, room));
        return !tried || (tried->failure.empty() && (!broadcastInfo || !tried->metadata.broadcastInfo.empty()));
    };
    if (back && (!back->failure.empty() || !metadata_.cutFor(major, room).keepsEachString(back->metadata))) {
        fitStrings(metadata_, memory, info, room);
        back = dryRun(memory, info, metadata_.cutFor(major, room));
    }
    if (back && !back->failure.empty() && !metadata_.cues.empty()) {
        if (major == SF_FORMAT_AIFF)
            room.labelBytes = mostThatFits(0, AudioMetadata::MaxAiffLabelBytes, [&](size_t bytes) {
                                  room.labelBytes = bytes;
                                  return readsBack(false);
                              }).value_or(0);
        room.cuePoints = readsBack(false);
        back = dryRun(memory, info, metadata_.cutFor(major, room));
    }
    if (back && !back->failure.empty())
        throw writeError(target_.name(), "libsndfile does not read back the header written for its metadata (" +
                                             back->failure + ")");
    // libsndfile's reader passes over a broadcast info whose coding history,
    // with the line that its writer appends, passes its buffer. The record
    // is longer than its coding history.
    if (back && !metadata_.broadcastInfo.empty() && back->metadata.broadcastInfo.empty())
        room.codingHistoryBytes = mostThatFits(0, metadata_.broadcastInfo.size(), [&](size_t bytes) {
                                      room.codingHistoryBytes = bytes;
                                      return readsBack(true);
                                  }).value_or(SIZE_MAX);
    return metadata_.cutFor(major, room);
}

AudioFileWriter::~AudioFileWriter() { closeFile(); }

HostError AudioFileWriter::writeFailure(const std::string& libraryReason,
                                        std::optional<Shortage> libraryShortage) const
{
    if (const int error = buffered_.failureNumber())
        return temporary_.writeFailure(error);
    return writeError(target_.name(), libraryReason, libraryShortage);
}

void AudioFileWriter::closeFile()
{
    if (file_)
        sf_close(file_);
    file_ = nullptr;
}

void AudioFileWriter::write(const float* interleaved, int64_t frames)
{
    sf_count_t wrote = 0;
    if (isIntegerFormat(encoding_.sampleFormat)) {
        integers_.resize(static_cast<size_t>(frames * channels_));
        converter_.convert(interleaved, frames, integers_.data());
        if (flac_ && !flac_->write(integers_.data(), frames))
            throw writeFailure(flac_->failure().text, flac_->failure().shortage);
        wrote = flac_ ? frames : sf_writef_int(file_, integers_.data(), frames);
    } else {
        converter_.convert(interleaved, frames, nullptr);
        wrote = sf_writef_float(file_, interleaved, frames);
    }
    framesWritten_ += wrote;
    if (wrote != frames) {
        const SystemReason reason = soundFileFailure(file_);
        throw writeFailure(reason.text, reason.shortage);
    }
}

std::vector<std::string> AudioFileWriter::readBack(std::vector<AudioMetadata::Chunk> appended) const
{
    // Read back as libsndfile, sox and ffmpeg read a file by its name, not
    // through a view that hides chunks: an output that they cannot open, or
    // open short, is never put in place. A FLAC's STREAMINFO states a total
    // of 0 samples where its writer did not know its length: libsndfile
    // reads a FLAC of no frames as one of the most frames it counts.
    if (framesWritten_ == 0 && encoding_.container == Container::Flac)
        throw HostError("cannot write " + shownName(target_.name()) +
                        ": a FLAC of no frames reads as one of unknown length (a STREAMINFO's total of 0 samples)");
    ReadBack back = readBackPlainly(temporary_.descriptor(), channels_, sampleRate_, framesWritten_);
    const bool flac = encoding_.container == Container::Flac;
    if (back.failure.empty() && flac)
        readFlacTagsBack(temporary_.descriptor(), channels_, back);
    // libFLAC's decoder takes a metadata block that it found no memory for
    // for a damaged one (1.4.2), which libsndfile's open gives as an error
    // of the decoder: a FLAC of the host's own, whose header its dry run
    // read back, that libsndfile does not open was read short of memory.
    if (flac && !back.opened && !back.shortage)
        back.shortage = Shortage::Memory;
    if (!back.failure.empty())
        throw HostError("cannot read back " + shownName(target_.name()) + ": " + back.failure, back.shortage);
    // Without metadata there is nothing more to lose than the blocks left
    // out as the writer started.
    if (metadata_.empty())
        return leftOut_;
    AudioMetadata& kept = back.metadata;
    // The whole chunks kept are those appended: libsndfile's RF64 reader
    // takes the pad byte after samples of odd length for the next chunk's.
    kept.chunks = std::move(appended);
    const char* container = containerName(encoding_.container);
    std::vector<std::string> lines;
    if (const std::string missing = metadata_.missingFrom(written_, kept); !missing.empty())
        lines.push_back(std::string(container) + " does not keep the input's " + missing + "; left out");
    if (const std::string cuts = metadata_.cutsFrom(written_, kept); !cuts.empty())
        lines.push_back(std::string(container) + " cuts the input's " + cuts);
    if (const std::string unheld = metadata_.unheldChunksText(); !unheld.empty())
        lines.push_back(unheldLine(unheld, metadata_.unheldChunks.size(), AudioMetadata::MaxHeldChunkBytes,
                                   "whole chunks"));
    const auto unheldBlocks = std::count_if(metadata_.flacBlocks.begin(), metadata_.flacBlocks.end(),
                                            [](const FlacBlock& block) { return !block.held; });
    if (unheldBlocks > 0)
        lines.push_back(unheldLine(metadata_.unheldFlacBlocksText(), size_t(unheldBlocks),
                                   AudioMetadata::MaxHeldFlacBlockBytes, "FLAC blocks"));
    lines.insert(lines.end(), leftOut_.begin(), leftOut_.end());
    if (!metadata_.unmovedItems.empty())
        lines.push_back("the input's " + listText(metadata_.unmovedItems, " and ") + " cannot move " +
                        countText(uint64_t(metadata_.movedFrames), "frame") +
                        " later with the audio, past the frames that their fields state; left out");
    return lines;
}

void AudioFileWriter::commit()
{
    if (flac_) {
        if (!flac_->finish())
            throw writeFailure(flac_->failure().text, flac_->failure().shortage);
    } else {
        const int closeStatus = sf_close(file_);
        file_ = nullptr;
        if (closeStatus != 0)
            throw writeFailure(sf_error_number(closeStatus));
    }
    std::vector<AudioMetadata::Chunk> appended = metadata_.appendChunksTo(buffered_);
    written_.keepSoftware(buffered_);
    if (!buffered_.flush())
        throw writeFailure(buffered_.failure());

    const std::vector<std::string> lost = readBack(std::move(appended));
    temporary_.commit();
    warnings_ = temporary_.warnings();

    const std::string name = shownName(target_.name());
    for (const std::string& line : lost)
        warnings_.push_back(name + ": " + line);
    if (converter_.clippedSamples())
        warnings_.push_back(name + ": " + countText(converter_.clippedSamples(), "sample") +
                            " clipped to the largest " + sampleFormatName(encoding_.sampleFormat) + " values");
    if (const auto nonFinite = converter_.nonFiniteSamples())
        warnings_.push_back(name + ": " + countText(nonFinite, "sample") + (nonFinite == 1 ? " is" : " are") +
                            " NaN or infinite, the first at frame " +
                            std::to_string(converter_.firstNonFiniteFrame()) + ", channel " +
                            std::to_string(converter_.firstNonFiniteChannel()) +
                            (isIntegerFormat(encoding_.sampleFormat) ? " (written as 0)" : ""));
}

} // namespace tul::host
