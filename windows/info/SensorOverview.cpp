/*
 * Shows a monitored computer's active gauges in a four-column table (location, value, maximum,
 * minimum) and the chosen sensor's details in a separate tool window. Each tick, updateContents
 * takes gauges and limits from the application controller. It remakes only the rows
 * readWithoutAsking admits and marks the others waiting. bringUpToDate catches waiting rows up
 * when they scroll into view, become current, are asked for by objectValueForTableColumn, or when
 * an assistive reader starts. refreshRow keeps each row's sources so unchanged texts are not
 * remade, and reloadTable sets only cells whose text differs from what they hold. The window is
 * built lazily through the window maker; clicking a row fills and places the details panel.
 */
#include "windows/info/SensorOverview.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/ControllerLookups.h"
#include "app/model/TEVGauge.h"
#include "platform/desktop/BundleImage.h"
#include "platform/desktop/widgets/PanelKeys.h"
#include "platform/desktop/widgets/ScreenArea.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Values.h"
#include "sensors/SensorLimitsManager.h"
#include "sensors/TEVSensorDescription.h"
#include "windows/info/ValueCellDelegate.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace values = platform::values;
using infowindows::localized;

namespace {

// The details panel goes where its overview goes: closed with it.
class FollowsOwner final : public QObject {
public:
    // Parented to the overview, so it is deleted with it. The QPointer turns null if the panel
    // goes first, and the filter then does nothing.
    FollowsOwner(QWidget* owner, QWidget* panel)
        : QObject(owner), panel_(panel)
    {
        owner->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A minimised overview hides spontaneously; only a closed or hidden one takes its panel along.
        if (panel_ && (event->type() == QEvent::Close || (event->type() == QEvent::Hide && !event->spontaneous())))
            panel_->hide();
        // The event always passes on, so the overview still closes or hides as usual.
        return false;
    }

private:
    QPointer<QWidget> panel_;
};

// Calls back when a view shows more: resized or shown.
class OnViewChange final : public QObject {
public:
    // Parented to the watched view, so it lives exactly as long as the view. It never swallows an
    // event.
    OnViewChange(QWidget* view, std::function<void()> changed) : QObject(view), changed_(std::move(changed))
    {
        view->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

} // namespace

// The order is the index into Row::texts and Row::shown and the table's column order.
// objectValueForTableColumn maps a column name to that index.
const QStringList& SensorOverview::columnIdentifiers()
{
    static const QStringList identifiers = {QStringLiteral("Location"), QStringLiteral("Value"), QStringLiteral("Maximum"),
                                            QStringLiteral("Minimum")};
    return identifiers;
}

SensorOverview::SensorOverview(ClientPtr client, QString defaultTitle)
    : MonitorWindowController(std::move(client), std::move(defaultTitle))
{
    // Made when first asked for: every monitored computer has an overview, and most are never opened.
    setWindowMaker([this] { return makeWindow(); });
}

// Run once, through the window maker, on the first call to window(). sensorTable_ and the panel
// members are null until then.
std::unique_ptr<QWidget> SensorOverview::makeWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("SensorOverview"));
    window->resize(520, 420);
    auto* layout = new QVBoxLayout(window.get());
    sensorTable_ = new QTableWidget(window.get());
    sensorTable_->setObjectName(QStringLiteral("sensorTable"));
    sensorTable_->setColumnCount(int(columnIdentifiers().size()));
    sensorTable_->setHorizontalHeaderLabels(
        {localized(QStringLiteral("Location")), localized(QStringLiteral("Value")), localized(QStringLiteral("Maximum")),
         localized(QStringLiteral("Minimum"))});
    sensorTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sensorTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    sensorTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    sensorTable_->setAlternatingRowColors(true);
    sensorTable_->verticalHeader()->hide();
    // The value columns are fitted when their texts grow, not measured on every tick as ResizeToContents does.
    sensorTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Only the location column stretches; the value columns are sized by reloadTable.
    sensorTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // One delegate, parented to the table, serves all value columns 1 to 3.
    auto* valueCells = new ValueCellDelegate(sensorTable_);
    for (int column = 1; column < sensorTable_->columnCount(); ++column)
        sensorTable_->setItemDelegateForColumn(column, valueCells);
    layout->addWidget(sensorTable_);
    QObject::connect(sensorTable_, &QTableWidget::cellClicked, window.get(), [this](int row, int) { selectSensor(row); });
    QObject::connect(sensorTable_, &QTableWidget::cellActivated, window.get(), [this](int row, int) { selectSensor(row); });
    // Catches up the waiting rows in the current view range. When shownRows cannot tell the bottom
    // row, that range runs to the end.
    const auto showWaiting = [this] {
        const auto [top, bottom] = shownRows();
        bringUpToDate([top, bottom](qsizetype i) { return i >= top && i <= bottom; });
    };
    QObject::connect(sensorTable_->verticalScrollBar(), &QScrollBar::valueChanged, window.get(), showWaiting);
    new OnViewChange(sensorTable_->viewport(), showWaiting);
    // Only the new current row is used; -1, for no current row, matches no index.
    QObject::connect(sensorTable_, &QTableWidget::currentCellChanged, window.get(),
                     [this](int row) { bringUpToDate([row](qsizetype i) { return i == row; }); });

