#pragma once

// Image layers in tests: raw pictures, a plain decoder of packed data that
// knows nothing of the encoder, a plain per-pixel drawing of a decoded
// picture, stream bytes of layer records, image sets and fonts, and
// resources filed for the length of the process.

#include "UI/Resources/CColor.h"
#include "UI/Resources/CImageLayer.h"
#include "UI/Resources/CRectangle.h"

#include "../../Core/ErrorTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CResourceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

using Bytes = std::vector<unsigned char>;

// Raw source pixels: blue, green, red and (at 32 bits) coverage, rows back
// to back.
struct CPicture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    Bytes pixels;

    const uint8_t* at(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * (bitsPerPixel / 8); }
};

// One row of pixels from their first bytes and coverages (32 bits).
inline CPicture pictureRow(const std::vector<std::pair<uint8_t, uint8_t>>& firstAndCoverage)
{
    CPicture picture{int(firstAndCoverage.size()), 1, 32, {}};
    for (const auto& [first, coverage] : firstAndCoverage)
        picture.pixels.insert(picture.pixels.end(), {first, uint8_t(first + 1), uint8_t(first + 2), coverage});
    return picture;
}

// Compiles the picture at scale 1 into the current data.
inline void compileCurrent(CImageLayer& layer, const CPicture& picture, int format, int x = 0, int y = 0)
{
    layer.compile(1.0, 0, picture.pixels.data(), picture.width, picture.height, picture.bitsPerPixel, x, y, 0, 0, 0,
                  format, false);
}

inline Bytes currentData(const CImageLayer& layer)
{
    return Bytes(layer.getData(), layer.getData() + layer.getDataSize());
}

// A decoded pixel: its class and its stored bytes.
struct CDecodedPixel {
    int runClass = CImageLayer::TransparentRun;
    Bytes bytes;
    bool operator==(const CDecodedPixel&) const = default;
};

// What the encoder must store for a source pixel: the class by coverage
// (24 bits: opaque) and the bytes of the format.
inline CDecodedPixel expectedPixel(const CPicture& picture, int x, int y, int format)
{
    const uint8_t* p = picture.at(x, y);
    CDecodedPixel pixel;
    const int coverage = picture.bitsPerPixel == 32 ? p[3] : 255;
    pixel.runClass = coverage <= 3 ? 0 : coverage <= 248 ? 1 : 2;
    if (pixel.runClass == 0)
        return pixel;
    if (format == 2)
        pixel.bytes = {p[0]};
    else if (format == 4)
        pixel.bytes = {p[0], p[1], p[2]};
    if (pixel.runClass == 1)
        pixel.bytes.push_back(p[3]);
    return pixel;
}

// Decodes packed data plainly, row by row; a structural fault fails the
// test and gives what was decoded so far.
inline std::vector<CDecodedPixel> decodePlain(const Bytes& data, int width, int height, int format)
{
    std::vector<CDecodedPixel> pixels(size_t(width) * size_t(height));
    EXPECT_GE(data.size(), 2u + 4u * unsigned(height));
    if (data.size() < 2u + 4u * unsigned(height))
        return pixels;
    EXPECT_EQ(data[0] | data[1] << 8, height);
    for (int row = 0; row < height; ++row) {
        const unsigned char* entry = data.data() + 2 + 4 * row;
        size_t pos = size_t(entry[0] | entry[1] << 8 | entry[2] << 16 | entry[3] << 24);
        if (pos == 0)
            continue;
        int column = 0;
        while (column < width) {
            if (pos >= data.size()) {
                ADD_FAILURE() << "row " << row << " runs past the data";
                return pixels;
            }
            int header = data[pos++];
            if (header & 4)
                header |= data[pos++] << 8;
            const int runClass = header & 3;
            const int count = header >> 3;
            EXPECT_NE(runClass, 3);
            const int bytes = runClass == 1 ? format : runClass == 2 ? format - 1 : 0;
            for (int i = 0; i < count && column < width; ++i, ++column) {
                CDecodedPixel& pixel = pixels[size_t(row) * width + column];
                pixel.runClass = runClass;
                pixel.bytes.assign(data.begin() + long(pos), data.begin() + long(pos + bytes));
                pos += bytes;
            }
        }
        EXPECT_EQ(column, width) << "row " << row;
    }
    return pixels;
}

