// The probe pane: dispatch of the 27 kinds to their sheets, the equipment error on empty sources, the disk
// filter, index clamping, accept rules, edits that move a probe last, and import and export of the list.

#include "windows/probes/ProbesManager.h"

#include "acquisition/MonitoringClient.h"
#include "acquisition/TEVMonitoringClient.h"
#include "platform/desktop/SavePanel.h"
#include "platform/desktop/widgets/QtAlertPresenter.h"
#include "platform/foundation/PropertyList.h"
#include "sensors/TEVArtificialSensor.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "tests/support/DesktopFakes.h"
#include "tests/support/QuietMonitoringClient.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using Kind = TEVArtificialSensor::Kind;
using Sheet = ProbesManager::Sheet;

namespace {

// The exact text of the alert for a kind whose sources are empty. Tests compare messageText with
// it, so a change of wording in the pane must be made here too.
const QString kEquipment = QStringLiteral("The computer doesn't have the necessary equipment for this type of probe.");
// The alert text expected when a probe is refused. This happens for a second probe of a kind
// without a source, and for an edit that picks a source another probe already holds.
const QString kNotCreated = QStringLiteral("The probe could not be created");

// The local computer as the pane asks it: batteries, sensors for the power sheet, rescans.
class ProbeClient final : public kelvaro::test::QuietMonitoringClient {
public:
    // Returned by numberOfAvailableBatteryUnits. MissingEquipmentShowsTheEquipmentError sets it to
    // 0 so that the battery kind finds no equipment.
    quint64 batteries = 1;
    // Each pair is an identifier and the quantity type given to the sensor built for it. The
    // description lookup, the identifier list and the sensor count all read this one list, so a
    // test that replaces it changes all three at once.
    QList<std::pair<QString, qint64>> sensors = {{QStringLiteral("VP0R"), 2}, {QStringLiteral("IP0R"), 3}, {QStringLiteral("TC0D"), 1}};
    // Counts rescanForSensors calls, so a test can check how many of the kinds it opened made the
    // pane ask for a rescan.
    int rescans = 0;

    // Answers only for an identifier listed in sensors. It builds a TEVSensor whose location is
    // "Location " plus the identifier; the power test expects that location inside the probe's
    // source names. Any other identifier gets null.
    std::shared_ptr<TEVSensorDescription> sensorDescriptionForIdentifier(const QString& id) override
    {
        for (const auto& [identifier, quantity] : sensors) {
            if (identifier != id)
                continue;
            TEVSensor sensor;
            sensor.setUniqueIdentifier(id);
            sensor.setLocationIdentifier(QStringLiteral("Location ") + id);
            sensor.setQuantityType(quantity);
            return TEVSensorDescription::createForSensor(&sensor);
        }
        return nullptr;
    }
    QStringList availableSensorIdentifiers() override
    {
        QStringList ids;
        for (const auto& sensor : std::as_const(sensors))
            ids.append(sensor.first);
        return ids;
    }
    // Returns the shared machine info, the same object the index test reads its processor count
    // from, so the expected clamp matches what the pane sees.
    std::shared_ptr<const TEVMachineInfo> machineInfo() override { return TEVMachineInfo::sharedMachineInfo(); }
    quint64 numberOfAvailableBatteryUnits() override { return batteries; }
    void rescanForSensors() override { ++rescans; }

