// The placement rules over fake screen lists: one screen, two stacked screens, a detached screen.

#include "windows/WindowPlacement.h"

#include "tests/support/QtPrinters.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using WindowPlacement::Screens;

// 1280 × 800 with a 24-pixel panel at the top.
Screens oneScreen()
{
    // The whole screen, then its available area, which starts below the panel at y 24 and is 800 -
    // 24 = 776 rows tall.
    return {{QRect(0, 0, 1280, 800)}, {QRect(0, 24, 1280, 776)}, 0};
}

// A second, larger screen above the primary one.
Screens stackedScreens()
{
    // The upper screen has no panel, so its available area is its whole geometry; it covers y
    // -1080 to -1 and so touches the primary screen at y 0.
    return {{QRect(0, 0, 1280, 800), QRect(0, -1080, 1920, 1080)}, {QRect(0, 24, 1280, 776), QRect(0, -1080, 1920, 1080)}, 0};
}

} // namespace

// Every row asks for the maximum 600 × 200 at the frame's top-left; the visible area cuts the
// width and height, and the top-left moves only to keep the 80-pixel minimum width or to come back
// onto a screen.
TEST(WindowPlacement, FitKeepsTheTopLeftAndTakesTheTextSizeWithinTheVisibleArea)
{
    // Worked numbers: at x 1000 the width is 1280 - 1000 = 280; at x 1250 only 30 would fit, under
    // the minimum 80, so the left edge moves to 1280 - 80 = 1200. At y 700 the height is 800 - 700
    // = 100, still above the minimum 60.
    const QSize minimum(80, 60), maximum(600, 200);
    struct Row {
        const char* what;
        Screens screens;
        QRect frame;
        QRect expected;
    } rows[] = {
        {"fits as it is", oneScreen(), {300, 300, 100, 100}, {300, 300, 600, 200}},
        {"too wide for the right edge", oneScreen(), {1000, 300, 100, 100}, {1000, 300, 280, 200}},
        {"left edge near the right edge keeps the minimum width", oneScreen(), {1250, 300, 100, 100}, {1200, 300, 80, 200}},
        {"left edge beyond the right edge", oneScreen(), {1500, 300, 100, 100}, {0, 24, 600, 200}},
        {"partly left of the screen", oneScreen(), {-50, 300, 100, 100}, {0, 300, 600, 200}},
        {"under the top panel", oneScreen(), {300, 5, 100, 100}, {300, 24, 600, 200}},
        {"top edge near the bottom", oneScreen(), {300, 700, 100, 100}, {300, 700, 600, 100}},
        {"on the upper screen", stackedScreens(), {100, -900, 100, 100}, {100, -900, 600, 200}},
        {"mostly on the upper screen, its wider area", stackedScreens(), {1500, -300, 300, 350}, {1500, -300, 420, 200}},
        {"on a detached screen", stackedScreens(), {3000, 2000, 100, 100}, {0, 24, 600, 200}},
        {"on no screen at all", oneScreen(), {-5000, -5000, 100, 100}, {0, 24, 600, 200}},
    };
    // In the stacked row at 1500,-300 the frame covers 300 rows of the upper screen and 50 of the
    // lower one, and it is fitted to the upper one: 1920 - 1500 = 420 wide.
    for (const Row& row : rows)
        EXPECT_EQ(WindowPlacement::fitFrameToScreen(row.frame, minimum, maximum, row.screens), row.expected) << row.what;
}

TEST(WindowPlacement, OnAnyScreenAndTheOffScreenFallback)
{
    // A 50 × 50 frame at 1270,790 overlaps the screen by only 10 × 10 and still counts as on it;
    // at x 1280 it starts one column past the last one, 1279.
    EXPECT_TRUE(WindowPlacement::isOnAnyScreen(QRect(1270, 790, 50, 50), oneScreen()));
    EXPECT_FALSE(WindowPlacement::isOnAnyScreen(QRect(1280, 0, 50, 50), oneScreen()));
    EXPECT_TRUE(WindowPlacement::isOnAnyScreen(QRect(10, -500, 50, 50), stackedScreens()));
    // The same frame at y -500 lies on a screen only where the upper screen is in the list.
    EXPECT_FALSE(WindowPlacement::isOnAnyScreen(QRect(10, -500, 50, 50), oneScreen()));
    // For this screen the fallback is 160,100, inside the available area below the panel.
    EXPECT_EQ(WindowPlacement::offScreenFallbackTopLeft(oneScreen()), QPoint(160, 100));
}

