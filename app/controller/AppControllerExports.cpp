// The readings of the standard sensor window and the data of a history window saved as text or CSV, and the
// sensor ID report for alert scripts. Every file is written whole or not at all.

#include "app/controller/AppController.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/MachinePreferences.h"
#include "app/model/OutputCacheEntry.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVStringFormat.h"
#include "framework/TEVTimeUtilities.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/SavePanel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

using platform::Alert;

namespace {

// Passes the %@ format and its arguments, in order, to TEVStringFormat::withObjects.
QString fill(const QString& format, const QStringList& arguments)
{
    return TEVStringFormat::withObjects(format, arguments);
}

// A null string is turned into an empty one before quoting, so a missing name or unit still fills
// a field and keeps the column count.
QString csvField(const QString& field)
{
    return TEVStringFormat::quotedCSVField(field.isNull() ? QStringLiteral("") : field,
                                           TEVStringFormat::csvSpecialCharacters());
}

// Encodes the text as UTF-8. On failure it logs the path and the error text and returns false, and
// the callers turn that into an alert.
bool writeUTF8(const QString& path, const QString& contents)
{
    const auto written = platform::Paths::writeFileThroughLinks(path, contents.toUtf8());
    if (!written)
        platform::log(QStringLiteral("WARNING: could not write %1: %2\n").arg(path, written.error));
    return bool(written);
}

} // namespace

// --- Contents --------------------------------------------------------------------------------------------

QString AppController::fileContentsForStandardWindowUsingCSVFormat(bool csv) const
{
    // The listed sensors that have a value now, in the window's order.
    QList<std::shared_ptr<OutputCacheEntry>> rows;
    // Without preferences there are no rows: the CSV holds only its header, and the text only its
    // date line.
    if (localPreferences_) {
        for (const QString& identifier : std::as_const(localPreferences_->standardWindowSensorNames()))
            if (const auto entry = outputCache_.value(identifier); entry && entry->hasValue())
                rows.append(entry);
    }
    // A name that two rows share (a sensor of each of two computers) is told apart by its computer.
    QHash<QString, int> uses;
    // Only rows that have a value are counted, so a duplicate name whose twin currently has no
    // value stays unqualified.
    for (const auto& entry : std::as_const(rows))
        ++uses[entry->connectedGauge()->customName()];
    // Two rows named "CPU" on computers A and B become "CPU (A)" and "CPU (B)". If the computer
    // name is empty, the plain name is kept.
    const auto rowName = [this, &uses](const TEVGauge& gauge) {
        const QString name = gauge.customName();
        const QString computer = uses.value(name) > 1 ? computerNameOrMachineNameOfGauge(gauge) : QString();
        return computer.isEmpty() ? name : name + QStringLiteral(" (") + computer + QLatin1Char(')');
    };
    QString out;
    // The CSV has a header of localized column titles, then one row per sensor. It holds the raw
    // number and unit rather than the formatted string the text version uses.
    if (csv) {
        out = fill(QStringLiteral("%@,%@,%@\n"), {csvField(localized(QStringLiteral("Sensor"))),
                                                  csvField(localized(QStringLiteral("Value"))),
                                                  csvField(localized(QStringLiteral("Unit")))});
        for (const auto& entry : std::as_const(rows)) {
            const auto gauge = entry->connectedGauge();
            double value = gauge->presentationValue();
            // Gone since the cache was filled: the value the window shows rather than a meaningless number.
            if (value == TEVGauge::missingValue)
                value = entry->currentValue();
            // C's "%g" in the C locale: a decimal comma would split the field.
            out += fill(QStringLiteral("%@,%@,%@\n"), {csvField(rowName(*gauge)), TEVStringFormat::withNumber("%g", value),
                                                       csvField(gauge->localizedUnit())});
        }
        return out;
    }
    // The text version opens with a UTC timestamp followed by a blank line.
    out = platform::currentDate().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")) + QStringLiteral("\n\n");
    qsizetype longest = 0;
    for (const auto& entry : std::as_const(rows))
        longest = std::max(longest, rowName(*entry->connectedGauge()).size());
    // Every value starts two columns after the longest name and its colon.
    for (const auto& entry : std::as_const(rows)) {
        const QString name = rowName(*entry->connectedGauge());
        // With a longest name of 10 characters, "CPU" gets its colon plus 10 − 3 + 2 = 9 spaces,
        // and the longest name gets 2.
        out += name + QLatin1Char(':') + QString(longest - name.size() + 2, QLatin1Char(' ')) + entry->stringRepresentation()
               + QLatin1Char('\n');
    }
    return out;
}