    QString clientIdentification() const override { return QStringLiteral("C02PROBE"); }
    QString machineSerialNumber() override { return QStringLiteral("C02PROBE"); }
    QString machineName() override { return QStringLiteral("Probe computer"); }
    quint64 numberOfAvailableSensors() override { return quint64(sensors.size()); }
    bool saveLongTermHistoryBuffers() override { return true; }
};

// A save panel that answers each runModal call with the next queued path, in order. An empty queue
// or a nullopt entry reads as a cancelled panel, and the second field of the result is always 0.
class ScriptedSavePanel final : public platform::SavePanel {
public:
    QList<std::optional<QString>> answers;
    std::optional<platform::SavePanelResult> runModal(const platform::SavePanelOptions&) override
    {
        // takeFirst consumes the answer, so two exports in a row get two different paths.
        const auto answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        return answer ? std::optional(platform::SavePanelResult{*answer, 0}) : std::nullopt;
    }
};

// Sources with every kind of equipment present. Of the five volumes, the disk sheet in these tests
// keeps only /data and /home, in that order. The others are the kinds of entry it leaves out.
ProbesManager::Sources fullSources()
{
    ProbesManager::Sources s;
    s.volumes = [] {
        return QList<ProbesManager::Sources::Volume>{{QStringLiteral("Data"), QStringLiteral("/data"), 1000},
                                                     {QStringLiteral("dev"), QStringLiteral("/dev"), 1000},
                                                     {QStringLiteral("proc"), QStringLiteral("/proc"), 0},
                                                     {QString(), QStringLiteral("/unnamed"), 1000},
                                                     {QStringLiteral("Home"), QStringLiteral("/home"), 500}};
    };
    s.raidSets = [] { return QList<ProbesManager::Sources::NamedObject>{{QStringLiteral("md0"), QStringLiteral("UUID-0")}}; };
    s.smartDrives = [] { return QList<ProbesManager::Sources::NamedObject>{{QStringLiteral("WDC WD5000"), QStringLiteral("WX1")}}; };
    // eth0 has a presentation name and enp0s3 has none. The network sheet therefore shows one
    // alias and one fallback name, and sorting puts enp0s3 first.
    s.networkInterfaceNames = [] { return QStringList{QStringLiteral("eth0"), QStringLiteral("enp0s3")}; };
    s.networkPresentationNames = [] { return QMap<QString, QString>{{QStringLiteral("eth0"), QStringLiteral("Uplink")}}; };
    return s;
}

// The probe list lives in TEVArtificialSensor and is reached through static calls, not through the
// manager. Clearing it in both SetUp and TearDown keeps one test's probes out of the next.
class ProbePane : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEVArtificialSensor::setArtificialSensorsUsingPreferenceDictionaries(QVariantList());
        // Export asks this scripted panel for its path, while import asks fakes.panel. The tests
        // therefore queue export answers on savePanel and import answers on fakes.panel.
        platform::SavePanel::setShared(savePanel);
        makeManager(fullSources());
    }
    void TearDown() override
    {
        // The manager is destroyed before the list is cleared and the shared panel is dropped, so
        // it is gone before the state it used.
        manager.reset();
        TEVArtificialSensor::setArtificialSensorsUsingPreferenceDictionaries(QVariantList());
        platform::SavePanel::setShared(nullptr);
    }
    // Replaces any earlier manager. The local client is attached to every new one, since the pane
    // asks it about batteries, sensors and rescans.
    void makeManager(ProbesManager::Sources sources)
    {
        manager = std::make_unique<ProbesManager>(std::move(sources));
        manager->useLocalMonitoringClient(client);
    }
    // Searches only the sheet window, so it finds sheet widgets and not the pane's own widgets.
    template <typename T>
    T* child(const char* name) { return manager->sheetWindow()->findChild<T*>(QString::fromLatin1(name)); }
    QTableView* probeTable() { return manager->preferencePaneView()->findChild<QTableView*>(QStringLiteral("probeTable")); }
    // Chooses the kind in the type pop-up by its item data, then calls editProbeList with 0, which
    // adds. The edit test calls it with 1, which removes the selected probe.
    void add(qint64 kind)
    {
        auto* popUp = manager->preferencePaneView()->findChild<QComboBox*>(QStringLiteral("probeTypePopUp"));
        popUp->setCurrentIndex(popUp->findData(kind));
        manager->editProbeList(0);
    }
    void selectRow(QTableView* table, int row) { table->selectRow(row); }
    // Reads the state of the OK button in the named button box. The sheets enable it only once
    // their choice is complete.
    bool acceptEnabled(const char* box) { return child<QDialogButtonBox>(box)->button(QDialogButtonBox::Ok)->isEnabled(); }
    // Gives each probe's first source name in list order. A probe without a source gives an empty
    // string, as the memory probe does in the edit test.
    static QStringList sources()
    {
        QStringList out;
        for (const auto& probe : TEVArtificialSensor::allArtificialSensors())
            out.append(probe->associatedFirstSensorSourceName());
        return out;
    }
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed add is reported but
    // the calling test goes on.
    void addDisk(const QString& path)
    {
        ASSERT_TRUE(TEVArtificialSensor::addArtificialSensor(TEVArtificialSensor::createAsStorageSensorForPath(path, Kind::DiskFree)));
    }
    // Each call writes a new numbered file as an XML property list, so the rows of a test never
    // read one another's file.
    QString writeList(const QVariant& root)
    {
        const QString path = dir.filePath(QStringLiteral("list-%1.plist").arg(++files));
        kelvaro::test::writeFile(path, platform::writePropertyList(root, platform::PlistFormat::Xml));
        return path;
    }

    // Fake desktop services: the alerts fake records messages, beeps and scripted answers, and the
    // panel fake gives the open-file answers.
    kelvaro::test::ScopedDesktopFakes fakes;
    std::shared_ptr<ScriptedSavePanel> savePanel = std::make_shared<ScriptedSavePanel>();
    std::shared_ptr<ProbeClient> client = std::make_shared<ProbeClient>();
    std::unique_ptr<ProbesManager> manager;
    QTemporaryDir dir;
    int files = 0;
};

} // namespace

