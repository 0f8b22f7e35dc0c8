// The five information windows: the edge cases of each on scripted computers, and each filled from the
// simulated portable, tower and server, locally and through the loopback remote agent.

#include "windows/info/DisplayInfoDisplay.h"
#include "windows/info/DriveOverview.h"
#include "windows/info/SMBIOSSheetController.h"
#include "windows/info/SensorOverview.h"
#include "windows/info/SmartBatteryInfoDisplay.h"
#include "windows/info/SystemInfoDisplay.h"

#include "acquisition/TEVRemoteKelvaroClient.h"
#include "app/model/ControllerLookups.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVTimeUtilities.h"
#include "platform/desktop/widgets/ApplicationMenuBar.h"
#include "platform/desktop/widgets/PanelKeys.h"
#include "platform/foundation/SimulatedComputer.h"
#include "platform/foundation/Values.h"
#include "sensors/SensorLimitsManager.h"
#include "sensors/TEVSensorClassLoader.h"
#include "tests/app/controller/FakeMonitoringClient.h"
#include "tests/support/ProtocolTestPeer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnvironment.h"
#include "tests/windows/info/CoreBackedClient.h"
#include "tests/windows/info/ScriptedInfoClient.h"

#include "ui_DisplayInfo.h"
#include "ui_SmartBatteryInfo.h"
#include "ui_SystemInfo.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTableWidget>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

#include <gtest/gtest.h>

#include <functional>

namespace kt = kelvaro::test;
namespace values = platform::values;
using kt::ScriptedInfoClient;

namespace {

// Formats with the default locale and a fixed number of decimals, e.g. number(12.3456, 3) gives
// "12.346" in the C locale.
QString number(double v, int precision) { return QLocale().toString(v, 'f', precision); }

// The look-ups the sensor overview asks: a fixed gauge list and limits.
class Lookups final : public ControllerLookups {
public:
    // The rows the overview shows, returned as the client's active gauges.
    QList<std::shared_ptr<TEVGauge>> gauges;
    // The machine limits by unified sensor location; nullopt stands for no limits known.
    std::optional<QVariantMap> limits;
    // Returns a reference to an empty member, since the interface gives out a const reference.
    const QStringList& universalIdentifiersOfConnectedSensors() const override { return none_; }
    std::shared_ptr<TEVGauge> gaugeForUniversalSensorIdentifier(const QString&) const override { return nullptr; }
    QByteArray rawHistoryDataBetweenNowAndDate(const QDateTime&, const QString&, bool) override { return {}; }
    double historyTimeDeltaForUniversalGaugeIdentifier(const QString&, bool) override { return 1.0; }
    QList<std::shared_ptr<TEVGauge>> activeGaugesForConnectedClient(const std::shared_ptr<MonitoringClient>&) const override
    {
        return gauges;
    }
    std::optional<QVariantMap> knownMachineLimitsForConnectedClient(const std::shared_ptr<MonitoringClient>&) override
    {
        return limits;
    }
    // The overview tests pass no monitor preferences.
    MonitorPreferences* monitorPreferences() const override { return nullptr; }
    QString computerNameOfGauge(const TEVGauge&) const override { return computerName; }
    QString computerName; // null: the controller does not tell the computer apart

private:
    QStringList none_;
};

// One battery dictionary; with the defaults, 3000 of 4000 is a 75 % charge and 4000 of 5000 is 80
// % health, and a zero total or maximum removes one of them.
QVariantMap battery(const QVariantList& cells, double total = 4000, double maximum = 5000)
{
    return {{"BatteryDevice", "bq20z451"},
            {"SerialNumber", "D865033Y2CXF9CPAW"},
            {"Manufacturer", "SMP"},
            {"Voltage", 12.3456},
            {"Amperage", -1.5},
            {"BatteryTemperature", 30.2},
            {"CurrentCapacity", 3000.0},
            {"TotalCapacity", total},
            {"MaximumCapacity", maximum},
            {"ChargeCycles", values::fromUnsigned(321)},
            {"BatteryStatus", values::fromUnsigned(0b10001)}, // charger connected, not charging, reserve
            {"CellVoltages", cells}};
}

} // namespace

