/*
 * Keeps one computer's display and alert preferences: which sensors each display shows, fonts,
 * colours, speech and alert settings, and the gauges filed under universal sensor identifiers. A
 * set comes from a stored dictionary (readDefaultsDictionary, which checks, logs and clamps each
 * value), from the first-generation top-level defaults, or from a monitoring client's sensor list.
 * defaultsDictionary writes the set back under the same keys.
 * addNewSensorsWithUniversalIdentifiers files new gauges in availableGauges_ first and then adds
 * them to the display lists and history windows, so later lookups by identifier find them. The
 * removal and renaming methods work on the same gauge map and the lists that name its keys.
 */
#include "app/model/MachinePreferences.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/StoredColor.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVUserDefaultsProxy.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVSensorDescription.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace platform::values;
using platform::Color;

namespace {

// Tag that every log line of this file carries.
const char* const kClassName = "MachinePreferences";

namespace key {
// Each string here is a key in stored preference sets, so changing one makes sets already stored
// lose that value on the next read.
const QString availableGauges = QStringLiteral("AvailableGauges");
const QString dontCheckForOutdatedNames = QStringLiteral("DontCheckForOutdatedSensorNames");
const QString standardWindowBackground = QStringLiteral("StandardWindowBackgroundColor");
const QString standardWindowVertical = QStringLiteral("WindowsVertical");
const QString standardWindowUsesForeground = QStringLiteral("StandardWindowUsesForegroundColor");
const QString standardWindowForeground = QStringLiteral("StandardWindowForegroundColor");
const QString standardWindowFontName = QStringLiteral("StandardWindowFontName");
const QString standardWindowFontSize = QStringLiteral("StandardWindowFontSize");
const QString standardWindowFontRatio = QStringLiteral("StandardWindowFontRatio");
const QString standardWindowAlignment = QStringLiteral("StandardWindowAlignment");
const QString standardWindowSensors = QStringLiteral("StandardWindowSensors");
const QString screenWindowVertical = QStringLiteral("FloatingWindowVertical");
const QString screenWindowUsesForeground = QStringLiteral("FloatingWindowUsesForegroundColor");
const QString screenWindowForeground = QStringLiteral("FloatingWindowForegroundColor");
const QString screenWindowTransparency = QStringLiteral("FloatingWindowTransparency");
const QString screenWindowHasShadow = QStringLiteral("FloatingWindowHasShadow");
const QString screenWindowFontName = QStringLiteral("FloatingWindowFontName");
// Misspelt in every stored set; reading or writing the correct spelling would lose the setting.
const QString screenWindowFontSize = QStringLiteral("FloatingWindwoFontSize");
const QString screenWindowFontRatio = QStringLiteral("FloatingWindowFontRatio");
const QString screenWindowIsBackdrop = QStringLiteral("ScreenWindowIsBackdrop");
const QString screenWindowIsFixed = QStringLiteral("ScreenWindowIsFixed");
const QString screenWindowAlignment = QStringLiteral("ScreenWindowAlignment");
const QString screenWindowSensors = QStringLiteral("FloatingWindowSensors");
const QString dockUsesTextDisplay = QStringLiteral("DockUsesTextDisplay");
const QString dockTextUsesDefaultColors = QStringLiteral("DockTextUsesDefaultColors");
const QString dockTextColor = QStringLiteral("DockTextColor");
const QString dockSensors = QStringLiteral("DockSensors");
const QString displaysShortNames = QStringLiteral("MenuBarShowsShortNames");
const QString menuBarUsesColor = QStringLiteral("MenuBarUsesColor");
const QString menuBarFontName = QStringLiteral("MenuBarFontName");
const QString menuBarFontSize = QStringLiteral("MenuBarFontSize");
const QString menuBarSensors = QStringLiteral("MenuBarSensors");
const QString historyWindows = QStringLiteral("HistoryWindows");
const QString talksInIntervals = QStringLiteral("TalkInIntervals");
const QString talkIntervalMultiplier = QStringLiteral("TalkIntervalMultiplier");
const QString talkOnCustomizedDelta = QStringLiteral("TalkOnCustomizedDelta");
const QString talkDeltaValue = QStringLiteral("TalkDeltaValue");
const QString talksSensorNames = QStringLiteral("TalkSensorNames");
const QString talkingSensors = QStringLiteral("TalkSensors");
const QString alertTriggers = QStringLiteral("Triggers");
const QString alertOpensWarning = QStringLiteral("AlertOpensPanel");
const QString alertPlaysSound = QStringLiteral("AlertPlaySound");
const QString alertUsesVoice = QStringLiteral("AlertUsesVoice");
const QString alertSendsGrowl = QStringLiteral("AlertSendsGrowl");
const QString alertOpensObject = QStringLiteral("AlertOpensObject");
const QString alertObjectPath = QStringLiteral("AlertObjectPath");
const QString probeDescriptions = QStringLiteral("LocalProbes");
const QString lcdModules = QStringLiteral("LCDModules");

// First-generation keys at the top level of the user defaults.
const QString version1ScreenColor = QStringLiteral("FloatWindowColor");
const QString version1ScreenShadow = QStringLiteral("FloatWindowHasShadow");
const QString version1ScreenTransparency = QStringLiteral("FloatWindowTransparency");
} // namespace key

// Bounds applied on load: both font sizes and font ratios are clamped into these ranges, even when
// their key is absent.
constexpr float kMinimumFontSize = 4.0f, kMaximumFontSize = 128.0f;
constexpr float kMinimumFontRatio = 1.0f, kMaximumFontRatio = 2.5f;
// The talk interval multiplier is clamped into 1 to this cap after reading.
constexpr quint64 kMaximumTalkIntervalMultiplier = 20;
constexpr float kMinimumTalkDelta = 0.1f, kMaximumTalkDelta = 30.0f;
// The quantity type that marks a gauge as the one that seeds the dock and talking lists when they
// are empty.
constexpr qint64 kTemperature = 1;

// The serial number of a remote sensor's computer, empty for this computer's own; an identifier that does
// not split stands for a computer of its own.
QString computerOfUniversalIdentifier(const QString& universal)
{
    // A local identifier yields the empty string, so every local sensor falls into the same
    // computer group.
    if (!TEVGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(universal))
        return QString(QLatin1String(""));
    QString serial;
    // Only the serial output is requested here; when the split fails, the whole identifier becomes
    // the computer name.
    return TEVGauge::getSensorIdentifier(nullptr, &serial, universal) ? serial : universal;
}

// The default foreground of the screen display.
std::shared_ptr<Color> redColor() { return Color::rgb(Color::Space::CalibratedRGB, 1.0f, 0.0f, 0.0f); }

// The message names the key and the kind of value that was expected, for example: ignoring the
// stored "TalkDeltaValue": it is no number.
void logIgnored(const QString& keyName, const char* expected)
{
    platform::log(kClassName, QStringLiteral("ignoring the stored \"%1\": it is no %2").arg(keyName, QLatin1String(expected)));
}

// Reads one stored value into a field when the key is present; a value of the wrong kind is logged and
// the field keeps what it has.
class Reader {
public:
    // Holds a reference to the dictionary, so a Reader must not outlive the map it reads.
    explicit Reader(const QVariantMap& dictionary)
        : dictionary_(dictionary)
    {
    }

