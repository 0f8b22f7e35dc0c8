/*
 * Exports a QMenu tree over D-Bus as a virtual object that answers the dbusmenu interface, serving
 * each host call in handleMessage by walking the menu's actions. Actions get integer ids lazily,
 * as a layout read first reaches them, and ids_ and actions_ map them both ways until the action
 * is destroyed; id 0 always stands for the root menu. An event filter on each watched menu marks
 * the whole layout dirty on added or removed actions, or notes one changed item id. A
 * zero-interval single-shot timer then folds these into one LayoutUpdated or
 * ItemsPropertiesUpdated signal, sent on the session bus and on every connection given to
 * exportOn. Clicks are queued and trigger their action only after the reply has gone.
 */
#include "platform/desktop/widgets/DBusMenuExporter.h"

#include "platform/desktop/widgets/DBusReplies.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <utility>

namespace platform::sni {

// The shapes of the interface's values.
struct MenuLayout {
    // The (ia{sv}av) node GetLayout returns: an item id, its properties and its child nodes.
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};
// One (ia{sv}) entry of GetGroupProperties replies and ItemsPropertiesUpdated signals.
struct MenuProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuPropertiesList = QList<MenuProperties>;
// One (ias) entry, an id with property names; flush sends an empty list of these as the signal's
// second argument.
struct MenuKeys {
    int id = 0;
    QStringList keys;
};
using MenuKeysList = QList<MenuKeys>;
// One (isvu) entry of EventGroup: item id, event name, data and timestamp; only the id and name
// are used.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

} // namespace platform::sni

// Lets QVariant hold these types, which QVariant::fromValue below needs; the D-Bus registration
// itself happens in registerTypes.
Q_DECLARE_METATYPE(platform::sni::MenuLayout)
Q_DECLARE_METATYPE(platform::sni::MenuProperties)
Q_DECLARE_METATYPE(platform::sni::MenuKeys)
Q_DECLARE_METATYPE(platform::sni::MenuEvent)

