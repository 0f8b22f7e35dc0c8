"""What every desktop of the tests offers, in one shape, so that a check is written once for all of them: its
windows top first, a screenshot, the tray's items left to right with their pictures, the tray's menu as the
host shows it, and a user's pointer and keyboard, delivered as the desktop delivers a user's input (XTEST on
X11, KWin's fake input on Plasma, a virtual device on GNOME Shell's seat, sway's seat commands).

A desktop says what it can do in OFFERS; a check takes the desktops that offer what it needs
(desktops.offering) and never asks one for more."""

from abc import ABC, abstractmethod
from dataclasses import dataclass, field

from .waits import wait_until_steady

# What a desktop may offer.
POINTER = "pointer"      # move, click and scroll as a user's pointer
KEYBOARD = "keyboard"    # keys to the focused window as a user's keyboard
TRAY = "tray"            # tray items in the host's order, with their pictures
TRAY_MENU = "tray-menu"  # the tray menu as the host shows it

BUTTONS = ("left", "middle", "right")


@dataclass(frozen=True)
class Window:
    """A window as the desktop shows it. FRAME is (x, y, width, height) on the screen with the decoration,
    CLIENT the same without it; LAYER one of "below", "normal", "above", "panel" (the desktop's own)."""
    title: str
    pid: int | None
    frame: tuple
    client: tuple
    layer: str = "normal"
    focused: bool = False
    minimized: bool = False
    # The desktop's own handle (an X window id, a KWin or mutter window id).
    handle: object = None


@dataclass(frozen=True)
class TrayItem:
    """An item of the tray as the host draws it: BOX (x, y, width, height) on the screen, its picture as rows
    of (r, g, b), and what the host knows of it (TITLE, the owner's PID)."""
    box: tuple
    picture: list = field(repr=False, default_factory=list)
    title: str = ""
    pid: int | None = None
    handle: object = None

    @property
    def centre(self):
        x, y, w, h = self.box
        return x + w // 2, y + h // 2


@dataclass(frozen=True)
class MenuLine:
    """A line of a shown menu: its LABEL ("-" for a separator), BOX on the screen (None while not laid out),
    whether it is ENABLED, and the lines of its submenu where it opens one and that is shown."""
    label: str
    box: tuple | None
    enabled: bool = True
    submenu: list | None = None

    @property
    def centre(self):
        x, y, w, h = self.box
        return x + w // 2, y + h // 2


@dataclass(frozen=True)
class Menu:
    """A menu as the host shows it: its BOX on the screen and its LINES top to bottom (none where the host's
    lines cannot be read); LEVELS the boxes of every level shown, the top level first."""
    box: tuple
    lines: list
    levels: list = field(default_factory=list)


class NoInput(Exception):
    """The desktop offers no such input; checks that need it are not given this desktop."""