    // An absent key leaves the field unchanged without logging; only a present value of the wrong
    // kind is logged.
    void boolean(const QString& name, bool& field) const
    {
        if (const QVariant* value = find(name)) {
            if (const auto v = toBool(*value))
                field = *v;
            else
                logIgnored(name, "boolean");
        }
    }
    // The clamp runs even when the key is absent or rejected, so the constructor's default is also
    // forced into range. Example: a stored font size of 200 becomes 128, and a stored string keeps
    // the default, clamped.
    void real(const QString& name, float& field, float minimum, float maximum) const
    {
        if (const QVariant* value = find(name)) {
            // NaN would pass every clamp.
            if (const auto v = toReal(*value); v && !std::isnan(*v))
                field = float(*v);
            else
                logIgnored(name, "number");
        }
        field = std::clamp(field, minimum, maximum);
    }
    // Stores the value as it is, with no range check; the alignments read through here are written
    // back unchanged.
    void integer(const QString& name, qint64& field) const
    {
        if (const QVariant* value = find(name)) {
            if (const auto v = toSigned(*value))
                field = *v;
            else
                logIgnored(name, "integer");
        }
    }
    // A negative stored value compares as the large unsigned number it is stored as.
    void unsignedInteger(const QString& name, quint64& field) const
    {
        // The conversions are tried in order: unsigned, then signed reinterpreted as unsigned (so
        // -1 becomes 18446744073709551615, which the caller's clamp then brings down to 20), then
        // a real at or above 2^64, which saturates to the maximum.
        if (const QVariant* value = find(name)) {
            if (const auto v = toUnsigned(*value))
                field = *v;
            else if (const auto s = toSigned(*value))
                field = quint64(*s);
            else if (const auto r = toReal(*value); r && *r >= 18446744073709551616.0) // above every cap
                field = std::numeric_limits<quint64>::max();
            else
                logIgnored(name, "integer");
        }
    }
    // An empty stored string replaces the field, including the default font names.
    void string(const QString& name, QString& field) const
    {
        if (const QVariant* value = find(name)) {
            if (const auto v = toString(*value))
                field = *v;
            else
                logIgnored(name, "string");
        }
    }
    // Elements that are no strings are dropped.
    void identifiers(const QString& name, QStringList& field) const
    {
        // A present array replaces the whole list, so an empty stored array yields an empty list
        // and not the defaults.
        if (const QVariant* value = find(name)) {
            const auto array = toArray(*value);
            if (!array) {
                logIgnored(name, "array");
                return;
            }
            QStringList list;
            list.reserve(array->size());
            for (const QVariant& element : *array) {
                if (const auto identifier = toString(element))
                    list.append(*identifier);
                else
                    logIgnored(name + QStringLiteral(" element"), "string");
            }
            field = std::move(list);
        }
    }
    // A sequential archive of a colour; anything else keeps the field's colour.
    void color(const QString& name, std::shared_ptr<Color>& field) const
    {
        // Only data that storedcolor::fromArchivedData turns into a colour is accepted; other data
        // and non-data values are both logged.
        if (const QVariant* value = find(name)) {
            const auto data = toData(*value);
            auto color = data ? storedcolor::fromArchivedData(*data) : nullptr;
            if (color)
                field = std::move(color);
            else
                logIgnored(name, "colour archive");
        }
    }
    // The pointer points into the map and stays valid only while that map is not changed.
    const QVariant* find(const QString& name) const
    {
        const auto it = dictionary_.constFind(name);
        return it == dictionary_.constEnd() ? nullptr : &it.value();
    }

private:
    const QVariantMap& dictionary_;
};

// Converts each identifier with fromString, the inverse of Reader::identifiers.
QVariant identifierArray(const QStringList& identifiers)
{
    QVariantList list;
    list.reserve(identifiers.size());
    for (const QString& identifier : identifiers)
        list.append(fromString(identifier));
    return fromArray(list);
}

// The system font when no installed font has the name; only a GUI application knows the installed fonts.
// Listing the families costs more than a tick's texts: each name is looked up once until the fonts change.
QString resolvedFontName(const QString& name)
{
    // Without a GUI application the name is returned unchecked, because QFontDatabase cannot be
    // queried.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return name;
    // The cache is keyed to one application instance: when a new instance appears, it is emptied
    // and a fresh handler is connected to that instance.
    static QPointer<QGuiApplication> watched;
    static QHash<QString, bool> installed;
    if (watched != application) {
        installed.clear();
        watched = application;
        // Installing or removing fonts empties the cache, so a name looked up earlier is checked
        // again.
        QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application, [] { installed.clear(); });
    }
    auto known = installed.constFind(name);
    if (known == installed.cend())
        known = installed.insert(name, QFontDatabase::families().contains(name));
    return known.value() ? name : MachinePreferences::systemFontName();
}

} // namespace

