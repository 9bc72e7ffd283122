/*
 * Packs pictures into run-length encoded rows, stores them per scale in a stream record, and loads
 * back the one scale that suits the interface. Compiling goes from raw pixels, optionally reduced
 * plane by plane, through the run encoder into either the current data or the map of compiled
 * scales. Writing takes only that map, while reading fills only the current data, so the two
 * directions do not feed each other. A kept record is checked in full when it is loaded, because
 * later walks over the runs rely on it.
 */
#include "UI/Resources/CImageLayer.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CLocalSettings.h"
#include "Core/NumberFormat.h"
#include "UI/Resources/CImageScaler.h"

#include <algorithm>
#include <cmath>

namespace tul {

namespace {

constexpr const char* InvalidRecord = "@tulstr_CImageLayer_readFromStream_InvalidRecord Invalid image layer record: %1.";

// Larger than any distance between two scales, so the first scale read
// becomes the first best one.
constexpr double NoScaleDistance = 99999.0;
// Packed data read from a stream without memory arrives in pieces of this
// size, so that a stored length never allocates more than the stream holds
// plus one piece.
constexpr int ReadPieceBytes = 1 << 16;
// The encoder's output grows in steps of this size.
constexpr int EncoderGrowth = 8192;
// updatePixelIntensity looks at no more runs than this.
constexpr int IntensityRuns = 10;

constexpr int RowCountBytes = 2;
// The table follows the row count directly, so the entry of row r is at byte 2 + 4 r: row 3's is
// at 14.
constexpr int RowOffsetBytes = 4;

// The coverage bounds of the classes of a 32-bit source pixel.
constexpr int MaxTransparentCoverage = 3;
// Coverage from 249 up counts as opaque, so such a pixel is stored without its coverage byte; 0 to
// 3 loses the whole pixel.
constexpr int MaxTranslucentCoverage = 248;

// Callers return the result directly: a nonzero value means failure throughout, 0 success.
[[nodiscard]] unsigned long refuse(const CString& detail)
{
    return TUL_NEW_ERROR(CString::EmptyString, InvalidRecord, detail);
}

CString describe(const char* what, int value)
{
    CString text(what);
    text.append(" ");
    text.append(itos(value));
    return text;
}

// A stored value with its top bit set comes out negative, which is how checkPackedData recognises
// an offset that is too large.
inline int32_t loadInt32LE(const uint8_t* bytes) { return int32_t(loadUInt32LE(bytes)); }

// Byte by byte, because the row table starts at byte 2 and its entries are therefore not aligned
// for an int32_t; the result does not depend on the machine's byte order either.
inline void storeInt32LE(uint8_t* bytes, int32_t value)
{
    const auto bits = uint32_t(value);
    bytes[0] = uint8_t(bits);
    bytes[1] = uint8_t(bits >> 8);
    bytes[2] = uint8_t(bits >> 16);
    bytes[3] = uint8_t(bits >> 24);
}

// Builds the packed data of a picture, run by run.
class CLayerEncoder {
public:
    // Keeps only the pointer, so the pixels must stay valid until encode has returned.
    CLayerEncoder(const uint8_t* pixels, int width, int height, int bitsPerPixel, int format)
        : pixels(pixels), width(width), height(height), sourceBytes(bitsPerPixel / 8),
          hasCoverage(bitsPerPixel == 32), format(format)
    {
    }

    void encode(CBuffer<uint8_t>& out)
    {
        ensure(RowCountBytes + RowOffsetBytes * height);
        // Low byte first: a height of 300 is stored as 44, 1.
        data[0] = uint8_t(height);
        data[1] = uint8_t(height >> 8);
        used = RowCountBytes + RowOffsetBytes * height;
        for (int row = 0; row < height; ++row)
            encodeRow(row);
        // Cuts off the growth reserve, since the buffer's size is later written as the data length
        // of the record.
        data.realloc(used);
        out = data;
    }

private:
    int classOf(const uint8_t* pixel) const
    {
        if (!hasCoverage)
            return CImageLayer::OpaqueRun;
        const int coverage = pixel[3];
        if (coverage <= MaxTransparentCoverage)
            return CImageLayer::TransparentRun;
        return coverage <= MaxTranslucentCoverage ? CImageLayer::TranslucentRun : CImageLayer::OpaqueRun;
    }

