/*
 * Runs the preferences window: eleven panes in a stack, switched by an exclusive toolbar whose
 * items carry the pane index. Nine panes come from form classes and the last two are hosts for
 * views handed in from outside. Construction makes only the bare window; ensureBuilt() builds
 * panes, toolbar and connections on first need, and most methods return early until built_ is set.
 * Loading fills the controls from MonitorPreferences and the local MachinePreferences with
 * loading_ set, so the connected handlers ignore those programmatic changes. User edits flow back
 * through changePreferenceValue, changeSliderValue, controlTextDidChange and changeVoiceSetting,
 * which write the preferences and tell the owner and the monitoring clients.
 */
#include "windows/preferences/PreferenceWindowController.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MachinePreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVStringFormat.h"
#include "framework/TEVTimeUtilities.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/BundleImage.h"
#include "platform/desktop/OpenPanel.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/widgets/ApplicationMenuBar.h"
#include "platform/desktop/widgets/DesktopLayer.h"
#include "platform/desktop/widgets/WindowHints.h"
#include "platform/desktop/widgets/WindowPosition.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "sensors/TEVBatteryInfo.h"
#include "sensors/TEVLocalSMARTProbe.h"
#include "windows/TEVSensorWindowController.h"
#include "windows/WindowPlacement.h"
#include "windows/preferences/ColorWell.h"
#include "windows/sensortables/SensorTableModel.h"
#include "windows/sensortables/SensorTablesController.h"
#include "windows/sensortables/SensorTablesHost.h"
#include "windows/sensortables/TEVFilenameTextField.h"

#include "ui_PrefWindow0.h"
#include "ui_PrefWindow1.h"
#include "ui_PrefWindow2.h"
#include "ui_PrefWindow3.h"
#include "ui_PrefWindow4.h"
#include "ui_PrefWindow5.h"
#include "ui_PrefWindow6.h"
#include "ui_PrefWindow7.h"
#include "ui_PrefWindow8.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QSet>
#include <QShortcut>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Slider positions 1 to 13 map to these seconds through secondsForTimeSliderValue and
// timeSliderIntegerValueForSeconds: position 1 is 1 s and position 13 is 3600 s, so the table must
// stay sorted ascending with exactly 13 entries.
constexpr quint64 kIntervalTable[] = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600};
// Pop-up index to seconds for the disk saver choice; index 0 holds 0, which is also where an
// unknown interval lands. The mapping functions assume exactly five ascending entries.
constexpr quint64 kDiskSaverTable[] = {0, 600, 1200, 1800, 3600};

// One toolbar item: the label is localized for the toolbar and the window title, the icon name is
// looked up in the bundle, and the fallback is the style picture used when the bundle has no
// image.
struct PaneEntry {
    const char* label;
    const char* icon;
    QStyle::StandardPixmap fallback;
};
// The order is the pane order: index i here is stack index i and toolbar tag i, with entries 9 and
// 10 being the hosted panes. kNumberOfPanes must match these eleven entries.
const PaneEntry kPanes[] = {
    {"General", "PGeneral", QStyle::SP_ComputerIcon},       {"Sensors", "PSensors", QStyle::SP_DriveHDIcon},
    {"Window", "PWindow", QStyle::SP_TitleBarMaxButton},     {"Screen", "PScreen", QStyle::SP_DesktopIcon},
    {"Dock", "PDock", QStyle::SP_TitleBarMinButton},         {"Menu Bar", "PMenuBar", QStyle::SP_TitleBarShadeButton},
    {"History", "PHistory", QStyle::SP_FileDialogDetailedView}, {"Speech", "PSpeech", QStyle::SP_MediaVolume},
    {"Alerts", "PAlerts", QStyle::SP_MessageBoxWarning},      {"Probes", "PProbes", QStyle::SP_FileDialogContentsView},
    {"LCD Module", "PLCD", QStyle::SP_FileDialogListView},
};

// Replaces "%lld" / "%llu" in turn, then the "%@" placeholders.
QString fillFormat(QString format, const QList<qint64>& integers, const QStringList& objects = {})
{
    // Each integer replaces whichever of the two placeholders comes first in the current text;
    // integers beyond the placeholders are ignored. Example: "(Sensor %lld of %llu)" with {3, 10}
    // gives "(Sensor 3 of 10)".
    for (const qint64 value : integers) {
        // A placeholder that is absent counts as the text's length, so the minimum is the earlier
        // one present, or the length when neither is left.
        const auto at = std::min<qsizetype>(format.indexOf(QLatin1String("%lld")) < 0 ? format.size() : format.indexOf(QLatin1String("%lld")),
                                            format.indexOf(QLatin1String("%llu")) < 0 ? format.size() : format.indexOf(QLatin1String("%llu")));
        // No placeholder remains: the remaining integers have nowhere to go.
        if (at >= format.size())
            break;
        // Both placeholders are four characters long, so the same count replaces either.
        format.replace(at, 4, QString::number(value));
    }
    // Integers are filled first so that the "%@" pass sees no integer placeholders left in the
    // text.
    return TEVStringFormat::withObjects(format, objects);
}

QString plainNumber(double value)
{
    // Numbers the fields show are made with the "%g" format, whose dot decimal separator is what
    // numberInText's C-locale branch reads back.
    return TEVStringFormat::withNumber("%g", value);
}

// A number as the user writes it ("2,5" in German), else as C writes it ("2.5", which is how fields show it).
std::optional<double> numberInText(const QString& typed)
{
    // Surrounding spaces would make both locale parses fail, so they are dropped first.
    const QString text = typed.trimmed();
    bool ok = false;
    // The user's locale comes first so that "2,5" typed in a comma-decimal locale means 2.5.
    double value = QLocale().toDouble(text, &ok);
    // Falls back to the C locale so the dot text the fields themselves show still parses in a
    // comma-decimal locale.
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    // Infinite or NaN parses are refused so no caller has to clamp or compare them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
std::optional<double> numberInField(const QLineEdit* field)
{
    // The whole field text, trimmed, read as numberInText reads it; empty or non-numeric text
    // gives nullopt.
    return numberInText(field->text());
}

// Compared as it would be stored: the text "0.1" is the minimum, though 0.1 lies below float 0.1.
bool isTalkDelta(double typed)
{
    // A double beyond float's range cannot become a finite float, so it is refused before the
    // conversion.
    if (std::abs(typed) > double(std::numeric_limits<float>::max()))
        return false;
    const float stored = float(typed);
    // The comparison is in float, the stored type, so a typed value that rounds onto a bound
    // counts as inside it.
    return stored >= PreferenceWindowController::kTalkDeltaMin && stored <= PreferenceWindowController::kTalkDeltaMax;
}

// Fields that show a stored number remember what they showed: while the user has not changed the text the
// stored value stands, so a value the text rounds is not replaced by its rounding. Live edits store each
// valid keystroke, so a field also keeps the text it showed before the edit began: an edit that ends
// invalid goes back to it, not to the last valid keystroke ("2" of "2,5").
const char kLoadedText[] = "kelvaroLoadedText";
// Dynamic property names on the fields: the first marks the text last loaded or stored, the second
// the text shown before the current edit began.
const char kTextBeforeEdit[] = "kelvaroTextBeforeEdit";
// Used wherever a stored value is put into a field: both marks become this text, so the field
// counts unchanged and an invalid edit returns to it.
void showStored(QLineEdit* field, const QString& text)
{
    field->setText(text);
    field->setProperty(kLoadedText, text);
    field->setProperty(kTextBeforeEdit, text);
}
// A field that was never shown through showStored has an empty mark, so it counts unchanged only
// while it is empty.
bool isUnchanged(const QLineEdit* field)
{
    return field->property(kLoadedText).toString() == field->text();
}
// What an edit that ends invalid goes back to; empty for a field that was never shown through
// showStored.
QString textBeforeEdit(const QLineEdit* field)
{
    return field->property(kTextBeforeEdit).toString();
}
// The edit has ended with what the field shows now stored.
void endEdit(QLineEdit* field)
{
    // Both marks move to the current text, so the next edit compares with, and falls back to, what
    // the field shows now.
    field->setProperty(kLoadedText, field->text());
    field->setProperty(kTextBeforeEdit, field->text());
}

// Likewise for pop-ups, matrices and sliders that show a stored value through a mapping that may lose it.
const char kLoadedIndex[] = "kelvaroLoadedIndex";
// An index outside the items selects nothing (-1), and -1 is what gets marked, so a stored code
// with no item survives until the user picks one.
void showIndex(QComboBox* popUp, qint64 index)
{
    popUp->setCurrentIndex(index >= 0 && index < popUp->count() ? int(index) : -1);
    // The mark is read back from the pop-up rather than taken from the argument, so it always
    // equals what isUnchanged later compares.
    popUp->setProperty(kLoadedIndex, popUp->currentIndex());
}
bool isUnchanged(const QComboBox* popUp)
{
    return popUp->property(kLoadedIndex).toInt() == popUp->currentIndex();
}
// QSlider clamps the value into its range; the mark records the clamped position the slider
// actually shows.
void showPosition(QSlider* slider, int position)
{
    slider->setValue(position);
    slider->setProperty(kLoadedIndex, slider->value());
}
bool isUnchanged(const QSlider* slider)
{
    return slider->property(kLoadedIndex).toInt() == slider->value();
}

// A tag with no button leaves the current check as it is; the mark is the checked id afterwards,
// -1 when no button is checked.
void selectTag(QButtonGroup* group, int tag)
{
    if (QAbstractButton* button = group->button(tag))
        button->setChecked(true);
    group->setProperty(kLoadedIndex, group->checkedId());
}
bool isUnchanged(const QButtonGroup* group)
{
    return group->property(kLoadedIndex).toInt() == group->checkedId();
}
// The markStored overloads move the mark to what the control shows now, for takeChange below.
void markStored(QComboBox* popUp) { popUp->setProperty(kLoadedIndex, popUp->currentIndex()); }
void markStored(QSlider* slider) { slider->setProperty(kLoadedIndex, slider->value()); }
void markStored(QButtonGroup* group) { group->setProperty(kLoadedIndex, group->checkedId()); }
// True when the user moved the control since it was loaded or last stored; what it shows now is what the
// next edit compares with, so a control moved back to where it was loaded stores again.
template <typename Control>
bool takeChange(Control* control)
{
    // The comparison must come before the mark moves, otherwise every control would look
    // unchanged.
    const bool changed = !isUnchanged(control);
    markStored(control);
    return changed;
}

// The setTag and isTag helpers quietly do nothing, or report false, for a tag without a button, so
// a form lacking a button does not crash the load or store.
void setTagChecked(QButtonGroup* group, int tag, bool on)
{
    if (QAbstractButton* button = group->button(tag))
        button->setChecked(on);
}
bool isTagChecked(const QButtonGroup* group, int tag)
{
    const QAbstractButton* button = group->button(tag);
    return button && button->isChecked();
}
void setTagEnabled(QButtonGroup* group, int tag, bool on)
{
    if (QAbstractButton* button = group->button(tag))
        button->setEnabled(on);
}
// Enables or disables every button of the group alike, whatever its tag.
void setGroupEnabled(QButtonGroup* group, bool on)
{
    for (QAbstractButton* button : group->buttons())
        button->setEnabled(on);
}

// Row numbers of fully selected rows, in ascending order; empty for a missing view or selection
// model. Callers act only when exactly one row is returned.
QList<qint64> selectedRows(const QAbstractItemView* view)
{
    QList<qint64> rows;
    if (!view || !view->selectionModel())
        return rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A stored size of zero or less gives a 12-point font, so a missing size never yields an invalid
// point size.
QFont fontOf(const MachinePreferences::Font& font)
{
    QFont qfont(font.name);
    qfont.setPointSizeF(font.size > 0 ? font.size : 12.0);
    return qfont;
}

} // namespace

// The window: tells its controller when the user closes it.
class PreferenceMainWindow final : public QMainWindow {
public:
    // Keeps a reference to the controller, which must outlive the window; the controller deletes
    // the window in its destructor.
    explicit PreferenceMainWindow(PreferenceWindowController& controller)
        : controller_(controller)
    {
    }

protected:
    // The font panel goes first so it does not stay open without its window, then the controller's
    // close callback runs; the close is always accepted, and the window is hidden, not deleted,
    // because the controller turns off WA_DeleteOnClose.
    void closeEvent(QCloseEvent* event) override
    {
        if (controller_.fontPanel_)
            controller_.fontPanel_->close();
        if (controller_.willClose_)
            controller_.willClose_();
        event->accept();
    }

private:
    PreferenceWindowController& controller_;
};

// The sensor tables' host: the owner's live lists, and this window's load routine and selection fillers.
class PreferenceWindowController::TablesHost final : public SensorTablesHost {
public:
    // Holds the controller by reference; every call is forwarded to it or, through it, to the
    // owner once one is bound.
    explicit TablesHost(PreferenceWindowController& window)
        : w_(window)
    {
    }
    // The preference lists come from the controller, which gives null while no owner is bound.
    MachinePreferences* localMachinePreferences() const override { return w_.localPreferences().get(); }
    MonitorPreferences* monitorPreferences() const override { return w_.monitorPreferences(); }
    // The lists are returned by reference, so the empty fallbacks must be members rather than
    // temporaries that would die at the return.
    const QStringList& connectedSensorNames() const override { return w_.owner_ ? w_.owner_->connectedSensorNames() : none_; }
    const QStringList& localGaugeComputers() const override { return w_.owner_ ? w_.owner_->localGaugeComputers() : none_; }
    const QMap<QString, QList<std::shared_ptr<TEVGauge>>>& gaugesByComputer() const override
    {
        // An empty map until an owner is bound, so the tables show no gauges.
        return w_.owner_ ? w_.owner_->gaugesByComputer() : noGauges_;
    }
    QString computerNameOfGauge(const TEVGauge& gauge) const override
    {
        // An empty name when no owner is bound.
        return w_.owner_ ? w_.owner_->computerNameOfGauge(gauge) : QString();
    }
    void handleConfigurationChange() override
    {
        // Without an owner a configuration change has nobody to tell and is dropped.
        if (w_.owner_)
            w_.owner_->handleConfigurationChange();
    }
    QList<std::shared_ptr<HistoryWindow>>& historyWindowControllers() override
    {
        // Returned by non-const reference, so the empty fallback is a non-const member the caller
        // may even append to without effect on any owner.
        return w_.owner_ ? w_.owner_->historyWindowControllers() : noWindows_;
    }
    std::shared_ptr<HistoryWindow> makeHistoryWindowController(const std::shared_ptr<HistoryWindowPreferences>& preferences) override
    {
        // Null without an owner: callers must cope with a history window that was not made.
        return w_.owner_ ? w_.owner_->makeHistoryWindowController(preferences) : nullptr;
    }
    // The tables call back into the controller to reload the controls and to follow their
    // selection changes.
    void updatePreferenceWindow() override { w_.updatePreferenceWindow(); }
    void updatePreferenceWindowState() override { w_.updatePreferenceWindowState(); }
    void selectHistoryWindowEntry() override { w_.selectHistoryWindowEntry(); }
    void selectSensorTableEntry() override { w_.selectSensorTableEntry(); }
    void selectGauge() override { w_.selectGauge(); }

private:
    // The controller outlives this host: it owns it through tablesHost_.
    PreferenceWindowController& w_;
    // Before the owner binds: nothing to show.
    const QStringList none_;
    // Empty fallbacks returned while no owner is bound.
    const QMap<QString, QList<std::shared_ptr<TEVGauge>>> noGauges_;
    QList<std::shared_ptr<HistoryWindow>> noWindows_;
};

// --- Pure mappings -----------------------------------------------------------------------------------------

qint64 PreferenceWindowController::cellIndexForAlignment(qint64 alignment)
{
    // Maps a stored text alignment to the cell tag of the justification matrix: 0 to 0, 1 to 2, 2
    // to 1; any other value also shows cell 2.
    switch (alignment) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    default: return 2;
    }
}

