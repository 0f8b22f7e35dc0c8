/*
 * Builds a window listing, for each connected sensor, the lowest and highest reading within a span
 * chosen on a slider. updateWindow fetches every sensor's raw history at once, reduces each
 * history to formatted minimum and maximum strings cached by row, and resets the table model. The
 * model keeps no data: it asks objectValueForTableColumn for each cell, which reads names live
 * from the lookups and extremes from the caches of the last update. Row i therefore means the same
 * sensor in both only while the lookups' identifier list keeps its order.
 */
#include "windows/MinMaxWindowController.h"

#include "app/model/TEVGauge.h"
#include "framework/TEVTimeUtilities.h"
#include "platform/desktop/widgets/PanelKeys.h"
#include "platform/foundation/Clock.h"
#include "windows/HistoryTimeScale.h"
#include "windows/WindowFrameRecord.h"
#include "windows/WindowPlacement.h"

#include "ui_MinMaxWindow.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QSlider>
#include <QTableView>

#include <cstring>
#include <limits>

namespace {

// Shown for a sensor without a gauge and for rows past the cached or current lists, unlike a null
// string, which leaves the cell blank.
const QString kNoValue = QStringLiteral("---");

class MinMaxTableModel final : public QAbstractTableModel {
public:
    MinMaxTableModel(const MinMaxWindowController& controller, QObject* parent)
        : QAbstractTableModel(parent)
        , controller_(controller)
    {
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(controller_.numberOfRows());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::TextAlignmentRole && index.column() > 0)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        const QString text = controller_.objectValueForTableColumn(columnIdentifier(index.column()), index.row());
        // A null string from the controller becomes an invalid QVariant, so the view draws nothing
        // rather than an empty text.
        return text.isNull() ? QVariant() : QVariant(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QString titles[] = {QStringLiteral("Sensor"), QStringLiteral("Minimum"), QStringLiteral("Maximum")};
        return section >= 0 && section < 3 ? QVariant(titles[section]) : QVariant();
    }
    void reload()
    {
        // Nothing changes between begin and end: the data lives in the controller, so the reset
        // only makes the view re-read the row count and every cell.
        beginResetModel();
        endResetModel();
    }

private:
    // Maps the view's column number to the identifier the controller switches on; any other column
    // gets a null string and so a blank cell.
    static QString columnIdentifier(int column)
    {
        switch (column) {
        case 0: return MinMaxWindowController::kSensorColumn;
        case 1: return MinMaxWindowController::kMinColumn;
        case 2: return MinMaxWindowController::kMaxColumn;
        default: return {};
        }
    }
    // Held by reference: the model is parented to the controller's window, which the controller's
    // destructor deletes.
    const MinMaxWindowController& controller_;
};

} // namespace

MinMaxWindowController::MinMaxWindowController()
{
    window_ = new QWidget;
    Ui::MinMaxWindow ui;
    ui.setupUi(window_);
    timeScaleField_ = ui.timeScaleField;
    timeScaleSlider_ = ui.timeScaleSlider;
    valueTable_ = ui.valueTable;
    model_ = new MinMaxTableModel(*this, window_);
    valueTable_->setModel(model_);
    valueTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    valueTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    valueTable_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    valueTable_->verticalHeader()->setDefaultSectionSize(valueTable_->fontMetrics().height() + 6);
    // Moving the slider recomputes the rows at once.
    QObject::connect(timeScaleSlider_, &QSlider::valueChanged, window_, [this] { updateWindow(); });
    platform::PanelKeys::installInto(window_);
    WindowFrameRecord::attach(window_, QStringLiteral("ExtremeValues"),
                              WindowPlacement::cascadeTopLeft(WindowPlacement::ExtremeValuesSlot, WindowPlacement::currentScreens()));
}

MinMaxWindowController::~MinMaxWindowController()
{
    delete window_.data();
}

QWidget* MinMaxWindowController::window() const
{
    return window_.data();
}

