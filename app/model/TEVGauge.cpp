/*
 * Binds one sensor identifier to a monitoring client and holds the user's settings for it: names,
 * number format, colour, thresholds and enabled state. A gauge is made either from a live client,
 * taking defaults from the sensor description, or from a stored dictionary, which leaves it
 * unconnected until connectToClient; preferenceDictionary writes the same keys back. A value goes
 * from the client's cached raw value through the value converter, then into the preferred
 * temperature unit, and is then formatted into text. Three caches per gauge (reading, presentation
 * and unit text) are keyed on the serial of a process-wide presentation environment, so ticks
 * whose inputs are unchanged skip conversion and formatting.
 */
#include "app/model/TEVGauge.h"

#include "acquisition/TEVMonitoringClient.h"
#include "app/model/StoredColor.h"
#include "framework/CDP.h"
#include "framework/TEVStringFormat.h"
#include "framework/TemperatureConversion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

constexpr const char* kClassName = "TEVGauge";
// Quantity type of temperatures; their converted values are treated as Celsius and rewritten into
// the display unit.
constexpr qint64 kTemperature = 1;
// A remote universal identifier is this prefix, the client identification, a dot and the sensor
// identifier.
const QString kRemotePrefix = QStringLiteral("remote.");

// Written by the controller on the main thread only.
qint64 preferredUnit = TEVGauge::Celsius;

namespace key {
const QString machineSerial = QStringLiteral("MachineSerial");
const QString customName = QStringLiteral("CustomName");
const QString shortName = QStringLiteral("ShortName");
const QString spokenName = QStringLiteral("SpokenName");
const QString formatStyle = QStringLiteral("FormatStyle");
const QString color = QStringLiteral("Color");
const QString lowTriggerEnabled = QStringLiteral("LowTriggerEnabled");
const QString highTriggerEnabled = QStringLiteral("HighTriggerEnabled");
const QString lowThreshold = QStringLiteral("LowThreshold");
const QString highThreshold = QStringLiteral("HighThreshold");
const QString sensorEnabled = QStringLiteral("SensorEnabled");
// Kept so that thresholds can be converted while the sensor is not connected; older readers ignore it.
const QString quantityType = QStringLiteral("QuantityType");
} // namespace key

// The key is also the fallback, so a missing translation shows the key itself.
QString localized(const QString& key)
{
    return platform::Bundle::main()->localizedString(key, key);
}

// Any value outside the range from Celsius to FahrenheitWithCelsius is refused, and
// changeTemperatureTriggerUnitFrom then leaves the thresholds as they are.
bool isKnownUnit(qint64 unit)
{
    return unit >= TEVGauge::Celsius && unit <= TEVGauge::FahrenheitWithCelsius;
}

// Primary units: 0 Celsius, 1 Fahrenheit, 2 Kelvin.
qint64 primaryUnit(qint64 unit)
{
    // A combined unit maps to the unit whose number is printed first, e.g. FahrenheitWithCelsius
    // to Fahrenheit; a primary unit maps to itself.
    return unit == TEVGauge::CelsiusWithFahrenheit ? TEVGauge::Celsius
         : unit == TEVGauge::FahrenheitWithCelsius ? TEVGauge::Fahrenheit
                                                   : unit;
}

// Expresses a Celsius default in the current display unit: 10 becomes 50 under Fahrenheit and
// 283.15 under Kelvin. A unit not listed is treated as Kelvin.
double inDisplayUnit(double celsius)
{
    switch (preferredUnit) {
    case TEVGauge::Celsius:
    case TEVGauge::CelsiusWithFahrenheit:
        return celsius;
    case TEVGauge::Fahrenheit:
    case TEVGauge::FahrenheitWithCelsius:
        return celsiusToFahrenheit(celsius);
    default:
        return celsiusToKelvin(celsius);
    }
}

const char* numberFormat(qint64 formatTag)
{
    static constexpr const char* formats[] = {"%7.0f", "%7.1f", "%7.2f", "%7.3f", "%7.4f"};
    // The tag is the count of decimals: tag 2 prints 3.14159 as "   3.14". Tags below 0 or above 4
    // fall back to "%g".
    return formatTag < 0 || formatTag > 4 ? "%g" : formats[formatTag];
}

// Temperatures read in both units, "45.0°C/113.0°F".
bool showsSecondTemperatureUnit()
{
    return preferredUnit == TEVGauge::CelsiusWithFahrenheit || preferredUnit == TEVGauge::FahrenheitWithCelsius;
}

// The digits numberFormat's fixed forms print `value` with (tag N: N decimals), without padding; 0 where the
// form is "%g" or they do not fit.
quint8 printedDigits(std::array<char, 32>& digits, double value, qint64 formatTag)
{
    // Tags that use "%g", and NaN or infinite values, give 0, which sends the caller to full
    // formatting.
    if (formatTag < 0 || formatTag > 4 || !std::isfinite(value))
        return 0;
    // Fixed notation with the tag as precision and no width: 45.03 with tag 1 writes "45.0" into
    // the buffer, without a terminator. A value too long for 32 characters fails and gives 0.
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, int(formatTag));
    return error == std::errc() ? quint8(end - digits.data()) : 0;
}

