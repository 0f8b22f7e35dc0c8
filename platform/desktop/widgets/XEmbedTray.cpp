#include "platform/desktop/widgets/XEmbedTray.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace platform {

namespace {

// Qt's own name for the window of a tray icon on X.
constexpr QLatin1String kIconWindow("QSystemTrayIconSys");

// Sees each window of a tray icon as Qt gives it its X window, before Qt asks the host to dock it.
class WindowWatch final : public QObject {
public:
    explicit WindowWatch(std::function<void(QWidget*)> made) : made_(std::move(made)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WinIdChange && watched->isWidgetType() && watched->objectName() == kIconWindow)
            made_(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> made_;
};

} // namespace

XEmbedTray::XEmbedTray(QMenu* menu, std::function<void(QPoint)> popUp)
    : context_(std::make_unique<QObject>()), menu_(menu), popUp_(std::move(popUp)),
      namer_(std::make_unique<WindowWatch>([this](QWidget* window) { nameWindow(window); }))
{
    QCoreApplication::instance()->installEventFilter(namer_.get());
}

XEmbedTray::~XEmbedTray()
{
    namer_.reset();
    context_.reset();
    // Destroyed once the calls already handed over are done; once no event loop runs any more, at once.
    const bool running = QThread::currentThread()->loopLevel() > 0 && !QCoreApplication::closingDown();
    for (const QPointer<QSystemTrayIcon>& icon : std::as_const(icons_)) {
        if (icon)
            icon->hide();
        if (icon && running)
            icon->deleteLater();
        else
            delete icon;
    }
}

void XEmbedTray::nameWindow(QWidget* window)
{
    // Made again for a host that restarted: it keeps its name.
    if (!window->windowTitle().isEmpty())
        return;
    // Made by Qt alone, for a host that came again: all of them shown again, named and in order.
    if (unnamed_.isEmpty()) {
        if (!std::exchange(redocking_, true))
            QTimer::singleShot(0, context_.get(), [this] {
                redocking_ = false;
                qsizetype count = 0;
                while (count < icons_.size() && icons_.at(count) && icons_.at(count)->isVisible())
                    ++count;
                showMore(0, count);
            });
        return;
    }
    window->setWindowTitle(
        QStringLiteral("%1 %2").arg(QCoreApplication::applicationName()).arg(unnamed_.takeFirst() + 1));
}

void XEmbedTray::show(qsizetype index)
{
    unnamed_.append(index);
    icons_.at(index)->show();
}

void XEmbedTray::hide(qsizetype index)
{
    unnamed_.removeAll(index);
    icons_.at(index)->hide();
}

void XEmbedTray::leave()
{
    unnamed_.clear();
    for (const QPointer<QSystemTrayIcon>& icon : std::as_const(icons_)) {
        if (icon) {
            icon->hide();
            icon->deleteLater();
        }
    }
    icons_.clear();
}

QSystemTrayIcon* XEmbedTray::makeIcon()
{
    auto* icon = new QSystemTrayIcon;
    icon->setContextMenu(menu_);
    QObject::connect(icon, &QSystemTrayIcon::activated, context_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            popUp_(QCursor::pos());
    });
    return icon;
}

void XEmbedTray::showSlot(qsizetype index, const QIcon& icon, bool drawn, const QString& toolTip)
{
    while (icons_.size() <= index)
        icons_.append(nullptr);
    QPointer<QSystemTrayIcon>& shown = icons_[index];
    if (!shown) {
        shown = makeIcon();
        drawn = true;
    }
    if (drawn)
        shown->setIcon(icon);
    if (shown->toolTip() != toolTip)
        shown->setToolTip(toolTip);
}

void XEmbedTray::hideSlotsFrom(qsizetype count)
{
    for (qsizetype i = count; i < icons_.size(); ++i)
        if (icons_.at(i) && icons_.at(i)->isVisible())
            hide(i);
}

void XEmbedTray::showMore(qsizetype, qsizetype count)
{
    // A host that puts each icon it docks left of those before it docks them again in the order they were
    // first shown when it restarts: all again, the last slot first, so the icons read as the title does.
    for (qsizetype i = 0; i < count; ++i)
        if (icons_.at(i)->isVisible())
            hide(i);
    for (qsizetype i = count - 1; i >= 0; --i)
        show(i);
}

} // namespace platform
