"""The desktops a check can run on, each made for one test by its entry here, and the `desktop` fixture's
cases: a check parametrizes it indirectly with the desktops that offer what it needs,

    @pytest.mark.parametrize("desktop", offering(POINTER, TRAY), indirect=True)
    def test_...(programs, session, desktop): ...

Each desktop's module registers itself with `register`; a desktop whose programs are not installed skips its
tests when it is made."""

from dataclasses import dataclass

import pytest


@dataclass(frozen=True)
class Entry:
    name: str
    # make(session, session_bus) -> interface.Desktop
    make: object
    offers: frozenset
    # The CTest settings of every node run on this desktop (its time limit, locks).
    ctest: dict


ENTRIES = {}


def register(name, make, offers, **ctest):
    ENTRIES[name] = Entry(name, make, frozenset(offers), ctest)


def offering(*needs, only=None):
    """The `desktop` cases of every registered desktop that offers all of NEEDS (of ONLY's names, where given),
    in the order they were registered."""
    _load()
    chosen = [e for e in ENTRIES.values() if set(needs) <= e.offers and (only is None or e.name in only)]
    return [pytest.param(e.name, id=e.name, marks=[pytest.mark.ctest(**e.ctest)] if e.ctest else [])
            for e in chosen]


def make(name, session, session_bus):
    _load()
    return ENTRIES[name].make(session, session_bus)


def _load():
    # The modules that register desktops; imported late so that this module stays free of them.
    from . import desktop, gnome, plasma, sway, wayland, x11, xdesktop, xfce  # noqa: F401
