// The sheet's window: one tab per group, each a read-only table that follows the groups, or, without
// structures, a line that says so.

#include "windows/info/SMBIOSSheetController.h"

#include "platform/desktop/widgets/ScreenArea.h"
#include "platform/foundation/Bundle.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Wraps the Latin-1 key in a QString and looks it up in the main bundle's "SystemManagement"
// strings table. With no main bundle, the key text itself is returned, so every title and message
// still shows.
QString localized(const char* key)
{
    const QString text = QString::fromLatin1(key);
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(text, {}, QStringLiteral("SystemManagement")) : text;
}

// Pairs the key looked up in a record's QVariantMap with the title shown for it. The title goes
// through localized before display. Both fields point at string literals, so the arrays below can
// be kept as plain constants.
struct Column {
    const char* key;
    const char* title;
};

// Fields of the four single records on the System tab, one array per record. Order is the row
// order within each section. fillSections gives no row to a key the record lacks.
const Column kFirmwareFields[] = {{"Vendor", "Vendor"}, {"Version", "Version"}, {"ReleaseDate", "Release Date"},
                                  {"FirmwareSize", "Firmware Size"}};
const Column kComputerFields[] = {{"Manufacturer", "Manufacturer"}, {"Product", "Product"},
                                  {"Version", "Version"},           {"SerialNumber", "Serial Number"},
                                  {"SystemUUID", "UUID"},           {"SystemSKU", "SKU"},
                                  {"SystemFamily", "Family"}};
const Column kBoardFields[] = {{"Manufacturer", "Manufacturer"}, {"Product", "Product"},   {"Version", "Version"},
                               {"SerialNumber", "Serial Number"}, {"AssetTag", "Asset Tag"},
                               {"BoardLocation", "Location"}};
const Column kEnclosureFields[] = {{"Manufacturer", "Manufacturer"}, {"Version", "Version"},
                                   {"SerialNumber", "Serial Number"}, {"AssetTag", "Asset Tag"},
                                   {"Height", "Height"},             {"PowerCords", "Power Cords"}};
// Columns of the repeated groups, one table column per entry in this order. A record without a key
// still gets a cell, holding displayTextForValue of the invalid QVariant that QVariantMap::value
// returns.
const Column kProcessorColumns[] = {
    {"CPUSocket", "Socket"},           {"Manufacturer", "Manufacturer"},      {"Version", "Version"},
    {"CPUIdentification", "ID"},       {"CPUCurrentClockMHz", "Current Clock"}, {"CPUMaximumClockMHz", "Maximum Clock"},
    {"CPUExternalClockMHz", "External Clock"}, {"CPUCoreCount", "Cores"}, {"CPUThreadCount", "Threads"},
    {"CPUPartNumber", "Part Number"},  {"SerialNumber", "Serial Number"}};
const Column kCacheColumns[] = {{"CacheSocketType", "Designation"},      {"CacheType", "Type"},
                                {"CacheCurrentSize", "Size"},            {"CacheAssociativity", "Associativity"},
                                {"CacheECCType", "Error Correction"},    {"CacheCurrentSRAMType", "SRAM Type"},
                                {"CacheAccessTimeNS", "Access Time (ns)"}};
const Column kMemoryColumns[] = {{"MemoryDeviceLocation", "Location"}, {"MemoryBankLocation", "Bank"},
                                 {"MemorySize", "Size"},               {"MemoryType", "Type"},
                                 {"MemoryFormFactor", "Form Factor"},  {"MemorySpeedMHz", "Speed"},
                                 {"MemoryTotalWidth", "Width"},        {"Manufacturer", "Manufacturer"},
                                 {"MemoryPartNumber", "Part Number"},  {"SerialNumber", "Serial Number"}};
const Column kSlotColumns[] = {{"SlotName", "Designation"}, {"SlotType", "Type"}, {"SlotBusWidth", "Data Bus Width"},
                               {"SlotLength", "Length"},    {"SlotID", "ID"}};
const Column kConnectorColumns[] = {{"PortInternalName", "Internal Name"}, {"PortInternalConnector", "Internal Connector"},
                                    {"PortExternalName", "External Name"}, {"PortExternalConnector", "External Connector"},
                                    {"PortType", "Port Type"}};
const Column kDeviceColumns[] = {{"DeviceDescription", "Description"}, {"TypeAndStatus", "Type"}};
const Column kJumperColumns[] = {{"JumperOrSwitchList", "Jumper or Switch"}};