    // A window of its own: a tool window of the overview would share the overview's menu keys, and a key both
    // answer (Ctrl+W, Ctrl+Q) would do nothing.
    sensorInfoPanel_ = std::make_unique<QWidget>(nullptr, Qt::Tool);
    sensorInfoPanel_->setObjectName(QStringLiteral("sensorInfoPanel"));
    sensorInfoPanel_->setWindowTitle(localized(QStringLiteral("Sensor Information")));
    auto* panelLayout = new QHBoxLayout(sensorInfoPanel_.get());
    quantityIconView_ = new QLabel(sensorInfoPanel_.get());
    quantityIconView_->setObjectName(QStringLiteral("quantityIconView"));
    quantityIconView_->setFixedSize(48, 48);
    quantityIconView_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    panelLayout->addWidget(quantityIconView_, 0, Qt::AlignTop);
    auto* fields = new QFormLayout;
    // The titles follow the order in which showSensorInfo fills its texts; the count is fixed by
    // kNumberOfInfoFields.
    static const char* const kTitles[kNumberOfInfoFields] = {"Location:", "Computer:",  "Sensor:", "Sensor Type:", "Quantity:",
                                                             "Precision:", "Accuracy:", "Value:",  "Limits:"};
    for (int i = 0; i < kNumberOfInfoFields; ++i) {
        auto* field = new QLabel(sensorInfoPanel_.get());
        field->setObjectName(QStringLiteral("sensorInfoField%1").arg(i));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fields->addRow(localized(QLatin1String(kTitles[i])), field);
        sensorInfoFields_.append(field);
    }
    panelLayout->addLayout(fields);
    new FollowsOwner(window.get(), sensorInfoPanel_.get());
    platform::PanelKeys::installInto(sensorInfoPanel_.get());
    return window;
}

SensorOverview::~SensorOverview() = default;

// Builds the window first so the fields exist. A row outside 0 to 8 gives nullptr.
QLabel* SensorOverview::sensorInfoField(int row) const
{
    window();
    return row >= 0 && row < sensorInfoFields_.size() ? sensorInfoFields_[row] : nullptr;
}

// Index 0 is the maximum and index 1 the minimum. For quantity type 1 the stored value is
// converted to the preferred unit before formatting. Example: 85 becomes 85 × 9 / 5 + 32 = 185 for
// units 1 and 4, and 358.15 for unit 2. Any other unit keeps 85.
QString SensorOverview::limitsPresentationForEntry(const QVariant& entry, const std::shared_ptr<TEVGauge>& gauge, bool isMinimum)
{
    const auto limits = values::toArray(entry);
    if (!gauge || !limits || limits->isEmpty() || (isMinimum && limits->size() < 2))
        return QStringLiteral("");
    const auto limit = values::toReal(limits->at(isMinimum ? 1 : 0));
    // An element that is not a number also gives the empty text.
    if (!limit)
        return QStringLiteral("");
    double value = *limit;
    if (gauge->sensorQuantityType() == 1) {
        switch (TEVGauge::preferredTemperatureDisplayUnit()) {
        case 1:
        case 4: value = value * 9.0 / 5.0 + 32.0; break;
        case 2: value += 273.15; break;
        default: break;
        }
    }
    return gauge->localizedPresentationOfPresentationValue(value);
}