    // Collects neighbouring pixels of one class into runs. In the shade format, five pixels with
    // coverage 0, 0, 255, 255, 100 become the seven bytes 16 (two transparent), 18, s, s (two
    // opaque), 9, s, 100 (one translucent).
    void encodeRow(int row)
    {
        // Kept as an offset and not as a pointer, because flushRun can reallocate the data while
        // the row is being written.
        const int entry = RowCountBytes + RowOffsetBytes * row;
        // Must come before the first flush, while used is still the place of the row's first
        // header.
        storeInt32LE(data.getData() + entry, used);
        // Rows have no padding between them; the product is formed in size_t so that a large
        // picture does not overflow int.
        const uint8_t* source = pixels + size_t(row) * size_t(width) * size_t(sourceBytes);
        // An empty row has nothing to draw.
        if (width == 0)
            storeInt32LE(data.getData() + entry, 0);
        // Starts with an empty transparent run, which flushRun discards if the first pixel belongs
        // to another class.
        int runClass = CImageLayer::TransparentRun;
        int runStart = 0;
        int runCount = 0;
        for (int column = 0; column < width; ++column) {
            const int pixelClass = classOf(source + column * sourceBytes);
            // The long header has 13 bits for the count, so a longer run is split: 10000 opaque
            // pixels become runs of 8191 and 1809.
            if (pixelClass == runClass && runCount < CImageLayer::MaxRunPixels) {
                ++runCount;
                continue;
            }
            flushRun(entry, source, runClass, runStart, runCount);
            runClass = pixelClass;
            runStart = column;
            runCount = 1;
        }
        // The loop writes a run only when the next one begins, so the last one is still open here.
        flushRun(entry, source, runClass, runStart, runCount);
    }

    // Appends one run, header first and then its pixel bytes, and advances used past it. A
    // transparent run as wide as the row also turns the row's table entry into 0; a transparent
    // row wider than 8191 pixels is split, so it keeps its offset and its runs.
    void flushRun(int entry, const uint8_t* source, int runClass, int start, int count)
    {
        if (count == 0 && runClass == CImageLayer::TransparentRun)
            return;
        // An upper bound: two header bytes, and format bytes per pixel, which a translucent pixel
        // needs and an opaque one undercuts by one.
        ensure(2 + count * format);
        // Taken after ensure, which may have moved the buffer.
        uint8_t* out = data.getData() + used;
        if (count <= CImageLayer::MaxShortRunPixels) {
            *out++ = uint8_t(runClass | count << 3);
        } else {
            // Bit 2 marks the long header. 40 translucent pixels give 1 + 4 + 320 = 325, stored as
            // 69, 1; readRunHeader gets back class 1 and count 40.
            const int value = runClass | 4 | count << 3;
            *out++ = uint8_t(value);
            *out++ = uint8_t(value >> 8);
        }
        for (int i = 0; i < count && runClass != CImageLayer::TransparentRun; ++i)
            out = writePixel(out, source + (start + i) * sourceBytes, runClass);
        used = int(out - data.getData());
        // The header stays in the data, unreferenced.
        if (runClass == CImageLayer::TransparentRun && count == width)
            storeInt32LE(data.getData() + entry, 0);
    }

    // Must write exactly pixelBytes(format, runClass) bytes, since readers step over runs by that
    // number. The shade is taken from the pixel's first byte, blue.
    uint8_t* writePixel(uint8_t* out, const uint8_t* pixel, int runClass) const
    {
        const bool translucent = runClass == CImageLayer::TranslucentRun;
        if (format == CImageLayer::ShadeFormat) {
            *out++ = pixel[0];
        } else if (format == CImageLayer::ColorFormat) {
            *out++ = pixel[0];
            *out++ = pixel[1];
            *out++ = pixel[2];
        } else if (format != CImageLayer::CoverageFormat) {
            return out;
        }
        // Comes last in each format; for an opaque pixel in the coverage format nothing is written
        // at all.
        if (translucent)
            *out++ = pixel[3];
        return out;
    }

    // Room for more bytes behind the used ones.
    void ensure(int more)
    {
        if (used + more > data.getSize())
            data.realloc(std::max(used + more + EncoderGrowth, EncoderGrowth));
    }

