// The local acquisition core on fake sensors: blocking, rescans, S.M.A.R.T. settings, the selector table.

#include "acquisition/AcquisitionSelectors.h"
#include "platform/foundation/HostRoot.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVArtificialSensor.h"
#include "sensors/TEVLocalSMARTProbe.h"
#include "sensors/TEVSMARTTemperatureSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "tests/acquisition/AcquisitionTestSupport.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>

#include <sys/inotify.h>
#include <unistd.h>

using acqtest::FakeComputer;
using acqtest::fake;
using acqtest::makeCore;
namespace values = platform::values;

namespace {

// Builds a fresh fake computer holding each given identifier with its raw reading. The tests keep
// the shared pointer so they can add or remove sensors between ticks of a core built on it.
std::shared_ptr<FakeComputer> computerWith(std::initializer_list<std::pair<const char*, qint64>> sensors)
{
    auto computer = std::make_shared<FakeComputer>();
    for (const auto& [identifier, raw] : sensors)
        computer->sensors.insert(QString::fromLatin1(identifier), raw);
    return computer;
}

} // namespace

// Checks four things for each row of the selector table. Its position equals its operation's enum
// value, its selector has one colon per argument, only the last five rows are optional, and `find`
// on its selector returns that same row.
TEST(AcquisitionSelectors, TableFollowsTheOperationsInDeclaredOrder)
{
    namespace sel = acquisitionselectors;
    QSet<QString> names;
    for (std::size_t i = 0; i < sel::table.size(); ++i) {
        const auto& row = sel::table[i];
        EXPECT_EQ(std::size_t(row.operation), i) << row.selector;
        // One colon per argument, as the selector strings on the wire have.
        EXPECT_EQ(QString::fromLatin1(row.selector).count(QLatin1Char(':')), row.argumentCount()) << row.selector;
        // With a 38-row table, for example, this makes rows 33 to 37 the optional ones and every
        // earlier row required.
        EXPECT_EQ(row.optional, i >= sel::table.size() - 5) << row.selector;
        names.insert(QString::fromLatin1(row.selector));
        EXPECT_EQ(sel::find(QString::fromLatin1(row.selector)), &row);
    }
    // The set drops repeats, so 38 is the number of distinct selector strings the table holds.
    EXPECT_EQ(names.size(), 38);
    EXPECT_STREQ(sel::selectorOf(AcquisitionOperation::SetSMARTUpdateIntervalSaverInterval),
                 "setSMARTUpdateInterval:saverInterval:");
    // A selector cut off after its first argument is not found, so lookup does not match on
    // prefixes.
    EXPECT_EQ(sel::find(u"setSMARTUpdateInterval:"), nullptr);
}

TEST(TEVDataAcquisitionCore, BlockedSensorReadsMinusOneWithoutTouchingItsHardware)
{
    const auto core = makeCore(computerWith({{"a", 40}, {"b", 50}}));
    EXPECT_EQ(core->versionCode(), 1360u);
    core->disableLocalAccess(true, QStringLiteral("a"));
    // Counting the fake's reads before and after the tick shows that the blocked value comes
    // without the core reading that sensor.
    const int readsBefore = fake(*core, QStringLiteral("a"))->reads_;
    const QVariantMap blocked = core->currentRawValues();
    EXPECT_EQ(values::toSigned(blocked.value(QStringLiteral("a"))), -1);
    // The -1 has to be stored as a signed value, not merely something that converts to -1.
    EXPECT_EQ(values::kindOf(blocked.value(QStringLiteral("a"))), values::Kind::Signed);
    EXPECT_EQ(values::toSigned(blocked.value(QStringLiteral("b"))), 50);
    EXPECT_EQ(fake(*core, QStringLiteral("a"))->reads_, readsBefore);

    // Unblocking returns the live reading of 40 on the very next tick.
    core->disableLocalAccess(false, QStringLiteral("a"));
    EXPECT_EQ(values::toSigned(core->currentRawValues().value(QStringLiteral("a"))), 40);
}

