// The application controller with scripted clients, the manual clock and a scripted alert presenter.

#include "app/controller/AppController.h"

#include "acquisition/MonitorConnectionInfo.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MachineSpecifier.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/OutputCacheEntry.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVUserDefaultsProxy.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/PowerEvents.h"
#include "platform/desktop/SpeechSynthesizer.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/foundation/NotificationCenter.h"
#include "sensors/TEVArtificialSensor.h"
#include "tests/app/controller/FakeMonitoringClient.h"
#include "tests/support/DesktopFakes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QWidget>
#include <QGuiApplication>
#include <QPalette>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <functional>
#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace kt = kelvaro::test;
using kt::FakeMonitoringClient;
using Info = std::shared_ptr<MonitorConnectionInfo>;

namespace {

// Runs three rounds of pending events rather than one, so that work posted while handling one
// round (a queued signal, a zero-delay timer) still gets delivered within the same step, up to
// three hops deep.
void turn()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Reads the test clock's monotonic time as seconds in a double. This is the scale on which madeAt
// is recorded and the stagger tests subtract times, so a reading taken 1.5 s after another differs
// from it by exactly 1.5.
double now()
{
    return std::chrono::duration<double>(kt::clock()->monotonic()).count();
}

// Moves the test clock in half-second steps, the last one shorter: advance(4.5) makes nine steps
// of 0.5, and advance(1.2) makes 0.5, 0.5 and about 0.2. The 1e-9 slack keeps a rounding remainder
// from adding an empty step, and advance(0) does nothing.
void advance(double seconds)
{
    // In steps, so that timers fire in order as they would in real time.
    for (double done = 0; done < seconds - 1e-9; done += 0.5) {
        kt::clock()->advanceSeconds(std::min(0.5, seconds - done));
        // Events are handled after every step, so a timer due inside the step fires before the
        // clock moves on. This keeps a timer due at 1 s ahead of one due at 1.5 s.
        turn();
    }
}

// The stored preferences of the test's domain, as the file holds them.
QVariantMap storedPreferences()
{
    // Reads the file of the domain this test overrode, straight from disk. The result therefore
    // shows only what the controller has written out so far, not what it still holds in memory.
    const QString path = platform::UserDefaults::pathForDomain(TEVUserDefaultsProxy::overriddenDomain());
    // Content that does not read as a dictionary yields an empty map instead of failing, so a
    // later check on a key simply finds it absent.
    return platform::values::toDictionary(platform::readPropertyList(kt::readFile(path)).value).value_or(QVariantMap());
}

// Power events whose registration reports success. Each allowSleep appends what onAllow returns at
// that moment, or 0 without it, so a test can see what had happened by the time the controller
// released sleep.
class FakePowerEvents final : public platform::PowerEvents {
public:
    bool registerForSystemPower() override { return true; }
    void allowSleep() override { allowed.push_back(onAllow ? onAllow() : 0); }
    // Set by the sleep test to count the clients already shut down when the controller allows
    // sleep.
    std::function<int()> onAllow;
    std::vector<int> allowed; // what onAllow saw at each release
};

// Counters and logs written by the windows that recordingWindows builds. Those windows hold a
// reference to one Recording, so it must outlive the controller that owns them; the fixture's
// TearDown releases the controller before the fixture's members go.
struct Recording {
    int splashShown = 0, splashClosed = 0, warningShown = 0, warningHidden = 0;
    // The address of each client handed to the probes pane, in call order. Entries are compared
    // only by address and never dereferenced.
    QList<const void*> probeClients;
    // "<style> shown" and "<style> values <n>", in order.
    QStringList sensorWindowEvents;
    // remotePanelsMade counts panels built by the factory and remotePanelShows counts calls to
    // show them. Together they tell a reused panel from a new one.
    int remotePanelsMade = 0, remotePanelShows = 0;
    // Held weakly, so recording the delegate does not extend the controller's lifetime.
    std::weak_ptr<RemoteConnectPanelDelegate> remotePanelDelegate;
};

// Starts from hooks that do nothing and replaces five of them: the splash, the warning panel, the
// probes pane, the sensor window factory and the remote connect panel factory, each writing into
// r. The factories capture r by reference, so the returned value must not outlive it.
ApplicationWindows recordingWindows(Recording& r)
{
    struct Splash : SplashWindow {
        Recording& r;
        explicit Splash(Recording& r) : r(r) {}
        void show() override { ++r.splashShown; }
        void close() override { ++r.splashClosed; }
    };
    struct Warning : WarningPanel {
        Recording& r;
        explicit Warning(Recording& r) : r(r) {}
        void centerAndShow() override { ++r.warningShown; }
        void orderOut() override { ++r.warningHidden; }
    };
    struct Probes : ProbesPane {
        Recording& r;
        explicit Probes(Recording& r) : r(r) {}
        void useLocalMonitoringClient(const std::shared_ptr<MonitoringClient>& c) override { r.probeClients.append(c.get()); }
    };
    // One window per style. It counts values added since the last removeAllValues and logs that
    // count at updateWindow, so the event order shows whether a window was filled before it was
    // shown.
    struct Sensors : SensorWindow {
        Recording& r;
        qint64 style;
        bool visible = false;
        int values = 0;
        Sensors(Recording& r, qint64 style) : r(r), style(style) {}
        bool isWindowVisible() const override { return visible; }
        void showWindow() override
        {
            visible = true;
            r.sensorWindowEvents.append(QStringLiteral("%1 shown").arg(style));
        }
        // Resets only the count. A removeAllValues followed by two adds and an update logs
        // "<style> values 2".
        void removeAllValues() override { values = 0; }
        void addStringValue(const QString&, const std::shared_ptr<TEVGauge>&) override { ++values; }
        void updateWindow() override { r.sensorWindowEvents.append(QStringLiteral("%1 values %2").arg(style).arg(values)); }
    };
    struct RemotePanel : RemoteConnectWindow {
        Recording& r;
        explicit RemotePanel(Recording& r) : r(r) {}
        void setDelegate(const std::weak_ptr<RemoteConnectPanelDelegate>& d) override { r.remotePanelDelegate = d; }
        void showWindow() override { ++r.remotePanelShows; }
    };
    // Hooks not replaced below keep their do-nothing behaviour, so a test observes only the
    // windows listed here.
    ApplicationWindows w = ApplicationWindows::doNothing();
    w.makeRemoteConnectPanel = [&r] {
        ++r.remotePanelsMade;
        return std::make_shared<RemotePanel>(r);
    };
    // The second argument is ignored. Each call makes a new window tagged with its style, the
    // number that heads its lines in sensorWindowEvents.
    w.makeSensorWindow = [&r](qint64 style, const QString&) { return std::make_shared<Sensors>(r, style); };
    w.makeSplashWindow = [&r] { return std::make_shared<Splash>(r); };
    // The warning panel and probes pane are single shared objects, not factories, so the
    // controller sees the same ones across relaunches of the local client.
    w.warningPanel = std::make_shared<Warning>(r);
    w.probesPane = std::make_shared<Probes>(r);
    return w;
}

// A controller subclass that exposes four protected start-up checks and the output cache. It fixes
// the machine model, counts openPreferredDisplayChannels and speakActiveValues, and wraps
// checkForAlerts to track how deeply calls to it nest.
class TestController final : public AppController {
public:
    using AppController::AppController;
    int preferredChannelsOpened = 0;
    int spoken = 0;
    // ticksInside counts the checkForAlerts calls currently on the stack, and deepestTick keeps
    // the highest count reached. A deepestTick of 2 would mean one call was entered from inside
    // another.
    int ticksInside = 0, deepestTick = 0;
    // Runs inside checkForAlerts before the base work, so a test can change things while a tick is
    // in progress.
    std::function<void()> duringAlerts;
    // False by default, so that most tests count the call without opening display channels. A test
    // that needs the real windows sets it.
    bool opensPreferredChannels = false;
    using AppController::checkForDeactivatedGF6800Sensors, AppController::checkForOutdatedSensorDesignations,
        AppController::checkForUncoloredGauges, AppController::checkForWithdrawnSensorSupport;
    // Mutable access to the protected cache. A test uses it to swap in its own entry behind the
    // controller.
    OutputCache& cache() { return outputCache_; }
    // A supported computer unless a test says otherwise, so that no model alert joins those the tests expect.
    MachineModel model{QStringLiteral("MacBookPro11,1"), QStringLiteral("Apple Inc.")};
    MachineModel localMachineModel() const override { return model; }
    // Counted on every call, but handed to the base only when opensPreferredChannels is set.
    void openPreferredDisplayChannels() override
    {
        ++preferredChannelsOpened;
        if (opensPreferredChannels)
            AppController::openPreferredDisplayChannels();
    }
    void speakActiveValues() override
    {
        ++spoken;
        AppController::speakActiveValues();
    }
    // The depth is raised before the base call and lowered after it, so a nested call made from
    // the base or from duringAlerts raises deepestTick above 1.
    void checkForAlerts() override
    {
        deepestTick = std::max(deepestTick, ++ticksInside);
        if (duringAlerts)
            duringAlerts();
        AppController::checkForAlerts();
        --ticksInside;
    }
};

// Each test gets a fresh preferences domain, the shared power events object and a controller on
// recording windows. Its client factory records every client it makes and the clock time at which
// it made it.
class AppControllerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Static, so every test in the process gets a new domain and never reads settings a
        // previous test wrote.
        static int counter = 0;
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(QStringLiteral("com.tarnwell.kelvaro.controllertest%1").arg(++counter));
        // Installed before makeController, so it is already the shared power events object when
        // the controller is built and launched.
        platform::PowerEvents::setShared(power);
        makeController();
    }
    void makeController() { makeController(recordingWindows(rec)); }
    // Clears the records before the new controller exists, so made.first() is always a client of
    // the current controller.
    void makeController(const ApplicationWindows& windows)
    {
        made.clear();
        madeAt.clear();
        controller = std::make_shared<TestController>(windows);
        controller->setClientFactory([this](const Info& info) {
            // The local client gets the serial C02LOCAL and a remote one its host specifier as
            // serial. This lets a remote computer be looked up by host, as
            // clientForSerialNumber("tower") does later.
            auto client = std::make_shared<FakeMonitoringClient>(info, info->isLocal() ? QStringLiteral("C02LOCAL") : info->hostSpecifier());
            client->remote = !info->isLocal();
            made.append(client);
            // Appended together with made, index for index, so madeAt[i] is the creation time of
            // made[i].
            madeAt.append(now());
            return client;
        });
    }
    // Undoes SetUp in reverse: the controller is released before the shared power object and the
    // domain override are cleared.
    void TearDown() override
    {
        controller.reset();
        platform::PowerEvents::setShared(nullptr);
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith({});
    }
    // The first client made since the controller was built, which is the local one made at launch.
    // QList::first needs a non-empty list, so this must not be called before launch.
    std::shared_ptr<FakeMonitoringClient> local() const { return made.first(); }
    // A client factory for a controller of a test's own: the clients it makes, with `serial`, go into `made`.
    ControllerCore::ClientFactory recordingClients(const QString& serial = QStringLiteral("C02FAKE"))
    {
        // made is cleared when the factory is built, not when it is first called, so a test must
        // build it right before the controller that uses it.
        made.clear();
        return [this, serial](const Info& info) {
            made.append(std::make_shared<FakeMonitoringClient>(info, serial));
            return made.last();
        };
    }
    // Launches the controller and makes its local client ready at once, the starting point of most
    // tests below.
    void launchReady()
    {
        controller->applicationDidFinishLaunching();
        local()->becomeReady();
    }
    std::shared_ptr<FakeMonitoringClient> connectRemote(const QString& host, bool ready = true)
    {
        // The false argument asks for a connection that is not quiet, so failures and losses are
        // reported to the user. LostAndFailedClients passes true for the quiet case.
        EXPECT_TRUE(controller->createRemoteClientUsingConnectionInfo(MonitorConnectionInfo::createForRemoteConnection(host, 37037), false));
        auto client = made.last();
        // With ready false the client stays pending, so a test can set its version, serial or name
        // before it becomes ready.
        if (ready)
            client->becomeReady();
        return client;
    }
    // The message texts of the alerts shown, in order. Tests compare these titles rather than the
    // whole alerts.
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const auto& alert : fakes.alerts->shown)
            titles.append(alert.messageText);
        return titles;
    }

    kt::ScopedDesktopFakes fakes;
    std::shared_ptr<FakePowerEvents> power = std::make_shared<FakePowerEvents>();
    Recording rec;
    std::shared_ptr<TestController> controller;
    QList<std::shared_ptr<FakeMonitoringClient>> made;
    QList<double> madeAt;
};

} // namespace

TEST_F(AppControllerTest, StartsCompletesTheLocalClientOnceAndFillsTheCache)
{
    controller->applicationDidFinishLaunching();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(local()->connectionInfo()->isLocal());
    EXPECT_EQ(rec.splashShown, 1);
    // The timer runs from launch. For four seconds of ticks before ready, callsBeforeReady must
    // stay 0, meaning nothing asked the client anything.
    EXPECT_TRUE(controller->isUpdateTimerRunning());
    advance(4); // ticks before the client is ready ask it nothing
    EXPECT_EQ(local()->callsBeforeReady, 0);

    local()->becomeReady();
    const auto prefs = controller->localPreferences();
    ASSERT_TRUE(prefs);
    // The machine set is filed under the serial of the local client.
    EXPECT_EQ(controller->monitorPreferences()->preferencesForMachineWithSerialNumber("C02LOCAL"), prefs);
    // Dictionary keys come in key order, while the connected sensors below come in quantity order:
    // temperatures before fans.
    EXPECT_EQ(prefs->gaugeDictionary().keys(), (QStringList{"F0Ac", "TC0D"}));
    EXPECT_EQ(rec.splashClosed, 1);
    EXPECT_EQ(local()->runs, 1);
    // Gauge order: temperatures (quantity 1) before fans (6).
    EXPECT_EQ(controller->universalIdentifiersOfConnectedSensors(), (QStringList{"TC0D", "F0Ac"}));
    // Two seconds let the update timer fill the cache. Every connected sensor is then expected to
    // read 42.0.
    advance(2);
    for (const QString& id : controller->universalIdentifiersOfConnectedSensors()) {
        const auto entry = controller->outputCache().value(id);
        ASSERT_TRUE(entry && entry->hasValue()) << id.toStdString();
        EXPECT_DOUBLE_EQ(entry->currentValue(), 42.0);
    }

    // A relaunch after a lost connection: the new client is ready again, nothing is completed twice.
    local()->loseConnection();
    // Ten seconds is the relaunch delay checked in
    // RelaunchesTheLocalClientAfterTenSecondsWhateverTheIntervalDoes, so exactly one new client is
    // made.
    advance(10);
    ASSERT_EQ(made.size(), 2);
    made.last()->becomeReady();
    // The same preferences object, no second splash and a single call to open preferred channels:
    // completion work runs once per session, not once per ready.
    EXPECT_EQ(controller->localPreferences(), prefs);
    EXPECT_EQ(rec.splashShown, 1);
    EXPECT_EQ(controller->preferredChannelsOpened, 1);
    // The probes pane was handed the new client, so it no longer points at the lost one.
    EXPECT_EQ(rec.probeClients.last(), made.last().get()); // the probe pane follows the new client
}

