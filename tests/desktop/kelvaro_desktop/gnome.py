"""GNOME Shell of a test's own: headless on Wayland with its XWayland, the AppIndicator extension as the
session's StatusNotifierWatcher and host, on the session's bus and a second bus of the test's own as the
system bus (without one the Shell ends at start). The Shell runs in its unsafe mode, so that a test reads what
the user sees through its Eval: the panel's icons left to right, their menus, mutter's windows as stacked, and
screenshots through its Screenshot interface."""

import glob
import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from . import click_target, desktops
from .interface import KEYBOARD, POINTER, TRAY, TRAY_MENU, Desktop, Menu, MenuLine, TrayItem, Window
from .sni import bus_names, dbus, need_dbus
from .waits import WaitTimeout, wait_until
from .wayland import run_natively
from .x11 import need_tools

EXTENSION = "ubuntu-appindicators@ubuntu.com"
SCREEN_WIDTH, SCREEN_HEIGHT = 1600, 1000

# Every icon of the panel the extension shows, left to right.
PANEL_ICONS_JS = """
(() => {
    const shown = [];
    for (const box of [Main.panel._leftBox, Main.panel._centerBox, Main.panel._rightBox]) {
        for (const child of box.get_children()) {
            const key = Object.keys(Main.panel.statusArea).find(k => Main.panel.statusArea[k] &&
                Main.panel.statusArea[k].container === child);
            if (!key || !key.startsWith('appindicator-'))
                continue;
            const icon = Main.panel.statusArea[key];
            const indicator = icon._indicator;
            const [x, y] = child.get_transformed_position();
            const drawn = icon._icon;
            const [ix, iy] = drawn ? drawn.get_transformed_position() : [0, 0];
            const [iw, ih] = drawn ? drawn.get_transformed_size() : [0, 0];
            const label = icon._label && icon._label.mapped ? icon._label : null;
            const [lx, ly] = label ? label.get_transformed_position() : [0, 0];
            const [lw, lh] = label ? label.get_transformed_size() : [0, 0];
            shown.push({key, visible: child.mapped && icon.visible, x: Math.round(x), y: Math.round(y),
                        width: Math.round(child.width), height: Math.round(child.height),
                        icon_box: [Math.round(ix), Math.round(iy), Math.round(iw), Math.round(ih)],
                        label: label ? label.text : null,
                        label_box: [Math.round(lx), Math.round(ly), Math.round(lw), Math.round(lh)],
                        bus_name: indicator ? indicator.busName : '', path: indicator ? indicator._objectPath
                            || indicator._proxy.g_object_path : '',
                        id: indicator ? indicator.id : '', title: indicator ? indicator.title : '',
                        status: indicator ? indicator.status : '',
                        menu_items: icon.menu ? icon.menu.numMenuItems : 0});
        }
    }
    return shown;
})()
"""

# The menu of one icon, opened as a click opens it: its box on the screen and each of its lines.
MENU_JS = """
(() => {
    const icon = Main.panel.statusArea[%(key)s];
    if (!icon || !icon.menu)
        return null;
    if (%(open)s && !icon.menu.isOpen)
        icon.menu.open();
    if (!icon.menu.isOpen)
        return null;
    const extents = actor => {
        const [x, y] = actor.get_transformed_position();
        const [width, height] = actor.get_transformed_size();
        const box = [x, y, width, height].map(Math.round);
        return box.every(Number.isFinite) ? box : null;
    };
    const lines = menu => menu._getMenuItems().map(item => {
        const separator = item instanceof imports.ui.popupMenu.PopupSeparatorMenuItem;
        const label = separator ? '-' : item.label ? item.label.text : '';
        const line = {label, visible: item.actor.visible, sensitive: item.sensitive !== false,
                      box: item.actor.mapped ? extents(item.actor) : null};
        if (item.menu && item.menu !== menu) {
            line.submenu = lines(item.menu);
            line.open = item.menu.isOpen;
            line.submenu_box = item.menu.isOpen && item.menu.actor.mapped ? extents(item.menu.actor) : null;
        }
        return line;
    });
    return {box: extents(icon.menu.actor), lines: lines(icon.menu)};
})()
"""