TEST(SensorOverview, LimitTextsAndTheDetailsLine)
{
    // Both gauges read raw values from this one fake client, which must be ready first.
    auto source = std::make_shared<kt::FakeMonitoringClient>(MonitorConnectionInfo::createForLocalMachine(QStringLiteral("Kelvaro")));
    source->becomeReady();
    const auto temperature = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("TC0D"), source);
    const auto fan = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("F0Ac"), source);
    ASSERT_TRUE(temperature && fan);

    const QVariant oneElement = QVariantList{6200.0};
    // A one-element list holds only the first end, the maximum: asked for the minimum (true), it
    // gives an empty text.
    EXPECT_EQ(SensorOverview::limitsPresentationForEntry(oneElement, fan, false), fan->localizedPresentationOfPresentationValue(6200));
    EXPECT_EQ(SensorOverview::limitsPresentationForEntry(oneElement, fan, true), QString());
    // With two elements, the minimum is the second, 1200.
    EXPECT_EQ(SensorOverview::limitsPresentationForEntry(QVariantList{6200.0, 1200.0}, fan, true),
              fan->localizedPresentationOfPresentationValue(1200));
    // No value, an empty list and a string all give an empty text.
    for (const QVariant& nothing : {QVariant(), QVariant(QVariantList()), QVariant(QStringLiteral("100"))})
        EXPECT_EQ(SensorOverview::limitsPresentationForEntry(nothing, fan, false), QString());
    // With no gauge there is nothing to format the value with, so the text is empty.
    EXPECT_EQ(SensorOverview::limitsPresentationForEntry(oneElement, nullptr, false), QString());

    struct Unit {
        qint64 code;
        double presented;
    };
    const qint64 saved = TEVGauge::preferredTemperatureDisplayUnit();
    // A limit of 100 under each of the five unit codes: codes 0 and 3 keep 100, 1 and 4 give 212,
    // and 2 gives 373.15.
    for (const Unit unit : {Unit{0, 100}, Unit{1, 212}, Unit{2, 373.15}, Unit{3, 100}, Unit{4, 212}}) {
        TEVGauge::setPreferredTemperatureDisplayUnit(unit.code);
        EXPECT_EQ(SensorOverview::limitsPresentationForEntry(QVariantList{100.0}, temperature, false),
                  temperature->localizedPresentationOfPresentationValue(unit.presented))
            << "unit " << unit.code;
        // Fans are not converted.
        EXPECT_EQ(SensorOverview::limitsPresentationForEntry(QVariantList{100.0}, fan, false),
                  fan->localizedPresentationOfPresentationValue(100));
    }
    // The unit is static, so it is restored for the tests that follow.
    TEVGauge::setPreferredTemperatureDisplayUnit(saved);

    // Both ends give "min ..max"; only a minimum gives ">min"; only a maximum gives "<max";
    // neither gives the fixed text.
    EXPECT_EQ(SensorOverview::limitsLine(QStringLiteral("1"), QStringLiteral("9")), QStringLiteral("1 ..9"));
    EXPECT_EQ(SensorOverview::limitsLine(QStringLiteral("1"), QString()), QStringLiteral(">1"));
    EXPECT_EQ(SensorOverview::limitsLine(QString(), QStringLiteral("9")), QStringLiteral("<9"));
    EXPECT_EQ(SensorOverview::limitsLine(QString(), QString()), QStringLiteral("not applicable or unknown"));

    // In the window: rows from the controller, limits by unified location, details of the selected row.
    Lookups lookups;
    // The limits are keyed by the fan's unified location, so only the fan row finds an entry.
    lookups.gauges = {temperature, fan};
    lookups.limits = QVariantMap{
        {SensorLimitsManager::unifiedSensorLocationForSensorDescription(fan->sensorDescription().get()), oneElement}};
    SensorOverview overview(source, QStringLiteral("Sensor Overview"));
    // Before a controller is set there are no rows.
    EXPECT_EQ(overview.numberOfRows(), 0);
    overview.setApplicationController(&lookups);
    // Opening fills the rows from activeGaugesForConnectedClient and the limits.
    overview.openWindow();
    ASSERT_EQ(overview.numberOfRows(), 2);
    EXPECT_EQ(overview.sensorTable()->rowCount(), 2);
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Location"), 1), fan->localizedLocation());
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Value"), 1), fan->localizedValue());
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Maximum"), 1), fan->localizedPresentationOfPresentationValue(6200));
    // The fan's entry has one element, so there is no minimum.
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Minimum"), 1), QString());
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Maximum"), 0), QString()) << "no entry for it";
    // An unknown column gives an empty text.
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Other"), 0), QString());

    overview.selectSensor(5);
    // Row 5 does not exist, so the details panel stays hidden.
    EXPECT_FALSE(overview.sensorInfoPanel()->isVisible());
    overview.selectSensor(1);
    EXPECT_TRUE(overview.sensorInfoPanel()->isVisible());
    EXPECT_EQ(overview.sensorInfoField(0)->text(), fan->localizedLocation());
    // With a null computer name from the controller, field 1 falls back to the client's own
    // computer name.
    EXPECT_EQ(overview.sensorInfoField(1)->text(), QStringLiteral("Fake computer"));
    // Field 8 is the limits line: the fan has only a maximum, so "<" comes before 6200.
    EXPECT_EQ(overview.sensorInfoField(8)->text(), QLatin1Char('<') + fan->localizedPresentationOfPresentationValue(6200));
    // Where another monitored computer shares its name, the computer is named as the controller tells it apart.
    lookups.computerName = QStringLiteral("Fake computer (10.0.0.1:37037)");
    // Selected again, so the details are rebuilt with the new name.
    overview.selectSensor(1);
    EXPECT_EQ(overview.sensorInfoField(1)->text(), lookups.computerName);
    overview.selectSensor(0);
    // The temperature has no limits entry, so neither end is known.
    EXPECT_EQ(overview.sensorInfoField(8)->text(), QStringLiteral("not applicable or unknown"));

    lookups.gauges.clear();
    overview.updateContents();
    // An empty gauge list empties the table on the next update.
    EXPECT_EQ(overview.sensorTable()->rowCount(), 0);
}

