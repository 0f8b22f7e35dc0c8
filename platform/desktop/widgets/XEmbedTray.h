#pragma once
// The tray of XEmbed hosts on X (trayer, XFCE's panel without its StatusNotifier tray, tint2): one
// QSystemTrayIcon per slot, shown whether or not a tray host runs and docked by Qt when one starts; the menu for
// either button. Used only where no StatusNotifierWatcher runs (see TrayTransport.h). Made and owned by
// QtStatusItem; main thread.
//
// Hosts order the icons in one of two ways: by docking, each new icon left of those before (trayer), or by the
// icon windows' names (tint2 by default). Every slot's window is named for its slot ("Kelvaro 2") before it
// docks, and the slots dock the last first: either way slot 1 stands leftmost.

#include "platform/desktop/widgets/TrayTransport.h"

#include <QList>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QObject;
class QWidget;
class QSystemTrayIcon;

namespace platform {

class XEmbedTray final : public TrayTransport {
public:
    // `popUp` opens `menu` at a point, for a left click.
    XEmbedTray(QMenu* menu, std::function<void(QPoint)> popUp);
    ~XEmbedTray() override;

    void enter() override {}
    void leave() override;
    void showSlot(qsizetype index, const QIcon& icon, bool drawn, const QString& toolTip) override;
    void hideSlotsFrom(qsizetype count) override;
    void showMore(qsizetype before, qsizetype count) override;

private:
    QSystemTrayIcon* makeIcon();
    void show(qsizetype index);
    void hide(qsizetype index);
    // A window Qt made for an icon: named for the slot whose icon was shown first of those without one.
    void nameWindow(QWidget* window);

    // Lives as long as the tray: the context of its icons' connections.
    std::unique_ptr<QObject> context_;
    QMenu* menu_;
    std::function<void(QPoint)> popUp_;
    QList<QPointer<QSystemTrayIcon>> icons_;
    // Slots shown whose icon has no window yet, in the order they were shown: Qt makes the windows in that
    // order, at once where a host runs, else when one comes.
    QList<qsizetype> unnamed_;
    bool redocking_ = false;
    std::unique_ptr<QObject> namer_;
};

} // namespace platform
