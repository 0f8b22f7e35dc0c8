/*
 * Tests TEVGauge, which turns one sensor's raw values into presentation values and localized texts
 * and stores its settings in a preference dictionary. It also tests OutputCacheEntry, which keeps
 * a gauge's value and text per tick. A FakeSource supplies a sensor S1 with a linear converter
 * factor of 0.01, so the default raw 4500 reads as 45.0. The fixture installs a main bundle whose
 * string tables localize units and the location CPU Core. The main bundle, the preferred
 * temperature display unit and the default locale are process-wide, so TearDown restores them.
 * Several tests check that texts cached by the gauge or the entry are rebuilt whenever anything
 * they came from changes.
 */
#include "app/model/TEVGauge.h"

#include "app/model/OutputCacheEntry.h"
#include "framework/CDP.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSensorValueConverter.h"
#include "tests/support/TestEnvironment.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The presentation value a gauge reports when it has no reading.
constexpr double kMissing = TEVGauge::missingValue;

// Lets a test choose the unit string the sensor reports, which the gauge then looks up in the
// string table.
class UnitSensor : public TEVSensor {
public:
    QString unit() const override { return unit_; }
    QString unit_;
};

// A computer with one sensor "S1" whose raw values are hundredths of the unit.
class FakeSource final : public TEVSensorSource {
public:
    // Precision comes from the caller and accuracy is fixed at 0.5, which shows up in texts as ±
    // 0.5000.
    FakeSource(qint64 quantity, double precision, const QString& unit)
    {
        UnitSensor sensor;
        sensor.setUniqueIdentifier(QStringLiteral("S1"));
        sensor.setLocationIdentifier(QStringLiteral("CPU Core"));
        sensor.setQuantityType(quantity);
        sensor.setSensorType(1);
        sensor.setPrecision(precision, 0.5);
        sensor.unit_ = unit;
        description = sensor.configurationDescription();
        converter = std::make_shared<TEVSensorValueConverter>();
        converter->setConversionFunctionType(TEVSensorValueConverter::LinearFactor);
        converter->setLinearFactor(0.01);
    }
    // The identification differs from the serial C02.X, so tests can tell which of the two an
    // identifier carries.
    QString clientIdentification() const override { return QStringLiteral("C02\\DX"); }
    QString machineSerialNumber() override { return serial; }
    QString machineName() override { return QStringLiteral("Test computer"); }
    std::shared_ptr<TEVSensorDescription> sensorDescriptionForIdentifier(const QString& id) override
    {
        return id == "S1" ? description : nullptr;
    }
    std::shared_ptr<TEVSensorValueConverter> sensorValueConverterForIdentifier(const QString& id) override
    {
        return id == "S1" ? converter : nullptr;
    }
    qint64 cachedRawValueWithIdentifier(const QString&) override { return raw; }
    // Records every enabling change the gauge forwards to this computer.
    void disableLocalAccess(bool disable, const QString& id) override { disableCalls.append({disable, id}); }

    QString serial = QStringLiteral("C02.X");
    std::shared_ptr<TEVSensorDescription> description;
    std::shared_ptr<TEVSensorValueConverter> converter;
    // 4500 hundredths reads as 45.0 units; -1 is treated as no reading.
    qint64 raw = 4500;
    QList<QPair<bool, QString>> disableCalls;
};

class TEVGaugeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts expected below have a decimal point, whatever the locale the tests run under.
        QLocale::setDefault(QLocale::c());
        const auto plist = [](const QVariantMap& m) {
            return platform::writePropertyList(m, platform::PlistFormat::Xml);
        };
        // Gives the directory an Info.plist next to its string tables.
        kelvaro::test::writeFile(dir_.path() + "/Info.plist", plist({}));
        // Maps units to their displayed forms and Processor core to CPU core. The plus-minus
        // format puts the ± sign before the accuracy text.
        kelvaro::test::writeFile(dir_.path() + "/en.lproj/Localizable.strings",
                                 plist({{"C", "°C"}, {"F", "°F"}, {"rpm", "RPM"}, {"Processor core", "CPU core"},
                                        {"PLUSMINUS %02.4f %@", "± %02.4f %@"}}));
        // Locations go through this table first, and the result then through Localizable. That is
        // how CPU Core becomes Processor core and then CPU core.
        kelvaro::test::writeFile(dir_.path() + "/en.lproj/SensorLocations.strings",
                                 plist({{"CPU Core", "Processor core"}}));
        platform::Bundle::setMain(platform::Bundle::fromDirectory(dir_.path()));
    }
    void TearDown() override
    {
        platform::Bundle::setMain(nullptr);
        // Unit 0 is the Celsius setting the tests start from; leaving another unit set would
        // change the texts of later tests.
        TEVGauge::setPreferredTemperatureDisplayUnit(0);
        QLocale::setDefault(QLocale::c());
    }
    static std::shared_ptr<TEVGauge> gauge(const std::shared_ptr<FakeSource>& source)
    {
        return TEVGauge::createForSensorIdentifierConnectingToClient(QStringLiteral("S1"), source);
    }
    // Quantity 1 with precision 0.25, reported in C.
    static std::shared_ptr<FakeSource> temperature() { return std::make_shared<FakeSource>(1, 0.25, "C"); }
    // Quantity 6 with whole-unit precision, reported in rpm.
    static std::shared_ptr<FakeSource> fan() { return std::make_shared<FakeSource>(6, 1.0, "rpm"); }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(TEVGaugeTest, NewGaugeTakesNamesFromTheSensorLocation)
{
    const auto source = temperature();
    const auto g = gauge(source);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->isReadyAndConnected());
    EXPECT_EQ(g->serialNumberOfMachine(), "C02.X");
    // The custom name passes the location through both tables (CPU Core, then Processor core, then
    // CPU core). The short name is its first five characters upper-cased, and the presented
    // location stops after the first table.
    EXPECT_EQ(g->customName(), "CPU core");
    EXPECT_EQ(g->spokenName(), "CPU core");
    EXPECT_EQ(g->shortName(), "CPU C");
    EXPECT_EQ(g->presentedLocation(), "Processor core");
    EXPECT_EQ(g->machineName(), "Test computer");
    // Precision 0.25 on a temperature gives format tag 1. Only the high-threshold alert starts
    // enabled.
    EXPECT_EQ(g->formatTag(), 1);
    EXPECT_TRUE(g->isEnabledHighThresholdAlert());
    EXPECT_FALSE(g->isEnabledLowThresholdAlert());
    // The default presentation colour has white level 0.
    EXPECT_EQ(g->presentationColor()->whiteLevel(), 0.0f);
}

TEST_F(TEVGaugeTest, NewGaugeNeedsIdentifierClientSerialDescriptionAndConverter)
{
    EXPECT_FALSE(TEVGauge::createForSensorIdentifierConnectingToClient(QString(), temperature()));
    EXPECT_FALSE(TEVGauge::createForSensorIdentifierConnectingToClient("S1", nullptr));
    // S2 has no description in this source.
    EXPECT_FALSE(TEVGauge::createForSensorIdentifierConnectingToClient("S2", temperature()));
    auto noSerial = temperature();
    // An empty machine serial alone is enough to refuse the gauge.
    noSerial->serial = QString();
    EXPECT_FALSE(gauge(noSerial));
    auto noConverter = temperature();
    noConverter->converter.reset();
    EXPECT_FALSE(gauge(noConverter));
}

TEST_F(TEVGaugeTest, FormatTagAndThresholdsFollowQuantityPrecisionAndDisplayUnit)
{
    struct Row { qint64 quantity; double precision; qint64 unit; qint64 tag; double low; double high; };
    // Temperatures default to 10 and 75 °C, converted into the preferred unit: 50 and 167 in
    // Fahrenheit, 283.15 and 348.15 in Kelvin. Units 3 and 4 use their first-named unit, and unit
    // 9 gets the Kelvin numbers. Other quantities have fixed thresholds whatever the unit. The tag
    // comes from quantity and precision; for example, 0.01 on quantity 2 gives tag 4.
    const Row rows[] = {
        {1, 1.0, 0, 0, 10.0, 75.0},     {1, 0.25, 1, 1, 50.0, 167.0},  {1, 0.25, 2, 1, 283.15, 348.15},
        {1, 0.25, 3, 1, 10.0, 75.0},    {1, 0.25, 4, 1, 50.0, 167.0},  {1, 0.25, 9, 1, 283.15, 348.15},
        {6, 0.25, 1, 0, 100.0, 10000.0}, {2, 0.01, 1, 4, 1.0, 13.0},   {10, 0.5, 0, 1, 1.0, 0.0},
        {3, 0.5, 0, 2, 0.0, 100.0},     {4, 0.5, 0, 1, 0.0, 10000.0},  {5, 0.5, 0, 0, 0.0, 10000.0},
        {7, 0.5, 0, 1, 0.0, 100.0},     {8, 0.5, 0, 0, 0.0, 10000.0},  {9, 0.5, 0, 0, 0.0, 70.0},
        {11, 0.5, 0, 0, 1.0, 1.0},      {12, 0.5, 0, 0, 0.0, 0.0},     {13, 0.5, 0, 0, 0.0, 0.0},
        {42, 0.5, 0, 0, 0.0, 0.0},      {3, 1.0, 0, 0, 0.0, 100.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "quantity " << row.quantity << " unit " << row.unit);
        TEVGauge::setPreferredTemperatureDisplayUnit(row.unit);
        // A fresh gauge per row, so its thresholds are the defaults for the unit set just before.
        const auto g = gauge(std::make_shared<FakeSource>(row.quantity, row.precision, "x"));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->formatTag(), row.tag);
        EXPECT_DOUBLE_EQ(g->lowThreshold(), row.low);
        EXPECT_DOUBLE_EQ(g->highThreshold(), row.high);
    }
}

