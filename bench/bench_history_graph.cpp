// The history windows' costs: painting a long-term graph of 10 curves × 10080 samples into a window's
// graph area (zoomed out, and unzoomed scrolled to now: a frame should take well under 16 ms), and one
// short-term update tick of 10 open history windows (the curves recomputed from the histories, then
// painted), and the curve labels' layout. Offscreen Qt platform; a fake controller serves the histories.

#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"
#include "tests/support/FakeSensorSource.h"
#include "windows/history/HistoryGraphRules.h"
#include "windows/history/HistoryOverlayWindowController.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A temperature sensor in degrees.
class Source final : public kelvaro::test::FakeSensorSource {
public:
    Source() : FakeSensorSource(1, QStringLiteral("C")) {}
};

class Controller final : public ControllerLookups, public HistoryWindowRegistry {
public:
    // For each curve c, this makes a gauge on the one shared source and names it "sensor.c". Red
    // is 0.1 × c, so curve 9 gets 0.9. Each curve also gets a 10080-sample long-term and a
    // 380-sample short-term history.
    explicit Controller(int curves)
    {
        for (int c = 0; c < curves; ++c) {
            const QString id = QStringLiteral("sensor.%1").arg(c);
            auto gauge = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("S1"), source_);
            gauge->setCustomName(id);
            gauge->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, 0.1f * float(c), 0.4f, 0.8f));
            identifiers_.append(id);
            gauges_.insert(id, gauge);
            longTerm_.insert(id, history(10080, c));
            shortTerm_.insert(id, history(380, c));
        }
    }
    // Every index with i % 997 == 13 holds -1: that is 11 entries in 10080 samples (13, 1010, …
    // 9983) and just index 13 in 380. Other samples are 4000 + 800·sin(i/90 + curve) + 37·(i % 7).
    // For i = 0 and curve 0 that gives 4000, and over all samples the values stay roughly between
    // 3200 and 5022.
    static QByteArray history(int samples, int curve)
    {
        std::vector<qint64> raw(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i)
            raw[size_t(i)] = i % 997 == 13 ? -1 : qint64(4000 + 800 * std::sin(i / 90.0 + curve) + 37 * (i % 7));
        // The samples are copied as raw host-order qint64 bytes, 8 per sample, so 10080 samples
        // make 80640 bytes.
        return QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size() * sizeof(qint64)));
    }
    const QStringList& universalIdentifiersOfConnectedSensors() const override { return identifiers_; }
    std::shared_ptr<TEVGauge> gaugeForUniversalSensorIdentifier(const QString& id) const override { return gauges_.value(id); }
    // The date is ignored, so the whole stored history is always returned. An unknown identifier
    // gets an empty QByteArray from QMap::value.
    QByteArray rawHistoryDataBetweenNowAndDate(const QDateTime&, const QString& id, bool longTerm) override
    {
        return (longTerm ? longTerm_ : shortTerm_).value(id);
    }
    double historyTimeDeltaForUniversalGaugeIdentifier(const QString&, bool longTerm) override { return longTerm ? 60 : 2; }
    QList<std::shared_ptr<TEVGauge>> activeGaugesForConnectedClient(const std::shared_ptr<MonitoringClient>&) const override
    {
        return {};
    }
    std::optional<QVariantMap> knownMachineLimitsForConnectedClient(const std::shared_ptr<MonitoringClient>&) override
    {
        return std::nullopt;
    }
    // monitor_ is mutable so that this const accessor can hand out a non-const pointer.
    MonitorPreferences* monitorPreferences() const override { return &monitor_; }
    // Lists every window made by makeWindow, whether visible or not.
    const QList<std::shared_ptr<HistoryWindow>>& historyWindowControllers() const override { return windows_; }
    std::shared_ptr<HistoryWindow> overlayHistoryWindowControllerForIdentifier(const QString&) const override { return nullptr; }

    // Each window shows every identifier, with slider position 7 and the chosen mode. It is sized
    // to 760 × 420 before it is bound and opened. Appending it to windows_ lets the registry
    // report it and gives the controller a share in its lifetime.
    std::shared_ptr<HistoryOverlayWindowController> makeWindow(bool longTerm)
    {
        auto prefs = std::make_shared<HistoryWindowPreferences>();
        prefs->sensorIdentifierList() = identifiers_;
        prefs->setPrefersLongTermMode(longTerm);
        prefs->setPreferredSliderPosition(7);
        auto window = std::make_shared<HistoryOverlayWindowController>();
        window->window()->resize(760, 420);
        window->bindToApplicationController(this, this, prefs);
        window->openWindow();
        windows_.append(window);
        return window;
    }

