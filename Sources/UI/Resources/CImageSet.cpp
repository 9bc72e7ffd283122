/*
 * Keeps images in slots addressed by number, plus a map of named number ranges, and moves both to
 * and from a stream. Loading clears the set, checks the version, then reads ranges before images,
 * the order in which storing writes them. Images enter a slot through putImage, which takes over
 * ownership, and clear destroys them. A range is not checked against the slots, so looking up its
 * start can yield a number whose slot is empty or absent.
 */
#include "UI/Resources/CImageSet.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CPtrKeeper.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr const char* RangeNotFound = "Range not found <%s>";
constexpr const char* InvalidImageNumber =
    "@tulstr_CImageSet_loadSetFromStream_InvalidImageNumber Invalid image number %1 (0 to %2).";

} // namespace

void CImageSet::clear()
{
    // The array holds plain pointers, so the images have to be deleted before the slots are
    // dropped.
    for (int i = images.getCount() - 1; i >= 0; --i)
        delete images[i];
    images.setItemCount(0);
    ranges.removeAll();
}

unsigned long CImageSet::loadSetFromStream(CInputStream* in)
{
    clear();
    bool current = false;
    if (const unsigned long error = readFormatVersion(*in, current))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Another version ends the load successfully with an empty set, because the old content is
    // already gone.
    if (!current)
        return 0;
    // Errors from the two readers are returned unchanged: they have already been passed through
    // the error macros there.
    if (const unsigned long error = readRanges(*in))
        return error;
    return readImages(*in);
}

// A name read twice keeps the later first and last.
unsigned long CImageSet::readRanges(CInputStream& in)
{
    int rangeCount = 0;
    if (const unsigned long error = in.readInt32(rangeCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // A zero or negative count skips the loop, leaving no ranges.
    for (int i = 0; i < rangeCount; ++i) {
        CString name;
        CRange range;
        if (const unsigned long error = in.readString(name))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = in.readInt32(range.first))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = in.readInt32(range.last))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        // Inserted only once all three fields are read, so a record that breaks off adds no range.
        ranges.insertNode(name)->value = range;
    }
    return 0;
}

unsigned long CImageSet::readImages(CInputStream& in)
{
    int imageCount = 0;
    if (const unsigned long error = in.readInt32(imageCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int i = 0; i < imageCount; ++i) {
        int number = 0;
        if (const unsigned long error = in.readInt32(number))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        // Checked before the number can size the slot array: 65535 is accepted, while 65536 ends
        // the load with an error.
        if (number < 0 || number > MaxImageNumber)
            return TUL_NEW_ERROR(CString::EmptyString, InvalidImageNumber, itos(number), itos(MaxImageNumber));
        // The keeper destroys a partly read image on the error return; release hands a complete
        // one to the set.
        CPtrKeeper<CImage*> image(new CImage);
        if (const unsigned long error = image->readFromStream(&in))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        // A number that occurs twice keeps the later image.
        putImage(number, image.release());
    }
    return 0;
}

// The slot array grows to number + 1 slots, the new ones empty; an image
// already in the slot is destroyed.
void CImageSet::putImage(int number, CImage* image)
{
    const int oldCount = images.getCount();
    if (number >= oldCount) {
        images.setItemCount(number + 1);
        // New slots must be null before the delete below and before anything tests them. With 2
        // slots and number 5, the count becomes 6 and slots 2 to 5 are nulled.
        for (int i = oldCount; i <= number; ++i)
            images[i] = nullptr;
    }
    delete images[number];
    images[number] = image;
}

unsigned long CImageSet::storeSetToStream(COutputStream* out)
{
    if (const unsigned long error = out->writeInt32(FormatVersion))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out->writeInt32(ranges.getCount()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Map order decides the order of the records, so equal sets write their ranges alike.
    for (auto* node = ranges.firstNode(); node; node = ranges.nextNode(node)) {
        if (const unsigned long error = out->writeString(node->key))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = out->writeInt32(node->value.first))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = out->writeInt32(node->value.last))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    // The count precedes the records, so filled slots are counted in a pass of their own. Slots 0
    // and 3 filled out of 4 give a count of 2, then records numbered 0 and 3; the gaps return as
    // null slots on loading.
    int filled = 0;
    for (int i = 0; i < images.getCount(); ++i)
        filled += images[i] != nullptr;
    if (const unsigned long error = out->writeInt32(filled))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int i = 0; i < images.getCount(); ++i) {
        if (!images[i])
            continue;
        if (const unsigned long error = out->writeInt32(i))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = images[i]->writeToStream(out))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

int CImageSet::getRangeStartIndex(const CString& name) const
{
    if (const auto* range = ranges.findNode(name))
        return range->value.first;
    // The caller cannot tell this 0 from a range that really starts at 0; the log line is the only
    // sign of a missing name.
    if (!name.isEmpty())
        echoMessage(CString::EmptyString, RangeNotFound, name.convertToASCII().getChars());
    return 0;
}

} // namespace tul
