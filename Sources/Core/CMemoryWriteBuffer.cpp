/*
 * Stores written bytes in a linked list of blocks whose offsets follow on without gaps. write
 * takes a short path inside the current block; otherwise it adds storage up to the last byte,
 * zeroes any gap and copies piece by piece across block borders. The list may reach beyond the
 * written size, as blocks can be reserved ahead or kept after a reset, so checksum, export and
 * assignment stop at the size.
 */
#include "Core/CMemoryWriteBuffer.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

namespace tul {

namespace {

const char* const OutOfRange =
    "@tulstr_CMemoryWriteBuffer_write_OutOfRange Write outside the buffer's range (pos %1, count %2).";

} // namespace

CMemoryWriteBuffer::~CMemoryWriteBuffer() { disposeBufferList(); }

// A null src with a positive count writes zeros, because the short path is skipped and copyAt
// clears instead of copying. With 4-byte blocks, 3 bytes at 0 land in the first block; 3 more at 3
// end at 6, so a second block starting at 4 is added and the copy splits into 1 and 2 bytes.
unsigned long CMemoryWriteBuffer::write(const void* src, int count)
{
    // Most writes are small and land inside the current block, at or before
    // the end.
    if (currentBlock && src && count > 0 && position >= currentBlock->start && position <= size &&
        int64_t(position) + count <= int64_t(currentBlock->start) + currentBlock->size) {
        std::memcpy(currentBlock->data + (position - currentBlock->start), src, size_t(count));
        position += count;
        size = std::max(size, position);
        return 0;
    }
    // Offsets are 32-bit: a negative position or count, or an end beyond
    // the largest offset, cannot be written.
    if (position < 0 || count < 0 || count > INT_MAX - position)
        return TUL_NEW_ERROR("", OutOfRange, itos(position), itos(count));
    const int end = position + count;
    if (end > size) {
        // Storage for the last byte must exist first, since the zero fill and the copy walk the
        // list without testing for its end.
        if (!findBlock(end - 1))
            appendBlock(end - 1);
        // Blocks may hold stale bytes (a reset keeps them for reuse): a gap
        // left by a position set beyond the end reads back as zeros.
        if (position > size)
            copyAt(findBlock(size), size, nullptr, position - size);
        size = end;
    }
    // A zero count leaves the position alone, yet beyond the old end it has already grown the size
    // up to the position.
    if (count == 0)
        return 0;
    copyAt(blockFor(position), position, static_cast<const unsigned char*>(src), count);
    position = end;
    return 0;
}

unsigned long CMemoryWriteBuffer::getPosition(long long& pos)
{
    pos = position;
    return 0;
}

unsigned long CMemoryWriteBuffer::setPosition(long long pos)
{
    // Clamping differs from truncating: 4294967296 cut to 32 bits would be 0 and let a write hit
    // the start, whereas INT_MAX makes a write of one byte or more fail.
    position = int32_t(std::clamp<long long>(pos, INT_MIN, INT_MAX));
    return 0;
}

unsigned long CMemoryWriteBuffer::getSize(long long& size)
{
    size = this->size;
    return 0;
}

void CMemoryWriteBuffer::setBuffer(int pos)
{
    // Only storage is reserved here; size and position stay as they are.
    if (pos >= 0)
        blockFor(pos);
}

unsigned long CMemoryWriteBuffer::calcAdler32() const
{
    // With a null buffer zlib returns the start value; feeding each result into the next call
    // gives the same sum as one contiguous run.
    uLong checksum = adler32(0, nullptr, 0);
    for (const Block* block = firstBlock; block && block->start < size; block = block->next)
        checksum = adler32(checksum, block->data, uInt(std::min(block->size, size - block->start)));
    return checksum;
}

unsigned long CMemoryWriteBuffer::exportToResource(COutputStream& out) const
{
    for (const Block* block = firstBlock; block && block->start < size; block = block->next) {
        if (const unsigned long error = out.write(block->data, std::min(block->size, size - block->start)))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

void CMemoryWriteBuffer::assignToBuffer(CBuffer<unsigned char>& out, bool reset)
{
    if (size == 0) {
        out.clear();
        return;
    }
    out.clear();
    out.realloc(size);
    // On reset, content that outgrew the first block keeps the whole list for reuse, while content
    // that fits it frees the list.
    if (size > firstBlock->size) {
        for (const Block* block = firstBlock; block && block->start < size; block = block->next)
            std::memcpy(out.getData() + block->start, block->data, size_t(std::min(block->size, size - block->start)));
        if (reset) {
            size = 0;
            position = 0;
            currentBlock = firstBlock;
        }
        return;
    }
    std::memcpy(out.getData(), firstBlock->data, size_t(size));
    if (reset)
        disposeBufferList();
}

void CMemoryWriteBuffer::disposeBufferList()
{
    while (firstBlock) {
        Block* next = firstBlock->next;
        freemem(firstBlock->data);
        freemem(firstBlock);
        firstBlock = next;
    }
    // nextBlockSize is not restored, so earlier doubling still applies when the buffer is filled
    // again.
    currentBlock = nullptr;
    capacity = 0;
    size = 0;
    position = 0;
}

int CMemoryWriteBuffer::getBlockCount() const
{
    int count = 0;
    for (const Block* block = firstBlock; block; block = block->next)
        ++count;
    return count;
}

CMemoryWriteBuffer::Block* CMemoryWriteBuffer::findBlock(int offset) const
{
    // Blocks lie in offset order, so the search can begin at the current block unless offset comes
    // before it. Null means no block reaches that far.
    Block* block = currentBlock && currentBlock->start <= offset ? currentBlock : firstBlock;
    while (block && block->start + block->size <= offset)
        block = block->next;
    return block;
}

// Appends a block starting where the last one ends, large enough to cover
// offset, which no block covers yet.
CMemoryWriteBuffer::Block* CMemoryWriteBuffer::appendBlock(int offset)
{
    Block* last = currentBlock ? currentBlock : firstBlock;
    while (last && last->next)
        last = last->next;
    const int start = last ? last->start + last->size : 0;
    // With the default block size and an empty list, offset 4999 needs 5000 bytes: the block gets
    // 5000 and the next size becomes 4096. Offset 99 gets the plain 2048 without doubling.
    const int needed = offset - start + 1;
    int blockSize = nextBlockSize;
    if (needed >= nextBlockSize) {
        blockSize = needed;
        if (nextBlockSize <= INT_MAX / 2)
            nextBlockSize *= 2;
    }
    auto* data = static_cast<unsigned char*>(allocmem(size_t(blockSize)));
    Block* block;
    // Linking waits until both allocations have succeeded, so a throw here has only data to free
    // and leaves the list intact.
    try {
        block = static_cast<Block*>(allocmem(sizeof(Block)));
    } catch (...) {
        freemem(data);
        throw;
    }
    block->data = data;
    block->start = start;
    block->size = blockSize;
    block->next = nullptr;
    (last ? last->next : firstBlock) = block;
    capacity += blockSize;
    return block;
}

CMemoryWriteBuffer::Block* CMemoryWriteBuffer::blockFor(int offset)
{
    Block* block = findBlock(offset);
    currentBlock = block ? block : appendBlock(offset);
    return currentBlock;
}

void CMemoryWriteBuffer::copyAt(Block* block, int offset, const unsigned char* src, int count)
{
    while (count > 0) {
        // Only the first piece can start inside a block; each later one begins at the start of the
        // next block.
        const int inBlock = offset - block->start;
        const int piece = std::min(count, block->size - inBlock);
        if (src) {
            std::memcpy(block->data + inBlock, src, size_t(piece));
            src += piece;
        } else {
            std::memset(block->data + inBlock, 0, size_t(piece));
        }
        offset += piece;
        count -= piece;
        block = block->next;
    }
}

} // namespace tul
