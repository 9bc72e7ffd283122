#include "Reading/AudioFileReader.h"

#include "Reading/AiffHeader.h"
#include "Reading/BufferedFile.h"
#include "Reading/FlacDecoder.h"
#include "Reading/FlacFrameMap.h"
#include "Reading/FlacReading.h"
#include "Reading/FlacTags.h"
#include "Reading/FlacTimeline.h"
#include "Reading/ForeignStart.h"
#include "Reading/HeaderReading.h"
#include "Reading/InputFile.h"
#include "Reading/StreamCopy.h"
#include "System/Files.h"
#include "System/HostError.h"
#include "System/StandardStreams.h"
#include "System/StopSignals.h"
#include "System/Wording.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tul::host {

namespace {

const char* const NotReadable = "not a WAV, AIFF, FLAC, RF64 or Wave64 file";
const char* const Empty = "it is empty";
const char* const FlacHoldsNoFrame = "it holds no whole frame";

// MPEG audio's layer as its name says it: " (layer II)"; empty for none.
std::string mpegLayerText(int layer)
{
    static const char* const Layers[] = {"I", "II", "III"};
    return layer >= 1 && layer <= 3 ? std::string(" (layer ") + Layers[layer - 1] + ")" : "";
}

// What a failed read or write of `file` says: the system's reason when a
// call failed, else libsndfile's.
std::string failureOf(SNDFILE* file, const BufferedFile& buffered)
{
    return buffered.failure().empty() ? sf_strerror(file) : buffered.failure();
}

// An input as a file that can be read from its start again: a regular file
// itself (its descriptor); any other (a stream on standard input, a pipe or
// FIFO given by name, as <(...) names one, a character device) the copy of
// its stream (StreamCopy), made as it is read. A stream can be read once:
// its copy is made from its first open in the run, and later opens of the
// same pipe, by any name, read that copy, found from the file located
// before it is opened again: a FIFO's next writer, waiting in its open,
// would be let in by that open and ended by its close. The reading lets go
// of the stream once its copy holds what the reading needs, or once it is
// refused (AudioFileReader::open), and never opens it again: a FIFO's
// writer that comes later waits in its open for the next reader.
struct SeekableInput {
    int descriptor = -1;
    std::shared_ptr<StreamCopy> stream;
};
SeekableInput seekableInput(const std::string& path, const std::string& name)
{
    std::optional<LocatedInput> located;
    struct stat status {};
    // Standard input is open already: its own status.
    const int standardInput = path == "-" ? standardInputCopy(name) : -1;
    if (path != "-") {
        located.emplace(path, name);
        status = located->status();
    } else if (fstat(standardInput, &status) != 0) {
        const SystemReason reason = systemReason();
        close(standardInput);
        throw readError(name, reason);
    }
    const auto open = [&] { return located ? located->open() : standardInput; };
    if (S_ISREG(status.st_mode))
        return {open(), nullptr};
    static std::mutex copiesMutex; // the jobs of a render open their inputs on threads of their own
    static std::map<FileIdentity, std::shared_ptr<StreamCopy>> copies;
    const std::lock_guard<std::mutex> hold(copiesMutex);
    const FileIdentity stream = identityOf(status);
    if (const auto made = copies.find(stream); made != copies.end()) {
        if (standardInput >= 0)
            close(standardInput);
        return {-1, made->second};
    }
    const auto copy = std::make_shared<StreamCopy>(open(), name);
    copies.emplace(stream, copy);
    return {-1, copy};
}

// The most stretches of a FLAC's render that its lines name one by one.
constexpr size_t MostShownStretches = 8;

// The stretches of a FLAC's render among its first `frames` (first frame
// and count), as its line says them: "frames 496 to 527 are damaged;
// silence in their place", `what` said of them, the first few of many.
std::string silencedText(const std::vector<std::pair<int64_t, int64_t>>& stretches, int64_t frames,
                         const std::string& what)
{
    std::vector<std::string> shown;
    size_t more = 0;
    for (const auto& [first, count] : stretches) {
        const int64_t last = std::min(first + count, frames) - 1;
        if (first > last)
            continue;
        if (shown.size() == MostShownStretches)
            ++more;
        else
            shown.push_back(std::to_string(first) + (last > first ? " to " + std::to_string(last) : ""));
    }
    if (shown.empty())
        return "";
    if (more > 0)
        shown.push_back(std::to_string(more) + (more == 1 ? " more stretch" : " more stretches"));
    const bool one = shown.size() == 1 && shown.front().find(' ') == std::string::npos;
    return (one ? "frame " : "frames ") + listText(shown, " and ") + (one ? " is " : " are ") + what +
           "; silence in " + (one ? "its" : "their") + " place";
}

// Frames numbered at the samples `numbered` names, as a line says them:
// "frame 49152", "frames 0 and 4096", the first few of many.
std::string numberedText(const FlacNumbered& numbered)
{
    std::vector<std::string> shown;
    for (size_t index = 0; index < std::min(numbered.shown.size(), MostShownStretches); ++index)
        shown.push_back(std::to_string(numbered.shown[index]));
    if (numbered.count > MostShownStretches)
        shown.push_back(std::to_string(numbered.count - MostShownStretches) + " more");
    return (numbered.count == 1 ? "frame " : "frames ") + listText(shown, " and ");
}

// What a FLAC's frames change to, as its line says it: "2 channels",
// "8 bits and 24000 Hz", of what differs from `stream`.
std::string flacFormatText(const FlacFormat& format, const StreamInfo& stream)
{
    std::vector<std::string> parts;
    if (format.channels != stream.channels)
        parts.push_back(countText(format.channels, "channel"));
    if (format.bitsPerSample != stream.bitsPerSample)
        parts.push_back(countText(format.bitsPerSample, "bit"));
    if (format.sampleRate != stream.sampleRate)
        parts.push_back(std::to_string(format.sampleRate) + " Hz");
    return listText(parts, " and ");
}

// A header that libsndfile does not read, in its words.
std::string unreadHeader(const SoundFileView& view)
{
    return "libsndfile does not read its header (" + view.openFailure() + ")";
}

// The file as libsndfile is to read it: the header's fields as the host
// reads them and, for its samples, nothing after them.
std::unique_ptr<SoundFileView> viewOf(BufferedFile& file, const std::optional<HeaderReading>& header, bool endAtSamples)
{
    auto view = std::make_unique<SoundFileView>(file);
    if (!header)
        return view;
    view->showAsRead(*header);
    if (endAtSamples)
        view->endAt(header->end);
    return view;
}

} // namespace

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : path; }