// `current` is the index, in the screen list, of the screen the window is on. Moving upward stops
// at that screen's own top (y 0 here, not the panel's 24), unless a screen lies above at the
// proposed x.
TEST(WindowPlacement, DraggingUpStopsAtTheTopUnlessAnotherScreenIsThere)
{
    struct Row {
        const char* what;
        Screens screens;
        qsizetype current;
        QPoint proposed;
        QPoint expected;
    } rows[] = {
        {"within the screen", oneScreen(), 0, {200, 100}, {200, 100}},
        {"above the only screen", oneScreen(), 0, {200, -40}, {200, 0}},
        {"onto the screen above", stackedScreens(), 0, {200, -40}, {200, -40}},
        {"above the upper screen", stackedScreens(), 1, {200, -1200}, {200, -1080}},
        {"down onto the lower screen", stackedScreens(), 1, {200, 300}, {200, 300}},
        {"beside the screen above", stackedScreens(), 0, {2000, -40}, {2000, 0}},
    };
    // At x 2000 the window is past the upper screen's right edge at 1920, so it is held at y 0 as
    // if that screen were absent.
    for (const Row& row : rows)
        EXPECT_EQ(WindowPlacement::dragTopLeft(row.proposed, row.current, row.screens), row.expected) << row.what;
}

// "Enough" in these rows: a 50 × 30 corner inside the available area counts, and 49 × 30 does not.
// A frame under the panel shows too little even though its top 10 rows are on the screen.
// bringOntoScreen moves a frame wholly inside the available area even when enough of it already
// shows.
TEST(WindowPlacement, ARestoredFrameShowingTooLittleComesBackWhole)
{
    struct Row {
        const char* what;
        Screens screens;
        QRect frame;
        bool showsEnough;
        // Worked numbers: a 200 × 100 frame in the corner ends at 1280 - 200, 800 - 100 =
        // 1080,700. A frame larger than the screen is cut to the area, 0,24,1280,776.
        QRect expected; // by bringOntoScreen
    } rows[] = {
        {"inside", oneScreen(), {300, 300, 200, 100}, true, {300, 300, 200, 100}},
        {"50 × 30 in the corner", oneScreen(), {1230, 770, 200, 100}, true, {1080, 700, 200, 100}},
        {"49 pixels wide in the corner", oneScreen(), {1231, 770, 200, 100}, false, {1080, 700, 200, 100}},
        {"under the top panel only", oneScreen(), {300, -90, 200, 100}, false, {300, 24, 200, 100}},
        {"saved on a larger screen", {{QRect(0, 0, 800, 600)}, {QRect(0, 0, 800, 600)}, 0}, {1300, 860, 300, 120}, false, {500, 480, 300, 120}},
        {"a small window wholly shown", oneScreen(), {1260, 780, 20, 20}, true, {1260, 780, 20, 20}},
        {"larger than the screen", oneScreen(), {-100, -100, 2000, 1000}, true, {0, 24, 1280, 776}},
        {"on the upper screen", stackedScreens(), {100, -900, 200, 100}, true, {100, -900, 200, 100}},
        {"on a detached screen", stackedScreens(), {3000, 2000, 200, 100}, false, {1080, 700, 200, 100}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WindowPlacement::showsEnoughOfFrame(row.frame, row.screens), row.showsEnough) << row.what;
        const QRect brought = WindowPlacement::bringOntoScreen(row.frame, row.screens);
        EXPECT_EQ(brought, row.expected) << row.what;
        // Whatever bringOntoScreen returns must itself pass showsEnoughOfFrame, so restoring a
        // frame twice gives the same result.
        EXPECT_TRUE(WindowPlacement::showsEnoughOfFrame(brought, row.screens)) << row.what;
    }
}

