// What an input begins as when its first bytes are no header whose chunks
// the host reads (HeaderReading): FLAC (whose reading is FlacReading's),
// MPEG audio, or one of those headers after ID3v2 tags.

#pragma once

#include "Reading/AudioFormat.h"

#include <cstdint>

namespace tul::host {

class BufferedFile;

// The most ID3v2 tags that an input may begin with, a file's and a
// stream's alike: a writer puts one, two where taggers of two versions met,
// and an endless run of tags (empty ones take 10 bytes each) is no reason to
// read on.
constexpr int MostId3Tags = 16;

// What an input begins as whose first bytes are no header of these kinds,
// after the ID3v2 tags that MP3 and FLAC writers may put first (a version
// of 2 to 4; a version 4 tag's footer, which its size does not count,
// skipped): a FLAC stream, which libsndfile reads from where it starts; a
// header of these kinds, which the host reads only at the start; a FLAC
// frame, without the stream's tag and STREAMINFO before it (a stream
// joined partway), whose sync MPEG audio's would take for its own; MPEG
// audio (a frame or an ID3 tag first); more than MostId3Tags tags; or
// another kind.
struct ForeignStart {
    enum Kind { Other, Flac, FlacFrame, Mpeg, HeaderAfterTags, TooManyTags };
    Kind kind = Other;
    Container container = Container::Wav; // of the header after the tags
    int mpegLayer = 0; // MPEG audio's, 1 to 3, from the frame after the tags; 0 when none tells
    int64_t afterTags = 0; // where what follows the tags starts
};
ForeignStart foreignStart(BufferedFile& file);

} // namespace tul::host