// The argument order is minimum, then maximum. Example: only a minimum "10" gives ">10"; only a
// maximum gives "<" and the maximum.
QString SensorOverview::limitsLine(const QString& minimum, const QString& maximum)
{
    if (!minimum.isEmpty() && !maximum.isEmpty())
        return infowindows::withObjects(QStringLiteral("%@ ..%@"), {minimum, maximum});
    if (!minimum.isEmpty())
        return QLatin1Char('>') + minimum;
    if (!maximum.isEmpty())
        return QLatin1Char('<') + maximum;
    return localized(QStringLiteral("not applicable or unknown"));
}

// Gauges and limits are cleared first, so without an application controller the table empties.
// resize keeps the Row entries at surviving indices, so their cached sources can be compared with
// gauge i.
void SensorOverview::updateContents()
{
    MonitorWindowController::updateContents();
    activeGauges_.clear();
    limits_.clear();
    if (applicationController_) {
        activeGauges_ = applicationController_->activeGaugesForConnectedClient(monitorClient());
        limits_ = applicationController_->knownMachineLimitsForConnectedClient(monitorClient()).value_or(QVariantMap());
    }
    rows_.resize(activeGauges_.size());
    const auto bundle = platform::Bundle::main();
    const QLocale locale;
    const auto& environment = TEVGauge::presentationEnvironment();
    // The view range is taken once, before any row changes, and serves the whole loop.
    const auto shown = shownRows();
    for (qsizetype i = 0; i < activeGauges_.size(); ++i) {
        Row& row = rows_[i];
        // A row that shows another gauge than before is made whether shown or not.
        row.waiting = row.gauge && row.gauge == activeGauges_.at(i) && !readWithoutAsking(i, shown);
        if (!row.waiting)
            refreshRow(row, activeGauges_.at(i), limits_, bundle, locale, environment);
    }
    // The panel is refreshed only while it shows, so a hidden panel does no work per tick.
    reloadTable();
    if (shownGauge_ && sensorInfoPanel_->isVisible())
        showSensorInfo(shownGauge_);
}

// row must index rows_, since the last clause reads rows_.at(row). While an assistive reader
// reads, every row counts.
bool SensorOverview::readWithoutAsking(qsizetype row, std::pair<qsizetype, qsizetype> shown) const
{
    return AssistiveReaders::reading() || (row >= shown.first && row <= shown.second) ||
           row == sensorTable_->currentRow() ||
           (shownGauge_ && sensorInfoPanel_->isVisible() && rows_.at(row).gauge == shownGauge_);
}

// rowAt takes viewport coordinates. A bottom of -1 means the rows end above the viewport's last
// pixel, so everything from top on counts as shown.
std::pair<qsizetype, qsizetype> SensorOverview::shownRows() const
{
    constexpr qsizetype kAll = std::numeric_limits<qsizetype>::max();
    const int top = sensorTable_->rowAt(0);
    // No row at the top: an empty or not yet laid out table, which shows them all as far as anyone can tell.
    if (top < 0)
        return {0, kAll};
    const int bottom = sensorTable_->rowAt(sensorTable_->viewport()->height() - 1);
    return {top, bottom < 0 ? kAll : bottom};
}

// Bounded by both lists, so a stale rows_ entry past the gauges is never touched. The table is
// rebuilt only if some row changed.
void SensorOverview::bringUpToDate(const std::function<bool(qsizetype)>& which)
{
    const auto bundle = platform::Bundle::main();
    const QLocale locale;
    const auto& environment = TEVGauge::presentationEnvironment();
    bool any = false;
    for (qsizetype i = 0; i < rows_.size() && i < activeGauges_.size(); ++i) {
        Row& row = rows_[i];
        if (!row.waiting || !which(i))
            continue;
        refreshRow(row, activeGauges_.at(i), limits_, bundle, locale, environment);
        row.waiting = false;
        any = true;
    }
    if (any)
        reloadTable();
}

