/*
 * Moves a set between its serialised form and storage, leaving the format to the subclass's stream
 * methods. Loading reads straight from the resource reader, while storing fills a memory buffer
 * before the file is touched.
 */
#include "Core/CDataSet.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CResourceReader.h"

namespace tul {

unsigned long CDataSet::loadSet(const CString& name)
{
    CResourceReader reader;
    if (const unsigned long error = reader.open(name))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = loadSetFromStream(&reader))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CDataSet::readFormatVersion(CInputStream& in, bool& current)
{
    int version = 0;
    if (const unsigned long error = in.readInt32(version))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // A stream starting with 2 gives false here yet still returns 0, so callers must test both; a
    // failed read leaves current unset.
    current = version == FormatVersion;
    return 0;
}

unsigned long CDataSet::storeSet(const CString& path)
{
    CMemoryWriteBuffer buffer;
    if (const unsigned long error = storeSetToStream(&buffer))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = CFileWriter::replaceFile(path, buffer))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
