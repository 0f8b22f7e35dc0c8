// The sensor tables, the history window list and the gauge outline over a fake controller whose
// preference window holds plain placeholders under the outlet names.

#include "windows/sensortables/SensorTablesController.h"

#include "acquisition/MonitorConnectionInfo.h"
#include "app/model/ApplicationWindows.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "sensors/TEVSensor.h"
#include "sensors/TEVSensorDescription.h"
#include "windows/sensortables/SensorDrawerPanel.h"
#include "windows/sensortables/SensorTableModel.h"
#include "windows/sensortables/SensorTablesHost.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kt = kelvaro::test;
using Controller = SensorTablesController;

namespace {

// The computer "Alpha" whose sensors are of the quantity they were added with.
class Source final : public TEVSensorSource {
public:
    // Builds a sensor whose unique and location identifiers are both `identifier` and keeps only
    // its configuration description, which is what `sensorDescriptionForIdentifier` hands back for
    // a gauge; adding an identifier a second time replaces its earlier description.
    void add(const QString& identifier, qint64 quantity)
    {
        TEVSensor sensor;
        sensor.setUniqueIdentifier(identifier);
        sensor.setLocationIdentifier(identifier);
        sensor.setQuantityType(quantity);
        descriptions[identifier] = sensor.configurationDescription();
    }
    // The client identification and the serial number share one value, and `machineName` gives the
    // "Alpha" that the tables are expected to show in the computer column.
    QString clientIdentification() const override { return QStringLiteral("C1"); }
    QString machineSerialNumber() override { return QStringLiteral("C1"); }
    QString machineName() override { return QStringLiteral("Alpha"); }
    std::shared_ptr<TEVSensorDescription> sensorDescriptionForIdentifier(const QString& identifier) override
    {
        return descriptions.value(identifier);
    }
    // There is no converter, and every cached raw value is -1, so these tests rest only on
    // identifiers, quantities and names, never on live readings.
    std::shared_ptr<TEVSensorValueConverter> sensorValueConverterForIdentifier(const QString&) override { return nullptr; }
    qint64 cachedRawValueWithIdentifier(const QString&) override { return -1; }
    void disableLocalAccess(bool, const QString&) override {}
    // Keyed by identifier; `QMap::value` gives an empty `shared_ptr` for an identifier that was
    // never added.
    QMap<QString, std::shared_ptr<TEVSensorDescription>> descriptions;
};

// Answers each alert through `answer` and counts beeps.
class Presenter final : public platform::AlertPresenter {
public:
    // By default every alert is answered with 0, the first button; the delete test shows the
    // buttons as "No", "Yes", so the default answer keeps what was asked about.
    std::function<int(const platform::Alert&)> answer = [](const platform::Alert&) { return 0; };
    QList<platform::Alert> shown;
    int beeps = 0;
    // The alert is recorded before `answer` runs, so a test can check its text and buttons even
    // when `answer` changes the model while the alert is up.
    int runModal(const platform::Alert& alert) override
    {
        shown.append(alert);
        return answer(alert);
    }
    void beep() override { ++beeps; }
};

// The window is a plain `QWidget`, so a test can show it and read `isWindowVisible` back. It is
// mutable because `window()` is const but returns a non-const pointer.
class FakeHistoryWindow final : public HistoryWindow {
public:
    QWidget* window() const override { return &window_; }
    bool isWindowVisible() const override { return window_.isVisible(); }
    mutable QWidget window_;
};

// The quantity types the fixture gives its gauges: three temperatures and one fan let the drop
// rules mix quantities.
enum Quantity : qint64 { Temperature = 1, Fan = 6 };

// Plays the application's part: it answers the controller's queries from its own fields and counts
// the calls to `updatePreferenceWindow`, `selectHistoryWindowEntry` and `selectGauge`, which the
// tests read as effects.
class Host final : public SensorTablesHost {
public:
    MachinePreferences* localMachinePreferences() const override { return preferences.get(); }
    MonitorPreferences* monitorPreferences() const override { return global.get(); }
    const QStringList& connectedSensorNames() const override { return connected; }
    const QStringList& localGaugeComputers() const override { return computers; }
    const QMap<QString, QList<std::shared_ptr<TEVGauge>>>& gaugesByComputer() const override { return byComputer; }
    // Regrouping from the gauge dictionary means a gauge the controller deletes also leaves
    // `byComputer` and `computers`, which the delete test checks.
    void handleConfigurationChange() override { rebuild(); }
    QList<std::shared_ptr<HistoryWindow>>& historyWindowControllers() override { return histories; }
    // The preferences are ignored; the history test expects the controller itself to append each
    // new window to `historyWindowControllers`.
    std::shared_ptr<HistoryWindow> makeHistoryWindowController(const std::shared_ptr<HistoryWindowPreferences>&) override
    {
        return std::make_shared<FakeHistoryWindow>();
    }
    void updatePreferenceWindow() override { ++loads; }
    void updatePreferenceWindowState() override {}
    void selectHistoryWindowEntry() override { ++historySelections; }
    void selectSensorTableEntry() override {}
    void selectGauge() override { ++gaugeSelections; }
    // Every gauge gets the same name, so a test sets `computerName` once to change what the
    // computer column shows.
    QString computerNameOfGauge(const TEVGauge&) const override { return computerName; }