# Mutter's windows, top of the stack first.
WINDOWS_JS = """
(() => global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window))
    .reverse().map(w => {
        const r = w.get_frame_rect(), c = w.frame_rect_to_client_rect(r);
        const parent = w.get_transient_for();
        return {id: w.get_id(), title: w.get_title() || '', wm_class: w.get_wm_class() || '', pid: w.get_pid(),
                x: r.x, y: r.y, width: r.width, height: r.height,
                client_rect: [c.x, c.y, c.width, c.height], minimized: w.minimized,
                client: w.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland',
                type: w.get_window_type(), layer: w.get_layer(), focused: w.has_focus(),
                above: w.is_above(), transient_for: parent ? parent.get_title() || '' : null,
                shown: !w.minimized && w.showing_on_its_workspace() && !w.is_hidden()};
    }))()
"""


class GnomeShell:
    """MODE "xwayland" leaves the programs to pick XWayland themselves, as they do in a GNOME session; "native"
    runs them as Wayland clients (QT_QPA_PLATFORM=wayland). Needs the session's bus; its folders are shared
    with the services the bus starts for the Shell. The overview the Shell opens at start is closed again, as
    the user's first look at the desktop does."""

    def __init__(self, session, session_bus, mode="xwayland"):
        need_tools("gnome-shell", "gjs", "gsettings", "dbus-daemon")
        need_dbus()
        if not os.path.isdir(f"/usr/share/gnome-shell/extensions/{EXTENSION}"):
            pytest.skip("the AppIndicator extension of GNOME Shell is not installed")
        if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
            pytest.skip("qt6-wayland is not installed")
        self.session, self.mode = session, mode
        env = session.environment
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update(XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome", XDG_SESSION_TYPE="wayland")
        self.system_bus, address = session.start_announcing(
            "system-bus", "dbus-daemon", "--session", "--nofork", "--print-address={fd}", what="the system bus")
        env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        session_bus.share_folders(session)
        settings = session.start("gsettings", "gsettings", "set", "org.gnome.shell", "enabled-extensions",
                                 f"['{EXTENSION}']")
        assert settings.wait_ended("gsettings did not end") == 0, f"gsettings failed: {settings.log()}"
        self.process = session.start("gnome-shell", "gnome-shell", "--headless", "--wayland", "--unsafe-mode",
                                     "--virtual-monitor", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}")
        # Killed, the Shell would leave its X server's lock and socket behind.
        self.process.end_signal = signal.SIGTERM
        session.desktop.append(self.process)
        ended = lambda: None if self.process.running() else f"the Shell ended ({self.process.status()})"
        found = wait_until(lambda: re.search(r"Using public X11 display (:\d+)", self.process.log()),
                           "the Shell did not start its X server", 120, abort=ended)
        wayland = wait_until(lambda: re.search(r"Using Wayland display name '([^']+)'", self.process.log()),
                             "the Shell did not name its Wayland display", 60, abort=ended)
        self.display, self.wayland_display = found.group(1), wayland.group(1)
        runtime = env["XDG_RUNTIME_DIR"]
        authority = wait_until(lambda: glob.glob(f"{runtime}/.mutter-Xwaylandauth.*"),
                               "the Shell wrote no X authority", 60, abort=ended)
        env.update(DISPLAY=self.display, XAUTHORITY=authority[0], WAYLAND_DISPLAY=self.wayland_display)
        self._bus = dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])
        session.show_screen("gnome-shell", lambda path: self.screenshot(Path(path).stem, str(Path(path).parent)),
                            self.process)
        wait_until(lambda: self._try_eval("!Main.layoutManager._startingUp && "
                                          "!!Main.extensionManager.lookup('%s') && "
                                          "Main.extensionManager.lookup('%s').state === 1" % (EXTENSION, EXTENSION)),
                   "the Shell did not start up with the AppIndicator extension", 120, abort=ended)
        wait_until(lambda: self.name_owned("org.kde.StatusNotifierWatcher"),
                   "the extension's StatusNotifierWatcher did not come", 60, abort=ended)
        self.eval("Main.overview.hide(); true")
        wait_until(lambda: self._try_eval("!Main.overview.visible && !Main.overview.animationInProgress"),
                   "the Shell's overview did not close", 60, abort=ended)
        if mode == "native":
            run_natively(session)

    # --- The Shell's own interfaces ---

    def name_owned(self, name):
        try:
            return bool(self._bus.name_has_owner(name))
        except dbus.DBusException:
            return False

    def _try_eval(self, script):
        try:
            return self.eval(script)
        except (AssertionError, dbus.DBusException):
            return None

    def eval(self, script):
        """What SCRIPT, run in the Shell, gives as JSON, decoded; raises where the script failed."""
        shell = self._bus.get_object("org.gnome.Shell", "/org/gnome/Shell", introspect=False)
        ok, result = shell.Eval(script, dbus_interface="org.gnome.Shell", timeout=30)
        assert ok, f"the Shell failed to run a script: {result}"
        return json.loads(str(result)) if result else None

    def panel_icons(self, shown_only=True):
        """The AppIndicator icons in the panel, left to right: a dict each (key, visible, x, y, width, height
        of its button, icon_box of its picture, label and label_box of the text beside it, bus_name, path, id,
        title, status); with SHOWN_ONLY those the user sees."""
        icons = self.eval(PANEL_ICONS_JS) or []
        # An icon not laid out yet has no place, nor its picture a size.
        icons = [icon for icon in icons if icon["x"] is not None and None not in icon["icon_box"]]
        icons.sort(key=lambda icon: icon["x"])
        return [icon for icon in icons if icon["visible"] or not shown_only]

    def icons_of(self, pid, count=None, timeout=60):
        """The shown icons of the program PID, left to right; with COUNT, waited for until there are so many."""
        def mine():
            names = bus_names(self.session, pid)
            return [icon for icon in self.panel_icons() if icon["bus_name"] in names]
        if count is None:
            return mine()
        seen = []

        def counted():
            seen[:] = mine()
            return len(seen) == count
        try:
            wait_until(counted, "", timeout)
        except WaitTimeout:
            raise WaitTimeout(f"the panel shows {len(seen)} icons of {pid}, not {count}, within {timeout:g} s") \
                from None
        return seen

    def menu(self, icon, open_it=True):
        """The menu of ICON (a dict of panel_icons) as the Shell shows it, opened first with OPEN_IT: its box
        (x, y, width, height) and its lines, each a dict of label ("-" for a separator), visible, sensitive,
        box (as on the screen, None while not laid out) and, for a submenu, its lines; None while it is closed."""
        script = MENU_JS % {"key": json.dumps(icon["key"]), "open": "true" if open_it else "false"}
        return self.eval(script)

    def windows(self):
        """Mutter's windows but the Shell's own, top of the stack first: a dict each (id, title, wm_class, pid, x, y, width, height of
        its frame, minimized, client "x11" or "wayland", type, layer, focused, above, transient_for, shown)."""
        return [w for w in self.eval(WINDOWS_JS) or [] if w["pid"] != self.process.pid]

    def plug_keyboard(self):
        """A keyboard on the Shell's seat, as a session at a desk has: its clients are told of the keyboard's
        focus. The headless Shell has none."""
        self.eval("""
(() => {
    const Clutter = imports.gi.Clutter;
    if (!global._kelvaroKeyboard)
        global._kelvaroKeyboard = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    return true;
})()""")

    def screenshot(self, name, folder=None):
        """The whole screen as the Shell draws it into FOLDER/NAME.png (else $KELVARO_SCREENSHOT_DIR's, when
        set, and the session's folder): its path."""
        folder = folder or os.environ.get("KELVARO_SCREENSHOT_DIR") or str(self.session.folder)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{name}.png")
        screenshot = self._bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                          introspect=False)
        ok, written = screenshot.Screenshot(False, False, path, dbus_interface="org.gnome.Shell.Screenshot",
                                            timeout=30)
        assert ok, f"the Shell took no screenshot into {path}"
        return str(written)


