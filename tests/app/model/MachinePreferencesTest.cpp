/*
 * Tests how a MachinePreferences set reads, clamps and writes its stored dictionary, and how it
 * turns the sensors a computer reports into gauges, display lists and history windows. A
 * FakeSource plays the computer: each add() files a sensor description under an identifier, and
 * addNewSensorsWithUniversalIdentifiers asks it for descriptions and converters to build TEVGauge
 * objects. Most tests build a set, add sensors, then check the name lists, the gauge dictionary
 * and the history windows. Others round-trip defaultsDictionary through
 * createWithDefaultsDictionary, or go through the standard user defaults and remove their keys
 * afterwards. ScopedMainBundle swaps the main bundle so that localized names can change during a
 * test.
 */
#include "app/model/MachinePreferences.h"

#include "app/model/HistoryWindowPreferences.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVUserDefaultsProxy.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace kt = kelvaro::test;
using namespace platform::values;

namespace {

// A computer whose sensors are described by location and quantity type alone.
class FakeSource final : public TEVSensorSource {
public:
    // The one string serves as both client identification and machine serial, so a remote
    // identifier such as remote.SERIAL-1.t9 names this source.
    explicit FakeSource(const QString& serial = QStringLiteral("SERIAL-1"))
        : serial_(serial)
    {
    }
    // A null location makes the identifier serve as the location, which becomes the gauge's
    // default custom name; the sorting test relies on this, where locations A fan, B heat and Z
    // heat set the order. Adding an identifier again replaces its description in the map.
    void add(const QString& identifier, qint64 quantity, const QString& location = {})
    {
        TEVSensor sensor;
        sensor.setUniqueIdentifier(identifier);
        sensor.setLocationIdentifier(location.isNull() ? identifier : location);
        sensor.setQuantityType(quantity);
        sensor.setPrecision(0.01, 0.0);
        descriptions.insert(identifier, TEVSensorDescription::createForSensor(&sensor));
    }
    QString clientIdentification() const override { return serial_; }
    QString machineSerialNumber() override { return serial_; }
    QString machineName() override { return QStringLiteral("Test"); }
    std::shared_ptr<TEVSensorDescription> sensorDescriptionForIdentifier(const QString& identifier) override
    {
        return descriptions.value(identifier);
    }
    std::shared_ptr<TEVSensorValueConverter> sensorValueConverterForIdentifier(const QString& identifier) override
    {
        // Only identifiers with a description get a converter, a new one on each call, so an
        // identifier such as unknown yields no gauge.
        return descriptions.contains(identifier) ? std::make_shared<TEVSensorValueConverter>() : nullptr;
    }
    // -1 is the no-reading raw value, so gauges made from this source never carry a current
    // reading.
    qint64 cachedRawValueWithIdentifier(const QString&) override { return -1; }
    void disableLocalAccess(bool, const QString&) override {}

    QMap<QString, std::shared_ptr<TEVSensorDescription>> descriptions;

private:
    QString serial_;
};

// Makes a bundle with these English default-table entries the main bundle while it lives.
class ScopedMainBundle {
public:
    // Wraps the entries in an XML property list dict, so they must be key/string pairs. If the
    // file cannot be opened, nothing is written and the bundle simply lacks the table.
    explicit ScopedMainBundle(const QByteArray& entries)
    {
        QDir(dir_.path()).mkpath(QStringLiteral("en.lproj"));
        QFile strings(dir_.filePath(QStringLiteral("en.lproj/Localizable.strings")));
        if (strings.open(QIODevice::WriteOnly))
            strings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
                          "</dict></plist>\n");
        strings.close();
        platform::Bundle::setMain(platform::Bundle::fromDirectory(dir_.path()));
    }
    // Clears the main bundle in the destructor body, which runs before dir_ is destroyed, so no
    // main bundle is left pointing into a deleted directory.
    ~ScopedMainBundle() { platform::Bundle::setMain(nullptr); }

private:
    QTemporaryDir dir_;
};

// Window names in list order, used to check how many history windows exist and which quantity type
// each has.
QStringList windowNames(MachinePreferences& set)
{
    QStringList names;
    for (const auto& window : set.historyWindowPreferences())
        names.append(window->windowName());
    return names;
}

} // namespace