class Desktop(ABC):
    """A desktop of a test's own. NAME is its id in the tests ("xfce", "plasma-native", ...); SCREEN its
    (width, height); OFFERS what it can do beyond windows and screenshots; SESSION the test's session."""
    name = ""
    session = None
    screen = (0, 0)
    offers = frozenset()
    # How far beside a window's frame the window manager takes a press, unseen (to resize the window).
    resize_border = 0

    # --- What the user sees ---

    @abstractmethod
    def windows(self):
        """The shown windows of the session's programs (the desktop's own left out), top of the stack first."""

    @abstractmethod
    def screenshot(self, name):
        """The screen as the desktop draws it, written to NAME.png in the session's folder (or
        $KELVARO_SCREENSHOT_DIR): its path."""

    def tray_items(self):
        """The tray's items of the session's programs, left to right."""
        raise NoInput(f"{self.name} has no tray the tests can read")

    def tray_menu(self):
        """The tray menu the host shows now, None while none is shown."""
        raise NoInput(f"{self.name} has no tray menu the tests can read")

    def menu(self):
        """The menu shown now, the tray's or one of the programs' own (a menu bar's), None while none is shown;
        where the desktop cannot tell them apart (the programs draw the tray's menu), the tray_menu."""
        return self.tray_menu()

    def start(self, name, *command, environment=None):
        """A program started on the desktop as its user starts it: the session's process."""
        return self.session.start(name, *command, environment=environment)

    def end(self):
        """Whatever the desktop keeps beyond the session's processes, removed once they have ended."""

    def counting_window(self, box):
        """A window of the test's own over BOX (x, y, width, height), under the windows shown before it where
        the desktop stacks so, whose presses() counts the presses it got; close() takes it away."""
        raise NoInput(f"{self.name} has no window of the test's own that counts presses")

    def minimize(self, window):
        """WINDOW (one of windows()) minimized, as its title bar's button asks the window manager."""
        raise NoInput(f"{self.name} minimizes no window for the tests")

    # --- A user's input ---

    def move(self, x, y):
        """The pointer moved to (X, Y) of the screen."""
        raise NoInput(f"{self.name} has no pointer")

    def click(self, x, y, button="left"):
        """The pointer moved to (X, Y), BUTTON ("left", "middle", "right") pressed and let go there."""
        raise NoInput(f"{self.name} has no pointer")

    def double_click(self, x, y):
        """The left button pressed twice at (X, Y), as quickly as a user's double click."""
        self.click(x, y)
        self.click(x, y)

    def scroll(self, x, y, steps):
        """The wheel turned STEPS notches at (X, Y): down for positive steps, up for negative."""
        raise NoInput(f"{self.name} has no pointer")

    def keys(self, *keys):
        """Each of KEYS pressed and let go in turn on the focused window, as xdotool names them ("Escape",
        "ctrl+w", "Return")."""
        raise NoInput(f"{self.name} has no keyboard")

    def type(self, text):
        """TEXT typed into the focused window."""
        raise NoInput(f"{self.name} has no keyboard")

    def keys_to(self, handle, *keys):
        """Each of KEYS sent to the window of HANDLE itself, wherever the focus is (a menu takes the keyboard
        only a moment after it is shown); False where that window had gone."""
        raise NoInput(f"{self.name} sends no keys to a window of the tests' choosing")

    def click_in(self, handle, x, y, button="left"):
        """The pointer moved to (X, Y) within the window of HANDLE, BUTTON pressed and let go there; False where
        that window had gone."""
        raise NoInput(f"{self.name} has no pointer that finds a window")

    def focus(self, handle):
        """The keyboard focus set on the window of HANDLE directly, as with a window manager that takes no
        requests to activate one."""
        raise NoInput(f"{self.name} gives no window the focus directly")

    def resize(self, handle, width, height):
        """The window of HANDLE made WIDTH x HEIGHT, as a user's drag of its edge asks."""
        raise NoInput(f"{self.name} resizes no window for the tests")

    def activate(self, handle):
        """The window of HANDLE (a Window's) given the keyboard, as a click on its task bar button gives it;
        False where the desktop turned that down (a busy window manager may: ask again)."""
        raise NoInput(f"{self.name} cannot give a window the keyboard but by a click")

    # --- Helpers every desktop shares ---

    def window(self, title, pid=None):
        """The topmost shown window titled TITLE (of PID where given), None where there is none."""
        return next((w for w in self.windows() if w.title == title and (pid is None or w.pid == pid)), None)

    def click_item(self, item, button="left"):
        """Clicks ITEM where the host draws it once it stays there: a host lays its items out anew, and slides
        them, as others come and go."""
        if item.handle is None:
            self.click(*item.centre, button=button)
            return
        box = wait_until_steady(lambda: next((i.box for i in self.tray_items() if i.handle == item.handle), None),
                                f"the tray item {item.title or item.handle} shown in one place", 30)
        self.click(*TrayItem(box).centre, button=button)
