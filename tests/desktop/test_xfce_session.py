"""Kelvaro in a real XFCE session (xfce4-session, xfwm4 compositing, xfce4-panel) on a virtual X server with a
session bus of its own, logged out and in again."""

import plistlib
import subprocess
from pathlib import Path

import pytest

from kelvaro_desktop.desktop import (XfceSession, check_frames, check_screen_display, expect_focus_on_sensor_window,
                                     managed_windows, wait_titles)
from kelvaro_desktop.saved import session_problems
from kelvaro_desktop.waits import wait_until
from kelvaro_desktop.x11 import XServer, need_tools, on_display, screenshot

pytestmark = pytest.mark.ctest(timeout=600)

FOUR = ["Extreme Values", "Sensor Overview", "Sensors", "System Information"]
FLAGS = ("SensorWindowOpen", "OverviewOpen", "SystemInfoOpen", "ExtremeValuesWindowOpen", "FloatingWindowOpen")
ENDED_BY_THE_SESSION = "Kelvaro: the session manager ended the session"


def open_flags(session):
    """The windows of the last quit: KEY -> whether it was open."""
    preferences = session.read_preferences()
    return {key: bool(preferences.get(key, False)) for key in FLAGS}


def xfce(session, session_bus):
    need_tools("wmctrl", "xev", "dbus-update-activation-environment")
    XServer(session, "1280x800")
    session_bus.share_folders(session)
    return XfceSession(session)


def test_logs_out_and_in_with_the_windows_kept(programs, session, session_bus):
    """In the first login a first start places the sensor window and the overview with xfwm4's frames within
    the work area and apart; the next start shows the sensor window, the overview, the system information and
    the extreme values; the screen display (Ctrl+D) takes no keyboard focus, no task bar lists it and clicks in
    the gaps of its text reach the window below. The logout ends Kelvaro with status 0 and every window
    recorded as on screen; the next login in the same home starts it again with the same windows, the focus
    with the sensor window at both. There, once every window is closed, a second start shows the sensor
    window."""
    computer = programs.computer("portable")
    desktop = xfce(session, session_bus)
    desktop.login("login1")
    in_session = {"SESSION_MANAGER": desktop.session_manager()}
    first = session.start("first", programs.kelvaro, "--simulate", computer, environment=in_session)
    first.wait_ready("Kelvaro")
    check_frames(session, 2, "apart", "xfce-first-start")
    first.quit_cleanly("Kelvaro")
    session.open_at_next_start("SensorWindowOpen", "OverviewOpen", "SystemInfoOpen", "ExtremeValuesWindowOpen")
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", computer, environment=in_session)
    kelvaro.wait_ready("Kelvaro")
    titles = wait_titles(session, 4, "the four windows did not show")
    assert titles == FOUR, f"shown: {titles}"
    sensors = next(w.id for w in managed_windows(session) if w.title.startswith("Sensors"))
    expect_focus_on_sensor_window(session, "at the next start")
    check_screen_display(session, sensors, "xfce-login1")

    desktop.logout()
    status = kelvaro.wait_ended("Kelvaro did not end at the logout", 60)
    assert status == 0, f"Kelvaro ended with status {status} at the logout"
    assert kelvaro.has_logged(ENDED_BY_THE_SESSION), "no line of the session manager's end"
    flags = open_flags(session)
    assert flags == dict.fromkeys(FLAGS[:4], True) | {"FloatingWindowOpen": False}, f"recorded at the logout: {flags}"
    sessions = Path(session.environment["XDG_CACHE_HOME"]) / "sessions"
    saved = [p for p in sessions.rglob("*") if p.is_file() and b"--simulate" in p.read_bytes()]
    assert saved, "the saved session has no restart command for Kelvaro"

    # The session manager starts Kelvaro again; its output goes with the session's.
    login2 = desktop.login("login2")
    login2.wait_logged("Kelvaro: monitoring ", "the session did not start Kelvaro again", 120)
    titles = wait_titles(session, 4, "the four windows did not come back")
    assert titles == FOUR, f"came back: {titles}"
    expect_focus_on_sensor_window(session, "at the login")
    screenshot(session, "xfce-login2")
    # Every window closed as the window manager's close button does; a second start brings the sensor window.
    for window in managed_windows(session):
        subprocess.run(["wmctrl", "-i", "-c", hex(window.id)], env=session.environment)
    wait_titles(session, 0, "the windows did not close", 30)
    second = session.start("second", programs.kelvaro, "--simulate", computer)
    status = second.wait_ended("the second start did not end", 60)
    assert status == 0, f"the second start ended with status {status}"
    titles = wait_titles(session, 1, "the second start showed no sensor window", 30)
    assert titles == ["Sensors"], f"the second start showed {titles}"

    desktop.logout()
    wait_until(lambda: not session.copies_of("Kelvaro"), "Kelvaro did not end at the second logout", 30)
    assert login2.has_logged(ENDED_BY_THE_SESSION), "no line of the second end"
    flags = open_flags(session)
    assert flags == dict.fromkeys(FLAGS, False) | {"SensorWindowOpen": True}, f"recorded at the second logout: {flags}"


def test_a_logout_leaves_the_import_offer_undecided(programs, session, session_bus):
    """A logout while the "Import Preferences" offer is open leaves it undecided (nothing of this computer
    filed), so that it comes again at the next start."""
    computer = programs.computer("portable")
    desktop = xfce(session, session_bus)
    machine = plistlib.loads(subprocess.run([str(programs.dump), "--simulate", str(computer), "machine"],
                                            capture_output=True, check=True, env=session.environment).stdout)
    serial, model = machine["systemSerialNumber"], machine["systemModelCode"]
    # Another computer of the same model was seen: the start offers its preferences.
    session.write_preferences({"PreferencesVersion": 3, "SeenModels": {
        model: [{"HostOrComputerName": "old-board", "SerialNumber": "OLDBOARD1"}]}})
    desktop.login("login1")
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", computer,
                            environment={"SESSION_MANAGER": desktop.session_manager()})
    shown = on_display(session, "xfce")
    wait_until(lambda: shown.window("Import Preferences"),
               "the import offer did not show", 120,
               abort=lambda: None if kelvaro.running() else f"Kelvaro ended ({kelvaro.status()})")
    screenshot(session, "xfce-import-offer")
    desktop.logout()
    status = kelvaro.wait_ended("Kelvaro did not end at the logout", 60)
    assert status == 0, f"Kelvaro ended with status {status} at the logout"
    assert kelvaro.has_logged(ENDED_BY_THE_SESSION), "no line of the session manager's end"
    problems = session_problems("import", serial, model, [], session.preferences_file)
    assert not problems, "the logout decided the import offer:\n" + "\n".join(problems)