    const uint8_t* pixels;
    int width;
    int height;
    int sourceBytes;
    bool hasCoverage;
    int format;
    CBuffer<uint8_t> data;
    // Bytes written so far; what lies behind them in data is reserve without meaning.
    int used = 0;
};

} // namespace

void CImageLayer::compile(double scale, int colourSlot, const void* pixels, int width, int height, int bitsPerPixel,
                          int x, int y, int extraWidth, int extraHeight, double advance, int format,
                          bool toCompiledScales)
{
    CScaledData result;
    // Encoded into a local result first, so the same code serves the current data and a compiled
    // scale.
    CLayerEncoder(static_cast<const uint8_t*>(pixels), width, height, bitsPerPixel, format).encode(result.data);
    result.geometry = CGeometry{extraWidth + width, extraHeight + height, std::round(advance), x, y, width, height};
    // A layer has one slot and one format for all its scales, and the record stores them once, so
    // scales compiled into the same layer need the same format.
    colorSlot = colourSlot;
    this->format = format;
    if (toCompiledScales) {
        // The current data and geometry stay as they were; getData does not see compiled scales.
        compiledScales.insertNode(scale)->value = result;
        return;
    }
    // getData prefers borrowed data, so without this the new owned data would stay hidden.
    borrowedData = nullptr;
    borrowedSize = 0;
    pixelData = result.data;
    geometry = result.geometry;
}

// Borrowed memory is only forgotten, not freed. The geometry stays; reset clears it as well.
void CImageLayer::dropData()
{
    pixelData.clear();
    borrowedData = nullptr;
    borrowedSize = 0;
}

void CImageLayer::reset()
{
    dropData();
    geometry = CGeometry();
}

// Reads straight into the fields, so a failure leaves them partly filled; readScaleRecord
// therefore reads into a local one. The order must match writeToStream.
unsigned long CImageLayer::CGeometry::readFromStream(CInputStream& in)
{
    for (int32_t* field : {&frameWidth, &frameHeight})
        if (const unsigned long error = in.readInt32(*field))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in.readDouble(advance))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int32_t* field : {&x, &y, &width, &height})
        if (const unsigned long error = in.readInt32(*field))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CImageLayer::CGeometry::writeToStream(COutputStream& out) const
{
    for (int32_t field : {frameWidth, frameHeight})
        if (const unsigned long error = out.writeInt32(field))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out.writeDouble(advance))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int32_t field : {x, y, width, height})
        if (const unsigned long error = out.writeInt32(field))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CImageLayer::readFromStream(CInputStream* in)
{
    // Comes first, so that a failure in the fields below does not leave the previous picture's
    // data in place.
    reset();
    if (const unsigned long error = in->readInt32(colorSlot))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in->readInt32(format))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Checked before any packed data is read, because the length of each run depends on the
    // format.
    if (!isValidFormat(format))
        return refuse(describe("format", format));
    int scaleCount = 0;
    if (const unsigned long error = in->readInt32(scaleCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (scaleCount < 0)
        return refuse(describe("scale count", scaleCount));

    // The scales are read one by one, so a count larger than the stream
    // ends at its end without allocating anything.
    int chosen = -1;
    double bestDistance = NoScaleDistance;
    for (int i = 0; i < scaleCount; ++i) {
        double scale = 0;
        if (const unsigned long error = in->readDouble(scale))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        const double distance = std::fabs(scale - LocalSettings.uiScale);
        // With a uiScale of 1.1 and scales 0.8, 1.0 and 1.25, the distances are 0.3, 0.1 and 0.15,
        // so index 1 is chosen. If there are no scales, chosen stays −1 and nothing is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            chosen = i;
        }
    }
    // Goes through the records after the chosen one too, so the stream ends up behind the whole
    // record.
    for (int i = 0; i < scaleCount; ++i)
        if (const unsigned long error = readScaleRecord(*in, i == chosen)) {
            // The failing record may come after the chosen one, whose data is already in place by
            // then.
            dropData();
            return TUL_PASS_ERROR(error, CString::EmptyString);
        }
    updatePixelIntensity();
    return 0;
}

unsigned long CImageLayer::readScaleRecord(CInputStream& in, bool keep)
{
    CGeometry record;
    int length = 0;
    if (const unsigned long error = record.readFromStream(in))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in.readInt32(length))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (length < 0)
        return refuse(describe("data length", length));
    // Of a scale that is not kept only the length is checked; its bytes are skipped.
    if (!keep) {
        if (const unsigned long error = in.consume(length))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }
    if (record.width < 0 || record.height < 0)
        return refuse(describe(record.width < 0 ? "width" : "height", std::min(record.width, record.height)));
    // Must precede checkPackedData, which compares the data with the geometry's height and width.
    geometry = record;
    if (const unsigned long error = readPackedData(in, length))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return checkPackedData();
}

