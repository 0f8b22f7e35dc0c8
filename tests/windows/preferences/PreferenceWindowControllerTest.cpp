// The preference window offscreen with its sensor tables: its mappings, the load and store round trip over a
// fully populated preference set, the clamps with their beeps, the values its controls cannot show, and the
// tables' buttons and file field wired into the panes.

#include "windows/preferences/PreferenceWindowController.h"
#include "windows/sensortables/SensorDrawerPanel.h"
#include "windows/sensortables/SensorTablesController.h"
#include "windows/sensortables/TEVFilenameTextField.h"

#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVUserDefaultsProxy.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/DesktopFakes.h"
#include "tests/support/TestEnvironment.h"
#include "windows/preferences/ColorWell.h"

#include <QTemporaryDir>
#include <QPushButton>
#include <QFileInfo>
#include <QFontDialog>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QToolBar>
#include <QTableView>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace kt = kelvaro::test;
using PWC = PreferenceWindowController;
using platform::Color;

namespace {

// The serial under which SetUp stores the populated machine preferences and looks them up again.
const QString kSerial = QStringLiteral("C02TEST");

// Owner the window binds to: it returns the preference sets, sensor names, gauges and history
// controllers the test fills in, and records the window's calls back so tests can count refreshes,
// interval changes and temperature unit changes.
class FakeOwner final : public PreferenceWindowOwner {
public:
    MonitorPreferences* global = nullptr;
    std::shared_ptr<MachinePreferences> local;
    // One (from, to) pair per temperature unit change the window reports.
    QList<std::pair<qint64, qint64>> unitChanges;
    // The two sensor identifiers SetUp gives gauges for.
    QStringList connected = {QStringLiteral("TC0D"), QStringLiteral("F0Ac")};
    QStringList computers;
    QMap<QString, QList<std::shared_ptr<TEVGauge>>> byComputer;
    // Holds one HistoryWindow per stored history preference; the window appends to it through
    // historyWindowControllers when "+" adds one.
    QList<std::shared_ptr<HistoryWindow>> histories;
    int refreshes = 0;
    int intervalChanges = 0;
    MonitorPreferences* monitorPreferences() const override { return global; }
    std::shared_ptr<MachinePreferences> localPreferences() const override { return local; }
    // Absent, as while the local client is relaunched.
    std::shared_ptr<MonitoringClient> localClient() const override { return nullptr; }
    // No monitoring clients, so storing the preferences reaches none.
    QList<std::shared_ptr<MonitoringClient>> monitoringClients() const override { return {}; }
    void updateGaugeAlertsChangingTemperatureUnitFrom(qint64 from, qint64 to) override { unitChanges.append({from, to}); }
    void updateAllOutputChannelsAndCache(bool) override { ++refreshes; }
    void mainUpdateIntervalDidChange() override { ++intervalChanges; }
    void voiceSettingDidChange() override {}
    const QStringList& connectedSensorNames() const override { return connected; }
    const QStringList& localGaugeComputers() const override { return computers; }
    const QMap<QString, QList<std::shared_ptr<TEVGauge>>>& gaugesByComputer() const override { return byComputer; }
    void handleConfigurationChange() override {}
    QList<std::shared_ptr<HistoryWindow>>& historyWindowControllers() override { return histories; }
    std::shared_ptr<HistoryWindow> makeHistoryWindowController(const std::shared_ptr<HistoryWindowPreferences>&) override
    {
        return std::make_shared<HistoryWindow>();
    }
};

// Builds a gauge with every property the tests read back set: names, format, colour, the low alert
// on with thresholds 20.5 and 91.125, and disabled; red differs between the two gauges so they
// never look alike.
std::shared_ptr<TEVGauge> gauge(const QString& id, const QString& name, qint64 format, float red)
{
    auto g = TEVGauge::createForSensorIdentifierPreferenceDictionary(id, QVariantMap());
    g->setCustomName(name);
    g->setShortName(name.left(3));
    g->setSpokenName(name + QStringLiteral(" sensor"));
    g->setFormatTag(format);
    g->setPresentationColor(Color::rgb(Color::Space::DeviceRGB, red, 0.25f, 0.5f));
    g->enableLowThresholdAlert(true);
    g->setLowThreshold(20.5);
    g->setHighThreshold(91.125);
    g->setEnabled(false);
    return g;
}

// Every key away from its default.
QVariantMap populatedMachineDictionary()
{
    // Filled through the setters and serialized with defaultsDictionary, so the result has exactly
    // the shape a stored machine set has.
    MachinePreferences set;
    set.gaugeDictionary().insert(QStringLiteral("TC0D"), gauge(QStringLiteral("TC0D"), QStringLiteral("CPU die"), 2, 0.9f));
    set.gaugeDictionary().insert(QStringLiteral("F0Ac"), gauge(QStringLiteral("F0Ac"), QStringLiteral("Exhaust"), 0, 0.1f));
    const QStringList both = {QStringLiteral("TC0D"), QStringLiteral("F0Ac")};
    set.setAvoidsCheckForOutdatedSensorNames(true);
    set.setStandardWindowBackground(Color::rgb(Color::Space::CalibratedRGB, 0.1f, 0.2f, 0.3f, 0.9f));
    set.setStandardWindowVertical(true);
    set.setStandardWindowUsesForeground(false);
    set.setStandardWindowForeground(Color::white(Color::Space::DeviceWhite, 0.4f));
    set.setStandardWindowFontName(QStringLiteral("Serif"), 31.5f);
    set.setStandardWindowFontRatio(1.7f);
    set.setStandardWindowAlignment(2);
    set.standardWindowSensorNames() = both;
    set.setScreenDisplayVertical(true);
    set.setScreenDisplayUsesForeground(false);
    set.setScreenDisplayForeground(Color::rgb(Color::Space::DeviceRGB, 0.0f, 1.0f, 0.0f));
    set.setScreenDisplayTransparency(0.333f); // between two slider steps
    set.setScreenDisplayHasShadow(false);
    set.setScreenDisplayFontName(QStringLiteral("Monospace"), 40.0f);
    set.setScreenDisplayFontRatio(2.1f);
    set.setScreenDisplayIsBackdrop(true);
    set.setScreenDisplayIsFixed(true);
    set.setScreenDisplayAlignment(0);
    set.screenDisplaySensorNames() = both;
    set.setDockUsesTextDisplay(true);
    set.setDockTextUsesDefaultColors(false);
    set.setDockTextColor(Color::rgb(Color::Space::CalibratedRGB, 0.7f, 0.1f, 0.1f));
    set.dockSensorNames() = both;
    set.setMenuBarDisplaysShortNames(false);
    set.setMenuBarUsesColor(true);
    set.setMenuBarFontName(QStringLiteral("Sans"), 11.0f);
    set.menuBarSensorNames() = {QStringLiteral("F0Ac")};
    for (const char* name : {"Temperatures", "Fans"}) {
        auto history = std::make_shared<HistoryWindowPreferences>();
        history->setWindowName(QString::fromLatin1(name));
        history->setGraphBackgroundColor(Color::white(Color::Space::CalibratedWhite, 0.2f));
        // Two history windows, "Temperatures" with TC0D and "Fans" with F0Ac: the index into both
        // is the number of windows appended so far, 0 then 1.
        history->sensorIdentifierList() = {both.at(set.historyWindowPreferences().size())};
        set.historyWindowPreferences().append(history);
    }
    set.setTalksInIntervals(true);
    set.setTalkIntervalMultiplier(13);
    set.setTalkOnCustomizedDelta(true);
    set.setTalkDelta(2.7f);
    set.setTalksSensorNames(true);
    set.talkingSensorNames() = both;
    set.alertTriggerSensorNames() = both;
    set.setAlertOpensWarning(false);
    set.setAlertPlaysSound(false);
    set.setAlertUsesVoice(true);
    set.setAlertSendsGrowl(true);
    set.setAlertLaunchesObject(true);
    set.setAlertObjectPath(QStringLiteral("/usr/bin/true"));
    set.setProbeDescriptions({QVariantMap{{QStringLiteral("Kind"), QStringLiteral("CPULoad")}}});
    set.setLCDModuleDescriptions(QVariantMap{{QStringLiteral("Module"), 1}});
    return set.defaultsDictionary();
}

class PreferenceWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own defaults domain, so one test's writes never reach the next; the
        // counter is static so it keeps counting across fixture instances.
        static int counter = 0;
        domain_ = QStringLiteral("com.tarnwell.kelvaro.preftest%1").arg(++counter);
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith(domain_);
        // A separate set writes the global settings first, so global_ afterwards reads them as any
        // loaded set would be read.
        MonitorPreferences seed;
        seed.readPreferences();
        seed.setTemperatureDisplayUnit(2);
        seed.setSuppressesSplashWindow(true);
        seed.setGraphsZoomValueRange(true);
        seed.setDisplaysAbsoluteHistoryTimes(true);
        seed.setReconnectClientsOnLaunch(false);
        seed.setDisableSleepWarnings(true);
        seed.setShowsPositiveBatteryCurrents(false);
        // 7 s matches no slider step; the slider shows it as 10 s.
        seed.setSensorUpdateInterval(7);
        seed.setSMARTUpdateInterval(300);
        seed.setAutosaveHistoryMinutes(45);
        seed.setSMARTDiskSaverInterval(900); // between two pop-up items
        seed.setNumberOfDockValues(2);
        seed.setNumberOfMenuBarValues(5);
        seed.setVoiceMode(2);
        seed.writePreferencesUsingMonitoringClients({}, nullptr);
        auto defaults = TEVUserDefaultsProxy::standardUserDefaults();
        // Machine sets are kept as one map from serial number to dictionary under the
        // MachinePreferences key.
        defaults.setObject(QVariantMap{{kSerial, populatedMachineDictionary()}}, QStringLiteral("MachinePreferences"));
        // Synchronized before global_ reads, so the machine map is there when readPreferences
        // runs.
        defaults.synchronize();

