"""The X11 desktops as the interface shows them: the windows from the X server's stack, the tray's icons from
the host's panel on the screen, and a user's pointer and keyboard through XTEST (xdotool). A bare X server
("x11") and trayer on it ("trayer") are registered here; XFCE and openbox in desktop.py."""

import os
import re
import subprocess

from . import desktops, interface
from .interface import KEYBOARD, POINTER, TRAY, TRAY_MENU, Menu, TrayItem, Window
from .waits import wait_until

BUTTON_NUMBERS = {"left": 1, "middle": 2, "right": 3}
# A line of `xwininfo -root -tree`: indent, id, name, class, size and place in the parent, place on the screen.
TREE_LINE = re.compile(r"^(\s*)(0x[0-9a-f]+) (.*?): \((.*)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$")
# Tray icons are small; a window of the program's larger than this in a panel is none.
ICON_MOST = 64


class Node:
    def __init__(self, depth, ident, name, klass, box):
        self.depth, self.id, self.name, self.klass, self.box = depth, int(ident, 16), name, klass, box
        self.children = []

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


def x_tree(session):
    """The root's children, top of the stack first, each with its subtree; a node's BOX is on the screen."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                         env=session.environment).stdout
    roots, stack = [], []
    for line in out.splitlines():
        m = TREE_LINE.match(line)
        if not m:
            continue
        indent, ident, name, klass, w, h, _, _, x, y = m.groups()
        node = Node(len(indent), ident, name.strip('"'), klass, (int(x), int(y), int(w), int(h)))
        while stack and stack[-1].depth >= node.depth:
            stack.pop()
        (stack[-1].children if stack else roots).append(node)
        stack.append(node)
    return roots


def properties(session, window, *names):
    """xprop's values of WINDOW, by property name (the text after " = ")."""
    out = subprocess.run(["xprop", "-id", str(window), *names], capture_output=True, text=True,
                         env=session.environment).stdout
    found = {}
    for line in out.splitlines():
        name, sep, value = line.partition(" = ")
        if sep:
            found[name.split("(")[0].strip()] = value.strip()
    return found


def ids(value):
    return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", value or "")]


def info(session, window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                         env=session.environment).stdout
    return {k.strip(): v.strip() for k, _, v in (l.partition(": ") for l in out.splitlines() if ": " in l)}


def rgb_rows(session, box):
    """The screen's pixels within BOX: rows of (r, g, b)."""
    x, y, w, h = box
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, env=session.environment).stdout
    if len(raw) != w * h * 3:
        return []
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