namespace platform::sni {

// A node's children travel as variants, each holding a node.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& node)
{
    arg.beginStructure();
    arg << node.id << node.properties;
    // The element type is declared as variant up front, so an empty children list still marshals
    // with the av signature.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : node.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& node)
{
    arg.beginStructure();
    arg >> node.id >> node.properties;
    // Cleared so that a reused node keeps no children from an earlier read.
    node.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        MenuLayout childNode;
        // A child variant that carries no structure is kept as a default node (id 0, no
        // properties) rather than read.
        if (child.variant().canConvert<QDBusArgument>())
            child.variant().value<QDBusArgument>() >> childNode;
        node.children.append(childNode);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuProperties& item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuProperties& item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuKeys& item)
{
    arg.beginStructure();
    arg << item.id << item.keys;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuKeys& item)
{
    arg.beginStructure();
    arg >> item.id >> item.keys;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

} // namespace platform::sni

namespace platform {

namespace {

// Used as the interface of outgoing signals and to accept or pass on incoming calls.
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

void registerTypes()
{
    // The function-local static runs the registrations once, on the first call, which comes from
    // the first exporter's constructor.
    static const bool registered = [] {
        qDBusRegisterMetaType<sni::MenuLayout>();
        qDBusRegisterMetaType<sni::MenuProperties>();
        qDBusRegisterMetaType<sni::MenuPropertiesList>();
        qDBusRegisterMetaType<sni::MenuKeys>();
        qDBusRegisterMetaType<sni::MenuKeysList>();
        qDBusRegisterMetaType<sni::MenuEvent>();
        qDBusRegisterMetaType<sni::MenuEvents>();
        return true;
    }();
    (void)registered;
}

// Whether a caller's argument came as `signature`: QtDBus reads a structure or an array out of an argument of
// any shape, and one read so from a plain value crashes in libdbus.
bool hasSignature(const QVariant& value, QLatin1String signature)
{
    return value.canConvert<QDBusArgument>() && value.value<QDBusArgument>().currentSignature() == signature;
}

template<typename T>
QList<T> demarshalled(const QVariant& value)
{
    QList<T> list;
    // Any value that is not a raw QDBusArgument yields an empty list.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    return list;
}

// Qt marks a mnemonic with '&', dbusmenu with '_'.
QString dbusMenuLabel(const QString& text)
{
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A literal underscore is doubled so the host does not take it for a mnemonic: "a_b"
        // becomes "a__b".
        if (c == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else if (c == QLatin1Char('&')) {
            // "&&" is Qt's escaped ampersand and becomes one '&', while a lone '&', trailing ones
            // included, becomes '_': "&File" gives "_File" and "R&&D" gives "R&D".
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                label += text.at(++i);
            else
                label += QLatin1Char('_');
        } else {
            label += c;
        }
    }
    return label;
}

} // namespace

// If the session bus is not connected or the path cannot be registered, registered_ stays false,
// and flush and exportOn then do nothing.
DBusMenuExporter::DBusMenuExporter(QMenu* menu, QString path)
    : menu_(menu), path_(std::move(path)), bus_(QDBusConnection::sessionBus())
{
    registerTypes();
    // Zero interval and single shot: every change made within one pass of the event loop ends up
    // in one flush.
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(0);
    connect(flushTimer_, &QTimer::timeout, this, [this] { flush(); });
    if (menu_)
        watchMenu(menu_);
    registered_ = bus_.isConnected() && bus_.registerVirtualObject(path_, this, QDBusConnection::SingleNode);
}

DBusMenuExporter::~DBusMenuExporter()
{
    // Unregisters from the session bus and every extra connection.
    unregister();
}

void DBusMenuExporter::setMenu(QMenu* menu)
{
    if (menu == menu_)
        return;
    menu_ = menu;
    watchMenu(menu);
    // A new root makes the whole layout stale, so hosts are told to re-read it rather than sent
    // item updates.
    layoutDirty_ = true;
    scheduleFlush();
}

void DBusMenuExporter::exportOn(const QDBusConnection& bus)
{
    // Names of connections closed since are dropped first, so such a name no longer blocks a new
    // export.
    others_.removeIf([](const QString& name) { return !QDBusConnection(name).isConnected(); });
    // Extra exports happen only while the session-bus registration holds, and at most once per
    // connection name.
    if (!registered_ || !bus.isConnected() || others_.contains(bus.name()))
        return;
    // A copy is taken because registerVirtualObject is not const while bus is a const reference.
    if (QDBusConnection(bus).registerVirtualObject(path_, this, QDBusConnection::SingleNode))
        others_.append(bus.name());
}

void DBusMenuExporter::unregister()
{
    // std::exchange makes any later call, the destructor's after an explicit unregister included,
    // return at once.
    if (!std::exchange(registered_, false))
        return;
    bus_.unregisterObject(path_);
    for (const QString& name : std::as_const(others_))
        QDBusConnection(name).unregisterObject(path_);
    others_.clear();
}

void DBusMenuExporter::send(const QDBusMessage& signal)
{
    // Each signal goes to the session bus and to every connection from exportOn.
    bus_.send(signal);
    for (const QString& name : std::as_const(others_))
        QDBusConnection(name).send(signal);
}

void DBusMenuExporter::watchMenu(QMenu* menu)
{
    // Null and already-watched menus are skipped, so each menu gets one filter and one destroyed
    // handler.
    if (!menu || watched_.contains(menu))
        return;
    watched_.insert(menu);
    menu->installEventFilter(this);
    // A destroyed menu leaves the set, so a new menu at the same address is watched again, and
    // hosts are told to re-read the layout.
    connect(menu, &QObject::destroyed, this, [this, menu] {
        watched_.remove(menu);
        layoutDirty_ = true;
        scheduleFlush();
    });
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
        layoutDirty_ = true;
        scheduleFlush();
        break;
    case QEvent::ActionChanged:
        if (auto* action = static_cast<QActionEvent*>(event)->action()) {
            // A submenu set or taken changes the layout; any other change only the item.
            if (action->menu())
                watchMenu(action->menu());
            // An item no host has read yet needs no word.
            if (const auto id = ids_.constFind(action); id != ids_.cend()) {
                changed_.insert(*id);
                scheduleFlush();
            }
        }
        break;
    default:
        break;
    }
    // The event is never consumed here; the base filter's answer is returned.
    return QDBusVirtualObject::eventFilter(watched, event);
}

void DBusMenuExporter::scheduleFlush()
{
    // Starting only when idle keeps the timer from being pushed back; a running timer already
    // covers later changes.
    if (!flushTimer_->isActive())
        flushTimer_->start();
}

void DBusMenuExporter::flush()
{
    // Without registration nothing is sent, and the pending flags stay as they are.
    if (!registered_)
        return;
    // A layout change supersedes item updates: pending ids are dropped since hosts re-read the
    // tree, and the revision rises to match later GetLayout replies.
    if (std::exchange(layoutDirty_, false)) {
        changed_.clear();
        ++revision_;
        QDBusMessage signal = QDBusMessage::createSignal(path_, kMenuInterface, QStringLiteral("LayoutUpdated"));
        // Parent 0 tells the host that the tree changed from the root down.
        signal << revision_ << 0;
        send(signal);
        return;
    }
    sni::MenuPropertiesList updated;
    // Ids whose action has been destroyed since are skipped.
    for (const int id : std::as_const(changed_))
        if (QAction* action = actions_.value(id))
            updated.append({id, propertiesOf(action)});
    changed_.clear();
    // Nothing is sent when all the changed actions are gone.
    if (updated.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(path_, kMenuInterface, QStringLiteral("ItemsPropertiesUpdated"));
    // The second argument, the list of removed properties, is always empty.
    signal << QVariant::fromValue(updated) << QVariant::fromValue(sni::MenuKeysList());
    send(signal);
}

int DBusMenuExporter::idOf(QAction* action)
{
    // An id is reused only while actions_ still holds this very action for it; otherwise the
    // action gets a fresh id.
    if (const auto found = ids_.constFind(action); found != ids_.cend() && actions_.value(*found) == action)
        return *found;
    // Ids count up from 1 and are never handed out twice, so 0 stays the root.
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    // Both maps drop the action once it is destroyed.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        ids_.remove(action);
        actions_.remove(id);
    });
    // A submenu is watched as soon as its action gets an id, so items added to it later are
    // noticed.
    if (action->menu())
        watchMenu(action->menu());
    return id;
}

QMenu* DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return menu_;
    const QAction* action = actions_.value(id);
    // Null for unknown ids and for items without a submenu.
    return action ? action->menu() : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(QAction* action) const
{
    QVariantMap properties;
    // Separators carry only their type; other items carry a label and, where they apply, submenu
    // and toggle keys.
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (action->isCheckable()) {
            // Checkable actions in an exclusive group show as radio items, other checkable ones as
            // checkmarks; toggle-state is 1 or 0.
            const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
            properties.insert(QStringLiteral("toggle-type"), radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    // enabled and visible are sent only when false, leaving the host's true default in place
    // otherwise.
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    return properties;
}

void DBusMenuExporter::handleEvent(int id, const QString& eventId)
{
    // Only "clicked" for any item and "opened" for the root are acted on; other event names are
    // ignored.
    if (eventId == QLatin1String("clicked"))
        activate(id);
    else if (id == 0 && eventId == QLatin1String("opened") && opened_)
        opened_();
}

void DBusMenuExporter::activate(int id)
{
    // After the reply, outside the bus's call: the command may open a modal window or quit.
    QTimer::singleShot(0, this, [this, id] {
        // The id is looked up again when the timer fires, so an action destroyed or disabled
        // meanwhile is not triggered.
        if (QAction* action = actions_.value(id); action && action->isEnabled())
            action->trigger();
    });
}

QString DBusMenuExporter::introspect(const QString&) const
{
    // A fixed description of the menu interface; the path argument is not used.
    return QStringLiteral(
        "<interface name=\"com.canonical.dbusmenu\">"
        "<property name=\"Version\" type=\"u\" access=\"read\"/>"
        "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
        "<method name=\"GetLayout\"><arg type=\"i\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
        "<arg type=\"as\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
        "<arg type=\"(ia{sv}av)\" direction=\"out\"/></method>"
        "<method name=\"GetGroupProperties\"><arg type=\"ai\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"a(ia{sv})\" direction=\"out\"/></method>"
        "<method name=\"GetProperty\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"v\" direction=\"out\"/></method>"
        "<method name=\"Event\"><arg type=\"i\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"v\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/></method>"
        "<method name=\"EventGroup\"><arg type=\"a(isvu)\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/></method>"
        "<method name=\"AboutToShow\"><arg type=\"i\" direction=\"in\"/><arg type=\"b\" direction=\"out\"/></method>"
        "<method name=\"AboutToShowGroup\"><arg type=\"ai\" direction=\"in\"/><arg type=\"ai\" direction=\"out\"/>"
        "<arg type=\"ai\" direction=\"out\"/></method>"
        "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\"/><arg type=\"a(ias)\"/></signal>"
        "<signal name=\"LayoutUpdated\"><arg type=\"u\"/><arg type=\"i\"/></signal>"
        "<signal name=\"ItemActivationRequested\"><arg type=\"i\"/><arg type=\"u\"/></signal>"
        "</interface>");
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString& member = message.member();
    const QVariantList args = message.arguments();
    // Property calls are always answered here, with a value or an error, and never passed on.
    if (message.interface() == dbus::kPropertiesInterface) {
        const QVariantMap all{{QStringLiteral("Version"), 3u},
                              {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                              {QStringLiteral("Status"), QStringLiteral("normal")},
                              {QStringLiteral("IconThemePath"), QStringList()}};
        if (member == QLatin1String("GetAll")) {
            dbus::reply(connection, message, {all});
        } else if (member == QLatin1String("Get") && args.size() == 2 && all.contains(args.at(1).toString())) {
            dbus::reply(connection, message, {QVariant::fromValue(QDBusVariant(all.value(args.at(1).toString())))});
        } else {
            dbus::replyError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                       QStringLiteral("no such property"));
        }
        return true;
    }
    // Calls with no interface are treated as menu calls; calls for another interface are left to
    // other handlers by returning false.
    if (!message.interface().isEmpty() && message.interface() != kMenuInterface)
        return false;
    // The group calls are checked before their first argument is read, so a wrongly typed one gets
    // an error reply instead.
    if ((member == QLatin1String("GetGroupProperties") || member == QLatin1String("AboutToShowGroup") ||
         member == QLatin1String("EventGroup")) &&
        (args.isEmpty() || !hasSignature(args.at(0), member == QLatin1String("EventGroup") ? QLatin1String("a(isvu)") : QLatin1String("ai")))) {
        dbus::replyError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                   QStringLiteral("arguments of another type expected"));
        return true;
    }

    // read_ runs before the reply is built, so any change it makes to the actions is in this
    // reply.
    if (read_ && (member == QLatin1String("GetLayout") || member == QLatin1String("GetGroupProperties") ||
                  member == QLatin1String("GetProperty")))
        read_();
    // Arguments are parent id, depth and property names; the names are not used, and every node
    // carries all its properties.
    if (member == QLatin1String("GetLayout") && args.size() >= 2) {
        const int parent = args.at(0).toInt();
        const int depth = args.at(1).toInt();
        QMenu* parentMenu = menuOf(parent);
        // The root always exists; any other parent must be a live action.
        if (parent != 0 && !actions_.value(parent)) {
            dbus::replyError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                       QStringLiteral("no such menu item"));
            return true;
        }
        // Held in a std::function so the lambda can call itself for each level.
        const std::function<sni::MenuLayout(int, QAction*, QMenu*, int)> node =
            [&](int id, QAction* action, QMenu* menu, int levels) {
                sni::MenuLayout layout;
                layout.id = id;
                if (action)
                    layout.properties = propertiesOf(action);
                else
                    layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
                // Depth -1 means unlimited and stays -1; a positive depth drops by one per level
                // until 0 stops: depth 1 from the root gives its items without their children.
                if (menu && levels != 0)
                    for (QAction* child : menu->actions())
                        layout.children.append(node(idOf(child), child, child->menu(), levels < 0 ? -1 : levels - 1));
                return layout;
            };
        // The root node has no action and so carries only children-display.
        const sni::MenuLayout layout = node(parent, actions_.value(parent), parentMenu, depth);
        // The current revision lets the host match this layout against later LayoutUpdated
        // signals.
        dbus::reply(connection, message, {revision_, QVariant::fromValue(layout)});
        return true;
    }
    if (member == QLatin1String("GetGroupProperties") && !args.isEmpty()) {
        const QList<int> ids = qdbus_cast<QList<int>>(args.at(0));
        sni::MenuPropertiesList list;
        for (const int id : ids) {
            // Unknown ids are left out of the reply rather than reported.
            if (id == 0)
                list.append({0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}});
            else if (QAction* action = actions_.value(id))
                list.append({id, propertiesOf(action)});
        }
        dbus::reply(connection, message, {QVariant::fromValue(list)});
        return true;
    }
    if (member == QLatin1String("GetProperty") && args.size() == 2) {
        const int id = args.at(0).toInt();
        QAction* action = actions_.value(id);
        // An unknown nonzero id gives an empty map, so the lookup finds no value.
        const QVariantMap properties = action ? propertiesOf(action)
                                       : id == 0 ? QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}}
                                                 : QVariantMap();
        dbus::reply(connection, message, {QVariant::fromValue(QDBusVariant(properties.value(args.at(1).toString())))});
        return true;
    }
    if (member == QLatin1String("Event") && args.size() >= 2) {
        // The reply goes out at once; a clicked action runs later, from activate's timer.
        handleEvent(args.at(0).toInt(), args.at(1).toString());
        dbus::reply(connection, message);
        return true;
    }
    if (member == QLatin1String("EventGroup") && !args.isEmpty()) {
        QList<int> unknown;
        // Ids that are neither a live action nor the root are returned as errors; the rest are
        // handled in order.
        for (const sni::MenuEvent& event : demarshalled<sni::MenuEvent>(args.at(0))) {
            if (!actions_.value(event.id) && event.id != 0)
                unknown.append(event.id);
            else
                handleEvent(event.id, event.eventId);
        }
        dbus::reply(connection, message, {QVariant::fromValue(unknown)});
        return true;
    }
    if (member == QLatin1String("AboutToShow") && !args.isEmpty()) {
        // The application refreshes the states of a menu's items as it opens.
        if (QMenu* menu = menuOf(args.at(0).toInt()))
            emit menu->aboutToShow();
        // The reply is always false; changes that aboutToShow handlers make to items with ids
        // reach the host through flush.
        dbus::reply(connection, message, {false});
        return true;
    }
    if (member == QLatin1String("AboutToShowGroup") && !args.isEmpty()) {
        QList<int> unknown;
        const QList<int> ids = qdbus_cast<QList<int>>(args.at(0));
        for (const int id : ids) {
            if (QMenu* menu = menuOf(id))
                emit menu->aboutToShow();
            else
                unknown.append(id);
        }
        // libdbusmenu-gtk (XFCE's panel) asks so only as it maps the menu, and tells no "opened" for its top;
        // GNOME's AppIndicator asks AboutToShow as it takes an icon in, and tells "opened" as it opens.
        if (ids.contains(0) && opened_)
            opened_();
        // The first list, of ids to update, is always empty; the second names ids without a menu,
        // items with no submenu included.
        dbus::reply(connection, message, {QVariant::fromValue(QList<int>()), QVariant::fromValue(unknown)});
        return true;
    }
    // Unknown members, and known ones with too few arguments, return false.
    return false;
}

} // namespace platform
