/*
 * Works out how much of a screen is left to windows on an X server whose window manager publishes
 * no work area. panelBands first checks the root for _NET_WORKAREA and stops if it finds one.
 * Otherwise it asks every child of the root for its attributes, geometry, struts and window type
 * in one batch, and turns each shown window's strut, or a strutless dock's position, into edge
 * bands in root pixels. availableGeometry asks for these bands only when Qt's available area is
 * the whole screen. It scales them into Qt's pixels, and lessBands trims the screen by each band
 * that touches it.
 */
#include "platform/desktop/widgets/ScreenArea.h"

#include "platform/desktop/widgets/WindowHints.h"

#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform {

namespace x11 {

namespace {

// The root's work area, asked for its presence only.
bool hasWorkArea(xcb_connection_t* connection, xcb_window_t root)
{
    // Without the atom there is nothing to ask for, so the root counts as having no work area.
    const xcb_atom_t workArea = internAtom(connection, "_NET_WORKAREA");
    if (workArea == XCB_ATOM_NONE)
        return false;
    // Only the first four 32-bit values are fetched, which is enough to tell whether one rectangle
    // is there.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // A failed request (null reply), a type other than CARDINAL, or fewer than 16 bytes (one x, y,
    // width, height) all count as no work area.
    const bool has = reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) >= 16;
    std::free(reply);
    return has;
}

// The bands of one window's strut: left, right, top, bottom, then (partial only) each edge's start and end.
void appendBands(QList<StrutBand>& bands, const std::uint32_t* v, int count, const QSize& root)
{
    // Clamps a strut value to the root's size, so an oversized strut reserves at most the whole
    // side: a left strut of 5000 on a 1920-wide root gives 1920.
    const auto reach = [](std::uint32_t value, int limit) { return int(std::min<std::uint32_t>(value, std::uint32_t(limit))); };
    const auto span = [&](int index, int length) {
        // With only the four plain values, a band runs the whole length of its edge, from 0 to
        // length − 1.
        if (count < 12)
            return std::pair(0, length - 1);
        // A partial strut's start and end are inclusive coordinates along the edge, each clamped
        // to the last pixel.
        return std::pair(reach(v[index], length - 1), reach(v[index + 1], length - 1));
    };
    // A zero value reserves nothing at that edge. For example, left 30 with start 0 and end 1079
    // gives the rectangle from (0,0) to (29,1079).
    if (const int left = reach(v[0], root.width()); left > 0) {
        const auto [from, to] = span(4, root.height());
        bands.append({Qt::LeftEdge, QRect(QPoint(0, from), QPoint(left - 1, to))});
    }
    if (const int right = reach(v[1], root.width()); right > 0) {
        const auto [from, to] = span(6, root.height());
        // Counted back from the far side: right 40 on a 1920-wide root covers x 1880 to 1919.
        bands.append({Qt::RightEdge, QRect(QPoint(root.width() - right, from), QPoint(root.width() - 1, to))});
    }
    if (const int top = reach(v[2], root.height()); top > 0) {
        const auto [from, to] = span(8, root.width());
        bands.append({Qt::TopEdge, QRect(QPoint(from, 0), QPoint(to, top - 1))});
    }
    if (const int bottom = reach(v[3], root.height()); bottom > 0) {
        const auto [from, to] = span(10, root.width());
        bands.append({Qt::BottomEdge, QRect(QPoint(from, root.height() - bottom), QPoint(to, root.height() - 1))});
    }
}

// The band a dock that sets no strut takes by lying at an edge (trayer's default): from that edge to its far side,
// along its own length. A panel in a corner lies along the top or foot, unless it spans the screen's height.
std::optional<StrutBand> dockBand(const QRect& dock, const QSize& root)
{
    // An edge counts as touched when the dock reaches it or goes past it.
    const bool top = dock.y() <= 0, bottom = dock.y() + dock.height() >= root.height();
    const bool left = dock.x() <= 0, right = dock.x() + dock.width() >= root.width();
    // An empty dock, or one covering the whole root, takes no edge.
    if (dock.isEmpty() || (top && bottom && left && right))
        return std::nullopt;
    // Top and bottom are tested first, so a dock touching both the top and a side is taken as a
    // top band. Its band reaches from y 0 down to the dock's lower edge.
    if (top && !bottom)
        return StrutBand{Qt::TopEdge, QRect(dock.x(), 0, dock.width(), dock.y() + dock.height())};
    if (bottom && !top)
        return StrutBand{Qt::BottomEdge, QRect(dock.x(), dock.y(), dock.width(), root.height() - dock.y())};
    // Reached only by a dock that spans the full height or touches neither the top nor the foot.
    // For example, x 0, y 0, 30×1080 on a 1080-tall root gives a left band 30 wide.
    if (left)
        return StrutBand{Qt::LeftEdge, QRect(0, dock.y(), dock.x() + dock.width(), dock.height())};
    if (right)
        return StrutBand{Qt::RightEdge, QRect(dock.x(), dock.y(), root.width() - dock.x(), dock.height())};
    // A dock that touches no side, or one spanning the height without touching either side,
    // reserves nothing.
    return std::nullopt;
}

} // namespace

