#include "sensors/TEVIORegistryEntry.h"

#include "platform/foundation/Values.h"
#include "platform/foundation/HostRoot.h"
#include "platform/registry/FixtureIORegistry.h"
#include "platform/registry/LinuxIORegistry.h"
#include "platform/registry/PowerSupplyBatteryProvider.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace values = platform::values;

namespace {

QVariantMap entry(const QString& className, const QVariantMap& properties, const QVariantList& children = {},
                  const QString& path = {})
{
    QVariantMap result{{"Class", QVariantList{values::fromString(className), values::fromString("IOService")}},
                       {"Properties", properties}};
    if (!children.isEmpty())
        result.insert("Children", children);
    if (!path.isEmpty())
        result.insert("Path", values::fromString(path));
    return result;
}

// A driver ("CFBundleIdentifier") holding a nub with readings of every kind, and a battery with a rom path.
TEVIORegistryEntry::Registry sampleRegistry()
{
    const QVariantMap nub = entry("IOAHCIDevice",
                                  {{"text", values::fromString("Drive")},
                                   {"empty", values::fromString("")},
                                   {"nul", values::fromData(QByteArray("AB\0CD", 5))},
                                   {"plain", values::fromData("MacBookPro9,1")},
                                   {"bad", values::fromData("\xff\xfe")},
                                   {"count", values::fromSigned(42)},
                                   {"huge", values::fromUnsigned(~quint64(0))},
                                   {"real", values::fromReal(2.9)},
                                   {"one", values::fromSigned(1)},
                                   {"yes", values::fromBool(true)},
                                   {"list", QVariantList{values::fromSigned(1)}}});
    const QVariantMap driver = entry("AppleAHCI",
                                     {{"CFBundleIdentifier", values::fromString("com.example.ahci")},
                                      {"IOClass", values::fromString("AppleAHCIPort")}},
                                     {nub});
    const QVariantMap battery =
        entry("AppleSmartBattery", {{"count", values::fromSigned(7)}}, {}, "IODeviceTree:/rom");
    const auto loaded = platform::FixtureIORegistry::load({driver, battery});
    EXPECT_TRUE(loaded.registry) << loaded.error.toStdString();
    return loaded.registry;
}

std::shared_ptr<TEVIORegistryEntry> nub(const TEVIORegistryEntry::Registry& registry)
{
    return TEVIORegistryEntry::serviceObjectsMatchingName("IOAHCIDevice", registry)->at(0);
}

} // namespace

TEST(TEVIORegistryEntry, LookupsTellNilFromNothingFound)
{
    const auto registry = sampleRegistry();
    EXPECT_FALSE(TEVIORegistryEntry::serviceObjectsMatchingName("", registry));
    ASSERT_TRUE(TEVIORegistryEntry::serviceObjectsMatchingName("IOMedia", registry));
    EXPECT_TRUE(TEVIORegistryEntry::serviceObjectsMatchingName("IOMedia", registry)->empty());
    EXPECT_EQ(TEVIORegistryEntry::serviceObjectsMatchingName("IOService", registry)->size(), 3u);

    EXPECT_FALSE(TEVIORegistryEntry::serviceObjectsContainingPropertyWithKey("", registry));
    EXPECT_TRUE(TEVIORegistryEntry::serviceObjectsContainingPropertyWithKey("nothing", registry)->empty());
    const auto counted = TEVIORegistryEntry::serviceObjectsContainingPropertyWithKey("count", registry);
    ASSERT_EQ(counted->size(), 2u);
    EXPECT_EQ(counted->at(0)->ioKitHandle()->className(), "IOAHCIDevice");
    EXPECT_EQ(counted->at(1)->ioKitHandle()->className(), "AppleSmartBattery");

    const auto rom = TEVIORegistryEntry::registryEntryInPlane("IODeviceTree", "/rom", registry);
    ASSERT_TRUE(rom);
    EXPECT_EQ(rom->integerValueWithName("count"), 7);
    EXPECT_FALSE(TEVIORegistryEntry::registryEntryInPlane("IODeviceTree", "/efi/platform", registry));
    EXPECT_FALSE(TEVIORegistryEntry::registryEntryInPlane("", "/rom", registry));
}