// The details panel follows its sensor tick after tick, opens beside its overview, goes with it, and
// answers the keys a window with the menu bar would.
TEST(SensorOverview, TheDetailsPanelFollowsItsSensorAndItsOverview)
{
    auto source = std::make_shared<kt::FakeMonitoringClient>(MonitorConnectionInfo::createForLocalMachine(QStringLiteral("Kelvaro")));
    source->becomeReady();
    const auto temperature = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("TC0D"), source);
    ASSERT_TRUE(temperature);
    Lookups lookups;
    // The overview gets only the temperature gauge.
    lookups.gauges = {temperature};
    // The overview's menu bar has its own Ctrl+W and Ctrl+Q.
    platform::ApplicationMenuBar::setMaker([](QWidget* owner) {
        auto* bar = new QMenuBar(owner);
        QMenu* file = bar->addMenu(QStringLiteral("File"));
        file->addAction(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), owner, [owner] { owner->close(); });
        file->addAction(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), owner, [] { platform::PanelKeys::quit(); });
        return bar;
    });
    SensorOverview overview(source, QStringLiteral("Sensor Overview"));
    // The maker applies only while the overview is built; it is reset so that later windows get no
    // such bar.
    platform::ApplicationMenuBar::setMaker({});
    overview.setApplicationController(&lookups);
    QWidget* window = overview.window();
    window->setGeometry(20, 20, 300, 200);
    int quits = 0;
    // Counts quit requests instead of quitting; the guard removes the handler at the end, however
    // the test ends.
    platform::PanelKeys::setQuitHandler([&quits] { ++quits; });
    const auto restore = qScopeGuard([] { platform::PanelKeys::setQuitHandler({}); });

    // Esc, Ctrl+W and Ctrl+Q, each pressed on the panel in a pass of its own.
    const QKeySequence keys[] = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)};
    for (const QKeySequence& key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        source->raw[QStringLiteral("TC0D")] = 3000; // 30 °C
        // Each pass reopens the overview and selects the row again, since the previous key closed
        // the panel.
        overview.openWindow();
        overview.selectSensor(0);
        QWidget* panel = overview.sensorInfoPanel();
        ASSERT_TRUE(panel->isVisible());
        // The panel opens beside its overview, not over it, its left edge within 20 px of the
        // overview's right edge.
        EXPECT_FALSE(panel->frameGeometry().intersects(window->frameGeometry())) << "beside, not over it";
        EXPECT_LE(std::abs(panel->frameGeometry().left() - window->frameGeometry().right()), 20);
        // Field 7 shows the value; after the raw value changes, one update refreshes it to match
        // the gauge and the table's Value cell.
        const QString before = overview.sensorInfoField(7)->text();
        source->raw[QStringLiteral("TC0D")] = 3100;
        overview.updateContents();
        EXPECT_NE(overview.sensorInfoField(7)->text(), before);
        EXPECT_EQ(overview.sensorInfoField(7)->text(), temperature->localizedValue());
        EXPECT_EQ(overview.sensorInfoField(7)->text(), overview.objectValueForTableColumn(QStringLiteral("Value"), 0));

        panel->activateWindow();
        // The panel must be the active window for the key to reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        // The first and only key combination of the sequence.
        const QKeyCombination combination = key[0];
        QTest::keyClick(panel, combination.key(), combination.keyboardModifiers());
        if (combination.key() == Qt::Key_Q) {
            // The panel's Ctrl+Q reaches the quit handler installed above, once.
            EXPECT_EQ(quits, 1);
            // Closed with its overview.
            overview.closeWindow();
        }
        // Esc and Ctrl+W hide the panel by themselves; Ctrl+Q does so with its overview.
        EXPECT_FALSE(panel->isVisible());
    }
}

// Tick after tick the table reads as the gauges and limits do now: every change of a value, a limit, a
// format, the unit, the gauge's state or the gauges listed shows at the next tick, and nothing else changes.
TEST(SensorOverview, EachTickShowsWhatChangedSinceTheLast)
{
    auto source = std::make_shared<kt::FakeMonitoringClient>(MonitorConnectionInfo::createForLocalMachine(QStringLiteral("Kelvaro")));
    source->becomeReady();
    const auto temperature = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("TC0D"), source);
    const auto fan = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("F0Ac"), source);
    ASSERT_TRUE(temperature && fan);
    // The limits are keyed by the fan's unified location, so only the fan row has limits.
    const QString fanLocation = SensorLimitsManager::unifiedSensorLocationForSensorDescription(fan->sensorDescription().get());
    Lookups lookups;
    lookups.gauges = {temperature, fan};
    lookups.limits = QVariantMap{{fanLocation, QVariantList{6200.0, 1200.0}}};
    const qint64 unit = TEVGauge::preferredTemperatureDisplayUnit();
    // Restores the static unit that one case changes, even if an expectation fails.
    const auto restore = qScopeGuard([unit] { TEVGauge::setPreferredTemperatureDisplayUnit(unit); });
    SensorOverview overview(source, QStringLiteral("Sensor Overview"));
    overview.setApplicationController(&lookups);
    overview.openWindow();
    // The four columns of every row, read row by row from the table items.
    const auto cells = [&] {
        QStringList texts;
        for (int row = 0; row < overview.sensorTable()->rowCount(); ++row)
            for (int column = 0; column < 4; ++column)
                texts << overview.sensorTable()->item(row, column)->text();
        return texts;
    };
    // What those four columns should read now, computed straight from the gauges, the limits and
    // limitsPresentationForEntry.
    const auto fresh = [&] {
        QStringList texts;
        for (const auto& gauge : std::as_const(lookups.gauges)) {
            const QVariant entry = lookups.limits->value(
                SensorLimitsManager::unifiedSensorLocationForSensorDescription(gauge->sensorDescription().get()));
            texts << gauge->localizedLocation() << gauge->localizedValue()
                  << SensorOverview::limitsPresentationForEntry(entry, gauge, false)
                  << SensorOverview::limitsPresentationForEntry(entry, gauge, true);
        }
        return texts;
    };
    // Each change with the number of cells it must alter: a new limit changes only the fan's
    // maximum; the unit only the temperature's value, which has no limits; the format or disabling
    // the fan changes its value and both ends; the gone gauge removes four cells and moves the
    // fan's four into row 0, where all differ, for 8.
    const struct Case {
        const char* name;
        std::function<void()> change;
        int changedCells;
    } cases[] = {
        {"nothing", [] {}, 0},
        {"a value", [&] { source->raw[QStringLiteral("TC0D")] = 3150; }, 1},
        {"a limit", [&] { lookups.limits = QVariantMap{{fanLocation, QVariantList{7000.0, 1200.0}}}; }, 1},
        {"the fan's format", [&] { fan->setFormatTag(2); }, 3},
        {"the temperature unit", [] { TEVGauge::setPreferredTemperatureDisplayUnit(TEVGauge::Fahrenheit); }, 1},
        {"the fan disabled", [&] { fan->setEnabled(false); }, 3},
        {"the first gauge gone", [&] { lookups.gauges = {fan}; }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = cells();
        c.change();
        overview.updateContents();
        const QStringList after = cells();
        // Every cell must be current after one update, whatever changed.
        EXPECT_EQ(after, fresh());
        // Cells added or removed count as changed, one per cell.
        int changed = int(std::abs(after.size() - before.size()));
        for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i)
            changed += before[i] != after[i];
        EXPECT_EQ(changed, c.changedCells);
    }
}

