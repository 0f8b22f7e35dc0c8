// The tray on a StatusNotifier host, over a session bus of this test process alone: a watcher of the test's own
// (on a connection of its own, as a tray host is another process) takes the registrations, and reads icons and
// menu as a host does.

#include "platform/desktop/widgets/QtStatusItem.h"
#include "platform/desktop/widgets/StatusNotifierWatch.h"
#include "tests/support/DesktopFakes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QGuiApplication>
#include <QDBusServiceWatcher>
#include <QTest>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

using platform::QtStatusItem;

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// A watcher is one per bus, and the tests of all processes share one: the tray of this process runs on a bus
// of its own, set as the session bus before anything connects to one. A process that ran other tests first
// (all of them in one) keeps the bus they connected to, which no other process shares then.
bool usePrivateSessionBus()
{
    static const bool ready = [] {
        if (QDBusConnection(QStringLiteral("qt_default_session_bus")).isConnected())
            return true;
        static kelvaro::test::PrivateBus bus;
        if (!bus.isRunning())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        return true;
    }();
    return ready && QDBusConnection::sessionBus().isConnected();
}

// Takes RegisterStatusNotifierItem calls and keeps what they name, in order; as KDE's watcher does, it drops
// the items of a connection that closed.
class TestWatcher final : public QDBusVirtualObject {
public:
    QStringList registered;
    QDBusServiceWatcher* gone = nullptr;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem"))
            return false;
        registered.append(message.service() + message.arguments().value(0).toString());
        gone->addWatchedService(message.service());
        connection.send(message.createReply());
        return true;
    }
};

struct Host {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-tray-host"));
    TestWatcher watcher;

    QDBusServiceWatcher gone{QString(), bus, QDBusServiceWatcher::WatchForUnregistration};

    Host()
    {
        watcher.gone = &gone;
        QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, [this](const QString& service) {
            watcher.registered.removeIf([&](const QString& entry) { return entry.startsWith(service + QLatin1Char('/')); });
        });
        bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher);
        bus.registerService(kWatcher);
    }
    ~Host()
    {
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        bus.unregisterService(kWatcher);
        QDBusConnection::disconnectFromBus(QStringLiteral("test-tray-host"));
    }

    // A call into this process's own main thread: answered while the test's event loop runs.
    QDBusMessage call(const QString& entry, const QString& interface, const QString& member, const QVariantList& args)
    {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        QDBusMessage message = QDBusMessage::createMethodCall(entry.left(slash), entry.mid(slash), interface, member);
        message.setArguments(args);
        QDBusPendingCall pending = bus.asyncCall(message, 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15000));
        return pending.reply();
    }
    QVariant property(const QString& entry, const QString& name)
    {
        const QDBusMessage reply = call(entry, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), name});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The items' statuses, in the order they were first registered.
    QStringList statuses()
    {
        QStringList result;
        for (const QString& entry : unique())
            result.append(property(entry, QStringLiteral("Status")).toString());
        return result;
    }
    QStringList unique() const
    {
        QStringList entries = watcher.registered;
        entries.removeDuplicates();
        return entries;
    }
    // The menu's object, as "service/path".
    QString menuOf(const QString& entry)
    {
        return entry.left(entry.indexOf(QLatin1Char('/'))) +
               property(entry, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    }
    // The labels of the menu's top level, separators as "-", and the revision it came with.
    std::pair<uint, QStringList> menu(const QString& entry)
    {
        const QDBusMessage reply = call(menuOf(entry), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        QStringList labels;
        for (const QDBusArgument& child : readNode(reply.arguments().value(1).value<QDBusArgument>()).children) {
            const QVariantMap properties = readNode(child).properties;
            labels.append(properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                              ? QStringLiteral("-")
                              : properties.value(QStringLiteral("label")).toString());
        }
        return {reply.arguments().value(0).toUInt(), labels};
    }
    // One node of a menu layout: its properties, and its children still to be read.
    struct Node {
        QVariantMap properties;
        QList<QDBusArgument> children;
    };
    static Node readNode(const QDBusArgument& layout)
    {
        Node node;
        int id = 0;
        layout.beginStructure();
        layout >> id >> node.properties;
        layout.beginArray();
        while (!layout.atEnd()) {
            QDBusVariant child;
            layout >> child;
            node.children.append(child.variant().value<QDBusArgument>());
        }
        layout.endArray();
        layout.endStructure();
        return node;
    }
};

QtStatusItem::Title title(int count)
{
    QtStatusItem::Title runs;
    for (int i = 0; i < count; ++i)
        runs.append({QStringLiteral(" %1°C").arg(40 + i), QColor(Qt::red), false});
    return runs;
}

} // namespace

