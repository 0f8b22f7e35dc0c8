// The monitor-window factories (the five kinds, a duplicate add, the cascade, removal) and the connection
// window (summary, Disconnect for remote computers only, the request posted with the client).

#include "windows/info/ConnectionWindowController.h"
#include "windows/info/DriveOverview.h"
#include "windows/info/MonitorWindowController.h"
#include "windows/info/QtMonitorWindowFactory.h"

#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestEnvironment.h"
#include "tests/windows/info/ScriptedInfoClient.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

namespace kt = kelvaro::test;
using kt::ScriptedInfoClient;

namespace {

// Builds a scripted client named "Computer " plus its serial, so a title check can predict the
// name: serial "A" gives "Computer A". Remote defaults to false, which the connection-window tests
// treat as the local computer.
std::shared_ptr<ScriptedInfoClient> client(const QString& serial, bool remote = false)
{
    auto c = std::make_shared<ScriptedInfoClient>(serial, remote);
    c->name = QStringLiteral("Computer ") + serial;
    return c;
}

} // namespace

// Each of the five kinds must yield a factory that keeps the given default title. An empty title
// or a class outside the five must yield none.
TEST(MonitorWindowFactory, MadeOnlyForTheFiveKindsWithATitle)
{
    for (const char* kind : {"SensorOverview", "SystemInfoDisplay", "DriveOverview", "SmartBatteryInfoDisplay", "DisplayInfoDisplay"}) {
        const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QLatin1String(kind), QStringLiteral("Title"));
        ASSERT_TRUE(factory) << kind;
        EXPECT_EQ(factory->defaultWindowTitle(), QStringLiteral("Title"));
        // An empty title is refused for every kind. The refusal must write nothing, since the
        // shared log is checked empty right after the loop.
        EXPECT_FALSE(QtMonitorWindowFactory::monitorWindowFactoryForClass(QLatin1String(kind), QString())) << kind;
    }
    // Neither the five successful creations nor the five empty-title refusals may write to the
    // test log.
    EXPECT_TRUE(kt::log().lines().isEmpty());
    EXPECT_FALSE(QtMonitorWindowFactory::monitorWindowFactoryForClass(QStringLiteral("HistoryWindow"), QStringLiteral("Title")));
    // An unknown class writes exactly one line, naming the class and ending in a newline.
    EXPECT_EQ(kt::log().lines(), QStringList{QStringLiteral("MonitorWindowFactory: class HistoryWindow is not a monitor window class\n")});
}

TEST(MonitorWindowFactory, ADuplicateAddLeavesOneWindowAndOneLogLine)
{
    const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QStringLiteral("DriveOverview"), QStringLiteral("Drive Overview"));
    const auto first = client(QStringLiteral("A"));
    factory->addMonitoringClient(first, nullptr);
    factory->addMonitoringClient(first, nullptr);
    // A null client adds nothing and logs nothing. The count stays 1, and the log keeps only the
    // single duplicate line.
    factory->addMonitoringClient(nullptr, nullptr);
    EXPECT_EQ(factory->windowControllerCount(), 1);
    EXPECT_EQ(kt::log().lines(),
              QStringList{QStringLiteral("MonitorWindowFactory: received request to add client which is already registered. Ignoring...\n")});
    // Added, not opened; opening refreshes first, so the title carries the computer's name.
    EXPECT_FALSE(factory->isWindowVisible());
    // driveCalls counts the client's drive queries, so zero shows that adding built no contents.
    EXPECT_EQ(first->driveCalls, 0);
    factory->openWindowForMonitoringClient(first);
    EXPECT_TRUE(factory->isWindowVisible());
    // Opening makes exactly one drive query: the refresh that also sets the title from the
    // client's name.
    EXPECT_EQ(first->driveCalls, 1);
    EXPECT_EQ(factory->windowControllerForClient(first)->window()->windowTitle(), QStringLiteral("Drive Overview - Computer A"));
}

