/*
 * Renders the footprints of a round brush ahead of time and loads the set that suits the current
 * interface scale. Compiling draws a disc for several scales and, within each, for a square grid
 * of sub-pixel shifts, and writing stores all of these. Reading keeps only the scale nearest to
 * LocalSettings.uiScale, either as a pointer into the stream's memory or as a copy in
 * footprintBuffer. The stream holds line width, sub-pixel bits and scale count, then all the
 * scales, then one record per scale in the same order, so reader and writer must change together.
 */
#include "UI/Resources/CBrush.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CLocalSettings.h"
#include "Core/NumberFormat.h"
#include "UI/Resources/CImageScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tul {

namespace {

constexpr const char* InvalidBrush = "@tulstr_CBrush_readFromStream_InvalidBrush Invalid brush record: %1.";

// Larger than any distance between two scales, so the first scale read
// becomes the first best one.
constexpr double NoScaleDistance = 99999.0;

// The user-interface scales that compile renders.
constexpr double CompiledScales[] = {0.8, 1.0, 1.25};

// The value that fills a covered cell of the supersampled grid.
constexpr uint8_t FullCoverage = 255;

// Builds the error for a record that breaks a rule, from the name of the field and its value. The
// value is clamped because itos is given an int: 3000000000 would be shown as 2147483647.
[[nodiscard]] unsigned long refuse(const char* what, long long value)
{
    CString detail(what);
    detail.append(" ");
    detail.append(itos(int(std::clamp<long long>(value, INT32_MIN, INT32_MAX))));
    return TUL_NEW_ERROR(CString::EmptyString, InvalidBrush, detail);
}

} // namespace

// Clears what reading fills in. The footprints made by compile, in compiledScales, stay.
void CBrush::reset()
{
    footprintBuffer.clear();
    side = 0;
    radius = 0;
    lineWidth = 0;
    subPixelBits = 0;
}

unsigned long CBrush::readFromStream(CInputStream* in)
{
    reset();
    footprintPointer = nullptr;
    if (const unsigned long error = in->readDouble(lineWidth))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in->readInt32(subPixelBits))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // A count of zero or less runs neither loop, and the read succeeds with side 0 and no
    // footprints.
    int scaleCount = 0;
    if (const unsigned long error = in->readInt32(scaleCount))
        return TUL_PASS_ERROR(error, CString::EmptyString);

    // Read one by one, so that a count larger than the stream ends at its
    // end without allocating anything.
    int chosen = -1;
    double bestDistance = NoScaleDistance;
    for (int i = 0; i < scaleCount; ++i) {
        double scale = 0;
        if (const unsigned long error = in->readDouble(scale))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        const double distance = std::fabs(scale - LocalSettings.uiScale);
        // With scales 0.8, 1.0 and 1.25 and a uiScale of 1.1 the distances are about 0.3, 0.1 and
        // 0.15, so index 1 is chosen. The strict comparison keeps the earlier of two equally near
        // scales.
        if (distance < bestDistance) {
            bestDistance = distance;
            chosen = i;
        }
    }
    // The scales all come before the records, so the choice is settled by now and the records not
    // chosen can be skipped without a buffer.
    for (int i = 0; i < scaleCount; ++i)
        if (const unsigned long error = readScaleRecord(*in, i == chosen)) {
            // The chosen record may already be in place when a later one fails; it is taken back
            // so that a failed read leaves no footprints.
            footprintBuffer.clear();
            footprintPointer = nullptr;
            side = 0;
            return TUL_PASS_ERROR(error, CString::EmptyString);
        }
    return 0;
}

unsigned long CBrush::readScaleRecord(CInputStream& in, bool keep)
{
    int32_t recordSide = 0;
    double recordRadius = 0;
    int32_t length = 0;
    if (const unsigned long error = in.readInt32(recordSide))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in.readDouble(recordRadius))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Taken before the length is read, so it points at the 4 bytes of the length field, and the
    // footprints begin at memory + 4. A null pointer leads to the copying branch below.
    const unsigned char* memory = in.getDataPtr();
    if (const unsigned long error = in.readInt32(length))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Checked for skipped records too, because the length is passed to consume.
    if (length < 0)
        return refuse("data length", length);
    if (!keep) {
        if (const unsigned long error = in.consume(length))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        return 0;
    }
    // The bits and the side are bounded before they enter the shift and product that give the
    // expected length.
    if (subPixelBits < 0 || subPixelBits > MaxSubPixelBits)
        return refuse("sub-pixel bits", subPixelBits);
    if (recordSide < 1 || recordSide > MaxSide)
        return refuse("side", recordSide);
    // One byte per pixel, with a footprint for each pair of vertical and horizontal phases. Side 5
    // with 2 bits gives 25 << 4 = 400 bytes: 16 footprints of 25 bytes.
    const long long expected = (long long)recordSide * recordSide << (2 * subPixelBits);
    if (length != expected)
        return refuse("data length", length);
    if (memory) {
        if (const unsigned long error = in.consume(length))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        // The bytes are borrowed, not copied, so the stream's memory must outlive the use of this
        // brush. The pointer is set only after consume has succeeded.
        footprintPointer = memory + 4;
    } else {
        // The buffer is sized from the stored length only once the stream
        // is known to hold that many bytes.
        const long long remaining = in.getRemainingBytes();
        // A negative remaining count skips this check, and the read itself then has to report a
        // short stream.
        if (remaining >= 0 && length > remaining)
            return refuse("data length", length);
        footprintBuffer.realloc(length);
        if (const unsigned long error = in.read(footprintBuffer.getData(), length)) {
            footprintBuffer.clear();
            return TUL_PASS_ERROR(error, CString::EmptyString);
        }
    }
    // Set last, so that a side other than 0 goes with a complete set of footprints.
    side = recordSide;
    radius = recordRadius;
    return 0;
}

