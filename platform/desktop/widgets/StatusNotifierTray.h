#pragma once
// The tray of StatusNotifierItem hosts (XFCE's panel, KDE, GNOME's AppIndicator, waybar, swaybar), the
// program's own rather than Qt's (see TrayTransport.h): a StatusNotifierIcon per slot and the menu exported for
// the host to show, registered with the watcher that runs now and again with every new one, and put in the
// title's order. A host reads icons and menu whenever it likes: icons beyond the count leave the hosts, and icons
// are kept for reuse, by the next item too, and destroyed only once the bus let go of them. Nothing waits on the host. Made and owned by
// QtStatusItem; main thread.

#include "platform/desktop/widgets/TrayTransport.h"

#include <QList>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QObject;
class QTimer;

namespace platform {

class DBusMenuExporter;
class StatusNotifierIcon;

class StatusNotifierTray final : public TrayTransport {
public:
    // `popUp` opens `menu` at a point, for a host without a menu of its own; `read` is called before anyone
    // reads the exported menu over the bus.
    StatusNotifierTray(QMenu* menu, std::function<void(QPoint)> popUp, std::function<void()> read);
    ~StatusNotifierTray() override;

    void enter() override;
    void leave() override;
    void prepareSlots(qsizetype count) override;
    void showSlot(qsizetype index, const QIcon& icon, bool drawn, const QString& toolTip) override;
    void labelSlot(qsizetype index, const QString& label, const QString& guide) override;
    bool drawsLabels() const override;
    void hideSlotsFrom(qsizetype count) override;
    void showMore(qsizetype before, qsizetype count) override;
    bool hostsReadClosedMenu() const override { return true; }

private:
    // A kept icon or a new one; with `registered`, only one the watcher has taken already.
    StatusNotifierIcon* makeItem(bool registered);
    void orderOnceRead();
    void orderItems();
    // The icons held back until they are put in order shown as they are.
    void showHeld();

    // Lives as long as the tray: the context of its connections and its icons' calls back.
    std::unique_ptr<QObject> context_;
    QMenu* menu_;
    std::function<void(QPoint)> popUp_;
    std::function<void()> read_;
    bool entered_ = false;
    // By slot. Hosts keep an icon where they first took it, a newer one left of those before it (GNOME's), or
    // sort them by title (KDE's): the icons of the slots are registered with the watcher the first slot last,
    // and each slot's icon takes the slot's title.
    QList<QPointer<StatusNotifierIcon>> items_;
    qsizetype shownCount_ = 0;
    // Icons registered with a watcher are held back (Passive) until its hosts stopped reading them for a
    // moment, then shown in order, which puts them in order on hosts that took them in any; a host that takes
    // one in later gets them in order again, a few times at most.
    QTimer* settle_ = nullptr;
    // GNOME's AppIndicator host misses what comes of an icon it took in Passive (its status going Active, its
    // new picture), and keeps it hidden or stale: there icons are shown at once and put in order after.
    bool holdBack_ = true;
    int orderingsLeft_ = 0;
    DBusMenuExporter* exporter_ = nullptr;
};

} // namespace platform
