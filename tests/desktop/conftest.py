"""Fixtures of the desktop tests: the programs of a build, a session of each test's own, and the desktops.

CTest runs one node at a time, each registered when the build is configured from its `ctest` marks
(kelvaro_desktop/ctest.py); by hand:
    /usr/bin/python3 -m pytest tests/desktop --build-dir build-test
"""

import os
import re
import sys
from pathlib import Path

import pytest
from _pytest.runner import runtestprotocol

sys.path.insert(0, str(Path(__file__).resolve().parent))

from kelvaro_desktop import ctest, desktops, waits  # noqa: E402
from kelvaro_desktop.ctest import pytest_collection_finish, pytest_configure  # noqa: E402,F401
from kelvaro_desktop.gnome import GnomeShell  # noqa: E402
from kelvaro_desktop.plasma import Plasma  # noqa: E402
from kelvaro_desktop.session import Programs, Session, SessionBus  # noqa: E402
from kelvaro_desktop.x11 import XServer  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]

# The fixtures of the desktops a check runs on, which run it again where the desktop ended under it.
DESKTOP_FIXTURES = {"desktop", "gnome_shell", "plasma"}
# What CTest reads as "skipped": every collected test was skipped (a desktop not installed).
SKIPPED_STATUS = 77


def pytest_addoption(parser):
    parser.addoption("--build-dir", default=os.environ.get("KELVARO_TEST_BUILD_DIR", "build-test"),
                     help="the build whose programs run (default: $KELVARO_TEST_BUILD_DIR, else build-test)")
    ctest.add_option(parser)


@pytest.fixture(scope="session")
def programs(request):
    build = Path(request.config.getoption("--build-dir"))
    if not build.is_absolute():
        build = ROOT / build
    found = Programs.of(build)
    assert found.kelvaro.exists(), f"no Kelvaro in {build}: build it first"
    return found


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    session = getattr(item, "kelvaro_session", None)
    if report.failed and session is not None and report.when in ("setup", "call"):
        if getattr(item, "kelvaro_desktop_watched", False):
            item.kelvaro_desktop_ended = session.desktop_ended()
        report.sections.append(("the programs' logs and screens", session.report()))


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    """A check on a desktop that ended under it (its X server, compositor or shell gone, as on a machine too
    busy for XWayland to reach its compositor) is no fault of the program's: it runs once more on a desktop
    of its own, and the report says so. One that failed on a desktop still running is not run again."""
    if not DESKTOP_FIXTURES & set(getattr(item, "fixturenames", ())):
        return None
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    reports = runtestprotocol(item, nextitem=nextitem, log=False)
    ended = item.__dict__.pop("kelvaro_desktop_ended", None)
    if ended:
        for report in reports:
            if report.failed:
                report.outcome = "rerun"
                report.desktop_ended = ended
            item.ihook.pytest_runtest_logreport(report=report)
        reports = runtestprotocol(item, nextitem=nextitem, log=False)
    for report in reports:
        item.ihook.pytest_runtest_logreport(report=report)
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


def pytest_report_teststatus(report):
    if report.outcome == "rerun":
        return "rerun", "R", ("RERUN", {"yellow": True})
    return None


def pytest_terminal_summary(terminalreporter):
    # One line each, as scripts/test gathers them from CTest's log: a check that ran again is no hidden pass.
    for report in terminalreporter.stats.get("rerun", []):
        crash = getattr(report.longrepr, "reprcrash", None)
        failure = crash.message.splitlines()[0] if crash else str(report.longrepr).strip().splitlines()[-1]
        kept = re.search(r"the logs are kept in (\S+)", "\n".join(text for _, text in report.sections))
        terminalreporter.write_line(
            f"RERUN {report.nodeid}: the desktop ended under it ({report.desktop_ended}) and it ran again on a "
            f"desktop of its own; the first run failed with: {failure}"
            + (f"; its logs and screens are kept in {kept.group(1)}" if kept else ""), yellow=True)


def watch_desktop(request, session):
    """The test runs again where the desktop of SESSION ends under it, and its waits end at once then."""
    request.node.kelvaro_desktop_watched = True
    waits.GIVE_UP.append(session.desktop_ended)
    request.addfinalizer(lambda: unwatch_desktop(session))


def unwatch_desktop(session):
    """From here on the test ends the desktop itself."""
    if session.desktop_ended in waits.GIVE_UP:
        waits.GIVE_UP.remove(session.desktop_ended)


@pytest.fixture
def session(request, tmp_path):
    """A private home, runtime folder and process list; every process it started ends with the test."""
    started = Session(tmp_path)
    request.node.kelvaro_session = started
    yield started
    started.end()


@pytest.fixture
def x_server(session):
    """A virtual X server of 1280x800 of the test's own, the session's DISPLAY."""
    return XServer(session)


@pytest.fixture
def session_bus(session):
    """A session bus of the test's own, the session's DBUS_SESSION_BUS_ADDRESS."""
    return SessionBus(session)


@pytest.fixture
def gnome_shell(request, session, session_bus):
    """GNOME Shell headless on a 1600x1000 virtual monitor with its XWayland, the AppIndicator extension its
    tray: the session's DISPLAY and WAYLAND_DISPLAY, programs picking XWayland as in a GNOME session."""
    watch_desktop(request, session)
    return GnomeShell(session, session_bus)


@pytest.fixture
def plasma(request, session, session_bus):
    """KDE Plasma on KWin's virtual 1600x1000 screen, its panel and tray up; the session's programs run on its
    XWayland, or natively where the test parametrizes the fixture indirectly with "native"."""
    watch_desktop(request, session)
    return Plasma(session, session_bus, getattr(request, "param", "xwayland"))


@pytest.fixture
def desktop(request, programs, session, session_bus):
    """The desktop a check parametrizes indirectly (kelvaro_desktop.desktops.offering), made for the test."""
    # The helpers of the build some desktops give their input through.
    session.programs = programs
    watch_desktop(request, session)
    made = desktops.make(request.param, session, session_bus)
    yield made
    unwatch_desktop(session)
    session.end()
    made.end()


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0 or session.testscollected == 0:
        return
    if len(reporter.stats.get("skipped", [])) == session.testscollected:
        session.exitstatus = SKIPPED_STATUS