TEST(TEVIORegistryEntry, TypedReadersGiveTheirAbsentResults)
{
    const auto registry = sampleRegistry();
    const auto entry = nub(registry);
    const TEVIORegistryEntry none;

    EXPECT_EQ(entry->stringValueWithName("text"), "Drive");
    EXPECT_FALSE(entry->stringValueWithName("empty").isNull());
    EXPECT_EQ(entry->stringValueWithName("nul"), "AB");
    EXPECT_EQ(entry->stringValueWithName("plain"), "MacBookPro9,1");
    for (const char* absent : {"bad", "count", "missing"})
        EXPECT_TRUE(entry->stringValueWithName(absent).isNull()) << absent;
    EXPECT_TRUE(none.stringValueWithName("text").isNull());

    EXPECT_EQ(entry->integerValueWithName("count"), 42);
    EXPECT_EQ(entry->integerValueWithName("real"), 2);
    for (const char* absent : {"text", "yes", "huge", "missing"})
        EXPECT_EQ(entry->integerValueWithName(absent), -1) << absent;
    EXPECT_EQ(none.integerValueWithName("count"), -1);

    EXPECT_TRUE(entry->boolValueWithName("yes"));
    EXPECT_FALSE(entry->boolValueWithName("one"));
    EXPECT_FALSE(none.boolValueWithName("yes"));

    EXPECT_EQ(entry->arrayValueWithName("list"), QVariantList{values::fromSigned(1)});
    EXPECT_FALSE(entry->arrayValueWithName("text"));
    EXPECT_TRUE(entry->hasValueWithName("empty"));
    EXPECT_FALSE(entry->hasValueWithName("missing"));
    EXPECT_FALSE(none.hasValueWithName("text"));
    EXPECT_EQ(entry->properties()->size(), 11);
    EXPECT_FALSE(none.properties());
}

TEST(TEVIORegistryEntry, WalksParentsChildrenAndDriverClass)
{
    const auto registry = sampleRegistry();
    const auto entry = nub(registry);
    const auto driver = entry->parentServiceEntry();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->childServiceEntry()->ioKitHandle(), entry->ioKitHandle());
    EXPECT_FALSE(entry->childServiceEntry());
    EXPECT_EQ(entry->driverClassName(), "AppleAHCIPort");
    EXPECT_EQ(driver->driverClassName(), "AppleAHCIPort");

    const auto battery = TEVIORegistryEntry::serviceObjectsMatchingName("AppleSmartBattery", registry)->at(0);
    EXPECT_TRUE(battery->driverClassName().isNull());
    EXPECT_TRUE(TEVIORegistryEntry().driverClassName().isNull());
    EXPECT_FALSE(TEVIORegistryEntry().parentServiceEntry());
    EXPECT_FALSE(TEVIORegistryEntry::createWithIOKitHandle(nullptr));
}

TEST(TEVIORegistryEntry, DescriptionListsTheProperties)
{
    const auto registry = sampleRegistry();
    const auto battery = TEVIORegistryEntry::serviceObjectsMatchingName("AppleSmartBattery", registry)->at(0);
    EXPECT_EQ(battery->description(), "TEVIORegistryEntry: {\n    count = 7;\n}\n");
    EXPECT_EQ(TEVIORegistryEntry().description(), "TEVIORegistryEntry: (null)\n");
}

// Inside a reading scope an entry answers from its first reading, on the scope's thread only; once the
// outermost scope ends, reads are live again.
TEST(TEVIORegistryEntry, AReadingScopeReadsEachEntryOnceOnItsThread)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/sys/class/power_supply/BAT0/";
    const QList<QPair<QString, QByteArray>> files = {{"type", "Battery"}, {"present", "1"}, {"charge_full", "5000000"}};
    for (const auto& [file, text] : files)
        kelvaro::test::writeFile(folder + file, text + "\n");
    const auto setMillivolts = [&](int mv) { kelvaro::test::writeFile(folder + "voltage_now", QByteArray::number(mv * 1000) + "\n"); };
    setMillivolts(12000);
    const auto registry = platform::LinuxIORegistry::build(platform::HostRoot(dir.path()),
                                                           {std::make_shared<platform::PowerSupplyBatteryProvider>()});
    const auto battery = TEVIORegistryEntry::serviceObjectsMatchingName("AppleSmartBattery", registry)->at(0);
    const auto onAnotherThread = [&] {
        qint64 read = 0;
        std::thread([&] { read = battery->snapshot()->integerValueWithName("Voltage"); }).join();
        return read;
    };

    std::optional<TEVIORegistryEntry::ReadingScope> outer, inner;
    const struct {
        const char* what;
        std::function<void()> step;
        qint64 snapshot, value, otherThread; // mV
    } steps[] = {
        {"no scope", [] {}, 12000, 12000, 12000},
        {"no scope, a change", [&] { setMillivolts(11000); }, 11000, 11000, 11000},
        {"a scope, read once", [&] { outer.emplace(); battery->snapshot(); setMillivolts(10000); }, 11000, 11000, 10000},
        {"an inner scope comes and goes", [&] { inner.emplace(); inner.reset(); setMillivolts(9000); }, 11000, 11000, 9000},
        {"the scope ends", [&] { outer.reset(); }, 9000, 9000, 9000},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.step();
        EXPECT_EQ(battery->snapshot()->integerValueWithName("Voltage"), step.snapshot);
        EXPECT_EQ(battery->integerValueWithName("Voltage"), step.value);
        EXPECT_EQ(onAnotherThread(), step.otherThread);
    }
}