        global_.readPreferences();
        owner_.global = &global_;
        // The local set is the one built from the seeded dictionary; the assertion ends the test
        // if the serial lookup found none.
        owner_.local = global_.preferencesForMachineWithSerialNumber(kSerial);
        ASSERT_TRUE(owner_.local);
        // One computer, "Test", with TC0D before F0Ac, so outline row 1 is the gauge named "CPU
        // die".
        owner_.computers = {QStringLiteral("Test")};
        owner_.byComputer[QStringLiteral("Test")] = {owner_.local->gaugeDictionary().value(QStringLiteral("TC0D")),
                                                      owner_.local->gaugeDictionary().value(QStringLiteral("F0Ac"))};
        // One controller per stored history window, so the controllers and the preferences line up
        // by index.
        for (qsizetype i = 0; i < owner_.local->historyWindowPreferences().size(); ++i)
            owner_.histories.append(std::make_shared<HistoryWindow>());
        // Bound last, once the owner holds everything the window will ask it for.
        window_.bindToApplicationController(&owner_);
    }
    void TearDown() override
    {
        // The temperature unit and the domain override are process-wide, so both are reset for the
        // tests that follow.
        TEVGauge::setPreferredTemperatureDisplayUnit(0);
        TEVUserDefaultsProxy::overrideUserDefaultsDomainWith({});
    }
    QByteArray writtenFile()
    {
        // Writes the global set, then reads the domain's file raw, so two calls compare byte for
        // byte; an unopenable file gives an empty array.
        global_.writePreferencesUsingMonitoringClients({}, nullptr);
        QFile file(platform::UserDefaults::pathForDomain(domain_));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    template <typename T>
    T* control(const char* name)
    {
        // Looked up by object name; EXPECT rather than ASSERT because an ASSERT cannot return from
        // a function that yields a value, so a miss comes back as nullptr.
        T* found = window_.control<T>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Selects `row` of a table, as a click does.
    void selectRow(const char* table, int row)
    {
        auto* view = control<QAbstractItemView>(table);
        // Guards the index: model()->index past the last row would select nothing and the test
        // would go on with no row selected.
        ASSERT_LT(row, view->model()->rowCount());
        // ClearAndSelect with Rows replaces the selection by the whole row, as a click does, and
        // the selection model signals the change.
        view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Unlike typeInto, sends no keys and no Return: only the live-edit notification runs, and
    // changePreferenceValue ends the edit where a test needs it.
    void type(const char* field, const QString& text)
    {
        control<QLineEdit>(field)->setText(text);
        window_.controlTextDidChange(control<QLineEdit>(field));
    }

    // Counts beeps and answers open panels; declared first, so it is destroyed last, after the
    // window that uses it.
    kt::ScopedDesktopFakes desktop_;
    QString domain_;
    // Members are destroyed in reverse order: the window goes before the owner, and the owner
    // before global_, whose address it holds.
    MonitorPreferences global_;
    FakeOwner owner_;
    PWC window_;
};

// What a window's named controls show, one line each, to compare two windows.
QStringList shownState(QWidget* window)
{
    QStringList lines;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's own qt_ widgets are skipped, so only the window's named
        // controls are compared.
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QString line = widget->objectName() + QLatin1Char(' ') + QString::fromLatin1(widget->metaObject()->className())
                       + (widget->isEnabled() ? QStringLiteral(" enabled") : QStringLiteral(" disabled"));
        if (const auto* field = qobject_cast<QLineEdit*>(widget))
            line += QStringLiteral(" text=") + field->text();
        if (const auto* label = qobject_cast<QLabel*>(widget))
            line += QStringLiteral(" text=") + label->text();
        // Tested before QAbstractButton in one else chain, so a ColorWell reports its colour and
        // never the button fields as well.
        if (const auto* well = qobject_cast<ColorWell*>(widget))
            line += QStringLiteral(" color=") + ColorWell::toQColor(well->color()).name(QColor::HexArgb);
        else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            line += QStringLiteral(" checked=%1 text=%2").arg(button->isChecked()).arg(button->text());
        if (const auto* popUp = qobject_cast<QComboBox*>(widget))
            line += QStringLiteral(" item=%1").arg(popUp->currentIndex());
        if (const auto* slider = qobject_cast<QSlider*>(widget))
            line += QStringLiteral(" value=%1").arg(slider->value());
        if (const auto* stack = qobject_cast<QStackedWidget*>(widget))
            line += QStringLiteral(" page=%1").arg(stack->currentIndex());
        if (const auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model())
            line += QStringLiteral(" rows=%1").arg(view->model()->rowCount());
        lines.append(line);
    }
    // Sorted, so the comparison does not depend on the order the children were created in.
    lines.sort();
    return lines;
}

} // namespace

