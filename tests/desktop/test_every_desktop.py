"""What must hold on every desktop, checked once on each that offers what a check needs (desktops.offering):
the screen display never in the pointer's way, alerts over it, windows whole on the screen, the tray's slots
in order, and the tray's menu as a user clicks it."""

import collections
import itertools
import time

import pytest

from kelvaro_desktop.ctest import PROGRAMS
from kelvaro_desktop.desktop import alert_panel_at_start
from kelvaro_desktop.desktops import offering
from kelvaro_desktop.gnome import pixels
from kelvaro_desktop.interface import KEYBOARD, POINTER, TRAY, TRAY_MENU, NoInput
from kelvaro_desktop.tray import SLOT_HUES, first_run_with_coloured_values, hue_colour, slot_of_hue
from kelvaro_desktop.waits import WaitTimeout, wait_until, wait_until_steady

COLOURS = tuple(hue_colour(hue) for hue in SLOT_HUES)
# Faults these checks found and that are not mended yet, by check and case (its id, the desktop's first): each
# fails as expected, strict where the fault is the program's, so that the check tells once it holds.
DISPLAY_WHOLE = "test_the_displays_first_show_and_system_information_lie_whole_on_the_screen"
DISPLAY_AT_START = "test_the_display_shown_on_the_desktop_at_start_lies_whole_on_the_screen"
CLICKS_THROUGH = "test_clicks_between_the_displays_values_reach_the_window_below"
TRAY_MENU_CLICKS = "test_the_tray_menu_opens_on_either_click_within_the_screen_and_quits"
MUTTER_FOCUSES = "mutter gives each new Wayland window the keyboard (Qt 6.4 cannot ask it not to), and an " \
    "activation token asked for to hand it back comes without the time of the user's key, so mutter ignores it"
KWIN_FOCUSES = "KWin gives each new Wayland window the keyboard, which Qt 6.4 cannot ask it not to"
QUESTION_NOT_SHOWN = "the colour question, the sensor window and the display are not all shown"
KNOWN_FAULTS = {
    (DISPLAY_AT_START, "weston-xwayland"):
        (True, "weston's X window manager keeps the place asked for at the map, and places a window asking for "
               "the screen's corner anywhere: the display, sized to the screen, reaches past its edges"),
    (TRAY_MENU_CLICKS, "plasma-xwayland-KelvaroLite"):
        (False, "the program's own menu on XWayland gets no keys from KWin while no X window of Lite's is active"),
    (CLICKS_THROUGH, "gnome-native-above"): (True, MUTTER_FOCUSES, "KeyboardTaken"),
    (CLICKS_THROUGH, "gnome-native-above-read-hourly"): (True, MUTTER_FOCUSES, "KeyboardTaken"),
    (CLICKS_THROUGH, "gnome-native-desktop"): (True, MUTTER_FOCUSES, "KeyboardTaken"),
    (CLICKS_THROUGH, "plasma-xwayland-desktop"):
        (False, "KWin 5.27 hit-tests an X window by its Wayland surface, whose input region XWayland 22 does not "
                "take from the X input shape: the display on the desktop takes the clicks"),
    (CLICKS_THROUGH, "plasma-native-desktop"):
        (False, "the display on the desktop is a surface of the layer shell under the windows kept below, the "
                "test's too"),
    (CLICKS_THROUGH, "plasma-native-above"): (False, KWIN_FOCUSES, "KeyboardTaken"),
    (CLICKS_THROUGH, "plasma-native-above-read-hourly"): (False, KWIN_FOCUSES, "KeyboardTaken"),
    ("test_an_alert_lies_over_the_screen_display_above_the_windows", "plasma-native-colour-question"):
        (False, QUESTION_NOT_SHOWN),
    ("test_an_alert_lies_over_the_screen_display_above_the_windows", "plasma-xwayland-colour-question"):
        (False, QUESTION_NOT_SHOWN),
}


class KeyboardTaken(AssertionError):
    """The screen display took the keyboard: a fault that leaves the rest of its check to hold."""