// A tick makes and sets the rows the table shows; the others wait until scrolled to, the view grows, or one is
// selected or read.
TEST(SensorOverview, RowsOutOfViewWaitUntilShownSelectedOrRead)
{
    auto source = std::make_shared<kt::FakeMonitoringClient>(MonitorConnectionInfo::createForLocalMachine(QStringLiteral("Kelvaro")));
    source->becomeReady();
    Lookups lookups;
    // Forty rows, more than the 300 × 200 window shows at once; all read TC0D on the one source,
    // so every row shows the same value.
    for (int i = 0; i < 40; ++i)
        lookups.gauges.append(TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("TC0D"), source));
    SensorOverview overview(source, QStringLiteral("Sensor Overview"));
    overview.setApplicationController(&lookups);
    QTableWidget* table = overview.sensorTable();
    const int last = 39;
    // Reads the item's text directly, which does not bring the row up to date.
    const auto shown = [&](int row) { return table->item(row, 1)->text(); };
    const struct Case {
        const char* name;
        std::function<void()> bringIn;
    } cases[] = {
        {"scrolled to", [&] { table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum()); }},
        {"a larger view", [&] { overview.window()->resize(600, 2000); }},
        {"selected", [&] { overview.selectSensor(last); }},
        {"read", [&] { overview.objectValueForTableColumn(QStringLiteral("Value"), last); }},
    };
    qint64 raw = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same small, shown window scrolled to the top, with an update
        // so that the rows in view are current.
        overview.window()->setGeometry(20, 20, 300, 200);
        overview.openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overview.window()));
        table->verticalScrollBar()->setValue(0);
        overview.updateContents();
        const QString before = shown(last);
        // Raised by 100 on every case, so the value always differs from the previous one.
        source->raw[QStringLiteral("TC0D")] = raw += 100;
        overview.updateContents();
        const QString now = lookups.gauges.first()->localizedValue();
        ASSERT_NE(now, before);
        EXPECT_EQ(shown(0), now);
        // The last row was out of view at the update and still shows the previous value.
        EXPECT_EQ(shown(last), before) << "out of view";
        c.bringIn();
        // Lets the scroll, the resize or the selection run its pending work before reading.
        QApplication::processEvents();
        EXPECT_EQ(shown(last), now);
        // Reading through the overview gives the current value too.
        EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Value"), last), now);
        overview.closeWindow();
    }
}

// A reader that reads a row without asking the overview first finds it current though it lay out of view at the
// tick: a screen reader started after the rows began to wait, and a copy of the current row scrolled away.
TEST(SensorOverview, RowsOutOfViewThatAReaderReadsWithoutAskingAreCurrent)
{
    auto source = std::make_shared<kt::FakeMonitoringClient>(MonitorConnectionInfo::createForLocalMachine(QStringLiteral("Kelvaro")));
    source->becomeReady();
    Lookups lookups;
    for (int i = 0; i < 40; ++i)
        lookups.gauges.append(TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("TC0D"), source));
    SensorOverview overview(source, QStringLiteral("Sensor Overview"));
    overview.setApplicationController(&lookups);
    QTableWidget* table = overview.sensorTable();
    // The platform's accessibility bridge; once active, the table answers accessible queries.
    QPlatformAccessibility* bridge = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_TRUE(bridge);
    // Switches the bridge off whenever the test ends.
    const auto stop = qScopeGuard([bridge] { bridge->setActive(false); });
    const int last = 39;
    const struct Case {
        const char* name;
        // What each case does while the last row is in view, before the update.
        std::function<void()> before; // with the last row in view
        std::function<QString()> read;
    } cases[] = {
        {"a screen reader started late", [] {},
         [&] {
             // The reader starts only after the update, so the rows out of view are already
             // waiting.
             bridge->setActive(true);
             QApplication::processEvents();
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table);
             QAccessibleTableInterface* cells = accessible ? accessible->tableInterface() : nullptr;
             // Column 1 of the last row, its Value cell, read as a reader would.
             QAccessibleInterface* cell = cells ? cells->cellAt(last, 1) : nullptr;
             return cell ? cell->text(QAccessible::Name) : QString();
         }},
        {"a copy of the current row", [&] { table->setCurrentCell(last, 1); },
         [&] {
             // Cleared so that an earlier clipboard text cannot match.
             QApplication::clipboard()->clear();
             table->setFocus();
             QTest::keySequence(table, QKeySequence::Copy);
             return QApplication::clipboard()->text();
         }},
    };
    qint64 raw = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overview.window()->setGeometry(20, 20, 300, 200);
        overview.openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overview.window()));
        // The last row is brought into view for before(), then scrolled out again, so it lies out
        // of view at both updates.
        table->scrollToBottom();
        c.before();
        table->scrollToTop();
        overview.updateContents();
        const QString before = lookups.gauges.first()->localizedValue();
        source->raw[QStringLiteral("TC0D")] = raw += 100;
        overview.updateContents();
        const QString now = lookups.gauges.first()->localizedValue();
        ASSERT_NE(now, before);
        // Whichever way the row is read, it must show the value from the latest update.
        EXPECT_EQ(c.read(), now);
        // Switched off after each case, so the next case starts without a reader.
        bridge->setActive(false);
        overview.closeWindow();
    }
}

