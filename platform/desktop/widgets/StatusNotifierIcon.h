#pragma once
// One icon of the tray of StatusNotifierItem hosts: an object on the session bus whose pixels, tooltip and menu
// the host reads whenever it likes, registered with org.kde.StatusNotifierWatcher. Nothing here waits on the
// bus: a host that stops answering holds no call. Main thread.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>

class QDBusMessage;

namespace platform {

// One icon of the tray. Its status (Active or Passive) shows or hides it; the host reads the pixels, drawn at
// the sizes hosts ask most, whenever it likes.
class StatusNotifierIcon final : public QDBusVirtualObject {
public:
    // popUp shows the program's own menu at the point a host without a menu of its own passes, with whether it
    // asked for the context menu (else the icon was activated); read tells each time anyone reads the icon.
    using PopUp = std::function<void(QPoint, bool)>;
    // With the bus name of the reader, and whether it reads the icon for the first time since the icon was
    // registered with a watcher: a host taking it in.
    using Read = std::function<void(const QString&, bool)>;
    StatusNotifierIcon(const QDBusConnection& bus, QString path, QString menuPath, PopUp popUp, Read read);
    ~StatusNotifierIcon() override;

    QString path() const { return path_; }
    QString menuPath() const { return menuPath_; }
    // Hands the icon to another owner, as a kept icon is used again.
    void setOwner(QString menuPath, PopUp popUp, Read read);
    void setIcon(const QIcon& icon);
    QIcon icon() const { return icon_; }
    void setToolTip(const QString& toolTip);
    // The name hosts list it by; the application's until set.
    void setTitle(const QString& title);
    // The text a host that draws one (GNOME's) shows beside the icon, in the panel's font, and the widest text
    // it usually takes, which holds its width.
    void setLabel(const QString& label, const QString& guide);
    void setActive(bool active);
    bool isActive() const { return active_; }
    // Held, it stays Passive to the hosts whatever it is set to, until let go.
    void hold(bool held);
    bool isHeld() const { return held_; }
    // Asks the watcher to show it to its hosts; the answer is not waited for.
    void registerWithWatcher();
    // Registered with the watcher that runs now.
    bool isRegisteredWithWatcher() const;
    // Off the bus, holding no connection.
    void unregister();
    // Exported on `bus` instead: watchers drop an item only as the connection it came on closes, so the icons
    // leave the hosts with the connection they share. Registered with no watcher there yet.
    void setBus(const QDBusConnection& bus);
    QString busName() const { return bus_.name(); }

    // The pixels hosts read at a size: ARGB32 in network byte order.
    static QByteArray argbBytes(const QImage& image);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariant property(const QString& name) const;
    QVariantMap properties() const;
    void emitSignal(const QString& name, const QVariantList& arguments = {});

    QString path_;
    QString menuPath_;
    PopUp popUp_;
    Read read_;
    QDBusConnection bus_;
    bool registered_ = false;
    // Who read it since it was last registered with a watcher.
    QSet<QString> readers_;
    // The watcher's generation it was registered with (StatusNotifierWatch::generation), 0 for none.
    quint64 registeredWith_ = 0;
    QIcon icon_;
    // IconPixmap of icon_, drawn on the first read.
    mutable QVariant pixmaps_;
    QString toolTip_;
    QString title_;
    QString label_;
    QString labelGuide_;
    bool active_ = false;
    bool held_ = false;
};

} // namespace platform