TEST_F(ProbePane, EachKindOpensItsSheetOrIsMadeAtOnce)
{
    // Sheet kinds must open their sheet and add nothing yet; every other kind must be made at
    // once.
    for (qint64 kind = 1; kind <= Kind::LastKind; ++kind) {
        SCOPED_TRACE(kind);
        const qsizetype before = TEVArtificialSensor::allArtificialSensors().size();
        add(kind);
        Sheet expected = Sheet::None;
        // The expected sheet follows the Kind ranges. Every kind from NetOutPackages to LastKind
        // is expected to open the network sheet.
        if (kind == Kind::CPULoad || kind == Kind::RemainingBattery)
            expected = Sheet::Index;
        else if ((kind >= Kind::DiskCapacity && kind <= Kind::DiskUsed) || kind == Kind::RAIDStatus)
            expected = Sheet::Disk;
        else if (kind == Kind::SMARTStatus)
            expected = Sheet::SMARTDrive;
        else if (kind == Kind::Power)
            expected = Sheet::Power;
        else if (kind >= Kind::NetOutPackages)
            expected = Sheet::Network;
        EXPECT_EQ(manager->openSheet(), expected);
        // Only a kind with no sheet grows the list here; a sheet kind adds nothing until its sheet
        // is accepted.
        EXPECT_EQ(TEVArtificialSensor::allArtificialSensors().size(), before + (expected == Sheet::None ? 1 : 0));
        // Escape or the close box cancels as the cancel button does.
        if (kind % 2)
            manager->sheetWindow()->reject();
        else
            manager->closeSheet(0);
        // Both ways of closing must leave no sheet open before the next kind is added.
        EXPECT_EQ(manager->openSheet(), Sheet::None);
    }
    EXPECT_EQ(client->rescans, 10); // kinds 5 to 12, 17, 18
    EXPECT_TRUE(fakes.alerts->shown.isEmpty());
    // A second probe of a kind without a source is refused; a kind outside the table only logs.
    add(Kind::MemoryFree);
    // The loop already made one memory probe, so this add is refused with the creation error and
    // not with the equipment error.
    ASSERT_EQ(fakes.alerts->shown.size(), 1);
    EXPECT_EQ(fakes.alerts->shown.first().messageText, kNotCreated);
    // Calls editProbe directly with a kind past LastKind, which the pop-up could not offer. The
    // pane only writes to the log that the check reads, and opens no sheet.
    manager->editProbe(nullptr, 28);
    EXPECT_TRUE(kelvaro::test::log().contains(QStringLiteral("no implementation to handle probe of type 28")));
    EXPECT_EQ(manager->openSheet(), Sheet::None);
}

// The sheets are made at the first one: given the preference window before or after, they open on it.
TEST_F(ProbePane, SheetsAreDialogsOfThePreferenceWindowWhenEverItCame)
{
    // Runs twice: once with the window set before the first sheet is made, and once with it set
    // while a sheet is already open.
    for (const bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst);
        makeManager(fullSources());
        QWidget window;
        if (windowFirst)
            manager->setPreferenceWindow(&window);
        add(Kind::CPULoad);
        ASSERT_EQ(manager->openSheet(), Sheet::Index);
        if (!windowFirst)
            manager->setPreferenceWindow(&window);
        QDialog* sheet = manager->sheetWindow();
        // In both orders the sheet ends up as a window-modal dialog whose parent is the preference
        // window.
        EXPECT_EQ(sheet->parentWidget(), &window);
        EXPECT_TRUE(sheet->isWindow());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(child<QLineEdit>("indexField"));
        manager->closeSheet(0);
        EXPECT_EQ(manager->openSheet(), Sheet::None);
        // Ends each pass with no manager, so the next makeManager starts clean; resetting an empty
        // unique_ptr again in TearDown does nothing.
        manager.reset();
    }
}

