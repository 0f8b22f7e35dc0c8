/*
 * Runs one history window: it builds the window from its form, reads gauge histories through the
 * application controller, and gives the graph view the curves, value range and time scale it
 * draws. State flows from `bindToApplicationController`, which loads the stored preferences,
 * through `updateForNewTimeScale`, which sets the displayed interval, into `updateGraph`, where
 * mode, slider, zoom, colour and selection changes end. A side panel, made on first use, shows
 * each curve's extremes through a table model that reads back into the controller, and one shared
 * colour dialog edits gauge colours. An event filter saves the frame, keeps the panel beside the
 * window and redraws on viewport resize, and the exports turn the same histories into a matrix
 * aligned at its end.
 */
#include "windows/history/HistoryWindowController.h"

#include "acquisition/TEVCaptureThread.h"
#include "app/model/HistoryValueCollection.h"
#include "app/model/HistoryWindowPreferences.h"
#include "app/model/MonitorPreferences.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVStringFormat.h"
#include "framework/TEVTimeUtilities.h"
#include "platform/desktop/widgets/ApplicationMenuBar.h"
#include "platform/desktop/widgets/ScreenArea.h"
#include "platform/desktop/widgets/WindowPosition.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "windows/HistoryTimeScale.h"
#include "windows/WindowFrameRecord.h"
#include "windows/WindowPlacement.h"
#include "windows/history/GraphLabelView.h"
#include "windows/history/HistoryGraphRules.h"
#include "windows/history/HistoryWindowSupport.h"
#include "windows/history/TEVSimpleColorCell.h"

#include "ui_HistoryExtremesPanel.h"
#include "ui_HistoryWindow.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QColorDialog>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace rules = HistoryGraphRules;
using historywindows::localized;

namespace {

// Column order of the extremes table: the model goes by position, and column 0 holds the colour
// cell.
const QStringList kExtremesColumns = {HistoryWindowController::kColorColumn, HistoryWindowController::kSensorColumn,
                                      HistoryWindowController::kMinimumColumn, HistoryWindowController::kMaximumColumn,
                                      HistoryWindowController::kCurrentColumn};
// The first window appears at 120,120; `hasAutosavedPosition` compares against where it landed.
constexpr QPoint kInitialPosition{120, 120};
// Each cascaded window goes 22 points right of and below the given top left.
constexpr QPoint kCascadeOffset{22, 22};

// The one colour panel of the process and the window whose gauge it edits.
HistoryWindowController* colorPanelTarget = nullptr;

// One dialog for the process, made on first call and made again if it was deleted; colour changes
// go to whichever window opened it last, or nowhere while the target is null.
QColorDialog* sharedColorPanel()
{
    static QPointer<QColorDialog> panel;
    if (!panel) {
        panel = new QColorDialog;
        panel->setOption(QColorDialog::NoButtons);
        panel->setOption(QColorDialog::ShowAlphaChannel, false);
        QObject::connect(panel, &QColorDialog::currentColorChanged, [](const QColor& color) {
            if (colorPanelTarget)
                colorPanelTarget->changeGaugeColor(color);
        });
    }
    return panel;
}

QIcon drawZoomIcon(bool zoomIn)
{
    // A 16 by 16 magnifier: a circle with a handle and a horizontal bar, plus a vertical bar for
    // zoom in.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.6));
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    painter.drawLine(QPointF(4, 6), QPointF(8, 6));
    if (zoomIn)
        painter.drawLine(QPointF(6, 4), QPointF(6, 8));
    return QIcon(QPixmap::fromImage(image));
}

// "ZoomIn" or "ZoomOut", drawn once.
const QIcon& zoomIcon(bool zoomIn)
{
    // Made once per process, so `updateGraph` can compare cache keys to tell which icon the button
    // shows.
    static const QIcon in = drawZoomIcon(true);
    static const QIcon out = drawZoomIcon(false);
    return zoomIn ? in : out;
}

// Presentation values of packed raw ones; NaN where there is none.
std::vector<double> presentationValues(const TEVGauge& gauge, const QByteArray& data)
{
    // The data holds packed 8-byte raw values; the integer division drops a trailing partial one.
    const qsizetype count = data.size() / qsizetype(sizeof(qint64));
    // Starts as all NaN, so skipped samples stay without a value.
    std::vector<double> values(size_t(count), std::nan(""));
    for (qsizetype i = 0; i < count; ++i) {
        qint64 raw;
        // Copied with memcpy because the byte array gives no alignment for qint64.
        std::memcpy(&raw, data.constData() + i * qsizetype(sizeof raw), sizeof raw);
        // A raw -1 is skipped and stays NaN, as does a value the gauge reports as missing.
        if (raw == -1)
            continue;
        const double value = gauge.presentationValueForRawValue(raw);
        if (value != TEVGauge::missingValue)
            values[size_t(i)] = value;
    }
    return values;
}

const MonitorPreferences& monitorPreferencesOf(const ControllerLookups* controller)
{
    // Defaults stand in when there is no controller or it has no preferences, so callers always
    // get a reference.
    static const MonitorPreferences defaults;
    const MonitorPreferences* prefs = controller ? controller->monitorPreferences() : nullptr;
    return prefs ? *prefs : defaults;
}

} // namespace

// --- The extremes table ----------------------------------------------------------------------------------