// The user's decimal separator. The system locale would be asked for it anew at each call; a tick formats every
// changed value.
const QString& decimalPoint(const QLocale& locale)
{
    // One cache per thread. It starts as the C locale with ".", so calls for the C locale never
    // ask for the separator.
    thread_local QLocale known(QLocale::c());
    thread_local QString point = QStringLiteral(".");
    // The separator is looked up again only when a different locale comes in.
    if (!(locale == known)) {
        known = locale;
        point = locale.decimalPoint();
    }
    return point;
}

// printf's forms and rounding with the user's decimal separator, no grouping.
QString formatLocalized(const char* format, double value, const QLocale& locale = QLocale())
{
    // printf does the rounding with '.', which is then swapped, e.g. "45.0" becomes "45,0" under a
    // locale whose separator is a comma.
    QString text = TEVStringFormat::withNumber(format, value);
    if (const QString& point = decimalPoint(locale); point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString colorText(const std::shared_ptr<platform::Color>& color)
{
    if (!color)
        return QStringLiteral("-");
    // RGB colours print four components; any other colour prints its white level and alpha.
    if (color->isRGB())
        return QStringLiteral("rgb(%1, %2, %3, %4)")
            .arg(color->red())
            .arg(color->green())
            .arg(color->blue())
            .arg(color->alpha());
    return QStringLiteral("white(%1, %2)").arg(color->whiteLevel()).arg(color->alpha());
}

// A stored value of the wrong kind counts as absent, with a log line naming the key.
template <typename T>
std::optional<T> readKey(const QVariantMap& dictionary, const QString& name, const QString& sensorIdentifier,
                         std::optional<T> (*reader)(const QVariant&))
{
    const auto it = dictionary.constFind(name);
    // An absent key gives nothing without a log line, so the caller keeps its default.
    if (it == dictionary.constEnd())
        return std::nullopt;
    std::optional<T> value = reader(*it);
    // A value that cannot be read as T is handled like an absent key, but leaves a log line
    // behind.
    if (!value) {
        const QString kind = QString::fromLatin1(platform::values::kindName(platform::values::kindOf(*it)));
        platform::log(kClassName, QStringLiteral("%1 of gauge %2 has the wrong type (%3); using the default")
                                      .arg(name, sensorIdentifier, kind));
    }
    return value;
}

} // namespace

// --- Class operations ------------------------------------------------------------------------------------

qint64 TEVGauge::defaultFormatTagForQuantityType(qint64 quantityType)
{
    // The answer is a numberFormat tag, i.e. a count of decimals: voltages get four ("%7.4f"),
    // currents two, and types not listed get none.
    switch (quantityType) {
    case 1: return 1;  // temperature
    case 2: return 4;  // voltage
    case 3: return 2;  // current
    case 4: return 1;  // power
    case 7: return 1;  // pulse width
    case 10: return 1; // memory or storage size
    default: return 0;
    }
}

double TEVGauge::defaultLowThresholdForQuantityType(qint64 quantityType)
{
    switch (quantityType) {
    // Temperature defaults are 10 and 75 degrees Celsius in whatever display unit is set at
    // creation; under Fahrenheit that gives 50 and 167.
    case 1: return inDisplayUnit(10.0);
    case 2: return 1.0;
    case 6: return 100.0;
    case 10: return 1.0;
    case 11: return 1.0;
    default: return 0.0;
    }
}

double TEVGauge::defaultHighThresholdForQuantityType(qint64 quantityType)
{
    switch (quantityType) {
    case 1: return inDisplayUnit(75.0);
    case 2: return 13.0;
    case 3: return 100.0;
    case 4: return 10000.0;
    case 5: return 10000.0;
    case 6: return 10000.0;
    case 7: return 100.0;
    case 8: return 10000.0;
    case 9: return 70.0;
    case 11: return 1.0;
    default: return 0.0;
    }
}

QString TEVGauge::shortNameSuggestionForName(const QString& name)
{
    // A null name gives null. Otherwise the first five characters are upper-cased ("Processor"
    // becomes "PROCE"), and a shorter name is upper-cased whole.
    if (name.isNull())
        return {};
    return name.left(5).toUpper();
}

QString TEVGauge::presentedLocationForLocationIdentifier(const QString& locationIdentifier)
{
    if (locationIdentifier.isNull())
        return {};
    // Looked up in the SensorLocations table, with the identifier itself as fallback.
    return platform::Bundle::main()->localizedString(locationIdentifier, locationIdentifier,
                                                     QStringLiteral("SensorLocations"));
}

QString TEVGauge::localizedLocationForLocation(const QString& location)
{
    if (location.isNull())
        return {};
    return localized(location);
}

QString TEVGauge::localizedUnitForUnit(const QString& unit, qint64 quantityType)
{
    if (unit.isNull())
        return {};
    // Units other than temperature are translated as the sensor gives them.
    if (quantityType != kTemperature)
        return localized(unit);
    // A temperature ignores the sensor's own unit and shows the display unit; an unknown display
    // unit gives a null string.
    switch (preferredUnit) {
    case Celsius:
    case CelsiusWithFahrenheit:
        return localized(QStringLiteral("C"));
    case Fahrenheit:
    case FahrenheitWithCelsius:
        return localized(QStringLiteral("F"));
    case Kelvin:
        return localized(QStringLiteral("K"));
    default:
        return {};
    }
}

QString TEVGauge::localizedQuantityTypeForType(qint64 quantityType)
{
    static const char* const texts[] = {
        "Temperature", "Voltage", "Current", "Power", "Capacity", "Revolution Speed", "Pulse Width",
        "Light", "Load", "Memory or Storage size", "Status information", "Counter", "Frequency",
    };
    // Types 1 to 13 index the table at type minus one; 9999 marks a disconnected sensor.
    if (quantityType >= 1 && quantityType <= 13)
        return localized(QString::fromLatin1(texts[quantityType - 1]));
    if (quantityType == 9999)
        return localized(QStringLiteral("Disconnected"));
    return localized(QStringLiteral("unknown"));
}

void TEVGauge::setPreferredTemperatureDisplayUnit(qint64 unit)
{
    // The next presentationEnvironment call sees the changed unit and moves the serial on, so
    // every gauge's cached text is made again.
    preferredUnit = unit;
    // The short temperature texts of the framework follow the gauges' unit.
    CDP::setTemperatureDisplayUnitProvider([] { return preferredUnit; });
}

qint64 TEVGauge::preferredTemperatureDisplayUnit()
{
    return preferredUnit;
}

const TEVGauge::PresentationEnvironment& TEVGauge::presentationEnvironment()
{
    auto bundle = platform::Bundle::main();
    QLocale locale;
    // Main thread only, like the unit. Made after what it holds, so gone before it at exit.
    static PresentationEnvironment last;
    // Serial 0 means nothing has been made yet. A change of unit, bundle or locale makes a new
    // environment with the serial one higher, and this is what invalidates the caches keyed on the
    // serial. The returned reference is to the static, so a caller that holds it across calls sees
    // later changes.
    if (last.serial == 0 || last.temperatureUnit != preferredUnit || last.bundle != bundle || last.locale != locale)
        last = {preferredUnit, std::move(bundle), std::move(locale), last.serial + 1};
    return last;
}

bool TEVGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(const QString& identifier)
{
    return identifier.startsWith(kRemotePrefix);
}

QString TEVGauge::universalGaugeIdentifierForSensorIdentifier(const QString& sensorIdentifier, const Client& client,
                                                              bool local)
{
    if (sensorIdentifier.isNull() || !client)
        return {};
    // Local sensors keep their own identifier as the universal one.
    if (local)
        return sensorIdentifier;
    // Without an identification the identifier could not be split again.
    const QString identification = client->clientIdentification();
    if (identification.isEmpty())
        return {};
    // Identification "abc" and sensor "S1" give "remote.abc.S1".
    return kRemotePrefix + identification + QLatin1Char('.') + sensorIdentifier;
}

bool TEVGauge::getSensorIdentifier(QString* sensorIdentifier, QString* serialNumber,
                                   const QString& remoteGaugeIdentifier)
{
    if (!isUniversalGaugeIdentifierIndicatingRemoteSensor(remoteGaugeIdentifier))
        return false;
    // The first dot after the prefix ends the identification, so the sensor part may itself hold
    // dots: "remote.abc.x.y" gives identification "abc" and sensor "x.y".
    const qsizetype dot = remoteGaugeIdentifier.indexOf(QLatin1Char('.'), kRemotePrefix.size());
    // There must be a dot, and at least one character after it.
    if (dot < 0 || dot + 1 >= remoteGaugeIdentifier.size())
        return false;
    // The identification has no dots of its own; a broken escape is no serial number.
    const QString serial = TEVMonitoringClient::serialNumberFromClientIdentifier(
        remoteGaugeIdentifier.mid(kRemotePrefix.size(), dot - kRemotePrefix.size()));
    if (serial.isNull())
        return false;
    // Each output is optional and is written only when the whole identifier parses.
    if (sensorIdentifier)
        *sensorIdentifier = remoteGaugeIdentifier.mid(dot + 1);
    if (serialNumber)
        *serialNumber = serial;
    return true;
}

// --- Creation ----------------------------------------------------------------------------------------------

TEVGauge::TEVGauge()
    : presentationColor_(storedcolor::black())
{
}

std::shared_ptr<TEVGauge> TEVGauge::createForSensorIdentifierConnectingToClient(const QString& sensorIdentifier,
                                                                                const Client& client)
{
    // Unlike the dictionary path, an empty identifier is refused here, not only a null one.
    if (sensorIdentifier.isEmpty() || !client)
        return nullptr;
    auto gauge = std::make_shared<TEVGauge>();
    gauge->sensorIdentifier_ = sensorIdentifier;
    gauge->machineSerial_ = client->machineSerialNumber();
    gauge->clientConnection_ = client;
    gauge->valueConverter_ = client->sensorValueConverterForIdentifier(sensorIdentifier);
    gauge->sensorDescription_ = client->sensorDescriptionForIdentifier(sensorIdentifier);
    // A gauge is made only when the client gives a converter and a description and the machine has
    // a serial; otherwise the caller gets null rather than a half-connected gauge.
    if (!gauge->sensorDescription_ || gauge->machineSerial_.isNull() || !gauge->valueConverter_)
        return nullptr;

    // Never nil, even for a sensor without location.
    gauge->customName_ = gauge->localizedLocation();
    if (gauge->customName_.isNull())
        gauge->customName_ = QStringLiteral("");
    gauge->spokenName_ = gauge->customName_;
    // From the custom name above, e.g. a location "Processor" gives the short name "PROCE".
    gauge->shortName_ = shortNameSuggestionForName(gauge->customName_);

    const qint64 quantity = gauge->sensorDescription_->quantityType();
    gauge->knownQuantityType_ = quantity;
    // A precision of exactly 1.0 means whole steps, so no decimals are shown whatever the
    // quantity's default.
    gauge->formatTag_ = gauge->sensorDescription_->precision() == 1.0 ? 0 : defaultFormatTagForQuantityType(quantity);
    // Temperature thresholds come out in the display unit of this moment;
    // changeTemperatureTriggerUnitFrom keeps them in step later.
    gauge->lowThreshold_ = defaultLowThresholdForQuantityType(quantity);
    gauge->highThreshold_ = defaultHighThresholdForQuantityType(quantity);
    return gauge;
}

std::shared_ptr<TEVGauge> TEVGauge::createForSensorIdentifierPreferenceDictionary(const QString& sensorIdentifier,
                                                                                  const QVariant& preferenceDictionary)
{
    if (sensorIdentifier.isNull() || !preferenceDictionary.isValid())
        return nullptr;
    const auto stored = platform::values::toDictionary(preferenceDictionary);
    if (!stored) {
        platform::log(kClassName, QStringLiteral("the stored gauge %1 is no dictionary").arg(sensorIdentifier));
        return nullptr;
    }
    const QVariantMap& d = *stored;
    namespace values = platform::values;

    auto gauge = std::make_shared<TEVGauge>();
    gauge->sensorIdentifier_ = sensorIdentifier;

    // An absent or unreadable serial falls back to this machine's own serial.
    if (const auto serial = readKey<QString>(d, key::machineSerial, sensorIdentifier, values::toString))
        gauge->machineSerial_ = *serial;
    else if (const auto local = TEVMachineInfo::sharedMachineInfo())
        gauge->machineSerial_ = local->systemSerialNumber();
    if (const auto name = readKey<QString>(d, key::customName, sensorIdentifier, values::toString))
        gauge->customName_ = *name;
    if (const auto name = readKey<QString>(d, key::shortName, sensorIdentifier, values::toString))
        gauge->shortName_ = *name;
    const auto spoken = readKey<QString>(d, key::spokenName, sensorIdentifier, values::toString);
    // Without a stored spoken name the custom name read just above is spoken, which may itself be
    // null.
    gauge->spokenName_ = spoken ? *spoken : gauge->customName_;
    if (const auto tag = readKey<qint64>(d, key::formatStyle, sensorIdentifier, values::toSigned))
        gauge->formatTag_ = *tag;
    // Only stored sets are clamped: a stored 7 becomes 4 and -1 becomes 0.
    gauge->formatTag_ = std::clamp<qint64>(gauge->formatTag_, 0, 4);

    if (const auto data = readKey<QByteArray>(d, key::color, sensorIdentifier, values::toData)) {
        // An unreadable colour keeps the black set by the constructor.
        if (auto color = storedcolor::fromArchivedData(*data))
            gauge->presentationColor_ = std::move(color);
        else
            platform::log(kClassName,
                          QStringLiteral("the colour of gauge %1 is unreadable; using black").arg(sensorIdentifier));
    }

    if (const auto flag = readKey<bool>(d, key::lowTriggerEnabled, sensorIdentifier, values::toBool))
        gauge->lowThresholdTrigger_ = *flag;
    if (const auto flag = readKey<bool>(d, key::highTriggerEnabled, sensorIdentifier, values::toBool))
        gauge->highThresholdTrigger_ = *flag;
    if (const auto threshold = readKey<double>(d, key::lowThreshold, sensorIdentifier, values::toReal))
        gauge->lowThreshold_ = *threshold;
    if (const auto threshold = readKey<double>(d, key::highThreshold, sensorIdentifier, values::toReal))
        gauge->highThreshold_ = *threshold;
    if (const auto flag = readKey<bool>(d, key::sensorEnabled, sensorIdentifier, values::toBool))
        gauge->enabled_ = *flag;
    // The quantity lets threshold conversion and the stored form work while the gauge has no
    // description.
    if (const auto quantity = readKey<qint64>(d, key::quantityType, sensorIdentifier, values::toSigned))
        gauge->knownQuantityType_ = *quantity;
    // The gauge has no client, converter or description yet; isReadyAndConnected stays false until
    // connectToClient succeeds.
    return gauge;
}

void TEVGauge::connectToClient(const Client& client)
{
    clientConnection_ = client;
    // The raw-value handle belongs to the previous connection, so lookups start afresh.
    rawValueHandle_ = {};
    if (client) {
        valueConverter_ = client->sensorValueConverterForIdentifier(sensorIdentifier_);
        sensorDescription_ = client->sensorDescriptionForIdentifier(sensorIdentifier_);
        // The known quantity is updated only when the client describes the sensor, so a missing
        // description keeps the last one.
        if (sensorDescription_)
            knownQuantityType_ = sensorDescription_->quantityType();
    } else {
        // Disconnecting clears what came from the client but keeps knownQuantityType_ for storing
        // and threshold conversion.
        valueConverter_.reset();
        sensorDescription_.reset();
    }
}

// --- Settings ----------------------------------------------------------------------------------------------

void TEVGauge::setCustomName(const QString& name)
{
    // A null name is ignored, while an empty one is stored.
    if (!name.isNull())
        customName_ = name;
}

void TEVGauge::setShortName(const QString& name)
{
    if (!name.isNull())
        shortName_ = name;
}

void TEVGauge::setSpokenName(const QString& name)
{
    if (!name.isNull())
        spokenName_ = name;
}

void TEVGauge::setPresentationColor(const std::shared_ptr<platform::Color>& color)
{
    // A null colour is ignored, so the gauge always keeps a colour.
    if (color)
        presentationColor_ = color;
}

void TEVGauge::setFormatTag(qint64 formatTag)
{
    // Stored unclamped; a tag outside 0 to 4 prints with "%g" and takes the slow path in
    // localizedPresentation.
    formatTag_ = formatTag;
}

void TEVGauge::enableLowThresholdAlert(bool enable)
{
    lowThresholdTrigger_ = enable;
}

void TEVGauge::enableHighThresholdAlert(bool enable)
{
    highThresholdTrigger_ = enable;
}

void TEVGauge::setLowThreshold(double threshold)
{
    lowThreshold_ = threshold;
}

void TEVGauge::setHighThreshold(double threshold)
{
    highThreshold_ = threshold;
}

void TEVGauge::setAlertState(bool alerting)
{
    alertState_ = alerting;
}

void TEVGauge::setEnabled(bool enabled)
{
    enabled_ = enabled;
    // The client is passed the inverse of the flag, asking it to disable local access to a
    // disabled sensor.
    if (clientConnection_)
        clientConnection_->disableLocalAccess(!enabled, sensorIdentifier_);
}

void TEVGauge::changeTemperatureTriggerUnitFrom(qint64 oldUnit, qint64 newUnit)
{
    // A gauge that is not connected converts too, by the quantity it last had: its thresholds must be right
    // when its computer comes back.
    const qint64 quantity = sensorDescription_ ? sensorDescription_->quantityType() : knownQuantityType_;
    if (quantity != kTemperature || oldUnit == newUnit)
        return;
    if (!isKnownUnit(oldUnit) || !isKnownUnit(newUnit))
        return;
    // Combined units convert as their primary ones: from Celsius to FahrenheitWithCelsius,
    // thresholds 10 and 75 become 50 and 167.
    const qint64 from = primaryUnit(oldUnit);
    const qint64 to = primaryUnit(newUnit);
    double (*convert)(double) = nullptr;
    if (from == Celsius)
        convert = to == Fahrenheit ? celsiusToFahrenheit : to == Kelvin ? celsiusToKelvin : nullptr;
    else if (from == Fahrenheit)
        convert = to == Celsius ? fahrenheitToCelsius : to == Kelvin ? fahrenheitToKelvin : nullptr;
    else
        convert = to == Celsius ? kelvinToCelsius : to == Fahrenheit ? kelvinToFahrenheit : nullptr;
    // Units with the same primary unit, such as Celsius and CelsiusWithFahrenheit, pick no
    // converter and leave the thresholds untouched.
    if (!convert)
        return;
    lowThreshold_ = convert(lowThreshold_);
    highThreshold_ = convert(highThreshold_);
}

// --- Queries -----------------------------------------------------------------------------------------------

std::shared_ptr<TEVSensorValueConverter> TEVGauge::valueConverter() const
{
    return valueConverter_ ? valueConverter_->copy() : nullptr;
}

std::shared_ptr<TEVSensorDescription> TEVGauge::sensorDescription() const
{
    return sensorDescription_ ? sensorDescription_->copy() : nullptr;
}

bool TEVGauge::describedAs(const TEVSensorDescription* description) const
{
    // Equal when both descriptions exist and compare equal by value, or when both are absent; a
    // single absent one gives false.
    return sensorDescription_ && description ? *sensorDescription_ == *description : !sensorDescription_ && !description;
}

qint64 TEVGauge::sensorQuantityType() const
{
    // 0 while disconnected, even when knownQuantityType_ is known, so a disconnected gauge gets
    // the unknown icon and no temperature handling.
    return sensorDescription_ ? sensorDescription_->quantityType() : 0;
}

QString TEVGauge::sensorName() const
{
    return sensorDescription_ ? sensorDescription_->sensorName() : QString();
}

QString TEVGauge::machineName() const
{
    return clientConnection_ ? clientConnection_->machineName() : QString();
}

bool TEVGauge::isReadyAndConnected() const
{
    return clientConnection_ && valueConverter_ && sensorDescription_;
}

QString TEVGauge::iconForSensorQuantityType() const
{
    // Revolution speed and pulse width share the fan icon.
    switch (sensorQuantityType()) {
    case 1: return QStringLiteral("TTemperature");
    case 2: return QStringLiteral("TVoltage");
    case 3: return QStringLiteral("TCurrent");
    case 4: return QStringLiteral("TPower");
    case 5: return QStringLiteral("TCapacity");
    case 6:
    case 7: return QStringLiteral("TFan");
    case 8: return QStringLiteral("TLight");
    case 9: return QStringLiteral("TLoad");
    case 10: return QStringLiteral("TStorage");
    case 11: return QStringLiteral("TInfo");
    case 12: return QStringLiteral("TCounter");
    case 13: return QStringLiteral("TFreq");
    default: return QStringLiteral("TUnknown");
    }
}

QVariantMap TEVGauge::preferenceDictionary() const
{
    namespace values = platform::values;
    QVariantMap d;
    const auto putString = [&d](const QString& name, const QString& text) {
        // Null strings are left out and empty ones kept; the reader then keeps its own default or
        // fallback for a missing key.
        if (!text.isNull())
            d.insert(name, values::fromString(text));
    };
    putString(key::machineSerial, machineSerial_);
    putString(key::customName, customName_);
    putString(key::shortName, shortName_);
    putString(key::spokenName, spokenName_);
    d.insert(key::formatStyle, values::fromSigned(formatTag_));
    storedcolor::insert(d, key::color, presentationColor_);
    d.insert(key::lowTriggerEnabled, values::fromBool(lowThresholdTrigger_));
    d.insert(key::highTriggerEnabled, values::fromBool(highThresholdTrigger_));
    d.insert(key::lowThreshold, values::fromReal(lowThreshold_));
    d.insert(key::highThreshold, values::fromReal(highThreshold_));
    d.insert(key::sensorEnabled, values::fromBool(enabled_));
    // The live description wins over the remembered quantity; a quantity of 0 or less is not
    // stored at all.
    if (const qint64 quantity = sensorDescription_ ? sensorDescription_->quantityType() : knownQuantityType_; quantity > 0)
        d.insert(key::quantityType, values::fromSigned(quantity));
    return d;
}

double TEVGauge::presentationValue() const
{
    // Disabled or unconnected gauges report missingValue, never a stale number.
    if (!enabled_ || !clientConnection_)
        return missingValue;
    const qint64 raw = clientConnection_->cachedRawValueWithHandle(rawValueHandle_, sensorIdentifier_);
    // The client answers -1 when it holds no value for the sensor.
    if (raw == -1)
        return missingValue;
    return presentationValueForRawValue(raw);
}

double TEVGauge::presentationValueForRawValue(qint64 rawValue) const
{
    if (rawValue == -1 || !valueConverter_)
        return missingValue;
    const double value = valueConverter_->valueForRawSensorValue(rawValue);
    // Non-temperatures pass through as the converter gives them.
    if (sensorQuantityType() != kTemperature)
        return value;
    // Combined units give the primary number: 45 °C stays 45 under CelsiusWithFahrenheit and
    // becomes 113 under FahrenheitWithCelsius.
    switch (preferredUnit) {
    case Fahrenheit:
    case FahrenheitWithCelsius:
        return celsiusToFahrenheit(value);
    case Kelvin:
        return celsiusToKelvin(value);
    default:
        return value;
    }
}

// --- Texts -------------------------------------------------------------------------------------------------

QString TEVGauge::localizedUnit() const
{
    if (!sensorDescription_)
        return {};
    return localizedUnitForUnit(sensorDescription_->unit(), sensorDescription_->quantityType());
}

QString TEVGauge::presentedLocation() const
{
    if (!sensorDescription_)
        return {};
    return presentedLocationForLocationIdentifier(sensorDescription_->locationIdentifier());
}

QString TEVGauge::localizedLocation() const
{
    if (!sensorDescription_)
        return {};
    // The presented (English) location is the key of the localised one.
    return localizedLocationForLocation(presentedLocation());
}

QString TEVGauge::localizedSensorType() const
{
    if (!sensorDescription_)
        return {};
    switch (sensorDescription_->sensorType()) {
    case 1: return localized(QStringLiteral("physical"));
    case 2: return localized(QStringLiteral("Software"));
    case 3: return localized(QStringLiteral("synthetic"));
    default: return localized(QStringLiteral("unknown"));
    }
}

QString TEVGauge::localizedQuantityType() const
{
    if (!sensorDescription_)
        return {};
    return localizedQuantityTypeForType(sensorDescription_->quantityType());
}

QString TEVGauge::localizedPrecision() const
{
    if (!sensorDescription_)
        return {};
    const double precision = sensorDescription_->precision();
    // A precision of 0 means the sensor does not state it.
    if (precision == 0.0)
        return localized(QStringLiteral("unknown"));
    // Precision and accuracy of a temperature are in degrees Celsius whatever the display unit.
    const QString unit = sensorQuantityType() == kTemperature ? localized(QStringLiteral("C")) : localizedUnit();
    // A precision of 0.25 gives "0.2500 C" (with a comma under a comma locale).
    return formatLocalized("%02.4f", precision) + QLatin1Char(' ') + unit;
}

QString TEVGauge::localizedAccuracy() const
{
    if (!sensorDescription_)
        return {};
    const double accuracy = sensorDescription_->accuracy();
    if (accuracy == 0.0)
        return localized(QStringLiteral("unknown"));
    const QString unit = sensorQuantityType() == kTemperature ? localized(QStringLiteral("C")) : localizedUnit();
    // The table's text is never handed to printf: only its number placeholder is filled here.
    QString format = localized(QStringLiteral("PLUSMINUS %02.4f %@"));
    const QString numberPlaceholder = QStringLiteral("%02.4f");
    const qsizetype at = format.indexOf(numberPlaceholder);
    // A translation without the number placeholder shows no number; the unit still fills the
    // object placeholder below.
    if (at >= 0)
        format.replace(at, numberPlaceholder.size(), formatLocalized("%02.4f", accuracy));
    return TEVStringFormat::withObjects(format, {unit});
}

QString TEVGauge::localizedValue() const
{
    return localizedValue(presentationEnvironment());
}

QString TEVGauge::localizedValue(const PresentationEnvironment& environment) const
{
    // Null for an unconnected gauge, "---" for a disabled one; otherwise the tick's cached reading
    // supplies the text.
    if (!clientConnection_)
        return {};
    if (!enabled_)
        return QStringLiteral("---");
    // The tick's reading where the value is still the same: converted and formatted once.
    QString text;
    currentPresentation(&text, environment);
    return text;
}

QString TEVGauge::localizedPresentationOfPresentationValue(double value) const
{
    if (value == missingValue || !enabled_)
        return QStringLiteral("---");
    return localizedPresentation(value, presentationEnvironment());
}

QString TEVGauge::localizedPresentation(double value, const PresentationEnvironment& environment) const
{
    if (value == missingValue || !enabled_)
        return QStringLiteral("---");
    // Everything the text depends on: value bits, tag, quantity, description pointer and
    // environment serial.
    Presentation made{std::bit_cast<quint64>(value), formatTag_, sensorQuantityType(), sensorDescription_,
                      environment.serial, QString()};
    Presentation& last = lastPresentation_;
    // The description is compared by pointer, so a newly connected description counts as a
    // different making even when equal in value.
    const bool sameMaking = !last.text.isNull() && last.formatTag == made.formatTag &&
                            last.quantityType == made.quantityType && last.description == made.description &&
                            last.environment == made.environment;
    // Bitwise equality: the very same value gives the cached text without formatting.
    if (sameMaking && last.valueBits == made.valueBits)
        return last.text;
    // Most readings move by less than their last printed digit: a value printed as the last one was reads the
    // same. Not so with a second temperature unit, whose digits may move alone.
    const bool secondUnit = made.quantityType == kTemperature && showsSecondTemperatureUnit();
    // Combined temperature units skip the digit shortcut, since the second unit's digits can
    // change while the first unit's stay the same.
    made.digitCount = secondUnit ? 0 : printedDigits(made.digits, value, made.formatTag);
    // With tag 1, 45.03 after 45.04 prints "45.0" both times, so the old text is kept.
    if (sameMaking && made.digitCount > 0 && made.digitCount == last.digitCount &&
        std::equal(made.digits.begin(), made.digits.begin() + made.digitCount, last.digits.begin())) {
        // Remembering the new bits lets the next identical value take the fast path above.
        last.valueBits = made.valueBits;
        return last.text;
    }
    // Empty digits make presentationText do full printf formatting.
    made.text = presentationText(value, environment, std::string_view(made.digits.data(), made.digitCount));
    lastPresentation_ = std::move(made);
    return lastPresentation_.text;
}

double TEVGauge::currentPresentation(QString* text, const PresentationEnvironment& environment) const
{
    // Disabled or unconnected counts as raw -1, which becomes missingValue and the text "---".
    const qint64 raw = enabled_ && clientConnection_
                         ? clientConnection_->cachedRawValueWithHandle(rawValueHandle_, sensorIdentifier_)
                         : -1;
    // `text` must not be null: it is written on every call, from the cache or from the new
    // reading.
    Reading& last = lastReading_;
    // The converter and description are compared by pointer; any change of these inputs converts
    // and formats again.
    if (last.environment != environment.serial || last.raw != raw || last.enabled != enabled_ ||
        last.converter != valueConverter_ || last.description != sensorDescription_ || last.formatTag != formatTag_) {
        const double value = raw == -1 ? missingValue : presentationValueForRawValue(raw);
        lastReading_ = {raw, enabled_, valueConverter_, sensorDescription_, formatTag_, environment.serial, value,
                        localizedPresentation(value, environment)};
    }
    *text = last.text;
    return last.value;
}

QString TEVGauge::presentationText(double value, const PresentationEnvironment& environment,
                                   std::string_view digits) const
{
    const char* format = numberFormat(formatTag_);
    const bool temperature = sensorQuantityType() == kTemperature;
    // Temperature units follow the number directly ("45.0°C"), others after one blank. A temperature under
    // an unknown display unit has no unit text.
    const QString separator = temperature ? QString() : QStringLiteral(" ");
    // The unit's text is looked up once for as long as it stays what it was.
    UnitText& unit = lastUnit_;
    // The unit text is looked up again only when the environment serial or the description pointer
    // changes.
    if (unit.environment != environment.serial || unit.description != sensorDescription_)
        unit = {sensorDescription_, environment.serial, localizedUnit()};
    QString text;
    // Digits are empty for a combined temperature unit, a "%g" tag, a non-finite value or digits
    // that did not fit.
    if (digits.empty()) {
        text = formatLocalized(format, value, environment.locale);
    } else {
        // The format's padding goes with the trimming below.
        text = QString::fromLatin1(digits.data(), qsizetype(digits.size()));
        // The digits were printed with '.', which is swapped for the locale's separator as in
        // formatLocalized.
        if (const QString& point = decimalPoint(environment.locale); point != QLatin1String("."))
            text.replace(QLatin1Char('.'), point);
    }
    // A temperature gets no blank before its unit; others get one, e.g. "12.0000 V".
    text += separator + unit.text;
    if (temperature && showsSecondTemperatureUnit()) {
        const bool toFahrenheit = preferredUnit == CelsiusWithFahrenheit;
        // The display number is Celsius under CelsiusWithFahrenheit and Fahrenheit otherwise, so
        // 45.0 under CelsiusWithFahrenheit gives "45.0C/113.0F".
        const double other = toFahrenheit ? celsiusToFahrenheit(value) : fahrenheitToCelsius(value);
        const QString otherUnit = localized(toFahrenheit ? QStringLiteral("F") : QStringLiteral("C"));
        // The second value always with a decimal point.
        const QString second = TEVStringFormat::withNumber(format, other) + separator + otherUnit;
        // Trimming removes the format's padding before the second value is joined.
        text += QLatin1Char('/') + second.trimmed();
    }
    // Removes the padding the full printf path leaves, e.g. "   45.0" becomes "45.0".
    return text.trimmed();
}

QString TEVGauge::spokenStringForPresentationValue(double value, bool announceName) const
{
    // A disabled gauge speaks a fixed phrase rather than a number.
    if (!enabled_)
        return QStringLiteral("no value");
    // The number is spoken without a unit, in the gauge's format and the locale's separator.
    const QString number = formatLocalized(numberFormat(formatTag_), value);
    if (!announceName)
        return number;
    // With announceName the spoken name comes first, e.g. "CPU: 45.0".
    return spokenName_ + QStringLiteral(": ") + number;
}

int TEVGauge::compare(const TEVGauge& other) const
{
    const qint64 mine = sensorQuantityType();
    const qint64 theirs = other.sensorQuantityType();
    // Orders by quantity type first; disconnected gauges have type 0 and sort before the rest.
    if (mine != theirs)
        return mine < theirs ? -1 : 1;
    // Within one type, custom names are compared case-sensitively; the result is folded to -1, 0
    // or 1.
    const int byName = QString::compare(customName_, other.customName_);
    return byName < 0 ? -1 : byName > 0 ? 1 : 0;
}

QString TEVGauge::description() const
{
    // Built by concatenation: names are user text and may hold placeholders of their own.
    return QString::fromLatin1(kClassName) + QStringLiteral(": identifier ") + sensorIdentifier_ +
           QStringLiteral(" machine: ") + (machineSerial_.isNull() ? QStringLiteral("<local>") : machineSerial_) +
           QStringLiteral(" connected: ") + yesNo(clientConnection_ != nullptr) +
           QStringLiteral(" sensor description: ") +
           (sensorDescription_ ? sensorDescription_->description() : QStringLiteral("-")) +
           QStringLiteral(" custom name: ") + customName_ + QStringLiteral(" short name: ") + shortName_ +
           QStringLiteral(" speech representation: ") + spokenName_ + QStringLiteral(" format: ") +
           QString::number(formatTag_) + QStringLiteral(" color: ") + colorText(presentationColor_) +
           QStringLiteral(" low threshold: ") + QString::asprintf("%f", lowThreshold_) + QStringLiteral(" active: ") +
           yesNo(lowThresholdTrigger_) + QStringLiteral(" high threshold: ") + QString::asprintf("%f", highThreshold_) +
           QStringLiteral(" active: ") + yesNo(highThresholdTrigger_) + QStringLiteral(" enabled: ") + yesNo(enabled_) +
           QLatin1Char('\n');
}
