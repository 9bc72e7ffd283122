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

unsigned long CDataSet::storeSet(const CString& path)
{
    CMemoryWriteBuffer buffer;
    if (const unsigned long error = storeSetToStream(&buffer))
        return TUL_PASS_ERROR(error, CString::EmptyString);

    CFileWriter file;
    if (const unsigned long error = file.open(path, 0, false))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = buffer.exportToResource(file))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Closing can be where the file system reports that written data did not
    // reach the disk, so a failure here fails the store.
    if (const unsigned long error = file.close())
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