TEST(MachinePreferences, ReadingClampsOutOfRangeNumbersOnly)
{
    // Each row stores one key in an otherwise empty dictionary and reads it back through its
    // getter, widened to double so that one table covers floats, unsigned values and font sizes.
    struct Row {
        const char* key;
        QVariant stored;
        double expected;
        double (*read)(MachinePreferences&);
    };
    const auto standardSize = [](MachinePreferences& p) { return double(p.standardWindowFont().size); };
    const auto ratio = [](MachinePreferences& p) { return double(p.standardWindowFontRatio()); };
    const auto transparency = [](MachinePreferences& p) { return double(p.screenDisplayTransparency()); };
    const auto multiplier = [](MachinePreferences& p) { return double(p.talkIntervalMultiplier()); };
    const auto delta = [](MachinePreferences& p) { return double(p.talkDeltaValue()); };
    const auto menuSize = [](MachinePreferences& p) { return double(p.menuBarFont().size); };
    // Ranges the rows bear out: window font size 4 to 128, standard ratio at most 2.5,
    // transparency at least 0, talk multiplier 1 to 20 (a negative signed value also lands on 20),
    // talk delta 0.1f to 30, menu bar size at least 4. A string, even a numeric one, is not taken
    // as a number, so the menu bar keeps its default of 14.
    const Row rows[] = {
        {"StandardWindowFontSize", fromReal(2.0), 4.0, standardSize},
        {"StandardWindowFontSize", fromReal(300.0), 128.0, standardSize},
        {"StandardWindowFontSize", fromReal(17.5), 17.5, standardSize},
        {"StandardWindowFontRatio", fromReal(3.0), 2.5, ratio},
        {"FloatingWindowTransparency", fromReal(-0.5), 0.0, transparency},
        {"TalkIntervalMultiplier", fromUnsigned(0), 1.0, multiplier},
        {"TalkIntervalMultiplier", fromUnsigned(50), 20.0, multiplier},
        {"TalkIntervalMultiplier", fromSigned(-3), 20.0, multiplier},
        {"TalkDeltaValue", fromReal(0.01), double(0.1f), delta},
        {"TalkDeltaValue", fromReal(100.0), 30.0, delta},
        {"MenuBarFontSize", fromSigned(1), 4.0, menuSize},
        {"MenuBarFontSize", fromString(QStringLiteral("12")), 14.0, menuSize}, // no number: default kept
    };
    for (const Row& row : rows) {
        // Each row gets a fresh set, so no earlier row can affect a later read.
        const auto set = MachinePreferences::createWithDefaultsDictionary(QVariantMap{{QLatin1String(row.key), row.stored}});
        ASSERT_TRUE(set);
        EXPECT_DOUBLE_EQ(row.read(*set), row.expected) << row.key << " " << row.stored.toString().toStdString();
    }

    // Setters store what they are given.
    MachinePreferences set;
    // Setters apply no clamping: 300 and 0 both lie outside the read ranges above and are kept as
    // given.
    set.setStandardWindowFontName(QStringLiteral("Mono"), 300.0f);
    set.setTalkIntervalMultiplier(0);
    EXPECT_EQ(set.standardWindowFont().size, 300.0f);
    EXPECT_EQ(set.talkIntervalMultiplier(), 0u);
}

TEST(MachinePreferences, ScreenDisplayFontSizeLivesUnderItsMisspeltKeyOnly)
{
    // Only the key spelt FloatingWindwoFontSize is read, so the correctly spelt key is ignored and
    // the default 24 stays. The writer uses the same spelling, so a stored size survives a round
    // trip.
    auto set = MachinePreferences::createWithDefaultsDictionary(
        QVariantMap{{QStringLiteral("FloatingWindowFontSize"), fromReal(40.0)}});
    EXPECT_EQ(set->screenDisplayFont().size, 24.0f);
    set = MachinePreferences::createWithDefaultsDictionary(
        QVariantMap{{QStringLiteral("FloatingWindwoFontSize"), fromReal(40.0)}});
    EXPECT_EQ(set->screenDisplayFont().size, 40.0f);
    const QVariantMap written = set->defaultsDictionary();
    EXPECT_FALSE(written.contains(QStringLiteral("FloatingWindowFontSize")));
    EXPECT_EQ(toReal(written.value(QStringLiteral("FloatingWindwoFontSize"))), 40.0);
}