// Computers of one name (identical machines of a rack) are told apart in their windows' titles by where each
// is reached, hidden windows too; a computer alone with its name again is named by it alone.
TEST(MonitorWindowFactory, TitlesTellComputersOfOneNameApart)
{
    const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QStringLiteral("SensorOverview"), QStringLiteral("Sensor Overview"));
    QList<std::shared_ptr<ScriptedInfoClient>> clients;
    // Three remote clients at one host that differ only by port, all given one name, so only the
    // connection can tell them apart.
    for (quint16 port : {4001, 4002, 4003}) {
        auto c = std::make_shared<ScriptedInfoClient>(QStringLiteral("KVREMOTE%1").arg(port), true,
                                                      MonitorConnectionInfo::createForRemoteConnection(QStringLiteral("127.0.0.1"), port));
        c->name = QStringLiteral("Studio Mac Pro");
        clients.append(c);
    }
    const auto title = [&](const std::shared_ptr<ScriptedInfoClient>& c) {
        return factory->windowControllerForClient(c)->window()->windowTitle();
    };
    factory->addMonitoringClient(clients[0], nullptr);
    factory->openWindowForMonitoringClient(clients[0]);
    // While the name is unique, the title is the default title, " - ", then the computer's name,
    // with no suffix.
    EXPECT_EQ(title(clients[0]), QStringLiteral("Sensor Overview - Studio Mac Pro"));
    factory->addMonitoringClient(clients[1], nullptr);
    factory->addMonitoringClient(clients[2], nullptr);
    // Once a second and third client share the name, every title gains the host and port in
    // parentheses. This includes the already open first window and the two windows never opened;
    // for example, the port 4002 client ends with ":4002)".
    for (const auto& c : clients)
        EXPECT_EQ(title(c), QStringLiteral("Sensor Overview - Studio Mac Pro (127.0.0.1:%1)").arg(c->connectionInfo()->portNumber()));
    // A refresh keeps the suffix as long as the names still clash.
    factory->updateAllWindows();
    EXPECT_EQ(title(clients[0]), QStringLiteral("Sensor Overview - Studio Mac Pro (127.0.0.1:4001)"));
    factory->removeMonitoringClient(clients[0]);
    factory->removeMonitoringClient(clients[1]);
    // After two of the three are removed, the survivor's name is unique again, and its title drops
    // the suffix without a new refresh.
    EXPECT_EQ(title(clients[2]), QStringLiteral("Sensor Overview - Studio Mac Pro"));
}

// The information windows are made when first opened: names given and computers removed meanwhile, the window
// made late has the title and the place one made at once would have.
TEST(MonitorWindowFactory, AWindowMadeWhenFirstOpenedHasItsTitleAndPlace)
{
    // The four kinds other than the sensor overview, each paired with the default title its
    // windows must carry.
    const std::pair<const char*, const char*> kinds[] = {{"SystemInfoDisplay", "System Information"},
                                                         {"DriveOverview", "Drive Overview"},
                                                         {"SmartBatteryInfoDisplay", "Battery Information"},
                                                         {"DisplayInfoDisplay", "Display Information"}};
    for (const auto& [kind, title] : kinds) {
        SCOPED_TRACE(kind);
        const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QString::fromLatin1(kind), QString::fromLatin1(title));
        ASSERT_TRUE(factory);
        QList<std::shared_ptr<ScriptedInfoClient>> clients;
        for (quint16 port : {4001, 4002, 4003}) {
            auto c = std::make_shared<ScriptedInfoClient>(QStringLiteral("KVLATE%1").arg(port), true,
                                                          MonitorConnectionInfo::createForRemoteConnection(QStringLiteral("127.0.0.1"), port));
            c->name = QStringLiteral("Rack");
            clients.append(c);
            // All three clients share the name "Rack" and are only added, never opened, so none of
            // their windows should exist yet.
            factory->addMonitoringClient(c, nullptr);
        }
        factory->updateAllWindows();
        EXPECT_FALSE(factory->isWindowVisible());
        for (const auto& c : clients)
            EXPECT_FALSE(factory->windowControllerForClient(c)->madeWindow());
        // The middle client is removed before any window exists. The late window must then see two
        // clients of the name, and must cascade from clients[0].
        factory->removeMonitoringClient(clients[1]);
        factory->openWindowForMonitoringClient(clients[2]);
        QWidget* window = factory->windowControllerForClient(clients[2])->window();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        // Two "Rack" clients remain, so the suffix stays: the kind's title, " - Rack", then the
        // host and port 4003.
        EXPECT_EQ(window->windowTitle(), QStringLiteral("%1 - Rack (127.0.0.1:4003)").arg(QString::fromLatin1(title)));
        // Cascaded from the window before it, made for that.
        QWidget* before = factory->windowControllerForClient(clients[0])->madeWindow();
        ASSERT_TRUE(before);
        EXPECT_FALSE(before->isVisible());
        // The new window sits one kCascadeOffset from the window of the client before it in list
        // order. Since clients[1] is gone, that is clients[0], whose window is built for the
        // cascade but stays hidden.
        EXPECT_EQ(window->pos(), before->pos() + QtMonitorWindowFactory::kCascadeOffset);
        EXPECT_TRUE(factory->isWindowVisible());
        factory->closeAllWindows();
    }
}

