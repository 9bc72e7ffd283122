// How many bytes of a shared library file its loading reads, from the
// file's own ELF header and program headers. dlopen maps the loadable
// segments from the file and writes into their pages before it has run
// anything of the library: first the zeroing of the page where the last
// segment's file bytes end (its zero-initialised data begins there), then
// the relocations. A page that lies wholly past the file's end faults
// (SIGBUS) instead of failing the load, so a file cut short (an interrupted
// copy or install) is told by these counts before dlopen maps it.
//
// The layout read (integers in the byte order that byte 5 states):
//
//   ELF header: "\x7F" "ELF", the class (byte 4: 1 32-bit, 2 64-bit), the
//   byte order (byte 5: 1 little-endian, 2 big-endian), then at the
//   class's offsets the program headers' offset (e_phoff), the size of one
//   (e_phentsize) and their count (e_phnum); 52 bytes in all (32-bit) or 64
//   (64-bit).
//   Program headers: e_phnum entries of e_phentsize bytes (32 or 56) at
//   e_phoff, each its type (PT_LOAD = 1 for a loadable segment), the
//   segment's offset in the file (p_offset) and its bytes there (p_filesz).
//
// The ELF header also says what kind of ELF file it is (e_type, 2 bytes at
// byte 16 in either class: 3 for a shared object; 1 a relocatable object,
// 2 an executable, 4 a core file) and names the machine the library is
// built for (e_machine, 2 bytes at byte 18); a program header also
// holds the segment's address (p_vaddr), its bytes in memory (p_memsz) and
// its alignment (p_align).
//
// A loadable segment needs the file's bytes from p_offset to p_offset +
// p_filesz. Nothing else past them is read by the loader: the dynamic table
// and the notes are read where a loadable segment maps them, and the
// sections and their headers past the segments (symbols, debugging
// information) not at all, so a file cut among them loads as it is.
//
// A file is refused whatever its length, in words that say why, when it
// is no ELF file, when it is an ELF file of another type than a shared
// object, when it is built for a machine other than the host's, or
// when its program headers break a rule that every linker keeps and a cut
// never breaks: entries of the class's size, a table after the ELF header
// whose end is below 2^64, and for each loadable segment an end in the file
// below 2^64, no more bytes in the file than in memory, and an alignment of
// a power of two that its address and offset agree with.
//
// The bytes come from outside the host: every offset and count is checked
// against the file's size before the bytes are read or a buffer for them
// is allocated.

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tul::host {

struct LibraryExtent {
    // Why the file can never load, as a line says it ("it is built for
    // another machine (AArch64)"); empty for a file that may.
    std::string refusal;
    // What needs the bytes, as a line says it ("its segments need"); null
    // for a file refused, or one whose ELF identification the loader
    // refuses in its own words before it maps anything (a class or byte
    // order it does not know).
    const char* needs = nullptr;
    // The bytes from the file's start that it needs (the headers', and
    // the segments' where the headers fit): past the file's size for a
    // file cut short.
    uint64_t bytes = 0;

    bool cutShort(uint64_t fileSize) const { return refusal.empty() && needs && bytes > fileSize; }
};

// Fills `into` with the file's `size` bytes at `offset`, which lie inside
// the file; throws when it cannot.
using LibraryBytes = std::function<void(uint64_t offset, size_t size, unsigned char* into)>;

// Reads the headers of a file of `fileSize` bytes through `read`, which it
// asks for no byte past the file's end. For a file cut short, the extent is
// that of the first part that passes its end: the ELF header, the program
// headers or the segments. A refusal is told as soon as the bytes that show
// it are read: a file that is no ELF file, no shared object or built for
// another machine is refused as such even when it is cut short too.
LibraryExtent libraryExtent(uint64_t fileSize, const LibraryBytes& read);

} // namespace tul::host
