/*
 * Manages artificial sensors ("probes"): a preference pane lists them with add and remove buttons,
 * a type pop-up and an import/export menu, and one window-modal dialog with five pages lets the
 * user choose the object a new probe watches. Adding runs editProbeList → editProbe → one
 * addOrEditExisting… method per kind, which either adds the probe at once or fills a page's table
 * from Sources (or the local client) and calls beginSheet. closeSheet then builds the probe with
 * makeProbeFromSheet, puts it in the shared list, and reflectConfigurationChange reloads the pane
 * and asks the client to rescan. The pane and the dialog are built lazily, and every signal
 * connection uses context_ as its receiver, so resetting context_ cuts all callbacks into this
 * object. Import reads a size-limited property list and replaces the whole list; export writes it
 * out.
 */
#include "windows/probes/ProbesManager.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/TEVGauge.h"
#include "framework/TEVApplicationDelegate.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/OpenPanel.h"
#include "platform/desktop/SavePanel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Values.h"
#include "sensors/TEVActiveFileSystem.h"
#include "sensors/TEVArtificialSensor.h"
#include "sensors/TEVLocalNetworkProbe.h"
#include "sensors/TEVMachineInfo.h"
#include "sensors/TEVSMARTStorageDevice.h"
#include "sensors/TEVSensorDescription.h"
#include "sensors/TEVSoftwareRAIDDevice.h"

#include "ui_ProbeSourceSheets.h"
#include "ui_ProbesManager.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>

#include <algorithm>

