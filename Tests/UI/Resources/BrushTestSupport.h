#pragma once

// Brushes in tests: the product's brush set (line widths 0, 1.48 and 2.96,
// 4 sub-pixel bits) compiled once per process with the default scaler, and
// brushes read from stream bytes at a chosen user-interface scale.

#include "UI/Resources/CBrush.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CImageScaler.h"

#include "Core/CLocalSettings.h"
#include "ImageTestSupport.h"

namespace tul::test {

// Sets the user-interface scale for one scope.
class CBrushScaleKeeper {
public:
    explicit CBrushScaleKeeper(double scale) : previous(LocalSettings.uiScale) { LocalSettings.uiScale = scale; }
    ~CBrushScaleKeeper() { LocalSettings.uiScale = previous; }

private:
    double previous;
};

inline constexpr double ProductLineWidths[] = {0.0, 1.48, 2.96};
inline constexpr int ProductSubPixelBits = 4;
// Supersampling of the compiled discs per axis.
inline constexpr int BrushOversampling = 4;

inline Bytes storeBrushSet(CBrushSet& set)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(set.storeSetToStream(&out), 0u);
    CBuffer<unsigned char> content;
    out.assignToBuffer(content, false);
    return Bytes(content.getData(), content.getData() + content.getSize());
}

// The stored form of the product's set, compiled at the first call.
inline const Bytes& productBrushSetBytes()
{
    static const Bytes bytes = [] {
        CImageScaler scaler;
        CBrushSet set;
        for (const double width : ProductLineWidths) {
            auto* brush = new CBrush;
            brush->compile(&scaler, width, BrushOversampling, ProductSubPixelBits);
            set.addBrush(brush);
        }
        return storeBrushSet(set);
    }();
    return bytes;
}

[[nodiscard]] inline unsigned long loadBrushSet(CBrushSet& set, const Bytes& bytes)
{
    CMemoryReader in(bytes.data(), int(bytes.size()));
    return set.loadSetFromStream(&in);
}

// The product's set as loaded at the scale; its footprints point into the
// bytes of productBrushSetBytes, which live as long as the process.
inline void loadProductBrushes(CBrushSet& set, double uiScale)
{
    CBrushScaleKeeper scale(uiScale);
    ASSERT_EQ(loadBrushSet(set, productBrushSetBytes()), 0u);
}

} // namespace tul::test