TEST(MonitorWindowFactory, ATickRefreshesOnlyTheOpenWindows)
{
    const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QStringLiteral("DriveOverview"), QStringLiteral("Drives"));
    const auto shown = client(QStringLiteral("A"));
    const auto hidden = client(QStringLiteral("B"));
    factory->addMonitoringClient(shown, nullptr);
    factory->addMonitoringClient(hidden, nullptr);
    factory->openWindowForMonitoringClient(shown);
    factory->updateAllWindows();
    // Two drive queries for the open window: one from opening and one from the tick. The hidden
    // client's zero shows the tick skips windows that are not shown.
    EXPECT_EQ(shown->driveCalls, 2);
    EXPECT_EQ(hidden->driveCalls, 0);
    factory->openWindowForMonitoringClient(hidden);
    // A window first opened after the tick still gets its own refresh on opening.
    EXPECT_EQ(hidden->driveCalls, 1);
}

TEST(MonitorWindowFactory, OpensAllWindowsEachCascadedFromTheOneBefore)
{
    const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QStringLiteral("DriveOverview"), QStringLiteral("Drives"));
    const QList<std::shared_ptr<ScriptedInfoClient>> clients = {client(QStringLiteral("Z")), client(QStringLiteral("A")),
                                                                client(QStringLiteral("M"))};
    for (const auto& c : clients)
        factory->addMonitoringClient(c, nullptr);
    // Only the first two windows are placed by hand. The second's own position must be overridden
    // by the cascade.
    factory->windowControllerForClient(clients[0])->window()->move(140, 90);
    factory->windowControllerForClient(clients[1])->window()->move(600, 500);
    // Opens in the order the clients were added (Z, A, M), keeping the first window where it is
    // and placing each later one from the one before.
    factory->openAllWindows();
    // In the order the clients came, not by identification.
    const QPoint first = factory->windowControllerForClient(clients[0])->window()->pos();
    const QPoint second = factory->windowControllerForClient(clients[1])->window()->pos();
    const QPoint third = factory->windowControllerForClient(clients[2])->window()->pos();
    EXPECT_EQ(first, QPoint(140, 90));
    // The second window ignores its move to (600, 500) and lands at (140, 90) plus the offset.
    EXPECT_EQ(second, first + QtMonitorWindowFactory::kCascadeOffset);
    EXPECT_EQ(third, second + QtMonitorWindowFactory::kCascadeOffset);
    for (const auto& c : clients)
        EXPECT_TRUE(factory->windowControllerForClient(c)->window()->isVisible());

    factory->closeAllWindows();
    EXPECT_FALSE(factory->isWindowVisible());
    EXPECT_EQ(factory->windowControllerCount(), 3) << "closing keeps the controllers";
    factory->openWindowForMonitoringClient(clients[2]);
    EXPECT_TRUE(factory->isWindowVisible());
    factory->closeWindowForMonitoringClient(clients[2]);
    // Closing the one window that is shown turns isWindowVisible back to false.
    EXPECT_FALSE(factory->isWindowVisible());
}

