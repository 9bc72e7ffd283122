// The metadata blocks of a FLAC output as libFLAC's encoder is given them
// (FlacEncoder), which writes them after the STREAMINFO as it starts: the
// block of Vorbis comments (AudioMetadata::flacComments, each that libFLAC
// takes as a field, as far as the block holds them; libFLAC writes its own
// vendor string), then the pictures, cue sheets and application blocks
// held, in the input's order, as libFLAC reads each of them.
//
// libFLAC's encoder does not start with a block that its format rules do
// not take (a picture whose MIME type is no printable ASCII or whose
// description is no UTF-8, a second file icon, a cue sheet with a track of
// no index point) or that passes its MostBlockBytes: each such block is
// left out, with the reason. So is a `riff`, `aiff` or `w64 ` application
// block, in which flac keeps the chunks of the WAV, AIFF or Wave64 file it
// encoded (--keep-foreign-metadata): `flac -d --keep-foreign-metadata`
// would give them back around the output's audio, their sizes and `fact`
// count those of the input's. A CD's cue sheet that the rules of a CD
// alone refuse (its offsets off the CD's frames of 588 samples, moved
// there with the audio) is written as a cue sheet that is not a CD's,
// with the reason. Each block is made of the input's bytes
// through libFLAC's calls that check their allocations (libFLAC's chain of
// blocks frees a block twice where memory runs out as it reads one).

#pragma once

#include "Reading/AudioMetadata.h"

#include <FLAC/metadata.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tul::host {

class FlacBlocks {
public:
    // The most bytes of a block that libFLAC's encoder writes: its bit
    // writer holds 16 MiB, the block's head of 4 bytes among them.
    static constexpr size_t MostBlockBytes = (size_t(1) << 24) - 4;

    // Why a block held is left out.
    enum class Reason {
        Foreign, // flac's copy of the chunks of the file it encoded
        Refused, // a block that libFLAC's format rules do not take
    };
    struct LeftOut {
        size_t block; // among the metadata's flacBlocks
        Reason reason;
        std::string why; // libFLAC's words, for a block refused
    };

    // The blocks of the metadata as the writer is given it (cutFor).
    // Throws std::bad_alloc where libFLAC's allocation fails.
    explicit FlacBlocks(const AudioMetadata& written);
    FlacBlocks(const FlacBlocks&) = delete;
    FlacBlocks& operator=(const FlacBlocks&) = delete;

    // The blocks in their order, for FLAC__stream_encoder_set_metadata,
    // which does not take them over.
    FLAC__StreamMetadata** blocks() { return pointers_.data(); }
    unsigned count() const { return unsigned(pointers_.size()); }
    // The blocks held that are left out, in the input's order.
    const std::vector<LeftOut>& leftOut() const { return leftOut_; }
    // A CD's cue sheet written as one that is not a CD's: its body as
    // written, and libFLAC's reason.
    struct NotCd {
        size_t block; // among the metadata's flacBlocks
        std::string why;
        std::vector<char> body;
    };
    // Those of the blocks held, in the input's order.
    const std::vector<NotCd>& notCd() const { return notCd_; }

    struct Deleter {
        void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
    };
    using Block = std::unique_ptr<FLAC__StreamMetadata, Deleter>;

private:
    // The block of Vorbis comments.
    void addComments(const AudioMetadata& written);
    // Why libFLAC's encoder would not start with the picture or cue sheet
    // after the blocks taken so far; empty where it would.
    std::string refusal(const FLAC__StreamMetadata& block) const;
    // Adds the block held at `index`, read as libFLAC's object (`read`),
    // that libFLAC refuses for `why`, as a cue sheet that is not a CD's
    // where it is a CD's that the rules of every cue sheet take; false,
    // `why` the reason that those rules give, where they do not.
    bool addAsNotCd(size_t index, const FlacBlock& held, const FLAC__StreamMetadata& read, std::string& why);
    void add(Block block);

    std::vector<Block> blocks_;
    std::vector<FLAC__StreamMetadata*> pointers_;
    std::vector<LeftOut> leftOut_;
    std::vector<NotCd> notCd_;
};

} // namespace tul::host