TEST_F(ProbePane, MissingEquipmentShowsTheEquipmentError)
{
    client->batteries = 0;
    // With a single sensor listed, the power kind finds no equipment in this test.
    client->sensors = {{QStringLiteral("VP0R"), 2}};
    // Only volumes is set; the test expects the unset sources to count as having no equipment
    // rather than failing.
    ProbesManager::Sources none;
    // /dev is one of the mounts the disk filter drops, so the disk kind also finds nothing.
    none.volumes = [] { return QList<ProbesManager::Sources::Volume>{{QStringLiteral("dev"), QStringLiteral("/dev"), 10}}; };
    makeManager(none);
    for (const qint64 kind : {Kind::RemainingBattery, Kind::DiskFree, Kind::RAIDStatus, Kind::SMARTStatus, Kind::Power, Kind::NetInBytes}) {
        SCOPED_TRACE(kind);
        // Cleared for each kind, so each kind must show exactly one alert of its own.
        fakes.alerts->shown.clear();
        add(kind);
        EXPECT_EQ(manager->openSheet(), Sheet::None);
        ASSERT_EQ(fakes.alerts->shown.size(), 1);
        EXPECT_EQ(fakes.alerts->shown.first().messageText, kEquipment);
    }
}

TEST_F(ProbePane, SheetListsAndAcceptRules)
{
    add(Kind::DiskUsed);
    // Pseudo mounts, empty volumes and nameless ones are left out.
    ASSERT_EQ(manager->diskDevices().size(), 2);
    EXPECT_EQ(manager->diskDevices().at(1).value(QStringLiteral("Column1")).toString(), QStringLiteral("/home"));
    // With no disk row chosen, the OK button stays off.
    EXPECT_FALSE(acceptEnabled("diskSheetCloseButtons"));
    // Accepting with nothing chosen beeps and makes nothing.
    manager->closeSheet(1);
    EXPECT_EQ(fakes.alerts->beeps, 1);
    EXPECT_TRUE(TEVArtificialSensor::allArtificialSensors().isEmpty());

    add(Kind::NetOutBytes);
    ASSERT_EQ(manager->networkInterfaceNames().size(), 2); // sorted; a name without alias gets the fallback
    EXPECT_EQ(manager->networkInterfaceNames().at(0).value(QStringLiteral("Name")).toString(), QStringLiteral("BSD Interface 'enp0s3'"));
    // Row 1 is eth0, so the new probe describes its object by the alias "Uplink".
    selectRow(child<QTableView>("networkTable"), 1);
    EXPECT_TRUE(acceptEnabled("networkSheetCloseButtons"));
    manager->closeSheet(1);
    ASSERT_EQ(TEVArtificialSensor::allArtificialSensors().size(), 1);
    EXPECT_EQ(TEVArtificialSensor::allArtificialSensors().first()->localizedDescriptionForAssociatedObjectAtIndex(0), QStringLiteral("Uplink"));

    add(Kind::Power);
    selectRow(child<QTableView>("voltageSensorTable"), 0);
    // A voltage sensor alone does not complete the power choice.
    EXPECT_FALSE(acceptEnabled("powerSheetCloseButtons"));
    selectRow(child<QTableView>("amperageSensorTable"), 0);
    EXPECT_TRUE(acceptEnabled("powerSheetCloseButtons"));
    manager->closeSheet(1);
    const auto power = TEVArtificialSensor::allArtificialSensors().last();
    // A source name joins the identifier, "!TEV!" and the sensor's location.
    EXPECT_EQ(power->associatedFirstSensorSourceName(), QStringLiteral("VP0R!TEV!Location VP0R"));
    EXPECT_EQ(power->associatedSecondSensorSourceName(), QStringLiteral("IP0R!TEV!Location IP0R"));
    // The three sheets opened in this test leave the client rescanned twice.
    EXPECT_EQ(client->rescans, 2);
}

