"""The tray in KDE Plasma's panel (plasmashell's system tray, kded's StatusNotifierWatcher) on KWin's virtual
screen as its user clicks it, natively and on XWayland: what the checks every desktop shares do not see."""

import pytest

from kelvaro_desktop import interface
from kelvaro_desktop.ctest import PROGRAMS
from kelvaro_desktop.desktops import offering
from kelvaro_desktop.interface import POINTER, TRAY, TRAY_MENU
from kelvaro_desktop.plasma import _panel_runs
from kelvaro_desktop.tray import SLOT_HUES, first_run_with_coloured_values, hue_colour, slot_of_pixel
from kelvaro_desktop.waits import WaitTimeout, wait_until, wait_until_steady
from kelvaro_desktop.xfce import pick_menu_bar_values

pytestmark = pytest.mark.ctest(timeout=300)

COLOURS = tuple(hue_colour(hue) for hue in SLOT_HUES)

PLASMA = ("plasma-native", "plasma-xwayland")


def open_menu(desktop, button, count=3):
    seen = []

    def shown():
        seen[:] = desktop.tray_items()
        return len(seen) == count
    try:
        wait_until(shown, "", 60)
    except WaitTimeout:
        raise AssertionError(f"the tray shows {[item.box for item in seen]}, not {count} items of Kelvaro "
                             f"({desktop.screenshot('plasma-tray')})") from None
    items = list(seen)
    desktop.click_item(items[0], button)
    return wait_until(desktop.tray_menu, f"a {button} click on the tray icon opened no menu", 30)


def outside(box, screen):
    x, y, w, h = box
    return x < 0 or y < 0 or x + w > screen[0] or y + h > screen[1]


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("desktop", offering(POINTER, TRAY_MENU, only=PLASMA), indirect=True)
def test_a_left_click_opens_the_menu_and_each_page_of_more_values_opens_on_the_screen(programs, session,
                                                                                       desktop, program):
    """The portable's ~57 values in Kelvaro's menu and in Lite's: a left click opens it, and each page of "More
    Values", opened by the pointer one after the other as a user does, lies whole on the screen (Plasma puts a
    submenu where its line is, and does not move it onto the screen); then Kelvaro's "Extreme Values" clicked in
    it opens that window."""
    first_run_with_coloured_values(session, programs, 3, COLOURS)
    binary = programs.kelvaro if program == "Kelvaro" else programs.lite
    process = session.start(program, binary, "--simulate", programs.computer("portable"))
    process.wait_ready(program)
    open_menu(desktop, "left")
    path, pages = [], 0

    def opened():
        """The menu once the page PAGES deep is shown, its More Values line (where it has one) laid out."""
        shown = node = desktop.tray_menu()
        for depth in range(pages + 1):
            line = next((line for line in node.lines if line.label == "More Values"), None) if node else None
            if node is None or (line is None and depth < pages) or (line is not None and not line.box):
                return None
            if line is None:
                return shown
            node = interface.Menu(None, line.submenu) if line.submenu else None
        return shown
    while True:
        node = wait_until(opened, f"page {pages} of More Values did not open")
        for _ in range(pages):
            node = interface.Menu(None, next(line for line in node.lines if line.label == "More Values").submenu)
        more = next((line for line in node.lines if line.label == "More Values"), None)
        if pages:
            boxes = [w for w in desktop.plasma.windows() if w["popup"] and not w["tooltip"]]
            path.append(desktop.screenshot(f"{desktop.name}-more-values-{pages}"))
            off = [(w["x"], w["y"], w["width"], w["height"]) for w in boxes
                   if outside((w["x"], w["y"], w["width"], w["height"]), desktop.screen)]
            assert not off, f"page {pages} of More Values: menus past the {desktop.screen} screen at {off} ({path[-1]})"
        if more is None:
            break
        assert not outside(more.box, desktop.screen), f"More Values at {more.box}"
        desktop.move(*more.centre)
        pages += 1
    assert pages >= 2, f"only {pages} pages of More Values"
    if program != "Kelvaro":
        return
    extreme = next(line for line in desktop.tray_menu().lines if line.label == "Extreme Values")
    # Pointed at, the pages close; then the click.
    desktop.move(*extreme.centre)
    wait_until(lambda: not any(line.submenu for line in desktop.tray_menu().lines), "the pages did not close", 30)
    desktop.click(*extreme.centre)
    wait_until(lambda: desktop.window("Extreme Values", process.pid), "Extreme Values did not open", 30)


@pytest.mark.parametrize("desktop", offering(POINTER, TRAY, only=("plasma-xwayland",)), indirect=True)
def test_after_the_count_goes_down_the_hidden_items_list_no_value(programs, session, desktop):
    """Eight coloured values, then one: clicked, the "^" of Plasma's tray shows its hidden items, and none of
    them is one of Kelvaro's (a passive item would be listed there with its live value)."""
    first_run_with_coloured_values(session, programs, 8, COLOURS)
    process = session.start("Kelvaro", programs.kelvaro, "--simulate", programs.computer("portable"))
    process.wait_ready("Kelvaro")
    wait_until(lambda: len(desktop.tray_items()) == 8, "the tray shows no 8 items", 60)
    pick_menu_bar_values(session, process.pid, 1)
    wait_until(lambda: len(desktop.tray_items()) == 1, "the tray shows more than 1 item", 60)
    def expander():
        # The one mark of the panel lower than an icon, where it stays once the panel has laid out the rest.
        runs, _ = _panel_runs(desktop.plasma, desktop.plasma.screenshot_pixels())
        return next((box for box, _ in runs if box[3] <= 10 and box[2] <= 16), None)
    arrow = wait_until_steady(expander, "the tray's expander shown in one place", 30)
    before = {w["internalId"] for w in desktop.plasma.windows()}
    desktop.click(arrow[0] + arrow[2] // 2, arrow[1] + arrow[3] // 2)
    popup = wait_until(lambda: next((w for w in desktop.plasma.windows() if w["internalId"] not in before
                                     and not w["tooltip"]), None), "the hidden items did not open", 30)
    x0, y0 = max(0, popup["x"]), max(0, popup["y"])
    area = [(x, y) for y in range(y0, min(desktop.screen[1], popup["y"] + popup["height"]))
            for x in range(x0, min(desktop.screen[0], popup["x"] + popup["width"]))]

    def drawn():
        # Its items drawn: Plasma's own are listed there too.
        _, _, rows = desktop.plasma.screenshot_pixels()
        pixels = [tuple(rows[y][3 * x:3 * x + 3]) for x, y in area]
        return pixels if len(pixels) - max(map(pixels.count, set(pixels[::97]))) > 500 else None
    pixels = wait_until(drawn, "the hidden items were not drawn", 30)
    shot = desktop.screenshot("plasma-hidden-items")
    slots = {}
    for pixel in pixels:
        slot = slot_of_pixel(pixel)
        if slot is not None:
            slots[slot] = slots.get(slot, 0) + 1
    listed = sorted(slot for slot, n in slots.items() if n >= 10)
    assert not listed, f"Plasma's hidden items list the values of slots {listed} after 8 -> 1 ({shot})"
