#include "windows/history/HistoryGraphRules.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace HistoryGraphRules {

ValueRange valueRangeForExtremes(std::optional<std::pair<double, double>> minimumAndMaximum, bool zoomValueRange)
{
    // No value at all: the range of a graph of zeros.
    const auto [minimum, maximum] = minimumAndMaximum.value_or(std::pair(0.0, 0.0));
    ValueRange range;
    if (minimum < 0 || zoomValueRange) {
        const double pad = (maximum - minimum) * 0.1;
        range = {minimum - pad, maximum + pad};
    } else {
        range = {0.0, maximum * 1.1};
    }
    if (std::abs(range.high - range.low) < 1) {
        range.low -= 0.5;
        range.high += 0.5;
    }
    if (range.high >= 10)
        range.high = std::ceil(range.high);
    return range;
}

std::optional<CurveExtremes> curveExtremes(const std::vector<double>& values)
{
    // A flag rather than sentinel extremes: a reading beyond any sentinel is still a reading.
    std::optional<CurveExtremes> extremes;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (std::isnan(v))
            continue;
        if (!extremes) {
            extremes = CurveExtremes{v, qint64(i), v, qint64(i)};
            continue;
        }
        // Strictly: the first occurrence of an extreme carries the marker.
        if (v < extremes->minimum)
            extremes->minimum = v, extremes->minimumIndex = qint64(i);
        if (v > extremes->maximum)
            extremes->maximum = v, extremes->maximumIndex = qint64(i);
    }
    return extremes;
}

bool keepsZoomedOut(bool zoomedOut, double interval, double graphWidth)
{
    return interval / kSecondsPerPoint <= graphWidth ? false : zoomedOut;
}

double graphWidth(double visibleWidth, double interval, bool zoomedOut)
{
    return zoomedOut ? visibleWidth : std::max(visibleWidth, interval / kSecondsPerPoint);
}

ZoomButton zoomButton(bool longTermMode, bool zoomedOut, double graphWidth, double scrollViewWidth)
{
    ZoomButton button;
    button.showsZoomIn = zoomedOut;
    if (!longTermMode)
        button.visible = false;
    else
        button.visible = zoomedOut || graphWidth > scrollViewWidth;
    return button;
}

PanelSide extremesPanelSide(const QRect& windowFrame, int panelWidth, const QRect& visibleArea)
{
    const int windowLeft = windowFrame.x();
    const int windowRight = windowFrame.x() + windowFrame.width();
    const int visibleLeft = visibleArea.x();
    const int visibleRight = visibleArea.x() + visibleArea.width();
    if (visibleRight > windowRight + panelWidth)
        return PanelSide::Right;
    const int roomLeft = windowLeft - visibleLeft;
    const int roomRight = visibleRight - windowRight;
    if (roomLeft > panelWidth)
        return PanelSide::Left;
    return roomRight > roomLeft ? PanelSide::Right : PanelSide::Left;
}

QRect extremesPanelFrame(const QRect& windowFrame, int panelWidth, const QRect& visibleArea)
{
    const int x = extremesPanelSide(windowFrame, panelWidth, visibleArea) == PanelSide::Right
                      ? windowFrame.x() + windowFrame.width()
                      : windowFrame.x() - panelWidth;
    return QRect(x, windowFrame.y(), panelWidth, windowFrame.height());
}

QRectF visibleRectForDrawingObjectRect(const QSizeF& size, const QPointF& p, double d, const QRectF& target)
{
    const double w = size.width();
    const double h = size.height();
    const QPointF candidates[] = {
        {p.x() + d, p.y() + d},
        {p.x() + d, p.y() - d - h},
        {p.x() - d - w, p.y() - d - h},
        {p.x() - d - w, p.y() + d},
    };
    QRectF rect;
    for (const QPointF& origin : candidates) {
        rect = QRectF(origin, size);
        if (target.contains(rect))
            break;
    }
    return rect;
}

QRectF curveLabelRect(const QSizeF& size, const QPointF& anchor, const QRectF& target)
{
    constexpr double d = 1;
    if (target.right() - anchor.x() >= size.width() + d)
        return visibleRectForDrawingObjectRect(size, anchor, d, target);
    // Left of the point: below, else above, else as the rule would have it.
    for (const QPointF origin : {QPointF(anchor.x() - d - size.width(), anchor.y() - d - size.height()),
                                 QPointF(anchor.x() - d - size.width(), anchor.y() + d)}) {
        const QRectF rect(origin, size);
        if (target.contains(rect))
            return rect;
    }
    return visibleRectForDrawingObjectRect(size, anchor, d, target);
}