bool MinMaxWindowController::isWindowVisible() const
{
    return window_ && window_->isVisible();
}

void MinMaxWindowController::showWindow()
{
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

double MinMaxWindowController::timeIntervalOfScaleSlider() const
{
    // The slider's integer value is read as thousandths: a value of 500 passes 0.5 to the time
    // scale.
    return HistoryTimeScale::timeIntervalForSliderValue(double(timeScaleSlider_->value()) / 1000.0);
}

void MinMaxWindowController::updateWindow()
{
    if (!lookups_)
        return;
    const double span = timeIntervalOfScaleSlider();
    // The span is in seconds: 3600 puts the start one hour before now.
    const QDateTime start = platform::currentDate().addMSecs(-qint64(span * 1000));
    timeScaleField_->setText(TEVTimeUtilities::localizedTextRepresentationForTimeInterval(span));
    // Refilled in the order of the identifier list, so cache entry i belongs to row i.
    minCache_.clear();
    maxCache_.clear();
    // Every sensor's history in one look-up: a call into a capture thread per computer, not per sensor.
    const QStringList& identifiers = lookups_->universalIdentifiersOfConnectedSensors();
    const QList<QByteArray> histories = lookups_->rawHistoriesBetweenNowAndDate(start, identifiers, true);
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        const QString& identifier = identifiers.at(i);
        const auto gauge = lookups_->gaugeForUniversalSensorIdentifier(identifier);
        // value() gives an empty array when fewer histories than identifiers came back, so such a
        // sensor counts as having no readings.
        const QByteArray data = histories.value(i);
        // A flag rather than sentinel extremes: a reading beyond any sentinel is still a reading.
        bool seen = false;
        double lowest = std::numeric_limits<double>::infinity();
        double highest = -std::numeric_limits<double>::infinity();
        // The history is packed 8-byte raw values; trailing bytes short of a whole value are
        // ignored, so 20 bytes give two readings. Without a gauge nothing is read.
        for (qsizetype offset = 0; gauge && offset + qsizetype(sizeof(qint64)) <= data.size(); offset += sizeof(qint64)) {
            qint64 raw;
            std::memcpy(&raw, data.constData() + offset, sizeof raw);
            // Raw entries of -1, and values the gauge maps to its missing value, take no part in
            // the extremes.
            if (raw == -1)
                continue;
            const double value = gauge->presentationValueForRawValue(raw);
            if (value == TEVGauge::missingValue)
                continue;
            seen = true;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        if (!gauge) {
            minCache_.append(kNoValue);
            maxCache_.append(kNoValue);
            continue;
        }
        // With no reading seen, the gauge formats its own missing value, so the cell shows the
        // gauge's text for it rather than kNoValue.
        minCache_.append(gauge->localizedPresentationOfPresentationValue(seen ? lowest : TEVGauge::missingValue));
        maxCache_.append(gauge->localizedPresentationOfPresentationValue(seen ? highest : TEVGauge::missingValue));
    }
    static_cast<MinMaxTableModel*>(model_)->reload();
}

QString MinMaxWindowController::objectValueForTableColumn(const QString& column, qsizetype row) const
{
    // A negative row or absent lookups give a null string, which the model shows as a blank cell.
    if (row < 0 || !lookups_)
        return {};
    if (column == kSensorColumn) {
        // The names come from the current list, which may have shrunk since the last update.
        const QStringList& identifiers = lookups_->universalIdentifiersOfConnectedSensors();
        const auto gauge = row < identifiers.size() ? lookups_->gaugeForUniversalSensorIdentifier(identifiers.at(row)) : nullptr;
        return gauge ? gauge->customName() : kNoValue;
    }
    if (column == kMinColumn)
        return row < minCache_.size() ? minCache_.at(row) : kNoValue;
    if (column == kMaxColumn)
        return row < maxCache_.size() ? maxCache_.at(row) : kNoValue;
    return {};
}