    // Registers the sensor with the source so its description exists. Only a connected gauge is
    // attached to the source and appended to `connected`, and the order of those appends becomes
    // the row order of the source table (CPU, GPU, FAN in the fixture). The remote gauges are
    // never connected, which makes Beta a computer that is disconnected throughout.
    void addGauge(const QString& id, qint64 quantity, const QString& computer, bool connectedGauge)
    {
        auto gauge = TEVGauge::createForSensorIdentifierPreferenceDictionary(
            id, QVariantMap{{QStringLiteral("CustomName"), id}, {QStringLiteral("QuantityType"), quantity}});
        source->add(id, quantity);
        if (connectedGauge) {
            gauge->connectToClient(source);
            connected.append(id);
        }
        preferences->gaugeDictionary().insert(id, gauge);
        computerOf[id] = computer;
        rebuild();
    }
    // Groups the gauges under the computer recorded in `computerOf`; an identifier missing there
    // would fall under the empty name. Because `byComputer` is a `QMap`, `computers` comes out
    // sorted, "Alpha" before "Beta".
    void rebuild()
    {
        byComputer.clear();
        for (auto it = preferences->gaugeDictionary().cbegin(); it != preferences->gaugeDictionary().cend(); ++it)
            byComputer[computerOf.value(it.key())].append(it.value());
        computers = byComputer.keys();
    }

