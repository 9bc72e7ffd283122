#pragma once

#include "Core/CArray.h"
#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/Resources/CImage.h"

#include <cstdint>

namespace tul {

// The first and the last image number of a named range, inclusive.
struct CRange {
    int32_t first = 0;
    int32_t last = 0;
};

// Numbered images with named ranges of image numbers: the pictures of
// skinned views, and the glyphs of a font. Slot i holds image i or null; the
// slot array is as long as the highest number read plus one.
//
// Resource format ("imgs", files ".is"), little-endian i32 unless said:
//   version (1; any other loads nothing and is no error)
//   range count R, then R times: name (string record), first, last
//   image count N (below 1: none), then N times: image number (0 to
//       MaxImageNumber, in any order), the image (CImage)
// Writers put the ranges in name order and the images by ascending number.
// Counts are not trusted: every record takes bytes of the stream, so a
// count larger than the stream ends at its end.
//
// Layers of a set read from an embedded resource borrow their pixel data
// from it (CImageLayer), so the set must not outlive the resource; one read
// from a file holds copies.
//
// Loaded at start-up, then only read on the main thread; no lock.
class CImageSet : public CDataSet {
public:
    // The data-set identifier: "imgs" in memory order.
    static constexpr uint32_t DataSetId = 0x73676D69;
    // The highest image number a set accepts; far above the product's
    // highest (a font's glyph 966), and it bounds the slot array.
    static constexpr int MaxImageNumber = 65535;

    CImageSet() = default;
    ~CImageSet() override { clear(); }

    // Clears the set, then reads the stream's content. A failure stops at
    // once: the ranges and images read before stay, the image being read is
    // discarded. An image number outside 0 to MaxImageNumber is refused
    // before any slot is added.
    [[nodiscard]] unsigned long loadSetFromStream(CInputStream* in) override;
    [[nodiscard]] unsigned long storeSetToStream(COutputStream* out) override;
    uint32_t getDataSetId() override { return DataSetId; }

    // Destroys every image, last slot first, and drops every range.
    void clear();
    // The first image number of the named range. A missing range gives 0,
    // logged as "Range not found <name>" unless the name is empty.
    int getRangeStartIndex(const CString& name) const;

    // Build the set in memory (for writing one): the image goes into slot
    // number (0 to MaxImageNumber), owned by the set, destroying the one
    // there; the range is added or replaced.
    void setImage(int number, CImage* image) { putImage(number, image); }
    void setRange(const CString& name, CRange range) { ranges.insertNode(name)->value = range; }

    int getSlotCount() const { return images.getCount(); }
    // The image of slot index, or null for an empty slot or an index outside
    // the slots.
    CImage* getImage(int index) const { return index >= 0 && index < images.getCount() ? images[index] : nullptr; }
    const CMap<CString, CRange>& getRanges() const { return ranges; }

private:
    [[nodiscard]] unsigned long readRanges(CInputStream& in);
    [[nodiscard]] unsigned long readImages(CInputStream& in);
    void putImage(int number, CImage* image);

    // Up to 4 slots inside the set.
    CArray<CImage*, 4 * sizeof(CImage*)> images;
    CMap<CString, CRange> ranges;
};

} // namespace tul
