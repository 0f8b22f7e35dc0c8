// The menus' actions: most set one global or per-computer preference and refresh what shows it; the rest
// open a window another part owns. Also the check marks of the stateful menus and their validation.

#include "app/controller/AppController.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "platform/desktop/AlertPresenter.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {

// The tags of the stateful menus.
constexpr qint64 kMenuBarNoValues = 4290;
// The dock menu's three items, matched one by one to the counts 1, 2 and 0 in isMenuItemChecked
// and changeDockDisplay; any other tag changes nothing there.
constexpr qint64 kDockOneLine = 4310, kDockTwoLines = 4320, kDockNoValues = 4330;
// The speech items stand for the voice modes 2, 1 and 0 in that order, both when they are checked
// and when they are chosen.
constexpr qint64 kSpeechAll = 4410, kSpeechAlertsOnly = 4420, kSpeechOff = 4430;
// The tags that pick which window gets the default font; kStandardWindowTag also picks the
// standard window when resetWindowBackgroundColor runs.
constexpr qint64 kStandardWindowTag = 2000, kScreenDisplayFontTag = 3000;
constexpr qint64 kStandardWindowRatioTag = 4000, kScreenDisplayRatioTag = 5000;
// Used only by resetWindowBackgroundColor, where it means the graph background of the one selected
// history window.
constexpr qint64 kHistoryBackgroundTag = 6000;
// The ratio that setWindowDefaultLabelRatio writes for either window.
constexpr float kDefaultLabelRatio = 2.4f;

// A menu-bar count for a tag of "menuBarMenu": 0 for its "none" item, else (tag - 4200) / 10 as uint8.
quint8 menuBarCountForTag(qint64 tag)
{
    // Example: tag 4230 gives (4230 - 4200) / 10 = 3 values, and 4210 gives 1; 4290 is tested
    // first and gives 0, not 9.
    return tag == kMenuBarNoValues ? 0 : quint8((tag - 4200) / 10);
}

// True only when the application object is a widgets QApplication; the palette and activeWindow
// calls below are made only then.
bool isGuiApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

std::shared_ptr<platform::Color> systemWindowBackground()
{
    // The palette's Window colour in a widgets application, light grey otherwise, copied component
    // by component as floats into a calibrated RGB colour with its alpha.
    const QColor c = isGuiApplication() ? QApplication::palette().color(QPalette::Window) : QColor(Qt::lightGray);
    return platform::Color::rgb(platform::Color::Space::CalibratedRGB, float(c.redF()), float(c.greenF()),
                                float(c.blueF()), float(c.alphaF()));
}

} // namespace

// --- Validation and check marks --------------------------------------------------------------------------

void AppController::setMenuWindow(QWidget* window)
{
    // A window set here takes precedence over every other way mainWindow finds the window the
    // menus act on.
    menuWindow_ = window;
}

// Sources are tried in this order: the window set by setMenuWindow, then the lookup callback, then
// the active widget window. The result is null when none of them gives one or there is no widgets
// application.
QWidget* AppController::mainWindow() const
{
    if (menuWindow_)
        return menuWindow_;
    if (mainWindowLookup_)
        return mainWindowLookup_();
    return isGuiApplication() ? QApplication::activeWindow() : nullptr;
}

// False without a main window or without a standard window controller, so a null window never
// matches a null controller window.
bool AppController::mainWindowIsStandardSensorWindow() const
{
    QWidget* main = mainWindow();
    return main && standardWindowController_ && standardWindowController_->window() == main;
}

// Tags 2010 and 2040 need any main window. Tag 2020 also needs that window to be the standard
// sensor window or a history window. Every other tag stays enabled.
bool AppController::validateMenuItem(qint64 tag) const
{
    switch (tag) {
    case 2010:
    case 2040:
        return mainWindow() != nullptr;
    case 2020:
        return mainWindowIsStandardSensorWindow() || historyWindowControllerForWindow(mainWindow()) != nullptr;
    default:
        return true;
    }
}

bool AppController::isMenuItemChecked(const QString& menu, qint64 tag) const
{
    // The monitor preferences are dereferenced without a check, so they must exist whenever a menu
    // asks for its check marks.
    const MonitorPreferences& prefs = *monitorPreferences_;
    if (menu == QLatin1String("menuBarMenu")) {
        // Only the low byte of the stored count is compared, the same width menuBarCountForTag
        // returns.
        const quint8 count = quint8(prefs.numberOfMenuBarValues() & 0xff);
        if (tag == kMenuBarNoValues)
            return count == 0;
        // Only the multiples of ten from 4210 to 4280 can be checked; a stored count of 5 checks
        // tag 4250 alone.
        return tag >= 4210 && tag <= 4280 && tag % 10 == 0 && count == menuBarCountForTag(tag);
    }
    // The dock menu and its context menu share one state, so both show the same check.
    if (menu == QLatin1String("dockMenu") || menu == QLatin1String("dockContextMenu")) {
        const quint8 count = quint8(prefs.numberOfDockValues() & 0xff);
        return (tag == kDockOneLine && count == 1) || (tag == kDockTwoLines && count == 2) ||
               (tag == kDockNoValues && count == 0);
    }
    if (menu == QLatin1String("speechMenu")) {
        const qint64 mode = prefs.voiceMode();
        return (tag == kSpeechAll && mode == 2) || (tag == kSpeechAlertsOnly && mode == 1) ||
               (tag == kSpeechOff && mode == 0);
    }
    // Items of any other menu are never shown checked.
    return false;
}