TEST(MonitorWindowFactory, RemovalClosesAndDropsOnlyThatClientsWindow)
{
    const auto factory = QtMonitorWindowFactory::monitorWindowFactoryForClass(QStringLiteral("DriveOverview"), QStringLiteral("Drives"));
    const auto a = client(QStringLiteral("A"));
    const auto b = client(QStringLiteral("B"));
    factory->addMonitoringClient(a, nullptr);
    factory->addMonitoringClient(b, nullptr);
    factory->openAllWindows();
    QWidget* window = factory->windowControllerForClient(a)->window();
    bool closed = false;
    // Records whether the window receives a Close event. Returning false passes the event on, so
    // the window still handles it.
    struct CloseWatcher : QObject {
        bool* flag;
        explicit CloseWatcher(bool* f) : flag(f) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close)
                *flag = true;
            return false;
        }
    } watcher(&closed);
    window->installEventFilter(&watcher);
    // QPointer turns null once the widget is destroyed, so it shows that removal deletes the
    // window rather than only hiding it.
    QPointer<QWidget> guard(window);

    // Removal must first send the window a Close event, which the filter sees, and then destroy it
    // and drop its controller.
    factory->removeMonitoringClient(a);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(factory->windowControllerForClient(a));
    EXPECT_TRUE(factory->windowControllerForClient(b)->window()->isVisible());
    factory->removeMonitoringClient(a); // no longer there: ignored
    EXPECT_EQ(factory->windowControllerCount(), 1);

    // A second client of computer B (refused, or B turned out to be another connection to it) was never
    // added: its removal leaves B's window open.
    const auto sameAsB = client(QStringLiteral("B"));
    factory->removeMonitoringClient(sameAsB);
    EXPECT_EQ(factory->windowControllerCount(), 1);
    EXPECT_TRUE(factory->windowControllerForClient(b)->window()->isVisible());
}

TEST(MonitorWindowFactory, AWindowThatCannotBeMadeRegistersNothing)
{
    int made = 0;
    // Builds a factory directly from a creator that counts its calls and always returns null.
    QtMonitorWindowFactory factory(
        [&made](const QtMonitorWindowFactory::ClientPtr&, const QString&) -> std::unique_ptr<MonitorWindowController> {
            ++made;
            return nullptr;
        },
        QStringLiteral("Title"));
    const auto a = client(QStringLiteral("A"));
    factory.addMonitoringClient(a, nullptr);
    // The creator runs once for the add. Its null registers no controller, so the later open and
    // tick have nothing to show.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(factory.windowControllerCount(), 0);
    factory.openAllWindows();
    factory.updateAllWindows();
    EXPECT_FALSE(factory.isWindowVisible());
}

// --- Connection window ----------------------------------------------------------------------------------

namespace {

// Fixture that observes shouldDisconnectNotification on the default center for the whole test.
// TearDown removes the observer, so no later posting reaches a destroyed fixture.
class ConnectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stores only the raw pointer of each posting's object, later compared with a client's
        // notificationIdentity().
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            MonitoringClient::shouldDisconnectNotification, {},
            [this](const platform::Notification& n) { requests.append(n.object.get()); });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

    void select(int row)
    {
        // Selects the whole row and replaces any earlier selection, as a click would. The
        // disconnect button's enabled state follows this selection.
        window.connectionTable()->selectionModel()->select(window.connectionTable()->model()->index(row, 0),
                                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    ConnectionWindowController window;
    ConnectionWindow::ClientList clients;
    QList<const void*> requests;

private:
    platform::ObserverToken token_;
};

} // namespace

TEST_F(ConnectionWindowTest, CountsNothingBeforeAListOrWithAnEmptyOne)
{
    // Before any list is connected, the summary already reads zero computers and zero sensors.
    EXPECT_EQ(window.summaryField()->text(), QStringLiteral("0 computers with 0 sensors connected."));
    window.connectToClientList(&clients);
    EXPECT_EQ(window.summaryField()->text(), QStringLiteral("0 computers with 0 sensors connected."));
    EXPECT_EQ(window.numberOfRows(), 0);
    // With no rows there is nothing to select, so the button stays disabled.
    EXPECT_FALSE(window.disconnectButton()->isEnabled());
}

