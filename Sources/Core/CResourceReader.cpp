/*
 * Keeps the process-wide table of embedded blocks and turns a name into a stream. Registration
 * stores just a pointer past the length word and a size, so the blocks must outlive every reader
 * made over them. After open has picked the inner stream, the stream calls go straight to it, and
 * this class keeps no position or size of its own. Each of them checks for a null inner first, so
 * calls before the first open fail cleanly.
 */
#include "Core/CResourceReader.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"

namespace tul {

namespace {

// Messages of the calls made before the first open, when there is no stream
// to forward to.
const char* const ConsumeNotOpen =
    "@tulstr_CResourceReader_consume_NotOpen Unable to consume from a resource reader that is not open.";
const char* const ReadNotOpen =
    "@tulstr_CResourceReader_read_NotOpen Unable to read from a resource reader that is not open.";
const char* const ReadStreamedNotOpen =
    "@tulstr_CResourceReader_readStreamed_NotOpen Unable to read from a resource reader that is not open.";
const char* const GetPositionNotOpen =
    "@tulstr_CResourceReader_getPosition_NotOpen Unable to get the position of a resource reader that is not open.";
const char* const SetPositionNotOpen =
    "@tulstr_CResourceReader_setPosition_NotOpen Unable to set the position of a resource reader that is not open.";
const char* const GetSizeNotOpen =
    "@tulstr_CResourceReader_getSize_NotOpen Unable to get the size of a resource reader that is not open.";

// The 32-bit length word at the start of a resource block, read byte by byte
// so neither the host's byte order nor the block's alignment matters.
uint32_t blockLength(const unsigned char* block)
{
    // For example, the bytes 2C 01 00 00 give 300.
    return loadUInt32LE(block);
}

// The resource block layout: the length word, then the content.
constexpr int BlockHeaderBytes = 4;

} // namespace

CMap<CString, CResourceReader::CResourceInfo> CResourceReader::MemoryResList;

void CResourceReader::fileBlock(const CString& name, const unsigned char* block, uint32_t size)
{
    // A block whose content is 300 bytes long is filed as block + 4 with size 300; the content
    // itself is not copied.
    MemoryResList.insertNode(name)->value = {block + BlockHeaderBytes, int32_t(size)};
}

void CResourceReader::registerResource(const CString& name, const unsigned char* block)
{
    fileBlock(name, block, blockLength(block));
}

void CResourceReader::registerResources(const CResourceEntry* table)
{
    // The null block is what ends the walk, so a table without it would be read past its end.
    for (const CResourceEntry* entry = table; entry->block; ++entry)
        fileBlock(CString(entry->name), entry->block, entry->size);
}

unsigned long CResourceReader::open(const CString& name)
{
    // The previous stream goes before the lookup, so a failed open does not leave the reader on
    // the old data.
    inner.clear();
    // Filed names are tried first, so a resource hides a file whose absolute path equals its name.
    if (const auto* filed = MemoryResList.findNode(name)) {
        inner.set(new CMemoryReader(filed->value.data, filed->value.size));
        return 0;
    }
    auto* file = new CFileReader;
    // Handed to inner before it is opened, so the error return below leaks nothing and later calls
    // get the file reader's own answer instead of NotOpen.
    inner.set(file);
    if (const unsigned long error = file->openAbsolute(name, 0))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

const unsigned char* CResourceReader::getDataPtr() const
{
    return inner ? inner->getDataPtr() : nullptr;
}

unsigned long CResourceReader::consume(int count)
{
    if (!inner)
        return TUL_NEW_ERROR(CString::EmptyString, ConsumeNotOpen);
    if (const unsigned long error = inner->consume(count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CResourceReader::read(void* dest, int count)
{
    if (!inner)
        return TUL_NEW_ERROR(CString::EmptyString, ReadNotOpen);
    if (const unsigned long error = inner->read(dest, count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// count goes on by reference, so whatever the inner stream stores in it reaches the caller;
// without an inner stream it is left untouched.
unsigned long CResourceReader::readStreamed(void* dest, int& count)
{
    if (!inner)
        return TUL_NEW_ERROR(CString::EmptyString, ReadStreamedNotOpen);
    if (const unsigned long error = inner->readStreamed(dest, count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CResourceReader::getPosition(long long& pos)
{
    if (!inner)
        return TUL_NEW_ERROR(CString::EmptyString, GetPositionNotOpen);
    if (const unsigned long error = inner->getPosition(pos))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CResourceReader::setPosition(long long pos)
{
    if (!inner)
        return TUL_NEW_ERROR(CString::EmptyString, SetPositionNotOpen);
    if (const unsigned long error = inner->setPosition(pos))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// Without an inner stream size is not written, so a caller must check the error before using it.
unsigned long CResourceReader::getSize(long long& size)
{
    if (!inner)
        return TUL_NEW_ERROR(CString::EmptyString, GetSizeNotOpen);
    if (const unsigned long error = inner->getSize(size))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
