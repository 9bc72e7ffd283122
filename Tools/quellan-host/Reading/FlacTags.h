// The Vorbis comments and the pictures, cue sheets and application blocks
// of a FLAC stream, read by the host itself: libsndfile hands out ten of
// the comments' fields as strings, the first of each name, and passes over
// the other fields and the other blocks, which a FLAC output carries and
// every other output names as lost. Their metadata blocks (FlacReading.h)
// lie between the STREAMINFO and the frames:
// - A VORBIS_COMMENT block (type 4): a vendor string, a u32le count of
//   comments, then each comment "NAME=value"; each string its u32le length
//   and its bytes. A name is ASCII, the same whatever its case. flac keeps
//   the channel mask of an extensible WAV in the field
//   WAVEFORMATEXTENSIBLE_CHANNEL_MASK ("0x060F"); a FLAC without it holds
//   its channels in FLAC's own order.
// - A PICTURE block (type 6): a u32be picture type (0 other, 1 a 32x32
//   file icon, 2 another file icon, 3 the front cover, 4 the back cover, 5
//   a leaflet page, 6 the medium, 7 the lead artist, 8 an artist, 9 the
//   conductor, 10 the band, 11 the composer, 12 the lyricist, 13 the
//   recording location, 14 and 15 during the recording and the
//   performance, 16 a screen capture, 17 a bright coloured fish, 18 an
//   illustration, 19 the band's logo, 20 the publisher's), then a u32be
//   length and a MIME type, a u32be length and a description, u32be width,
//   height, colour depth and count of indexed colours, and a u32be length
//   and the picture's bytes, megabytes of a cover.
// - A CUESHEET block (type 5, a CD's tracks and index points) and an
//   APPLICATION block (type 2, an application's ID and its bytes): see
//   FlacReading.h.
// A block of these four that is damaged (FlacMetadata::Block) is none
// that the host reads.

#pragma once

#include "Reading/TextCharsets.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;
struct FlacMetadata;

// The field in which flac keeps an extensible WAV's channel mask.
constexpr char FlacChannelMaskName[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

// The name of the field that libsndfile keeps as the string of the kind
// (SF_STR_*), in capitals as flac and ffmpeg write it ("TITLE"); nullptr
// for a kind of no field.
const char* flacFieldName(int kind);

// A comment of a FLAC's Vorbis comments that holds a field, as the file
// holds it ("ISRC=USRC17607839", its text as far as the most bytes of a
// text read, up to its first NUL); empty where the comments held pass the
// most bytes held. The kind of the string whose text it gives (SF_STR_*:
// the first TITLE with a text, a DESCRIPTION taken for the comment), 0 for
// a field that no string holds. Named in a line by its name as the file
// writes it, and "after the first" where it repeats a name whose first a
// string holds, or that of a stand-in ("ARTIST after the first"); empty
// for a field of no name ("=text").
struct FlacField {
    std::string comment;
    std::string shown;
    int kind = 0;
    // The comment as a FLAC output holds it: its name, its '=', then its
    // text, read in the input's character set, in UTF-8 (heldText).
    std::string vorbisComment(TextCharset charset) const;
    bool operator==(const FlacField& other) const
    {
        return comment == other.comment && shown == other.shown && kind == other.kind;
    }
};

// A PICTURE, CUESHEET or APPLICATION block: its type, what a line names
// it by in brackets (a picture's kind, "front cover"; an application
// block's ID, "riff"; nothing for a cue sheet), and the block's body, held
// where the blocks held so far leave room for it.
struct FlacBlock {
    unsigned char type = 0;
    std::string kind;
    std::vector<char> body;
    bool held = false;
    bool operator==(const FlacBlock& other) const
    {
        return type == other.type && kind == other.kind && body == other.body && held == other.held;
    }
};

struct FlacTags {
    // The text of each field that libsndfile keeps a string for, by the
    // string's kind (SF_STR_*): the first of each name with a text, as far
    // as the most bytes of a text read, up to its first NUL. ffmpeg writes
    // a comment as DESCRIPTION and the software that wrote the file as
    // ENCODER: each is taken for the string where the file has none.
    std::map<int, std::string> texts;
    // Every field, in the file's order: those that give the strings above
    // (their kind set), those of other names (ALBUMARTIST, ISRC), those of
    // a name taken after the first, those of no text ("ALBUMARTIST=", a
    // field cleared) and a stand-in that is not taken, whose kind is 0.
    std::vector<FlacField> fields;
    // The comments that hold no '=', and so no field: no FLAC keeps them
    // (libFLAC refuses to write one).
    uint64_t commentsWithoutFields = 0;
    // The channel mask of the first WAVEFORMATEXTENSIBLE_CHANNEL_MASK field
    // whose text is one ("0x" and hexadecimal digits); none without it.
    std::optional<uint32_t> channelMask;
    // The PICTURE, CUESHEET and APPLICATION blocks, in the file's order.
    std::vector<FlacBlock> blocks;
};

// How much of a FLAC's comments and blocks is read: each field's text as
// far as `mostTextBytes`, the fields held as far as `mostFieldBytes` (a
// comment's bytes and the 4 of its length each, as a block holds them),
// the PICTURE, CUESHEET and APPLICATION blocks as far as `mostBlockBytes`.
struct FlacTagLimits {
    uint64_t mostTextBytes;
    uint64_t mostFieldBytes;
    uint64_t mostBlockBytes;
};

// Reads the blocks of the stream whose metadata its reading found
// (readFlacMetadata).
FlacTags readFlacTags(BufferedFile& file, const FlacMetadata& metadata, const FlacTagLimits& limits);

} // namespace tul::host