TEST(SmartBatteryInfoDisplay, FillsTheFirstBatteryAndItsCells)
{
    auto client = std::make_shared<ScriptedInfoClient>();
    // Two cells, at 3.9876 V and 4.0 V.
    client->battery = battery({3.9876, 4.0});
    SmartBatteryInfoDisplay display(client, QStringLiteral("Battery Information"));
    display.openWindow();
    const auto& ui = display.ui();
    EXPECT_EQ(ui.headlineField->text(), QStringLiteral("Smart Battery Unit"));
    EXPECT_EQ(ui.batteryNameField->text(), QStringLiteral("bq20z451"));
    // Volts with three decimals: 12.3456 gives 12.346 in the default locale.
    EXPECT_EQ(ui.voltageField->text(), number(12.3456, 3) + QStringLiteral(" V"));
    EXPECT_EQ(ui.currentField->text(), number(-1.5, 3) + QStringLiteral(" A"));
    EXPECT_EQ(ui.currentCapacityField->text(), number(3000, 0) + QStringLiteral(" mAh"));
    // 3000 of a total of 4000 is 75, padded to three places, hence the leading space.
    EXPECT_EQ(ui.capacityPercentageField->text(), QStringLiteral(" 75 %"));
    EXPECT_EQ(ui.capacityLevelIndicator->value(), 75);
    // A total of 4000 of the maximum 5000 gives 80.
    EXPECT_EQ(ui.capacityHealthPercentageField->text(), QStringLiteral(" 80 %"));
    EXPECT_EQ(ui.capacityHealthLevelIndicator->value(), 80);
    EXPECT_EQ(ui.chargerConnectedStatusField->text(), QStringLiteral("Yes"));
    EXPECT_EQ(ui.chargingStatusField->text(), QStringLiteral("No"));
    EXPECT_EQ(ui.reserveStatusField->text(), QStringLiteral("Yes"));
    EXPECT_EQ(ui.chargeCyclesField->text(), QStringLiteral("321"));
    EXPECT_EQ(ui.manufacturingDateField->text(), QString()) << "a missing value is an empty field";
    // Two cells: 1 and 2 shown, 3 and 4 hidden with their labels.
    EXPECT_EQ(ui.cell1VoltageLabel->text(), QStringLiteral("Cell 1:"));
    // The indicator shows millivolts, cut off rather than rounded: 3.9876 V gives 3987.
    EXPECT_EQ(ui.cell1VoltageIndicator->value(), 3987);
    EXPECT_EQ(ui.cell2VoltageField->text(), number(4.0, 3) + QStringLiteral(" V"));
    for (QWidget* shown : {static_cast<QWidget*>(ui.cell1VoltageIndicator), static_cast<QWidget*>(ui.cell2VoltageLabel),
                           static_cast<QWidget*>(ui.cell2VoltageIndicator), static_cast<QWidget*>(ui.cell2VoltageField)})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    for (QWidget* hidden : {static_cast<QWidget*>(ui.cell3VoltageLabel), static_cast<QWidget*>(ui.cell3VoltageIndicator),
                            static_cast<QWidget*>(ui.cell3VoltageField), static_cast<QWidget*>(ui.cell4VoltageLabel),
                            static_cast<QWidget*>(ui.cell4VoltageIndicator), static_cast<QWidget*>(ui.cell4VoltageField)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();

    // No design capacity: no health; no cells: cell 1 "not available".
    client->battery = battery({}, 4000, 0);
    // Design capacity 0: no health percentage can be computed, and with no cells, cell 1's label
    // says so.
    display.updateContents();
    EXPECT_EQ(ui.capacityHealthPercentageField->text(), QString());
    EXPECT_EQ(ui.capacityHealthLevelIndicator->value(), 0);
    EXPECT_EQ(ui.cell1VoltageLabel->text(), QStringLiteral("not available"));
    EXPECT_FALSE(ui.cell1VoltageIndicator->isVisible());
    EXPECT_FALSE(ui.cell2VoltageLabel->isVisible());
    // A total of 0 as well: no charge percentage either.
    client->battery = battery({}, 0, 0);
    display.updateContents();
    EXPECT_EQ(ui.capacityPercentageField->text(), QString());
    EXPECT_EQ(ui.capacityLevelIndicator->value(), 0);

    // The battery goes: the headline says so, the cell-1 indicator stays shown at 0.
    client->battery.reset();
    // Every field empties, but the cell-1 indicator stays shown, at 0.
    display.updateContents();
    EXPECT_EQ(ui.headlineField->text(), QStringLiteral("No battery available"));
    EXPECT_EQ(ui.voltageField->text(), QString());
    EXPECT_EQ(ui.cell1VoltageLabel->text(), QString());
    EXPECT_TRUE(ui.cell1VoltageIndicator->isVisible());
    EXPECT_EQ(ui.cell1VoltageIndicator->value(), 0);
    EXPECT_FALSE(ui.cell4VoltageField->isVisible());

    // Without a status there is no text, a null string.
    EXPECT_TRUE(SmartBatteryInfoDisplay::localizedStringForBatteryStatus(std::nullopt, 0).isNull());
}

TEST(SmartBatteryInfoDisplay, PrintfFormatsInTheUsersLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // %03.3f with a decimal comma: 12.3456 gives 12,346.
    EXPECT_EQ(SmartBatteryInfoDisplay::localizedNumberFormat(QStringLiteral("%03.3f V"), 12.3456), QStringLiteral("12,346 V"));
    // %4.f pads 57 to four places.
    EXPECT_EQ(SmartBatteryInfoDisplay::localizedNumberFormat(QStringLiteral("%4.f mAh"), 57.4), QStringLiteral("  57 mAh"));
    // 99.6 rounds up to 100, and %% becomes one percent sign.
    EXPECT_EQ(SmartBatteryInfoDisplay::localizedNumberFormat(QStringLiteral("%3.f %%"), 99.6), QStringLiteral("100 %"));
    // 12345 takes the German group separator and runs past the width of 4.
    EXPECT_EQ(SmartBatteryInfoDisplay::localizedNumberFormat(QStringLiteral("%4.f mAh"), 12345), QStringLiteral("12.345 mAh"));
    // Restores the default locale for the tests that follow.
    QLocale::setDefault(saved);
}

TEST(DisplayInfoDisplay, BrowsesTheDisplaysAndNamesEach)
{
    auto client = std::make_shared<ScriptedInfoClient>();
    // The date that starts the manufacturing week of the second display.
    const QDateTime week = QDateTime(QDate(2019, 3, 3), QTime(0, 0), Qt::UTC);
    // The first display has an empty ProductName and a model date; the second has no name at all
    // and a manufacturing date.
    client->displays = {
        QVariantMap{{"ManufacturerIDCode", values::fromUnsigned(0x0610)}, {"ManufacturerID", "APP"},
                    {"ProductID", values::fromUnsigned(0xA02E)}, {"ProductName", ""}, {"ProductNameFromOS", "Color LCD"},
                    {"AdditionalComment", "LP154WT1-SJE1"}, {"ModelDate", values::fromDate(QDateTime(QDate(2014, 1, 1), QTime(12, 0), Qt::UTC))},
                    {"SerialNumber", ""}},
        QVariantMap{{"ManufacturerIDCode", values::fromUnsigned(0x10AC)}, {"ManufacturerID", "DEL"},
                    {"ProductID", values::fromUnsigned(0xD0C2)}, {"ManufacturingDate", values::fromDate(week)},
                    {"SerialNumber", "CN0ABC"}},
    };
    DisplayInfoDisplay display(client, QStringLiteral("Display Information"));
    display.openWindow();
    const auto& ui = display.ui();
    EXPECT_EQ(display.numberOfBrowsableUnits(), 2u);
    EXPECT_EQ(ui.headlineField->text(), QStringLiteral("Display 1"));
    // The manufacturer code in hexadecimal without leading zeros, then the three-letter ID in
    // quotes.
    EXPECT_EQ(ui.manufacturerField->text(), QStringLiteral("610 ('APP')"));
    // The product ID in lower-case hexadecimal.
    EXPECT_EQ(ui.productIDField->text(), QStringLiteral("a02e"));
    // The empty ProductName gives way to ProductNameFromOS.
    EXPECT_EQ(ui.productNameField->text(), QStringLiteral("Color LCD"));
    EXPECT_EQ(ui.additionalInfoField->text(), QStringLiteral("LP154WT1-SJE1"));
    // A model date shows as a year alone, under the Model Year label.
    EXPECT_EQ(ui.dateLabel->text(), QStringLiteral("Model Year:"));
    EXPECT_EQ(ui.dateField->text(), QStringLiteral("2014"));

    display.browseUnits(1);
    EXPECT_EQ(display.visibleUnitIndex(), 1u);
    EXPECT_EQ(ui.headlineField->text(), QStringLiteral("Display 2"));
    // With no name from either key, the field says unknown.
    EXPECT_EQ(ui.productNameField->text(), QStringLiteral("unknown"));
    EXPECT_EQ(ui.dateLabel->text(), QStringLiteral("Manufacturing Date:"));
    // A manufacturing date shows the week that begins on it.
    EXPECT_EQ(ui.dateField->text(), QStringLiteral("Week of ") + TEVTimeUtilities::localizedDayRepresentationForDate(week));
    EXPECT_EQ(ui.serialNumberField->text(), QStringLiteral("CN0ABC"));
    display.browseUnits(1); // "next" from the last stays there
    EXPECT_EQ(display.visibleUnitIndex(), 1u);
    display.browseUnits(0);
    EXPECT_EQ(display.visibleUnitIndex(), 0u);
    display.browseUnits(0); // "previous" from the first wraps to the last
    EXPECT_EQ(display.visibleUnitIndex(), 1u);

    // One display left: the index starts over.
    client->displays.removeFirst();
    display.updateContents();
    EXPECT_EQ(display.visibleUnitIndex(), 0u);
    EXPECT_EQ(ui.headlineField->text(), QStringLiteral("Display 1"));
    client->displays.clear();
    display.updateContents();
    // With no displays left, the headline says so and the other fields empty.
    EXPECT_EQ(ui.headlineField->text(), QStringLiteral("No display connected"));
    EXPECT_EQ(ui.manufacturerField->text(), QString());
    EXPECT_EQ(ui.dateLabel->text(), QString());
}

TEST(DriveOverview, SMARTTextsAndColumns)
{
    struct Case {
        qint64 status;
        bool support;
        QString expected;
    };
    // With SMART supported, status 0 reads unknown, 1 failing, 2 verified and 3 has no text;
    // without support, any status reads not available.
    const Case cases[] = {{0, true, QStringLiteral("unknown")},   {1, true, QStringLiteral("failing")},
                          {2, true, QStringLiteral("verified")},  {3, true, QString()},
                          {2, false, QStringLiteral("not available")}, {-1, false, QStringLiteral("not available")}};
    for (const Case& c : cases)
        EXPECT_EQ(DriveOverview::localizedDescriptionOfSMARTStatus(c.status, c.support), c.expected) << c.status << c.support;

    auto client = std::make_shared<ScriptedInfoClient>();
    // The USB drive reports status 2 but no SMART support and no SMARTSerialNumber.
    client->drives = {QVariantMap{{"VendorAndProduct", "APPLE SSD SM0256F"}, {"InterconnectProtocol", "SATA"},
                                  {"SMARTSerialNumber", "S1K4NYAF"}, {"SupportsSMART", true}, {"SMARTStatus", values::fromSigned(2)}},
                      QVariantMap{{"VendorAndProduct", "USB Stick"}, {"InterconnectProtocol", "USB"},
                                  {"SupportsSMART", false}, {"SMARTStatus", values::fromSigned(2)}}};
    DriveOverview overview(client, QStringLiteral("Drive Overview"));
    overview.openWindow();
    ASSERT_EQ(overview.numberOfRows(), 2);
    EXPECT_EQ(overview.driveTable()->rowCount(), 2);
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("Drive"), 0), QStringLiteral("APPLE SSD SM0256F"));
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("SMARTSupport"), 0), QStringLiteral("yes"));
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("SMARTStatus"), 0), QStringLiteral("verified"));
    // No SMARTSerialNumber gives an empty cell.
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("SerialNumber"), 1), QString());
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("SMARTSupport"), 1), QStringLiteral("no"));
    // Status 2 is ignored because SupportsSMART is false.
    EXPECT_EQ(overview.objectValueForTableColumn(QStringLiteral("SMARTStatus"), 1), QStringLiteral("not available"));
}