TEST(WindowPlacement, WindowsWithoutARecordCascadeAndStayOnTheScreen)
{
    // One 1280 × 800 screen with a panel, and a smaller 800 × 600 screen without one. The sensor
    // window's slot is at 300,300 on both.
    for (const Screens& screens : {oneScreen(), Screens{{QRect(0, 0, 800, 600)}, {QRect(0, 0, 800, 600)}, 0}}) {
        EXPECT_EQ(WindowPlacement::cascadeTopLeft(WindowPlacement::SensorWindowSlot, screens), QPoint(300, 300));
        QList<QPoint> seen;
        // The loop assumes the slots are consecutive integers from SensorWindowSlot up to
        // ConnectionsSlot. Each slot must get a place of its own, with enough of a 200 × 150 frame
        // shown.
        for (int slot = WindowPlacement::SensorWindowSlot; slot <= WindowPlacement::ConnectionsSlot; ++slot) {
            const QPoint p = WindowPlacement::cascadeTopLeft(slot, screens);
            EXPECT_FALSE(seen.contains(p)) << slot;
            EXPECT_TRUE(WindowPlacement::showsEnoughOfFrame(QRect(p, QSize(200, 150)), screens)) << slot;
            seen.append(p);
        }
    }
}

// A frame is moved left only as far as its width overflows the area's right edge, and moved up by
// the same amount. Worked numbers: 300 + 1180 = 1480 is 200 past 1280, so it goes to 100,100. For
// a 1260-wide frame the shift of 280 would put the top at y 20, so the top is held at the area's
// top of 24, or 32 below the strut.
TEST(WindowPlacement, AWindowTooWideForItsCornerGoesBackUpTheCascade)
{
    // Under a 32-pixel panel that sets only a strut: the room no window manager shares out.
    const Screens underPanel{{QRect(0, 0, 1280, 800)}, {QRect(0, 32, 1280, 768)}, 0};
    struct Row {
        const char* what;
        Screens screens;
        QRect frame;
        QRect expected;
    } rows[] = {
        {"room enough right of it", oneScreen(), {300, 300, 900, 150}, {300, 300, 900, 150}},
        {"200 too wide: 200 left and up", oneScreen(), {300, 300, 1180, 150}, {100, 100, 1180, 150}},
        {"too wide for the top: at the area's top", oneScreen(), {300, 300, 1260, 150}, {20, 24, 1260, 150}},
        {"kept below a panel's strut", underPanel, {300, 300, 1260, 150}, {20, 32, 1260, 150}},
        {"wider than the screen: at its left edge", oneScreen(), {300, 300, 1400, 150}, {0, 24, 1400, 150}},
    };
    // A frame wider than the screen keeps its width and goes to the area's top-left corner.
    for (const Row& row : rows)
        EXPECT_EQ(WindowPlacement::backAlongCascade(row.frame, row.screens), row.expected) << row.what;
}