namespace {

QString localized(const QString& key)
{
    // With no main bundle the key itself is returned, so the UI still shows the English text.
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(key, key) : key;
}

QString politeLocalized(const QString& key)
{
    // Prefers the delegate's politeness-agnostic wording; without a delegate it falls back to
    // plain localization.
    if (const auto delegate = TEVApplicationDelegate::applicationDelegate())
        return delegate->localizedUIPolitenessAgnosticStringForKey(key);
    return localized(key);
}

// Fills the "%llu" placeholders in order.
QString withCounts(QString format, const QList<quint64>& counts)
{
    // Each count fills the first "%llu" still left, so order matters: "%llu of %llu" with {5, 3}
    // gives "5 of 3". Counts beyond the placeholders are ignored, and placeholders beyond the
    // counts stay as text.
    for (const quint64 count : counts) {
        const qsizetype at = format.indexOf(QLatin1String("%llu"));
        if (at < 0)
            break;
        format.replace(at, 4, QString::number(count));
    }
    return format;
}

bool isDiskKind(qint64 kind)
{
    // Treats every kind from DiskCapacity to DiskUsed as a disk kind, so this test depends on
    // those enumerators being contiguous; the memory and network tests below depend on the same
    // thing.
    return kind >= TEVArtificialSensor::DiskCapacity && kind <= TEVArtificialSensor::DiskUsed;
}

bool isMemoryKind(qint64 kind)
{
    return kind >= TEVArtificialSensor::MemoryFree && kind <= TEVArtificialSensor::MemorySwapUsed;
}

bool isNetworkKind(qint64 kind)
{
    return kind >= TEVArtificialSensor::NetOutPackages && kind <= TEVArtificialSensor::NetInBytesTotal;
}

// Runs `shown` each time the watched widget is shown.
class ShowWatcher final : public QObject {
public:
    ShowWatcher(QObject* parent, std::function<void()> shown)
        : QObject(parent)
        , shown_(std::move(shown))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown_();
        // The base result is passed on, so the Show event is never consumed and the widget still
        // handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> shown_;
};

// Gives each column of `table` the width its contents and title ask for, the room left over shared in the same
// proportions; where the view is narrower than that, each gets its share of it. A long name is then cut only
// where the other columns cannot give it room.
void shareColumnWidths(QTableView* table)
{
    QHeaderView* header = table->horizontalHeader();
    const int columns = header->count();
    const int available = table->viewport()->width();
    // With no columns, or a viewport not yet laid out, the sizes stay as they are; this also keeps
    // total above zero below.
    if (columns == 0 || available <= 0)
        return;
    QList<int> wanted;
    int total = 0;
    for (int column = 0; column < columns; ++column) {
        const int contents = static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(column);
        // Each want is at least 1, so total is never zero and the division below is defined.
        wanted.append(std::max({contents, header->sectionSizeHint(column), 1}));
        total += wanted.last();
    }
    int given = 0;
    for (int column = 0; column < columns; ++column) {
        // The last column gets whatever is left, so rounding never leaves a gap: with 300 px
        // available and wants of 100 and 50 (total 150), column 0 gets 300 × 100 / 150 = 200 and
        // the last gets 300 − 200 = 100. The product is computed in qint64 so it cannot overflow
        // int.
        const int width = column == columns - 1 ? available - given
                                                : int(qint64(available) * wanted.at(column) / total);
        header->resizeSection(column, std::max(width, 1));
        given += width;
    }
}

// Shares a sheet table's width again whenever the view changes its size.
class ColumnSharer final : public QObject {
public:
    explicit ColumnSharer(QTableView* table)
        : QObject(table)
        , table_(table)
    {
        // The filter goes on the viewport because the viewport's width is the room being shared;
        // the sharer is a child of the table, so it is deleted with it.
        table->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            shareColumnWidths(table_);
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* table_;
};

// No probe list comes near these: a probe's description is some 100 bytes, and a computer has a few dozen.
constexpr qint64 kMaximumImportBytes = 1024 * 1024;
// Checked after parsing, on the number of top-level entries, before any probe is built from them.
constexpr qsizetype kMaximumImportEntries = 10000;

// Row keys of the disk table, whose titles change between volume and RAID mode.
const QString kColumn0 = QStringLiteral("Column0");
const QString kColumn1 = QStringLiteral("Column1");
// A row holding this key shows it in every column; the power rows carry it next to their "ID".
const QString kPresentation = QStringLiteral("Presentation");

} // namespace

// The rows of one sheet table: each column shows the row's value for the column's identifier; the power
// tables show "Presentation" whatever the column.
class ProbesManager::RowsModel final : public QAbstractTableModel {
public:
    // columns are the keys looked up in each row map, titles the header labels; titles may be
    // empty until setTitles fills them.
    RowsModel(QStringList columns, QStringList titles, QObject* parent)
        : QAbstractTableModel(parent)
        , columns_(std::move(columns))
        , titles_(std::move(titles))
    {
    }
    void setRows(const Rows& rows)
    {
        // The whole list is replaced, so a model reset is used; attached views drop their
        // selection with it.
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    void setTitles(const QStringList& titles)
    {
        titles_ = titles;
        // Announces a change for every column; with no columns the range is 0 to −1.
        emit headerDataChanged(Qt::Horizontal, 0, int(columns_.size()) - 1);
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(columns_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row bound guards against an index that outlived a reset.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size())
            return {};
        const QVariantMap& row = rows_.at(index.row());
        const QString& column = columns_.value(index.column());
        // A missing or non-string value shows as an empty cell instead of an invalid variant.
        return platform::values::toString(row.value(row.contains(kPresentation) ? kPresentation : column)).value_or(QString());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return titles_.value(section);
    }

private:
    QStringList columns_;
    QStringList titles_;
    Rows rows_;
};

// The probe list as it was at the last reload, so that painting never takes the list's lock.
class ProbesManager::ProbeListModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void reload()
    {
        beginResetModel();
        // The list is copied as shared pointers, so later changes to the shared list show only
        // after the next reload.
        probes_ = TEVArtificialSensor::allArtificialSensors();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(probes_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= probes_.size())
            return {};
        const auto& probe = probes_.at(index.row());
        // Columns "Type", "Object1", "Object2".
        if (index.column() == 0)
            return probe->localizedSensorType();
        // Column 1 asks for associated object 0 and column 2 for object 1.
        return probe->localizedDescriptionForAssociatedObjectAtIndex(quint64(index.column() - 1));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const kTitles[] = {"Type", "Monitored Object", "Detail"};
        // Bounds-checks section before it indexes the three titles.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2)
            return {};
        return localized(QLatin1String(kTitles[section]));
    }

private:
    QList<std::shared_ptr<TEVArtificialSensor>> probes_;
};

// The generated forms of the pane and of the dialog; editButtons maps the add and remove buttons
// to ids 0 and 1.
struct ProbesManager::Ui {
    Ui_ProbesManager pane;
    Ui_ProbeSourceSheets sheets;
    QButtonGroup* editButtons = nullptr;
};

// --- Sources --------------------------------------------------------------------------------------------

ProbesManager::Sources ProbesManager::Sources::live()
{
    // Every source is a std::function, and each caller checks it before calling, so a Sources with
    // empty members gives empty lists instead of a crash.
    Sources sources;
    sources.volumes = [] {
        QList<Volume> volumes;
        // Mounts are re-read on each call, and null entries are skipped.
        for (const auto& fileSystem : TEVActiveFileSystem::mountedFileSystemsEnforcingUpdate(true))
            if (fileSystem)
                volumes.append({fileSystem->volumeName(), fileSystem->mountPointPath(), fileSystem->blockCount()});
        return volumes;
    };
    sources.raidSets = [] {
        QList<NamedObject> sets;
        for (const auto& set : TEVSoftwareRAIDDevice::allSoftwareRAIDs())
            if (set)
                sets.append({set->name(), set->identifier()});
        return sets;
    };
    sources.smartDrives = [] {
        QList<NamedObject> drives;
        // Called with false, so drives are not limited to those that report temperatures.
        for (const auto& drive : TEVSMARTStorageDevice::allSMARTDevicesRestrictToTemperatureSupport(false))
            if (drive)
                drives.append({drive->productName(), drive->serialNumber()});
        return drives;
    };
    sources.networkInterfaceNames = [] {
        const auto probe = TEVLocalNetworkProbe::sharedNetworkProbe();
        // Without the shared network probe the interface list is empty, which later leads to the
        // equipment error.
        return probe ? probe->currentNetworkInterfaceBSDNames() : QStringList();
    };
    sources.networkPresentationNames = [] {
        const auto probe = TEVLocalNetworkProbe::sharedNetworkProbe();
        return probe ? probe->currentPresentationNamesByBSDInterfaceNames() : QMap<QString, QString>();
    };
    return sources;
}

// --- Life cycle -----------------------------------------------------------------------------------------

std::shared_ptr<ProbesManager> ProbesManager::sharedProbesManager()
{
    // A weak pointer: the manager lives only while some caller holds it, and the first call after
    // all holders let go makes a fresh one.
    static std::weak_ptr<ProbesManager> shared;
    auto manager = shared.lock();
    if (!manager) {
        manager = std::make_shared<ProbesManager>();
        shared = manager;
    }
    return manager;
}

// Builds nothing yet: the pane and the dialog are made on first use.
ProbesManager::ProbesManager(Sources sources)
    : sources_(std::move(sources))
    , context_(std::make_unique<QObject>())
    , ui_(std::make_unique<Ui>())
{
}

// The pane is made when the preference window makes its panes, or a test asks for it.
void ProbesManager::ensurePane() const
{
    if (pane_)
        return;
    // The const_cast lets const getters such as sheetWindow and acceptButton build the widgets on
    // demand.
    auto* self = const_cast<ProbesManager*>(this);
    self->setUpPane();
    // Fills the fresh list immediately, so the pane never shows empty before its first Show.
    self->updateContents();
}

ProbesManager::~ProbesManager()
{
    // The widgets may outlive us in their host: nothing of theirs may call us any more.
    context_.reset();
    // A host that took the pane deletes it with its own window; the sheet is a child of one or the other.
    if (pane_ && !pane_->parent())
        delete pane_.data();
}

void ProbesManager::setUpPane()
{
    // Made without a parent, so whichever preference window takes the pane owns it; the destructor
    // deletes it only if nobody did.
    pane_ = new QWidget;
    ui_->pane.setupUi(pane_);
    Ui_ProbesManager& ui = ui_->pane;

    // The model is a child of the pane, so it goes when the pane goes.
    probeModel_ = new ProbeListModel(pane_);
    ui.probeTable->setModel(probeModel_);
    ui.probeTable->verticalHeader()->hide();
    // Rows are 8 px taller than one line of the table's font.
    ui.probeTable->verticalHeader()->setDefaultSectionSize(ui.probeTable->fontMetrics().height() + 8);
    ui.probeTable->horizontalHeader()->setStretchLastSection(true);
    // Starting widths for the first two columns; the third stretches to the remaining width.
    ui.probeTable->horizontalHeader()->resizeSection(0, 220);
    ui.probeTable->horizontalHeader()->resizeSection(1, 200);
    // Every connection uses context_ as its receiver, so these lambdas, which capture this, stop
    // firing once the destructor resets it.
    QObject::connect(ui.probeTable->selectionModel(), &QItemSelectionModel::selectionChanged, context_.get(), [this] { selectProbe(); });
    QObject::connect(ui.probeTable, &QAbstractItemView::doubleClicked, context_.get(), [this] { editProbe(); });

    // The controller replaces the list when the local computer is first ready: the pane shows it afresh.
    pane_->installEventFilter(new ShowWatcher(context_.get(), [this] { updateContents(); }));

    ui_->editButtons = new QButtonGroup(pane_);
    // Ids 0 and 1 are the tags that editProbeList switches on.
    ui_->editButtons->addButton(ui.addProbeButton, 0);
    ui_->editButtons->addButton(ui.removeProbeButton, 1);
    QObject::connect(ui_->editButtons, &QButtonGroup::idClicked, context_.get(), [this](int tag) { editProbeList(tag); });

    // Kinds run from 1 through LastKind inclusive. A throwaway probe of each kind supplies its
    // localized name, and the item data stores the kind that editProbeList reads back.
    for (qint64 kind = 1; kind <= TEVArtificialSensor::LastKind; ++kind) {
        TEVArtificialSensor probe;
        probe.setArtificialType(kind);
        ui.probeTypePopUp->addItem(probe.localizedSensorType(), kind);
    }

    ui.importExportPopUp->setText(localized(QStringLiteral("Import/Export")));
    auto* menu = new QMenu(ui.importExportPopUp);
    // Menu actions pass 1 for import and 2 for export, the values selectImportExportOption tests.
    QObject::connect(menu->addAction(localized(QStringLiteral("Import Probe Definitions…"))), &QAction::triggered, context_.get(),
                     [this] { selectImportExportOption(1); });
    QObject::connect(menu->addAction(localized(QStringLiteral("Export Probe Definitions…"))), &QAction::triggered, context_.get(),
                     [this] { selectImportExportOption(2); });
    ui.importExportPopUp->setMenu(menu);
}

// The sheets are made when one first opens: most runs never add a probe.
void ProbesManager::ensureSheets() const
{
    // Built only once; afterwards only the pages and their tables change.
    if (!sheetWindow_)
        const_cast<ProbesManager*>(this)->setUpSheets();
}

void ProbesManager::setUpSheets()
{
    // The pane must exist because it is the dialog's parent until a preference window is known.
    ensurePane();
    sheetWindow_ = new QDialog(pane_);
    // Passing the current flags keeps the dialog a separate window; reparenting without them would
    // make it a child widget inside the new parent.
    if (preferenceWindow_)
        sheetWindow_->setParent(preferenceWindow_, sheetWindow_->windowFlags());
    ui_->sheets.setupUi(sheetWindow_);
    Ui_ProbeSourceSheets& ui = ui_->sheets;
    // Window-modal: it blocks only its parent window, not the whole application.
    sheetWindow_->setWindowModality(Qt::WindowModal);
    sheetWindow_->setMinimumWidth(360);

    const auto setUpTable = [this](QTableView* table, RowsModel* model) {
        table->setModel(model);
        table->verticalHeader()->hide();
        table->setWordWrap(false);
        table->horizontalHeader()->setStretchLastSection(true);
        // The sharer is a child of the table, so nothing else has to delete it.
        new ColumnSharer(table);
        // After each reset the columns are refitted to the new contents and titles.
        QObject::connect(model, &QAbstractItemModel::modelReset, table, [table] { shareColumnWidths(table); });
        // Selections in all five tables go to selectMonitoredObject together with the table that
        // changed.
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, context_.get(), [this, table] { selectMonitoredObject(table); });
    };
    // No titles yet: updateDiskSelectionTableForRAID sets them for volumes or for RAID sets.
    diskModel_ = new RowsModel({kColumn0, kColumn1}, {}, sheetWindow_);
    smartModel_ = new RowsModel({QStringLiteral("Name"), QStringLiteral("Serial")},
                                {localized(QStringLiteral("Name")), localized(QStringLiteral("Serial Number"))}, sheetWindow_);
    // The power tables have a single column, which shows each row's Presentation text.
    voltageModel_ = new RowsModel({kPresentation}, {localized(QStringLiteral("Voltage"))}, sheetWindow_);
    amperageModel_ = new RowsModel({kPresentation}, {localized(QStringLiteral("Current"))}, sheetWindow_);
    networkModel_ = new RowsModel({QStringLiteral("BSDName"), QStringLiteral("Name")},
                                  {localized(QStringLiteral("Interface")), localized(QStringLiteral("Name"))}, sheetWindow_);
    setUpTable(ui.diskTable, diskModel_);
    setUpTable(ui.smartDriveTable, smartModel_);
    setUpTable(ui.voltageSensorTable, voltageModel_);
    setUpTable(ui.amperageSensorTable, amperageModel_);
    setUpTable(ui.networkTable, networkModel_);