TEST(PreferenceWindowMappings, FollowTheirTables)
{
    // Alignments 1 and 2 swap cells while 0 keeps cell 0; 3 and -1 take cell 2 like 1, and cell 7
    // reads back as alignment 1.
    const struct { qint64 alignment, cell, back; } alignments[] = {{0, 0, 0}, {1, 2, 1}, {2, 1, 2}, {3, 2, 1}, {-1, 2, 1}};
    for (const auto& row : alignments) {
        EXPECT_EQ(PWC::cellIndexForAlignment(row.alignment), row.cell) << row.alignment;
        EXPECT_EQ(PWC::textAlignmentForCellIndex(row.cell), row.back) << row.cell;
    }
    EXPECT_EQ(PWC::textAlignmentForCellIndex(7), 1);
    // Seconds round up to the next pop-up item: 1 to 600 give item 1 (600 s), 601 to 1200 item 2,
    // 1801 to 3600 item 4, and more than 3600 gives item 0.
    const struct { quint64 seconds; qint64 item; } savers[] = {{0, 0}, {1, 1}, {600, 1}, {601, 2}, {900, 2}, {1200, 2},
                                                                {1800, 3}, {1801, 4}, {3600, 4}, {3601, 0}};
    for (const auto& row : savers)
        EXPECT_EQ(PWC::popUpIndexForDiskSaverInterval(row.seconds), row.item) << row.seconds;
    const struct { qint64 item; quint64 seconds; } items[] = {{0, 0}, {1, 600}, {2, 1200}, {3, 1800}, {4, 3600}, {5, 0}, {-1, 0}};
    for (const auto& row : items)
        EXPECT_EQ(PWC::diskSaverIntervalForMenuIndex(row.item), row.seconds) << row.item;
    // Slider positions run 1 to 13: 7 s rounds up to position 4 (10 s), 11 s goes to 5, and 5000 s
    // clamps to 13.
    const struct { quint64 seconds; qint64 position; } positions[] = {{0, 1}, {1, 1}, {7, 4}, {10, 4}, {11, 5}, {3600, 13}, {5000, 13}};
    for (const auto& row : positions)
        EXPECT_EQ(PWC::timeSliderIntegerValueForSeconds(row.seconds), row.position) << row.seconds;
    // Positions outside 1 to 13 clamp: 0 reads as 1 s, 99 as 3600 s.
    const struct { qint64 position; quint64 seconds; } seconds[] = {{1, 1}, {4, 10}, {5, 20}, {13, 3600}, {0, 1}, {99, 3600}};
    for (const auto& row : seconds)
        EXPECT_EQ(PWC::secondsForTimeSliderValue(row.position), row.seconds) << row.position;
    // Spin-down minutes against the probing interval: 180 and 0 never warn.
    const struct { qint64 spindown; quint64 interval; bool warns; } disks[] = {{0, 1, false}, {180, 1, false},
                                                                                {10, 1199, true}, {10, 1200, false}};
    // With a 10 minute spin-down, 1199 s warns and 1200 s does not.
    for (const auto& row : disks)
        EXPECT_EQ(PWC::smartIntervalPreventsDiskSleep(row.spindown, row.interval), row.warns) << row.spindown;
    const QString dockHint = QStringLiteral(
        "\nTo change it, use Display > Application Icon in the menu bar of a Kelvaro window, or Application Icon in the tray icon's menu.");
    // A count of two is spelled out with the hint after it; a count of three gives the hint alone.
    EXPECT_EQ(PWC::dockCountMessage(2), QStringLiteral("Currently two values are selected to be visible in the Dock.") + dockHint);
    EXPECT_EQ(PWC::dockCountMessage(3), dockHint);
    EXPECT_EQ(PWC::menuBarCountMessage(5), QStringLiteral("Currently 5 values are selected to be visible in the menu bar.\n"
                                                          "To change it, use Display > Menu Bar in the menu bar of a Kelvaro window."));
    // Voice mode 7 has no sentence of its own, only the hint.
    EXPECT_EQ(PWC::voiceModeMessage(7), QStringLiteral("\nTo change it, use Display > Speech in the menu bar of a Kelvaro window."));
    EXPECT_EQ(PWC::toolbarLabelForPreferencePaneAtIndex(10), QStringLiteral("LCD Module"));
    // Index 10 is the last pane; 11 gives a null label and a null icon.
    EXPECT_TRUE(PWC::toolbarLabelForPreferencePaneAtIndex(11).isNull());
    EXPECT_TRUE(PWC::iconForPreferencePaneAtIndex(11).isNull());
}

