/*
 * Tests the Linux registry providers against fake sysfs trees placed under temporary host roots.
 * `PowerSupplyBatteryProvider` turns `/sys/class/power_supply` files into `AppleSmartBattery`
 * entries with converted units and signs. `PowerSupplyWatch` keeps a signature matching the
 * provider's and filters kernel event messages. `DrmDisplayProvider` publishes connected outputs,
 * and `FixtureIORegistry` drifts values with the test clock. `FakeSysfs` writes flat files under
 * one class folder, while `LinkedSysfs` puts supplies under device folders reached through links,
 * so watch tests can add, remove and rename them. Each registry is built by
 * `LinuxIORegistry::build` with a single provider.
 */
#include "platform/foundation/HostRoot.h"
#include "platform/foundation/Values.h"
#include "platform/registry/DrmDisplayProvider.h"
#include "platform/registry/FixtureIORegistry.h"
#include "platform/registry/IORegistry.h"
#include "platform/registry/LinuxIORegistry.h"
#include "platform/registry/PowerSupplyBatteryProvider.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using platform::HostRoot;
using platform::IORegistry;
using platform::LinuxIORegistry;
namespace values = platform::values;

namespace {

using Files = QList<QPair<QString, QByteArray>>;

// A host root holding the given /sys/class/power_supply/<supply>/<attribute> files.
struct FakeSysfs {
    // Owns the tree; it is deleted with the `FakeSysfs`, so a `HostRoot` from `root()` must not be
    // used after that.
    QTemporaryDir dir;
    explicit FakeSysfs(const QString& folder, const Files& files)
    {
        // Each path is appended to the class folder, and every text gets a line feed, as sysfs
        // attributes end in one. The DRM test expects that feed inside the EDID bytes.
        for (const auto& [path, text] : files)
            kelvaro::test::writeFile(dir.path() + folder + path, text + "\n");
    }
    HostRoot root() const { return HostRoot(dir.path()); }
};

// A registry with only the battery provider, so `matchingClass` sees nothing from other providers.
std::shared_ptr<const IORegistry> batteriesOf(const HostRoot& root)
{
    return LinuxIORegistry::build(root, {std::make_shared<platform::PowerSupplyBatteryProvider>()});
}

const QString supplies = QStringLiteral("/sys/class/power_supply");

// A charge-based ACPI battery (µV, µA, µAh) beside a mains adapter; the driver reports the current unsigned.
Files acpiBattery(const QByteArray& status, const QByteArray& current, const QByteArray& online)
{
    // Chosen so each conversion is visible in the results. 12345678 µV becomes 12346 mV, which
    // shows rounding rather than truncation (12345). 5480000, 6100000 and 4380400 µAh become 5480,
    // 6100 and 4380 mAh. A temp of 299 tenths of a degree Celsius appears as 3031 tenths of a
    // kelvin.
    return {{"/AC/type", "Mains"},
            {"/AC/online", online},
            {"/BAT0/type", "Battery"},
            {"/BAT0/present", "1"},
            {"/BAT0/status", status},
            {"/BAT0/voltage_now", "12345678"},
            {"/BAT0/voltage_min_design", "11400000"},
            {"/BAT0/current_now", current},
            {"/BAT0/charge_full", "5480000"},
            {"/BAT0/charge_full_design", "6100000"},
            {"/BAT0/charge_now", "4380400"},
            {"/BAT0/cycle_count", "214"},
            {"/BAT0/manufacturer", "SMP"},
            {"/BAT0/model_name", "bq20z451"},
            {"/BAT0/serial_number", "10524"},
            {"/BAT0/temp", "299"},
            {"/BAT0/manufacture_year", "2017"},
            {"/BAT0/manufacture_month", "3"},
            {"/BAT0/manufacture_day", "15"}};
}

} // namespace