AudioFileReader::AudioFileReader(const std::string& path, FrameCount count) : name_(inputName(path))
{
    SeekableInput input = seekableInput(path, name_);
    descriptor_ = input.descriptor;
    stream_ = std::move(input.stream);
    open();
    if (count == FrameCount::AtOpen)
        mapFrames();
}

AudioFileReader::AudioFileReader(std::shared_ptr<StreamCopy> stream, const std::string& name)
    : name_(name), stream_(std::move(stream))
{
    open();
    mapFrames();
}

void AudioFileReader::open()
{
    // The buffer reads from the file's start, whatever the descriptor's offset.
    buffered_ = stream_ ? std::make_unique<BufferedFile>(*stream_) : std::make_unique<BufferedFile>(descriptor_);
    // A stream's copy is bounded while its header is read: StreamHeaderBytes
    // before the samples, then as far past them (an AIFF's COMM chunk may
    // follow them, and the chunks after them are read as far), or not at all
    // where their length is open. The header read, its reach says how far
    // the stream is read.
    if (stream_)
        buffered_->boundAt(StreamHeaderBytes);
    if (!buffered_->holds(1))
        refuse(buffered_->failure().empty() ? Empty : buffered_->failure());
    // libsndfile reads samples cut short as a shorter file, and may read
    // what follows them as audio: the header's own reading says where they
    // are and how many, from a file and a stream alike, and libsndfile reads
    // a view of the file that ends with them.
    std::optional<HeaderReading> header;
    try {
        header = readHeader(*buffered_, [this](const HeaderReading* head, std::optional<int64_t> samplesEnd) {
            // A head that libsndfile does not read is refused before the
            // samples: a stream's before a byte of them is copied, a file's
            // before it is found to end short of them, as the stream then is.
            if (head && (stream_ || (samplesEnd && !buffered_->holds(*samplesEnd))))
                tryHead(*head);
            if (!stream_)
                return;
            bounded_ = StreamHeaderTooLong::AfterSamples;
            if (samplesEnd)
                buffered_->boundAt(streamHeaderEnd(*samplesEnd));
            else
                buffered_->unbound();
        });
    } catch (const HeaderError& error) {
        refuse(error);
    }
    std::optional<FlacMetadata> flac;
    if (!header)
        flac = checkForeignStart();
    // A FLAC stream's copy passes over long stretches in which no frame may
    // begin: its frames are copied, whatever follows them.
    if (stream_ && flac)
        stream_->passOverNoFrames(flac->frames);
    buffered_->endAt(header ? header->inputEnd : flac->end);
    buffered_->unbound();
    // The reading has settled where the input ends: a stream is copied that
    // far (a FLAC stream as far as its frames can reach, or to its end) and
    // let go at once, before libsndfile's reading, which takes many times
    // as long as the header's: a FIFO's next writer, whose open follows the
    // last one's end at once, is to find no reader but the next one.
    if (stream_) {
        if (buffered_->length() < 0)
            refuse(buffered_->failure());
        stream_->release();
    }
    view_ = viewOf(*buffered_, header, true);
    // libsndfile finds a FLAC stream after one ID3 tag that is not empty,
    // and after no others: it is shown the stream alone. It reads its
    // metadata, and nothing of its frames, which libFLAC decodes
    // (FlacDecoder).
    if (flac && flac->start > 0)
        view_->hide(0, flac->start);
    if (flac) {
        view_->endAt(flac->frames);
        for (const HeaderField& field : flac->shownFields)
            view_->showField(field);
    }
    SF_INFO info {};
    openView(info, flac.has_value());
    if (!containerOfMajorFormat(info.format & SF_FORMAT_TYPEMASK))
        refuse("unsupported format (only WAV, AIFF, FLAC, RF64 and Wave64)");
    format_.sampleRate = info.samplerate;
    format_.channels = info.channels;
    format_.sampleFormat = sampleFormatOfSubtype(info.format & SF_FORMAT_SUBMASK);
    // A FLAC's depth is its STREAMINFO's, which libsndfile may be shown as
    // another: its samples are kept in the next depth a container holds.
    if (flac) {
        const uint64_t bits = flac->streamInfo.bitsPerSample;
        format_.sampleFormat = bits <= 16   ? SampleFormat::Pcm16
                               : bits <= 24 ? SampleFormat::Pcm24
                                            : SampleFormat::Pcm32;
    }
    frames_ = info.frames;
    // A FLAC's comments and pictures lie before its frames, read while the
    // buffer still holds the file's head: its frames' check reads its end.
    std::optional<FlacTags> flacTags;
    if (flac) {
        flacTags = readFlacTags(*buffered_, *flac, AudioMetadata::flacTagLimits());
        takeFlac(*flac);
    }
    if (header)
        checkFrames(*header, info.channels, info.format & SF_FORMAT_SUBMASK);
    metadata_ = readMetadata(header, info.channels);
    if (flacTags)
        metadata_.takeFlacTags(std::move(*flacTags), info.channels);
}

