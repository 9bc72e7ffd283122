// libFuzzer target of the resource data-set readers (palettes, image sets,
// fonts and brush sets): each input is read as a stream into a set; a set that loads is
// stored and loaded again twice. The first byte chooses the reader. Every
// layer that an image set or a font accepts, also one read before a
// failure, is drawn into a bitmap at a position and clip taken from the
// input, so that a layer the checks let through but the blit cannot walk
// shows as a read outside the input; every brush a brush set accepts draws
// a poly-line across the bitmap, so that one the drawer cannot stamp shows
// the same way. Errors are expected; crashes, leaks,
// reads outside the input and a stored form that does not read back as
// itself are what it finds.

#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/Resources/CBrushSet.h"
#include "UI/Resources/CFont.h"
#include "UI/Resources/CImageSet.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPalette.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tul;

void storeTo(CDataSet& set, CBuffer<unsigned char>& bytes)
{
    CMemoryWriteBuffer out;
    if (isError(set.storeSetToStream(&out)))
        __builtin_trap();
    out.assignToBuffer(bytes, true);
}

// The stored form of the set that loads from bytes; false when it fails
// to load.
template <class T>
bool reload(const unsigned char* bytes, size_t size, CBuffer<unsigned char>& stored)
{
    T set;
    CMemoryReader in(bytes, int(size));
    if (isError(set.loadSetFromStream(&in)))
        return false;
    storeTo(set, stored);
    return true;
}

// A stored set loads again, and from its second generation on its stored
// form is stable. The first generation may still change once: names are
// written as UTF-8 that the writer can encode (a character code above
// 0x10FFFF that the reader took is dropped), and two names that become
// equal merge.
template <class T>
void roundTrip(const uint8_t* data, size_t size)
{
    CBuffer<unsigned char> first;
    if (!reload<T>(data, size, first))
        return;
    CBuffer<unsigned char> second;
    CBuffer<unsigned char> third;
    if (!reload<T>(first.getData(), size_t(first.getSize()), second) ||
        !reload<T>(second.getData(), size_t(second.getSize()), third))
        __builtin_trap();
    if (second.getSize() != third.getSize() ||
        std::memcmp(second.getData(), third.getData(), size_t(second.getSize())) != 0)
        __builtin_trap();
}

// Draws every layer of the set at positions around a 64 × 64 bitmap, with a
// clip and an opacity derived from the layer's place in the set.
void drawLayers(const CImageSet& set)
{
    CLinearBitmap bitmap;
    if (isError(bitmap.resize(64, 64)))
        __builtin_trap();
    CColor colour;
    std::memset(&colour, 0x80, sizeof colour);
    colour.opacity = 1.0;
    unsigned seed = 1;
    for (int slot = 0; slot < set.getSlotCount(); ++slot) {
        const CImage* image = set.getImage(slot);
        for (int index = 0; image && index < image->getLayerCount(); ++index) {
            seed = seed * 1103515245u + 12345u;
            const int x = int(seed >> 8 & 63) - 16;
            const int y = int(seed >> 16 & 63) - 16;
            const CRectangleInt clip{int(seed & 7), int(seed >> 3 & 7), 64 - int(seed & 7), 64 - int(seed >> 3 & 7)};
            const double opacity = (seed >> 24 & 1) ? 1.0 : 0.5;
            bitmap.drawImageLayer(image->getLayer(index), x, y, clip, &colour, opacity);
        }
    }
}

// Draws a poly-line that leaves and re-enters a 64 × 64 bitmap with every
// brush of the set.
void drawBrushes(const CBrushSet& set)
{
    CLinearBitmap bitmap;
    if (isError(bitmap.resize(64, 64)))
        __builtin_trap();
    CColor colour;
    std::memset(&colour, 0x80, sizeof colour);
    colour.opacity = 1.0;
    const CPoint points[] = {{-20.5, 3.25}, {70.125, 40.5}, {31.75, 31.0}, {31.8, 90.0}, {0.0, 0.0}};
    const CRectangleInt clip{3, 5, 57, 59};
    for (int i = 0; i < set.getBrushCount(); ++i)
        bitmap.drawPolyLine(points, 5, 0, 0, set.getBrush(i), clip, &colour, 200, 0.75);
}

void readAndDrawBrushes(const uint8_t* data, size_t size)
{
    CBrushSet set;
    CMemoryReader in(data, int(size));
    isError(set.loadSetFromStream(&in)); // failures are expected
    drawBrushes(set);
    roundTrip<CBrushSet>(data, size);
}

// Loads the set as it is, draws what it accepted, then checks the round
// trip.
template <class T>
void readAndDraw(const uint8_t* data, size_t size)
{
    T set;
    CMemoryReader in(data, int(size));
    isError(set.loadSetFromStream(&in)); // failures are expected
    drawLayers(set);
    roundTrip<T>(data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    switch (data[0] % 4) {
    case 0:
        roundTrip<CPalette>(data + 1, size - 1);
        break;
    case 1:
        readAndDraw<CImageSet>(data + 1, size - 1);
        break;
    case 2:
        readAndDraw<CFont>(data + 1, size - 1);
        break;
    default:
        readAndDrawBrushes(data + 1, size - 1);
        break;
    }
    return 0;
}