// The inverse of cellIndexForAlignment for the three cells: 0 to 0, 1 to 2, 2 to 1. An unknown
// stored alignment such as 5 shows as cell 2 and would come back as 1, so storing goes through
// takeChange and keeps the stored value unless the user moved the matrix.
qint64 PreferenceWindowController::textAlignmentForCellIndex(qint64 cell)
{
    switch (cell) {
    case 0: return 0;
    case 1: return 2;
    default: return 1;
    }
}

// The first entry at least as long as the interval; 0 and anything over an hour give index 0.
// Example: 900 s shows index 2 (1200 s), and the 900 stays stored while the pop-up is left alone.
qint64 PreferenceWindowController::popUpIndexForDiskSaverInterval(quint64 seconds)
{
    if (seconds == 0 || seconds > 3600)
        return 0;
    for (qint64 i = 1; i < 5; ++i)
        if (seconds <= kDiskSaverTable[i])
            return i;
    return 0;
}

// Index 0 and any index outside the five items give 0 seconds.
quint64 PreferenceWindowController::diskSaverIntervalForMenuIndex(qint64 index)
{
    return index >= 0 && index < 5 ? kDiskSaverTable[index] : 0;
}

// One more than the first table index whose seconds reach the interval, so between-table values
// round up. Example: 45 s reaches 60 at index 6 and gives position 7; 0 s gives 1, anything over
// 3600 gives 13.
qint64 PreferenceWindowController::timeSliderIntegerValueForSeconds(quint64 seconds)
{
    for (qint64 i = 0; i < 13; ++i)
        if (kIntervalTable[i] >= seconds)
            return i + 1;
    return 13;
}

quint64 PreferenceWindowController::secondsForTimeSliderValue(qint64 position)
{
    // The position is clamped to 1..13 first, so any slider value reads a table entry. Example:
    // position 7 gives 60 s.
    return kIntervalTable[std::clamp<qint64>(position - 1, 0, 12)];
}

QString PreferenceWindowController::toolbarLabelForPreferencePaneAtIndex(quint64 index)
{
    // An index past the panes gives an empty label; the unsigned type makes negative values huge
    // and so out of range as well.
    return index < quint64(kNumberOfPanes) ? localized(QString::fromLatin1(kPanes[index].label)) : QString();
}

QString PreferenceWindowController::iconNameForPreferencePaneAtIndex(quint64 index)
{
    return index < quint64(kNumberOfPanes) ? QString::fromLatin1(kPanes[index].icon) : QString();
}

namespace {

// The side of the toolbar's icons, and how much of it a picture fills.
constexpr int kToolbarIconSide = 28;
// With 28-point items the picture is fitted into round(28 × 0.86) = 24 pixels at scale 1 and
// round(56 × 0.86) = 48 at scale 2.
constexpr double kToolbarPictureShare = 0.86;

// A picture as large as the others: the style's pictures come in very different sizes and margins, and an
// icon is never drawn larger than its picture, so some would stand tiny beside the rest. Its largest
// version less its clear margins, fitted into the square, at one and two device pixels a point.
QIcon uniformToolbarIcon(const QIcon& source)
{
    // The largest available size by area, so the crop below works on the most detailed version.
    QSize largest;
    for (const QSize& size : source.availableSizes())
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
    // An icon that reports no fixed sizes is rendered at 128 by 128; the ARGB32 format makes the
    // alpha test below read every pixel the same way.
    QImage picture = source.pixmap(largest.isEmpty() ? QSize(128, 128) : largest).toImage().convertToFormat(QImage::Format_ARGB32);
    // The union of all pixels with alpha above 16: the bounds of what is visibly drawn, ignoring
    // faint fringes and the transparent margins.
    QRect drawn;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 16)
                drawn |= QRect(x, y, 1, 1);
    // A picture with nothing visible is returned as it came, since there is nothing to crop or
    // fit.
    if (drawn.isEmpty())
        return source;
    picture = picture.copy(drawn);
    QIcon icon;
    // Two pixmaps, 28 and 56 pixels square, so the toolbar has a sharp picture at one and two
    // device pixels a point.
    for (const int scale : {1, 2}) {
        const int side = kToolbarIconSide * scale;
        const int room = int(std::lround(side * kToolbarPictureShare));
        // KeepAspectRatio fits the longer side into the room, so a wide picture ends up less tall
        // than the square.
        const QImage fitted = picture.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        // Centred in the transparent square; odd leftover space puts the extra pixel on the right
        // or bottom.
        painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(square));
    }
    return icon;
}

} // namespace

// The picture comes from the bundle by the pane's icon name, then for the Dock pane from the
// application icon, then from the style; each goes through uniformToolbarIcon so all items share
// one size.
QIcon PreferenceWindowController::iconForPreferencePaneAtIndex(quint64 index)
{
    if (index >= quint64(kNumberOfPanes))
        return {};
    // The bundle may be null; bundleImage is then asked with a null bundle and its null image
    // leads on to the fallbacks.
    const auto bundle = platform::Bundle::main();
    if (const QImage image = platform::bundleImage(bundle.get(), iconNameForPreferencePaneAtIndex(index)); !image.isNull())
        return uniformToolbarIcon(QIcon(QPixmap::fromImage(image)));
    // Until the bundle has the pane images: the program's own icon for the Dock pane (the application icon
    // stands for the Dock here), else the style's nearest picture.
    if (QString::fromLatin1(kPanes[index].icon) == QLatin1String("PDock"))
        if (const QImage image = platform::bundleImage(bundle.get(), QStringLiteral("NSApplicationIcon")); !image.isNull())
            return uniformToolbarIcon(QIcon(QPixmap::fromImage(image)));
    // The style's picture for the pane, used whenever the bundle gives no image.
    return uniformToolbarIcon(QApplication::style()->standardIcon(kPanes[index].fallback));
}

// Counts 0 to 2 get their own sentence; three or more give an empty first line, so the text starts
// with the line break and the instruction.
QString PreferenceWindowController::dockCountMessage(quint64 count)
{
    static const char* const lines[] = {"Currently no values are selected to be visible in the Dock.",
                                        "Currently one value is selected to be visible in the Dock.",
                                        "Currently two values are selected to be visible in the Dock."};
    const QString first = count < 3 ? localized(QString::fromLatin1(lines[count])) : QString();
    return first + QLatin1Char('\n')
           + localized(QStringLiteral("To change it, use Display > Application Icon in the menu bar of a Kelvaro window, or Application Icon in the tray icon's menu."));
}

// Two or more values go through fillFormat, so 4 gives "Currently 4 values are selected to be
// visible in the menu bar."
QString PreferenceWindowController::menuBarCountMessage(quint64 count)
{
    QString first;
    if (count == 0)
        first = localized(QStringLiteral("Currently no values are selected to be visible in the menu bar."));
    else if (count == 1)
        first = localized(QStringLiteral("Currently one value is selected to be visible in the menu bar."));
    else
        first = fillFormat(localized(QStringLiteral("Currently %llu values are selected to be visible in the menu bar.")),
                           {qint64(count)});
    return first + QLatin1Char('\n')
           + localized(QStringLiteral("To change it, use Display > Menu Bar in the menu bar of a Kelvaro window."));
}