void AppController::updateStatefulMenuItems()
{
    // Without an observer nothing redraws the check marks; the preferences are still changed.
    if (menuStateObserver_)
        menuStateObserver_();
}

QString AppController::screenWindowMenuItemTitle() const
{
    // The title follows the window's visibility; with no screen display controller it always
    // offers "Show".
    return localized(screenDisplayController_ && screenDisplayController_->isWindowVisible()
                         ? QStringLiteral("Hide Screen Display")
                         : QStringLiteral("Show Screen Display"));
}

// --- Stateful menus --------------------------------------------------------------------------------------

void AppController::changeMenuBarDisplay(qint64 tag)
{
    // The preference is written first, so the check marks, the menu bar and the preference window
    // that follow all read the new count.
    monitorPreferences_->setNumberOfMenuBarValues(menuBarCountForTag(tag));
    updateStatefulMenuItems();
    updateMenuBarDisplay();
    windows_.preferenceWindow->updatePreferenceWindow();
}

void AppController::changeDockDisplay(qint64 tag)
{
    // A tag outside the three writes nothing, but the refreshes below still run.
    if (tag == kDockOneLine)
        monitorPreferences_->setNumberOfDockValues(1);
    else if (tag == kDockTwoLines)
        monitorPreferences_->setNumberOfDockValues(2);
    else if (tag == kDockNoValues)
        monitorPreferences_->setNumberOfDockValues(0);
    updateStatefulMenuItems();
    updateDockDisplay();
    windows_.preferenceWindow->updatePreferenceWindow();
}

void AppController::changeVoiceMode(qint64 tag)
{
    // Mode 2 speaks everything, 1 only alerts and 0 nothing; a tag outside the three leaves the
    // mode as it was.
    if (tag == kSpeechAll)
        monitorPreferences_->setVoiceMode(2);
    else if (tag == kSpeechAlertsOnly)
        monitorPreferences_->setVoiceMode(1);
    else if (tag == kSpeechOff)
        monitorPreferences_->setVoiceMode(0);
    updateStatefulMenuItems();
    windows_.preferenceWindow->updatePreferenceWindow();
}

// --- Fonts, label ratios and colours -----------------------------------------------------------------------

void AppController::resetMenuBarFont()
{
    // Without per-computer preferences there is nothing to reset, and the preference window is not
    // refreshed either.
    if (!localPreferences_)
        return;
    // The menu bar goes back to the system font at 14 points.
    localPreferences_->setMenuBarFontName(MachinePreferences::systemFontName(), 14.0f);
    windows_.preferenceWindow->updatePreferenceWindow();
}

void AppController::setWindowDefaultFont(qint64 tag)
{
    if (!localPreferences_)
        return;
    // Both windows go back to the system font at 24 points; any other tag writes nothing and only
    // refreshes the preference window.
    if (tag == kStandardWindowTag)
        localPreferences_->setStandardWindowFontName(MachinePreferences::systemFontName(), 24.0f);
    else if (tag == kScreenDisplayFontTag)
        localPreferences_->setScreenDisplayFontName(MachinePreferences::systemFontName(), 24.0f);
    windows_.preferenceWindow->updatePreferenceWindow();
}

void AppController::setWindowDefaultLabelRatio(qint64 tag)
{
    if (!localPreferences_)
        return;
    if (tag == kStandardWindowRatioTag)
        localPreferences_->setStandardWindowFontRatio(kDefaultLabelRatio);
    else if (tag == kScreenDisplayRatioTag)
        localPreferences_->setScreenDisplayFontRatio(kDefaultLabelRatio);
    windows_.preferenceWindow->updatePreferenceWindow();
}

void AppController::resetWindowBackgroundColor(qint64 tag)
{
    if (!localPreferences_)
        return;
    if (tag == kStandardWindowTag) {
        localPreferences_->setStandardWindowBackground(systemWindowBackground());
    } else if (tag == kHistoryBackgroundTag) {
        std::shared_ptr<HistoryWindowPreferences> history;
        qint64 row = 0, count = 0;
        // Without exactly one selected history window there is nothing to reset and nothing to refresh.
        if (!getSelectedHistoryWindowPreferences(&history, &row, &count) || !history)
            return;
        // The history graph gets the same system colour the standard window uses.
        history->setGraphBackgroundColor(systemWindowBackground());
    }
    // The outputs are recomputed with a forced refresh so the new background shows without waiting
    // for the next timer tick.
    windows_.preferenceWindow->updatePreferenceWindow();
    updateAllOutputChannelsAndCache(true);
}