TEST(MachinePreferences, StoredSetReadsBackUnchangedExceptOverlaysOfMissingWindows)
{
    auto source = std::make_shared<FakeSource>();
    source->add(QStringLiteral("T1"), 1);
    // The set gets one gauge and one history window from T1. Every other setter fills a key, so
    // the written dictionary has all 48 entries checked below.
    auto original = std::make_shared<MachinePreferences>();
    original->addNewSensorsWithUniversalIdentifiers({QStringLiteral("T1")}, source);
    original->setScreenDisplayForeground(platform::Color::rgb(platform::Color::Space::DeviceRGB, 0.25f, 0.5f, 0.75f));
    original->setAlertObjectPath(QStringLiteral("/usr/bin/true"));
    original->setProbeDescriptions({QVariantMap{{QStringLiteral("Type"), QStringLiteral("CPULoad")}}});
    original->setLCDModuleDescriptions(QVariantMap{{QStringLiteral("Module"), fromSigned(3)}});
    // Passing nullopt leaves the earlier descriptions in place: the copy below still reads Module
    // 3.
    original->setLCDModuleDescriptions(std::nullopt);
    original->alertTriggerSensorNames().append(QStringLiteral("T1"));
    auto& windows = original->historyWindowPreferences();
    ASSERT_EQ(windows.size(), 1);
    auto second = std::make_shared<HistoryWindowPreferences>();
    windows.append(second);
    // The first window overlays the second window, which exists, and the identifier gone, which no
    // window has. Reading back keeps only the existing one.
    windows.first()->overlayReferences() = {second->overlayIdentifier(), QStringLiteral("gone")};

    // Cleared so that the empty-log check below sees only lines logged while writing and reading
    // this set.
    kt::log().clear();
    const QVariantMap written = original->defaultsDictionary();
    // 48 is the number of keys the writer emits for this set, so adding or dropping a stored
    // setting changes it.
    EXPECT_EQ(written.size(), 48);
    const auto copy = MachinePreferences::createWithDefaultsDictionary(written);
    ASSERT_TRUE(copy);
    const QVariantMap rewritten = copy->defaultsDictionary();
    // Writing the copy must reproduce the first dictionary exactly.
    EXPECT_TRUE(strictlyEqual(fromDictionary(rewritten), fromDictionary(written)));
    EXPECT_EQ(kt::log().lines(), QStringList{}); // nothing written was unreadable
    EXPECT_EQ(copy->historyWindowPreferences().first()->overlayReferences(), QStringList{second->overlayIdentifier()});
    EXPECT_EQ(copy->gaugeDictionary().keys(), QStringList{QStringLiteral("T1")});
    // A gauge read from a dictionary has no client until sensors are added again.
    EXPECT_FALSE(copy->gaugeDictionary().value(QStringLiteral("T1"))->isReadyAndConnected());
    EXPECT_EQ(copy->lcdModuleDescriptions().value(QStringLiteral("Module")), fromSigned(3));
    const auto color = copy->screenDisplayForeground();
    // The foreground colour keeps its colour space and components through the archive.
    EXPECT_EQ(color->colorSpace(), platform::Color::Space::DeviceRGB);
    EXPECT_EQ(color->green(), 0.5f);
}

TEST(MachinePreferences, UnreadableColourKeepsItsDefault)
{
    // Data that does not decode as an archive, and a string where archive data is expected, are
    // both ignored. The defaults stay: a red foreground and a dock text colour of white level 0.
    const auto set = MachinePreferences::createWithDefaultsDictionary(
        QVariantMap{{QStringLiteral("FloatingWindowForegroundColor"), fromData("not an archive")},
                    {QStringLiteral("DockTextColor"), fromString(QStringLiteral("red"))}});
    EXPECT_EQ(set->screenDisplayForeground()->red(), 1.0f);
    EXPECT_EQ(set->screenDisplayForeground()->green(), 0.0f);
    EXPECT_EQ(set->dockTextColor()->whiteLevel(), 0.0f);
    // A missing dictionary yields no set rather than a default one.
    EXPECT_EQ(MachinePreferences::createWithDefaultsDictionary(std::nullopt), nullptr);
}

TEST(MachinePreferences, FirstSensorsFillEveryChannelAndOneHistoryWindowPerType)
{
    auto source = std::make_shared<FakeSource>();
    // Locations set the custom names, which order gauges of the same quantity. B heat puts t.a
    // before t.b even though t.b is added first.
    source->add(QStringLiteral("fan"), 6, QStringLiteral("A fan"));
    source->add(QStringLiteral("t.b"), 1, QStringLiteral("Z heat"));
    source->add(QStringLiteral("volt"), 2, QStringLiteral("Rail"));
    source->add(QStringLiteral("t.a"), 1, QStringLiteral("B heat"));
    MachinePreferences set;
    // unknown has no description in the source, so it makes no gauge and appears in no list: four
    // gauges from five identifiers.
    set.addNewSensorsWithUniversalIdentifiers(
        {QStringLiteral("fan"), QStringLiteral("t.b"), QStringLiteral("unknown"), QStringLiteral("volt"), QStringLiteral("t.a")},
        source);

    // The lists are sorted by quantity type, then by custom name: quantity 1 first (t.a, t.b),
    // then quantity 2, then 6.
    const QStringList byTypeAndName{QStringLiteral("t.a"), QStringLiteral("t.b"), QStringLiteral("volt"), QStringLiteral("fan")};
    EXPECT_EQ(set.standardWindowSensorNames(), byTypeAndName);
    EXPECT_EQ(set.screenDisplaySensorNames(), byTypeAndName);
    EXPECT_EQ(set.menuBarSensorNames(), byTypeAndName);
    EXPECT_EQ(set.dockSensorNames(), QStringList{QStringLiteral("t.b")}); // first temperature in list order
    EXPECT_EQ(set.talkingSensorNames(), QStringList{QStringLiteral("t.b")});
    EXPECT_TRUE(set.alertTriggerSensorNames().isEmpty());
    EXPECT_EQ(set.gaugeDictionary().size(), 4);
    // One window per quantity type, in type order, each named with that type's default name.
    EXPECT_EQ(windowNames(set), (QStringList{HistoryWindowPreferences::defaultWindowNameForSensorQuantity(1),
                                            HistoryWindowPreferences::defaultWindowNameForSensorQuantity(2),
                                            HistoryWindowPreferences::defaultWindowNameForSensorQuantity(6)}));
    // The temperature window lists its sensors in the same sorted order.
    EXPECT_EQ(set.historyWindowPreferences().first()->sensorIdentifierList(),
              (QStringList{QStringLiteral("t.a"), QStringLiteral("t.b")}));
}