// Draws a decoded picture pixel by pixel, straight from the blit's
// formulas: bitmap bytes 1 to 3 of every pixel of the layer inside the clip.
inline void referenceDraw(Bytes& bitmap, int bitmapWidth, const std::vector<CDecodedPixel>& pixels, int layerWidth,
                          int format, int originX, int originY, const CRectangleInt& clip, const CColor& colour,
                          double opacity)
{
    const double product = opacity * colour.opacity * 32768.0;
    const int weight = product >= 32768 ? 32768 : product > 0 ? int(product) : 0;
    const bool full = weight >= 32640;
    for (size_t index = 0; index < pixels.size(); ++index) {
        const CDecodedPixel& pixel = pixels[index];
        const int px = originX + int(index % size_t(layerWidth));
        const int py = originY + int(index / size_t(layerWidth));
        if (pixel.runClass == 0 || px < clip.x || px >= clip.x + clip.width || py < clip.y ||
            py >= clip.y + clip.height)
            continue;
        int value[3];
        if (format == 1) {
            value[0] = colour.red[255], value[1] = colour.green[255], value[2] = colour.blue[255];
        } else if (format == 2) {
            const int s = pixel.bytes[0];
            value[0] = colour.red[s], value[1] = colour.green[s], value[2] = colour.blue[s];
        } else {
            value[0] = pixel.bytes[2], value[1] = pixel.bytes[1], value[2] = pixel.bytes[0];
        }
        unsigned char* dst = bitmap.data() + (size_t(py) * bitmapWidth + px) * 4;
        for (int c = 0; c < 3; ++c) {
            const long long d = dst[c + 1];
            const long long v = value[c];
            long long result;
            if (pixel.runClass == 2) {
                result = full ? v : ((v - d) * weight + d * 32768) / 32768;
            } else {
                const long long a = pixel.bytes.back();
                result = full ? ((v - d) * a + d * 256) / 256 : ((v - d) * a * weight + d * 8388608) / 8388608;
            }
            dst[c + 1] = uint8_t(result);
        }
    }
}

// A random picture: some rows fully transparent, runs of every class.
inline CPicture randomPicture(std::mt19937& random, int width, int height, int bitsPerPixel)
{
    CPicture picture{width, height, bitsPerPixel, {}};
    const int bytes = bitsPerPixel / 8;
    picture.pixels.resize(size_t(width) * height * bytes);
    std::uniform_int_distribution<int> byte(0, 255);
    static constexpr uint8_t Coverages[] = {0, 3, 4, 100, 248, 249, 255};
    for (int y = 0; y < height; ++y) {
        const bool emptyRow = random() % 5 == 0;
        uint8_t coverage = 0;
        for (int x = 0; x < width; ++x) {
            // Runs of a few pixels of one class, broken at random.
            if (random() % 6 == 0)
                coverage = emptyRow ? Coverages[random() % 2] : Coverages[random() % 7];
            uint8_t* p = picture.pixels.data() + (size_t(y) * width + x) * bytes;
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(byte(random));
            if (bytes == 4)
                p[3] = coverage == 100 ? uint8_t(4 + random() % 245) : coverage;
        }
    }
    return picture;
}

// Stream bytes written field by field.
class CStreamBytes {
public:
    CStreamBytes& i32(int value)
    {
        EXPECT_EQ(out.writeInt32(value), 0u);
        return *this;
    }
    CStreamBytes& f64(double value)
    {
        EXPECT_EQ(out.writeDouble(value), 0u);
        return *this;
    }
    CStreamBytes& string(const char* text)
    {
        EXPECT_EQ(out.writeString(CString(text)), 0u);
        return *this;
    }
    CStreamBytes& bytes(const Bytes& content)
    {
        if (!content.empty()) {
            EXPECT_EQ(out.write(content.data(), int(content.size())), 0u);
        }
        return *this;
    }
    Bytes take()
    {
        CBuffer<unsigned char> content;
        out.assignToBuffer(content, false);
        return Bytes(content.getData(), content.getData() + content.getSize());
    }

private:
    CMemoryWriteBuffer out;
};