void AudioFileReader::openView(SF_INFO& info, bool flac)
{
    file_ = view_->open(SFM_READ, info);
    if (!file_ && view_->openShortage())
        refuse(unreadHeader(*view_), view_->openShortage());
    // A FLAC's metadata that libFLAC reads, shown as libsndfile was: what
    // libsndfile's reading of it ran short of was memory.
    if (!file_ && flac && view_->seek(0, SEEK_SET) == 0 &&
        readFlacMetadataWithLibFlac([this](unsigned char* to, int64_t count) { return view_->read(to, count); }) !=
            FlacMetadataReading::Refused)
        refuse(unreadHeader(*view_), Shortage::Memory);
    if (!file_)
        refuse(HeaderError(unreadHeader(*view_)));
}

void AudioFileReader::tryHead(const HeaderReading& head)
{
    const std::unique_ptr<SoundFileView> view = viewOf(*buffered_, head, true);
    SF_INFO info {};
    SNDFILE* file = view->open(SFM_READ, info);
    if (!file)
        throw HeaderError(unreadHeader(*view));
    sf_close(file);
}

FlacMetadata AudioFileReader::checkForeignStart()
{
    const ForeignStart start = foreignStart(*buffered_);
    if (buffered_->failed())
        refuse(buffered_->failure());
    switch (start.kind) {
    case ForeignStart::Flac:
        try {
            return readFlacMetadata(*buffered_, start.afterTags);
        } catch (const HeaderError& error) {
            refuse(error);
        }
    case ForeignStart::TooManyTags:
        refuse(std::string(NotReadable) + ": it begins as more than " + std::to_string(MostId3Tags) +
               " ID3 tags before its audio");
    case ForeignStart::HeaderAfterTags:
        refuse(std::string("its ") + containerName(start.container) +
               " header does not start the file (an ID3 tag comes first), where the host reads it");
    case ForeignStart::FlacFrame:
        refuse("it begins with a FLAC frame, without the \"fLaC\" and STREAMINFO that start a FLAC stream (as a "
               "stream joined partway does); the host reads a FLAC stream from its start");
    case ForeignStart::Mpeg:
        refuse(std::string(NotReadable) + ": it begins as MPEG audio" + mpegLayerText(start.mpegLayer) + " does");
    case ForeignStart::Other:
        break;
    }
    refuse(NotReadable);
}

