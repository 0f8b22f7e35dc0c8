"""Kelvaro under openbox with tint2's task bar, on a virtual X server with a session bus of its own."""

import shutil
import subprocess
from pathlib import Path

import pytest

from kelvaro_desktop.ctest import PROGRAMS
from kelvaro_desktop.desktop import (OpenboxTint2, check_alerts_one_after_the_other, check_frames,
                                     check_screen_display, program_windows, wait_titles, work_area)
from kelvaro_desktop.gnome import pixels
from kelvaro_desktop.session import WINDOW_KEYS
from kelvaro_desktop.tray import (SLOT_HUES, first_run_with_coloured_values, hue_colour, root_tree, slot_of_hue,
                                  wait_slots_in_order)
from kelvaro_desktop.waits import wait_until
from kelvaro_desktop.x11 import XServer, need_tools, on_display, screenshot
from kelvaro_desktop.xfce import pick_menu_bar_values

COLOURS = tuple(hue_colour(hue) for hue in SLOT_HUES)

pytestmark = pytest.mark.ctest(timeout=600)


def test_framed_windows_the_screen_display_and_the_alerts_under_openbox(programs, session, session_bus):
    """A first start places the sensor window and the overview with openbox's frames counted: each frame within
    the work area tint2 leaves, apart. The screen display (Ctrl+D) stays out of tint2's task bar, takes no
    keyboard focus and lets clicks in its gaps through. The next start opens the system information and the
    extreme values without a recorded place: every title bar within the work area and clear of the other
    frames, the extreme values at their own size. With every window closed (Ctrl+W), a second start shows the
    sensor window. The two start-up alerts of a computer without sensors come one after the other."""
    need_tools("xev", "dbus-update-activation-environment")
    computer = programs.computer("portable")
    XServer(session, "1280x800")
    session_bus.share_folders(session)
    OpenboxTint2(session)

    kelvaro = session.start("first", programs.kelvaro, "--simulate", computer)
    kelvaro.wait_ready("Kelvaro")
    windows = check_frames(session, 2, "apart", "openbox-first-start")
    sensors = next(w.id for w in windows if w.title.startswith("Sensors"))
    check_screen_display(session, sensors, "openbox-screen-display")
    kelvaro.quit_cleanly("Kelvaro")

    # The system information and the extreme values have no place of their own yet.
    preferences = session.read_preferences()
    keys = [k for k in WINDOW_KEYS if preferences.get(k)]
    session.open_at_next_start(*keys, "SystemInfoOpen", "ExtremeValuesWindowOpen")
    kelvaro = session.start("second", programs.kelvaro, "--simulate", computer)
    kelvaro.wait_ready("Kelvaro")
    windows = check_frames(session, 4, "heads", "openbox-second-start")
    extreme = [f"{w.width}x{w.height}" for w in windows if w.title.startswith("Extreme Values")]
    assert extreme == ["420x360"], f"the extreme values opened at {extreme}, not at their own 420x360"

    # Without a session manager: one window at a time, each once active, as the keys go to the focus.
    desktop = on_display(session, "openbox")

    def closed_one():
        left = program_windows(session)
        if not left:
            return True
        if desktop.activate(left[0].id):
            desktop.keys("ctrl+w")
        return False
    wait_until(closed_one, "Ctrl+W did not close the windows", 60, interval=0.2)
    again = session.start("again", programs.kelvaro, "--simulate", computer)
    status = again.wait_ended("the second start did not end", 60)
    assert status == 0, f"the second start ended with status {status}"
    titles = wait_titles(session, 1, "the second start showed no sensor window", 30)
    assert titles == ["Sensors"], f"the second start showed {titles}"
    kelvaro.quit_cleanly("Kelvaro")

    # A first start on a computer without sensors asks twice: one question after the other.
    shutil.rmtree(session.preferences_file.parent)
    check_alerts_one_after_the_other(session, programs, programs.computer("vm"), "openbox-alerts")