TEST(WindowPlacement, AWindowWithoutAPlaceOpensWhereItHidesNoOther)
{
    // A screen without a panel; both sensor frames span their screen's full width, 103 rows tall
    // from y 300. `least` is the minimum size the placement may shrink a window to.
    const Screens large{{QRect(0, 0, 1600, 1000)}, {QRect(0, 0, 1600, 1000)}, 0};
    const QRect sensorsLarge(0, 300, 1600, 103), sensorsSmall(0, 300, 1280, 103);
    const QRect overview(360, 360, 520, 420);
    const QSize least(200, 150);
    struct Row {
        const char* what;
        Screens screens;
        QRect wanted;
        QSize minimum;
        QList<QRect> shown;
        // `expected` in the rows: the overview opens at y 413, 10 below the sensor window's bottom
        // at 403. On the smaller screen it is shortened to 800 - 413 = 387 rows. Beside a frame
        // ending at x 700 it opens at x 710.
        QRect expected;
    } rows[] = {
        {"free where it wants to be", large, {300, 300, 400, 200}, least, {}, {300, 300, 400, 200}},
        {"a text wider than its screen from there moves left", oneScreen(), {300, 300, 1400, 103}, {450, 103}, {}, {0, 300, 1280, 103}},
        {"the overview below the sensor window", large, overview, least, {sensorsLarge}, {360, 413, 520, 420}},
        {"shortened to the room below on a smaller screen", oneScreen(), overview, least, {sensorsSmall}, {360, 413, 520, 387}},
        {"beside a window with no room below it", oneScreen(), overview, least, {{300, 300, 400, 480}}, {710, 360, 520, 420}},
        {"narrowed by no more than a third beside two windows", oneScreen(), overview, least, {sensorsSmall, {330, 413, 600, 300}},
         {933, 413, 347, 387}},
        {"a screen display that cannot shrink goes below", oneScreen(), {330, 330, 600, 300}, {600, 300}, {sensorsSmall},
         {330, 413, 600, 300}},
        // Framed: the sensor window with its title bar, the system information below it.
        {"the extreme values cut a little beside the system information", oneScreen(), {390, 390, 422, 385}, least,
         {{0, 300, 1280, 128}, {300, 438, 560, 340}}, {870, 438, 410, 362}},
        {"the extreme values whole where they hide least, not squeezed into a strip", oneScreen(), {390, 390, 422, 385},
         least, {{0, 250, 1280, 128}, {200, 388, 1080, 340}}, {0, 24, 422, 385}},
        {"no free place: where it wanted to be", oneScreen(), overview, least, {{0, 24, 1280, 776}}, overview},
    };
    // When no place is free, freePlace returns the wanted frame unchanged.
    for (const Row& row : rows) {
        const QRect place = WindowPlacement::freePlace(row.wanted, row.minimum, row.shown, row.screens);
        EXPECT_EQ(place, row.expected) << row.what;
        // Every result in these rows lies wholly within the primary screen's available area.
        EXPECT_TRUE(row.screens.primaryAvailable().contains(place)) << row.what;
        // Cut by no more than a third, if at all.
        EXPECT_GE(place.width() * 3, row.wanted.width() * 2) << row.what;
        EXPECT_GE(place.height() * 3, row.wanted.height() * 2) << row.what;
    }
}

// Each ShownFrame is a frame rectangle followed by two row counts measured from the frame's top.
TEST(WindowPlacement, AWindowWithoutAPlaceLeavesEveryTitleBarAndTheSensorMenuBarClear)
{
    // As xfwm4 frames them: title bars 29 pixels, the sensor window's menu bar 24 below its title bar.
    const Screens wide{{QRect(0, 0, 1600, 1000)}, {QRect(0, 27, 1600, 973)}, 0};
    const Screens small{{QRect(0, 0, 1280, 800)}, {QRect(0, 27, 1280, 773)}, 0};
    // `keptClear` is the number of rows that the check below keeps free at a shown frame's top.
    const WindowPlacement::ShownFrame sensorsWide{{0, 300, 1600, 137}, 29, 53}, sensorsSmall{{0, 300, 1280, 137}, 29, 53};
    const WindowPlacement::ShownFrame overviewWide{{360, 447, 530, 454}, 29, 0}, overviewSmall{{360, 447, 530, 353}, 29, 0};
    const QRect systemInformation(390, 390, 562, 594), extremeValues(510, 510, 430, 394);
    const QSize systemInformationLeast(562, 593), extremeValuesLeast(245, 186);
    struct Row {
        const char* what;
        Screens screens;
        QRect wanted;
        QSize minimum;
        QList<WindowPlacement::ShownFrame> shown;
        QRect expected;
    } rows[] = {
        {"too tall for the room below the sensor window: whole, its lower edge off the screen", wide, systemInformation,
         systemInformationLeast, {sensorsWide, overviewWide}, {900, 447, 562, 594}},
        {"no free place: over the overview's body at the bottom, its title bar held", wide, extremeValues, extremeValuesLeast,
         {sensorsWide, overviewWide, {{900, 447, 562, 594}, 29, 0}}, {0, 606, 430, 394}},
        {"no free place: over the overview's body, the title bars of both held", small, systemInformation,
         systemInformationLeast, {sensorsSmall, overviewSmall}, {718, 447, 562, 594}},
        {"then the extreme values at the left, the lower edge off the screen", small, extremeValues, extremeValuesLeast,
         {sensorsSmall, overviewSmall, {{718, 447, 562, 594}, 29, 0}}, {0, 447, 430, 394}},
        {"below the sensor window over the other one, not over the menu bar where it would hide least", oneScreen(), {390, 390, 422, 385}, {200, 150},
         {{{0, 250, 1280, 128}, 28, 50}, {{200, 388, 1080, 340}, 28, 0}}, {0, 415, 422, 385}},
    };
    for (const Row& row : rows) {
        // The last argument, 29, is the title-bar height of the window being placed.
        const QRect place = WindowPlacement::freePlace(row.wanted, row.minimum, row.shown, row.screens, 29);
        EXPECT_EQ(place, row.expected) << row.what;
        const QRect area = row.screens.primaryAvailable();
        // Only the new window's own 29-row title-bar strip has to lie in the area; its lower edge
        // may leave the screen. In the first row it ends at 447 + 594 = 1041, past 1000.
        EXPECT_TRUE(area.contains(QRect(place.topLeft(), QSize(place.width(), 29)))) << row.what;
        EXPECT_GE(place.left(), area.left()) << row.what;
        EXPECT_LE(place.right(), area.right()) << row.what;
        // The new place must overlap none of the `keptClear` rows at the top of any shown frame.
        for (const auto& shown : row.shown)
            EXPECT_FALSE(place.intersects(QRect(shown.frame.topLeft(), QSize(shown.frame.width(), shown.keptClear)))) << row.what;
    }
}

