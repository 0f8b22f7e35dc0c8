// The room panels leave on a real X server (Xvfb, 640 × 480) that no window manager shares out: each shown
// panel takes its edge, by its strut or as a dock lying there, as a window manager's work area would.

#include "platform/desktop/widgets/ScreenArea.h"
#include "platform/desktop/widgets/WindowHints.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/XvfbDisplay.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using platform::x11::internAtom;

TEST(ScreenArea, ShownPanelsTakeTheirEdges)
{
    kelvaro::test::XvfbDisplay x;
    if (!x.isRunning())
        GTEST_SKIP() << "no Xvfb";
    xcb_connection_t* connection = x.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t partial = internAtom(connection, "_NET_WM_STRUT_PARTIAL"), plain = internAtom(connection, "_NET_WM_STRUT");
    const xcb_atom_t workArea = internAtom(connection, "_NET_WORKAREA"), type = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    const QRect screen(0, 0, 640, 480);
    struct Panel {
        xcb_atom_t strut; // none: a window that sets no strut
        std::vector<std::uint32_t> values;
        bool shown;
        // The default place lies away from every edge, so only a strut, or a dock placed
        // elsewhere, can reserve anything.
        QRect place = QRect(300, 200, 10, 10);
        bool dock = false;
    };
    // Each row is a case: the windows to create, and the area expected to be left of the 640 × 480
    // screen. The trayer row's partial strut reserves 32 at the top from x 500 to 639; the whole
    // top edge is still cut, which leaves QRect(0, 32, 640, 448), since 480 − 32 = 448. In the
    // left-and-top row, 48 and 24 are cut, which gives (48, 24, 592, 456).
    struct Row {
        const char* what;
        std::vector<Panel> panels;
        std::optional<QRect> area; // none: the window manager's work area holds
        // When set, the root gets _NET_WORKAREA before panelBands is asked.
        bool workArea = false;
    } rows[] = {
        {"no panel", {}, screen},
        {"trayer at the top right: the whole top edge", {{partial, {0, 0, 32, 0, 0, 0, 0, 0, 500, 639, 0, 0}, true}}, QRect(0, 32, 640, 448)},
        {"a hidden panel reserves nothing", {{partial, {0, 0, 32, 0, 0, 0, 0, 0, 500, 639, 0, 0}, false}}, screen},
        {"the plain strut of an older panel, at the foot", {{plain, {0, 0, 0, 40}, true}}, QRect(0, 0, 640, 440)},
        {"panels at the left and the top",
         {{partial, {48, 0, 0, 0, 0, 479, 0, 0, 0, 0, 0, 0}, true}, {plain, {0, 0, 24, 0}, true}}, QRect(48, 24, 592, 456)},
        {"a strut past the screen leaves it whole", {{plain, {0, 700, 0, 0}, true}}, screen},
        {"trayer's default, a dock without a strut in the top right corner", {{0, {}, true, QRect(630, 0, 10, 32), true}},
         QRect(0, 32, 640, 448)},
        {"a dock along the whole left edge", {{0, {}, true, QRect(0, 0, 40, 480), true}}, QRect(40, 0, 600, 480)},
        {"its strut says more than where a dock lies", {{plain, {0, 0, 0, 20}, true, QRect(0, 0, 640, 32), true}},
         QRect(0, 0, 640, 460)},
        {"a dock away from the edges, a plain window at one", {{0, {}, true, QRect(100, 100, 50, 50), true}, {0, {}, true, QRect(0, 0, 640, 30)}},
         screen},
        {"a window manager's work area", {{plain, {0, 0, 24, 0}, true}}, std::nullopt, true},
    };
    for (const Row& row : rows) {
        std::vector<xcb_window_t> windows;
        for (const Panel& panel : row.panels) {
            const xcb_window_t window = xcb_generate_id(connection);
            const QRect& p = panel.place;
            // No border and no attribute values; depth and visual come from the root.
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, std::int16_t(p.x()), std::int16_t(p.y()),
                              std::uint16_t(p.width()), std::uint16_t(p.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            // A zero atom marks a window without a strut. The values are 32-bit CARDINALs, as many
            // as the row gives: 12 for the partial strut, 4 for the plain one.
            if (panel.strut)
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, panel.strut, XCB_ATOM_CARDINAL, 32,
                                    std::uint32_t(panel.values.size()), panel.values.data());
            if (panel.dock)
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &dock);
            // Only mapped windows count as shown; the hidden-panel row creates its window but
            // never maps it.
            if (panel.shown)
                xcb_map_window(connection, window);
            windows.push_back(window);
        }
        // This work area is written only in the last row. There panelBands is expected to return
        // nothing, as if that work area held.
        const std::uint32_t area[] = {0, 24, 640, 456};
        if (row.workArea)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, workArea, XCB_ATOM_CARDINAL, 32, 4, area);
        // Whether panelBands returned anything must match whether the row expects an area.
        const auto bands = platform::x11::panelBands(connection);
        EXPECT_EQ(bands.has_value(), row.area.has_value()) << row.what;
        if (bands && row.area) {
            // The cut area is compared only when both sides have one; otherwise the has_value
            // check above already decided the row.
            EXPECT_EQ(platform::x11::lessBands(screen, *bands), *row.area) << row.what;
        }
        // Destroying the windows and deleting _NET_WORKAREA lets each row start from a bare root,
        // so no row sees the windows of an earlier one.
        for (const xcb_window_t window : windows)
            xcb_destroy_window(connection, window);
        xcb_delete_property(connection, root, workArea);
    }
}

// lessBands is called here without a server: one band, built by hand, is applied to two screen
// rectangles in turn.
TEST(ScreenArea, ABandCutsOnlyTheScreensItReaches)
{
    // Two screens side by side on one root 2560 wide, a panel along the top of the right one.
    const QList<platform::x11::StrutBand> bands{{Qt::TopEdge, QRect(1280, 0, 1280, 30)}};
    EXPECT_EQ(platform::x11::lessBands(QRect(0, 0, 1280, 800), bands), QRect(0, 0, 1280, 800));
    // The right screen shares the band's x range and loses its top 30 rows: 1024 − 30 = 994 are
    // left. The left screen, which the band never reaches, stays whole.
    EXPECT_EQ(platform::x11::lessBands(QRect(1280, 0, 1280, 1024), bands), QRect(1280, 30, 1280, 994));
}
