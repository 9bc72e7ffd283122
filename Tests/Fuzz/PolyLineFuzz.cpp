// libFuzzer target of the poly-line drawing: the input gives a bitmap size,
// a clip inside it, an offset, a brush (side 1 to 16, sub-pixel bits 0 to 4,
// any radius and line width, footprints from the input) and then points as
// raw doubles (NaN, infinities and huge values included). Both poly-line
// forms draw them; a pixel outside the clip that changes, or coverage
// outside the clip's stamp limits (the clip, 16 pixels larger to the right
// and down, in coverage coordinates), traps, and the sanitizers catch any
// access beyond the pixels or the coverage.

#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CLineDrawer.h"
#include "UI/Resources/CLinearBitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace tul;

// Reads input bytes in order; past the end it answers zeros.
class CInput {
public:
    CInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    uint8_t byte() { return position < size ? data[position++] : 0; }
    double number()
    {
        double value = 0;
        if (size - position >= sizeof value) {
            std::memcpy(&value, data + position, sizeof value);
            position += sizeof value;
        } else {
            position = size;
        }
        return value;
    }
    size_t left() const { return size - position; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// A brush set of one brush, through the reader, so that only brushes the
// reader accepts are drawn.
std::vector<uint8_t> brushBytes(CInput& in)
{
    const int side = 1 + in.byte() % 16;
    // Up to 4 sub-pixel bits keep the footprints (at most 256 × 256 bytes)
    // quick to build; the drawer's arithmetic is the same for every s.
    const int bits = in.byte() % 5;
    const double lineWidth = in.number();
    const double radius = in.number();
    const int length = side * side << (2 * bits);
    CMemoryWriteBuffer out;
    const auto check = [](unsigned long error) {
        if (isError(error))
            __builtin_trap();
    };
    check(out.writeInt32(1));
    check(out.writeInt32(1));
    check(out.writeDouble(lineWidth));
    check(out.writeInt32(bits));
    check(out.writeInt32(1));
    check(out.writeDouble(1.0));
    check(out.writeInt32(side));
    check(out.writeDouble(radius));
    check(out.writeInt32(length));
    std::vector<uint8_t> footprints(static_cast<size_t>(length));
    for (size_t i = 0; i < footprints.size(); ++i)
        footprints[i] = uint8_t(in.byte() | 1); // never 0, so every stamp shows
    check(out.write(footprints.data(), length));
    CBuffer<unsigned char> bytes;
    out.assignToBuffer(bytes, true);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Traps when a pixel outside the clip differs from the copy.
void checkOutsideClip(const CLinearBitmap& drawn, const CLinearBitmap& before, const CRectangleInt& clip)
{
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x) {
            const bool inside = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
            if (!inside && std::memcmp(drawn.pixelAt(x, y), before.pixelAt(x, y), 4) != 0)
                __builtin_trap();
        }
}

// Stamps lie at clip + 0 to clip + 16 − W in coverage coordinates, so their
// W × W footprints cover clip + 0 to clip + 15.
void checkSpans(const CLineDrawer& drawer, const CRectangleInt& clip)
{
    for (int row = 0; row < drawer.getPaddedHeight() + 16; ++row) {
        const int first = drawer.getRowFirst(row);
        if (first == -1)
            continue;
        const int end = drawer.getRowEnd(row);
        if (row < clip.y || row >= clip.y + clip.height + 16 || first < clip.x || end > clip.x + clip.width + 16 ||
            end <= first)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    CInput in(data, size);
    const int width = 1 + (in.byte() | in.byte() << 8) % 700;
    const int height = 1 + (in.byte() | in.byte() << 8) % 300;
    const int clipX = (in.byte() | in.byte() << 8) % width;
    const int clipY = (in.byte() | in.byte() << 8) % height;
    const CRectangleInt clip{clipX, clipY, 1 + (in.byte() | in.byte() << 8) % (width - clipX),
                             1 + (in.byte() | in.byte() << 8) % (height - clipY)};
    const int x = int(int8_t(in.byte())) * 4;
    const int y = int(int8_t(in.byte())) * 4;
    const std::vector<uint8_t> bytes = brushBytes(in);
    CBrushSet set;
    CMemoryReader reader(bytes.data(), int(bytes.size()));
    if (isError(set.loadSetFromStream(&reader)) || set.getBrushCount() != 1)
        __builtin_trap();
    std::vector<CPoint> points;
    while (in.left() >= 16 && points.size() < 64) {
        const double px = in.number();
        points.push_back({px, in.number()});
    }

    CLinearBitmap bitmap;
    CLinearBitmap before;
    if (isError(bitmap.resize(width, height)))
        __builtin_trap();
    std::memset(bitmap.getPixels(), 0x40, size_t(bitmap.getStride()) * height);
    before.copyFrom(bitmap);
    CColor colour;
    std::memset(&colour, 0xC0, sizeof colour);
    colour.opacity = 1.0;
    bitmap.drawPolyLine(points.data(), int(points.size()), x, y, set.getBrush(0), clip, &colour, 200, 0.6);
    checkSpans(*bitmap.getLineDrawer(), clip);
    bitmap.drawPolyLineFast(points.data(), int(points.size()), x, y, clip, &colour, 300, 0.6);
    bitmap.drawPolyLineFast(points.data(), int(points.size()), x, y, clip, &colour, 10, 1.0);
    checkOutsideClip(bitmap, before, clip);
    return 0;
}