# Where the frame's foot would be on the last pixels of the work area.
CLEAR = 10
# openbox placing new windows centred under the pointer, as users set it.
UNDER_MOUSE = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>UnderMouse</policy></placement>
</openbox_config>
"""


@pytest.mark.ctest(timeout=300)
def test_the_preference_window_opens_whole_on_a_1000_pixel_screen_under_openbox(programs, session, session_bus):
    """On a 1600x1000 screen, with openbox placing new windows under the pointer and the pointer near the
    bottom right corner, Ctrl+, opens the preference window with its whole frame within the work area tint2
    leaves, its foot, where the Probes pane has its buttons, clear of the area's lower edge."""
    need_tools("xev", "dbus-update-activation-environment")
    XServer(session, "1600x1000")
    session_bus.share_folders(session)
    config = Path(session.environment["XDG_CONFIG_HOME"]) / "openbox"
    config.mkdir(parents=True)
    (config / "rc.xml").write_text(UNDER_MOUSE)
    OpenboxTint2(session, screen_height=1000)
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", programs.computer("tower"))
    kelvaro.wait_ready("Kelvaro")
    sensors = check_frames(session, 2, "apart", "openbox-before-preferences")
    window = next(w.id for w in sensors if w.title.startswith("Sensors"))
    desktop = on_display(session, "openbox")
    wait_until(lambda: desktop.activate(window), "the sensor window did not get the focus", 30)
    desktop.move(1500, 950)
    desktop.keys("ctrl+comma")
    found = {}

    def whole():
        found["window"] = next((w for w in program_windows(session) if w.title.startswith("Kelvaro Preferences")), None)
        w, (ax, ay, aw, ah) = found["window"], work_area(session)
        return w and ax <= w.x - w.left and ay <= w.y - w.top and w.x + w.width + w.right <= ax + aw \
            and w.y + w.height + w.bottom <= ay + ah - CLEAR
    try:
        wait_until(whole, "the preference window within the work area", 30, interval=0.2)
    finally:
        screenshot(session, "openbox-preferences")
    print(f"the preference window in {work_area(session)}: {found['window']}")
    kelvaro.quit_cleanly("Kelvaro")


def tint2_slots(session):
    """The slots of the program's icons in tint2's tray, left to right, each told by its colour on the screen
    (None for one of no slot colour)."""
    icons = []
    for line in root_tree(session).splitlines():
        # An icon window, 22 px square, where the tray put it on the screen.
        if '("Kelvaro' not in line or " 22x22+" not in line:
            continue
        x, y = (int(v) for v in line.split()[-1].split("+")[1:3])
        icons.append((x, y))
    shot = session.folder / "tint2.png"
    subprocess.run(["import", "-window", "root", shot], env=session.environment, check=True)
    return [slot_of_hue(p for row in pixels(shot, (x, y, 22, 22)) for p in row) for x, y in sorted(icons)]


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.ctest(timeout=300)
def test_tint2_shows_the_slots_in_order_after_each_count(programs, session, session_bus, program):
    """Eight slot colours, tint2 with Debian's settings (its tray sorts the icons by their windows' names):
    Kelvaro's count changed from Display > Menu Bar 1 -> 3 -> 2 -> 6 -> 8 -> 3, Lite started twice with 3
    values; each time slot 1 leftmost and the slots in the list's order left to right, and again in a
    restarted tint2."""
    need_tools("import", "convert")
    XServer(session, "1280x800")
    first_run_with_coloured_values(session, programs, 1 if program == "Kelvaro" else 3, COLOURS)
    desktop = OpenboxTint2(session)
    binary = programs.kelvaro if program == "Kelvaro" else programs.lite
    for start in (1, 2):
        process = session.start(f"{program}-{start}", binary, "--simulate", programs.computer("portable"))
        process.wait_ready(program)
        counts = (1, 3, 2, 6, 8, 3) if program == "Kelvaro" else (3,)
        for count in counts:
            if count != counts[0]:
                pick_menu_bar_values(session, process.pid, count)
            wait_slots_in_order(lambda: tint2_slots(session), count, "tint2 tray")
            screenshot(session, f"tint2-{program}-{start}-{count}")
        desktop.tint2.popen.terminate()
        desktop.tint2.wait_ended("tint2 did not end")
        desktop.tint2 = session.start(f"tint2-{program}-{start}", "tint2")
        wait_slots_in_order(lambda: tint2_slots(session), counts[-1], "restarted tint2 tray")
        process.quit_cleanly(program)
        if program == "Kelvaro":
            break