    std::shared_ptr<MachinePreferences> preferences = std::make_shared<MachinePreferences>();
    std::shared_ptr<MonitorPreferences> global = std::make_shared<MonitorPreferences>();
    std::shared_ptr<Source> source = std::make_shared<Source>();
    QStringList connected;
    QStringList computers;
    QMap<QString, QString> computerOf;
    QString computerName; // as the controller tells computers of one name apart; null: not
    QMap<QString, QList<std::shared_ptr<TEVGauge>>> byComputer;
    QList<std::shared_ptr<HistoryWindow>> histories;
    int loads = 0;
    int historySelections = 0;
    int gaugeSelections = 0;
};

// A preference window of placeholders named as the outlets, as the window's form leaves them.
struct Fixture {
    // The presenter is made shared first, so any alert raised while the controller is built
    // reaches it. The window then gets three connected gauges on Alpha and two disconnected ones
    // on Beta.
    Fixture()
    {
        platform::AlertPresenter::setShared(presenter);
        host.addGauge(QStringLiteral("CPU"), Temperature, QStringLiteral("Alpha"), true);
        host.addGauge(QStringLiteral("GPU"), Temperature, QStringLiteral("Alpha"), true);
        host.addGauge(QStringLiteral("FAN"), Fan, QStringLiteral("Alpha"), true);
        host.addGauge(QStringLiteral("remote.R1.T0"), Temperature, QStringLiteral("Beta"), false);
        host.addGauge(QStringLiteral("remote.R1.T1"), Temperature, QStringLiteral("Beta"), false);
        // The tests later find the controller's own widgets inside these placeholders (two buttons
        // under "menuBarNavigateButtons"), so `installInPreferenceWindow` comes only after every
        // placeholder exists.
        auto* layout = new QVBoxLayout(&window);
        // Covers each Table value from `AlertTable` up to, but not including,
        // `kNumberOfSensorTables`, giving each one a table placeholder and a button placeholder.
        for (int i = Controller::AlertTable; i < Controller::kNumberOfSensorTables; ++i) {
            for (const QString& name : {Controller::tableOutletName(Controller::Table(i)), Controller::navigateButtonsOutletName(Controller::Table(i))}) {
                auto* placeholder = new QWidget(&window);
                placeholder->setObjectName(name);
                layout->addWidget(placeholder);
            }
        }
        for (const char* name : {"historyWindowTable", "historyWindowNavigateButtons", "sensorOutlineView"}) {
            auto* placeholder = new QWidget(&window);
            placeholder->setObjectName(QLatin1String(name));
            layout->addWidget(placeholder);
        }
        // Unlike the others this is a real button, since the delete test clicks it.
        auto* button = new QPushButton(&window);
        button->setObjectName(QStringLiteral("sensorDeleteButton"));
        layout->addWidget(button);
        // Must stay last in the constructor: every named widget and all five gauges have to exist
        // before the controller is installed.
        controller.installInPreferenceWindow(&window);
    }
    // Clears the shared presenter so that no later alert reaches this fixture's `Presenter` once
    // it is gone.
    ~Fixture() { platform::AlertPresenter::setShared(nullptr); }

    TEVDragTableView* table(Controller::Table t) const { return controller.sensorTable(t); }
    // A drag of `rows` of table `from`, as the table itself starts it.
    std::unique_ptr<QMimeData> drag(Controller::Table from, const QList<int>& rows) const
    {
        // Fills the identifier array from the source table's live list and lets the table write
        // the chosen rows into the mime data itself. A failing `writeRows` is reported as a test
        // failure but still returns the empty data.
        auto data = std::make_unique<QMimeData>();
        QVariantList array;
        for (const QString& id : *controller.sensorNameListForTable(from))
            array.append(id);
        EXPECT_TRUE(table(from)->writeRows(rows, array, data.get()));
        return data;
    }
    void addHistoryWindow(const QStringList& sensors)
    {
        // Index 0 adds a history window, as the history test shows by calling it three times for
        // three entries; the new entry's sensor list is then overwritten.
        controller.editHistoryWindow(0);
        host.preferences->historyWindowPreferences().last()->sensorIdentifierList() = sensors;
    }

    // Declaration order matters: presenter, host and window are built before `controller`, which
    // takes `host` by reference, and the controller is destroyed first.
    std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
    Host host;
    QWidget window;
    Controller controller{host};
};

} // namespace

