// The arithmetic of the history windows, each rule with its edge cases.

#include "windows/HistoryTimeScale.h"
#include "windows/history/HistoryGraphRules.h"
#include "windows/history/HistoryWindowSupport.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rules = HistoryGraphRules;

TEST(HistoryGraphRules, TimeScaleIsPiecewiseLinearThroughTheSliderPositions)
{
    const std::pair<double, double> rows[] = {{1, 1}, {2, 3}, {3, 6}, {4, 12}, {4.5, 18}, {5, 24}, {6, 72}, {7, 168}};
    for (const auto& [position, hours] : rows)
        EXPECT_DOUBLE_EQ(HistoryTimeScale::timeIntervalForSliderValue(position), hours * 3600) << position;
}

TEST(HistoryGraphRules, ValueRange)
{
    struct Row {
        std::optional<std::pair<double, double>> extremes;
        bool zoom;
        double low, high;
    } rows[] = {
        {std::pair(0.0, 47.0), false, 0, 52},       // 51.7 rounded up
        {std::pair(-3.0, 7.0), false, -4, 8},       // below 10: not rounded
        {std::pair(0.2, 0.2), false, -0.5, 0.72},   // at least 1 wide
        {std::nullopt, false, -0.5, 0.5},           // no value at all
        {std::pair(40.0, 50.0), true, 39, 51},      // zoomed: 10 % padding both sides
        {std::pair(40.0, 45.0), false, 0, 50},      // 49.5 rounded up
        {std::pair(3e9, 3.1e9), false, 0, 3.41e9},  // readings beyond any sentinel
    };
    for (const Row& row : rows) {
        const auto range = rules::valueRangeForExtremes(row.extremes, row.zoom);
        EXPECT_NEAR(range.low, row.low, 1e-9) << row.high;
        EXPECT_NEAR(range.high, row.high, 1e-9 * std::max(1.0, row.high)) << row.high;
    }
    EXPECT_NEAR(rules::valueRangeForExtremes(std::pair(0.2, 0.2), false).range(), 1.22, 1e-9);
}

TEST(HistoryGraphRules, CurveExtremesKeepTheFirstOccurrenceAndNeedAValue)
{
    const double n = std::nan("");
    const auto found = rules::curveExtremes({n, 5, 2, 9, 2, 9, n});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->minimum, 2);
    EXPECT_EQ(found->minimumIndex, 2);
    EXPECT_EQ(found->maximum, 9);
    EXPECT_EQ(found->maximumIndex, 3);
    EXPECT_FALSE(rules::curveExtremes({n, n}));
    EXPECT_FALSE(rules::curveExtremes({}));
    EXPECT_EQ(rules::curveExtremes({3e9, 2.5e9})->minimum, 2.5e9);
}

TEST(HistoryGraphRules, ZoomButtonAndAutomaticZoomOff)
{
    EXPECT_FALSE(rules::zoomButton(false, true, 2000, 500).visible) << "short-term: hidden";
    EXPECT_TRUE(rules::zoomButton(true, true, 500, 500).visible);
    EXPECT_TRUE(rules::zoomButton(true, true, 500, 500).showsZoomIn);
    EXPECT_FALSE(rules::zoomButton(true, false, 500, 500).visible) << "nothing to zoom out of";
    EXPECT_TRUE(rules::zoomButton(true, false, 10080, 500).visible);
    EXPECT_FALSE(rules::zoomButton(true, false, 10080, 500).showsZoomIn);
    // 760 s is 12.7 points: it fits, so zooming out goes off; a week does not fit 500 points.
    EXPECT_FALSE(rules::keepsZoomedOut(true, 760, 500));
    EXPECT_TRUE(rules::keepsZoomedOut(true, 604800, 500));
    EXPECT_FALSE(rules::keepsZoomedOut(false, 604800, 500));
    EXPECT_EQ(rules::graphWidth(500, 604800, false), 10080);
    EXPECT_EQ(rules::graphWidth(500, 604800, true), 500);
    EXPECT_EQ(rules::graphWidth(500, 760, false), 500);
}

