/*
 * A scripted monitored computer for controller tests: its public fields set what each query
 * answers, and its counters and lists record what the controller asked. Answers go through
 * counted(), so any query made while no non-empty identification is set raises callsBeforeReady.
 * becomeReady() sets that identification and posts the ready notification; the other report
 * methods only post their notifications. History requests are stored, not answered, until the test
 * calls the kept callbacks itself.
 */
#pragma once
// A scripted monitored computer for the controller's tests: its facts, its sensors (temperatures "T…" and
// fans "F…", raw values in hundredths), and the reports a real client posts (ready, lost, failed, sleep).
// Records the calls that matter. Main thread only.

#include "acquisition/TEVMonitoringClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"
#include "tests/support/QuietMonitoringClient.h"

#include <QHash>
#include <QStringList>

namespace kelvaro::test {

class FakeMonitoringClient final : public QuietMonitoringClient {
public:
    // The serial also feeds the identification that becomeReady() derives when given none.
    explicit FakeMonitoringClient(std::shared_ptr<MonitorConnectionInfo> info, QString serial = QStringLiteral("C02FAKE"))
        : QuietMonitoringClient(std::move(info))
        , serial(std::move(serial))
    {
    }

    // --- Script -------------------------------------------------------------------------------------
    QString serial;
    QString name = QStringLiteral("Fake computer");
    QString model = QStringLiteral("MacBookPro5,1");
    bool remote = false;
    quint64 version = 1360;
    QStringList sensors = {QStringLiteral("TC0D"), QStringLiteral("F0Ac")};
    // Raw values by sensor identifier; a sensor missing here reads 4200.
    QHash<QString, qint64> raw;
    bool configurationChanged = false;
    bool historiesSaved = true;
    RemoteFailure failure = RemoteFailure::None;
    // Calls that would wait for a real client's thread, made before it reported ready.
    int callsBeforeReady = 0;
    int runs = 0;
    // hasActiveConnection() stays true only until the first shutdown() is counted.
    int shutdowns = 0;

    // A null argument derives the identification from the serial. An empty but non-null one leaves
    // identification_ empty, so later queries still count as made before ready.
    void becomeReady(const QString& identification = {})
    {
        identification_ = identification.isNull() ? TEVMonitoringClient::clientIdentifierFromSerialNumber(serial) : identification;
        post(isReadyNotification);
    }
    void loseConnection() { post(lostConnectionNotification); }
    void fail() { post(failedNotification); }
    void enterSleepMode() { post(enteredSleepModeNotification); }

    // --- MonitoringClient ----------------------------------------------------------------------------
    QString clientIdentification() const override { return identification_; }
    RemoteFailure remoteFailure() const override { return failure; }
    QString machineSerialNumber() override { return counted(serial); }
    QString machineName() override { return counted(name); }
    std::shared_ptr<TEVSensorDescription> sensorDescriptionForIdentifier(const QString& id) override
    {
        // An identifier not in sensors gets nullptr. The check itself still goes through
        // counted().
        if (!counted(sensors.contains(id)))
            return nullptr;
        TEVSensor sensor;
        sensor.setUniqueIdentifier(id);
        sensor.setLocationIdentifier(QStringLiteral("Location ") + id);
        // Identifiers starting with 'F' get quantity type 6, all others 1. So "F0Ac" is typed as a
        // fan and "TC0D" as a temperature.
        sensor.setQuantityType(id.startsWith(QLatin1Char('F')) ? 6 : 1);
        sensor.setSensorType(1);
        sensor.setPrecision(0.25, 0.5);
        return sensor.configurationDescription();
    }
    std::shared_ptr<TEVSensorValueConverter> sensorValueConverterForIdentifier(const QString& id) override
    {
        if (!counted(sensors.contains(id)))
            return nullptr;
        auto converter = std::make_shared<TEVSensorValueConverter>();
        converter->setConversionFunctionType(TEVSensorValueConverter::LinearFactor);
        converter->setLinearFactor(0.01);
        return converter;
    }
    // With the converter's factor of 0.01, the default 4200 converts to 42.
    qint64 cachedRawValueWithIdentifier(const QString& id) override { return raw.value(id, 4200); }
    // Returns nothing; counted(0) only records a call made before ready.
    void disableLocalAccess(bool, const QString&) override { counted(0); }

    bool hasActiveConnection() const override { return shutdowns == 0; }
    // Counts each call and returns true.
    bool run() override { return ++runs > 0; }
    void shutdown() override { ++shutdowns; }
    bool isRemote() override { return counted(remote); }
    quint64 versionCode() override { return counted(version); }
    QString hostName() override { return counted(name); }
    QString machineModelCode() override { return counted(model); }
    std::shared_ptr<const TEVMachineInfo> machineInfo() override { return nullptr; }
    QByteArray dataForMachinePresentationIcon() override { return {}; }
    quint64 numberOfAvailableSensors() override { return counted(quint64(sensors.size())); }
    quint64 numberOfAvailableBatteryUnits() override { return 0; }
    QStringList availableSensorIdentifiers() override { return counted(sensors); }
    void rescanForSensors() override {}
    bool hasDetectedConfigurationChange() override { return counted(configurationChanged); }
    void acknowledgeConfigurationChange() override { configurationChanged = false; }
    // A remote computer never reports saved histories, whatever historiesSaved says.
    bool saveLongTermHistoryBuffers() override { return !remote && historiesSaved; }
    // Histories: a call that would wait for the thread is counted; one asked is answered when the test says.
    int historyWaits = 0;
    QList<std::function<void(const QList<QByteArray>&)>> historyAsked;
    // Answers empty and only counts the call in historyWaits, so a test can tell that a blocking
    // fetch was tried.
    QByteArray rawShortTermHistoryDataWithIdentifier(const QString&, const QDateTime&) override
    {
        ++historyWaits;
        return {};
    }
    QByteArray rawLongTermHistoryDataWithIdentifier(const QString&, const QDateTime&) override
    {
        ++historyWaits;
        return {};
    }
    // Each sensor's history is its name; every batch of sensors fetched together is kept.
    QList<QStringList> historiesFetched;
    // Returns one entry per requested sensor, in request order, each holding the sensor's name as
    // UTF-8. For {"TC0D","F0Ac"} it returns {"TC0D","F0Ac"}.
    QList<QByteArray> rawHistoryDataWithIdentifiers(const QStringList& sensors, const QDateTime&, bool) override
    {
        historiesFetched.append(sensors);
        QList<QByteArray> histories;
        for (const QString& sensor : sensors)
            histories.append(sensor.toUtf8());
        return histories;
    }
    QList<QStringList> historyAskedFor; // the sensors of each of historyAsked
    // Keeps the callback without calling it. historyAsked[i] and historyAskedFor[i] belong to the
    // same request, so a test answers by invoking historyAsked[i] with its data.
    void requestRawShortTermHistoryData(const QStringList& sensors, const QDateTime&,
                                        const std::function<void(const QList<QByteArray>&)>& answer) override
    {
        historyAsked.append(answer);
        historyAskedFor.append(sensors);
    }

private:
    // Passes the value through unchanged. It counts only while identification_ is empty, before
    // becomeReady() was given a non-empty identification.
    template <typename T>
    T counted(T value)
    {
        if (identification_.isEmpty())
            ++callsBeforeReady;
        return value;
    }
    // Posted on the default center with this client's notificationIdentity() as the sender.
    void post(const QString& name) { platform::NotificationCenter::defaultCenter().post(name, notificationIdentity()); }

    QString identification_;
};

} // namespace kelvaro::test
