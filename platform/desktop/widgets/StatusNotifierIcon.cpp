/*
 * Exports one tray icon as a StatusNotifierItem on a D-Bus connection, answering the bus as a
 * virtual object: property reads, introspection and method calls all go through handleMessage.
 * setBus registers the object at its path, and registerWithWatcher announces that path to the
 * watcher. registerWithWatcher also records the watcher's generation, so a watcher that appears
 * later counts as not yet told; unregister undoes both. The text setters emit their change signal
 * only when the value differs, while setIcon always signals. The Read callback hears of every
 * successful property read, flagged when it is a sender's first since the last announcement.
 * Clicks reach the PopUp callback after the reply, from the event loop.
 */
#include "platform/desktop/widgets/StatusNotifierIcon.h"

#include "platform/desktop/widgets/DBusReplies.h"
#include "platform/desktop/widgets/StatusNotifierWatch.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <QtEndian>

#include <utility>

namespace platform::sni {

// The shapes of the interface's values.
struct Image {
    // Pixel width and height, and the pixels as 4 bytes each in the order argbBytes writes them.
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using Images = QList<Image>;
// Only the title is ever filled; the icon name, images and text are sent empty.
struct ToolTip {
    QString iconName;
    Images images;
    QString title;
    QString text;
};

} // namespace platform::sni

// Lets these types travel in a QVariant, which QVariant::fromValue and qDBusRegisterMetaType need.
Q_DECLARE_METATYPE(platform::sni::Image)
Q_DECLARE_METATYPE(platform::sni::ToolTip)

namespace platform::sni {

// Marshalled as the struct (iiay), matching the type given in introspect.
QDBusArgument& operator<<(QDBusArgument& arg, const Image& image)
{
    arg.beginStructure();
    arg << image.width << image.height << image.argb;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Image& image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.argb;
    arg.endStructure();
    return arg;
}
// Marshalled as (sa(iiay)ss), matching the ToolTip property's introspected type.
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.images << tip.title << tip.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.images >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}
} // namespace platform::sni

namespace platform {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

void registerTypes()
{
    // The function-local static makes the registrations run once, on the first construction.
    static const bool registered = [] {
        qDBusRegisterMetaType<sni::Image>();
        qDBusRegisterMetaType<sni::Images>();
        qDBusRegisterMetaType<sni::ToolTip>();
        return true;
    }();
    (void)registered;
}

// Sizes of panels from 16 to 32 pixels; a host scales the one nearest its own.
constexpr int kIconSizes[] = {16, 22, 24, 32};

} // namespace

StatusNotifierIcon::StatusNotifierIcon(const QDBusConnection& bus, QString path, QString menuPath, PopUp popUp,
                                       Read read)
    : path_(std::move(path)),
      menuPath_(std::move(menuPath)),
      popUp_(std::move(popUp)),
      read_(std::move(read)),
      bus_(QString())
{
    registerTypes();
    setBus(bus);
}

StatusNotifierIcon::~StatusNotifierIcon()
{
    unregister();
}

void StatusNotifierIcon::unregister()
{
    // exchange reads and clears the flag together, so the path is unregistered at most once.
    if (std::exchange(registered_, false))
        bus_.unregisterObject(path_);
    active_ = false;
    held_ = false;
    // Zero means no watcher has been told; isRegisteredWithWatcher never counts it.
    registeredWith_ = 0;
    // A copy left would keep the connection open.
    bus_ = QDBusConnection(QString());
}

void StatusNotifierIcon::setBus(const QDBusConnection& bus)
{
    // The old path is dropped first, so the object is only ever exported on one connection.
    unregister();
    bus_ = bus;
    // Succeeds only on a live connection with the path free; SingleNode answers at the path itself
    // only. Without it, signals are dropped and registerWithWatcher does nothing.
    registered_ = bus_.isConnected() && bus_.registerVirtualObject(path_, this, QDBusConnection::SingleNode);
}