def pixels(png, box):
    """The pixels of PNG within BOX (x, y, width, height): rows of (r, g, b), top to bottom."""
    x, y, w, h = box
    out = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    rows = [[(0, 0, 0)] * w for _ in range(h)]
    for line in out.splitlines()[1:]:
        coords, rest = line.split(":", 1)
        px, py = map(int, coords.split(","))
        colour = rest.split("#")[1][:6]
        rows[py][px] = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    return rows


# A pointer and a keyboard of the tests' own on the Shell's seat: their events take the path a user's take,
# through the Shell's stage to the panel, the overview and mutter's clients.
INPUT_JS = """
(() => {
    const Clutter = imports.gi.Clutter, GLib = imports.gi.GLib;
    const seat = Clutter.get_default_backend().get_default_seat();
    if (!global._kelvaroPointer)
        global._kelvaroPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    if (!global._kelvaroKeyboard)
        global._kelvaroKeyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    const pointer = global._kelvaroPointer, keyboard = global._kelvaroKeyboard;
    let now = GLib.get_monotonic_time();
    const next = () => (now += 1000);
    for (const [what, ...args] of %s) {
        if (what === 'move')
            pointer.notify_absolute_motion(next(), args[0], args[1]);
        else if (what === 'button')
            pointer.notify_button(next(), args[0], args[1] ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
        else if (what === 'scroll')
            pointer.notify_discrete_scroll(next(), args[0] > 0 ? Clutter.ScrollDirection.DOWN : Clutter.ScrollDirection.UP,
                                           Clutter.ScrollSource.WHEEL);
        else if (what === 'key' || what === 'char') {
            const keyval = what === 'char' ? Clutter.unicode_to_keysym(args[0].codePointAt(0)) : Clutter['KEY_' + args[0]];
            if (keyval === undefined)
                throw new Error('no key ' + args[0]);
            keyboard.notify_keyval(next(), keyval, args[1] ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
        }
    }
    return true;
})()
"""