// Borrowed from a stream that exposes its memory (after the stream has
// confirmed it holds all the bytes), else copied piece by piece.
unsigned long CImageLayer::readPackedData(CInputStream& in, int length)
{
    if (length == 0)
        return 0;
    // The address is taken before consume moves the stream past the bytes.
    if (const unsigned char* memory = in.getDataPtr()) {
        if (const unsigned long error = in.consume(length))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        borrowedData = memory;
        borrowedSize = length;
        return 0;
    }
    for (int done = 0; done < length;) {
        const int piece = std::min(length - done, ReadPieceBytes);
        // Relies on realloc keeping the pieces already read. A length of 150000 arrives as 65536,
        // 65536 and 18928 bytes.
        pixelData.realloc(done + piece);
        if (const unsigned long error = in.read(pixelData.getData() + done, piece))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        done += piece;
    }
    return 0;
}

// Everything the blit and updatePixelIntensity rely on, so that they need
// not check again.
unsigned long CImageLayer::checkPackedData() const
{
    const uint8_t* data = getData();
    const long long size = getDataSize();
    if (size == 0)
        return geometry.height == 0 ? 0 : refuse(describe("no data for rows:", geometry.height));
    if (size < RowCountBytes)
        return refuse(describe("data length", int(size)));
    const int rows = loadUInt16LE(data);
    if (rows != geometry.height)
        return refuse(describe("row count differs from the height:", rows));
    if (RowCountBytes + RowOffsetBytes * (long long)rows > size)
        return refuse(describe("row table longer than the data length", int(size)));
    const uint8_t* const end = data + size;
    for (int row = 0; row < rows; ++row) {
        // 0 is free to mark an empty row because byte 0 belongs to the row count and can never
        // start a run.
        const int32_t offset = loadInt32LE(data + RowCountBytes + RowOffsetBytes * row);
        if (offset == 0)
            continue;
        if (offset < 0 || offset >= size)
            return refuse(describe("row offset outside the data:", offset));
        const uint8_t* p = data + offset;
        long long covered = 0;
        // Ends even with runs of count 0: they add nothing to covered, but p moves by at least one
        // header byte each time.
        while (covered < geometry.width) {
            // Tested before readRunHeader, which reads one or two bytes without knowing where the
            // data ends.
            if (p >= end || ((*p & 4) && end - p < 2))
                return refuse(describe("runs end outside the data in row", row));
            const CRun run = readRunHeader(p);
            if (run.runClass == 3)
                return refuse(describe("run of class 3 in row", row));
            covered += run.count;
            if (covered > geometry.width)
                return refuse(describe("runs wider than the layer in row", row));
            const long long bytes = (long long)run.count * pixelBytes(format, run.runClass);
            // Compares lengths instead of advancing p first, so no pointer beyond the end of the
            // data is formed.
            if (bytes > end - p)
                return refuse(describe("runs end outside the data in row", row));
            p += bytes;
        }
    }
    return 0;
}