class HistoryWindowController::ExtremesModel final : public QAbstractTableModel {
public:
    ExtremesModel(HistoryWindowController& controller, QObject* parent)
        : QAbstractTableModel(parent)
        , controller_(controller)
    {
    }
    int rowCount(const QModelIndex& parent) const override
    {
        // One row per curve drawn; a table has no child rows.
        return parent.isValid() ? 0 : int(controller_.numberOfExtremesRows());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(kExtremesColumns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // What a column shows comes from the name at its position, so reordering
        // `kExtremesColumns` changes the table.
        const QString& column = kExtremesColumns.at(index.column());
        // The colour column gives only the colour as a decoration, never text.
        if (column == kColorColumn)
            return role == Qt::DecorationRole ? controller_.extremesValue(column, index.row()) : QVariant();
        // Columns from the minimum on are right aligned.
        if (role == Qt::TextAlignmentRole && index.column() >= 2)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return role == Qt::DisplayRole ? controller_.extremesValue(column, index.row()) : QVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Edits and decoration sets both go to the controller, which takes only a colour in the
        // colour column.
        if (role != Qt::EditRole && role != Qt::DecorationRole)
            return false;
        controller_.setExtremesValue(value, kExtremesColumns.at(index.column()), index.row());
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kExtremesColumns.size())
            return {};
        // The colour column's header is blank; the others show localized column names.
        return section == 0 ? QString() : localized(kExtremesColumns.at(section));
    }
    void reload()
    {
        // A reset with no data changes of its own: views ask the controller again for every cell.
        beginResetModel();
        endResetModel();
    }

private:
    HistoryWindowController& controller_;
};

// Frame autosave, the panel following its window, the graph following the visible area.
class HistoryWindowController::WindowWatcher final : public QObject {
public:
    WindowWatcher(HistoryWindowController& controller, QObject* parent)
        : QObject(parent)
        , controller_(controller)
    {
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto& c = controller_;
        if (object == c.window_) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                // Saves only when the platform says the event changes the stored frame record.
                if (platform::changesFrameRecord(c.window_, event))
                    c.saveFrame();
                // An open panel follows the window's new frame.
                if (c.extremesDrawerPanel_ && c.extremesDrawerPanel_->isVisible())
                    c.placeExtremesPanel();
                break;
            case QEvent::Hide:
                // A child panel goes and comes with its window.
                if (c.extremesDrawerPanel_ && c.extremesDrawerPanel_->isVisible()) {
                    // Marked as pending, so `isExtremesPanelOpen` still reports it and the panel
                    // opens again on Show.
                    c.extremesPanelPending_ = true;
                    c.extremesDrawerPanel_->hide();
                }
                break;
            case QEvent::Show:
                c.installMenuBar(); // shown by another way than openWindow
                if (c.extremesPanelPending_) {
                    c.extremesPanelPending_ = false;
                    c.activateExtremesPanel(true);
                }
                break;
            default:
                break;
            }
        } else if (object == c.extremesDrawerPanel_ && event->type() == QEvent::Close) {
            // Closing the panel by its own window saves its width and clears the switch and the
            // selection.
            c.extremesPanelWillClose();
        } else if (c.extremesTable_ && object == c.extremesTable_->viewport() && event->type() == QEvent::Resize) {
            // Names wrap, so row heights are fitted again when the table's width changes.
            c.fitExtremesRows();
        } else if (c.graphScrollView_ && object == c.graphScrollView_->viewport() && event->type() == QEvent::Resize) {
            // A viewport resize moves the ruler point and redoes the graph at the new width.
            if (c.graphView_)
                c.graphView_->recalculateRulerPoint();
            c.updateGraph();
        }
        // Never consumes an event.
        return false;
    }

private:
    HistoryWindowController& controller_;
};

// --- Creation --------------------------------------------------------------------------------------------

HistoryWindowController::HistoryWindowController(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
    // Without injected defaults the standard ones are used, but only where a main bundle exists.
    if (!defaults_ && platform::Bundle::main())
        defaults_ = platform::UserDefaults::standard();
    window_ = new QWidget;
    // The form object is local; only pointers to its widgets are kept, and the widgets belong to
    // `window_`.
    Ui::HistoryWindow ui;
    ui.setupUi(window_);
    displayBox_ = ui.displayBox;
    graphLabelView_ = ui.graphLabelView;
    graphScrollView_ = ui.graphScrollView;
    graphView_ = ui.graphView;
    unitField_ = ui.unitField;
    timeScaleSlider_ = ui.timeScaleSlider;
    zoomButton_ = ui.zoomButton;
    extremesSwitch_ = ui.extremesSwitch;
    rulerSwitch_ = ui.rulerSwitch;
    labelSwitch_ = ui.labelSwitch;
    modeSwitches_ = ui.modeSwitches;
    // The ids are the tags `changeMode` tests: 0 for short term, 1 for long term.
    modeSwitches_->setId(ui.shortTermSwitch, 0);
    modeSwitches_->setId(ui.longTermSwitch, 1);
    const QList<QAbstractButton*> buttons{ui.shortTermSwitch, ui.longTermSwitch, extremesSwitch_.data(), rulerSwitch_.data(),
                                          labelSwitch_.data()};
    for (QAbstractButton* button : buttons)
        button->setText(localized(button->text()));
    timeScaleSlider_->setToolTip(localized(timeScaleSlider_->toolTip()));
    zoomButton_->setToolTip(localized(zoomButton_->toolTip()));
    ui.shortTermSwitch->setChecked(true);
    // Off to start with: only long-term mode uses the slider.
    timeScaleSlider_->setEnabled(false);
    zoomButton_->setIcon(zoomIcon(false));
    zoomButton_->hide();
    graphLabelView_->attachToScrollView(graphScrollView_);

    // Each connection has `window_` as its context, so it ends when the window is deleted.
    QObject::connect(modeSwitches_, &QButtonGroup::idClicked, window_, [this](int id) { changeMode(id); });
    QObject::connect(timeScaleSlider_, &QSlider::valueChanged, window_, [this] { changeTimeScale(); });
    for (QAbstractButton* toggle : {extremesSwitch_.data(), rulerSwitch_.data(), labelSwitch_.data()})
        QObject::connect(toggle, &QAbstractButton::clicked, window_, [this, toggle] { toggleFeature(toggle); });
    QObject::connect(zoomButton_, &QToolButton::clicked, window_, [this] { toggleXZoom(); });

    // A child of the window, but deleted earlier in `prepareForDestruction`.
    watcher_ = new WindowWatcher(*this, window_);
    window_->installEventFilter(watcher_);
    // The viewport filter is installed now; the panel and table filters come when the panel is
    // made.
    graphScrollView_->viewport()->installEventFilter(watcher_);
    window_->move(kInitialPosition);
    // Kept as placed, so `hasAutosavedPosition` can tell whether a saved frame or the user moved
    // the window.
    initialPosition_ = window_->pos();
}

