#pragma once

#include "Core/CPosInputStream.h"

#include <cstdint>

namespace tul {

// Reads a block of memory that it does not own; the block must outlive the
// reader. Readers over the same block may run on different threads.
class CMemoryReader : public CPosInputStream {
public:
    CMemoryReader(const void* data, int size) : data(static_cast<const unsigned char*>(data)), size(size) {}

    // data + position while bytes remain, else null.
    const unsigned char* getDataPtr() const override;
    // Both fail, changing nothing, when fewer than count bytes remain or
    // count is negative.
    [[nodiscard]] unsigned long consume(int count) override;
    [[nodiscard]] unsigned long read(void* dest, int count) override;
    // Copies what remains of count bytes; never fails.
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override;

    [[nodiscard]] unsigned long getPosition(long long& pos) override;
    // Any position from 0 up to and including the size.
    [[nodiscard]] unsigned long setPosition(long long pos) override;
    [[nodiscard]] unsigned long getSize(long long& size) override;

private:
    [[nodiscard]] unsigned long checkRemaining(int count, const char* message) const;

    const unsigned char* data;
    int32_t size;
    int32_t position = 0;
};

} // namespace tul
