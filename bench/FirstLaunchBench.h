#pragma once
// What the benches of the whole program share: the program made as its main makes it, launched for the first
// time under a manual clock on the simulated portable, the event loop turned as the clock moves on, and their
// main(). One program per process; the benches reach it through `bench::controller`.

#include "acquisition/TEVCaptureThread.h"
#include "acquisition/TEVMonitoringClient.h"
#include "app/controller/AppController.h"
#include "app/model/MonitorPreferences.h"
#include "bench/BenchSupport.h"
#include "platform/desktop/widgets/QtStatusItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SimulatedComputer.h"
#include "windows/MinMaxWindowController.h"
#include "windows/TEVDockDisplay.h"
#include "windows/TEVSensorWindowController.h"
#include "windows/info/QtMonitorWindowFactory.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline std::shared_ptr<platform::ManualClock> manualClock;
inline std::shared_ptr<AppController> controller;

// Turns the event loop for `ms` of real time: the capture thread's reports arrive, the windows repaint.
inline void turn(int ms)
{
    // Waits for events rather than polling, so the loop's own spinning is not counted.
    bool over = false;
    QTimer::singleShot(ms, [&over] { over = true; });
    while (!over)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

inline void pump(double seconds)
{
    for (double done = 0; done < seconds; done += 0.1) {
        manualClock->advanceSeconds(0.1);
        turn(2);
    }
}

inline double intervalSeconds()
{
    return double(std::max<quint64>(1, controller->monitorPreferences()->sensorUpdateInterval()));
}

// The windows the program's main makes, less those a first launch does not open.
inline ApplicationWindows firstLaunchWindows()
{
    ApplicationWindows windows = ApplicationWindows::doNothing();
    windows.makeMonitorWindowFactory = [](const QString& className, const QString& title) -> std::shared_ptr<MonitorWindowFactory> {
        return QtMonitorWindowFactory::monitorWindowFactoryForClass(className, title);
    };
    windows.makeSensorWindow = [](qint64 style, const QString& autosaveName) {
        return std::make_shared<TEVSensorWindowController>(style, autosaveName);
    };
    windows.makeMinMaxWindow = [] { return std::make_shared<MinMaxWindowController>(); };
    windows.dockTile = std::make_shared<TEVDockDisplay>();
    windows.makeStatusItem = [] { return std::make_shared<platform::QtStatusItem>(); };
    return windows;
}

// The program with `windows` launched on the simulated portable until its local client is ready and its first
// ticks have given every gauge a value and laid out every window; the failure's text, else a null string.
inline QString launch(ApplicationWindows windows)
{
    if (const QString failure = useSimulatedPortable(); !failure.isNull())
        return failure;
    platform::Bundle::setMain(platform::Bundle::forProgram(QStringLiteral("Kelvaro")));
    manualClock = std::make_shared<platform::ManualClock>();
    platform::Clock::setShared(manualClock);
    controller = std::make_shared<AppController>(std::move(windows));
    TEVApplicationDelegate::setApplicationDelegate(controller);
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    QElapsedTimer guard;
    guard.start();
    while (!controller->localPreferences() && guard.elapsed() < 20'000)
        pump(0.5);
    if (!controller->localPreferences())
        return QStringLiteral("the local client did not become ready");
    pump(6); // the first ticks
    return {};
}

// The main() of a bench named `name` whose `setUp` launches the program (a failure's text, else empty).
inline int runWholeProgram(int argc, char** argv, const char* name, QString (*setUp)())
{
    // The preferences and the history file go to folders of their own: every run is a first launch.
    QTemporaryDir config;
    QTemporaryDir data;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("KELVARO_NONINTERACTIVE", "1");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const QString error = setUp();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<std::weak_ptr<TEVCaptureThread>> threads;
    for (const auto& client : controller->monitorClients())
        if (const auto local = std::dynamic_pointer_cast<TEVMonitoringClient>(client))
            threads.push_back(local->captureThread());
    controller->applicationWillTerminate();
    TEVApplicationDelegate::setApplicationDelegate(nullptr);
    controller.reset();
    // The capture threads hand their last reference back to this thread as they end.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() &&
           !std::all_of(threads.cbegin(), threads.cend(), [](const auto& t) { return t.expired(); }))
        turn(10);
    platform::SimulatedComputer::setCurrent(nullptr);
    return 0;
}

} // namespace bench
