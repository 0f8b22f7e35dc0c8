#pragma once
// TEVGauge: the user's presentation of one sensor of one monitored computer (names, number format, colour,
// alert thresholds) and the turn of its raw values into presentation values and texts in the user's
// temperature unit. Owned by the per-computer preferences, shared by the output channels; main thread only.

#include "acquisition/TEVSensorSource.h"
#include "platform/foundation/Color.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <limits>
#include <memory>
#include <string_view>

class TEVSensorDescription;
class TEVSensorValueConverter;
namespace platform {
class Bundle;
}

class TEVGauge {
public:
    using Client = std::shared_ptr<TEVSensorSource>;

    // Presentation value of a gauge without a reading (shown "---").
    static constexpr double missingValue = std::numeric_limits<double>::min();

    // Codes of the process-wide temperature display unit; the first unit named is the primary one, in which
    // presentation values and thresholds are given.
    enum TemperatureDisplayUnit : qint64 {
        Celsius = 0,
        Fahrenheit = 1,
        Kelvin = 2,
        CelsiusWithFahrenheit = 3,
        FahrenheitWithCelsius = 4,
    };

    static qint64 defaultFormatTagForQuantityType(qint64 quantityType);
    // In the primary unit of the current display unit.
    static double defaultLowThresholdForQuantityType(qint64 quantityType);
    static double defaultHighThresholdForQuantityType(qint64 quantityType);
    // The first five characters upper-cased; null for null.
    static QString shortNameSuggestionForName(const QString& name);
    // From the "SensorLocations" table, else the identifier; null for null.
    static QString presentedLocationForLocationIdentifier(const QString& locationIdentifier);
    // From the default table, else the location; null for null.
    static QString localizedLocationForLocation(const QString& location);
    // Null for a null unit, and for a temperature under a display unit outside 0..4.
    static QString localizedUnitForUnit(const QString& unit, qint64 quantityType);
    static QString localizedQuantityTypeForType(qint64 quantityType);
    static void setPreferredTemperatureDisplayUnit(qint64 unit);
    static qint64 preferredTemperatureDisplayUnit();

    // What every gauge's texts are made with besides its own settings: the temperature display unit, the
    // string table and the locale. `serial` changes whenever any of them differs from the last look.
    struct PresentationEnvironment {
        qint64 temperatureUnit = 0;
        std::shared_ptr<const platform::Bundle> bundle;
        QLocale locale;
        quint64 serial = 0;
    };
    // Looks at them now; one look serves all gauges of a tick.
    static const PresentationEnvironment& presentationEnvironment();

    // Universal gauge identifier: the sensor identifier on the local computer, "remote.<client
    // identification>.<sensor identifier>" on a remote one.
    static bool isUniversalGaugeIdentifierIndicatingRemoteSensor(const QString& identifier);
    // Null when the identifier or the client is null.
    static QString universalGaugeIdentifierForSensorIdentifier(const QString& sensorIdentifier, const Client& client,
                                                              bool local);
    // Splits a remote identifier at the first "." after the prefix; either out pointer may be null.
    static bool getSensorIdentifier(QString* sensorIdentifier, QString* serialNumber,
                                    const QString& remoteGaugeIdentifier);

    TEVGauge();
    // Null when the identifier is empty, the client null, or the client knows no serial number, description
    // or converter for the sensor.
    static std::shared_ptr<TEVGauge> createForSensorIdentifierConnectingToClient(const QString& sensorIdentifier,
                                                                                 const Client& client);
    // A stored gauge, not connected. Null for a null identifier or a dictionary that is not a dictionary.
    static std::shared_ptr<TEVGauge> createForSensorIdentifierPreferenceDictionary(
        const QString& sensorIdentifier, const QVariant& preferenceDictionary);

    // Null disconnects: client, converter and description are dropped.
    void connectToClient(const Client& client);

    // Null names and colours are ignored; the other setters store their value unchanged.
    void setCustomName(const QString& name);
    void setShortName(const QString& name);
    void setSpokenName(const QString& name);
    void setPresentationColor(const std::shared_ptr<platform::Color>& color);
    void setFormatTag(qint64 formatTag);
    void enableLowThresholdAlert(bool enable);
    void enableHighThresholdAlert(bool enable);
    void setLowThreshold(double threshold);
    void setHighThreshold(double threshold);
    void setAlertState(bool alerting);
    // A connected client stops (or resumes) reading the sensor locally.
    void setEnabled(bool enabled);
    // Thresholds from the primary unit of one display unit to that of another; temperature gauges only,
    // connected or not.
    void changeTemperatureTriggerUnitFrom(qint64 oldUnit, qint64 newUnit);