// The panes are made at the first look: what the program did to the window before, it shows as a window made
// at once and shown all along does.
TEST_F(PreferenceWindowTest, AWindowMadeLateShowsWhatOneMadeAtOnceShows)
{
    // Bound but never asked for a pane, so the changes below all reach a window whose panes are
    // not made yet.
    PWC late;
    late.bindToApplicationController(&owner_);
    // Asking for a pane makes window_'s panes at once, so it is the window made at once.
    ASSERT_TRUE(window_.paneView(0));
    // Owned by the windows once given.
    QWidget* probes[2] = {new QWidget, new QWidget};
    QWidget* lcd[2] = {new QWidget, new QWidget};
    QStringList identifiers;
    for (int i = 0; i < 11; ++i)
        identifiers.append(QStringLiteral("pane%1").arg(i));
    // Each change runs on both windows; the late one must still be unbuilt afterwards, so none of
    // these calls may make the panes.
    const struct {
        const char* what;
        std::function<void(PWC&, int)> change;
    } changes[] = {
        {"the managers' views", [&](PWC& w, int i) {
             // Nine built-in panes get nullptr and the last two the hosted views; i picks each
             // window's own pair, since a widget has only one parent.
             w.setPaneViews(identifiers, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          probes[i], lcd[i]});
         }},
        {"a pane chosen", [](PWC& w, int) { w.selectPreferencePaneAtIndex(6); }},
        {"settings changed", [this](PWC& w, int) {
             // Changed on the shared preference sets, then pushed into each window with
             // updatePreferenceWindow.
             global_.setTemperatureDisplayUnit(3);
             global_.setSensorUpdateInterval(60);
             global_.setVoiceMode(1);
             owner_.local->setStandardWindowAlignment(2);
             owner_.local->setStandardWindowUsesForeground(true);
             w.updatePreferenceWindow();
         }},
        {"the history list deselected", [](PWC& w, int) { w.deselectHistoryWindowTable(); }},
        {"the history rows asked", [](PWC& w, int) { EXPECT_TRUE(w.selectedHistoryWindowRows().isEmpty()); }},
        {"a write", [](PWC& w, int) {
             bool wrote = false;
             w.runWithWaitSheet([&] { wrote = true; });
             EXPECT_TRUE(wrote);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.change(window_, 0);
        change.change(late, 1);
        EXPECT_FALSE(late.isBuilt());
    }
    EXPECT_EQ(late.window()->windowTitle(), window_.window()->windowTitle());
    // The first pane asked for makes the panes, which must then replay every change above.
    ASSERT_TRUE(late.paneView(0));
    EXPECT_TRUE(late.isBuilt());
    // The hosted views are reparented into panes 9 and 10.
    EXPECT_EQ(late.paneView(9), probes[1]->parentWidget());
    EXPECT_EQ(late.paneView(10), lcd[1]->parentWidget());
    EXPECT_EQ(late.selectedPaneIndex(), 6);
    EXPECT_EQ(late.window()->size(), window_.window()->size());
    QStringList toolbars[2];
    for (int i = 0; i < 2; ++i)
        for (QAction* item : (i ? late : window_).window()->findChild<QToolBar*>()->actions())
            toolbars[i].append(QStringLiteral("%1 %2 %3").arg(item->objectName(), item->text()).arg(item->isChecked()));
    EXPECT_EQ(toolbars[1], toolbars[0]);
    // The sixth item is checked after selectPreferencePaneAtIndex(6).
    EXPECT_TRUE(toolbars[1].contains(QStringLiteral("pane6 History 1"))) << toolbars[1].join(QLatin1Char('\n')).toStdString();
    const QStringList made = shownState(late.window()), atOnce = shownState(window_.window());
    // Over a hundred lines, so two windows showing nothing cannot pass as equal.
    EXPECT_GT(made.size(), 100);
    EXPECT_EQ(made, atOnce);
    // EXPECT_EQ on the whole lists is hard to read; this reports the first differing line only.
    for (qsizetype i = 0; i < std::min(made.size(), atOnce.size()); ++i)
        if (made[i] != atOnce[i]) {
            ADD_FAILURE() << made[i].toStdString() << "\n  against  " << atOnce[i].toStdString();
            break;
        }
}

// The managers' views are asked for only when the window makes its panes, and then hosted in panes 9 and 10.
TEST_F(PreferenceWindowTest, TheManagersViewsAreMadeWithThePanes)
{
    // Either before or after the panes are made, the makers must run once, when the panes come to
    // exist.
    for (const bool builtFirst : {false, true}) {
        SCOPED_TRACE(builtFirst);
        PWC window;
        window.bindToApplicationController(&owner_);
        if (builtFirst) {
            ASSERT_TRUE(window.paneView(0));
        }
        int made = 0;
        QPointer<QWidget> views[2];
        // Eleven makers with only 9 and 10 set; the other pane makers stay empty.
        QList<PreferenceWindow::PaneViewMaker> makers(11);
        for (int i = 0; i < 2; ++i)
            makers[9 + i] = [&, i] {
                ++made;
                views[i] = new QWidget;
                return views[i].data();
            };
        QStringList identifiers;
        for (int i = 0; i < 11; ++i)
            identifiers.append(QString::number(i));
        window.setPaneViewMakers(identifiers, makers);
        window.selectPreferencePaneAtIndex(10);
        window.updatePreferenceWindow();
        // Before the panes exist, setting makers, selecting a pane and updating call no maker; a
        // window already built calls both at once.
        EXPECT_EQ(made, builtFirst ? 2 : 0);
        ASSERT_TRUE(window.paneView(0));
        // A QPointer goes null if the view is deleted, so the comparison falls back to nullptr
        // instead of reading a dead widget.
        EXPECT_EQ(window.paneView(9), views[0] ? views[0]->parentWidget() : nullptr);
        EXPECT_EQ(window.paneView(10), views[1] ? views[1]->parentWidget() : nullptr);
        EXPECT_EQ(made, 2);
        window.showWindow();
        // Pane 10 was selected before the window was shown, so its view is what shows.
        EXPECT_TRUE(views[1]->isVisible());
        EXPECT_EQ(made, 2) << "made once";
        // Hidden before the next round makes another window.
        window.window()->hide();
    }
}

// Loading every preference into the controls and storing them back must not change one byte of the
// domain file, and must not beep.
TEST_F(PreferenceWindowTest, LoadThenStoreLeavesTheDomainFileUnchanged)
{
    const QByteArray before = writtenFile();
    ASSERT_FALSE(before.isEmpty());
    window_.updatePreferenceWindow();
    // A history window, an alert sensor and a gauge are selected so their detail fields are filled
    // and stored back too.
    selectRow("historyWindowTable", 1);
    selectRow("alertSensorTable", 0);
    window_.sensorTables()->selectOutlineRow(1); // the computer "Test", then its gauges
    EXPECT_EQ(control<QLineEdit>("sensorNameField")->text(), QStringLiteral("CPU die"));
    EXPECT_EQ(control<QLabel>("historyHeadlineField")->text(), QStringLiteral("History Window 'Fans' (2 of 2)"));
    EXPECT_EQ(control<QLineEdit>("alertHighThresholdField")->text(), QStringLiteral("91.125"));

    window_.changePreferenceValue();
    EXPECT_EQ(writtenFile(), before);
    EXPECT_EQ(desktop_.alerts->beeps, 0);
    // Storing refreshes the outputs once.
    EXPECT_EQ(owner_.refreshes, 1);
}

TEST_F(PreferenceWindowTest, ControlsThatCannotShowAStoredValueKeepIt)
{
    // Unit 7 and alignment 4 have no control item to show them.
    global_.setTemperatureDisplayUnit(7);
    owner_.local->setStandardWindowAlignment(4);
    window_.updatePreferenceWindow();
    EXPECT_EQ(control<QComboBox>("unitPopUp")->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>("diskSaverPopUp")->currentIndex(), 2); // 1200 s, the next item up
    control<QCheckBox>("splashWindowSwitch")->click(); // an edit elsewhere stores every control
    // The click turns the splash setting from suppressed to shown, while the controls that could
    // not show their value keep it.
    EXPECT_FALSE(global_.suppressesSplashWindow());
    EXPECT_EQ(global_.temperatureDisplayUnit(), 7);
    // Stays 900 though the pop-up shows 1200.
    EXPECT_EQ(global_.smartDiskSaverInterval(), 900u);
    EXPECT_EQ(owner_.local->standardWindowAlignment(), 4);
    EXPECT_FLOAT_EQ(owner_.local->screenDisplayTransparency(), 0.333f);
    // Chosen by the user, the shown values are stored.
    control<QComboBox>("unitPopUp")->setCurrentIndex(1);
    control<QComboBox>("diskSaverPopUp")->setCurrentIndex(3);
    window_.changePreferenceValue();
    EXPECT_EQ(global_.temperatureDisplayUnit(), 1);
    EXPECT_EQ(global_.smartDiskSaverInterval(), 1800u);
    ASSERT_FALSE(owner_.unitChanges.isEmpty());
    // The owner learns of the unit change from the stored 7 to the chosen 1.
    EXPECT_EQ(owner_.unitChanges.last(), std::make_pair(qint64(7), qint64(1)));
}

// A pop-up or button matrix chosen away from what was loaded and then back stores the value it shows again,
// not the one it was moved away to.
TEST_F(PreferenceWindowTest, AChoiceMovedBackToWhereItWasLoadedIsStoredAgain)
{
    const auto gauge = owner_.local->gaugeDictionary().value(QStringLiteral("TC0D"));
    global_.setSMARTDiskSaverInterval(1200); // a value its pop-up shows as it is
    // Each row names a pop-up or a button group and how to read the value it stores.
    const struct {
        const char* control;
        bool popUp;
        std::function<qint64()> stored;
    } rows[] = {
        {"unitPopUp", true, [this] { return global_.temperatureDisplayUnit(); }},
        {"diskSaverPopUp", true, [this] { return qint64(global_.smartDiskSaverInterval()); }},
        {"sensorFormatPopUp", true, [&] { return qint64(gauge->formatTag()); }},
        {"windowJustificationButtons", false, [this] { return owner_.local->standardWindowAlignment(); }},
        {"screenWindowJustificationButtons", false, [this] { return owner_.local->screenDisplayAlignment(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        // Reloaded for every row, so each starts from what was stored.
        window_.updatePreferenceWindow();
        window_.sensorTables()->selectOutlineRow(1); // the gauge the format pop-up shows
        const QString name = QString::fromLatin1(row.control);
        QComboBox* popUp = row.popUp ? control<QComboBox>(row.control) : nullptr;
        QButtonGroup* group = row.popUp ? nullptr : window_.buttonGroup(name);
        ASSERT_TRUE(popUp || group);
        const int loaded = popUp ? popUp->currentIndex() : group->checkedId();
        const int count = popUp ? popUp->count() : int(group->buttons().size());
        // The control must show the loaded value for the round trip to mean anything.
        ASSERT_GE(loaded, 0);
        const auto choose = [&](int index) {
            if (popUp)
                popUp->setCurrentIndex(index);
            else
                group->button(index)->setChecked(true);
            window_.changePreferenceValue();
        };
        const qint64 before = row.stored();
        // A neighbouring item, wrapping at the end: index 4 of 5 moves to 0.
        choose((loaded + 1) % count);
        EXPECT_NE(row.stored(), before);
        choose(loaded);
        EXPECT_EQ(row.stored(), before);
    }
}

TEST_F(PreferenceWindowTest, OutOfRangeEntriesAreClampedWithABeep)
{
    window_.updatePreferenceWindow();
    // Minutes clamp to 1 through 1440 and the speech delta to 0.1 through 30; text that is no
    // number keeps the previous value with a beep. Rows run in order: "many" shows 30 because the
    // row before stored 30.
    const struct { const char* field; QString typed; QString shown; int beeps; } rows[] = {
        {"historyAutosaveField", "0", "1", 1},     {"historyAutosaveField", "2000", "1440", 1},
        {"historyAutosaveField", "30", "30", 0},   {"historyAutosaveField", "many", "30", 1},
        {"speechDifferenceField", "0.01", "0.1", 1}, {"speechDifferenceField", "100", "30", 1},
        {"speechDifferenceField", "2.5", "2.5", 0},
    };
    for (const auto& row : rows) {
        window_.updatePreferenceWindow();
        const int before = desktop_.alerts->beeps;
        const quint64 minutes = global_.autosaveHistoryMinutes();
        type(row.field, row.typed);
        // Typing "0" alone stores nothing; only changePreferenceValue clamps it to 1 and stores
        // that.
        if (row.typed == QLatin1String("0")) {
            EXPECT_EQ(global_.autosaveHistoryMinutes(), minutes) << "a live edit out of range stores nothing";
        }
        window_.changePreferenceValue();
        EXPECT_EQ(control<QLineEdit>(row.field)->text(), row.shown) << row.field << " " << row.typed.toStdString();
        EXPECT_EQ(desktop_.alerts->beeps - before, row.beeps) << row.field << " " << row.typed.toStdString();
        if (QLatin1String(row.field) == QLatin1String("historyAutosaveField")) {
            EXPECT_EQ(global_.autosaveHistoryMinutes(), row.shown.toULongLong());
        } else {
            EXPECT_FLOAT_EQ(owner_.local->talkDeltaValue(), row.shown.toFloat());
        }
    }
    // Without the check box the interval is off, whatever the field says; storing needs no local client.
    control<QCheckBox>("historyAutosaveButton")->click();
    // Turning the check box off stores 0 minutes, whatever the field holds.
    EXPECT_EQ(global_.autosaveHistoryMinutes(), 0u);
}

TEST_F(PreferenceWindowTest, LowThresholdAboveTheHighOneBecomesHighMinusOne)
{
    window_.updatePreferenceWindow();
    selectRow("alertSensorTable", 0);
    QButtonGroup* switches = window_.buttonGroup(QStringLiteral("alertTriggerSwitches"));
    switches->button(0)->setChecked(true);
    switches->button(1)->setChecked(true);
    control<QLineEdit>("alertHighThresholdField")->setText(QStringLiteral("70"));
    control<QLineEdit>("alertLowThresholdField")->setText(QStringLiteral("80"));
    window_.changePreferenceValue();
    const auto gauge = owner_.local->gaugeDictionary().value(QStringLiteral("TC0D"));
    EXPECT_EQ(gauge->highThreshold(), 70.0);
    // A low of 80 above a high of 70 becomes 70 minus 1, with one beep.
    EXPECT_EQ(gauge->lowThreshold(), 69.0);
    EXPECT_EQ(control<QLineEdit>("alertLowThresholdField")->text(), QStringLiteral("69"));
    EXPECT_EQ(desktop_.alerts->beeps, 1);
}

TEST_F(PreferenceWindowTest, SlidersStoreTheIntervalTable)
{
    window_.updatePreferenceWindow();
    auto* slider = control<QSlider>("generalUpdateSlider");
    EXPECT_EQ(slider->value(), 4); // 7 s shows as 10 s
    // Each setValue stores at once through the interval table: position 1 is 1 s and 13 is 3600 s,
    // and the owner hears of each change.
    for (const auto& [position, seconds] : {std::pair{1, 1u}, std::pair{13, 3600u}}) {
        slider->setValue(position);
        EXPECT_EQ(global_.sensorUpdateInterval(), seconds);
    }
    EXPECT_EQ(owner_.intervalChanges, 2);
    control<QSlider>("windowLabelRatioSlider")->setValue(22);
    // The slider counts tenths: 22 stores a ratio of 2.2.
    EXPECT_FLOAT_EQ(owner_.local->standardWindowFontRatio(), 2.2f);
    EXPECT_EQ(control<QLabel>("windowLabelRatioField")->text(), QStringLiteral("2.2"));
}

TEST_F(PreferenceWindowTest, PanesSwitchWithTheToolbar)
{
    // Views on the stack, hosted by the window until detached at the end.
    QWidget probes, lcd;
    QStringList identifiers;
    for (int i = 0; i < 11; ++i)
        identifiers.append(QString::number(i));
    window_.setPaneViews(identifiers, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &probes, &lcd});
    window_.selectPreferencePaneAtIndex(10);
    EXPECT_EQ(window_.window()->windowTitle(), QStringLiteral("Kelvaro Preferences: LCD Module"));
    EXPECT_EQ(lcd.parentWidget(), window_.paneView(10));
    EXPECT_EQ(probes.parentWidget(), window_.paneView(9));
    window_.selectPreferencePaneAtIndex(11);
    // Index 11 is out of range and is ignored, leaving pane 10 selected.
    EXPECT_EQ(window_.selectedPaneIndex(), 10);
    // The nine built-in panes are named prefWindow0 through prefWindow8.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(window_.paneView(i)->objectName(), QStringLiteral("prefWindow%1").arg(i));
    // Detached, so the window, which would otherwise own them as children, never deletes these
    // stack objects.
    probes.setParent(nullptr);
    lcd.setParent(nullptr);
}

TEST_F(PreferenceWindowTest, EveryToolbarIconFillsTheSameSquare)
{
    ASSERT_TRUE(window_.paneView(0)); // the toolbar is made with the panes
    auto* toolbar = window_.window()->findChild<QToolBar*>(QStringLiteral("PreferencesToolbar"));
    ASSERT_TRUE(toolbar);
    const QSize side = toolbar->iconSize();
    const QList<QAction*> items = toolbar->actions();
    // One toolbar item per pane.
    ASSERT_EQ(items.size(), 11);
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]->text().toStdString());
        // ARGB32 so qAlpha reads each pixel's alpha directly.
        const QImage picture = items[i]->icon().pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(picture.size(), side);
        // What the picture draws, without its clear margins: as large as any other's in its longer direction.
        QRect drawn;
        // The box around every pixel with alpha above 16, so faint edge pixels do not widen it.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > 16)
                    drawn |= QRect(x, y, 1, 1);
        // With a 32 pixel side, the drawing must span at least 24 pixels in its longer direction.
        EXPECT_GE(std::max(drawn.width(), drawn.height()), side.width() * 3 / 4) << drawn.width() << "x" << drawn.height();
        EXPECT_LE(std::max(drawn.width(), drawn.height()), side.width());
    }
}