void StatusNotifierIcon::registerWithWatcher()
{
    if (!registered_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    // An object path names this object on its connection.
    call << path_;
    // The call never starts a watcher; where none runs, it goes nowhere.
    call.setAutoStartService(false);
    // Every host's next read counts as its first again.
    readers_.clear();
    // The generation is taken when the call is sent, without waiting for the watcher's reply. A
    // failed send keeps the earlier value.
    if (bus_.send(call))
        registeredWith_ = StatusNotifierWatch::shared().generation();
}

bool StatusNotifierIcon::isRegisteredWithWatcher() const
{
    return registeredWith_ != 0 && registeredWith_ == StatusNotifierWatch::shared().generation();
}

void StatusNotifierIcon::setOwner(QString menuPath, PopUp popUp, Read read)
{
    // NewMenu only when the menu path changes; new callbacks replace the old ones without a
    // signal.
    const bool newMenu = menuPath != menuPath_;
    menuPath_ = std::move(menuPath);
    popUp_ = std::move(popUp);
    read_ = std::move(read);
    if (newMenu)
        emitSignal(QStringLiteral("NewMenu"));
}

void StatusNotifierIcon::setIcon(const QIcon& icon)
{
    icon_ = icon;
    // Clearing the cache makes the next IconPixmap read draw again. NewIcon is sent without
    // comparing icons.
    pixmaps_.clear();
    emitSignal(QStringLiteral("NewIcon"));
}

void StatusNotifierIcon::setToolTip(const QString& toolTip)
{
    if (toolTip == toolTip_)
        return;
    toolTip_ = toolTip;
    emitSignal(QStringLiteral("NewToolTip"));
}

void StatusNotifierIcon::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emitSignal(QStringLiteral("NewTitle"));
}

void StatusNotifierIcon::setLabel(const QString& label, const QString& guide)
{
    if (label == label_ && guide == labelGuide_)
        return;
    label_ = label;
    labelGuide_ = guide;
    // The signal carries the label and the guide as its two arguments.
    emitSignal(QStringLiteral("XAyatanaNewLabel"), {label_, labelGuide_});
}

void StatusNotifierIcon::hold(bool held)
{
    if (held == held_)
        return;
    held_ = held;
    // Held always reports Passive. A change is signalled only while active, because an inactive
    // icon is Passive either way.
    if (active_)
        emitSignal(QStringLiteral("NewStatus"), {held ? QStringLiteral("Passive") : QStringLiteral("Active")});
}

void StatusNotifierIcon::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    // While held, a change of activity leaves the reported Passive status unchanged.
    if (held_)
        return;
    emitSignal(QStringLiteral("NewStatus"), {active ? QStringLiteral("Active") : QStringLiteral("Passive")});
}