TEST(SystemInfoDisplay, TakesMakerAndBoardSerialFromTheSMBIOSRecords)
{
    auto client = std::make_shared<ScriptedInfoClient>();
    SystemInfoDisplay display(client, QStringLiteral("System Information"));
    // Before any records, the vendor is an empty string, not a null one.
    EXPECT_EQ(display.systemVendor(), QStringLiteral(""));
    EXPECT_FALSE(display.systemVendor().isNull());
    const auto structure = [](quint64 type, const QVariantMap& contents) {
        return QVariantMap{{"TypeCode", values::fromUnsigned(type)}, {"Contents", contents}};
    };
    // Two type-1 records: the later manufacturer wins; values lose their surrounding whitespace,
    // so "\t C0BOARD \n" gives "C0BOARD".
    client->smbios = QVariantList{structure(1, {{"Manufacturer", "Early Inc."}}), structure(2, {{"SerialNumber", "\t C0BOARD \n"}}),
                                  structure(1, {{"Manufacturer", " Apple Inc.\r\n"}}), structure(4, {{"CPUSocket", "U3E1"}})};
    display.openWindow();
    EXPECT_EQ(display.systemVendor(), QStringLiteral("Apple Inc."));
    EXPECT_EQ(display.mainboardSerialNumber(), QStringLiteral("C0BOARD"));
    EXPECT_EQ(display.ui().systemVendorField->text(), QStringLiteral("Apple Inc."));
    // The one type-4 record reaches the sheet as one processor.
    EXPECT_EQ(display.smSheetController()->processors().size(), 1);

    // A list without those records empties them; no list at all keeps them.
    client->smbios = QVariantList{structure(4, {{"CPUSocket", "U3E1"}})};
    // A list with no type-1 record clears the vendor to an empty string.
    display.updateContents();
    EXPECT_EQ(display.systemVendor(), QStringLiteral(""));
    client->smbios = QVariantList{structure(1, {{"Manufacturer", "Apple Inc."}})};
    display.updateContents();
    client->smbios.reset();
    display.updateContents();
    // With no list at all, the vendor from the last list is kept.
    EXPECT_EQ(display.systemVendor(), QStringLiteral("Apple Inc."));
    EXPECT_EQ(display.smSheetController()->processors().size(), 0) << "the sheet keeps the last list it was given";

    // The sheet opens on the window and its close button ends it.
    display.openManagementSheet();
    QDialog* sheet = display.smSheetController()->window();
    EXPECT_TRUE(sheet->isVisible());
    // The sheet is a child of the information window.
    EXPECT_EQ(sheet->parentWidget(), display.window());
    sheet->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_FALSE(sheet->isVisible());
}

