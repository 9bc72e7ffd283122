// The entries of the description loader (CDescriptionLoader): the bytes of
// a description are found by name here and handed to the loader.

#include "Core/CObject.h"

#include "Core/CObjectMessages.h"
#include "Core/CResourceReader.h"
#include "Core/NumberFormat.h"

#include <climits>

namespace tul {

using namespace ObjectTexts;

unsigned long CObject::loadXMLData(const CString& name, bool init)
{
    CResourceReader reader;
    if (const unsigned long error = reader.open(name))
        return TUL_OBJECT_PASS_ERROR(error, fullName);

    long long position = 0;
    long long size = 0;
    if (const unsigned long error = reader.getPosition(position))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (const unsigned long error = reader.getSize(size))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    const long long remaining = size - position;
    if (remaining < 0 || remaining > INT_MAX)
        return TUL_OBJECT_NEW_ERROR(fullName, XmlTooLarge, name, convertIntToString(remaining));

    // An embedded resource is read in place and lives for the process, so
    // template bodies may point into it. A file is read into a buffer that
    // this call frees, so template bodies are copied out of it.
    const unsigned char* data = reader.getDataPtr();
    const bool inPlace = data != nullptr;
    CBuffer<unsigned char> fileBytes;
    if (!inPlace && remaining > 0) {
        fileBytes.realloc(int(remaining));
        if (const unsigned long error = reader.read(fileBytes.getData(), int(remaining)))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        data = fileBytes.getData();
    }

    if (const unsigned long error = CDescriptionLoader::loadDescription(*this, name, data, remaining, inPlace, init))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::loadXMLDataInner(const unsigned char*& p, const unsigned char* end, CStringMap* strings,
                                        bool inPlace, bool doInit, bool skipPrefix, bool skipAttrs, bool skipChilds)
{
    return CDescriptionLoader::loadRecord(*this, p, end, strings, inPlace, doInit, skipPrefix, skipAttrs, skipChilds);
}

} // namespace tul