unsigned long CImageLayer::writeToStream(COutputStream* out) const
{
    if (const unsigned long error = out->writeInt32(colorSlot))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out->writeInt32(format))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out->writeInt32(compiledScales.getCount()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Both loops walk the map in the same order, because the reader pairs a scale with its record
    // by position alone.
    for (auto* node = compiledScales.firstNode(); node; node = compiledScales.nextNode(node))
        if (const unsigned long error = out->writeDouble(node->key))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    for (auto* node = compiledScales.firstNode(); node; node = compiledScales.nextNode(node)) {
        const CBuffer<uint8_t>& data = node->value.data;
        if (const unsigned long error = node->value.geometry.writeToStream(*out))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = out->writeInt32(data.getSize()))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (data.getSize() > 0)
            if (const unsigned long error = out->write(data.getData(), data.getSize()))
                return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

// The first translucent or opaque run with pixels among the first runs of
// row 0 gives its first pixel byte (the shade in the shade format). The walk
// ends with row 0: runs beyond its width belong to the next row. An opaque
// coverage run has no bytes and gives full coverage.
void CImageLayer::updatePixelIntensity()
{
    const uint8_t* data = getData();
    const int size = getDataSize();
    // The first table entry must be present before it can be read below.
    if (size < RowCountBytes + RowOffsetBytes || loadUInt16LE(data) == 0) {
        pixelIntensity = EmptyPixelIntensity;
        return;
    }
    // Stays in force on the early returns below, for example when row 0 is transparent throughout.
    pixelIntensity = DefaultPixelIntensity;
    const int32_t offset = loadInt32LE(data + RowCountBytes);
    if (!isValidFormat(format) || offset <= 0 || offset >= size)
        return;
    long long position = offset;
    long long covered = 0;
    for (int i = 0; i < IntensityRuns && covered < geometry.width; ++i) {
        // A long header needs its second byte inside the data as well.
        if (position >= size || ((data[position] & 4) && position + 1 >= size))
            return;
        const uint8_t* p = data + position;
        const CRun run = readRunHeader(p);
        position = p - data;
        const int bytes = pixelBytes(format, run.runClass);
        if ((run.runClass == TranslucentRun || run.runClass == OpaqueRun) && run.count > 0) {
            // No bytes per pixel can only mean an opaque run in the coverage format here.
            if (bytes == 0)
                pixelIntensity = EmptyPixelIntensity;
            else if (position < size)
                pixelIntensity = data[position];
            return;
        }
        covered += run.count;
        // Steps over the run's pixel bytes to the next header; a transparent run adds none.
        position += (long long)run.count * bytes;
    }
}

void CImageLayer::compile(CImageScaler* scaler, double sourceScale, int colourSlot, const void* pixels, int width,
                          int height, int bitsPerPixel, int x, int y, int extraWidth, int extraHeight, double advance,
                          int format)
{
    static constexpr double LayerScales[] = {0.8, 1.0, 1.25};
    static constexpr double SourceOnly[] = {1.0};
    constexpr int Planes = 4;
    constexpr uint8_t NoCoverage = 255;
    // The magnitude is a divisor below, so 0 must not get through.
    if (sourceScale == 0 || !std::isfinite(sourceScale) || width <= 0 || height <= 0)
        return;

    const int pixelCount = width * height;
    const int sourceBytes = bitsPerPixel / 8;
    CBuffer<uint8_t> planes[Planes];
    const auto* source = static_cast<const uint8_t*>(pixels);
    // The scaler works on one plane at a time, so the interleaved pixels are taken apart once and
    // reused for each scale.
    for (int plane = 0; plane < Planes; ++plane) {
        planes[plane].realloc(pixelCount);
        for (int i = 0; i < pixelCount; ++i)
            planes[plane].getData()[i] =
                plane < 3 || bitsPerPixel == 32 ? source[size_t(i) * sourceBytes + plane] : NoCoverage;
    }

    // The sign only selects the list of scales at the end; the reduction uses the magnitude.
    const double magnitude = std::fabs(sourceScale);
    const auto compileAt = [&](double scale) {
        const double f = scale / magnitude;
        // The position is rounded down to a whole target pixel, and dx is the resulting shift in
        // source pixels, 0 or negative apart from rounding. For a source scale of 2 and a scale of
        // 1.25, f is 0.625: x = 5 gives 3.125, so scaledX is 3 and dx is 3 / 0.625 − 5 = −0.2.
        const double scaledX = std::floor(f * x);
        const double scaledY = std::floor(f * y);
        const double dx = scaledX / f - x;
        const double dy = scaledY / f - y;
        // Rounds up so that a partly covered last pixel is kept, while an excess below 0.0001 from
        // floating-point error adds none. Continuing the example, a width of 10 gives 10.2 × 0.625
        // = 6.375 and so 7 pixels.
        const int newWidth = int(std::floor((width - dx) * f + 0.9999));
        const int newHeight = int(std::floor((height - dy) * f + 0.9999));
        CBuffer<uint8_t> reduced[Planes];
        // The factor passed is source pixels per target pixel, 1.6 in the example.
        for (int plane = 0; plane < Planes; ++plane)
            scaler->rescaleImage(planes[plane].getData(), width, height, newWidth, newHeight, 1 / f, reduced[plane],
                                 dx, dy);
        CBuffer<uint8_t> interleaved;
        interleaved.realloc(std::max(newWidth, 0) * std::max(newHeight, 0) * Planes);
        for (int i = 0; i < reduced[0].getSize(); ++i)
            for (int plane = 0; plane < Planes; ++plane)
                interleaved.getData()[size_t(i) * Planes + plane] = reduced[plane].getData()[i];
        // Passes 32 bits for a 24-bit source too, since the coverage plane exists either way.
        // Adding 0.0001 before rounding down keeps a product such as 3.99999 at 4.
        compile(scale, colourSlot, interleaved.getData(), newWidth, newHeight, 32, int(scaledX), int(scaledY),
                int(std::floor(f * extraWidth + 0.0001)), int(std::floor(f * extraHeight + 0.0001)), f * advance,
                format, true);
    };
    if (sourceScale > 0)
        for (const double scale : LayerScales)
            compileAt(scale);
    else
        for (const double scale : SourceOnly)
            compileAt(scale);
}

} // namespace tul