TEST(PowerSupplyBatteryProvider, ChargingDischargingAndFullGiveUnitsAndSignsOfTheBatteryClass)
{
    struct Row {
        const char* name;
        QByteArray status, current, online;
        qint64 amperage;
        quint64 flags;
        bool charging, full;
    };
    // Amperage is in mA and its sign follows the status, not the driver. Discharging gives -1500
    // from either 1500000 or -1500000 µA, and charging gives +2000 from -2000400. The Flags value
    // differs with status and mains: 0x4 discharging, 0x7 charging on mains, 0x5 full on mains.
    const Row rows[] = {
        {"discharging, unsigned driver current", "Discharging", "1500000", "0", -1500, 0x4, false, false},
        {"discharging, negative driver current", "Discharging", "-1500000", "0", -1500, 0x4, false, false},
        {"charging, negative driver current", "Charging", "-2000400", "1", 2000, 0x7, true, false},
        {"full on mains", "Full", "0", "1", 0, 0x5, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeSysfs sysfs(supplies, acpiBattery(row.status, row.current, row.online));
        const auto batteries = batteriesOf(sysfs.root())->matchingClass("AppleSmartBattery");
        ASSERT_EQ(batteries.size(), 1u);
        EXPECT_EQ(batteries[0]->name(), "BAT0");
        EXPECT_TRUE(batteries[0]->conformsTo("IOPMPowerSource"));
        const QVariantMap p = batteries[0]->properties();
        EXPECT_EQ(p.value("Voltage"), values::fromSigned(12346));
        EXPECT_EQ(p.value("Amperage"), values::fromSigned(row.amperage));
        EXPECT_EQ(p.value("MaxCapacity"), values::fromSigned(5480));
        EXPECT_EQ(p.value("DesignCapacity"), values::fromSigned(6100));
        EXPECT_EQ(p.value("CurrentCapacity"), values::fromSigned(4380));
        EXPECT_EQ(p.value("CycleCount"), values::fromSigned(214));
        EXPECT_EQ(p.value("Manufacturer"), "SMP");
        EXPECT_EQ(p.value("DeviceName"), "bq20z451");
        EXPECT_EQ(p.value("FirmwareSerialNumber"), values::fromSigned(10524));
        // The numeric serial goes to `FirmwareSerialNumber`, so no text serial is published.
        EXPECT_FALSE(p.contains("BatterySerialNumber"));
        EXPECT_EQ(p.value("ManufactureDate"), values::fromSigned(0x4A6F)); // 15 March 2017
        EXPECT_EQ(p.value("Temperature"), values::fromSigned(3031));       // 29.9 °C in 0.1 K
        EXPECT_EQ(p.value("LegacyBatteryInfo").toMap().value("Flags"), values::fromUnsigned(row.flags));
        EXPECT_EQ(p.value("IsCharging"), values::fromBool(row.charging));
        EXPECT_EQ(p.value("FullyCharged"), values::fromBool(row.full));
    }
}

TEST(PowerSupplyBatteryProvider, AUsbChargerCountsAsExternalPower)
{
    // The mains adapter is offline, yet an online USB supply gives the same Flags, 0x7, as
    // charging on mains.
    Files files = acpiBattery("Charging", "2000000", "0");
    files.append(qMakePair(QStringLiteral("/ucsi-source-psy-USBC000:001/type"), QByteArray("USB")));
    files.append(qMakePair(QStringLiteral("/ucsi-source-psy-USBC000:001/online"), QByteArray("1")));
    const FakeSysfs sysfs(supplies, files);
    const auto batteries = batteriesOf(sysfs.root())->matchingClass("AppleSmartBattery");
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0]->properties().value("LegacyBatteryInfo").toMap().value("Flags"), values::fromUnsigned(0x7));
}

TEST(PowerSupplyBatteryProvider, EnergyDriversAreConvertedByTheDesignVoltage)
{
    // µWh over the design voltage; the current comes from the power over the present voltage.
    const FakeSysfs sysfs(supplies, {{"/BAT1/type", "Battery"},
                                     {"/BAT1/status", "Discharging"},
                                     {"/BAT1/voltage_now", "11000000"},
                                     {"/BAT1/voltage_min_design", "11100000"},
                                     {"/BAT1/power_now", "16500000"},
                                     {"/BAT1/energy_full", "55500000"},
                                     {"/BAT1/energy_full_design", "66600000"},
                                     {"/BAT1/energy_now", "22200000"},
                                     {"/BAT1/serial_number", "SWD-A123"}});
    const QVariantMap p = batteriesOf(sysfs.root())->matchingClass("AppleSmartBattery").at(0)->properties();
    // Converted by the design voltage of 11.1 V: 55500000, 66600000 and 22200000 µWh give 5000,
    // 6000 and 2000 mAh. 16500000 µW over the present 11 V gives 1500 mA, negative because the
    // status is Discharging.
    EXPECT_EQ(p.value("Amperage"), values::fromSigned(-1500));
    EXPECT_EQ(p.value("MaxCapacity"), values::fromSigned(5000));
    EXPECT_EQ(p.value("DesignCapacity"), values::fromSigned(6000));
    EXPECT_EQ(p.value("CurrentCapacity"), values::fromSigned(2000));
    // A text serial is the battery's serial; there is no firmware number.
    EXPECT_EQ(p.value("FirmwareSerialNumber"), values::fromSigned(0));
    EXPECT_EQ(p.value("BatterySerialNumber"), "SWD-A123");
    // Unknown date and cycle count: an invalid date word and the kernel's 0.
    EXPECT_EQ(p.value("ManufactureDate"), values::fromSigned(0));
    EXPECT_EQ(p.value("CycleCount"), values::fromSigned(0));
    // With no temp file, the key is left out rather than set to zero.
    EXPECT_FALSE(p.contains("Temperature"));
}

