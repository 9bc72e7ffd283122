/*
 * Reads and writes a glyph set framed by a version of its own in front and three metrics behind.
 * The base class handles the glyphs in the middle, and the metrics can only be found once it has
 * consumed exactly its part.
 */
#include "UI/Resources/CFont.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

unsigned long CFont::loadSetFromStream(CInputStream* in)
{
    bool current = false;
    if (const unsigned long error = readFormatVersion(*in, current))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Returning here leaves glyphs and metrics as they were, since the base class has not started
    // loading.
    if (!current)
        return 0;
    if (const unsigned long error = CImageSet::loadSetFromStream(in))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The list holds pointers so that the loop fills the members themselves; its order must match
    // the one in storeSetToStream.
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