// An update reaches the gauges and cache entries it fills without looking them up again: the ones it fills
// must still be those the lists hold, whichever list changed since the update before.
TEST_F(AppControllerTest, EachUpdateFillsTheGaugesAndCacheEntriesFiledNow)
{
    launchReady();
    controller->updateAllOutputChannelsAndCache(true);
    // A reference into the controller's own gauge dictionary, so the inserts and removes below
    // change the gauges the controller uses.
    auto& gauges = controller->localPreferences()->gaugeDictionary();
    const auto value = [&](const char* id) {
        const auto entry = controller->outputCache().value(id);
        return entry && entry->hasValue() ? entry->currentValue() : -1.0;
    };
    ASSERT_DOUBLE_EQ(value("TC0D"), 42.0);

    // A new gauge object under the same key. The update must fill this one and connect the cache
    // entry to it, not the object it filled before.
    const auto refiled = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("TC0D"), local());
    gauges.insert(QStringLiteral("TC0D"), refiled);
    // Temperature raw values read as hundredths, so 5100 gives 51.0.
    local()->raw.insert(QStringLiteral("TC0D"), 5100);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_EQ(controller->outputCache().value("TC0D")->connectedGauge(), refiled) << "a gauge filed anew";
    EXPECT_DOUBLE_EQ(value("TC0D"), 51.0);

    // An empty entry put into the cache in place of the controller's own. The next update must
    // fill this object and connect it to the refiled gauge.
    const auto entry = std::make_shared<OutputCacheEntry>();
    controller->cache().insert(QStringLiteral("TC0D"), entry);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_TRUE(entry->hasValue()) << "a cache entry made anew";
    EXPECT_EQ(entry->connectedGauge(), refiled);

    const QString missing = QStringLiteral("WARNING: found no gauge object for TC0D!");
    // With TC0D gone from the dictionary, each of the two updates logs the warning once. F0Ac is
    // still filled: raw 120000 reads as 1200.0.
    gauges.remove(QStringLiteral("TC0D"));
    local()->raw.insert(QStringLiteral("F0Ac"), 120000);
    controller->updateAllOutputChannelsAndCache(true);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_EQ(kt::log().count(missing), 2) << "a gauge gone is said on every update";
    EXPECT_DOUBLE_EQ(value("F0Ac"), 1200.0) << "and the others are still filled";

    // With the gauge back, the warning stops, so the count stays at 2, and the gauge is filled
    // again.
    gauges.insert(QStringLiteral("TC0D"), refiled);
    local()->raw.insert(QStringLiteral("TC0D"), 5200);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_EQ(kt::log().count(missing), 2);
    EXPECT_DOUBLE_EQ(value("TC0D"), 52.0) << "a gauge filed again";
}

TEST_F(AppControllerTest, TheRemoteConnectPanelIsMadeOnceAndHandsItsChoiceToTheController)
{
    launchReady();
    // Two opens make one panel, shown twice.
    controller->openRemoteConnectPanel();
    controller->openRemoteConnectPanel();
    EXPECT_EQ(rec.remotePanelsMade, 1);
    EXPECT_EQ(rec.remotePanelShows, 2);
    const auto delegate = rec.remotePanelDelegate.lock();
    // The panel's delegate is the controller itself, seen through its RemoteConnectPanelDelegate
    // base.
    ASSERT_EQ(delegate.get(), static_cast<RemoteConnectPanelDelegate*>(controller.get()));
    // One computer chosen in the panel. The client is made on a one-second timer, so nothing
    // exists until the advance that follows.
    delegate->panel(nullptr, {MonitorConnectionInfo::createForRemoteConnection("lab.local", 37037)});
    advance(1);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made.last()->connectionInfo()->hostSpecifier(), QStringLiteral("lab.local"));
}

TEST_F(AppControllerTest, ConnectsAreStaggeredOneSecondApart)
{
    launchReady();
    controller->processPowerEventNewStateIsSleeping(false); // nothing slept: no connect
    // Twenty seconds let any timers left from launch run out before the counts below are taken.
    advance(20);
    const int before = made.size();
    const double t0 = now();
    const auto hosts = [](QStringList names) {
        QList<Info> infos;
        for (const QString& name : names)
            infos.append(MonitorConnectionInfo::createForRemoteConnection(name, 37037));
        return infos;
    };
    // Three hosts chosen at once are not made at once. They are made at 1, 2 and 3 s after the
    // choice.
    controller->panel(nullptr, hosts({"a", "b", "c"}));
    advance(5);
    ASSERT_EQ(made.size(), before + 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(madeAt[before + i] - t0, 1.0 + i);
    EXPECT_TRUE(controller->reconnectingClients().isEmpty()); // not quietly

    // Sleep disconnects the ready remote computers, releasing sleep only after; wake reconnects them quietly.
    // Each step is logged, and so are the gauges of each computer again once it is back.
    for (int i = before; i < made.size(); ++i) {
        // Distinct serials, so the three are accepted as separate computers rather than refused as
        // duplicates.
        made[i]->serial = QStringLiteral("SLEEPER%1").arg(i);
        made[i]->becomeReady();
    }
    const QString gaugesLine = QStringLiteral("sensors of 'Fake computer' added as gauges");
    const int gaugesBefore = kt::log().count(gaugesLine);
    // One gauges line per remote computer made ready, three in all.
    EXPECT_EQ(gaugesBefore, 3);
    // Counts the clients already shut down when sleep is allowed. Expecting 3 shows the
    // disconnects come before allowSleep, not after it.
    power->onAllow = [&] { return int(std::count_if(made.cbegin(), made.cend(), [](const auto& c) { return c->shutdowns > 0; })); };
    emit power->systemWillSleep();
    EXPECT_EQ(power->allowed, std::vector<int>{3});
    // Only the local client remains.
    EXPECT_EQ(controller->monitorClients().size(), 1);
    EXPECT_EQ(kt::log().count(QStringLiteral("The system goes to sleep: 3 remote computers are disconnected.")), 1);
    const double wake = now();
    emit power->systemHasPoweredOn();
    EXPECT_EQ(kt::log().count(QStringLiteral("The system has woken: 3 remote computers are reconnected in 8 s.")), 1);
    // The logged wake delay of 8 s plus the one-second stagger puts the new clients at 9, 10 and
    // 11 s after the wake; twelve seconds cover them all.
    advance(12);
    EXPECT_EQ(kt::log().count(QStringLiteral("Reconnecting 3 remote computers after the wake.")), 1);
    ASSERT_EQ(made.size(), before + 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(madeAt[before + 3 + i] - wake, 9.0 + i);
    // Reconnected after a wake, these count as quiet reconnections, unlike the three the user
    // chose above.
    EXPECT_EQ(controller->reconnectingClients().size(), 3);
    for (int i = before + 3; i < made.size(); ++i) {
        // Each new client takes the serial of the one it replaces, three entries earlier in made,
        // so it is recognised as the same computer.
        made[i]->serial = made[i - 3]->serial;
        made[i]->becomeReady();
    }
    // Coming back after the wake re-adds the computer's gauges, logging the gauges line again for
    // each.
    EXPECT_EQ(kt::log().count(gaugesLine), gaugesBefore + 3) << "a computer back after the wake has its gauges again";
}

TEST_F(AppControllerTest, ReconnectsKnownComputersSkippingThoseWithoutADescriptor)
{
    // Two known computers. S1 gets no stored connection info, so it is named as active below but
    // cannot be reconnected.
    auto& prefs = *controller->monitorPreferences();
    prefs.addConnectionInfo(MonitorConnectionInfo::createForRemoteConnection("two", 1), "S2");
    prefs.addConnectionInfo(MonitorConnectionInfo::createForRemoteConnection("three", 1), "S3");
    // S1 is listed first, yet it costs no slot: S2 is made at 1 s and S3 at 2 s after the call.
    TEVUserDefaultsProxy::standardUserDefaults().setObject(platform::values::fromArray({"S1", "S2", "S3"}),
                                                           "ActiveRemoteConnections");
    const double t0 = now();
    controller->reconnectKnownClients();
    advance(4);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0]->connectionInfo()->hostSpecifier(), "two");
    EXPECT_DOUBLE_EQ(madeAt[0] - t0, 1.0);
    EXPECT_DOUBLE_EQ(madeAt[1] - t0, 2.0);
    // Both reconnections go through as quiet ones.
    EXPECT_EQ(controller->reconnectingClients().size(), 2);
    // An unknown serial gets a generic label, while a known one is named by its host.
    EXPECT_EQ(controller->readableRepresentationForClientWithSerialNumber("S9"), "Computer with serial number S9");
    EXPECT_EQ(controller->readableRepresentationForClientWithSerialNumber("S3"), "three");
    EXPECT_DOUBLE_EQ(controller->historyTimeDeltaForUniversalGaugeIdentifier({}, true), 1.0);
}

TEST_F(AppControllerTest, AcceptsOnlyIdentifiedUniqueClientsOfARecentVersion)
{
    // A null identification lets the client identify with its serial, while an empty string makes
    // it identify with nothing.
    struct Case {
        const char* name;
        quint64 version;
        QString identification; // null: from the serial number
        bool accepted;
        const char* alert;
    };
    // Version 1359 is refused with an alert and 1360 is accepted. 66896 is accepted because, as
    // the case name says, only its low 16 bits count: 66896 - 65536 = 1360. An empty
    // identification is refused without an alert.
    const Case cases[] = {
        {"version 1359", 1359, {}, false, "Incompatible remote agent"},
        {"version 1360", 1360, {}, true, nullptr},
        {"16 bits of 66896 are 1360", 66896, {}, true, nullptr},
        {"no identification", 1376, QStringLiteral(""), false, nullptr},
    };
    launchReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.alerts->shown.clear();
        auto remote = connectRemote(c.name, false);
        remote->version = c.version;
        remote->becomeReady(c.identification);
        EXPECT_EQ(controller->monitorClients().contains(remote), c.accepted);
        // A refused client is shut down and an accepted one is not.
        EXPECT_EQ(remote->shutdowns > 0, !c.accepted);
        EXPECT_EQ(alertTitles(), c.alert ? QStringList{c.alert} : QStringList{});
        // Each case disconnects its client, so the next one starts from the same client list.
        controller->disconnectClient(remote);
    }

    // A second client of the same computer is refused without disconnecting the first one's gauges, and the
    // user is told; so is a remote computer that is this one.
    fakes.alerts->shown.clear();
    auto first = connectRemote("tower");
    // A second connection to the same computer under another host name. It is given the first
    // one's serial before it becomes ready.
    auto second = connectRemote("tower.local", false);
    second->serial = first->serial;
    second->becomeReady();
    EXPECT_FALSE(controller->monitorClients().contains(second));
    int connected = 0;
    // Gauges of remote computers live in the local set. Two of them stay connected to the first
    // client, so the refusal took nothing from it.
    for (const auto& gauge : controller->localPreferences()->gaugeDictionary())
        connected += gauge->connectedMonitoringClient().get() == static_cast<TEVSensorSource*>(first.get());
    EXPECT_EQ(connected, 2);
    // Found by its serial, which for remotes made by this fixture is the host.
    EXPECT_EQ(controller->clientForSerialNumber("tower"), first);
    ASSERT_EQ(alertTitles(), QStringList{"Computer monitored already"});
    // The duplicate of a remote computer is told apart from a duplicate of this computer by the
    // alert's informative text.
    EXPECT_FALSE(fakes.alerts->shown.first().informativeText.contains("this computer"));

    fakes.alerts->shown.clear();
    auto itself = connectRemote("127.0.0.1", false);
    // A remote whose serial matches the local client's is this computer, whatever address reached
    // it.
    itself->serial = local()->serial;
    itself->becomeReady();
    EXPECT_FALSE(controller->monitorClients().contains(itself));
    EXPECT_TRUE(controller->monitorClients().contains(local()));
    ASSERT_EQ(alertTitles(), QStringList{"Computer monitored already"});
    EXPECT_TRUE(fakes.alerts->shown.first().informativeText.contains("is this computer")) << fakes.alerts->shown.first().informativeText.toStdString();
}

TEST_F(AppControllerTest, LostAndFailedClients)
{
    launchReady();
    // A quiet client is dropped silently; a loud one is reported 5 s after its loss.
    ASSERT_TRUE(controller->createRemoteClientUsingConnectionInfo(MonitorConnectionInfo::createForRemoteConnection("quiet", 1), true));
    made.last()->loseConnection();
    auto loud = connectRemote("loud");
    loud->name = QStringLiteral("Loud Mac");
    loud->loseConnection();
    EXPECT_FALSE(controller->monitorClients().contains(loud));
    // No alert at 4.5 s, one by 5.5 s: a loud client's loss is reported 5 s after it happens.
    advance(4.5);
    EXPECT_TRUE(fakes.alerts->shown.isEmpty());
    advance(1);
    EXPECT_EQ(alertTitles(), QStringList{"Lost connection to monitored computer"});
    // Named as it named itself, though it is no longer among the clients.
    EXPECT_TRUE(fakes.alerts->shown.first().informativeText.contains("'Loud Mac'"));

    // A failed local client is removed for good, with the alert that asks to quit.
    fakes.alerts->shown.clear();
    // After the local client fails, no relaunch follows: twenty seconds later there are still
    // three clients, the local, quiet and loud ones.
    local()->fail();
    advance(20);
    EXPECT_EQ(made.size(), 3);
    EXPECT_TRUE(controller->monitorClients().isEmpty());
    EXPECT_EQ(alertTitles(), QStringList{"The application could not complete its startup within the expected time."});
}