TEST_F(PreferenceWindowTest, FontPanelEditsTheChosenFontWithinSixTo128Points)
{
    // Tag 2 makes the menu bar font the one the font panel edits.
    window_.changeValueCellFont(2);
    // Sizes clamp to 6 through 128 points: 200 stores 128, 3 stores 6, 17.5 is kept.
    for (const auto& [points, stored] : {std::pair{200.0, 128.0f}, std::pair{3.0, 6.0f}, std::pair{17.5, 17.5f}}) {
        QFont font(QStringLiteral("Serif"));
        font.setPointSizeF(points);
        window_.changeFont(font);
        EXPECT_FLOAT_EQ(owner_.local->menuBarFont().size, stored) << points;
    }
    EXPECT_FLOAT_EQ(owner_.local->standardWindowFont().size, 31.5f); // the other targets stay
    // Tag 5 chooses no target, so the next font leaves the menu bar at 17.5.
    window_.changeValueCellFont(5);
    window_.changeFont(QFont(QStringLiteral("Serif"), 40));
    EXPECT_FLOAT_EQ(owner_.local->menuBarFont().size, 17.5f);
}

TEST_F(PreferenceWindowTest, TablesFillThePanesAndTheirButtonsEditTheLiveLists)
{
    window_.updatePreferenceWindow();
    auto* outline = control<QTreeView>("sensorOutlineView");
    // One computer row holding its two gauges.
    EXPECT_EQ(outline->model()->rowCount(), 1);
    EXPECT_EQ(outline->model()->rowCount(outline->model()->index(0, 0)), 2);
    EXPECT_TRUE(outline->isExpanded(outline->model()->index(0, 0))) << "built before the owner had computers, it opens them";
    auto* dockTable = control<QAbstractItemView>("dockSensorTable");
    EXPECT_EQ(dockTable->model()->rowCount(), 2);
    EXPECT_TRUE(dockTable->dragEnabled());
    // The view can allow drags, yet no drag starts unless the model marks the item draggable too.
    EXPECT_TRUE(dockTable->model()->flags(dockTable->model()->index(0, 1)) & Qt::ItemIsDragEnabled) << "else no drag starts";
    auto* history = control<QAbstractItemView>("historySensorTable");
    EXPECT_FALSE(history->isEnabled()) << "no history window selected";
    EXPECT_FALSE(window_.buttonGroup(QStringLiteral("historyNavigateButtons"))->button(0)->isEnabled());
    selectRow("historyWindowTable", 1);
    // History window 1 is "Fans", whose only sensor is F0Ac, shown by its custom name.
    EXPECT_EQ(history->model()->index(0, 1).data().toString(), QStringLiteral("Exhaust")); // the "Sensor" column

    // "−" takes the selected rows out of the live list; "+" opens the drawer of all sensors.
    selectRow("dockSensorTable", 0);
    QButtonGroup* dock = window_.buttonGroup(QStringLiteral("dockNavigateButtons"));
    ASSERT_TRUE(dock->button(1)->isEnabled());
    // Button 1 is "−": TC0D leaves the live Dock list.
    dock->button(1)->click();
    EXPECT_EQ(owner_.local->dockSensorNames(), QStringList{QStringLiteral("F0Ac")});
    EXPECT_EQ(owner_.refreshes, 1) << "the Dock shows the shorter list";
    // Nothing is selected after the removal, so "−" is off.
    EXPECT_FALSE(dock->button(1)->isEnabled());
    // Button 0 is "+", which opens the drawer of all sensors.
    dock->button(0)->click();
    EXPECT_TRUE(window_.sensorTables()->sensorDrawerPanel()->isVisible());
    window_.sensorTables()->sensorDrawerPanel()->close();

    // History windows: "+" appends one and selects it.
    window_.buttonGroup(QStringLiteral("historyWindowNavigateButtons"))->button(0)->click();
    EXPECT_EQ(owner_.local->historyWindowPreferences().size(), 3);
    EXPECT_EQ(owner_.histories.size(), 3);
    // The new window is row 2 and selected.
    EXPECT_EQ(window_.selectedHistoryWindowRows(), QList<qint64>{2});
    EXPECT_EQ(control<QLabel>("historyHeadlineField")->text(), QStringLiteral("History Window 'Untitled History Window' (3 of 3)"));

    // A file dropped on the alert field is stored at once.
    auto* field = control<TEVFilenameTextField>("alertApplicationField");
    field->setText(QStringLiteral("/bin/sh"));
    // Emitted as a drop on the field ends, so the path is stored at once.
    emit field->actionTriggered();
    EXPECT_EQ(owner_.local->alertObjectPath(), QStringLiteral("/bin/sh"));
    // Chosen in the open panel: files only, a link stored as what it names; cancelling changes nothing.
    QTemporaryDir dir;
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(dir.filePath("tool")).open(QIODevice::WriteOnly);
    QFile::link(dir.filePath("tool"), dir.filePath("link"));
    // The first click chooses the link, the second cancels.
    desktop_.panel->answers = {dir.filePath("link"), std::nullopt};
    control<QPushButton>("alertApplicationButton")->click();
    // The link is stored as the canonical path of the file it names.
    EXPECT_EQ(owner_.local->alertObjectPath(), QFileInfo(dir.filePath("tool")).canonicalFilePath());
    ASSERT_EQ(desktop_.panel->shown.size(), 1);
    EXPECT_FALSE(desktop_.panel->shown.first().canChooseDirectories);
    control<QPushButton>("alertApplicationButton")->click();
    EXPECT_EQ(owner_.local->alertObjectPath(), QFileInfo(dir.filePath("tool")).canonicalFilePath());
}