std::optional<QList<StrutBand>> panelBands(xcb_connection_t* connection)
{
    // Only the first screen of the connection is read. A null connection gives no answer at all.
    const xcb_screen_t* screen = connection ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    // No answer where a work area exists; availableGeometry then keeps Qt's area.
    if (!screen || hasWorkArea(connection, screen->root))
        return std::nullopt;
    QList<StrutBand> bands;
    const xcb_atom_t partial = internAtom(connection, "_NET_WM_STRUT_PARTIAL"), strut = internAtom(connection, "_NET_WM_STRUT");
    const xcb_atom_t type = internAtom(connection, "_NET_WM_WINDOW_TYPE"), dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    // A failed tree query or a missing atom gives an empty list; the caller treats this like no
    // answer.
    if (!tree || partial == XCB_ATOM_NONE || strut == XCB_ATOM_NONE || type == XCB_ATOM_NONE || dock == XCB_ATOM_NONE) {
        std::free(tree);
        return bands;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    // All asked at once, then all read: one round trip however many windows there are.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t partial, strut, type;
    };
    std::vector<Asked> asked;
    asked.reserve(std::size_t(count));
    // Lengths are in 32-bit units: the full 12-value partial strut, the 4-value plain strut, and
    // up to 16 window types.
    for (int i = 0; i < count; ++i)
        asked.push_back({xcb_get_window_attributes(connection, children[i]), xcb_get_geometry(connection, children[i]),
                         xcb_get_property(connection, 0, children[i], partial, XCB_ATOM_CARDINAL, 0, 12),
                         xcb_get_property(connection, 0, children[i], strut, XCB_ATOM_CARDINAL, 0, 4),
                         xcb_get_property(connection, 0, children[i], type, XCB_ATOM_ATOM, 0, 16)});
    const QSize root(screen->width_in_pixels, screen->height_in_pixels);
    // Replies are collected in the order the requests were sent.
    for (const Asked& a : asked) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, a.attributes, nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, a.geometry, nullptr);
        // The partial strut comes first, so the break below keeps it over the plain strut.
        xcb_get_property_reply_t* struts[] = {xcb_get_property_reply(connection, a.partial, nullptr),
                                              xcb_get_property_reply(connection, a.strut, nullptr)};
        xcb_get_property_reply_t* types = xcb_get_property_reply(connection, a.type, nullptr);
        // A hidden panel reserves nothing; the partial strut, where set, says more than the plain one.
        bool reserved = false;
        // Viewable means mapped with all its ancestors mapped; unmapped panels reserve nothing.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            for (xcb_get_property_reply_t* reply : struts) {
                // A strut of any length other than 12 or 4 values is skipped, and the plain strut
                // is tried next.
                const int values = reply && reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
                if (values == 12 || values == 4) {
                    appendBands(bands, static_cast<const std::uint32_t*>(xcb_get_property_value(reply)), values, root);
                    reserved = true;
                    break;
                }
            }
        }
        // Without a type reply the range is empty, so find meets its end and the window is not
        // taken as a dock.
        const auto* kinds = types && types->format == 32 ? static_cast<const xcb_atom_t*>(xcb_get_property_value(types)) : nullptr;
        const int kindCount = kinds ? xcb_get_property_value_length(types) / 4 : 0;
        if (!reserved && geometry && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            std::find(kinds, kinds + kindCount, dock) != kinds + kindCount) {
            if (const auto band = dockBand(QRect(geometry->x, geometry->y, geometry->width, geometry->height), root))
                bands.append(*band);
        }
        // Every reply is freed, including null ones, for which free does nothing.
        std::free(attributes);
        std::free(geometry);
        std::free(types);
        for (xcb_get_property_reply_t* reply : struts)
            std::free(reply);
    }
    std::free(tree);
    return bands;
}

QRect lessBands(const QRect& screen, const QList<StrutBand>& bands)
{
    // Right and bottom are exclusive ends.
    int left = screen.x(), top = screen.y(), right = screen.x() + screen.width(), bottom = screen.y() + screen.height();
    for (const StrutBand& b : bands) {
        // A band that does not touch this screen is ignored, so a panel on another monitor leaves
        // this screen alone.
        if (!b.band.intersects(screen))
            continue;
        switch (b.edge) {
        // A left band pushes the left side to the band's far end: a band at x 0, 30 wide, on a
        // screen at x 0 gives left 30.
        case Qt::LeftEdge: left = std::max(left, b.band.x() + b.band.width()); break;
        case Qt::RightEdge: right = std::min(right, b.band.x()); break;
        case Qt::TopEdge: top = std::max(top, b.band.y() + b.band.height()); break;
        case Qt::BottomEdge: bottom = std::min(bottom, b.band.y()); break;
        }
    }
    // Panels that leave nothing: the screen stays whole rather than no room at all.
    if (right <= left || bottom <= top)
        return screen;
    return QRect(left, top, right - left, bottom - top);
}

} // namespace x11

// Returns an empty rectangle for a null screen.
QRect availableGeometry(const QScreen* screen)
{
    if (!screen)
        return {};
    const QRect available = screen->availableGeometry();
    // Without an X connection, Qt's area is returned as it is.
    xcb_connection_t* connection = x11::applicationConnection();
    // Qt takes the window manager's work area where there is one; without one its available area is the screen.
    if (!connection || available != screen->geometry())
        return available;
    const auto bands = x11::panelBands(connection);
    if (!bands || bands->isEmpty())
        return available;
    // The root's pixels in Qt's: the screens share one scale on X11.
    const qreal ratio = screen->devicePixelRatio();
    QList<x11::StrutBand> scaled;
    for (const x11::StrutBand& b : *bands)
        scaled.append({b.edge, QRectF(QPointF(b.band.topLeft()) / ratio, QSizeF(b.band.size()) / ratio).toAlignedRect()});
    // Here available equals the screen's geometry, so the bands are cut from the whole screen.
    return x11::lessBands(available, scaled);
}

} // namespace platform