// Most sessions never open it: until then it keeps its rows but builds no widget, and the first look shows them.
TEST_F(ConnectionWindowTest, BuildsItsWindowOnlyWhenFirstAskedAndThenShowsTheRowsItKept)
{
    // Counts every live widget before the controller exists. An equal count later shows that
    // connecting, updating and a disconnect attempt built no widget; the widget accessors are
    // called only after that check.
    const auto widgets = QApplication::allWidgets().size();
    ConnectionWindowController unopened;
    const auto local = client(QStringLiteral("LOCAL"));
    local->sensors = 40;
    clients.append(local);
    unopened.connectToClientList(&clients);
    unopened.updateContents();
    // With nothing selected, the disconnect attempt posts no request.
    unopened.disconnectSelectedSystem();
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    EXPECT_EQ(unopened.numberOfRows(), 1);
    // The kept row already counts, and "computers" stays plural even for one.
    EXPECT_EQ(unopened.summaryField()->text(), QStringLiteral("1 computers with 40 sensors connected."));
    EXPECT_FALSE(unopened.disconnectButton()->isEnabled());
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(ConnectionWindowTest, TheLocalComputerCannotBeDisconnectedARemoteOneCan)
{
    const auto local = client(QStringLiteral("LOCAL"));
    local->sensors = 40;
    clients.append(local);
    window.connectToClientList(&clients);
    EXPECT_EQ(window.numberOfRows(), 1);
    EXPECT_EQ(window.summaryField()->text(), QStringLiteral("1 computers with 40 sensors connected."));
    select(0);
    // The local client is not remote, so selecting its row leaves Disconnect disabled.
    EXPECT_FALSE(window.disconnectButton()->isEnabled());

    // The controller's own list, read at the next update.
    const auto remote = client(QStringLiteral("REMOTE"), true);
    remote->sensors = 12;
    clients.append(remote);
    // Appending to the list changes nothing until updateContents reads it again.
    EXPECT_EQ(window.numberOfRows(), 1);
    window.updateContents();
    // Sensors are summed across clients: 40 + 12 = 52 for two computers.
    EXPECT_EQ(window.summaryField()->text(), QStringLiteral("2 computers with 52 sensors connected."));
    EXPECT_FALSE(window.disconnectButton()->isEnabled()) << "a reload clears the selection";
    // The reload cleared the selection, so this call posts nothing.
    window.disconnectSelectedSystem();
    EXPECT_TRUE(requests.isEmpty());

    select(1);
    EXPECT_TRUE(window.disconnectButton()->isEnabled());
    // Clicking posts shouldDisconnectNotification exactly once, with the remote client's
    // notificationIdentity() as its object.
    window.disconnectButton()->click();
    EXPECT_EQ(requests, QList<const void*>{remote->notificationIdentity()});
    select(0);
    // Moving the selection back to the local row disables the button again.
    EXPECT_FALSE(window.disconnectButton()->isEnabled());
}

TEST_F(ConnectionWindowTest, ShowsEachColumnOfTheClient)
{
    const auto c = client(QStringLiteral("C02XYZ"));
    c->model = QStringLiteral("NoSuchModel9,9");
    c->host = QStringLiteral("tower.local");
    c->sensors = 7;
    clients.append(c);
    window.connectToClientList(&clients);
    struct Case {
        const char* column;
        QString expected;
    };
    const Case cases[] = {{"Name", QStringLiteral("Computer C02XYZ")},
                          {"Type", QStringLiteral("NoSuchModel9,9")}, // no name for it: the code itself
                          {"Serial", QStringLiteral("C02XYZ")},
                          {"Hostname", QStringLiteral("tower.local")},
                          {"Sensors", QStringLiteral("7")},
                          {"Other", QString()}};
    // Columns are looked up by name for row 0. A name the table doesn't have ("Other") yields an
    // empty string.
    for (const Case& k : cases)
        EXPECT_EQ(window.objectValueForTableColumn(QLatin1String(k.column), 0), k.expected) << k.column;
    // Model column 4 holds the same sensor count as the "Sensors" column, following the order
    // Name, Type, Serial, Hostname, Sensors.
    EXPECT_EQ(window.connectionTable()->model()->data(window.connectionTable()->model()->index(0, 4)), QStringLiteral("7"));
    // Row 1 does not exist, and asking for it yields an empty string.
    EXPECT_EQ(window.objectValueForTableColumn(QStringLiteral("Name"), 1), QString());
}

// Copies of one computer share its name and host name: their rows name each by where it is reached, as its
// windows' titles do; a computer of a name of its own keeps it.
TEST_F(ConnectionWindowTest, ComputersOfOneNameAreToldApartAsTheirWindowsAre)
{
    struct Row {
        quint16 port;
        const char* name;
        const char* host;
        const char* shownName;
        const char* shownHost;
    };
    // The first two share both name and host, so both columns gain the host and port in
    // parentheses. The third has a name of its own and keeps both values as given.
    const Row rows[] = {
        {4001, "Studio Mac Pro", "studio-macpro", "Studio Mac Pro (127.0.0.1:4001)", "studio-macpro (127.0.0.1:4001)"},
        {4002, "Studio Mac Pro", "studio-macpro", "Studio Mac Pro (127.0.0.1:4002)", "studio-macpro (127.0.0.1:4002)"},
        {4003, "Office Mac", "office.local", "Office Mac", "office.local"},
    };
    for (const Row& row : rows) {
        auto c = std::make_shared<ScriptedInfoClient>(QStringLiteral("KVREMOTE%1").arg(row.port), true,
                                                      MonitorConnectionInfo::createForRemoteConnection(QStringLiteral("127.0.0.1"), row.port));
        c->name = QLatin1String(row.name);
        c->host = QLatin1String(row.host);
        clients.append(c);
    }
    window.connectToClientList(&clients);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        EXPECT_EQ(window.objectValueForTableColumn(QStringLiteral("Name"), i), QLatin1String(rows[i].shownName)) << i;
        EXPECT_EQ(window.objectValueForTableColumn(QStringLiteral("Hostname"), i), QLatin1String(rows[i].shownHost)) << i;
    }
}