TEST(MachinePreferences, LaterSensorsJoinTheFirstWindowOfTheirTypeAndKeepExistingGauges)
{
    auto source = std::make_shared<FakeSource>();
    source->add(QStringLiteral("t1"), 1);
    source->add(QStringLiteral("v1"), 2);
    MachinePreferences set;
    set.addNewSensorsWithUniversalIdentifiers({QStringLiteral("t1"), QStringLiteral("v1")}, source);
    // Kept to check that adding t1 again leaves this very gauge, with its custom name, in place.
    const auto t1 = set.gaugeDictionary().value(QStringLiteral("t1"));
    t1->setCustomName(QStringLiteral("Mine"));
    // Simulates a dock choice the user made, which new sensors must not overwrite. The talking
    // list is emptied so that it can refill.
    set.dockSensorNames() = {QStringLiteral("v1")};
    set.talkingSensorNames().clear();

    source->add(QStringLiteral("t0"), 1);
    source->add(QStringLiteral("t9"), 1);
    kt::log().clear();
    // t1 is already known and is skipped. remote.NODOT has no dot after the computer part, so no
    // gauge is made and a warning is logged. remote.SERIAL-1.t9 is a temperature on the remote
    // computer SERIAL-1.
    set.addNewSensorsWithUniversalIdentifiers({QStringLiteral("t1"), QStringLiteral("t0"), QStringLiteral("remote.NODOT"),
                                               QStringLiteral("remote.SERIAL-1.t9")},
                                              source);
    EXPECT_EQ(set.gaugeDictionary().value(QStringLiteral("t1")), t1);
    EXPECT_EQ(set.historyWindowPreferences().size(), 3); // the remote computer's temperature gets its own
    // t0 is appended after t1 in the first temperature window rather than sorted in.
    EXPECT_EQ(set.historyWindowPreferences().first()->sensorIdentifierList(),
              (QStringList{QStringLiteral("t1"), QStringLiteral("t0")}));
    EXPECT_EQ(set.historyWindowPreferences().last()->sensorIdentifierList(), QStringList{QStringLiteral("remote.SERIAL-1.t9")});
    // The gauge stores only the sensor part of the remote identifier, t9.
    EXPECT_EQ(set.gaugeDictionary().value(QStringLiteral("remote.SERIAL-1.t9"))->sensorIdentifier(), QStringLiteral("t9"));
    EXPECT_EQ(set.dockSensorNames(), QStringList{QStringLiteral("v1")});
    // The empty talking list takes the first new temperature, t0. The non-empty dock list is left
    // alone.
    EXPECT_EQ(set.talkingSensorNames(), QStringList{QStringLiteral("t0")});
    EXPECT_EQ(set.standardWindowSensorNames().count(QStringLiteral("t1")), 1);

    // A sensor that went (its gauge removed, its list entries left) and comes back is listed once.
    set.gaugeDictionary().remove(QStringLiteral("v1"));
    // v1's gauge is gone but its list entries remain, so adding it again must not append a second
    // entry to any list.
    set.addNewSensorsWithUniversalIdentifiers({QStringLiteral("v1")}, source);
    for (const QStringList* list : {&set.standardWindowSensorNames(), &set.screenDisplaySensorNames(), &set.menuBarSensorNames()})
        EXPECT_EQ(list->count(QStringLiteral("v1")), 1) << list->join(QLatin1Char(' ')).toStdString();
    // The warning text is matched exactly, including the trailing newline.
    EXPECT_TRUE(kt::log().contains(
        QStringLiteral("MachinePreferences: WARNING: could not create new gauge preference set for identifier remote.NODOT\n")));
}

