#include "Plugin/LibraryExtent.h"

#include "Reading/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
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
constexpr size_t TypeAt = 16;            // e_type, 2 bytes
constexpr size_t MachineAt = 18;         // e_machine, 2 bytes
constexpr unsigned SharedObject = 3;     // ET_DYN

// The other types of ELF file (e_type), which no loader opens as a library.
struct FileType {
    unsigned number;
    const char* refusal;
};
constexpr FileType OtherTypes[] = {
    {1, "it is a relocatable object (.o), not a shared library"}, // ET_REL
    {2, "it is an executable, not a shared library"},             // ET_EXEC
    {4, "it is a core file, not a shared library"},               // ET_CORE
};

// The machines a library is commonly built for (e_machine), by the names
// their makers give them, and the host's own.
struct Machine {
    unsigned number;
    const char* name;
};
constexpr Machine Machines[] = {{3, "x86"},      {62, "x86-64"},    {40, "ARM"},        {183, "AArch64"},
                                {243, "RISC-V"}, {20, "PowerPC"},   {21, "PowerPC64"},  {22, "IBM Z"},
                                {8, "MIPS"},     {2, "SPARC"},      {43, "SPARC V9"},   {258, "LoongArch"}};
#if defined(__x86_64__)
constexpr unsigned HostMachine = 62;
#elif defined(__i386__)
constexpr unsigned HostMachine = 3;
#elif defined(__aarch64__)
constexpr unsigned HostMachine = 183;
#elif defined(__arm__)
constexpr unsigned HostMachine = 40;
#elif defined(__riscv)
constexpr unsigned HostMachine = 243;
#elif defined(__powerpc64__)
constexpr unsigned HostMachine = 21;
#elif defined(__s390x__)
constexpr unsigned HostMachine = 22;
#else
constexpr unsigned HostMachine = 0; // unknown here: the loader judges
#endif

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
    size_t segmentAddressAt; // p_vaddr
    size_t memoryBytesAt;    // p_memsz
    size_t alignmentAt;      // p_align
};
constexpr ClassLayout Layout32 = {52, 28, 4, 42, 44, 32, 4, 16, 8, 20, 28};
constexpr ClassLayout Layout64 = {64, 32, 8, 54, 56, 56, 8, 32, 16, 40, 48};

constexpr const char* NoElf = "it is no ELF library";
constexpr const char* Damaged = "its program headers are damaged";

constexpr uint64_t Unbounded = std::numeric_limits<uint64_t>::max();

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

// Why a file of ELF type `type` can never load; empty for a shared object
// (or an executable built as one, which the loader refuses in its own words).
std::string typeRefusal(unsigned type)
{
    if (type == SharedObject)
        return "";
    for (const FileType& other : OtherTypes)
        if (other.number == type)
            return other.refusal;
    return "its ELF type (" + std::to_string(type) + ") is not a shared library's";
}

std::string machineText(unsigned number)
{
    for (const Machine& machine : Machines)
        if (machine.number == number)
            return machine.name;
    return "machine number " + std::to_string(number);
}

// The end of the loadable segments' bytes in the file: the largest p_offset
// + p_filesz of the program headers' PT_LOAD entries; nothing for entries
// that break a linker's rules (LibraryExtent.h).
std::optional<uint64_t> segmentsEnd(const std::vector<unsigned char>& table, size_t count,
                                    const ClassLayout& layout, ByteOrder order)
{
    uint64_t end = 0;
    for (size_t entry = 0; entry < count; ++entry) {
        const unsigned char* header = table.data() + entry * layout.entryBytes;
        if (readUnsigned(header, 4, order) != LoadableSegment)
            continue;
        const auto field = [&](size_t at) { return readUnsigned(header + at, layout.addressBytes, order); };
        const uint64_t offset = field(layout.segmentOffsetAt);
        const uint64_t bytes = field(layout.segmentBytesAt);
        const uint64_t alignment = field(layout.alignmentAt);
        const bool alignmentHolds =
            alignment <= 1 || ((alignment & (alignment - 1)) == 0 &&
                               (field(layout.segmentAddressAt) - offset) % alignment == 0);
        if (offset > Unbounded - bytes || bytes > field(layout.memoryBytesAt) || !alignmentHolds)
            return std::nullopt;
        end = std::max(end, offset + bytes);
    }
    return end;
}

} // namespace

LibraryExtent libraryExtent(uint64_t fileSize, const LibraryBytes& read)
{
    if (fileSize < sizeof Magic)
        return {NoElf};
    unsigned char header[Layout64.headerBytes];
    read(0, std::min<uint64_t>(fileSize, IdentificationBytes), header);
    if (std::memcmp(header, Magic, sizeof Magic) != 0)
        return {NoElf};
    const ClassLayout* layout = nullptr;
    ByteOrder order = ByteOrder::Little;
    // Too short to say its class, or of one the loader does not know: dlopen
    // says so ("file too short", "invalid ELF header").
    if (fileSize < IdentificationBytes || !readIdentification(header, layout, order))
        return {};
    if (fileSize < layout->headerBytes)
        return {"", "its ELF header needs", layout->headerBytes};
    read(0, layout->headerBytes, header);
    if (const std::string refusal = typeRefusal(unsigned(readUnsigned(header + TypeAt, 2, order))); !refusal.empty())
        return {refusal};
    const auto machine = unsigned(readUnsigned(header + MachineAt, 2, order));
    if (HostMachine != 0 && machine != HostMachine)
        return {"it is built for another machine (" + machineText(machine) + ")"};
    if (readUnsigned(header + layout->entryBytesAt, 2, order) != layout->entryBytes)
        return {Damaged};
    const uint64_t tableOffset = readUnsigned(header + layout->tableOffsetAt, layout->addressBytes, order);
    const auto count = size_t(readUnsigned(header + layout->entryCountAt, 2, order));
    // At most 65535 entries of 56 bytes: no product passes 2^64.
    const uint64_t tableBytes = count * layout->entryBytes;
    if (tableOffset < layout->headerBytes || tableOffset > Unbounded - tableBytes)
        return {Damaged};
    const uint64_t tableEnd = tableOffset + tableBytes;
    if (tableEnd > fileSize)
        return {"", "its program headers need", tableEnd};
    // Never more than the file holds.
    std::vector<unsigned char> table(tableBytes);
    if (!table.empty())
        read(tableOffset, table.size(), table.data());
    const std::optional<uint64_t> end = segmentsEnd(table, count, *layout, order);
    if (!end)
        return {Damaged};
    return {"", "its segments need", std::max(tableEnd, *end)};
}

} // namespace tul::host
