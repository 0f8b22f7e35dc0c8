"""The Combine History Windows panel with no window manager: it closes as every panel does."""

import re

import pytest

from kelvaro_desktop.waits import wait_until
from kelvaro_desktop.x11 import need_tools, on_display

pytestmark = pytest.mark.ctest(timeout=180)

PANEL = "^Combine History Windows$"


def shown(desktop, kelvaro, pattern):
    """Kelvaro's shown windows titled as PATTERN matches."""
    return [w for w in desktop.windows() if w.pid == kelvaro.pid and re.search(pattern, w.title)]


def focused_on(desktop, window):
    return any(w.handle == window.handle and w.focused for w in desktop.windows())


def window_menu(desktop, sensors, *keys):
    """The sensor window's Window menu (the menu bar's first title, then Left wraps to the last one), from its
    first item on, then KEYS."""
    wait_until(lambda: desktop.activate(sensors.handle) and focused_on(desktop, sensors),
               "the sensor window did not take the focus", 20)
    x, y, _, _ = next(w.client for w in desktop.windows() if w.handle == sensors.handle)
    desktop.click(x + 20, y + 8)
    wait_until(desktop.menu, "no menu opened on a click on the menu bar", 20)
    # The menu takes each key in turn as a user's would give them.
    desktop.keys("Left", "Home", *keys)


def open_panel(desktop, kelvaro, sensors):
    """Window > Combine History Windows...: the panel opens and takes the keyboard by itself, as no window
    manager hands it out."""
    window_menu(desktop, sensors, *["Down"] * 6, "Return")
    panel = wait_until(lambda: shown(desktop, kelvaro, PANEL), "the Window menu opened no panel", 30)[0]
    wait_until(lambda: focused_on(desktop, panel), "the panel did not take the keyboard", 20)


def test_the_combine_panel_closes_on_escape_ctrl_w_and_with_the_last_history_window(programs, session, x_server):
    """Opened from the Window menu, the panel closes on Escape and on Ctrl+W; Window > Close History Windows
    takes it with the last history window, and the sensor window stays."""
    need_tools("xdotool")
    desktop = on_display(session)
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", programs.computer("portable"))
    kelvaro.wait_ready("Kelvaro")
    sensors = wait_until(lambda: shown(desktop, kelvaro, "^Sensors$"), "no sensor window", 60)[0]
    wait_until(lambda: desktop.activate(sensors.handle) and focused_on(desktop, sensors),
               "the sensor window did not take the focus", 20)
    desktop.keys("ctrl+h")
    wait_until(lambda: shown(desktop, kelvaro, "^Temperature Sensors$"),
               "Ctrl+H opened no temperature history window", 60)

    for keys in ("Escape", "ctrl+w"):
        open_panel(desktop, kelvaro, sensors)
        desktop.keys(keys)
        wait_until(lambda: not shown(desktop, kelvaro, PANEL), f"{keys} did not close the panel", 30)

    open_panel(desktop, kelvaro, sensors)
    window_menu(desktop, sensors, *["Down"] * 5, "Return")
    wait_until(lambda: not shown(desktop, kelvaro, " Sensors$"),
               "Window > Close History Windows left a history window", 30)
    wait_until(lambda: not shown(desktop, kelvaro, PANEL), "the panel stayed open with no history window left", 30)
    assert shown(desktop, kelvaro, "^Sensors$"), "the sensor window went with the history windows"
    kelvaro.quit_cleanly("Kelvaro")
