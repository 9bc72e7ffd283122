// The LIST and cue chunks of a WAV, RIFX or RF64 file, wherever they lie:
// a LIST chunk's entries (an ID and a size, the body padded to even as a
// chunk's, after the list type) checked as the header's reading
// (HeaderReading) meets them, and what they hold read as the metadata's
// reading (AudioMetadata) meets them, the same way before the samples and
// after them, shown to libsndfile or hidden from it.

#pragma once

#include "ByteOrder.h"
#include "ChunkWalk.h"

#include <map>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;
struct AudioMetadata;

// Whether an ID is four printable characters, as writers name their chunks
// and entries.
bool isWriterId(const std::string& id);
// A chunk's name in a line: its ID without the spaces that pad it.
std::string chunkName(std::string id);

// A LIST chunk, which libsndfile reads before the samples and after them:
// refused where it would misread it (before the samples, an entry with the
// data chunk's ID, which it takes for the samples; in an INFO or adtl list,
// an entry whose body passes the chunk's end, which it may follow for
// ever).
void readList(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool beforeSamples);

// The cue points of a cue chunk as libsndfile hands them out, as an
// SF_CUES_VAR record: none (empty) of a chunk of more than 2500 points,
// which libsndfile passes over, and those of another only as far as the
// chunk and the file hold them.
std::vector<char> readCueChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order);

// What a LIST chunk that the file holds whole carries, into `metadata`:
// - INFO: the text of each entry that libsndfile keeps a string for
//   (SF_STR_*), into `texts`, the last of each kind, of the length
//   libsndfile reads (2046 bytes at most); the IDs of the others with a text
//   (ITCH, ISRC, a text too long) as unkept INFO entries.
// - adtl: each labl entry's text as the name of its cue point among the
//   metadata's cues, whatever entries lie between and whichever chunk
//   comes first; the IDs of the other entries (ltxt, note, a labl of no cue
//   point) as unkept adtl entries.
// - another list type: the chunk as unkept ("LIST exif").
// Each name once (addOnce).
void readListChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order, std::map<int, std::string>& texts,
                   AudioMetadata& metadata);

} // namespace tul::host