// A tick's values are that tick's readings of the sensors there are then, and the values a caller still holds of
// the tick before stay as they were.
TEST(TEVDataAcquisitionCore, ATicksValuesAreItsReadingsAndEarlierTicksKeepTheirs)
{
    // Each row pairs a change, made between two ticks, with the readings expected on the tick
    // after it.
    struct Row {
        const char* name;
        std::function<void(FakeComputer&, TEVDataAcquisitionCore&)> between;
        QMap<QString, qint64> expected;
    } rows[] = {
        {"a new reading", [](FakeComputer&, TEVDataAcquisitionCore& core) { fake(core, "a")->raw_ = 41; }, {{"a", 41}, {"b", 50}}},
        {"a sensor blocked", [](FakeComputer&, TEVDataAcquisitionCore& core) { core.disableLocalAccess(true, "b"); }, {{"a", 40}, {"b", -1}}},
        {"one went, another came", [](FakeComputer& computer, TEVDataAcquisitionCore& core) {
             computer.sensors.remove("a");
             computer.sensors.insert("a2", 45);
             core.rescanForSensors();
         }, {{"a2", 45}, {"b", 50}}},
    };
    const auto readings = [](const QVariantMap& map) {
        QMap<QString, qint64> result;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            result.insert(it.key(), values::kindOf(it.value()) == values::Kind::Signed ? *values::toSigned(it.value()) : -2);
        return result;
    };
    for (const Row& row : rows)
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (held ? ", the tick before held" : ""));
            const auto computer = computerWith({{"a", 40}, {"b", 50}});
            const auto core = makeCore(computer);
            // The first tick is thrown away. In the held case, `before` is the second tick, taken
            // just before the change.
            core->currentRawValues();
            const QVariantMap before = held ? core->currentRawValues() : QVariantMap();
            row.between(*computer, *core);
            EXPECT_EQ(readings(core->currentRawValues()), row.expected);
            // A second tick after the change must give the same readings, so the change is not
            // seen on one tick only.
            EXPECT_EQ(readings(core->currentRawValues()), row.expected);
            const QMap<QString, qint64> first{{"a", 40}, {"b", 50}};
            // When nothing is held, `before` is an empty map and its readings are empty too.
            EXPECT_EQ(readings(before), held ? first : decltype(first)());
        }
}

TEST(TEVDataAcquisitionCore, BlockingIgnoresUnknownAndEmptyIdentifiersAndRemoteService)
{
    const auto core = makeCore(computerWith({{"a", 1}}));
    // An identifier the core does not know, and an empty one, must leave the blocked set
    // unchanged.
    core->disableLocalAccess(true, QStringLiteral("nope"));
    core->disableLocalAccess(true, QString());
    EXPECT_TRUE(core->blockedSensorIDs().isEmpty());
    // Once the core is marked remote, even a known sensor is not blocked.
    core->setIsRemote(true);
    core->disableLocalAccess(true, QStringLiteral("a"));
    EXPECT_TRUE(core->blockedSensorIDs().isEmpty());
}

TEST(TEVDataAcquisitionCore, RescanDropsVanishedSensorsWithTheirBlocksAndKeepsTheOthersObjects)
{
    const auto computer = computerWith({{"disk.1", 30}, {"disk.2", 31}, {"fan", 1200}});
    const auto core = makeCore(computer);
    // The history buffers are created first so that their object identity can be compared across
    // rescans.
    core->synchronizeHistoryBuffersWithSensors();
    core->disableLocalAccess(true, QStringLiteral("disk.2"));
    const auto fan = core->sensorDictionary().value(QStringLiteral("fan"));
    const auto fanHistory = core->historyBuffers().value(QStringLiteral("fan"));

    // Nothing new: every object and history stays.
    const auto before = core->sensorDictionary();
    core->rescanForSensors();
    // The dictionaries compare the stored pointers, so equality means the rescan kept the existing
    // sensor objects.
    EXPECT_EQ(core->sensorDictionary(), before);
    EXPECT_EQ(core->historyBuffers().value(QStringLiteral("fan")), fanHistory);

    computer->sensors.remove(QStringLiteral("disk.2"));
    computer->sensors.insert(QStringLiteral("disk.3"), 33);
    core->rescanForSensors();
    EXPECT_EQ(core->availableSensorIdentifiers(),
              (QStringList{QStringLiteral("disk.1"), QStringLiteral("disk.3"), QStringLiteral("fan")}));
    // The only blocked sensor, `disk.2`, vanished, so its block went with it.
    EXPECT_TRUE(core->blockedSensorIDs().isEmpty());
    EXPECT_EQ(core->sensorDictionary().value(QStringLiteral("fan")), fan);
    EXPECT_EQ(core->historyBuffers().value(QStringLiteral("fan")), fanHistory);
    EXPECT_TRUE(core->historyBuffers().contains(QStringLiteral("disk.3")));
    EXPECT_FALSE(core->historyBuffers().contains(QStringLiteral("disk.2")));
    // Every sensor was offered the fresh list to bind to.
    EXPECT_EQ(fake(*core, QStringLiteral("fan"))->resolvedWith_, 3);
    EXPECT_EQ(core->sensorDescriptionForIdentifier(QStringLiteral("disk.2")), nullptr);
    EXPECT_EQ(core->sensorValueConverterForIdentifier(QStringLiteral("disk.2")), nullptr);
}

