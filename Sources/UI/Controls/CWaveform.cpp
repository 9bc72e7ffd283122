#include "UI/Controls/CWaveform.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace tul {

namespace {

constexpr double Epsilon = DBL_EPSILON;
// Readings this close to a slice's ends still count as inside it.
constexpr double SliceTolerance = 0.0001;

bool differs(double a, double b) { return !(std::fabs(a - b) <= Epsilon); }

} // namespace

bool CWaveform::isSpanUsable() const { return timeSpan > 0.0 && std::isfinite(timeSpan); }

void CWaveform::addValue(double time, const CLevelDB& upperRecord, double upperValue, const CLevelDB& lowerRecord,
                         double lowerValue)
{
    if (readingCount == 0 || differs(readings[0].time, time)) {
        if (readingCount > 0 && !(time >= readings[0].time))
            ordered = false;
        if (readingCount == readings.getSize())
            readings.realloc(2 * readingCount + 1);
        std::memmove(static_cast<void*>(readings.getData() + 1), readings.getData(),
                     size_t(readingCount) * sizeof(CReading));
        ++readingCount;
    }
    readings[0] = CReading{time, upperRecord, upperValue, lowerRecord, lowerValue};
    removeOldValues();
    changed = true;
}

int CWaveform::firstOlderThan(double bound, int from) const
{
    if (!ordered) {
        for (int i = from; i < readingCount; ++i)
            if (readings[i].time < bound)
                return i;
        return readingCount;
    }
    // Falling times: the readings below bound form the tail.
    int low = from;
    int high = readingCount;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (readings[middle].time < bound)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void CWaveform::removeOldValues()
{
    if (readingCount == 0)
        return;
    const double limit = readings[0].time - timeSpan;
    if (limit > readings[0].time)
        readingCount = 1;
    else if (const int oldest = firstOlderThan(limit, 1); oldest < readingCount)
        readingCount = oldest + 1;
    if (readingCount <= 1)
        ordered = true;
}

void CWaveform::updateDrawData(const CRectangle& rect, double time)
{
    if (!changed && !differs(rect.x, drawnRect.x) && !differs(rect.y, drawnRect.y) &&
        !differs(rect.width, drawnRect.width) && !differs(rect.height, drawnRect.height) &&
        !differs(time, drawnTime))
        return;
    pointCount = isSpanUsable() ? readingCount : 0;
    points.realloc(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        const CReading& reading = readings[i];
        points[i].x = (1.0 - (time - reading.time) / timeSpan) * rect.width + rect.x;
        points[i].y = (1.0 - std::fabs(reading.lowerValue)) * rect.height + rect.y;
    }
    changed = false;
    drawnRect = rect;
    drawnTime = time;
}

bool CWaveform::findValueAtPosition(double from, double to, double time, double& upper, double& lower) const
{
    if (readingCount == 0 || !isSpanUsable())
        return false;
    upper = 0.0;
    lower = 0.0;
    if (readingCount < 2)
        return false;
    const double newerBound = time - from * timeSpan + SliceTolerance;
    const double olderBound = time - to * timeSpan - SliceTolerance;
    bool used = false;
    for (int i = ordered ? firstOlderThan(newerBound, 1) : 1; i < readingCount; ++i) {
        const CReading& reading = readings[i];
        if (reading.time >= newerBound)
            continue;
        if (used && !(reading.time > olderBound)) {
            if (ordered)
                break;
            continue;
        }
        used = true;
        const double b = reading.upperValue;
        if ((b > 0.0 && b > upper) || (b < 0.0 && b < upper))
            upper = reading.upperRecord.positive ? b : -b;
        const double d = reading.lowerValue;
        if ((d > 0.0 && d > lower) || (d < 0.0 && d < lower))
            lower = reading.lowerRecord.positive ? -d : d;
    }
    return used;
}

} // namespace tul
