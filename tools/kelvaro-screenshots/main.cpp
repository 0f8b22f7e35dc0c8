// kelvaro-screenshots: runs the application controller on a computer (simulated with --simulate) with the
// real windows and saves each window as a PNG into a folder. A first short run learns the computer and
// writes its preferences and history file; the file is then filled with hours of long-term history, and
// the second run samples the short-term history in simulated time (both run on a manual clock) rather than
// waiting.
// Writes no preferences or histories of the user: its configuration and data folders are temporary.

#include "acquisition/TEVCaptureThread.h"
#include "acquisition/TEVMonitoringClient.h"
#include "acquisition/TEVSensorHistory.h"
#include "acquisition/TEVSensorHistoryFile.h"
#include "app/controller/AppController.h"
#include "app/controller/QtApplicationMenu.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "lcd/TEVSerialPortDevice.h"
#include "lcd/manager/LCDModuleManager.h"
#include "platform/desktop/widgets/ApplicationMenuBar.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/UserDefaults.h"
#include "sensors/TEVArtificialSensor.h"
#include "sensors/TEVLocalNetworkProbe.h"
#include "platform/foundation/Paths.h"
#include "sensors/TEVSensorClassLoader.h"
#include "windows/MinMaxWindowController.h"
#include "windows/TEVDockDisplay.h"
#include "windows/TEVScreenDisplayWindow.h"
#include "windows/TEVSensorWindowController.h"
#include "windows/history/HistoryCompositingInspector.h"
#include "windows/history/HistoryOverlayWindowController.h"
#include "windows/info/ConnectionWindowController.h"
#include "windows/info/MonitorWindowController.h"
#include "windows/info/QtMonitorWindowFactory.h"
#include "windows/info/SMBIOSSheetController.h"
#include "windows/info/SystemInfoDisplay.h"
#include "windows/remote/RemoteConnectPanel.h"
#include "windows/probes/ProbesManager.h"
#include "windows/preferences/PreferenceWindowController.h"
#include "windows/sensortables/SensorDrawerPanel.h"
#include "windows/sensortables/SensorTablesController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QTabWidget>
#include <QPixmap>
#include <QTableView>
#include <QRadialGradient>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Printed on stderr, with exit code 2, when no output folder is given, it cannot be made, or an
// argument is not understood.
const char kUsage[] = "usage: kelvaro-screenshots [--simulate DIR] [--seconds N] OUTPUT-DIR\n";

// The clock of both runs.
std::shared_ptr<platform::ManualClock> simulatedClock;

// Turns the main loop until `done` or for `milliseconds` of real time; the manual clock keeps pace with it.
bool runUntil(const std::function<bool()>& done, int milliseconds)
{
    // The deadline is in real time. Each turn handles events for up to 50 ms, then moves the
    // manual clock on by the real time that passed, so timers that wait on the manual clock fire
    // about when they would in a live run.
    QDeadlineTimer deadline(milliseconds);
    QElapsedTimer pace;
    pace.start();
    qint64 paced = 0; // nanoseconds passed on to the manual clock
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const qint64 now = pace.nsecsElapsed();
        // Advancing by the difference keeps the total equal to the real time elapsed: turns ending
        // at 30 ms and 80 ms advance the clock by 30 ms and then 50 ms.
        simulatedClock->advance(std::chrono::nanoseconds(now - paced));
        paced = now;
    }
    // `done` is checked once more, so a condition met just as the deadline expires still counts as
    // success.
    return done();
}

void runFor(int milliseconds)
{
    // The condition never holds, so the loop always spends the full time.
    runUntil([] { return false; }, milliseconds);
}