// Lists each connected sensor with a gauge, one line per sensor: identifier, a tab, custom name,
// and whether it is local or remote. A sensor counts as local when its client's readable name
// equals the local machine name; with no local client, that name is empty.
QString AppController::sensorIdentifierReport() const
{
    const QString localName = localClient_ ? localClient_->machineName() : QString();
    QString out = localized(QStringLiteral("Sensor ID Report\n\n"));
    out += fill(localized(QStringLiteral("Created %@ for computer %@.\n\n")),
                {TEVTimeUtilities::localizedDayRepresentationForDate(platform::currentDate()), localName});
    QStringList identifiers = connectedSensorNames_;
    // Sorting a copy leaves connectedSensorNames_ in its own order; the report uses QString's
    // case-sensitive ordering.
    std::sort(identifiers.begin(), identifiers.end());
    for (const QString& identifier : std::as_const(identifiers)) {
        const auto gauge = gaugeForUniversalSensorIdentifier(identifier);
        if (!gauge)
            continue;
        const QString computer = readableRepresentationForClientBelongingToUniversalGaugeIdentifier(identifier);
        const QString where = computer == localName ? localized(QStringLiteral("local computer"))
                                                    : fill(localized(QStringLiteral("remote computer '%@'")), {computer});
        out += fill(QStringLiteral("%@:\t%@ (%@)\n"), {identifier, gauge->customName(), where});
    }
    return out;
}

// --- Panels and files ------------------------------------------------------------------------------------

void AppController::runExportPanel(QWidget* window, const std::function<QString(bool csv)>& contents)
{
    // Offers text and CSV and preselects the type used last. A cancel returns silently. The
    // contents callback runs only after a path is chosen, with csv true for any type other than
    // text. A failed write shows an alert naming only the file, not its folder.
    platform::SavePanelOptions options;
    options.fileTypes = {{localized(QStringLiteral("Text")), QStringLiteral("txt")},
                         {localized(QStringLiteral("CSV")), QStringLiteral("csv")}};
    options.selectedFileType = exportFileType_;
    options.window = window;
    const auto chosen = platform::SavePanel::shared()->runModal(options);
    if (!chosen)
        return;
    // Any type index other than 0 is stored as CSV, so the next panel preselects one of the two
    // offered types.
    exportFileType_ = chosen->fileType == 0 ? 0 : 1;
    if (writeUTF8(chosen->path, contents(exportFileType_ != 0)))
        return;
    Alert alert;
    alert.messageText = localized(QStringLiteral("Could not save file"));
    alert.informativeText = fill(localized(QStringLiteral("The file '%@' could not be created.")),
                                 {QFileInfo(chosen->path).fileName()});
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}

void AppController::exportStandardSensorReadings()
{
    // The panel gets a null parent window when there is no standard window controller.
    runExportPanel(standardWindowController_ ? standardWindowController_->window() : nullptr,
                   [this](bool csv) { return fileContentsForStandardWindowUsingCSVFormat(csv); });
}

void AppController::exportHistoryDataForWindowController(const std::shared_ptr<HistoryWindow>& controller)
{
    if (!controller)
        return;
    // The lambda holds its own shared pointer, keeping the controller alive while the panel runs.
    runExportPanel(controller->window(), [controller](bool csv) {
        return csv ? controller->csvRepresentation() : controller->textRepresentation();
    });
}

// Offers text only. The report is built only after a path is chosen, and a failure alert shows the
// full path, unlike runExportPanel.
void AppController::saveIdentifierReport()
{
    platform::SavePanelOptions options;
    options.title = localized(QStringLiteral("Create sensor ID report for alert scripting"));
    options.prompt = localized(QStringLiteral("Create"));
    options.suggestedName = localized(QStringLiteral("SensorIDReport.txt"));
    options.fileTypes = {{localized(QStringLiteral("Text")), QStringLiteral("txt")}};
    const auto chosen = platform::SavePanel::shared()->runModal(options);
    // Cancelling returns before anything is written; a successful write also returns, so only a
    // failure reaches the alert.
    if (!chosen || writeUTF8(chosen->path, sensorIdentifierReport()))
        return;
    Alert alert;
    alert.messageText = localized(QStringLiteral("The sensor ID report could not be created"));
    alert.informativeText = fill(localized(QStringLiteral(
                                     "The file could not be saved to the location %@. Please verify that you have "
                                     "permission to write to this folder and try again.")),
                                 {chosen->path});
    alert.buttons = {localized(QStringLiteral("OK"))};
    runAlert(alert);
}