namespace {

// Space between two labels, and between a label and the read-out.
constexpr double kLabelGap = 1;
// Between the curves' first points and the nearest column: the leader lines fan out there.
constexpr double kGutter = 16;
// Between two columns of labels.
constexpr double kColumnGap = 4;
// Between a leader line and a label it passes.
constexpr double kLineClearance = 2;
// A further column is worth it only where it brings the farthest label this much nearer its level.
constexpr double kWorthAColumn = 2;

struct Banded {
    std::vector<LabelPlace> places; // by member
    double farthest = 0;
};

// `members` in the order of their levels, in `columns` columns side by side beside their first points, away from
// them to the left or right: the layout whose farthest label is nearest its level, clear of `keepClear`.
// Nothing when the columns do not fit the graph (`wide` set) or the labels do not fit the columns.
std::optional<Banded> columnLayout(const std::vector<size_t>& members, const std::vector<LabelWant>& wanted, size_t columns,
                                   bool leftwards, const QRectF& target, const QRectF& keepClear, bool* wide)
{
    const size_t n = members.size();
    const auto column = [columns](size_t k) { return k % columns; };
    std::vector<double> widths(columns, 0);
    // The first values nearest the columns: a line from one further away first runs along its level to there,
    // so that the lines fan out from one place in the order of their levels.
    double start = leftwards ? target.right() : target.left();
    for (size_t k = 0; k < n; ++k) {
        const LabelWant& want = wanted[members[k]];
        widths[column(k)] = std::max(widths[column(k)], want.box.width());
        start = leftwards ? std::min(start, want.anchor.x()) : std::max(start, want.anchor.x());
    }
    const double near = leftwards ? std::min(start - kGutter, target.right()) : std::max(start + kGutter, target.left());
    // Each column's edge on the side of the curves; a label stands against it.
    std::vector<double> edges(columns);
    double edge = near;
    for (size_t c = 0; c < columns; ++c) {
        edges[c] = edge;
        edge += (leftwards ? -1 : 1) * (widths[c] + kColumnGap);
    }
    const double far = edge - (leftwards ? -1 : 1) * kColumnGap;
    if (leftwards ? far < target.left() - 1e-9 : far > target.right() + 1e-9) {
        *wide = true;
        return std::nullopt;
    }
    std::vector<double> xs(n), heights(n), levels(n);
    for (size_t k = 0; k < n; ++k) {
        const LabelWant& want = wanted[members[k]];
        xs[k] = leftwards ? edges[column(k)] - want.box.width() : edges[column(k)];
        heights[k] = want.box.height();
        levels[k] = want.anchor.y();
    }
    // How far apart two middles stand, j before k: a box's height in one column; across columns, as far as
    // the line of the one further out passes the other.
    const auto apart = [&](size_t j, size_t k) {
        if (column(j) == column(k))
            return (heights[j] + heights[k]) / 2 + kLabelGap;
        return (column(j) < column(k) ? heights[j] : heights[k]) / 2 + kLineClearance;
    };
    const double bottom = target.y(), top = target.y() + target.height();
    // The middle nearest `y` from which label k is clear of the read-out, going up or down.
    const auto clear = [&](size_t k, double y, bool up) {
        const QRectF box(xs[k], y - heights[k] / 2, wanted[members[k]].box.width(), heights[k]);
        if (keepClear.isNull() || !box.intersects(keepClear.adjusted(-kLabelGap, -kLabelGap, kLabelGap, kLabelGap)))
            return y;
        return up ? keepClear.y() + keepClear.height() + kLabelGap + heights[k] / 2 : keepClear.y() - kLabelGap - heights[k] / 2;
    };
    const auto low = [&](size_t k, double d) { return std::max(levels[k] - d, bottom + heights[k] / 2); };
    const auto high = [&](size_t k, double d) { return std::min(levels[k] + d, top - heights[k] / 2); };
    // Each as low as it may stand with none further than `d` from its level: whether they all fit.
    std::vector<double> ys(n);
    const auto fits = [&](double d) {
        for (size_t k = 0; k < n; ++k) {
            double y = low(k, d);
            for (size_t j = 0; j < k; ++j)
                y = std::max(y, ys[j] + apart(j, k));
            ys[k] = clear(k, y, true);
            if (ys[k] > high(k, d) + 1e-9)
                return false;
        }
        return true;
    };
    double most = target.height(), least = 0;
    if (!fits(most))
        return std::nullopt;
    for (int step = 0; step < 24 && most - least > 0.05; ++step) {
        const double d = (least + most) / 2;
        (fits(d) ? most : least) = d;
    }
    // Within that distance, each as near its level as the others leave room: the highest each may take with
    // the ones above it fitting, then from the bottom up.
    std::vector<double> highest(n);
    for (size_t k = n; k-- > 0;) {
        double y = high(k, most);
        for (size_t j = k + 1; j < n; ++j)
            y = std::min(y, highest[j] - apart(k, j));
        highest[k] = clear(k, y, false);
    }
    Banded layout;
    layout.places.resize(n);
    for (size_t k = 0; k < n; ++k) {
        double lowest = low(k, most);
        for (size_t j = 0; j < k; ++j)
            lowest = std::max(lowest, ys[j] + apart(j, k));
        double y = std::clamp(levels[k], std::min(lowest, highest[k]), highest[k]);
        if (clear(k, y, true) != y) {
            const double up = clear(k, y, true), down = clear(k, y, false);
            const bool upFits = up <= highest[k] + 1e-9, downFits = down >= lowest - 1e-9;
            y = upFits && (!downFits || up - levels[k] < levels[k] - down) ? up : downFits ? down : highest[k];
        }
        ys[k] = y;
        layout.places[k].box = QRectF(QPointF(xs[k], y - heights[k] / 2), wanted[members[k]].box.size());
        layout.farthest = std::max(layout.farthest, std::abs(y - levels[k]));
    }
    // A label of a further column stands as near the curves as the labels of the nearer ones at its height let
    // it: its line passes between them, clear of every label.
    for (size_t c = 1; c < columns; ++c) {
        for (size_t k = c; k < n; k += columns) {
            QRectF& box = layout.places[k].box;
            double edge = edges[0];
            for (size_t j = 0; j < n; ++j) {
                const QRectF& other = layout.places[j].box;
                if (column(j) >= c || std::abs(ys[j] - ys[k]) >= (heights[j] + heights[k]) / 2 + kLabelGap)
                    continue;
                edge = leftwards ? std::min(edge, other.left() - kColumnGap) : std::max(edge, other.right() + kColumnGap);
            }
            const QRectF nearer = box.translated((leftwards ? edge - box.width() : edge) - box.x(), 0);
            if (keepClear.isNull() || !nearer.intersects(keepClear.adjusted(-kLabelGap, -kLabelGap, kLabelGap, kLabelGap)))
                box = nearer;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        LabelPlace& place = layout.places[k];
        const double edgeAt = leftwards ? place.box.right() : place.box.left();
        const QPointF anchor = wanted[members[k]].anchor;
        place.leader = {anchor};
        if (std::abs(anchor.x() - start) > 1e-6)
            place.leader.push_back(QPointF(start, anchor.y()));
        place.leader.push_back(QPointF(edges[0], ys[k]));
        if (std::abs(edgeAt - edges[0]) > 1e-6)
            place.leader.push_back(QPointF(edgeAt, ys[k]));
    }
    return layout;
}

// Lays out one group of labels in each other's way into `placed`.
void placeGroup(std::vector<size_t> members, const std::vector<LabelWant>& wanted, const QRectF& target,
                const QRectF& keepClear, std::vector<LabelPlace>& placed)
{
    // Where none is in another's way nor over the read-out, each stays where it wanted.
    bool apart = true;
    for (size_t a = 0; a < members.size() && apart; ++a) {
        const QRectF& box = wanted[members[a]].box;
        apart = keepClear.isNull() || !box.intersects(keepClear);
        for (size_t b = a + 1; b < members.size() && apart; ++b)
            apart = !box.adjusted(-kLabelGap, -kLabelGap, kLabelGap, kLabelGap).intersects(wanted[members[b]].box);
    }
    if (apart) {
        for (const size_t i : members)
            placed[i] = {wanted[i].box, {}};
        return;
    }
    // No more than the graph's height holds at the closest the columns stand, the last curves' labels left out.
    double lowest = target.height();
    for (const size_t i : members)
        lowest = std::min(lowest, wanted[i].box.height());
    const auto most = size_t(std::max(0.0, (target.height() - lowest) / (lowest / 2 + kLineClearance))) + 1;
    std::sort(members.begin(), members.end());
    for (size_t k = most; k < members.size(); ++k)
        placed[members[k]] = {};
    members.resize(std::min(members.size(), most));
    std::stable_sort(members.begin(), members.end(),
                     [&](size_t a, size_t b) { return wanted[a].anchor.y() < wanted[b].anchor.y(); });
    double left = target.right(), right = target.left();
    for (const size_t i : members) {
        left = std::min(left, wanted[i].box.left());
        right = std::max(right, wanted[i].box.right());
    }
    // The columns go away from the nearer edge of the graph.
    const bool leftwards = (left + right) / 2 >= target.center().x();
    while (!members.empty()) {
        std::optional<Banded> best;
        for (const QRectF& avoid : {keepClear, QRectF()}) {
            for (const bool towards : {leftwards, !leftwards}) {
                for (size_t columns = 1; columns <= members.size(); ++columns) {
                    bool wide = false;
                    auto layout = columnLayout(members, wanted, columns, towards, target, avoid, &wide);
                    if (wide)
                        break;
                    if (layout && (!best || layout->farthest < best->farthest - kWorthAColumn))
                        best = std::move(layout);
                }
                if (best)
                    break;
            }
            if (best || keepClear.isNull())
                break;
        }
        if (best) {
            for (size_t k = 0; k < members.size(); ++k)
                placed[members[k]] = best->places[k];
            return;
        }
        // No room for them all: the last curve's label goes.
        const auto last = std::max_element(members.begin(), members.end());
        placed[*last] = {};
        members.erase(last);
    }
}

} // namespace

std::vector<LabelPlace> placeLabels(const std::vector<LabelWant>& wanted, const QRectF& target, const QRectF& keepClear)
{
    std::vector<LabelPlace> places(wanted.size());
    std::vector<LabelWant> inside = wanted;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const QRectF& box = wanted[i].box;
        if (box.isEmpty() || box.width() > target.width() || box.height() > target.height()) {
            inside[i].box = QRectF();
            continue;
        }
        // Sideways into the graph where a label would stick out; the height is the layout's to find.
        inside[i].box = box.translated(std::clamp(box.x(), target.left(), target.right() - box.width()) - box.x(), 0);
        candidates.push_back(i);
    }
    // Groups of labels that overlap sideways; a group whose labels reach into another's joins it.
    std::vector<size_t> groupOf(wanted.size(), 0);
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return inside[a].box.x() < inside[b].box.x(); });
    size_t groups = 0;
    double reach = -std::numeric_limits<double>::infinity();
    for (const size_t i : candidates) {
        if (inside[i].box.x() >= reach + kLabelGap)
            ++groups;
        groupOf[i] = groups - 1;
        reach = std::max(reach, inside[i].box.right());
    }
    for (;;) {
        for (size_t g = 0; g < groups; ++g) {
            std::vector<size_t> members;
            for (const size_t i : candidates)
                if (groupOf[i] == g)
                    members.push_back(i);
            if (!members.empty())
                placeGroup(members, inside, target, keepClear, places);
        }
        const auto overlap = [&]() -> std::optional<std::pair<size_t, size_t>> {
            for (const size_t a : candidates)
                for (const size_t b : candidates)
                    if (groupOf[a] < groupOf[b] && !places[a].box.isNull() && !places[b].box.isNull()
                        && places[a].box.adjusted(-kLabelGap / 2, -kLabelGap / 2, kLabelGap / 2, kLabelGap / 2).intersects(places[b].box))
                        return std::pair(groupOf[a], groupOf[b]);
            return std::nullopt;
        }();
        if (!overlap)
            break;
        for (const size_t i : candidates)
            if (groupOf[i] == overlap->second)
                groupOf[i] = overlap->first;
    }
    return places;
}

