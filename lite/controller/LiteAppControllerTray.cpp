// The tray item (title, image and menu), the sensor alerts and the hand-over to Kelvaro.

#include "lite/controller/LiteAppController.h"

#include "app/controller/AppController.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/OutputCacheEntry.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVStringFormat.h"
#include "framework/TEVTimeUtilities.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/BundleImage.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>

namespace lite {

namespace {

// The palette is read only when the application has a GUI; a core-only application gets black.
QColor systemTextColor()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette().color(QPalette::WindowText)
                                                                         : QColor(Qt::black);
}

// A size of zero or less keeps QFont's default point size.
QFont fontOf(const MachinePreferences::Font& font)
{
    QFont qfont(font.name);
    if (font.size > 0)
        qfont.setPointSizeF(font.size);
    return qfont;
}

QImage liteIcon()
{
    return platform::bundleImage(platform::Bundle::main().get(), AppController::kLiteIcon);
}

} // namespace

// The remembered value lines belong to the previous tray item, so they are dropped before a new
// item is made.
std::shared_ptr<platform::StatusItem> AppController::makeStatusItem()
{
    menuValueLines_.forget();
    return windows_.makeStatusItem();
}

// The three empty titles are separators, and the first one separates these commands from the value
// lines above them.
QList<MenuCommand> AppController::menuCommands()
{
    const QString name = localized(kBigSibling);
    return {
        {{}, {}},
        {localized(QStringLiteral("Update all readings now")), [this] { updateAllOutputChannelsAndCache(true); }},
        {{}, {}},
        {localized(QStringLiteral("Connect to Remote Computer...")), [this] { openRemoteConnectPanel(); }},
        {localized(QStringLiteral("Show Remote Connections")), [this] { windows_.connectionWindow->openWindow(); }},
        {{}, {}},
        {TEVStringFormat::withObjects(localized(QStringLiteral("Launch %@ and Quit Lite Version")), {name}),
         [this] { launchBigSibling(); }},
        {TEVStringFormat::withObjects(localized(QStringLiteral("Quit %@ Lite")), {name}), [this] { quit_(); }},
    };
}

void AppController::updateMenuBarDisplay()
{
    // n is how many values go into the tray title; without monitor preferences, none do.
    const quint64 n = monitorPreferences_ ? monitorPreferences_->numberOfMenuBarValues() : 0;
    // An absent local set acts as an empty one.
    MachinePreferences* prefs = localPreferences_.get();
    const QStringList names = prefs ? prefs->menuBarSensorNames() : QStringList();
    if (!statusItem_)
        statusItem_ = makeStatusItem();

    const auto& entries = menuBarEntries_.of(names, outputCache_);
    QList<std::shared_ptr<OutputCacheEntry>> shown;
    // The first n entries are shown in the title, so the menu lines start after them. With 5 names
    // and n = 2, indices 2 to 4 are candidates; with n = 7, none are.
    for (qsizetype i = qsizetype(std::min<quint64>(n, quint64(entries.size()))); i < entries.size(); ++i) {
        const auto& entry = entries.at(i);
        // Entries with no value or no connected gauge are left out of the menu.
        if (entry && entry->hasValue() && entry->connectedGauge())
            shown.append(entry);
    }
    menuValueLines_.show(*statusItem_, shown);

    const QColor text = systemTextColor();
    if (prefs) {
        // The QFont is rebuilt only when the preferred font differs from the cached one.
        if (const auto font = prefs->menuBarFont(); font != menuBarFont_.first)
            menuBarFont_ = {font, fontOf(font)};
    }
    // Without a set, the application's font as it is now.
    const QFont font = prefs ? menuBarFont_.second : QFont();
    // With values in the title the image is cleared; with none, the title is emptied and the Lite
    // icon is shown instead.
    if (n > 0) {
        statusItem_->setImage({});
        statusItem_->setTitle(::AppController::menuBarTitle(names, n, outputCache_, prefs && prefs->menuBarDisplaysShortNames(),
                                                            prefs && prefs->menuBarUsesColor(), text),
                              font);
    } else {
        statusItem_->setTitle({}, font);
        statusItem_->setImage(liteIcon());
    }
}

void AppController::raiseAlertForSensorWithIdentifier(const QString& identifier, double value, bool isHigh)
{
    // Null identifiers and sensors still inside their hold-off period raise nothing.
    if (identifier.isNull() || !passesAlertHoldOff(identifier))
        return;
    if (!localPreferences_)
        return;
    MachinePreferences& prefs = *localPreferences_;
    const auto entry = outputCache_.value(identifier);
    const auto gauge = entry ? entry->connectedGauge() : nullptr;
    // Without a gauge the sensor is named by its identifier and the limit is unknown.
    const QString name = gauge ? gauge->customName() : identifier;
    const QString limit = gauge ? plainNumber(isHigh ? gauge->highThreshold() : gauge->lowThreshold()) : QStringLiteral("?");
    const QString verb = localized(isHigh ? QStringLiteral("exceeded") : QStringLiteral("fallen below"));
    // fillNumbers fills the two %g in order, limit then current value. withObjects then fills the
    // three %@ in order: name, verb, date.
    const QString message = TEVStringFormat::withObjects(
        fillNumbers(localized(QStringLiteral("Sensor '%@' has %@ a value of %g. The current value is %g.\nThe alert was "
                                             "registered at %@.")),
                    {limit, plainNumber(value)}),
        {name, verb, TEVTimeUtilities::localizedTextRepresentationForDate(platform::currentDate())});

    if (prefs.alertPlaysSound())
        platform::AlertPresenter::shared()->beep();
    if (prefs.alertOpensWarning())
        windows_.alertPanel->showMessage(message);
    if (!prefs.alertLaunchesObject())
        return;
    const QString path = prefs.alertObjectPath();
    // The failure alert appears only when opening fails and no warning panel has already shown the
    // message.
    if (platform::Workspace::shared()->openFile(path) || prefs.alertOpensWarning())
        return;
    platform::Alert alert;
    alert.style = platform::Alert::Style::Informational;
    alert.messageText = localized(QStringLiteral("Could not open alert object"));
    alert.informativeText = TEVStringFormat::withObjects(
        fillNumbers(politeLocalized(QStringLiteral(
                        "You have configured to open the object at path '%@' in case of an alert. An attempt to open this "
                        "object has failed.\nNote that sensor '%@' has %@ a value of %g. The current value is %g.")),
                    {limit, plainNumber(value)}),
        {path, name, verb});
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

void AppController::launchBigSibling()
{
    // A failed launch is told; the Lite edition keeps running.
    if (launchSibling(kBigSibling, localized(kBigSibling)))
        quit_();
}

} // namespace lite
