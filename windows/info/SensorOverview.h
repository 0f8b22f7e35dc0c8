#pragma once
// SensorOverview: the monitored computer's active gauges with their values and known limits in a table, and
// a details panel for the selected sensor. Refreshed on every tick while visible. Main thread only.

#include "app/model/TEVGauge.h"
#include "windows/AssistiveReaders.h"
#include "windows/info/MonitorWindowController.h"

#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QTableWidget;
class TEVGauge;
class TEVSensorDescription;
namespace platform {
class Bundle;
}

class SensorOverview final : public MonitorWindowController {
public:
    // The table's column identifiers, in their order.
    static const QStringList& columnIdentifiers();
    static constexpr int kNumberOfInfoFields = 9;

    SensorOverview(ClientPtr client, QString defaultTitle);
    ~SensorOverview() override;

    void setApplicationController(ControllerLookups* controller) override { applicationController_ = controller; }
    void updateContents() override;

    // A limits entry is [maximum, minimum?] in °C for temperatures; empty for a missing entry or gauge, an
    // empty entry, or a minimum the entry lacks.
    static QString limitsPresentationForEntry(const QVariant& entry, const std::shared_ptr<TEVGauge>& gauge, bool isMinimum);
    // The details line of the limit texts.
    static QString limitsLine(const QString& minimum, const QString& maximum);
    // Fills the details panel from a row and shows it; an invalid row changes nothing.
    void selectSensor(int row);

    qsizetype numberOfRows() const { return activeGauges_.size(); }
    // Brings a row that waits up to date first.
    QString objectValueForTableColumn(const QString& column, qsizetype row);

    // Each makes the window first if it is not yet.
    QTableWidget* sensorTable() const
    {
        window();
        return sensorTable_;
    }
    QWidget* sensorInfoPanel() const
    {
        window();
        return sensorInfoPanel_.get();
    }
    QLabel* sensorInfoField(int row) const;
    QLabel* quantityIconView() const
    {
        window();
        return quantityIconView_;
    }

private:
    std::unique_ptr<QWidget> makeWindow();
    // One row and what its texts were made from: a tick makes again only the texts whose sources changed,
    // and sets only the cells that read differently.
    struct Row {
        std::shared_ptr<TEVGauge> gauge;
        std::shared_ptr<TEVSensorDescription> description;
        std::shared_ptr<const platform::Bundle> bundle;
        QString limitsLocation;
        QVariant limitsEntry;
        qint64 formatTag = 0;
        qint64 temperatureUnit = 0;
        bool enabled = false;
        QLocale locale;
        bool limitsMade = false;
        QString texts[4]; // by column; null until made
        QString shown[4]; // as the cells have them
        bool waiting = false; // out of view at a tick: its texts are older than its gauge's
    };
    // Brings `row` to `gauge`, making again what changed; `limits` are the computer's known limits.
    void refreshRow(Row& row, const std::shared_ptr<TEVGauge>& gauge, const QVariantMap& limits,
                    const std::shared_ptr<const platform::Bundle>& bundle, const QLocale& locale,
                    const TEVGauge::PresentationEnvironment& environment);
    void reloadTable();
    // The one rule of the rows' texts. A tick makes and sets the texts of the rows someone may read without
    // asking: those in view, the current row (a copy reads it), the row of the open details panel, new rows, and
    // every row while an assistive tool reads the table; the others wait. Every other reader brings the rows it
    // reads up to date first: the view as it shows more, a row made current, the details panel, the data source,
    // and an assistive tool as it starts.
    bool readWithoutAsking(qsizetype row, std::pair<qsizetype, qsizetype> shown) const;
    // The first and last row in view.
    std::pair<qsizetype, qsizetype> shownRows() const;
    // Makes the texts of the waiting rows `which` accepts and sets their cells.
    void bringUpToDate(const std::function<bool(qsizetype)>& which);
    // The details of `gauge` in the panel; its limits come from its row, when it still has one.
    void showSensorInfo(const std::shared_ptr<TEVGauge>& gauge);
    // Where the panel opens: beside the overview, on the overview's screen.
    void placeSensorInfoPanel();

    ControllerLookups* applicationController_ = nullptr;
    QList<std::shared_ptr<TEVGauge>> activeGauges_;
    QVariantMap limits_; // the computer's known limits as the last tick had them
    QList<Row> rows_;
    QTableWidget* sensorTable_ = nullptr;
    std::unique_ptr<QWidget> sensorInfoPanel_;
    std::shared_ptr<TEVGauge> shownGauge_; // the sensor the panel follows, tick after tick
    QString shownLimits_;
    QList<QLabel*> sensorInfoFields_;
    QLabel* quantityIconView_ = nullptr;
    qsizetype longestTexts_[4] = {0, 0, 0, 0}; // per column, to refit the value columns only when a text grows
    AssistiveReaders::Watch assistive_{[this] { bringUpToDate([](qsizetype) { return true; }); }};
};
