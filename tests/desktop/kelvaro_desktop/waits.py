"""The one way a desktop test waits: for a condition, never for a time.

A limit only guards against a hang. Make it tens of seconds: a sanitizer build on a machine busy with other
work is slow, and a test must pass there.
"""

import time


# What ends every wait at once, whatever it waits for: each a function that returns a reason (the desktop the
# test runs on has gone) or None. The desktop fixtures keep it.
GIVE_UP = []


class WaitTimeout(AssertionError):
    """A condition that did not come within its limit; the message says what was awaited."""


def wait_until(condition, what, timeout=60.0, interval=0.1, abort=None):
    """Calls `condition` until it returns a true value, and returns that value.

    Raises WaitTimeout("WHAT within N s") when it has not by `timeout`. `abort`, when given, is called
    between tries: a text it returns (say, "Kelvaro ended") ends the wait at once with that reason, as there
    is no point waiting for a program that has gone.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        for ended in ([abort] if abort else []) + GIVE_UP:
            reason = ended()
            if reason:
                raise WaitTimeout(f"{what}: {reason}")
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"{what} within {timeout:g} s")
        time.sleep(interval)


def wait_until_steady(condition, what, timeout=60.0, interval=0.25, key=lambda value: value, abort=None):
    """Like wait_until, for a state the desktop reaches through others (a window mapped over an alert a moment
    before the alert is raised again; icons that slide as others join): returns `condition`'s value once it
    is true at two tries in a row and `key` of it is the same at both."""
    seen = []

    def steady():
        value = condition()
        seen[:] = seen[-1:] + [key(value) if value else None]
        return value if value and len(seen) == 2 and seen[0] == seen[1] else None
    return wait_until(steady, what, timeout, interval, abort)
