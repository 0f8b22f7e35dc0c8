/*
 * Lets one history window carry the graphs of other history windows laid over its own, and keeps
 * them in step. A master lists its overlays in `overlays_`. Each attached overlay keeps `master_`
 * and `overlayMode_`, hides its window and moves its graph into the master's graph, so that graph
 * updates and changes of mode, slider and zoom on the master pass down to every overlay.
 * `updateOverlayConfiguration` rebuilds the list from the stored references and attaches or
 * detaches windows by comparing the old list with the new, while `detach` undoes an attach from
 * the saved window and graph frames. Exports join the master's value block with each overlay's
 * into one table when their sample counts agree.
 */
#include "windows/history/HistoryOverlayWindowController.h"

#include "app/model/HistoryValueCollection.h"
#include "app/model/HistoryWindowPreferences.h"
#include "framework/TEVStringFormat.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "windows/history/HistoryWindowSupport.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

using historywindows::localized;

namespace {

// Shared by every controller of the process, in milliseconds; 0 or less turns off both the frame
// animation and the pixmap grab made for it.
int animationDuration = 200;

// Null for a window that is not an overlay controller, and for a null pointer.
HistoryOverlayWindowController* overlayController(const std::shared_ptr<HistoryWindow>& window)
{
    return dynamic_cast<HistoryOverlayWindowController*>(window.get());
}

} // namespace

HistoryOverlayWindowController::HistoryOverlayWindowController(std::shared_ptr<platform::UserDefaults> defaults)
    : HistoryWindowController(std::move(defaults))
{
    // Seeded from the window as made; each attach saves both frames anew before it moves the
    // graph.
    windowFrameBeforeOverlay_ = window()->geometry();
    previousGraphFrame_ = graphView()->geometry();
    // The controller posts with the window as its interface sees it.
    removalObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        HistoryWindow::willBeRemovedNotification, static_cast<const HistoryWindow*>(this),
        [this](const platform::Notification&) { prepareForRemoval(); });
}

HistoryOverlayWindowController::~HistoryOverlayWindowController()
{
    // The observer goes first, so that a removal notice can no longer reach a controller that is
    // being destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(removalObserver_);
    // Clears the controller and registry links and deletes the event watcher, so the reparenting
    // below neither reaches the watcher nor asks for data.
    prepareForDestruction();
    // The graph must be back in its own window before the window goes, and nobody may keep this one.
    if (master_) {
        // Leaves the master's list first, so the master never walks to this controller again.
        master_->overlays_.removeAll(this);
        // Neither shown nor animated: the window is deleted with the base controller.
        detach(false, false);
    }
    // The list is emptied before the loop; only overlays that still name this controller as their
    // master are detached.
    for (HistoryOverlayWindowController* overlay : std::exchange(overlays_, {}))
        if (overlay->master_ == this)
            overlay->detach(false, false);
    // The animation label has no parent widget, so it is deleted here; the QPointer is null when
    // it was never made.
    delete animationWindow_.data();
}

void HistoryOverlayWindowController::setAnimationDuration(int milliseconds)
{
    animationDuration = milliseconds;
}

// --- Overrides -------------------------------------------------------------------------------------------

void HistoryOverlayWindowController::openWindow()
{
    // An attached overlay keeps its window hidden: its graph lies in the master's window.
    if (overlayMode_)
        return;
    HistoryWindowController::openWindow();
    // After the window opens, the stored overlay references are applied, so its overlays attach.
    updateOverlayConfiguration();
}

void HistoryOverlayWindowController::updateGraph()
{
    // An attached graph is sized and scaled for its master's view, whoever asks.
    if (overlayMode_ && master_) {
        // An overlay's own scroll view no longer holds its graph, so the graph is sized and scaled
        // in the master's view instead.
        updateGraphInScrollView(master_->graphScrollView());
        return;
    }
    HistoryWindowController::updateGraph();
    // The master's graph comes first, then each overlay in list order, laid out in this master's
    // scroll view.
    for (HistoryOverlayWindowController* overlay : std::as_const(overlays_))
        overlay->updateGraphInScrollView(graphScrollView());
}

