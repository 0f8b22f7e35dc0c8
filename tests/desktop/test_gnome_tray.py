"""The tray in GNOME Shell's panel (its AppIndicator extension: the StatusNotifierWatcher and host), as its
user sees it: headless on Wayland, the programs on its XWayland."""

import re

import pytest

from kelvaro_desktop import tray
from kelvaro_desktop.ctest import PROGRAMS
from kelvaro_desktop.desktops import offering
from kelvaro_desktop.interface import TRAY, TRAY_MENU
from kelvaro_desktop.gnome import SCREEN_HEIGHT, SCREEN_WIDTH, pixels
from kelvaro_desktop.tray import SLOT_HUES, first_run_with_coloured_values, hue_colour, slot_of_hue
from kelvaro_desktop.waits import WaitTimeout, wait_until, wait_until_steady

COLOURS = tuple(hue_colour(hue) for hue in SLOT_HUES)


def shown_slots(shell, pid, name):
    """The slots of PID's icons as the panel draws them, left to right (each told by its colour; None for
    one of no slot colour), with a screenshot NAME of the screen."""
    icons = shell.icons_of(pid)
    shot = shell.screenshot(name)
    return [slot_of_hue(p for row in pixels(shot, icon["icon_box"]) for p in row) for icon in icons]


def wait_slots_in_order(shell, pid, count, name):
    return tray.wait_slots_in_order(lambda: shown_slots(shell, pid, name), count, "panel")


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("desktop", offering(TRAY, only=["gnome-xwayland"]), indirect=True)
def test_each_value_reads_beside_its_icon_at_one_size(programs, session, desktop, program):
    """The panel's icons are 16 px, too small for digits: with three values each icon has its value beside it
    as a label the panel draws in its own font, and the labels' text is of one height on the screenshot."""
    first_run_with_coloured_values(session, programs, 3, COLOURS)
    binary = programs.kelvaro if program == "Kelvaro" else programs.lite
    process = session.start(program, binary, "--simulate", programs.computer("portable"))
    process.wait_ready(program)

    def labelled():
        icons = desktop.shell.icons_of(process.pid)
        return icons if len(icons) == 3 and all(icon["label"] and icon["label_box"][2] for icon in icons) else None
    # Values change each second: where the labels lie, steady at two looks in a row.
    icons = wait_until_steady(labelled, f"{program}'s three icons with their labels",
                              key=lambda icons: [icon["label_box"] for icon in icons])
    shot = desktop.screenshot(f"gnome-{program}-labels")
    heights = []
    for slot, icon in enumerate(icons, 1):
        assert re.fullmatch(r"[\d.,]+ ?\S+", icon["label"]), f"slot {slot}'s label reads {icon['label']!r}, not a value"
        assert icon["icon_box"][2] == 16, f"the panel draws icons {icon['icon_box'][2]} px wide, not 16"
        # Light text on the dark panel: the rows it inks.
        inked = [any(sum(p) > 3 * 160 for p in row) for row in pixels(shot, icon["label_box"])]
        assert any(inked), f"slot {slot}'s label {icon['label']!r} is not drawn"
        heights.append(len(inked) - inked[::-1].index(True) - inked.index(True))
    labels = [icon["label"] for icon in icons]
    print(f"{program}'s labels: {labels}, {heights} px high; screenshot {shot}")
    assert len(set(heights)) == 1, f"the labels {labels} are {heights} px high"
    process.quit_cleanly(program)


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
