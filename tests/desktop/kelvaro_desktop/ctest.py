"""The CTest entries of the desktop tests, one per collected pytest node, written when the build is configured
(`pytest --collect-only --ctest-file FILE`). What CTest needs to know of a node comes from its `ctest` marks:

    @pytest.mark.ctest(timeout=180)                          # seconds; every node needs one
    @pytest.mark.ctest(timeout=240, labels=["KelvaroLite"])  # the program under test (default "Kelvaro")
    @pytest.mark.ctest(resource_lock=["weston"], run_serial=True, environment={"NAME": "value"})
    @pytest.mark.ctest(register=False)                       # run by hand or by a script, not by CTest
    @pytest.mark.ctest(together=True)                        # the function's cases in one entry, in their order
                                                             # in one process (steps sharing a session fixture)

A mark on a parameter (pytest.param(..., marks=...)) wins over one on the function, which wins over the
module's `pytestmark`, key by key. Every node also gets the label "desktop".

The root conftest.py takes the hooks below and adds the option with add_option."""

import pytest

MARK = "ctest"
KEYS = {"timeout", "labels", "resource_lock", "run_serial", "environment", "register", "together"}
DEFAULTS = {"labels": ["Kelvaro"], "resource_lock": [], "run_serial": False, "environment": {}, "register": True,
            "together": False}
# The parameter "program" of a test run under each program, each case labelled with its program.
PROGRAMS = [pytest.param(name, marks=pytest.mark.ctest(labels=[name]), id=name) for name in ("Kelvaro", "KelvaroLite")]
# What CMake's lists or a bracket argument would not keep whole.
UNSAFE = (";", "]==]", "\n")
# CTest pads every line of its report to the longest name.
LONGEST_NODE = 150


def add_option(parser):
    parser.addoption("--ctest-file", help="with --collect-only: writes the CTest entry of each node to this file")


def pytest_configure(config):
    config.addinivalue_line("markers", f"{MARK}(timeout=SECONDS, labels=[...], resource_lock=[...], run_serial=False, "
                                       f"environment={{...}}, register=True): how CTest runs this node")


def pytest_collection_finish(session):
    path = session.config.getoption("--ctest-file")
    if path and not session.testsfailed:
        try:
            write(session.items, path)
        except ValueError as e:
            raise pytest.UsageError(str(e)) from None


def settings(item):
    """The node's CTest settings: its marks' keys, the closest mark first, over the defaults."""
    found = {}
    # pytest lists a parameter's marks after the function's.
    own = [m for m in getattr(getattr(item, "callspec", None), "marks", []) if m.name == MARK]
    for mark in own + [m for m in item.iter_markers(MARK) if not any(m is o for o in own)]:
        if mark.args:
            raise ValueError(f"{item.nodeid}: {MARK} takes keywords only, not {mark.args!r}")
        unknown = set(mark.kwargs) - KEYS
        if unknown:
            raise ValueError(f"{item.nodeid}: {MARK} has no {', '.join(sorted(unknown))}")
        for key, value in mark.kwargs.items():
            found.setdefault(key, value)
    return {**DEFAULTS, **found}


def words(value, key, item):
    """A list mark's value: one word or a list of them."""
    if isinstance(value, str):
        return [value]
    if not isinstance(value, (list, tuple)):
        raise ValueError(f"{item.nodeid}: {MARK}({key}=...) takes a word or a list of words, not {value!r}")
    return list(value)


def bracket(text):
    text = str(text)
    bad = next((u for u in UNSAFE if u in text), None)
    if bad is not None:
        raise ValueError(f"{text!r} holds {bad!r}, which a CTest entry cannot keep")
    return f"[==[{text}]==]"


def entry(item):
    """The CMake call that registers ITEM, or None where it is not registered."""
    s = settings(item)
    if not s["register"]:
        return None
    node = item.nodeid.split("[")[0] if s["together"] else item.nodeid
    if len(node) > LONGEST_NODE:
        raise ValueError(f"{node}: longer than {LONGEST_NODE} characters; give its cases short ids")
    timeout = s.get("timeout")
    if not isinstance(timeout, (int, float)) or isinstance(timeout, bool) or timeout <= 0:
        raise ValueError(f"{node}: no time limit; give it @pytest.mark.{MARK}(timeout=SECONDS)")
    call = [bracket("desktop/" + node), bracket(node), "TIMEOUT", f"{timeout:g}",
            "LABELS", bracket("desktop"), *map(bracket, words(s["labels"], "labels", item))]
    locks = words(s["resource_lock"], "resource_lock", item)
    if locks:
        call += ["RESOURCE_LOCK", *map(bracket, locks)]
    if s["run_serial"]:
        call.append("RUN_SERIAL")
    if s["environment"]:
        call += ["ENVIRONMENT", *(bracket(f"{k}={v}") for k, v in s["environment"].items())]
    return f"kelvaro_desktop_node({' '.join(call)})\n"


def write(items, path):
    """Writes one entry per node of ITEMS to PATH (one for the cases run together); a node that cannot be
    registered fails the whole file."""
    entries, faults = [], []
    for item in items:
        try:
            made = entry(item)
        except ValueError as e:
            faults.append(str(e))
            continue
        # The cases run together make one entry; cases marked apart would make two of one name, which CMake refuses.
        if made is not None and made not in entries:
            entries.append(made)
    if faults:
        raise ValueError("the desktop tests cannot be registered with CTest:\n  " + "\n  ".join(faults))
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Written by pytest --collect-only (tests/desktop/kelvaro_desktop/ctest.py); do not edit.\n")
        f.writelines(entries)