void AppController::resetSensorColors()
{
    platform::Alert alert;
    alert.messageText = localized(QStringLiteral("Do you really want to reset all sensor colors?"));
    alert.informativeText = localized(
        QStringLiteral("This will overwrite the current color settings for all sensors on all connected computers."));
    // "No" is the first button. Any result of runAlert other than 0 resets the colours.
    alert.buttons = {localized(QStringLiteral("No")), localized(QStringLiteral("Yes"))};
    if (runAlert(alert) != 0)
        resetAllGaugeColors();
}

// --- Readings ---------------------------------------------------------------------------------------------

void AppController::save()
{
    // Readings are exported from the standard window when it is in front, else from the history
    // window in front. Any other window saves nothing.
    if (mainWindowIsStandardSensorWindow())
        exportStandardSensorReadings();
    else if (const auto history = historyWindowControllerForWindow(mainWindow()))
        exportHistoryDataForWindowController(history);
}

void AppController::enforceUpdateOfReadings()
{
    // Runs the same forced refresh a timer tick would, right away.
    updateAllOutputChannelsAndCache(true);
}

void AppController::rescanForSensors()
{
    // Loops over a snapshot of the clients rather than the live list.
    for (const auto& client : clientsSnapshot())
        client->rescanForSensors();
}

void AppController::clearShortTermHistory()
{
    for (const auto& client : clientsSnapshot())
        client->clearShortTermHistories();
    // The history windows are redrawn once, after every client has cleared its histories.
    updateHistoryWindows();
}

// --- Windows ----------------------------------------------------------------------------------------------

QWidget* AppController::openSensorWindow()
{
    // Returns null without a controller. Otherwise the window is shown, its contents are updated,
    // and the window is returned.
    if (!standardWindowController_)
        return nullptr;
    standardWindowController_->showWindow();
    updateStandardWindow();
    return standardWindowController_->window();
}

void AppController::toggleScreenWindow()
{
    if (!screenDisplayController_)
        return;
    if (screenDisplayController_->isWindowVisible()) {
        screenDisplayController_->orderOut();
    } else {
        // Laid out first, it maps at its size and place: a window manager that frames it at the size it had
        // before may keep that frame.
        updateScreenDisplay();
        screenDisplayController_->showWindow();
    }
    // The show/hide title depends on visibility, so the menus are refreshed after either branch.
    updateStatefulMenuItems();
}

void AppController::repositionScreenWindow()
{
    // Does nothing when there is no screen display controller.
    if (screenDisplayController_)
        screenDisplayController_->centerOnScreen();
}

void AppController::openMinMaxWindow()
{
    if (!minMaxWindowController_)
        return;
    // Updated before it is shown, so it never appears with old values.
    minMaxWindowController_->updateWindow();
    minMaxWindowController_->showWindow();
}

void AppController::closeHistoryWindows()
{
    // Iterates over a copy, because closing a window may take its controller out of
    // historyWindowControllers_.
    for (const auto& history : QList(historyWindowControllers_))
        history->closeWindow();
}

void AppController::combineHistoryWindows()
{
    windows_.compositingInspector->openInspector();
}

void AppController::openMonitorWindows(const QString& className)
{
    // A class name with no registered factory opens nothing.
    if (const auto factory = windowFactories_.value(className))
        factory->openAllWindows();
}

void AppController::openRemoteConnectionWindow()
{
    windows_.connectionWindow->openWindow();
}

void AppController::launchSmallSibling()
{
    // Lite reads the preferences as it starts, maybe before this program's quit has written them: written first.
    // A failed launch is told; this program keeps running.
    writePreferences();
    // This program quits only after a successful launch.
    if (launchSibling(QStringLiteral("KelvaroLite"), localized(QStringLiteral("Kelvaro Lite"))))
        quit();
}

void AppController::quit()
{
    // A quit handler, when set, replaces leaving the event loop with exit code 0.
    if (quitHandler_)
        quitHandler_();
    else
        QCoreApplication::exit(0);
}

void AppController::resetAllGauges()
{
    // An empty choice means the panel was dismissed, and then nothing is reset.
    const auto choice = windows_.runGaugeResetPanel();
    if (!choice || !localPreferences_)
        return;
    const GaugeResetChoice& c = *choice;
    // Each flag of the choice selects one kind of per-gauge setting to reset. The outline and the
    // outputs are rebuilt afterwards so windows show the reset values.
    localPreferences_->resetGaugesCustomNames(c.customNames, c.shortNames, c.spokenNames, c.formats, c.colors,
                                              c.enabledStates);
    rebuildGaugeOutlineRepresentations();
    updateAllOutputChannelsAndCache(true);
}