void AudioFileReader::refuse(const HeaderError& error)
{
    refuse(buffered_->failure().empty() ? error.what() : buffered_->failure());
}

void AudioFileReader::takeFlac(const FlacMetadata& flac)
{
    flac_ = flac;
    for (const FlacMetadata::Block& block : flac.blocks)
        if (const std::string passedOver = block.passedOver(); !passedOver.empty())
            warnings_.push_back(shownName(name_) + ": its metadata block at byte " + std::to_string(block.head()) +
                                " " + passedOver + "; passed over, as no output keeps it");
    // Until its frames are mapped, its stated total stands in for them: a
    // header field, which its frames need not keep.
    frames_ = int64_t(flac.streamInfo.totalSamples);
}

void AudioFileReader::mapFrames()
{
    if (settled())
        return;
    // Its frames are mapped from the whole file, and where each comes is
    // decided, before the first is rendered.
    try {
        if (!flacDecoder_)
            flacDecoder_ = std::make_unique<FlacDecoder>(*buffered_, *flac_);
        flacTimeline_ = std::make_unique<FlacTimeline>(*buffered_, *flac_,
                                                       mapFlacFrames(*buffered_, *flac_, *flacDecoder_));
    } catch (const HostError&) { // a stop
        closeInput();
        throw;
    }
    if (buffered_->failed())
        refuse(buffered_->failure());
    settleFlacFrames(flacTimeline_->found());
    flacDecoder_->render(*flacTimeline_);
}

void AudioFileReader::prepare()
{
    if (settled() || flacDecoder_)
        return;
    try {
        flacDecoder_ = std::make_unique<FlacDecoder>(*buffered_, *flac_);
        flacMapper_ = std::make_unique<FlacFrameMapper>(*buffered_, *flac_, *flacDecoder_);
        if (flacDecoder_->readAhead(*flacMapper_)) {
            // Until they are settled, its frames are its total, or as many
            // as its bytes could hold in frames of its first's block where
            // that is fewer: a render planned for a total no file of its
            // length holds would write a form for files of 4 GiB.
            const auto least = uint64_t(leastFlacFrameBytes(flac_->streamInfo.format()));
            const auto bytes = uint64_t(buffered_->length() - flac_->frames);
            frames_ = int64_t(std::min<uint64_t>(uint64_t(frames_), bytes / least * flacDecoder_->firstBlock()));
            return;
        }
    } catch (const HostError&) { // a stop
        closeInput();
        throw;
    }
    flacMapper_.reset();
    mapFrames();
}

void AudioFileReader::settle()
{
    if (flacMapper_) {
        mapAfterReadingAhead(true);
    } else if (!settled()) {
        mapFrames();
    } else if (flacDecoder_ && framesRead_ > 0) {
        // Settled as it was read ahead: the reading starts again.
        flacDecoder_->render(*flacTimeline_);
        framesRead_ = 0;
    }
}

void AudioFileReader::mapAfterReadingAhead(bool restart)
{
    try {
        flacTimeline_ = std::make_unique<FlacTimeline>(*buffered_, *flac_,
                                                       flacMapper_->finish(flacDecoder_->mappedUpTo()));
    } catch (const HostError&) { // a stop
        closeInput();
        throw;
    }
    flacMapper_.reset();
    if (buffered_->failed())
        refuse(buffered_->failure());
    settleFlacFrames(flacTimeline_->found());
    const int64_t given = flacDecoder_->given();
    if (!restart && given > 0 && flacTimeline_->beginsWith(flac_->frames, uint64_t(given))) {
        flacDecoder_->render(*flacTimeline_, given, flacDecoder_->givenUpTo());
        return;
    }
    flacDecoder_->render(*flacTimeline_);
    framesRead_ = 0;
    if (!restart && given > 0)
        throw FramesRecounted();
}

