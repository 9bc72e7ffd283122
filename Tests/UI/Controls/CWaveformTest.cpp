// The level history (its readings, slices and points) and its drawing into
// a bitmap: bars worked out pixel by pixel, the blend, the grid, a span
// that cannot be divided by, and views drawing it (ControlWaveform.xml).

#include "ControlsTestSupport.h"

#include "UI/Controls/CWaveform.h"
#include "UI/Resources/CLinearBitmap.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tul::test {
namespace {

constexpr CLevelDB Positive{true, 0.0};
constexpr CLevelDB Negative{false, 0.0};

std::vector<double> times(const CWaveform& history)
{
    std::vector<double> out;
    for (int i = 0; i < history.getReadingCount(); ++i)
        out.push_back(history.getReading(i).time);
    return out;
}

// A symmetric reading: upper +v, lower −v (flag clear), so that a bar runs
// v half-heights above and below the centre line.
void addSymmetric(CWaveform& history, double time, double v) { history.addValue(time, Positive, v, Negative, v); }

TEST(CWaveform, KeepsTheFirstReadingOlderThanTheSpanAndDropsTheRest)
{
    // Added with room for all five, then the span of 10: the reading at 31
    // puts the limit at 21, which is not below it, so 19.5 is the first
    // older one and stays; 12 goes.
    CWaveform history(100);
    for (double time : {12.0, 19.5, 21.0, 25.0, 30.0})
        addSymmetric(history, time, 0.5);
    EXPECT_EQ(times(history), (std::vector<double>{30, 25, 21, 19.5, 12}));
    history.setTimeSpan(10);
    addSymmetric(history, 31, 0.5);
    EXPECT_EQ(times(history), (std::vector<double>{31, 30, 25, 21, 19.5}));

    // The same time, to within the double epsilon, replaces the newest.
    history.addValue(31 + 1e-15, Negative, 0.25, Positive, 0.75);
    EXPECT_EQ(history.getReadingCount(), 5);
    EXPECT_EQ(history.getReading(0).upperValue, 0.25);
    EXPECT_FALSE(history.getReading(0).upperRecord.positive);

    // A negative span keeps only the newest reading.
    history.setTimeSpan(-1);
    history.removeOldValues();
    EXPECT_EQ(times(history), (std::vector<double>{31 + 1e-15}));
}

TEST(CWaveform, ReadingsAddedOutOfOrderAreSearchedAsTheyLie)
{
    // 5 arrives after 8: the history is no longer ordered, and the slice
    // 4 … 6 of time 10 still finds it behind the newer 8.
    CWaveform history(10);
    addSymmetric(history, 3, 0.1);
    addSymmetric(history, 8, 0.2);
    addSymmetric(history, 5, 0.75);
    addSymmetric(history, 10, 0.3);
    double upper = 0, lower = 0;
    ASSERT_TRUE(history.findValueAtPosition(0.4, 0.6, 10, upper, lower));
    EXPECT_EQ(upper, 0.75);
    EXPECT_EQ(lower, 0.75);
}

TEST(CWaveform, FindsNothingInAHistoryOfOneReadingOrNone)
{
    CWaveform history(10);
    double upper = 7, lower = 7;
    EXPECT_FALSE(history.findValueAtPosition(0, 1, 10, upper, lower));
    EXPECT_EQ(upper, 7);
    EXPECT_EQ(lower, 7);
    addSymmetric(history, 10, 0.5);
    EXPECT_FALSE(history.findValueAtPosition(0, 1, 10, upper, lower));
    EXPECT_EQ(upper, 0);
    EXPECT_EQ(lower, 0);
}

TEST(CWaveform, TheExtremesOfASliceCarryTheirRecordsSigns)
{
    // Slice 0 … 1 of time 10 (span 10) is 0 … 10 with the newest reading
    // left out: the largest upper end is 0.6 with its flag set, the most
    // negative one −0.7 with its flag clear; upper takes the one met last
    // that passes the comparison against the stored result.
    CWaveform history(10);
    history.addValue(1, Positive, 0.6, Positive, 0.2);
    history.addValue(2, Negative, -0.7, Negative, 0.4);
    history.addValue(10, Positive, 5.0, Positive, 5.0);
    double upper = 0, lower = 0;
    ASSERT_TRUE(history.findValueAtPosition(0, 1, 10, upper, lower));
    // −0.7 (flag clear: 0.7) first, then 0.6 > 0.7 fails.
    EXPECT_EQ(upper, 0.7);
    // 0.4 (flag clear: 0.4) first, then 0.2 > 0.4 fails.
    EXPECT_EQ(lower, 0.4);
}

TEST(CWaveform, PointsRunFromTheLeftEdgeOneSpanBackToTheTimeAtTheRightEdge)
{
    CWaveform history(10);
    history.addValue(21, Positive, 0, Positive, 0.5);
    history.addValue(26, Positive, 0, Negative, -1.0);
    history.addValue(31, Positive, 0, Positive, 0.0);
    const CRectangle rect{10, 20, 100, 50};
    history.updateDrawData(rect, 31);
    ASSERT_EQ(history.getPointCount(), 3);
    // x = (1 − (31 − t) / 10) × 100 + 10, y = (1 − |lower|) × 50 + 20.
    const CPoint expected[3] = {{110, 70}, {60, 20}, {10, 45}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(history.getPoints()[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(history.getPoints()[i].y, expected[i].y) << i;
    }
}

// A bitmap filled with 64 in every byte, a colour whose shade 100 is
// (200, 100, 50) and whose shade 10 is (0, 255, 0).
class CWaveformDrawTest : public ::testing::Test {
protected:
    static constexpr int Background = 64;

    void SetUp() override
    {
        ASSERT_EQ(bitmap.resize(12, 10), 0u);
        std::fill_n(bitmap.getPixels(), bitmap.getStride() * bitmap.getHeight(), uint8_t(Background));
        colour = solid(0, 0, 0);
        colour.red[100] = 200;
        colour.green[100] = 100;
        colour.blue[100] = 50;
        colour.red[10] = 0;
        colour.green[10] = 255;
        colour.blue[10] = 0;
    }
    void draw(CWaveform& history, double opacity, int shade = 100, const CColor* grid = nullptr, double time = 10)
    {
        bitmap.drawWaveform(CRectangle{0, 0, 10, 8}, history, 0, 0, CRectangleInt{0, 0, 10, 10}, &colour, shade,
                            opacity, grid, 10, true, time, nullptr);
    }
    uint32_t rgb(int x, int y) const
    {
        const uint8_t* p = bitmap.pixelAt(x, y);
        return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // The painted rows of each column as "first-last", "-" for none; every
    // painted pixel must be painted.
    std::vector<std::string> paintedRows(uint32_t painted) const
    {
        std::vector<std::string> columns;
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            int first = -1, last = -1;
            for (int y = 0; y < bitmap.getHeight(); ++y) {
                if (rgb(x, y) == painted) {
                    if (first < 0)
                        first = y;
                    last = y;
                } else {
                    EXPECT_EQ(rgb(x, y), 0x404040u) << x << "," << y;
                }
            }
            columns.push_back(first < 0 ? "-" : std::to_string(first) + "-" + std::to_string(last));
        }
        return columns;
    }
    // Span 10 over 10 columns: one time unit per column, column x showing
    // the slice 10 − (10 − x) … 10 − (9 − x). The newest reading (10) would
    // fill the whole height. Readings of ±0.5 at 8.5, ±0.25 at 5 and ±0.75
    // at 2 give, with the centre line at 4 and 8 pixels of height, the rows
    // 2 to 6, 3 to 5 and 1 to 7.
    static CWaveform history()
    {
        CWaveform made(10);
        addSymmetric(made, 2, 0.75);
        addSymmetric(made, 5, 0.25);
        addSymmetric(made, 8.5, 0.5);
        addSymmetric(made, 10, 1.0);
        return made;
    }

    CLinearBitmap bitmap;
    CColor colour{};
};

TEST_F(CWaveformDrawTest, BarsLeaveOutTheNewestReadingAndFillEmptySlicesFromTheNextOlder)
{
    CWaveform waveform = history();
    draw(waveform, 1.0);
    // Columns 9 and 8 (slices 9…10 and 8…9): 8.5, the first older reading
    // for the empty one. 7 to 4: 5 (slices 7…8 and 6…7 are empty; 5…6 and
    // 4…5 hold it, the second by the 0.0001 tolerance). 3 to 1: 2. Column 0
    // (0…1) has nothing older. Columns 10 and 11 lie outside the clip.
    EXPECT_EQ(paintedRows(0xC86432),
              (std::vector<std::string>{"-", "1-7", "1-7", "1-7", "3-5", "3-5", "3-5", "3-5", "2-6", "2-6", "-", "-"}));
}

TEST_F(CWaveformDrawTest, BelowFullOpacityBarsBlendToTheNearestValue)
{
    // alpha = lround(0.5 × 0.6 × 65536) = lround(19660.8) = 19661; each
    // byte p = 64 becomes (64 × 65536 + 32768 + (c − 64) × 19661) >> 16:
    // red 200: 6900968 >> 16 = 105, green 100: 4934868 >> 16 = 75, blue 50:
    // 3951818 >> 16 = 60 (without the 32768: 104, 74 and 59).
    colour.opacity = 0.6;
    CWaveform waveform = history();
    draw(waveform, 0.5);
    EXPECT_EQ(rgb(9, 2), 0x694B3Cu);
    EXPECT_EQ(rgb(9, 1), 0x404040u);
}

TEST_F(CWaveformDrawTest, AShadeOf256DrawsWhite)
{
    CWaveform waveform = history();
    draw(waveform, 1.0, 256);
    EXPECT_EQ(rgb(9, 2), 0xFFFFFFu);
    EXPECT_EQ(rgb(1, 7), 0xFFFFFFu);
}

TEST_F(CWaveformDrawTest, GridLinesMarkEveryHalfUnitBackFromTheNewestReadingOpaquely)
{
    // Span 2 over 10 columns: 5 pixels per unit. The newest reading at 10.2
    // (not the time 11 given) puts the first line at 10: p = 0.2 × 5 = 1,
    // column floor(9 − 1) = 8; then 9.5 (p 3.5) column 5, 9 (p 6) column 3,
    // 8.5 (p 8.5) column 0; 8 (p 11) is past the width. Rows 0 to 8 (the
    // rectangle's top to top + 8), opaque at any opacity; a single reading
    // draws no bar.
    CWaveform waveform(2);
    addSymmetric(waveform, 10.2, 0.5);
    draw(waveform, 0.3, 100, &colour, 11);
    const std::string line = "0-8";
    EXPECT_EQ(paintedRows(0x00FF00),
              (std::vector<std::string>{line, "-", "-", line, "-", line, "-", "-", line, "-", "-", "-"}));
}

TEST_F(CWaveformDrawTest, ARectangleUnderAPixelWideDrawsNothing)
{
    CWaveform waveform = history();
    bitmap.drawWaveform(CRectangle{0, 0, 0.9, 8}, waveform, 0, 0, CRectangleInt{0, 0, 10, 10}, &colour, 100, 1.0,
                        &colour, 10, true, 10, nullptr);
    EXPECT_EQ(paintedRows(0xC86432), std::vector<std::string>(12, "-"));
}

// A span that is zero, negative or not finite would be divided by: the
// history makes no points, finds no values and draws nothing, not even its
// grid (whose walk from the newest reading would not end).
TEST_F(CWaveformDrawTest, ASpanThatCannotBeDividedByShowsNothing)
{
    for (const double span : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(span);
        CWaveform waveform = history();
        waveform.setTimeSpan(span);
        waveform.updateDrawData(CRectangle{0, 0, 10, 8}, 10);
        EXPECT_EQ(waveform.getPointCount(), 0);
        double upper = 7, lower = 7;
        EXPECT_FALSE(waveform.findValueAtPosition(0, 0.1, 10, upper, lower));
        EXPECT_EQ(upper, 7);
        draw(waveform, 1.0, 100, &colour);
        EXPECT_EQ(paintedRows(0xC86432), std::vector<std::string>(12, "-"));
    }
}

} // namespace
} // namespace tul::test

namespace tul::test {
namespace {

// Draws a history over its whole area in light blue, with a dark green grid
// under bars ("is-bars").
class CWaveformView : public CView {
public:
    unsigned long init() override
    {
        if (const unsigned long error = CView::init())
            return error;
        bars = getBoolAttribute(CString("is-bars"), false);
        return 0;
    }
    void draw() override
    {
        drawWaveform(getArea()->getTotalArea(), history, &line, 255, bars ? &grid : nullptr, 255, bars, time);
    }
    CWaveform history{4.0};
    double time = 0.0;
    bool bars = false;
    CColor line = solid(120, 200, 255);
    CColor grid = solid(0, 90, 40);
};

inline constexpr char WaveformViewTag[] = "test:waveform-view";

class CWaveformViewTest : public CControlWindowTest {
protected:
    void SetUp() override
    {
        CControlWindowTest::SetUp();
        static CObjectHandlersList* const tables = new CObjectHandlersList;
        if (!CObject::Creators->findNode(CString(WaveformViewTag))) {
            ASSERT_EQ(CObject::registerCreator(
                          {WaveformViewTag, &CObject::createBound<CWaveformView>, &CView::registerHandlers}, *tables),
                      0u);
        }
        load("ControlWaveform.xml");
    }
};

// Four seconds of a decaying wobble, a reading every 0.05 s up to 10 s, as
// a line and as bars with grid lines every half second back from 10.
TEST_F(CWaveformViewTest, ViewsDrawTheHistoryAsALineAndAsBars)
{
    for (const char* name : {"line", "bars"}) {
        auto* view = control<CWaveformView>(name);
        ASSERT_NE(view, nullptr);
        for (int step = 0; step <= 200; ++step) {
            const double time = step * 0.05;
            const double level = 0.5 + 0.4 * std::sin(time * 3.0) * std::exp(-0.1 * time);
            view->history.addValue(time, Positive, level, Negative, level * 0.8);
        }
        view->time = 10.0;
        view->redrawAll();
    }
    EXPECT_EQ(errorMessage(mainWindow()->render()), "");
    pump();
    EXPECT_TRUE(matchesFixturePicture("ControlWaveform", shownPicture(*mainWindow())));
}

} // namespace
} // namespace tul::test
