#include "UI/Resources/CFont.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr int FormatVersion = 1;

} // namespace

unsigned long CFont::loadSetFromStream(CInputStream* in)
{
    int version = 0;
    if (const unsigned long error = in->readInt32(version))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (version != FormatVersion)
        return 0;
    if (const unsigned long error = CImageSet::loadSetFromStream(in))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int32_t* metric : {&ascent, &descent, &capGap})
        if (const unsigned long error = in->readInt32(*metric))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CFont::storeSetToStream(COutputStream* out)
{
    if (const unsigned long error = out->writeInt32(FormatVersion))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = CImageSet::storeSetToStream(out))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int32_t metric : {ascent, descent, capGap})
        if (const unsigned long error = out->writeInt32(metric))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
