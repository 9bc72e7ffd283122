#pragma once

#include "Core/CPosOutputStream.h"

#include <cstdint>

namespace tul {

// Collects written bytes in a list of memory blocks. Written data never
// moves: the buffer grows by whole blocks of at least the block size given at
// construction; a write that needs more at once gets a block of its own size
// and doubles the size of later blocks. Bytes between the old end and a
// position set beyond it read back as zeros.
class CMemoryWriteBuffer : public CPosOutputStream {
public:
    static constexpr int DefaultBlockSize = 2048;

    explicit CMemoryWriteBuffer(int blockSize = DefaultBlockSize) : nextBlockSize(blockSize) {}
    ~CMemoryWriteBuffer() override;
    CMemoryWriteBuffer(const CMemoryWriteBuffer&) = delete;
    CMemoryWriteBuffer& operator=(const CMemoryWriteBuffer&) = delete;

    // Fails only outside the 32-bit offsets (a negative position, or an end
    // beyond the largest offset).
    [[nodiscard]] unsigned long write(const void* src, int count) override;

    [[nodiscard]] unsigned long getPosition(long long& pos) override;
    // Sets the position without any check; never fails. Positions outside
    // the 32-bit offsets make later writes fail.
    [[nodiscard]] unsigned long setPosition(long long pos) override;
    [[nodiscard]] unsigned long getSize(long long& size) override;

    // Makes the block covering offset pos current, adding blocks up to it.
    void setBuffer(int pos);
    // Adler-32 (initial value 1) of everything written.
    unsigned long calcAdler32() const;
    // Writes everything written to out, one write per block.
    [[nodiscard]] unsigned long exportToResource(COutputStream& out) const;
    // Replaces out's content with everything written. With reset the buffer
    // is empty afterwards and may be written again.
    void assignToBuffer(CBuffer<unsigned char>& out, bool reset);
    // Frees every block; the buffer is empty afterwards.
    void disposeBufferList();

    // Storage facts: the number of blocks, the sum of their sizes and the
    // least size of the next block.
    int getBlockCount() const;
    int getCapacity() const { return capacity; }
    int getNextBlockSize() const { return nextBlockSize; }

private:
    struct Block {
        unsigned char* data;
        int32_t start;
        int32_t size;
        Block* next;
    };

    Block* findBlock(int offset) const;
    Block* appendBlock(int offset);
    Block* blockFor(int offset);
    // Copies count bytes (or zeros when src is null) to offset onward, which
    // lies in block.
    void copyAt(Block* block, int offset, const unsigned char* src, int count);

    Block* firstBlock = nullptr;
    int32_t capacity = 0;
    int32_t size = 0;
    int32_t nextBlockSize;
    int32_t position = 0;
    Block* currentBlock = nullptr;
};

} // namespace tul