TEST(StatusNotifierTray, IconsComeAndGoByDifferenceAndAreKeptForTheNextItem)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QAction quit(QStringLiteral("Quit"));
    auto item = std::make_unique<QtStatusItem>();
    item->setTrailingActions({&quit});

    // Each count as the Display menu gives it: a host lists the icons of the count and no more.
    for (const int count : {1, 3, 2, 3, 1}) {
        item->setTitle(title(count), QFont());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QStringList seen = host.statuses();
            return seen.size() == count && seen.count(QStringLiteral("Active")) == count;
        }, 15000)) << count << ": " << host.statuses().join(' ').toStdString();
    }
    for (const QString& entry : host.unique())
        EXPECT_TRUE(host.property(entry, QStringLiteral("ItemIsMenu")).toBool());

    // The next item (Lite makes one when its computer is ready) shows the kept icons again. Items go on a
    // tick, inside the event loop, where a host may still read their icons.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        item.reset();
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.statuses().contains(QStringLiteral("Active")); }, 15000));
    item = std::make_unique<QtStatusItem>();
    item->setTitle(title(2), QFont());
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.statuses().count(QStringLiteral("Active")) == 2; }, 15000))
        << host.statuses().join(' ').toStdString();
}

// GNOME's panel keeps each icon where it first came, a newer one left of those before; KDE's tray sorts them by
// title. At each count as the Display menu gives it, read both ways the shown icons run from slot 1.
TEST(StatusNotifierTray, EveryCountShowsTheSlotsInOrderOnHostsThatKeepOrSortThem)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QtStatusItem item;
    const QString application = QCoreApplication::applicationName();
    const auto shown = [&](bool byTitle) {
        QStringList titles;
        QStringList entries = host.unique();
        std::reverse(entries.begin(), entries.end());
        for (const QString& entry : std::as_const(entries))
            if (host.property(entry, QStringLiteral("Status")).toString() == QLatin1String("Active"))
                titles.append(host.property(entry, QStringLiteral("Title")).toString());
        if (byTitle)
            titles.sort();
        return titles;
    };
    for (const int count : {1, 3, 2, 6, 8, 3}) {
        item.setTitle(title(count), QFont());
        QStringList expected;
        for (int slot = 1; slot <= count; ++slot)
            expected.append(QStringLiteral("%1 %2").arg(application).arg(slot));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(false) == expected; }, 15000))
            << count << ": " << shown(false).join(QLatin1String(", ")).toStdString();
        EXPECT_EQ(shown(true), expected) << count;
    }
    // No icon beyond the count is listed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.unique().size() == 3; }, 15000)) << host.unique().size();
}

// A host draws the menu itself without scrolling it: the values beyond what fits above the commands on the
// program's screen go into a submenu, and every command stays at the top level.
TEST(StatusNotifierTray, TheValuesBeyondTheScreenGoIntoASubmenu)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QAction preferences(QStringLiteral("Preferences…"));
    QAction quit(QStringLiteral("Quit"));
    QtStatusItem item;
    item.setTrailingActions({&preferences, &quit});
    item.setTitle(title(1), QFont());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.unique().isEmpty(); }, 15000));
    const QString entry = host.unique().first();
    QStringList values;
    for (int i = 0; i < 80; ++i)
        values.append(QStringLiteral("SMC %1: 40°C").arg(i));
    item.setMenuItems(values);
    const QStringList labels = host.menu(entry).second;
    const qsizetype top = QtStatusItem::valuesAtTopLevel(QGuiApplication::primaryScreen()->geometry().height(), 2);
    ASSERT_LT(top, 80);
    // The submenu first: a host that opens it where its line is leaves it the menu's whole height.
    EXPECT_EQ(labels.mid(1, top), values.mid(0, top));
    EXPECT_EQ(labels.first(), "More Values");
    EXPECT_EQ(labels.mid(top + 1), (QStringList{"-", "Preferences…", "Quit"}));

    // A few values stay at the top level.
    item.setMenuItems(values.mid(0, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.menu(entry).second.size() == 6; }, 15000));
    EXPECT_EQ(host.menu(entry).second, (QStringList{values.mid(0, 3) + QStringList{"-", "Preferences…", "Quit"}}));
}

