/*
 * Keeps the table of connected computers for a window that is built only when first needed.
 * updateContents copies the client list and asks each client for its names, model code, serial
 * number and sensor count. It turns the names into distinct ones and stores the finished texts in
 * a table model, so painting only reads stored strings. ensureWindow wires the selection, model
 * reset and disconnect button to the controller; once the window exists, each update also
 * refreshes the summary line and widens the window to fit. Disconnecting does not act on the
 * client itself: it posts a notification carrying the selected client's identity.
 */
#include "windows/info/ConnectionWindowController.h"

#include "acquisition/MonitoringClient.h"
#include "app/model/ComputerNames.h"
#include "platform/desktop/widgets/PanelKeys.h"
#include "platform/desktop/widgets/ScreenArea.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "windows/WindowFrameRecord.h"
#include "windows/WindowPlacement.h"
#include "windows/info/MonitorWindowController.h"

#include "ui_ConnectionWindow.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QScreen>
#include <QStyle>

#include <algorithm>

using infowindows::localized;

namespace {

// Looks the code up in the main bundle's "ModelCodes" string table; without a bundle the raw code
// is shown.
QString modelName(const QString& code)
{
    const auto bundle = platform::Bundle::main();
    return bundle ? bundle->localizedString(code, {}, QStringLiteral("ModelCodes")) : code;
}

} // namespace

struct ConnectionWindowController::Ui : Ui_ConnectionWindow {};

// The rows of the last update, so that painting never waits for a computer.
class ConnectionWindowController::Model final : public QAbstractTableModel {
public:
    // The client is kept beside its texts so that a selected row leads back to the client for the
    // remote check and for disconnecting.
    struct Row {
        std::shared_ptr<MonitoringClient> client;
        QStringList texts; // by column
    };

    // The whole list is replaced at each update; a reset clears the view's selection, which is why
    // modelReset re-checks the disconnect button.
    void setRows(QList<Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const QList<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    // The column count follows columnIdentifiers, whose five entries match the five titles below.
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(columnIdentifiers().size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size())
            return {};
        // Each row holds five texts; value() gives an empty string for a column past them.
        return rows_[index.row()].texts.value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // These are the localized header texts; the identifiers below are separate keys, e.g.
        // "Serial" rather than "Serial Number".
        static const char* const kTitles[] = {"Name", "Type", "Serial Number", "Host Name", "Sensors"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(std::size(kTitles)))
            return {};
        return localized(QLatin1String(kTitles[section]));
    }

private:
    QList<Row> rows_;
};

const QStringList& ConnectionWindowController::columnIdentifiers()
{
    // Their order must match the text order built in updateContents: 0 name, 1 type, 2 serial, 3
    // host name, 4 sensors.
    static const QStringList identifiers = {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Serial"),
                                            QStringLiteral("Hostname"), QStringLiteral("Sensors")};
    return identifiers;
}

ConnectionWindowController::ConnectionWindowController()
    : model_(std::make_unique<Model>())
{
}

// Built when first shown or asked for: most sessions never open it, and a table view is a costly widget to keep.
void ConnectionWindowController::ensureWindow()
{
    // Every accessor calls this, so the window is built at most once.
    if (window_)
        return;
    window_ = std::make_unique<QWidget>();
    ui_ = std::make_unique<Ui>();
    ui_->setupUi(window_.get());
    window_->setWindowTitle(localized(QStringLiteral("Connected Computers")));
    ui_->disconnectButton->setText(localized(QStringLiteral("Disconnect")));
    ui_->connectionTable->setModel(model_.get());
    ui_->connectionTable->verticalHeader()->hide();
    ui_->connectionTable->horizontalHeader()->setStretchLastSection(true);
    // Using window_ as the context object ends these connections when the window is destroyed.
    QObject::connect(ui_->connectionTable->selectionModel(), &QItemSelectionModel::selectionChanged, window_.get(),
                     [this] { tableViewSelectionDidChange(); });
    QObject::connect(model_.get(), &QAbstractItemModel::modelReset, window_.get(), [this] { tableViewSelectionDidChange(); });
    QObject::connect(ui_->disconnectButton, &QPushButton::clicked, window_.get(), [this] { disconnectSelectedSystem(); });
    platform::PanelKeys::installInto(window_.get());
    // This runs after setupUi because showContents reads ui_; it shows the rows the model already
    // holds.
    showContents();
    tableViewSelectionDidChange();
    // The frame is remembered under "ConnectedComputers"; a window with no record starts at the
    // connections slot of the cascade.
    WindowFrameRecord::attach(window_.get(), QStringLiteral("ConnectedComputers"),
                              WindowPlacement::cascadeTopLeft(WindowPlacement::ConnectionsSlot, WindowPlacement::currentScreens()));
}

ConnectionWindowController::~ConnectionWindowController()
{
    // The view goes before the model it shows.
    window_.reset();
}

QWidget* ConnectionWindowController::window()
{
    ensureWindow();
    return window_.get();
}

QTableView* ConnectionWindowController::connectionTable()
{
    ensureWindow();
    return ui_->connectionTable;
}

QPushButton* ConnectionWindowController::disconnectButton()
{
    ensureWindow();
    return ui_->disconnectButton;
}

QLabel* ConnectionWindowController::summaryField()
{
    ensureWindow();
    return ui_->summaryField;
}

void ConnectionWindowController::connectToClientList(const ClientList* clients)
{
    // The list is read through this pointer at every update, so it must stay valid while the
    // controller uses it; null gives an empty table.
    clientList_ = clients;
    updateContents();
}