TEST(MachinePreferences, NewSensorsJoinOnlyHistoryWindowsThatShowTheirComputer)
{
    // Windows as "computer:sensor ..." apart by "|"; computer "" is this one, A to C are remote ones, each with
    // temperatures t1 to t3 and a fan f1.
    std::map<QString, std::shared_ptr<FakeSource>> computers;
    // Every computer, including the local one under the empty serial, has the same four sensors,
    // so identifiers differ only in their computer part.
    for (const char* serial : {"", "A", "B", "C"}) {
        auto& source = computers[QString::fromLatin1(serial)] = std::make_shared<FakeSource>(QString::fromLatin1(serial));
        for (const char* sensor : {"t1", "t2", "t3"})
            source->add(QString::fromLatin1(sensor), 1);
        source->add(QStringLiteral("f1"), 6);
    }
    // Parses the row notation: | separates windows and spaces separate entries. Each
    // computer:sensor entry becomes remote.computer.sensor, or the plain local identifier when the
    // computer part is empty.
    const auto windows = [](const char* text) {
        QList<QStringList> list;
        for (const QString& window : QString::fromLatin1(text).split(QLatin1Char('|'))) {
            list.append(QStringList());
            for (const QString& entry : window.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString computer = entry.section(QLatin1Char(':'), 0, 0), sensor = entry.section(QLatin1Char(':'), 1);
                list.last().append(computer.isEmpty() ? sensor : QStringLiteral("remote.%1.%2").arg(computer, sensor));
            }
        }
        return list;
    };
    // Only the serial is asked for here. For a local identifier it stays empty and so selects the
    // local computer; at() throws for a serial that is not in the map.
    const auto sourceOf = [&](const QString& identifier) {
        QString serial;
        TEVGauge::getSensorIdentifier(nullptr, &serial, identifier);
        return computers.at(serial);
    };
    // Rules the rows bear out: a new sensor joins the first window that already holds a sensor of
    // its quantity from its computer; otherwise it gets a new window appended at the end. A window
    // mixing two computers accepts a sensor from either of them, but not from a third.
    const struct {
        const char *before, *added, *after;
    } rows[] = {
        {"A:t1 A:t2", "B:t1 B:t2", "A:t1 A:t2 | B:t1 B:t2"},
        {"A:t1", ":t1", "A:t1 | :t1"},
        {":t1 | A:t1", "A:t2", ":t1 | A:t1 A:t2"},
        {"B:t1 | A:t1 | A:t2", "A:t3", "B:t1 | A:t1 A:t3 | A:t2"},
        {"A:f1 | B:t1", "A:t1", "A:f1 | B:t1 | A:t1"},
        {"A:t1 B:t1", "B:t2", "A:t1 B:t1 B:t2"}, // a window the user made of two computers takes either's
        {"A:t1 B:t1", "C:t1", "A:t1 B:t1 | C:t1"},
    };
    // Each row starts from an empty set filled by hand, so the windows are exactly those the row
    // describes.
    for (const auto& row : rows) {
        MachinePreferences set;
        for (const QStringList& list : windows(row.before)) {
            // The sensor part after the last dot is the source's own identifier, since these
            // sensor names contain no dot.
            for (const QString& identifier : list)
                set.gaugeDictionary().insert(identifier, TEVGauge::createForSensorIdentifierConnectingToClient(
                                                             identifier.section(QLatin1Char('.'), -1), sourceOf(identifier)));
            set.historyWindowPreferences().append(std::make_shared<HistoryWindowPreferences>());
            set.historyWindowPreferences().last()->sensorIdentifierList() = list;
        }
        const QStringList added = windows(row.added).first();
        // All sensors in an added row come from one computer, so the first one selects the source.
        set.addNewSensorsWithUniversalIdentifiers(added, sourceOf(added.first()));

        QList<QStringList> after;
        for (const auto& window : set.historyWindowPreferences())
            after.append(window->sensorIdentifierList());
        EXPECT_EQ(after, windows(row.after)) << row.before << " + " << row.added;
    }
}

TEST(MachinePreferences, RemovingAGaugeClearsItFromEveryListByIdentity)
{
    auto source = std::make_shared<FakeSource>();
    source->add(QStringLiteral("t1"), 1);
    source->add(QStringLiteral("t2"), 1);
    MachinePreferences set;
    set.addNewSensorsWithUniversalIdentifiers({QStringLiteral("t1"), QStringLiteral("t2")}, source);
    // t1 is listed twice, to check that every occurrence is removed.
    set.alertTriggerSensorNames() = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t1")};

    // A new gauge for the same sensor and source is a different object. Removal matches the filed
    // gauge by identity, so nothing is removed.
    set.removeAllReferencesToGauge(TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("t1"), source));
    EXPECT_EQ(set.gaugeDictionary().size(), 2); // an equal gauge is not the filed one

    // The filed gauge leaves the dictionary and every list, duplicates included.
    set.removeAllReferencesToGauge(set.gaugeDictionary().value(QStringLiteral("t1")));
    const QStringList rest{QStringLiteral("t2")};
    EXPECT_EQ(set.gaugeDictionary().keys(), rest);
    for (const QStringList* list : {&set.standardWindowSensorNames(), &set.screenDisplaySensorNames(), &set.menuBarSensorNames(),
                                    &set.alertTriggerSensorNames(), &set.historyWindowPreferences().first()->sensorIdentifierList()})
        EXPECT_EQ(*list, rest);
    // The dock and talking lists held only t1, the first temperature, so they end up empty.
    EXPECT_TRUE(set.dockSensorNames().isEmpty());
    EXPECT_TRUE(set.talkingSensorNames().isEmpty());
}