// The stream record of a layer's compiled scales.
inline Bytes layerRecord(const CImageLayer& layer)
{
    CMemoryWriteBuffer out;
    EXPECT_EQ(layer.writeToStream(&out), 0u);
    CBuffer<unsigned char> content;
    out.assignToBuffer(content, false);
    return Bytes(content.getData(), content.getData() + content.getSize());
}

// A layer record with one scale of a picture: a coverage mask of width
// pixels in one opaque row, so the width tells layers apart.
inline Bytes maskLayerRecord(int width)
{
    const CPicture picture{width, 1, 24, Bytes(size_t(width) * 3, 0)};
    CImageLayer layer;
    layer.compile(1.0, 0, picture.pixels.data(), width, 1, 24, 0, 0, 0, 0, double(width), 1, true);
    return layerRecord(layer);
}

// Coverage pictures (32 bits: blue, green, red, coverage).
inline CPicture coveragePicture(int width, int height, const std::function<uint8_t(int, int)>& coverage)
{
    CPicture picture{width, height, 32, Bytes(size_t(width) * height * 4, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[(size_t(y) * width + x) * 4 + 3] = coverage(x, y);
    return picture;
}

// The layer record of a coverage picture in a colour slot.
inline Bytes maskRecord(const CPicture& picture, int slot)
{
    CImageLayer layer;
    layer.compile(1.0, slot, picture.pixels.data(), picture.width, picture.height, 32, 0, 0, 0, 0,
                  double(picture.width), 1, true);
    return layerRecord(layer);
}

// An opaque rectangle's layer record.
inline Bytes rectRecord(int width, int height, int slot = 0)
{
    return maskRecord(coveragePicture(width, height, [](int, int) { return uint8_t(255); }), slot);
}

// An image set's bytes: ranges, then images as a number and layer records.
struct CImageSetBytes {
    int version = 1;
    std::vector<std::pair<std::string, std::pair<int, int>>> ranges;
    std::vector<std::pair<int, std::vector<Bytes>>> images;

    void writeTo(CStreamBytes& out) const
    {
        out.i32(version);
        if (version != 1)
            return;
        out.i32(int(ranges.size()));
        for (const auto& [name, range] : ranges)
            out.string(name.c_str()).i32(range.first).i32(range.second);
        out.i32(int(images.size()));
        for (const auto& [number, layers] : images) {
            out.i32(number).i32(int(layers.size()));
            for (const Bytes& layer : layers)
                out.bytes(layer);
        }
    }
    Bytes bytes() const
    {
        CStreamBytes out;
        writeTo(out);
        return out.take();
    }
};

// A font's bytes: its version, the glyphs' image set and the metrics.
inline Bytes fontBytes(const CImageSetBytes& glyphs, int ascent, int descent, int capGap)
{
    CStreamBytes out;
    out.i32(1);
    glyphs.writeTo(out);
    out.i32(ascent).i32(descent).i32(capGap);
    return out.take();
}

// A colour with random ramps.
inline CColor randomColour(std::mt19937& random, double opacity)
{
    CColor colour;
    colour.opacity = opacity;
    for (int i = 0; i < 256; ++i) {
        colour.red[i] = uint8_t(random());
        colour.green[i] = uint8_t(random());
        colour.blue[i] = uint8_t(random());
    }
    return colour;
}

// Files the bytes as an embedded resource (a 32-bit length, then the
// content); the block lives as long as the process's resource list. Returns
// the block's content.
inline const unsigned char* embedResource(const std::string& name, const Bytes& bytes)
{
    static std::list<Bytes> blocks;
    Bytes& block = blocks.emplace_back(4 + bytes.size());
    const uint32_t size = uint32_t(bytes.size());
    std::memcpy(block.data(), &size, 4);
    std::copy(bytes.begin(), bytes.end(), block.begin() + 4);
    CResourceReader::registerResource(CString(name.c_str()), block.data());
    return block.data() + 4;
}

// Whether a line of the error starts with the source name's location.
inline bool hasLocation(const std::vector<std::string>& lines, const std::string& source,
                        const std::string& context = std::string())
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(source + "(") && (context.empty() || line.ends_with("// " + context));
    });
}

} // namespace tul::test
