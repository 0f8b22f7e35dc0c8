#pragma once
// What a window can know of its place on the screen and among the other windows. On Wayland the compositor
// alone places and stacks windows: a client's position reads as a meaningless constant, a move or a raise
// does nothing, and no window can be kept below the others. Main thread; needs a GUI application.

#include <QString>

#include <optional>

class QEvent;
class QWidget;

namespace platform {

// Whether the platform tells a window its position and lets it choose one: not on Wayland, nor under an X11
// window manager that does not tell where it put a window (see windowManagerTellsPlaces).
bool platformKnowsWindowPositions();
// Whether a window can raise itself, or stay above or below the others: not on Wayland, nor on its XWayland.
bool platformStacksWindows();

// Whether `event` of `window` changes what its frame record holds: a move or a resize, but where positions are
// not known only a size the program set, or one the user gave a window whose decoration Qt draws. A compositor
// that tiles its windows draws their borders itself, and its tile comes spontaneously and is not the user's;
// one that leaves the decoration to the client floats its windows, and a size it gives one not maximized is
// the user's drag. Without `positionsKnown`, the platform is asked, and only for a move or a resize: windows'
// event filters ask of every event.
bool changesFrameRecord(const QWidget* window, const QEvent* event, std::optional<bool> positionsKnown = std::nullopt);

// The "x y width height" record of `window`'s client area. Where positions are not known, the place is taken
// from `stored` (a record of the same form, or "x y"), and without one it is marked unknown: "- - width
// height", a record that a reader of four integers passes over. Not const: a window not yet framed is asked
// its frame of the window manager, once.
QString windowFrameRecord(QWidget* window, const QString& stored, bool positionsKnown = platformKnowsWindowPositions());

} // namespace platform