// Every tab gets the same setup: read-only, whole-row single selection, no row numbers. The last
// column stretches here; reloadTables turns that off again for tables too wide for the sheet.
QTableWidget* makeTable(const QString& name, QWidget* parent)
{
    auto* table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Each cell carries its whole text as a tool tip, so a cell cut short by a narrow column can still
// be read.
QTableWidgetItem* item(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setToolTip(text);
    return cell;
}

// N comes from the array itself, so the column count and the titles can never disagree with the
// columns list. Example: three processor records against the eleven processor columns make 3 rows
// and 33 cells. An empty list leaves only the header.
template <std::size_t N>
void fillRows(QTableWidget* table, const QList<QVariantMap>& records, const Column (&columns)[N])
{
    // clear drops the old cells and header labels but keeps the table's size. The counts are
    // therefore set again below, before any setItem.
    table->clear();
    table->setColumnCount(int(N));
    QStringList titles;
    for (const Column& column : columns)
        titles.append(localized(column.title));
    table->setHorizontalHeaderLabels(titles);
    table->setRowCount(int(records.size()));
    for (int row = 0; row < records.size(); ++row)
        for (int c = 0; c < int(N); ++c)
            table->setItem(row, c, item(SMBIOSSheetController::displayTextForValue(records[row].value(QLatin1String(columns[c].key)))));
    // fitColumns repeats this sizing later with stretching off; this call only sizes the columns
    // as filled.
    table->resizeColumnsToContents();
}

// The single records, one section each: a bold title row, then the fields the record holds.
void fillSections(QTableWidget* table, const QList<std::pair<QString, const std::optional<QVariantMap>*>>& sections,
                  const QList<std::pair<const Column*, std::size_t>>& fields)
{
    // clear keeps the row count, so it is reset to zero and rows are appended one at a time. That
    // lets sections and their fields of varying length follow each other.
    table->clear();
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({localized("Field"), localized("Value")});
    table->setRowCount(0);
    // sections and fields are parallel lists: fields[s] must exist for every section s, and its
    // array describes that section's record.
    for (qsizetype s = 0; s < sections.size(); ++s) {
        const auto& record = *sections[s].second;
        // A missing record gives neither title nor fields, so an absent group leaves no empty
        // heading. Example: with no enclosure record the tab ends after Main Board.
        if (!record)
            continue;
        const int titleRow = table->rowCount();
        table->insertRow(titleRow);
        auto* title = item(sections[s].first);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        table->setItem(titleRow, 0, title);
        // The title cell spans both columns, so it reads as a heading rather than a field name.
        table->setSpan(titleRow, 0, 1, 2);
        const auto [columns, count] = fields[s];
        for (std::size_t f = 0; f < count; ++f) {
            const QString key = QLatin1String(columns[f].key);
            // Unlike fillRows, a key the record lacks gives no row at all. Example: a firmware
            // record with only Vendor and Version makes a title row and two field rows.
            if (!record->contains(key))
                continue;
            const int row = table->rowCount();
            table->insertRow(row);
            table->setItem(row, 0, item(localized(columns[f].title)));
            table->setItem(row, 1, item(SMBIOSSheetController::displayTextForValue(record->value(key))));
        }
    }
    // Only the field-name column is sized here. The value column gets its width from stretching or
    // from fitColumns.
    table->resizeColumnToContents(0);
}

// Each column as wide as its whole contents; the width they take together, the table's frame and a
// vertical scroll bar with them.
int fitColumns(QTableWidget* table)
{
    // Stretching goes off first; otherwise the last column would report its stretched width
    // instead of its contents. Example, with these values: columns of 120, 200 and 80, frame width
    // 1 and scroll-bar extent 16 give 2 + 16 + 400 = 418.
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    table->resizeColumnsToContents();
    int total = 2 * table->frameWidth() + table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    for (int c = 0; c < table->columnCount(); ++c)
        total += table->columnWidth(c);
    return total;
}

// What the sheet draws around a table: its margins and the tab's frame.
constexpr int kSheetChrome = 48;

// Indices into tables_, which window() fills in the order of its pages array. The two orders must
// match. TabCount sizes that array.
enum Tab { System, Processors, Caches, Memory, Slots, Connectors, Devices, Jumpers, TabCount };

} // namespace

// Only the name is kept; the dialog and its tables are built on the first call to window().
SMBIOSSheetController::SMBIOSSheetController(const QString& windowNibName)
    : windowNibName_(windowNibName)
{
}

SMBIOSSheetController::~SMBIOSSheetController() = default;