// With a title-bar height of 0 there is nothing to drag the window back by, so it must fit wholly
// on the screen. The display ends at 117 + 1163 = 1280 and 8 + 792 = 800; the system information
// ends at 1038 + 562 = 1600 and 480 + 520 = 1000.
TEST(WindowPlacement, AWindowGoesWholeRatherThanHalfOffTheScreen)
{
    const Screens openbox{{QRect(0, 0, 1280, 800)}, {QRect(0, 0, 1280, 800)}, 0};
    const Screens wide{{QRect(0, 0, 1600, 1000)}, {QRect(0, 27, 1600, 973)}, 0};
    const WindowPlacement::ShownFrame sensors{{0, 300, 1280, 137}, 29, 53}, sensorsWide{{0, 300, 1600, 137}, 29, 53};
    const QRect display(330, 330, 1163, 792), systemInformation(390, 390, 562, 520);
    struct Row {
        const char* what;
        Screens screens;
        QRect wanted;
        int titleBar;
        QList<WindowPlacement::ShownFrame> shown;
        QRect expected;
    } rows[] = {
        {"a frameless display has no title bar to drag it back by", openbox, display, 0, {sensors}, {117, 8, 1163, 792}},
        {"over the overview's body, not half below the screen", wide, systemInformation, 29,
         {sensorsWide, {{0, 447, 1100, 300}, 29, 0}}, {1038, 480, 562, 520}},
    };
    for (const Row& row : rows) {
        // The minimum passed here is the wanted size, so none of these windows may be shrunk.
        const QRect place = WindowPlacement::freePlace(row.wanted, row.wanted.size(), row.shown, row.screens, row.titleBar);
        EXPECT_EQ(place, row.expected) << row.what;
        EXPECT_TRUE(row.screens.primaryAvailable().contains(place)) << row.what;
    }
}

TEST(WindowPlacement, ToolPanelsAreNoObstaclesButTheFramelessDisplayIs)
{
    // Qt::Tool alone makes a tool panel, which does not count as an obstacle. Adding
    // Qt::FramelessWindowHint makes the screen display, which does.
    QWidget window, panel(nullptr, Qt::Tool), display(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 300, 200);
    panel.setGeometry(500, 100, 200, 200);
    display.setGeometry(100, 400, 300, 200);
    for (QWidget* w : {&window, &panel, &display})
        w->show();
    QList<QRect> frames;
    // The list is compared by frameGeometry, the rectangle that includes the window manager's
    // frame.
    for (const auto& shown : WindowPlacement::shownWindowFrames(nullptr))
        frames.append(shown.frame);
    EXPECT_TRUE(frames.contains(window.frameGeometry()));
    EXPECT_TRUE(frames.contains(display.frameGeometry()));
    EXPECT_FALSE(frames.contains(panel.frameGeometry()));
}