// A null gauge empties the row. The null texts then show as empty cells, and the limits are remade
// once a gauge returns.
void SensorOverview::refreshRow(Row& row, const std::shared_ptr<TEVGauge>& gauge, const QVariantMap& limits,
                                const std::shared_ptr<const platform::Bundle>& bundle, const QLocale& locale,
                                const TEVGauge::PresentationEnvironment& environment)
{
    if (!gauge) {
        row.gauge = nullptr;
        row.limitsMade = false;
        for (QString& text : row.texts)
            text = QString();
        return;
    }
    // The gauge hands out a copy of its description, made only where it reads otherwise than the row's: alike,
    // the location and its texts stay.
    if (row.gauge != gauge || !gauge->describedAs(row.description.get()) || row.bundle != bundle) {
        row.gauge = gauge;
        row.description = gauge->sensorDescription();
        row.bundle = bundle;
        row.limitsLocation = SensorLimitsManager::unifiedSensorLocationForSensorDescription(row.description.get());
        row.texts[0] = gauge->localizedLocation();
        row.limitsMade = false;
    }
    // A limit is shown in the gauge's format and the user's unit, as the value is.
    QVariant entry = limits.value(row.limitsLocation);
    const qint64 unit = TEVGauge::preferredTemperatureDisplayUnit();
    // The limits are remade only when a source differs: entry, format, temperature unit, enabled
    // state or locale. The value text below changes every tick and is always made.
    if (!row.limitsMade || row.limitsEntry != entry || row.formatTag != gauge->formatTag() || row.temperatureUnit != unit ||
        row.enabled != gauge->isEnabled() || row.locale != locale) {
        row.limitsEntry = std::move(entry);
        row.formatTag = gauge->formatTag();
        row.temperatureUnit = unit;
        row.enabled = gauge->isEnabled();
        row.locale = locale;
        row.limitsMade = true;
        row.texts[2] = limitsPresentationForEntry(row.limitsEntry, gauge, false);
        row.texts[3] = limitsPresentationForEntry(row.limitsEntry, gauge, true);
    }
    row.texts[1] = gauge->localizedValue(environment);
}

// Out of range or without a gauge gives an empty string; so does an unknown column name, for which
// indexOf is -1.
QString SensorOverview::objectValueForTableColumn(const QString& column, qsizetype row)
{
    if (row < 0 || row >= rows_.size() || !rows_[row].gauge)
        return {};
    bringUpToDate([row](qsizetype i) { return i == row; });
    const qsizetype index = columnIdentifiers().indexOf(column);
    return index >= 0 ? rows_[row].texts[index] : QString();
}

// before is the old row count. Rows at or past it are new and always get their cells set.
void SensorOverview::reloadTable()
{
    const int selected = sensorTable_->currentRow();
    const int before = sensorTable_->rowCount();
    bool refit = before != int(rows_.size());
    sensorTable_->setRowCount(int(rows_.size()));
    // Cells are kept and only a text that changed is set: every new cell would make the table measure its
    // columns again, and every set cell is drawn again.
    const int columns = int(columnIdentifiers().size());
    for (int row = 0; row < rows_.size(); ++row) {
        Row& shown = rows_[row];
        // A waiting row was not made again: it still reads as it was set.
        if (row < before && shown.waiting)
            continue;
        for (int column = 0; column < columns; ++column) {
            const QString& text = shown.texts[column];
            // Compared with Row::shown, what the cell holds, not with the previous texts.
            if (row < before && text == shown.shown[column])
                continue;
            shown.shown[column] = text;
            // longestTexts_ only grows, so the value columns are refitted when a text gets longer
            // than any seen before. Example: "12.5 °C" then "100.0 °C" refits once; going back to
            // 7 characters does not.
            if (column > 0 && text.size() > longestTexts_[column]) {
                longestTexts_[column] = text.size();
                refit = true;
            }
            if (QTableWidgetItem* cell = sensorTable_->item(row, column)) {
                cell->setText(text);
                continue;
            }
            auto* cell = new QTableWidgetItem(text);
            // Only new cells get the alignment; reused cells keep theirs.
            if (column > 0)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            sensorTable_->setItem(row, column, cell);
        }
    }
    if (refit)
        for (int column = 1; column < columns; ++column)
            sensorTable_->resizeColumnToContents(column);
    // Rows added or taken away may move the selection; otherwise it stays where it is.
    if (selected >= 0 && selected < rows_.size() && before != int(rows_.size()))
        sensorTable_->selectRow(selected);
}