TEST_F(ConnectionWindowTest, TheWindowIsWideEnoughForEveryColumn)
{
    const auto c = client(QStringLiteral("C02XYZ12ABCD"));
    c->model = QStringLiteral("Precision Tower 7910 Workstation");
    c->host = QStringLiteral("office-tower-2.lab.local");
    clients.append(c);
    window.connectToClientList(&clients);
    window.openWindow();
    QTableView* table = window.connectionTable();
    // The viewport must be at least as wide as all the header sections together, so no column is
    // cut off.
    EXPECT_GE(table->viewport()->width(), table->horizontalHeader()->length());

    // Grown from a place near the screen's right edge, it moves left to stay on the screen.
    ConnectionWindowController nearTheEdge;
    // The available geometry is the screen's usable area, so the check below keeps the window
    // inside it.
    const QRect screen = nearTheEdge.window()->screen()->availableGeometry();
    // Placed 100 pixels short of the right edge, so a window that grows on opening would overhang
    // unless it moves left.
    nearTheEdge.window()->move(screen.right() - 100, screen.top() + 20);
    nearTheEdge.connectToClientList(&clients);
    nearTheEdge.openWindow();
    QCoreApplication::processEvents(); // the window system applies the new frame
    // (The window system's borders are known only once it shows.)
    const QRect frame = nearTheEdge.window()->frameGeometry();
    // The frame's left edge plus the window's width must not pass the screen's right edge, and the
    // left edge must not pass the screen's left edge.
    EXPECT_LE(frame.x() + nearTheEdge.window()->width(), screen.x() + screen.width()) << frame.x();
    EXPECT_GE(frame.x(), screen.x());
}
