/*
 * Tracks history windows through the notification center, puts an activation watcher on each
 * overlay-capable window, and treats the window last activated as the selection.
 * updateForSelectedHistoryWindow rebuilds the candidate overlay identifiers and the active set
 * from the selected controller's preferences. updateContents then refreshes the label and resets
 * the table model, which reads and writes cells back through objectValue and setObjectValue. A
 * check box edit writes the active set back to the preferences and asks the controller to
 * reconfigure its overlays. The panel widget is built lazily and placed once per creation, and
 * removing_ hides a controller from every scan during its removal notice.
 */
#include "windows/history/HistoryCompositingInspector.h"

#include "app/model/HistoryWindowPreferences.h"
#include "windows/history/HistoryOverlayWindowController.h"
#include "platform/desktop/widgets/PanelKeys.h"
#include "platform/desktop/widgets/WindowHints.h"
#include "windows/WindowPlacement.h"
#include "windows/history/HistoryWindowSupport.h"

#include "ui_HistoryCompositingInspector.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>

using historywindows::localized;

namespace {

// The order is load-bearing: the model tests column 0 directly as the Activate check box, so
// swapping these entries would move the check box onto the titles.
const QStringList kColumns = {HistoryCompositingInspector::kActivateColumn, HistoryCompositingInspector::kWindowColumn};

} // namespace

// Holds no data of its own; every count and cell is asked of the inspector on demand, so after the
// inspector's lists change a reset is all it needs.
class HistoryCompositingInspector::Model final : public QAbstractTableModel {
public:
    Model(HistoryCompositingInspector& inspector, QObject* parent)
        : QAbstractTableModel(parent)
        , inspector_(inspector)
    {
    }
    // A flat table: any valid parent gets no child rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(inspector_.numberOfRows()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(kColumns.size()); }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags flags = Qt::ItemIsEnabled;
        // Only the Activate column is checkable; neither column is selectable or editable as text.
        return index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // An out-of-range row comes back as an invalid QVariant, whose toBool is false, so it
        // shows unchecked.
        const QVariant value = inspector_.objectValue(kColumns.at(index.column()), index.row());
        if (index.column() == 0)
            return role == Qt::CheckStateRole ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
        return role == Qt::DisplayRole ? value : QVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Only check box toggles are accepted; the state arrives as an int Qt::CheckState, so only
        // Qt::Checked maps to true.
        if (index.column() != 0 || role != Qt::CheckStateRole)
            return false;
        // No dataChanged is emitted here because setObjectValue resets the whole model.
        inspector_.setObjectValue(value.toInt() == Qt::Checked, kActivateColumn, index.row());
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns.size())
            return {};
        return localized(kColumns.at(section));
    }
    // A full reset, because availableOverlays_ is rebuilt wholesale and the row count can change
    // along with the contents.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    HistoryCompositingInspector& inspector_;
};

// Activation makes a history window the selected one; hiding or closing it lets it go. Deactivation says
// nothing: clicking this very panel deactivates the window it is about.
class HistoryCompositingInspector::ActivationWatcher final : public QObject {
public:
    ActivationWatcher(HistoryCompositingInspector& inspector, QObject* parent)
        : QObject(parent)
        , inspector_(inspector)
    {
    }
    // Always returns false, so the watched window still receives every event itself.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(object);
        if (!window)
            return false;
        if (event->type() == QEvent::WindowActivate)
            inspector_.windowBecameMain(window);
        else if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            inspector_.windowWentAway(window);
        else if (event->type() == QEvent::Show)
            inspector_.updateContents();
        return false;
    }

private:
    HistoryCompositingInspector& inspector_;
};