    QString sensorIdentifier() const { return sensorIdentifier_; }
    QString serialNumberOfMachine() const { return machineSerial_; }
    Client connectedMonitoringClient() const { return clientConnection_; }
    std::shared_ptr<TEVSensorValueConverter> valueConverter() const;
    std::shared_ptr<TEVSensorDescription> sensorDescription() const;
    // Whether the gauge's description reads as `description`, without copying it.
    bool describedAs(const TEVSensorDescription* description) const;
    const QString& customName() const { return customName_; }
    QString shortName() const { return shortName_; }
    QString spokenName() const { return spokenName_; }
    // Immutable, so shared rather than copied.
    std::shared_ptr<platform::Color> presentationColor() const { return presentationColor_; }
    qint64 formatTag() const { return formatTag_; }
    bool isEnabledLowThresholdAlert() const { return lowThresholdTrigger_; }
    bool isEnabledHighThresholdAlert() const { return highThresholdTrigger_; }
    double lowThreshold() const { return lowThreshold_; }
    double highThreshold() const { return highThreshold_; }
    bool isInAlertState() const { return alertState_; }
    bool isEnabled() const { return enabled_; }

    // 0 without description.
    qint64 sensorQuantityType() const;
    QString sensorName() const;
    // Null without client.
    QString machineName() const;
    bool isReadyAndConnected() const;
    // The name of the quantity's image resource.
    QString iconForSensorQuantityType() const;

    QVariantMap preferenceDictionary() const;

    double presentationValue() const;
    double presentationValueForRawValue(qint64 rawValue) const;

    // Null without description.
    QString localizedUnit() const;
    QString presentedLocation() const;
    QString localizedLocation() const;
    QString localizedSensorType() const;
    QString localizedQuantityType() const;
    QString localizedPrecision() const;
    QString localizedAccuracy() const;
    // Null without client.
    QString localizedValue() const;
    QString localizedValue(const PresentationEnvironment& environment) const;
    QString localizedPresentationOfPresentationValue(double value) const;
    // What a tick shows: presentationValue() and its localizedPresentationOfPresentationValue() under
    // `environment`, which must be the one of now. Both are given again without reading the converter or
    // formatting while the raw value and all they are made from stay the same.
    double currentPresentation(QString* text, const PresentationEnvironment& environment) const;
    QString spokenStringForPresentationValue(double value, bool announceName) const;

    // Negative, zero or positive: by quantity type, then by custom name.
    int compare(const TEVGauge& other) const;
    QString description() const;

private:
    // `digits`: the number as the format prints it, where already known.
    QString presentationText(double value, const PresentationEnvironment& environment,
                             std::string_view digits = {}) const;
    QString localizedPresentation(double value, const PresentationEnvironment& environment) const;

    QString sensorIdentifier_;
    qint64 knownQuantityType_ = 0; // of the description last seen, or as stored
    QString machineSerial_;
    Client clientConnection_;
    std::shared_ptr<TEVSensorValueConverter> valueConverter_;
    std::shared_ptr<TEVSensorDescription> sensorDescription_;
    QString customName_;
    QString shortName_;
    QString spokenName_;
    qint64 formatTag_ = 1;
    std::shared_ptr<platform::Color> presentationColor_;
    bool lowThresholdTrigger_ = false;
    bool highThresholdTrigger_ = true;
    double lowThreshold_ = 0.0;
    double highThreshold_ = 9999.0;
    bool alertState_ = false;
    bool enabled_ = true;
    // Where the client keeps this sensor's raw value; found again after a rescan or on another client.
    mutable TEVSensorSource::RawValueHandle rawValueHandle_;
    // The last text of a value and all it was made from: most values read every tick as they did before.
    struct Presentation {
        quint64 valueBits = 0;
        qint64 formatTag = 0;
        qint64 quantityType = 0;
        std::shared_ptr<TEVSensorDescription> description;
        quint64 environment = 0;
        QString text; // null: none made yet
        // The number's digits as the text prints them; empty where the text is more than they tell.
        std::array<char, 32> digits{};
        quint8 digitCount = 0;
    };
    mutable Presentation lastPresentation_;
    struct UnitText {
        std::shared_ptr<TEVSensorDescription> description;
        quint64 environment = 0; // 0: none looked up yet
        QString text;
    };
    mutable UnitText lastUnit_;
    // The last tick's reading and all it was made from.
    struct Reading {
        qint64 raw = -1;
        bool enabled = false;
        std::shared_ptr<TEVSensorValueConverter> converter;
        std::shared_ptr<TEVSensorDescription> description;
        qint64 formatTag = 0;
        quint64 environment = 0; // 0: none made yet
        double value = 0.0;
        QString text;
    };
    mutable Reading lastReading_;
};