void StatusNotifierIcon::emitSignal(const QString& name, const QVariantList& arguments)
{
    // Before registration, or after it failed, signals are dropped.
    if (!registered_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(path_, kItemInterface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

QByteArray StatusNotifierIcon::argbBytes(const QImage& image)
{
    // ARGB32 keeps each pixel as a host-order word; qToBigEndian writes it as the bytes A, R, G, B
    // on any host. A 22×22 image gives 1936 bytes.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian(line[x], out);
    }
    return bytes;
}

QVariant StatusNotifierIcon::property(const QString& name) const
{
    const QString application = QCoreApplication::applicationName();
    if (name == QLatin1String("Category"))
        return QStringLiteral("ApplicationStatus");
    // One id for all the program's icons: hosts keep them together.
    if (name == QLatin1String("Id"))
        return application;
    if (name == QLatin1String("Title"))
        return title_.isEmpty() ? application : title_;
    if (name == QLatin1String("Status"))
        return active_ && !held_ ? QStringLiteral("Active") : QStringLiteral("Passive");
    if (name == QLatin1String("WindowId"))
        return 0;
    // The named icons are empty, so hosts use the pixmaps.
    if (name == QLatin1String("IconName") || name == QLatin1String("OverlayIconName") ||
        name == QLatin1String("AttentionIconName") || name == QLatin1String("AttentionMovieName") ||
        name == QLatin1String("IconThemePath"))
        return QString();
    if (name == QLatin1String("IconPixmap")) {
        // Drawn once per icon, however often the hosts read it.
        if (!pixmaps_.isValid()) {
            sni::Images images;
            if (!icon_.isNull())
                for (const int size : kIconSizes) {
                    // The pixmap may come out at another size than asked; its real size is sent.
                    const QImage image = icon_.pixmap(QSize(size, size)).toImage();
                    if (!image.isNull())
                        images.append({image.width(), image.height(), argbBytes(image)});
                }
            pixmaps_ = QVariant::fromValue(images);
        }
        return pixmaps_;
    }
    if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap"))
        return QVariant::fromValue(sni::Images());
    if (name == QLatin1String("ToolTip"))
        return QVariant::fromValue(sni::ToolTip{QString(), {}, toolTip_, QString()});
    // The host shows the menu for either button; Activate comes only from hosts without menus of their own.
    if (name == QLatin1String("ItemIsMenu"))
        return true;
    // Without a menu path, the item names /NO_DBUSMENU.
    if (name == QLatin1String("Menu"))
        return QVariant::fromValue(QDBusObjectPath(menuPath_.isEmpty() ? QStringLiteral("/NO_DBUSMENU") : menuPath_));
    if (name == QLatin1String("XAyatanaLabel"))
        return label_;
    if (name == QLatin1String("XAyatanaLabelGuide"))
        return labelGuide_;
    // An unknown name gives an invalid value, which Get turns into UnknownProperty.
    return {};
}

QVariantMap StatusNotifierIcon::properties() const
{
    QVariantMap all;
    // Every name in introspect's property list, each read through property().
    for (const char* name : {"Category", "Id", "Title", "Status", "WindowId", "IconName", "IconPixmap",
                             "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                             "AttentionMovieName", "IconThemePath", "ToolTip", "ItemIsMenu", "Menu", "XAyatanaLabel",
                             "XAyatanaLabelGuide"})
        all.insert(QLatin1String(name), property(QLatin1String(name)));
    return all;
}

// The path is ignored: the object answers at one node only.
QString StatusNotifierIcon::introspect(const QString&) const
{
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierItem\">"
        "<property name=\"Category\" type=\"s\" access=\"read\"/>"
        "<property name=\"Id\" type=\"s\" access=\"read\"/>"
        "<property name=\"Title\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
        "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
        "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
        "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
        "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
        "<property name=\"XAyatanaLabel\" type=\"s\" access=\"read\"/>"
        "<property name=\"XAyatanaLabelGuide\" type=\"s\" access=\"read\"/>"
        "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
        "<method name=\"ProvideXdgActivationToken\"><arg name=\"token\" type=\"s\" direction=\"in\"/></method>"
        "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
        "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
        "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
        "<signal name=\"XAyatanaNewLabel\"><arg name=\"label\" type=\"s\"/>"
        "<arg name=\"guide\" type=\"s\"/></signal>"
        "</interface>");
}

bool StatusNotifierIcon::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString& member = message.member();
    const QVariantList args = message.arguments();
    if (message.interface() == dbus::kPropertiesInterface) {
        // A Get or GetAll for another interface is refused; with no arguments the check is
        // skipped. Any other member, Set included, gets UnknownProperty below.
        if (!args.isEmpty() && args.at(0).toString() != kItemInterface) {
            dbus::replyError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                       QStringLiteral("no such interface"));
            return true;
        }
        if (member == QLatin1String("GetAll")) {
            dbus::reply(connection, message, {properties()});
        } else if (member == QLatin1String("Get") && args.size() == 2 && property(args.at(1).toString()).isValid()) {
            dbus::reply(connection, message, {QVariant::fromValue(QDBusVariant(property(args.at(1).toString())))});
        } else {
            dbus::replyError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                       QStringLiteral("no such property"));
            return true;
        }
        // Only reads that were answered reach read_. first holds for a sender's first read since
        // registerWithWatcher cleared readers_.
        if (read_) {
            const bool first = !readers_.contains(message.service());
            readers_.insert(message.service());
            read_(message.service(), first);
        }
        return true;
    }
    // An empty interface is taken as the item's; messages for other interfaces are not handled
    // here.
    if (!message.interface().isEmpty() && message.interface() != kItemInterface)
        return false;
    if (member == QLatin1String("Activate") && QGuiApplication::platformName() != QLatin1String("xcb")) {
        // Off X the program's menu would open as a window of its own wherever the compositor puts it: a host
        // that activates on a left click (KDE's, even for a menu) opens its own menu when refused.
        dbus::replyError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                         QStringLiteral("the item is a menu"));
        return true;
    }
    if (member == QLatin1String("Activate") || member == QLatin1String("ContextMenu") ||
        member == QLatin1String("SecondaryActivate")) {
        // The reply goes out first, whether or not a menu follows.
        dbus::reply(connection, message);
        // Without both coordinates, or without a callback, nothing opens.
        if (args.size() == 2 && popUp_) {
            const QPoint at(args.at(0).toInt(), args.at(1).toInt());
            const bool context = member == QLatin1String("ContextMenu");
            // After the reply: a menu is no business of the bus's call.
            QTimer::singleShot(0, this, [this, at, context] {
                if (popUp_)
                    popUp_(at, context);
            });
        }
        return true;
    }
    // Both are answered and otherwise ignored.
    if (member == QLatin1String("Scroll") || member == QLatin1String("ProvideXdgActivationToken")) {
        dbus::reply(connection, message);
        return true;
    }
    // Any other member is left unhandled.
    return false;
}

} // namespace platform
