/*
 * Shows the program's notifications through the freedesktop notification service, over a
 * session-bus connection of this center's own. deliverNotification lists each notification in
 * delivered_ and sends Notify asynchronously; notifyAnswered stores the server's id, by which
 * CloseNotification, ActionInvoked and NotificationClosed are later matched. A notification whose
 * identifier is already listed replaces the old one: in place when the old id is known, otherwise
 * the old one is closed once its id arrives. A weakly held delegate decides whether to present
 * while the program is frontmost and hears of deliveries and activations.
 */
#include "platform/desktop/UserNotificationCenter.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

namespace platform {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const char* const kClassName = "UserNotificationCenter";
// The action key the notification protocol reserves for a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");
// The key of the optional action button, which onActionInvoked tells apart from a click on the
// notification itself.
const QString kActionButton = QStringLiteral("action");

// Counts the centers made so each gets a connection name of its own; later calls find the same
// connection again by that name.
std::atomic<int> g_connectionCount{0};

// The body markup of the notification protocol is a small XML subset: these three keep a sensor's name
// ("CPU <b>die</b>", "R&D") as its text.
QString escapedMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}
// When set, defaultCenter returns it instead of its own center.
UserNotificationCenter* g_override = nullptr;

} // namespace

void UserNotificationCenter::setDefaultCenter(UserNotificationCenter* center)
{
    g_override = center;
}

UserNotificationCenter* UserNotificationCenter::defaultCenter()
{
    if (g_override)
        return g_override;
    // Made once, on the first call without an override, as a child of the application object; one
    // that cannot reach the bus is deleted and null is kept, so later calls never retry.
    static UserNotificationCenter* center = [] {
        auto* made = new UserNotificationCenter(QCoreApplication::applicationName(), QString::fromLatin1(kFreedesktopService),
                                                QCoreApplication::instance());
        if (!made->isConnected()) {
            delete made;
            return static_cast<UserNotificationCenter*>(nullptr);
        }
        return made;
    }();
    return center;
}

UserNotificationCenter::UserNotificationCenter(const QString& applicationName, const QString& service, QObject* parent)
    : QObject(parent)
    , applicationName_(applicationName)
    , service_(service)
    , connectionName_(QStringLiteral("kelvaro-user-notifications-%1").arg(++g_connectionCount))
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    connected_ = bus.isConnected();
    if (!connected_) {
        log(kClassName, QStringLiteral("no session bus; user notifications are not shown"));
        return;
    }
    // The service's signals for a clicked action and a closed notification, matched in the slots
    // by server id.
    bus.connect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus.connect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    // A server without "body-markup" shows the body as it comes, escapes and all.
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        // An error reply leaves bodyMarkup_ and capabilitiesKnown_ as they were.
        if (reply.isError())
            return;
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        capabilitiesKnown_ = true;
    });
}

UserNotificationCenter::~UserNotificationCenter()
{
    // Dropping the connection closes it on the bus thread, which then disconnects every object still
    // hooked to its signals; were we still among them, that would race with the rest of our destruction.
    if (connected_) {
        QDBusConnection bus(connectionName_);
        bus.disconnect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        bus.disconnect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                       SLOT(onNotificationClosed(uint, uint)));
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool UserNotificationCenter::isConnected() const
{
    return connected_;
}

void UserNotificationCenter::deliverNotification(const UserNotification& notification)
{
    // 0 asks the server for a new notification; a nonzero id makes it replace that one.
    uint replaces = 0;
    for (qsizetype i = 0; i < delivered_.size(); ++i) {
        const std::shared_ptr<Record> old = delivered_.at(i);
        if (old->notification.identifier != notification.identifier)
            continue;
        // Only the first record with this identifier is taken out before the new one is appended.
        delivered_.removeAt(i);
        if (old->serverId != 0)
            replaces = old->serverId; // the server swaps it in place
        else if (old->shown)
            close(old);
        break;
    }

    auto record = std::make_shared<Record>();
    record->notification = notification;
    // Listed and reported with no activation; onActionInvoked sets it on a copy.
    record->notification.activationType = UserNotification::ActivationType::None;
    delivered_.append(record);

    const std::shared_ptr<UserNotificationCenterDelegate> delegate = delegate_.lock();
    const bool frontmost = frontmost_ && frontmost_();
    // Without a frontmost callback the program counts as not frontmost and always presents;
    // frontmost with no delegate means not presented.
    const bool present = !frontmost || (delegate && delegate->userNotificationCenterShouldPresentNotification(*this, record->notification));
    if (!present || !connected_) {
        // Not presented, the notification it replaces would stay on screen: closed through a
        // record carrying only the old id.
        if (replaces != 0) {
            auto gone = std::make_shared<Record>();
            gone->serverId = replaces;
            gone->shown = true;
            close(gone);
        }
        if (delegate)
            delegate->userNotificationCenterDidDeliverNotification(*this, record->notification);
        return;
    }

    // Subtitle and informative text on two lines: subtitle "GPU" and text "91 C" give "GPU\n91 C";
    // either alone gives no newline.
    QString body = notification.subtitle;
    if (!notification.informativeText.isEmpty())
        body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + notification.informativeText;
    if (bodyMarkup_)
        body = escapedMarkup(body);
    // The default action is labelled with the title; a button is added only when it has a title.
    QStringList actions{kDefaultAction, notification.title};
    if (notification.hasActionButton && !notification.actionButtonTitle.isEmpty())
        actions << kActionButton << notification.actionButtonTitle;

    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    // Notify's arguments: application name, replaced id, empty icon, summary, body, actions, hints
    // and -1, the server's default timeout.
    call << applicationName_ << replaces << QString() << notification.title << body << actions << hints << -1;
    // Marked shown before the reply, so a close in the meantime is deferred until the id arrives
    // rather than skipped.
    record->shown = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, record, watcher] { notifyAnswered(record, watcher); });
}

