/*
 * Places the sensor panel beside the preference window, keeps it there while both are open, and
 * remembers its width between openings. openBesidePreferenceWindow asks drawerFrame for a frame
 * from the window's frame, its screen's available area and lastDrawerWidth, then records the
 * panel's offset from the window. The event filter uses that offset to follow the window's moves
 * and closes the panel when the window hides or closes. closeEvent stores the current width under
 * kWidthDefaultsKey, which lastDrawerWidth reads at the next opening.
 */
#include "windows/sensortables/SensorDrawerPanel.h"

#include "platform/desktop/widgets/ScreenArea.h"
#include "platform/foundation/UserDefaults.h"
#include "windows/sensortables/SensorTablesText.h"

#include "ui_SensorDrawer.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>

struct SensorDrawerPanel::Ui : ::Ui::SensorDrawer {};

QRect SensorDrawerPanel::drawerFrame(const QRect& window, const QRect& visible, int width)
{
    // Edges as positions past the last pixel, so a panel exactly as wide as the room does not fit.
    const int windowRight = window.x() + window.width();
    const int visibleRight = visible.x() + visible.width();
    const int roomLeft = window.x() - visible.x();
    const int roomRight = visibleRight - windowRight;
    int x = 0;
    // Example: a window at x 100, 800 wide (right edge 900), on a visible area from 0 to 1440,
    // with width 338: 1440 > 1238, so the panel goes at x 900; a window from 1000 to 1400 fails
    // that test and goes left at x 662, since 338 < 1000.
    if (visibleRight > windowRight + width)
        x = windowRight;
    else if (width < roomLeft)
        x = window.x() - width;
    else
        x = roomLeft < roomRight ? windowRight : window.x() - width;
    return QRect(x, window.y(), width, window.height());
}

int SensorDrawerPanel::lastDrawerWidth()
{
    const auto defaults = platform::UserDefaults::standard();
    // No defaults object, nothing stored, or a stored value of zero or below all give
    // kDefaultWidth; a stored width is rounded to whole pixels.
    const float width = defaults ? defaults->floatForKey(kWidthDefaultsKey) : 0.0f;
    return width > 0.0f ? qRound(width) : kDefaultWidth;
}

SensorDrawerPanel::SensorDrawerPanel(QWidget* preferenceWindow)
    : QWidget(preferenceWindow, Qt::Tool)
    , ui_(std::make_unique<Ui>())
    , preferenceWindow_(preferenceWindow)
{
    ui_->setupUi(this);
    setWindowTitle(sensortables::localized(QStringLiteral("Sensors")));
    ui_->sensorDrawerMessage->setText(
        sensortables::localized(QStringLiteral("Drag sensors from this list into the tables of the preference window.")));
    ui_->sensorSourceTable->verticalHeader()->hide();
    ui_->sensorSourceTable->horizontalHeader()->setStretchLastSection(true);
    // Without this filter the panel would neither follow the window nor close with it.
    if (preferenceWindow_)
        preferenceWindow_->installEventFilter(this);
}

SensorDrawerPanel::~SensorDrawerPanel() = default;

TEVDragTableView* SensorDrawerPanel::sensorSourceTable() const
{
    return ui_->sensorSourceTable;
}

void SensorDrawerPanel::openBesidePreferenceWindow()
{
    QRect window;
    QRect visible;
    if (preferenceWindow_) {
        window = preferenceWindow_->frameGeometry();
        if (const QScreen* screen = preferenceWindow_->screen())
            visible = platform::availableGeometry(screen);
    }
    const QRect frame = drawerFrame(window, visible, lastDrawerWidth());
    setGeometry(frame);
    // Kept so the event filter can restore the same relative position after each move of the
    // preference window.
    offset_ = frame.topLeft() - window.topLeft();
    show();
    raise();
}

void SensorDrawerPanel::closeEvent(QCloseEvent* event)
{
    if (const auto defaults = platform::UserDefaults::standard())
        defaults->setFloat(float(width()), kWidthDefaultsKey);
    QWidget::closeEvent(event);
}

bool SensorDrawerPanel::event(QEvent* event)
{
    // Escape closes the panel alone: a tool window shares its parent's shortcuts, and the preference window's
    // Escape would close that window.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            // Accepting ShortcutOverride keeps the parent's Escape shortcut from firing and lets
            // the key arrive as a KeyPress; only that KeyPress closes the panel.
            if (event->type() == QEvent::KeyPress)
                close();
            return true;
        }
    }
    return QWidget::event(event);
}

bool SensorDrawerPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Attached to the preference window: it moves along and closes with it.
    if (watched == preferenceWindow_ && isVisible()) {
        if (event->type() == QEvent::Move)
            move(preferenceWindow_->frameGeometry().topLeft() + offset_);
        else if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            close();
    }
    return QWidget::eventFilter(watched, event);
}