// As a user answers each sheet from the keyboard, the choice made in its table (or field): Escape cancels,
// Return accepts; after any other sheet of the pane was shown first.
TEST_F(ProbePane, EverySheetTakesReturnAndEscape)
{
    // The sheets are window-modal dialogs of this window, which is shown, so key clicks reach a
    // visible sheet.
    QWidget window;
    manager->setPreferenceWindow(&window);
    window.show();
    const struct {
        qint64 kind;
        Sheet sheet;
        std::vector<const char*> choices; // the tables to choose a row in, the one with the keys last
    } rows[] = {{Kind::CPULoad, Sheet::Index, {"indexField"}},
                {Kind::DiskFree, Sheet::Disk, {"diskTable"}},
                {Kind::SMARTStatus, Sheet::SMARTDrive, {"smartDriveTable"}},
                {Kind::Power, Sheet::Power, {"voltageSensorTable", "amperageSensorTable"}},
                {Kind::NetInBytes, Sheet::Network, {"networkTable"}}};
    // Escape runs first. Every Return row therefore starts after each sheet of the pane has been
    // shown and cancelled once.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.choices.back() << (key == Qt::Key_Return ? " Return" : " Escape"));
            const qsizetype before = TEVArtificialSensor::allArtificialSensors().size();
            add(row.kind);
            ASSERT_EQ(manager->openSheet(), row.sheet);
            QWidget* focus = nullptr;
            for (const char* name : row.choices) {
                focus = child<QWidget>(name);
                // A real mouse click on the first cell makes the choice as a user would. The test
                // checks that exactly one row is selected before the key is sent. The index field
                // needs no choice.
                if (auto* table = qobject_cast<QTableView*>(focus)) {
                    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
                    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
                }
            }
            // Focus goes to the last widget in choices. For the power row that is the current
            // table, so the key must be handled from inside a table of the sheet.
            focus->setFocus();
            QTest::keyClick(focus, key);
            EXPECT_EQ(manager->openSheet(), Sheet::None);
            EXPECT_FALSE(manager->sheetWindow()->isVisible());
            // Return adds exactly one probe per row and Escape adds none.
            EXPECT_EQ(TEVArtificialSensor::allArtificialSensors().size(), before + (key == Qt::Key_Return ? 1 : 0));
        }
    }
    // No beep in either pass, since each Return found a complete choice.
    EXPECT_EQ(fakes.alerts->beeps, 0);
}

// The power sheet says which sensor it still lacks while its OK button cannot be used.
TEST_F(ProbePane, PowerSheetSaysWhatIsMissing)
{
    add(Kind::Power);
    auto* hint = child<QLabel>("powerSheetHint");
    const struct {
        int voltage, current; // the rows chosen, -1 none
        const char* hint;
    } rows[] = {{-1, -1, "Select a voltage sensor and a current sensor"},
                {0, -1, "Select a current sensor as well."},
                {-1, 0, "Select a voltage sensor as well."},
                {0, 0, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hint);
        // Both tables are set for every row before the hint is read, so the hint has to follow the
        // two selections together.
        for (const auto& [name, chosen] : {std::pair{"voltageSensorTable", row.voltage}, std::pair{"amperageSensorTable", row.current}}) {
            auto* table = child<QTableView>(name);
            chosen < 0 ? table->clearSelection() : table->selectRow(chosen);
        }
        // Only the first strlen(hint) characters are compared, so the text may go on past the
        // expected start. For the last row that length is 0 and any text passes; the OK check
        // below covers that case.
        EXPECT_EQ(hint->text().left(int(qstrlen(row.hint))), QString::fromLatin1(row.hint));
        // The OK button is enabled exactly when the expected hint is empty.
        EXPECT_EQ(acceptEnabled("powerSheetCloseButtons"), !*row.hint);
    }
}

// A drive's whole name shows where the serial number leaves room for it.
TEST_F(ProbePane, DriveSheetColumnsShareTheWidthByWhatTheyHold)
{
    ProbesManager::Sources sources = fullSources();
    // Two drives whose names differ in length and whose serial numbers are short, so column 0
    // needs the larger share of the width.
    sources.smartDrives = [] {
        return QList<ProbesManager::Sources::NamedObject>{{QStringLiteral("WDC WD5000AAKS-00TMA0"), QStringLiteral("WX1")},
                                                          {QStringLiteral("SAMSUNG HD501LJ"), QStringLiteral("S0MUJ1")}};
    };
    makeManager(sources);
    // After a smaller sheet of the pane: the sheet takes this one's size.
    add(Kind::CPULoad);
    // Lets the index sheet lay out and show before it is closed, so the SMART sheet opens on a
    // dialog that already had the smaller size.
    QApplication::processEvents();
    manager->closeSheet(0);
    add(Kind::SMARTStatus);
    auto* table = child<QTableView>("smartDriveTable");
    QApplication::processEvents();
    ASSERT_TRUE(table->isVisible());
    // The whole table must lie inside the sheet.
    EXPECT_TRUE(manager->sheetWindow()->rect().contains(QRect(table->mapTo(manager->sheetWindow(), QPoint()), table->size())));
    // The header must fit the viewport, so no horizontal scrolling is needed.
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
    for (int row = 0; row < 2; ++row) {
        const QModelIndex name = table->model()->index(row, 0);
        EXPECT_GE(table->columnWidth(0), table->sizeHintForIndex(name).width()) << name.data().toString().toStdString();
    }
    // QTableView declares its sizeHintForColumn protected; the call goes through the public
    // QAbstractItemView declaration, and virtual dispatch still reaches the table's override.
    EXPECT_GE(table->columnWidth(1), static_cast<QAbstractItemView*>(table)->sizeHintForColumn(1));
}

