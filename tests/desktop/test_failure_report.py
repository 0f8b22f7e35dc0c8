"""A failed desktop test keeps what its screens showed when it failed, and says where: CI shows its output only."""

import re
from pathlib import Path

import pytest

pytest_plugins = "pytester"
pytestmark = pytest.mark.ctest(timeout=120)

# The fixtures and hooks of the desktop tests, in a folder of the test's own.
REAL = Path(__file__).with_name("conftest.py")
CONFTEST = f"""
names = {{"__file__": {str(REAL)!r}, "__name__": "desktop_conftest"}}
exec(compile(open(names["__file__"]).read(), names["__file__"], "exec"), names)
globals().update((k, v) for k, v in names.items() if not k.startswith("__"))
"""

FAILING = """
def test_it(session, x_server):
    {}
    assert False, "as it should"
"""


@pytest.mark.parametrize("before, expected", [
    ("pass", r"--- the screen of xvfb is kept in (\S+)"),
    ("x_server.stop()", r"--- no picture of the screen of xvfb: it had ended"),
], ids=("shown", "ended"))
def test_a_failed_test_keeps_a_picture_of_each_screen(pytester, monkeypatch, before, expected):
    # What the failed test keeps, kept in the test's folder.
    monkeypatch.setenv("TMPDIR", str(pytester.path))
    pytester.makeconftest(CONFTEST)
    pytester.makepyfile(test_it=FAILING.format(before))
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    output = result.stdout.str()
    assert result.ret == pytest.ExitCode.TESTS_FAILED, output
    found = re.search(expected, output)
    assert found, output
    if found.groups():
        kept = Path(found.group(1))
        assert kept.parent.parent == pytester.path and kept.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", \
            f"{kept} is no PNG beside the logs"


ON_A_DESKTOP = """
import os
import signal
from pathlib import Path

import pytest
from kelvaro_desktop.waits import wait_until


@pytest.mark.parametrize("desktop", ["x11"], indirect=True)
def test_it(session, desktop):
    runs = Path("runs")
    runs.write_text((runs.read_text() if runs.exists() else "") + "run\\n")
    if {kill} and runs.read_text().count("run") == 1:
        os.kill(desktop.session.desktop[0].pid, signal.SIGKILL)
    desktop.start("below", "xev", "-name", "below")
    wait_until(lambda: desktop.window("below"), "the test's window")
    assert not {fault}, "the program's fault"
"""


@pytest.mark.parametrize("kill, fault, outcome, runs", [
    (True, False, pytest.ExitCode.OK, 2),
    (False, True, pytest.ExitCode.TESTS_FAILED, 1),
], ids=("desktop-ended", "program-fault"))
def test_a_check_runs_again_only_where_its_desktop_ended_under_it(pytester, monkeypatch, programs, kill, fault,
                                                                  outcome, runs):
    monkeypatch.setenv("TMPDIR", str(pytester.path))
    monkeypatch.setenv("KELVARO_TEST_BUILD_DIR", str(programs.kelvaro.parents[1]))
    pytester.makeconftest(CONFTEST)
    pytester.makepyfile(test_it=ON_A_DESKTOP.format(kill=kill, fault=fault))
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    output = result.stdout.str()
    assert result.ret == outcome, output
    assert (pytester.path / "runs").read_text().count("run") == runs, output
    told = re.search(r"^RERUN test_it.py::test_it\[x11\]: the desktop ended under it \(xvfb ended \(status 137\)\) "
                     r".*the test's window: xvfb ended.*; its logs and screens are kept in (\S+)$", output, re.M)
    assert bool(told) == kill, output
    if told:
        assert Path(told.group(1), "xvfb.err").exists(), output
