"""Kelvaro's windows as a screen reader reads them over the AT-SPI bus."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from kelvaro_desktop.waits import wait_until
from kelvaro_desktop.x11 import XServer, geometry, need_tools, on_display, shown_windows

READER = Path(__file__).resolve().parent / "kelvaro_desktop/accessible_windows.py"
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def sensor_text(session):
    """The sensor window's text as the bridge gives it; None where it is not read."""
    done = subprocess.run(["/usr/bin/python3", READER, "text", "Kelvaro", "Sensors"], capture_output=True, text=True,
                          env=session.environment)
    return done.stdout if done.returncode == 0 else None


@pytest.mark.ctest(timeout=240)
def test_a_screen_reader_started_late_reads_the_current_values(programs, session, session_bus, tmp_path):
    """A value changes out of a small sensor window's view while no screen reader runs, and stays; a reader
    started then reads the current value at once and after the next tick."""
    need_tools(LAUNCHER, "xdotool")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        pytest.skip("python3-gi or gir1.2-atspi-2.0 missing")
    XServer(session, "1280x800")
    session.write_preferences({"PreferencesVersion": 3, "SensorWindowOpen": True})
    computer = tmp_path / "portable"
    shutil.copytree(programs.computer("portable"), computer, symlinks=True)
    # A second battery pack, whose files each tick reads.
    pack = computer / "root/sys/class/power_supply/BAT1"
    pack.mkdir()
    for name, value in (("type", "Battery"), ("present", 1), ("status", "Discharging"), ("current_now", 1000000),
                        ("charge_full", 5000000), ("charge_now", 2500000), ("charge_full_design", 6000000),
                        ("model_name", "bq20z451"), ("serial_number", 4711), ("voltage_now", 11800000)):
        (pack / name).write_text(f"{value}\n")
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", computer)
    kelvaro.wait_ready("Kelvaro")
    # A window that shows a few of its ~80 values.
    window = wait_until(lambda: shown_windows(session, "^Sensors$"), "the sensor window", 60)[0]
    on_display(session).resize(window, 200, 100)
    wait_until(lambda: geometry(session, window)[2] == 200, "the sensor window made small", 30)

    def set_voltage(microvolts):
        """Written, then read by a tick (its access time moves at the first read after a write)."""
        voltage = pack / "voltage_now"
        voltage.write_text(f"{microvolts}\n")
        wait_until(lambda: os.stat(voltage).st_atime_ns > os.stat(voltage).st_mtime_ns, "a tick", 60)
    # Read by a tick; by the third read the window has signed it.
    for _ in range(3):
        set_voltage(11234000)
    # The accessibility bus comes up with a reader enabled; Qt's bridge starts as it sees it.
    session.start("a11y-bus", LAUNCHER, "--launch-immediately", "--a11y=1")
    first = wait_until(lambda: sensor_text(session), "the sensor window's text read over the AT-SPI bus", 60)
    set_voltage(11234000)
    for when, text in (("as the reader started", first), ("after the next tick", sensor_text(session))):
        values, names = (line.split("\t") for line in text.splitlines()[:2])
        voltage = dict(zip(names, values)).get("Battery 1 Voltage")
        assert voltage == "11.2340 V", f"{when}, the pack's voltage read over the bus: {voltage}, not 11.2340 V"
    kelvaro.quit_cleanly("Kelvaro")