void UserNotificationCenter::notifyAnswered(const std::shared_ptr<Record>& record, QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        log(kClassName, QStringLiteral("the notification server refused \"%1\": %2").arg(record->notification.title, reply.error().message()));
        // Refused: dropped from the list; the delegate hears nothing.
        delivered_.removeOne(record);
        return;
    }
    record->serverId = reply.value();
    // Closed before its id was known: closed now and not reported as delivered.
    if (record->closeWhenAnswered) {
        closing_.removeOne(record);
        close(record);
        return;
    }
    // Removed while the call was pending: no delivery is reported.
    if (const auto delegate = delegate_.lock(); delegate && delivered_.contains(record))
        delegate->userNotificationCenterDidDeliverNotification(*this, record->notification);
}

void UserNotificationCenter::close(const std::shared_ptr<Record>& record)
{
    // Never sent, or no bus: nothing on the server to close.
    if (!record->shown || !connected_)
        return;
    // Notify not yet answered: notifyAnswered closes it once the id comes.
    if (record->serverId == 0) {
        record->closeWhenAnswered = true;
        closing_.append(record);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << record->serverId;
    QDBusConnection(connectionName_).asyncCall(call);
}

void UserNotificationCenter::removeDeliveredNotification(const QString& identifier)
{
    for (qsizetype i = 0; i < delivered_.size(); ++i) {
        if (delivered_.at(i)->notification.identifier == identifier) {
            const std::shared_ptr<Record> record = delivered_.takeAt(i);
            close(record);
            return;
        }
    }
}

void UserNotificationCenter::removeAllDeliveredNotifications()
{
    // The list is empty before the closes go out; a record still waiting for its id is closed when
    // it arrives.
    const QList<std::shared_ptr<Record>> records = std::exchange(delivered_, {});
    for (const auto& record : records)
        close(record);
}

QList<UserNotification> UserNotificationCenter::deliveredNotifications() const
{
    QList<UserNotification> list;
    for (const auto& record : delivered_)
        list.append(record->notification);
    return list;
}

void UserNotificationCenter::onActionInvoked(uint id, const QString& actionKey)
{
    for (const auto& record : std::as_const(delivered_)) {
        // Id 0 means no id yet, so such records never match.
        if (record->serverId != id || id == 0)
            continue;
        UserNotification activated = record->notification;
        // Every key other than the action button's, the default one included, counts as a click on
        // the contents.
        activated.activationType = actionKey == kActionButton ? UserNotification::ActivationType::ActionButtonClicked
                                                              : UserNotification::ActivationType::ContentsClicked;
        // Keep a reference: the delegate may remove the notification.
        const std::shared_ptr<Record> keep = record;
        if (const auto delegate = delegate_.lock())
            delegate->userNotificationCenterDidActivateNotification(*this, activated);
        return;
    }
}

void UserNotificationCenter::onNotificationClosed(uint id, uint /*reason*/)
{
    for (qsizetype i = 0; i < delivered_.size(); ++i) {
        if (delivered_.at(i)->serverId == id && id != 0) {
            // Closed by the user or the server: dropped from the list without telling the
            // delegate; the reason is not used.
            delivered_.removeAt(i);
            return;
        }
    }
}

} // namespace platform