// --- Creation --------------------------------------------------------------------------------------------

std::optional<MachinePreferences::Map> MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(const QString& key)
{
    // A null key yields nullopt, while a key with nothing stored under it yields an empty map, so
    // callers can tell the two apart.
    if (key.isNull())
        return std::nullopt;
    Map sets;
    const auto stored = toDictionary(TEVUserDefaultsProxy::standardUserDefaults().objectForKey(key));
    if (!stored)
        return sets;
    // Each entry that is a dictionary becomes a set under the same key as in the stored
    // dictionary.
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const auto dictionary = toDictionary(it.value());
        if (!dictionary)
            continue; // the global preferences keep it as stored, and say so
        if (auto set = createWithDefaultsDictionary(dictionary))
            sets.insert(it.key(), std::move(set));
    }
    return sets;
}

std::shared_ptr<MachinePreferences> MachinePreferences::machinePreferencesFromUserDefaultsVersion1()
{
    // Only three first-generation settings exist; every other field keeps the constructor's
    // default.
    auto set = std::make_shared<MachinePreferences>();
    const auto defaults = TEVUserDefaultsProxy::standardUserDefaults();
    // The first generation stored this colour as a keyed archive.
    if (const auto data = toData(defaults.objectForKey(key::version1ScreenColor))) {
        platform::UnarchiveOptions options;
        // The unarchiver is limited to the NSColor class, so an archive of any other class yields
        // no colour, and the red default stays.
        options.allowedClasses = {QStringLiteral("NSColor")};
        if (auto color = platform::objectAs<Color>(toObject(platform::KeyedUnarchiver::unarchiveObjectWithData(*data, options))))
            set->screenWindowForeground_ = std::move(color);
    }
    // This value is always assigned, whether or not the key is stored, so the proxy's value for an
    // absent key becomes the shadow setting.
    set->screenWindowHasShadow_ = defaults.boolForKey(key::version1ScreenShadow);
    // Absent, the screen display stays opaque rather than invisible.
    if (defaults.objectForKey(key::version1ScreenTransparency).isValid())
        set->screenWindowTransparency_ = defaults.floatForKey(key::version1ScreenTransparency);
    return set;
}

// Called by the constructor for all three font names, and by resolvedFontName as the replacement
// for a font that is not installed.
QString MachinePreferences::systemFontName()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // The fallback name when no GUI application exists.
    return QStringLiteral("Sans Serif");
}

// Only the colours and font names are set here; the other fields keep the defaults they are given
// where they are declared, and readDefaultsDictionary overwrites whichever of them are stored.
MachinePreferences::MachinePreferences()
    : standardWindowBackground_(storedcolor::windowBackground())
    , standardWindowForeground_(storedcolor::black()) // the control text colour
    , standardWindowFontName_(systemFontName())
    , screenWindowForeground_(redColor())
    , screenWindowFontName_(systemFontName())
    , dockTextColor_(storedcolor::black()) // the text colour
    , menuBarFontName_(systemFontName())
{
}

