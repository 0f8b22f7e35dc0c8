"""The Debian package of the two programs (CPack's DEB generator, from an optimised build of its own in
BUILD/package, or KELVARO_PACKAGE_BUILD_DIR, configured as scripts/run configures its build), installed with apt-get on this machine and started as desktops start it, then
purged. It installs system-wide: root only, one run at a time on the machine (a lock in /run/lock), and the
package is purged at the end whatever happened. The tests run in this order, the purge last."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from kelvaro_desktop.desktop import XfceSession, managed_windows
from kelvaro_desktop.gnome import GnomeShell
from kelvaro_desktop.handover import launch_kelvaro_from_lite
from kelvaro_desktop.session import pid_ended
from kelvaro_desktop.tray import Trayer
from kelvaro_desktop.waits import wait_until
from kelvaro_desktop.x11 import XServer, need_tools, screenshot

# One node at a time on the machine: each installs the package system-wide and purges it.
pytestmark = pytest.mark.ctest(timeout=3000, resource_lock=["kelvaro_system_package"])

ROOT = Path(__file__).resolve().parents[2]
LOCK = "/run/lock/kelvaro-package-test.lock"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"]
APT_ENVIRONMENT = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
ENTRY = "/usr/share/applications/com.tarnwell.Kelvaro.desktop"
# The libraries the programs link, each of which must come with the package's dependencies.
LINKED = ("libqt6widgets6", "libqt6dbus6", "libqt6network6", "libplist3", "libudev1", "libhidapi-libusb0",
          "libxss1", "libwayland-client0")


def run(*command, what, env=None):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, env=env)
    assert done.returncode == 0, f"{what} failed ({done.returncode}): {(done.stdout + done.stderr)[-3000:]}"
    return done.stdout


def installed():
    return subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", "kelvaro"], capture_output=True,
                          text=True).stdout == "installed"


def purge():
    if subprocess.run(["dpkg-query", "-W", "kelvaro"], capture_output=True).returncode == 0:
        run(*APT, "purge", "kelvaro", what="apt-get purge kelvaro", env=APT_ENVIRONMENT)


def configure_and_build(build):
    """BUILD configured as scripts/run configures its build (optimised, without tests and benchmarks), and the
    programs and their icons built where their sources changed."""
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
    run("cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DKELVARO_BUILD_TESTS=OFF",
        "-DKELVARO_BUILD_BENCH=OFF", *launcher, what="the optimised build's configure")
    run("cmake", "--build", build, "--target", "Kelvaro", "KelvaroLite", "kelvaro_icons", what="the optimised build")


def build_package(build):
    """The package made afresh, as the README says: cpack --config BUILD/CPackConfig.cmake -G DEB -B BUILD/deb."""
    for old in (build / "deb").glob("kelvaro_*.deb"):
        old.unlink()
    run("cpack", "--config", build / "CPackConfig.cmake", "-G", "DEB", "-B", build / "deb", what="cpack")
    debs = sorted((build / "deb").glob("kelvaro_*.deb"))
    assert len(debs) == 1, f"cpack made {debs}"
    return debs[0]


@pytest.fixture(scope="module")
def build(programs):
    """The optimised build, held for the module: one run on the machine at a time uses it and the package."""
    folder = Path(os.environ.get("KELVARO_PACKAGE_BUILD_DIR") or programs.kelvaro.parents[1] / "package").resolve()
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        configure_and_build(folder)
        yield folder


@pytest.fixture(scope="module")
def package(build):
    """The package, installed; a dict of its file ("deb"), its paths ("paths", from its contents) and those of
    them that were there before ("there_before": the shared folders). Purged at the end whatever happened."""
    if os.geteuid() != 0:
        pytest.skip("the package installs system-wide: root only")
    need_tools("apt-get", "cpack", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli")
    try:
        deb = build_package(build)
        purge()  # a run ended before its purge
        listed = run("dpkg-deb", "--contents", deb, what="dpkg-deb --contents")
        paths = [Path(line.split(None, 5)[5].split(" -> ")[0].lstrip(".")) for line in listed.splitlines()]
        paths = [p for p in paths if str(p) not in ("/", "")]
        there_before = {p for p in paths if p.exists()}
        run(*APT, "install", deb, what="apt-get install", env=APT_ENVIRONMENT)
        yield {"deb": deb, "paths": paths, "there_before": there_before}
    finally:
        purge()


def test_scripts_run_and_dump_work_on_their_build(build):
    """scripts/run and scripts/run lite (without a display: on Xvfb for a few seconds, a screenshot, Kelvaro's
    last value of every sensor) and scripts/dump, as the documents show them, on the build they make."""
    env = dict(os.environ, KELVARO_BUILD_DIR=str(build), KELVARO_RUN_SECONDS="3")
    env.pop("DISPLAY", None)
    output = run(ROOT / "scripts/run", what="scripts/run", env=env)
    shot = re.search(r"^screenshot: (.*)$", output, re.MULTILINE)
    assert shot and Path(shot.group(1)).is_file(), f"scripts/run named no screenshot: {output[-2000:]}"
    assert re.search(r"^\S+\t", output, re.MULTILINE), f"scripts/run printed no sensor's value: {output[-2000:]}"
    lite = run(ROOT / "scripts/run", "lite", what="scripts/run lite", env=env)
    assert re.search(r"^screenshot: .*KelvaroLite", lite, re.MULTILINE), f"scripts/run lite: {lite[-2000:]}"
    machine = run(ROOT / "scripts/dump", "--simulate", ROOT / "fixtures/computers/portable", "machine",
                  what="scripts/dump", env=env)
    assert "<plist" in machine, f"scripts/dump printed no description: {machine[-2000:]}"


def test_the_package_depends_on_what_it_links_and_installs_valid_entries(package):
    """Its dependencies come from the libraries it links, espeak-ng is recommended, and what it installs passes
    desktop-file-validate and appstreamcli."""
    fields = run("dpkg-deb", "--field", package["deb"], "Package", "Depends", "Recommends", what="dpkg-deb --field")
    depends = re.search(r"^Depends: (.*)$", fields, re.MULTILINE)
    assert depends, f"no dependencies: {fields}"
    missing = [name for name in LINKED if not re.search(rf"\b{re.escape(name)}\b", depends.group(1))]
    assert not missing, f"the dependencies leave out {missing}: {depends.group(1)}"
    assert re.search(r"^Recommends: .*\bespeak-ng\b", fields, re.MULTILINE), f"espeak-ng not recommended: {fields}"
    assert installed(), "apt-get left the package not installed"
    run("desktop-file-validate", ENTRY, "/usr/share/applications/com.tarnwell.KelvaroLite.desktop",
        what="desktop-file-validate")
    run("appstreamcli", "validate", "--no-net", "/usr/share/metainfo/com.tarnwell.Kelvaro.metainfo.xml",
        what="appstreamcli validate")
    for program in ("/usr/bin/kelvaro", "/usr/bin/kelvaro-lite"):
        usage = run(program, "--help", what=f"{program} --help", env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        assert usage.startswith("usage: "), f"{program} gives no usage"


def started_from_the_entry(session, name, environment):
    """`gio launch` of Kelvaro's desktop entry, as a launcher starts it: the installed Kelvaro's process,
    once it monitors its computer (it writes to the launch's standard error)."""
    launch = session.start(name, "gio", "launch", ENTRY, environment=environment)
    wait_until(lambda: "Kelvaro: monitoring " in launch.log(), f"the Kelvaro of {name} was not ready", 120)
    pids = session.copies_of("kelvaro")
    assert len(pids) == 1, f"not one Kelvaro runs: {pids}"
    assert os.readlink(f"/proc/{pids[0]}/exe") == "/usr/bin/kelvaro", "the entry started another program"
    return launch, pids[0]


def ended(pid):
    os.kill(pid, signal.SIGTERM)
    wait_until(lambda: pid_ended(pid), "Kelvaro did not end after SIGTERM", 60)


def set_an_alert_that_notifies(session):
    """An alert on the free memory of the simulated portable below 10^9 MB: it fires at the first values and
    sends a notification."""
    preferences = session.read_preferences()
    machine = next(iter(preferences["MachinePreferences"].values()))
    gauges = machine["AvailableGauges"]
    template = next(iter(gauges.values()))
    gauges["artificial.memory.free"] = {
        "Color": template["Color"], "CustomName": "Free Memory", "ShortName": "FREE", "SpokenName": "Free Memory",
        "FormatStyle": 0, "MachineSerial": template["MachineSerial"], "QuantityType": 10, "SensorEnabled": True,
        "LowTriggerEnabled": True, "LowThreshold": 1e9, "HighTriggerEnabled": False, "HighThreshold": 1e12}
    machine["LocalProbes"] = [{"Type": "MemoryFree", "Index": 0}]
    machine["Triggers"] = ["artificial.memory.free"]
    machine.update(AlertOpensPanel=False, AlertUsesVoice=False, AlertSendsGrowl=True, AlertPlaySound=False)
    session.write_preferences(preferences)


def test_the_installed_kelvaro_starts_from_its_entry_in_an_xfce_session(package, programs, session, session_bus):
    """Started from its entry: its windows' class is the entry's StartupWMClass; a second start from the entry asks the running copy for its windows and ends; a
    notification names the entry."""
    need_tools("gio", "xprop", "dbus-monitor", "dbus-update-activation-environment")
    XServer(session, "1280x800")
    session_bus.share_folders(session)
    XfceSession(session).login("xfce")
    session.start("notify", "dbus-monitor", "--session",
                  "type='method_call',interface='org.freedesktop.Notifications',member='Notify'")
    simulated = {"KELVARO_SIMULATED_COMPUTER": str(programs.computer("portable"))}
    session.write_preferences({"PreferencesVersion": 3, "SensorWindowOpen": True})
    try:
        first, pid = started_from_the_entry(session, "first", simulated)
        sensors = wait_until(lambda: next((w.id for w in managed_windows(session) if w.title == "Sensors"), None),
                             "the sensor window did not show", 60)
        screenshot(session, "package-xfce")
        properties = subprocess.run(["xprop", "-id", str(sensors), "WM_CLASS"], capture_output=True, text=True,
                                    env=session.environment).stdout
        assert 'WM_CLASS(STRING) = "kelvaro", "Kelvaro"' in properties, properties
        assert "\nStartupWMClass=Kelvaro\n" in Path(ENTRY).read_text(), "the entry names another class"

        second = session.start("second", "gio", "launch", ENTRY, environment=simulated)
        wait_until(lambda: f"Kelvaro: runs already (process {pid})" in second.log(), "the second start did not "
                   "hand over", 60)
        wait_until(lambda: "Kelvaro: another start asked for the windows" in first.log(),
                   "the running copy was not asked", 30)
        ended(pid)

        set_an_alert_that_notifies(session)
        _, pid = started_from_the_entry(session, "alert", simulated)
        notified = re.compile(r'string "desktop-entry"\s+variant\s+string "com\.tarnwell\.Kelvaro"')
        wait_until(lambda: notified.search((session.folder / "notify.out").read_text(errors="replace")),
                   "no notification naming the entry", 60)
        ended(pid)
    finally:
        for stray in session.copies_of("kelvaro"):
            os.kill(stray, signal.SIGKILL)


def test_lites_launch_command_starts_the_installed_kelvaro(package, programs, session, x_server, session_bus):
    """The installed Lite's "Launch Kelvaro and Quit Lite Version" starts the installed Kelvaro beside it."""
    need_tools("trayer", "xdotool")
    Trayer(session)
    # In the environment, as a user would set it: the Kelvaro that Lite starts monitors the same computer.
    session.environment["KELVARO_SIMULATED_COMPUTER"] = str(programs.computer("portable"))
    kelvaro = session.start("kelvaro", "/usr/bin/kelvaro")
    kelvaro.wait_ready("Kelvaro")
    kelvaro.quit_cleanly("Kelvaro")
    lite = session.start("lite", "/usr/bin/kelvaro-lite")
    lite.wait_ready("KelvaroLite")
    try:
        launch_kelvaro_from_lite(session, lite.pid)
        assert lite.wait_ended() == 0, f"Lite ended with status {lite.status()}"
        pid = wait_until(lambda: session.copies_of("kelvaro"), "Lite started no Kelvaro", 60)[0]
        assert os.readlink(f"/proc/{pid}/exe") == "/usr/bin/kelvaro", "Lite started another Kelvaro"
        # The Kelvaro that Lite started writes to Lite's standard error.
        wait_until(lambda: "Kelvaro: monitoring " in lite.log(), "the Kelvaro Lite started was not ready", 120)
        ended(pid)
    finally:
        for stray in session.copies_of("kelvaro"):
            os.kill(stray, signal.SIGKILL)


WINDOWS_OF_JS = """(() => {
    const tracker = imports.gi.Shell.WindowTracker.get_default();
    return global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === %d)
        .map(w => { const app = tracker.get_window_app(w); return [w.get_title(), app ? app.get_id() : null]; });
})()"""


def test_the_shell_launches_the_entry_and_matches_its_windows_to_it(package, programs, session, session_bus):
    """GNOME Shell starts the entry as its launcher does, and its window tracker gives every window of the
    installed Kelvaro the entry's application."""
    session.environment["KELVARO_SIMULATED_COMPUTER"] = str(programs.computer("portable"))
    shell = GnomeShell(session, session_bus)
    session.write_preferences({"PreferencesVersion": 3, "SensorWindowOpen": True})
    try:
        assert shell.eval("""(() => {
            const Shell = imports.gi.Shell;
            const app = Shell.AppSystem.get_default().lookup_app('com.tarnwell.Kelvaro.desktop');
            return app !== null && (app.launch(0, -1, Shell.AppLaunchGpu.APP_PREF), true);
        })()"""), "the Shell does not know the entry"
        pid = wait_until(lambda: session.copies_of("kelvaro"), "the Shell's launch started no Kelvaro", 60)[0]
        assert os.readlink(f"/proc/{pid}/exe") == "/usr/bin/kelvaro", "the Shell started another program"
        windows = wait_until(lambda: (lambda w: w if any(t == "Sensors" for t, _ in w) else None)(
            shell.eval(WINDOWS_OF_JS % pid)), "the sensor window did not show", 120)
        shell.screenshot("package-gnome")
        assert all(app == "com.tarnwell.Kelvaro.desktop" for _, app in windows), f"the tracker's apps: {windows}"
        ended(pid)
    finally:
        for stray in session.copies_of("kelvaro"):
            os.kill(stray, signal.SIGKILL)


def test_the_purge_leaves_nothing_behind(package):
    """apt-get purge takes every file of the package and every folder it made."""
    purge()
    assert not installed(), "the package is still installed"
    left = sorted(str(p) for p in package["paths"] if (p.exists() or p.is_symlink()) and p not in package["there_before"])
    assert not left, f"left after the purge: {left}"
