// One update tick of the whole program on the simulated portable with the windows of a first launch: the
// sensor window, the sensor overview, the tray and the application icon. Counters, medians of the main
// thread's CPU time:
//   tick_cpu_us     everything the main thread does in one update interval (the timed update, the capture
//                   thread's reports, the repaints that follow), the clock moved on by one interval;
//   update_cpu_us   the timed update alone (AppController::processTimedUpdate) with fresh values;
//   unchanged_us    the timed update once more right after, when nothing shown has changed.
// A manual clock drives the ticks. On a display (best Xvfb with a tray host, trayer) the tray and the icon
// reach a real X server; without one it runs offscreen, where they are only drawn.

#include "bench/FirstLaunchBench.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using bench::controller;
using bench::intervalSeconds;
using bench::manualClock;
using bench::turn;

QString setUp()
{
    if (const QString failure = bench::launch(bench::firstLaunchWindows()); !failure.isNull())
        return failure;
    const auto overview = controller->monitorWindowFactory(AppController::kSensorOverview);
    if (!overview || !overview->isWindowVisible())
        return QStringLiteral("the sensor overview is not open");
    if (!controller->statusItem())
        return QStringLiteral("there is no tray item");
    return {};
}

void firstLaunchTick(benchmark::State& state)
{
    std::vector<double> samples;
    for (auto _ : state) {
        const double before = bench::cpuMicroseconds();
        manualClock->advanceSeconds(intervalSeconds());
        turn(60);
        samples.push_back(bench::cpuMicroseconds() - before);
    }
    state.counters["tick_cpu_us"] = bench::median(samples);
}

void timedUpdate(benchmark::State& state)
{
    std::vector<double> fresh, unchanged;
    for (auto _ : state) {
        state.PauseTiming();
        // Half an interval: the capture thread has sampled, the scheduled tick is not yet due.
        manualClock->advanceSeconds(intervalSeconds() / 2);
        turn(30);
        state.ResumeTiming();
        double before = bench::cpuMicroseconds();
        controller->processTimedUpdate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        fresh.push_back(bench::cpuMicroseconds() - before);
        before = bench::cpuMicroseconds();
        controller->processTimedUpdate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        unchanged.push_back(bench::cpuMicroseconds() - before);
        state.PauseTiming();
        manualClock->advanceSeconds(intervalSeconds() / 2);
        turn(30);
        state.ResumeTiming();
    }
    state.counters["update_cpu_us"] = bench::median(fresh);
    state.counters["unchanged_us"] = bench::median(unchanged);
}

} // namespace

BENCHMARK(firstLaunchTick)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(timedUpdate)->Unit(benchmark::kMillisecond)->Iterations(60);

int main(int argc, char** argv)
{
    return bench::runWholeProgram(argc, argv, "bench_first_launch_tick", setUp);
}
