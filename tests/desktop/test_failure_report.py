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