bool HistoryOverlayWindowController::drawsAnySensorOf(const QSet<QString>& identifiers) const
{
    // Its update draws the graphs laid on it too.
    return HistoryWindowController::drawsAnySensorOf(identifiers)
           || std::any_of(overlays_.cbegin(), overlays_.cend(),
                          [&](const HistoryOverlayWindowController* overlay) { return overlay->drawsAnySensorOf(identifiers); });
}

void HistoryOverlayWindowController::updateUnitFieldWithString(const QString& unit)
{
    // Without overlays the unit shows plain; with any, a note says the overlays' curves may use
    // other units and scales.
    if (overlays_.isEmpty()) {
        HistoryWindowController::updateUnitFieldWithString(unit);
        return;
    }
    HistoryWindowController::updateUnitFieldWithString(TEVStringFormat::withObjects(
        localized(QStringLiteral("%@ (The window also contains curves with other units and scales)")), {unit}));
}

void HistoryOverlayWindowController::changeMode(qint64 tag)
{
    HistoryWindowController::changeMode(tag);
    // Walks a copy, so the loop is unaffected if a call below changes `overlays_`.
    for (HistoryOverlayWindowController* overlay : QList(overlays_))
        overlay->changeMode(tag);
}

void HistoryOverlayWindowController::changeTimeScale()
{
    HistoryWindowController::changeTimeScale();
    // Overlays take the master's slider position rather than react to their own sliders, so every
    // graph shows the same interval.
    for (HistoryOverlayWindowController* overlay : QList(overlays_))
        overlay->setScaleSliderPosition(scaleSliderPosition());
}

void HistoryOverlayWindowController::toggleXZoom()
{
    HistoryWindowController::toggleXZoom();
    // The master's state rather than each overlay's own inverted: they cannot drift apart.
    for (HistoryOverlayWindowController* overlay : QList(overlays_))
        overlay->activateZoomedOutTimeAxis(isTimeAxisZoomedOut());
}

// --- Overlays --------------------------------------------------------------------------------------------

bool HistoryOverlayWindowController::isAvailableForOverlayWithMasterController(const HistoryOverlayWindowController* master) const
{
    // Attached to another master it is taken; attached to this same master it still counts as
    // available, so a rebuild keeps it.
    if (master_ && master_ != master)
        return false;
    // A window with overlays of its own cannot become one, which keeps overlays one level deep.
    return overlays_.isEmpty();
}

void HistoryOverlayWindowController::updateOverlayConfiguration()
{
    // The old list is kept so the loop below can tell which windows join and which leave.
    const QList<HistoryOverlayWindowController*> old = std::exchange(overlays_, {});
    // Without registry or preferences the new list stays empty and nothing is attached or
    // detached.
    if (!registry() || !preferences())
        return;
    for (const QString& identifier : preferences()->overlayReferences()) {
        HistoryOverlayWindowController* candidate =
            overlayController(registry()->overlayHistoryWindowControllerForIdentifier(identifier));
        // Stored references may name this window, a window twice, or one that is taken: none of those nest.
        if (!candidate || candidate == this || overlays_.contains(candidate)
            || !candidate->isAvailableForOverlayWithMasterController(this))
            continue;
        overlays_.append(candidate);
    }
    // Only windows the registry lists are attached or detached; a window in both lists is left as
    // it is.
    for (const auto& window : registry()->historyWindowControllers()) {
        HistoryOverlayWindowController* controller = overlayController(window);
        if (!controller)
            continue;
        const bool now = overlays_.contains(controller);
        const bool before = old.contains(controller);
        if (now && !before)
            controller->enableOverlayModeAttachingToController(this);
        else if (before && !now)
            controller->disableOverlayModeAndDetach();
    }
    // The new curves and the unit note show at once.
    updateGraph();
}