// Builds the dialog once; every later call returns the same one. The message label and the tab
// widget both live in the layout, and reloadTables shows exactly one of them.
QDialog* SMBIOSSheetController::window()
{
    if (window_)
        return window_.get();
    // The controller owns the dialog through window_. The label, tabs, tables and buttons are
    // children of the dialog and go with it.
    window_ = std::make_unique<QDialog>();
    window_->setObjectName(windowNibName_);
    window_->setWindowTitle(localized("SMBIOS Information"));
    window_->resize(760, 460);
    window_->setMinimumSize(560, 320);
    auto* layout = new QVBoxLayout(window_.get());
    noTableMessage_ = new QLabel(localized("No SMBIOS table: the computer provides none, or it could not be read."),
                                 window_.get());
    noTableMessage_->setObjectName(QStringLiteral("noTableMessage"));
    noTableMessage_->setAlignment(Qt::AlignCenter);
    noTableMessage_->setWordWrap(true);
    // The message takes the stretch, so while it shows it fills the space the hidden tabs would
    // use.
    layout->addWidget(noTableMessage_, 1);
    auto* tabs = new QTabWidget(window_.get());
    groupTabs_ = tabs;
    tabs->setObjectName(QStringLiteral("groupTabs"));
    // The order here must follow the Tab enum, since reloadTables indexes tables_ by Tab. The
    // object names are the names given to makeTable.
    const std::pair<const char*, const char*> pages[TabCount] = {
        {"systemTable", "System"},         {"processorsTable", "Processors"}, {"cachesTable", "Caches"},
        {"memoryDevicesTable", "Memory"},  {"slotsTable", "Slots"},           {"connectorsTable", "Ports"},
        {"devicesTable", "Devices"},       {"jumpersTable", "Jumpers"}};
    for (const auto& [name, title] : pages) {
        QTableWidget* table = makeTable(QLatin1String(name), tabs);
        tabs->addTab(table, localized(title));
        // tables_ is only appended to here, and the body runs once per controller, so it holds
        // exactly TabCount tables.
        tables_.append(table);
    }
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(window_.get());
    QPushButton* closeButton = buttons->addButton(localized("Close"), QDialogButtonBox::AcceptRole);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    // The connection's context is the dialog, so the lambda goes away with it; the captured this
    // outlives the dialog that it owns.
    QObject::connect(closeButton, &QPushButton::clicked, window_.get(), [this, closeButton] { close(closeButton); });
    // Esc ends the sheet through the delegate as the button does.
    QObject::connect(window_.get(), &QDialog::rejected, window_.get(), [this] { close(window_.get()); });
    layout->addWidget(buttons);
    // reloadTables does nothing while window_ is empty, so the first fill comes last, once every
    // table and the label exist.
    reloadTables();
    return window_.get();
}

// Every table is refilled even when there are no records, so a later load shows no stale rows.
void SMBIOSSheetController::reloadTables()
{
    if (!window_)
        return;
    // No record container, or an empty one, counts as no SMBIOS table: the message shows and the
    // tabs hide.
    const bool none = !managementRecords_ || managementRecords_->isEmpty();
    noTableMessage_->setVisible(none);
    groupTabs_->setVisible(!none);
    // The four sections follow the field arrays one for one, as fillSections requires.
    fillSections(tables_[System],
                 {{localized("Firmware"), &firmwareDescription_},
                  {localized("Computer"), &computerDescription_},
                  {localized("Main Board"), &mainboardDescription_},
                  {localized("Enclosure"), &enclosureDescription_}},
                 {{kFirmwareFields, std::size(kFirmwareFields)},
                  {kComputerFields, std::size(kComputerFields)},
                  {kBoardFields, std::size(kBoardFields)},
                  {kEnclosureFields, std::size(kEnclosureFields)}});
    fillRows(tables_[Processors], processors_, kProcessorColumns);
    fillRows(tables_[Caches], cacheUnits_, kCacheColumns);
    fillRows(tables_[Memory], memoryDevices_, kMemoryColumns);
    fillRows(tables_[Slots], slots_, kSlotColumns);
    fillRows(tables_[Connectors], connectors_, kConnectorColumns);
    fillRows(tables_[Devices], devices_, kDeviceColumns);
    fillRows(tables_[Jumpers], jumpers_, kJumperColumns);
    // Prefers the dialog's own screen; the primary screen when it has none; 1024 when there is no
    // screen at all.
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    // Less the window manager's frame around the sheet.
    const int screenWidth = (screen ? platform::availableGeometry(screen).width() : 1024) - 16;
    // The sheet widens for its widest table as far as its screen has room; a table wider still scrolls to its
    // last column, which keeps its own width. A table never asks for more than the sheet has: one wider than
    // its tab would be cut off without a scroll bar.
    QList<int> totals;
    for (QTableWidget* table : std::as_const(tables_))
        totals.append(fitColumns(table));
    // totals always has one entry per table, so max_element has something to point at. Without
    // records no table asks for width.
    const int widest = none ? 0 : *std::max_element(totals.cbegin(), totals.cend());
    // The sheet only grows, never shrinks. Example: at 760 wide, a widest table of 900 and a 1920
    // screen (1904 usable), width = max(760, min(948, 1904)) = 948. With an 800 screen the result
    // is max(760, 784) = 784.
    const int width = std::max(window_->width(), std::min(widest + kSheetChrome, screenWidth));
    if (width != window_->width())
        window_->resize(width, window_->height());
    // The last column stretches only where the table and the chrome fit. Example: at width 948, a
    // table of 900 stretches (948 ≤ 948), while one of 901 keeps its contents width and scrolls.
    for (qsizetype t = 0; t < tables_.size(); ++t)
        tables_[t]->horizontalHeader()->setStretchLastSection(totals[t] + kSheetChrome <= width);
    // The kept processor and cache selections are applied again after the refill; a negative index
    // means none.
    if (processorSelection_ >= 0)
        tables_[Processors]->selectRow(processorSelection_);
    if (cacheSelection_ >= 0)
        tables_[Caches]->selectRow(cacheSelection_);
}
