// One update tick of the whole program on the simulated portable with its default history windows open (one
// per kind of sensor, as "Open History Windows" makes them at the first launch), beside the sensor window and
// the overview, a minute after they opened (/0) and with full short-term histories (/1). Counters, medians of
// the main thread's CPU time:
//   tick_cpu_us     everything the main thread does in one update interval (the timed update, the capture
//                   thread's reports, the repaints that follow), the clock moved on by one interval;
//   history_us      the history windows' own update (AppController::updateHistoryWindows, as at a tick) with
//                   the repaints it asks for;
//   windows         the history windows open.
// A manual clock drives the ticks. On a display (best Xvfb) the windows reach a real X server; without one it
// runs offscreen, where they are only drawn.

#include "bench/FirstLaunchBench.h"
#include "windows/history/HistoryOverlayWindowController.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using bench::controller;
using bench::intervalSeconds;
using bench::manualClock;
using bench::pump;
using bench::turn;

qsizetype shownHistoryWindows()
{
    const auto& all = controller->historyWindowControllers();
    return std::count_if(all.cbegin(), all.cend(), [](const auto& window) { return window->isWindowVisible(); });
}

QString setUp()
{
    ApplicationWindows windows = bench::firstLaunchWindows();
    windows.makeHistoryWindow = [](ControllerLookups* lookups, HistoryWindowRegistry* registry,
                                   const std::shared_ptr<HistoryWindowPreferences>& preferences) {
        auto window = std::make_shared<HistoryOverlayWindowController>();
        window->bindToApplicationController(lookups, registry, preferences);
        return window;
    };
    if (const QString failure = bench::launch(std::move(windows)); !failure.isNull())
        return failure;
    controller->openHistoryWindows();
    pump(60); // a minute of history: most of each short-term graph has no values yet
    const auto overview = controller->monitorWindowFactory(AppController::kSensorOverview);
    if (!overview || !overview->isWindowVisible())
        return QStringLiteral("the sensor overview is not open");
    if (shownHistoryWindows() == 0)
        return QStringLiteral("no history window is open");
    return {};
}

// Argument 1: the short-term histories filled first, as a quarter of an hour after the start.
void historyTick(benchmark::State& state)
{
    if (state.range(0) == 1)
        pump(intervalSeconds() * double(TEVCaptureThread::numberOfCapturedValuesForShortTermHistory));
    std::vector<double> ticks, history;
    for (auto _ : state) {
        double before = bench::cpuMicroseconds();
        manualClock->advanceSeconds(intervalSeconds());
        turn(60);
        ticks.push_back(bench::cpuMicroseconds() - before);
        before = bench::cpuMicroseconds();
        controller->updateHistoryWindows();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        history.push_back(bench::cpuMicroseconds() - before);
    }
    state.counters["tick_cpu_us"] = bench::median(ticks);
    state.counters["history_us"] = bench::median(history);
    state.counters["windows"] = double(shownHistoryWindows());
}

} // namespace

BENCHMARK(historyTick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    return bench::runWholeProgram(argc, argv, "bench_history_windows_tick", setUp);
}