TEST_F(PreferenceWindowTest, EscapeClosesTheWindowThatHasTheKeyboard)
{
    // Escape pressed in the sensor list closes the list alone; pressed in the preference window, that window.
    QWidget* window = window_.window();
    window->show();
    window_.sensorTables()->openSensorDrawerPanel();
    SensorDrawerPanel* drawer = window_.sensorTables()->sensorDrawerPanel();
    // Key events need a window that is on screen, so the test waits until the drawer is exposed.
    ASSERT_TRUE(drawer && QTest::qWaitForWindowExposed(drawer));
    const struct {
        const char* where;
        QWidget* keyboard;
        bool windowStays;
    } rows[] = {{"sensor list", drawer->sensorSourceTable(), true}, {"preference window", window, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        // Pressed as the window system hands a key to the window holding the keyboard.
        row.keyboard->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(row.keyboard->window()));
        row.keyboard->setFocus();
        // Sent to the window handle, so the key takes the route the window system gives it to the
        // focused widget, not straight to one widget.
        QTest::keyClick(row.keyboard->window()->windowHandle(), Qt::Key_Escape);
        // qWaitFor polls until the window hides or its timeout runs out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !row.keyboard->window()->isVisible(); })) << "Escape closed nothing";
        EXPECT_EQ(window->isVisible(), row.windowStays);
    }
}