TEST(PowerSupplyBatteryProvider, AbsentBatteryAndOtherSuppliesPublishNoReadings)
{
    // The Mains and Mouse supplies make no battery entries. `BAT0` with present 0 still gets one,
    // but with no properties, so its unreadable voltage is never parsed.
    const FakeSysfs sysfs(supplies, {{"/AC/type", "Mains"},
                                     {"/hidpp_battery_0/type", "Mouse"},
                                     {"/BAT0/type", "Battery"},
                                     {"/BAT0/present", "0"},
                                     {"/BAT0/voltage_now", "garbage"}});
    const auto batteries = batteriesOf(sysfs.root())->matchingClass("AppleSmartBattery");
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_TRUE(batteries[0]->properties().isEmpty());
}

TEST(PowerSupplyBatteryProvider, ReadingsFollowTheFilesLive)
{
    FakeSysfs sysfs(supplies, acpiBattery("Discharging", "1000000", "0"));
    const auto registry = batteriesOf(sysfs.root());
    const auto battery = registry->matchingClass("AppleSmartBattery").at(0);
    // The file is rewritten after the registry is built, and the next read shows 4000000 µAh as
    // 4000 mAh with no rebuild.
    kelvaro::test::writeFile(sysfs.dir.path() + supplies + "/BAT0/charge_now", "4000000\n");
    EXPECT_EQ(battery->property("CurrentCapacity"), values::fromSigned(4000));
}

namespace {

// Sysfs's shape: each supply's folder lies below its device, the class folder holds a link to it.
struct LinkedSysfs {
    QTemporaryDir dir;
    // The folder where a supply's attributes really live, beneath its device.
    QString device(const QString& name) const { return dir.path() + "/sys/devices/platform/" + name + "/power_supply/" + name; }
    QString link(const QString& name) const { return dir.path() + supplies + "/" + name; }
    void add(const QString& name, const QByteArray& type, const QByteArray& present)
    {
        kelvaro::test::writeFile(device(name) + "/type", type + "\n");
        // A null `present` writes no present file, as for the mains adapter.
        if (!present.isNull())
            kelvaro::test::writeFile(device(name) + "/present", present + "\n");
        QDir().mkpath(dir.path() + supplies);
        // The relative target, read from `/sys/class/power_supply`, resolves to the device folder
        // from `device(name)`.
        if (!QFile::link("../../devices/platform/" + name + "/power_supply/" + name, link(name)))
            ADD_FAILURE() << "cannot link " << name.toStdString();
    }
    void remove(const QString& name)
    {
        // Removes both the class link and the device folder, as when a supply is unplugged.
        QFile::remove(link(name));
        QDir(dir.path() + "/sys/devices/platform/" + name).removeRecursively();
    }
    // As a tool that writes a new file and renames it over the old one.
    void replace(const QString& path, const QByteArray& text)
    {
        // `QSaveFile` writes a new file and renames it over the path on commit, so the path then
        // names a different file from the one first written.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            ADD_FAILURE() << "cannot replace " << path.toStdString();
    }
};

} // namespace

