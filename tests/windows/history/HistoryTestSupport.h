/*
 * Gives the history window tests a gtest fixture and a fake application controller that stand in
 * for the running program. HistoryTest::SetUp writes a temporary bundle holding an empty
 * Info.plist and a Localizable.strings, makes it the main bundle, opens user defaults in the same
 * directory and sets the overlay animation duration to zero. TearDown empties the controller's
 * window list and then clears the main bundle. addGauge files each gauge under its identifier in
 * three places: the controller's identifier list, its gauge map and its history map. makeWindow
 * binds a new overlay window to the same FakeController, which serves as both look-ups and
 * registry, and appends it to the window list. The controller answers every query from its public
 * fields and logs each history request, so a test fills in data first and can then check what the
 * window asked for.
 */
#pragma once
// Shared by the history window tests: gauges over a fake sensor source, a fake controller with histories
// and a window list, and windows bound to it.

#include "app/model/ApplicationWindows.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"
#include "tests/support/FakeSensorSource.h"
#include "tests/support/TestEnvironment.h"
#include "windows/history/HistoryOverlayWindowController.h"

#include <QLocale>
#include <QTemporaryDir>

#include <cmath>

namespace historytest {

using FakeSource = kelvaro::test::FakeSensorSource;

inline QByteArray raws(const std::vector<qint64>& values)
{
    // Copies the vector's qint64 elements as raw bytes in host order, so a history of n samples is
    // n × 8 bytes; an empty vector gives an empty array, which the tests use for a gauge without
    // history.
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(qint64)));
}

// Presentation value v is raw v × 100; NaN is no value.
inline QByteArray values(std::initializer_list<double> presentation)
{
    std::vector<qint64> raw;
    for (const double v : presentation)
        raw.push_back(std::isnan(v) ? -1 : qint64(std::llround(v * 100)));
    return raws(raw);
}

// Plays both the look-up side and the window registry that windows bind to; tests set its public
// fields directly before making windows.
class FakeController final : public ControllerLookups, public HistoryWindowRegistry {
public:
    const QStringList& universalIdentifiersOfConnectedSensors() const override { return identifiers; }
    std::shared_ptr<TEVGauge> gaugeForUniversalSensorIdentifier(const QString& id) const override { return gauges.value(id); }
    QByteArray rawHistoryDataBetweenNowAndDate(const QDateTime& date, const QString& id, bool longTerm) override
    {
        // Logs the start date and the mode of every history request before answering, so tests can
        // compare the span a window asked for; an identifier with no stored history returns an
        // empty array.
        requests.append({date, longTerm});
        return histories.value(id);
    }
    double historyTimeDeltaForUniversalGaugeIdentifier(const QString& id, bool longTerm) override
    {
        // Any registered gauge steps 2 s per sample short-term and 60 s long-term; an identifier
        // without a gauge gets 0.
        return gauges.contains(id) ? (longTerm ? 60.0 : 2.0) : 0.0;
    }
    QList<std::shared_ptr<TEVGauge>> activeGaugesForConnectedClient(const std::shared_ptr<MonitoringClient>&) const override
    {
        return {};
    }
    std::optional<QVariantMap> knownMachineLimitsForConnectedClient(const std::shared_ptr<MonitoringClient>&) override
    {
        return std::nullopt;
    }
    MonitorPreferences* monitorPreferences() const override { return &monitor; }
    // An unset gauge returns a null QString, which the callers treat as "no computer to tell
    // apart".
    QString computerNameOfGauge(const TEVGauge& gauge) const override { return computerNames.value(&gauge); }
    const QList<std::shared_ptr<HistoryWindow>>& historyWindowControllers() const override { return windows; }
    std::shared_ptr<HistoryWindow> overlayHistoryWindowControllerForIdentifier(const QString& identifier) const override
    {
        // Returns the first window in the list that is a HistoryWindowController whose preferences
        // carry this overlay identifier; an empty identifier never matches, so windows that have
        // none are never found by it.
        for (const auto& window : windows)
            if (auto* c = dynamic_cast<HistoryWindowController*>(window.get()); c && !identifier.isEmpty()
                && c->preferences()->overlayIdentifier() == identifier)
                return window;
        return nullptr;
    }