TEST(StatusNotifierTray, TheMenuChangesInPlaceAndIsRebuiltOnlyForOtherItems)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QAction quit(QStringLiteral("Quit"));
    QtStatusItem item;
    item.setTrailingActions({&quit});
    item.setTitle(title(1), QFont());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.unique().isEmpty(); }, 15000));
    const QString entry = host.unique().first();

    item.setMenuItems({QStringLiteral("CPU: 40°C"), QStringLiteral("GPU: 50°C")});
    const auto [revision, labels] = host.menu(entry);
    EXPECT_EQ(labels, (QStringList{"CPU: 40°C", "GPU: 50°C", "-", "Quit"}));

    // The same items with new values: the layout stays, only the labels change.
    item.setMenuItems({QStringLiteral("CPU: 41°C"), QStringLiteral("GPU: 51°C")});
    const auto [sameRevision, newLabels] = host.menu(entry);
    EXPECT_EQ(sameRevision, revision);
    EXPECT_EQ(newLabels, (QStringList{"CPU: 41°C", "GPU: 51°C", "-", "Quit"}));

    // Another number of items: a new layout at the same path.
    item.setMenuItems({QStringLiteral("CPU: 41°C")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.menu(entry).first != revision; }, 15000));
    EXPECT_EQ(host.menu(entry).second, (QStringList{"CPU: 41°C", "-", "Quit"}));
}

// A host that reads the closed menu over the bus reads the titles last set, though no host read the menu while they
// were set: one that starts after the values changed (a panel started late at login), and one that reads on
// after its watcher went.
TEST(StatusNotifierTray, AHostReadsTheTitlesLastSetInTheClosedMenu)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    using Watch = platform::StatusNotifierWatch;
    const auto absent = [] {
        return QTest::qWaitFor([] { return Watch::shared().state() == Watch::State::Absent; }, 15000);
    };
    for (const bool hostFirst : {false, true}) {
        SCOPED_TRACE(hostFirst ? "a host whose watcher went" : "a host that comes later");
        ASSERT_TRUE(absent());
        QAction quit(QStringLiteral("Quit"));
        QtStatusItem item;
        item.setTrailingActions({&quit});
        std::optional<Host> host;
        if (hostFirst)
            host.emplace();
        item.setTitle(title(1), QFont());
        item.setMenuItems({QStringLiteral("CPU: 40°C"), QStringLiteral("GPU: 50°C")});
        if (hostFirst) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !host->unique().isEmpty(); }, 15000));
            host->bus.unregisterService(kWatcher);
            ASSERT_TRUE(absent());
        }
        item.setMenuItemTitle(0, QStringLiteral("CPU: 41°C"));
        if (!hostFirst)
            host.emplace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->unique().isEmpty(); }, 15000));
        EXPECT_EQ(host->menu(host->unique().first()).second, (QStringList{"CPU: 41°C", "GPU: 50°C", "-", "Quit"}));
    }
}