// The panel is placed only when it is not yet visible, so a panel the user has moved stays where
// it is.
void SensorOverview::selectSensor(int row)
{
    if (row < 0 || row >= activeGauges_.size() || !activeGauges_[row])
        return;
    showSensorInfo(activeGauges_[row]);
    if (!sensorInfoPanel_->isVisible()) {
        placeSensorInfoPanel();
        sensorInfoPanel_->show();
        sensorInfoPanel_->raise();
        sensorInfoPanel_->activateWindow();
    }
}

// shownGauge_ is set first, so later ticks keep following this sensor even when it came from
// outside the table.
void SensorOverview::showSensorInfo(const std::shared_ptr<TEVGauge>& gauge)
{
    shownGauge_ = gauge;
    // A sensor that left the list keeps the limits it had.
    if (const qsizetype row = activeGauges_.indexOf(gauge); row >= 0 && row < rows_.size()) {
        bringUpToDate([row](qsizetype i) { return i == row; });
        // texts[3] is the minimum column and texts[2] the maximum, matching limitsLine's order.
        shownLimits_ = limitsLine(rows_[row].texts[3], rows_[row].texts[2]);
    }
    const QString texts[kNumberOfInfoFields] = {
        gauge->localizedLocation(),
        applicationController_ ? applicationController_->computerNameOrMachineNameOfGauge(*gauge) : gauge->machineName(),
        gauge->sensorName(),
        gauge->localizedSensorType(),  gauge->localizedQuantityType(), gauge->localizedPrecision(),
        gauge->localizedAccuracy(),    gauge->localizedValue(),     shownLimits_};
    // Labels are set only when their text changed, which saves a relayout and redraw every tick.
    for (int i = 0; i < kNumberOfInfoFields; ++i)
        if (sensorInfoFields_[i]->text() != texts[i])
            sensorInfoFields_[i]->setText(texts[i]);
    const QString icon = gauge->iconForSensorQuantityType();
    if (quantityIconView_->property("iconName") == QVariant(icon))
        return; // drawn once, not scaled again on every tick
    quantityIconView_->setProperty("iconName", icon);
    const QPixmap image = QPixmap::fromImage(platform::bundleImage(platform::Bundle::main().get(), icon));
    // An image that fails to load gives an empty pixmap rather than a scaled null one.
    quantityIconView_->setPixmap(image.isNull() ? QPixmap() : image.scaled(quantityIconView_->size(), Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation));
}

// adjustSize comes first, so the frame size below is the panel's current size. Example: an
// overview spanning x 581 to 1100 on a screen 0 to 1279 with a 300-wide panel. Right of it would
// be x 1109, which overruns 1280, so the panel opens at 581 − 8 − 300 = 273.
void SensorOverview::placeSensorInfoPanel()
{
    QWidget* owner = window();
    if (!owner)
        return;
    sensorInfoPanel_->adjustSize();
    const QRect beside = owner->frameGeometry();
    const QScreen* screen = owner->screen();
    const QRect area = screen ? platform::availableGeometry(screen) : QRect();
    constexpr int kGap = 8;
    const QSize size = sensorInfoPanel_->frameGeometry().size();
    // Right of the overview; left of it where the screen ends first; within the screen either way.
    QPoint at(beside.right() + 1 + kGap, beside.top());
    if (!area.isEmpty()) {
        if (at.x() + size.width() > area.right() + 1 && beside.left() - kGap - size.width() >= area.left())
            at.setX(beside.left() - kGap - size.width());
        // The clamps keep the panel inside the available area. The max makes a panel larger than
        // the area start at the area's left or top edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    sensorInfoPanel_->move(at);
}