TEST_F(TEVGaugeTest, PreferenceDictionaryRoundTripsEverySetting)
{
    const auto original = gauge(fan());
    original->setCustomName("Fan");
    original->setShortName("F");
    original->setSpokenName("the fan");
    original->setFormatTag(3);
    original->setPresentationColor(platform::Color::rgb(platform::Color::Space::CalibratedRGB, 0.25f, 0.5f, 1.0f));
    original->enableLowThresholdAlert(true);
    original->enableHighThresholdAlert(false);
    original->setLowThreshold(300.5);
    original->setHighThreshold(5000.0);
    original->setEnabled(false);
    // Alert state is not stored, so the gauge read back starts out of alert.
    original->setAlertState(true);
    // QVariantMap keys come out sorted, hence the alphabetical list. The alert state and the
    // client are not among them.
    const QVariantMap stored = original->preferenceDictionary();
    EXPECT_EQ(stored.keys(), QStringList({"Color", "CustomName", "FormatStyle", "HighThreshold", "HighTriggerEnabled",
                                          "LowThreshold", "LowTriggerEnabled", "MachineSerial", "QuantityType",
                                          "SensorEnabled", "ShortName", "SpokenName"}));

    // A gauge read from a dictionary has no client.
    const auto read = TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", stored);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->connectedMonitoringClient());
    // The descriptions must match once the connection flag, and the sensor description part that
    // only a connected gauge has, are masked.
    EXPECT_EQ(read->description(), QString(original->description()).replace("connected: YES", "connected: NO")
                                       .replace(QRegularExpression("sensor description: .* custom"),
                                                "sensor description: - custom"));
    EXPECT_FALSE(read->isInAlertState());
    EXPECT_EQ(read->presentationColor()->blue(), 1.0f);
}