// Modes 0 to 2 have a sentence; any other mode leaves the first line empty, the instruction still
// following.
QString PreferenceWindowController::voiceModeMessage(qint64 mode)
{
    static const char* const lines[] = {"Speech output is currently deactivated.",
                                        "Speech output is currently restricted to alert messages only.",
                                        "Speech output is fully activated."};
    const QString first = mode >= 0 && mode < 3 ? localized(QString::fromLatin1(lines[mode])) : QString();
    return first + QLatin1Char('\n')
           + localized(QStringLiteral("To change it, use Display > Speech in the menu bar of a Kelvaro window."));
}

// True when the SMART interval is shorter than twice the spindown time: the limit is minutes × 120
// seconds. Example: a 10-minute spindown gives 1200 s, so a 600 s interval warns and an 1800 s one
// does not.
bool PreferenceWindowController::smartIntervalPreventsDiskSleep(qint64 spindownMinutes, quint64 smartIntervalSeconds)
{
    // 180 minutes is what the system reports when the disks never sleep.
    if (spindownMinutes == 0 || spindownMinutes == 180)
        return false;
    return double(smartIntervalSeconds) < double(spindownMinutes) * 120.0;
}

// Without a main bundle the key itself is returned, so every text shows in its source language.
QString PreferenceWindowController::localized(const QString& key)
{
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(key) : key;
}

// --- Building --------------------------------------------------------------------------------------------

namespace {

// The form object lives only for setupUi; the widgets it makes belong to the pane, so the pane
// outlives the form.
template <typename Form>
QWidget* makePane()
{
    auto* pane = new QWidget;
    Form form;
    // A button without a "tag" property gets id 0, as an invalid property converts to 0.
    form.setupUi(pane);
    // A matrix's cells are found by their tags, as the buttons' ids.
    for (QButtonGroup* group : pane->findChildren<QButtonGroup*>())
        for (QAbstractButton* button : group->buttons())
            group->setId(button, button->property("tag").toInt());
    return pane;
}

} // namespace

// Only cheap state is made here; every pane and control comes later in build().
PreferenceWindowController::PreferenceWindowController()
{
    // Only the bare window until it is first needed: its panes, toolbar pictures and tables are most of the
    // program's idle heap, and most runs never open it.
    window_ = new PreferenceMainWindow(*this);
    window_->setObjectName(QStringLiteral("preferenceWindow"));
    // The window survives being closed, so reopening shows the same widgets; the destructor
    // deletes it.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Default toolbar identifiers "0" to "10", which setPaneViews may replace with names.
    for (qint64 i = 0; i < kNumberOfPanes; ++i)
        identifiers_.append(QString::number(quint64(i)));
    // The host must exist before the tables controller, which keeps a reference to it.
    tablesHost_ = std::make_unique<TablesHost>(*this);
    tables_ = std::make_unique<SensorTablesController>(*tablesHost_);
    // A drop or a removal edits a channel's list: the channels show it at once.
    connect(tables_.get(), &SensorTablesController::sensorListChanged, this, [this] {
        // No owner yet means no channels to update.
        if (owner_)
            owner_->updateAllOutputChannelsAndCache(true);
    });
}

// Const callers such as paneView may trigger the build, hence the cast; the built_ flag makes it
// happen once.
void PreferenceWindowController::ensureBuilt() const
{
    if (!built_)
        const_cast<PreferenceWindowController*>(this)->build();
}

void PreferenceWindowController::build()
{
    // Set first so that calls made during the build, such as selectPreferencePaneAtIndex and
    // updatePreferenceWindow, act on a built window and ensureBuilt cannot re-enter.
    built_ = true;
    stack_ = new QStackedWidget(window_);
    window_->setCentralWidget(stack_);
    // Panes 0 to 8 in kPanes order: the stack index of each must equal its toolbar tag.
    panes_ = {makePane<Ui::PrefWindow0>(), makePane<Ui::PrefWindow1>(), makePane<Ui::PrefWindow2>(),
              makePane<Ui::PrefWindow3>(), makePane<Ui::PrefWindow4>(), makePane<Ui::PrefWindow5>(),
              makePane<Ui::PrefWindow6>(), makePane<Ui::PrefWindow7>(), makePane<Ui::PrefWindow8>()};
    // Panes 9 and 10 are empty hosts whose margin-free layout takes whatever view is handed in for
    // them.
    for (const char* name : {"probesPaneHost", "lcdPaneHost"}) {
        auto* host = new QWidget;
        host->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        hosts_.append(host);
        panes_.append(host);
    }
    // Added in list order, so stack index i is pane i.
    for (QWidget* pane : std::as_const(panes_))
        stack_->addWidget(pane);
    for (qsizetype i = 0; i < hosts_.size(); ++i) {
        // A maker runs once: exchange empties the slot, so a later build or setPaneViews will not
        // make a second view. A view set directly before the build is already in hostedViews_ and
        // is added the same way.
        if (auto make = std::exchange(viewMakers_[i], {}))
            hostedViews_[i] = make();
        if (QWidget* view = hostedViews_[i])
            hosts_.at(i)->layout()->addWidget(view);
    }
    // Right-aligned like a number field.
    if (auto* field = control<QLineEdit>(QStringLiteral("historyAutosaveField")))
        field->setAlignment(Qt::AlignRight);
    // The choice is kept for the desktops that can do it, and says what it does here.
    if (auto* below = control<QRadioButton>(QStringLiteral("screenBackdropButton")); below && !platform::platformKeepsWindowsBelow()) {
        below->setText(localized(QStringLiteral("On the desktop (not available here)")));
        below->setToolTip(localized(QStringLiteral("This desktop cannot keep a window below the others: the screen display "
                                                   "stays over them and lets the clicks through to what it covers.")));
    }
    // The toolbar must exist before the resize below reads its size hint.
    buildToolbar();
    // Connections are made after every pane exists, since connectControls searches the panes for
    // their controls.
    connectControls();
    // The tables are installed after the panes so that they can find their views in the window.
    tables_->installInPreferenceWindow(window_);
    // A file dropped on the field is its action.
    if (auto* field = control<TEVFilenameTextField>(QStringLiteral("alertApplicationField")))
        connect(field, &TEVFilenameTextField::actionTriggered, this, [this, field] {
            // A drop stores only outside a load, like every other handler.
            if (!loading_)
                controlTextDidChange(field);
        });
    if (auto* choose = control<QPushButton>(QStringLiteral("alertApplicationButton"))) {
        // The button's form text is used as the localization key.
        choose->setText(localized(choose->text()));
        connect(choose, &QPushButton::clicked, this, [this] { selectAlertApplication(); });
    }
    // Closing is what writes the preferences: Escape does it as well as the menu's Close Window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    escape->setObjectName(QStringLiteral("preferenceWindowEscape"));
    // Closes the window like its close button, so closeEvent runs as well.
    connect(escape, &QShortcut::activated, window_, &QWidget::close);
    // Wide enough for the whole toolbar: an item behind its overflow menu could not be chosen.
    window_->resize(std::max(860, toolbar_->sizeHint().width() + 16), 620);
    // What was chosen and changed meanwhile.
    if (selectedPane_ >= 0)
        selectPreferencePaneAtIndex(selectedPane_);
    // Loads every control, since nothing was loaded while the window was unbuilt.
    updatePreferenceWindow();
}

PreferenceWindowController::~PreferenceWindowController()
{
    // The font panel is a child of the window; deleting it first leaves the window's own deletion
    // with no panel to handle.
    delete fontPanel_;
    delete window_;
    // The tables controller is released only after the window and its panes are gone.
    tables_.reset();
}