std::shared_ptr<HistoryCompositingInspector> HistoryCompositingInspector::sharedHistoryCompositingInspector()
{
    // A weak_ptr keeps no instance alive: once the last holder lets go, the next call builds a new
    // inspector with fresh observers and no panel.
    static std::weak_ptr<HistoryCompositingInspector> shared;
    auto inspector = shared.lock();
    if (!inspector) {
        inspector = std::make_shared<HistoryCompositingInspector>();
        shared = inspector;
    }
    return inspector;
}

// Neither helper has a Qt parent; the unique_ptrs own them.
HistoryCompositingInspector::HistoryCompositingInspector()
    : model_(std::make_unique<Model>(*this, nullptr))
    , watcher_(std::make_unique<ActivationWatcher>(*this, nullptr))
{
    auto& center = platform::NotificationCenter::defaultCenter();
    // Both callbacks capture this; the destructor removes both tokens before anything else.
    addedObserver_ = center.addObserver(HistoryWindow::wasAddedNotification, {},
                                        [this](const platform::Notification& n) { historyWindowWasAdded(n); });
    removedObserver_ = center.addObserver(HistoryWindow::willBeRemovedNotification, {},
                                          [this](const platform::Notification& n) { historyWindowWillBeRemoved(n); });
    // No panel exists yet, so this only resets the model.
    updateContents();
}

void HistoryCompositingInspector::ensurePanel() const
{
    // The const_cast lets the const accessors in the header create the panel on first use.
    if (!inspectorPanel_)
        const_cast<HistoryCompositingInspector*>(this)->makePanel();
}

void HistoryCompositingInspector::makePanel()
{
    // Each new panel is placed once more on its next opening.
    placed_ = false;
    // No Qt parent, so the destructor deletes it; the QPointer turns null if it is destroyed
    // elsewhere, and ensurePanel then builds a new one.
    inspectorPanel_ = new QWidget(nullptr, Qt::Tool);
    // The generated ui struct is local; only the label and table are kept, through QPointers.
    Ui::HistoryCompositingInspector ui;
    ui.setupUi(inspectorPanel_);
    inspectorPanel_->setWindowTitle(localized(inspectorPanel_->windowTitle()));
    windowNameMessage_ = ui.windowNameMessage;
    overlayTable_ = ui.overlayTable;
    ui.deactivateAllButton->setText(localized(ui.deactivateAllButton->text()));
    overlayTable_->setModel(model_.get());
    overlayTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The panel is the context object, so the connection goes when the panel does.
    QObject::connect(ui.deactivateAllButton, &QPushButton::clicked, inspectorPanel_, [this] { deactivateAllOverlays(); });
    platform::PanelKeys::installInto(inspectorPanel_);
    // Fills the new label with the present selection.
    updateContents();
}

HistoryCompositingInspector::~HistoryCompositingInspector()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(addedObserver_);
    center.removeObserver(removedObserver_);
    // A window already destroyed has a null QPointer and is skipped.
    for (const QPointer<QWidget>& window : std::as_const(observedWindows_))
        if (window)
            window->removeEventFilter(watcher_.get());
    delete inspectorPanel_.data();
}

// A null registry leaves the selection lists empty and the panel offering nothing.
void HistoryCompositingInspector::bindToApplicationController(HistoryWindowRegistry* registry)
{
    registry_ = registry;
    updateForSelectedHistoryWindow();
}

void HistoryCompositingInspector::openInspector()
{
    // The windows may have changed while the panel was closed.
    updateForSelectedHistoryWindow();
    ensurePanel();
    // Placed only on the first opening of each panel, so a panel the user moved reopens where it
    // was left.
    if (!placed_)
        placePanel();
    inspectorPanel_->show();
    inspectorPanel_->raise();
    // Its keys work at once, also where no window manager hands out the focus.
    inspectorPanel_->activateWindow();
}