TEST(SensorTablesController, DropRulesKeepOneQuantityPerHistoryWindowAndNoDuplicates)
{
    Fixture f;
    f.addHistoryWindow({QStringLiteral("CPU")});
    QStringList& history = f.host.preferences->historyWindowPreferences().last()->sensorIdentifierList();
    // The history table edits the last window's preference list in place: the pointer returned by
    // `sensorNameListForTable` must be that very list, so `history` shows every drop.
    ASSERT_EQ(f.controller.sensorNameListForTable(Controller::HistoryTable), &history);

    // Source rows: CPU, GPU, FAN, in the order the host connected them.
    const struct {
        // Each case gives the table the drag comes from, the rows dragged, the row dropped at,
        // whether the drop is accepted, the beeps it causes and the window's list afterwards.
        const char* name;
        Controller::Table from;
        QList<int> rows;
        int at;
        bool accepted;
        int beeps;
        QStringList after;
    } cases[] = {
        {"a fan onto temperatures", Controller::SourceTable, {2}, 1, false, 1, {"CPU"}},
        {"a fan among temperatures", Controller::SourceTable, {1, 2}, 1, false, 1, {"CPU"}},
        {"another temperature", Controller::SourceTable, {1}, 1, true, 0, {"CPU", "GPU"}},
        {"reordering inside the window", Controller::HistoryTable, {1}, 0, true, 0, {"GPU", "CPU"}},
    };
    // The cases share one fixture, so each starts from the previous case's list. Beeps are counted
    // as the difference from before the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int beeps = f.presenter->beeps;
        const auto data = f.drag(c.from, c.rows);
        // A drop is refused when it would put the fan (source row 2) among temperatures, whether
        // alone or together with GPU. Moving GPU from row 1 of the window to row 0 gives GPU, CPU.
        EXPECT_EQ(f.controller.acceptDrop(Controller::HistoryTable, {data.get(), f.table(c.from)}, c.at), c.accepted);
        EXPECT_EQ(f.presenter->beeps - beeps, c.beeps);
        EXPECT_EQ(history, c.after);
    }
    // The same refusal when the drag arrives as the desktop delivers it, entering the table first.
    {
        const int beeps = f.presenter->beeps;
        const auto fan = f.drag(Controller::SourceTable, {2});
        QWidget* viewport = f.table(Controller::HistoryTable)->viewport();
        // The enter event is expected to be accepted, so the quantity rule is applied only when
        // the drop arrives.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, fan.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction | Qt::MoveAction, fan.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        // The refused drop must still beep once and leave the list at GPU, CPU, as in the direct
        // `acceptDrop` case.
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_EQ(f.presenter->beeps - beeps, 1);
        EXPECT_EQ(history, (QStringList{QStringLiteral("GPU"), QStringLiteral("CPU")}));
    }
    // A window that somehow holds a fan and a temperature can still be reordered.
    history = QStringList{QStringLiteral("FAN"), QStringLiteral("CPU")};
    // Row 1 is CPU; dropping it at row 0 turns FAN, CPU into CPU, FAN, so reordering within the
    // window is accepted even though the list already mixes quantities.
    const auto own = f.drag(Controller::HistoryTable, {1});
    EXPECT_TRUE(f.controller.acceptDrop(Controller::HistoryTable, {own.get(), f.table(Controller::HistoryTable)}, 0));
    EXPECT_EQ(history, (QStringList{QStringLiteral("CPU"), QStringLiteral("FAN")}));

    // Into the Dock: the same sensor twice is kept once; the drawer's list never changes.
    for (int i = 0; i < 2; ++i) {
        // CPU is dragged into the Dock list twice; both drops are accepted, but only one entry is
        // kept.
        const auto data = f.drag(Controller::SourceTable, {0});
        EXPECT_TRUE(f.controller.acceptDrop(Controller::DockTable, {data.get(), f.table(Controller::SourceTable)}, 0));
    }
    EXPECT_EQ(f.host.preferences->dockSensorNames(), QStringList{QStringLiteral("CPU")});
    EXPECT_EQ(f.table(Controller::DockTable)->model()->rowCount(), 1);
    // The source table takes no drops, neither from the Dock nor from itself, and the host's
    // connected order stays CPU, GPU, FAN.
    const auto back = f.drag(Controller::DockTable, {0});
    EXPECT_FALSE(f.controller.acceptDrop(Controller::SourceTable, {back.get(), f.table(Controller::DockTable)}, 0));
    const auto reorder = f.drag(Controller::SourceTable, {2});
    EXPECT_FALSE(f.controller.acceptDrop(Controller::SourceTable, {reorder.get(), f.table(Controller::SourceTable)}, 0));
    EXPECT_EQ(f.host.connected, (QStringList{QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("FAN")}));
}