    // On every page, OK maps to tag 1 and Cancel to tag 0 in closeSheet.
    for (QDialogButtonBox* box : {ui.indexSheetCloseButtons, ui.diskSheetCloseButtons, ui.smartDriveSheetCloseButtons,
                                  ui.powerSheetCloseButtons, ui.networkSheetCloseButtons}) {
        QObject::connect(box, &QDialogButtonBox::accepted, context_.get(), [this] { closeSheet(1); });
        QObject::connect(box, &QDialogButtonBox::rejected, context_.get(), [this] { closeSheet(0); });
    }
    // Escape and the window's close box cancel.
    QObject::connect(sheetWindow_, &QDialog::rejected, context_.get(), [this] {
        // With no page active there is nothing to cancel; closeSheet returns early in that case
        // anyway.
        if (sheet_ != Sheet::None)
            closeSheet(0);
    });

    // Room for the hint's longest text, so the sheet does not jump as it changes.
    ui.powerSheetHint->setMinimumHeight(2 * ui.powerSheetHint->fontMetrics().lineSpacing());

    // Qt has no stepper: a spin box without its text shows just the arrows beside the field.
    if (auto* text = ui.indexStepper->findChild<QLineEdit*>())
        text->hide();
    ui.indexStepper->setFrame(false);
    // Just wide enough for the arrows: the scroll bar width plus 2 px.
    ui.indexStepper->setFixedWidth(ui.indexStepper->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);

    // Both edits go through changeIndex, which clamps the value and keeps the field and the
    // stepper equal.
    QObject::connect(ui.indexField, &QLineEdit::editingFinished, context_.get(), [this] { changeIndex(ui_->sheets.indexField); });
    QObject::connect(ui.indexStepper, &QSpinBox::valueChanged, context_.get(), [this] { changeIndex(ui_->sheets.indexStepper); });
}