// A remote computer that fails is named as it named itself or, never ready, by how it was reached (its host
// and port: several computers may share a host); the alert says which way contacting it went wrong, and the
// log line names the computer, not the client object.
TEST_F(AppControllerTest, FailedRemoteComputerIsNamedWithTheReason)
{
    // ready decides whether the computer identified itself before failing. If it did, it is named
    // as it named itself; otherwise it is named by host and port.
    struct Row {
        const char* host;
        bool ready;
        RemoteFailure failure;
        const char* name;
        const char* logged;
        const char* reason;
    };
    const Row rows[] = {
        {"10.0.0.7", true, RemoteFailure::NoAnswer, "Studio Mac", "'Studio Mac' at 10.0.0.7:37037", "It did not answer in time."},
        {"10.0.0.8", true, RemoteFailure::ConnectionClosed, "Studio Mac", "'Studio Mac' at 10.0.0.8:37037", "It closed the connection"},
        {"10.0.0.9", false, RemoteFailure::ConnectionRefused, "10.0.0.9:37037", "10.0.0.9:37037", "It refused the connection"},
        {"nowhere.example", false, RemoteFailure::HostNotFound, "nowhere.example:37037", "nowhere.example:37037",
         "Its name could not be found"},
        {"10.0.0.10", false, RemoteFailure::NotMonitoring, "10.0.0.10:37037", "10.0.0.10:37037",
         "It answers at its port, but it is no monitoring service: it did not describe its computer."},
        {"10.0.0.11", false, RemoteFailure::NoSerialNumber, "10.0.0.11:37037", "10.0.0.11:37037",
         "It sent no serial number, by which alone it could be told apart from other computers."},
    };
    launchReady();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        fakes.alerts->shown.clear();
        auto remote = connectRemote(row.host, row.ready);
        // Set on every row, yet it shows only where the client became ready, since a name counts
        // only once the computer has identified itself.
        remote->name = QStringLiteral("Studio Mac");
        remote->failure = row.failure;
        remote->fail();
        EXPECT_FALSE(controller->monitorClients().contains(remote));
        ASSERT_EQ(alertTitles(), QStringList{"Could not contact remote computer"});
        const QString text = fakes.alerts->shown.first().informativeText;
        EXPECT_TRUE(text.startsWith(QStringLiteral("It was not possible to contact '%1' to get sensor readouts. ").arg(row.name)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(row.reason))) << text.toStdString();
        // The log says who and why as well, on the one line of the failure.
        EXPECT_EQ(kt::log().count(QStringLiteral("The monitoring client of %1 has failed. %2").arg(row.logged, row.reason)), 1)
            << kt::log().lines().join(QString()).toStdString();
    }
}

// A remote computer that says it sleeps before it has said who it is is named by its host and port in the
// log and the alert; one that has, by its name.
TEST_F(AppControllerTest, ARemoteComputerAsleepIsNamedEvenBeforeItIdentifiedItself)
{
    struct Row {
        const char* host;
        bool ready;
        const char* name;
        const char* logged;
    };
    // The row that was never ready is named by address alone. The ready row gives name, address
    // and serial, and here the serial is the host.
    const Row rows[] = {
        {"10.0.0.7", false, "10.0.0.7:37037", "The monitored computer at 10.0.0.7:37037 has entered sleep mode before it "
                                              "identified itself and is disconnected.\n"},
        {"10.0.0.8", true, "Studio Mac", "The monitored computer 'Studio Mac' at 10.0.0.8:37037 (S/N 10.0.0.8) has entered "
                                         "sleep mode and is disconnected.\n"},
    };
    launchReady();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        fakes.alerts->shown.clear();
        auto remote = connectRemote(row.host, false);
        remote->name = QStringLiteral("Studio Mac");
        if (row.ready)
            remote->becomeReady();
        // Cleared again after ready, so only the sleep alert is counted.
        fakes.alerts->shown.clear();
        remote->enterSleepMode();
        EXPECT_FALSE(controller->monitorClients().contains(remote));
        EXPECT_EQ(kt::log().count(QLatin1String(row.logged)), 1) << kt::log().lines().join(QString()).toStdString();
        ASSERT_EQ(alertTitles(), QStringList{"Sensors on remote computer have powered down"});
        EXPECT_TRUE(fakes.alerts->shown.first().informativeText.contains(QStringLiteral("from computer '%1' because").arg(row.name)))
            << fakes.alerts->shown.first().informativeText.toStdString();
    }
}

// Identical computers of a rack share a name: each computer's overview has its own gauges once, and the
// outline names each computer apart by where it is reached, the stored gauges keyed as ever.
TEST_F(AppControllerTest, ComputersOfOneNameKeepTheirOwnGaugesAndAreNamedApart)
{
    launchReady();
    QList<std::shared_ptr<FakeMonitoringClient>> remotes;
    // Three hosts whose computers report one and the same name.
    for (const char* host : {"10.0.0.7", "10.0.0.8", "10.0.0.9"}) {
        auto remote = connectRemote(QLatin1String(host), false);
        remote->name = QStringLiteral("Studio Mac Pro");
        remote->becomeReady();
        remotes.append(remote);
    }
    for (const auto& remote : remotes) {
        SCOPED_TRACE(remote->serial.toStdString());
        // Each computer's active gauges are its own: as many as its sensors, each connected to
        // that client.
        const auto gauges = controller->activeGaugesForConnectedClient(remote);
        ASSERT_EQ(gauges.size(), remote->sensors.size());
        for (const auto& gauge : gauges)
            EXPECT_EQ(gauge->connectedMonitoringClient().get(), static_cast<const TEVSensorSource*>(remote.get()));
    }
    EXPECT_EQ(controller->activeGaugesForConnectedClient(local()).size(), local()->sensors.size());
    // The local computer comes first. Remotes that share a name are each followed by their host
    // and port.
    EXPECT_EQ(controller->localGaugeComputers(),
              (QStringList{"Fake computer", "Studio Mac Pro (10.0.0.7:37037)", "Studio Mac Pro (10.0.0.8:37037)",
                           "Studio Mac Pro (10.0.0.9:37037)"}));
    for (const QString& computer : controller->localGaugeComputers())
        EXPECT_EQ(controller->gaugesByComputer().value(computer).size(), 2) << computer.toStdString();
    // Remote gauges are stored as remote.<identification>.<sensor>, and the dots of the address
    // appear in escaped form, as the expected key shows.
    EXPECT_TRUE(controller->localPreferences()->gaugeDictionary().contains(QStringLiteral("remote.10\\D0\\D0\\D8.TC0D")));

    // Gone, a computer keeps its gauges under its stored place; the last one of the name left is its name alone.
    controller->disconnectClient(remotes[0]);
    controller->disconnectClient(remotes[1]);
    // nullptr is accepted as the client of a configuration change, and the outline is rebuilt
    // after it.
    controller->handleConfigurationChangeOnClient(nullptr);
    // Disconnected computers are listed by their stored host. The one connected computer left with
    // the name needs no address, and the list is in text order.
    EXPECT_EQ(controller->localGaugeComputers(),
              (QStringList{"10.0.0.7", "10.0.0.8", "Fake computer", "Studio Mac Pro"}));
    // The remaining computer keeps its own two gauges.
    EXPECT_EQ(controller->activeGaugesForConnectedClient(remotes[2]).size(), 2);
}

// Where two monitored computers share a name, each alert about one of them and the readings export name it by
// where it is reached as well, as the titles do; a name of its own stays as it is.
TEST_F(AppControllerTest, ComputersOfOneNameAreToldApartInAlertsAndExports)
{
    // happen brings one event about; title and named are the alert the event must give.
    struct Row {
        const char* event;
        std::function<void(FakeMonitoringClient&)> happen;
        const char* title;
        const char* named; // %1: the computer as the alert names it
    };
    const Row rows[] = {
        {"failed", [](FakeMonitoringClient& c) { c.fail(); }, "Could not contact remote computer",
         "It was not possible to contact '%1' to get sensor readouts."},
        {"lost", [&](FakeMonitoringClient& c) { c.loseConnection(); advance(5.5); }, "Lost connection to monitored computer",
         "There was a communication problem affecting the system '%1'."},
        {"asleep", [](FakeMonitoringClient& c) { c.enterSleepMode(); }, "Sensors on remote computer have powered down",
         "from computer '%1' because"},
    };
    launchReady();
    int host = 0;
    const auto connectNamed = [&](const QString& name) {
        auto remote = connectRemote(QStringLiteral("10.0.0.%1").arg(++host), false);
        remote->name = name;
        remote->becomeReady();
        return remote;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        // shared true gives the other computer the same name, so the alert adds host and port.
        // false gives it another name, and the alert keeps the plain name.
        for (const bool shared : {true, false}) {
            const auto other = connectNamed(shared ? QStringLiteral("Studio Mac Pro") : QStringLiteral("Office Mac"));
            const auto remote = connectNamed(QStringLiteral("Studio Mac Pro"));
            fakes.alerts->shown.clear();
            row.happen(*remote);
            ASSERT_EQ(alertTitles(), QStringList{row.title});
            // The remote that had the event is the last one connected, at address host.
            const QString name = shared ? QStringLiteral("Studio Mac Pro (10.0.0.%1:37037)").arg(host) : QStringLiteral("Studio Mac Pro");
            EXPECT_TRUE(fakes.alerts->shown.first().informativeText.contains(QString::fromLatin1(row.named).arg(name)))
                << fakes.alerts->shown.first().informativeText.toStdString();
            // The event removed the remote; the other one goes too, so it shares no name with the
            // next pair.
            controller->disconnectClient(other);
        }
    }

    const auto first = connectNamed(QStringLiteral("Studio Mac Pro"));
    const auto second = connectNamed(QStringLiteral("Studio Mac Pro"));
    QStringList listed;
    for (const auto& remote : {first, second}) {
        // Both computers' TC0D gauges get the custom name CPU, so the export must tell them apart.
        const QString identifier = QStringLiteral("remote.%1.TC0D").arg(remote->clientIdentification());
        controller->localPreferences()->gaugeDictionary().value(identifier)->setCustomName("CPU");
        listed.append(identifier);
    }
    // Assigned through a reference, so the standard window lists exactly these two sensors.
    controller->localPreferences()->standardWindowSensorNames() = listed;
    controller->updateAllOutputChannelsAndCache(true);
    const QString csv = controller->fileContentsForStandardWindowUsingCSVFormat(true);
    // host - 1 and host are the last octets of first and second. Each CSV line names the gauge,
    // then the computer, then its address.
    for (const int at : {host - 1, host})
        EXPECT_TRUE(csv.contains(QStringLiteral("CPU (Studio Mac Pro (10.0.0.%1:37037))").arg(at))) << csv.toStdString();
}