void PreferenceWindowController::buildToolbar()
{
    // The toolbar's items are the pane chooser: it cannot be moved, floated, hidden or given a
    // context menu.
    toolbar_ = new QToolBar(window_);
    toolbar_->setObjectName(QStringLiteral("PreferencesToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    // Disabling the toggle action keeps the toolbar from being hidden through the window's toolbar
    // menu.
    toolbar_->toggleViewAction()->setEnabled(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
    // Exclusive, so checking one item unchecks the last; selectPreferencePaneAtIndex relies on
    // this and checks only the new one.
    auto* items = new QActionGroup(toolbar_);
    items->setExclusive(true);
    for (qint64 i = 0; i < kNumberOfPanes; ++i) {
        QAction* item = toolbar_->addAction(iconForPreferencePaneAtIndex(quint64(i)), toolbarLabelForPreferencePaneAtIndex(quint64(i)));
        // The object name is the identifier, replaced later when setPaneViews gets a full list.
        item->setObjectName(identifiers_.at(i));
        item->setData(i); // the tag
        item->setCheckable(true);
        item->setEnabled(true);
        items->addAction(item);
        toolbarItems_.append(item);
        // Each item selects its pane through its data, not its position in the toolbar.
        connect(item, &QAction::triggered, this, [this, item] { selectPreferencePane(item); });
    }
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
    toolbar_->setVisible(true);
}

QButtonGroup* PreferenceWindowController::buttonGroup(const QString& name) const
{
    // Found by object name in the window, like every other control this controller reads.
    return findControl<QButtonGroup>(name);
}

// Connects every control on the nine own panes to a storing handler; the two hosted panes' views
// are left to whoever made them.
void PreferenceWindowController::connectControls()
{
    // Wraps a handler so it does nothing while loading_ is set: programmatic changes made while
    // loading would otherwise store the values back, half-loaded.
    const auto guarded = [this](auto fn) {
        return [this, fn] {
            if (!loading_)
                fn();
        };
    };
    // Controls whose change goes to changeVoiceSetting rather than the general store.
    const QSet<QString> voiceControls = {QStringLiteral("speechModeButtons")};
    // Only the nine form panes; the hosted panes 9 and 10 are not searched.
    for (qint64 i = 0; i < 9; ++i) {
        QWidget* pane = panes_.at(i);
        for (QButtonGroup* group : pane->findChildren<QButtonGroup*>()) {
            const QString name = group->objectName();
            if (name.endsWith(QLatin1String("NavigateButtons")))
                continue; // the sensor tables' own actions
            if (voiceControls.contains(name))
                connect(group, &QButtonGroup::idClicked, this, guarded([this] { changeVoiceSetting(); }));
            else
                connect(group, &QButtonGroup::idClicked, this, guarded([this] { changePreferenceValue(); }));
        }
        for (QCheckBox* box : pane->findChildren<QCheckBox*>()) {
            // A box inside a button group is reported by the group's idClicked, so connecting it
            // too would store twice.
            if (box->group())
                continue;
            if (box->objectName() == QLatin1String("speechNameSwitch"))
                connect(box, &QCheckBox::clicked, this, guarded([this] { changeVoiceSetting(); }));
            else
                connect(box, &QCheckBox::clicked, this, guarded([this] { changePreferenceValue(); }));
        }
        for (QComboBox* popUp : pane->findChildren<QComboBox*>())
            connect(popUp, &QComboBox::activated, this, guarded([this] { changePreferenceValue(); }));
        for (ColorWell* well : pane->findChildren<ColorWell*>())
            connect(well, &ColorWell::colorChanged, this, guarded([this] { changePreferenceValue(); }));
        for (QLineEdit* field : pane->findChildren<QLineEdit*>()) {
            // editingFinished stores the whole window once the edit ends; textEdited fires on each
            // keystroke, never on setText, so a load does not reach the live handler.
            connect(field, &QLineEdit::editingFinished, this, guarded([this] { changePreferenceValue(); }));
            connect(field, &QLineEdit::textEdited, this, guarded([this, field] { controlTextDidChange(field); }));
        }
        for (QSlider* slider : pane->findChildren<QSlider*>()) {
            // valueChanged also fires on setValue, which the loaders call, so the guard matters
            // here. The transparency slider is stored with everything else through its mark; the
            // other sliders act at once through changeSliderValue.
            if (slider->objectName() == QLatin1String("transparencySlider"))
                connect(slider, &QSlider::valueChanged, this, guarded([this] { changePreferenceValue(); }));
            else
                connect(slider, &QSlider::valueChanged, this, guarded([this, slider] { changeSliderValue(slider); }));
        }
    }
    for (const char* name : {"windowFontButton", "screenFontButton", "menuBarFontButton"})
        if (auto* button = control<QPushButton>(QString::fromLatin1(name)))
            connect(button, &QPushButton::clicked, this, [this, button] { changeValueCellFont(button->property("tag").toInt()); });
    // The "Default" buttons beside the settings they reset; a font panel open on a reset font goes.
    const auto reset = [this](const char* name, auto action) {
        if (auto* button = control<QPushButton>(QString::fromLatin1(name)))
            connect(button, &QPushButton::clicked, this, [this, button, action] {
                if (!owner_)
                    return;
                // Taken before the action, whose reload clears the table's selection.
                const QList<int> historyRows = tables_->selectedHistoryWindowRows();
                action(*owner_, button->property("tag").toLongLong());
                // The reload after a reset empties the tables' selections: the History pane keeps showing
                // the window it showed.
                QTableView* history = tables_->historyWindowTable();
                // The rows are reselected only if the reload left nothing selected and they still
                // exist after it.
                if (history && tables_->selectedHistoryWindowRows().isEmpty())
                    for (const int row : historyRows)
                        if (row < history->model()->rowCount())
                            history->selectionModel()->select(history->model()->index(row, 0),
                                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
            });
    };
    // The font panel is closed first, since it would otherwise show, and could store again, the
    // font just reset. Tag 0 resets the menu bar font, any other tag the window font.
    const auto font = [this](PreferenceWindowOwner& owner, qint64 tag) {
        if (fontPanel_)
            fontPanel_->close();
        tag == 0 ? owner.resetMenuBarFont() : owner.setWindowDefaultFont(tag);
    };
    // The ratio and background resets take the button's tag as given.
    const auto ratio = [](PreferenceWindowOwner& owner, qint64 tag) { owner.setWindowDefaultLabelRatio(tag); };
    const auto background = [](PreferenceWindowOwner& owner, qint64 tag) { owner.resetWindowBackgroundColor(tag); };
    reset("windowDefaultFontButton", font);
    reset("screenDefaultFontButton", font);
    reset("menuBarDefaultFontButton", font);
    reset("windowDefaultLabelRatioButton", ratio);
    reset("screenWindowDefaultLabelRatioButton", ratio);
    reset("standardWindowDefaultColorButton", background);
    reset("historyDefaultBackgroundButton", background);
}

// --- PreferenceWindow --------------------------------------------------------------------------------------

QWidget* PreferenceWindowController::window()
{
    // The window exists from construction, so this is never null, even before the build.
    return window_;
}

void PreferenceWindowController::showWindow()
{
    // The first showing is what builds the window.
    ensureBuilt();
    // The application's menus, with their Close Window and Quit keys, as every main window has them; made
    // at the first showing because the program registers the maker after making this window.
    if (!window_->menuWidget())
        platform::ApplicationMenuBar::installInto(window_);
    // With no pane chosen yet, the first one is shown.
    if (selectedPane_ < 0)
        selectPreferencePaneAtIndex(0);
    // Reloads every control so the window shows values changed while it was hidden.
    updatePreferenceWindow();
    // Placed only at its first showing; later showings keep where the user left it.
    if (!std::exchange(placed_, true))
        placeWholeOnScreen();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Left to the window manager, a window this large opens against the screen's edge or past it, the buttons at
// its foot on the last pixels: it opens centred on the screen the user works on, no larger than its free area.
void PreferenceWindowController::placeWholeOnScreen()
{
    const auto screens = WindowPlacement::currentScreens();
    // Without screens, or where the platform does not report window positions, the window is left
    // where the window manager puts it.
    if (screens.available.isEmpty() || !platform::platformKnowsWindowPositions())
        return;
    // Forces the native window to exist, so frameMargins can ask for the frame it will get.
    window_->winId(); // the frame the window manager will give it is asked of a window that exists
    const QMargins frame = platform::frameMargins(window_);
    // The frame's total width and height, added to the client size to get the outer size.
    const QSize decoration(frame.left() + frame.right(), frame.top() + frame.bottom());
    qsizetype screen = -1;
    // The screen of the active window; -1 when none is active or its frame matches no screen.
    if (const QWidget* active = QApplication::activeWindow())
        screen = WindowPlacement::screenIndexForFrame(active->frameGeometry(), screens);
    // Falls back to the primary screen's available area.
    const QRect area = screens.available.value(screen < 0 ? screens.primary : screen);
    // The outer size shrunk to fit the area. Example: 860 by 620 with a 2 by 30 frame on a 1280 by
    // 600 area gives 862 by 600 outside and 860 by 570 inside.
    QRect place(QPoint(), (window_->size() + decoration).boundedTo(area.size()));
    place.moveCenter(area.center());
    // The client size is set without the frame, so the outer size comes to the bounded place.
    window_->resize(place.size() - decoration);
    platform::moveFrameTo(window_, place.topLeft());
}

// Builds the window if needed; any index outside the panes gives null.
QWidget* PreferenceWindowController::paneView(qint64 index) const
{
    ensureBuilt();
    return index >= 0 && index < panes_.size() ? panes_.at(index) : nullptr;
}

void PreferenceWindowController::setPaneViews(const QStringList& identifiers, const QList<QWidget*>& views)
{
    // The identifiers are replaced only when a full list is given; toolbar items that already
    // exist are renamed to match.
    if (identifiers.size() == kNumberOfPanes) {
        identifiers_ = identifiers;
        for (qsizetype i = 0; i < toolbarItems_.size(); ++i)
            toolbarItems_.at(i)->setObjectName(identifiers_.at(i));
    }
    // Panes 0 to 8 are this window's own; 9 and 10 host whatever view their manager has.
    for (qint64 i = 9; i < kNumberOfPanes && i < views.size(); ++i) {
        // A null view leaves that pane's current view and maker alone.
        QWidget* view = views.at(i);
        if (!view)
            continue;
        // A view given directly replaces any maker waiting for the same pane.
        hostedViews_[i - 9] = view;
        viewMakers_[i - 9] = {};
        if (!built_) {
            // Kept by the window, hidden, until its host is made.
            if (view->parentWidget() != window_)
                view->setParent(window_);
            continue;
        }
        QWidget* host = hosts_.at(i - 9);
        // Already in its host: adding it again is not needed.
        if (view->parentWidget() == host)
            continue;
        host->layout()->addWidget(view);
    }
}

// Once built, the base class handles the makers; before that they are only kept, so the view is
// made when the window is.
void PreferenceWindowController::setPaneViewMakers(const QStringList& identifiers, const QList<PaneViewMaker>& makers)
{
    if (built_) {
        PreferenceWindow::setPaneViewMakers(identifiers, makers);
        return;
    }
    // An empty view list updates only the identifiers.
    setPaneViews(identifiers, {});
    // Only the entries for panes 9 and 10 are read; null makers leave any earlier one in place.
    for (qint64 i = 9; i < kNumberOfPanes && i < makers.size(); ++i)
        if (makers.at(i))
            viewMakers_[i - 9] = makers.at(i);
}

void PreferenceWindowController::selectPreferencePaneAtIndex(qint64 index)
{
    // Indexes outside the panes are ignored, including the -1 given for a null sender.
    if (index < 0 || index >= kNumberOfPanes)
        return;
    // Remembered even before the build, which then shows this pane.
    selectedPane_ = index;
    // The title names the chosen pane, e.g. "… Preferences: Sensors".
    window_->setWindowTitle(TEVStringFormat::withObjects(localized(QStringLiteral("%@ Preferences: %@")),
                                                         {localized(QStringLiteral("Kelvaro")),
                                                          toolbarLabelForPreferencePaneAtIndex(quint64(index))}));
    // Without the stack and toolbar only the title and the choice change.
    if (!built_)
        return;
    stack_->setCurrentIndex(int(index));
    toolbarItems_.at(index)->setChecked(true);
}

void PreferenceWindowController::selectPreferencePane(QAction* sender)
{
    // The pane index is the item's data set in buildToolbar.
    selectPreferencePaneAtIndex(sender ? sender->data().toLongLong() : -1);
}

void PreferenceWindowController::deselectHistoryWindowTable()
{
    // An unbuilt window has no tables to deselect.
    if (!built_)
        return;
    tables_->deselectHistoryWindowTable();
}

// Empty while unbuilt; otherwise the tables' rows widened to qint64.
QList<qint64> PreferenceWindowController::selectedHistoryWindowRows() const
{
    QList<qint64> rows;
    if (!built_)
        return rows;
    for (const int row : tables_->selectedHistoryWindowRows())
        rows.append(row);
    return rows;
}

void PreferenceWindowController::runWithWaitSheet(const std::function<void()>& work)
{
    // Hidden or missing window: the work runs at once, with nothing shown.
    if (!window_ || !window_->isVisible()) {
        work();
        return;
    }
    // A dialog on the stack, shown while work runs synchronously, and gone when the function
    // returns.
    QDialog sheet(window_);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowFlag(Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(new QLabel(localized(QStringLiteral("Saving preferences…")), &sheet));
    auto* indicator = new QProgressBar(&sheet);
    indicator->setObjectName(QStringLiteral("preferenceWaitIndicator"));
    // A 0 to 0 range makes the bar an indeterminate busy indicator.
    indicator->setRange(0, 0);
    layout->addWidget(indicator);
    sheet.show();
    {
        // The turn it paints in counts as modal, so no update runs in the middle of the write.
        platform::AlertPresenter::ModalScope modal;
        // One pass of events paints the sheet; user input is excluded so no click or key reaches
        // the window before the work.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Runs on this thread while the sheet is up; the sheet is hidden only after it returns.
    work();
    sheet.hide();
}

// --- Owner --------------------------------------------------------------------------------------------------

MonitorPreferences* PreferenceWindowController::monitorPreferences() const
{
    // The owner accessors return null until an owner is bound, and callers skip their work then.
    return owner_ ? owner_->monitorPreferences() : nullptr;
}

std::shared_ptr<MachinePreferences> PreferenceWindowController::localPreferences() const
{
    return owner_ ? owner_->localPreferences() : nullptr;
}

std::shared_ptr<MonitoringClient> PreferenceWindowController::localClient() const
{
    return owner_ ? owner_->localClient() : nullptr;
}

void PreferenceWindowController::beep() const
{
    // The shared alert presenter's beep, used whenever a typed value is refused or changed.
    platform::AlertPresenter::shared()->beep();
}

// --- Loading -----------------------------------------------------------------------------------------------

void PreferenceWindowController::updatePreferenceWindow()
{
    // An unmade window has nothing to show yet: it loads all of it when it is made.
    MonitorPreferences* global = monitorPreferences();
    // Nothing to load without panes or without global preferences.
    if (!built_ || !global)
        return;
    // Set around every programmatic change, so the guarded handlers do not store what is being
    // loaded.
    loading_ = true;
    loadGlobalControls(*global);
    // Until the local computer is ready the panes show no per-computer values.
    if (const auto prefs = localPreferences())
        loadMachineControls(*prefs, *global);
    // The reload clears the tables' selections: the controls beside them follow.
    tables_->reloadData();
    // Cleared before the selection handlers, which load the selection-dependent controls and may
    // need to store.
    loading_ = false;
    // The reload cleared the tables' selections; these calls bring the controls beside them into
    // line.
    selectHistoryWindowEntry();
    selectSensorTableEntry();
    selectGauge();
    updatePreferenceWindowState();
}

void PreferenceWindowController::loadGlobalControls(const MonitorPreferences& prefs)
{
    const auto unit = prefs.temperatureDisplayUnit();
    // Unit codes 0 to 4 have items; any other shows no item and is marked so, which keeps the
    // stored code until the user picks one.
    showIndex(control<QComboBox>(QStringLiteral("unitPopUp")), unit >= 0 && unit <= 4 ? unit : -1);
    control<QCheckBox>(QStringLiteral("splashWindowSwitch"))->setChecked(prefs.suppressesSplashWindow());
    QButtonGroup* connection = buttonGroup(QStringLiteral("connectionMonitoringSwitches"));
    // Tag 0 is reconnecting clients on launch, tag 1 disabling sleep warnings;
    // changePreferenceValue reads the same tags.
    setTagChecked(connection, 0, prefs.reconnectClientsOnLaunch());
    setTagChecked(connection, 1, prefs.areSleepWarningsDisabled());
    // Tag 0 is the positive-currents choice, as read back on storing.
    selectTag(buttonGroup(QStringLiteral("batteryCurrentPolicyButtons")), prefs.showsPositiveBatteryCurrents() ? 0 : 1);
    // A slider shows the table position at or above the stored interval; its seconds label comes
    // from the stored value in refreshTimeFields.
    showPosition(control<QSlider>(QStringLiteral("generalUpdateSlider")), int(timeSliderIntegerValueForSeconds(prefs.sensorUpdateInterval())));
    showPosition(control<QSlider>(QStringLiteral("smartUpdateSlider")), int(timeSliderIntegerValueForSeconds(prefs.smartUpdateInterval())));
    // The pop-up's mark lets a between-item interval survive until the pop-up itself is changed.
    showIndex(control<QComboBox>(QStringLiteral("diskSaverPopUp")), popUpIndexForDiskSaverInterval(prefs.smartDiskSaverInterval()));
    selectTag(buttonGroup(QStringLiteral("graphZoomButtons")), prefs.graphsZoomValueRange() ? 1 : 0);
    control<QCheckBox>(QStringLiteral("absoluteHistoryTimeSwitch"))->setChecked(prefs.displaysAbsoluteHistoryTimes());
    control<QLabel>(QStringLiteral("dockMessageField"))->setText(dockCountMessage(prefs.numberOfDockValues()));
    control<QLabel>(QStringLiteral("menuBarMessageField"))->setText(menuBarCountMessage(prefs.numberOfMenuBarValues()));
    // Zero minutes means autosave is off; the field then shows 60 as the value a newly checked box
    // would take.
    const quint64 minutes = prefs.autosaveHistoryMinutes();
    control<QCheckBox>(QStringLiteral("historyAutosaveButton"))->setChecked(minutes != 0);
    showStored(control<QLineEdit>(QStringLiteral("historyAutosaveField")), QString::number(minutes != 0 ? minutes : 60));
    control<QLabel>(QStringLiteral("speechStateField"))->setText(voiceModeMessage(prefs.voiceMode()));
    // The interval labels are filled from the stored seconds, not the slider positions, so they
    // show the exact values.
    refreshTimeFields();
}

// The interval labels beside the sliders, read from the preferences, so they follow both loads and
// live slider changes.
void PreferenceWindowController::refreshTimeFields()
{
    const MonitorPreferences* prefs = monitorPreferences();
    // No preferences, nothing to show.
    if (!prefs)
        return;
    control<QLabel>(QStringLiteral("generalUpdateField"))
        ->setText(TEVTimeUtilities::localizedTextRepresentationForTimeInterval(double(prefs->sensorUpdateInterval())));
    control<QLabel>(QStringLiteral("smartUpdateField"))
        ->setText(TEVTimeUtilities::localizedTextRepresentationForTimeInterval(double(prefs->smartUpdateInterval())));
    // The speech interval is the multiplier times the sensor interval, e.g. 3 × 5 s shows 15 s; it
    // is left as it was while no local preferences exist.
    if (const auto local = localPreferences())
        control<QLabel>(QStringLiteral("speechUpdateField"))
            ->setText(TEVTimeUtilities::localizedTextRepresentationForTimeInterval(
                double(local->talkIntervalMultiplier()) * double(prefs->sensorUpdateInterval())));
}

// Fills the per-computer controls from one computer's preferences; the matching store is
// storeMachineControls, section by section.
void PreferenceWindowController::loadMachineControls(MachinePreferences& prefs, const MonitorPreferences&)
{
    // A null stored colour leaves the well showing what it showed.
    const auto well = [this](const char* name, const std::shared_ptr<platform::Color>& color) {
        if (color)
            control<ColorWell>(QString::fromLatin1(name))->setColor(color);
    };
    // The ratio label shows the number and the slider holds tenths, e.g. 1.5 sets position 15.
    const auto ratio = [this](const char* field, const char* slider, float value) {
        control<QLabel>(QString::fromLatin1(field))->setText(plainNumber(value));
        // setValue fires valueChanged, which changeSliderValue would store; the caller has
        // loading_ set, so it does not.
        control<QSlider>(QString::fromLatin1(slider))->setValue(int(std::lround(value * 10.0f)));
    };
    // Window
    selectTag(buttonGroup(QStringLiteral("windowLayoutButtons")), prefs.standardWindowVertical() ? 1 : 0);
    well("standardWindowColorWell", prefs.standardWindowBackground());
    selectTag(buttonGroup(QStringLiteral("standardWindowForegroundButtons")), prefs.standardWindowUsesForeground() ? 1 : 0);
    well("standardWindowForegroundColorWell", prefs.standardWindowForeground());
    // The alignment goes through the cell mapping, and selectTag marks the group for takeChange.
    selectTag(buttonGroup(QStringLiteral("windowJustificationButtons")), int(cellIndexForAlignment(prefs.standardWindowAlignment())));
    ratio("windowLabelRatioField", "windowLabelRatioSlider", prefs.standardWindowFontRatio());
    // Screen
    selectTag(buttonGroup(QStringLiteral("screenWindowLayoutButtons")), prefs.screenDisplayVertical() ? 1 : 0);
    control<QCheckBox>(QStringLiteral("shadowSwitch"))->setChecked(prefs.screenDisplayHasShadow());
    // Stored as a fraction and shown in percent: 0.35 sets position 35, marked so an untouched
    // slider keeps the exact fraction.
    showPosition(control<QSlider>(QStringLiteral("transparencySlider")), int(std::lround(prefs.screenDisplayTransparency() * 100.0f)));
    selectTag(buttonGroup(QStringLiteral("screenWindowForegroundButtons")), prefs.screenDisplayUsesForeground() ? 1 : 0);
    well("screenWindowForegroundColorWell", prefs.screenDisplayForeground());
    selectTag(buttonGroup(QStringLiteral("screenWindowLevelButtons")), prefs.screenDisplayIsBackdrop() ? 1 : 0);
    control<QCheckBox>(QStringLiteral("screenWindowMoveSwitch"))->setChecked(prefs.screenDisplayIsFixed());
    selectTag(buttonGroup(QStringLiteral("screenWindowJustificationButtons")), int(cellIndexForAlignment(prefs.screenDisplayAlignment())));
    ratio("screenWindowLabelRatioField", "screenWindowLabelRatioSlider", prefs.screenDisplayFontRatio());
    // Dock
    selectTag(buttonGroup(QStringLiteral("dockModeButtons")), prefs.dockUsesTextDisplay() ? 1 : 0);
    // Tag 0 is default colours, tag 1 custom; the well is enabled only for custom.
    selectTag(buttonGroup(QStringLiteral("dockTextButtons")), prefs.dockTextUsesDefaultColors() ? 0 : 1);
    control<ColorWell>(QStringLiteral("dockTextColorWell"))->setEnabled(!prefs.dockTextUsesDefaultColors());
    well("dockTextColorWell", prefs.dockTextColor());
    // Menu bar
    QButtonGroup* menuBar = buttonGroup(QStringLiteral("menuBarDisplaySwitches"));
    setTagChecked(menuBar, 0, prefs.menuBarDisplaysShortNames());
    setTagChecked(menuBar, 1, prefs.menuBarUsesColor());
    auto* demo = control<QLabel>(QStringLiteral("menuBarDemoField"));
    // The sample text is shown in the stored menu bar font.
    demo->setText(localized(QStringLiteral("Sample: 12.3 X")));
    demo->setFont(fontOf(prefs.menuBarFont()));
    // Speech
    selectTag(buttonGroup(QStringLiteral("speechModeButtons")), prefs.talksInIntervals() ? 1 : 0);
    control<QCheckBox>(QStringLiteral("speechDifferenceSwitch"))->setChecked(prefs.talkOnCustomizedDelta());
    showStored(control<QLineEdit>(QStringLiteral("speechDifferenceField")), plainNumber(prefs.talkDeltaValue()));
    // The slider tops out at 20; a larger stored multiplier shows as 20.
    control<QSlider>(QStringLiteral("speechUpdateSlider"))->setValue(int(std::min<quint64>(prefs.talkIntervalMultiplier(), 20)));
    control<QCheckBox>(QStringLiteral("speechNameSwitch"))->setChecked(prefs.talksSensorNames());
    // Alert actions
    QButtonGroup* actions = buttonGroup(QStringLiteral("alertActionSwitches"));
    setTagChecked(actions, 0, prefs.alertOpensWarning());
    setTagChecked(actions, 1, prefs.alertPlaysSound());
    setTagChecked(actions, 2, prefs.alertUsesVoice());
    setTagChecked(actions, 3, prefs.alertSendsGrowl());
    setTagChecked(actions, 4, prefs.alertLaunchesObject());
    auto* path = control<QLineEdit>(QStringLiteral("alertApplicationField"));
    // Set only when it differs, so a field already showing the stored path is left untouched.
    if (path->text() != prefs.alertObjectPath())
        path->setText(prefs.alertObjectPath());
}

// --- Storing -----------------------------------------------------------------------------------------------

void PreferenceWindowController::changePreferenceValue()
{
    // Stores every control of the window at once, then tells the clients and the owner; without
    // global preferences nothing is stored.
    MonitorPreferences* global = monitorPreferences();
    if (!global)
        return;
    // 1. The global controls. A pop-up that still shows what was loaded keeps the stored value: a unit code
    // it has no item for, or an interval between its items, survives an edit of another control.
    const qint64 oldUnit = global->temperatureDisplayUnit();
    // takeChange runs even when the item is -1, so the mark moves; a still-unmatched unit stays
    // stored.
    if (auto* unit = control<QComboBox>(QStringLiteral("unitPopUp")); takeChange(unit) && unit->currentIndex() >= 0)
        global->setTemperatureDisplayUnit(unit->currentIndex());
    // Check boxes and matrices without a lossy mapping are stored as shown every time.
    global->setSuppressesSplashWindow(control<QCheckBox>(QStringLiteral("splashWindowSwitch"))->isChecked());
    global->setGraphsZoomValueRange(buttonGroup(QStringLiteral("graphZoomButtons"))->checkedId() == 1);
    global->setDisplaysAbsoluteHistoryTimes(control<QCheckBox>(QStringLiteral("absoluteHistoryTimeSwitch"))->isChecked());
    QButtonGroup* connection = buttonGroup(QStringLiteral("connectionMonitoringSwitches"));
    global->setReconnectClientsOnLaunch(isTagChecked(connection, 0));
    global->setDisableSleepWarnings(isTagChecked(connection, 1));
    // Stored only when the pop-up was moved since loading, so a between-item interval survives.
    if (auto* saver = control<QComboBox>(QStringLiteral("diskSaverPopUp")); takeChange(saver))
        global->setSMARTDiskSaverInterval(diskSaverIntervalForMenuIndex(saver->currentIndex()));
    global->setShowsPositiveBatteryCurrents(buttonGroup(QStringLiteral("batteryCurrentPolicyButtons"))->checkedId() == 0);

    // 7, the global half: the autosave minutes.
    auto* autosaveField = control<QLineEdit>(QStringLiteral("historyAutosaveField"));
    // Stays 0, autosave off, when the box is unchecked.
    quint64 minutes = 0;
    if (control<QCheckBox>(QStringLiteral("historyAutosaveButton"))->isChecked()) {
        // The number the field showed before the edit, if it is in range, else 60: what an invalid
        // entry falls back to.
        const auto before = numberInText(textBeforeEdit(autosaveField));
        const quint64 shown = before && *before >= double(kAutosaveMinutesMin) && *before <= double(kAutosaveMinutesMax)
                                  ? quint64(*before)
                                  : 60;
        const auto typed = numberInField(autosaveField);
        // An untouched field keeps the stored minutes. When the stored value is 0 the field shows
        // a 60 that was never stored, so that case goes on to read the field.
        if (isUnchanged(autosaveField) && global->autosaveHistoryMinutes() != 0) {
            minutes = global->autosaveHistoryMinutes();
        } else if (!typed) {
            // Not a number: the value shown before the edit stands.
            beep();
            // The fallback is shown and marked as stored, so the field and the preferences agree.
            minutes = shown;
            showStored(autosaveField, QString::number(minutes));
        } else {
            // Fractions are dropped and the result clamped; only a clamp beeps and rewrites the
            // field. Example: "2.7" stores 2 and leaves the text; a number above
            // kAutosaveMinutesMax stores the maximum and shows it.
            const double whole = std::trunc(*typed);
            minutes = quint64(std::clamp(whole, double(kAutosaveMinutesMin), double(kAutosaveMinutesMax)));
            if (double(minutes) != whole) {
                beep();
                showStored(autosaveField, QString::number(minutes));
            }
        }
    }
    // Always written, so unchecking the box stores 0.
    global->setAutosaveHistoryMinutes(minutes);
    // The field's current text becomes what the next edit compares with.
    endEdit(autosaveField);

    // Per-computer values are stored only once the local preferences exist.
    if (const auto prefs = localPreferences())
        storeMachineControls(*prefs, *global);

    // 11. What follows from the new values. Without the local client (it is being relaunched) the values are
    // stored all the same; the relaunched client gets them when it is ready.
    const qint64 newUnit = global->temperatureDisplayUnit();
    // The unit is read back from the preferences, so an unmatched unit that was kept passes
    // through unchanged.
    TEVGauge::setPreferredTemperatureDisplayUnit(newUnit);
    if (owner_)
        owner_->updateGaugeAlertsChangingTemperatureUnitFrom(oldUnit, newUnit);
    // A client being relaunched is skipped; it gets the stored minutes when it is ready.
    if (const auto client = localClient())
        client->setHistoryAutosaveTimeInterval(global->autosaveHistoryMinutes());
    TEVBatteryInfo::setEnforcesAbsoluteBatteryCurrents(global->showsPositiveBatteryCurrents());
    // The enabled states and samples follow the new values before the channels are refreshed.
    updatePreferenceWindowState();
    if (owner_)
        owner_->updateAllOutputChannelsAndCache(true);
}

// Writes every per-computer control back to the local preferences, numbered as the sections of the
// window; lossy controls go through their marks so only moved controls replace stored values.
void PreferenceWindowController::storeMachineControls(MachinePreferences& prefs, MonitorPreferences&)
{
    // A well with no colour keeps the stored colour.
    const auto wellColor = [this](const char* name, const std::shared_ptr<platform::Color>& stored) {
        const auto color = control<ColorWell>(QString::fromLatin1(name))->color();
        return color ? color : stored;
    };
    // Stores the cell's alignment only if the matrix was moved; otherwise the stored alignment
    // stays, even one the cells cannot show.
    const auto alignment = [this](const char* name, qint64 stored) {
        QButtonGroup* group = buttonGroup(QString::fromLatin1(name));
        return takeChange(group) ? textAlignmentForCellIndex(group->checkedId()) : stored;
    };
    // 2. The gauge selected in the outline. A sensor without a name would have no label anywhere: an empty
    // name is refused and the one from before the edit comes back.
    if (const auto gauge = tables_->selectedGauge()) {
        // The name fields belong to the gauge selected in the sensor outline.
        auto* name = control<QLineEdit>(QStringLiteral("sensorNameField"));
        // An empty or blank name is refused with a beep: the text before the edit comes back, or
        // the sensor's location when that too was blank.
        if (name->text().trimmed().isEmpty()) {
            beep();
            QString before = textBeforeEdit(name);
            if (before.trimmed().isEmpty())
                before = gauge->localizedLocation();
            name->setText(before);
        }
        // The name now shown is what the next edit starts from.
        endEdit(name);
        // All three names are written before the tables are told to redraw them.
        gauge->setCustomName(name->text());
        gauge->setShortName(control<QLineEdit>(QStringLiteral("sensorShortNameField"))->text());
        gauge->setSpokenName(control<QLineEdit>(QStringLiteral("sensorSpeechNameField"))->text());
        tables_->gaugeNamesDidChange(gauge);
        // The switch marks a deactivated sensor.
        gauge->setEnabled(!control<QCheckBox>(QStringLiteral("sensorEnableSwitch"))->isChecked());
        // The format tag changes only if the pop-up was moved; a tag with no item stays.
        if (auto* format = control<QComboBox>(QStringLiteral("sensorFormatPopUp")); takeChange(format) && format->currentIndex() >= 0)
            gauge->setFormatTag(format->currentIndex());
        // A well with no colour leaves the gauge's colour as it was.
        if (const auto color = control<ColorWell>(QStringLiteral("sensorColorWell"))->color())
            gauge->setPresentationColor(color);
    }
    // 3. Window.
    prefs.setStandardWindowVertical(buttonGroup(QStringLiteral("windowLayoutButtons"))->checkedId() == 1);
    prefs.setStandardWindowBackground(wellColor("standardWindowColorWell", prefs.standardWindowBackground()));
    prefs.setStandardWindowUsesForeground(buttonGroup(QStringLiteral("standardWindowForegroundButtons"))->checkedId() == 1);
    prefs.setStandardWindowForeground(wellColor("standardWindowForegroundColorWell", prefs.standardWindowForeground()));
    prefs.setStandardWindowAlignment(alignment("windowJustificationButtons", prefs.standardWindowAlignment()));
    // 4. Screen.
    prefs.setScreenDisplayVertical(buttonGroup(QStringLiteral("screenWindowLayoutButtons"))->checkedId() == 1);
    prefs.setScreenDisplayHasShadow(control<QCheckBox>(QStringLiteral("shadowSwitch"))->isChecked());
    // The slider holds percent: position 35 stores 0.35, and only when the slider moved since
    // loading.
    if (auto* transparency = control<QSlider>(QStringLiteral("transparencySlider")); takeChange(transparency))
        prefs.setScreenDisplayTransparency(float(transparency->value()) / 100.0f);
    prefs.setScreenDisplayUsesForeground(buttonGroup(QStringLiteral("screenWindowForegroundButtons"))->checkedId() == 1);
    prefs.setScreenDisplayForeground(wellColor("screenWindowForegroundColorWell", prefs.screenDisplayForeground()));
    prefs.setScreenDisplayIsBackdrop(buttonGroup(QStringLiteral("screenWindowLevelButtons"))->checkedId() == 1);
    prefs.setScreenDisplayIsFixed(control<QCheckBox>(QStringLiteral("screenWindowMoveSwitch"))->isChecked());
    prefs.setScreenDisplayAlignment(alignment("screenWindowJustificationButtons", prefs.screenDisplayAlignment()));
    // 5. Dock.
    prefs.setDockUsesTextDisplay(buttonGroup(QStringLiteral("dockModeButtons"))->checkedId() == 1);
    prefs.setDockTextUsesDefaultColors(buttonGroup(QStringLiteral("dockTextButtons"))->checkedId() == 0);
    prefs.setDockTextColor(wellColor("dockTextColorWell", prefs.dockTextColor()));
    // 6. Menu bar.
    QButtonGroup* menuBar = buttonGroup(QStringLiteral("menuBarDisplaySwitches"));
    prefs.setMenuBarDisplaysShortNames(isTagChecked(menuBar, 0));
    prefs.setMenuBarUsesColor(isTagChecked(menuBar, 1));
    // 7. The graph background of the one selected history window.
    const QList<qint64> historyRows = selectedHistoryWindowRows();
    // Only with exactly one history window selected, and while its row still has preferences.
    if (historyRows.size() == 1 && historyRows.first() < prefs.historyWindowPreferences().size())
        if (const auto& history = prefs.historyWindowPreferences().at(historyRows.first()))
            history->setGraphBackgroundColor(control<ColorWell>(QStringLiteral("historyBackgroundColorWell"))->color());
    // 8. Speech.
    prefs.setTalkOnCustomizedDelta(control<QCheckBox>(QStringLiteral("speechDifferenceSwitch"))->isChecked());
    // The live handler already stored each valid keystroke and moved the loaded mark, so a valid
    // edit counts unchanged here.
    auto* delta = control<QLineEdit>(QStringLiteral("speechDifferenceField"));
    if (!isUnchanged(delta)) {
        if (const auto typed = numberInField(delta)) {
            // The clamp is done in float; a value outside the range beeps and the field shows the
            // clamped number.
            const float clamped = std::clamp(float(*typed), kTalkDeltaMin, kTalkDeltaMax);
            if (clamped != float(*typed)) {
                beep();
                showStored(delta, plainNumber(clamped));
            }
            prefs.setTalkDelta(clamped);
        } else {
            beep();
            // Invalid text: the value shown before the edit is restored if it is a valid delta,
            // undoing any keystroke stored during the edit.
            const auto before = numberInText(textBeforeEdit(delta));
            if (before && isTalkDelta(*before))
                prefs.setTalkDelta(float(*before));
            // The field shows what is now stored, so a half-typed value such as "2" of "2,5" does
            // not stay in it.
            showStored(delta, plainNumber(prefs.talkDeltaValue()));
        }
    }
    // Either way the field's text becomes the new starting point.
    endEdit(delta);
    // 9. The thresholds of the gauge selected in the alert table.
    const QList<qint64> alertRows = selectedRows(control<QAbstractItemView>(QStringLiteral("alertSensorTable")));
    // The alert table's rows index this list of sensor identifiers.
    const QStringList& triggers = prefs.alertTriggerSensorNames();
    if (alertRows.size() == 1 && alertRows.first() < triggers.size()) {
        // An identifier with no gauge skips the thresholds.
        if (const auto gauge = prefs.gaugeDictionary().value(triggers.at(alertRows.first()))) {
            QButtonGroup* switches = buttonGroup(QStringLiteral("alertTriggerSwitches"));
            auto* highField = control<QLineEdit>(QStringLiteral("alertHighThresholdField"));
            auto* lowField = control<QLineEdit>(QStringLiteral("alertLowThresholdField"));
            // Untouched fields keep the stored threshold; invalid text beeps and shows the stored
            // value again.
            const auto threshold = [this](QLineEdit* field, double stored) {
                if (isUnchanged(field))
                    return stored;
                if (const auto typed = numberInField(field))
                    return *typed;
                beep();
                showStored(field, plainNumber(stored));
                return stored;
            };
            const double high = threshold(highField, gauge->highThreshold());
            double low = threshold(lowField, gauge->lowThreshold());
            // The switches are set first because the check below reads them back from the gauge.
            gauge->enableHighThresholdAlert(isTagChecked(switches, 0));
            gauge->enableLowThresholdAlert(isTagChecked(switches, 1));
            gauge->setHighThreshold(high);
            // With both alerts on, a low threshold above the high one is moved to one below it.
            // Example: high 70 and low 80 store 69, shown with a beep.
            if (gauge->isEnabledHighThresholdAlert() && gauge->isEnabledLowThresholdAlert() && low > high) {
                low = high - 1.0;
                showStored(lowField, plainNumber(low));
                beep();
            }
            // Written after the check so only the corrected value is stored.
            gauge->setLowThreshold(low);
        }
    }
    // 10. Alert actions.
    QButtonGroup* actions = buttonGroup(QStringLiteral("alertActionSwitches"));
    // Action tags 0 to 4 match the tags used when loading.
    prefs.setAlertOpensWarning(isTagChecked(actions, 0));
    prefs.setAlertPlaysSound(isTagChecked(actions, 1));
    prefs.setAlertUsesVoice(isTagChecked(actions, 2));
    prefs.setAlertSendsGrowl(isTagChecked(actions, 3));
    prefs.setAlertLaunchesObject(isTagChecked(actions, 4));
    // The path is stored as typed, without checking that it exists.
    prefs.setAlertObjectPath(control<QLineEdit>(QStringLiteral("alertApplicationField"))->text());
}

// Acts at once on a slider move, outside the full store; the transparency slider never comes here.
void PreferenceWindowController::changeSliderValue(QSlider* sender)
{
    MonitorPreferences* global = monitorPreferences();
    if (!sender || !global)
        return;
    const QString name = sender->objectName();
    const qint64 v = sender->value();
    const auto prefs = localPreferences();
    if (name == QLatin1String("speechUpdateSlider")) {
        // A negative position stores 0.
        if (prefs)
            prefs->setTalkIntervalMultiplier(quint64(std::max<qint64>(v, 0)));
        // The speech interval label depends on the multiplier.
        refreshTimeFields();
    } else if (name == QLatin1String("windowLabelRatioSlider") || name == QLatin1String("screenWindowLabelRatioSlider")) {
        const bool standard = name == QLatin1String("windowLabelRatioSlider");
        // Tenths: position 15 is a ratio of 1.5, shown in the label at once.
        const float ratio = float(v) / 10.0f;
        control<QLabel>(standard ? QStringLiteral("windowLabelRatioField") : QStringLiteral("screenWindowLabelRatioField"))
            ->setText(plainNumber(ratio));
        if (prefs)
            standard ? prefs->setStandardWindowFontRatio(ratio) : prefs->setScreenDisplayFontRatio(ratio);
        // Redraws the samples with the new ratio.
        updatePreferenceWindowState();
    } else if (name == QLatin1String("generalUpdateSlider")) {
        // Seconds from the interval table, e.g. position 4 is 10 s.
        const quint64 seconds = secondsForTimeSliderValue(v);
        global->setSensorUpdateInterval(seconds);
        refreshTimeFields();
        // Each connected client gets the new interval before the owner is told.
        if (owner_) {
            for (const auto& client : owner_->monitoringClients())
                if (client)
                    client->setMainUpdateInterval(double(seconds));
            owner_->mainUpdateIntervalDidChange();
        }
    } else if (name == QLatin1String("smartUpdateSlider")) {
        const quint64 seconds = secondsForTimeSliderValue(v);
        global->setSMARTUpdateInterval(seconds);
        refreshTimeFields();
        // Clients get the SMART interval together with the disk saver interval.
        if (owner_)
            for (const auto& client : owner_->monitoringClients())
                if (client)
                    client->setSMARTUpdateInterval(double(seconds), global->smartDiskSaverInterval());
        // The local probe's drive access follows the same interval.
        TEVLocalSMARTProbe::setDriveAccessInterval(seconds);
        // Refreshes the disk sleep warning for the new interval.
        updatePreferenceWindowState();
    }
}

// The live handler, run per keystroke and by a file drop or choice in the alert path field; it
// stores only values that are already valid.
void PreferenceWindowController::controlTextDidChange(QLineEdit* field)
{
    if (!field)
        return;
    const QString name = field->objectName();
    const auto prefs = localPreferences();
    if (name == QLatin1String("sensorNameField") || name == QLatin1String("sensorShortNameField")
        || name == QLatin1String("sensorSpeechNameField")) {
        // All three names are rewritten, whichever field was typed in.
        if (const auto gauge = tables_->selectedGauge()) {
            // Until the edit ends, an emptied name leaves the stored one.
            if (const QString typed = control<QLineEdit>(QStringLiteral("sensorNameField"))->text(); !typed.trimmed().isEmpty())
                gauge->setCustomName(typed);
            gauge->setShortName(control<QLineEdit>(QStringLiteral("sensorShortNameField"))->text());
            gauge->setSpokenName(control<QLineEdit>(QStringLiteral("sensorSpeechNameField"))->text());
            tables_->gaugeNamesDidChange(gauge);
        }
    } else if (name == QLatin1String("speechDifferenceField")) {
        const auto typed = numberInField(field);
        // Only a valid delta is stored, and only the loaded mark moves: the before-edit mark
        // stays, so an edit that ends invalid returns to the value shown before it began.
        if (prefs && typed && isTalkDelta(*typed)) {
            prefs->setTalkDelta(float(*typed));
            field->setProperty(kLoadedText, field->text());
        }
    } else if (name == QLatin1String("historyAutosaveField")) {
        const auto typed = numberInField(field);
        MonitorPreferences* global = monitorPreferences();
        // Only in-range values are stored; a fraction is cut, so "45.5" stores 45. Because the
        // mark moves, the ending edit finds the field unchanged and keeps the 45.
        if (global && typed && *typed >= double(kAutosaveMinutesMin) && *typed <= double(kAutosaveMinutesMax)) {
            global->setAutosaveHistoryMinutes(quint64(*typed));
            field->setProperty(kLoadedText, field->text());
            if (const auto client = localClient())
                client->setHistoryAutosaveTimeInterval(global->autosaveHistoryMinutes());
        }
    } else if (name == QLatin1String("alertApplicationField")) {
        // The path is stored as typed and the icon beside it follows.
        if (prefs)
            prefs->setAlertObjectPath(field->text());
        updateAlertApplicationIcon();
    }
}

// The speech mode and name switch are stored and the owner is told; nothing happens without local
// preferences.
void PreferenceWindowController::changeVoiceSetting()
{
    const auto prefs = localPreferences();
    if (!prefs)
        return;
    prefs->setTalksInIntervals(buttonGroup(QStringLiteral("speechModeButtons"))->checkedId() == 1);
    prefs->setTalksSensorNames(control<QCheckBox>(QStringLiteral("speechNameSwitch"))->isChecked());
    updatePreferenceWindowState();
    if (owner_)
        owner_->voiceSettingDidChange();
}

// --- Fonts ---------------------------------------------------------------------------------------------------

void PreferenceWindowController::changeValueCellFont(qint64 tag)
{
    // Remembered before the checks, so changeFont sends a font to the last chosen target; an
    // invalid tag makes it ignore fonts.
    lastSelectedFont_ = tag;
    const auto prefs = localPreferences();
    if (!prefs || tag < 0 || tag > 2)
        return;
    // Tag 0 edits the window font, 1 the screen font, 2 the menu bar font.
    const MachinePreferences::Font font = tag == 0 ? prefs->standardWindowFont() : tag == 1 ? prefs->screenDisplayFont() : prefs->menuBarFont();
    // Made once and reused: a non-modal panel without buttons, where every font change is applied
    // at once.
    if (!fontPanel_) {
        fontPanel_ = new QFontDialog(window_);
        fontPanel_->setOption(QFontDialog::NoButtons);
        fontPanel_->setWindowModality(Qt::NonModal);
        connect(fontPanel_, &QFontDialog::currentFontChanged, this, [this](const QFont& chosen) {
            if (!loading_)
                changeFont(chosen);
        });
    }
    // Setting the panel's font fires currentFontChanged; loading_ keeps that from storing it.
    loading_ = true;
    fontPanel_->setCurrentFont(fontOf(font));
    loading_ = false;
    fontPanel_->show();
    fontPanel_->raise();
}

void PreferenceWindowController::changeFont(const QFont& font)
{
    const auto prefs = localPreferences();
    if (!prefs || lastSelectedFont_ < 0 || lastSelectedFont_ > 2)
        return;
    // A font with no point size gives its pixel size, taken as points.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
    // Clamped to the stored range before writing.
    const float size = std::clamp(float(points), kFontSizeMin, kFontSizeMax);
    const QString name = font.family();
    if (lastSelectedFont_ == 0)
        prefs->setStandardWindowFontName(name, size);
    else if (lastSelectedFont_ == 1)
        prefs->setScreenDisplayFontName(name, size);
    else
        prefs->setMenuBarFontName(name, size);
    // Reloads the whole window, which redraws the samples in the new font.
    updatePreferenceWindow();
}

// --- State ---------------------------------------------------------------------------------------------------

void PreferenceWindowController::updatePreferenceWindowState()
{
    // Enables and disables controls from the current choices and redraws what follows from them;
    // does nothing until built.
    if (!built_)
        return;
    // 1. The navigation buttons beside the sensor tables.
    tables_->updateNavigationButtons();
    // 2. One foreground colour only with that option.
    control<ColorWell>(QStringLiteral("standardWindowForegroundColorWell"))
        ->setEnabled(buttonGroup(QStringLiteral("standardWindowForegroundButtons"))->checkedId() == 1);
    control<ColorWell>(QStringLiteral("screenWindowForegroundColorWell"))
        ->setEnabled(buttonGroup(QStringLiteral("screenWindowForegroundButtons"))->checkedId() == 1);
    const auto prefs = localPreferences();
    // 3. The samples.
    if (prefs)
        drawSamples(*prefs);
    // 4. Dock.
    const bool textDock = buttonGroup(QStringLiteral("dockModeButtons"))->checkedId() == 1;
    // The text dock's choices are usable only in text mode, and its well only for custom colours.
    setGroupEnabled(buttonGroup(QStringLiteral("dockTextButtons")), textDock);
    control<ColorWell>(QStringLiteral("dockTextColorWell"))
        ->setEnabled(textDock && buttonGroup(QStringLiteral("dockTextButtons"))->checkedId() == 1);
    // 5. Autosave.
    const MonitorPreferences* global = monitorPreferences();
    // Follows the stored minutes rather than the check box; the box's click stores first, then
    // this runs.
    control<QLineEdit>(QStringLiteral("historyAutosaveField"))->setEnabled(global && global->autosaveHistoryMinutes() != 0);
    // 6. Speech.
    const bool onChange = buttonGroup(QStringLiteral("speechModeButtons"))->checkedId() == 0;
    // Tag 0 is speaking on change: the delta controls apply then, the interval slider only in
    // interval mode.
    control<QCheckBox>(QStringLiteral("speechDifferenceSwitch"))->setEnabled(onChange);
    control<QLineEdit>(QStringLiteral("speechDifferenceField"))->setEnabled(onChange);
    control<QSlider>(QStringLiteral("speechUpdateSlider"))->setEnabled(!onChange);
    // The voice alert action is available only while the global voice mode is not off.
    setTagEnabled(buttonGroup(QStringLiteral("alertActionSwitches")), 2, global && global->voiceMode() != 0);
    // 7. The icon of the object opened on an alert.
    updateAlertApplicationIcon();
    // 8. Disk sleep. Asking a client that is being relaunched is not possible: no caution then.
    const auto client = localClient();
    // No client means a spindown of 0, which never warns.
    const qint64 spindown = client ? client->liveDiskSpindownValue() : 0;
    auto* image = control<QLabel>(QStringLiteral("smartWarningImageView"));
    auto* message = control<QLabel>(QStringLiteral("smartWarningMessage"));
    // Warns when the SMART interval keeps the disks from sleeping, otherwise shows the general
    // caution.
    if (global && smartIntervalPreventsDiskSleep(spindown, global->smartUpdateInterval())) {
        image->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        message->setText(localized(QStringLiteral(
            "Note: The update interval for hard disk sensors is set so small that the hard disks will no longer enter sleep mode.")));
    } else {
        image->clear();
        message->setText(localized(QStringLiteral("Probing hard disk sensors in short intervals might degrade disk and system performance.")));
    }
}

// Draws the window and screen samples with the stored fonts, colours, alignments and ratios.
void PreferenceWindowController::drawSamples(MachinePreferences& prefs)
{
    const QString value = localized(QStringLiteral("12.3 X"));
    const QString label = localized(QStringLiteral("Display Sample"));
    auto* window = control<QLabel>(QStringLiteral("windowSampleField"));
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    // An invalid stored background leaves the label's palette colour.
    if (const QColor background = ColorWell::toQColor(prefs.standardWindowBackground()); background.isValid())
        palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    const QColor black(Qt::black);
    const QColor standardForeground = ColorWell::toQColor(prefs.standardWindowForeground());
    // The foreground is used only with its option on and a valid colour; otherwise black.
    TEVSensorWindowController::simulateDisplayOfStringValue(
        value, label, fontOf(prefs.standardWindowFont()),
        prefs.standardWindowUsesForeground() && standardForeground.isValid() ? standardForeground : black,
        quint64(prefs.standardWindowAlignment()), prefs.standardWindowFontRatio(), window);
    const QColor screenForeground = ColorWell::toQColor(prefs.screenDisplayForeground());
    TEVSensorWindowController::simulateDisplayOfStringValue(
        value, label, fontOf(prefs.screenDisplayFont()),
        prefs.screenDisplayUsesForeground() && screenForeground.isValid() ? screenForeground : black,
        quint64(prefs.screenDisplayAlignment()), prefs.screenDisplayFontRatio(), control<QLabel>(QStringLiteral("screenWindowSampleField")));
}

// The chosen file goes into the field and is stored through the live handler, as if typed.
void PreferenceWindowController::selectAlertApplication()
{
    auto* field = control<QLineEdit>(QStringLiteral("alertApplicationField"));
    platform::OpenPanelOptions options;
    options.title = localized(QStringLiteral("Choose the file or program to open on an alert"));
    // The panel opens at the current path.
    options.directory = field->text();
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    const auto chosen = platform::OpenPanel::shared()->runModal(options);
    // A cancelled panel leaves the field as it was.
    if (!chosen)
        return;
    // A link is followed to what it names, as the object is opened later.
    const QString canonical = QFileInfo(*chosen).canonicalFilePath();
    // An empty canonical path (a file that cannot be resolved) keeps the chosen path as given.
    field->setText(canonical.isEmpty() ? *chosen : canonical);
    controlTextDidChange(field);
}

// A missing or empty path leaves the previous icon shown, as does a file without an icon.
void PreferenceWindowController::updateAlertApplicationIcon()
{
    const QString path = control<QLineEdit>(QStringLiteral("alertApplicationField"))->text();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const QIcon icon = platform::Workspace::shared()->iconForFile(path);
    if (!icon.isNull())
        control<QLabel>(QStringLiteral("alertApplicationIconView"))->setPixmap(icon.pixmap(20, 20));
}

// --- Selections ----------------------------------------------------------------------------------------------

void PreferenceWindowController::selectSensorTableEntry()
{
    // Loads the alert controls for the sensor selected in the alert table; none or several
    // selected disables them.
    if (!built_)
        return;
    updatePreferenceWindowState();
    const auto prefs = localPreferences();
    const QList<qint64> rows = selectedRows(control<QAbstractItemView>(QStringLiteral("alertSensorTable")));
    auto* headline = control<QLabel>(QStringLiteral("alertHeadlineField"));
    auto* subheadline = control<QLabel>(QStringLiteral("alertSubheadlineField"));
    QButtonGroup* switches = buttonGroup(QStringLiteral("alertTriggerSwitches"));
    auto* fields = control<QWidget>(QStringLiteral("alertThresholdFields"));
    std::shared_ptr<TEVGauge> gauge;
    // Exactly one selected row still inside the trigger list names a sensor.
    if (prefs && rows.size() == 1 && rows.first() < prefs->alertTriggerSensorNames().size()) {
        const QString identifier = prefs->alertTriggerSensorNames().at(rows.first());
        gauge = prefs->gaugeDictionary().value(identifier);
        if (!gauge)
            platform::log(TEVStringFormat::withObjects(
                QStringLiteral("Internal inconsistency: sensor identifier %@ was selected but no gauge object available with this identifier\n"),
                {identifier}));
    }
    // Switches and fields work only with a gauge; the unit labels are cleared without one.
    setGroupEnabled(switches, gauge != nullptr);
    fields->setEnabled(gauge != nullptr);
    // Thresholds are in the unit the values are shown in.
    const QString unit = gauge ? gauge->localizedUnit() : QString();
    control<QLabel>(QStringLiteral("alertHighThresholdUnit"))->setText(unit);
    control<QLabel>(QStringLiteral("alertLowThresholdUnit"))->setText(unit);
    // No gauge: the headline says so and the switches keep their last state.
    if (!gauge) {
        headline->setText(localized(QStringLiteral("No or multiple sensors selected")));
        subheadline->clear();
        return;
    }
    headline->setText(TEVStringFormat::withObjects(localized(QStringLiteral("Sensor '%@'")), {gauge->localizedLocation()}));
    // Rows are shown from 1: row 2 of 7 reads "(Sensor 3 of 7)".
    subheadline->setText(fillFormat(localized(QStringLiteral("(Sensor %lld of %llu)")),
                                    {rows.first() + 1, qint64(prefs->alertTriggerSensorNames().size())}));
    setTagChecked(switches, 0, gauge->isEnabledHighThresholdAlert());
    setTagChecked(switches, 1, gauge->isEnabledLowThresholdAlert());
    // Shown and marked, so storing keeps the exact thresholds unless the fields are edited.
    showStored(control<QLineEdit>(QStringLiteral("alertHighThresholdField")), plainNumber(gauge->highThreshold()));
    showStored(control<QLineEdit>(QStringLiteral("alertLowThresholdField")), plainNumber(gauge->lowThreshold()));
}

// Loads the controls for the history window selected in its table; none or several selected
// disables them.
void PreferenceWindowController::selectHistoryWindowEntry()
{
    if (!built_)
        return;
    const auto prefs = localPreferences();
    const QList<qint64> rows = selectedHistoryWindowRows();
    std::shared_ptr<HistoryWindowPreferences> history;
    // Exactly one selected row that still has preferences.
    if (prefs && rows.size() == 1 && rows.first() < prefs->historyWindowPreferences().size())
        history = prefs->historyWindowPreferences().at(rows.first());
    auto* headline = control<QLabel>(QStringLiteral("historyHeadlineField"));
    auto* well = control<ColorWell>(QStringLiteral("historyBackgroundColorWell"));
    if (history) {
        // The number placeholders are filled first, then the window name, e.g. "History Window
        // 'Disks' (2 of 3)".
        headline->setText(fillFormat(localized(QStringLiteral("History Window '%@' (%lld of %llu)")),
                                     {rows.first() + 1, qint64(prefs->historyWindowPreferences().size())}, {history->windowName()}));
        well->setColor(history->graphBackgroundColor());
    } else {
        headline->setText(localized(QStringLiteral("No or multiple history windows selected")));
    }
    well->setEnabled(history != nullptr);
    control<QPushButton>(QStringLiteral("historyDefaultBackgroundButton"))->setEnabled(history != nullptr);
    control<QAbstractItemView>(QStringLiteral("historySensorTable"))->setEnabled(history != nullptr);
    setGroupEnabled(buttonGroup(QStringLiteral("historyNavigateButtons")), history != nullptr);
    // Ends with the state update, which also redraws the samples.
    updatePreferenceWindowState();
}

// Loads the sensor controls for the outline's selection, a gauge or a computer.
void PreferenceWindowController::selectGauge()
{
    if (!built_)
        return;
    const auto gauge = tables_->selectedGauge();
    // A computer is looked up only when no gauge is selected.
    const QString computer = gauge ? QString() : tables_->selectedComputer();
    const bool computerDisconnected = tables_->isComputerCompletelyDisconnected(computer);
    // A gauge counts as connected when it has a monitoring client.
    const bool connected = gauge && gauge->connectedMonitoringClient() != nullptr;
    auto* name = control<QLineEdit>(QStringLiteral("sensorNameField"));
    auto* shortName = control<QLineEdit>(QStringLiteral("sensorShortNameField"));
    auto* spoken = control<QLineEdit>(QStringLiteral("sensorSpeechNameField"));
    auto* enable = control<QCheckBox>(QStringLiteral("sensorEnableSwitch"));
    auto* format = control<QComboBox>(QStringLiteral("sensorFormatPopUp"));
    auto* color = control<ColorWell>(QStringLiteral("sensorColorWell"));
    auto* offline = control<QLabel>(QStringLiteral("sensorOfflineMessage"));
    auto* predefined = control<QLabel>(QStringLiteral("sensorPredefinedNameMessage"));
    auto* image = control<QLabel>(QStringLiteral("sensorTypeImageView"));
    // The editing controls work only with a gauge selected.
    for (QWidget* each : std::initializer_list<QWidget*>{name, shortName, spoken, enable, format, color})
        each->setEnabled(gauge != nullptr);
    control<QPushButton>(QStringLiteral("sensorDeleteButton"))
        ->setEnabled((gauge && !connected) || computerDisconnected);
    if (gauge) {
        // A connected gauge shows its predefined location; a disconnected one shows the offline
        // note instead.
        offline->setText(connected ? QString() : localized(QStringLiteral("This sensor is no longer connected.")));
        predefined->setText(connected ? gauge->localizedLocation() : QString());
        // Only the name goes through showStored, since only its storing compares with the loaded
        // text; the other names are stored as shown.
        showStored(name, gauge->customName());
        shortName->setText(gauge->shortName());
        spoken->setText(gauge->spokenName());
        // The switch marks a deactivated sensor, so it is checked when the gauge is disabled.
        enable->setChecked(!gauge->isEnabled());
        // Marked, so a format tag with no item survives until the pop-up is changed.
        showIndex(format, gauge->formatTag());
        color->setColor(gauge->presentationColor());
        QPixmap icon = QPixmap::fromImage(
            platform::bundleImage(platform::Bundle::main().get(), gauge->iconForSensorQuantityType()));
        // Without the quantity's image: the small one its rows in the tables show.
        if (icon.isNull())
            icon = sensortables::iconNamed(sensortables::generalIconForSensorQuantityType(gauge->sensorQuantityType())).pixmap(16, 16);
        image->setPixmap(icon);
        return;
    }
    // With no gauge, only a completely disconnected computer gets a note.
    offline->setText(computerDisconnected
                         ? localized(QStringLiteral("This computer is currently not monitored."))
                         : QString());
    // The name fields and picture are emptied; the format and colour controls keep their last
    // values, disabled.
    predefined->clear();
    name->clear();
    shortName->clear();
    spoken->clear();
    image->clear();
}
