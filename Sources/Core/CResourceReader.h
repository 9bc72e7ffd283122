#pragma once

#include "Core/CMap.h"
#include "Core/CPosInputStream.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

// Opens data by name, by the one policy of every open by name (descriptions,
// data sets, application data): a name filed in MemoryResList is read in
// place from the embedded bytes; any other name is read as a file only when it
// is an absolute path. A relative name is never resolved against the
// process's current folder, where anybody may have placed a file of that
// name. The stream operations are those of the inner stream that open made.
//
// Used by one thread at a time; any number of readers may read the same
// embedded resource at once.
class CResourceReader : public CPosInputStream {
public:
    // A filed resource: its content, which lives in the program image for
    // the life of the process and is not owned.
    struct CResourceInfo {
        const unsigned char* data;
        int32_t size;
    };

    // One entry of an embedded resource table: the resource block (the
    // content's byte count as an unsigned 32-bit little-endian word, then the
    // content), the NUL-terminated narrow name and the block's length word
    // again. A table ends with an entry whose block is null.
    // quellan-embed-resources generates such tables; the copy of the length
    // lets registration file a resource without reading its block, whose
    // page of the program image may then stay unread until the resource is.
    struct CResourceEntry {
        const unsigned char* block;
        const char* name;
        uint32_t size;
    };

    // The process-wide list of embedded resources by exact name. Filled at
    // start-up before any other thread runs and only read afterwards, so it
    // has no lock.
    static CMap<CString, CResourceInfo> MemoryResList;

    // Files one resource block under name; a name already filed gets the new
    // block.
    static void registerResource(const CString& name, const unsigned char* block);
    // Files every entry of a table, in table order, up to its null entry, with
    // the size the entry carries. The start-up calls this with the program's
    // table at its own step.
    static void registerResources(const CResourceEntry* table);

    CResourceReader() = default;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;

    // Replaces the inner stream: a reader over the filed content of name, or a
    // file reader opened on name as an absolute path. When the file cannot be
    // opened, or name is relative and not filed, the file reader's error
    // (FindError for a file that is not there) is returned and the closed
    // file reader stays until the next open.
    [[nodiscard]] unsigned long open(const CString& name);

    // Forwarded to the inner stream; an error gains one location line. Before
    // the first open they fail with NotOpen (getDataPtr returns null).
    const unsigned char* getDataPtr() const override;
    [[nodiscard]] unsigned long consume(int count) override;
    [[nodiscard]] unsigned long read(void* dest, int count) override;
    [[nodiscard]] unsigned long readStreamed(void* dest, int& count) override;
    [[nodiscard]] unsigned long getPosition(long long& pos) override;
    [[nodiscard]] unsigned long setPosition(long long pos) override;
    [[nodiscard]] unsigned long getSize(long long& size) override;

private:
    // Files a block under name: its content starts after the length word
    // and holds size bytes.
    static void fileBlock(const CString& name, const unsigned char* block, uint32_t size);

    CPtrKeeper<CPosInputStream*> inner;
};

} // namespace tul