# The menu the panel shows now, with the key of its icon.
OPEN_MENU_KEY_JS = """
(() => {
    const active = Main.panel.menuManager.activeMenu;
    const key = active && Object.keys(Main.panel.statusArea).find(k => Main.panel.statusArea[k] &&
        Main.panel.statusArea[k].menu === active);
    return key || null;
})()
"""

# Clutter's numbers of the pointer's buttons (the virtual pointer turns them into the kernel's codes).
BUTTON_CODES = {"left": 1, "middle": 2, "right": 3}
# xdotool's names of the modifiers, as Clutter names their keys.
MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}
# Mutter's window types (MetaWindowType) of windows with a title bar, and of menus.
DECORATED_TYPES = (0, 3, 4)
MENU_TYPES = (6, 9, 10, 13)
# The margins of the title bar and border Qt's Wayland plugin draws where the compositor draws none.
QT_DECORATION = (3, 30, 3, 3)
# Mutter's stacking layers (MetaStackLayer) as the interface names them.
LAYERS = {0: "below", 1: "below", 2: "normal", 4: "above"}


class GnomeDesktop(Desktop):
    """GNOME Shell (GnomeShell, its own verbs in SHELL) as a desktop of the interface, the programs natively
    (MODE "native") or on its XWayland."""
    screen = (SCREEN_WIDTH, SCREEN_HEIGHT)
    offers = frozenset({POINTER, KEYBOARD, TRAY, TRAY_MENU})
    # Mutter's invisible borders, and a little more.
    resize_border = 12

    def __init__(self, session, session_bus, mode):
        self.name = f"gnome-{mode}"
        self.session = session
        self.shell = GnomeShell(session, session_bus, mode)
        self._bus = dbus.bus.BusConnection(session.environment["DBUS_SESSION_BUS_ADDRESS"])
        # The headless seat has neither: plugged in before the programs start, as a desk's are (XWayland then
        # has its pointer and keyboard from the start, and Qt none to take up on the way).
        self._send()

    def windows(self):
        found = []
        for w in self.shell.windows():
            # Not yet placed, or hidden (not minimized): mutter has it, the user does not see it.
            if not w["width"] or not w["height"] or not (w["shown"] or w["minimized"]):
                continue
            frame = (w["x"], w["y"], w["width"], w["height"])
            client = tuple(w.get("client_rect") or frame)
            if w["client"] == "wayland" and w["type"] in DECORATED_TYPES and client == frame:
                # Natively Qt draws the title bar and border within the window, where mutter sees its client.
                left, top, right, bottom = QT_DECORATION
                client = (frame[0] + left, frame[1] + top, frame[2] - left - right, frame[3] - top - bottom)
            layer = LAYERS.get(w["layer"], "panel" if w["layer"] > 4 else "normal")
            found.append(Window(w["title"], w["pid"], frame, client, layer, w["focused"], w["minimized"], w["id"]))
        return found

    def screenshot(self, name):
        return self.shell.screenshot(name)

    def _pid_of(self, bus_name):
        try:
            daemon = self._bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
            return int(daemon.GetConnectionUnixProcessID(bus_name, dbus_interface="org.freedesktop.DBus"))
        except dbus.DBusException:
            return None

    def tray_items(self):
        # An icon the extension has not read whole yet takes no click: its menu has not come.
        icons = [icon for icon in self.shell.panel_icons() if icon["title"] and icon["menu_items"]]
        if not icons:
            return []
        shot = self.shell.screenshot("tray", folder=str(self.session.folder))
        items = []
        for icon in icons:
            x, y, w, h = icon["icon_box"]
            # The picture is square, centred in an actor of the panel's height.
            side = min(w, h)
            picture = pixels(shot, (x + (w - side) // 2, y + (h - side) // 2, side, side)) if side else []
            items.append(TrayItem((icon["x"], icon["y"], icon["width"], icon["height"]), picture, icon["title"],
                                  self._pid_of(icon["bus_name"]), icon["key"]))
        return items

    def tray_menu(self):
        key = self.shell.eval(OPEN_MENU_KEY_JS)
        if not key:
            return None
        shown = self.shell.menu({"key": key}, open_it=False)
        if not shown or not shown["box"]:
            return None

        def lines(found):
            return [MenuLine(line["label"], tuple(line["box"]) if line["box"] else None, line["sensitive"],
                             lines(line["submenu"]) if line.get("open") else None)
                    for line in found if line["visible"]]
        # A submenu opens in place, a view of its own within the menu: a level of the menu as shown.
        opened = [tuple(line["submenu_box"]) for line in shown["lines"] if line.get("submenu_box")]
        return Menu(tuple(shown["box"]), lines(shown["lines"]), [tuple(shown["box"])] + opened)

    def counting_window(self, box):
        need_tools("wmctrl")
        return CountingWindow(self, box)

    def menu(self):
        shown = self.tray_menu()
        if shown:
            return shown
        # A menu of a program's own (its menu bar's) is a window of its own to mutter; its lines are not read.
        popups = [(w["x"], w["y"], w["width"], w["height"]) for w in self.shell.windows()
                  if w["type"] in MENU_TYPES and w["shown"] and w["width"] and w["height"]]
        return Menu(popups[0], [], popups) if popups else None

    def _send(self, *events):
        self.shell.eval(INPUT_JS % json.dumps(events))

    def move(self, x, y):
        self._send(("move", x, y))

    def click(self, x, y, button="left"):
        code = BUTTON_CODES[button]
        self._send(("move", x, y), ("button", code, True), ("button", code, False))

    def drag(self, start, end, steps=10, button="left"):
        """BUTTON pressed at START, the pointer moved in STEPS to END and the button let go there."""
        code = BUTTON_CODES[button]
        (x1, y1), (x2, y2) = start, end
        self._send(("move", x1, y1), ("button", code, True))
        # At a hand's pace: a client answers a press by asking the Shell to move or resize its window, which
        # takes the motions only from then on.
        for i in range(1, steps + 1):
            time.sleep(0.05)
            self._send(("move", x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps))
        self._send(("button", code, False))

    def scroll(self, x, y, steps):
        self._send(("move", x, y), *[("scroll", 1 if steps > 0 else -1)] * abs(steps))

    def keys(self, *keys):
        for number, key in enumerate(keys):
            if number:
                # A user's pace: a menu takes each key after it has drawn the last one.
                time.sleep(0.12)
            names = [MODIFIERS.get(part.lower(), part) for part in key.split("+")]
            self._send(*[("key", name, True) for name in names], *[("key", name, False) for name in reversed(names)])

    def type(self, text):
        for char in text:
            self._send(("char", char, True), ("char", char, False))


class CountingWindow:
    """A GTK window of the tests' own over BOX, titled "below", a client of the Shell as the programs are (natively
    or on XWayland), lowest of its layer; the presses it got counted."""

    def __init__(self, desktop, box):
        backend = "wayland" if desktop.shell.mode == "native" else "x11"
        self.process = desktop.start("below", "/usr/bin/python3", click_target.__file__, "below",
                                     environment={"GDK_BACKEND": backend})
        self.window = wait_until(lambda: desktop.window("below"), "the test's window did not show", 30)
        if backend == "x11":
            # In mutter's lowest layer, where a display on the desktop lies (not offered to a Wayland client).
            subprocess.run(["wmctrl", "-F", "-r", "below", "-b", "add,below"], env=desktop.session.environment,
                           capture_output=True, check=True)
            wait_until(lambda: desktop.window("below").layer == "below", "the test's window did not go below")
        # Moved where it was asked for: mutter places a new window itself, and puts it on top.
        desktop.shell.eval("""
(() => {
    const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() === %d);
    w.move_resize_frame(true, %d, %d, %d, %d);
    w.lower();
    return true;
})()""" % (self.window.handle, *box))

    def presses(self):
        # GTK may report a press twice, alike to its time.
        return len({line for line in self.process.output().splitlines() if line.startswith("press ")})

    def close(self):
        self.process.kill()


for _mode in ("native", "xwayland"):
    desktops.register(f"gnome-{_mode}", lambda session, bus, mode=_mode: GnomeDesktop(session, bus, mode),
                      GnomeDesktop.offers, timeout=300)