// Any client on the session bus may call the menu, with arguments of any shape: one that does not match the
// interface is refused with an error, and the menu goes on answering the host.
TEST(StatusNotifierTray, MenuCallsOfTheWrongShapeAreRefused)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QAction quit(QStringLiteral("Quit"));
    QtStatusItem item;
    item.setTrailingActions({&quit});
    item.setTitle(title(1), QFont());
    item.setMenuItems({QStringLiteral("CPU: 40°C")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.unique().isEmpty(); }, 15000));
    const QString entry = host.unique().first();
    const QString menu = host.menuOf(entry);
    ASSERT_EQ(host.menu(entry).second, (QStringList{"CPU: 40°C", "-", "Quit"}));

    // A structure of one string where the calls take arrays of structures or of numbers.
    QDBusArgument wrong;
    wrong.beginStructure();
    wrong << QStringLiteral("clicked");
    wrong.endStructure();
    const struct {
        const char* member;
        QVariantList args;
    } rows[] = {
        {"EventGroup", {QVariant::fromValue(wrong)}},
        {"GetGroupProperties", {QVariant::fromValue(wrong), QStringList()}},
        {"AboutToShowGroup", {QVariant::fromValue(wrong)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.member);
        const QDBusMessage reply = host.call(menu, QStringLiteral("com.canonical.dbusmenu"), QLatin1String(row.member), row.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << reply.signature().toStdString();
    }
    EXPECT_EQ(host.menu(entry).second, (QStringList{"CPU: 40°C", "-", "Quit"}));
    const QDBusMessage group = host.call(menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetGroupProperties"),
                                         {QVariant::fromValue(QList<int>{0}), QStringList()});
    EXPECT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
}

// XFCE's panel drops the button of an item gone passive, and the menu open at it: icons are held back until
// they are shown in order, and once shown, neither a host's reads of them (at each new value), nor its menu
// read ahead (GNOME's, as it takes an icon in) or opened, has them shown again. Each row after a new count,
// which has the icons taken in, and put in order, anew.
TEST(StatusNotifierTray, AMenuAHostOpenedStaysWhileTheHostReadsOn)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QAction quit(QStringLiteral("Quit"));
    QtStatusItem item;
    item.setTrailingActions({&quit});
    // Triggered at each NewStatus the host hears.
    QAction statusChanged;
    int changes = 0;
    QObject::connect(&statusChanged, &QAction::triggered, [&] { ++changes; });
    ASSERT_TRUE(host.bus.connect(QString(), QString(), QStringLiteral("org.kde.StatusNotifierItem"),
                                 QStringLiteral("NewStatus"), &statusChanged, SLOT(trigger())));
    const struct {
        int count;
        const char* member;
        QVariantList args;
    } rows[] = {
        {3, "AboutToShow", {0}},
        {2, "AboutToShowGroup", {QVariant::fromValue(QList<int>{0})}},
        {1, "Event", {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.member);
        item.setTitle(title(row.count), QFont());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return host.unique().size() == row.count && host.statuses().count(QStringLiteral("Active")) == row.count;
        }, 15000));
        changes = 0;
        const QDBusMessage answer = host.call(host.menuOf(host.unique().first()), QStringLiteral("com.canonical.dbusmenu"),
                                              QLatin1String(row.member), row.args);
        ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        host.statuses();
        // Past the pause after which the icons are shown again; the round trip after it brings every signal sent
        // before.
        bool paused = false;
        QTimer::singleShot(1500, [&] { paused = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return paused; }, 15000));
        EXPECT_EQ(host.statuses().count(QStringLiteral("Active")), row.count);
        EXPECT_EQ(changes, 0);
    }
}

// Off X (here offscreen, as on Wayland) a left click's Activate is refused, so that a host that sends it for a
// menu too (KDE's) opens the menu it draws itself; the other calls are answered.
TEST(StatusNotifierTray, ActivateOffXIsRefusedForTheHostToOpenItsMenu)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Host host;
    QtStatusItem item;
    item.setTitle(title(1), QFont());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.unique().isEmpty(); }, 15000));
    const struct {
        const char* member;
        QDBusMessage::MessageType answer;
    } rows[] = {
        {"Activate", QDBusMessage::ErrorMessage},
        {"ContextMenu", QDBusMessage::ReplyMessage},
        {"SecondaryActivate", QDBusMessage::ReplyMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.member);
        const QDBusMessage reply = host.call(host.unique().first(), QStringLiteral("org.kde.StatusNotifierItem"),
                                             QLatin1String(row.member), {10, 10});
        EXPECT_EQ(reply.type(), row.answer) << reply.errorMessage().toStdString();
    }
}