TEST(TEVDataAcquisitionCore, SMARTSettingsBelowOneSecondAreIgnoredAndOthersReachTheDisksInWholeSeconds)
{
    auto disk = std::make_shared<TEVSMARTTemperatureSensor>();
    disk->setUniqueIdentifier(QStringLiteral("smart.disk"));
    TEVDataAcquisitionCore::Sources sources;
    // The only sensor is a S.M.A.R.T. disk, so the setting has exactly one disk to reach.
    sources.allSensors = [disk] { return TEVSensorList{disk}; };
    TEVDataAcquisitionCore core(sources);

    struct Row {
        double interval;
        quint64 saver;
        double expectedInterval;
        quint64 expectedDiskInterval;
        quint64 expectedSaver;
    };
    // The rows run in order on one core. A rejected row, such as 0.5 s, NaN or infinity, expects
    // what the row before it left: 90.7 s, 90 whole seconds on the disk, and a saver interval of
    // 600.
    const Row rows[] = {
        {90.7, 600, 90.7, 90, 600},
        {0.5, 5, 90.7, 90, 600},
        {std::nan(""), 5, 90.7, 90, 600},
        {INFINITY, 5, 90.7, 90, 600},
        {1.0, 0, 1.0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interval);
        core.setSMARTUpdateInterval(row.interval, row.saver);
        EXPECT_EQ(core.smartUpdateInterval(), row.expectedInterval);
        EXPECT_EQ(core.smartSaverInterval(), row.expectedSaver);
        EXPECT_EQ(disk->diskAccessInterval(), row.expectedDiskInterval);
        EXPECT_EQ(disk->diskSaverInterval(), row.expectedSaver);
        // This is a static accessor on the probe class, so the saver interval is one value shared
        // by every probe, not a per-disk setting.
        EXPECT_EQ(TEVLocalSMARTProbe::driveSaverInterval(), row.expectedSaver);
    }
}

TEST(TEVDataAcquisitionCore, DescriptionsComeSortedByQuantityThenLocation)
{
    TEVDataAcquisitionCore::Sources sources;
    sources.allSensors = [] {
        return TEVSensorList{std::make_shared<acqtest::FakeSensor>(QStringLiteral("z"), 1, 6),
                             std::make_shared<acqtest::FakeSensor>(QStringLiteral("b"), 1, 1),
                             std::make_shared<acqtest::FakeSensor>(QStringLiteral("a"), 1, 1)};
    };
    // The sensors are listed z, b, a, so a result of a, b, z cannot come from keeping the source
    // order.
    TEVDataAcquisitionCore core(sources);
    QStringList order;
    for (const auto& description : core.completeListOfSensorDescriptions())
        order.append(description->localIdentifier());
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("z")}));
    EXPECT_EQ(core.numberOfAvailableSensors(), 3u);
    EXPECT_EQ(core.batteryReadoutsAtIndex(0), std::nullopt); // the index equal to the battery count
    // None of the fake sensors supplies an icon, so the machine icon data is null.
    EXPECT_TRUE(core.dataForMachinePresentationIcon().isNull());
}