TEST(SensorTablesController, RemoveButtonTakesTheSelectedRowsOutOfTheLiveList)
{
    Fixture f;
    // Three rows are set, rows 0 and 2 are selected, and the remove button then leaves GPU alone.
    f.host.preferences->menuBarSensorNames() = {QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("FAN")};
    f.controller.reloadData();
    TEVDragTableView* table = f.table(Controller::MenuBarTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->objectName(), QStringLiteral("menuBarSensorTable"));
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The controller puts two buttons into the navigate placeholder, and index 1 is the one the
    // test expects to remove rows.
    const auto buttons = f.window.findChild<QWidget*>(QStringLiteral("menuBarNavigateButtons"))->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons[1]->isEnabled());
    buttons[1]->click();
    EXPECT_EQ(f.host.preferences->menuBarSensorNames(), QStringList{QStringLiteral("GPU")});
    // Exactly one reload through `updatePreferenceWindow`, and the button goes back to disabled
    // once its selection is gone.
    EXPECT_EQ(f.host.loads, 1);
    EXPECT_FALSE(buttons[1]->isEnabled());
}

TEST(SensorDrawerPanel, OpensBesideTheWindowOnTheSideWithRoom)
{
    // With a 1280-wide screen and a 338-wide drawer: a window spanning 100 to 700 has room on the
    // right (700+338=1038), so x=700. One spanning 500 to 1200 has room only on the left, so
    // x=500-338=162. Windows spanning 100 to 1100 and 200 to 1200 have no room on either side; the
    // larger margin wins, giving x=1100 (180 right against 100 left) or x=200-338=-138 (80 right
    // against 200 left).
    const QRect screen(0, 0, 1280, 800);
    const struct {
        const char* name;
        QRect window;
        int x;
    } cases[] = {
        {"room on the right", QRect(100, 50, 600, 500), 700},
        {"room on the left only", QRect(500, 50, 700, 500), 162},
        {"no room, more on the right", QRect(100, 50, 1000, 500), 1100},
        {"no room, more on the left", QRect(200, 50, 1000, 500), -138},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SensorDrawerPanel::drawerFrame(c.window, screen, 338), QRect(c.x, c.window.y(), 338, c.window.height()));
    }
    // The width passed to the last `drawerFrame` call is what `lastDrawerWidth` reports.
    EXPECT_EQ(SensorDrawerPanel::lastDrawerWidth(), 338);
}