// --- The simulated computers ------------------------------------------------------------------------------

namespace {

// One simulated computer: its fixture directory and what its windows must show.
struct Expected {
    const char* computer;
    const char* model;
    const char* processor; // /proc/cpuinfo's "model name"
    bool hasBattery;
    bool hasDisplay;
};

// Each parameter loads its fixture computer, makes it current and loads the sensor classes;
// TearDown clears the current computer.
class SimulatedComputerWindows : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override
    {
        const auto loaded = platform::SimulatedComputer::load(
            kt::sourcePath(QStringLiteral("fixtures/computers/") + QLatin1String(GetParam().computer)));
        // A fixture that fails to load stops the test with the loader's error.
        ASSERT_TRUE(loaded.computer) << loaded.error.toStdString();
        platform::SimulatedComputer::setCurrent(loaded.computer);
        TEVSensorClassLoader::loadAll();
    }
    void TearDown() override { platform::SimulatedComputer::setCurrent(nullptr); }

    // What the windows show of the client, as texts.
    static QStringList fill(const std::shared_ptr<MonitoringClient>& client)
    {
        // The order is fixed: indices 0 to 5 come from the system window, then every drive cell,
        // then the battery and display texts.
        QStringList texts;
        SystemInfoDisplay system(client, QStringLiteral("System Information"));
        system.updateContents();
        const auto& sys = system.ui();
        texts << sys.modelCodeField->text() << sys.serialNumberField->text() << sys.processorField->text()
              << sys.memoryField->text() << system.systemVendor()
              << QString::number(system.smSheetController()->memoryDevices().size());
        DriveOverview drives(client, QStringLiteral("Drive Overview"));
        drives.updateContents();
        // Every column of every drive row.
        for (qsizetype row = 0; row < drives.numberOfRows(); ++row)
            for (const QString& column : DriveOverview::columnIdentifiers())
                texts << drives.objectValueForTableColumn(column, row);
        SmartBatteryInfoDisplay battery(client, QStringLiteral("Battery Information"));
        battery.updateContents();
        texts << battery.ui().headlineField->text() << battery.ui().batteryNameField->text();
        DisplayInfoDisplay display(client, QStringLiteral("Display Information"));
        display.updateContents();
        texts << display.ui().headlineField->text() << display.ui().manufacturerField->text()
              << display.ui().productNameField->text();
        return texts;
    }
};

} // namespace