TEST(TEVDataAcquisitionCore, SimulatedFailureBlocksSixtySecondsOfTheClockThenReturns)
{
    const auto core = makeCore(computerWith({}));
    std::atomic<bool> returned{false};
    // `simulateFailure` blocks the thread that calls it, so it runs on a worker while the test
    // moves the manual clock.
    QThread* worker = QThread::create([&] {
        core->simulateFailure();
        returned = true;
    });
    worker->start();
    // Polling the log waits until the worker has actually entered the failure, so the clock
    // advances are counted from its start.
    while (!kelvaro::test::log().contains(QStringLiteral("is simulating a failure")))
        QThread::msleep(1);
    // 59 s on the manual clock must not release the worker. The 30 ms of real sleep gives it time
    // to return if it wrongly would.
    kelvaro::test::clock()->advanceSeconds(59);
    QThread::msleep(30);
    EXPECT_FALSE(returned);
    // The 60th second releases the worker. The 5000 ms limit is real time, not the manual clock.
    kelvaro::test::clock()->advanceSeconds(1);
    EXPECT_TRUE(worker->wait(5000));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(kelvaro::test::log().contains(QStringLiteral("TEVDataAcquisitionCore: *** As requested, thread 0x")));
    delete worker;
}

TEST(TEVDataAcquisitionCore, OneTickReadsTheMountTableOnceForAllItsDiskProbes)
{
    QTemporaryDir dir;
    // This is a mount table under the temporary root with two ext4 mounts, `/` and `/home`.
    kelvaro::test::writeFile(dir.path() + "/proc/self/mountinfo", "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                               "22 21 8:2 / /home rw - ext4 /dev/sda2 rw\n");
    kelvaro::test::writeFile(dir.path() + "/run/kelvaro/statvfs", "/ 4096 1000 500 400 100 50\n"
                                                                "/home 4096 20000 10000 2560 100 50\n");
    // File reads go through the temporary root until it is reset to null at the end of the test.
    platform::HostRoot::setCurrent(std::make_shared<platform::HostRoot>(dir.path()));
    TEVSensorList probes;
    for (const char* path : {"/", "/home"}) {
        // Each path gets one probe for every kind from `DiskCapacity` through `DiskUsed`, so one
        // tick has many probes needing the mount table.
        for (qint64 kind = TEVArtificialSensor::DiskCapacity; kind <= TEVArtificialSensor::DiskUsed; ++kind)
            probes.append(TEVArtificialSensor::createAsStorageSensorForPath(QString::fromLatin1(path), kind));
    }
    TEVDataAcquisitionCore::Sources sources;
    sources.allSensors = [probes] { return probes; };
    TEVDataAcquisitionCore core(sources);

    // The non-blocking descriptor makes `read` fail with no data once the queue is drained, which
    // ends the counting loop.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // Closes are watched too: inotify merges an event into an identical one still unread before it.
    ASSERT_GE(inotify_add_watch(watcher, QFile::encodeName(dir.path() + "/proc/self").constData(),
                                IN_OPEN | IN_CLOSE_NOWRITE),
              0);
    const auto opensOfTheMountTable = [&] {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watcher, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only open events on the file named `mountinfo` are counted. Events on the
                // watched directory itself carry no name, so their `len` is 0.
                opens += (event->mask & IN_OPEN) && event->len > 0 && QByteArray(event->name) == "mountinfo";
                // Each record is the fixed header followed by a name field `len` bytes long,
                // padding included.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    };
    // Two ticks each opening the table exactly once shows that a single read serves all of a
    // tick's probes, and that every tick reads it afresh.
    for (int tick = 0; tick < 2; ++tick) {
        const QVariantMap raw = core.currentRawValues();
        EXPECT_EQ(values::toSigned(raw.value(QStringLiteral("artificial.disk-free./home"))), 320); // 10 MiB in 1/32 MiB
        EXPECT_EQ(opensOfTheMountTable(), 1) << "tick " << tick;
    }
    close(watcher);
    // Resetting the root keeps later tests from reading files in the deleted temporary directory.
    platform::HostRoot::setCurrent(nullptr);
}