    QStringList identifiers;
    QMap<QString, std::shared_ptr<TEVGauge>> gauges;
    QMap<QString, QByteArray> histories;
    QHash<const TEVGauge*, QString> computerNames; // as the controller tells computers of one name apart
    // Every history request in order, as (start date, long-term flag); tests read the last one.
    QList<QPair<QDateTime, bool>> requests;
    // mutable because monitorPreferences() is const yet hands out a modifiable pointer that tests
    // use to change settings.
    mutable MonitorPreferences monitor;
    QList<std::shared_ptr<HistoryWindow>> windows;
};

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes number formatting so that expected texts match on any machine; TearDown sets the C
        // locale again for tests that change it.
        QLocale::setDefault(QLocale::c());
        const auto plist = [](const QVariantMap& m) { return platform::writePropertyList(m, platform::PlistFormat::Xml); };
        kelvaro::test::writeFile(dir_.path() + "/Info.plist", plist({}));
        // Maps the unit codes that tests pass to addGauge, so a gauge with unit "C" shows °C in
        // the window.
        kelvaro::test::writeFile(dir_.path() + "/en.lproj/Localizable.strings", plist({{"C", "°C"}, {"rpm", "RPM"}}));
        platform::Bundle::setMain(platform::Bundle::fromDirectory(dir_.path()));
        // Defaults live in the temporary directory, so frames and columns stored under a window
        // name persist only for the later windows of the same test.
        defaults_ = std::make_shared<platform::UserDefaults>(dir_.path() + "/defaults.plist");
        // With a zero duration, windows shown or hidden by a call need no animation to finish
        // before the test reads them.
        HistoryOverlayWindowController::setAnimationDuration(0);
    }
    void TearDown() override
    {
        // Releases the windows while the main bundle set in SetUp is still in place.
        controller_.windows.clear();
        platform::Bundle::setMain(nullptr);
        QLocale::setDefault(QLocale::c());
    }
    std::shared_ptr<TEVGauge> addGauge(const QString& id, const QString& name, qint64 quantity, const QString& unit,
                                       const QByteArray& history)
    {
        // Each gauge has its own fake source holding the quantity and unit, kept alive in
        // sources_; every gauge uses sensor identifier S1, on its own source.
        sources_.append(std::make_shared<FakeSource>(quantity, unit));
        auto gauge = TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("S1"), sources_.last());
        EXPECT_TRUE(gauge);
        gauge->setCustomName(name);
        // The short name is the first five characters, e.g. "CPU DIE" → "CPU D", which the curve
        // label test relies on.
        gauge->setShortName(name.left(5));
        gauge->setPresentationColor(platform::Color::rgb(platform::Color::Space::DeviceRGB, 0.8f, 0.1f, 0.1f));
        controller_.identifiers.append(id);
        controller_.gauges.insert(id, gauge);
        controller_.histories.insert(id, history);
        return gauge;
    }
    // A window on `identifiers`, bound, in the controller's list.
    std::shared_ptr<HistoryOverlayWindowController> makeWindow(const QString& name, const QStringList& identifiers,
                                                               bool longTerm = false)
    {
        auto prefs = std::make_shared<HistoryWindowPreferences>();
        prefs->setWindowName(name);
        // sensorIdentifierList() returns a modifiable reference, so this assignment replaces the
        // window's list.
        prefs->sensorIdentifierList() = identifiers;
        prefs->setPrefersLongTermMode(longTerm);
        auto window = std::make_shared<HistoryOverlayWindowController>(defaults_);
        window->window()->resize(640, 360);
        // The controller is passed twice, as look-ups and as registry.
        window->bindToApplicationController(&controller_, &controller_, prefs);
        controller_.windows.append(window);
        // Posted only after the append, so the window is already in historyWindowControllers()
        // when the notification is delivered.
        platform::NotificationCenter::defaultCenter().post(HistoryWindow::wasAddedNotification,
                                                           static_cast<const HistoryWindow*>(window.get()));
        return window;
    }

    QTemporaryDir dir_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    QList<std::shared_ptr<FakeSource>> sources_;
    FakeController controller_;
};

} // namespace historytest