void ConnectionWindowController::updateContents()
{
    QList<Model::Row> rows;
    quint64 sensors = 0;
    // A copy: asking a computer may run the main loop, which may change the list.
    const ClientList clients = clientList_ ? *clientList_ : ClientList();
    // Computers of one name, or of one host name (copies of one machine), are told apart by where each is
    // reached, as their windows' titles are.
    QList<computernames::Computer> names;
    QList<computernames::Computer> hostNames;
    // Rows, names and hostNames are appended in step, so index i means the same computer in all
    // three.
    for (const auto& client : clients) {
        if (!client)
            continue;
        const quint64 count = client->numberOfAvailableSensors();
        sensors += count;
        const QString place = computernames::placeOf(client->connectionInfo().get());
        const QString serial = client->machineSerialNumber();
        names.append({client->machineName(), place, serial});
        hostNames.append({client->hostName(), place, serial});
        // Texts 0 and 3 are placeholders, filled once the distinct names are known.
        rows.append({client, {QString(), modelName(client->machineModelCode()), serial, QString(), QString::number(count)}});
    }
    // The loop below relies on each call returning one name per input, in the same order.
    const QStringList distinctNames = computernames::distinctNames(names);
    const QStringList distinctHostNames = computernames::distinctNames(hostNames);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].texts[0] = distinctNames[i];
        rows[i].texts[3] = distinctHostNames[i];
    }
    model_->setRows(std::move(rows));
    sensorCount_ = sensors;
    // Without a window only the model and the count change; ensureWindow shows them later.
    if (window_)
        showContents();
}

void ConnectionWindowController::showContents()
{
    // Both numbers in turn.
    QString format = localized(QStringLiteral("%llu computers with %llu sensors connected."));
    // Each pass replaces the next "%llu". For example, with 2 rows and 17 sensors the text becomes
    // "2 computers with 17 sensors connected."; a localized format without a placeholder drops
    // that number.
    for (const quint64 number : {quint64(model_->rows().size()), sensorCount_}) {
        const qsizetype at = format.indexOf(QLatin1String("%llu"));
        if (at >= 0)
            format.replace(at, 4, QString::number(number));
    }
    ui_->summaryField->setText(format);
    ui_->connectionTable->resizeColumnsToContents();
    fitWindowToTable();
}

// The window grows (within its screen) until every column shows whole; it never shrinks under the user.
void ConnectionWindowController::fitWindowToTable()
{
    QTableView* table = ui_->connectionTable;
    // Activating the layout first makes the table's width current before it is compared.
    if (QLayout* layout = window_->layout())
        layout->activate();
    const int scroller = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    // The width the table needs is the header plus both frames plus a vertical scroll bar: e.g.
    // 600 + 2·1 + 15 = 617.
    const int wanted = table->horizontalHeader()->length() + 2 * table->frameWidth() + scroller;
    if (table->width() >= wanted)
        return;
    // The window grows by the table's shortfall. For example, a 500-wide window with a 480-wide
    // table that needs 617 becomes 637.
    int width = window_->width() + wanted - table->width();
    // Its frame, borders included, no wider than the screen.
    if (const QScreen* screen = window_->screen())
        width = std::min(width, platform::availableGeometry(screen).width() - (window_->frameGeometry().width() - window_->width()));
    // Grown to the right, it moves left as far as it must to stay on its screen.
    QRect grown = window_->frameGeometry();
    // The frame is checked at its new width, and the window is moved before it is resized; the
    // height stays.
    grown.setWidth(grown.width() + width - window_->width());
    keepOnScreen(grown);
    window_->resize(width, window_->height());
}

void ConnectionWindowController::keepOnScreen(const QRect& frame)
{
    const QRect placed = WindowPlacement::bringOntoScreen(frame, WindowPlacement::currentScreens());
    // The window is moved only when bringOntoScreen changed its position.
    if (placed.topLeft() != frame.topLeft())
        window_->move(placed.topLeft());
}

void ConnectionWindowController::openWindow()
{
    ensureWindow();
    updateContents();
    // Before it is shown, the current frame is brought onto one of the current screens.
    keepOnScreen(window_->frameGeometry());
    window_->show();
    window_->raise();
}

qsizetype ConnectionWindowController::numberOfRows() const { return model_->rows().size(); }

QString ConnectionWindowController::objectValueForTableColumn(const QString& column, qsizetype row) const
{
    // The column is looked up by identifier, e.g. "Serial" gives index 2; an unknown column or an
    // out-of-range row gives an empty string.
    const qsizetype index = columnIdentifiers().indexOf(column);
    if (index < 0 || row < 0 || row >= model_->rows().size())
        return {};
    return model_->rows()[row].texts.value(index);
}

void ConnectionWindowController::tableViewSelectionDidChange()
{
    const QModelIndexList selected = ui_->connectionTable->selectionModel()->selectedRows();
    bool remote = false;
    // Only the first selected row counts, and the button is enabled only for a remote client; the
    // bound check covers a selection that outlives its rows.
    if (!selected.isEmpty() && selected.first().row() < model_->rows().size())
        remote = model_->rows()[selected.first().row()].client->isRemote();
    ui_->disconnectButton->setEnabled(remote);
}

void ConnectionWindowController::disconnectSelectedSystem()
{
    // ui_ exists only together with the window.
    if (!window_)
        return;
    const QModelIndexList selected = ui_->connectionTable->selectionModel()->selectedRows();
    if (selected.isEmpty() || selected.first().row() >= model_->rows().size())
        return;
    const auto client = model_->rows()[selected.first().row()].client;
    // The row is not removed here; it changes only at the next update.
    platform::NotificationCenter::defaultCenter().post(MonitoringClient::shouldDisconnectNotification,
                                                       client->notificationIdentity());
}
