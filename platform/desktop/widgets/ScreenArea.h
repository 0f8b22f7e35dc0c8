#pragma once
// The room a screen leaves the program's windows, panels and docks excluded. Qt knows it from the window
// manager's work area (_NET_WORKAREA); on an X server where none publishes one, the panels' own windows tell
// which edges they take, and are read here. Main thread; needs a GUI application.

#include <QList>
#include <QRect>

#include <optional>

class QScreen;
struct xcb_connection_t;

namespace platform {

// `screen`'s available geometry: Qt's, less the edges the panels shown take where no window manager shares out
// the screen. Null for no screen.
QRect availableGeometry(const QScreen* screen);

namespace x11 {

// A band at an edge of the root window that a panel reserves, in the root's pixels.
struct StrutBand {
    Qt::Edge edge;
    QRect band;
};
// The bands that the root's shown top-level windows reserve: by their struts (_NET_WM_STRUT_PARTIAL, else
// _NET_WM_STRUT), and a dock that sets none (trayer's default) by lying at an edge. None where the root has a
// work area: a window manager published it, having counted the panels. Two round trips.
std::optional<QList<StrutBand>> panelBands(xcb_connection_t* connection);
// `screen` less the bands that reach into it, each cut off from the side of its edge, as a window manager's work
// area leaves a panel's whole edge to it.
QRect lessBands(const QRect& screen, const QList<StrutBand>& bands);

} // namespace x11
} // namespace platform
