// libFuzzer target of the resource data-set readers (palettes so far): each
// input is read as a stream into a set; a set that loads is stored and
// loaded again twice. Errors are expected; crashes, leaks, reads outside the
// input and a stored form that does not read back as itself are what it
// finds.

#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/Resources/CPalette.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tul;

void storeTo(CDataSet& set, CBuffer<unsigned char>& bytes)
{
    CMemoryWriteBuffer out;
    if (isError(set.storeSetToStream(&out)))
        __builtin_trap();
    out.assignToBuffer(bytes, true);
}

// The stored form of the set that loads from bytes; false when it fails
// to load.
template <class T>
bool reload(const unsigned char* bytes, size_t size, CBuffer<unsigned char>& stored)
{
    T set;
    CMemoryReader in(bytes, int(size));
    if (isError(set.loadSetFromStream(&in)))
        return false;
    storeTo(set, stored);
    return true;
}

// A stored set loads again, and from its second generation on its stored
// form is stable. The first generation may still change once: names are
// written as UTF-8 that the writer can encode (a character code above
// 0x10FFFF that the reader took is dropped), and two names that become
// equal merge.
template <class T>
void roundTrip(const uint8_t* data, size_t size)
{
    CBuffer<unsigned char> first;
    if (!reload<T>(data, size, first))
        return;
    CBuffer<unsigned char> second;
    CBuffer<unsigned char> third;
    if (!reload<T>(first.getData(), size_t(first.getSize()), second) ||
        !reload<T>(second.getData(), size_t(second.getSize()), third))
        __builtin_trap();
    if (second.getSize() != third.getSize() ||
        std::memcmp(second.getData(), third.getData(), size_t(second.getSize())) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    roundTrip<CPalette>(data, size);
    return 0;
}
