"""The CTest entries collected from the desktop tests' marks: one per node, the closest mark winning, and a node
that cannot be registered failing the collection with its name."""

from pathlib import Path

import pytest

pytest_plugins = "pytester"
pytestmark = pytest.mark.ctest(timeout=60)

CONFTEST = f"""
import sys
sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
from kelvaro_desktop import ctest
from kelvaro_desktop.ctest import pytest_collection_finish, pytest_configure


def pytest_addoption(parser):
    ctest.add_option(parser)
"""

MARKED = """
import pytest
pytestmark = pytest.mark.ctest(timeout=60)

@pytest.mark.parametrize("p", ["a", pytest.param("b", marks=pytest.mark.ctest(timeout=90, labels=["KelvaroLite"]))])
@pytest.mark.ctest(labels="Kelvaro")
def test_cases(p):
    pass

@pytest.mark.ctest(register=False)
def test_by_hand():
    pass

@pytest.mark.ctest(resource_lock=["weston"], run_serial=True, environment={"A": "1"})
def test_locked():
    pass

@pytest.mark.parametrize("step", ["one", "two"])
@pytest.mark.ctest(together=True)
def test_steps(step):
    pass
"""


@pytest.mark.parametrize("source, status, expected", [
    pytest.param(MARKED, 0, [
        "kelvaro_desktop_node([==[desktop/test_it.py::test_cases[a]]==] [==[test_it.py::test_cases[a]]==] TIMEOUT 60 "
        "LABELS [==[desktop]==] [==[Kelvaro]==])",
        "kelvaro_desktop_node([==[desktop/test_it.py::test_cases[b]]==] [==[test_it.py::test_cases[b]]==] TIMEOUT 90 "
        "LABELS [==[desktop]==] [==[KelvaroLite]==])",
        "kelvaro_desktop_node([==[desktop/test_it.py::test_locked]==] [==[test_it.py::test_locked]==] TIMEOUT 60 "
        "LABELS [==[desktop]==] [==[Kelvaro]==] RESOURCE_LOCK [==[weston]==] RUN_SERIAL ENVIRONMENT [==[A=1]==])",
        "kelvaro_desktop_node([==[desktop/test_it.py::test_steps]==] [==[test_it.py::test_steps]==] TIMEOUT 60 "
        "LABELS [==[desktop]==] [==[Kelvaro]==])"], id="marked"),
    pytest.param("def test_unmarked():\n    pass\n", pytest.ExitCode.USAGE_ERROR,
                 ["test_it.py::test_unmarked: no time limit; give it @pytest.mark.ctest(timeout=SECONDS)"], id="unmarked"),
    pytest.param("import pytest\n@pytest.mark.parametrize('p', ['x;y'])\n@pytest.mark.ctest(timeout=5)\n"
                 "def test_odd(p):\n    pass\n", pytest.ExitCode.USAGE_ERROR, ["which a CTest entry cannot keep"],
                 id="semicolon"),
    pytest.param(f"import pytest\n@pytest.mark.parametrize('p', [{'x' * 150!r}])\n@pytest.mark.ctest(timeout=5)\n"
                 "def test_long(p):\n    pass\n", pytest.ExitCode.USAGE_ERROR, ["give its cases short ids"], id="long"),
])
def test_each_node_is_registered_from_its_marks(pytester, source, status, expected):
    pytester.makeconftest(CONFTEST)
    pytester.makepyfile(test_it=source)
    entries = pytester.path / "entries.cmake"
    result = pytester.runpytest("--collect-only", "-q", "--ctest-file", str(entries))
    assert result.ret == status, result.stdout.str() + result.stderr.str()
    if status == 0:
        assert entries.read_text().splitlines()[1:] == expected
    else:
        assert not entries.exists()
        assert all(e in result.stderr.str() for e in expected), result.stderr.str()