// A remote computer's history is never waited for: a look shows what came last and asks again, unless the data
// came since the last look; its long-term history, which it keeps to itself, is not asked for at all.
TEST_F(AppControllerTest, ARemoteComputersHistoryIsAskedForNeverWaitedFor)
{
    launchReady();
    const auto remote = connectRemote("10.0.0.7");
    const QString identifier = QStringLiteral("remote.%1.TC0D").arg(remote->clientIdentification());
    // Sixteen bytes of history, delivered as the remote's answer in the third step.
    const QByteArray data(16, '\x01');
    struct Step {
        const char* what;
        std::function<void()> first;
        bool longTerm;
        QByteArray shown;
        qsizetype asked;
    };
    // The steps run in order on one remote. The first look asks and shows nothing. A second look
    // before any answer does not ask again. Once the answer arrives, that look shows it without
    // asking. The next look shows it and asks again. A long-term look asks nothing and shows
    // nothing.
    const Step steps[] = {
        {"first look", [] {}, false, {}, 1},
        {"a look before the answer", [] {}, false, {}, 1},
        {"the look of the drawing when it came", [&] { remote->historyAsked.last()({data}); }, false, data, 1},
        {"the next look", [] {}, false, data, 2},
        {"long term", [] {}, true, {}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.first();
        EXPECT_EQ(controller->rawHistoryDataBetweenNowAndDate(platform::currentDate().addSecs(-60), identifier, step.longTerm), step.shown);
        EXPECT_EQ(remote->historyAsked.size(), step.asked);
    }
    // No look blocked waiting for the remote.
    EXPECT_EQ(remote->historyWaits, 0);
}

// A window's curves of this computer are fetched in one call, each remote computer's asked for in one request as
// above; every history keeps its place among those asked for.
TEST_F(AppControllerTest, AWindowsLocalHistoriesComeInOneCallBesideRemoteOnesAsked)
{
    launchReady();
    const auto remote = connectRemote("10.0.0.7");
    const QString remoteTC0D = QStringLiteral("remote.%1.TC0D").arg(remote->clientIdentification());
    const QString remoteF0Ac = QStringLiteral("remote.%1.F0Ac").arg(remote->clientIdentification());
    const QDateTime since = platform::currentDate().addSecs(-60);
    struct Row {
        const char* what;
        QStringList asked;
        QList<QByteArray> histories;
        QList<QStringList> localCalls;
        QList<QStringList> remoteAsked;
    };
    // Local identifiers go to one fetch, in their asked order. Remote ones are grouped into one
    // request per computer. An empty identifier gets an empty history. Every result keeps its
    // place in the asked list, with an empty entry where a remote answer is not in yet.
    const Row rows[] = {
        {"this computer's alone", {"F0Ac", "TC0D"}, {"F0Ac", "TC0D"}, {{"F0Ac", "TC0D"}}, {}},
        {"mixed, and one of no computer", {"TC0D", remoteTC0D, QString(), "F0Ac"}, {"TC0D", {}, {}, "F0Ac"}, {{"TC0D", "F0Ac"}}, {{"TC0D"}}},
        {"a remote computer's alone", {remoteF0Ac}, {{}}, {}, {{"F0Ac"}}},
        {"two of a remote computer", {QStringLiteral("remote.%1.TA0P").arg(remote->clientIdentification()), "TC0D",
                                      QStringLiteral("remote.%1.F0Mn").arg(remote->clientIdentification())}, {{}, "TC0D", {}}, {{"TC0D"}}, {{"TA0P", "F0Mn"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        local()->historiesFetched.clear();
        remote->historyAsked.clear();
        remote->historyAskedFor.clear();
        EXPECT_EQ(controller->rawHistoriesBetweenNowAndDate(since, row.asked, false), row.histories);
        EXPECT_EQ(local()->historiesFetched, row.localCalls);
        EXPECT_EQ(remote->historyAskedFor, row.remoteAsked);
    }
    EXPECT_EQ(local()->historyWaits, 0);
}

// A remote computer's history that came is drawn by the windows that show it, once for all that came together;
// the other windows wait for the next tick.
TEST_F(AppControllerTest, ARemoteHistoryThatCameRedrawsOnlyTheWindowsShowingIt)
{
    // A history window that logs its name on every update and asks for each sensor it draws, as
    // drawing would. Those asks create the requests the test answers.
    struct History final : HistoryWindow {
        ControllerCore* controller = nullptr;
        std::shared_ptr<HistoryWindowPreferences> prefs;
        QStringList* updates = nullptr;
        bool isWindowVisible() const override { return true; }
        void updateWindow() override
        {
            updates->append(prefs->windowName());
            for (const QString& identifier : prefs->sensorIdentifierList())
                controller->rawHistoryDataBetweenNowAndDate(platform::currentDate().addSecs(-60), identifier, false);
        }
        // True if this window draws at least one of the identifiers that came.
        bool drawsAnySensorOf(const QSet<QString>& identifiers) const override
        {
            const QStringList& drawn = prefs->sensorIdentifierList();
            return std::any_of(drawn.cbegin(), drawn.cend(), [&](const QString& id) { return identifiers.contains(id); });
        }
    };
    QStringList updates;
    auto windows = recordingWindows(rec);
    windows.makeHistoryWindow = [&](ControllerLookups*, HistoryWindowRegistry*, const std::shared_ptr<HistoryWindowPreferences>& prefs) {
        auto window = std::make_shared<History>();
        window->controller = controller.get();
        window->prefs = prefs;
        window->updates = &updates;
        return window;
    };
    makeController(windows);
    launchReady();
    const auto remote = connectRemote("10.0.0.7");
    // Beside the windows of the first launch, which took the remote computer's sensors in by their kinds.
    auto far = std::make_shared<HistoryWindowPreferences>();
    far->setWindowName(QStringLiteral("Far away"));
    far->sensorIdentifierList().append(QStringLiteral("remote.%1.TC0D").arg(remote->clientIdentification()));
    controller->localPreferences()->historyWindowPreferences().append(far);
    // Rebuilds the window controllers, so the new window joins those of the first launch.
    controller->createHistoryWindowControllers();
    struct Row {
        QStringList came;
        QStringList drawn;
    };
    // TC0D coming redraws the temperature window and Far away, and F0Ac redraws only the fan
    // window. Both coming together redraw each of the three once.
    const Row rows[] = {
        {{"TC0D"}, {"Temperature Sensors", "Far away"}},
        {{"F0Ac"}, {"Fan Revolution Sensors"}},
        {{"F0Ac", "TC0D"}, {"Temperature Sensors", "Fan Revolution Sensors", "Far away"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.came.join(' ').toStdString());
        // Every history asked afresh by the windows of a tick.
        for (const auto& answer : std::exchange(remote->historyAsked, {}))
            answer({});
        // The request log starts empty for the two updates below.
        remote->historyAskedFor.clear();
        turn();
        // Two updates, yet one request per sensor, because a look before the answer does not ask
        // again.
        controller->updateHistoryWindows();
        controller->updateHistoryWindows();
        ASSERT_EQ(remote->historyAskedFor, (QList<QStringList>{{"TC0D"}, {"F0Ac"}}));
        updates.clear();
        for (const QString& sensor : row.came)
            remote->historyAsked.at(remote->historyAskedFor.indexOf(QStringList{sensor}))({QByteArray(16, '\x01')});
        // One turn delivers the redraws. Only windows drawing a sensor that came update, each of
        // them once.
        turn();
        EXPECT_EQ(updates, row.drawn);
    }
}

// One failure, one dialog: a remote computer without sensors is told of as such, but one that failed by the
// time it is taken up gets only the alert of its failure.
TEST_F(AppControllerTest, AFailedRemoteComputerGetsOneDialog)
{
    struct Row {
        const char* host;
        RemoteFailure failure;
        QStringList alerts;
    };
    const Row rows[] = {
        {"10.0.0.7", RemoteFailure::None, {"No accessible sensors found"}},
        {"10.0.0.8", RemoteFailure::NoAnswer, {"Could not contact remote computer"}},
    };
    launchReady();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        fakes.alerts->shown.clear();
        auto remote = connectRemote(row.host, false);
        // No sensors at all, which alone would bring the no-sensors alert.
        remote->sensors.clear();
        remote->failure = row.failure;
        remote->becomeReady();
        // The failure comes after ready, and only the failure's alert is shown, not the no-sensors
        // one as well.
        if (row.failure != RemoteFailure::None)
            remote->fail();
        EXPECT_EQ(alertTitles(), row.alerts);
        controller->disconnectClient(remote);
    }
}

TEST_F(AppControllerTest, RelaunchesTheLocalClientAfterTenSecondsWhateverTheIntervalDoes)
{
    launchReady();
    local()->loseConnection();
    // Losing the local client stops the update timer, shows the warning panel and clears
    // localClient.
    EXPECT_FALSE(controller->isUpdateTimerRunning());
    EXPECT_EQ(rec.warningShown, 1);
    EXPECT_FALSE(controller->localClient());
    advance(5);
    controller->readjustMainUpdateTimer(); // the interval slider moved meanwhile
    EXPECT_FALSE(controller->isUpdateTimerRunning());
    // Nothing is made by 9.5 s after the loss; the new client comes at 10 s, whatever the timer
    // adjustment did.
    advance(4.5);
    EXPECT_EQ(made.size(), 1);
    advance(0.5);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(controller->localClient(), made.last());
    EXPECT_EQ(rec.warningHidden, 1);
    // The new client hides the warning and restarts the timer.
    EXPECT_TRUE(controller->isUpdateTimerRunning());
}

TEST_F(AppControllerTest, QuitWritesWhatExistsInEveryState)
{
    struct Case {
        const char* name;
        std::function<void(AppControllerTest&)> before;
        // hasLocalSet says whether C02LOCAL's machine set exists by quit time: not before the
        // first ready, but yes once it happened, even if the client was lost since.
        bool hasLocalSet;
        // The failed history save is warned of only where there were histories to save.
        bool warnsOfHistories;
    };
    const Case cases[] = {
        {"before the first ready", [](AppControllerTest& t) { t.controller->applicationDidFinishLaunching(); }, false, false},
        {"during a relaunch", [](AppControllerTest& t) { t.launchReady(); t.local()->loseConnection(); }, true, false},
        {"running", [](AppControllerTest& t) { t.launchReady(); }, true, false},
        {"running, histories not saved",
         [](AppControllerTest& t) {
             t.launchReady();
             t.local()->historiesSaved = false;
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Static, so every case quits into a domain of its own and reads only what its own quit
        // wrote.
        static int counter = 0;
        const QString domain = QStringLiteral("com.tarnwell.kelvaro.quittest%1").arg(++counter);
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(domain);
        makeController();
        c.before(*this);
        // Copied before the quit, so the shutdown check also reaches clients the controller drops
        // while quitting.
        const auto clients = made;
        kt::log().clear();
        controller->applicationWillTerminate();
        // The warning about history buffers is logged only where the client reported its histories
        // as not saved.
        EXPECT_EQ(kt::log().contains("could not save long-term history buffers"), c.warnsOfHistories);
        const auto read = platform::readPropertyList(kt::readFile(platform::UserDefaults::pathForDomain(domain)));
        const auto stored = platform::values::toDictionary(read.value);
        ASSERT_TRUE(stored) << "no preferences written";
        const QVariantMap sets = platform::values::toDictionary(stored->value("MachinePreferences")).value_or(QVariantMap());
        EXPECT_EQ(sets.contains("C02LOCAL"), c.hasLocalSet);
        // The written file carries preferences version 3 in every state.
        EXPECT_EQ(stored->value("PreferencesVersion"), QVariant(qint64(3)));
        for (const auto& client : clients)
            EXPECT_GE(client->shutdowns, 1);
    }
}

TEST_F(AppControllerTest, RefusedLocalClientClosesTheSplashAndSaysSo)
{
    controller->applicationDidFinishLaunching();
    // An empty identification refuses the local client: the splash closes, the startup alert is
    // shown and no preferences are created.
    local()->becomeReady(QStringLiteral(""));
    EXPECT_EQ(rec.splashClosed, 1);
    EXPECT_EQ(alertTitles(), QStringList{"The application could not complete its startup within the expected time."});
    EXPECT_FALSE(controller->localPreferences());
}

TEST_F(AppControllerTest, ConfigurationChangesAndIntervalSpeech)
{
    launchReady();
    // A pending alert for F0Ac, which the configuration change must drop with the sensor.
    controller->pendingAlerts().insert("F0Ac", kt::clock()->monotonic());
    const auto fan = controller->localPreferences()->gaugeDictionary().value("F0Ac");

    // A vanished sensor: disconnected, no cache entry, no pending alert.
    local()->sensors = {"TC0D", "TC1D"};
    local()->raw.insert("TC1D", 3000);
    // Flags the change; the next tick of the two seconds picks it up.
    local()->configurationChanged = true;
    advance(2);
    EXPECT_FALSE(fan->connectedMonitoringClient());
    EXPECT_FALSE(controller->outputCache().contains("F0Ac"));
    EXPECT_FALSE(controller->pendingAlerts().contains("F0Ac"));
    // A new one: its sorted place (by location name) and a value in the same update.
    EXPECT_EQ(controller->universalIdentifiersOfConnectedSensors(), (QStringList{"TC0D", "TC1D"}));
    EXPECT_DOUBLE_EQ(controller->outputCache().value("TC1D")->currentValue(), 30.0);

    // Interval speech counts every update, not only the ticks.
    struct Case {
        quint64 multiplier;
        int updates;
        int spoken;
    };
    // Each case first runs one update at multiplier 0 to reset the count, then counts updates.
    // Multiplier 3 speaks 3 times in 9 updates and twice in 8, and 0 speaks on every update, 4
    // times in 4.
    for (const Case c : {Case{3, 9, 3}, Case{3, 8, 2}, Case{0, 4, 4}}) {
        controller->localPreferences()->setTalksInIntervals(true);
        controller->localPreferences()->setTalkIntervalMultiplier(c.multiplier);
        controller->spoken = 0;
        // Start the count afresh: one update with the multiplier reached resets it.
        controller->localPreferences()->setTalkIntervalMultiplier(0);
        controller->updateAllOutputChannelsAndCache(true);
        controller->localPreferences()->setTalkIntervalMultiplier(c.multiplier);
        controller->spoken = 0;
        for (int i = 0; i < c.updates; ++i)
            controller->updateAllOutputChannelsAndCache(true);
        EXPECT_EQ(controller->spoken, c.spoken) << c.multiplier << " " << c.updates;
    }
}

TEST_F(AppControllerTest, AModalAlertDuringATickDoesNotReenterIt)
{
    // An alert whose modal loop runs the main loop while 30 s pass, as Qt's does.
    class SpinningPresenter final : public platform::AlertPresenter {
    public:
        // Advances 30 s inside the modal call, running timers as a modal loop would.
        int runModal(const platform::Alert&) override
        {
            advance(30);
            return 0;
        }
        void beep() override {}
    };
    launchReady();
    auto remote = connectRemote("tower");
    platform::AlertPresenter::setShared(std::make_shared<SpinningPresenter>());
    bool once = true;
    // The first checkForAlerts loses the remote and runs a modal alert; later calls add nothing.
    controller->duringAlerts = [&] {
        if (std::exchange(once, false)) {
            remote->loseConnection(); // the client list changes while the tick is inside its alert
            platform::AlertPresenter::shared()->runModal({});
        }
    };
    advance(2);
    // Timers fired during the 30 modal seconds, yet none entered a second checkForAlerts.
    EXPECT_EQ(controller->deepestTick, 1);
    EXPECT_FALSE(controller->monitorClients().contains(remote));
    // Later ticks still run one at a time.
    advance(2);
    EXPECT_EQ(controller->deepestTick, 1);
    // Restores the shared presenter for the tests that follow.
    platform::AlertPresenter::setShared(nullptr);
}

namespace platform {
// Lets googletest print a run as its quoted text, colour name and an inverted mark when a title
// comparison fails.
void PrintTo(const StatusItem::Run& run, std::ostream* os)
{
    *os << '"' << run.text.toStdString() << "\" " << run.color.name().toStdString() << (run.inverted ? " inverted" : "");
}
} // namespace platform

namespace {

// Keeps the last title and font and the menu item titles. setMenuItems counts full rebuilds, while
// setMenuItemTitle changes one title without counting, which is how a test tells a rebuild from an
// in-place change.
class RecordingStatusItem final : public platform::StatusItem {
public:
    Title title;
    QFont font;
    QStringList items;
    int menusBuilt = 0;
    void setTitle(const Title& t, const QFont& f) override
    {
        title = t;
        font = f;
    }
    qsizetype menuItemCount() const override { return items.size(); }
    void setMenuItems(const QStringList& titles) override
    {
        items = titles;
        ++menusBuilt;
    }
    void setMenuItemTitle(qsizetype index, const QString& t) override { items[index] = t; }
};

// Keeps the last two line texts and the last two colours handed to it.
class RecordingDock final : public DockTile {
public:
    QStringList lines;
    QList<QColor> colors;
    void setLine1Color(const QColor& a, const QColor& b) override { colors = {a, b}; }
    void setLine1(const QString& a, const QString& b) override { lines = {a, b}; }
};

} // namespace

TEST_F(AppControllerTest, TrayTitleSlotsAndDropDown)
{
    std::shared_ptr<RecordingStatusItem> tray;
    auto windows = recordingWindows(rec);
    int itemsMade = 0;
    windows.makeStatusItem = [&] {
        ++itemsMade;
        // Stores the item it makes in tray, so the test inspects the object the controller uses.
        return tray = std::make_shared<RecordingStatusItem>();
    };
    controller = std::make_shared<TestController>(windows);
    controller->setClientFactory([this](const Info& info) {
        auto client = std::make_shared<FakeMonitoringClient>(info, QStringLiteral("C02LOCAL"));
        client->sensors = {"TA", "TB", "TC", "TD"};
        made.append(client);
        return client;
    });
    launchReady();
    auto& prefs = *controller->localPreferences();
    const auto gauge = [&](const char* id) { return prefs.gaugeDictionary().value(id); };
    // TA is red; TB is blue and in alert state, and raw 5000 makes it read 50.0.
    const auto red = platform::Color::rgb(platform::Color::Space::DeviceRGB, 1, 0, 0);
    gauge("TA")->setPresentationColor(red);
    gauge("TB")->setAlertState(true);
    gauge("TB")->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, 0, 0, 1));
    made.first()->raw.insert("TB", 5000);
    // The colour expected for every run where colour is off.
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    // Each slot's tooltip names its sensor in full.
    const QString ta = QStringLiteral("Location TA: 42.0°C"), tb = QStringLiteral("Location TB: 50.0°C");
    struct Case {
        const char* name;
        QStringList sensors;
        quint64 count;
        bool shortNames, color;
        platform::StatusItem::Title runs;
        QStringList menu;
    };
    // Two slots with one sensor pad with a dash. With colour on, a sensor without a gauge (TX)
    // gives a dash in the colour before it, and TB in alert is inverted. Short names are five
    // capitals. A count of 1 sends the rest to the drop-down, leaving TX out.
    const Case cases[] = {
        {"two slots, one sensor", {"TA"}, 2, false, false, {{"42.0°C", text, false, {}, ta}, {" - ", text, false}}, {}},
        {"colour carries over a slot without a value", {"TA", "TX", "TB"}, 3, false, true,
         {{"42.0°C", Qt::red, false, {}, ta}, {" - ", Qt::red, false}, {" 50.0°C", Qt::blue, true, {}, tb}}, {}},
        {"short names", {"TA", "TB"}, 2, true, false,
         {{"LOCAT: 42.0°C", text, false, {}, ta}, {" LOCAT: 50.0°C", text, true, {}, tb}}, {}},
        {"the rest in the drop-down, in order", {"TA", "TB", "TX", "TC"}, 1, false, false,
         {{"42.0°C", text, false, {}, ta}},
         {"Location TB: 50.0°C", "Location TC: 42.0°C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.menuBarSensorNames() = c.sensors;
        prefs.setMenuBarDisplaysShortNames(c.shortNames);
        prefs.setMenuBarUsesColor(c.color);
        // The number of title slots; the sensors beyond it go to the drop-down.
        controller->monitorPreferences()->setNumberOfMenuBarValues(c.count);
        controller->updateAllOutputChannelsAndCache(true);
        ASSERT_TRUE(tray);
        EXPECT_EQ(tray->title, c.runs);
        EXPECT_EQ(tray->items, c.menu);
    }
    // Same count: the drop-down is not rebuilt, its titles change in place.
    const int built = tray->menusBuilt;
    made.first()->raw.insert("TC", 4400);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_EQ(tray->menusBuilt, built);
    EXPECT_EQ(tray->items.last(), QStringLiteral("Location TC: 44.0°C"));
    // A count of 0 removes the item. itemsMade stays 1, so no case above made a second one.
    controller->monitorPreferences()->setNumberOfMenuBarValues(0);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_FALSE(controller->statusItem());
    EXPECT_EQ(itemsMade, 1);
}

// The tray is handed only what changed, yet each change shows at the next tick, in the title and in the
// drop-down alike.
TEST_F(AppControllerTest, EachTrayChangeShowsAtTheNextTick)
{
    std::shared_ptr<RecordingStatusItem> tray;
    auto windows = recordingWindows(rec);
    windows.makeStatusItem = [&] { return tray = std::make_shared<RecordingStatusItem>(); };
    controller = std::make_shared<TestController>(windows);
    controller->setClientFactory([this](const Info& info) {
        auto client = std::make_shared<FakeMonitoringClient>(info, QStringLiteral("C02LOCAL"));
        client->sensors = {"TA", "TB", "TC"};
        made.append(client);
        return client;
    });
    launchReady();
    auto& prefs = *controller->localPreferences();
    const auto gauge = [&](const char* id) { return prefs.gaugeDictionary().value(id); };
    prefs.menuBarSensorNames() = {"TA", "TB", "TC"};
    prefs.setMenuBarDisplaysShortNames(true);
    controller->monitorPreferences()->setNumberOfMenuBarValues(1);
    // The last family the font database lists, to switch the title font to.
    const QString family = QFontDatabase::families().last();
    // Each case builds on those before it: TB stays renamed, TA keeps its short name, and the font
    // stays changed, as each row's expected title and menu show.
    const struct Case {
        const char* name;
        std::function<void()> change;
        QString title;
        QStringList menu;
        QString fontFamily;
        double fontSize;
    } cases[] = {
        {"as it was", [] {}, "LOCAT: 42.0°C", {"Location TB: 42.0°C", "Location TC: 42.0°C"}, prefs.menuBarFont().name, 14},
        {"a value", [&] { made.first()->raw.insert("TC", 4400); }, "LOCAT: 42.0°C",
         {"Location TB: 42.0°C", "Location TC: 44.0°C"}, prefs.menuBarFont().name, 14},
        {"a renamed gauge", [&] { gauge("TB")->setCustomName(QStringLiteral("Back")); }, "LOCAT: 42.0°C",
         {"Back: 42.0°C", "Location TC: 44.0°C"}, prefs.menuBarFont().name, 14},
        {"a short name", [&] { gauge("TA")->setShortName(QStringLiteral("AIR")); }, "AIR: 42.0°C",
         {"Back: 42.0°C", "Location TC: 44.0°C"}, prefs.menuBarFont().name, 14},
        {"the font", [&] { prefs.setMenuBarFontName(family, 17); }, "AIR: 42.0°C",
         {"Back: 42.0°C", "Location TC: 44.0°C"}, family, 17},
        {"its size", [&] { prefs.setMenuBarFontName(family, 9); }, "AIR: 42.0°C",
         {"Back: 42.0°C", "Location TC: 44.0°C"}, family, 9},
        {"the order changed in place", [&] { prefs.menuBarSensorNames().swapItemsAt(1, 2); }, "AIR: 42.0°C",
         {"Location TC: 44.0°C", "Back: 42.0°C"}, family, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        controller->updateAllOutputChannelsAndCache(true);
        ASSERT_TRUE(tray);
        // One slot, the count set above, with the other two sensors in the drop-down.
        ASSERT_EQ(tray->title.size(), 1);
        EXPECT_EQ(tray->title.first().text, c.title);
        EXPECT_EQ(tray->items, c.menu);
        EXPECT_EQ(tray->font.family(), c.fontFamily);
        EXPECT_EQ(tray->font.pointSizeF(), c.fontSize);
    }
    // A tray made anew gets the whole drop-down.
    controller->monitorPreferences()->setNumberOfMenuBarValues(0);
    controller->updateAllOutputChannelsAndCache(true);
    controller->monitorPreferences()->setNumberOfMenuBarValues(1);
    controller->updateAllOutputChannelsAndCache(true);
    ASSERT_TRUE(tray);
    // The remade tray gets the last case's order at once, not just what changed since.
    EXPECT_EQ(tray->items, cases[std::size(cases) - 1].menu);
}

TEST_F(AppControllerTest, DockLinesFallBackToADashInTheHighlightColour)
{
    auto dock = std::make_shared<RecordingDock>();
    auto windows = recordingWindows(rec);
    windows.dockTile = dock;
    controller = std::make_shared<TestController>(windows);
    controller->setClientFactory(recordingClients());
    launchReady();
    // With no dock sensors and one value asked for, both lines fall back to a dash.
    controller->localPreferences()->dockSensorNames() = {};
    controller->monitorPreferences()->setNumberOfDockValues(1);
    controller->updateAllOutputChannelsAndCache(true);
    EXPECT_EQ(dock->lines, (QStringList{"-", "-"}));
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    EXPECT_EQ(dock->colors, (QList<QColor>{highlight, highlight}));
}

namespace {

// Offers a single voice with an English locale, so the controller can speak, and records what it
// speaks.
class FakeSpeech final : public platform::SpeechSynthesizer {
public:
    QStringList spoken;
    QStringList availableVoices() override { return {"v.en"}; }
    QString defaultVoice() override { return "v.en"; }
    QVariantMap attributesForVoice(const QString&) override { return {{kVoiceLocaleIdentifier, "en-us"}}; }
    QString voiceBundlesDirectory() override { return {}; }
    bool startSpeaking(const QString& text, const QString&) override
    {
        spoken.append(text);
        return true;
    }
};

// The local computer with one temperature "TC0D" at 42.0 °C, in the alert and talking lists.
class AlertsTest : public AppControllerTest {
public:
    void SetUp() override
    {
        AppControllerTest::SetUp();
        // Shared before launch, so the controller meets this synthesizer from the start.
        platform::SpeechSynthesizer::setShared(speech);
        launchReady();
        prefs = controller->localPreferences();
        gauge = prefs->gaugeDictionary().value("TC0D");
        prefs->alertTriggerSensorNames() = {"TC0D"};
        prefs->talkingSensorNames() = {"TC0D"};
        prefs->setAlertPlaysSound(true);
        controller->monitorPreferences()->setVoiceMode(2);
        // The alert hand-off file lies in the test's temporary directory.
        controller->setAlertHandOffPath(dir.filePath("alert.txt"));
    }
    void TearDown() override
    {
        platform::SpeechSynthesizer::setShared(nullptr);
        AppControllerTest::TearDown();
    }
    // Sets TC0D's raw reading and runs one forced update, which also evaluates alerts and speech.
    void tick(qint64 raw)
    {
        local()->raw.insert("TC0D", raw);
        controller->updateAllOutputChannelsAndCache(true);
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
    std::shared_ptr<MachinePreferences> prefs;
    std::shared_ptr<TEVGauge> gauge;
};

} // namespace

TEST_F(AlertsTest, ThresholdsAreStrictAndAlertsAreHeldOffPerSensor)
{
    gauge->enableHighThresholdAlert(true);
    gauge->setHighThreshold(50);
    struct Step {
        double advance;
        qint64 raw;
        int beeps;
        bool state;
    };
    // Raw values are hundredths. 5000 is 50.0, equal to the limit, so no alert; 5001 is 50.01, one
    // beep. After 29 s it is still held. After another 0.5 s with the wall clock put back, still
    // held. One more second makes 30.5 s, and it beeps. Raw -1 is no value and clears the state.
    const Step steps[] = {
        {0, 5000, 0, false},    // equal to the limit
        {0, 5001, 1, true},     // just above
        {29, 5100, 1, true},    // held off
        {0.5, 5100, 1, true},   // the wall clock set back an hour changes nothing
        {1, 5100, 2, true},     // 30 s later
        {0, -1, 2, false},      // no value clears the state
    };
    for (const Step& s : steps) {
        kt::clock()->advanceSeconds(s.advance);
        // Only at the fourth step: the wall clock jumps back an hour while the monotonic one runs
        // on. The beep that comes one second later shows the hold-off counts on the monotonic
        // clock.
        if (&s == &steps[3])
            kt::clock()->setNow(kt::clock()->now().addSecs(-3600));
        tick(s.raw);
        EXPECT_EQ(fakes.alerts->beeps, s.beeps) << s.raw;
        EXPECT_EQ(gauge->isInAlertState(), s.state) << s.raw;
    }
    // Inverted limits: above the high and below the low one; the high alert goes out, the low one is held off.
    gauge->enableLowThresholdAlert(true);
    // Low limit 60 above high limit 50, so raw 5500, 55.0, is both above the high limit and below
    // the low one.
    gauge->setLowThreshold(60);
    // Past the 30 s hold-off, so the high alert may go out again.
    kt::clock()->advanceSeconds(31);
    speech->spoken.clear();
    prefs->setAlertUsesVoice(true);
    // With the talking list empty, the single spoken line must be the alert's.
    prefs->talkingSensorNames().clear();
    tick(5500);
    EXPECT_EQ(fakes.alerts->beeps, 3);
    EXPECT_TRUE(gauge->isInAlertState());
    EXPECT_EQ(speech->spoken.size(), 1);
}

TEST_F(AlertsTest, ChangeSpeechFollowsTheDeltaAndNeverRepeatsAMissingValue)
{
    tick(4200); // nothing spoken yet: differs from 0.0
    ASSERT_EQ(speech->spoken, QStringList{"   42.0 ."});
    tick(4200);
    tick(4201); // 0.01 is not more than the default delta
    EXPECT_EQ(speech->spoken.size(), 1);
    tick(4203); // 0.02 is
    EXPECT_EQ(speech->spoken.size(), 2);
    // No value: said once as such, then nothing more while it lasts.
    speech->spoken.clear();
    // GONE is not among the computer's sensors.
    prefs->talkingSensorNames() = {"TC0D", "GONE"};
    tick(-1);
    tick(-1);
    tick(-1);
    // Updates with no value speak nothing more.
    EXPECT_TRUE(speech->spoken.isEmpty());
    // A direct call says "no value" once, and GONE adds nothing to it.
    controller->speakActiveValues();
    EXPECT_EQ(speech->spoken, QStringList{"no value ."});
}

TEST_F(AlertsTest, SpeechWithoutEspeakIsReportedOnceWithTheReason)
{
    QTemporaryDir empty;
    // A synthesizer pointed at a program path inside an empty directory, so the program cannot be
    // found.
    platform::SpeechSynthesizer::setShared(std::make_shared<platform::EspeakSpeechSynthesizer>(empty.filePath("espeak-ng")));
    kt::log().clear();
    tick(4200);
    tick(4300);
    controller->speakActiveValues();
    // Two updates and a direct call, yet each of the two warnings is logged once.
    EXPECT_EQ(kt::log().count("WARNING: could not speak because no valid voice for language 'en'.\n"), 1)
        << kt::log().lines().join("").toStdString();
    EXPECT_EQ(kt::log().count("EspeakSpeechSynthesizer: " + empty.filePath("espeak-ng") + " was not found; speech is not available"), 1);
}

TEST_F(AlertsTest, TemperatureUnitChangesConvertTheThresholdsOfEveryTemperatureGauge)
{
    const double high = gauge->highThreshold();
    // Disconnected, as if its computer were away; the conversion must reach it all the same.
    gauge->connectToClient(nullptr); // its computer is away
    // From 0 to 3, the threshold stays as it was.
    controller->updateGaugeAlertsChangingTemperatureUnitFrom(0, 3);
    EXPECT_EQ(gauge->highThreshold(), high);
    controller->updateGaugeAlertsChangingTemperatureUnitFrom(0, 1);
    // From 0 to 1, the threshold becomes high * 9 / 5 + 32; a limit of 50 would become 122.
    EXPECT_DOUBLE_EQ(gauge->highThreshold(), high * 9 / 5 + 32);
    // The fan's low threshold keeps its value, since only temperature gauges are converted.
    EXPECT_EQ(prefs->gaugeDictionary().value("F0Ac")->lowThreshold(), 100.0) << "fans keep theirs";
}

TEST_F(AlertsTest, TheHandOffFileNamesTheSensorAndIsNeverWrittenThroughALink)
{
    gauge->enableHighThresholdAlert(true);
    // A limit of 10 under a reading of 42.0, so the first tick alerts. It writes the sensor
    // identifier into the hand-off file and opens the object, with no warning panel.
    gauge->setHighThreshold(10);
    prefs->setAlertLaunchesObject(true);
    prefs->setAlertObjectPath("/opened");
    prefs->setAlertOpensWarning(false);
    tick(4200);
    EXPECT_EQ(kt::readFile(dir.filePath("alert.txt")), "TC0D\n");
    EXPECT_EQ(fakes.workspace->openedFiles, QStringList{"/opened"});

    // A link planted at the path: replaced, never followed.
    const QString target = dir.filePath("victim");
    kt::writeFile(target, "keep");
    QFile::remove(dir.filePath("alert.txt"));
    // A symbolic link at the hand-off path, pointing to another file that holds "keep".
    ASSERT_TRUE(QFile::link(target, dir.filePath("alert.txt")));
    // Past the hold-off, so the next tick alerts again.
    kt::clock()->advanceSeconds(31);
    // The open fails this time, which must bring its own alert.
    fakes.workspace->succeed = false;
    tick(4300);
    // The link's target keeps its content, and the path now holds a plain file with the
    // identifier.
    EXPECT_EQ(kt::readFile(target), "keep");
    EXPECT_EQ(kt::readFile(dir.filePath("alert.txt")), "TC0D\n");
    EXPECT_EQ(alertTitles(), QStringList{"Could not open alert object"});
}

TEST_F(AlertsTest, TheNotificationReplacesTheLastAlert)
{
    if (!kt::haveSessionBus())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    kt::FakeNotificationService service;
    ASSERT_TRUE(service.isRegistered());
    // With markup declared by the service, the body must escape the name the user typed.
    service.capabilities << "body-markup";
    platform::UserNotificationCenter center(QStringLiteral("Kelvaro"), service.serviceName());
    platform::UserNotificationCenter::setDefaultCenter(&center);
    ASSERT_TRUE(kt::waitFor([&] { return center.capabilitiesKnown(); }));
    gauge->enableHighThresholdAlert(true);
    gauge->setHighThreshold(40);
    gauge->setCustomName("CPU <b>die</b> & R&D"); // a name the user typed is text, never markup
    prefs->setAlertSendsGrowl(true);
    struct Delivered : platform::UserNotificationCenterDelegate {
        int count = 0;
        void userNotificationCenterDidDeliverNotification(platform::UserNotificationCenter&, const platform::UserNotification&) override
        {
            ++count;
        }
    };
    const auto delivered = std::make_shared<Delivered>();
    center.setDelegate(delivered);
    // Raw 4250 is 42.5, above the limit of 40.
    tick(4250);
    ASSERT_TRUE(kt::waitFor([&] { return delivered->count == 1; })); // the server's id is known now
    // Past the 30 s hold-off, so the second tick sends a second notification.
    kt::clock()->advanceSeconds(31);
    tick(4300);
    ASSERT_TRUE(kt::waitFor([&] { return service.notifies.size() == 2; }));
    platform::UserNotificationCenter::setDefaultCenter(nullptr);
    EXPECT_EQ(service.notifies.at(0).summary, "Sensor Alert");
    // Each of <, > and & in the custom name arrives escaped.
    EXPECT_EQ(service.notifies.at(0).body, "CPU &lt;b&gt;die&lt;/b&gt; &amp; R&amp;D\nValue has exceeded limit 40 (currently 42.5).");
    // The second notification replaces the first by the id the server gave it.
    EXPECT_EQ(service.notifies.at(1).replacesId, service.notifies.at(0).id);
}

TEST_F(AppControllerTest, TheWindowsOpenAtTheLastQuitReopenOnce)
{
    struct Factory : MonitorWindowFactory {
        QStringList* opened;
        QString name;
        void openAllWindows() override { opened->append(name); }
    };
    QStringList opened;
    auto windows = recordingWindows(rec);
    windows.makeMonitorWindowFactory = [&](const QString& name, const QString&) {
        auto factory = std::make_shared<Factory>();
        factory->opened = &opened;
        factory->name = name;
        return factory;
    };
    // The base's behaviour, not the counting override of the other tests.
    auto real = std::make_shared<AppController>(windows);
    real->setClientFactory(recordingClients());
    real->applicationDidFinishLaunching();
    auto& prefs = *real->monitorPreferences();
    // Three of the four window flags are set. The battery window is off and must not open.
    prefs.setOverviewShouldOpen(true);
    prefs.setSystemInfoShouldOpen(true);
    prefs.setBatteryInfoShouldOpen(false);
    prefs.setDisplayInfoShouldOpen(true);
    made.first()->becomeReady();
    // The windows open in this order, on the first ready.
    EXPECT_EQ(opened, (QStringList{"SensorOverview", "SystemInfoDisplay", "DisplayInfoDisplay"}));
    made.first()->becomeReady(); // a later ready of the same client opens nothing again
    EXPECT_EQ(opened.size(), 3);
}

TEST_F(AppControllerTest, OpensTheWindowsOfTheLastQuitFilledAtOnce)
{
    struct Row {
        bool standard, floating;
        QStringList events;
    } rows[] = {
        // A first launch opens the sensor window only.
        {true, false, {"0 shown", "0 values 2"}},
        // The screen display is laid out before it maps, so that it maps at its size and place.
        {true, true, {"0 shown", "0 values 2", "1 values 2", "1 shown"}},
        {false, false, {}},
    };
    for (const Row& row : rows) {
        makeController();
        // Makes the base controller really open the preferred channels.
        controller->opensPreferredChannels = true;
        controller->applicationDidFinishLaunching();
        // Set after launch but before ready, when the windows are opened.
        controller->monitorPreferences()->setStandardWindowShouldOpen(row.standard);
        controller->monitorPreferences()->setScreenDisplayShouldOpen(row.floating);
        rec.sensorWindowEvents.clear();
        fakes.alerts->answers = {1}; // no new colours, which would refresh the windows once more
        local()->becomeReady();
        // When both are open, the sensor window is shown and then filled, while the screen display
        // is filled and then shown.
        EXPECT_EQ(rec.sensorWindowEvents, row.events) << row.standard << row.floating;
        // Quitting writes back the flags of the windows actually opened, equal to those set.
        controller->applicationWillTerminate();
        EXPECT_EQ(controller->monitorPreferences()->standardWindowShouldOpen(), row.standard);
        EXPECT_EQ(controller->monitorPreferences()->screenDisplayShouldOpen(), row.floating);
    }
}

// --- Menus ---------------------------------------------------------------------------------------------------

TEST_F(AppControllerTest, StatefulMenusCheckOnlyTheChosenItem)
{
    // action is called with tag, and among tags only the expected one must be checked. The unknown
    // tag 4499 leaves 4420, the choice before it, checked.
    struct Row {
        void (AppController::*action)(qint64);
        QString menu;
        qint64 tag;
        QList<qint64> tags; // the menu's items
    } rows[] = {
        {&AppController::changeMenuBarDisplay, "menuBarMenu", 4250, {4290, 4210, 4220, 4230, 4240, 4250, 4260, 4270, 4280}},
        {&AppController::changeMenuBarDisplay, "menuBarMenu", 4290, {4290, 4210, 4250, 4280}},
        {&AppController::changeDockDisplay, "dockContextMenu", 4330, {4310, 4320, 4330}},
        {&AppController::changeDockDisplay, "dockMenu", 4320, {4310, 4320, 4330}},
        {&AppController::changeVoiceMode, "speechMenu", 4420, {4410, 4420, 4430}},
        // An unknown tag leaves the choice made before.
        {&AppController::changeVoiceMode, "speechMenu", 4499, {4410, 4420, 4430}},
    };
    launchReady();
    // Chosen first, so the row with an unknown tag has an earlier choice to keep.
    controller->changeVoiceMode(4420);
    for (const Row& row : rows) {
        (controller.get()->*row.action)(row.tag);
        // The row with the unknown tag expects the earlier choice, 4420.
        const qint64 expected = row.tag == 4499 ? 4420 : row.tag;
        for (qint64 tag : row.tags)
            EXPECT_EQ(controller->isMenuItemChecked(row.menu, tag), tag == expected) << row.menu.toStdString() << tag;
    }
    // The stored values the tags leave: a menu bar count of 5 after 4250, and voice mode 1 after
    // 4420, the last valid voice choice.
    controller->changeMenuBarDisplay(4250);
    EXPECT_EQ(controller->monitorPreferences()->numberOfMenuBarValues(), 5u);
    EXPECT_EQ(controller->monitorPreferences()->voiceMode(), 1);
}

TEST_F(AppControllerTest, ValidatesWindowItemsAgainstTheMainWindow)
{
    launchReady();
    QWidget* main = nullptr;
    // The lookup returns null until the test sets a window.
    controller->setMainWindowLookup([&main] { return main; });
    // Without a main window these three window items are disabled, while 4250 does not depend on
    // it.
    for (qint64 tag : {2010, 2020, 2040})
        EXPECT_FALSE(controller->validateMenuItem(tag)) << tag;
    EXPECT_TRUE(controller->validateMenuItem(4250));
    QWidget other;
    main = &other;
    // With a plain widget as main window, 2010 and 2040 become enabled.
    EXPECT_TRUE(controller->validateMenuItem(2010));
    EXPECT_TRUE(controller->validateMenuItem(2040));
    // Only the sensor window or a history window can be saved.
    EXPECT_FALSE(controller->validateMenuItem(2020));
}

TEST_F(AppControllerTest, LaunchingTheLiteEditionQuitsOnlyWhenItStartedAndTellsWhyNot)
{
    launchReady();
    int quits = 0;
    controller->setQuitHandler([&quits] { ++quits; });
    // The launch fails: no quit and one alert naming the program and the places searched.
    fakes.workspace->succeed = false;
    fakes.alerts->shown.clear();
    controller->launchSmallSibling();
    EXPECT_EQ(quits, 0);
    // Told, naming the program and where it was looked for.
    ASSERT_EQ(fakes.alerts->shown.size(), 1);
    EXPECT_EQ(fakes.alerts->shown[0].messageText, "Kelvaro Lite could not be launched.");
    for (const char* named : {"'KelvaroLite'", "\n/opt/kelvaro/bin\n", "PATH", "\n/usr/bin"})
        EXPECT_TRUE(fakes.alerts->shown[0].informativeText.contains(QLatin1String(named))) << named;
    // Lite reads this computer's set as it starts: stored by then, not only at the quit that follows.
    fakes.workspace->succeed = true;
    QVariantMap storedAtLaunch;
    // Reads the preferences file at the moment of the launch, to show the machine set was written
    // by then.
    fakes.workspace->onLaunch = [&] { storedAtLaunch = storedPreferences(); };
    controller->launchSmallSibling();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(fakes.alerts->shown.size(), 1);
    // Both attempts launched the same program name.
    EXPECT_EQ(fakes.workspace->launched, QStringList({"KelvaroLite", "KelvaroLite"}));
    EXPECT_TRUE(platform::values::toDictionary(storedAtLaunch.value("MachinePreferences")).value_or(QVariantMap()).contains("C02LOCAL"));
}

// --- Start-up checks and exports --------------------------------------------------------------------------

TEST_F(AppControllerTest, ModelCheckWarnsOnceAboutTheVendorOrTheSeries)
{
    const QString series = "This model series is not supported by this application.";
    const QString vendor = "This is not an Apple-branded computer.";
    // A known model passes whatever the vendor. An unknown one gets the series alert where the
    // vendor string is accepted and the vendor alert otherwise. The lower-case spelling fails, so
    // the vendor check is case-sensitive. An empty model counts as unknown.
    struct Row {
        const char *model, *vendor;
        QStringList alerts;
    } rows[] = {{"MacBookPro11,1", "Apple Inc.", {}}, {"MacBookPro11,1", "LENOVO", {}}, {"Unknown1,1", "Apple Inc.", {series}},
                {"", "Apple", {series}},            {"Unknown1,1", "LENOVO", {vendor}}, {"Unknown1,1", "", {vendor}},
                {"Unknown1,1", "apple", {vendor}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model + std::string(" / ") + row.vendor);
        fakes.alerts->shown.clear();
        // A fresh controller per row, so an alert shown once in a session does not hide the next
        // row's.
        makeController();
        controller->model = {row.model, row.vendor};
        controller->applicationDidFinishLaunching();
        EXPECT_EQ(alertTitles(), row.alerts);
        // Only the series alert says the program will not run.
        EXPECT_EQ(fakes.alerts->shown.value(0).informativeText.startsWith("Kelvaro will not run on your Mac."),
                  row.alerts == QStringList{series});
    }
}

TEST_F(AppControllerTest, UncolouredGaugesGetTheFallbackColoursInIdentifierOrder)
{
    controller->applicationDidFinishLaunching();
    local()->sensors.clear();
    // Seventy sensors from T69 down to T00, added in reverse, so the colour order must come from
    // sorting the identifiers, not from the order found.
    for (int i = 69; i >= 0; --i)
        local()->sensors.append(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')));
    local()->becomeReady();
    const auto rgb = [this](int n) {
        const auto color = controller->localPreferences()->gaugeDictionary().value(QStringLiteral("T%1").arg(n, 2, 10, QLatin1Char('0')))->presentationColor();
        return std::vector<float>{color->red(), color->green(), color->blue(), color->alpha()};
    };
    // Scripted answers for two questions; answer 1 declines, as the next line's comment says.
    fakes.alerts->answers = {1, 0};
    controller->checkForUncoloredGauges(); // "No": still black
    EXPECT_EQ(rgb(69), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    controller->checkForUncoloredGauges();
    // T05 and T63 take the sixth and sixty-fourth colours in identifier order.
    EXPECT_EQ(rgb(5), (std::vector<float>{0.0f, 0.25f, 0.25f, 1.0f}));
    EXPECT_EQ(rgb(63), (std::vector<float>{0.75f, 0.75f, 0.75f, 1.0f}));
    // Sixty-four fallback colours, after which they start over: T64 to T69 repeat those of T00 to
    // T05.
    for (int n = 64; n < 70; ++n)
        EXPECT_EQ(rgb(n), rgb(n - 64)) << n;
    controller->checkForUncoloredGauges(); // one gauge is not black: no question
    // Two questions in all, since the third call asked nothing.
    EXPECT_EQ(fakes.alerts->shown.size(), 2);
}

TEST_F(AppControllerTest, WithdrawnSensorsAreRemovedOnlyWhileDisconnected)
{
    controller->applicationDidFinishLaunching();
    // HV3 is connected here, so its gauge must survive the checks.
    local()->sensors.append("smc.temperature.HV3");
    local()->becomeReady();
    auto& gauges = controller->localPreferences()->gaugeDictionary();
    // A gauge as it would be read from stored preferences, connected to no client.
    const auto stored = [](const QString& id) { return TEVGauge::createForSensorIdentifierPreferenceDictionary(id, QVariantMap()); };
    for (const QString id : {"smc.temperature.IQ3", "hwsensor.NVDA.-7", "hwcontrol.NVDA.-1", "hwsensor.NVDA.0", "remote.x.smc.temperature.HV3"})
        gauges.insert(id, stored(id));
    controller->checkForDeactivatedGF6800Sensors();
    controller->checkForWithdrawnSensorSupport();
    // The stored IQ3 gauge and the two entries with negative indices are removed. The entry with
    // index 0, the remote HV3 and the connected local HV3 stay.
    EXPECT_EQ(gauges.keys(), (QStringList{"F0Ac", "TC0D", "hwsensor.NVDA.0", "remote.x.smc.temperature.HV3", "smc.temperature.HV3"}));
    // The sensor is gone from the computer; its stored gauge goes at the next check.
    local()->sensors.removeLast();
    gauges.insert("smc.temperature.HV3", stored("smc.temperature.HV3"));
    controller->checkForWithdrawnSensorSupport();
    // Once the sensor is gone from the computer, its stored gauge is removed.
    EXPECT_FALSE(gauges.contains("smc.temperature.HV3"));
}

TEST_F(AppControllerTest, RawDesignationsAreRenamedOnYesAndNeverAskedAgainAfterNo)
{
    // A bundle whose sensor-location table maps the raw designation "Location TC0D" to "CPU die".
    QTemporaryDir bundle;
    const auto plist = [](const QVariantMap& m) { return platform::writePropertyList(m, platform::PlistFormat::Xml); };
    kt::writeFile(bundle.path() + "/Info.plist", plist({}));
    kt::writeFile(bundle.path() + "/en.lproj/ModelCodes.strings", plist({{"MacBookPro11,1", "MacBook Pro"}}));
    kt::writeFile(bundle.path() + "/en.lproj/SensorLocations.strings", plist({{"Location TC0D", "CPU die"}}));
    platform::Bundle::setMain(platform::Bundle::fromDirectory(bundle.path()));
    // Restores the main bundle for later tests.
    const auto restore = qScopeGuard([] { platform::Bundle::setMain(nullptr); });
    launchReady();
    ASSERT_TRUE(fakes.alerts->shown.isEmpty());
    const auto cpu = controller->localPreferences()->gaugeDictionary().value("TC0D");
    // Answer 1 declines: the name stays and further checks are skipped. Answer 0 renames to the
    // table's designation.
    for (const int answer : {1, 0}) {
        cpu->setCustomName("Location TC0D");
        fakes.alerts->answers = {answer};
        controller->checkForOutdatedSensorDesignations();
        controller->checkForOutdatedSensorDesignations(); // "No" for good; "Yes" leaves no raw name
        EXPECT_EQ(fakes.alerts->shown.size(), 1);
        EXPECT_TRUE(fakes.alerts->shown.value(0).informativeText.contains("the sensor 'Location TC0D' should be renamed to 'CPU die'"));
        EXPECT_EQ(cpu->customName(), answer ? "Location TC0D" : "CPU die");
        EXPECT_EQ(controller->localPreferences()->avoidsCheckForOutdatedSensorNames(), answer == 1);
        // Cleared, so the next answer is asked for again.
        controller->localPreferences()->setAvoidsCheckForOutdatedSensorNames(false);
        fakes.alerts->shown.clear();
    }
}

TEST_F(AppControllerTest, ExportsAndReportMatchTheirGoldenFilesInEveryLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Restores both Qt's default locale and the C numeric locale, which the test changes.
    const auto restore = qScopeGuard([] {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_NUMERIC, "C");
    });
    controller->applicationDidFinishLaunching();
    local()->sensors.append("TX9Z");
    local()->raw["TC0D"] = 4250;
    local()->becomeReady();
    const auto remote = connectRemote("office", false);
    remote->name = "Office Mac";
    remote->sensors = {"TC0D"};
    remote->becomeReady();
    const auto& gauges = controller->localPreferences()->gaugeDictionary();
    gauges.value("TC0D")->setCustomName("CPU");
    gauges.value("F0Ac")->setCustomName("Fan, left");
    gauges.value("remote.office.TC0D")->setCustomName("Office CPU");
    // not.cached has no gauge and no cache entry, yet it stays in the window list the exports
    // read.
    controller->localPreferences()->standardWindowSensorNames() = {"TC0D", "not.cached", "F0Ac"};
    controller->updateAllOutputChannelsAndCache(true);
    const auto golden = [](const char* name) { return QString::fromUtf8(kt::readFile(kt::testDataPath(QString("exports/") + name))); };
    EXPECT_EQ(controller->fileContentsForStandardWindowUsingCSVFormat(false), golden("readings.txt"));
    EXPECT_EQ(controller->fileContentsForStandardWindowUsingCSVFormat(true), golden("readings.csv"));
    EXPECT_EQ(controller->sensorIdentifierReport(), golden("report.txt"));

    // German for Qt and for C numerics. The CSV must still match the same golden file, so its
    // numbers keep their format, while the report has a German golden file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    EXPECT_EQ(controller->fileContentsForStandardWindowUsingCSVFormat(true), golden("readings.csv"));
    EXPECT_EQ(controller->sensorIdentifierReport(), golden("report-de.txt"));

    controller->localPreferences()->standardWindowSensorNames() = {"not.cached"};
    // With only the uncached identifier, the CSV has its header alone and the text a time stamp
    // line and a blank line.
    EXPECT_EQ(controller->fileContentsForStandardWindowUsingCSVFormat(true), "Sensor,Value,Unit\n");
    EXPECT_EQ(controller->fileContentsForStandardWindowUsingCSVFormat(false), "2026-01-01 12:00:00 +0000\n\n");
}

TEST_F(AppControllerTest, SavePanelsWriteTheChosenTypeOrSayWhyNot)
{
    launchReady();
    QTemporaryDir dir;
    auto& panel = *fakes.savePanel;
    // /proc takes no new files, not even from root.
    panel.answers = {platform::SavePanelResult{dir.filePath("r.csv"), 1}, std::nullopt, platform::SavePanelResult{"/proc/r.txt", 0},
                     platform::SavePanelResult{dir.filePath("ids.txt"), 0}, platform::SavePanelResult{"/proc/ids.txt", 0}};
    // Five panel answers, used in call order: r.csv as type 1, a cancel, a text file under /proc,
    // ids.txt, and ids under /proc.
    controller->exportStandardSensorReadings();
    EXPECT_EQ(QString::fromUtf8(kt::readFile(dir.filePath("r.csv"))), controller->fileContentsForStandardWindowUsingCSVFormat(true));
    controller->exportStandardSensorReadings(); // cancelled
    controller->exportStandardSensorReadings();
    // The panel after the first opens with the type chosen there.
    EXPECT_EQ(panel.shown.at(1).selectedFileType, 1); // the type chosen last
    controller->saveIdentifierReport();
    EXPECT_EQ(QString::fromUtf8(kt::readFile(dir.filePath("ids.txt"))), controller->sensorIdentifierReport());
    // The report's panel suggests its own file name.
    EXPECT_EQ(panel.shown.at(3).suggestedName, "SensorIDReport.txt");
    controller->saveIdentifierReport();
    // Only the two successful saves left files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"ids.txt", "r.csv"}));
    // One alert per failed save, each with its own title.
    ASSERT_EQ(alertTitles(), (QStringList{"Could not save file", "The sensor ID report could not be created"}));
    EXPECT_EQ(fakes.alerts->shown.at(0).informativeText, "The file 'r.txt' could not be created.");
    EXPECT_TRUE(fakes.alerts->shown.at(1).informativeText.startsWith("The file could not be saved to the location /proc/ids.txt."));
}

TEST_F(AppControllerTest, ResettingSensorColorsChangesNothingUnlessAnsweredYes)
{
    launchReady();
    const auto gauge = controller->localPreferences()->gaugeDictionary().first();
    gauge->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, 0.1f, 0.2f, 0.3f));
    const auto before = gauge->presentationColor();
    // Answer 0 is the first button, No.
    fakes.alerts->answers = {0};
    controller->resetSensorColors();
    EXPECT_EQ(gauge->presentationColor(), before);
    ASSERT_EQ(alertTitles(), QStringList({"Do you really want to reset all sensor colors?"}));
    EXPECT_EQ(fakes.alerts->shown.first().buttons, QStringList({"No", "Yes"}));
    fakes.alerts->answers = {1};
    controller->resetSensorColors();
    // Yes resets the colour to something other than the one set.
    EXPECT_NE(gauge->presentationColor(), before);
}

TEST_F(AppControllerTest, HistoryWindowsOfTheLastQuitOpenCascadedAndTheVisibleOnesUpdateEveryTick)
{
    struct History final : HistoryWindow {
        QStringList* events = nullptr;
        QString name;
        bool visible = false;
        QPoint topLeft{100, 100};
        bool isWindowVisible() const override { return visible; }
        void openWindow() override
        {
            visible = true;
            events->append("open " + name);
        }
        void updateWindow() override { events->append("update " + name); }
        // Only the temperatures were open at the last quit.
        bool prefersToBeOpenAtLaunchTime() const override { return name.startsWith("Temperature"); }
        QPoint topLeftWindowPosition() const override { return topLeft; }
        // Offsets 22 pixels right and down from the given point and logs the result.
        QPoint cascadeTopLeftFromPoint(const QPoint& p) override
        {
            topLeft = p + QPoint(22, 22);
            events->append(QStringLiteral("cascade %1 %2,%3").arg(name).arg(topLeft.x()).arg(topLeft.y()));
            return topLeft;
        }
    };
    QStringList events;
    QList<const void*> registries;
    auto windows = recordingWindows(rec);
    windows.makeHistoryWindow = [&](ControllerLookups*, HistoryWindowRegistry* registry,
                                    const std::shared_ptr<HistoryWindowPreferences>& prefs) {
        registries.append(registry);
        auto window = std::make_shared<History>();
        window->events = &events;
        window->name = prefs->windowName();
        return window;
    };
    auto real = std::make_shared<AppController>(windows);
    real->setClientFactory(recordingClients());
    real->applicationDidFinishLaunching();
    // Set before ready, when the history windows are opened.
    real->monitorPreferences()->setHistoryWindowsShouldOpen(true);
    made.first()->becomeReady();
    // One window per quantity type of the first launch, both cascaded, the preferred one opened.
    EXPECT_EQ(events, (QStringList{"open Temperature Sensors", "cascade Fan Revolution Sensors 122,122"}));
    ASSERT_EQ(real->historyWindowControllers().size(), 2);
    // Both windows were handed the controller as their registry.
    EXPECT_EQ(registries, (QList<const void*>{static_cast<HistoryWindowRegistry*>(real.get()), static_cast<HistoryWindowRegistry*>(real.get())}));
    EXPECT_EQ(real->overlayHistoryWindowControllerForIdentifier(
                  real->localPreferences()->historyWindowPreferences().at(1)->overlayIdentifier()),
              real->historyWindowControllers().at(1));
    events.clear();
    // Only the visible window updates on a tick.
    real->updateAllOutputChannelsAndCache(true);
    EXPECT_EQ(events, QStringList{"update Temperature Sensors"});
    EXPECT_TRUE(real->hasHistoryWindowOpen());
    real->applicationWillTerminate();
    // With a history window open at the quit, the flag is written back as set.
    EXPECT_TRUE(real->monitorPreferences()->historyWindowsShouldOpen());
}

TEST_F(AppControllerTest, HistoryBackgroundResetNeedsExactlyOneSelectedWindow)
{
    struct Preferences : PreferenceWindow {
        QList<qint64> rows;
        int updates = 0;
        QList<qint64> selectedHistoryWindowRows() const override { return rows; }
        void updatePreferenceWindow() override { ++updates; }
    };
    auto prefs = std::make_shared<Preferences>();
    auto windows = recordingWindows(rec);
    windows.preferenceWindow = prefs;
    controller = std::make_shared<TestController>(windows);
    controller->setClientFactory(recordingClients(QStringLiteral("C02LOCAL")));
    launchReady();
    const auto& histories = controller->localPreferences()->historyWindowPreferences();
    ASSERT_GE(histories.size(), 2);
    // Every history window's background is set to black, white level 0.
    for (const auto& history : histories)
        history->setGraphBackgroundColor(platform::Color::white(platform::Color::Space::DeviceWhite, 0.0f));
    const auto black = histories.at(1)->graphBackgroundColor();
    // Two rows selected: the reset does nothing, not even refreshing the preference window.
    prefs->rows = {0, 1};
    prefs->updates = 0;
    controller->resetWindowBackgroundColor(6000);
    EXPECT_EQ(prefs->updates, 0);
    EXPECT_EQ(histories.at(1)->graphBackgroundColor(), black);
    // Exactly one row: that window is reset and the preference window updated once.
    prefs->rows = {1};
    controller->resetWindowBackgroundColor(6000);
    EXPECT_EQ(prefs->updates, 1);
    EXPECT_NE(histories.at(1)->graphBackgroundColor(), black);
    // The unselected window keeps black.
    EXPECT_EQ(histories.at(0)->graphBackgroundColor()->whiteLevel(), 0.0f);
}

// --- What a session leaves for the next one ----------------------------------------------------------------

namespace {

// Offers the computers it is given; answers as scripted, and reports what the log said meanwhile.
struct ScriptedImportPanel final : PreferenceImportPanel {
    enum class Answer { Quit, DontImport };
    Answer answer = Answer::Quit;
    int runs = 0;
    bool monitoringLoggedWhileOpen = false;
    QString runDialogPanelForMachineSpecifiers(const QList<std::shared_ptr<MachineSpecifier>>&) override
    {
        ++runs;
        // Checks at the moment the dialog runs whether monitoring was already logged.
        monitoringLoggedWhileOpen = kt::log().contains(QStringLiteral("monitoring '"));
        // An empty choice, so nothing is imported.
        return {};
    }
    // Quit stands for a dialog that ended without an answer.
    bool endedWithoutAnswer() const override { return answer == Answer::Quit; }
};

} // namespace

TEST_F(AppControllerTest, AQuitBeforeTheWindowsOpenedKeepsTheStoredWindowFlags)
{
    struct Row {
        const char* what;
        bool offerImport; // another computer of this model left its settings
        bool ready;
    } rows[] = {
        {"before the local computer is ready", false, false},
        {"while the import offer is open", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        static int counter = 0;
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(QStringLiteral("com.tarnwell.kelvaro.flagtest%1").arg(++counter));
        auto defaults = TEVUserDefaultsProxy::standardUserDefaults();
        // Stored window flags that the quit must keep, since no window opened in this session.
        defaults.setInteger(3, "PreferencesVersion");
        defaults.setBool(true, "SensorWindowOpen");
        defaults.setBool(true, "OverviewOpen");
        defaults.setBool(false, "SystemInfoOpen");
        // A computer of another model seen before, with a machine set of its own, so the import is
        // offered at ready.
        if (row.offerImport) {
            defaults.setObject(QVariantMap{{"MacBookPro5,1", QVariantList{QVariantMap{{"HostOrComputerName", "old"}, {"SerialNumber", "C02OLD"}}}}},
                               "SeenModels");
            defaults.setObject(QVariantMap{{"C02OLD", QVariantMap{}}}, "MachinePreferences");
        }
        // Written to disk before the controller reads it.
        ASSERT_TRUE(defaults.synchronize());
        auto windows = recordingWindows(rec);
        const auto panel = std::make_shared<ScriptedImportPanel>();
        windows.makeImportPanel = [panel] { return panel; };
        auto real = std::make_shared<AppController>(windows);
        real->setClientFactory(recordingClients(QStringLiteral("C02LOCAL")));
        kt::log().clear();
        real->applicationDidFinishLaunching();
        if (row.ready)
            made.first()->becomeReady();
        real->applicationWillTerminate();

        const QVariantMap stored = storedPreferences();
        EXPECT_EQ(stored.value("SensorWindowOpen"), QVariant(true));
        EXPECT_EQ(stored.value("OverviewOpen"), QVariant(true));
        EXPECT_EQ(stored.value("SystemInfoOpen"), QVariant(false));
        // The offer runs only in the row that has one.
        EXPECT_EQ(panel->runs, row.offerImport ? 1 : 0);
        // The offer comes before monitoring is logged.
        EXPECT_FALSE(panel->monitoringLoggedWhileOpen);
        // Monitoring is logged only once the local computer is ready.
        EXPECT_EQ(kt::log().contains(QStringLiteral("Kelvaro: monitoring 'Fake computer' with 2 sensors")), row.ready);
    }
}

TEST_F(AppControllerTest, AQuitDuringTheImportOfferDecidesNothingAndTheOfferComesAgain)
{
    struct Row {
        ScriptedImportPanel::Answer answer;
        bool localSetStored;
        int offersAtTheNextStart;
    } rows[] = {
        {ScriptedImportPanel::Answer::Quit, false, 1},
        {ScriptedImportPanel::Answer::DontImport, true, 0},
    };
    for (const Row& row : rows) {
        static int counter = 0;
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(QStringLiteral("com.tarnwell.kelvaro.importtest%1").arg(++counter));
        auto defaults = TEVUserDefaultsProxy::standardUserDefaults();
        const QVariantMap seen{{"MacBookPro5,1", QVariantList{QVariantMap{{"HostOrComputerName", "old"}, {"SerialNumber", "C02OLD"}}}}};
        defaults.setInteger(3, "PreferencesVersion");
        defaults.setObject(seen, "SeenModels");
        defaults.setObject(QVariantMap{{"C02OLD", QVariantMap{}}}, "MachinePreferences");
        ASSERT_TRUE(defaults.synchronize());

        int offers = 0;
        // Two runs on the same domain; the second shows whether the offer comes again.
        for (int run = 0; run < 2; ++run) {
            auto windows = recordingWindows(rec);
            const auto panel = std::make_shared<ScriptedImportPanel>();
            panel->answer = row.answer;
            windows.makeImportPanel = [panel] { return panel; };
            auto real = std::make_shared<AppController>(windows);
            real->setClientFactory(recordingClients(QStringLiteral("C02LOCAL")));
            real->applicationDidFinishLaunching();
            made.first()->becomeReady();
            EXPECT_TRUE(real->localPreferences()); // the session runs on either way
            real->applicationWillTerminate();
            // The offers of the last run, checked after the loop.
            offers = panel->runs;
            if (run == 0) {
                const QVariantMap stored = storedPreferences();
                const QVariantMap sets = platform::values::toDictionary(stored.value("MachinePreferences")).value_or(QVariantMap());
                EXPECT_EQ(sets.contains("C02LOCAL"), row.localSetStored);
                EXPECT_TRUE(sets.contains("C02OLD"));
                // Answered, the offer adds this computer to the seen list next to the old one;
                // quit during the offer, it adds nothing.
                const QVariantList computers = platform::values::toDictionary(stored.value("SeenModels"))
                                                   .value_or(QVariantMap())
                                                   .value("MacBookPro5,1")
                                                   .toList();
                EXPECT_EQ(computers.size(), row.localSetStored ? 2 : 1);
            }
        }
        EXPECT_EQ(offers, row.offersAtTheNextStart);
    }
}

TEST_F(AppControllerTest, ARemoteComputerIsReconnectedAtLaunchUntilTheUserDisconnectsIt)
{
    // One launch, ready, the given steps and a quit. It returns the active remote list as written
    // to disk.
    const auto session = [this](const std::function<void()>& during) {
        makeController();
        launchReady();
        during();
        controller->applicationWillTerminate();
        return platform::values::toArray(storedPreferences().value("ActiveRemoteConnections")).value_or(QVariantList());
    };
    // Hosts of the clients made after the local one.
    const auto quietlyMade = [this] {
        QStringList hosts;
        for (const auto& client : made.mid(1))
            hosts.append(client->connectionInfo()->hostSpecifier());
        return hosts;
    };
    // The user connects two computers.
    EXPECT_EQ(session([&] {
                  connectRemote("lab");
                  connectRemote("office");
              }),
              (QVariantList{"lab", "office"}));
    // Next launch: both are tried quietly. The lab is off, so its quiet reconnect fails; the user disconnects
    // the office.
    EXPECT_EQ(session([&] {
                  // Reconnects are staggered one second apart from launch, so three seconds cover
                  // both.
                  advance(3);
                  EXPECT_EQ(quietlyMade(), (QStringList{"lab", "office"}));
                  // The lab's quiet reconnect fails, and the office's becomes ready.
                  made.at(1)->fail();
                  made.at(2)->becomeReady();
                  // The office disconnected by the user, through the same notification the user's
                  // action posts.
                  platform::NotificationCenter::defaultCenter().post(MonitoringClient::shouldDisconnectNotification, made.at(2)->notificationIdentity());
                  // Only the local client remains.
                  EXPECT_EQ(controller->monitorClients().size(), 1);
              }),
              QVariantList{"lab"});
    EXPECT_FALSE(alertTitles().contains("Could not contact remote computer")); // a quiet reconnect fails silently
    // The launch after: the lab is tried again, the office is not.
    session([&] {
        advance(3);
        EXPECT_EQ(quietlyMade(), QStringList{"lab"});
    });
}

TEST_F(AppControllerTest, ProbeAndLCDSettingsAreWrittenWhenThePreferenceWindowCloses)
{
    struct LCD final : LCDManager {
        // The module settings the controller must copy into the machine set.
        QVariantMap modules{{"IOW40-0001", QVariantMap{{"DisplayType", qint64(2)}}}};
        std::optional<QVariantMap> lcdModulePreferences() const override { return modules; }
    };
    auto windows = recordingWindows(rec);
    windows.lcdManager = std::make_shared<LCD>();
    auto real = std::make_shared<AppController>(windows);
    real->setClientFactory(recordingClients(QStringLiteral("C02LOCAL")));
    real->applicationDidFinishLaunching();
    made.first()->becomeReady();
    // Artificial sensors are process-wide, so they are cleared after the test.
    const auto restore = qScopeGuard([] { TEVArtificialSensor::setArtificialSensorsUsingPreferenceDictionaries(QVariantList()); });
    ASSERT_TRUE(TEVArtificialSensor::addArtificialSensor(TEVArtificialSensor::createAsProcessCountSensor()));

    // Closing the preference window writes the probes and module settings.
    real->preferenceWindowWillClose();
    const QVariantMap set = platform::values::toDictionary(
                                platform::values::toDictionary(storedPreferences().value("MachinePreferences")).value_or(QVariantMap()).value("C02LOCAL"))
                                .value_or(QVariantMap());
    EXPECT_EQ(platform::values::toArray(set.value("LocalProbes")).value_or(QVariantList()).size(), 1);
    // strictlyEqual compares the stored value with the converted modules.
    EXPECT_TRUE(platform::values::strictlyEqual(set.value("LCDModules"), platform::values::fromDictionary(LCD().modules)));
}

TEST_F(AppControllerTest, AnUnreadablePreferencesFileIsSetAsideAndTheUserToldOnce)
{
    struct Panel final : AlertPanel {
        QStringList notices;
        void showNotice(const QString& title, const QString& message) override { notices.append(title + ": " + message); }
    };
    TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(QStringLiteral("com.tarnwell.kelvaro.resettest"));
    const QString path = platform::UserDefaults::pathForDomain(TEVUserDefaultsProxy::overriddenDomain());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><plist><dict><key>UpdateInterval</key><integer>7"); // cut short
    file.close();

    // Two runs: the first finds the bad file, the second the file the first wrote.
    for (int run = 0; run < 2; ++run) {
        auto windows = recordingWindows(rec);
        const auto panel = std::make_shared<Panel>();
        windows.alertPanel = panel;
        auto real = std::make_shared<AppController>(windows);
        real->setClientFactory(recordingClients());
        real->applicationDidFinishLaunching();
        EXPECT_TRUE(panel->notices.isEmpty()); // told over the windows, once they are open
        made.first()->becomeReady();
        if (run == 0) {
            ASSERT_EQ(panel->notices.size(), 1);
            EXPECT_TRUE(panel->notices.first().startsWith("Settings Reset: ")) << panel->notices.first().toStdString();
            // The notice names where the bad file was moved, and that copy holds the original
            // bytes.
            EXPECT_TRUE(panel->notices.first().contains(path + ".corrupt")) << panel->notices.first().toStdString();
            EXPECT_TRUE(kt::readFile(path + ".corrupt").endsWith("<integer>7"));
        } else {
            // The second run finds the file written at the first quit, with nothing to tell.
            EXPECT_TRUE(panel->notices.isEmpty());
        }
        real->applicationWillTerminate();
    }
    // The file written at the quit reads back.
    EXPECT_TRUE(storedPreferences().contains("PreferencesVersion"));
}

// Sensors of two computers that the sensor window lists under one name are told apart by their computers
// in both readings exports; a name that occurs once stays as it is.
TEST_F(AppControllerTest, ReadingsOfSameNamedSensorsNameTheirComputers)
{
    controller->applicationDidFinishLaunching();
    local()->raw["TC0D"] = 4250;
    local()->becomeReady();
    const auto remote = connectRemote("office", false);
    remote->name = "Office Mac";
    remote->sensors = {"TC0D"};
    // Raw 5125 reads as 51.25.
    remote->raw["TC0D"] = 5125;
    remote->becomeReady();
    const auto& gauges = controller->localPreferences()->gaugeDictionary();
    gauges.value("TC0D")->setCustomName("CPU");
    gauges.value("remote.office.TC0D")->setCustomName("CPU");
    gauges.value("F0Ac")->setCustomName("Fan");
    controller->localPreferences()->standardWindowSensorNames() = {"TC0D", "remote.office.TC0D", "F0Ac"};
    controller->updateAllOutputChannelsAndCache(true);
    // The local computer's name, which the export adds to the local CPU line.
    const QString localName = gauges.value("TC0D")->machineName();
    ASSERT_FALSE(localName.isEmpty());
    const QStringList csv = controller->fileContentsForStandardWindowUsingCSVFormat(true).split('\n');
    ASSERT_GE(csv.size(), 4);
    EXPECT_TRUE(csv[1].contains("CPU (" + localName + ")")) << csv[1].toStdString();
    EXPECT_TRUE(csv[2].startsWith("\"CPU (Office Mac)\",")) << csv[2].toStdString();
    // The fan's name occurs once, so it stays as it is.
    EXPECT_TRUE(csv[3].startsWith("Fan,")) << csv[3].toStdString();
    const QString text = controller->fileContentsForStandardWindowUsingCSVFormat(false);
    // The text export names the computers in the same way.
    EXPECT_TRUE(text.contains("\nCPU (Office Mac):")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nCPU (" + localName + "):")) << text.toStdString();
}

// Writes that fail are told to the user once, naming the file and the reason: an alert while running, a notice
// at the next start for what failed at quit. The failure is real: a file-size limit (which holds for root
// too) stops the preferences file, as a full disk would, while the few lines of the notice still fit.
TEST_F(AppControllerTest, FailedWritesAreToldOnceNamingTheFileAndTheReason)
{
    struct Panel final : AlertPanel {
        QStringList notices;
        void showNotice(const QString& title, const QString& message) override { notices.append(title + ": " + message); }
    };
    // Lowers the soft file-size limit and ignores SIGXFSZ, so an oversized write fails with an
    // error instead of ending the process. Both are restored on destruction.
    struct Limit {
        rlimit saved{};
        void (*savedHandler)(int) = nullptr;
        explicit Limit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = saved;
            // Only the soft limit is lowered, which a process may raise back to the saved value
            // later.
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedHandler);
        }
    };
    TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(QStringLiteral("com.tarnwell.kelvaro.failedwritetest"));
    const QString path = platform::UserDefaults::pathForDomain(TEVUserDefaultsProxy::overriddenDomain());
    // Removes notices left by earlier runs, so the count below starts from nothing.
    for (const QString& notice : AppController::notSavedNoticePaths())
        QFile::remove(notice);
    // Launches a controller with the given panel and makes its local client ready.
    const auto start = [&](const std::shared_ptr<Panel>& panel) {
        auto windows = recordingWindows(rec);
        windows.alertPanel = panel;
        auto real = std::make_shared<AppController>(windows);
        real->setClientFactory(recordingClients(QStringLiteral("C02LOCAL")));
        real->applicationDidFinishLaunching();
        made.first()->becomeReady();
        return real;
    };

    // Running: two closes of the preference window that both fail give one alert.
    auto panel = std::make_shared<Panel>();
    auto real = start(panel);
    {
        const Limit limit(1024);
        real->preferenceWindowWillClose();
        real->preferenceWindowWillClose();
    }
    // Two failed closes, one alert.
    ASSERT_EQ(alertTitles().count("Settings Not Saved"), 1);
    const QString told = fakes.alerts->shown.at(alertTitles().indexOf("Settings Not Saved")).informativeText;
    // The alert names the file and the system's reason, here the file-size error.
    EXPECT_TRUE(told.contains(path) && told.contains("File too large")) << told.toStdString();

    // At quit: a failure not told yet (the histories) waits for the next start; the told one is not repeated.
    made.first()->historiesSaved = false;
    {
        const Limit limit(1024);
        real->applicationWillTerminate();
    }
    real.reset();
    // The failed quit left no preferences file behind.
    EXPECT_FALSE(QFileInfo::exists(path));
    for (int run = 0; run < 2; ++run) {
        panel = std::make_shared<Panel>();
        real = start(panel);
        if (run == 0) {
            ASSERT_EQ(panel->notices.size(), 1);
            EXPECT_TRUE(panel->notices.first().startsWith("Not Saved Last Time: ")) << panel->notices.first().toStdString();
            EXPECT_TRUE(panel->notices.first().contains("sensor histories could not be saved"));
            // The settings failure was told while running, so it is not repeated in the notice.
            EXPECT_FALSE(panel->notices.first().contains("settings could not be saved"));
        } else {
            EXPECT_TRUE(panel->notices.isEmpty()) << panel->notices.first().toStdString();
        }
        real->applicationWillTerminate();
        real.reset();
    }
    EXPECT_TRUE(storedPreferences().contains("PreferencesVersion"));
    // Still only the one alert from the running session.
    EXPECT_EQ(alertTitles().count("Settings Not Saved"), 1);
}

// A preferences file that exists but cannot be opened may be intact: the session runs on the defaults, the
// user is told once with the reason, and nothing is written over the file. A folder in its place cannot be
// opened as a file by anyone, root included.
TEST_F(AppControllerTest, AnUnopenablePreferencesFileIsToldAndNeverWrittenOver)
{
    struct Panel final : AlertPanel {
        QStringList notices;
        void showNotice(const QString& title, const QString& message) override { notices.append(title + ": " + message); }
    };
    const QString path = platform::UserDefaults::pathForDomain(QStringLiteral("com.tarnwell.kelvaro.unopenabletest"));
    // A directory at the preferences file's path, which cannot be opened as a file.
    ASSERT_TRUE(QDir().mkpath(path));
    TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(QStringLiteral("com.tarnwell.kelvaro.unopenabletest"));
    auto windows = recordingWindows(rec);
    const auto panel = std::make_shared<Panel>();
    windows.alertPanel = panel;
    auto real = std::make_shared<AppController>(windows);
    real->setClientFactory(recordingClients(QStringLiteral("C02LOCAL")));
    real->applicationDidFinishLaunching();
    made.first()->becomeReady();
    // One notice, naming the path.
    ASSERT_EQ(panel->notices.size(), 1);
    EXPECT_TRUE(panel->notices.first().startsWith("Settings Not Read: ") && panel->notices.first().contains(path))
        << panel->notices.first().toStdString();
    // Neither close nor quit may write over the path, and no "not saved" alert follows.
    real->preferenceWindowWillClose();
    real->applicationWillTerminate();
    EXPECT_FALSE(alertTitles().contains("Settings Not Saved")) << alertTitles().join(", ").toStdString();
    // The directory is still in place.
    EXPECT_TRUE(QFileInfo(path).isDir());
    // This domain's: another test of the process may have set its own file aside there.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + ".corrupt*"}).size(), 0);
    // No notices were left for the next start.
    for (const QString& notice : AppController::notSavedNoticePaths())
        EXPECT_FALSE(QFileInfo::exists(notice)) << notice.toStdString();
}