TEST(MachinePreferences, MixedHistoryWindowKeepsTheFirstTypeOnceAllGaugesAreConnected)
{
    auto source = std::make_shared<FakeSource>();
    source->add(QStringLiteral("v"), 2);
    source->add(QStringLiteral("t1"), 1);
    source->add(QStringLiteral("t2"), 1);
    MachinePreferences set;
    // Adding these makes separate windows for quantity 2 and quantity 1. The extra window below
    // mixes the two, with v's type first.
    set.addNewSensorsWithUniversalIdentifiers({QStringLiteral("v"), QStringLiteral("t1"), QStringLiteral("t2")}, source);
    auto mixed = std::make_shared<HistoryWindowPreferences>();
    mixed->sensorIdentifierList() = {QStringLiteral("v"), QStringLiteral("t1"), QStringLiteral("t2")};
    set.historyWindowPreferences().append(mixed);

    // With t2 disconnected, the cleanup leaves the mixed window untouched.
    set.gaugeDictionary().value(QStringLiteral("t2"))->connectToClient(nullptr);
    set.removeTypeInvalidGaugesFromHistoryWindowPreferences();
    EXPECT_EQ(mixed->sensorIdentifierList().size(), 3);

    // Once t2 is connected again, entries whose type differs from the first entry's are dropped,
    // which leaves only v.
    set.gaugeDictionary().value(QStringLiteral("t2"))->connectToClient(source);
    set.removeTypeInvalidGaugesFromHistoryWindowPreferences();
    EXPECT_EQ(mixed->sensorIdentifierList(), QStringList{QStringLiteral("v")});
}

TEST(MachinePreferences, NamesFollowALocalisationThatAppearedAndResetRestoresDefaults)
{
    auto source = std::make_shared<FakeSource>();
    // No table maps CPU_DIE yet, so a's custom name is the raw location.
    source->add(QStringLiteral("a"), 1, QStringLiteral("CPU_DIE"));
    source->add(QStringLiteral("b"), 1, QStringLiteral("PLAIN"));
    MachinePreferences set;
    set.addNewSensorsWithUniversalIdentifiers({QStringLiteral("a"), QStringLiteral("b")}, source);
    const auto a = set.gaugeDictionary().value(QStringLiteral("a"));
    const auto b = set.gaugeDictionary().value(QStringLiteral("b"));
    ASSERT_EQ(a->customName(), QStringLiteral("CPU_DIE"));
    // A name set by the user, which the update below must leave alone.
    b->setCustomName(QStringLiteral("Mine"));

    const ScopedMainBundle bundle("<key>CPU_DIE</key><string>Processor die</string>");
    // a's name is still the default taken from its location, so it takes the localized text; its
    // spoken name follows. The short name is the first five characters upper-cased: Processor die
    // gives PROCE. b keeps its own name.
    set.updateOutdatedSensorNames();
    EXPECT_EQ(a->customName(), QStringLiteral("Processor die"));
    EXPECT_EQ(a->spokenName(), QStringLiteral("Processor die"));
    EXPECT_EQ(a->shortName(), QStringLiteral("PROCE"));
    EXPECT_EQ(b->customName(), QStringLiteral("Mine"));

    // Changed so that the reset below has something to restore.
    b->setShortName(QStringLiteral("X"));
    b->setFormatTag(3);
    b->setEnabled(false);
    // With these six flags, b's custom and short names go back to its location, its format tag
    // goes back to its quantity's default, and it is enabled again.
    set.resetGaugesCustomNames(true, true, false, true, false, true);
    EXPECT_EQ(b->customName(), QStringLiteral("PLAIN"));
    EXPECT_EQ(b->shortName(), QStringLiteral("PLAIN"));
    EXPECT_EQ(b->spokenName(), QStringLiteral("PLAIN")); // made so, not reset
    EXPECT_EQ(b->formatTag(), TEVGauge::defaultFormatTagForQuantityType(1));
    EXPECT_TRUE(b->isEnabled());
}

