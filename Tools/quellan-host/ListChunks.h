// The LIST and cue chunks of a WAV, RIFX or RF64 file, as the header's
// reading (HeaderReading) meets them: a LIST chunk's entries (an ID and a
// size, the body padded to even as a chunk's, after the list type), the
// INFO entries that libsndfile keeps no string for, and what libsndfile
// would read of the cue and LIST chunks that it is not shown.

#pragma once

#include "ByteOrder.h"
#include "ChunkWalk.h"

#include <string>
#include <utility>
#include <vector>

namespace tul::host {

class BufferedFile;

// A LIST chunk, which libsndfile reads before the samples and after them:
// refused where it would misread it (before the samples, an entry with the
// data chunk's ID, which it takes for the samples; in an INFO or adtl list,
// an entry whose body passes the chunk's end, which it may follow for
// ever). The IDs of an INFO list's entries that hold a text and that
// libsndfile passes over are added to `unkept` (four printable characters,
// as writers name them), each once; past MaxChunks of them the list is no
// writer's.
void readList(BufferedFile& file, const Chunk& chunk, ByteOrder order, bool beforeSamples,
              std::vector<std::string>& unkept);

// What libsndfile would read of the cue and LIST chunks before the samples,
// which it is not shown: the cue points of the last cue chunk (an
// SF_CUES_VAR record, empty when none), named by the labl entries of adtl
// lists, and the texts of the INFO entries it keeps (SF_STR_* and the text
// of the last of each kind, of at most the length it reads).
void readHiddenChunks(BufferedFile& file, const std::vector<Chunk>& chunks, ByteOrder order,
                      std::vector<std::pair<int, std::string>>& strings, std::vector<char>& cues);

} // namespace tul::host