// Names cut short in the icons may read alike ("SMC B" twice): each item's tooltip names its own value.
TEST(StatusNotifierTray, EachItemsToolTipNamesItsOwnValue)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    Host host;
    QtStatusItem item;
    item.setTitle({{QStringLiteral("SMC B: 40°C"), QColor(Qt::red), false, {}, QStringLiteral("SMC BATTERY: 40°C")},
                   {QStringLiteral(" SMC B: 31°C"), QColor(Qt::red), false, {},
                    QStringLiteral("SMC BATTERY CHARGER PROXIMITY: 31°C")},
                   {QStringLiteral(" 52°C"), QColor(Qt::red), false}},
                  QFont());
    const auto toolTips = [&] {
        QStringList texts;
        for (const QString& entry : host.unique()) {
            // (icon name, images, title, text): the title carries it.
            const QDBusArgument tip = host.property(entry, QStringLiteral("ToolTip")).value<QDBusArgument>();
            QString icon, title;
            tip.beginStructure();
            tip >> icon;
            tip.beginArray();
            tip.endArray();
            tip >> title;
            tip.endStructure();
            texts.prepend(title);
        }
        return texts;
    };
    const QStringList expected{"SMC BATTERY: 40°C", "SMC BATTERY CHARGER PROXIMITY: 31°C", "52°C"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolTips() == expected; }, 15000)) << toolTips().join(", ").toStdString();
}

namespace {

// The labels an item's XAyatanaNewLabel brought, as "label|guide".
class LabelSignals final : public QObject {
    Q_OBJECT
public:
    QStringList heard;
public slots:
    void label(const QString& label, const QString& guide) { heard.append(label + QLatin1Char('|') + guide); }
};

} // namespace

// GNOME's host draws each item's label beside its 16-px icon at the panel's font: the label carries the slot's
// value (the name is the tooltip's), its guide the widest usual text, and a new value comes with its signal.
TEST(StatusNotifierTray, OnAHostThatDrawsLabelsEachItemIsLabelledWithItsText)
{
    ASSERT_TRUE(usePrivateSessionBus()) << "no bus of this test's own";
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    Host host;
    LabelSignals labelSignals;
    ASSERT_TRUE(host.bus.connect(QString(), QString(), QStringLiteral("org.kde.StatusNotifierItem"),
                                 QStringLiteral("XAyatanaNewLabel"), &labelSignals, SLOT(label(QString, QString))));
    QtStatusItem item;
    const auto labels = [&] {
        QStringList texts;
        for (const QString& entry : host.unique())
            texts.prepend(host.property(entry, QStringLiteral("XAyatanaLabel")).toString() + QLatin1Char('|') +
                          host.property(entry, QStringLiteral("XAyatanaLabelGuide")).toString());
        return texts;
    };
    const struct {
        QtStatusItem::Title title;
        QStringList expected;
    } rows[] = {
        {{{QStringLiteral("SMC A: 40°C"), QColor(Qt::red), false}, {QStringLiteral(" 7.5 V"), QColor(Qt::blue), true}},
         {"40°C|88°C", "7.5 V|8.8 V"}},
        {{{QStringLiteral("SMC A: 52°C"), QColor(Qt::red), false}, {QStringLiteral(" 12.1 V"), QColor(Qt::blue), true}},
         {"52°C|88°C", "12.1 V|88.8 V"}},
    };
    for (const auto& row : rows) {
        labelSignals.heard.clear();
        item.setTitle(row.title, QFont());
        EXPECT_TRUE(QTest::qWaitFor([&] { return labels() == row.expected; }, 15000)) << labels().join(", ").toStdString();
        // Each item's new label comes with its signal.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(row.expected.begin(), row.expected.end(),
                               [&](const QString& label) { return labelSignals.heard.contains(label); });
        }, 15000)) << labelSignals.heard.join(", ").toStdString();
    }
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

#include "StatusNotifierTrayTest.moc"