int64_t AudioFileReader::decodeFlac(float* interleaved, int64_t frames)
{
    int64_t got = 0;
    try {
        got = flacDecoder_->read(interleaved, frames);
        // Read ahead as far as its frames are in order: the rest decided,
        // the reading goes on.
        if (flacMapper_ && !flacDecoder_->readingAhead()) {
            mapAfterReadingAhead(false);
            if (const int64_t more = std::min(frames, frames_ - framesRead_) - got; more > 0)
                got += flacDecoder_->read(interleaved + got * format_.channels, more);
        }
    } catch (const HostError&) { // a stop
        closeInput();
        throw;
    }
    if (buffered_->failed())
        refuse(buffered_->failure());
    // Frames whole by their CRCs that libFLAC did not decode, named once
    // the render has passed them.
    if (settled() && framesRead_ + got >= frames_ && !flacDecoder_->undecoded().empty() && !undecodedTold_) {
        undecodedTold_ = true;
        std::vector<std::pair<int64_t, int64_t>> stretches;
        for (const FlacFrames::Stretch& stretch : flacDecoder_->undecoded())
            stretches.emplace_back(stretch.first, stretch.frames);
        warnings_.push_back(shownName(name_) + ": " + silencedText(stretches, frames_, "damaged"));
    }
    return got;
}

void AudioFileReader::settleFlacFrames(const FlacFrames& found)
{
    const StreamInfo& stream = flac_->streamInfo;
    if (!found.anyFrame && found.change)
        refuse("its frames are of " + flacFormatText(*found.change, stream) +
               ", not of the format its STREAMINFO states");
    if (!found.anyFrame)
        refuse(FlacHoldsNoFrame);
    frames_ = found.decoded;
    const std::string name = shownName(name_) + ": ";
    const auto warn = [&](const std::string& line) {
        if (!line.empty())
            warnings_.push_back(name + line);
    };
    // The silence in its render, a line for each reason (and format).
    std::vector<std::pair<FlacGap, FlacFormat>> reasons;
    for (const FlacFrames::Stretch& stretch : found.silenced)
        if (std::find(reasons.begin(), reasons.end(), std::pair {stretch.why, stretch.format}) == reasons.end())
            reasons.emplace_back(stretch.why, stretch.format);
    for (const auto& [why, format] : reasons) {
        std::vector<std::pair<int64_t, int64_t>> stretches;
        for (const FlacFrames::Stretch& stretch : found.silenced)
            if (stretch.why == why && stretch.format == format)
                stretches.emplace_back(stretch.first, stretch.frames);
        const std::string what = why == FlacGap::Damaged       ? "damaged"
                                 : why == FlacGap::Missing     ? "missing from it"
                                 : why == FlacGap::OtherFormat ? "of " + flacFormatText(format, stream) +
                                                                     ", not of its STREAMINFO's format"
                                                               : "cut short where " + inputEnds(*buffered_);
        warn(silencedText(stretches, frames_, what));
    }
    size_t moved = 0;
    for (const FlacFrames::Moved& run : found.moved)
        if (run.at < frames_ && ++moved <= MostShownStretches)
            warn("its frames numbered from frame " + std::to_string(run.numbered) +
                 " on are past what its bytes could hold: rendered from frame " + std::to_string(run.at) + ", " +
                 std::to_string(run.numbered - uint64_t(run.at)) + " frames early");
    if (moved > MostShownStretches)
        warn(countText(moved - MostShownStretches, "more run") + " of its frames " +
             (moved - MostShownStretches == 1 ? "is" : "are") +
             " past what its bytes could hold: each rendered after the frames before it");
    for (const FlacFrames::Moved& slotted : found.slotted)
        warn("its frame numbered at frame " + std::to_string(slotted.numbered) +
             " stands where the frames around it in the file leave its block free: rendered there, at frame " +
             std::to_string(slotted.at));
    const bool one = found.repeated.count == 1;
    if (found.repeated.count > 0)
        warn(std::string(one ? "its frame numbered at " : "its frames numbered at ") + numberedText(found.repeated) +
             (one ? " comes" : " come") + " twice; " + (one ? "the repeat is" : "the repeats are") + " left out");
    if (found.strays.count > 0)
        warn(std::string(found.strays.count == 1 ? "its frame numbered at " : "its frames numbered at ") +
             numberedText(found.strays) + (found.strays.count == 1 ? " comes" : " come") +
             " out of place among its frames; left out");
    if (!found.otherFormats.empty()) {
        uint64_t others = 0;
        for (const FlacFrames::OtherFormat& other : found.otherFormats)
            others += other.frames;
        warn(countText(others, "frame") + " of " + flacFormatText(found.otherFormats.front().format, stream) +
             " among its frames, after frame " + std::to_string(found.otherFormats.front().at) +
             (others > 1 ? " and on" : "") + ", " + (others == 1 ? "is" : "are") + " left out");
    }
    if (found.anotherStream)
        warn("another stream's frames follow its own from byte " + std::to_string(found.anotherStream->at) +
             " (numbered from frame " + std::to_string(found.anotherStream->numbered) + "); left out");
    const uint64_t stated = stream.totalSamples;
    const auto held = uint64_t(frames_);
    if (stated > 0 && held > stated) {
        warn("its STREAMINFO states " + countText(stated, "frame") + ", fewer than it holds (" +
             std::to_string(held) + "); all are rendered");
        return;
    }
    const bool fewer = stated > 0 && held < stated;
    if (!fewer && stated > 0)
        return;
    if (found.change) {
        warn("its frames change to " + flacFormatText(*found.change, stream) + " at frame " +
             std::to_string(frames_) + "; the frames before it are rendered");
        return;
    }
    const std::string noFrame = "bytes that are no frame follow its frames";
    const std::string cut = inputEnds(*buffered_) + " inside a frame";
    const FlacAfterFrames after = found.after;
    if (fewer) {
        // What is so of the frames it holds: where they begin, and what
        // follows them.
        std::vector<std::string> reasons;
        if (found.startsAt > 0)
            reasons.push_back("its first frame is numbered at frame " + std::to_string(found.startsAt) +
                              ", as in a file cut at its start");
        if (after == FlacAfterFrames::CutFrame)
            reasons.push_back(cut);
        else if (after == FlacAfterFrames::NoFrame)
            reasons.push_back(noFrame);
        else if (after == FlacAfterFrames::DamagedFrame)
            reasons.push_back("the frame after them is damaged");
        warn("its STREAMINFO states " + countText(stated, "frame") + ", more than it holds (" +
             std::to_string(frames_) + (reasons.empty() ? "" : ": " + listText(reasons, "; ")) +
             "); those it holds are rendered");
    } else if (after == FlacAfterFrames::CutFrame) {
        warn(cut + " after " + countText(held, "frame") + "; those before it are rendered");
    } else if (after == FlacAfterFrames::NoFrame) {
        warn(noFrame + "; the " + std::to_string(frames_) + " before them are rendered");
    } else if (after == FlacAfterFrames::DamagedFrame) {
        warn("its last frame, after " + countText(held, "frame") + ", is damaged; left out");
    }
}