void HistoryCompositingInspector::placePanel()
{
    placed_ = true;
    const auto screens = WindowPlacement::currentScreens();
    // With no screen geometry the panel still counts as placed and opens wherever Qt puts it.
    if (screens.geometries.isEmpty())
        return;
    // Without a place, a screen no window manager shares out gets the panel in its corner, over the menu bar of
    // the sensor window: it opens at the free place nearest its step of the cascade, and stays where it is put.
    inspectorPanel_->adjustSize();
    // winId creates the native window so the frame can be measured before the first show.
    inspectorPanel_->winId();
    const QSize frame = platform::expectedFrameGeometry(inspectorPanel_).size();
    // Starts from the panel's cascade slot and takes the nearest spot clear of the shown windows.
    const QRect place = WindowPlacement::freePlace(
        QRect(WindowPlacement::cascadeTopLeft(WindowPlacement::CombinePanelSlot, screens), frame), frame,
        WindowPlacement::shownWindowFrames(inspectorPanel_), screens, platform::frameMargins(inspectorPanel_).top());
    platform::moveFrameTo(inspectorPanel_, place.topLeft());
}

void HistoryCompositingInspector::deactivateAllOverlays()
{
    // Clears only the check marks; the available rows stay.
    activeOverlays_.clear();
    synchronizePreferencesOfSelectedController();
    updateContents();
}

HistoryOverlayWindowController* HistoryCompositingInspector::controllerForObject(const platform::ObjectIdentity& object) const
{
    // Null when the registry is unbound, when nothing matches, or when the match is not an overlay
    // controller.
    if (!registry_)
        return nullptr;
    for (const auto& window : registry_->historyWindowControllers())
        if (window && platform::ObjectIdentity(static_cast<const HistoryWindow*>(window.get())) == object)
            return dynamic_cast<HistoryOverlayWindowController*>(window.get());
    return nullptr;
}

void HistoryCompositingInspector::historyWindowWasAdded(const platform::Notification& notification)
{
    HistoryOverlayWindowController* controller = controllerForObject(notification.object);
    // A repeated notice is ignored, so no window gets the filter twice.
    if (!controller || !controller->window() || observedWindows_.contains(controller))
        return;
    controller->window()->installEventFilter(watcher_.get());
    observedWindows_.insert(controller, controller->window());
}

void HistoryCompositingInspector::historyWindowWillBeRemoved(const platform::Notification& notification)
{
    HistoryOverlayWindowController* controller = controllerForObject(notification.object);
    if (!controller)
        return;
    // take drops the entry even when the widget is gone, and then the null QPointer skips the
    // removal.
    if (const QPointer<QWidget> window = observedWindows_.take(controller))
        window->removeEventFilter(watcher_.get());
    if (controller == selectedController_ || controller->window() == selectedHistoryWindow_)
        selectedHistoryWindow_ = nullptr;
    // It is still in the controller's list: it must not be offered while it goes.
    removing_ = controller;
    updateForSelectedHistoryWindow();
    closeWithoutHistoryWindows();
    removing_ = nullptr;
}

void HistoryCompositingInspector::windowBecameMain(QWidget* window)
{
    // Reactivating the selected window keeps the table as it is, without a rebuild.
    if (window == selectedHistoryWindow_)
        return;
    selectedHistoryWindow_ = window;
    updateForSelectedHistoryWindow();
}

void HistoryCompositingInspector::windowWentAway(QWidget* window)
{
    if (window == selectedHistoryWindow_) {
        selectedHistoryWindow_ = nullptr;
        updateForSelectedHistoryWindow();
    }
    // A window other than the selected one may still have been the last one shown.
    closeWithoutHistoryWindows();
}

bool HistoryCompositingInspector::isAnyHistoryWindowShown() const
{
    // An unbound registry counts as none shown, so a visible panel closes.
    if (!registry_)
        return false;
    // An attached overlay's window is hidden, but its master is shown.
    for (const auto& window : registry_->historyWindowControllers())
        if (auto* controller = dynamic_cast<HistoryOverlayWindowController*>(window.get());
            controller && controller != removing_ && controller->window() && controller->window()->isVisible())
            return true;
    return false;
}