MachinePreferences::~MachinePreferences() = default;

// The new set files a gauge for each sensor the client reports and adds each one to the display
// lists and history windows, as addNewSensorsWithUniversalIdentifiers does.
std::shared_ptr<MachinePreferences> MachinePreferences::createForLocalClient(const std::shared_ptr<MonitoringClient>& client)
{
    if (!client)
        return nullptr;
    auto set = std::make_shared<MachinePreferences>();
    set->addNewSensorsWithUniversalIdentifiers(client->availableSensorIdentifiers(), client);
    return set;
}

std::shared_ptr<MachinePreferences> MachinePreferences::createWithDefaultsDictionary(const std::optional<QVariantMap>& dictionary)
{
    if (!dictionary)
        return nullptr;
    // The set starts from the constructor's defaults, so keys that are absent from the dictionary
    // keep those defaults.
    auto set = std::make_shared<MachinePreferences>();
    set->readDefaultsDictionary(*dictionary);
    return set;
}

// Meant for a fresh set: gauges overwrite entries with the same key, but history windows are
// appended, so a second read would list each window twice.
void MachinePreferences::readDefaultsDictionary(const QVariantMap& dictionary)
{
    const Reader read(dictionary);

    // Gauges stay filed under their stored key. The bare sensor identifier extracted from that key
    // is only used to build the gauge, and an unsplittable key is used as it is.
    if (const QVariant* stored = read.find(key::availableGauges)) {
        const QVariantMap gauges = toDictionary(*stored).value_or(QVariantMap{});
        // A gauge entry that is not a dictionary is treated as an empty map after this log, so no
        // gauge is added.
        if (!toDictionary(*stored))
            logIgnored(key::availableGauges, "dictionary");
        for (auto it = gauges.cbegin(); it != gauges.cend(); ++it) {
            QString sensorIdentifier;
            if (!TEVGauge::getSensorIdentifier(&sensorIdentifier, nullptr, it.key()))
                sensorIdentifier = it.key();
            if (auto gauge = TEVGauge::createForSensorIdentifierPreferenceDictionary(sensorIdentifier, it.value()))
                availableGauges_.insert(it.key(), std::move(gauge));
            else
                platform::log(kClassName, QStringLiteral("ignoring the stored gauge %1: no gauge dictionary").arg(it.key()));
        }
    }

    read.boolean(key::dontCheckForOutdatedNames, dontCheckForOutdatedNames_);
    read.color(key::standardWindowBackground, standardWindowBackground_);
    read.boolean(key::standardWindowVertical, standardWindowVertical_);
    read.boolean(key::standardWindowUsesForeground, standardWindowUsesForeground_);
    read.color(key::standardWindowForeground, standardWindowForeground_);
    read.string(key::standardWindowFontName, standardWindowFontName_);
    read.real(key::standardWindowFontSize, standardWindowFontSize_, kMinimumFontSize, kMaximumFontSize);
    read.real(key::standardWindowFontRatio, standardWindowFontRatio_, kMinimumFontRatio, kMaximumFontRatio);
    read.integer(key::standardWindowAlignment, standardWindowAlignment_);
    read.identifiers(key::standardWindowSensors, standardWindowSensors_);
    read.boolean(key::screenWindowVertical, screenWindowVertical_);
    read.boolean(key::screenWindowUsesForeground, screenWindowUsesForeground_);
    read.color(key::screenWindowForeground, screenWindowForeground_);
    read.real(key::screenWindowTransparency, screenWindowTransparency_, 0.0f, 1.0f);
    read.boolean(key::screenWindowHasShadow, screenWindowHasShadow_);
    read.string(key::screenWindowFontName, screenWindowFontName_);
    read.real(key::screenWindowFontSize, screenWindowFontSize_, kMinimumFontSize, kMaximumFontSize);
    read.real(key::screenWindowFontRatio, screenWindowFontRatio_, kMinimumFontRatio, kMaximumFontRatio);
    read.boolean(key::screenWindowIsBackdrop, screenWindowIsBackdrop_);
    read.boolean(key::screenWindowIsFixed, screenWindowIsFixed_);
    read.integer(key::screenWindowAlignment, screenWindowAlignment_);
    read.identifiers(key::screenWindowSensors, screenWindowSensors_);
    read.boolean(key::dockUsesTextDisplay, dockUsesTextDisplay_);
    read.boolean(key::dockTextUsesDefaultColors, dockTextUsesDefaultColors_);
    read.color(key::dockTextColor, dockTextColor_);
    read.identifiers(key::dockSensors, dockSensors_);
    read.boolean(key::displaysShortNames, displaysShortNames_);
    read.boolean(key::menuBarUsesColor, menuBarUsesColor_);
    read.string(key::menuBarFontName, menuBarFontName_);
    read.real(key::menuBarFontSize, menuBarFontSize_, kMinimumFontSize, kMaximumFontSize);
    read.identifiers(key::menuBarSensors, menuBarSensors_);

    // A value that is not an array is logged and adds no windows; each element that cannot build
    // window preferences is logged on its own and skipped.
    if (const QVariant* stored = read.find(key::historyWindows)) {
        const auto windows = toArray(*stored);
        if (!windows)
            logIgnored(key::historyWindows, "array");
        for (const QVariant& window : windows ? *windows : QVariantList{}) {
            if (auto preferences = HistoryWindowPreferences::createWithPreferenceDictionary(window))
                historyWindowPrefs_.append(std::move(preferences));
            else
                logIgnored(key::historyWindows + QStringLiteral(" element"), "dictionary");
        }
    }

    read.boolean(key::talksInIntervals, talksInIntervals_);
    read.unsignedInteger(key::talkIntervalMultiplier, talkIntervalMultiplier_);
    // The multiplier is always at least 1 and at most 20 after loading. Example: 0 becomes 1, and
    // -1 (read as the largest unsigned value) becomes 20.
    talkIntervalMultiplier_ = std::clamp<quint64>(talkIntervalMultiplier_, 1, kMaximumTalkIntervalMultiplier);
    read.boolean(key::talkOnCustomizedDelta, talkOnCustomizedDelta_);
    // Example: a stored delta of 0.05 becomes 0.1, and one of 45 becomes 30.
    read.real(key::talkDeltaValue, talkDeltaValue_, kMinimumTalkDelta, kMaximumTalkDelta);
    read.boolean(key::talksSensorNames, talksSensorNames_);
    read.identifiers(key::talkingSensors, talkingSensors_);
    read.identifiers(key::alertTriggers, alertTriggers_);
    read.boolean(key::alertOpensWarning, alertOpensWarning_);
    read.boolean(key::alertPlaysSound, alertPlaysSound_);
    read.boolean(key::alertUsesVoice, alertUsesVoice_);
    read.boolean(key::alertSendsGrowl, alertSendsGrowl_);
    read.boolean(key::alertOpensObject, alertOpensObject_);
    read.string(key::alertObjectPath, alertObjectPath_);

    // Probe descriptions and LCD modules are kept exactly as stored and written back unchanged by
    // defaultsDictionary.
    if (const QVariant* stored = read.find(key::probeDescriptions)) {
        if (const auto probes = toArray(*stored))
            probeDescriptions_ = *probes;
        else
            logIgnored(key::probeDescriptions, "array");
    }
    if (const QVariant* stored = read.find(key::lcdModules)) {
        if (const auto modules = toDictionary(*stored))
            lcdModules_ = *modules;
        else
            logIgnored(key::lcdModules, "dictionary");
    }
}