TEST_F(TEVGaugeTest, StoredGaugeFillsAbsentKeysAndClampsTheFormat)
{
    struct Row { QVariant formatStyle; qint64 tag; };
    // Out-of-range numbers clamp into 0 to 4, and an absent style gives the default 1. A string
    // also gives 1 and logs a wrong-type warning.
    for (const Row& row : {Row{qint64(7), 4}, Row{qint64(-2), 0}, Row{QVariant(), 1}, Row{"3", 1}}) {
        QVariantMap stored{{"CustomName", "Fan"}};
        if (row.formatStyle.isValid())
            stored.insert("FormatStyle", row.formatStyle);
        const auto g = TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", stored);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->formatTag(), row.tag);
        // Without a stored spoken name, the custom name is used; the short name stays null.
        EXPECT_EQ(g->spokenName(), "Fan");
        EXPECT_TRUE(g->shortName().isNull());
        // Without a stored serial, the gauge takes this machine's serial.
        EXPECT_EQ(g->serialNumberOfMachine(), TEVMachineInfo::sharedMachineInfo()->systemSerialNumber());
        EXPECT_TRUE(g->isEnabled());
        // A stored gauge with no stored threshold gets a high threshold of 9999, unlike a new
        // temperature gauge's 75.
        EXPECT_EQ(g->highThreshold(), 9999.0);
    }
    EXPECT_TRUE(kelvaro::test::log().contains("TEVGauge: FormatStyle of gauge S1 has the wrong type"));

    // A colour the original platform's non-keyed archiver wrote: device RGB (7, 54, 66) / 255.
    const QByteArray solarized = kelvaro::test::readFile(
        kelvaro::test::testDataPath("archives/terminal-profiles/Solarized_Dark_2011-03-22.blackColour.typedstream"));
    // The archived bytes are decoded for the colour and are also written back unchanged.
    const auto real = TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", QVariantMap{{"Color", solarized}});
    ASSERT_TRUE(real);
    EXPECT_EQ(real->presentationColor()->colorSpace(), platform::Color::Space::DeviceRGB);
    EXPECT_FLOAT_EQ(real->presentationColor()->green(), 54.0f / 255.0f);
    EXPECT_EQ(real->preferenceDictionary().value("Color").toByteArray(), solarized);

    const auto badColor = TEVGauge::createForSensorIdentifierPreferenceDictionary(
        "S1", QVariantMap{{"Color", QByteArray("not an archive")}});
    ASSERT_TRUE(badColor);
    // An unreadable colour keeps the default and logs a warning.
    EXPECT_EQ(badColor->presentationColor()->whiteLevel(), 0.0f);
    EXPECT_TRUE(kelvaro::test::log().contains("TEVGauge: the colour of gauge S1 is unreadable"));
    // An empty identifier, a missing dictionary, or a value that is not a dictionary yields no
    // gauge.
    EXPECT_FALSE(TEVGauge::createForSensorIdentifierPreferenceDictionary(QString(), QVariantMap()));
    EXPECT_FALSE(TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", QVariant()));
    EXPECT_FALSE(TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", QVariantList()));
}

TEST_F(TEVGaugeTest, PlainGaugeWritesNoNilNames)
{
    // A default-constructed gauge writes no name keys for its null names, yet still writes a
    // format style and a colour.
    const QVariantMap stored = TEVGauge().preferenceDictionary();
    EXPECT_FALSE(stored.contains("CustomName") || stored.contains("ShortName") || stored.contains("SpokenName"));
    EXPECT_EQ(stored.value("FormatStyle"), QVariant::fromValue<qint64>(1));
    EXPECT_TRUE(stored.contains("Color"));
}

TEST_F(TEVGaugeTest, ValueTextsFollowFormatTagAndDisplayUnit)
{
    struct Row { qint64 unit; qint64 raw; qint64 tag; const char* text; };
    // Raw 4500 is 45.0 °C, which is 113.0 °F and 318.15 K. Units 3 and 4 show both scales, the
    // preferred one first, and unit 9 shows no unit. setFormatTag accepts 7, outside the 0 to 4
    // range that a stored style is clamped to, and 4512 then prints as 45.12.
    const Row rows[] = {
        {0, 4500, 1, "45.0°C"}, {3, 4500, 1, "45.0°C/113.0°F"}, {4, 4500, 1, "113.0°F/45.0°C"},
        {1, 4500, 0, "113°F"},  {2, 4500, 2, "318.15K"},         {9, 4500, 1, "45.0"},
        {0, 4512, 7, "45.12°C"},
    };
    const auto g = gauge(temperature());
    for (const Row& row : rows) {
        TEVGauge::setPreferredTemperatureDisplayUnit(row.unit);
        g->setFormatTag(row.tag);
        EXPECT_EQ(g->localizedPresentationOfPresentationValue(g->presentationValueForRawValue(row.raw)), row.text)
            << "unit " << row.unit;
    }
    // Exact halves round as C printf rounds them, to even.
    const struct { qint64 unit; double value; qint64 tag; const char* text; } halves[] = {
        {0, 36.5, 0, "36°C"}, {0, 37.5, 0, "38°C"}, {0, 45.25, 1, "45.2°C"}, {3, 45.25, 1, "45.2°C/113.5°F"},
    };
    for (const auto& row : halves) {
        TEVGauge::setPreferredTemperatureDisplayUnit(row.unit);
        g->setFormatTag(row.tag);
        EXPECT_EQ(g->localizedPresentationOfPresentationValue(row.value), row.text) << row.value;
    }
    // The framework's short temperature texts follow the gauges' unit.
    for (const auto& [unit, text] : {std::pair<qint64, const char*>{2, "310K"}, {1, " 98F"}, {0, " 37C"}}) {
        // 36.6 °C is 309.75 K and 97.88 °F, each rounded to a whole number; the Fahrenheit and
        // Celsius texts are padded to three characters.
        TEVGauge::setPreferredTemperatureDisplayUnit(unit);
        EXPECT_EQ(CDP::displayTextForCentigrade(36.6), text) << unit;
    }
    const auto f = gauge(fan());
    f->setFormatTag(0);
    // 120000 hundredths is 1200 RPM, and tag 0 shows no decimals.
    EXPECT_EQ(f->presentationValueForRawValue(120000), 1200.0);
    EXPECT_EQ(f->localizedPresentationOfPresentationValue(1200.0), "1200 RPM");
}

// A value read again is not formatted again: its text must still follow whatever it was made from.
TEST_F(TEVGaugeTest, RepeatedValueTextFollowsEachChangeOfWhatMadeIt)
{
    const auto source = std::make_shared<FakeSource>(6, 1.0, "rpm");
    const auto g = gauge(source);
    g->setFormatTag(0);
    // Switches the main bundle to a second one whose table maps rpm to U/min and W to Watt.
    const auto otherBundle = [this] {
        kelvaro::test::writeFile(dir_.path() + "/other/Info.plist", platform::writePropertyList(QVariantMap(), platform::PlistFormat::Xml));
        kelvaro::test::writeFile(dir_.path() + "/other/en.lproj/Localizable.strings",
                                 platform::writePropertyList(QVariantMap{{"rpm", "U/min"}, {"W", "Watt"}}, platform::PlistFormat::Xml));
        platform::Bundle::setMain(platform::Bundle::fromDirectory(dir_.path() + "/other"));
    };
    // Changes accumulate from row to row. The text is read twice after each change, so a text
    // cached by the first read must already reflect that change.
    const struct Row {
        const char* change;
        std::function<void()> make;
        double value;
        const char* text;
    } rows[] = {
        {"none", [] {}, 1200.0, "1200 RPM"},
        {"the value", [] {}, 1201.0, "1201 RPM"},
        {"the format", [&] { g->setFormatTag(1); }, 1201.0, "1201.0 RPM"},
        {"the locale", [] { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }, 1201.0, "1201,0 RPM"},
        {"the string table", otherBundle, 1201.0, "1201,0 U/min"},
        {"the sensor's description",
         [&] {
             // Replaces the description with one reporting W, and reconnects so that the gauge
             // picks it up.
             source->description = FakeSource(6, 1.0, "W").description;
             g->connectToClient(source);
         },
         1201.0, "1201,0 Watt"},
        {"the enabling", [&] { g->setEnabled(false); }, 1201.0, "---"},
        {"the enabling back", [&] { g->setEnabled(true); }, 1201.0, "1201,0 Watt"},
    };
    for (const Row& row : rows) {
        row.make();
        EXPECT_EQ(g->localizedPresentationOfPresentationValue(row.value), row.text) << "after a change of " << row.change;
        EXPECT_EQ(g->localizedPresentationOfPresentationValue(row.value), row.text) << "again, after " << row.change;
    }
    // A temperature gauge's unit is the user's, which is no property of the gauge.
    const auto t = gauge(temperature());
    // The current table has no C entry, so the unit appears unlocalized, while the German locale
    // still supplies the comma.
    EXPECT_EQ(t->localizedPresentationOfPresentationValue(45.0), "45,0C") << "a table without the unit";
    TEVGauge::setPreferredTemperatureDisplayUnit(3);
    // The Fahrenheit part keeps a decimal point, because only the primary value follows the
    // locale.
    EXPECT_EQ(t->localizedPresentationOfPresentationValue(45.0), "45,0C/113.0F");
}

// A value that moved keeps its text only where it prints the same: read one after another, each must read as a
// gauge that never saw the values before reads it.
TEST_F(TEVGaugeTest, MovedValueReadsAsItPrints)
{
    // Values close to rounding boundaries at each tag, such as 45.049999 next to 45.05, plus both
    // zeros, tiny negatives and huge values. A cached text may be reused only when the new value
    // would print identically.
    const struct Row { qint64 unit; qint64 tag; double value; } rows[] = {
        {0, 1, 45.04}, {0, 1, 45.049999}, {0, 1, 45.05}, {0, 1, 45.0500001}, {0, 1, 45.06},
        {0, 0, 36.4}, {0, 0, 36.5}, {0, 0, 36.50001}, {0, 0, 37.4},
        {0, 1, -0.04}, {0, 1, -0.0}, {0, 1, 0.0}, {0, 1, 0.04}, {0, 1, 1e300}, {0, 1, 2e300},
        {0, 7, 45.0}, {0, 7, 45.0000001},
        {3, 1, 45.12}, {3, 1, 45.149}, {4, 1, 113.2}, {4, 1, 113.24},
    };
    const auto g = gauge(temperature());
    for (const Row& row : rows) {
        TEVGauge::setPreferredTemperatureDisplayUnit(row.unit);
        g->setFormatTag(row.tag);
        // A gauge that has formatted nothing yet gives the reference text.
        const auto fresh = gauge(temperature());
        fresh->setFormatTag(row.tag);
        EXPECT_EQ(g->localizedPresentationOfPresentationValue(row.value),
                  fresh->localizedPresentationOfPresentationValue(row.value))
            << row.value << " at tag " << row.tag << ", unit " << row.unit;
    }
}

TEST_F(TEVGaugeTest, OnlyThePrimaryValueUsesTheUserLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TEVGauge::setPreferredTemperatureDisplayUnit(3);
    const auto g = gauge(temperature());
    // The German comma appears in the primary Celsius value and a point in the Fahrenheit one.
    EXPECT_EQ(g->localizedValue(), "45,0°C/113.0°F");
    // The spoken text pads the value after the name and uses the locale too.
    EXPECT_EQ(g->spokenStringForPresentationValue(45.0, true), "CPU core:    45,0");
    // Precision 0.25 and accuracy 0.5 are formatted with %02.4f, the accuracy through the
    // plus-minus entry.
    EXPECT_EQ(g->localizedPrecision(), "0,2500 °C");
    EXPECT_EQ(g->localizedAccuracy(), "± 0,5000 °C");
}

TEST_F(TEVGaugeTest, DisabledOrDisconnectedGaugeHasNoValue)
{
    const auto source = temperature();
    const auto g = gauge(source);
    // -1 means no reading.
    source->raw = -1;
    EXPECT_EQ(g->presentationValue(), kMissing);
    EXPECT_EQ(g->localizedValue(), "---");
    source->raw = 4500;
    // Disabling forwards disableLocalAccess(true, S1) to the source.
    g->setEnabled(false);
    EXPECT_EQ(source->disableCalls, (QList<QPair<bool, QString>>{{true, "S1"}}));
    EXPECT_EQ(g->presentationValue(), kMissing);
    EXPECT_EQ(g->localizedValue(), "---");
    EXPECT_EQ(g->localizedPresentationOfPresentationValue(45.0), "---");
    // A disabled gauge shows --- and speaks no value.
    EXPECT_EQ(g->spokenStringForPresentationValue(45.0, true), "no value");
    g->setEnabled(true);
    EXPECT_EQ(g->presentationValue(), 45.0);
    // Without a client the value is missing and the texts are null rather than ---. Quantity 0 and
    // the TUnknown icon are what an unknown type reports.
    g->connectToClient(nullptr);
    EXPECT_EQ(g->presentationValue(), kMissing);
    EXPECT_TRUE(g->localizedValue().isNull());
    EXPECT_EQ(g->sensorQuantityType(), 0);
    EXPECT_EQ(g->iconForSensorQuantityType(), "TUnknown");
    EXPECT_TRUE(g->localizedUnit().isNull() && g->localizedLocation().isNull() && g->localizedPrecision().isNull());
    g->setEnabled(false);
    // Counts every disableLocalAccess call made across the three enabling changes above.
    EXPECT_EQ(source->disableCalls.size(), 2);
}

TEST_F(TEVGaugeTest, ThresholdsChangeBetweenPrimaryUnitsOnly)
{
    struct Row { qint64 from; qint64 to; double low; double high; };
    // Thresholds convert only when the primary unit changes, so 0 to 3 and 1 to 4 keep their
    // numbers. 4 to 3 goes from Fahrenheit to Celsius: (10 - 32) × 5/9 = -12.22. 2 to 1 goes from
    // Kelvin to Fahrenheit: (10 - 273.15) × 9/5 + 32 = -441.67. From unit 5 nothing changes.
    const Row rows[] = {
        {0, 3, 10.0, 75.0}, {1, 4, 10.0, 75.0}, {3, 2, 283.15, 348.15}, {0, 1, 50.0, 167.0},
        {4, 3, -12.222222222222221, 23.888888888888889}, {2, 1, -441.67, -324.67}, {5, 0, 10.0, 75.0},
    };
    for (const Row& row : rows) {
        const auto g = gauge(temperature());
        g->changeTemperatureTriggerUnitFrom(row.from, row.to);
        EXPECT_DOUBLE_EQ(g->lowThreshold(), row.low) << row.from << " to " << row.to;
        EXPECT_DOUBLE_EQ(g->highThreshold(), row.high) << row.from << " to " << row.to;
    }
    const auto toUnknown = gauge(temperature());
    // Converting to unit 5 changes nothing either.
    toUnknown->changeTemperatureTriggerUnitFrom(0, 5);
    EXPECT_EQ(toUnknown->highThreshold(), 75.0);
    const auto f = gauge(fan());
    // A fan's thresholds are not temperatures and stay as they are.
    f->changeTemperatureTriggerUnitFrom(0, 2);
    EXPECT_EQ(f->lowThreshold(), 100.0);
    // Not connected: converted by the quantity it had, or the one stored with it, so that its thresholds are
    // right when its computer comes back.
    const auto disconnected = gauge(temperature());
    // After losing its client, the gauge still converts as a temperature.
    disconnected->connectToClient(nullptr);
    disconnected->changeTemperatureTriggerUnitFrom(0, 2);
    EXPECT_DOUBLE_EQ(disconnected->lowThreshold(), 283.15);
    // Read back from a dictionary, the gauge has no client, so the stored QuantityType decides: 75
    // becomes 167.
    const auto stored = TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", gauge(temperature())->preferenceDictionary());
    stored->changeTemperatureTriggerUnitFrom(0, 1);
    EXPECT_DOUBLE_EQ(stored->highThreshold(), 167.0);
    // The stored fan type keeps its 100 unchanged.
    const auto storedFan = TEVGauge::createForSensorIdentifierPreferenceDictionary("S1", gauge(fan())->preferenceDictionary());
    storedFan->changeTemperatureTriggerUnitFrom(0, 1);
    EXPECT_EQ(storedFan->lowThreshold(), 100.0);
}

TEST_F(TEVGaugeTest, RemoteIdentifierSplitsAtTheFirstDotAfterThePrefix)
{
    const auto source = temperature();
    // With the local flag set, the identifier is the sensor's own.
    EXPECT_EQ(TEVGauge::universalGaugeIdentifierForSensorIdentifier("SMC.TC0P", source, true), "SMC.TC0P");
    const QString remote = TEVGauge::universalGaugeIdentifierForSensorIdentifier("SMC.TC0P", source, false);
    // Remote identifiers put the client identification, not the serial, between remote. and the
    // sensor identifier.
    EXPECT_EQ(remote, "remote.C02\\DX.SMC.TC0P");
    EXPECT_TRUE(TEVGauge::universalGaugeIdentifierForSensorIdentifier("S1", nullptr, true).isNull());

    QString sensor, serial;
    // Splitting at the first dot after the prefix keeps the dotted sensor identifier SMC.TC0P
    // whole and yields the serial C02.X.
    ASSERT_TRUE(TEVGauge::getSensorIdentifier(&sensor, &serial, remote));
    EXPECT_EQ(sensor, "SMC.TC0P");
    EXPECT_EQ(serial, "C02.X");
    // Both outputs may be null when only the check is wanted.
    EXPECT_TRUE(TEVGauge::getSensorIdentifier(nullptr, nullptr, remote));
    // Rejected inputs: an empty sensor part, no second dot, no prefix, a computer part that does
    // not read back, and empty input.
    for (const char* bad : {"remote.C02X.", "remote.C02X", "SMC.TC0P", "remote.C0\\Q.S1", ""})
        EXPECT_FALSE(TEVGauge::getSensorIdentifier(&sensor, &serial, bad)) << bad;
    EXPECT_FALSE(TEVGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(QString()));
}

TEST_F(TEVGaugeTest, OrdersByQuantityThenCustomName)
{
    const auto a = gauge(temperature()), b = gauge(temperature()), c = gauge(fan());
    a->setCustomName("B");
    b->setCustomName("A");
    // Gauges of the same quantity are ordered by custom name, so A comes before B.
    EXPECT_GT(a->compare(*b), 0);
    EXPECT_LT(b->compare(*a), 0);
    // Quantity 1 sorts before quantity 6 whatever the names.
    EXPECT_LT(a->compare(*c), 0);
    EXPECT_EQ(a->compare(*a), 0);
}

// A tick gives a raw value read as before its last value and text again: they must still follow every
// change of what they are made from, the raw value and the user's unit above all.
TEST_F(TEVGaugeTest, TickTextIsMadeAgainWhenWhatMadeItChanged)
{
    const auto source = temperature();
    // A second source reading 50.0, used to check a change of client.
    const auto other = temperature();
    other->raw = 5000;
    const auto g = gauge(source);
    // Changes accumulate from row to row. The last row reconnects to other, whose raw 5000 gives
    // 50.00 °C and 122.00 °F.
    const struct Row {
        const char* change;
        std::function<void()> make;
        double value;
        const char* text;
    } rows[] = {
        {"none", [] {}, 45.0, "45.0°C"},
        {"the unit", [] { TEVGauge::setPreferredTemperatureDisplayUnit(TEVGauge::Fahrenheit); }, 113.0, "113.0°F"},
        {"the unit back", [] { TEVGauge::setPreferredTemperatureDisplayUnit(TEVGauge::Celsius); }, 45.0, "45.0°C"},
        {"the unit to both", [] { TEVGauge::setPreferredTemperatureDisplayUnit(TEVGauge::CelsiusWithFahrenheit); }, 45.0,
         "45.0°C/113.0°F"},
        {"the raw value", [&] { source->raw = 4600; }, 46.0, "46.0°C/114.8°F"},
        {"the format", [&] { g->setFormatTag(2); }, 46.0, "46.00°C/114.80°F"},
        {"the locale", [] { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }, 46.0, "46,00°C/114.80°F"},
        {"no value", [&] { source->raw = -1; }, kMissing, "---"},
        {"a value again", [&] { source->raw = 4600; }, 46.0, "46,00°C/114.80°F"},
        {"the enabling", [&] { g->setEnabled(false); }, kMissing, "---"},
        {"the enabling back", [&] { g->setEnabled(true); }, 46.0, "46,00°C/114.80°F"},
        {"another client", [&] { g->connectToClient(other); }, 50.0, "50,00°C/122.00°F"},
    };
    // One entry goes through all the rows, so any value or text wrongly kept from an earlier tick
    // would show.
    OutputCacheEntry entry;
    for (const Row& row : rows) {
        row.make();
        for (const char* tick : {"first", "second"}) {
            // Each row is cached twice, so the second tick goes through the path that reuses the
            // previous result.
            entry.cacheCurrentValueFromGauge(g, TEVGauge::presentationEnvironment());
            EXPECT_EQ(entry.currentValue(), row.value) << tick << " tick after a change of " << row.change;
            EXPECT_EQ(entry.stringRepresentation(), row.text) << tick << " tick after a change of " << row.change;
        }
    }
}

// A sensor that drops out for a tick keeps showing its last value and text.
TEST_F(TEVGaugeTest, CacheEntryKeepsItsLastValueWhileTheGaugeIsNotReady)
{
    OutputCacheEntry entry;
    EXPECT_FALSE(entry.hasValue());
    // A null gauge leaves the entry empty.
    entry.cacheCurrentValueFromGauge(nullptr);
    EXPECT_FALSE(entry.hasValue());

    const auto source = fan();
    const auto g = gauge(source);
    ASSERT_TRUE(g);
    entry.cacheCurrentValueFromGauge(g);
    ASSERT_TRUE(entry.hasValue());
    // The fan source still reads 4500, which gives 45 RPM.
    EXPECT_EQ(entry.currentValue(), 45.0);
    EXPECT_EQ(entry.stringRepresentation(), "45 RPM");
    EXPECT_EQ(entry.connectedGauge(), g);

    source->raw = 6000;
    // Without a client the gauge has no value, so the entry keeps 45 rather than showing the new
    // raw 6000.
    g->connectToClient(nullptr);
    entry.cacheCurrentValueFromGauge(g);
    EXPECT_EQ(entry.currentValue(), 45.0);
    EXPECT_EQ(entry.stringRepresentation(), "45 RPM");

    entry.cacheSpokenValue(45.0);
    EXPECT_EQ(entry.lastSpokenValue(), 45.0);
    // The description prints the gauge's address after gauge:, so only the part up to it is
    // compared.
    EXPECT_TRUE(entry.description().startsWith("value: 45, spoken value: 45, text representation: '45 RPM', gauge: 0x"));
}