// `seconds` of simulated time in steps of `step`, each given a few milliseconds to be sampled.
void simulate(double seconds, double step)
{
    // Each step jumps the manual clock ahead and then gives 6 ms of real time to the samplers. For
    // example, simulate(60, 1.0) makes 60 steps, about 360 ms of real time for a simulated minute.
    for (double done = 0; done < seconds; done += step) {
        simulatedClock->advanceSeconds(step);
        QDeadlineTimer turn(6);
        while (!turn.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
}

void waitForCaptureThreads(AppController& controller, std::shared_ptr<AppController>& owner)
{
    // Weak pointers to the capture threads of local clients are taken before the controller goes,
    // because afterwards `controller` may no longer exist; being weak, they do not keep the
    // threads alive.
    std::vector<std::weak_ptr<TEVCaptureThread>> threads;
    for (const auto& client : controller.monitorClients())
        if (const auto local = std::dynamic_pointer_cast<TEVMonitoringClient>(client))
            threads.push_back(local->captureThread());
    // Termination, clearing the delegate and dropping the owner's reference come in that order, so
    // the owner is the last holder released here.
    controller.applicationWillTerminate();
    TEVApplicationDelegate::setApplicationDelegate(nullptr);
    owner.reset();
    // The capture threads hand their last reference back to this thread as they end.
    runUntil([&] { return std::all_of(threads.cbegin(), threads.cend(), [](const auto& t) { return t.expired(); }); }, 5000);
}

// The local computer is monitored with every sensor it has; a computer without any (a bare virtual machine)
// is ready as soon as its preferences are.
bool localComputerIsReady(const AppController& controller)
{
    // Without local preferences the computer is not ready, even if sensors already report.
    if (!controller.localPreferences())
        return false;
    if (!controller.universalIdentifiersOfConnectedSensors().isEmpty())
        return true;
    const auto local = controller.localClient();
    // A missing local client is not ready; a client that has no sensors at all is.
    return local && local->numberOfAvailableSensors() == 0;
}

// What the first run learnt: the computer's serial number and a recent raw value of each local sensor.
struct Computer {
    QString serial;
    QMap<QString, qint64> rawValues;
};

// The first run uses a controller with no windows. If the computer becomes ready within 30 s, the
// last 30 s of short-term history are read for each connected sensor; otherwise nothing is learnt.
// Either way, the capture threads are waited for before returning.
std::optional<Computer> learnComputer()
{
    auto controller = std::make_shared<AppController>();
    TEVApplicationDelegate::setApplicationDelegate(controller);
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    const bool ready = runUntil([&] { return localComputerIsReady(*controller); }, 30000);
    std::optional<Computer> computer;
    if (ready) {
        // Two samples of every sensor.
        runFor(4500);
        // The serial number and raw values are taken from the local client, so the history written
        // later is filed under this computer.
        const auto local = controller->localClient();
        computer = Computer{local->machineSerialNumber(), {}};
        for (const QString& id : controller->universalIdentifiersOfConnectedSensors()) {
            const QByteArray data = local->rawShortTermHistoryDataWithIdentifier(id, platform::currentDate().addSecs(-30));
            // The history is a packed array of qint64 read from the end back, so the newest sample
            // that is not -1 is kept. With 24 bytes the offsets are 16, 8 and 0. A sensor holding
            // only -1 gets no entry.
            for (qsizetype at = data.size() - qsizetype(sizeof(qint64)); at >= 0; at -= qsizetype(sizeof(qint64))) {
                qint64 raw;
                // `memcpy` reads each value without relying on the byte array's alignment.
                std::memcpy(&raw, data.constData() + at, sizeof raw);
                if (raw != -1) {
                    computer->rawValues.insert(id, raw);
                    break;
                }
            }
        }
    }
    waitForCaptureThreads(*controller, controller);
    return computer;
}

// A week-long minute history whose last `hours` wander around `raw`, the newest slot at `now`.
std::shared_ptr<TEVSensorHistory> filledHistory(qint64 raw, int hours, const QDateTime& now, std::mt19937& random)
{
    // There are 10080 slots, seven days of minutes. The oldest comes first, with slot i holding
    // age count-1-i minutes, so slot 10079 is the current minute.
    constexpr quint64 count = 10080;
    QVariantList ring;
    ring.reserve(qsizetype(count));
    const double phase = std::uniform_real_distribution<double>(0, 6.283)(random);
    std::normal_distribution<double> noise(0, 0.004);
    for (quint64 i = 0; i < count; ++i) {
        const quint64 age = count - 1 - i; // minutes before now
        // Slots older than `hours` hold -1. A raw value of 0 gives 0 in every recent slot rather
        // than a curve. With 14 hours the curve fills slots 9240 to 10079.
        if (age >= quint64(hours) * 60 || raw == 0) {
            ring.append(QVariant::fromValue(qint64(age >= quint64(hours) * 60 ? -1 : 0)));
            continue;
        }
        const double t = double(age) * 60.0;
        // Around the raw value, a 7% swing with a three-hour period (10800 s), a 2.5% swing with a
        // 17-minute period (1020 s), and Gaussian noise with a standard deviation of 0.4%; 6.283
        // is about 2π, and the random phase keeps sensors out of step.
        const double factor = 1 + 0.07 * std::sin(t / 10800.0 * 6.283 + phase) + 0.025 * std::sin(t / 1020.0 * 6.283) + noise(random);
        // Clamped to the signed 32-bit range before rounding, so a large value times a factor
        // above 1 cannot leave that range.
        const double value = std::clamp(double(raw) * factor, -2147483647.0, 2147483647.0);
        ring.append(QVariant::fromValue(qint64(std::llround(value))));
    }
    // The history is handed over in the keyed form that `createWithArchivedValues` reads: the slot
    // count, 60.0, the ring, the last slot index and `now`.
    const QVariantMap archived{{QStringLiteral("$class"), QStringLiteral("TEVSensorHistory")},
                               {QStringLiteral("$0"), QVariant::fromValue(count)},
                               {QStringLiteral("$1"), 60.0},
                               {QStringLiteral("$2"), ring},
                               {QStringLiteral("$3"), QVariant::fromValue(qint64(count - 1))},
                               {QStringLiteral("$4"), now}};
    return TEVSensorHistory::createWithArchivedValues(archived);
}

bool fillHistoryFile(const Computer& computer, int hours, const QDateTime& now)
{
    TEVSensorHistoryFile file(platform::Paths::applicationSupportDirectory(QStringLiteral("Kelvaro"))
                              + TEVSensorHistoryFile::fileName());
    TEVSensorHistoryFile::Histories histories;
    // A fixed seed makes every run write the same curves for the same raw values.
    std::mt19937 random(20260101);
    // Raw values of 2147483647 or more in magnitude are skipped, as is any sensor for which no
    // history is made. Every history goes into one entry keyed by the serial number.
    for (auto it = computer.rawValues.cbegin(); it != computer.rawValues.cend(); ++it)
        if (std::llabs(it.value()) < 2147483647LL)
            if (auto history = filledHistory(it.value(), hours, now, random))
                histories.insert(it.key(), history);
    const auto written = file.saveEntry(computer.serial, histories);
    if (!written)
        std::fprintf(stderr, "kelvaro-screenshots: could not write %s: %s\n", qPrintable(file.path()), qPrintable(written.error));
    // Failure is reported on stderr with the file's path and the error; `main` then stops with
    // exit code 1.
    return bool(written);
}

bool save(const QImage& image, const QString& dir, const QString& name)
{
    // Success prints the path on stdout, one line per picture, so whoever runs the tool gets the
    // list of files. A null image counts as a failure, just like a failed write.
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "kelvaro-screenshots: could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A desktop to show the screen display over: a dusk gradient with a lit horizon.
QImage desktopBehind(const QSize& size)
{
    // The `Format_RGB32` image starts uninitialized; the first `fillRect` covers every pixel
    // before the translucent glow is laid over it.
    QImage desktop(size, QImage::Format_RGB32);
    QPainter painter(&desktop);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    sky.setColorAt(0.7, QColor(0x7e, 0x4a, 0x6b));
    sky.setColorAt(1, QColor(0xe0, 0x8a, 0x5a));
    painter.fillRect(desktop.rect(), sky);
    // The glow is centred at 75% of the width and 95% of the height, with a radius of half the
    // height, fading to fully transparent at its edge.
    QRadialGradient sun(QPointF(size.width() * 0.75, size.height() * 0.95), size.height() * 0.5);
    sun.setColorAt(0, QColor(255, 220, 150, 200));
    sun.setColorAt(1, QColor(255, 220, 150, 0));
    painter.fillRect(desktop.rect(), sun);
    return desktop;
}

// A few gauges of different kinds, so that one picture shows several sensor types.
QStringList chosenIdentifiers(const AppController& controller, int count)
{
    // Connected sensors are walked in order, skipping those without a gauge and any quantity type
    // already taken twice. For example, temperatures T1, T2 and T3 followed by fan F1 give T1, T2,
    // F1. The walk stops once `count` are chosen.
    QStringList chosen;
    QList<qint64> kinds;
    for (const QString& id : controller.universalIdentifiersOfConnectedSensors()) {
        const auto gauge = controller.gaugeForUniversalSensorIdentifier(id);
        if (!gauge || kinds.count(gauge->sensorQuantityType()) >= 2)
            continue;
        kinds.append(gauge->sensorQuantityType());
        chosen.append(id);
        if (chosen.size() == count)
            break;
    }
    return chosen;
}

// A 4 x 20 module on a serial port that takes every byte and keeps none: the LCD pane has a module to show.
std::shared_ptr<LCDModuleManager> demoLCDModuleManager()
{
    // `write` reports success and discards the bytes, so the module accepts output and nothing is
    // kept.
    struct Sink final : platform::SerialTransport {
        bool write(const QByteArray&) override { return true; }
    };
    LCDModuleManager::Hardware hardware;
    // One serial device, whose opener always hands out the sink. Hotplug is off, so the list of
    // controllers stays as given. The same device name appears, prefixed with "Serial-", as the
    // key of the module preferences set further down.
    hardware.listControllers = [] {
        const platform::SerialPortEntry entry{QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_A9K3L2P1-if00-port0"),
                                              QStringLiteral("/dev/ttyUSB0")};
        return LCDModuleManager::ControllerList{TEVSerialPortDevice::createWithIORegistryEntry(entry, [](const QString&) {
            platform::SerialPort::Opening opening;
            opening.port = std::make_unique<Sink>();
            return opening;
        })};
    };
    hardware.observeHotplug = false;
    return std::make_shared<LCDModuleManager>(hardware);
}

// The curve labels of every temperature in a first start's first minute: alone and with the voltages and the
// lights laid over, each in the first start's black and in colours a user gives, light ones among them.
bool saveCurveLabels(AppController& controller, const QString& output)
{
    // Only history windows of the overlay kind are considered. `find` returns the first window
    // whose first sensor's gauge has the quantity, and a window with an empty list is passed over.
    QList<HistoryOverlayWindowController*> windows;
    for (const auto& window : controller.historyWindowControllers())
        if (auto* history = dynamic_cast<HistoryOverlayWindowController*>(window.get()))
            windows.append(history);
    const auto find = [&](qint64 quantity) -> HistoryOverlayWindowController* {
        for (HistoryOverlayWindowController* window : windows) {
            const QStringList& ids = window->preferences()->sensorIdentifierList();
            const auto gauge = ids.isEmpty() ? nullptr : controller.gaugeForUniversalSensorIdentifier(ids.first());
            if (gauge && gauge->sensorQuantityType() == quantity)
                return window;
        }
        return nullptr;
    };
    HistoryOverlayWindowController* temperatures = find(1);
    HistoryOverlayWindowController* voltages = find(2);
    HistoryOverlayWindowController* lights = find(8);
    // If any of the three windows is missing, there are no pictures to make; that is counted as
    // success, not failure.
    if (!temperatures || !voltages || !lights)
        return true;
    // The gauges are kept together with their present colours, so the colours can be restored
    // after the pictures.
    std::vector<std::pair<std::shared_ptr<TEVGauge>, std::shared_ptr<platform::Color>>> gauges;
    for (HistoryOverlayWindowController* window : {temperatures, voltages, lights})
        for (const QString& id : window->preferences()->sensorIdentifierList())
            if (const auto gauge = controller.gaugeForUniversalSensorIdentifier(id))
                gauges.emplace_back(gauge, gauge->presentationColor());
    const float palette[][3] = {{0.80f, 0.16f, 0.12f}, {0.95f, 0.85f, 0.10f}, {0.10f, 0.45f, 0.80f}, {1.00f, 0.62f, 0.80f},
                                {0.15f, 0.55f, 0.20f}, {0.60f, 0.90f, 0.50f}, {0.60f, 0.30f, 0.70f}, {0.85f, 0.50f, 0.05f},
                                {0.20f, 0.60f, 0.60f}, {0.45f, 0.45f, 0.45f}};
    // Uncoloured sets every gauge to black. Coloured cycles through the ten entries by index, so
    // gauge 12 gets `palette[2]`.
    const auto paint = [&](bool coloured) {
        for (size_t i = 0; i < gauges.size(); ++i) {
            const float* c = coloured ? palette[i % std::size(palette)] : nullptr;
            gauges[i].first->setPresentationColor(
                platform::Color::rgb(platform::Color::Space::DeviceRGB, c ? c[0] : 0, c ? c[1] : 0, c ? c[2] : 0));
        }
    };
    // Runs twice, with `updateWindow` between: first to let the new size take effect, then to let
    // the redrawn curves reach the widget before it is grabbed.
    const auto shot = [&](const QString& name) {
        temperatures->openWindow();
        temperatures->window()->resize(760, 420);
        runFor(200);
        temperatures->updateWindow();
        runFor(200);
        return save(temperatures->window()->grab().toImage(), output, name);
    };
    bool ok = true;
    // Label mode stays on for all four pictures, with and without overlays.
    temperatures->activateLabelMode(true);
    for (const bool coloured : {false, true}) {
        paint(coloured);
        ok &= shot(coloured ? QStringLiteral("History-labels-colour") : QStringLiteral("History-labels"));
    }
    // The overlay windows are opened before `updateOverlayConfiguration`. Success also requires
    // both of them to be in overlay mode afterwards.
    temperatures->preferences()->overlayReferences() =
        QStringList{voltages->preferences()->overlayIdentifier(), lights->preferences()->overlayIdentifier()};
    voltages->openWindow();
    lights->openWindow();
    temperatures->updateOverlayConfiguration();
    ok &= voltages->isInOverlayMode() && lights->isInOverlayMode();
    for (const bool coloured : {false, true}) {
        paint(coloured);
        ok &= shot(coloured ? QStringLiteral("History-labels-overlays-colour") : QStringLiteral("History-labels-overlays"));
    }
    // As they were for the pictures that follow.
    temperatures->preferences()->overlayReferences().clear();
    temperatures->updateOverlayConfiguration();
    temperatures->activateLabelMode(false);
    for (HistoryOverlayWindowController* window : {temperatures, voltages, lights})
        window->closeWindow();
    for (const auto& [gauge, color] : gauges)
        gauge->setPresentationColor(color);
    return ok;
}

// The history windows the first launch made, one per quantity type: short- and long-term, and with an
// overlay of another kind.
bool saveHistoryWindows(AppController& controller, const QString& output)
{
    QList<HistoryOverlayWindowController*> windows;
    for (const auto& window : controller.historyWindowControllers())
        if (auto* history = dynamic_cast<HistoryOverlayWindowController*>(window.get()))
            windows.append(history);
    const auto quantityOf = [&](HistoryOverlayWindowController* window) {
        const QStringList& ids = window->preferences()->sensorIdentifierList();
        const auto gauge = ids.isEmpty() ? nullptr : controller.gaugeForUniversalSensorIdentifier(ids.first());
        return gauge ? gauge->sensorQuantityType() : 0;
    };
    const auto find = [&](qint64 quantity) -> HistoryOverlayWindowController* {
        for (HistoryOverlayWindowController* window : windows)
            if (quantityOf(window) == quantity)
                return window;
        return nullptr;
    };
    // Windows are found by the quantity of their first gauge: 1 for temperatures and 6 for fans.
    HistoryOverlayWindowController* temperatures = find(1);
    HistoryOverlayWindowController* fans = find(6);
    // A computer without temperatures or fans has no history windows to picture.
    if (controller.universalIdentifiersOfConnectedSensors().isEmpty())
        return true;
    // This is reached only when sensors are connected, so both windows are then required.
    if (!temperatures || !fans) {
        std::fputs("kelvaro-screenshots: no temperature and fan history windows\n", stderr);
        return false;
    }
    // Colours as a user would give them, a few curves a window.
    const float palette[][3] = {{0.80f, 0.16f, 0.12f}, {0.10f, 0.45f, 0.80f}, {0.15f, 0.55f, 0.20f}, {0.60f, 0.30f, 0.70f},
                                {0.85f, 0.50f, 0.05f}, {0.20f, 0.60f, 0.60f}};
    for (HistoryOverlayWindowController* window : {temperatures, fans}) {
        QStringList& ids = window->preferences()->sensorIdentifierList();
        // The lists are trimmed to four temperatures and two fans. The fans start four entries
        // into the palette, so temperatures get colours 0 to 3 and fans 4 and 5, and the overlay
        // picture shows no colour twice.
        ids = ids.mid(0, window == temperatures ? 4 : 2);
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (const auto gauge = controller.gaugeForUniversalSensorIdentifier(ids.at(i)))
                gauge->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, palette[(i + (window == fans ? 4 : 0)) % 6][0],
                                                                 palette[(i + (window == fans ? 4 : 0)) % 6][1],
                                                                 palette[(i + (window == fans ? 4 : 0)) % 6][2]));
    }
    // Like the one in `saveCurveLabels`: open, resize, let events run, update, let the redraw
    // land, then grab.
    const auto shot = [&](HistoryOverlayWindowController* window, const QString& name) {
        window->openWindow();
        window->window()->resize(760, 420);
        runFor(200);
        window->updateWindow();
        runFor(200);
        return save(window->window()->grab().toImage(), output, name);
    };
    bool ok = true;
    temperatures->activateLabelMode(true);
    ok &= shot(temperatures, QStringLiteral("History-short"));
    // Twelve hours of the long-term history squeezed into the window.
    temperatures->changeMode(1);
    // Long-term mode, with the scale slider at 4.0 and the time axis zoomed out unless it already
    // is. The ruler is placed at 62% of the graph's width and 55% of its height, sized after the
    // mode change.
    temperatures->setScaleSliderPosition(4.0);
    if (!temperatures->isTimeAxisZoomedOut())
        temperatures->toggleXZoom();
    temperatures->activateLabelMode(false);
    temperatures->activateRulerMode(true);
    temperatures->historyGraph()->setRulerPoint(QPointF(temperatures->historyGraph()->width() * 0.62,
                                                        temperatures->historyGraph()->height() * 0.55));
    ok &= shot(temperatures, QStringLiteral("History-long"));
    temperatures->activateRulerMode(false);
    // The fan window is opened before the overlay configuration is updated, and it must then
    // report overlay mode.
    temperatures->preferences()->overlayReferences() = QStringList{fans->preferences()->overlayIdentifier()};
    fans->openWindow();
    temperatures->updateOverlayConfiguration();
    ok &= fans->isInOverlayMode();
    ok &= shot(temperatures, QStringLiteral("History-overlay"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // One manual clock for both runs, kept at the pace of real time while they wait and run ahead when the
    // short-term history is sampled.
    simulatedClock = std::make_shared<platform::ManualClock>(QDateTime::currentDateTimeUtc());
    // The shared clock is set before the application or any controller exists, so every timer
    // reads the manual clock.
    platform::Clock::setShared(simulatedClock);
    QTemporaryDir scratch;
    // The configuration and data folders point into the scratch folder before `QApplication` is
    // built, so nothing is read from or written to the user's own folders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/data")));
    qputenv("KELVARO_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvaro"));
    // `--simulate DIR` and `--seconds N` take their values; the first argument not starting with
    // '-' is the output folder. Anything else, a second folder name included, clears the output
    // and stops parsing, which leads to the usage message. A non-numeric `--seconds` gives 0.
    QStringList args = app.arguments().mid(1);
    QString output;
    int seconds = 5;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--simulate") && !args.isEmpty())
            qputenv("KELVARO_SIMULATED_COMPUTER", QFile::encodeName(args.takeFirst()));
        else if (arg == QLatin1String("--seconds") && !args.isEmpty())
            seconds = args.takeFirst().toInt();
        else if (output.isEmpty() && !arg.startsWith(QLatin1Char('-')))
            output = arg;
        else
            output.clear(), args.clear();
    }
    // `mkpath` creates the output folder, including any missing parents.
    if (output.isEmpty() || !QDir().mkpath(output)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    platform::Bundle::setMain(platform::Bundle::forProgram(QStringLiteral("Kelvaro")));
    TEVSensorClassLoader::loadAll();
    // Windows are opened and closed between pictures, and the application must not quit when the
    // last one closes.
    QApplication::setQuitOnLastWindowClosed(false);

    // Hours of long-term history, written as the program would have left them.
    constexpr int kHistoryHours = 14;
    // The history file is written between the two runs, so the second launch finds 14 hours of
    // long-term history for this computer.
    const auto computer = learnComputer();
    if (!computer || !fillHistoryFile(*computer, kHistoryHours, platform::currentDate())) {
        std::fputs("kelvaro-screenshots: the computer did not become ready\n", stderr);
        return 1;
    }

    QList<std::shared_ptr<TEVSensorWindowController>> sensorWindows;
    std::shared_ptr<MinMaxWindowController> minMax;
    auto dock = std::make_shared<TEVDockDisplay>();
    ApplicationWindows windows = ApplicationWindows::doNothing();
    // Translucent as under a compositor: the picture shows what a desktop with one would.
    windows.makeSensorWindow = [&sensorWindows](qint64 style, const QString& name) {
        // The window is stored so that `main` can reach it later; the check further down expects
        // exactly two, the standard window first and the screen display second.
        sensorWindows.append(std::make_shared<TEVSensorWindowController>(style, name, nullptr, true));
        return sensorWindows.last();
    };
    // The controller's min/max window is kept so it can be shown and photographed later.
    windows.makeMinMaxWindow = [&minMax] { return minMax = std::make_shared<MinMaxWindowController>(); };
    windows.makeHistoryWindow = [](ControllerLookups* lookups, HistoryWindowRegistry* registry,
                                   const std::shared_ptr<HistoryWindowPreferences>& preferences) {
        auto window = std::make_shared<HistoryOverlayWindowController>();
        window->bindToApplicationController(lookups, registry, preferences);
        return window;
    };
    windows.compositingInspector = HistoryCompositingInspector::sharedHistoryCompositingInspector();
    windows.dockTile = dock;
    QMap<QString, std::shared_ptr<QtMonitorWindowFactory>> factories;
    windows.makeMonitorWindowFactory = [&factories](const QString& className, const QString& title) -> std::shared_ptr<MonitorWindowFactory> {
        // Each factory is remembered by class name, so the information windows can be looked up
        // after launch.
        return factories[className] = QtMonitorWindowFactory::monitorWindowFactoryForClass(className, title);
    };
    auto connections = std::make_shared<ConnectionWindowController>();
    windows.connectionWindow = connections;
    auto lcd = demoLCDModuleManager();
    windows.lcdManager = lcd;
    windows.probesPane = ProbesManager::sharedProbesManager();
    auto preferences = std::make_shared<PreferenceWindowController>();
    windows.preferenceWindow = preferences;
    // The second run builds the controller with the real windows; the first run used none.
    auto controller = std::make_shared<AppController>(std::move(windows));
    TEVApplicationDelegate::setApplicationDelegate(controller);
    // Every window carries the menu bar it has in the program.
    auto menus = std::make_unique<QtApplicationMenu>(*controller);
    // Every window asks `menus` for its menu bar, so the maker must be cleared before `menus` is
    // destroyed.
    platform::ApplicationMenuBar::setMaker([&menus](QWidget* window) { return menus->makeMenuBar(window); });
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    // Thirty seconds of real time are allowed for readiness, as in the first run.
    if (!runUntil([&] { return localComputerIsReady(*controller); }, 30000)) {
        std::fputs("kelvaro-screenshots: the computer did not become ready\n", stderr);
        return 1;
    }
    // A minute of short-term history, as a first start has it, for the curve labels.
    simulate(60, 1.0);
    // The labels are shot after a simulated minute, while the short-term history still holds only
    // that minute.
    const bool labelsShot = saveCurveLabels(*controller, output);
    // A full short-term history: 380 samples at the update interval, in simulated time.
    simulate(double(controller->monitorPreferences()->sensorUpdateInterval()) * 385, 1.0);
    // Real time for the windows to settle: with the default of 5, one second.
    runFor(seconds * 200);

    const auto prefs = controller->localPreferences();
    // Up to five gauges of mixed kinds; fewer if the computer has fewer.
    const QStringList shown = chosenIdentifiers(*controller, 5);
    // Colours as a user would give them: the gauges start uncoloured.
    const float palette[][3] = {{0.80f, 0.16f, 0.12f}, {0.10f, 0.45f, 0.80f}, {0.15f, 0.55f, 0.20f}, {0.60f, 0.30f, 0.70f}, {0.85f, 0.50f, 0.05f}};
    // The palette is indexed by position modulo 5. A gauge that is not found is left uncoloured.
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (const auto gauge = controller->gaugeForUniversalSensorIdentifier(shown.at(i)))
            gauge->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, palette[i % 5][0],
                                                             palette[i % 5][1], palette[i % 5][2]));
    // The standard window shows all chosen gauges on the default background, the screen display
    // the first three. The outputs are then refreshed so both windows hold the new lists.
    prefs->standardWindowSensorNames() = shown;
    prefs->setStandardWindowUsesForeground(false);
    prefs->screenDisplaySensorNames() = shown.mid(0, 3);
    controller->updateAllOutputChannelsAndCache(true);

    // The controller makes both sensor windows and the min/max window at launch. Without them the
    // run ends here.
    bool ok = sensorWindows.size() == 2 && minMax;
    if (!ok) {
        std::fputs("kelvaro-screenshots: the windows were not made\n", stderr);
        return 1;
    }
    auto standard = sensorWindows.at(0);
    // Horizontal first, then vertical. The window's contents are updated after it is shown and
    // before it is grabbed.
    for (const bool vertical : {false, true}) {
        prefs->setStandardWindowVertical(vertical);
        standard->showWindow();
        controller->updateStandardWindow();
        QCoreApplication::processEvents();
        ok &= save(standard->sensorWindow()->grab().toImage(), output,
                   vertical ? QStringLiteral("SensorWindow-vertical") : QStringLiteral("SensorWindow-horizontal"));
    }

    // The second sensor window is the screen display, drawn in white.
    auto floating = sensorWindows.at(1);
    prefs->setScreenDisplayUsesForeground(true);
    prefs->setScreenDisplayForeground(platform::Color::white(platform::Color::Space::DeviceWhite, 1.0f));
    floating->showWindow();
    controller->updateScreenDisplay();
    QCoreApplication::processEvents();
    // The content is drawn on a backdrop 160 by 120 pixels larger, with an 80-pixel margin left
    // and right and 60 pixels above and below.
    if (auto* display = qobject_cast<TEVScreenDisplayWindow*>(floating->sensorWindow())) {
        const QImage content = display->contentImage();
        QImage desktop = desktopBehind(content.size() + QSize(160, 120));
        QPainter painter(&desktop);
        painter.drawImage(80, 60, content);
        painter.end();
        ok &= save(desktop, output, QStringLiteral("ScreenDisplay"));
        // Every value of the computer at 36 points, on the whole screen it must fit (rows and then columns).
        const QStringList all = controller->universalIdentifiersOfConnectedSensors();
        // Every connected sensor at 36 points, with the window moved to the top left of the
        // screen's available area. The content is drawn on a backdrop the size of that area, at
        // the window's offset within it.
        if (!all.isEmpty()) {
            const auto oldFont = prefs->screenDisplayFont();
            prefs->screenDisplaySensorNames() = all;
            prefs->setScreenDisplayFontName(oldFont.name, 36);
            const QRect area = floating->sensorWindow()->screen()->availableGeometry();
            for (const bool vertical : {false, true}) {
                prefs->setScreenDisplayVertical(vertical);
                floating->sensorWindow()->move(area.topLeft());
                controller->updateScreenDisplay();
                QCoreApplication::processEvents();
                QImage screen = desktopBehind(area.size());
                QPainter painter(&screen);
                painter.drawImage(floating->sensorWindow()->pos() - area.topLeft(), display->contentImage());
                painter.end();
                ok &= save(screen, output, vertical ? QStringLiteral("ScreenDisplay-all-vertical") : QStringLiteral("ScreenDisplay-all"));
            }
            // The orientation, font and sensor list are put back, so later pictures show the three
            // chosen gauges again.
            prefs->setScreenDisplayVertical(false);
            prefs->setScreenDisplayFontName(oldFont.name, oldFont.size);
            prefs->screenDisplaySensorNames() = shown.mid(0, 3);
            controller->updateScreenDisplay();
        }
    }

    // The contents are updated before the window is shown and sized, so the first grab already has
    // values.
    minMax->updateWindow();
    minMax->showWindow();
    minMax->window()->resize(480, 320);
    QCoreApplication::processEvents();
    ok &= save(minMax->window()->grab().toImage(), output, QStringLiteral("ExtremeValues"));

    auto* monitor = controller->monitorPreferences();
    // The Dock shows two gauges: one line in the text look, then two lines in the panel look, each
    // saved as DockTile-1 and DockTile-2.
    prefs->dockSensorNames() = shown.mid(0, 2);
    for (const quint64 lines : {1, 2}) {
        monitor->setNumberOfDockValues(lines);
        // One picture in each look: plain text for one line, the LCD panel for two.
        prefs->setDockUsesTextDisplay(lines == 1);
        controller->updateDockDisplay();
        ok &= save(dock->dockTileImage(), output, QStringLiteral("DockTile-%1").arg(lines));
    }

    // The information windows of the computer, by the names the README uses.
    const std::pair<const char*, QString> kinds[] = {
        {"Overview", AppController::kSensorOverview},       {"SystemInfo", AppController::kSystemInfoDisplay},
        {"Drives", AppController::kDriveOverview},          {"Battery", AppController::kSmartBatteryInfoDisplay},
        {"Displays", AppController::kDisplayInfoDisplay},
    };
    // A factory exists only for a class the controller asked for. A missing factory or window is
    // reported, counts as a failure, and the loop moves on to the next kind.
    for (const auto& [name, className] : kinds) {
        const auto factory = factories.value(className);
        MonitorWindowController* window = factory ? factory->windowControllerForClient(controller->localClient()) : nullptr;
        if (!window) {
            std::fprintf(stderr, "kelvaro-screenshots: no %s window\n", name);
            ok = false;
            continue;
        }
        factory->openWindowForMonitoringClient(controller->localClient());
        window->updateContents();
        runFor(300);
        ok &= save(window->window()->grab().toImage(), output, QString::fromLatin1(name));
        // The system information window also gets its management sheet photographed, with its
        // second tab, before the sheet is closed.
        if (auto* system = dynamic_cast<SystemInfoDisplay*>(window)) {
            system->openManagementSheet();
            runFor(300);
            if (QWidget* sheet = system->smSheetController() ? system->smSheetController()->window() : nullptr) {
                ok &= save(sheet->grab().toImage(), output, QStringLiteral("SMBIOS"));
                // The widest tab, every column of it in reach.
                if (auto* tabs = sheet->findChild<QTabWidget*>(QStringLiteral("groupTabs"))) {
                    tabs->setCurrentIndex(1);
                    runFor(200);
                    ok &= save(sheet->grab().toImage(), output, QStringLiteral("SMBIOS-processors"));
                }
            }
            system->closeSMBIOSSheet();
        }
        // Each information window is closed before the next one is opened.
        factory->closeWindowForMonitoringClient(controller->localClient());
    }

    // The remote-connect panel with two stored lists (what it found on the network, or why it could not
    // browse), and its list editor with the first list open.
    {
        const auto manual = [](const char* host, int port) {
            return QVariantMap{{"ConnectionSpecifier", "Manual"}, {"ServiceName", host}, {"ServicePort", port}};
        };
        // The two lists are stored under the panel's key before the panel is built, so the panel
        // shows them when it opens.
        if (const auto defaults = platform::UserDefaults::standard())
            defaults->setObject(QVariantMap{{"Office", QVariantList{manual("office-1.lab", 37037), manual("office-2.lab", 37037)}},
                                            {"Rack", QVariantList{manual("10.0.8.21", 37037)}}},
                                RemoteConnectPanel::kComputerListsKey);
        RemoteConnectPanel panel;
        panel.showWindow();
        panel.hostField()->setText(QStringLiteral("lab-server.local"));
        // 1.5 s of events let the panel fill in before it is grabbed; the list editor is then
        // opened with every list expanded.
        runFor(1500);
        ok &= save(panel.window()->grab().toImage(), output, QStringLiteral("RemoteConnect"));
        panel.openComputerListSheet();
        panel.computerListOutline()->expandAll();
        runFor(300);
        ok &= save(panel.computerListSheet()->grab().toImage(), output, QStringLiteral("ComputerLists"));
        panel.closeComputerListSheet();
    }

    // Probes of several kinds for pane 9.
    {
        using Probe = TEVArtificialSensor;
        // The probes are added now, before the pane loop further down, so pane 9 shows one of each
        // kind. A network probe is added only when an interface is found, using the last name in
        // the list.
        Probe::addArtificialSensor(Probe::createAsLoadSensorForCPUAtIndex(0));
        Probe::addArtificialSensor(Probe::createAsTotalCPULoadSensor());
        Probe::addArtificialSensor(Probe::createAsMemorySensorOfType(Probe::MemoryFree));
        Probe::addArtificialSensor(Probe::createAsMemorySensorOfType(Probe::MemorySwapUsed));
        Probe::addArtificialSensor(Probe::createAsStorageSensorForPath(QStringLiteral("/"), Probe::DiskFree));
        Probe::addArtificialSensor(Probe::createAsBatterySensorForIndex(0));
        Probe::addArtificialSensor(Probe::createAsProcessCountSensor());
        if (const auto network = TEVLocalNetworkProbe::sharedNetworkProbe(); network && !network->currentNetworkInterfaceBSDNames().isEmpty()) {
            const QString name = network->currentNetworkInterfaceBSDNames().constLast();
            Probe::addArtificialSensor(Probe::createAsNetworkInterfaceSensorWithType(Probe::NetInBytes, name, QStringLiteral("BSD Interface '%1'").arg(name)));
        }
    }

    // The LCD pane's module showing two gauges, the time and a bar graph.
    {
        // Length and precision default to 1 and 0. The first and second chosen gauges fill the
        // gauge items, so with fewer than two gauges their text is empty.
        const auto item = [](qint64 type, const QString& text, quint64 length = 1, quint64 precision = 0) {
            return QVariantMap{{QStringLiteral("ItemType"), type}, {QStringLiteral("Association"), text},
                               {QStringLiteral("MaxLength"), length}, {QStringLiteral("Precision"), precision}};
        };
        const QString first = shown.value(0), second = shown.value(1);
        const QVariantList items{item(0, QStringLiteral("Kelvaro ")), item(3, {}), item(1, {}),
                                 item(0, QStringLiteral("A ")), item(9, first, 8, 1), item(1, {}),
                                 item(0, QStringLiteral("B ")), item(9, second, 8, 0), item(1, {}),
                                 item(0, QStringLiteral("Load ")), item(10, first)};
        // The module's preferences, keyed by the device the demo hardware lists, are set before
        // the available items are rebuilt and the pane's rows are selected.
        lcd->setLCDModulePreferences({{QStringLiteral("Serial-usb-FTDI_FT232R_A9K3L2P1-if00-port0"),
                                       QVariantMap{{QStringLiteral("DisplayType"), qint64(7)},
                                                   {QStringLiteral("ScreenSaver"), 900.0},
                                                   {QStringLiteral("OutputItems"), items}}}});
        lcd->rebuildListOfAvailableOutputItems();
        QWidget* pane = lcd->preferencePaneView();
        pane->findChild<QTableView*>(QStringLiteral("controllerTable"))->selectRow(0);
        pane->findChild<QTableView*>(QStringLiteral("elementTargetTable"))->selectRow(4);
        // The outputs are refreshed once more, so the module shows current values in the pane
        // pictures.
        controller->updateAllOutputChannelsAndCache(true);
    }

    // Every preference pane, as the toolbar shows it, with a row chosen in the outline and the lists.
    prefs->alertTriggerSensorNames() = shown.mid(0, 2);
    // The window is shown before the sensor tables are used, and the outline, history and alert
    // tables each get a selected row for the pictures.
    preferences->showWindow();
    if (SensorTablesController* tables = preferences->sensorTables()) {
        tables->selectOutlineRow(2);
        tables->historyWindowTable()->selectRow(0);
        tables->sensorTable(SensorTablesController::AlertTable)->selectRow(0);
    }
    // Each pane is selected in turn and given 200 ms before it is grabbed.
    for (qint64 pane = 0; pane < PreferenceWindowController::kNumberOfPanes; ++pane) {
        preferences->selectPreferencePaneAtIndex(pane);
        runFor(200);
        ok &= save(preferences->window()->grab().toImage(), output, QStringLiteral("pane-%1").arg(pane));
    }
    // The drawer of sensors beside the window, as it opens from the sensor window's pane.
    if (SensorTablesController* tables = preferences->sensorTables()) {
        // The drawer is opened from pane 2 and closed again afterwards, before the window is
        // hidden.
        preferences->selectPreferencePaneAtIndex(2);
        tables->openSensorDrawerPanel();
        runFor(200);
        if (QWidget* drawer = tables->sensorDrawerPanel())
            ok &= save(drawer->grab().toImage(), output, QStringLiteral("Drawer"));
        tables->sensorDrawerPanel()->close();
    }
    preferences->window()->hide();

    // The history windows are photographed last, since they trim sensor lists and change colours.
    // The overall result also includes the earlier label pictures.
    ok &= saveHistoryWindows(*controller, output) && labelsShot;

    // The menus go before the controller they ask.
    platform::ApplicationMenuBar::setMaker({});
    menus.reset();
    // The controller and its capture threads are shut down first; the windows and managers held
    // here are released afterwards. The exit code is 0 only if every picture was saved.
    waitForCaptureThreads(*controller, controller);
    sensorWindows.clear();
    minMax.reset();
    factories.clear();
    connections.reset();
    lcd.reset();
    preferences.reset();
    return ok ? 0 : 1;
}