void HistoryCompositingInspector::closeWithoutHistoryWindows()
{
    // Nothing left to combine: the panel goes with the last history window.
    if (inspectorPanel_ && inspectorPanel_->isVisible() && !isAnyHistoryWindowShown())
        inspectorPanel_->close();
}

void HistoryCompositingInspector::updateForSelectedHistoryWindow()
{
    // Starting from empty means that no selection or no registry gives an empty table.
    availableOverlays_.clear();
    activeOverlays_.clear();
    selectedController_ = nullptr;
    if (selectedHistoryWindow_ && registry_) {
        QList<HistoryOverlayWindowController*> controllers;
        for (const auto& window : registry_->historyWindowControllers())
            if (auto* controller = dynamic_cast<HistoryOverlayWindowController*>(window.get());
                controller && controller != removing_)
                controllers.append(controller);
        // If several controllers share one window, the last one wins.
        for (HistoryOverlayWindowController* controller : std::as_const(controllers))
            if (controller->window() == selectedHistoryWindow_)
                selectedController_ = controller;
        // A candidate needs preferences for its identifier and must accept the selected controller
        // as its master; the selected controller itself is never offered.
        for (HistoryOverlayWindowController* controller : std::as_const(controllers))
            if (selectedController_ && controller != selectedController_ && controller->preferences()
                && controller->isAvailableForOverlayWithMasterController(selectedController_))
                availableOverlays_.append(controller->preferences()->overlayIdentifier());
    }
    // References without a row stay in the set and are written back on the next toggle; only
    // deactivateAllOverlays drops them.
    if (selectedController_ && selectedController_->preferences())
        for (const QString& reference : selectedController_->preferences()->overlayReferences())
            activeOverlays_.insert(reference);
    updateContents();
}

void HistoryCompositingInspector::updateContents()
{
    // The label exists only once the panel is built; before that, only the model is reset.
    if (windowNameMessage_)
        windowNameMessage_->setText(selectedHistoryWindow_ ? selectedHistoryWindow_->windowTitle()
                                    : isAnyHistoryWindowShown() ? localized(QStringLiteral("- no window selected -"))
                                                                : localized(QStringLiteral("- no history window open -")));
    model_->reload();
}

void HistoryCompositingInspector::synchronizePreferencesOfSelectedController()
{
    if (!selectedController_ || !selectedController_->preferences())
        return;
    // Writes the whole set, then asks the controller to rebuild its overlays from it.
    selectedController_->preferences()->setOverlayReferencesFromSet(activeOverlays_);
    selectedController_->updateOverlayConfiguration();
}

QVariant HistoryCompositingInspector::objectValue(const QString& column, qsizetype row) const
{
    if (row < 0 || row >= availableOverlays_.size())
        return {};
    const QString& identifier = availableOverlays_.at(row);
    if (column == kActivateColumn)
        return activeOverlays_.contains(identifier);
    if (column == kWindowColumn) {
        // Resolved through the registry on every call; an identifier with no controller or window
        // shows an empty title.
        const auto controller = registry_ ? registry_->overlayHistoryWindowControllerForIdentifier(identifier) : nullptr;
        return controller && controller->window() ? controller->window()->windowTitle() : QString();
    }
    return {};
}

void HistoryCompositingInspector::setObjectValue(const QVariant& value, const QString& column, qsizetype row)
{
    // Other columns and out-of-range rows are ignored without a change.
    if (column != kActivateColumn || row < 0 || row >= availableOverlays_.size())
        return;
    const QString& identifier = availableOverlays_.at(row);
    // For example, checking row 1 inserts availableOverlays_[1]; a QSet cannot hold it twice.
    if (value.toBool())
        activeOverlays_.insert(identifier);
    else
        activeOverlays_.remove(identifier);
    synchronizePreferencesOfSelectedController();
    // Only the table is reset; the window title in the label has not changed.
    model_->reload();
}