TEST(SensorTablesController, DeletesDisconnectedGaugesAndWholeComputersOnlyAfterConfirmation)
{
    Fixture f;
    QTreeView* outline = f.controller.sensorOutlineView();
    ASSERT_NE(outline, nullptr);
    // Alpha, its three gauges, Beta, its two: every computer expanded.
    EXPECT_EQ(outline->model()->rowCount(), 2);
    f.controller.selectOutlineRow(1);
    ASSERT_TRUE(f.controller.selectedGauge());
    auto* remove = f.window.findChild<QPushButton*>(QStringLiteral("sensorDeleteButton"));
    // Row 1 is a connected gauge, so the delete leaves all five gauges in place.
    f.controller.deleteSensor();
    EXPECT_EQ(f.host.preferences->gaugeDictionary().size(), 5);

    // A disconnected gauge goes with its references; the row above it is selected.
    f.host.preferences->alertTriggerSensorNames() = {QStringLiteral("remote.R1.T1")};
    // Row 6 is the disconnected remote.R1.T1, referenced by the alert list; deleting it also
    // empties that list, asks nothing, and moves the selection to row 5, the row above.
    f.controller.selectOutlineRow(6);
    ASSERT_EQ(f.controller.selectedGauge()->sensorIdentifier(), QStringLiteral("remote.R1.T1"));
    const int selections = f.host.gaugeSelections;
    remove->click();
    // A rise in `gaugeSelections` shows the host was asked to display the gauge that is now
    // selected.
    EXPECT_GT(f.host.gaugeSelections, selections) << "the window shows the gauge now selected";
    EXPECT_FALSE(f.host.preferences->gaugeDictionary().contains(QStringLiteral("remote.R1.T1")));
    EXPECT_TRUE(f.host.preferences->alertTriggerSensorNames().isEmpty());
    EXPECT_EQ(f.controller.selectedOutlineRow(), 5);
    EXPECT_TRUE(f.presenter->shown.isEmpty());

    // A whole computer: "No" keeps it, "Yes" after it came back beeps, "Yes" removes it.
    f.controller.selectOutlineRow(4);
    // Row 4 is the computer Beta itself; deleting a whole computer asks first, and the default
    // answer 0 ("No") keeps its last gauge.
    ASSERT_EQ(f.controller.selectedComputer(), QStringLiteral("Beta"));
    EXPECT_TRUE(f.controller.isComputerCompletelyDisconnected(QStringLiteral("Beta")));
    EXPECT_FALSE(f.controller.isComputerCompletelyDisconnected(QStringLiteral("Alpha")));
    f.controller.deleteSensor();
    ASSERT_EQ(f.presenter->shown.size(), 1);
    EXPECT_EQ(f.presenter->shown[0].messageText, QStringLiteral("Do you really want to delete all sensor entries for the computer 'Beta'?"));
    EXPECT_EQ(f.presenter->shown[0].buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    EXPECT_EQ(f.host.byComputer.value(QStringLiteral("Beta")).size(), 1);
    // While the alert is up, Beta's gauge is reconnected and "Yes" is answered. The expected beep
    // and the gauge still being there show the controller checks the connection again after the
    // answer.
    f.presenter->answer = [&](const platform::Alert&) {
        f.host.byComputer[QStringLiteral("Beta")].first()->connectToClient(f.host.source);
        return 1;
    };
    f.controller.deleteSensor();
    EXPECT_EQ(f.presenter->beeps, 1);
    EXPECT_EQ(f.host.byComputer.value(QStringLiteral("Beta")).size(), 1);
    // Disconnecting the gauge again lets the next "Yes" remove Beta, leaving only Alpha. The
    // selection moves to row 3, Alpha's last gauge, just above where Beta was.
    f.host.byComputer[QStringLiteral("Beta")].first()->connectToClient(nullptr);
    f.presenter->answer = [](const platform::Alert&) { return 1; };
    f.controller.deleteSensor();
    EXPECT_EQ(f.host.computers, QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(f.controller.selectedOutlineRow(), 3);

}

TEST(SensorTablesController, RemovingSelectedHistoryWindowsRemovesExactlyThose)
{
    Fixture f;
    QList<const void*> added;
    QList<const void*> removed;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each observer records the notification's object pointer, so the order and identity of added
    // and removed windows can be compared with the host's list.
    const auto addedToken = center.addObserver(Controller::historyWindowControllerWasAddedNotification, {},
                                               [&](const platform::Notification& n) { added.append(n.object.get()); });
    const auto removedToken = center.addObserver(Controller::historyWindowControllerWillBeRemovedNotification, {},
                                                 [&](const platform::Notification& n) { removed.append(n.object.get()); });
    // Three adds give three entries with the default name, and the newest row, 2, is selected.
    for (int i = 0; i < 3; ++i)
        f.controller.editHistoryWindow(0);
    auto& entries = f.host.preferences->historyWindowPreferences();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->windowName(), QStringLiteral("Untitled History Window"));
    EXPECT_EQ(f.controller.selectedHistoryWindowRows(), QList<int>{2});
    EXPECT_EQ(added, (QList<const void*>{f.host.histories[0].get(), f.host.histories[1].get(), f.host.histories[2].get()}));

    // With a history window on screen a new one opens at once.
    f.host.histories[0]->window()->show();
    // Because the first window is on screen, the fourth one is expected to open visible straight
    // away.
    f.controller.editHistoryWindow(0);
    EXPECT_TRUE(f.host.histories[3]->isWindowVisible());

    // The middle entry and the window list are copied first so that their pointers remain for
    // comparison after the removal.
    const auto middle = entries[1];
    const QList<std::shared_ptr<HistoryWindow>> before = f.host.histories;
    QTableView* table = f.controller.historyWindowTable();
    table->clearSelection();
    // Rows 0, 2 and 3 are selected, and index 1 removes exactly these. The will-be-removed
    // notifications come in row order, the removed visible window is hidden, only the old row 1
    // remains, and it becomes the selected row 0.
    for (int row : {0, 2, 3})
        table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.controller.editHistoryWindow(1);
    EXPECT_EQ(removed, (QList<const void*>{before[0].get(), before[2].get(), before[3].get()}));
    EXPECT_FALSE(before[0]->isWindowVisible());
    EXPECT_EQ(entries, QList{middle});
    EXPECT_EQ(f.host.histories, QList{before[1]});
    EXPECT_EQ(f.controller.selectedHistoryWindowRows(), QList<int>{0});
    // The default center outlives the fixture, and these observers capture locals by reference, so
    // they are removed before the test returns.
    center.removeObserver(addedToken);
    center.removeObserver(removedToken);
}

TEST(SensorTablesController, RenamedHistoryWindowReachesTheHeadlineHalfASecondLater)
{
    Fixture f;
    f.controller.editHistoryWindow(0);
    const int before = f.host.historySelections;
    // The name is stored as given, "%lld" included. Row 1 does not exist, so renaming it fails.
    EXPECT_TRUE(f.controller.renameHistoryWindow(0, QStringLiteral("Disks %lld")));
    EXPECT_FALSE(f.controller.renameHistoryWindow(1, QStringLiteral("none")));
    EXPECT_EQ(f.host.preferences->historyWindowPreferences()[0]->windowName(), QStringLiteral("Disks %lld"));
    // Nothing is expected after 0.4 s of the test clock; the host's selection follows once the
    // total reaches 0.5 s. `processEvents` lets the controller's timer fire after each advance.
    kt::clock()->advanceSeconds(0.4);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.host.historySelections, before);
    kt::clock()->advanceSeconds(0.1);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.host.historySelections, before + 1);
}

