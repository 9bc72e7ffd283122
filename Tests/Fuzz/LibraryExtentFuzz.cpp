// libFuzzer target of the host's reading of a plug-in library's ELF header
// and program headers (LibraryExtent.h): each input is the whole file. The
// reading asks for no byte past the file's end (the reader traps), and its
// verdict holds as the file is cut or grows: bytes after the extent change
// nothing, and a file cut one byte short of the extent it accepts is cut
// short, never refused as damaged or as another machine's; a refused file
// stays refused as bytes are added after it. Crashes, leaks and hangs are
// reported too. An empty corpus will do; a small shared library of each
// class, and the host's test effect, are good seeds.

#include "Plugin/LibraryExtent.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

tul::host::LibraryExtent extentOf(const std::string& file)
{
    return tul::host::libraryExtent(file.size(), [&](uint64_t offset, size_t size, unsigned char* into) {
        if (offset > file.size() || size > file.size() - offset)
            __builtin_trap();
        std::memcpy(into, file.data() + offset, size);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file(reinterpret_cast<const char*>(data), size);
    const tul::host::LibraryExtent extent = extentOf(file);
    // A refusal holds whatever follows the bytes that show it.
    if (!extent.refusal.empty()) {
        if (extentOf(file + std::string(16, '\xFF')).refusal != extent.refusal)
            __builtin_trap();
        return 0;
    }
    if (!extent.needs || extent.cutShort(file.size()))
        return 0;
    // Accepted: the bytes past the extent are not read.
    const tul::host::LibraryExtent grown = extentOf(file + std::string(16, '\xFF'));
    if (!grown.refusal.empty() || grown.needs != extent.needs || grown.bytes != extent.bytes)
        __builtin_trap();
    // One byte short of a whole extent is cut short, by some part, and is
    // never refused as something else: a cut changes no header.
    if (extent.bytes > 0) {
        const tul::host::LibraryExtent cut = extentOf(file.substr(0, size_t(extent.bytes - 1)));
        if (!cut.refusal.empty() || (cut.needs && !cut.cutShort(extent.bytes - 1)))
            __builtin_trap();
    }
    return 0;
}