@pytest.fixture(autouse=True)
def known_fault(request):
    """A known fault's case fails as expected; one that names its exception class, with that class only."""
    callspec = getattr(request.node, "callspec", None)
    fault = KNOWN_FAULTS.get((request.node.originalname, callspec and callspec.id))
    if fault:
        raises = globals()[fault[2]] if len(fault) > 2 else None
        request.applymarker(pytest.mark.xfail(strict=fault[0], reason=fault[1], raises=raises))


# The simulated portable's values span the screen display over more than this; an alert is narrower.
DISPLAY_WIDTH = 600
CLICKS = 25


def binary(programs, program):
    return programs.kelvaro if program == "Kelvaro" else programs.lite


def start(desktop, programs, name, program="Kelvaro"):
    process = desktop.start(name, binary(programs, program), "--simulate", programs.computer("portable"))
    process.wait_ready(program)
    return process


def first_run(desktop, programs):
    start(desktop, programs, "first").quit_cleanly("the first run of Kelvaro")


def set_preferences(session, shown=True, still=False, **machine):
    """The stored preferences open the screen display at the next start, or with SHOWN False keep it hidden
    (with MACHINE's settings); STILL, its values read once an hour only."""
    stored = session.read_preferences()
    stored["FloatingWindowOpen"] = shown
    if still:
        stored["UpdateInterval"] = 3600
    for each in stored["MachinePreferences"].values():
        each.update(machine)
    session.write_preferences(stored)


def display(desktop):
    """The screen display (titled as the program, the widest such window), None while it is hidden."""
    shown = [w for w in desktop.windows() if w.title == "Kelvaro" and w.frame[2] >= DISPLAY_WIDTH
             and not w.minimized]
    return max(shown, key=lambda w: w.frame[2], default=None)


def settled(what, timeout=60):
    """Until WHAT() gives the same true value twice running: a window placed and sized for good."""
    return wait_until_steady(what, "a window that keeps its place", timeout, interval=0.3)


def whole(box, screen):
    x, y, w, h = box
    return x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1]


def focus(desktop, title):
    """Clicks on the empty right part of the menu bar of the window TITLE, as a user gives it the keyboard: each
    further left than the last, as a user clicks beside a value of the display above the windows."""
    tries = itertools.count()

    def focused():
        window = desktop.window(title)
        if window is None or window.focused:
            return window
        x, y, w, _ = window.client
        # Clear of the menus, which take the bar's first 300 pixels.
        steps = [s for s in range(30, w - 300, 45)][:8] or [30]
        desktop.click(x + w - steps[next(tries) % len(steps)], y + 8)
        return None
    return wait_until(focused, f"the window '{title}' did not take the focus", 60, interval=0.5)


def toggle_display(desktop, shown):
    """Ctrl+D in the sensor window until the screen display is SHOWN (or hidden): a busy desktop can let a key
    go before the window it gave the keyboard has it. Pressed again only after half a minute without effect."""
    for _ in range(3):
        focus(desktop, "Sensors")
        desktop.keys("ctrl+d")
        try:
            return wait_until(lambda: (display(desktop) is not None) == shown, "", 30)
        except WaitTimeout:
            pass
    raise AssertionError(f"Ctrl+D did not {'show' if shown else 'hide'} the screen display")


def menu_bar(desktop, title, *keys):
    """The menu bar of the window TITLE opened with a click on its first menu, then KEYS."""
    window = focus(desktop, title)
    x, y, _, _ = window.client
    desktop.click(x + 20, y + 8)
    if TRAY_MENU in desktop.offers:
        wait_until(desktop.menu, "a click on the menu bar opened no menu", 30)
    desktop.keys(*keys)