// --- Stored form ------------------------------------------------------------------------------------------

QVariantMap MachinePreferences::defaultsDictionary()
{
    // Writes every setting under the key it is read from, so reading this dictionary back gives an
    // equal set.
    QVariantMap dictionary;

    QVariantMap gauges;
    for (auto it = availableGauges_.cbegin(); it != availableGauges_.cend(); ++it) {
        // Null gauge entries are left out of the stored form.
        if (it.value())
            gauges.insert(it.key(), fromDictionary(it.value()->preferenceDictionary()));
    }
    dictionary.insert(key::availableGauges, fromDictionary(gauges));

    // Overlays may only point at windows of this set.
    QSet<QString> overlayIdentifiers;
    // Gathers the overlay identifier of every window, which a window's overlay references are then
    // checked against.
    for (const auto& window : std::as_const(historyWindowPrefs_)) {
        if (window)
            overlayIdentifiers.insert(window->overlayIdentifier());
    }
    QVariantList windows;
    for (const auto& window : std::as_const(historyWindowPrefs_)) {
        if (!window)
            continue;
        // This changes the window preferences themselves, not just the stored copy, which is why
        // this method is not const.
        window->removeOutdatedOverlayReferencesUsingIdentifierSet(overlayIdentifiers);
        windows.append(fromDictionary(window->preferenceProperties()));
    }
    dictionary.insert(key::historyWindows, fromArray(windows));

    // Floats are widened to double for the stored form.
    const auto real = [](float value) { return fromReal(double(value)); };
    dictionary.insert(key::dontCheckForOutdatedNames, fromBool(dontCheckForOutdatedNames_));
    storedcolor::insert(dictionary, key::standardWindowBackground, standardWindowBackground_);
    dictionary.insert(key::standardWindowVertical, fromBool(standardWindowVertical_));
    dictionary.insert(key::standardWindowUsesForeground, fromBool(standardWindowUsesForeground_));
    storedcolor::insert(dictionary, key::standardWindowForeground, standardWindowForeground_);
    // A null font name is left out, so the read keeps the system font default. An empty but
    // non-null name is written and is read back as empty.
    if (!standardWindowFontName_.isNull())
        dictionary.insert(key::standardWindowFontName, fromString(standardWindowFontName_));
    dictionary.insert(key::standardWindowFontSize, real(standardWindowFontSize_));
    dictionary.insert(key::standardWindowFontRatio, real(standardWindowFontRatio_));
    dictionary.insert(key::standardWindowAlignment, fromSigned(standardWindowAlignment_));
    dictionary.insert(key::standardWindowSensors, identifierArray(standardWindowSensors_));
    dictionary.insert(key::screenWindowVertical, fromBool(screenWindowVertical_));
    dictionary.insert(key::screenWindowUsesForeground, fromBool(screenWindowUsesForeground_));
    storedcolor::insert(dictionary, key::screenWindowForeground, screenWindowForeground_);
    dictionary.insert(key::screenWindowTransparency, real(screenWindowTransparency_));
    dictionary.insert(key::screenWindowHasShadow, fromBool(screenWindowHasShadow_));
    if (!screenWindowFontName_.isNull())
        dictionary.insert(key::screenWindowFontName, fromString(screenWindowFontName_));
    dictionary.insert(key::screenWindowFontSize, real(screenWindowFontSize_));
    dictionary.insert(key::screenWindowFontRatio, real(screenWindowFontRatio_));
    dictionary.insert(key::screenWindowIsBackdrop, fromBool(screenWindowIsBackdrop_));
    dictionary.insert(key::screenWindowIsFixed, fromBool(screenWindowIsFixed_));
    dictionary.insert(key::screenWindowAlignment, fromSigned(screenWindowAlignment_));
    dictionary.insert(key::screenWindowSensors, identifierArray(screenWindowSensors_));
    dictionary.insert(key::dockUsesTextDisplay, fromBool(dockUsesTextDisplay_));
    dictionary.insert(key::dockTextUsesDefaultColors, fromBool(dockTextUsesDefaultColors_));
    storedcolor::insert(dictionary, key::dockTextColor, dockTextColor_);
    dictionary.insert(key::dockSensors, identifierArray(dockSensors_));
    dictionary.insert(key::displaysShortNames, fromBool(displaysShortNames_));
    dictionary.insert(key::menuBarUsesColor, fromBool(menuBarUsesColor_));
    if (!menuBarFontName_.isNull())
        dictionary.insert(key::menuBarFontName, fromString(menuBarFontName_));
    dictionary.insert(key::menuBarFontSize, real(menuBarFontSize_));
    dictionary.insert(key::menuBarSensors, identifierArray(menuBarSensors_));
    dictionary.insert(key::talksInIntervals, fromBool(talksInIntervals_));
    // Always between 1 and 20 for a loaded set, since the clamp ran on load. A value given by a
    // setter is written as it stands.
    dictionary.insert(key::talkIntervalMultiplier, fromUnsigned(talkIntervalMultiplier_));
    dictionary.insert(key::talkOnCustomizedDelta, fromBool(talkOnCustomizedDelta_));
    dictionary.insert(key::talkDeltaValue, real(talkDeltaValue_));
    dictionary.insert(key::talksSensorNames, fromBool(talksSensorNames_));
    dictionary.insert(key::talkingSensors, identifierArray(talkingSensors_));
    dictionary.insert(key::alertTriggers, identifierArray(alertTriggers_));
    dictionary.insert(key::alertOpensWarning, fromBool(alertOpensWarning_));
    dictionary.insert(key::alertPlaysSound, fromBool(alertPlaysSound_));
    dictionary.insert(key::alertUsesVoice, fromBool(alertUsesVoice_));
    dictionary.insert(key::alertSendsGrowl, fromBool(alertSendsGrowl_));
    dictionary.insert(key::alertOpensObject, fromBool(alertOpensObject_));
    // As with the font names, only a null path is left out.
    if (!alertObjectPath_.isNull())
        dictionary.insert(key::alertObjectPath, fromString(alertObjectPath_));
    dictionary.insert(key::probeDescriptions, fromArray(probeDescriptions_));
    dictionary.insert(key::lcdModules, fromDictionary(lcdModules_));
    return dictionary;
}

