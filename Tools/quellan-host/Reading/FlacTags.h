// The Vorbis comments and the pictures of a FLAC stream, read by the host
// itself: libsndfile hands out ten of the comments' fields as strings, the
// first of each name, and passes over the other fields and the pictures,
// which no output keeps. Their metadata blocks (FlacReading.h) lie between
// the STREAMINFO and the frames:
// - A VORBIS_COMMENT block (type 4): a vendor string, a u32le count of
//   comments, then each comment "NAME=value"; each string its u32le length
//   and its bytes. A name is ASCII, the same whatever its case.
// - A PICTURE block (type 6): a u32be picture type (0 other, 1 a 32x32
//   file icon, 2 another file icon, 3 the front cover, 4 the back cover, 5
//   a leaflet page, 6 the medium, 7 the lead artist, 8 an artist, 9 the
//   conductor, 10 the band, 11 the composer, 12 the lyricist, 13 the
//   recording location, 14 and 15 during the recording and the
//   performance, 16 a screen capture, 17 a bright coloured fish, 18 an
//   illustration, 19 the band's logo, 20 the publisher's), then its MIME
//   type, description, sizes and the picture's bytes, megabytes of a cover.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;
struct FlacMetadata;

struct FlacTags {
    // The text of each field that libsndfile keeps a string for, by the
    // string's kind (SF_STR_*): the first of each name with a text, as far
    // as the most bytes of a text read, up to its first NUL. ffmpeg writes
    // a comment as DESCRIPTION and the software that wrote the file as
    // ENCODER: each is taken for the string where the file has none.
    std::map<int, std::string> texts;
    // The fields of other names with a text (ALBUMARTIST, ISRC), each once,
    // as their first is named, a stand-in that is not taken, and those of a
    // name taken after the first ("ARTIST after the first"), as a line
    // names them.
    std::vector<std::string> unkeptFields;
    // The kind of each picture, as a line names it ("front cover").
    std::vector<std::string> pictures;
};

// Reads the blocks of the stream whose metadata its reading found
// (readFlacMetadata), each field's text as far as `mostTextBytes`; of a
// picture, its type alone.
FlacTags readFlacTags(BufferedFile& file, const FlacMetadata& metadata, uint64_t mostTextBytes);

} // namespace tul::host