def gaps(png, box, count, windows=(), border=0, margin=4):
    """COUNT points of BOX, spread over it, where the window below shows between the display's values: of the
    colour most of the box has, as are the points within MARGIN around them, and not within BORDER of any of
    WINDOWS."""
    rows = pixels(png, box)
    background = collections.Counter(p for row in rows[::4] for p in row[::4]).most_common(1)[0][0]
    h, w = len(rows), len(rows[0])

    def clear(x, y):
        return all(0 <= y + dy < h and 0 <= x + dx < w and rows[y + dy][x + dx] == background
                   for dy in range(-margin, margin + 1, 4) for dx in range(-margin, margin + 1, 4))
    def near(x, y):
        return any(wx - border <= box[0] + x < wx + ww + border and wy - border <= box[1] + y < wy + wh + border
                   for wx, wy, ww, wh in windows)
    free = [(x, y) for y in range(margin, h - margin, 6) for x in range(margin, w - margin, 6)
            if clear(x, y) and not near(x, y)]
    assert len(free) >= count, f"the display's box {box} shows the window below at {len(free)} points only"
    side = int(count ** 0.5)
    chosen = []
    for i in range(count):
        tx, ty = (i % side + 0.5) * w / side, (i // side + 0.5) * h / side
        point = min((p for p in free if p not in chosen), key=lambda p: (p[0] - tx) ** 2 + (p[1] - ty) ** 2)
        chosen.append(point)
    return [(box[0] + x, box[1] + y) for x, y in chosen]


@pytest.mark.parametrize("backdrop, still", ((False, False), (True, False), (False, True)),
                         ids=("above", "desktop", "above-read-hourly"))
@pytest.mark.parametrize("desktop", offering(POINTER, KEYBOARD), indirect=True)
def test_clicks_between_the_displays_values_reach_the_window_below(programs, session, desktop, backdrop, still):
    """The screen display above the windows or on the desktop, shown by Ctrl+D in the sensor window, a window of
    the test's own under it: the keyboard stays with the sensor window, 25 left clicks between its values reach
    that window, one press each, and the display never takes the keyboard."""
    first_run(desktop, programs)
    # Where the display's text is its window's shape (no compositor), each new value reshapes it and the X
    # server paints anew what lies under it: a busy machine's X server then answers the test's clicks minutes
    # late. Still values keep the gaps, too, where the screenshot shows them. Read once an hour, they leave the
    # display with the shape it had when shown: no new value sends it again.
    set_preferences(session, False, still=still, ScreenWindowIsBackdrop=backdrop)
    kelvaro = start(desktop, programs, "kelvaro")
    toggle_display(desktop, True)
    shown = settled(lambda: display(desktop))
    focused = []

    def kept():
        focused[:] = [w.title for w in desktop.windows() if w.focused]
        return focused == ["Sensors"]
    try:
        wait_until_steady(kept, "", 30)
        taken = None
    except WaitTimeout:
        taken = f"the display shown took the keyboard from the sensor window: {focused}"
        focus(desktop, "Sensors")
    try:
        below = desktop.counting_window(shown.frame)
    except NoInput as e:
        pytest.skip(str(e))

    stack = []

    def under():
        stack[:] = desktop.windows()
        shown = display(desktop)
        titles = [w.title for w in stack]
        handles = [w.handle for w in stack]
        return "below" in titles and shown is not None and shown.handle in handles and \
            handles.index(shown.handle) < titles.index("below")
    try:
        wait_until(under, "the test's window under the screen display")
    except WaitTimeout:
        raise AssertionError("the test's window is not under the screen display, from the top down: " +
                             ", ".join(f"'{w.title}' {w.frame} {w.layer}" for w in stack)) from None
    shot = desktop.screenshot(f"every-desktop-clicks-{desktop.name}-{'desktop' if backdrop else 'above'}")
    # Where the window manager takes presses beside a frame (to resize the window), none is clicked there.
    over = [w.frame for w in stack if w.title not in ("below", "Kelvaro")] if desktop.resize_border else []
    # A Wayland surface's input region is the text's shape in cells of 8 pixels, with short runs between joined.
    margin = 24 if desktop.name.endswith("native") else 4
    for number, (x, y) in enumerate(gaps(shot, shown.frame, CLICKS, over, desktop.resize_border, margin), 1):
        desktop.click(x, y)
        wait_until(lambda: below.presses() >= number,
                   f"click {number} at ({x},{y}) between the display's values did not reach the window below")
        now = display(desktop)
        assert now is not None and not now.focused, f"click {number} at ({x},{y}) gave the display the keyboard"
    assert below.presses() == CLICKS, f"{below.presses()} presses reached the window below of {CLICKS} clicks"
    focused = [w.title for w in desktop.windows() if w.focused]
    assert focused and "Kelvaro" not in focused, f"the keyboard went to {focused} after the clicks"
    below.close()
    kelvaro.quit_cleanly("Kelvaro")
    if taken:
        raise KeyboardTaken(taken)


@pytest.mark.parametrize("alert", ("sensor-alert", "colour-question"))
@pytest.mark.parametrize("desktop", offering(), indirect=True)
def test_an_alert_lies_over_the_screen_display_above_the_windows(programs, session, desktop, alert):
    """The screen display above the windows, shown at the start: the Sensor Alert panel a gauge over its limit
    opens at the start, and the start-up colour question, lie over it in the stack."""
    if alert == "sensor-alert":
        alert_panel_at_start(session, programs, start=desktop.start)
    else:
        first_run(desktop, programs)
        # The colour question waits for an answer.
        session.environment.pop("KELVARO_NONINTERACTIVE")
    set_preferences(session, ScreenWindowIsBackdrop=False)
    kelvaro = desktop.start("kelvaro", programs.kelvaro, "--simulate", programs.computer("portable"))
    stack = []

    def question(w):
        return w.title == "Sensor Alert" if alert == "sensor-alert" else \
            w.title == "Kelvaro" and w.frame[2] < DISPLAY_WIDTH

    def over():
        stack[:] = desktop.windows()
        shown = display(desktop)
        found = next((i for i, w in enumerate(stack) if question(w)), None)
        handles = [w.handle for w in stack]
        return shown is not None and found is not None and shown.handle in handles and \
            found < handles.index(shown.handle)

    def showing():
        over()
        return display(desktop) is not None and any(question(w) for w in stack) and \
            any(w.title == "Sensors" for w in stack)
    wait_until(showing, f"the {alert}, the sensor window and the display shown",
               abort=lambda: None if kelvaro.running() else "Kelvaro ended")
    # An alert is raised a turn after a window maps over it: the stack the desktop settles on is checked.
    try:
        wait_until_steady(over, "", 30, key=lambda _: [(w.handle, w.frame) for w in stack])
    except WaitTimeout:
        raise AssertionError(f"the screen display lies over the {alert}, from the top down: " +
                             ", ".join(f"'{w.title}' {w.frame}" for w in stack)) from None
    finally:
        desktop.screenshot(f"every-desktop-{alert}-{desktop.name}")
    kelvaro.kill()


@pytest.mark.parametrize("desktop", offering(POINTER, KEYBOARD), indirect=True)
def test_the_displays_first_show_and_system_information_lie_whole_on_the_screen(programs, session, desktop):
    """A first start: Ctrl+D shows the screen display whole on the screen. With the Sensor Information panel
    open (a double click on a row of the overview), Window > System Information opens whole on the screen."""
    kelvaro = start(desktop, programs, "kelvaro")
    toggle_display(desktop, True)
    shown = settled(lambda: display(desktop))
    desktop.screenshot(f"every-desktop-first-display-{desktop.name}")
    assert whole(shown.frame, desktop.screen), \
        f"the display's first show {shown.frame} reaches past the screen {desktop.screen}"
    toggle_display(desktop, False)

    overview = wait_until(lambda: next((w for w in desktop.windows() if w.title.startswith("Sensor Overview")), None),
                          "the first start showed no overview")
    x, y, _, _ = overview.client

    def panel():
        if desktop.window("Sensor Information"):
            return True
        desktop.click(x + 56, y + 92)
        desktop.click(x + 56, y + 92)
        return False
    wait_until(panel, "a double click on a row of the overview opened no Sensor Information panel", interval=1)
    # The Window menu, last of the bar: System Information is its seventh item from the end. On a busy desktop
    # the keys can come before the menu takes the keyboard: the menu is then gone and nothing opened.
    asked = []

    def system_information():
        found = next((w.frame for w in desktop.windows() if w.title.startswith("System Information")), None)
        if not found and len(asked) < 3 and (not asked or time.monotonic() - asked[-1] > 10):
            menu_bar(desktop, "Sensors", "Left", *["Up"] * 6, "Return")
            asked.append(time.monotonic())
        return found
    info = settled(system_information, 90)
    desktop.screenshot(f"every-desktop-system-information-{desktop.name}")
    assert whole(info, desktop.screen), f"System Information {info} reaches past the screen {desktop.screen}"
    kelvaro.quit_cleanly("Kelvaro")


def slots(desktop):
    """The slots the tray shows left to right, each told by its colour (None for one of no slot colour)."""
    return [slot_of_hue(p for row in item.picture for p in row) for item in desktop.tray_items()]


def slots_in_order(desktop, count, when):
    seen = []

    def in_order():
        seen[:] = slots(desktop)
        return seen == list(range(1, count + 1))
    try:
        wait_until(in_order, "", 60, interval=0.5)
    except WaitTimeout:
        desktop.screenshot(f"every-desktop-tray-{desktop.name}-{when}")
        raise AssertionError(f"{when}: the tray shows the slots {seen} left to right, not 1 to {count}") from None


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("desktop", offering(TRAY, KEYBOARD), indirect=True)
def test_the_tray_shows_the_slots_in_order_after_each_count(programs, session, desktop, program):
    """Eight slot colours: Kelvaro's count changed from Display > Menu Bar 1 -> 3 -> 2 -> 6 -> 8 -> 3, Lite
    started with 3: each time slots 1 to N left to right, and no item beyond the count."""
    counts = (1, 3, 2, 6, 8, 3) if program == "Kelvaro" else (3,)
    first_run_with_coloured_values(session, programs, counts[0], COLOURS, start=desktop.start)
    process = start(desktop, programs, program, program)
    for count in counts:
        if count != counts[0]:
            # Display (the fourth menu), its first item (Menu Bar), the item COUNT below No Values.
            menu_bar(desktop, "Sensors", "Right", "Right", "Right", "Home", "Right", *["Down"] * count, "Return")
        slots_in_order(desktop, count, f"at {count} values")
    desktop.screenshot(f"every-desktop-tray-{desktop.name}-{program}")
    process.quit_cleanly(program)


def menu_shown(desktop):
    """The tray menu once it keeps its place and size (a host that draws it fills it as the lines come)."""
    settled(lambda: (lambda m: m and tuple(levels(m)))(desktop.tray_menu()), 30)
    return desktop.tray_menu()


def levels(menu):
    return menu.levels or [menu.box]


def close_menu(desktop):
    def closed():
        if desktop.tray_menu() is None:
            return True
        desktop.keys("Escape")
        return False
    wait_until(closed, "the tray menu did not close on Escape", 30, interval=0.5)


def submenu_shown(desktop, timeout=60):
    try:
        return wait_until(lambda: (lambda m: m if m and len(levels(m)) > 1 else None)(desktop.tray_menu()),
                          "a submenu", timeout)
    except WaitTimeout:
        return None


# More Values holds more lines than the other submenus (Application Icon's three): it is taller than this.
MORE_VALUES_TALLER = 150


def submenus(desktop, menu):
    """The submenus shown on the way to More Values, each the menu with it open: the pointer on its line, or
    where the host's lines cannot be read (the program's own menu: Qt offers no popup to assistive tools), the
    keys down from the top, into each line that opens one."""
    more = next((line for line in menu.lines if line.label == "More Values"), None)
    if more is not None:
        desktop.move(*more.centre)
        # Where the host opens a submenu in place, on a click only (GNOME Shell).
        opened = submenu_shown(desktop, 5)
        if not opened:
            desktop.click(*more.centre)
            opened = submenu_shown(desktop)
        assert opened, "the pointer on More Values opened no submenu"
        return [opened]
    # Down from the top, where More Values is the first line: a line that opens nothing is known only once
    # a wait for its submenu has passed.
    found = []
    desktop.keys("Down")
    for _ in range(40):
        desktop.keys("Right")
        opened = submenu_shown(desktop, 5)
        if not opened:
            desktop.keys("Down")
            continue
        found.append(opened)
        if levels(opened)[-1][3] > MORE_VALUES_TALLER:
            return found
        # Back to its line, and on to the next: a GTK menu (XFCE's panel draws it) keeps a submenu open after
        # Left while its line stays selected, and closes it as another line is.
        desktop.keys("Left", "Down")
        wait_until(lambda: len(levels(desktop.tray_menu())) == 1, "Left and Down did not close a submenu", 30)
    raise AssertionError(f"no line of the tray menu opened More Values; submenus seen: {found}")


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("desktop", offering(POINTER, TRAY, TRAY_MENU), indirect=True)
def test_the_tray_menu_opens_on_either_click_within_the_screen_and_quits(programs, session, desktop, program):
    """Three values in the tray: a real left click and a real right click on the first item each open the
    menu, every level of it (More Values too) within the screen; its last item, Quit, clicked, ends the
    program."""
    first_run_with_coloured_values(session, programs, 3, COLOURS, start=desktop.start)
    process = start(desktop, programs, program, program)
    items = wait_until(lambda: (lambda found: found if len(found) == 3 else None)(desktop.tray_items()),
                       "three items in the tray")
    for button in ("left", "right"):
        desktop.click_item(items[0], button)
        menu = menu_shown(desktop)
        assert whole(menu.box, desktop.screen), f"the {button} click's menu {menu.box} reaches past the screen"
        shown = submenus(desktop, menu)
        desktop.screenshot(f"every-desktop-tray-menu-{desktop.name}-{program}-{button}")
        outside = [box for opened in shown for box in levels(opened) if not whole(box, desktop.screen)]
        assert not outside, f"levels of the {button} click's menu reach past the screen {desktop.screen}: {outside}"
        close_menu(desktop)
    desktop.click_item(items[0], "right")
    menu = menu_shown(desktop)
    quit_line = next((line for line in menu.lines if line.label.startswith("Quit")), None)
    x, y, w, h = menu.box
    desktop.click(*(quit_line.centre if quit_line else (x + w // 2, y + h - 10)))
    status = process.wait_ended(f"Quit in the tray menu did not end {program}", 60)
    assert status == 0, f"{program} ended with status {status} after Quit in the tray menu"


@pytest.mark.parametrize("desktop", offering(KEYBOARD, only=("xfce", "openbox")), indirect=True)
def test_a_second_start_without_a_token_brings_back_every_minimized_window(programs, session, desktop):
    """The sensor window and the overview minimized, Kelvaro started again from a terminal (no start-up token,
    so no time of a user's action to show with): both come back, shown and not minimized."""
    session.write_preferences({"PreferencesVersion": 3, "SensorWindowOpen": True, "OverviewOpen": True})
    kelvaro = start(desktop, programs, "kelvaro")

    def mine(minimized):
        return sorted(w.title.split(" - ")[0] for w in desktop.windows()
                      if w.pid == kelvaro.pid and w.minimized == minimized and w.title.startswith("Sensor"))
    both = ["Sensor Overview", "Sensors"]
    wait_until_steady(lambda: mine(False) == both, "the sensor window and the overview shown")
    for window in [w for w in desktop.windows() if w.pid == kelvaro.pid and w.title.startswith("Sensor")]:
        desktop.minimize(window)
    wait_until(lambda: mine(True) == both, "the sensor window and the overview minimized")
    assert not {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"} & set(session.environment)
    second = desktop.start("second", binary(programs, "Kelvaro"), "--simulate", programs.computer("portable"))
    assert second.wait_ended("the second start did not end", 60) == 0, "the second start failed"
    try:
        wait_until_steady(lambda: mine(False) == both, "", 30)
    except WaitTimeout:
        raise AssertionError(f"after the second start, shown: {mine(False)}, minimized: {mine(True)}") from None
    finally:
        desktop.screenshot(f"every-desktop-second-start-{desktop.name}")
    kelvaro.quit_cleanly("Kelvaro")


# sway lists no surface of its layer shell, where the display lies on the desktop.
@pytest.mark.parametrize("desktop", [d for d in offering() if d.values[0] != "sway-native"], indirect=True)
def test_the_display_shown_on_the_desktop_at_start_lies_whole_on_the_screen(programs, session, desktop):
    """The screen display stored open on the desktop, with no place of its own yet: shown at the next start,
    it lies whole on the screen."""
    first_run(desktop, programs)
    set_preferences(session, ScreenWindowIsBackdrop=True)
    kelvaro = start(desktop, programs, "kelvaro")
    shown = settled(lambda: (lambda w: w and w.frame)(display(desktop)))
    desktop.screenshot(f"every-desktop-display-at-start-{desktop.name}")
    assert whole(shown, desktop.screen), f"the display {shown} reaches past the screen {desktop.screen}"
    kelvaro.quit_cleanly("Kelvaro")