class XDesktop(interface.Desktop):
    """An X server of the session's (its DISPLAY), what runs on it told by WM_CLASS: OWN_CLASSES are the
    desktop's own windows, HOST_CLASSES those of its tray's panel."""
    own_classes = ()
    host_classes = ()

    def __init__(self, session, name, screen, offers):
        self.session, self.name, self.screen = session, name, screen
        self.offers = frozenset(offers)

    def end(self):
        pass

    def start(self, name, *command, environment=None):
        return self.session.start(name, *command, environment=environment)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *map(str, arguments)], capture_output=True, text=True,
                              env=self.session.environment).stdout.split()

    # --- Windows ---

    def windows(self):
        s = self.session
        root = properties(s, "-root", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW")
        # The window manager's stack, bottom first: its frames need not be the root's children.
        stacking = ids(root.get("_NET_CLIENT_LIST_STACKING"))
        managed = set(stacking)
        active = next(iter(ids(root.get("_NET_ACTIVE_WINDOW"))), None)
        if not managed:
            focus = self.xdotool("getwindowfocus")
            active = int(focus[0]) if focus and focus[0].isdigit() else None
        found = []
        for top in x_tree(s):
            # xev sets no class, only a name.
            client = next((n for n in top.walk() if (n.id in managed if managed else
                                                     n.klass or n.name != "(has no name)")), None)
            if client is None or any(f'"{c}"' in client.klass for c in self.own_classes):
                continue
            fields = info(s, client.id)
            props = properties(s, client.id, "_NET_WM_PID", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE",
                               "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "WM_NAME", "WM_STATE")
            state, kind = props.get("_NET_WM_STATE", ""), props.get("_NET_WM_WINDOW_TYPE", "")
            minimized = "_NET_WM_STATE_HIDDEN" in state or "Iconic" in props.get("WM_STATE", "")
            if fields.get("Override Redirect State") == "yes" or \
                    (fields.get("Map State") != "IsViewable" and not minimized):
                continue
            if client.id not in managed and managed and fields.get("Map State") != "IsViewable":
                continue
            title = props.get("_NET_WM_NAME") or props.get("WM_NAME") or ""
            title = title[1:-1] if title.startswith('"') else ""
            pid = props.get("_NET_WM_PID", "")
            extents = [int(v) for v in re.findall(r"-?\d+", props.get("_NET_FRAME_EXTENTS", ""))]
            left, right, top_edge, bottom = extents if len(extents) == 4 else (0, 0, 0, 0)
            x, y = int(fields.get("Absolute upper-left X", 0)), int(fields.get("Absolute upper-left Y", 0))
            w, h = int(fields.get("Width", 0)), int(fields.get("Height", 0))
            layer = "panel" if "DOCK" in kind else "below" if "BELOW" in state or "DESKTOP" in kind else \
                "above" if "ABOVE" in state else "normal"
            found.append(Window(title, int(pid) if pid.isdigit() else None,
                                (x - left, y - top_edge, w + left + right, h + top_edge + bottom), (x, y, w, h),
                                layer, client.id == active, minimized, client.id))
        if managed:
            found.sort(key=lambda w: -stacking.index(w.handle))
        return found

    def minimize(self, window):
        # The ICCCM request a title bar's button makes.
        self.xdotool("windowminimize", window.handle)

    def screenshot(self, name):
        folder = os.environ.get("KELVARO_SCREENSHOT_DIR") or str(self.session.folder)
        path = f"{folder}/{name}.png"
        subprocess.run(["import", "-window", "root", path], env=self.session.environment, capture_output=True)
        return path

    # --- The tray ---

    def panel(self):
        """The tray host's panel window (in a frame of the window manager's, maybe), None while it shows none."""
        # The largest of the host's windows: xfce4-panel keeps a small one of its own beside the panel.
        return max((n for top in x_tree(self.session) for n in top.walk()
                    if any(f'"{c}"' in n.klass for c in self.host_classes)),
                   key=lambda n: n.box[2] * n.box[3], default=None)

    def tray_items(self):
        panel = self.panel()
        if panel is None:
            return []
        # XEmbed: the icon windows the host docked. A StatusNotifier host draws the icons itself: told apart
        # on the screen, as columns that differ from the panel's background.
        docked = sorted((n for n in panel.walk() if n is not panel and re.search(r'"Kelvaro(Lite)?"', n.klass)
                         and 8 <= n.box[2] <= ICON_MOST and 8 <= n.box[3] <= ICON_MOST), key=lambda n: n.box[0])
        if docked:
            return [TrayItem(n.box, rgb_rows(self.session, n.box), n.name, None, n.id) for n in docked]
        return self.drawn_items(panel.box)

    def drawn_items(self, box):
        rows = rgb_rows(self.session, box)
        if not rows:
            return []
        x, y, w, h = box
        background = rows[h // 2][0]
        spans, start = [], None
        for px in range(w + 1):
            used = px < w and any(rows[py][px] != background for py in range(h))
            if used and start is None:
                start = px
            elif not used and start is not None:
                spans.append((start, px))
                start = None
        items = []
        for a, b in spans:
            if b - a < 8 or len({rows[py][px] for px in range(a, b) for py in range(h)}) <= 8:
                continue
            items.append(TrayItem((x + a, y, b - a, h), [row[a:b] for row in rows]))
        return items

    def tray_menu(self):
        # The menus shown: the program's own (an XEmbed host's) or the host's, each level a popup window.
        levels = []
        for top in reversed(x_tree(self.session)):
            if top.box[2] <= 40 or top.box[3] <= 40:
                continue
            fields = info(self.session, top.id)
            if fields.get("Override Redirect State") != "yes" or fields.get("Map State") != "IsViewable":
                continue
            # Menus, not the tooltip over an icon (a popup too).
            props = properties(self.session, top.id, "_NET_WM_WINDOW_TYPE", "_GTK_FRAME_EXTENTS")
            if "TOOLTIP" in props.get("_NET_WM_WINDOW_TYPE", ""):
                continue
            # GTK draws a shadow around its menus, outside of what shows of them.
            shadow = [int(v) for v in re.findall(r"\d+", props.get("_GTK_FRAME_EXTENTS", ""))]
            left, right, above, below = shadow if len(shadow) == 4 else (0, 0, 0, 0)
            x, y, w, h = top.box
            levels.append((x + left, y + above, w - left - right, h - above - below))
        # The lines are not read: Qt offers no popup menu to assistive tools, and the GTK menus of the
        # panels here were not offered either.
        return Menu(levels[0], [], levels) if levels else None

    # --- Input (XTEST) ---

    def to(self, x, y):
        """xdotool's words that move the pointer to (X, Y) and wait until it is there; none where it is there
        already, as xdotool then waits some 15 s for a move that never comes."""
        where = dict(word.split("=", 1) for word in self.xdotool("getmouselocation", "--shell") if "=" in word)
        if (where.get("X"), where.get("Y")) == (str(int(x)), str(int(y))):
            return []
        return ["mousemove", "--sync", int(x), int(y)]

    def move(self, x, y):
        words = self.to(x, y)
        if words:
            self.xdotool(*words)

    def click(self, x, y, button="left"):
        self.xdotool(*self.to(x, y), "click", BUTTON_NUMBERS[button])

    def double_click(self, x, y):
        self.xdotool(*self.to(x, y), "click", "--repeat", 2, "--delay", 80, 1)

    def scroll(self, x, y, steps):
        self.xdotool(*self.to(x, y), "click", "--repeat", abs(steps), 5 if steps > 0 else 4)

    def keys(self, *keys):
        # A user's pace: a menu takes each key after it has drawn the last one.
        self.xdotool("key", "--delay", "120", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)

    def keys_to(self, handle, *keys):
        return self._run("key", "--delay", "120", "--window", handle, *keys)

    def click_in(self, handle, x, y, button="left"):
        return self._run("mousemove", "--window", handle, x, y, "click", BUTTON_NUMBERS[button])

    def focus(self, handle):
        return self._run("windowfocus", handle)

    def resize(self, handle, width, height):
        return self._run("windowsize", handle, width, height)

    def _run(self, *arguments):
        return subprocess.run(["xdotool", *map(str, arguments)], capture_output=True,
                              env=self.session.environment).returncode == 0

    def activate(self, handle):
        # As a task bar asks the window manager; with none, or one too busy to answer, the X focus is set.
        for how in ("windowactivate", "windowfocus"):
            try:
                done = subprocess.run(["xdotool", how, "--sync", str(handle)], capture_output=True,
                                      env=self.session.environment, timeout=5)
            except subprocess.TimeoutExpired:
                continue
            if done.returncode == 0:
                return True
        return False

    def counting_window(self, box):
        return Xev(self, box)


class Xev:
    """xev's window over BOX, the presses it got counted."""

    def __init__(self, desktop, box, start=None):
        x, y, w, h = box
        self.process = (start or desktop.start)("below", "xev", "-rv", "-geometry", f"{w}x{h}+{x}+{y}",
                                                       "-name", "below")
        self.window = wait_until(lambda: desktop.window("below"), "the test's window did not show", 30)
        # Under the windows shown before it: in the window manager's lowest layer, or with no window manager
        # the others raised over it, the lowest first.
        subprocess.run(["wmctrl", "-i", "-r", hex(self.window.handle), "-b", "add,below"],
                       env=desktop.session.environment, capture_output=True)
        if isinstance(desktop, XDesktop) and not properties(desktop.session, "-root", "_NET_SUPPORTING_WM_CHECK"):
            for window in reversed(desktop.windows()):
                if window.handle != self.window.handle:
                    desktop.xdotool("windowraise", window.handle)

    def presses(self):
        return sum(line.startswith("ButtonPress") for line in self.process.output().splitlines())

    def close(self):
        self.process.kill()


def bare(session, session_bus, tray=False):
    from .tray import Trayer
    from .x11 import XServer, need_tools
    need_tools("xdotool", "xwininfo", "xprop", "import", "xev")
    XServer(session)
    desktop = XDesktop(session, "trayer" if tray else "x11", (1280, 800),
                       (POINTER, KEYBOARD, TRAY, TRAY_MENU) if tray else (POINTER, KEYBOARD))
    desktop.own_classes = ("trayer", "panel")
    desktop.host_classes = ('panel" "trayer',)
    if tray:
        need_tools("trayer")
        desktop.trayer = Trayer(session)
    return desktop


desktops.register("x11", bare, (POINTER, KEYBOARD), timeout=300)
desktops.register("trayer", lambda session, bus: bare(session, bus, tray=True), (POINTER, KEYBOARD, TRAY, TRAY_MENU),
                  timeout=300)