TEST(MachinePreferences, AllSetsFromTheUserDefaultsSkipEntriesThatAreNoDictionaries)
{
    // An empty key yields no map at all, while a key with nothing stored yields an empty map.
    EXPECT_FALSE(MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(QString()));
    EXPECT_TRUE(MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(QStringLiteral("NoSuchKey"))->isEmpty());

    auto defaults = TEVUserDefaultsProxy::standardUserDefaults();
    // S1 is a dictionary and becomes a set. S2 is a number and is skipped.
    defaults.setObject(QVariantMap{{QStringLiteral("S1"), QVariantMap{{QStringLiteral("DockSensors"), QVariantList{QStringLiteral("x")}}}},
                                   {QStringLiteral("S2"), fromSigned(4)}},
                       QStringLiteral("MachinePreferencesTestSets"));
    const auto sets = MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(QStringLiteral("MachinePreferencesTestSets"));
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->keys(), QStringList{QStringLiteral("S1")});
    EXPECT_EQ(sets->value(QStringLiteral("S1"))->dockSensorNames(), QStringList{QStringLiteral("x")});
    // Removed so that the shared user defaults hold nothing from this test afterwards.
    defaults.removeObjectForKey(QStringLiteral("MachinePreferencesTestSets"));
}

TEST(MachinePreferences, FirstGenerationSetTakesTheScreenDisplayLooksUnclamped)
{
    auto defaults = TEVUserDefaultsProxy::standardUserDefaults();
    const auto blue = platform::Color::rgb(platform::Color::Space::CalibratedRGB, 0.0f, 0.0f, 1.0f);
    // Under the first-generation key, the colour is stored as a keyed archive, written here the
    // same way.
    defaults.setObject(fromData(platform::KeyedArchiver::archivedDataWithRootObject(fromObject(blue))),
                       QStringLiteral("FloatWindowColor"));
    // The value 1.5 comes back unchanged, because this reader applies no range to it.
    defaults.setFloat(1.5f, QStringLiteral("FloatWindowTransparency"));
    const auto set = MachinePreferences::machinePreferencesFromUserDefaultsVersion1();
    EXPECT_EQ(set->screenDisplayForeground()->blue(), 1.0f);
    EXPECT_EQ(set->screenDisplayTransparency(), 1.5f);
    EXPECT_FALSE(set->screenDisplayHasShadow()); // absent reads NO
    for (const char* name : {"FloatWindowColor", "FloatWindowTransparency"})
        defaults.removeObjectForKey(QLatin1String(name));
    // Never stored: the screen display stays opaque, not invisible.
    EXPECT_EQ(MachinePreferences::machinePreferencesFromUserDefaultsVersion1()->screenDisplayTransparency(), 1.0f);
}

// Every key by its stored spelling, with values no default has: read and written back, each comes out
// as it went in. Booleans run once all set and once all clear, so each differs from its default once.
TEST(MachinePreferences, EveryStoredKeyIsReadAndWrittenUnderItsOwnName)
{
    // The same archived colour bytes go under every colour key and must be written back byte for
    // byte.
    const QByteArray red = kt::readFile(
        kt::testDataPath("archives/terminal-profiles/Solarized_Dark_2011-03-22.redColour.typedstream"));
    ASSERT_FALSE(red.isEmpty());
    // All stored boolean keys; each run sets all of them to the same value.
    const char* const booleans[] = {
        "DontCheckForOutdatedSensorNames", "WindowsVertical", "StandardWindowUsesForegroundColor",
        "FloatingWindowVertical", "FloatingWindowUsesForegroundColor", "FloatingWindowHasShadow",
        "ScreenWindowIsBackdrop", "ScreenWindowIsFixed", "DockUsesTextDisplay", "DockTextUsesDefaultColors",
        "MenuBarShowsShortNames", "MenuBarUsesColor", "TalkInIntervals", "TalkOnCustomizedDelta",
        "TalkSensorNames", "AlertOpensPanel", "AlertPlaySound", "AlertUsesVoice", "AlertSendsGrowl",
        "AlertOpensObject",
    };
    // One sensor name, used for every sensor list.
    const QVariantList one{fromString("TC0P")};
    // Every non-boolean key, each with a value inside its read range, so clamping changes nothing
    // on the way in.
    const QVariantMap others{
        {"StandardWindowBackgroundColor", fromData(red)}, {"StandardWindowForegroundColor", fromData(red)},
        {"FloatingWindowForegroundColor", fromData(red)}, {"DockTextColor", fromData(red)},
        {"StandardWindowFontName", fromString("Stored Sans")}, {"FloatingWindowFontName", fromString("Stored Serif")},
        {"MenuBarFontName", fromString("Stored Mono")},
        {"StandardWindowFontSize", fromReal(17.5)}, {"FloatingWindwoFontSize", fromReal(33.25)},
        {"MenuBarFontSize", fromReal(9.5)}, {"StandardWindowFontRatio", fromReal(1.75)},
        {"FloatingWindowFontRatio", fromReal(2.25)}, {"FloatingWindowTransparency", fromReal(0.375)},
        {"TalkDeltaValue", fromReal(2.5)}, {"TalkIntervalMultiplier", fromUnsigned(13)},
        {"StandardWindowAlignment", fromSigned(2)}, {"ScreenWindowAlignment", fromSigned(1)},
        {"StandardWindowSensors", fromArray(one)}, {"FloatingWindowSensors", fromArray(one)},
        {"DockSensors", fromArray(one)}, {"MenuBarSensors", fromArray(one)}, {"TalkSensors", fromArray(one)},
        {"Triggers", fromArray(one)}, {"AlertObjectPath", fromString("/srv/alert.sh")},
        {"LocalProbes", fromArray({fromDictionary({{"ProbeKind", fromSigned(3)}})})},
        {"LCDModules", fromDictionary({{"USB-1", fromDictionary({{"Rows", fromSigned(4)}})}})},
    };
    // Two runs, so that every boolean differs from its default in one of them. A key the reader
    // ignored would come back as its default and fail that run.
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "booleans set" : "booleans clear");
        QVariantMap stored = others;
        for (const char* name : booleans)
            stored.insert(QString::fromLatin1(name), fromBool(flag));
        const auto preferences = MachinePreferences::createWithDefaultsDictionary(stored);
        ASSERT_TRUE(preferences);
        const QVariantMap written = preferences->defaultsDictionary();
        // Only stored keys are checked; the written dictionary may hold more, such as gauges and
        // history windows.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(MachinePreferences, NaNStoredForANumberKeepsTheDefault)
{
    // The defaults a new set writes, used as the expected values for the NaN keys.
    const auto defaults = MachinePreferences().defaultsDictionary();
    // NaN fails every range comparison, so it must be caught before clamping. 1e30 fits no integer
    // type, yet must still be capped.
    const QVariantMap stored{{"StandardWindowFontSize", fromReal(qQNaN())},
                             {"FloatingWindowTransparency", fromReal(qQNaN())},
                             {"TalkDeltaValue", fromReal(qQNaN())},
                             {"TalkIntervalMultiplier", fromReal(1e30)}};
    const auto preferences = MachinePreferences::createWithDefaultsDictionary(stored);
    ASSERT_TRUE(preferences);
    const QVariantMap written = preferences->defaultsDictionary();
    for (const char* name : {"StandardWindowFontSize", "FloatingWindowTransparency", "TalkDeltaValue"})
        EXPECT_EQ(written.value(name), defaults.value(name)) << name;
    EXPECT_EQ(preferences->talkIntervalMultiplier(), 20u); // too large for any integer, still capped
}