TEST(HistoryGraphRules, ExtremesPanelSide)
{
    using Side = rules::PanelSide;
    const QRect screen(0, 0, 1600, 1000);
    struct Row {
        QRect window;
        Side side;
    } rows[] = {
        {{100, 100, 600, 400}, Side::Right},  // room on the right
        {{1000, 100, 500, 400}, Side::Left},  // 100 right, 1000 left
        {{300, 100, 1100, 400}, Side::Left},  // neither fits: 200 right, 300 left
        {{200, 100, 1100, 400}, Side::Right}, // neither fits: 300 right, 200 left
        {{250, 100, 1100, 400}, Side::Left},  // a tie goes left
    };
    for (const Row& row : rows)
        EXPECT_EQ(rules::extremesPanelSide(row.window, 375, screen), row.side) << row.window.x();
    EXPECT_EQ(rules::extremesPanelFrame(QRect(1000, 100, 500, 400), 375, screen), QRect(625, 100, 375, 400));
    EXPECT_EQ(rules::extremesPanelFrame(QRect(100, 100, 600, 400), 375, screen), QRect(700, 100, 375, 400));
}

TEST(HistoryGraphRules, FloatingRectangleTakesTheFirstCandidateInside)
{
    const QRectF target(0, 20, 500, 300); // y-up: 20 to 320
    const QSizeF size(100, 20);
    // Room everywhere: above right.
    EXPECT_EQ(rules::visibleRectForDrawingObjectRect(size, {200, 100}, 2, target), QRectF(202, 102, 100, 20));
    // Near the top right corner: below left.
    EXPECT_EQ(rules::visibleRectForDrawingObjectRect(size, {490, 310}, 2, target), QRectF(388, 288, 100, 20));
    // Near the top left: below right.
    EXPECT_EQ(rules::visibleRectForDrawingObjectRect(size, {10, 310}, 2, target), QRectF(12, 288, 100, 20));
    // Nothing fits: the last candidate, above left.
    EXPECT_EQ(rules::visibleRectForDrawingObjectRect(QSizeF(600, 20), {10, 100}, 2, target), QRectF(-592, 102, 600, 20));
}