void AudioFileReader::closeInput()
{
    if (file_)
        sf_close(file_);
    file_ = nullptr;
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
    if (stream_)
        stream_->release();
}

void AudioFileReader::refuse(const std::string& problem, std::optional<Shortage> shortage)
{
    closeInput();
    // A reading that passed a stream's bound failed for it, whatever it
    // found then.
    if (buffered_ && buffered_->passedBound())
        throw StreamHeaderTooLong(name_, bounded_);
    throw readError(name_, problem, shortage);
}

void AudioFileReader::checkFrames(const HeaderReading& header, int channels, int subtype)
{
    const int64_t frameBytes = int64_t(storedSampleBytes(subtype)) * channels;
    if (frameBytes > 0)
        checkWholeFrames(header, frameBytes, subtype);
    else
        checkBlocks(header, channels, subtype);
    if (header.commonFrames && !header.openLength && *header.commonFrames > uint64_t(frames_))
        warnings_.push_back(shownName(name_) + ": its COMM chunk states " + countText(*header.commonFrames, "frame") +
                            ", more than its SSND chunk holds (" + std::to_string(frames_) +
                            "); those it holds are rendered");
}

void AudioFileReader::checkWholeFrames(const HeaderReading& header, int64_t frameBytes, int subtype)
{
    // libsndfile finds the samples by a walk of the chunks of its own, which
    // a chunk it reads otherwise than by its size can lead elsewhere in the
    // file, to as many frames (it is shown none that the host knows to do
    // so, ShownChunks): where it seeks for the first frame is where it reads them
    // from, compared in its own file: samples of no bytes may end where
    // hidden chunks start, and its position in the file is then past them.
    sf_seek(file_, 0, SEEK_SET);
    if (view_->tell() != view_->shownOffset(header.offset))
        refuse("its header has its samples at byte " + std::to_string(header.offset) + ", libsndfile at byte " +
               std::to_string(view_->tellInFile()));
    const int64_t stated = header.bytes / frameBytes;
    if (frames_ != stated)
        refuse("its header states " + countText(stated, "frame") + ", libsndfile reads " +
               countText(frames_, "frame"));
    const bool padByte = endsInPadByte(header, frameBytes);
    const int64_t bytes = header.bytes - (padByte ? 1 : 0);
    frames_ = bytes / frameBytes;
    // A frame of 1 byte (8-bit mono) may have been that byte, a last sample
    // that is left out: said where a zero byte is a sample of sound (one of
    // unsigned 8-bit, a WAV's, the most negative; u-law's and A-law's loud).
    // Of signed 8-bit, an AIFF's, it is silence, whose one frame at the end
    // is no loss.
    if (padByte && frameBytes == 1 && subtype != SF_FORMAT_PCM_S8)
        warnings_.push_back(shownName(name_) + ": its samples end in a zero byte after " +
                            countText(uint64_t(frames_), "frame") +
                            ", taken for the pad byte that writers put after an odd count of bytes, not for a frame; "
                            "left out");
    // A stated size that is no whole number of frames is left as libsndfile
    // leaves it (libsndfile's own AIFF writer counts a pad byte in it); the
    // end of samples that run to the input's end is where it stopped.
    warnOfEnd(header, header.openLength ? bytes % frameBytes : 0, "frame");
}

