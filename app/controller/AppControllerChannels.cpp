// The output channels: what every update hands to the sensor window, the screen display, the tray, the
// application icon and the history windows.

#include "app/controller/AppController.h"

#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/OutputCacheEntry.h"
#include "app/model/TEVGauge.h"
#include "platform/foundation/Log.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

namespace {

// qGuiApp casts whatever application object there is; the benchmarks run with a plain core one.
bool isGuiApplication()
{
    // qobject_cast gives null both when no application object exists and when it is only a
    // QCoreApplication, so callers use fixed fallback colors and never touch the window icon.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A missing color becomes a default, invalid QColor; updateDockDisplay checks isValid on it to
// fall back to the highlight color.
QColor toQColor(const std::shared_ptr<platform::Color>& color)
{
    if (!color)
        return {};
    return QColor::fromRgbF(color->red(), color->green(), color->blue(), color->alpha());
}

// The GUI palette can be read only under a QGuiApplication; otherwise the given Qt color is used,
// such as black for the tray text or blue for the dock highlight.
QColor paletteColor(QPalette::ColorRole role, Qt::GlobalColor fallback)
{
    return isGuiApplication() ? QGuiApplication::palette().color(role) : QColor(fallback);
}

// Only the family name and a positive point size are taken; a size of zero or less keeps QFont's
// default size.
QFont fontOf(const MachinePreferences::Font& font)
{
    QFont qfont(font.name);
    if (font.size > 0)
        qfont.setPointSizeF(font.size);
    return qfont;
}

// The entry of an identifier when it has a value.
std::shared_ptr<OutputCacheEntry> valued(const ControllerLookups::OutputCache& cache, const QString& identifier)
{
    // An entry that exists but has no value is treated like a missing one: both give null.
    const auto entry = cache.value(identifier);
    return entry && entry->hasValue() ? entry : nullptr;
}

} // namespace

// Nothing happens until both the preferences and the window exist. Each call then reapplies every
// setting and rebuilds the value list from scratch, in the order that standardWindowEntries_
// returns for the configured names, and finally calls updateWindow once.
void AppController::updateStandardWindow()
{
    if (!localPreferences_ || !standardWindowController_)
        return;
    const MachinePreferences& prefs = *localPreferences_;
    SensorWindow& window = *standardWindowController_;
    window.setBackgroundColor(prefs.standardWindowBackground());
    window.setHasVerticalLayout(prefs.standardWindowVertical());
    // The window makes a font of it; unchanged, nothing to make.
    if (const auto font = prefs.standardWindowFont(); font != standardWindowFont_) {
        standardWindowFont_ = font;
        window.setBaseFont(font);
    }
    window.setLabelRatio(prefs.standardWindowFontRatio());
    // When the preference is off, passing nullptr instead of the stored color clears any fixed
    // color that an earlier call set.
    window.setFixedForegroundColor(prefs.standardWindowUsesForeground() ? prefs.standardWindowForeground() : nullptr);
    window.setAlignment(quint64(prefs.standardWindowAlignment()));
    // Clearing first stops values from the last update, including sensors that have since lost
    // their value, from staying on screen.
    window.removeAllValues();
    for (const auto& entry : standardWindowEntries_.of(localPreferences_->standardWindowSensorNames(), outputCache_))
        if (entry && entry->hasValue())
            window.addStringValue(entry->stringRepresentation(), entry->connectedGauge());
    window.updateWindow();
}

// Follows the same order as updateStandardWindow but sets no background color. It adds style,
// transparency, shadow and fixed-position settings, and resends the font only when it differs from
// screenDisplayFont_.
void AppController::updateScreenDisplay()
{
    if (!localPreferences_ || !screenDisplayController_)
        return;
    const MachinePreferences& prefs = *localPreferences_;
    SensorWindow& window = *screenDisplayController_;
    window.setHasVerticalLayout(prefs.screenDisplayVertical());
    if (const auto font = prefs.screenDisplayFont(); font != screenDisplayFont_) {
        screenDisplayFont_ = font;
        window.setBaseFont(font);
    }
    window.setLabelRatio(prefs.screenDisplayFontRatio());
    window.setFixedForegroundColor(prefs.screenDisplayUsesForeground() ? prefs.screenDisplayForeground() : nullptr);
    // The backdrop preference selects style 2; otherwise the style is 1.
    window.setWindowStyle(prefs.screenDisplayIsBackdrop() ? 2 : 1);
    window.setTransparency(prefs.screenDisplayTransparency());
    window.setHasShadow(prefs.screenDisplayHasShadow());
    window.setHasFixedPosition(prefs.screenDisplayIsFixed());
    window.setAlignment(quint64(prefs.screenDisplayAlignment()));
    window.removeAllValues();
    for (const auto& entry : screenDisplayEntries_.of(localPreferences_->screenDisplaySensorNames(), outputCache_))
        if (entry && entry->hasValue())
            window.addStringValue(entry->stringRepresentation(), entry->connectedGauge());
    window.updateWindow();
}

// Builds exactly count runs, one per slot, whatever the number of names. A slot with no name or no
// valued entry becomes " - ". The color is sticky: after a gauge with a presentation color sets
// it, later slots, placeholders included, keep that color instead of textColor.
platform::StatusItem::Title AppController::menuBarTitle(const QStringList& sensorNames, quint64 count,
                                                        const OutputCache& cache, bool shortNames, bool useColor,
                                                        const QColor& textColor)
{
    platform::StatusItem::Title title;
    QColor color = textColor;
    for (quint64 slot = 0; slot < count; ++slot) {
        // Slots past the end of sensorNames become placeholders, so count 3 with two names always
        // ends in " - ".
        const auto entry = slot < quint64(sensorNames.size()) ? valued(cache, sensorNames.at(qsizetype(slot))) : nullptr;
        if (!entry) {
            title.append({QStringLiteral(" - "), color, false});
            continue;
        }
        const auto gauge = entry->connectedGauge();
        if (useColor && gauge->presentationColor())
            color = toQColor(gauge->presentationColor());
        // Every run after the first starts with a space. With shortNames, slot 1 for a gauge with
        // short name "CPU" showing "45 °C" gives " CPU: 45 °C".
        const QString lead = slot == 0 ? QString() : QStringLiteral(" ");
        const QString text = shortNames ? lead + gauge->shortName() + QStringLiteral(": ") + entry->stringRepresentation()
                                        : lead + entry->stringRepresentation();
        // The last field always holds the custom name and the value, whether or not short names
        // are shown; the fourth field is left empty.
        title.append({text, color, gauge->isInAlertState(), {},
                      gauge->customName() + QStringLiteral(": ") + entry->stringRepresentation()});
    }
    return title;
}

// The status item is created when the count becomes positive and dropped when it is zero.
// Forgetting the tray lines on a new item stops lines built for an old item from being treated as
// present. The first n names go into the title. Later names that have a value go to trayLines_:
// with five names and n = 2, entries 2 to 4 become lines.
void AppController::updateMenuBarDisplay()
{
    if (!localPreferences_)
        return;
    const quint64 n = monitorPreferences_->numberOfMenuBarValues();
    if (n > 0 && !statusItem_) {
        statusItem_ = windows_.makeStatusItem();
        trayLines_.forget();
    } else if (n == 0)
        statusItem_.reset();
    if (!statusItem_)
        return;

    const QStringList& names = localPreferences_->menuBarSensorNames();
    const auto& entries = menuBarEntries_.of(names, outputCache_);
    QList<std::shared_ptr<OutputCacheEntry>> rest;
    rest.reserve(entries.size());
    // Starting at min(n, size) leaves the loop empty when n reaches or passes the number of
    // entries.
    for (qsizetype i = qsizetype(std::min<quint64>(n, quint64(entries.size()))); i < entries.size(); ++i)
        if (const auto& entry = entries.at(i); entry && entry->hasValue())
            rest.append(entry);
    trayLines_.show(*statusItem_, rest);

    // menuBarFont_ pairs the preference font with its QFont, so fontOf runs only when the
    // preference changes.
    if (const auto font = localPreferences_->menuBarFont(); font != menuBarFont_.first)
        menuBarFont_ = {font, fontOf(font)};
    statusItem_->setTitle(menuBarTitle(names, n, outputCache_, localPreferences_->menuBarDisplaysShortNames(),
                                       localPreferences_->menuBarUsesColor(), paletteColor(QPalette::WindowText, Qt::black)),
                          menuBarFont_.second);
}

// Only the first two dock names are used. When the mode is 0 or there are no preferences, the
// lines are left as they are, but the tile image is still checked and reinstalled if it changed.
void AppController::updateDockDisplay()
{
    DockTile& dock = *windows_.dockTile;
    const quint64 mode = monitorPreferences_->numberOfDockValues();
    // Only the low 8 bits of the mode reach the tile.
    dock.setMode(quint8(mode & 0xff));
    if (mode != 0 && localPreferences_) {
        const QStringList& names = localPreferences_->dockSensorNames();
        // Unlike valued, entries are taken even without a value; the text lambda turns an empty
        // string into "-".
        const auto entry1 = names.size() >= 1 ? outputCache_.value(names.at(0)) : nullptr;
        const auto entry2 = names.size() >= 2 ? outputCache_.value(names.at(1)) : nullptr;
        const auto gauge1 = entry1 ? entry1->connectedGauge() : nullptr;
        const auto gauge2 = entry2 ? entry2->connectedGauge() : nullptr;
        dock.setLiquidCrystalDisplay(!localPreferences_->dockUsesTextDisplay());
        QColor color1, color2;
        // With default colors, each line takes its own gauge's color; otherwise both take the one
        // preference color. Either way, an invalid color falls back to the highlight color.
        if (localPreferences_->dockTextUsesDefaultColors()) {
            color1 = gauge1 ? toQColor(gauge1->presentationColor()) : QColor();
            color2 = gauge2 ? toQColor(gauge2->presentationColor()) : QColor();
        } else {
            color1 = color2 = toQColor(localPreferences_->dockTextColor());
        }
        const QColor highlight = paletteColor(QPalette::Highlight, Qt::blue);
        dock.setLine1Color(color1.isValid() ? color1 : highlight, color2.isValid() ? color2 : highlight);
        const auto text = [](const std::shared_ptr<OutputCacheEntry>& entry, const std::shared_ptr<TEVGauge>& gauge) {
            const QString value = gauge ? entry->stringRepresentation() : QString();
            return value.isEmpty() ? QStringLiteral("-") : value;
        };
        dock.setLine1(text(entry1, gauge1), text(entry2, gauge2));
    }
    // The window icon is set only when the image differs from installedDockIcon_, so unchanged
    // tiles are not reinstalled on every update.
    const QImage image = dock.dockTileImage();
    if (!image.isNull() && isGuiApplication() && image != installedDockIcon_) {
        installedDockIcon_ = image;
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
}

// A null window matches nothing, even a controller whose window() is also null.
std::shared_ptr<HistoryWindow> AppController::historyWindowControllerForWindow(const QWidget* window) const
{
    for (const auto& history : historyWindowControllers_)
        if (window && history->window() == window)
            return history;
    return nullptr;
}

// Assumes that a preference's index in historyWindowPreferences is also its controller's index in
// historyWindowControllers_.
std::shared_ptr<HistoryWindow> AppController::overlayHistoryWindowControllerForIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty() || !localPreferences_)
        return nullptr;
    const auto& preferences = localPreferences_->historyWindowPreferences();
    for (qsizetype i = 0; i < preferences.size(); ++i)
        if (preferences.at(i) && preferences.at(i)->overlayIdentifier() == identifier)
            return historyWindowControllers_.value(i);
    return nullptr;
}

// Succeeds only when exactly one row is selected and that row indexes a non-null preference.
// Output pointers are optional, and null ones are skipped. On failure none are written. For
// example, rows {3} in a list of five give *row 3 and *count 5.
bool AppController::getSelectedHistoryWindowPreferences(std::shared_ptr<HistoryWindowPreferences>* preferences,
                                                        qint64* row, qint64* count) const
{
    const QList<qint64> rows = windows_.preferenceWindow->selectedHistoryWindowRows();
    if (rows.size() != 1)
        return false;
    const qint64 selected = rows.first();
    const auto all = localPreferences_ ? localPreferences_->historyWindowPreferences() : MachinePreferences::HistoryWindowList();
    if (selected < 0 || selected >= all.size() || !all.at(selected)) {
        platform::log(QStringLiteral("Internal inconsistency: history window %1 was selected but no preference object "
                                     "available with this index\n")
                          .arg(selected));
        return false;
    }
    if (preferences)
        *preferences = all.at(selected);
    if (row)
        *row = selected;
    if (count)
        *count = all.size();
    return true;
}