QWidget* ProbesManager::preferencePaneView()
{
    ensurePane();
    return pane_.data();
}

void ProbesManager::setPreferenceWindow(QWidget* window)
{
    // Remembered so that a dialog built later takes this window as its parent, and alerts are
    // attached to it.
    preferenceWindow_ = window;
    if (sheetWindow_) {
        // Keeps its window flags: a sheet is a dialog of the preference window.
        const Qt::WindowFlags flags = sheetWindow_->windowFlags();
        // A dialog that already exists moves to the new window; with no window it falls back to
        // the pane.
        sheetWindow_->setParent(window ? window : pane_.data(), flags);
    }
}

void ProbesManager::useLocalMonitoringClient(const std::shared_ptr<MonitoringClient>& client)
{
    // The client supplies the processor and battery counts and the power sensors, and is asked to
    // rescan after each change.
    localClient_ = client;
    updateContents();
}

QDialog* ProbesManager::sheetWindow() const
{
    // Asking for the dialog builds it, together with the pane it depends on.
    ensureSheets();
    return sheetWindow_.data();
}

// --- List -----------------------------------------------------------------------------------------------

void ProbesManager::editProbeList(int tag)
{
    ensurePane();
    if (tag == 0) {
        // A null probe means "add"; the kind is the item data of the type pop-up's current entry.
        editProbe(nullptr, ui_->pane.probeTypePopUp->currentData().toLongLong());
    } else if (tag == 1) {
        // Removes only when exactly one row is selected. The list is refreshed and the client
        // rescanned even when nothing was removed.
        const int row = selectedRow(ui_->pane.probeTable);
        if (row >= 0)
            TEVArtificialSensor::removeArtificialSensorAtIndex(quint64(row));
        reflectConfigurationChange();
    }
}

void ProbesManager::updateDisplayState()
{
    if (!pane_)
        return;
    // Remove is enabled only while exactly one row is selected, as selectedRow requires.
    ui_->pane.removeProbeButton->setEnabled(selectedRow(ui_->pane.probeTable) >= 0);
}

void ProbesManager::selectProbe()
{
    updateDisplayState();
}

void ProbesManager::updateContents()
{
    if (!pane_)
        return;
    probeModel_->reload();
    // No cell looks chosen while no row is.
    ui_->pane.probeTable->setCurrentIndex({});
    updateDisplayState();
}

void ProbesManager::reflectConfigurationChange()
{
    updateContents();
    // After a change the client rescans, so the probes it reports match the new list.
    if (localClient_)
        localClient_->rescanForSensors();
}

void ProbesManager::editProbe()
{
    ensurePane();
    const int row = selectedRow(ui_->pane.probeTable);
    // Takes the live list rather than the model's copy, so the row is bounds-checked against it;
    // kind 0 is passed because editProbe reads the kind from the probe.
    const auto probes = TEVArtificialSensor::allArtificialSensors();
    if (row >= 0 && row < probes.size())
        editProbe(probes.at(row), 0);
}

void ProbesManager::editProbe(const std::shared_ptr<TEVArtificialSensor>& probe, qint64 kind)
{
    // An existing probe's own kind overrides the argument.
    if (probe)
        kind = probe->artificialType();
    // A kind outside 1…LastKind is logged and nothing opens.
    if (kind < 1 || kind > TEVArtificialSensor::LastKind) {
        platform::log(QStringLiteral("ProbesManager: internal error: no implementation to handle probe of type %1\n").arg(kind));
        return;
    }
    // Kinds with their own handler are dispatched first; the rest are handled by family range, and
    // a kind that fits no family does nothing.
    switch (kind) {
    case TEVArtificialSensor::CPULoad: addOrEditExistingCPULoadProbe(probe); return;
    case TEVArtificialSensor::SMARTStatus: addOrEditExistingSMARTProbe(probe); return;
    case TEVArtificialSensor::RAIDStatus: addOrEditExistingRAIDProbe(probe); return;
    case TEVArtificialSensor::Power: addOrEditExistingPowerProbe(probe); return;
    case TEVArtificialSensor::RemainingBattery: addOrEditExistingBatteryProbe(probe); return;
    case TEVArtificialSensor::TotalCPULoad: addOrEditExistingTotalCPULoadProbe(probe); return;
    case TEVArtificialSensor::NumberOfProcesses: addOrEditExistingProcessCountProbe(probe); return;
    default: break;
    }
    if (isDiskKind(kind))
        addOrEditExistingDiskProbe(probe, kind);
    else if (isMemoryKind(kind))
        addOrEditExistingMemoryProbe(probe, kind);
    else if (isNetworkKind(kind))
        addOrEditExistingNetworkProbe(probe, kind);
}

// --- The kinds ------------------------------------------------------------------------------------------

void ProbesManager::addProbeWithoutSheet(const std::shared_ptr<TEVArtificialSensor>& probe,
                                         const std::function<std::shared_ptr<TEVArtificialSensor>()>& make)
{
    // For an existing probe of these kinds nothing happens: they have no object to choose, so
    // there is nothing to edit.
    if (probe)
        return;
    // If the list refuses the new probe, the error alert appears; otherwise the pane and client
    // are refreshed.
    if (!TEVArtificialSensor::addArtificialSensor(make()))
        openProbeCreationErrorSheet();
    else
        reflectConfigurationChange();
}

void ProbesManager::addOrEditExistingMemoryProbe(const std::shared_ptr<TEVArtificialSensor>& probe, qint64 kind)
{
    addProbeWithoutSheet(probe, [kind] { return TEVArtificialSensor::createAsMemorySensorOfType(kind); });
}

void ProbesManager::addOrEditExistingTotalCPULoadProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    addProbeWithoutSheet(probe, [] { return TEVArtificialSensor::createAsTotalCPULoadSensor(); });
}

void ProbesManager::addOrEditExistingProcessCountProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    addProbeWithoutSheet(probe, [] { return TEVArtificialSensor::createAsProcessCountSensor(); });
}

void ProbesManager::addOrEditExistingCPULoadProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    // Without a client or its machine info the maximum is 0, and the page opens with OK disabled.
    const auto machine = localClient_ ? localClient_->machineInfo() : nullptr;
    openIndexSheet(probe, TEVArtificialSensor::CPULoad, machine ? qint64(machine->processorCount()) : 0);
}

void ProbesManager::addOrEditExistingBatteryProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    // With no battery units the page never opens; the equipment error appears instead.
    const qint64 batteries = localClient_ ? qint64(localClient_->numberOfAvailableBatteryUnits()) : 0;
    if (batteries == 0) {
        openInvalidProbeTypeErrorSheet();
        return;
    }
    openIndexSheet(probe, TEVArtificialSensor::RemainingBattery, batteries);
}

void ProbesManager::openIndexSheet(const std::shared_ptr<TEVArtificialSensor>& probe, qint64 kind, qint64 maximum)
{
    ensureSheets();
    Ui_ProbeSourceSheets& ui = ui_->sheets;
    ui.indexSelectionMessage->setText(localized(kind == TEVArtificialSensor::CPULoad
                                                    ? QStringLiteral("Please select the CPU core to be monitored:")
                                                    : QStringLiteral("Please select the battery unit to be monitored:")));
    // Kept for changeIndex, which clamps to it, and for makeProbeFromSheet, which refuses anything
    // below 1.
    indexMaximum_ = maximum;
    {
        // Blocked so that setting the range and value does not call changeIndex. The upper bound
        // is clamped into 1…2^30 so it fits an int: a maximum of 0 gives the range 1…1.
        const QSignalBlocker blocker(ui.indexStepper);
        ui.indexStepper->setRange(1, int(std::clamp<qint64>(maximum, 1, 1 << 30)));
        ui.indexStepper->setValue(1);
    }
    ui.indexField->setText(QStringLiteral("1"));
    beginSheet(Sheet::Index, probe, kind);
    // Without a processor count there is nothing to choose.
    acceptButton(Sheet::Index)->setEnabled(maximum >= 1);
}

void ProbesManager::changeIndex(QObject* sender)
{
    ensureSheets();
    Ui_ProbeSourceSheets& ui = ui_->sheets;
    const qint64 minimum = 1;
    // At least 1, so the clamp's lower bound never exceeds its upper bound, even when the maximum
    // is 0.
    const qint64 maximum = std::max<qint64>(indexMaximum_, minimum);
    qint64 value = 0;
    if (sender == ui.indexField) {
        bool ok = false;
        // Unparseable text counts as 0 and is clamped up to 1 with a beep; typing 9 with a maximum
        // of 4 gives 4, also with a beep.
        value = ui.indexField->text().trimmed().toLongLong(&ok);
        if (!ok)
            value = 0;
    } else if (sender == ui.indexStepper) {
        value = ui.indexStepper->value();
    } else {
        return;
    }
    if (value < minimum || value > maximum) {
        value = std::clamp(value, minimum, maximum);
        platform::AlertPresenter::shared()->beep();
    }
    ui.indexField->setText(QString::number(value));
    // The stepper's signal is blocked so that this update does not call changeIndex again.
    const QSignalBlocker blocker(ui.indexStepper);
    ui.indexStepper->setValue(int(value));
}

bool ProbesManager::updateDiskSelectionTableForRAID(bool raid)
{
    ensureSheets();
    // The rows are rebuilt on every opening from the current volumes or RAID sets.
    diskDevices_.clear();
    if (raid) {
        diskModel_->setTitles({localized(QStringLiteral("Name")), localized(QStringLiteral("Identification"))});
        for (const auto& set : sources_.raidSets ? sources_.raidSets() : QList<Sources::NamedObject>())
            diskDevices_.append({{kColumn0, set.name}, {kColumn1, set.identifier}});
        ui_->sheets.diskSelectionMessage->setText(localized(QStringLiteral("Please select the RAID set to be monitored:")));
    } else {
        diskModel_->setTitles({localized(QStringLiteral("Volume")), localized(QStringLiteral("Path"))});
        for (const auto& volume : sources_.volumes ? sources_.volumes() : QList<Sources::Volume>()) {
            // Volumes with no blocks, the /dev mount and unnamed volumes are left out.
            if (volume.blockCount == 0 || volume.mountPoint == QLatin1String("/dev") || volume.name.isEmpty())
                continue;
            diskDevices_.append({{kColumn0, volume.name}, {kColumn1, volume.mountPoint}});
        }
        ui_->sheets.diskSelectionMessage->setText(localized(QStringLiteral("Please select the disk volume to be monitored:")));
    }
    // Selection is cleared before the new rows arrive, so no earlier choice carries over.
    ui_->sheets.diskTable->clearSelection();
    diskModel_->setRows(diskDevices_);
    // False means there is nothing to choose; the callers then show the equipment error instead of
    // the page.
    return !diskDevices_.isEmpty();
}

void ProbesManager::addOrEditExistingDiskProbe(const std::shared_ptr<TEVArtificialSensor>& probe, qint64 kind)
{
    // Volumes and RAID sets share the disk page; the mode changes only the titles, the rows and
    // the message.
    if (!updateDiskSelectionTableForRAID(false)) {
        openInvalidProbeTypeErrorSheet();
        return;
    }
    beginSheet(Sheet::Disk, probe, kind);
}

void ProbesManager::addOrEditExistingRAIDProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    if (!updateDiskSelectionTableForRAID(true)) {
        openInvalidProbeTypeErrorSheet();
        return;
    }
    // With kind RAIDStatus, makeProbeFromSheet builds a RAID sensor from the Column1 identifier
    // instead of a storage sensor from the path.
    beginSheet(Sheet::Disk, probe, TEVArtificialSensor::RAIDStatus);
}

void ProbesManager::addOrEditExistingSMARTProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    ensureSheets();
    smartDevices_.clear();
    for (const auto& drive : sources_.smartDrives ? sources_.smartDrives() : QList<Sources::NamedObject>())
        smartDevices_.append({{QStringLiteral("Name"), drive.name}, {QStringLiteral("Serial"), drive.identifier}});
    if (smartDevices_.isEmpty()) {
        openInvalidProbeTypeErrorSheet();
        return;
    }
    ui_->sheets.smartDriveTable->clearSelection();
    smartModel_->setRows(smartDevices_);
    beginSheet(Sheet::SMARTDrive, probe, TEVArtificialSensor::SMARTStatus);
}

