"""An LCD module on a serial port of a simulated computer, fed with one of its sensors: the module is sent the
sensor's value and bar graph, and sent them anew when the simulated reading changes."""

import plistlib
import re
import shutil
import subprocess

import pytest

from kelvaro_desktop.lcd import HOME, LcdModule, configure_module
from kelvaro_desktop.session import Programs

pytestmark = pytest.mark.ctest(timeout=300)

# The usage of the simulated root volume: a percentage, which a bar graph shows in ten cells.
PROBE = {"Type": "DiskCapacity", "Index": -1, "Source1": "/"}


def use_root_volume(computer, percent):
    """The simulated root volume used to PERCENT of its blocks, none of them reserved."""
    figures = computer / "root/run/kelvaro/statvfs"
    others = [line for line in figures.read_text().splitlines(True) if not line.startswith("/ ")]
    blocks = 1000000
    free = blocks - blocks * percent // 100
    figures.write_text(f"/ 4096 {blocks} {free} {free} 0 0\n" + "".join(others))


def probe_identifier(programs, session, computer):
    """The identifier of the probe, as kelvaro-dump lists it for the simulated computer."""
    probes = session.folder / "probes.plist"
    probes.write_bytes(plistlib.dumps([PROBE]))
    listing = subprocess.run([programs.dump, "--simulate", computer, "sensors", "--probes", probes],
                             env=session.environment, capture_output=True, text=True, timeout=120, check=True)
    found = [line.split("\t")[0] for line in listing.stdout.splitlines() if "Disk Usage '/'" in line]
    assert len(found) == 1, f"kelvaro-dump listed no one probe of the root volume:\n{listing.stdout}"
    return found[0]


def frame(percent):
    """The bytes of one frame of the 2 x 8 module: the value in six characters, then the bar graph."""
    cells = int(percent / 10 + 0.5)
    return re.compile(re.escape(HOME + f"{percent:5.1f}%".encode()) + rb"[^ ]{%d} {%d}" % (cells, 10 - cells))


def test_a_module_shows_a_simulated_sensors_value_and_bar_and_follows_it(programs, session, x_server):
    """The simulated tower with a module on its serial port: a first start stores the computer, which is given
    the disk usage probe of its root volume and a module showing that probe's value (six characters, one
    decimal, the unit) and its bar graph. The second start sends the module the root volume's 34 % and three
    filled cells; once the volume is 75 % used, 75 % and eight cells."""
    computer = session.folder / "tower"
    shutil.copytree(Programs.computer("tower"), computer, symlinks=True)
    use_root_volume(computer, 34)
    lcd = LcdModule(session, computer / "root")
    try:
        first = session.start("kelvaro-first", programs.kelvaro, "--simulate", computer)
        first.wait_ready("Kelvaro")
        first.quit_cleanly("Kelvaro's first start")
        gauge = probe_identifier(programs, session, computer)
        items = [{"ItemType": 9, "Association": gauge, "MaxLength": 6, "Precision": 1, "DisplaysUnit": True},
                 {"ItemType": 10, "Association": gauge}]
        configure_module(session, "Kelvaro", "", 0, items, LocalProbes=[PROBE])

        kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", computer)
        running = lambda: None if kelvaro.running() else f"Kelvaro ended ({kelvaro.status()})"  # noqa: E731
        shown = lambda percent: lcd.wait_until_sent(  # noqa: E731
            frame(percent), f"the module was not sent {percent} % and its bar graph", 120, abort=running)
        shown(34)
        use_root_volume(computer, 75)
        shown(75)
        kelvaro.quit_cleanly("Kelvaro")
    finally:
        lcd.close()