private:
    std::shared_ptr<Source> source_ = std::make_shared<Source>();
    QStringList identifiers_;
    QMap<QString, std::shared_ptr<TEVGauge>> gauges_;
    QMap<QString, QByteArray> longTerm_, shortTerm_;
    mutable MonitorPreferences monitor_;
    QList<std::shared_ptr<HistoryWindow>> windows_;
};

// The zoom is toggled only when its state differs from the one wanted. The processEvents call lets
// the layout settle before the scroll range and geometry are read.
void paintLongTermGraph(benchmark::State& state, bool zoomedOut)
{
    Controller controller(10);
    auto window = controller.makeWindow(true);
    if (window->isTimeAxisZoomedOut() != zoomedOut)
        window->toggleXZoom();
    QCoreApplication::processEvents();
    TEVHistoryGraph* graph = window->graphView();
    QScrollArea* scroll = window->graphScrollView();
    // With the scroll bar at its maximum, the graph sits at a negative x inside the viewport. If
    // the graph were 3000 wide and the viewport 740, x would be -2260, and the visible rectangle
    // would start at 2260 in graph coordinates.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    // What the viewport shows of the graph: the newest part when unzoomed.
    const QRect visible(-graph->x(), 0, scroll->viewport()->width(), scroll->viewport()->height());
    // The image matches the viewport. render places the visible region's top-left at the image
    // origin, and the image is not cleared between frames.
    QImage image(visible.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        graph->render(&image, QPoint(), QRegion(visible));
        benchmark::DoNotOptimize(image.constBits());
    }
    // Recorded after the loop so that they can be compared against the frame time.
    state.counters["graph_width"] = graph->width();
    state.counters["visible_width"] = visible.width();
    state.counters["samples"] = double(graph->numberOfSamples());
}

void BM_PaintLongTermGraphZoomedOut(benchmark::State& state)
{
    paintLongTermGraph(state, true);
}
BENCHMARK(BM_PaintLongTermGraphZoomedOut)->Unit(benchmark::kMillisecond);

void BM_PaintLongTermGraphScrolledToNow(benchmark::State& state)
{
    paintLongTermGraph(state, false);
}
BENCHMARK(BM_PaintLongTermGraphScrolledToNow)->Unit(benchmark::kMillisecond);

void BM_ShortTermTickOfTenWindows(benchmark::State& state)
{
    // Four curves per window keep ten short-term windows comparable with one tick of the program.
    Controller controller(4);
    QList<std::shared_ptr<HistoryOverlayWindowController>> windows;
    for (int i = 0; i < 10; ++i)
        windows.append(controller.makeWindow(false));
    QCoreApplication::processEvents();
    // Only visible windows are updated, but all are repainted. repaint paints synchronously, so
    // the painting falls inside the timed iteration.
    for (auto _ : state) {
        for (const auto& window : windows)
            if (window->isWindowVisible())
                window->updateWindow();
        // The paints the tick asked for.
        for (const auto& window : windows)
            window->window()->repaint();
    }
}
BENCHMARK(BM_ShortTermTickOfTenWindows)->Unit(benchmark::kMillisecond);

// The curve labels' layout, run at every paint with labels on: the portable's 14 temperatures with two
// overlays (23 labels, all starting at the right edge of a short-term graph, two columns), and 60 labels, more
// than the graph holds.
void BM_CurveLabelLayout(benchmark::State& state)
{
    // Anchors sit at x = 560 inside bounds 568 wide. Levels are 20 + (i × 37 mod 230), so i = 1
    // gives 57 and i = 7 gives 20 + 29 = 49. Widths are 60 + (i × 53 mod 240), so i = 1 gives 113
    // and i = 5 gives 85. Every label is 19 high.
    const QRectF bounds(0, 20, 568, 250);
    std::vector<HistoryGraphRules::LabelWant> wanted;
    for (int i = 0; i < state.range(0); ++i) {
        const double level = 20 + std::fmod(i * 37.0, 230.0);
        const QSizeF size(60 + (i * 53) % 240, 19);
        // Each wish pairs the rectangle curveLabelRect derives from its size, anchor and bounds
        // with the anchor itself.
        wanted.push_back({HistoryGraphRules::curveLabelRect(size, QPointF(560, level), bounds), QPointF(560, level)});
    }
    // The same readout rectangle is passed to every layout run.
    const QRectF readout(300, 150, 140, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryGraphRules::placeLabels(wanted, bounds, readout));
}
// Run with 23 labels and with 60.
BENCHMARK(BM_CurveLabelLayout)->Arg(23)->Arg(60)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, because the platform plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Google Benchmark parses its own flags after the application exists, then runs the
    // benchmarks.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