bool AudioFileReader::endsInPadByte(const HeaderReading& header, int64_t frameBytes)
{
    const int64_t end = header.offset + header.bytes;
    unsigned char last = 1;
    return header.openLength && header.bytes >= header.announcedBytes && header.kind != Header::Wave64 &&
           header.bytes > 0 && end % 2 == 0 &&
           (header.bytes - 1) % frameBytes == 0 && readAt(*buffered_, end - 1, &last, 1) && last == 0;
}

void AudioFileReader::checkBlocks(const HeaderReading& header, int channels, int subtype)
{
    if (header.blockBytes <= 0)
        return;
    // libsndfile counts the frames of the whole blocks it is shown. The
    // encoder pads the last one, by less than a block: a fact chunk's count
    // is the frames only where it falls in the last block. Of samples that
    // run to the input's end, another count is no sign of a fault: a writer
    // that left the length open wrote its fact chunk before it knew the
    // count (sox puts a placeholder there), and a file cut short holds
    // fewer frames than it counts.
    // libsndfile's Wave64 writer of MS ADPCM leaves its own placeholder in a
    // finished file: no count either.
    constexpr uint64_t LibsndfilePlaceholder = uint64_t(INT64_MAX) - 10000;
    const int64_t blocks = header.bytes / header.blockBytes;
    if (header.factFrames && *header.factFrames != LibsndfilePlaceholder && blocks > 0) {
        const uint64_t fact = *header.factFrames;
        const auto blockFrames = uint64_t(frames_ / blocks);
        const bool inLastBlock = fact > uint64_t(frames_) - blockFrames && fact <= uint64_t(frames_);
        // libsndfile's writer states half the blocks' frames of stereo IMA
        // ADPCM, which falls in the block where there is one alone: another
        // writer's true count of as many frames cannot be told from it.
        // Taken for a count, it would lose half the audio; all are rendered,
        // and a true count gains at most its block's padding.
        const bool halfCount = inLastBlock && subtype == SF_FORMAT_IMA_ADPCM && channels == 2 &&
                               fact == uint64_t(frames_) / 2;
        if (inLastBlock && !halfCount)
            frames_ = int64_t(fact);
        else if (!header.openLength || halfCount) {
            std::string line = shownName(name_) + ": its fact chunk states " + countText(fact, "frame") + ", " +
                               (fact < uint64_t(frames_) ? "fewer" : "more") + " than its blocks hold (" +
                               std::to_string(frames_) + "); all are rendered";
            if (halfCount)
                line += ": a count of half its blocks' frames, as libsndfile writes stereo IMA ADPCM, is taken as "
                        "such (a file of " + countText(fact, "frame") + " gains " +
                        countText(uint64_t(frames_) - fact, "frame") + " of padding)";
            warnings_.push_back(line);
        }
    }
    // A stated size may count the pad byte after an odd count of bytes of
    // whole blocks, as sox's does after an odd count of GSM 6.10 blocks: a
    // pad byte, not a partial block.
    const int64_t partial = header.bytes % header.blockBytes;
    const bool padByte = !header.openLength && partial == 1 && (header.bytes - partial) % 2 == 1;
    warnOfEnd(header, padByte ? 0 : partial, "block");
}