// Writes what compile produced; footprints that were only read from a stream are not in
// compiledScales and are not written.
unsigned long CBrush::writeToStream(COutputStream* out) const
{
    if (const unsigned long error = out->writeDouble(lineWidth))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out->writeInt32(subPixelBits))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = out->writeInt32(compiledScales.getCount()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (auto* node = compiledScales.firstNode(); node; node = compiledScales.nextNode(node))
        if (const unsigned long error = out->writeDouble(node->key))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    // Walks the map in the same order as the loop above, since the reader pairs scales and records
    // by position alone.
    for (auto* node = compiledScales.firstNode(); node; node = compiledScales.nextNode(node)) {
        const CScaledData& scaled = node->value;
        if (const unsigned long error = out->writeInt32(scaled.side))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = out->writeDouble(scaled.radius))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = out->writeInt32(scaled.footprints.getSize()))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = out->write(scaled.footprints.getData(), scaled.footprints.getSize()))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

// Draws each disc on a grid that is finer by the oversampling factor and scales it down. For width
// 3, oversampling 4 and 2 bits at scale 1.0: side 5, grid 20, step 1, disc radius 12 / 2 = 6,
// centre 2 + 6 = 8.
void CBrush::compile(CImageScaler* scaler, double newLineWidth, int oversampling, int newSubPixelBits)
{
    lineWidth = newLineWidth;
    subPixelBits = newSubPixelBits;
    const int phases = 1 << newSubPixelBits;
    const int o = oversampling;
    for (const double scale : CompiledScales) {
        const double width = scale * newLineWidth;
        // The 2 extra pixels hold a half-pixel margin before the disc and a phase shift of less
        // than one pixel. In the example the disc ends at 8 + 6 + 3 = 17 at the largest shift,
        // inside the grid of 20.
        const int footprintSide = int(std::ceil(2 + width));
        const int gridSide = o * footprintSide;
        const double step = double(o) / phases;
        const double discRadius = 0.5 * o * width;
        const double centre = 0.5 * o + discRadius;
        const int footprintBytes = footprintSide * footprintSide;

        CScaledData& scaled = compiledScales.insertNode(scale)->value;
        scaled.footprints.realloc(footprintBytes * phases * phases);
        CBuffer<uint8_t> grid;
        grid.realloc(gridSide * gridSide);
        CBuffer<uint8_t> reduced;
        for (int py = 0; py < phases; ++py) {
            std::printf("Creating brush %i\n", py);
            for (int px = 0; px < phases; ++px) {
                // The grid is reused for each phase and the rows below write only covered cells,
                // so the previous disc has to be wiped.
                std::memset(grid.getData(), 0, size_t(grid.getSize()));
                for (int r = 0; r < gridSide; ++r) {
                    // Half the chord of the disc in this row is the root of radius squared minus
                    // dy squared. In the example, row 8 at phase 0 has dy 0 and half chord 6,
                    // covering columns 2 to 14; row 15 has dy 7 and is left out.
                    const double dy = r - centre - py * step;
                    const double d = discRadius * discRadius - dy * dy;
                    // A disc of radius 0 covers nothing, though a row through
                    // its centre has d = 0: a brush of width 0 stays all zero.
                    if (d < 0 || discRadius <= 0)
                        continue;
                    const double h = std::sqrt(d);
                    // Both ends are clamped to the row, so that rounding cannot write into a
                    // neighbouring row or past the grid.
                    const int first = std::max(int(std::lround(centre - h + px * step)), 0);
                    const int last = std::min(int(std::lround(centre + h + px * step)), gridSide - 1);
                    for (int c = first; c <= last; ++c)
                        grid.getData()[r * gridSide + c] = FullCoverage;
                }
                scaler->rescaleImage(grid.getData(), gridSide, gridSide, footprintSide, footprintSide, o, reduced,
                                     0, 0);
                // Footprints are stored by py, then px: with 4 phases and 25 bytes each, py 1 and
                // px 2 is slot 6, at byte 150.
                std::memcpy(scaled.footprints.getData() + (py * phases + px) * footprintBytes, reduced.getData(),
                            size_t(footprintBytes));
            }
        }
        scaled.side = footprintSide;
        // The distance in pixels from the footprint's edge to the disc's centre at phase 0,
        // half-pixel margin included: 2 for width 3, which is the grid centre 8 divided by 4.
        scaled.radius = 0.5 * (1 + width);
    }
}

} // namespace tul