QStringList distinctLabelTexts(const std::vector<CurveNames>& curves)
{
    QStringList texts;
    for (const CurveNames& curve : curves)
        texts.append(curve.shortName.isEmpty() ? curve.name : curve.shortName);
    const auto shared = [&texts](qsizetype i) { return texts.count(texts[i]) > 1; };
    const auto widen = [&](const std::function<QString(qsizetype)>& text) {
        QList<bool> widened;
        for (qsizetype i = 0; i < texts.size(); ++i)
            widened.append(shared(i));
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (widened[i])
                texts[i] = text(i);
    };
    widen([&](qsizetype i) { return curves[size_t(i)].name; });
    widen([&](qsizetype i) {
        const CurveNames& c = curves[size_t(i)];
        return c.computer.isEmpty() ? c.name : QStringLiteral("%1 (%2)").arg(c.name, c.computer);
    });
    QHash<QString, int> numbers;
    const QStringList before = texts;
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (before.count(before[i]) > 1)
            texts[i] = QStringLiteral("%1 %2").arg(before[i]).arg(++numbers[before[i]]);
    return texts;
}

SampleSteps sampleSteps(quint64 samples, double boundsWidth, bool zoomedOut)
{
    if (samples == 0 || !(boundsWidth > 0))
        return {};
    if (zoomedOut)
        return {double(samples) / boundsWidth, 1.0};
    return {1.0, std::max(1.0, boundsWidth / double(samples))};
}

qint64 pageCount(double boundsWidth, double visibleWidth)
{
    if (!(visibleWidth > 0))
        return 1;
    return std::max<qint64>(1, qint64(std::floor(boundsWidth / visibleWidth)));
}

const char* valueLabelFormat(double step)
{
    if (step >= 10)
        return "%5.0f";
    if (step >= 1)
        return "%5.1f";
    return "%5.2f";
}

double timeForXPosition(double x, double width, double interval)
{
    if (!(width > 0))
        return 0;
    return -(width - x) / width * interval;
}

} // namespace HistoryGraphRules