void ProbesManager::addOrEditExistingPowerProbe(const std::shared_ptr<TEVArtificialSensor>& probe)
{
    ensureSheets();
    amperageSensors_.clear();
    voltageSensors_.clear();
    // localClient_ can be dereferenced in the loop because the list is empty when there is no
    // client.
    const QStringList identifiers = localClient_ ? localClient_->availableSensorIdentifiers() : QStringList();
    for (const QString& identifier : identifiers) {
        const auto description = localClient_->sensorDescriptionForIdentifier(identifier);
        if (!description)
            continue;
        const QVariantMap row{{QStringLiteral("ID"), description->localIdentifier()},
                              {kPresentation, TEVGauge::localizedLocationForLocation(
                                                  TEVGauge::presentedLocationForLocationIdentifier(description->locationIdentifier()))}};
        // Quantity type 3 goes to the current table and type 2 to the voltage table; sensors of
        // any other type are dropped.
        if (description->quantityType() == 3)
            amperageSensors_.append(row);
        else if (description->quantityType() == 2)
            voltageSensors_.append(row);
    }
    // A power probe needs one sensor of each kind, so both lists must be non-empty.
    if (amperageSensors_.isEmpty() || voltageSensors_.isEmpty()) {
        openInvalidProbeTypeErrorSheet();
        return;
    }
    ui_->sheets.amperageSensorTable->clearSelection();
    ui_->sheets.voltageSensorTable->clearSelection();
    amperageModel_->setRows(amperageSensors_);
    voltageModel_->setRows(voltageSensors_);
    beginSheet(Sheet::Power, probe, TEVArtificialSensor::Power);
}

void ProbesManager::addOrEditExistingNetworkProbe(const std::shared_ptr<TEVArtificialSensor>& probe, qint64 kind)
{
    ensureSheets();
    networkInterfaceNames_.clear();
    QStringList names = sources_.networkInterfaceNames ? sources_.networkInterfaceNames() : QStringList();
    // Rows are ordered by interface name.
    std::sort(names.begin(), names.end());
    const QMap<QString, QString> shown = sources_.networkPresentationNames ? sources_.networkPresentationNames()
                                                                           : QMap<QString, QString>();
    for (const QString& name : std::as_const(names)) {
        // Interfaces without a presentation name are labelled by substituting the interface name
        // for "%@".
        const QString presentation = shown.contains(name)
                                         ? shown.value(name)
                                         : localized(QStringLiteral("BSD Interface '%@'")).replace(QLatin1String("%@"), name);
        networkInterfaceNames_.append({{QStringLiteral("BSDName"), name}, {QStringLiteral("Name"), presentation}});
    }
    if (networkInterfaceNames_.isEmpty()) {
        openInvalidProbeTypeErrorSheet();
        return;
    }
    ui_->sheets.networkTable->clearSelection();
    networkModel_->setRows(networkInterfaceNames_);
    beginSheet(Sheet::Network, probe, kind);
}

// --- Sheets ---------------------------------------------------------------------------------------------

QAbstractButton* ProbesManager::acceptButton(Sheet sheet) const
{
    ensureSheets();
    const Ui_ProbeSourceSheets& ui = ui_->sheets;
    QDialogButtonBox* box = nullptr;
    // None has no page and gives null; every other sheet maps to its page's button box.
    switch (sheet) {
    case Sheet::Index: box = ui.indexSheetCloseButtons; break;
    case Sheet::Disk: box = ui.diskSheetCloseButtons; break;
    case Sheet::SMARTDrive: box = ui.smartDriveSheetCloseButtons; break;
    case Sheet::Power: box = ui.powerSheetCloseButtons; break;
    case Sheet::Network: box = ui.networkSheetCloseButtons; break;
    case Sheet::None: return nullptr;
    }
    return box->button(QDialogButtonBox::Ok);
}

int ProbesManager::selectedRow(QTableView* table) const
{
    // Only exactly one selected row counts; none or several give −1.
    const QModelIndexList rows = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    return rows.size() == 1 ? rows.first().row() : -1;
}

