#include "platform/desktop/widgets/StatusNotifierTray.h"

#include "platform/desktop/widgets/DBusMenuExporter.h"
#include "platform/desktop/widgets/PointerPresses.h"
#include "platform/desktop/widgets/StatusNotifierIcon.h"
#include "platform/desktop/widgets/StatusNotifierWatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// How long the hosts' reading of newly registered icons must have paused before they are put in order, and
// how often a host that goes on reading them (a slow one, or one that reads again at each change of status)
// sees them put in order again.
constexpr int kSettleMs = 500;
constexpr int kOrderings = 3;
// How long after a press a host may take to ask for the menu, on a busy machine too.
constexpr int kMenuAskMs = 1500;

// Icons of items gone, hidden and kept while the program runs: a host may read them at any time, and takes
// them back when the next item shows them. Deleted as the event loop ends.
struct Spares {
    QList<QPointer<StatusNotifierIcon>> items;
    QPointer<DBusMenuExporter> exporter;
    // The connection the icons are listed on, one of their own: as it closes, the watchers drop them all.
    QString bus;
    quint64 buses = 0;
};

Spares& spares()
{
    static Spares kept;
    static const bool flushed = [] {
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             &StatusNotifierWatch::shared(), [] {
                                 for (const QPointer<StatusNotifierIcon>& item : std::as_const(kept.items))
                                     delete item;
                                 kept.items.clear();
                                 delete kept.exporter;
                             });
        return true;
    }();
    (void)flushed;
    return kept;
}

bool gnomeHost()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

QDBusConnection listingBus()
{
    Spares& kept = spares();
    if (kept.bus.isEmpty())
        kept.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("tray-icons-%1").arg(++kept.buses))
                       .name();
    return QDBusConnection(kept.bus);
}

} // namespace

StatusNotifierTray::StatusNotifierTray(QMenu* menu, std::function<void(QPoint)> popUp, std::function<void()> read)
    : context_(std::make_unique<QObject>()), menu_(menu), popUp_(std::move(popUp)), read_(std::move(read)),
      holdBack_(!gnomeHost())
{
    settle_ = new QTimer(context_.get());
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    QObject::connect(settle_, &QTimer::timeout, context_.get(), [this] {
        // A press on an icon may be about to open its menu: the host asks for it a moment later, and an icon
        // shown again meanwhile loses it (XFCE's panel drops the button, and the menu with it). Once the host
        // asked, the icons stay as they are; a press that opened nothing has them put in order after all.
        if (PointerPresses::shared().pressedWithin(kMenuAskMs)) {
            settle_->start();
            return;
        }
        --orderingsLeft_;
        orderItems();
    });
}

StatusNotifierTray::~StatusNotifierTray()
{
    context_.reset();
    // While the program runs a host may read an icon at any time: the icons are hidden and kept for the next
    // item, and so is the menu's export. Once no event loop runs any more, all go at once.
    const bool running = QThread::currentThread()->loopLevel() > 0 && !QCoreApplication::closingDown();
    for (const QPointer<StatusNotifierIcon>& item : std::as_const(items_)) {
        if (!item)
            continue;
        if (running) {
            item->setActive(false);
            item->hold(false);
            item->setOwner(item->menuPath(), {}, {});
            // Goes with the application object at the latest.
            item->setParent(&StatusNotifierWatch::shared());
            spares().items.append(item);
        } else {
            delete item;
        }
    }
    if (exporter_) {
        exporter_->setOpened({});
        exporter_->setRead({});
    }
    if (exporter_ && running) {
        exporter_->setMenu(nullptr);
        exporter_->setParent(&StatusNotifierWatch::shared());
        spares().exporter = exporter_;
    } else {
        delete exporter_;
    }
}

void StatusNotifierTray::enter()
{
    entered_ = true;
    // A new watcher knows nothing of the items: all of them again, the last slot first, as hosts put each new
    // icon left of those before it.
    bool any = false;
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
        if (!items_.at(i))
            continue;
        // Shown once in order: an icon a host shows and that is then shown again may lose a click's menu.
        items_.at(i)->hold(holdBack_);
        items_.at(i)->registerWithWatcher();
        any = true;
    }
    if (any)
        orderOnceRead();
}

void StatusNotifierTray::leave()
{
    entered_ = false;
    settle_->stop();
    orderingsLeft_ = 0;
    for (const QPointer<StatusNotifierIcon>& item : std::as_const(items_))
        if (item)
            item->setActive(false);
}

StatusNotifierIcon* StatusNotifierTray::makeItem(bool registered)
{
    static quint64 number = 0;
    Spares& kept = spares();
    if (!exporter_ && kept.exporter) {
        exporter_ = kept.exporter;
        kept.exporter.clear();
        exporter_->setParent(nullptr);
        exporter_->setMenu(menu_);
    }
    if (!exporter_)
        exporter_ = new DBusMenuExporter(menu_, QStringLiteral("/StatusNotifierMenu/%1").arg(++number));
    // A menu a host opened at an icon is the host's to close: showing the icons again takes them away for a
    // moment, and XFCE's panel drops an icon's button, and the menu open at it, as it goes passive. The icons
    // stay as the user found them.
    exporter_->setOpened([this, context = QPointer<QObject>(context_.get())] {
        if (!context)
            return;
        orderingsLeft_ = 0;
        settle_->stop();
        showHeld();
    });
    exporter_->setRead(read_);
    // Hosts read the menu on the connection they read the icon on.
    exporter_->exportOn(listingBus());
    const QPointer<QObject> context = context_.get();
    const auto popUp = [this, context](QPoint at, bool contextMenu) {
        // Off X a menu without a window of the program's own opens as a window by itself, wherever the
        // compositor puts it: only for a host that asks for the context menu, having none of its own.
        if (context && (contextMenu || QGuiApplication::platformName() == QLatin1String("xcb")))
            popUp_(at);
    };
    const auto read = [this, context](const QString& reader, bool first) {
        // Only the watcher's own first reads count: a host in its process (XFCE's) reads on as it takes the
        // icons in, while anyone else's are no sign of that, nor are a host's reads of icons it shows already.
        // Each showing again in order is a moment a click on an icon may lose its menu: no more than needed.
        if (context && orderingsLeft_ > 0 && first && reader == StatusNotifierWatch::shared().owner())
            settle_->start();
    };
    kept.items.removeAll(nullptr);
    for (qsizetype i = 0; i < kept.items.size(); ++i) {
        if (kept.items.at(i)->isRegisteredWithWatcher() != registered)
            continue;
        StatusNotifierIcon* item = kept.items.takeAt(i);
        item->setParent(nullptr);
        item->setOwner(exporter_->path(), popUp, read);
        if (item->busName() != kept.bus)
            item->setBus(listingBus());
        return item;
    }
    if (registered)
        return nullptr;
    return new StatusNotifierIcon(listingBus(), QStringLiteral("/StatusNotifierItem/%1").arg(++number),
                                  exporter_->path(), popUp, read);
}

