#pragma once

#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"
#include "UI/Resources/CColor.h"

#include <cstdint>

namespace tul {

// A colour of a palette: a block of the block pool.
struct CPaletteColor : CCheckedObject, CColor {};

// A colour scheme: named colours and named colour ranges. A range R of n
// members stands for the colours "R|0" to "R|<n-1>" among the named
// colours; the range table records only the count. Names compare by
// character code, and the maps are stored in that order.
//
// Resource format (".pal"), little-endian, nothing between the fields:
//   int32 version (1; any other loads nothing and is no error)
//   int32 colour count (below 1: none), then per colour a string record
//         (int32 byte count, UTF-8) and the 776-byte colour (CColor)
//   int32 range count (below 1: none), then per range a string record and
//         an int32 member count
// Counts are not trusted: each record is read whole before anything is
// allocated for it, so a count larger than the stream ends at its end.
//
// The palette always has a default colour, answered for every name that is
// not found: transparent black (opacity 0, all ramps 0) in a new palette,
// and after each load that reaches its end a copy of the stream's "Default"
// (transparent black again when the stream has none).
//
// Created at start-up, then only read on the main thread; no lock.
class CPalette : public CDataSet {
public:
    // The data-set identifier: "plte" in memory order.
    static constexpr uint32_t DataSetId = 0x65746C70;

    CPalette();
    ~CPalette() override = default;

    // Replaces the named colours by the stream's; ranges of the stream are
    // added to (or update) the ranges held. A failure stops at once and
    // leaves what was read so far, with the previous default colour.
    [[nodiscard]] unsigned long loadSetFromStream(CInputStream* in) override;
    [[nodiscard]] unsigned long storeSetToStream(COutputStream* out) override;
    uint32_t getDataSetId() override { return DataSetId; }

    // The colour of the name (never a copy). A name that is a range, and no
    // colour, chooses its member lround((n − 1) × position), unclamped. A
    // name not found is logged ("Color not found: '<name>'") and answered
    // with the default colour itself, always the same pointer until the next
    // load, so that callers can tell a missing colour by comparing with
    // getDefaultColor(). Valid until the next load or the palette's end.
    const CColor* findColor(const CString& name, double position) const;
    const CColor* getDefaultColor() const { return defaultColor.get(); }

    // Build the palette in memory (for writing one): the colour under the
    // name, replacing one of that name; the range's member count. The
    // default colour is derived when the palette is loaded.
    void setColor(const CString& name, const CColor& colour);
    void setRange(const CString& name, int memberCount) { ranges.insertNode(name)->value = memberCount; }

    // Releases the named colours; the ranges and the default stay.
    void clear();

    int getColorCount() const { return colors.getCount(); }
    int getRangeCount() const { return ranges.getCount(); }
    const CMap<CString, int>& getRanges() const { return ranges; }
    const CMap<CString, CPtrKeeper<CPaletteColor*>>& getColors() const { return colors; }

private:
    [[nodiscard]] unsigned long readColors(CInputStream& in);
    [[nodiscard]] unsigned long readRanges(CInputStream& in);
    void deriveDefaultColor();
    const CColor* findMember(const CString& name, int memberCount, double position) const;

    CPtrKeeper<CPaletteColor*> defaultColor;
    CMap<CString, CPtrKeeper<CPaletteColor*>> colors;
    CMap<CString, int> ranges;
};

} // namespace tul