void AudioFileReader::warnOfEnd(const HeaderReading& header, int64_t partialBytes, const char* unit)
{
    if (header.bytes >= header.announcedBytes) {
        if (partialBytes > 0)
            warnings_.push_back(shownName(name_) + ": its samples end in " + countText(partialBytes, "byte") +
                                " of a partial " + unit + "; left out");
        return;
    }
    if (frames_ == 0)
        refuse(endsBeforeSamples(*buffered_));
    warnings_.push_back(shownName(name_) + ": " + endsBeforeSamples(*buffered_) + ", " +
                        (partialBytes > 0 ? countText(uint64_t(partialBytes), "byte") + " into the " + unit + " after "
                                          : "after ") +
                        countText(uint64_t(frames_), "frame") + "; those are rendered");
}

AudioMetadata AudioFileReader::readMetadata(const std::optional<HeaderReading>& header, int channels)
{
    // The channel map is the format chunk's, whose header the reading has
    // checked: libsndfile hands out a map of the channels the format states
    // from one it may have sized otherwise. The chunks after the samples (a
    // WAV's LIST, bext and cue chunks, an AIFF's NAME or MARK) are the
    // file's all the same: read from the whole file where it opens, which
    // ends after the last of them (a regular file's past a stated size too
    // small to hold them, but for the bytes of another file or an ID3v1
    // tag after them), shown as the header's reading shows them (libsndfile
    // sees the chunks it needs alone).
    AudioMetadata metadata = AudioMetadata::readFrom(file_, channels);
    if (!header)
        return metadata;
    if (header->channelMask)
        metadata.setChannelMask(*header->channelMask, channels);
    // An AIFF's layout, hidden from libsndfile: its map, or none, with a line.
    if (header->layout) {
        const HeaderReading::Layout& layout = *header->layout;
        metadata.channelMap =
            AudioMetadata::channelMapOfLayout(layout.tag, layout.bitmap, layout.afterCommon, channels);
        if (metadata.channelMap.empty()) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "0x%08X", unsigned(layout.tag));
            warnings_.push_back(shownName(name_) + ": its CHAN chunk's layout (tag " + tag +
                                ") is none the host maps; its channel map is left out");
        }
    } else if (!header->layoutFault.empty()) {
        warnings_.push_back(shownName(name_) + ": " + header->layoutFault + "; its channel map is left out");
    }
    // What libsndfile reads of the chunks after the samples is left out where
    // it does not read them, with a line.
    if (header->end < buffered_->length()) {
        const std::unique_ptr<SoundFileView> whole = viewOf(*buffered_, header, false);
        SF_INFO info {};
        if (SNDFILE* file = whole->open(SFM_READ, info)) {
            metadata.readChunksFrom(file);
            sf_close(file);
        } else {
            warnings_.push_back(shownName(name_) + ": libsndfile does not read its chunks after the samples (" +
                                whole->openFailure() + "); what it reads of them is left out");
        }
    }
    metadata.readChunksOf(*buffered_, *header, channels);
    // libsndfile reads no AIFF COMT chunk: its comments join the file's.
    metadata.addComments(readAiffComments(*buffered_, *header, AudioMetadata::MostHeldStringBytes));
    return metadata;
}

AudioFileReader::~AudioFileReader() { closeInput(); }

int64_t AudioFileReader::read(float* interleaved, int64_t frames)
{
    if (!flacMapper_)
        mapFrames();
    // Coded samples' last block may hold frames past the count; a FLAC read
    // ahead of its map holds those it holds.
    const bool counted = settled();
    if (counted)
        frames = std::min(frames, frames_ - framesRead_);
    const int64_t got = flacDecoder_ ? decodeFlac(interleaved, frames) : sf_readf_float(file_, interleaved, frames);
    if (got < frames && (sf_error(file_) != SF_ERR_NO_ERROR || !buffered_->failure().empty()))
        throw readError(name_, failureOf(file_, *buffered_));
    framesRead_ += got;
    // Coded samples may decode short of the count their header states.
    if (counted && got < frames && framesRead_ < frames_)
        throw readError(name_, inputEnds(*buffered_) + " after " + std::to_string(framesRead_) + " of its " +
                                   std::to_string(frames_) + " frames");
    return got;
}

} // namespace tul::host
