// The LIST and cue chunks of a WAV, RIFX or RF64 file, wherever they lie:
// what a LIST chunk's entries (an ID and a size, the body padded to even as
// a chunk's, after the list type) and a cue chunk's points hold, read as a
// plain result that the metadata's reading (AudioMetadata) takes, the same
// way before the samples and after them. libsndfile is shown no LIST chunk
// (HeaderReading): it walks the entries of every list by their sizes,
// wherever they lead, and may read them one byte off, miss the samples or go
// round for ever; the host reads what they hold itself.

#pragma once

#include "Reading/ByteOrder.h"
#include "Reading/ChunkWalk.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tul::host {

class BufferedFile;

// A chunk's name in a line: its ID without the spaces that pad it, shown
// as a word from outside is (shownWord).
std::string chunkName(std::string id);

// The most cue points that libsndfile reads of a cue chunk: it passes over
// a chunk that states more.
constexpr uint64_t MostCuePoints = 2500;

// The points a cue chunk holds: as many as it states, as far as its size
// holds them. A count that passes its chunk (0xFFFFFFFF over one point) is
// none that a writer meant: the points held are the chunk's.
uint64_t heldCuePoints(BufferedFile& file, const Chunk& chunk, ByteOrder order);
// Whether a cue chunk holds its count and the points it states: libsndfile
// reads as many as it states, on past the chunk's end.
bool holdsItsCuePoints(BufferedFile& file, const Chunk& chunk, ByteOrder order);

// The cue points of a cue chunk as libsndfile hands them out, as an
// SF_CUES_VAR record, as far as the chunk and the file hold them: none
// (empty) of a chunk that holds more than MostCuePoints, which libsndfile
// passes over.
std::vector<char> readCueChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order);

// What a LIST chunk that the file holds whole carries, as the host reads
// it. Its entries are read as the format lays them out, padded to even;
// where only entries without the pad byte after an odd body end at the
// list's end, as a tagger that forgets it writes them, they are read so.
struct ListContents {
    // A labl entry of an adtl list: the ID of the cue point it names, and
    // its text, of the length libsndfile reads (255 bytes at most).
    struct Label {
        int32_t cuePoint;
        std::string text;
    };

    // The list type; empty for a chunk too short to hold one.
    std::string type;
    // INFO: the text of each entry that libsndfile keeps a string for, by
    // its kind (SF_STR_*), the last of each kind, as far as the most bytes
    // of a text read (readListChunk's `mostTextBytes`).
    std::map<int, std::string> texts;
    // adtl: each labl entry with a text, in order.
    std::vector<Label> labels;
    // The IDs of the entries of writers' IDs that are not carried, each
    // once: of an INFO list the others with a text (ITCH, ISRC), of an adtl
    // list the others than labels with a body (ltxt, note), and of either
    // an entry whose body passes the list's end, which is not read.
    std::vector<std::string> unkeptEntries;
};
// An INFO entry's text is read as far as `mostTextBytes`, whatever its
// length: libsndfile reads none of more than 2046 bytes, and another
// container keeps more.
ListContents readListChunk(BufferedFile& file, const Chunk& chunk, ByteOrder order, uint64_t mostTextBytes);

// Where the body of the first entry of the ID in a LIST chunk of the list
// type starts, and the bytes it states, its entries padded to even; none
// where the chunk holds none whole.
struct ListEntry {
    int64_t body;
    uint64_t size;
};
std::optional<ListEntry> findListEntry(BufferedFile& file, const Chunk& chunk, ByteOrder order, const char* type,
                                       const char* id);

} // namespace tul::host