TEST(SensorTablesController, ShowsGaugesByTypeAndComputerWithDisconnectedOnesGreyed)
{
    Fixture f;
    // The Dock list holds two connected gauges, a disconnected remote one and "gone", which has no
    // gauge at all.
    f.host.preferences->dockSensorNames() = {QStringLiteral("CPU"), QStringLiteral("FAN"), QStringLiteral("remote.R1.T0"),
                                             QStringLiteral("gone")};
    f.controller.reloadData();
    const QAbstractItemModel* dock = f.table(Controller::DockTable)->model();
    // Each call reads the model anew, so a change to the host between calls shows up in the next
    // cell read.
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) { return dock->data(dock->index(row, column), role); };
    // Columns: icon, sensor, type, computer.
    EXPECT_EQ(cell(0, 1).toString(), QStringLiteral("CPU"));
    // Row 1 is FAN, and its type column holds the localized name of quantity 6.
    EXPECT_EQ(cell(1, 2).toString(), TEVGauge::localizedQuantityTypeForType(Fan));
    EXPECT_EQ(cell(0, 3).toString(), QStringLiteral("Alpha"));
    // A computer name from the host replaces the machine's own name in the computer column.
    f.host.computerName = QStringLiteral("Alpha (10.0.0.1:37037)");
    EXPECT_EQ(cell(0, 3).toString(), f.host.computerName) << "named as another computer of its name is told apart";
    f.host.computerName = QString();
    // The disconnected remote gauge has "-Disconnected-" as its type and an empty computer until a
    // connection is stored for R1; after that, the connection's host name is shown.
    EXPECT_EQ(cell(2, 2).toString(), QStringLiteral("-Disconnected-"));
    EXPECT_EQ(cell(2, 3).toString(), QString());
    // A disconnected remote sensor names the computer by its stored connection.
    f.host.global->addConnectionInfo(MonitorConnectionInfo::createForRemoteConnection(QStringLiteral("lab.example"), 37037),
                                     QStringLiteral("R1"));
    EXPECT_EQ(cell(2, 3).toString(), QStringLiteral("lab.example"));
    // The unknown "gone" row has no sensor text but still draws an icon.
    EXPECT_FALSE(cell(3, 1).isValid());
    EXPECT_FALSE(cell(3, 0, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(f.controller.sensorTableModel(Controller::DockTable)->objectValueForTableColumn(QStringLiteral("TypeIcon"), 1),
              QStringLiteral("TFan16"));

    // Beta's row is drawn bold as a computer row. Its disconnected gauge is not bold and uses the
    // palette's disabled button-text brush.
    const QAbstractItemModel* outline = f.controller.sensorOutlineView()->model();
    const QModelIndex beta = outline->index(1, 0);
    EXPECT_TRUE(outline->data(beta, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(outline->data(outline->index(0, 0, beta), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(outline->data(outline->index(0, 0, beta), Qt::ForegroundRole).value<QBrush>(),
              QApplication::palette().brush(QPalette::Disabled, QPalette::ButtonText));

    // For people: the views as they draw, when asked for.
    const QString directory = qEnvironmentVariable("KELVARO_SCREENSHOT_DIR");
    // The pictures are made only when the environment variable names a folder; otherwise the test
    // ends after its checks.
    if (directory.isEmpty())
        return;
    // A named history window and a selected outline row make the pictures show content.
    f.controller.editHistoryWindow(0);
    f.controller.renameHistoryWindow(0, QStringLiteral("CPU temperatures"));
    f.controller.selectOutlineRow(6);
    const struct {
        QWidget* view;
        QSize size;
        const char* name;
    } shots[] = {
        {&f.window, {520, 1500}, "SensorTables-all"},
        {f.table(Controller::DockTable), {520, 150}, "SensorTable-dock"},
        {f.controller.sensorOutlineView(), {300, 240}, "GaugeOutline"},
        {f.controller.historyWindowTable(), {300, 100}, "HistoryWindowTable"},
        {f.controller.sensorDrawerPanel(), {338, 260}, "SensorDrawer"},
    };
    // A view that is a direct child of the preference window is moved into a stage with its own
    // layout, so it can be sized and shown alone; any other view is shown as it is.
    for (const auto& shot : shots) {
        QWidget* parent = shot.view->parentWidget();
        QWidget stage;
        if (parent == &f.window) {
            (new QVBoxLayout(&stage))->addWidget(shot.view);
        }
        QWidget* shown = parent == &f.window ? &stage : shot.view;
        shown->resize(shot.size);
        shown->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown->grab().save(QDir(directory).filePath(QLatin1String(shot.name) + QStringLiteral(".png"))));
        // The view is returned to the window before `stage` is destroyed at the end of the
        // iteration, which would otherwise delete it along with the stage.
        if (parent == &f.window)
            shot.view->setParent(parent);
    }
}

TEST(SensorDrawerPanel, NamesTakeTheWidthAndTheirTooltipTellsTypeAndComputer)
{
    Fixture f;
    f.controller.reloadData();
    // The drawer's columns are looked up by identifier, so the test does not depend on their
    // order.
    TEVDragTableView* drawer = f.table(Controller::SourceTable);
    const QStringList& columns = f.controller.sensorTableModel(Controller::SourceTable)->columnIdentifiers();
    const int name = int(columns.indexOf(SensorTableModel::kSensorColumn));
    const int type = int(columns.indexOf(SensorTableModel::kTypeColumn));
    const int computer = int(columns.indexOf(SensorTableModel::kComputerColumn));
    // One computer's sensors: neither its type (the row's icon) nor its computer takes the names' room.
    EXPECT_TRUE(drawer->isColumnHidden(type));
    EXPECT_TRUE(drawer->isColumnHidden(computer));
    EXPECT_FALSE(drawer->isColumnHidden(name));
    // Row 0 is CPU. With the type and computer columns hidden, the tooltip carries the name on its
    // first line and also names the computer.
    const QString tip = drawer->model()->index(0, name).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("CPU\n"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Alpha"))) << tip.toStdString();
}