// --- Gauges -----------------------------------------------------------------------------------------------

qsizetype MachinePreferences::addNewSensorsWithUniversalIdentifiers(const QStringList& identifiers,
                                                                    const std::shared_ptr<TEVSensorSource>& client)
{
    // Returns how many gauges were added. The result is 0 for an empty list, a null client, or
    // identifiers that are all already filed or all fail.
    if (identifiers.isEmpty() || !client)
        return 0;

    QList<std::pair<QString, std::shared_ptr<TEVGauge>>> newGauges;
    // (quantity type, computer) → universal identifiers, ascending by type
    QMap<std::pair<qint64, QString>, QStringList> groups;
    // The first temperature sensor in input order, not in the sorted gauge order.
    QString firstTemperature;
    for (const QString& universal : identifiers) {
        // Identifiers that already have a gauge are skipped, so calling again with the same list
        // adds nothing.
        if (availableGauges_.contains(universal))
            continue;
        QString sensorIdentifier = universal;
        // A remote identifier whose sensor part cannot be extracted is logged and skipped. A gauge
        // that cannot be created is skipped without a log.
        if (TEVGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(universal) &&
            !TEVGauge::getSensorIdentifier(&sensorIdentifier, nullptr, universal)) {
            platform::log(kClassName,
                          QStringLiteral("WARNING: could not create new gauge preference set for identifier %1").arg(universal));
            continue;
        }
        auto gauge = TEVGauge::createForSensorIdentifierConnectingToClient(sensorIdentifier, client);
        if (!gauge)
            continue;
        // The gauge is filed at once, so a later duplicate in the same input list is skipped by
        // the check above.
        availableGauges_.insert(universal, gauge);
        const qint64 quantity = gauge->sensorQuantityType();
        if (quantity == kTemperature && firstTemperature.isNull())
            firstTemperature = universal;
        groups[{quantity, computerOfUniversalIdentifier(universal)}].append(universal);
        newGauges.append({universal, std::move(gauge)});
    }
    if (newGauges.isEmpty())
        return 0;

    // The stable sort orders the display lists by the gauges' own comparison; gauges that compare
    // equal keep their input order.
    std::stable_sort(newGauges.begin(), newGauges.end(),
                     [](const auto& a, const auto& b) { return a.second->compare(*b.second) < 0; });
    // A sensor that comes back may still be listed from before: it is not listed twice.
    for (const auto& entry : std::as_const(newGauges)) {
        // The dock list is left out here: it only ever receives the first temperature sensor,
        // below.
        for (QStringList* list : {&standardWindowSensors_, &screenWindowSensors_, &menuBarSensors_}) {
            if (!list->contains(entry.first))
                list->append(entry.first);
        }
    }

    if (!firstTemperature.isNull()) {
        // These lists are seeded only while empty, so a list the user has filled is never
        // extended.
        if (dockSensors_.isEmpty())
            dockSensors_.append(firstTemperature);
        if (talkingSensors_.isEmpty())
            talkingSensors_.append(firstTemperature);
    }

    // A sensor that comes back may still be listed in a history window: it stays where it is.
    QSet<QString> listed;
    // Collects every identifier already shown in any window, so that a returning sensor is not
    // added to a second window.
    for (const auto& window : std::as_const(historyWindowPrefs_))
        if (window)
            for (const QString& identifier : window->sensorIdentifierList())
                listed.insert(identifier);
    // Example: new temperature sensors A (local) and B (from the remote computer S1) form the
    // groups (1, "") and (1, "S1"). Each group joins the first existing temperature window that
    // shows a sensor of its computer, or else a new window named for the type.
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        it.value().removeIf([&listed](const QString& identifier) { return listed.contains(identifier); });
        if (it.value().isEmpty())
            continue;
        const auto& [quantity, computer] = it.key();
        auto window = historyWindowForNewSensors(quantity, computer);
        if (!window) {
            window = std::make_shared<HistoryWindowPreferences>();
            window->setWindowName(HistoryWindowPreferences::defaultWindowNameForSensorQuantity(quantity));
            // The new window joins the list at once, and later groups can use it only if both type
            // and computer match, which the distinct group keys rule out.
            historyWindowPrefs_.append(window);
        }
        QStringList sorted = it.value();
        // Within one window's addition, the identifiers are sorted as strings and not in gauge
        // order.
        std::sort(sorted.begin(), sorted.end());
        // sensorIdentifierList returns the window's own list, so appending here changes the
        // window.
        window->sensorIdentifierList().append(sorted);
    }
    // Counts the gauges added, including those that every window already listed.
    return newGauges.size();
}

