/*
 * Turns a versioned stream into an owned list of brushes and back. Loading empties the set first,
 * then lets each brush read its own record in stream order and adds it only once that record has
 * been read in full. Storing writes the version, the count and the records in that same order, so
 * the two methods must change together.
 */
#include "UI/Resources/CBrushSet.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CPtrKeeper.h"

namespace tul {

void CBrushSet::clear()
{
    for (int i = 0; i < brushes.getCount(); ++i)
        delete brushes[i];
    brushes.setItemCount(0);
}

unsigned long CBrushSet::loadSetFromStream(CInputStream* in)
{
    clear();
    bool current = false;
    if (const unsigned long error = readFormatVersion(*in, current))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // With another version the set is left empty, not as it was, because clear has already run.
    if (!current)
        return 0;
    int brushCount = 0;
    if (const unsigned long error = in->readInt32(brushCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Every record takes bytes of the stream, so a count larger than the
    // stream ends at its end.
    for (int i = 0; i < brushCount; ++i) {
        // The keeper owns the brush until release, so a failed read destroys it on return and no
        // half-read brush enters the set.
        CPtrKeeper<CBrush*> brush(new CBrush);
        if (const unsigned long error = brush->readFromStream(in))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        brushes.add(brush.release());
    }
    return 0;
}

unsigned long CBrushSet::storeSetToStream(COutputStream* out)
{
    if (const unsigned long error = out->writeInt32(FormatVersion))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out->writeInt32(brushes.getCount()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int i = 0; i < brushes.getCount(); ++i)
        if (const unsigned long error = brushes[i]->writeToStream(out))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