TEST(MachinePreferences, AReturningSensorKeepsItsOnePlaceInItsHistoryWindow)
{
    // Stored with both temperatures in one window; the gauge of one of them cannot be read back, so that
    // sensor is new to the set when it connects again.
    struct Row {
        const char* what;
        QStringList stored; // the window's list
        // The identifier whose stored gauge entry is replaced by a string.
        QString unreadable;
    } rows[] = {
        {"listed after a readable gauge", {QStringLiteral("t2"), QStringLiteral("t1")}, QStringLiteral("t1")},
        {"listed first", {QStringLiteral("t1"), QStringLiteral("t2")}, QStringLiteral("t1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto source = std::make_shared<FakeSource>();
        source->add(QStringLiteral("t1"), 1);
        source->add(QStringLiteral("t2"), 1);
        MachinePreferences original;
        // Starts from a set built by adding sensors, so the stored dictionary has one temperature
        // window and both gauges.
        original.addNewSensorsWithUniversalIdentifiers({QStringLiteral("t1"), QStringLiteral("t2")}, source);
        // Puts the window's list in the row's order, which must survive the reload.
        original.historyWindowPreferences().first()->sensorIdentifierList() = row.stored;
        QVariantMap stored = original.defaultsDictionary();
        QVariantMap gauges = toDictionary(stored.value(QStringLiteral("AvailableGauges"))).value_or(QVariantMap());
        // A string where a gauge dictionary is expected, so reading skips this gauge.
        gauges.insert(row.unreadable, QStringLiteral("not a gauge"));
        stored.insert(QStringLiteral("AvailableGauges"), fromDictionary(gauges));

        const auto set = MachinePreferences::createWithDefaultsDictionary(stored);
        ASSERT_TRUE(set);
        ASSERT_FALSE(set->gaugeDictionary().contains(row.unreadable));
        // t1 is now new to the set, so a gauge is made for it. The window that already lists t1
        // must not gain a second entry, and no new window may appear.
        set->addNewSensorsWithUniversalIdentifiers({QStringLiteral("t1"), QStringLiteral("t2")}, source);
        EXPECT_TRUE(set->gaugeDictionary().contains(row.unreadable));
        ASSERT_EQ(set->historyWindowPreferences().size(), 1);
        // Order and count are exactly as stored.
        EXPECT_EQ(set->historyWindowPreferences().first()->sensorIdentifierList(), row.stored);
    }
}
