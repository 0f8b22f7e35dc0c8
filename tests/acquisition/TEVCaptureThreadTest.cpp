// The capture thread driven as its monitoring client drives it: invocations from the main thread, a
// client told on the main thread, the local core of a simulated portable, ticks made by the manual clock.

#include "acquisition/TEVCaptureThread.h"

#include "acquisition/MonitorConnectionInfo.h"
#include "acquisition/TEVSensorHistory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SimulatedComputer.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensorClassLoader.h"
#include "tests/acquisition/AcquisitionTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace kt = kelvaro::test;
namespace values = platform::values;
using platform::RunLoop;
using platform::WaitSource;

namespace {

// Default result type handed to TEVServiceInvocation, so a plain call expects a result back;
// perform passes an empty string instead to mark an operation that has no result.
const QString kAnyObject = QStringLiteral("NSObject");
// The tower's second drive: its S.M.A.R.T. temperature sensor comes and goes with the drive.
const QString kDriveLink = QStringLiteral("/root/sys/block/sdb");

using kelvaro::test::waitFor;

// Links keep their stored (relative) text, as sysfs has them.
void copyTree(const QString& from, const QString& to)
{
    std::filesystem::copy(from.toStdString(), to.toStdString(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

// Each test gets its own copy of a fixture computer, a fresh capture thread and a recording
// client. SetUp waits until the client is registered, and TearDown stops the thread and waits for
// it to be released before the simulated computer is dropped.
class CaptureThreadTest : public ::testing::Test {
protected:
    // The copied computer lives in this temporary directory, so tests can delete and recreate its
    // links without touching the fixtures in the source tree.
    QTemporaryDir dir;
    acqtest::HistoryFolder historyFolder;
    QString computerPath;
    // Subclasses change this in their constructor, which runs before SetUp builds the path from
    // it.
    QString computerName = QStringLiteral("portable");
    // The fixture's shared_ptr keeps the client alive for the whole test, since create accepts a
    // weak_ptr and does not keep the client alive itself.
    std::shared_ptr<acqtest::RecordingClient> client = std::make_shared<acqtest::RecordingClient>();
    std::shared_ptr<TEVCaptureThread> thread;

    void SetUp() override
    {
        // The fixture is copied under its own name, for example "<tmp>/portable", so that
        // selectComputer can load it again later from the same place.
        computerPath = dir.path() + QLatin1Char('/') + computerName;
        copyTree(kt::sourcePath(QStringLiteral("fixtures/computers/") + computerName), computerPath);
        // The simulated computer is made current before the sensor classes are loaded and the
        // thread is created.
        selectComputer();
        TEVSensorClassLoader::loadAll();
        // create returns null only when it is given no usable client (see CaptureThreadCreation);
        // the assertion stops the test before run is called on null.
        thread = TEVCaptureThread::create(client);
        ASSERT_TRUE(thread);
        thread->run();
        // run starts the worker asynchronously, so registration is waited for; exactly one
        // registration is expected, not one per attempt.
        ASSERT_TRUE(waitFor([&] { return client->registered == 1; }));
    }

    void TearDown() override
    {
        // thread stays null when SetUp failed before create, and then there is nothing to stop.
        if (thread) {
            thread->stop();
            // stop only asks the worker to finish; waitUntilReleased checks that the thread object
            // is released as well.
            EXPECT_TRUE(kelvaro::test::waitUntilReleased(thread));
        }
        // Clears the current computer so that the next test starts without one left over from this
        // test.
        platform::SimulatedComputer::setCurrent(nullptr);
    }

    // (Re)loads the copied portable; only while the capture thread is idle between calls.
    void selectComputer()
    {
        const auto loaded = platform::SimulatedComputer::load(computerPath);
        // An ASSERT inside a void helper returns only from the helper, so a failed load ends
        // selectComputer but not the test that called it.
        ASSERT_TRUE(loaded.computer) << loaded.error.toStdString();
        platform::SimulatedComputer::setCurrent(loaded.computer);
    }

    // One synchronous call through the thread's slot; `returns` empty for an operation without result.
    QVariant call(const QString& selector, const QVariantList& arguments = {}, const QString& returns = kAnyObject)
    {
        const auto invocation = TEVServiceInvocation::invocation(selector, returns);
        for (const QVariant& argument : arguments)
            invocation->addArgument(argument);
        // The WaitSource and the result are shared, so the completion closure can keep them alive
        // even if it runs after waitFor gives up.
        auto done = std::make_shared<WaitSource>();
        auto result = std::make_shared<QVariant>();
        // Besides storing the value, the closure counts delivered results in the client's counter;
        // that counter is how the readiness test checks that the call's own result came before the
        // readiness report.
        thread->invoke(invocation, [done, result, results = client->results](const std::optional<QVariant>& value) {
            *result = value.value_or(QVariant());
            // An empty optional becomes an invalid QVariant, so callers check nil with isValid.
            ++*results;
            done->deliver();
        });
        // On a timeout the test fails here and the still-invalid result is returned, so the
        // caller's own checks fail as well rather than hang.
        EXPECT_TRUE(waitFor([&] { return done->isDelivered(); })) << selector.toStdString();
        return *result;
    }
    void perform(const QString& selector, const QVariantList& arguments = {}) { call(selector, arguments, QString()); }

    bool createLocalCentre(const QString& name = QStringLiteral("Kelvaro"))
    {
        // A nil answer, or an answer that is not a boolean, counts as a refusal.
        return values::toBool(call(TEVCaptureThread::createLocalAcquisitionCenterSelector, {name})).value_or(false);
    }
    void startLocalCapture()
    {
        ASSERT_TRUE(createLocalCentre());
        perform(TEVCaptureThread::startCapturingSelector);
    }
    // Moves the clock; the ping behind it returns only after every tick that came due.
    void advance(double seconds)
    {
        // The clock only fires timers that are due; without the ping, the worker could still be
        // handling ticks when the caller reads its state.
        kt::clock()->advanceSeconds(seconds);
        call(TEVThreadedServer::pingSelector);
    }

    // The capture thread is idle between calls and no timer fires without the clock, so its state may be
    // read here.
    QSet<QString> cachedIdentifiers() const
    {
        const auto keys = thread->rawValueCache().keys();
        // Hash keys come in no fixed order, so they are compared as a set.
        return QSet<QString>(keys.begin(), keys.end());
    }
    // Each tick moves a history's ring by one slot.
    qint64 ticksStoredIn(const QString& identifier) const
    {
        // A ring index of -1 means the identifier has no short-term history at all. Otherwise the
        // index equals the number of ticks stored: for example, 1 right after capture starts.
        const auto history = thread->shortTermBuffers().value(identifier);
        return history ? history->currentIndex() : -1;
    }
    // The short-term values of the last `steps` steps, oldest first.
    QList<qint64> recentValues(const QString& identifier, int steps)
    {
        // The step is the history's time delta in seconds; 0 is used if the answer is nil.
        const double step = values::toReal(call(TEVCaptureThread::shortTermHistoryTimeDeltaSelector, {identifier}))
                                .value_or(0);
        // The window reaches back steps × step seconds. For example, 3 steps of 2 s start 6000 ms
        // before now, which yields the last 3 slots.
        const QDateTime from = platform::currentDate().addMSecs(qint64(-steps * step * 1000));
        const auto data = values::toData(call(TEVCaptureThread::rawShortTermHistoryDataSelector,
                                              {identifier, values::fromDate(from)}));
        QList<qint64> result;
        // No data (for example, an unknown identifier) gives an empty list, not an error.
        if (!data)
            return result;
        // The data is read as packed qint64 values. Integer division drops any trailing bytes that
        // do not fill a whole value.
        const auto* raw = reinterpret_cast<const qint64*>(data->constData());
        for (qsizetype i = 0; i < data->size() / qsizetype(sizeof(qint64)); ++i)
            result.append(raw[i]);
        return result;
    }
    // A sensor that reads a value, the same one every run (hash order differs between runs).
    QString readingSensor(const QString& except = {}) const
    {
        QString chosen;
        for (auto it = thread->rawValueCache().cbegin(); it != thread->rawValueCache().cend(); ++it) {
            // A cached value of -1 marks a sensor without a reading. Taking the smallest remaining
            // key makes the choice independent of hash order; the result is a null string when no
            // sensor qualifies.
            if (it.value() != -1 && it.key() != except && (chosen.isNull() || it.key() < chosen))
                chosen = it.key();
        }
        return chosen;
    }
};

} // namespace

TEST_F(CaptureThreadTest, ReportsReadinessWithTheSerialOnTheMainThreadAfterAnsweringYes)
{
    // Readiness is reported asynchronously after the yes, so it is polled for.
    ASSERT_TRUE(createLocalCentre());
    ASSERT_TRUE(waitFor([&] { return !client->readySerials.isEmpty(); }));
    // resultsWhenReady is the result count the client saw when it was told, and 1 means the
    // creation call's answer had already arrived.
    EXPECT_EQ(client->resultsWhenReady, 1); // the report follows the call's own result
    // The client must be told on the application's main thread, never on the capture worker.
    EXPECT_EQ(client->toldOn, QCoreApplication::instance()->thread());
    // The shared machine description is collected once per process, on whichever computer was current.
    const QString expected = TEVMachineInfo::sharedMachineInfo()->systemSerialNumber();
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(client->readySerials, QStringList{expected});
    EXPECT_EQ(values::toString(call(TEVCaptureThread::machineSerialNumberSelector)), expected);
    EXPECT_TRUE(thread->dataCenterIsLocal());
}

TEST_F(CaptureThreadTest, RefusesASecondCentreAndAnEmptyName)
{
    // An empty name is refused before the context check, so the invalid-context message must not
    // appear yet.
    EXPECT_FALSE(createLocalCentre(QString()));
    EXPECT_FALSE(kt::log().contains(QStringLiteral("invalid context")));
    ASSERT_TRUE(createLocalCentre());
    // The second creation is refused for its context, and exactly one such log line exists
    // afterwards.
    EXPECT_FALSE(createLocalCentre(QStringLiteral("Other")));
    EXPECT_EQ(kt::log().count(QStringLiteral(
                  "TEVCaptureThread: received message to create local acquisition core in invalid context\n")),
              1);
    // A remote connection is refused as well while the local centre is there.
    const auto info = MonitorConnectionInfo::createForRemoteConnection(QStringLiteral("example.invalid"), 1234);
    // The same refusal applies to a remote connection while a local centre exists; it is logged
    // with its own message.
    EXPECT_EQ(values::toBool(call(TEVCaptureThread::connectToRemoteAcquisitionCenterSelector, {values::fromObject(info)})),
              false);
    EXPECT_TRUE(kt::log().contains(
        QStringLiteral("TEVCaptureThread: received message to connect to remote acquisition core in invalid context\n")));
    EXPECT_TRUE(thread->dataCenterIsLocal());
}

TEST_F(CaptureThreadTest, RemoteConnectionWithoutAProxyAnswersNoAndLogs)
{
    // No proxy is made for an empty host.
    const auto info = MonitorConnectionInfo::createForRemoteConnection(QStringLiteral(""), 0);
    // An empty host with port 0 produces no proxy, so the call answers no and logs the connection
    // info's description.
    EXPECT_EQ(values::toBool(call(TEVCaptureThread::connectToRemoteAcquisitionCenterSelector, {values::fromObject(info)})),
              false);
    EXPECT_TRUE(kt::log().contains(QStringLiteral("TEVCaptureThread: Failed to create remote client connection using "
                                                  "parameters ")
                                   + info->description() + QStringLiteral(".\n")));
    // A wrong kind of argument reads as nil: NO, silently.
    kt::log().clear();
    // A plain string is not a connection info object; it reads as nil and yields no without any
    // log line.
    EXPECT_EQ(values::toBool(call(TEVCaptureThread::connectToRemoteAcquisitionCenterSelector, {QStringLiteral("host")})),
              false);
    EXPECT_TRUE(kt::log().lines().isEmpty());
    // Neither failure leaves a centre behind, and neither makes the client hear about readiness.
    EXPECT_FALSE(thread->hasDataCenter());
    EXPECT_TRUE(client->readySerials.isEmpty());
}

TEST_F(CaptureThreadTest, CapturesEverySensorAtOnceAndOnEveryTick)
{
    // The default main interval is 2 s, before any centre exists.
    EXPECT_EQ(values::toReal(call(TEVCaptureThread::mainUpdateIntervalSelector)), 2.0);
    startLocalCapture();
    const QSet<QString> sensors = cachedIdentifiers();
    EXPECT_GE(sensors.size(), 20);
    // Every cached sensor has exactly one short-term history.
    EXPECT_EQ(thread->shortTermBuffers().size(), sensors.size());
    const QString sensor = readingSensor();
    ASSERT_FALSE(sensor.isEmpty());
    EXPECT_EQ(ticksStoredIn(sensor), 1); // the first reading is taken at once
    EXPECT_EQ(thread->shortTermBuffers().value(sensor)->valueCount(),
              TEVCaptureThread::numberOfCapturedValuesForShortTermHistory);

    // With a 2 s interval and the first tick at t=0: t=1 adds nothing, t=2 gives 2 ticks and t=4
    // gives 3, as checked below.
    advance(1.0);
    EXPECT_EQ(ticksStoredIn(sensor), 1);
    advance(1.0);
    advance(2.0);
    EXPECT_EQ(ticksStoredIn(sensor), 3);
    // The cached raw value is boxed as a signed integer and equals the worker's cache entry.
    EXPECT_EQ(values::kindOf(call(TEVCaptureThread::cachedRawValueSelector, {sensor})), values::Kind::Signed);
    EXPECT_EQ(values::toSigned(call(TEVCaptureThread::cachedRawValueSelector, {sensor})),
              thread->rawValueCache().value(sensor));
    // Three steps of 2 s cover the last three ticks, and all of them hold readings.
    const QList<qint64> recent = recentValues(sensor, 3);
    ASSERT_EQ(recent.size(), 3);
    EXPECT_FALSE(recent.contains(-1));
    EXPECT_EQ(recent.last(), thread->rawValueCache().value(sensor));
    // A run without sensor changes reports no configuration change; nil would count as a change
    // here.
    EXPECT_FALSE(values::toBool(call(TEVCaptureThread::hasDetectedConfigurationChangeSelector)).value_or(true));

    // Stopping drops the centre and its timer, so 10 s more of clock time store no further ticks.
    perform(TEVCaptureThread::stopCapturingSelector);
    EXPECT_FALSE(thread->isCapturing());
    EXPECT_FALSE(thread->hasDataCenter());
    advance(10.0);
    EXPECT_EQ(ticksStoredIn(sensor), 3);
    // Histories and caches outlive the centre.
    EXPECT_TRUE(values::toSigned(call(TEVCaptureThread::cachedRawValueSelector, {sensor})).has_value());
}

TEST_F(CaptureThreadTest, CachedValueIsNilForAnUnknownIdentifierAndZeroForNil)
{
    startLocalCapture();
    // An unknown identifier answers nil.
    EXPECT_FALSE(call(TEVCaptureThread::cachedRawValueSelector, {QStringLiteral("no.such.sensor")}).isValid());
    // A nil argument cannot travel in an invocation; one of the wrong kind reads as nil.
    const QVariant zero = call(TEVCaptureThread::cachedRawValueSelector, {values::fromReal(3.5)});
    EXPECT_TRUE(values::strictlyEqual(zero, values::fromSigned(0)));
    EXPECT_FALSE(call(TEVCaptureThread::rawShortTermHistoryDataSelector,
                      {QStringLiteral("no.such.sensor"), values::fromDate(platform::currentDate())})
                     .isValid());
    // For an unknown identifier the short-term step falls back to 1.0 s.
    EXPECT_EQ(values::toReal(call(TEVCaptureThread::shortTermHistoryTimeDeltaSelector, {QStringLiteral("no.such")})),
              1.0);
}

TEST_F(CaptureThreadTest, MainIntervalIgnoresValuesBelowOneSecondAndTheCurrentOne)
{
    startLocalCapture();
    const QString sensor = readingSensor();
    ASSERT_FALSE(sensor.isEmpty());
    // 0.5, 0 and -3 are below one second, and 2.0 equals the current interval, so none of them
    // changes anything.
    for (const double ignored : {0.5, 2.0, 0.0, -3.0}) {
        perform(TEVCaptureThread::setMainUpdateIntervalSelector, {values::fromReal(ignored)});
        EXPECT_EQ(values::toReal(call(TEVCaptureThread::mainUpdateIntervalSelector)), 2.0) << ignored;
    }
    // Neither the history nor the cadence moved.
    EXPECT_EQ(ticksStoredIn(sensor), 1);
    advance(2.0);
    EXPECT_EQ(ticksStoredIn(sensor), 2);
    const QList<qint64> recent = recentValues(sensor, 2);
    EXPECT_EQ(recent.size(), 2);
    EXPECT_FALSE(recent.contains(-1));
}

TEST_F(CaptureThreadTest, NewMainIntervalClearsHistoriesAndRetimesTheTimer)
{
    startLocalCapture();
    const QString sensor = readingSensor();
    ASSERT_FALSE(sensor.isEmpty());
    advance(2.0);
    const auto sensors = cachedIdentifiers();

    // An unsigned 5 is taken as 5 s. Unlike an ignored value, it clears the short-term histories
    // but keeps the sensor set and the cache.
    perform(TEVCaptureThread::setMainUpdateIntervalSelector, {values::fromUnsigned(5)});
    EXPECT_EQ(values::toReal(call(TEVCaptureThread::mainUpdateIntervalSelector)), 5.0);
    EXPECT_EQ(values::toReal(call(TEVCaptureThread::shortTermHistoryTimeDeltaSelector, {sensor})), 5.0);
    EXPECT_EQ(cachedIdentifiers(), sensors);
    EXPECT_EQ(thread->shortTermBuffers().size(), sensors.size());
    // Right after clearing, the single last step holds the empty marker -1 and the ring is back at
    // 0.
    EXPECT_EQ(recentValues(sensor, 1), QList<qint64>{-1});
    EXPECT_EQ(ticksStoredIn(sensor), 0);

    // The timer is restarted from the moment the interval changed: 2+2 s give no tick, the 5th
    // second gives the first, and 5 s more give the second.
    advance(2.0);
    advance(2.0);
    EXPECT_EQ(ticksStoredIn(sensor), 0);
    advance(1.0);
    EXPECT_EQ(ticksStoredIn(sensor), 1);
    advance(5.0);
    EXPECT_EQ(ticksStoredIn(sensor), 2);
    const QList<qint64> recent = recentValues(sensor, 2);
    EXPECT_EQ(recent.size(), 2);
    EXPECT_FALSE(recent.contains(-1));
}

TEST_F(CaptureThreadTest, ClearingShortTermHistoriesKeepsTheirSensorsAndCache)
{
    startLocalCapture();
    const QString sensor = readingSensor();
    ASSERT_FALSE(sensor.isEmpty());
    advance(2.0);
    // Clearing empties the short-term rings only, so the cached value stays a real reading.
    perform(TEVCaptureThread::clearShortTermHistoriesSelector);
    EXPECT_EQ(recentValues(sensor, 2), QList<qint64>(2, -1));
    EXPECT_NE(values::toSigned(call(TEVCaptureThread::cachedRawValueSelector, {sensor})), -1);
    advance(2.0);
    // The cleared slot stays -1 while the new tick's value fills the latest slot.
    EXPECT_EQ(recentValues(sensor, 2), (QList<qint64>{-1, thread->rawValueCache().value(sensor)}));
}

class CaptureThreadOnTowerTest : public CaptureThreadTest {
protected:
    // The tower fixture has a second drive whose link the tower tests remove and restore.
    CaptureThreadOnTowerTest() { computerName = QStringLiteral("tower"); }
};

TEST_F(CaptureThreadOnTowerTest, ASensorThatAppearsBetweenTicksGetsAnEmptyHistoryAndItsValue)
{
    // The tower starts without its second drive, so without that drive's S.M.A.R.T. sensor.
    const QString link = computerPath + kDriveLink;
    // The link's stored relative text is kept, so the link can be recreated exactly as sysfs had
    // it.
    const QString stored = QString::fromStdString(std::filesystem::read_symlink(link.toStdString()).string());
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_TRUE(QFile::remove(link));
    // The simulated computer is loaded again because the link was changed on disk after the
    // fixture was first loaded.
    selectComputer();
    startLocalCapture();
    const QSet<QString> before = cachedIdentifiers();
    ASSERT_FALSE(before.isEmpty());
    advance(2.0);

    // The drive is plugged in again between two ticks.
    std::filesystem::create_symlink(stored.toStdString(), link.toStdString());
    selectComputer();
    // The rescan is invoked by its selector name; the following tick is the one that takes the new
    // sensor in.
    perform(QStringLiteral("rescanForSensors"));
    advance(2.0);
    const QSet<QString> after = cachedIdentifiers();
    const QSet<QString> added = after - before;
    // Only the drive's sensor is new; no other identifier appeared or changed name.
    ASSERT_EQ(added.size(), 1);
    const QString drive = *added.begin();
    EXPECT_EQ(drive, QStringLiteral("smart.WDC WD5000AAKS-00TMA0.WD-WCAPW0493929"));
    EXPECT_TRUE(values::toBool(call(TEVCaptureThread::hasDetectedConfigurationChangeSelector)).value_or(false));

    // The new history matches the others: the same capacity and the current 2 s step.
    const auto history = thread->shortTermBuffers().value(drive);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->valueCount(), TEVCaptureThread::numberOfCapturedValuesForShortTermHistory);
    EXPECT_EQ(history->timeDelta(), 2.0);
    // The history is created empty, while the cache already holds the drive's first value.
    EXPECT_EQ(recentValues(drive, 3), QList<qint64>(3, -1));
    const auto firstValue = values::toSigned(call(TEVCaptureThread::cachedRawValueSelector, {drive}));
    ASSERT_TRUE(firstValue.has_value());
    // The change tick stored nothing else.
    const QString sensor = readingSensor(drive);
    // The other sensor counts 1 at start plus 1 at t=2; the change tick added no slot to its ring.
    EXPECT_EQ(ticksStoredIn(sensor), 2);

    // Acknowledging resets the flag. It stays reset after an ordinary tick, as the last check
    // shows.
    perform(TEVCaptureThread::acknowledgeConfigurationChangeSelector);
    EXPECT_FALSE(values::toBool(call(TEVCaptureThread::hasDetectedConfigurationChangeSelector)).value_or(true));
    advance(2.0);
    EXPECT_EQ(recentValues(drive, 1), QList<qint64>{thread->rawValueCache().value(drive)});
    // The other histories show the change tick as a step without a value.
    EXPECT_EQ(recentValues(sensor, 2), (QList<qint64>{-1, thread->rawValueCache().value(sensor)}));
    EXPECT_FALSE(values::toBool(call(TEVCaptureThread::hasDetectedConfigurationChangeSelector)).value_or(true));
}

TEST_F(CaptureThreadOnTowerTest, ANewMainIntervalStillReportsASensorThatAppearedBeforeIt)
{
    const QString link = computerPath + kDriveLink;
    const QString stored = QString::fromStdString(std::filesystem::read_symlink(link.toStdString()).string());
    ASSERT_TRUE(QFile::remove(link));
    selectComputer();
    startLocalCapture();
    std::filesystem::create_symlink(stored.toStdString(), link.toStdString());
    selectComputer();
    perform(QStringLiteral("rescanForSensors"));
    // A new interval clears the histories but must not clear a configuration change that is still
    // pending.
    perform(TEVCaptureThread::setMainUpdateIntervalSelector, {values::fromReal(3.0)});
    EXPECT_TRUE(values::toBool(call(TEVCaptureThread::hasDetectedConfigurationChangeSelector)).value_or(false));
}

TEST_F(CaptureThreadTest, ForwardsTheCentresOperationsBoxedAndNothingWithoutACentre)
{
    // Without a centre: nil or a boxed 0.
    EXPECT_FALSE(call(QStringLiteral("hostName")).isValid());
    EXPECT_FALSE(call(QStringLiteral("machineInfo")).isValid());
    EXPECT_TRUE(values::strictlyEqual(call(QStringLiteral("numberOfAvailableSensors")), values::fromUnsigned(0)));
    EXPECT_FALSE(call(TEVCaptureThread::machineSerialNumberSelector).isValid());
    EXPECT_EQ(values::toUnsigned(call(TEVCaptureThread::currentCPUFrequencySelector)), 0u);
    // The centre's own readings and life cycle are not offered.
    for (const char* internal : {"currentRawValues", "sensorHistoryUpdateCount", "run", "stop", "userInfo"})
        EXPECT_FALSE(thread->respondsToSelector(QString::fromLatin1(internal))) << internal;

    startLocalCapture();
    EXPECT_TRUE(values::strictlyEqual(call(QStringLiteral("isRemote")), values::fromBool(false)));
    // The centre's sensor count and identifier list match the worker's cache one for one.
    EXPECT_EQ(values::toUnsigned(call(QStringLiteral("numberOfAvailableSensors"))), quint64(cachedIdentifiers().size()));
    const auto identifiers = values::toArray(call(QStringLiteral("availableSensorIdentifiers")));
    ASSERT_TRUE(identifiers);
    EXPECT_EQ(identifiers->size(), cachedIdentifiers().size());
    const auto info = platform::objectAs<TEVMachineInfo>(values::toObject(call(QStringLiteral("machineInfo"))));
    ASSERT_TRUE(info);
    EXPECT_EQ(values::toString(call(TEVCaptureThread::machineModelCodeSelector)), info->systemModelCode());
    EXPECT_EQ(values::toString(call(TEVCaptureThread::machineNameSelector)).value_or(QString()), info->computerName());
    EXPECT_EQ(values::toUnsigned(call(TEVCaptureThread::currentCPUFrequencySelector)), info->processorFrequency());

    // The machine description stays cached after the centre has gone.
    perform(TEVCaptureThread::stopCapturingSelector);
    // machineInfo is still answered after the centre is gone, while the sensor count drops back to
    // 0.
    EXPECT_TRUE(values::toObject(call(QStringLiteral("machineInfo"))));
    EXPECT_TRUE(values::strictlyEqual(call(QStringLiteral("numberOfAvailableSensors")), values::fromUnsigned(0)));
}

TEST_F(CaptureThreadTest, LongTermHistoriesComeFromTheLocalCore)
{
    startLocalCapture();
    const QString sensor = readingSensor();
    ASSERT_FALSE(sensor.isEmpty());
    // The long-term step is 60 s, so after one minute the last 60 s hold exactly one packed value
    // of 8 bytes.
    EXPECT_EQ(values::toReal(call(TEVCaptureThread::longTermHistoryTimeDeltaSelector, {sensor})), 60.0);
    advance(60.0);
    const QDateTime from = platform::currentDate().addSecs(-60);
    const auto data = values::toData(
        call(TEVCaptureThread::rawLongTermHistoryDataSelector, {sensor, values::fromDate(from)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), qsizetype(sizeof(qint64)));
    EXPECT_FALSE(call(TEVCaptureThread::rawLongTermHistoryDataSelector,
                      {QStringLiteral("no.such.sensor"), values::fromDate(from)})
                     .isValid());
}

TEST_F(CaptureThreadTest, StopsCleanlyWhileCapturing)
{
    startLocalCapture();
    advance(2.0);
    thread->stop();
    // serverThread becomes null once the worker has finished, and the client is then deregistered
    // exactly once.
    EXPECT_TRUE(waitFor([&] { return !thread->serverThread(); }));
    EXPECT_TRUE(waitFor([&] { return client->deregistered == 1; }));
    // The worker let go of its centre itself: nothing of it is left for the main thread to destroy.
    EXPECT_FALSE(thread->hasDataCenter());
    EXPECT_TRUE(thread->shortTermBuffers().isEmpty());
    // Advancing the clock and processing events after the worker is gone must not reach it; the
    // test passes if nothing fires.
    kt::clock()->advanceSeconds(10.0); // a timer of a finished thread fires nowhere
    QCoreApplication::processEvents();
}

TEST(CaptureThreadCreation, NeedsAClient)
{
    // An empty weak_ptr means no client, so no thread is created.
    EXPECT_FALSE(TEVCaptureThread::create(std::weak_ptr<TEVCaptureThreadClient>()));
}

// P puts a copy (a lower-case p: one the client must not be told of), T takes it, L pulls it. Every
// take gives the latest copy put since the last one, so a client that is not told still misses no tick.
TEST(RawValueHandOver, TellsUnlessTheClientTookTheLastCopiesOnItsOwn)
{
    struct Row {
        const char* name;
        const char* steps;
    };
    const Row rows[] = {
        {"a client that never pulls is told once per take", "PpTPTPpT"},
        {"a pulled copy alone does not silence the next", "LPTPT"},
        {"takes (after calls) never silence", "PTPTPTP"},
        {"a client that pulls every copy is no longer told", "PLPLpLpLpL"},
        {"a client that stops pulling is told at the next copy", "PLPLpLpPpTP"},
        {"two copies between pulls are told", "PLPLpLpPLPLpL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TEVCaptureThread::RawValueHandOver handOver;
        // Each copy is tagged with a running number in configurationChanges, so a take or pull can
        // be checked against the latest copy put.
        quint64 put = 0;
        // Holds the number of the newest copy put since the last take or pull, or nothing if none
        // is waiting.
        std::optional<quint64> waiting;
        for (const char* step = row.steps; *step; ++step) {
            SCOPED_TRACE(step - row.steps);
            if (*step == 'P' || *step == 'p') {
                TEVCaptureThread::TickCopy copy;
                copy.configurationChanges = ++put;
                // put answers whether the client must be told. In "PpTPTPpT", the first put is
                // told; the second, made while a copy is already waiting, is not; and T then
                // returns copy 2.
                EXPECT_EQ(handOver.put(copy), *step == 'P');
                waiting = put;
                continue;
            }
            // A take or a pull both return the latest waiting copy, or nothing when none was put
            // since the previous one; they differ only in how later puts are told.
            const auto copy = *step == 'T' ? handOver.take() : handOver.pull();
            // A copy comes back exactly when one was put since the last take or pull. For example,
            // the opening L of "LPTPT" gets nothing.
            ASSERT_EQ(copy.has_value(), waiting.has_value());
            if (copy) {
                EXPECT_EQ(copy->configurationChanges, *waiting);
            }
            // Either kind of removal leaves nothing waiting, so the next put starts a new copy.
            waiting.reset();
        }
    }
}
