#pragma once

#include "Core/CArray.h"
#include "Core/CDataSet.h"
#include "UI/Resources/CBrush.h"

#include <cstdint>

namespace tul {

// The brushes of one brush-set resource (".bs"), in stream order; the set
// owns them.
//
// Resource format, little-endian, nothing between the fields:
//   i32 version (1; any other loads nothing and is no error)
//   i32 brush count (below 1: none)
//   the brush records (CBrush)
//
// Loaded at start-up, then only read on the main thread; no lock.
class CBrushSet : public CDataSet {
public:
    // The data-set identifier: "brsh" in memory order.
    static constexpr uint32_t DataSetId = 0x68737262;

    CBrushSet() = default;
    ~CBrushSet() override { clear(); }

    // Replaces the brushes by the stream's. A failure keeps the brushes read
    // before the failing one.
    [[nodiscard]] unsigned long loadSetFromStream(CInputStream* in) override;
    [[nodiscard]] unsigned long storeSetToStream(COutputStream* out) override;
    uint32_t getDataSetId() override { return DataSetId; }

    // Destroys every brush.
    void clear();
    // Takes ownership of a brush (a compiled one, for writing a set).
    void addBrush(CBrush* brush) { brushes.add(brush); }

    int getBrushCount() const { return brushes.getCount(); }
    CBrush* getBrush(int index) const { return brushes[index]; }

private:
    CArray<CBrush*, 4 * sizeof(CBrush*)> brushes;
};

} // namespace tul