void StatusNotifierTray::orderOnceRead()
{
    orderingsLeft_ = kOrderings;
    settle_->start();
}

void StatusNotifierTray::orderItems()
{
    if (!entered_)
        return;
    // Shown again the last first: each host puts it left of those before it, whatever order it took them in.
    QList<StatusNotifierIcon*> shown;
    for (qsizetype i = 0; i < shownCount_ && i < items_.size(); ++i)
        if (items_.at(i))
            shown.append(items_.at(i));
    for (StatusNotifierIcon* item : std::as_const(shown))
        item->setActive(false);
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        shown.at(i)->hold(false);
        shown.at(i)->setActive(true);
    }
}

void StatusNotifierTray::showHeld()
{
    for (qsizetype i = items_.size() - 1; i >= 0; --i)
        if (items_.at(i))
            items_.at(i)->hold(false);
}

void StatusNotifierTray::prepareSlots(qsizetype count)
{
    items_.removeAll(nullptr);
    // A kept icon the watcher has already taken stands right of this tray's icons, all newer: it serves the
    // slots after them. Any other icon is taken anew, left of them all, so the slots before take the new
    // icons and the icons they had move on to the slots after, keeping their places on the host.
    QList<QPointer<StatusNotifierIcon>> fresh;
    while (items_.size() + fresh.size() < count) {
        if (fresh.isEmpty())
            if (StatusNotifierIcon* kept = makeItem(true)) {
                items_.append(kept);
                continue;
            }
        fresh.append(makeItem(false));
    }
    items_ = fresh + items_;
}

void StatusNotifierTray::showSlot(qsizetype index, const QIcon& icon, bool drawn, const QString& toolTip)
{
    if (items_.size() <= index)
        prepareSlots(index + 1);
    QPointer<StatusNotifierIcon>& item = items_[index];
    // Also what changed while another tray showed the slot.
    if (drawn || item->icon().cacheKey() != icon.cacheKey())
        item->setIcon(icon);
    item->setToolTip(toolTip);
    item->setTitle(QStringLiteral("%1 %2").arg(QCoreApplication::applicationName()).arg(index + 1));
    item->setActive(true);
}

void StatusNotifierTray::labelSlot(qsizetype index, const QString& label, const QString& guide)
{
    if (index < items_.size() && items_.at(index))
        items_.at(index)->setLabel(label, guide);
}

bool StatusNotifierTray::drawsLabels() const
{
    // GNOME's AppIndicator host draws a label beside each icon at the panel's font, whose icons are 16 px: too
    // small for digits to read. Other hosts ignore the label.
    return gnomeHost();
}

void StatusNotifierTray::hideSlotsFrom(qsizetype count)
{
    shownCount_ = count;
    items_.removeAll(nullptr);
    if (items_.size() <= count)
        return;
    // Hosts list a passive item too (KDE's among its hidden ones), and a watcher drops an item only as the
    // connection it came on closes: the icons beyond the count are kept off the bus, the others move to a new
    // connection and are listed again as with a new watcher, and the old connection closes.
    Spares& kept = spares();
    const QString old = std::exchange(kept.bus, {});
    const QDBusConnection bus = listingBus();
    while (items_.size() > count) {
        const QPointer<StatusNotifierIcon> item = items_.takeLast();
        item->unregister();
        item->setOwner(item->menuPath(), {}, {});
        item->setParent(&StatusNotifierWatch::shared());
        kept.items.append(item);
    }
    for (const QPointer<StatusNotifierIcon>& item : std::as_const(kept.items))
        if (item && item->busName() == old)
            item->unregister();
    if (exporter_)
        exporter_->exportOn(bus);
    for (const QPointer<StatusNotifierIcon>& item : std::as_const(items_)) {
        item->setBus(bus);
        item->hold(holdBack_);
        item->setActive(true);
    }
    QDBusConnection::disconnectFromBus(old);
    if (entered_)
        enter();
}

void StatusNotifierTray::showMore(qsizetype before, qsizetype count)
{
    // New ones registered once their pixels are there, the last first; they stand before the others.
    (void)before;
    bool registered = false;
    for (qsizetype i = std::min(count, items_.size()) - 1; i >= 0; --i) {
        if (!items_.at(i) || items_.at(i)->isRegisteredWithWatcher())
            continue;
        items_.at(i)->hold(holdBack_);
        items_.at(i)->registerWithWatcher();
        registered = true;
    }
    if (registered)
        orderOnceRead();
    else if (!settle_->isActive())
        orderItems();
}

} // namespace platform