namespace {

// Whether segments ab and cd cross, where they do not start at one point.
bool cross(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    if (a == c || a == d || b == c || b == d)
        return false;
    const auto side = [](const QPointF& p, const QPointF& q, const QPointF& r) {
        const double z = (q.x() - p.x()) * (r.y() - p.y()) - (q.y() - p.y()) * (r.x() - p.x());
        return z > 1e-9 ? 1 : z < -1e-9 ? -1 : 0;
    };
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// Whether segment ab runs through the inside of `box`.
bool through(const QPointF& a, const QPointF& b, const QRectF& box)
{
    const QRectF inside = box.adjusted(0.5, 0.5, -0.5, -0.5);
    for (int step = 0; step <= 400; ++step)
        if (inside.contains(a + (b - a) * (step / 400.0)))
            return true;
    return false;
}

// Labels of `size` at points (x, level), a level per curve.
std::vector<rules::LabelWant> labelsAt(const std::vector<std::pair<QPointF, double>>& points, const QRectF& target)
{
    std::vector<rules::LabelWant> wanted;
    for (const auto& [anchor, width] : points)
        wanted.push_back({rules::curveLabelRect(QSizeF(width, 19), anchor, target), anchor});
    return wanted;
}

} // namespace

TEST(HistoryGraphRules, CurveLabelsStandByTheirLevelsEachWithALineNoOtherCrosses)
{
    const QRectF target(0, 20, 500, 300); // y-up: 20 to 320
    // The graph of Temperature a minute after a first start of the simulated portable, 760 by 420 points:
    // the first value of each curve at the right edge, the labels' widths as its font gives them.
    const QRectF portable(0, 20, 688, 305);
    const std::vector<std::pair<QPointF, double>> temperatures = {
        {{631.9, 160.4}, 50.4} /* SMART */,
        {{631.9, 199.1}, 47.5} /* SMC A */,
        {{631.9, 165.2}, 95.4} /* SMC BATTERY */,
        {{631.9, 174.9}, 173.8} /* SMC BATTERY POSITION 2 */,
        {{631.9, 170.1}, 173.8} /* SMC BATTERY POSITION 3 */,
        {{631.9, 291.1}, 118.1} /* SMC CPU CORE 1 */,
        {{631.9, 286.3}, 152.0} /* SMC CPU A PROXIMITY */,
        {{631.9, 208.8}, 176.7} /* SMC SSD TEMPERATURE A */,
        {{631.9, 194.3}, 176.7} /* SMC SSD TEMPERATURE B */,
        {{631.9, 233.0}, 237.6} /* SMC BATTERY CHARGER PROXIMITY */,
        {{631.9, 276.6}, 46.5} /* SMC P */,
        {{631.9, 233.0}, 49.8} /* SMC M */,
        {{631.9, 150.7}, 45.9} /* SMC L */,
        {{631.9, 204.0}, 129.0} /* SMC BOTTOM SKIN */};
    // With Voltage and Light laid over, each curve on its own graph's scale: the labels tell more curves apart.
    const std::vector<std::pair<QPointF, double>> overlaid = {
        {{631.7, 160.4}, 50.4} /* SMART */,
        {{631.7, 199.1}, 123.2} /* SMC AMBIENT AIR */,
        {{631.7, 165.2}, 95.4} /* SMC BATTERY */,
        {{631.7, 174.9}, 173.8} /* SMC BATTERY POSITION 2 */,
        {{631.7, 170.1}, 173.8} /* SMC BATTERY POSITION 3 */,
        {{631.7, 291.1}, 118.1} /* SMC CPU CORE 1 */,
        {{631.7, 286.3}, 152.0} /* SMC CPU A PROXIMITY */,
        {{631.7, 208.8}, 176.7} /* SMC SSD TEMPERATURE A */,
        {{631.7, 194.3}, 176.7} /* SMC SSD TEMPERATURE B */,
        {{631.7, 233.0}, 237.6} /* SMC BATTERY CHARGER PROXIMITY */,
        {{631.7, 276.6}, 365.2} /* SMC PLATFORM CONTROLLER HUB CHIP TEMPERATURE */,
        {{631.7, 233.0}, 49.8} /* SMC M */,
        {{631.7, 150.7}, 45.9} /* SMC L */,
        {{631.7, 204.0}, 129.0} /* SMC BOTTOM SKIN */,
        {{631.7, 297.2}, 152.7} /* SMC AMBIENT LIGHT 1 */,
        {{631.7, 84.9}, 107.2} /* Battery 1 Cell 1 */,
        {{631.7, 84.8}, 107.2} /* Battery 1 Cell 2 */,
        {{631.7, 84.9}, 107.2} /* Battery 1 Cell 3 */,
        {{631.7, 214.6}, 119.3} /* Battery 1 Voltage */,
        {{631.7, 48.1}, 78.0} /* SMC CPU A */,
        {{631.7, 293.3}, 48.6} /* SMC D */,
        {{631.7, 232.6}, 198.9} /* SMC POWER SUPPLY/BATTERY */,
        {{631.7, 20.0}, 46.6} /* SMC T */};
    std::vector<std::pair<QPointF, double>> oneLevel(14, {QPointF(10, 160), 48});
    const QRectF readout(150, 150, 140, 16);
    struct Row {
        const char* what;
        std::vector<rules::LabelWant> wanted;
        QRectF target;
        QRectF readout;
        double farthest; // from a label's middle to its level at most; -1: each stays where it wanted
        size_t placed;
    };
    const Row rows[] = {
        // In one column these stood up to 47 points from their levels.
        {"the portable's fourteen temperatures", labelsAt(temperatures, portable), portable, {}, 17, 14},
        {"with two graphs laid over", labelsAt(overlaid, portable), portable, {}, 31, 23},
        {"apart", labelsAt({{{10, 40}, 48}, {{200, 200}, 48}, {{400, 60}, 48}}, target), target, {}, -1, 3},
        // Two columns: thirteen steps of half a label and a line's clearance, centred on the level.
        {"fourteen from one level", labelsAt(oneLevel, target), target, {}, 13 * (19.0 / 2 + 2) / 2, 14},
        {"the read-out in their way", labelsAt({{{140, 150}, 48}, {{141, 152}, 48}, {{142, 149}, 48}, {{400, 150}, 48}}, target),
         target, readout, 25, 4},
        {"more than the graph holds", labelsAt(std::vector<std::pair<QPointF, double>>(40, {QPointF(10, 30), 48}), QRectF(0, 20, 100, 60)),
         QRectF(0, 20, 100, 60), {}, 40, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<rules::LabelPlace> places = rules::placeLabels(row.wanted, row.target, row.readout);
        ASSERT_EQ(places.size(), row.wanted.size());
        size_t placed = 0;
        double farthest = 0;
        std::vector<std::pair<QPointF, QPointF>> segments; // by label, its line's pieces
        std::vector<size_t> owners;
        for (size_t i = 0; i < places.size(); ++i) {
            const rules::LabelPlace& place = places[i];
            if (place.box.isNull())
                continue;
            ++placed;
            EXPECT_EQ(place.box.size(), row.wanted[i].box.size()) << i;
            EXPECT_TRUE(row.target.contains(place.box)) << i;
            EXPECT_FALSE(!row.readout.isNull() && place.box.intersects(row.readout)) << i << " over the read-out";
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(!places[j].box.isNull() && place.box.intersects(places[j].box)) << i << " over " << j;
            // Where it wanted, or with a line from its curve's first value to the middle of its near edge.
            EXPECT_FALSE(row.farthest < 0 && !place.leader.empty()) << i << " moved with no one in its way";
            if (place.leader.empty()) {
                EXPECT_EQ(place.box, row.wanted[i].box) << i;
                continue;
            }
            ASSERT_GE(place.leader.size(), 2u) << i;
            EXPECT_EQ(place.leader.front(), row.wanted[i].anchor) << i;
            const QPointF end = place.leader.back();
            EXPECT_NEAR(end.y(), place.box.center().y(), 1e-6) << i;
            EXPECT_TRUE(std::abs(end.x() - place.box.left()) < 1e-6 || std::abs(end.x() - place.box.right()) < 1e-6) << i;
            farthest = std::max(farthest, std::abs(place.box.center().y() - row.wanted[i].anchor.y()));
            for (size_t k = 1; k < place.leader.size(); ++k) {
                segments.emplace_back(place.leader[k - 1], place.leader[k]);
                owners.push_back(i);
            }
        }
        EXPECT_EQ(placed, row.placed);
        for (size_t i = 0; i < placed; ++i)
            EXPECT_FALSE(places[i].box.isNull()) << "the label of curve " << i << " left out before a later curve's";
        if (row.farthest >= 0) {
            EXPECT_LE(farthest, row.farthest + 0.5) << "a label further from its level than the layout needs";
        }
        for (size_t a = 0; a < segments.size(); ++a) {
            for (size_t b = 0; b < a; ++b)
                EXPECT_FALSE(owners[a] != owners[b] && cross(segments[a].first, segments[a].second, segments[b].first, segments[b].second))
                    << "the lines of " << owners[a] << " and " << owners[b] << " cross";
            for (size_t j = 0; j < places.size(); ++j)
                EXPECT_FALSE(j != owners[a] && !places[j].box.isNull() && through(segments[a].first, segments[a].second, places[j].box))
                    << "the line of " << owners[a] << " runs under " << j;
        }
    }
}

// While the history is short, a label stands left of its curve's first value, clear of the newest readings.
TEST(HistoryGraphRules, ALabelLeavesAShortCurveInView)
{
    const QRectF target(0, 20, 500, 300);
    const QSizeF size(80, 19);
    struct Row {
        double x;
        QRectF expected;
    };
    for (const Row& row : {Row{490, QRectF(409, 80, 80, 19)}, Row{300, QRectF(301, 101, 80, 19)}, Row{40, QRectF(41, 101, 80, 19)}})
        EXPECT_EQ(rules::curveLabelRect(size, QPointF(row.x, 100), target), row.expected) << row.x;
}

// A label's text reads on its fill: dark on the light colours, light on the dark ones.
TEST(HistoryGraphRules, LabelTextIsDarkOnALightFillAndLightOnADarkOne)
{
    const std::pair<QColor, QColor> rows[] = {
        {QColor::fromRgbF(0.95f, 0.85f, 0.10f), Qt::black}, // yellow
        {QColor::fromRgbF(1.00f, 0.62f, 0.80f), Qt::black}, // pink
        {QColor::fromRgbF(0.60f, 0.90f, 0.50f), Qt::black}, // light green
        {QColor::fromRgbF(0.85f, 0.50f, 0.05f), Qt::black}, // orange
        {QColor::fromRgbF(0.80f, 0.16f, 0.12f), Qt::white}, // red
        {QColor::fromRgbF(0.10f, 0.45f, 0.80f), Qt::white}, // blue
        {QColor::fromRgbF(0.10f, 0.35f, 0.15f), Qt::white}, // dark green
        {Qt::black, Qt::white},
        {Qt::gray, Qt::black},
    };
    for (const auto& [fill, text] : rows)
        EXPECT_EQ(historywindows::textColorOn(fill), text) << fill.name().toStdString();
}

TEST(HistoryGraphRules, CurveLabelTextsTellTheCurvesApart)
{
    using C = rules::CurveNames;
    const struct {
        const char* what;
        std::vector<C> curves;
        QStringList texts;
    } rows[] = {
        {"distinct short names", {{"CPU", "CPU die", "mac"}, {"FAN", "Exhaust", "mac"}}, {"CPU", "FAN"}},
        {"no short name", {{"", "CPU die", "mac"}}, {"CPU die"}},
        {"shared short names take the names",
         {{"SMC B", "SMC BATTERY 1", "mac"}, {"SMC B", "SMC BATTERY 2", "mac"}, {"SMC S", "SMC SSD", "mac"},
          {"SMC S", "SMC SKIN", "mac"}, {"CPU", "CPU die", "mac"}},
         {"SMC BATTERY 1", "SMC BATTERY 2", "SMC SSD", "SMC SKIN", "CPU"}},
        {"shared names take the computer",
         {{"CPU", "CPU die", "mac"}, {"CPU", "CPU die", "server"}}, {"CPU die (mac)", "CPU die (server)"}},
        {"all shared are numbered", {{"CPU", "CPU die", "mac"}, {"CPU", "CPU die", "mac"}}, {"CPU die (mac) 1", "CPU die (mac) 2"}},
        {"a short name like another's name", {{"Fan", "Fan", ""}, {"Fan", "Fan 2", ""}}, {"Fan", "Fan 2"}},
    };
    for (const auto& row : rows) {
        const QStringList texts = rules::distinctLabelTexts(row.curves);
        EXPECT_EQ(texts, row.texts) << row.what;
        EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size()) << row.what;
    }
}

TEST(HistoryGraphRules, SampleStepsPagesLabelsAndTimes)
{
    EXPECT_DOUBLE_EQ(rules::sampleSteps(10080, 10080, false).sampleStep, 1);
    EXPECT_DOUBLE_EQ(rules::sampleSteps(10080, 10080, false).xStep, 1);
    EXPECT_DOUBLE_EQ(rules::sampleSteps(10080, 500, true).sampleStep, 20.16);
    EXPECT_DOUBLE_EQ(rules::sampleSteps(10080, 500, true).xStep, 1);
    EXPECT_DOUBLE_EQ(rules::sampleSteps(380, 760, false).xStep, 2);
    EXPECT_DOUBLE_EQ(rules::sampleSteps(0, 500, true).sampleStep, 1) << "nothing to divide";
    EXPECT_EQ(rules::pageCount(1500, 500), 3);
    EXPECT_EQ(rules::pageCount(500, 500), 1);
    EXPECT_EQ(rules::pageCount(500, 0), 1);
    EXPECT_STREQ(rules::valueLabelFormat(25), "%5.0f");
    EXPECT_STREQ(rules::valueLabelFormat(10), "%5.0f");
    EXPECT_STREQ(rules::valueLabelFormat(2), "%5.1f");
    EXPECT_STREQ(rules::valueLabelFormat(0.5), "%5.2f");
    EXPECT_DOUBLE_EQ(rules::timeForXPosition(250, 500, 3600), -1800);
    EXPECT_DOUBLE_EQ(rules::timeForXPosition(500, 500, 3600), 0);
    EXPECT_DOUBLE_EQ(rules::timeForXPosition(10, 0, 3600), 0);
}