namespace {

// Replaces the field's text with `typed` key by key and ends the edit with Return, as a user does.
void typeInto(QLineEdit* field, const QString& typed)
{
    field->setFocus();
    // Ctrl+A selects all, so Delete then empties the field.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, typed);
    // Return ends the edit, so refused or invalid text is handled as the user would see it.
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

TEST_F(PreferenceWindowTest, AnEmptiedSensorNameIsRefusedAndTheNameFromBeforeTheEditStays)
{
    window_.updatePreferenceWindow();
    window_.sensorTables()->selectOutlineRow(1);
    const auto gauge = owner_.local->gaugeDictionary().value(QStringLiteral("TC0D"));
    auto* field = control<QLineEdit>("sensorNameField");
    ASSERT_TRUE(field->isEnabled());
    // Rows run in order on the same gauge: the last row empties a name that the row before set to
    // "Core".
    const struct { const char* what; std::function<void()> edit; QString stored; int beeps; } rows[] = {
        {"selected and deleted", [&] { typeInto(field, {}); }, QStringLiteral("CPU die"), 1},
        {"spaces only", [&] { typeInto(field, QStringLiteral("   ")); }, QStringLiteral("CPU die"), 1},
        // Each keystroke but the last leaves a name that is stored at once; the edit began with "CPU die".
        {"deleted key by key", [&] {
             field->setFocus();
             QTest::keyClick(field, Qt::Key_End);
             // "CPU die" has seven characters: six backspaces leave "C", which is stored, and the
             // seventh empties the field, which is not; Return then brings back the name from
             // before the edit.
             for (int i = 0; i < 7; ++i)
                 QTest::keyClick(field, Qt::Key_Backspace);
             EXPECT_EQ(gauge->customName(), QStringLiteral("C"));
             QTest::keyClick(field, Qt::Key_Return);
         }, QStringLiteral("CPU die"), 1},
        {"renamed", [&] { typeInto(field, QStringLiteral("Core")); }, QStringLiteral("Core"), 0},
        {"renamed, then emptied", [&] { typeInto(field, {}); }, QStringLiteral("Core"), 1},
    };
    for (const auto& row : rows) {
        const int before = desktop_.alerts->beeps;
        row.edit();
        EXPECT_EQ(gauge->customName(), row.stored) << row.what;
        EXPECT_EQ(field->text(), row.stored) << row.what;
        EXPECT_EQ(desktop_.alerts->beeps - before, row.beeps) << row.what;
    }
}

TEST_F(PreferenceWindowTest, NumberFieldsReadTheUsersLocaleAndCAndAnInvalidEditRestoresTheValueBeforeIt)
{
    const QLocale userLocale;
    // The default locale is process-wide, so it is restored however the test ends.
    const auto restore = qScopeGuard([&userLocale] { QLocale::setDefault(userLocale); });
    const QLocale c = QLocale::c(), german(QLocale::German, QLocale::Germany);
    const auto gauge = owner_.local->gaugeDictionary().value(QStringLiteral("TC0D"));
    const struct {
        const char* field;
        QLocale locale;
        QString typed;
        double stored;
        QString shown;
        // In C, "2,5" is no number and the value from before the edit comes back with a beep; in
        // German both "2,5" and "2.5" read as 2.5. "7O" ends in a letter O, not a zero.
        int beeps;
    } rows[] = {
        {"speechDifferenceField", c, "2,5", 2.7, "2.7", 1},   // not a C number: the value before the edit, not "2"
        {"speechDifferenceField", c, "2.5", 2.5, "2.5", 0},
        {"speechDifferenceField", c, "12x", 2.7, "2.7", 1},   // "1" and "12" were stored while typing
        {"speechDifferenceField", german, "2,5", 2.5, "2,5", 0},
        {"speechDifferenceField", german, "2.5", 2.5, "2.5", 0}, // as the field shows numbers
        {"historyAutosaveField", c, "4x", 45, "45", 1},
        {"historyAutosaveField", german, "30", 30, "30", 0},
        {"alertHighThresholdField", german, "70,5", 70.5, "70,5", 0},
        {"alertHighThresholdField", c, "7O", 91.125, "91.125", 1},
    };
    for (const auto& row : rows) {
        QLocale::setDefault(row.locale);
        // The three settings are reset for each row, so every edit starts from 2.7, 45 and 91.125.
        owner_.local->setTalkDelta(2.7f);
        global_.setAutosaveHistoryMinutes(45);
        gauge->setHighThreshold(91.125);
        window_.updatePreferenceWindow();
        // The delta field is for speech on change.
        window_.buttonGroup(QStringLiteral("speechModeButtons"))->button(0)->click();
        // Selects the first alert sensor, so the threshold field is enabled and edits its gauge.
        selectRow("alertSensorTable", 0);
        auto* field = control<QLineEdit>(row.field);
        ASSERT_TRUE(field->isEnabled()) << row.field;
        const int before = desktop_.alerts->beeps;
        typeInto(field, row.typed);
        const QString what = QStringLiteral("%1 %2 %3").arg(QLatin1String(row.field), row.locale.name(), row.typed);
        // Picks the stored value that belongs to the row's field.
        const double stored = QLatin1String(row.field) == QLatin1String("speechDifferenceField") ? double(owner_.local->talkDeltaValue())
                              : QLatin1String(row.field) == QLatin1String("historyAutosaveField") ? double(global_.autosaveHistoryMinutes())
                                                                                                   : gauge->highThreshold();
        EXPECT_NEAR(stored, row.stored, 1e-6) << what.toStdString();
        EXPECT_EQ(field->text(), row.shown) << what.toStdString();
        EXPECT_EQ(desktop_.alerts->beeps - before, row.beeps) << what.toStdString();
    }
}

// Each setting the program keeps as a float, edited from a fresh set's default through its control: an edit
// back to the default (or one that ends invalid) stores the default exactly, as a float compares, and the
// stored set reads back the same. Text fields compare what was typed as the float it is stored as.
TEST_F(PreferenceWindowTest, FloatSettingsEditedFromTheirDefaultsKeepThem)
{
    const QLocale userLocale;
    const auto restore = qScopeGuard([&userLocale] { QLocale::setDefault(userLocale); });
    // C locale, so "0.1" is read as a number and "2,5" is not.
    QLocale::setDefault(QLocale::c());
    // Moves a slider away and back, then stores, so only the position it returns to is kept.
    const auto slide = [this](const char* slider, int away, int back) {
        control<QSlider>(slider)->setValue(away);
        control<QSlider>(slider)->setValue(back);
        window_.changePreferenceValue();
    };
    // Opens the font panel for the tag's target and gives back the font the panel shows,
    // unchanged.
    const auto pickLoadedFont = [this](qint64 tag) {
        window_.changeValueCellFont(tag);
        auto* panel = window_.window()->findChild<QFontDialog*>();
        ASSERT_TRUE(panel);
        window_.changeFont(panel->currentFont());
    };
    using Get = float (*)(const MachinePreferences&);
    const struct {
        const char* what;
        std::function<void()> edit;
        Get stored;
        int beeps;
    } rows[] = {
        {"speech delta: \"2,5\" is no C number", [this] { typeInto(control<QLineEdit>("speechDifferenceField"), "2,5"); },
         [](const MachinePreferences& p) { return p.talkDeltaValue(); }, 1},
        {"speech delta: typed back to its minimum while editing",
         [this] {
             // Two live edits without Return: 5, then back to the minimum 0.1.
             type("speechDifferenceField", "5");
             type("speechDifferenceField", "0.1");
         },
         [](const MachinePreferences& p) { return p.talkDeltaValue(); }, 0},
        {"speech delta: its default typed", [this] { typeInto(control<QLineEdit>("speechDifferenceField"), "0.1"); },
         [](const MachinePreferences& p) { return p.talkDeltaValue(); }, 0},
        {"sensor window label ratio", [&] { slide("windowLabelRatioSlider", 10, 24); },
         [](const MachinePreferences& p) { return p.standardWindowFontRatio(); }, 0},
        {"screen display label ratio", [&] { slide("screenWindowLabelRatioSlider", 25, 24); },
         [](const MachinePreferences& p) { return p.screenDisplayFontRatio(); }, 0},
        {"screen display transparency", [&] { slide("transparencySlider", 5, 100); },
         [](const MachinePreferences& p) { return p.screenDisplayTransparency(); }, 0},
        {"sensor window font size", [&] { pickLoadedFont(0); },
         [](const MachinePreferences& p) { return p.standardWindowFont().size; }, 0},
        {"screen display font size", [&] { pickLoadedFont(1); },
         [](const MachinePreferences& p) { return p.screenDisplayFont().size; }, 0},
        {"menu bar font size", [&] { pickLoadedFont(2); }, [](const MachinePreferences& p) { return p.menuBarFont().size; }, 0},
    };
    // A fresh set holds every default the rows compare against.
    const MachinePreferences defaults;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh local set per row, so each edit starts from the defaults.
        owner_.local = std::make_shared<MachinePreferences>();
        window_.updatePreferenceWindow();
        window_.buttonGroup(QStringLiteral("speechModeButtons"))->button(0)->click(); // speech on change
        const int before = desktop_.alerts->beeps;
        row.edit();
        // Compared with EXPECT_EQ, not EXPECT_FLOAT_EQ, so the stored float must equal the default
        // exactly.
        EXPECT_EQ(row.stored(*owner_.local), row.stored(defaults));
        EXPECT_EQ(desktop_.alerts->beeps - before, row.beeps);
        // Written out and read back through the dictionary, the set must keep the same float.
        const auto reread = MachinePreferences::createWithDefaultsDictionary(owner_.local->defaultsDictionary());
        ASSERT_TRUE(reread);
        EXPECT_EQ(row.stored(*reread), row.stored(defaults));
    }
}
