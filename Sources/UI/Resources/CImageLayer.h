#pragma once

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace tul {

// One run-length encoded picture: a coverage mask, a shade with coverage or
// a colour with coverage, tinted by a view colour slot when drawn
// (CLinearBitmap::drawImageLayer). The unit of image sets, font glyphs and
// the gradient control.
//
// Packed pixel data, little-endian, offsets from its first byte:
//   u16 row count (= height, so at most 65535 rows)
//   i32 × rows: offset of each row's first run header; 0 marks a row that
//       is transparent throughout and has nothing to draw
//   the runs of every row, row 0 first; a row's runs cover exactly the
//   width, left to right.
// A run is a header, then its pixel bytes:
//   short header, one byte h with bit 2 clear: class = bits 0-1, count =
//       bits 3-7 (0 to 31);
//   long header, two bytes with bit 2 of the first set: v = h0 + 256 h1,
//       class = bits 0-1, count = bits 3-15 (0 to 8191); written exactly
//       when the count exceeds 31.
// Classes: 0 transparent (no bytes), 1 translucent, 2 opaque; 3 never
// occurs. A run of count 0 has no bytes and no effect. Bytes per pixel:
//   format 1 (coverage):  translucent a;             opaque nothing
//   format 2 (shade):     translucent s, a;          opaque s
//   format 4 (colour):    translucent c0, c1, c2, a; opaque c0, c1, c2
// with c0, c1, c2 the source pixel's blue, green and red and the coverage a
// from 4 to 248. Bytes that no row reaches may follow.
//
// Stream record (little-endian i32 unless said): colour slot, format, scale
// count n, n doubles (the scales, ascending), then per scale: frame width,
// frame height, advance (double), x, y, width, height, data length L, and L
// bytes of packed data.
//
// Borrowed data: a layer read from a stream that exposes its memory
// (CInputStream::getDataPtr, as the embedded resources do) points into that
// memory instead of copying it, so it must not outlive the stream's memory.
// The embedded resources stay for the life of the process; a layer read
// from any other memory is the reader's responsibility.
//
// Main thread only; no lock.
class CImageScaler;

class CImageLayer : public CCheckedObject {
public:
    enum CFormat : int { CoverageFormat = 1, ShadeFormat = 2, ColorFormat = 4 };
    enum CRunClass : int { TransparentRun = 0, TranslucentRun = 1, OpaqueRun = 2 };

    static constexpr int MaxRunPixels = 8191;
    static constexpr int MaxShortRunPixels = 31;
    static constexpr int MaxRows = 65535;
    // The pixel intensity of a new layer and of a first row without pixels.
    static constexpr int DefaultPixelIntensity = 128;
    // The pixel intensity of a layer without rows.
    static constexpr int EmptyPixelIntensity = 255;

    // The sizes and place of the packed data of one scale, in the order of
    // the stream record.
    struct CGeometry {
        // The nominal size of the picture; views align and tile by it.
        int32_t frameWidth = 0;
        int32_t frameHeight = 0;
        // Horizontal advance in whole pixels (glyphs).
        double advance = 0;
        // The stored rectangle relative to the frame's top-left corner.
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;

        [[nodiscard]] unsigned long readFromStream(CInputStream& in);
        [[nodiscard]] unsigned long writeToStream(COutputStream& out) const;
    };

    // One compiled scale: its packed data and geometry.
    struct CScaledData {
        CBuffer<uint8_t> data;
        CGeometry geometry;
    };

    // A decoded run header.
    struct CRun {
        int runClass;
        int count;
    };

    // Decodes the run header at p and moves p past it (1 or 2 bytes).
    static CRun readRunHeader(const uint8_t*& p)
    {
        const int first = p[0];
        if (!(first & 4)) {
            ++p;
            return CRun{first & 3, first >> 3};
        }
        const int value = first | p[1] << 8;
        p += 2;
        return CRun{value & 3, value >> 3};
    }
    // Bytes per pixel of a run of the class in the format: the format for
    // translucent pixels, one fewer for opaque ones, none for transparent.
    static int pixelBytes(int format, int runClass)
    {
        return runClass == TranslucentRun ? format : runClass == OpaqueRun ? format - 1 : 0;
    }
    static bool isValidFormat(int format)
    {
        return format == CoverageFormat || format == ShadeFormat || format == ColorFormat;
    }

    CImageLayer() = default;
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;

    // Encodes height rows of width pixels (bitsPerPixel 32: blue, green,
    // red, coverage; 24: the same without coverage, all opaque), stored back
    // to back, in format 1, 2 or 4 and at most MaxRows rows. The result
    // becomes the current data (owned, borrowed data forgotten), or with
    // toCompiledScales the compiled scale of that key, replacing one with
    // the same key. Frame size = size + extra; the advance is rounded to
    // the nearest integer. Sets the colour slot and the format either way.
    void compile(double scale, int colourSlot, const void* pixels, int width, int height, int bitsPerPixel, int x,
                 int y, int extraWidth, int extraHeight, double advance, int format, bool toCompiledScales);

    // Compiles a picture drawn at |sourceScale| into the compiled scales
    // 0.8, 1.0 and 1.25 (1.0 alone for a negative sourceScale): each of its
    // four planes (blue, green, red, coverage; 255 for 24 bits) is reduced
    // with the scaler by |sourceScale| / scale on a grid aligned with the
    // scaled position, and the result encoded as above. Scales larger than
    // the source's are not enlarged: the scaler gives them zeros. A
    // sourceScale of 0 (or not finite) or an empty picture compiles
    // nothing.
    void compile(CImageScaler* scaler, double sourceScale, int colourSlot, const void* pixels, int width,
                 int height, int bitsPerPixel, int x, int y, int extraWidth, int extraHeight, double advance,
                 int format);

    // Reads one stream record and keeps the scale nearest
    // LocalSettings.uiScale (the earlier one on a tie). The record is checked
    // against itself and the bytes the stream holds before anything of it is
    // kept: a count or length below 0, a format other than 1, 2 or 4, a
    // size below 0, and packed data whose row count differs from the height,
    // whose row offsets or run bytes lie outside the data, which holds a run
    // of class 3 or whose runs do not cover exactly the width, are refused
    // with InvalidRecord. A failure leaves no current data.
    [[nodiscard]] unsigned long readFromStream(CInputStream* in);
    // Writes one record from the compiled scales (the current data is never
    // written: a layer that was read writes a scale count of 0).
    [[nodiscard]] unsigned long writeToStream(COutputStream* out) const;

    // Drops the current data and zeroes the frame, advance and rectangle;
    // the colour slot, format, pixel intensity and compiled scales stay.
    void reset();
    // The shade of the first drawn pixel of row 0 (see the source).
    void updatePixelIntensity();

    int getColorSlot() const { return colorSlot; }
    int getFormat() const { return format; }
    const CGeometry& getGeometry() const { return geometry; }
    int getFrameWidth() const { return geometry.frameWidth; }
    int getFrameHeight() const { return geometry.frameHeight; }
    double getAdvance() const { return geometry.advance; }
    int getX() const { return geometry.x; }
    int getY() const { return geometry.y; }
    int getWidth() const { return geometry.width; }
    int getHeight() const { return geometry.height; }
    int getPixelIntensity() const { return pixelIntensity; }
    // The packed data of the current scale (borrowed if any, else owned);
    // null without data.
    const uint8_t* getData() const { return borrowedData ? borrowedData : pixelData.getData(); }
    int getDataSize() const { return borrowedData ? borrowedSize : pixelData.getSize(); }
    bool isBorrowed() const { return borrowedData != nullptr; }
    const CMap<double, CScaledData>& getCompiledScales() const { return compiledScales; }

private:
    [[nodiscard]] unsigned long readScaleRecord(CInputStream& in, bool keep);
    [[nodiscard]] unsigned long readPackedData(CInputStream& in, int length);
    [[nodiscard]] unsigned long checkPackedData() const;
    void dropData();

    int32_t colorSlot = 0;
    CBuffer<uint8_t> pixelData;
    const uint8_t* borrowedData = nullptr;
    int32_t borrowedSize = 0;
    CMap<double, CScaledData> compiledScales;
    int32_t pixelIntensity = DefaultPixelIntensity;
    int32_t format = 0;
    CGeometry geometry;
};

} // namespace tul