// The first window (in window order) whose first gauge has the type and which shows a sensor of the
// computer: one computer's new sensors never land among another's alone, while a window the user made of
// several computers takes the new sensors of each. A first gauge that is not filed counts as type 0.
std::shared_ptr<HistoryWindowPreferences> MachinePreferences::historyWindowForNewSensors(qint64 quantity,
                                                                                         const QString& computer) const
{
    // The new gauges are already in availableGauges_, so a window led by a sensor from the same
    // call is judged by that sensor's real type.
    for (const auto& window : historyWindowPrefs_) {
        if (!window || window->sensorIdentifierList().isEmpty())
            continue;
        const QStringList& list = window->sensorIdentifierList();
        const auto first = availableGauges_.value(list.first());
        // A window whose first identifier has no gauge behaves as type 0 and takes only new
        // sensors of type 0.
        if ((first ? first->sensorQuantityType() : 0) != quantity)
            continue;
        if (std::any_of(list.cbegin(), list.cend(),
                        [&computer](const QString& identifier) { return computerOfUniversalIdentifier(identifier) == computer; }))
            return window;
    }
    return nullptr;
}

// Gauges are matched by pointer, not by value, and only the first key holding that pointer is
// removed. The identifier is then removed from every sensor list and every history window.
void MachinePreferences::removeAllReferencesToGauge(const std::shared_ptr<TEVGauge>& gauge)
{
    if (!gauge)
        return;
    QString found;
    for (auto it = availableGauges_.cbegin(); it != availableGauges_.cend(); ++it) {
        if (it.value() == gauge) {
            found = it.key();
            break;
        }
    }
    // A gauge that is not filed in this set changes nothing.
    if (found.isNull())
        return;
    availableGauges_.remove(found);
    for (QStringList* list : {&standardWindowSensors_, &screenWindowSensors_, &dockSensors_, &menuBarSensors_,
                              &talkingSensors_, &alertTriggers_})
        list->removeAll(found);
    for (const auto& window : std::as_const(historyWindowPrefs_)) {
        if (window)
            window->sensorIdentifierList().removeAll(found);
    }
}