void ProbesManager::beginSheet(Sheet sheet, const std::shared_ptr<TEVArtificialSensor>& probe, qint64 kind)
{
    ensureSheets();
    Ui_ProbeSourceSheets& ui = ui_->sheets;
    // Indexed by the Sheet value, with None at 0, so the order here must follow the enum.
    QWidget* pages[] = {nullptr, ui.indexSheet, ui.diskSheet, ui.smartDriveSheet, ui.powerSheet, ui.networkSheet};
    sheet_ = sheet;
    sheetProbe_ = probe;
    sheetKind_ = kind;
    // The sheet takes the size of its own page, not that of the largest one.
    for (QWidget* page : pages) {
        if (!page)
            continue;
        const bool current = page == pages[int(sheet)];
        // Hidden pages get the Ignored policy, so they add nothing to the stack's size hint.
        page->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    ui.sheetPages->setCurrentWidget(pages[int(sheet)]);
    // Its size counts now, not at the layouts' next turn: the sheet would keep the size of the page shown
    // before and cut this one off.
    ui.sheetPages->layout()->invalidate();
    ui.sheetPages->updateGeometry();
    sheetWindow_->layout()->activate();
    sheetWindow_->adjustSize();
    // The table sheets start with nothing chosen.
    acceptButton(sheet)->setEnabled(sheet == Sheet::Index);
    // The pages share one dialog, whose default button would stay that of the page shown first: Return would
    // find no default button on any other page.
    if (auto* accept = qobject_cast<QPushButton*>(acceptButton(sheet)))
        accept->setDefault(true);
    // Refreshes the hint text; it lives on the power page, so on other pages the change is not
    // visible.
    updatePowerSheetHint();
    // open() shows the dialog window-modal and returns at once; the outcome arrives later through
    // the buttons and closeSheet.
    sheetWindow_->open();
    // The keys go to the choice from the start.
    QWidget* first[] = {nullptr, ui.indexField, ui.diskTable, ui.smartDriveTable, ui.voltageSensorTable, ui.networkTable};
    // The first control of the page; on the power page that is the voltage table.
    first[int(sheet)]->setFocus();
}

void ProbesManager::updatePowerSheetHint()
{
    const Ui_ProbeSourceSheets& ui = ui_->sheets;
    const bool voltage = selectedRow(ui.voltageSensorTable) >= 0;
    const bool current = selectedRow(ui.amperageSensorTable) >= 0;
    QString hint;
    // Exactly one hint per missing choice; once both tables have a selection the hint is empty.
    if (!voltage && !current)
        hint = QStringLiteral("Select a voltage sensor and a current sensor: the probe multiplies their values.");
    else if (!current)
        hint = QStringLiteral("Select a current sensor as well.");
    else if (!voltage)
        hint = QStringLiteral("Select a voltage sensor as well.");
    // The empty hint is not sent through localization.
    ui.powerSheetHint->setText(hint.isEmpty() ? hint : localized(hint));
}

void ProbesManager::selectMonitoredObject(QTableView* sender)
{
    ensureSheets();
    const Ui_ProbeSourceSheets& ui = ui_->sheets;
    if (sheet_ == Sheet::Power) {
        // OK needs a row in both power tables.
        acceptButton(sheet_)->setEnabled(selectedRow(ui.amperageSensorTable) >= 0 && selectedRow(ui.voltageSensorTable) >= 0);
        updatePowerSheetHint();
    } else if (sheet_ == Sheet::Disk || sheet_ == Sheet::SMARTDrive || sheet_ == Sheet::Network) {
        // On the single-table pages the table that changed decides whether OK is enabled.
        acceptButton(sheet_)->setEnabled(selectedRow(sender) >= 0);
    }
}

bool ProbesManager::makeProbeFromSheet(std::shared_ptr<TEVArtificialSensor>* made)
{
    ensureSheets();
    const Ui_ProbeSourceSheets& ui = ui_->sheets;
    const auto chosen = [this](QTableView* table, const Rows& rows) -> std::optional<QVariantMap> {
        const int row = selectedRow(table);
        // The row is checked against the list the model was filled from, which stays fixed while
        // the page is open.
        if (row < 0 || row >= rows.size())
            return std::nullopt;
        return rows.at(row);
    };
    const auto text = [](const QVariantMap& row, const QString& key) {
        return platform::values::toString(row.value(key)).value_or(QString());
    };
    switch (sheet_) {
    case Sheet::Index: {
        // A value typed but not yet committed counts, clamped as the field would be.
        changeIndex(ui.indexField);
        // No processor or battery count: nothing can be made.
        if (indexMaximum_ < 1)
            return false;
        // The UI counts from 1, the probe from 0: a stepper value of 3 gives index 2.
        const qint64 index = ui.indexStepper->value() - 1;
        *made = sheetKind_ == TEVArtificialSensor::CPULoad ? TEVArtificialSensor::createAsLoadSensorForCPUAtIndex(index)
                                                           : TEVArtificialSensor::createAsBatterySensorForIndex(index);
        return true;
    }
    case Sheet::Disk: {
        const auto row = chosen(ui.diskTable, diskDevices_);
        // Column1 holds the RAID identifier in RAID mode and the mount path for volumes.
        if (!row)
            return false;
        *made = sheetKind_ == TEVArtificialSensor::RAIDStatus
                    ? TEVArtificialSensor::createAsRAIDStatusSensorForUUID(text(*row, kColumn1))
                    : TEVArtificialSensor::createAsStorageSensorForPath(text(*row, kColumn1), sheetKind_);
        return true;
    }
    case Sheet::SMARTDrive: {
        const auto row = chosen(ui.smartDriveTable, smartDevices_);
        if (!row)
            return false;
        *made = TEVArtificialSensor::createAsSMARTStatusSensorForProductName(text(*row, QStringLiteral("Name")),
                                                                            text(*row, QStringLiteral("Serial")));
        return true;
    }
    case Sheet::Power: {
        // A power probe is built from the ID and display name of both chosen sensors.
        const auto voltage = chosen(ui.voltageSensorTable, voltageSensors_);
        const auto current = chosen(ui.amperageSensorTable, amperageSensors_);
        if (!voltage || !current)
            return false;
        *made = TEVArtificialSensor::createAsPowerSensorForVoltageSensorNamed(
            text(*voltage, QStringLiteral("ID")), text(*voltage, kPresentation), text(*current, QStringLiteral("ID")),
            text(*current, kPresentation));
        return true;
    }
    case Sheet::Network: {
        // The probe takes the interface name and the shown name, together with the kind chosen in
        // the pop-up.
        const auto row = chosen(ui.networkTable, networkInterfaceNames_);
        if (!row)
            return false;
        *made = TEVArtificialSensor::createAsNetworkInterfaceSensorWithType(sheetKind_, text(*row, QStringLiteral("BSDName")),
                                                                           text(*row, QStringLiteral("Name")));
        return true;
    }
    case Sheet::None:
        break;
    }
    return false;
}

void ProbesManager::closeSheet(int tag)
{
    if (sheet_ == Sheet::None)
        return;
    ensureSheets();
    std::shared_ptr<TEVArtificialSensor> made;
    // Only OK tries to build a probe; Cancel skips it entirely.
    const bool chosen = tag == 1 && makeProbeFromSheet(&made);
    // The state is cleared and the dialog hidden before any alert, so an error never appears over
    // a stale page and a second close returns early.
    const auto old = std::exchange(sheetProbe_, nullptr);
    sheet_ = Sheet::None;
    sheetWindow_->hide();
    if (tag != 1)
        return;
    if (!chosen) {
        platform::AlertPresenter::shared()->beep();
        return;
    }
    // The probe being edited is removed first, so a replacement that watches the same object is
    // not refused as a duplicate of it.
    if (old)
        TEVArtificialSensor::removeArtificialSensor(old.get());
    if (TEVArtificialSensor::addArtificialSensor(made)) {
        reflectConfigurationChange();
        return;
    }
    // If the new probe is refused, the old one is added back; it goes in at a new position, which
    // the refresh below shows.
    if (old)
        TEVArtificialSensor::addArtificialSensor(old);
    // The list shows the restored probe at its new place before the error.
    updateContents();
    openProbeCreationErrorSheet();
}

void ProbesManager::openMessageSheet(const QString& message, const QString& politeInformation)
{
    platform::Alert alert;
    // The alert is attached to the preference window when one is known.
    alert.window = preferenceWindow_.data();
    // The headline goes through plain localization, the explanation through the
    // politeness-agnostic variant.
    alert.messageText = localized(message);
    alert.informativeText = politeLocalized(politeInformation);
    alert.buttons = {localized(QStringLiteral("OK"))};
    platform::AlertPresenter::shared()->runModal(alert);
}

void ProbesManager::openProbeCreationErrorSheet()
{
    openMessageSheet(QStringLiteral("The probe could not be created"),
                     QStringLiteral("It was not possible to add the probe based on the data you had entered. Either a "
                                    "similar probe monitoring the same object already exists, or the data was invalid."));
}

void ProbesManager::openInvalidProbeTypeErrorSheet()
{
    openMessageSheet(QStringLiteral("The computer doesn't have the necessary equipment for this type of probe."),
                     QStringLiteral("When scanning the hardware equipment of this computer, it was detected that you "
                                    "cannot create a probe with the type you have selected."));
}

// --- Import and export ----------------------------------------------------------------------------------

void ProbesManager::selectImportExportOption(int index)
{
    // 2 exports and 1 imports; any other value does nothing.
    if (index == 2) {
        exportProbeDefinitions();
        return;
    }
    if (index != 1)
        return;
    // With no probes there is nothing to lose, so the import starts without asking.
    if (TEVArtificialSensor::allArtificialSensors().isEmpty()) {
        importProbeDefinitions();
        return;
    }
    platform::Alert alert;
    alert.window = preferenceWindow_.data();
    alert.messageText = politeLocalized(QStringLiteral("All current probe definitions will be removed. Do you like to continue?"));
    alert.informativeText = politeLocalized(QStringLiteral(
        "The probe definitions from the imported file will completely replace your existing definitions. You will lose "
        "your current probe settings when pressing 'yes'."));
    // No is button 0 and Yes button 1, the value tested below.
    alert.buttons = {localized(QStringLiteral("No")), localized(QStringLiteral("Yes"))};
    // Only "Yes" replaces the list: closing the question is no consent to lose it.
    if (platform::AlertPresenter::shared()->runModal(alert) == 1)
        importProbeDefinitions();
}

void ProbesManager::exportProbeDefinitions()
{
    platform::SavePanelOptions options;
    options.title = localized(QStringLiteral("Export Probe Definitions"));
    // The suggested name is the localized "Probes" with a .plist extension.
    options.suggestedName = localized(QStringLiteral("Probes")) + QStringLiteral(".plist");
    options.fileTypes = {{localized(QStringLiteral("Property List")), QStringLiteral("plist")}};
    const auto chosen = platform::SavePanel::shared()->runModal(options);
    if (!chosen)
        return;
    const QString* path = &chosen->path;
    // Every probe is serialized as its preference dictionary into one XML property list.
    const QByteArray bytes = platform::writePropertyList(TEVArtificialSensor::preferenceDictionariesForAllSensors(),
                                                         platform::PlistFormat::Xml);
    QSaveFile file(*path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file intact. Null bytes, a short write or a failed commit each
    // count as failure.
    const bool written = !bytes.isNull() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        openMessageSheet(QStringLiteral("The export file could not be written."),
                         QStringLiteral("An error occurred while trying to write the file. Please verify if you have write "
                                        "permission for the destination folder and try again."));
}

void ProbesManager::importProbeDefinitions()
{
    platform::OpenPanelOptions options;
    options.title = localized(QStringLiteral("Import Probe Definitions"));
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowedFileTypes = {QStringLiteral("plist")};
    const auto path = platform::OpenPanel::shared()->runModal(options);
    if (!path)
        return;
    QFile file(*path);
    const bool opened = file.open(QIODevice::ReadOnly);
    // Read no further than the limit: the size of a pipe or a special file says nothing.
    const QByteArray bytes = opened ? platform::Paths::readAtMost(file, kMaximumImportBytes) : QByteArray();
    const QString tooLarge = QStringLiteral(
        "Probe definition files hold at most 10,000 probes in at most 1 MiB. Your probe definitions were left unchanged.");
    // The size is tested before parsing, so a file over the limit reaches the parser not at all.
    if (bytes.size() > kMaximumImportBytes) {
        openMessageSheet(QStringLiteral("The import file is too large."), tooLarge);
        return;
    }
    platform::PlistLimits limits;
    // The parser is given the same byte limit as the read.
    limits.maxInputBytes = kMaximumImportBytes;
    const platform::PlistReadResult read = opened ? platform::readPropertyList(bytes, limits) : platform::PlistReadResult{};
    // The top level must be an array; anything else, including an unreadable file, leads to the
    // read error.
    const auto array = platform::values::toArray(read.value);
    if (!array) {
        openMessageSheet(QStringLiteral("The import file could not be read."),
                         QStringLiteral("An error occurred while trying to read the file. Please verify if you have read "
                                        "permission and that the file contains valid probe definitions, then try again."));
        return;
    }
    if (array->size() > kMaximumImportEntries) {
        openMessageSheet(QStringLiteral("The import file holds too many probe definitions."), tooLarge);
        return;
    }
    // The usable descriptions, each probe once.
    QVariantList usable;
    QList<std::shared_ptr<TEVArtificialSensor>> probes;
    quint64 duplicates = 0;
    for (const QVariant& entry : *array) {
        // Entries that make no probe are skipped silently and counted in neither list.
        const auto probe = TEVArtificialSensor::createWithPreferenceDictionary(platform::values::toDictionary(entry));
        if (!probe)
            continue;
        // Each new probe is compared with every one kept so far; equal ones are counted as
        // duplicates and dropped.
        if (std::any_of(probes.cbegin(), probes.cend(), [&](const auto& other) { return other->isEqual(probe.get()); })) {
            ++duplicates;
            continue;
        }
        probes.append(probe);
        // The original entry is kept rather than the built probe, so the list is rebuilt from the
        // file's own dictionaries.
        usable.append(entry);
    }
    // A file of other things is no reason to lose the list; an empty one clears it, as an empty list exports.
    if (!array->isEmpty() && usable.isEmpty()) {
        openMessageSheet(QStringLiteral("No probe definitions could be imported."),
                         withCounts(localized(QStringLiteral("The file contained %llu entries, none of which describes a probe "
                                                             "this computer can use. Your probe definitions were left unchanged.")),
                                    {quint64(array->size())}));
        return;
    }
    // Replaces the whole list with the usable entries; the previous probes are gone from here on.
    TEVArtificialSensor::setArtificialSensorsUsingPreferenceDictionaries(usable);
    reflectConfigurationChange();
    platform::Alert alert;
    alert.window = preferenceWindow_.data();
    alert.messageText = localized(QStringLiteral("The probe definitions have been imported."));
    // The second count is the list's size after the replacement. For 12 entries with 2 duplicates
    // and 1 unusable one it reads "12 … 9" if all 9 kept entries are accepted.
    alert.informativeText = withCounts(
        localized(QStringLiteral("The file contained descriptions of %llu artificial sensors. %llu could be imported successfully.")),
        {quint64(array->size()), quint64(TEVArtificialSensor::allArtificialSensors().size())});
    // The duplicate note is appended only when some were skipped.
    if (duplicates > 0)
        alert.informativeText += QLatin1Char(' ')
            + withCounts(localized(QStringLiteral("%llu duplicate descriptions were skipped.")), {duplicates});
    alert.buttons = {localized(QStringLiteral("OK"))};
    // Informational style, since this reports success rather than an error.
    alert.style = platform::Alert::Style::Informational;
    platform::AlertPresenter::shared()->runModal(alert);
}
