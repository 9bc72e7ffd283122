#include "LibraryExtent.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tul::host {

namespace {

// The identification that opens every ELF file: the magic, the class and
// the byte order.
constexpr unsigned char Magic[] = {0x7F, 'E', 'L', 'F'};
constexpr size_t IdentificationBytes = 6;
constexpr size_t ClassByte = 4;
constexpr size_t ByteOrderByte = 5;
constexpr unsigned char Class32 = 1;
constexpr unsigned char Class64 = 2;
constexpr unsigned char LittleEndian = 1;
constexpr unsigned char BigEndian = 2;
constexpr uint64_t LoadableSegment = 1; // PT_LOAD

// Where a class keeps the fields read, and their widths.
struct ClassLayout {
    size_t headerBytes;
    size_t tableOffsetAt; // e_phoff
    int addressBytes;     // e_phoff, p_offset, p_filesz
    size_t entryBytesAt;  // e_phentsize, 2 bytes
    size_t entryCountAt;  // e_phnum, 2 bytes
    size_t entryBytes;    // the program header's own size
    size_t segmentOffsetAt; // p_offset
    size_t segmentBytesAt;  // p_filesz
};
constexpr ClassLayout Layout32 = {52, 28, 4, 42, 44, 32, 4, 16};
constexpr ClassLayout Layout64 = {64, 32, 8, 54, 56, 56, 8, 32};

constexpr uint64_t Unbounded = std::numeric_limits<uint64_t>::max();

uint64_t saturatingSum(uint64_t a, uint64_t b) { return a > Unbounded - b ? Unbounded : a + b; }

uint64_t saturatingProduct(uint64_t a, uint64_t b) { return b != 0 && a > Unbounded / b ? Unbounded : a * b; }

// The class's layout and the byte order of an ELF file's identification;
// false for any other file, or a class or order the loader does not know.
bool readIdentification(const unsigned char* identification, const ClassLayout*& layout, ByteOrder& order)
{
    if (std::memcmp(identification, Magic, sizeof Magic) != 0)
        return false;
    const unsigned char fileClass = identification[ClassByte];
    const unsigned char fileOrder = identification[ByteOrderByte];
    if ((fileClass != Class32 && fileClass != Class64) || (fileOrder != LittleEndian && fileOrder != BigEndian))
        return false;
    layout = fileClass == Class64 ? &Layout64 : &Layout32;
    order = fileOrder == BigEndian ? ByteOrder::Big : ByteOrder::Little;
    return true;
}

// The end of the loadable segments' bytes in the file: the largest p_offset
// + p_filesz of the program headers' PT_LOAD entries.
uint64_t segmentsEnd(const std::vector<unsigned char>& table, size_t count, const ClassLayout& layout,
                     ByteOrder order)
{
    uint64_t end = 0;
    for (size_t entry = 0; entry < count; ++entry) {
        const unsigned char* header = table.data() + entry * layout.entryBytes;
        if (readUnsigned(header, 4, order) != LoadableSegment)
            continue;
        const uint64_t offset = readUnsigned(header + layout.segmentOffsetAt, layout.addressBytes, order);
        const uint64_t bytes = readUnsigned(header + layout.segmentBytesAt, layout.addressBytes, order);
        end = std::max(end, saturatingSum(offset, bytes));
    }
    return end;
}

} // namespace

LibraryExtent libraryExtent(uint64_t fileSize, const LibraryBytes& read)
{
    // Too short to say what it is: dlopen says so ("file too short").
    if (fileSize < IdentificationBytes)
        return {};
    unsigned char header[Layout64.headerBytes];
    read(0, IdentificationBytes, header);
    const ClassLayout* layout = nullptr;
    ByteOrder order = ByteOrder::Little;
    if (!readIdentification(header, layout, order))
        return {};
    if (fileSize < layout->headerBytes)
        return {"its ELF header needs", layout->headerBytes};
    read(0, layout->headerBytes, header);
    // Program headers of another size are refused by dlopen before it maps
    // anything.
    if (readUnsigned(header + layout->entryBytesAt, 2, order) != layout->entryBytes)
        return {};
    const uint64_t tableOffset = readUnsigned(header + layout->tableOffsetAt, layout->addressBytes, order);
    const auto count = size_t(readUnsigned(header + layout->entryCountAt, 2, order));
    const uint64_t tableEnd = saturatingSum(tableOffset, saturatingProduct(count, layout->entryBytes));
    if (tableEnd > fileSize)
        return {"its program headers need", tableEnd};
    // At most 65535 entries of 56 bytes, and never more than the file holds.
    std::vector<unsigned char> table(count * layout->entryBytes);
    if (!table.empty())
        read(tableOffset, table.size(), table.data());
    return {"its segments need", std::max(tableEnd, segmentsEnd(table, count, *layout, order))};
}

} // namespace tul::host
