#pragma once

#include "Core/CBuffer.h"
#include "UI/Resources/CRectangle.h"

namespace tul {

// What the caller passes with each end of a reading: the sign of that end's
// value (set: positive) and a level that the history keeps and never reads.
struct CLevelDB {
    bool positive = true;
    double level = 0.0;
};

// A scrolling history of level readings: the readings of the last time span,
// newest first, in the caller's time unit (seconds suit the grid of
// CLinearBitmap::drawWaveform), and their poly-line points in a drawing
// rectangle (the time given at its right edge, one span older at its left).
//
// Readings stay ordered by falling time as long as the owner adds them in
// time order; the history notices when it does not and then searches
// linearly instead of by bisection, with the same results.
//
// The time span should be positive and finite; with any other span the
// history makes no points, finds no values and draws nothing (the positions
// divide by it). A plain value of the main thread; nothing locks.
class CWaveform {
public:
    struct CReading {
        double time = 0.0;
        CLevelDB upperRecord;
        // The upper and lower ends in half-heights of the drawing rectangle,
        // each signed by its record's flag; |lower| is also the height of
        // the poly-line point (0 the bottom edge, 1 the top edge).
        double upperValue = 0.0;
        CLevelDB lowerRecord;
        double lowerValue = 0.0;
    };
    using CPoints = CBuffer<CPoint, 2 * sizeof(CPoint), int, CBufferDefaultAllocator>;

    CWaveform() = default;
    explicit CWaveform(double span) : timeSpan(span) {}

    // Adds a reading at the front (a time within the double epsilon of the
    // newest one replaces it) and drops what lies beyond the span.
    void addValue(double time, const CLevelDB& upperRecord, double upperValue, const CLevelDB& lowerRecord,
                  double lowerValue);
    // Keeps the readings down to the first one older than the newest time
    // minus the span (so the left edge always has a reading to its left);
    // a negative span keeps only the newest.
    void removeOldValues();
    // The poly-line points for rect with time at its right edge; nothing is
    // recomputed while neither the readings nor rect and time changed.
    void updateDrawData(const CRectangle& rect, double time);
    // The extreme upper and lower ends of the readings in the slice from
    // time − to × span to time − from × span, the newest reading left out;
    // a slice holding none takes the next older reading. upper is the
    // signed upper end, lower the negated signed lower end. False when no
    // reading was used: with none at all upper and lower are left alone,
    // with one they are 0.
    bool findValueAtPosition(double from, double to, double time, double& upper, double& lower) const;

    void setTimeSpan(double span) { timeSpan = span; }
    double getTimeSpan() const { return timeSpan; }
    // Whether the span is one that points and slices can be computed with.
    bool isSpanUsable() const;
    int getReadingCount() const { return readingCount; }
    const CReading& getReading(int index) const { return readings[index]; }
    const CPoints& getPoints() const { return points; }
    int getPointCount() const { return pointCount; }

private:
    // The first index from `from` on whose reading's time is below bound,
    // or the reading count when there is none.
    int firstOlderThan(double bound, int from) const;

    CPoints points;
    int pointCount = 0;
    CRectangle drawnRect;
    double drawnTime = 0.0;
    bool changed = true;
    double timeSpan = 0.0;
    // Capacity = the buffer's size; grows to 2 × count + 1 when full.
    CBuffer<CReading, sizeof(CReading), int, CBufferDefaultAllocator> readings;
    int readingCount = 0;
    // False once a reading was added that is not newer than the newest one.
    bool ordered = true;
};

} // namespace tul