TEST_P(SimulatedComputerWindows, FillLocallyAndThroughTheRemoteAgent)
{
    const Expected& expected = GetParam();
    // The local client reads the simulated computer's core directly.
    auto local = std::make_shared<kt::CoreBackedClient>(kt::ProtocolTestPeer::simulatedComputerCore()());
    const QStringList texts = fill(local);
    EXPECT_EQ(texts[0], QLatin1String(expected.model));
    EXPECT_FALSE(texts[1].isEmpty());
    // The processor text begins with the model name on a line of its own and has a "Family " part.
    EXPECT_TRUE(texts[2].startsWith(QLatin1String(expected.processor) + QLatin1Char('\n'))) << texts[2].toStdString();
    EXPECT_TRUE(texts[2].contains(QLatin1String("Family "))) << texts[2].toStdString();
    EXPECT_FALSE(texts[3].isEmpty());
    EXPECT_EQ(texts[4], QStringLiteral("Apple Inc."));
    // A count of "0" would mean the sheet listed no memory devices.
    EXPECT_NE(texts[5], QStringLiteral("0")) << "memory devices in the SMBIOS sheet";
    // The battery and display headlines must agree with whether this computer has each.
    EXPECT_TRUE(texts.contains(QStringLiteral("Smart Battery Unit")) == expected.hasBattery);
    EXPECT_TRUE(texts.contains(QStringLiteral("No battery available")) == !expected.hasBattery);
    EXPECT_TRUE(texts.contains(QStringLiteral("Display 1")) == expected.hasDisplay);
    EXPECT_TRUE(texts.contains(QStringLiteral("verified")) || texts.contains(QStringLiteral("unknown")) ||
                texts.contains(QStringLiteral("not available")))
        << "at least one drive";

    // A loopback protocol peer serving the same simulated core; the proxy connects to its port.
    kt::ProtocolTestPeer peer(kt::PeerOptions{kt::ProtocolTestPeer::simulatedComputerCore()});
    ASSERT_TRUE(peer.isListening());
    auto proxy = TEVRemoteKelvaroClient::createWithHostSpecifier(QStringLiteral("127.0.0.1"), peer.port());
    ASSERT_TRUE(proxy);
    // Waits up to 5 seconds for the peer to answer.
    ASSERT_TRUE(proxy->checkConnectivityWithTimeout(5.0));
    auto remote = std::make_shared<kt::CoreBackedClient>(proxy);
    EXPECT_TRUE(remote->isRemote());
    // The remote path must give exactly the same texts, in the same order, as the local one.
    EXPECT_EQ(fill(remote), texts);
}

// Three fixtures; the lambda names each instance after its fixture directory.
INSTANTIATE_TEST_SUITE_P(Computers, SimulatedComputerWindows,
                         ::testing::Values(Expected{"portable", "MacBookPro11,1", "Intel(R) Core(TM) i5-4258U CPU @ 2.40GHz", true, true},
                                           Expected{"tower", "MacPro6,1", "Intel(R) Xeon(R) CPU E5-1650 v2 @ 3.50GHz", false, true},
                                           Expected{"server", "MacPro7,1", "Intel(R) Xeon(R) W-3245 CPU @ 3.20GHz", false, false}),
                         [](const auto& info) { return std::string(info.param.computer); });