void HistoryOverlayWindowController::enableOverlayModeAttachingToController(HistoryOverlayWindowController* master)
{
    // A window that is already attached stays with its master.
    if (overlayMode_)
        return;
    KV_ASSERT_OR_RETURN(master, , "no master controller specified");
    master_ = master;
    // Saved before the window hides, so a detach puts it back where it was.
    windowFrameBeforeOverlay_ = window()->geometry();
    // The panel closes, and the overlay takes over the master's label, ruler, slider, mode and
    // zoom state.
    activateExtremesPanel(false);
    activateLabelMode(master->isLabelModeActive());
    activateRulerMode(master->isInRulerMode());
    // The slider is set before the mode, so that activating long-term mode works out its interval
    // from the master's position.
    setScaleSliderPosition(master->scaleSliderPosition());
    activateLongTermMode(master->isInLongTermMode());
    activateZoomedOutTimeAxis(master->isTimeAxisZoomedOut());

    const bool wasVisible = isWindowVisible();
    // The start rectangle and the picture are taken while the display area is still on screen,
    // before the hide.
    const QRect from = screenRectOfDisplayArea();
    const QPixmap picture = wasVisible && animationDuration > 0 ? displayBox()->grab() : QPixmap();
    window()->hide();
    if (wasVisible)
        animateFrame(from, master->screenRectOfDisplayArea(), picture);

    TEVHistoryGraph* graph = graphView();
    previousGraphFrame_ = graph->geometry();
    // The graph leaves its scroll view without being deleted; the scroll view no longer owns it.
    graphScrollView()->takeWidget();
    TEVHistoryGraph* masterGraph = master->graphView();
    graph->setParent(masterGraph);
    graph->setGeometry(0, 0, masterGraph->width(), masterGraph->height());
    graph->setOverlayMasterGraph(masterGraph);
    // Lowered beneath the other children of the master's graph, at the master graph's full size.
    graph->lower();
    graph->show();
    // Set before the update, so that `updateGraph` takes the master's scroll-view branch.
    overlayMode_ = true;
    updateGraph();
}

void HistoryOverlayWindowController::disableOverlayModeAndDetach()
{
    detach(true, true);
}

void HistoryOverlayWindowController::detach(bool show, bool animate)
{
    if (!overlayMode_)
        return;
    // Read before `master_` is cleared: the master's display area is where the animation starts.
    const QRect from = master_ ? master_->screenRectOfDisplayArea() : QRect();
    master_ = nullptr;
    TEVHistoryGraph* graph = graphView();
    graph->setOverlayMasterGraph(nullptr);
    // Hidden while it goes back into its own scroll view and gets its saved frame.
    graph->hide();
    graphScrollView()->setWidget(graph);
    graph->setGeometry(previousGraphFrame_);
    graph->show();
    window()->setGeometry(windowFrameBeforeOverlay_);
    overlayMode_ = false;
    // With `show` false the window stays hidden and no graph update runs.
    if (!show)
        return;
    if (animate && animationDuration > 0)
        animateFrame(from, windowFrameBeforeOverlay_, displayBox()->grab());
    window()->show();
    window()->raise();
    updateGraph();
}

