/*
 * Serves reads from a caller's memory block by moving a position that no call takes past the end.
 * Exact reads and skips pass one shared range check before anything changes, while streamed reads
 * shorten the count instead of failing. Results come back as error codes, with 0 for success.
 */
#include "Core/CMemoryReader.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

#include <algorithm>
#include <cstring>

namespace tul {

namespace {

const char* const ReadEOF = "@tulstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, "
                            "count %2, size %3).";
const char* const ConsumeEOF = "@tulstr_CMemoryReader_consume_EOF Premature end of memory resource while consuming "
                               "(pos %1, count %2, size %3).";
const char* const SeekBeyondEnd =
    "@tulstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, size %2).";

} // namespace

const unsigned char* CMemoryReader::getDataPtr() const { return position < size ? data + position : nullptr; }

// A negative count is refused like one reaching past the end: it would move
// the position backwards.
unsigned long CMemoryReader::checkRemaining(int count, const char* message) const
{
    // Comparing with the remaining bytes avoids forming position + count, which could overflow.
    // With size 10 and position 7, a count of 3 passes and 4 is refused.
    if (count >= 0 && count <= size - position)
        return 0;
    return TUL_NEW_ERROR("", message, itos(position), itos(count), itos(size));
}

unsigned long CMemoryReader::consume(int count)
{
    if (const unsigned long error = checkRemaining(count, ConsumeEOF))
        return error;
    position += count;
    return 0;
}

unsigned long CMemoryReader::read(void* dest, int count)
{
    if (const unsigned long error = checkRemaining(count, ReadEOF))
        return error;
    // A zero count may come with null pointers, which memcpy does not accept even for zero bytes.
    if (count > 0)
        std::memcpy(dest, data + position, size_t(count));
    position += count;
    return 0;
}

unsigned long CMemoryReader::readStreamed(void* dest, int& count)
{
    // count becomes the number of bytes delivered: with size 10 and position 7, a request for 5
    // gives 3, and at the end it gives 0.
    count = std::max(0, std::min(count, size - position));
    if (count > 0)
        std::memcpy(dest, data + position, size_t(count));
    position += count;
    return 0;
}

unsigned long CMemoryReader::getPosition(long long& pos)
{
    pos = position;
    return 0;
}

unsigned long CMemoryReader::setPosition(long long pos)
{
    if (pos < 0 || pos > size)
        return TUL_NEW_ERROR("", SeekBeyondEnd, convertIntToString(pos), itos(size));
    // The range check ran on the 64-bit value, so this narrowing loses nothing.
    position = int32_t(pos);
    return 0;
}

unsigned long CMemoryReader::getSize(long long& size)
{
    size = this->size;
    return 0;
}

} // namespace tul
