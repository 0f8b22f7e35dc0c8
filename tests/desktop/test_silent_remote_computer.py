"""A remote computer falls silent and the session ends: the end never waits for it."""

import plistlib
import signal
import subprocess

import pytest

from kelvaro_desktop.peers import Peer, remote_preferences
from kelvaro_desktop.saved import file_state, written_since
from kelvaro_desktop.waits import WaitTimeout, wait_until
from kelvaro_desktop.x11 import XServer, need_tools, on_display

pytestmark = pytest.mark.ctest(timeout=180)


def open_connections_window(session, kelvaro):
    """Window > Connections in the sensor window's menu bar: the first menu opened by a click, then the last
    menu by a key, its second item from the end. Each key waits for the menu it needs; an attempt whose
    menu did not open is closed and made again."""
    desktop = on_display(session)
    sensors = wait_until(lambda: next((w for w in desktop.windows() if w.pid == kelvaro.pid and w.title == "Sensors"),
                                      None), "no sensor window")
    for _ in range(20):
        x, y, _, _ = next((w.client for w in desktop.windows() if w.handle == sensors.handle), sensors.client)
        desktop.click(x + 20, y + 8)
        try:
            first = wait_until(desktop.menu, "the first menu did not open", 10)
            desktop.keys("Left")
            wait_until(lambda: (lambda shown: shown and shown.box != first.box)(desktop.menu()),
                       "the last menu did not open", 10)
            desktop.keys("Up", "Up", "Return")
            return wait_until(lambda: desktop.window("Connected Computers"), "the connection window did not open", 10)
        except WaitTimeout:
            desktop.keys("Escape", "Escape", "Escape")
    raise WaitTimeout("the connection window did not open in 20 attempts")


def asked_and_unanswered(port):
    """Bytes of Kelvaro's wait unread on the stopped peer's side of the connection."""
    lines = subprocess.run(["ss", "-tnH", "state", "established", f"( sport = :{port} )"], capture_output=True,
                           text=True).stdout.splitlines()
    return any(int(line.split()[0]) > 0 for line in lines if line.split())


@pytest.mark.parametrize("end", ["display", "sigterm"])
def test_the_end_never_waits_for_a_stopped_remote_computer(programs, session, end):
    """Kelvaro monitors a remote computer with the connection window open; the peer is stopped (SIGSTOP)
    while Kelvaro waits for its answer, then the X server is killed (a logout) or Kelvaro gets SIGTERM. It
    ends by itself (status 1 after the lost display, 0 after SIGTERM, never a signal), with its preferences
    and a history file that decodes written after the end began."""
    need_tools("xdotool", "ss")
    x_server = XServer(session)
    remote = programs.computer("tower")
    peer = Peer(session, programs.peer, remote, "peer")
    machine = subprocess.run([programs.dump, "--simulate", remote, "machine"], capture_output=True,
                             env=session.environment, check=True).stdout
    peer.serial = plistlib.loads(machine)["systemSerialNumber"]
    # Remembered as connected at the last quit, so the launch connects it again.
    session.write_preferences(remote_preferences([peer], SensorWindowOpen=True))
    kelvaro = session.start("kelvaro", programs.kelvaro, "--simulate", programs.computer("portable"))
    kelvaro.wait_ready("Kelvaro")
    wait_until(lambda: peer.requests("currentRawValues") > 0, "Kelvaro did not read the remote computer's values")
    open_connections_window(session, kelvaro)

    peer.process.popen.send_signal(signal.SIGSTOP)
    try:
        wait_until(lambda: asked_and_unanswered(peer.port), "Kelvaro asked the stopped peer nothing")
        preferences_before, history_before = file_state(session.preferences_file), file_state(session.history_file)
        logged = len(kelvaro.log())
        if end == "display":
            x_server.stop()
        else:
            kelvaro.popen.terminate()
        # The peer stays stopped until Kelvaro has ended.
        status = kelvaro.wait_ended("Kelvaro did not end with a silent remote computer", 60)
    finally:
        peer.process.popen.send_signal(signal.SIGCONT)

    expected = 1 if end == "display" else 0
    assert status == expected, f"Kelvaro ended with status {status}, not {expected}"
    # An end that waited for the stopped peer would have run into the call's time-out, which Kelvaro logs.
    waited = [line for line in kelvaro.log()[logged:].splitlines() if "timeout while waiting for server response" in line]
    assert not waited, f"the end waited for the silent remote computer until its call timed out: {waited[0]}"
    assert written_since(session.preferences_file, preferences_before), "the preferences were not written at the end"
    history = session.history_file
    assert written_since(history, history_before) and history.stat().st_size > 0, "no history file written at the end"
    decoded = subprocess.run([programs.dump, "history", history], capture_output=True, env=session.environment)
    assert decoded.returncode == 0, f"the history file does not decode: {decoded.stderr[-300:]}"