TEST_F(ProbePane, IndexFieldClampsToTheProcessorCountWithABeep)
{
    const qint64 cpus = qint64(TEVMachineInfo::sharedMachineInfo()->processorCount());
    ASSERT_GE(cpus, 1);
    add(Kind::CPULoad);
    auto* field = child<QLineEdit>("indexField");
    // The fields are the text typed, the number shown afterwards and the beeps expected. With 4
    // processors, "0" shows 1 and "5" shows 4, each with one beep; "x" shows 1 with a beep; "4"
    // stays with none.
    const struct { QString typed; qint64 shown; int beeps; } rows[] = {
        {QStringLiteral("0"), 1, 1}, {QString::number(cpus + 1), cpus, 1}, {QStringLiteral("x"), 1, 1}, {QString::number(cpus), cpus, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        fakes.alerts->beeps = 0;
        field->setText(row.typed);
        // Called directly, as the field's edit would trigger it; the stepper must follow the
        // clamped value.
        manager->changeIndex(field);
        EXPECT_EQ(field->text(), QString::number(row.shown));
        EXPECT_EQ(child<QSpinBox>("indexStepper")->value(), row.shown);
        EXPECT_EQ(fakes.alerts->beeps, row.beeps);
    }
    manager->closeSheet(1);
    // The field shows the number 1-based and the probe stores it 0-based. With 4 processors, the
    // last row leaves 4 shown and index 3 stored.
    EXPECT_EQ(TEVArtificialSensor::allArtificialSensors().first()->associatedIndex(), cpus - 1);
}

TEST_F(ProbePane, AnEditedProbeMovesLastAndComesBackOnFailure)
{
    addDisk(QStringLiteral("/a"));
    addDisk(QStringLiteral("/data"));
    addDisk(QStringLiteral("/c"));
    ASSERT_TRUE(TEVArtificialSensor::addArtificialSensor(TEVArtificialSensor::createAsMemorySensorOfType(Kind::MemoryFree)));
    // The pane shows the list as it is when it appears.
    manager->preferencePaneView()->show();
    // The list is now /a, /data, /c, then the memory probe.
    EXPECT_EQ(probeTable()->model()->rowCount(), 4);
    // A probe without a source has nothing to edit.
    selectRow(probeTable(), 3);
    // Row 3 is the memory probe, which has no source, so no sheet opens.
    manager->editProbe();
    EXPECT_EQ(manager->openSheet(), Sheet::None);

    selectRow(probeTable(), 0);
    // Row 0 is /a. The disk sheet lists /data and /home.
    manager->editProbe();
    ASSERT_EQ(manager->openSheet(), Sheet::Disk);
    selectRow(child<QTableView>("diskTable"), 1); // /home
    manager->closeSheet(1);
    // /a is gone, and the edited probe, now on /home, comes last.
    EXPECT_EQ(sources(), (QStringList{QStringLiteral("/data"), QStringLiteral("/c"), QString(), QStringLiteral("/home")}));

    // Choosing a source another probe has fails; the edited probe comes back, at the end.
    selectRow(probeTable(), 1);
    manager->editProbe();
    selectRow(child<QTableView>("diskTable"), 0); // /data, taken
    manager->closeSheet(1);
    EXPECT_EQ(sources(), (QStringList{QStringLiteral("/data"), QString(), QStringLiteral("/home"), QStringLiteral("/c")}));
    ASSERT_EQ(fakes.alerts->shown.size(), 1);
    EXPECT_EQ(fakes.alerts->shown.first().messageText, kNotCreated);

    selectRow(probeTable(), 0);
    // editProbeList(1) removes the selected probe, /data in row 0, leaving three.
    manager->editProbeList(1);
    EXPECT_EQ(sources().size(), 3);
}

TEST_F(ProbePane, ImportReplacesTheListAndReportsTheCounts)
{
    const QVariantMap memory{{QStringLiteral("Type"), QStringLiteral("MemoryFree")}, {QStringLiteral("Index"), -1}};
    const QVariantMap swap{{QStringLiteral("Type"), QStringLiteral("MemorySwapUsed")}, {QStringLiteral("Index"), -1}};
    const QVariantMap unknown{{QStringLiteral("Type"), QStringLiteral("NoSuchKind")}};
    // Three roots: a list with one unknown kind among two known ones, an empty list, and a
    // dictionary instead of a list. The report counts the descriptions read and those that made a
    // probe.
    const struct { QVariant root; int size; QString report; } rows[] = {
        {QVariantList{memory, unknown, swap}, 2, QStringLiteral("descriptions of 3 artificial sensors. 2 could")},
        {QVariantList{}, 0, QStringLiteral("descriptions of 0 artificial sensors. 0 could")},
        {QVariantMap{{QStringLiteral("Type"), QStringLiteral("MemoryFree")}}, 0, QStringLiteral("could not be read")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.report.toStdString());
        fakes.alerts->shown.clear();
        fakes.panel->answers = {writeList(row.root)};
        // Answer 1 is "Yes". It is only consumed when a question is asked.
        fakes.alerts->answers = {1}; // "Yes", when the list is not empty
        const qsizetype before = TEVArtificialSensor::allArtificialSensors().size();
        // Option 1 imports through fakes.panel, and option 2 exports through savePanel.
        manager->selectImportExportOption(1);
        ASSERT_FALSE(fakes.alerts->shown.isEmpty());
        const auto& last = fakes.alerts->shown.last();
        EXPECT_TRUE((last.informativeText + last.messageText).contains(row.report));
        // A dictionary root is not read, so the list keeps its earlier size. A list root replaces
        // the list: in the first row, 3 descriptions give 2 probes.
        EXPECT_EQ(TEVArtificialSensor::allArtificialSensors().size(), row.root.typeId() == QMetaType::QVariantMap ? before : row.size);
    }
}

TEST_F(ProbePane, ImportReplacesANonEmptyListOnlyOnYes)
{
    // One probe makes the list non-empty, so importing asks before replacing it.
    addDisk(QStringLiteral("/data"));
    const QString file = writeList(QVariantList{});
    // 0 is "No", and also what closing the question or Escape answers.
    for (const int answer : {0, 1}) {
        fakes.alerts->answers = {answer};
        fakes.panel->answers = {file};
        manager->selectImportExportOption(1);
        // Answer 0 keeps the disk probe. Answer 1 replaces the list with the file's empty list.
        EXPECT_EQ(TEVArtificialSensor::allArtificialSensors().size(), answer == 1 ? 0 : 1);
        // The buttons are ordered so that each answer index matches its label.
        EXPECT_EQ(fakes.alerts->shown.first().buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    }
    // Only one of the two runs showed the file panel. The question comes before a file is chosen,
    // and "No" ends the import there.
    EXPECT_EQ(fakes.panel->shown.size(), 1);
}

TEST_F(ProbePane, ExportThenImportGivesTheSameList)
{
    addDisk(QStringLiteral("/data"));
    ASSERT_TRUE(TEVArtificialSensor::addArtificialSensor(TEVArtificialSensor::createAsSMARTStatusSensorForProductName(
        QStringLiteral("WDC WD5000"), QStringLiteral("WX1"))));
    ASSERT_TRUE(TEVArtificialSensor::addArtificialSensor(TEVArtificialSensor::createAsBatterySensorForIndex(0)));
    ASSERT_TRUE(TEVArtificialSensor::addArtificialSensor(TEVArtificialSensor::createAsPowerSensorForVoltageSensorNamed(
        QStringLiteral("VP0R"), QStringLiteral("Volts"), QStringLiteral("IP0R"), QStringLiteral("Amperes"))));
    // The snapshot is taken before any export, so the round trip is compared with the list as it
    // was built.
    const QVariantList exported = TEVArtificialSensor::preferenceDictionariesForAllSensors();
    const QString path = dir.filePath(QStringLiteral("Probes.plist"));
    // The second path lies in a directory that does not exist, so the second export cannot write
    // its file.
    savePanel->answers = {path, dir.filePath(QStringLiteral("missing/Probes.plist"))};
    manager->selectImportExportOption(2);
    // The first export writes the file and shows no alert.
    EXPECT_TRUE(fakes.alerts->shown.isEmpty());
    manager->selectImportExportOption(2);
    ASSERT_EQ(fakes.alerts->shown.size(), 1);
    EXPECT_EQ(fakes.alerts->shown.first().messageText, QStringLiteral("The export file could not be written."));

    // The list is empty before this import, so no question is asked and no alert answer is needed.
    TEVArtificialSensor::setArtificialSensorsUsingPreferenceDictionaries(QVariantList());
    fakes.panel->answers = {path};
    manager->selectImportExportOption(1);
    // The import must give the same dictionaries in the same order.
    EXPECT_EQ(TEVArtificialSensor::preferenceDictionariesForAllSensors(), exported);
    // The pane's table also shows all four probes.
    EXPECT_EQ(probeTable()->model()->rowCount(), 4);
}

// A file that gives no probe, or is larger than any probe list, leaves the list as it was and says why;
// repeated descriptions are imported once.
TEST_F(ProbePane, ImportKeepsTheListWhenTheFileGivesNothingUsable)
{
    const QByteArray memory = "<dict><key>Type</key><string>MemoryFree</string><key>Index</key><integer>-1</integer></dict>";
    const QByteArray swap = "<dict><key>Type</key><string>MemorySwapUsed</string><key>Index</key><integer>-1</integer></dict>";
    // Wraps the given array contents in a complete XML property list document.
    const auto plist = [](const QByteArray& array) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>" + array + "</array></plist>";
    };
    const struct {
        const char* name;
        QByteArray file;
        QString message;
        QStringList list; // the probes' types afterwards
    } rows[] = {
        {"strings", plist("<string>MemoryFree</string><string>x</string>"), "No probe definitions could be imported.", {"DiskFree"}},
        {"unknown kinds", plist("<dict><key>Type</key><string>NoSuchKind</string></dict><array/>"),
         "No probe definitions could be imported.", {"DiskFree"}},
        {"over 1 MiB", plist("<string>" + QByteArray(1024 * 1024, 'x') + "</string>"), "The import file is too large.",
         {"DiskFree"}},
        {"over 10,000 entries", plist(QByteArray("<true/>").repeated(10001)),
         "The import file holds too many probe definitions.", {"DiskFree"}},
        {"duplicates", plist(memory + swap + memory + memory), "The probe definitions have been imported.",
         {"MemoryFree", "MemorySwapUsed"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from one disk probe on /data, so a refused file shows up as the list
        // still being just DiskFree.
        TEVArtificialSensor::setArtificialSensorsUsingPreferenceDictionaries(QVariantList());
        addDisk(QStringLiteral("/data"));
        const QString path = dir.filePath(QStringLiteral("import.plist"));
        kelvaro::test::writeFile(path, row.file);
        fakes.alerts->shown.clear();
        fakes.alerts->answers = {1}; // "Yes": replace the list
        fakes.panel->answers = {path};
        manager->selectImportExportOption(1);
        // Each run shows two alerts: the replace question and then the result.
        ASSERT_EQ(fakes.alerts->shown.size(), 2);
        EXPECT_EQ(fakes.alerts->shown.last().messageText, row.message);
        QStringList types;
        for (const QVariant& probe : TEVArtificialSensor::preferenceDictionariesForAllSensors())
            types.append(probe.toMap().value(QStringLiteral("Type")).toString());
        EXPECT_EQ(types, row.list);
    }
    // The last row's report: 4 descriptions read, 2 made probes and 2 were duplicates.
    EXPECT_TRUE(fakes.alerts->shown.last().informativeText.contains(QStringLiteral("4 artificial sensors. 2 could")));
    EXPECT_TRUE(fakes.alerts->shown.last().informativeText.contains(QStringLiteral("2 duplicate")));
}

// An alert of the pane belongs to the preference window, whatever window is active as it opens: none, a moment
// after the file dialog closed, with the sensor window as the program's main window.
TEST_F(ProbePane, AnImportAlertBelongsToThePreferenceWindow)
{
    // Both windows are shown, and the fallback parent points at the sensor window. A box parented
    // to preferences therefore shows that the pane chose its own window.
    QWidget sensors;
    sensors.show();
    QWidget preferences;
    preferences.show();
    manager->setPreferenceWindow(&preferences);
    platform::QtAlertPresenter::setFallbackParent([&sensors] { return &sensors; });
    platform::AlertPresenter::setShared(std::make_shared<platform::QtAlertPresenter>());
    // Puts back the fallback parent and the fake presenter when the test leaves, whichever way it
    // ends.
    const auto restore = qScopeGuard([this] {
        platform::QtAlertPresenter::setFallbackParent({});
        platform::AlertPresenter::setShared(fakes.alerts);
    });
    // No window is active when the alert opens.
    QApplication::setActiveWindow(nullptr);
    // The list is empty, so no question comes first, and the dictionary root gives the read error
    // as the only alert.
    fakes.panel->answers = {writeList(QVariantMap{})}; // no list: the read error
    QString message;
    QWidget* owner = nullptr;
    // The real QMessageBox runs modally and blocks selectImportExportOption. This 10 ms timer
    // fires inside the box's event loop, records its text and parent, and clicks its first button
    // to close it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box appears find no modal widget and just wait for the next one.
        if (!box)
            return;
        message = box->text();
        owner = box->parentWidget();
        box->buttons().first()->click();
    });
    poll.start(10);
    manager->selectImportExportOption(1);
    EXPECT_EQ(message, QStringLiteral("The import file could not be read."));
    EXPECT_EQ(owner, &preferences);
}
