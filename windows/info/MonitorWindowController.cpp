/*
 * Shared base for the windows that show one aspect of a monitored computer, plus the localizing
 * and "%@"-filling helpers they use. A window may be set directly or come from a maker. window()
 * then runs the maker once, installs the menu bar, sets the title and runs any pending
 * whenWindowMade action. The title reads "kind - computer" and is rebuilt only when the computer's
 * name changes.
 */
#include "windows/info/MonitorWindowController.h"

#include "acquisition/MonitoringClient.h"
#include "platform/desktop/widgets/ApplicationMenuBar.h"
#include "platform/foundation/Bundle.h"

#include <QWidget>

#include <utility>

QString infowindows::localized(const QString& key)
{
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(key) : key;
}

// "%@" slots are filled in order; e.g. "%@ - %@" with {"Disks", "Office"} gives "Disks - Office".
// Extra objects are ignored and unfilled "%@" stay in the text.
QString infowindows::withObjects(const QString& format, const QStringList& objects)
{
    QString text;
    qsizetype from = 0;
    for (const QString& object : objects) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        text += format.mid(from, at - from) + object;
        from = at + 2;
    }
    return text + format.mid(from);
}

MonitorWindowController::MonitorWindowController(ClientPtr client, QString defaultTitle)
    : monitorClient_(std::move(client))
    , defaultWindowTitle_(std::move(defaultTitle))
{
}

MonitorWindowController::~MonitorWindowController() = default;

void MonitorWindowController::setWindow(std::unique_ptr<QWidget> window)
{
    window_ = std::move(window);
    // Clearing the remembered name makes the next showTitle title the new window.
    titledName_.reset();
    platform::ApplicationMenuBar::installInto(window_.get());
}

QWidget* MonitorWindowController::window() const
{
    if (!window_ && maker_) {
        auto* self = const_cast<MonitorWindowController*>(this);
        // The maker is cleared before it runs, so it is called at most once even if it yields no
        // window.
        self->setWindow(std::exchange(self->maker_, {})());
        self->showTitle();
        if (auto action = std::exchange(self->whenMade_, {}); action && window_)
            action(window_.get());
    }
    return window_.get();
}

void MonitorWindowController::whenWindowMade(std::function<void(QWidget*)> action)
{
    // An existing window runs the action now; with neither a window nor a maker, the action is
    // dropped.
    if (window_ || !maker_) {
        if (window_ && action)
            action(window_.get());
        return;
    }
    whenMade_ = std::move(action);
}

void MonitorWindowController::openWindow()
{
    updateContents();
    window();
    // A maker may return no window.
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MonitorWindowController::closeWindow()
{
    if (window_)
        window_->close();
}

void MonitorWindowController::updateContents()
{
    // Filling needs the window.
    window();
    showTitle();
}

void MonitorWindowController::setComputerName(const QString& name)
{
    if (name == computerName_)
        return;
    computerName_ = name;
    // At once: the kinds a tick does not refresh, and hidden windows, show it too.
    showTitle();
}

void MonitorWindowController::showTitle()
{
    if (!window_ || !monitorClient_)
        return;
    // isNull tells a name that was never set apart from one set to the empty string.
    const QString name = computerName_.isNull() ? monitorClient_->machineName() : computerName_;
    // Every tick asks; the title is made again only for another name.
    if (titledName_ && *titledName_ == name)
        return;
    titledName_ = name;
    window_->setWindowTitle(infowindows::withObjects(infowindows::localized(QStringLiteral("%@ - %@")), {defaultWindowTitle_, name}));
}
