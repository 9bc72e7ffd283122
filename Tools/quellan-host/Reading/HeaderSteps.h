// The steps of a header's reading that every container's reading shares
// (WaveHeader, Wave64Header, AiffHeader): the form's end by its stated
// size, the chunks after the samples (endWithForm, a template, here), the
// samples settled, and a chunk's fields read and checked. HeaderReading.cpp
// defines the others.

#pragma once

#include "Reading/BufferedFile.h"
#include "Reading/ChunkWalk.h"
#include "Reading/HeaderReading.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace tul::host {

// The open length of a 4-byte size (see HeaderReading.h): -1.
constexpr uint32_t OpenSize = 0xFFFFFFFF;

using OptionalSize = std::optional<uint64_t>;

// Where the form ends by the size its head states, which counts the bytes
// after it (a Wave64 size counts the head too), or by an RF64's in its
// ds64 chunk (`ds64Size`; the head's is -1). UINT64_MAX for a size past any
// file or left open (-1, what streaming writers put), 0 for a head the file
// does not hold.
uint64_t formEnd(BufferedFile& file, const ChunkLayout& layout, OptionalSize ds64Size = std::nullopt);

// The chunks after the samples, which every reading after the samples' own
// reads (libsndfile's, the metadata's; see HeaderReading.h): the walk goes on from
// the samples, `visit` gets each chunk, whether the input holds it whole and
// whether the form's stated size holds it, and the input is to end after the
// last whole one (inputEnd). The form's
// stated size (`formEnd`) holds them when it holds the samples, else none: a
// writer that left it open or wrong, as writers to a pipe do, left none there.
// A stream is held to it, so that an endless stream after a form is copied no
// further, however long it goes on; a regular file is not, where the size is
// too small for the chunks that follow it: past it, the walk takes only the
// whole chunks of a writer's ID, which the form's writer may have appended.
// Inside the stated size or past it, the walk ends at the bytes of anything
// else (a second file after the first, an ID3v1 tag; isForeignHead), which
// libsndfile is not shown either. The walk ends at a chunk that the input
// does not hold whole, visited only where the stated size holds its whole
// head (a stream, held to the size, reads no head that passes it), and at
// one that the walk cannot take: libsndfile goes no further either.
// A stream's chunks after the samples are read no further than its
// copy's bound past them, whatever the form states (an RF64's or Wave64's size
// may state exabytes): a chunk cut there is not held whole.
template <class Visit>
void endWithForm(BufferedFile& file, ChunkWalk& walk, uint64_t formEnd, HeaderReading& samples, Visit visit)
{
    const bool holdsSamples = formEnd >= uint64_t(samples.end) && formEnd <= uint64_t(INT64_MAX);
    const int64_t statedEnd = holdsSamples ? int64_t(formEnd) : samples.end;
    if (file.isStream())
        file.endAt(std::min(statedEnd, file.bound()));
    int64_t end = samples.end;
    for (;;) {
        std::optional<Chunk> chunk;
        try {
            chunk = walk.next();
        } catch (const HeaderError&) {
            break;
        }
        if (!chunk || isForeignHead(file, *chunk, statedEnd))
            break;
        const std::string id(reinterpret_cast<const char*>(chunk->id), TagBytes);
        if (chunk->head >= statedEnd && !isWriterId(id))
            break;
        const bool whole = file.holds(chunk->end());
        if (whole || chunk->body <= statedEnd)
            visit(*chunk, whole, chunk->end() <= statedEnd);
        if (!whole)
            break;
        // A tagger that leaves out the pad byte after an odd chunk (a LIST)
        // puts what it appends right after the body: an ID3v1 tag or another
        // file there ends the walk, as one after the pad byte does.
        const int64_t paddedEnd = walk.paddedEnd(*chunk);
        const std::optional<Chunk> unpadded = paddedEnd > chunk->end() ? walk.at(chunk->end()) : std::nullopt;
        if (unpadded && isForeignHead(file, *unpadded, statedEnd)) {
            end = chunk->end();
            break;
        }
        end = file.holds(paddedEnd) ? paddedEnd : chunk->end();
    }
    samples.inputEnd = end;
}

// The samples at the offset of `samples` (the header before them as
// libsndfile is shown it), `stated` bytes of them; or, when the length is
// open, the rest of the file: only then is a stream read on to its end
// past a length its header states. An input that ends before the `stated`
// bytes holds the rest of it as samples, read as an open length is
// (HeaderReading::announcedBytes keeps `stated`), but where the format
// chunk is still to come (it ends before the samples then). The bytes
// before them are the header's: `reached` is told of the samples once the
// file holds their start, before it is asked for more, with that header
// where it holds its format chunk (`formatRead`).
HeaderReading settleSamples(BufferedFile& file, HeaderReading samples, uint64_t stated, bool openLength,
                            bool formatRead, const SamplesReached& reached);

// A chunk too small for its fields, `bytes` of them: "its COMM chunk states
// 4 bytes, fewer than the 18 of its fields".
std::string tooSmallForFields(const Chunk& chunk, const char* name, int64_t bytes);

// A chunk's fields, `bytes` of them at its start: none may lie outside it
// or past the end of the file.
void readFields(BufferedFile& file, const Chunk& chunk, const char* name, unsigned char* to, int64_t bytes);

// A format that the host does not render (more channels than it takes, too
// low a rate), refused as soon as the format chunk states it: a stream is
// then copied no further than its header, and its writer let go.
void checkRendered(int64_t channels, int64_t rate);

// Whether the form's stated end (`formEnd`) holds nothing after a sample
// chunk whose bytes end, padded, at `paddedEnd`: it ends with them or before
// them (a size of 0), or is left open (-1). Only so is a size that a
// finished file may state too a writer's placeholder: a finished file
// counts the chunks after its samples in its form's size.
bool holdsNothingAfter(uint64_t formEnd, uint64_t paddedEnd);

} // namespace tul::host