void HistoryOverlayWindowController::animateFrame(const QRect& from, const QRect& to, const QPixmap& picture)
{
    // Nothing animates without a duration, a picture and two non-empty rectangles.
    if (animationDuration <= 0 || picture.isNull() || from.isEmpty() || to.isEmpty())
        return;
    // One frameless, half-transparent label is made on first use and reused by later animations.
    if (!animationWindow_) {
        animationWindow_ = new QLabel(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint
                                                   | Qt::WindowDoesNotAcceptFocus);
        animationWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        animationWindow_->setScaledContents(true);
        animationWindow_->setWindowOpacity(0.5);
    }
    QLabel* shown = animationWindow_.data();
    shown->setPixmap(picture);
    shown->setGeometry(from);
    shown->show();
    // The animation is a child of the label and deletes itself when it stops; once it finishes,
    // the label hides.
    auto* animation = new QPropertyAnimation(shown, "geometry", shown);
    animation->setDuration(animationDuration);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QPropertyAnimation::finished, shown, [shown] { shown->hide(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HistoryOverlayWindowController::prepareForRemoval()
{
    // Only an attached overlay has a master; it leaves the master's list and stored references, so
    // the next rebuild does not take it back.
    if (HistoryOverlayWindowController* master = master_) {
        master->overlays_.removeAll(this);
        if (const auto prefs = master->preferences(); prefs && preferences())
            prefs->overlayReferences().removeAll(preferences()->overlayIdentifier());
        // The controller closes the window that is going: it stays hidden.
        detach(false, false);
        // The master redraws without this overlay's curves.
        master->updateGraph();
    }
    // A master empties its list before it lets each overlay go, shown again and animated.
    for (HistoryOverlayWindowController* overlay : std::exchange(overlays_, {}))
        overlay->disableOverlayModeAndDetach();
}

// --- Exports ---------------------------------------------------------------------------------------------

std::shared_ptr<HistoryValueCollection>
HistoryOverlayWindowController::valueCollectionFromHistoryWindowController(const HistoryWindowController* controller,
                                                                           const QDateTime& now) const
{
    if (!controller || !controller->preferences())
        return nullptr;
    auto matrix = controller->allocatedHistoryValues(now);
    if (!matrix)
        return nullptr;
    auto collection = std::make_shared<HistoryValueCollection>();
    // The values are moved out of the matrix into the collection.
    collection->setValueArray(std::move(matrix->values));
    collection->setNumberOfGauges(matrix->gaugeCount);
    collection->setNumberOfSamples(matrix->sampleCount);
    collection->setDeltaTime(matrix->deltaTime);
    collection->setSensorNames(controller->preferences()->sensorIdentifierList());
    return collection;
}

std::optional<HistoryExport::Table> HistoryOverlayWindowController::combinedTable() const
{
    // One moment for the master and every overlay, so that all blocks end at the same time.
    const QDateTime now = platform::currentDate();
    const auto master = valueCollectionFromHistoryWindowController(this, now);
    if (!master)
        return std::nullopt;
    QList<std::shared_ptr<HistoryValueCollection>> collections{master};
    for (const HistoryOverlayWindowController* overlay : overlays_) {
        const auto collection = valueCollectionFromHistoryWindowController(overlay, now);
        // The table has one sample count and one time step, so every block must have the master's
        // count; otherwise the combined export gives up.
        if (!collection || collection->numberOfSamples() != master->numberOfSamples()) {
            platform::log(QStringLiteral("Internal failure to collect data for combined export of history overlay windows. "
                                         "Trying simple export.\n"));
            return std::nullopt;
        }
        collections.append(collection);
    }
    HistoryExport::Table table;
    table.samples = master->numberOfSamples();
    table.deltaTime = master->deltaTime();
    // The start is the master's displayed interval before now; for example, 600 seconds gives now
    // minus 600000 ms.
    table.start = now.addMSecs(-qint64(std::llround(displayedTimeInterval() * 1000.0)));
    for (const auto& collection : collections) {
        table.columns += exportColumnsForIdentifiers(collection->sensorNames());
        const std::vector<double> values = collection->valueArray();
        table.values.insert(table.values.end(), values.begin(), values.end());
        // A short block keeps the columns after it in place.
        table.values.resize(size_t(table.columns.size()) * table.samples, HistoryValueCollection::kNoValue);
    }
    return table;
}

QString HistoryOverlayWindowController::textRepresentation() const
{
    // Only a window with overlays tries the combined table; when that fails, the window's own
    // export is used.
    const auto table = overlays_.isEmpty() ? std::nullopt : combinedTable();
    if (!table)
        return HistoryWindowController::textRepresentation();
    return HistoryExport::text(
        TEVStringFormat::withObjects(localized(QStringLiteral("%@ (combined with other data)")), {preferences()->windowName()}),
        *table);
}

QString HistoryOverlayWindowController::csvRepresentation() const
{
    const auto table = overlays_.isEmpty() ? std::nullopt : combinedTable();
    if (!table)
        return HistoryWindowController::csvRepresentation();
    return HistoryExport::csv(localized(QStringLiteral("Time,")), *table);
}
