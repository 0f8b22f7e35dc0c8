"""One running copy per program and user: a second start hands over to the running one."""

import time

import pytest

pytestmark = pytest.mark.ctest(timeout=120)


@pytest.mark.parametrize("bus", ["bus", "nobus"])
def test_a_second_start_hands_over_to_the_running_copy(request, programs, session, x_server, bus):
    """A second Kelvaro asks the running one to show its windows and ends with status 0 once answered (not
    at its answer time-out), leaving one Kelvaro. "bus": the running copy owns com.tarnwell.Kelvaro on a
    session bus of the test's own; "nobus": the bus address leads nowhere."""
    if bus == "bus":
        session_bus = request.getfixturevalue("session_bus")
    else:
        session.environment["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={session.folder}/no-bus"
    computer = programs.computer("portable")
    first = session.start("first", programs.kelvaro, "--simulate", computer)
    first.wait_ready("Kelvaro")
    if bus == "bus":
        owner = session_bus.owner_of("com.tarnwell.Kelvaro", session)
        assert owner == first.pid, f"com.tarnwell.Kelvaro belongs to {owner}, not to the running Kelvaro"

    # "Within a few seconds" is the program's own limit: a running copy that does not answer within its 5 s
    # makes the second start end with status 1 ("does not answer"). So status 0 and the line are the check;
    # the wall time is only reported, and the time-out guards against a hang.
    began = time.monotonic()
    second = session.start("second", programs.kelvaro, "--simulate", computer)
    status = second.wait_ended("the second start did not end", 60)
    seconds = time.monotonic() - began
    assert status == 0, f"the second start ended with status {status} after {seconds:.0f} s"
    assert second.has_logged(f"Kelvaro: runs already (process {first.pid})"), "the second start did not hand over"
    first.wait_logged("Kelvaro: another start asked for the windows", "the running Kelvaro was not asked", 30)
    assert session.copies_of("Kelvaro") == [first.pid], f"copies of Kelvaro: {session.copies_of('Kelvaro')}"
    first.quit_cleanly("the running Kelvaro")
    print(f"a second Kelvaro ({bus}) handed over to the running one in {seconds:.1f} s")