// Acts only on windows in which every identifier has a gauge that is ready and connected.
// Elsewhere a type cannot be checked, and the window is left as it is.
void MachinePreferences::removeTypeInvalidGaugesFromHistoryWindowPreferences()
{
    for (const auto& window : std::as_const(historyWindowPrefs_)) {
        if (!window)
            continue;
        QStringList& list = window->sensorIdentifierList();
        if (list.isEmpty())
            continue;
        const bool allReady = std::all_of(list.cbegin(), list.cend(), [this](const QString& identifier) {
            const auto gauge = availableGauges_.value(identifier);
            return gauge && gauge->isReadyAndConnected();
        });
        if (!allReady)
            continue;
        // The gauge lookups cannot fail here, because the check above found a gauge for every
        // identifier in the list.
        const qint64 type = availableGauges_.value(list.first())->sensorQuantityType();
        // The first gauge's type decides what stays. Example: with types [1, 1, 3], the gauge of
        // type 3 is removed.
        list.removeIf([&](const QString& identifier) { return availableGauges_.value(identifier)->sensorQuantityType() != type; });
    }
}

// Renames only gauges whose custom name is still the raw location identifier and whose localized
// location differs from it, so names the user chose are kept.
void MachinePreferences::updateOutdatedSensorNames()
{
    for (const auto& gauge : std::as_const(availableGauges_)) {
        const auto description = gauge ? gauge->sensorDescription() : nullptr;
        if (!description)
            continue;
        const QString raw = description->locationIdentifier();
        const QString localized = gauge->localizedLocation();
        if (gauge->customName() != raw || localized == raw)
            continue;
        // The custom name is set first, because the short name is derived from it.
        gauge->setCustomName(localized);
        gauge->setSpokenName(localized);
        gauge->setShortName(TEVGauge::shortNameSuggestionForName(gauge->customName()));
    }
}

// Each flag resets one kind of setting on every filed gauge; the others stay as they are.
void MachinePreferences::resetGaugesCustomNames(bool customNames, bool shortNames, bool spokenNames, bool formats,
                                                bool colors, bool enabledStates)
{
    for (const auto& gauge : std::as_const(availableGauges_)) {
        if (!gauge)
            continue;
        if (customNames)
            gauge->setCustomName(gauge->localizedLocation());
        // This runs after the custom name reset, so when both flags are set the short name comes
        // from the new custom name.
        if (shortNames)
            gauge->setShortName(TEVGauge::shortNameSuggestionForName(gauge->customName()));
        if (spokenNames)
            gauge->setSpokenName(gauge->localizedLocation());
        if (formats) {
            const auto description = gauge->sensorDescription();
            // A sensor whose precision is exactly 1.0 gets format tag 0, and every other sensor
            // gets the default tag for its quantity type. A gauge without a description also gets
            // the default tag.
            gauge->setFormatTag(description && description->precision() == 1.0
                                    ? 0
                                    : TEVGauge::defaultFormatTagForQuantityType(gauge->sensorQuantityType()));
        }
        if (colors)
            gauge->setPresentationColor(storedcolor::black());
        if (enabledStates)
            gauge->setEnabled(true);
    }
}

// --- Fonts ------------------------------------------------------------------------------------------------

MachinePreferences::Font MachinePreferences::standardWindowFont() const
{
    // The stored name stays as it is; only the returned name falls back to the system font when
    // the stored font is not installed.
    return {resolvedFontName(standardWindowFontName_), standardWindowFontSize_};
}

// Neither the name nor the size is checked here; the size is clamped only when a stored set is
// read.
void MachinePreferences::setStandardWindowFontName(const QString& name, float size)
{
    standardWindowFontName_ = name;
    standardWindowFontSize_ = size;
}

// Resolved like the standard window font, with the screen display's own name and size.
MachinePreferences::Font MachinePreferences::screenDisplayFont() const
{
    return {resolvedFontName(screenWindowFontName_), screenWindowFontSize_};
}

// Unchecked like the standard window setter; the clamp runs only when a stored set is read.
void MachinePreferences::setScreenDisplayFontName(const QString& name, float size)
{
    screenWindowFontName_ = name;
    screenWindowFontSize_ = size;
}

// Resolved like the other fonts, with the menu bar's own name and size.
MachinePreferences::Font MachinePreferences::menuBarFont() const
{
    return {resolvedFontName(menuBarFontName_), menuBarFontSize_};
}

// Unchecked like the other font setters; the clamp runs only when a stored set is read.
void MachinePreferences::setMenuBarFontName(const QString& name, float size)
{
    menuBarFontName_ = name;
    menuBarFontSize_ = size;
}