// Whatever comes or goes, the watched signature is the one a fresh listing gives, at the very next call.
TEST(PowerSupplyWatch, ASupplyOrPackThatComesOrGoesIsSeenAtTheNextCall)
{
    LinkedSysfs sysfs;
    sysfs.add("AC", "Mains", QByteArray());
    sysfs.add("BAT0", "Battery", "1");
    const auto root = std::make_shared<const HostRoot>(sysfs.dir.path());
    platform::PowerSupplyWatch watch(root);
    // The steps below are only run when `isNotified()` is true.
    ASSERT_TRUE(watch.isNotified());
    QByteArray before = watch.signature();
    // Taken from a fresh provider on every check, so the watch can't pass by agreeing with a stale
    // copy of itself.
    ASSERT_EQ(before, platform::PowerSupplyBatteryProvider().changeSignature(*root));

    // A changes flag states whether the signature must differ from the previous step's. A new
    // voltage must not alter it; presence, added or removed supplies and the class folder must.
    const struct {
        const char* what;
        std::function<void()> change;
        bool changes;
    } steps[] = {
        {"nothing", [] {}, false},
        {"a reading beside \"present\" moves", [&] { kelvaro::test::writeFile(sysfs.device("BAT0") + "/voltage_now", "12000000\n"); }, false},
        {"the pack leaves its bay", [&] { kelvaro::test::writeFile(sysfs.device("BAT0") + "/present", "0\n"); }, true},
        {"a pack goes in, written by rename", [&] { sysfs.replace(sysfs.device("BAT0") + "/present", "1\n"); }, true},
        {"a second supply appears", [&] { sysfs.add("BAT1", "Battery", "1"); }, true},
        {"the new supply's pack leaves", [&] { kelvaro::test::writeFile(sysfs.device("BAT1") + "/present", "0\n"); }, true},
        {"the first supply goes", [&] { sysfs.remove("BAT0"); }, true},
        {"the class folder goes", [&] { QDir(sysfs.dir.path() + supplies).removeRecursively(); }, true},
        {"and comes back with a supply", [&] { sysfs.add("BAT2", "Battery", "1"); }, true},
        {"whose pack then leaves", [&] { kelvaro::test::writeFile(sysfs.device("BAT2") + "/present", "0\n"); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const QByteArray after = watch.signature();
        EXPECT_EQ(after, platform::PowerSupplyBatteryProvider().changeSignature(*root));
        EXPECT_EQ(after != before, step.changes);
        // Each step is compared with the one before, not with the starting signature.
        before = after;
    }
}

// A literal with its NUL separators.
template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    // N-1 drops only the literal's final terminator; the embedded NULs stay, where a `const char*`
    // constructor would stop at the first one.
    return QByteArray(text, N - 1);
}

TEST(PowerSupplyWatch, OnlyAPowerSupplysDeviceEventCounts)
{
    const struct {
        const char* what;
        QByteArray message;
        bool counts;
    } rows[] = {
        {"a pack's supply added", bytes("add@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0ACTION=add\0"
                                             "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0SUBSYSTEM=power_supply\0"
                                             "POWER_SUPPLY_NAME=BAT0\0SEQNUM=4211\0"), true},
        {"a supply's change, the field last and unterminated", bytes("change@/x/power_supply/AC\0ACTION=change\0SUBSYSTEM=power_supply"), true},
        {"a disk's", bytes("change@/devices/virtual/block/sr0\0ACTION=change\0SUBSYSTEM=block\0"), false},
        {"a subsystem named alike", bytes("add@/x\0SUBSYSTEM=power_supply_x\0"), false},
        {"the name in the path only", bytes("remove@/x/power_supply/BAT0\0ACTION=remove\0SUBSYSTEM=acpi\0"), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::PowerSupplyWatch::isPowerSupplyEvent(row.message), row.counts) << row.what;
}

TEST(DrmDisplayProvider, ConnectedOutputsWithAnEdidBecomeDisplays)
{
    // 128 bytes are enough for any one output to have an EDID file.
    const QByteArray edid(128, '\x01');
    // `card0/dev` belongs to the card itself, not an output. Of the outputs, `DP-1` is
    // disconnected and `card1-DP-2` has no EDID, so only `eDP-1` and `HDMI-A-1` become displays.
    const FakeSysfs sysfs(QStringLiteral("/sys/class/drm"),
                          {{"/card0/dev", "226:0"},
                           {"/card0-eDP-1/status", "connected"},
                           {"/card0-eDP-1/edid", edid},
                           {"/card0-DP-1/status", "disconnected"},
                           {"/card0-DP-1/edid", edid},
                           {"/card0-HDMI-A-1/status", "connected"},
                           {"/card0-HDMI-A-1/edid", edid},
                           {"/card1-DP-2/status", "connected"}});
    const auto registry =
        LinuxIORegistry::build(sysfs.root(), {std::make_shared<platform::DrmDisplayProvider>()});
    const auto displays = registry->matchingClass("IODisplay");
    ASSERT_EQ(displays.size(), 2u);
    // The eDP output gets the backlight class and the HDMI one the plain class.
    EXPECT_EQ(displays[0]->className(), "AppleDisplay");
    EXPECT_EQ(displays[0]->name(), "HDMI-A-1");
    EXPECT_EQ(displays[1]->className(), "AppleBacklightDisplay");
    EXPECT_EQ(displays[1]->name(), "eDP-1");
    // The file as written, with the line feed FakeSysfs appends.
    EXPECT_EQ(displays[1]->property("IODisplayEDID"), values::fromData(edid + "\n"));
}

TEST(FixtureIORegistry, DriftMovesPropertiesWithTheClockWithinBounds)
{
    const QVariantMap battery{
        {"Class", QVariantList{"AppleSmartBattery", "IOService"}},
        {"Properties", QVariantMap{{"CurrentCapacity", values::fromSigned(1000)},
                                   {"CellVoltage", QVariantList{values::fromSigned(4000), values::fromSigned(3990)}},
                                   {"Temperature", values::fromReal(30.0)}}},
        {"Drift", QVariantMap{{"CurrentCapacity", QVariantMap{{"PerSecond", -0.5}, {"Minimum", 900}}},
                              {"CellVoltage", QVariantMap{{"PerSecond", -0.01}}},
                              {"Temperature", QVariantMap{{"PerSecond", 0.25}, {"Maximum", 31.0}}}}}};
    // Drift is in units per second, optionally bounded by Minimum and Maximum.
    const auto loaded = platform::FixtureIORegistry::load({battery});
    ASSERT_TRUE(loaded.registry) << loaded.error.toStdString();
    const auto entry = loaded.registry->matchingClass("AppleSmartBattery").at(0);
    EXPECT_EQ(entry->property("CurrentCapacity"), values::fromSigned(1000));

    kelvaro::test::clock()->advanceSeconds(100);
    // After 100 s, 1000 - 0.5*100 = 950. Each voltage element falls by 0.01*100 = 1, giving 4000
    // to 3999 and 3990 to 3989. The temperature would reach 30 + 25 = 55 but is held at the
    // Maximum of 31.
    EXPECT_EQ(entry->property("CurrentCapacity"), values::fromSigned(950));
    EXPECT_EQ(entry->property("CellVoltage"), QVariant(QVariantList{values::fromSigned(3999), values::fromSigned(3989)}));
    EXPECT_EQ(entry->property("Temperature"), values::fromReal(31.0));

    kelvaro::test::clock()->advanceSeconds(1000);
    // After 1100 s in all, 1000 - 550 = 450, which is held at the Minimum of 900.
    EXPECT_EQ(entry->property("CurrentCapacity"), values::fromSigned(900));

    // A rate that is not a number leaves the value as stored.
    const QVariantMap odd{
        {"Class", QVariantList{"AppleSmartBattery", "IOService"}},
        {"Properties", QVariantMap{{"CurrentCapacity", values::fromSigned(1000)}}},
        {"Drift", QVariantMap{{"CurrentCapacity", QVariantMap{{"PerSecond", std::numeric_limits<double>::quiet_NaN()}}}}}};
    const auto oddLoaded = platform::FixtureIORegistry::load({odd});
    ASSERT_TRUE(oddLoaded.registry) << oddLoaded.error.toStdString();
    const auto oddEntry = oddLoaded.registry->matchingClass("AppleSmartBattery").at(0);
    // After 10 s with a NaN rate the value is still 1000.
    kelvaro::test::clock()->advanceSeconds(10);
    EXPECT_EQ(oddEntry->property("CurrentCapacity"), values::fromSigned(1000));
}

TEST(FixtureIORegistry, DriftOfAMissingOrTextPropertyFailsTheLoad)
{
    const auto with = [](const QVariantMap& drift) {
        return QVariantMap{{"Class", QVariantList{"AppleSmartBattery"}},
                           {"Properties", QVariantMap{{"DeviceName", "bq20z451"}, {"Voltage", values::fromSigned(1)}}},
                           {"Drift", drift}};
    };
    struct Row { QVariantMap drift; const char* error; };
    // A drift on a text or an absent property, a drift without `PerSecond` and an unknown key
    // inside a drift each fail. The message begins with the full key path under
    // `Registry[0].Drift`.
    const Row rows[] = {
        {{{"DeviceName", QVariantMap{{"PerSecond", 1}}}}, "Registry[0].Drift.DeviceName: the property must be"},
        {{{"Missing", QVariantMap{{"PerSecond", 1}}}}, "Registry[0].Drift.Missing: the property must be"},
        {{{"Voltage", QVariantMap{{"Minimum", 1}}}}, "Registry[0].Drift.Voltage: needs PerSecond"},
        {{{"Voltage", QVariantMap{{"PerSecond", 1}, {"Rate", 2}}}}, "Registry[0].Drift.Voltage.Rate: unknown key"},
    };
    for (const Row& row : rows) {
        const auto loaded = platform::FixtureIORegistry::load({with(row.drift)});
        EXPECT_FALSE(loaded.registry);
        // `startsWith` because each message goes on past the part checked.
        EXPECT_TRUE(loaded.error.startsWith(row.error)) << loaded.error.toStdString();
    }
}
