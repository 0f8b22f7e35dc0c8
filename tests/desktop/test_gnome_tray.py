"""The tray in GNOME Shell's panel (its AppIndicator extension: the StatusNotifierWatcher and host), as its
user sees it: headless on Wayland, the programs on its XWayland."""

import pytest

from kelvaro_desktop import tray
from kelvaro_desktop.ctest import PROGRAMS
from kelvaro_desktop.desktops import offering
from kelvaro_desktop.interface import TRAY, TRAY_MENU
from kelvaro_desktop.gnome import SCREEN_HEIGHT, SCREEN_WIDTH, pixels
from kelvaro_desktop.tray import SLOT_HUES, first_run_with_coloured_values, hue_colour, slot_of_hue, slot_of_pixel
from kelvaro_desktop.waits import WaitTimeout, wait_until

COLOURS = tuple(hue_colour(hue) for hue in SLOT_HUES)


def shown_slots(shell, pid, name):
    """The slots of PID's icons as the panel draws them, left to right (each told by its colour; None for
    one of no slot colour), with a screenshot NAME of the screen."""
    icons = shell.icons_of(pid)
    shot = shell.screenshot(name)
    return [slot_of_hue(p for row in pixels(shot, icon["icon_box"]) for p in row) for icon in icons]


def wait_slots_in_order(shell, pid, count, name):
    return tray.wait_slots_in_order(lambda: shown_slots(shell, pid, name), count, "panel")


@pytest.mark.parametrize("desktop", offering(TRAY, only=["gnome-xwayland"]), indirect=True)
def test_each_icon_holds_its_text_whole_and_at_one_size(programs, session, desktop):
    """The panel draws the 16-px picture: with three named values ("SMC A: 38°C" and the like) no line of an
    icon's text reaches the picture's left or right edge, where it would be cut, and the digits of every slot
    are of one height."""
    first_run_with_coloured_values(session, programs, 3, COLOURS)
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", programs.computer("portable"))
    kelvaro.wait_ready("Kelvaro")
    wait_slots_in_order(desktop.shell, kelvaro.pid, 3, "gnome-icons")
    heights = []
    for slot, item in enumerate([i for i in desktop.tray_items() if i.pid == kelvaro.pid], 1):
        w = len(item.picture)
        assert w == 16, f"the panel draws icons {w} px wide, not 16"
        # The text is drawn in the slot's colour; the plate around it is grey.
        coloured = [[slot_of_pixel(p) == slot for p in row] for row in item.picture]
        edges = [i for i in (0, 1, w - 2, w - 1) if any(row[i] for row in coloured)]
        assert not edges, f"slot {slot}'s text reaches the columns {edges} of its 16-px icon: it is cut"
        assert sum(map(sum, coloured)) > 10, f"slot {slot}'s icon shows no text"
        # The digits: the first run of rows with text in them.
        inked = [any(row) for row in coloured]
        top = inked.index(True)
        heights.append(next((i for i in range(top, w) if not inked[i]), w) - top)
    assert len(set(heights)) == 1, f"the slots' digits are {heights} px high"
    kelvaro.quit_cleanly("Kelvaro")


def off_the_screen(menu):
    """The labels of MENU's lines not wholly on the screen, and "the menu" where its box is not. (A submenu
    opens in place as a view the wheel scrolls: its lines lie within the menu's box, or scrolled out of it.)"""
    off = [line.label for line in menu.lines if line.label != "-" and
           (line.box is None or not within(line.box))]
    return off + ([] if within(menu.box) else ["the menu"])


def open_menu(desktop, icon, button, whole, clicks=3):
    """The menu WHOLE finds once a BUTTON click on ICON opened it, clicked again as a user would where a click
    opened nothing (one taken while the Shell was busy mapping a window); None where none did."""
    for _ in range(clicks):
        desktop.click_item(icon, button)
        try:
            return wait_until(whole, "", 10)
        except WaitTimeout:
            if desktop.tray_menu():
                desktop.keys("Escape")
    return None


def within(box):
    x, y, w, h = box
    return x >= 0 and y >= 0 and x + w <= SCREEN_WIDTH and y + h <= SCREEN_HEIGHT


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("desktop", offering(TRAY_MENU, only=["gnome-xwayland"]), indirect=True)
def test_every_command_of_the_menu_lies_on_the_screen(programs, session, desktop, program):
    """The simulated portable with one value in the tray: a left click on the icon opens the menu, Escape closes
    it and a right click opens it again; it lists the other values and the program's commands, every line on
    the 1600x1000 screen, Kelvaro's "Preferences…" and the quit among them; the values beyond are under "More
    Values", which a click opens in place, every command still on the screen."""
    first_run_with_coloured_values(session, programs, 1, COLOURS)
    binary = programs.kelvaro if program == "Kelvaro" else programs.lite
    process = session.start(program, binary, "--simulate", programs.computer("portable"))
    process.wait_ready(program)
    icon = wait_until(lambda: [item for item in desktop.tray_items() if item.pid == process.pid], "the icon")[0]
    # Filled as the host reads the items over the bus: the quit is there once it is whole.
    def whole():
        menu = desktop.tray_menu()
        return menu if menu and any(line.label.startswith("Quit") for line in menu.lines) else None
    for button in ("left", "right"):
        menu = open_menu(desktop, icon, button, whole)
        assert menu, f"{button} clicks on {program}'s icon opened no menu with its commands"
        if button == "left":
            desktop.keys("Escape")
            wait_until(lambda: desktop.tray_menu() is None, "Escape did not close the menu")
    shot = desktop.screenshot(f"gnome-{program}-menu")
    x, y, w, h = menu.box
    print(f"{program}'s menu: {w}x{h} at ({x},{y}), {len(menu.lines)} lines; screenshot {shot}")
    assert not off_the_screen(menu), f"{program}'s menu ({w}x{h} at {x},{y}) has lines off the " \
        f"{SCREEN_WIDTH}x{SCREEN_HEIGHT} screen: {off_the_screen(menu)[-5:]}"
    labels = [line.label for line in menu.lines]
    if program == "Kelvaro":
        assert any(label.startswith("Preferences") for label in labels), f"no Preferences… in {labels}"
    more = next((line for line in menu.lines if line.label == "More Values"), None)
    assert more is not None, f"{program}'s menu holds no More Values: {labels}"
    desktop.click(*more.centre)
    opened = wait_until(lambda: (lambda m: m if m and any(line.submenu for line in m.lines) else None)(
        desktop.tray_menu()), f"a click on {program}'s More Values did not open it")
    desktop.screenshot(f"gnome-{program}-menu-more")
    off = off_the_screen(opened)
    assert not off, f"{program}'s menu with More Values open has lines off the screen: {off[-5:]}"
    desktop.keys("Escape")
    process.quit_cleanly(program)