// The menu bar comes as the window is first shown: every computer's sensors of each kind have a history window,
// and most are never shown.
void HistoryWindowController::installMenuBar()
{
    // Installs once per window.
    if (std::exchange(menuBarInstalled_, true))
        return;
    platform::ApplicationMenuBar::installInto(window_);
}

// The extremes panel is made when it first opens: most history windows never show it.
void HistoryWindowController::ensureExtremesPanel() const
{
    // Lets const paths make the panel; nothing is made once the window is gone.
    if (!extremesDrawerPanel_ && window_)
        const_cast<HistoryWindowController*>(this)->makeExtremesPanel();
}

void HistoryWindowController::makeExtremesPanel()
{
    // A tool window owned by the history window, so it is deleted with it.
    extremesDrawerPanel_ = new QWidget(window_, Qt::Tool);
    Ui::HistoryExtremesPanel panelUi;
    panelUi.setupUi(extremesDrawerPanel_);
    extremesDrawerPanel_->setWindowTitle(localized(extremesDrawerPanel_->windowTitle()));
    extremesTable_ = panelUi.extremesTable;
    extremesIntervalMessage_ = panelUi.extremesIntervalMessage;
    // The model belongs to the panel and reads every cell from this controller.
    extremesModel_ = new ExtremesModel(*this, extremesDrawerPanel_);
    extremesTable_->setModel(extremesModel_);
    colorCell_ = new TEVSimpleColorCell(extremesTable_);
    colorCell_->setAction([this](int row) { openColorPanel(row); });
    // Column 0 draws and edits the colour through the colour cell, whose action opens the shared
    // dialog for that row.
    extremesTable_->setItemDelegateForColumn(0, colorCell_);
    QHeaderView* header = extremesTable_->horizontalHeader();
    // The colour column is 40 wide, the sensor column takes the rest and the number columns fit
    // their contents.
    header->resizeSection(0, 40);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < kExtremesColumns.size(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    extremesTable_->verticalHeader()->setDefaultSectionSize(extremesTable_->fontMetrics().height() + 6);
    // A long name takes the lines it needs: the panel has room below its few rows, and a name cut to
    // "SMC BATTERY ..." on several rows tells none of them apart.
    extremesTable_->verticalHeader()->setMinimumSectionSize(extremesTable_->fontMetrics().height() + 6);
    extremesTable_->setWordWrap(true);
    extremesTable_->setTextElideMode(Qt::ElideNone);

    // A selection change marks that row's curve in the graph; no selection passes -1.
    QObject::connect(extremesTable_->selectionModel(), &QItemSelectionModel::selectionChanged, window_, [this] {
        const QModelIndexList rows = extremesTable_->selectionModel()->selectedRows();
        selectExtremesRow(rows.isEmpty() ? -1 : rows.first().row());
    });
    // Column widths and order are stored under the table's autosave name, and not at all while
    // that name is empty.
    const auto saveColumns = [this] {
        if (defaults_ && !tableAutosaveName_.isEmpty())
            defaults_->setObject(extremesTable_->horizontalHeader()->saveState(), kColumnsRecordPrefix + tableAutosaveName_);
    };
    QObject::connect(header, &QHeaderView::sectionResized, window_, saveColumns);
    QObject::connect(header, &QHeaderView::sectionMoved, window_, saveColumns);

    extremesDrawerPanel_->installEventFilter(watcher_);
    extremesTable_->viewport()->installEventFilter(watcher_);
    // Applies the stored columns once the header and its saves are set up.
    restoreExtremesColumns();
}

void HistoryWindowController::restoreExtremesColumns()
{
    // Nothing to restore without a table, defaults or name; `updateWindow` calls this again when
    // the name changes.
    if (!extremesTable_ || !defaults_ || tableAutosaveName_.isEmpty())
        return;
    if (const auto state = defaults_->dataForKey(kColumnsRecordPrefix + tableAutosaveName_))
        extremesTable_->horizontalHeader()->restoreState(*state);
}

HistoryWindowController::~HistoryWindowController()
{
    // Links and watcher go first, so events raised while the window is deleted reach no watcher
    // and ask for no data.
    prepareForDestruction();
    // The shared colour dialog lets go of this window.
    if (colorPanelTarget == this)
        colorPanelTarget = nullptr;
    // Deleting the window deletes its children too: the panel, the model and the colour cell.
    delete window_.data();
}

void HistoryWindowController::prepareForDestruction()
{
    controller_ = nullptr;
    registry_ = nullptr;
    // Calling this again deletes nothing, as the watcher pointer is cleared.
    delete std::exchange(watcher_, nullptr);
}

void HistoryWindowController::bindToApplicationController(ControllerLookups* controller, HistoryWindowRegistry* registry,
                                                          std::shared_ptr<HistoryWindowPreferences> preferences)
{
    controller_ = controller;
    registry_ = registry;
    preferences_ = std::move(preferences);
    // Without both, the window keeps its default state and draws nothing.
    if (!controller_ || !preferences_)
        return;
    longTermMode_ = preferences_->prefersLongTermMode();
    // State is set directly and the slider is moved with its signals blocked, so no graph update
    // runs partway through.
    timeScaleSlider_->setEnabled(longTermMode_);
    timeZoomedOut_ = preferences_->prefersZoomedOutTimeAxis();
    {
        const QSignalBlocker blocker(timeScaleSlider_);
        timeScaleSlider_->setValue(int(std::lround(preferences_->preferredSliderPosition() * 1000)));
    }
    activateExtremesPanel(preferences_->opensDrawerAtLaunchTime());
    activateRulerMode(preferences_->showsRulersAtLaunchTime());
    activateLabelMode(preferences_->showsCurveLabelsAtLaunchTime());
    // Interval from mode and slider first, then title, autosave names, switches and graph.
    updateForNewTimeScale();
    updateWindow();
}

void HistoryWindowController::syncWindowStateToPreferences()
{
    if (!preferences_)
        return;
    // Writes the window's current state back into its preferences.
    preferences_->setPrefersLongTermMode(longTermMode_);
    preferences_->setPrefersZoomedOutTimeAxis(timeZoomedOut_);
    preferences_->setOpensAtLaunchTime(isWindowVisible());
    preferences_->setPreferredSliderPosition(scaleSliderPosition());
    preferences_->setOpensDrawerAtLaunchTime(isExtremesPanelOpen());
    preferences_->setShowsRulersAtLaunchTime(isInRulerMode());
    preferences_->setShowsCurveLabelsAtLaunchTime(isLabelModeActive());
}

// --- Queries ---------------------------------------------------------------------------------------------

QWidget* HistoryWindowController::window() const
{
    return window_.data();
}

bool HistoryWindowController::isWindowVisible() const
{
    return window_ && window_->isVisible();
}

double HistoryWindowController::scaleSliderPosition() const
{
    // The slider holds thousandths: a value of 500 reads as 0.5.
    return double(timeScaleSlider_->value()) / 1000.0;
}

bool HistoryWindowController::isExtremesPanelOpen() const
{
    // A panel waiting to open with its window counts as open.
    return extremesPanelPending_ || (extremesDrawerPanel_ && extremesDrawerPanel_->isVisible());
}

bool HistoryWindowController::isInRulerMode() const
{
    return graphView_ && graphView_->areRulersEnabled();
}

bool HistoryWindowController::isLabelModeActive() const
{
    return graphView_ && graphView_->areCurveLabelsEnabled();
}

bool HistoryWindowController::prefersToBeOpenAtLaunchTime() const
{
    return preferences_ && preferences_->opensAtLaunchTime();
}

QPoint HistoryWindowController::topLeftWindowPosition() const
{
    return window_ ? window_->pos() : QPoint();
}

QPoint HistoryWindowController::cascadeTopLeftFromPoint(const QPoint& topLeft)
{
    if (!window_)
        return topLeft;
    // Returns where the window actually went, the start of the next cascade step.
    window_->move(topLeft + kCascadeOffset);
    return window_->pos();
}

QRect HistoryWindowController::screenRectOfDisplayArea() const
{
    if (!displayBox_)
        return {};
    // The display area in global coordinates; empty without a display box.
    return QRect(displayBox_->mapToGlobal(QPoint(0, 0)), displayBox_->size());
}

bool HistoryWindowController::hasAutosavedPosition() const
{
    // Where the window was made unless a saved frame (or the user) moved it.
    if (!controller_ || !window_)
        return false;
    // Compared with the position the window took when it was made.
    return window_->pos() != initialPosition_;
}

const std::vector<HistoryCurve>& HistoryWindowController::graphSpecifiers() const
{
    return graphView_->graphSpecifiers();
}

QDateTime HistoryWindowController::now() const
{
    return platform::currentDate();
}

// --- Commands --------------------------------------------------------------------------------------------

void HistoryWindowController::openWindow()
{
    if (!window_)
        return;
    // The menu bar is installed before the first show.
    installMenuBar();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HistoryWindowController::closeWindow()
{
    if (window_)
        window_->hide();
}

void HistoryWindowController::updateWindow()
{
    if (!controller_ || !preferences_)
        return;
    const QString name = preferences_->windowName();
    // The title is set only when it changes.
    if (window_->windowTitle() != name)
        window_->setWindowTitle(name);
    const QString key = autosaveKey();
    // Both names come from the window's key: for a key of CPU they read HistoryWindow-CPU and
    // HistoryExtremes-CPU.
    setFrameAutosaveName(TEVStringFormat::withObjects(QStringLiteral("%@-%@"), {QStringLiteral("HistoryWindow"), key}));
    const QString tableName = TEVStringFormat::withObjects(QStringLiteral("%@-%@"), {QStringLiteral("HistoryExtremes"), key});
    // Columns are restored only when the table name changes.
    if (tableName != tableAutosaveName_) {
        tableAutosaveName_ = tableName;
        restoreExtremesColumns();
    }
    // Checking a switch sends no `idClicked`, so no mode change runs from here.
    if (QAbstractButton* button = modeSwitches_->button(longTermMode_ ? 1 : 0))
        button->setChecked(true);
    timeScaleSlider_->setEnabled(longTermMode_);
    updateGraph();
}

QString HistoryWindowController::autosaveKey() const
{
    // Windows often share a name (each computer's new sensors of a type get one named by the type): the first
    // of a name keeps the name as its key, as stored frames expect; each later one adds its own identifier
    // rather than overwrite the first one's frame.
    const QString name = preferences_->windowName();
    if (!registry_)
        return name;
    // Only windows before this one in the registry's order count: the second of two windows named
    // CPU gets CPU, a dash and its identifier.
    for (const auto& window : registry_->historyWindowControllers()) {
        const auto* other = dynamic_cast<const HistoryWindowController*>(window.get());
        // Stops at this window, so windows after it never change its key.
        if (other == this)
            break;
        if (other && other->preferences_ && other->preferences_->windowName() == name)
            return name + QLatin1Char('-') + preferences_->overlayIdentifier();
    }
    return name;
}

bool HistoryWindowController::drawsAnySensorOf(const QSet<QString>& identifiers) const
{
    if (!preferences_)
        return false;
    const QStringList& drawn = preferences_->sensorIdentifierList();
    return std::any_of(drawn.cbegin(), drawn.cend(), [&](const QString& identifier) { return identifiers.contains(identifier); });
}

void HistoryWindowController::setFrameAutosaveName(const QString& name)
{
    // The same name reloads nothing.
    if (name == frameAutosaveName_)
        return;
    frameAutosaveName_ = name;
    if (!defaults_)
        return;
    // The stored frame is looked up under the new name before anything is saved under it.
    const auto frame = WindowFrameRecord::parse(defaults_->stringForKey(kFrameRecordPrefix + name));
    if (!frame) {
        // A new name keeps the frame: it is saved under that name from now on.
        saveFrame();
        return;
    }
    // Saved on a screen that is gone or larger: it comes back whole within this one.
    const auto screens = WindowPlacement::currentScreens();
    // With no screens known the frame is used as it was stored.
    const QRect shown = screens.geometries.isEmpty() ? *frame : WindowPlacement::bringOntoScreen(*frame, screens);
    // Moving and resizing raise the events on which the watcher may save the frame under the new
    // name.
    window_->move(shown.topLeft());
    window_->resize(shown.size());
}

void HistoryWindowController::saveFrame() const
{
    if (!defaults_ || !window_ || frameAutosaveName_.isEmpty())
        return;
    // Built from the window and the record already stored; a null record saves nothing.
    const QString record = platform::windowFrameRecord(window_, defaults_->stringForKey(kFrameRecordPrefix + frameAutosaveName_));
    if (!record.isNull())
        defaults_->setObject(record, kFrameRecordPrefix + frameAutosaveName_);
}

void HistoryWindowController::updateGraph()
{
    updateGraphInScrollView(graphScrollView_);
}

void HistoryWindowController::updateGraphInScrollView(QScrollArea* scrollView)
{
    // Without data to ask for the graph keeps what it showed.
    if (!scrollView || !controller_ || !preferences_ || preferences_->sensorIdentifierList().isEmpty())
        return;
    // The start is the displayed interval before now, in milliseconds: 3600 seconds gives a start
    // one hour back.
    const QDateTime start = now().addMSecs(-qint64(std::llround(displayedTimeInterval_ * 1000.0)));
    std::vector<HistoryCurve> curves;
    std::optional<std::pair<double, double>> extremes;
    QString unit;
    quint64 samples = 0;
    // A computer's name goes by its client, and telling it apart from others of its name is costly: once each.
    QHash<const void*, QString> computers;
    // Every curve's data in one look-up: a call into a capture thread per computer, not per curve.
    QList<std::shared_ptr<TEVGauge>> gauges;
    QStringList drawn;
    // Identifiers without a gauge are dropped, so `gauges` and `drawn` stay aligned index by index
    // with the histories.
    for (const QString& identifier : preferences_->sensorIdentifierList()) {
        if (auto gauge = controller_->gaugeForUniversalSensorIdentifier(identifier)) {
            gauges.append(std::move(gauge));
            drawn.append(identifier);
        }
    }
    // One request for all the identifiers drawn; `value(i)` gives an empty history if fewer came
    // back.
    const QList<QByteArray> histories = controller_->rawHistoriesBetweenNowAndDate(start, drawn, longTermMode_);
    for (qsizetype i = 0; i < gauges.size(); ++i) {
        const auto& gauge = gauges.at(i);
        HistoryCurve curve;
        // Keyed by the client's address, so curves of one computer share one name look-up.
        const void* client = gauge->connectedMonitoringClient().get();
        auto computer = computers.constFind(client);
        if (computer == computers.cend())
            computer = computers.insert(client, controller_->computerNameOrMachineNameOfGauge(*gauge));
        curve.computer = *computer;
        const QByteArray data = histories.value(i);
        curve.specifier.setGauge(gauge, data);
        curve.values = presentationValues(*gauge, data);
        // The unit shown is the last gauge's.
        unit = gauge->localizedUnit();
        // The longest history sets the graph's length: a gauge without data blanks nothing.
        samples = std::max<quint64>(samples, curve.values.size());
        if (const auto found = rules::curveExtremes(curve.values)) {
            curve.specifier.setMinimum(found->minimum, found->minimumIndex, found->maximum, found->maximumIndex);
            // The graph's range joins every curve's extremes: curves over 2 to 5 and -1 to 3 give
            // -1 to 5.
            extremes = extremes ? std::pair(std::min(extremes->first, found->minimum), std::max(extremes->second, found->maximum))
                                : std::pair(found->minimum, found->maximum);
        } else {
            // No extremes to show or mark.
            curve.specifier.setMinimum(0, -1, 0, -1);
        }
        curves.push_back(std::move(curve));
    }
    const MonitorPreferences& monitor = monitorPreferencesOf(controller_);
    // With no values at all the rule gets nothing and still gives a range at least 1 wide.
    const rules::ValueRange range = rules::valueRangeForExtremes(extremes, monitor.graphsZoomValueRange());
    // A null unit becomes an empty one before it reaches the field and the graph.
    if (unit.isNull())
        unit = QString(QLatin1String(""));
    updateUnitFieldWithString(unit);
    graphView_->setUnit(unit);
    // The graph is sized against the scroll view it is given, which for an overlay is its
    // master's.
    graphView_->prepareDrawingInScrollView(scrollView, displayedTimeInterval_, samples, range.range(), range.low,
                                           timeZoomedOut_);
    // Worked out from this window's graph width and its own viewport width.
    const auto zoom = rules::zoomButton(longTermMode_, timeZoomedOut_, graphView_->width(),
                                        graphScrollView_->viewport()->width());
    zoomButton_->setVisible(zoom.visible);
    // The icon is replaced only when it changes, compared by cache key.
    if (zoomButton_->icon().cacheKey() != zoomIcon(zoom.showsZoomIn).cacheKey())
        zoomButton_->setIcon(zoomIcon(zoom.showsZoomIn));
    // A selection past the new number of curves is dropped.
    if (extremeSelectedIndex_ >= qint64(curves.size()))
        extremeSelectedIndex_ = -1;
    // The curves move into the graph; `graphSpecifiers` reads them back from there.
    graphView_->setGraphSpecifiers(std::move(curves));
    graphView_->setBackgroundColor(historywindows::toQColor(preferences_->graphBackgroundColor(),
                                                            window_->palette().color(QPalette::Window)));
    graphView_->setSpecifierIndexForExtremeVisualization(extremeSelectedIndex_);
    graphView_->setDisplaysAbsoluteTime(monitor.displaysAbsoluteHistoryTimes());
    graphView_->update();
    graphLabelView_->update();
    // The extremes table is refreshed only while the panel is open or pending.
    if (isExtremesPanelOpen())
        updateExtremesDrawerForTimeInterval(displayedTimeInterval_);
}

void HistoryWindowController::updateUnitFieldWithString(const QString& unit)
{
    if (unitField_->text() != unit)
        unitField_->setText(unit);
}

void HistoryWindowController::updateForNewTimeScale()
{
    if (longTermMode_)
        displayedTimeInterval_ = timeIntervalOfScaleSlider();
    else
        displayedTimeInterval_ = double(monitorPreferencesOf(controller_).sensorUpdateInterval())
                                 * double(TEVCaptureThread::numberOfCapturedValuesForShortTermHistory);
    // Zoom-out stays only while the graph would not fit unzoomed: 3600 seconds at 60 per point
    // needs 60 points, so a graph wider than that leaves zoom-out.
    activateZoomedOutTimeAxis(rules::keepsZoomedOut(timeZoomedOut_, displayedTimeInterval_, graphView_->width()));
}

void HistoryWindowController::activateZoomedOutTimeAxis(bool on)
{
    timeZoomedOut_ = on;
    // Every zoom change ends in a graph update and a new ruler point.
    updateGraph();
    graphView_->recalculateRulerPoint();
}

void HistoryWindowController::updateExtremesDrawerForTimeInterval(double seconds)
{
    // The panel is made if needed, even while it is only pending.
    ensureExtremesPanel();
    extremesModel_->reload();
    fitExtremesRows();
    // The selected curve is selected in the table with signals blocked, so it does not loop back
    // into `selectExtremesRow`.
    if (extremeSelectedIndex_ >= 0 && extremeSelectedIndex_ < numberOfExtremesRows()) {
        const QSignalBlocker blocker(extremesTable_->selectionModel());
        extremesTable_->selectRow(int(extremeSelectedIndex_));
    }
    // An interval of 0, as passed when the panel first opens, shows no message.
    extremesIntervalMessage_->setText(
        seconds == 0 ? QString()
                     : TEVStringFormat::withObjects(localized(QStringLiteral("Time Interval: %@")),
                                                    {TEVTimeUtilities::localizedTextRepresentationForTimeInterval(seconds)}));
}

void HistoryWindowController::fitExtremesRows()
{
    // Once the columns have their new widths, which the header works out after this event.
    if (std::exchange(extremesRowsFitting_, true))
        return;
    QMetaObject::invokeMethod(extremesTable_, [this] {
        extremesRowsFitting_ = false;
        extremesTable_->resizeRowsToContents();
    }, Qt::QueuedConnection);
}

void HistoryWindowController::placeExtremesPanel()
{
    // A stored width of 0 means none was stored, so the default width is used.
    const double stored = preferences_ ? preferences_->drawerWidth() : 0;
    const int width = int(stored == 0 ? kDefaultDrawerWidth : stored);
    const QRect frame = window_->frameGeometry();
    const QScreen* screen = window_->screen();
    // Without a screen, the window's own frame stands in for the visible area.
    const QRect visible = screen ? platform::availableGeometry(screen) : frame;
    const QRect panel = rules::extremesPanelFrame(frame, width, visible);
    // As high as the window's client area, at the chosen side's x and the frame's top.
    extremesDrawerPanel_->resize(width, window_->height());
    extremesDrawerPanel_->move(panel.x(), frame.y());
}

void HistoryWindowController::activateExtremesPanel(bool open)
{
    // Nothing happens without a change, so a pending panel is not opened twice.
    if (open == isExtremesPanelOpen())
        return;
    if (open) {
        if (!window_->isVisible()) {
            // It opens with its window.
            extremesPanelPending_ = true;
        } else {
            ensureExtremesPanel();
            placeExtremesPanel();
            extremesDrawerPanel_->show();
            extremesDrawerPanel_->raise();
            // Opened with an interval of 0, so no interval message shows until the next graph
            // update.
            updateExtremesDrawerForTimeInterval(0);
        }
    } else {
        extremesPanelPending_ = false;
        // Closing runs the watcher's Close handling, which saves the width and clears the switch.
        if (extremesDrawerPanel_ && extremesDrawerPanel_->isVisible())
            extremesDrawerPanel_->close();
        // Closing the panel drops the curve selection.
        extremeSelectedIndex_ = -1;
    }
    // The switch follows in both cases.
    extremesSwitch_->setChecked(open);
}

void HistoryWindowController::extremesPanelWillClose()
{
    // The panel's width is stored for the next time it opens.
    if (preferences_)
        preferences_->setDrawerWidth(extremesDrawerPanel_->width());
    extremesSwitch_->setChecked(false);
    // Redraws only when a curve was marked.
    if (extremeSelectedIndex_ != -1) {
        extremeSelectedIndex_ = -1;
        updateGraph();
    }
}

void HistoryWindowController::activateLabelMode(bool on)
{
    if (on == graphView_->areCurveLabelsEnabled())
        return;
    graphView_->enableCurveLabels(on);
    graphView_->update();
    labelSwitch_->setChecked(on);
}

void HistoryWindowController::activateRulerMode(bool on)
{
    if (on == graphView_->areRulersEnabled())
        return;
    graphView_->enableRulers(on);
    graphView_->update();
    rulerSwitch_->setChecked(on);
}

void HistoryWindowController::activateLongTermMode(bool on)
{
    longTermMode_ = on;
    timeScaleSlider_->setEnabled(on);
    if (QAbstractButton* button = modeSwitches_->button(on ? 1 : 0))
        button->setChecked(true);
    updateForNewTimeScale();
}

void HistoryWindowController::setScaleSliderPosition(std::optional<double> position)
{
    // Without a position nothing changes.
    if (!position)
        return;
    {
        const QSignalBlocker blocker(timeScaleSlider_);
        // Moved with signals blocked, so `changeTimeScale` does not run; the update follows here,
        // once.
        timeScaleSlider_->setValue(int(std::lround(*position * 1000)));
    }
    updateForNewTimeScale();
}

double HistoryWindowController::timeIntervalOfScaleSlider() const
{
    return HistoryTimeScale::timeIntervalForSliderValue(scaleSliderPosition());
}

// --- Actions ---------------------------------------------------------------------------------------------

void HistoryWindowController::changeMode(qint64 tag)
{
    // Tag 1 is long term; any other tag is short term.
    activateLongTermMode(tag == 1);
}

void HistoryWindowController::changeTimeScale()
{
    updateForNewTimeScale();
}

void HistoryWindowController::toggleFeature(QObject* sender)
{
    if (!sender)
        return;
    if (sender == extremesSwitch_)
        activateExtremesPanel(!isExtremesPanelOpen());
    else if (sender == rulerSwitch_)
        activateRulerMode(!isInRulerMode());
    else if (sender == labelSwitch_)
        activateLabelMode(!isLabelModeActive());
}

void HistoryWindowController::toggleXZoom()
{
    activateZoomedOutTimeAxis(!timeZoomedOut_);
}

void HistoryWindowController::openColorPanel(qint64 row)
{
    // A row out of range opens nothing.
    if (row < 0 || row >= numberOfExtremesRows())
        return;
    gaugeIndexForColorUpdate_ = row;
    const auto gauge = graphSpecifiers()[size_t(row)].specifier.associatedGauge();
    QColorDialog* panel = sharedColorPanel();
    colorPanelTarget = nullptr; // setting the panel's colour is no edit
    panel->setCurrentColor(historywindows::toQColor(gauge ? gauge->presentationColor() : nullptr, Qt::black));
    colorPanelTarget = this;
    panel->show();
    panel->raise();
}

void HistoryWindowController::changeGaugeColor(const QColor& color)
{
    // The row is checked again, as the curves may have changed since the dialog opened.
    if (gaugeIndexForColorUpdate_ < 0 || gaugeIndexForColorUpdate_ >= numberOfExtremesRows())
        return;
    if (const auto gauge = graphSpecifiers()[size_t(gaugeIndexForColorUpdate_)].specifier.associatedGauge())
        gauge->setPresentationColor(historywindows::fromQColor(color));
    updateGraph();
}

void HistoryWindowController::selectExtremesRow(qint64 row)
{
    // A row out of range clears the selection.
    extremeSelectedIndex_ = row >= 0 && row < numberOfExtremesRows() ? row : -1;
    updateGraph();
}

// --- Extremes table --------------------------------------------------------------------------------------

qsizetype HistoryWindowController::numberOfExtremesRows() const
{
    return qsizetype(graphSpecifiers().size());
}

QVariant HistoryWindowController::extremesValue(const QString& column, qsizetype row) const
{
    if (row < 0 || row >= numberOfExtremesRows())
        return {};
    const TEVGraphSpecifier& specifier = graphSpecifiers()[size_t(row)].specifier;
    const auto gauge = specifier.associatedGauge();
    if (!gauge)
        return {};
    // A minimum index of -1 marks a curve without extremes; its minimum and maximum then show as
    // missing.
    const bool hasExtremes = specifier.minimumSampleIndex() >= 0;
    if (column == kColorColumn)
        return historywindows::toQColor(gauge->presentationColor(), Qt::black);
    if (column == kSensorColumn)
        return gauge->customName();
    if (column == kMinimumColumn)
        return gauge->localizedPresentationOfPresentationValue(hasExtremes ? specifier.minimumValue() : TEVGauge::missingValue);
    if (column == kMaximumColumn)
        return gauge->localizedPresentationOfPresentationValue(hasExtremes ? specifier.maximumValue() : TEVGauge::missingValue);
    // The current value comes from the gauge, not from the history.
    if (column == kCurrentColumn)
        return gauge->localizedValue();
    return {};
}

void HistoryWindowController::setExtremesValue(const QVariant& value, const QString& column, qsizetype row)
{
    // Only a QColor for the colour column of an existing row is taken.
    if (column != kColorColumn || row < 0 || row >= numberOfExtremesRows() || value.metaType().id() != QMetaType::QColor)
        return;
    if (const auto gauge = graphSpecifiers()[size_t(row)].specifier.associatedGauge())
        gauge->setPresentationColor(historywindows::fromQColor(value.value<QColor>()));
    updateGraph();
}

// --- Exports ---------------------------------------------------------------------------------------------

std::optional<HistoryWindowController::ValueMatrix> HistoryWindowController::allocatedHistoryValues(const QDateTime& now) const
{
    if (!controller_ || !preferences_ || preferences_->sensorIdentifierList().isEmpty())
        return std::nullopt;
    const QStringList& identifiers = preferences_->sensorIdentifierList();
    const QDateTime start = now.addMSecs(-qint64(std::llround(displayedTimeInterval_ * 1000.0)));
    std::vector<std::vector<double>> rows;
    ValueMatrix matrix;
    qsizetype longest = -1;
    QList<std::shared_ptr<TEVGauge>> gauges;
    QStringList known; // the identifiers with a gauge, whose data is asked for together
    for (const QString& identifier : identifiers) {
        gauges.append(controller_->gaugeForUniversalSensorIdentifier(identifier));
        // An empty identifier holds the place of one without a gauge, so the histories stay
        // aligned with the identifiers.
        known.append(gauges.constLast() ? identifier : QString());
    }
    const QList<QByteArray> histories = controller_->rawHistoriesBetweenNowAndDate(start, known, longTermMode_);
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        const auto& gauge = gauges.at(i);
        // A missing gauge gives an empty row.
        rows.push_back(gauge ? presentationValues(*gauge, histories.value(i)) : std::vector<double>());
        // The longest history sets the length, so that no identifier's data is cut or lost.
        if (rows.back().size() > matrix.sampleCount) {
            matrix.sampleCount = rows.back().size();
            longest = i;
        }
    }
    matrix.gaugeCount = quint64(identifiers.size());
    // The time step of the longest history; the first identifier's when every row is empty and
    // `longest` stays -1.
    matrix.deltaTime = controller_->historyTimeDeltaForUniversalGaugeIdentifier(identifiers.at(std::max<qsizetype>(0, longest)),
                                                                               longTermMode_);
    const quint64 samples = matrix.sampleCount;
    // Gauge by gauge: gauge g's samples start at g times the sample count, all without a value to
    // begin with.
    matrix.values.assign(size_t(matrix.gaugeCount * samples), HistoryValueCollection::kNoValue);
    for (size_t g = 0; g < rows.size(); ++g) {
        // Shorter histories end at now like the longest.
        const size_t offset = samples - rows[g].size();
        for (size_t s = 0; s < rows[g].size(); ++s)
            if (!std::isnan(rows[g][s]))
                matrix.values[g * samples + offset + s] = rows[g][s];
    }
    return matrix;
}

QList<HistoryExport::Column> HistoryWindowController::exportColumnsForIdentifiers(const QStringList& identifiers) const
{
    QList<HistoryExport::Column> columns;
    for (const QString& identifier : identifiers) {
        const auto gauge = controller_ ? controller_->gaugeForUniversalSensorIdentifier(identifier) : nullptr;
        if (gauge) {
            const QString computer = controller_->computerNameOrMachineNameOfGauge(*gauge);
            // A known gauge's column gets its name, its unit and its computer, or the machine's
            // serial number when the computer's name is empty.
            columns.append({gauge->customName(), gauge->localizedUnit(), computer.isEmpty() ? gauge->serialNumberOfMachine() : computer});
        }
        else
            columns.append({identifier, QStringLiteral("-")});
    }
    return columns;
}

QString HistoryWindowController::textRepresentation() const
{
    const QDateTime when = now();
    const auto matrix = allocatedHistoryValues(when);
    // Without a matrix the text is empty, not null.
    if (!matrix)
        return QString(QLatin1String(""));
    HistoryExport::Table table{exportColumnsForIdentifiers(preferences_->sensorIdentifierList()), matrix->values,
                               matrix->sampleCount,
                               when.addMSecs(-qint64(std::llround(displayedTimeInterval_ * 1000.0))), matrix->deltaTime};
    return HistoryExport::text(preferences_->windowName(), table);
}

QString HistoryWindowController::csvRepresentation() const
{
    const QDateTime when = now();
    const auto matrix = allocatedHistoryValues(when);
    if (!matrix)
        return QString(QLatin1String(""));
    HistoryExport::Table table{exportColumnsForIdentifiers(preferences_->sensorIdentifierList()), matrix->values,
                               matrix->sampleCount,
                               when.addMSecs(-qint64(std::llround(displayedTimeInterval_ * 1000.0))), matrix->deltaTime};
    // The same table as the text export, with a localized time column heading.
    return HistoryExport::csv(localized(QStringLiteral("Time,")), table);
}
