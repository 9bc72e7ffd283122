#pragma once

// The compressed chunk, the one format in which the system stores a block of
// data compressed (settings items, presets, banks, host state). Its layout
// (integers 32-bit little-endian):
//
//   int32 identifier    four letters, see makeChunkId
//   int32 size          the byte count of the content before compression
//   uint32 size check   Adler-32 of the 4 size bytes exactly as stored
//   zlib stream         the content deflated, ended by zlib's own Adler-32
//
// Nothing follows the zlib stream within the chunk, so a reader cannot tell
// where the chunk ends without inflating it.

#include "Core/CBuffer.h"

#include <cstdint>

namespace tul {

class CInputStream;
class COutputStream;

// A chunk identifier as the stored formats use it: the integer whose
// little-endian bytes spell the four letters ("dstr").
constexpr int makeChunkId(const char (&letters)[5])
{
    return int(uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 |
               uint32_t(uint8_t(letters[2])) << 16 | uint32_t(uint8_t(letters[3])) << 24);
}

// Reads one chunk with identifier id from in and replaces data's content with
// the inflated content. The identifier, the size check, the size (at most
// CInputStream::MaxChunkBytes) and zlib's trailer are all checked, and the
// stream must yield exactly size bytes: one that ends early or holds more
// fails. The stated size comes from outside, so the content's memory follows
// what the stream yields: at first no more than the compressed bytes left
// can inflate to, then doubling as it fills. The chunk must be the last item
// read from in: the inflater reads ahead and keeps what it does not use.
// Behind CInputStream::readCompressedData.
[[nodiscard]] unsigned long readCompressedChunk(CInputStream& in, CBuffer<unsigned char>& data, int id);
// Writes one chunk of data with identifier id to out, deflated at zlib's
// default level. Behind COutputStream::writeCompressedData.
[[nodiscard]] unsigned long writeCompressedChunk(COutputStream& out, const CBuffer<unsigned char>& data, int id);

} // namespace tul
