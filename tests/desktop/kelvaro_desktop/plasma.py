"""KDE Plasma of a test's own: KWin on its virtual backend (1600x1000) with its XWayland, the activity manager,
kded (whose module is the StatusNotifierWatcher) and plasmashell with its panel and system tray; and what its
user sees: KWin's windows in their stacking order, the screen as KWin paints it, the tray's icons.

KWin answers these through its own D-Bus interfaces: a script it runs prints its window list (KWin logs a
script's print() under the kwin_scripting category), and its ScreenShot2 interface writes the composited
screen into a pipe."""

import glob
import json
import os
import re
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

from . import desktops, interface
from .sni import need_dbus
from .wayland import run_natively
from .waits import wait_until
from .x11 import need_tools, window_info, xdotool
from .xfce import bus_name_owned, watcher_owned

try:
    import dbus
except ImportError:  # skipped by need_dbus
    dbus = None

WIDTH, HEIGHT = 1600, 1000

# Prints KWin's windows, one JSON object a line, each with its place in the stack (0 lowest):
# KWin 5.27's scripts have the list of clients and each one's place, later ones the stacking order as a list.
WINDOW_LIST_SCRIPT = """
var windows = workspace.stackingOrder || workspace.clientList();
for (var i = 0; i < windows.length; i++) {
    var w = windows[i], g = w.frameGeometry, c = w.clientGeometry || w.bufferGeometry || g;
    print(TOKEN + JSON.stringify({
        stackingOrder: w.stackingOrder === undefined ? i : w.stackingOrder,
        caption: w.caption, resourceClass: String(w.resourceClass), pid: w.pid,
        x: g.x, y: g.y, width: g.width, height: g.height, client: [c.x, c.y, c.width, c.height],
        active: w.active, popup: !!(w.popupMenu || w.dropdownMenu || w.popupWindow), tooltip: !!w.tooltip,
        internalId: String(w.internalId),
        keepBelow: w.keepBelow, keepAbove: w.keepAbove, minimized: w.minimized, hidden: w.hidden,
        desktopWindow: w.desktopWindow, dock: w.dock, normalWindow: w.normalWindow, dialog: w.dialog,
        skipTaskbar: w.skipTaskbar, opacity: w.opacity, layer: w.layer === undefined ? null : w.layer,
        windowId: w.windowId === undefined ? 0 : w.windowId,
        transientFor: w.transientFor ? String(w.transientFor.caption) : null}));
}
"""


def _libexec(name):
    return next(iter(glob.glob(f"/usr/lib/*/libexec/{name}")), None)


class Plasma:
    """MODE "native" runs the session's programs as Wayland clients (QT_QPA_PLATFORM=wayland), "xwayland" as
    X11 clients of KWin's X server. Plasma's own programs are Wayland clients either way; with SHELL False only
    KWin runs (no panel, no tray)."""

    def __init__(self, session, session_bus, mode="xwayland", shell=True, fake_input=None):
        need_tools("kwin_wayland", "Xwayland", "dbus-send")
        need_dbus()
        if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
            pytest.skip("qt6-wayland is not installed")
        if shell and (not shutil.which("plasmashell") or not shutil.which("kded5")
                      or not _libexec("kactivitymanagerd")):
            pytest.skip("plasma-workspace is not installed")
        self.session, self.bus, self.mode = session, session_bus, mode
        env = session.environment
        folder = session.folder
        # Its file capability (cap_sys_resource) is one a container may not grant, and then exec fails; a
        # copy has none.
        kwin = folder / "kwin_wayland"
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        # KWin starts this once its X server is up, in the environment it gives its clients; KWin ends when
        # it ends, and it ends with KWin (whose child it is not: killed, KWin would leave it to run on).
        self._displays = folder / "kwin-displays"
        kwin_pid = folder / "kwin.pid"
        probe = folder / "kwin-client.sh"
        probe.write_text("#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$XAUTHORITY\" "
                         f"> '{self._displays}.new' && mv '{self._displays}.new' '{self._displays}'\n"
                         f"while [ ! -s '{kwin_pid}' ]; do sleep 0.1; done\n"
                         f"exec tail -f /dev/null --pid=\"$(cat '{kwin_pid}')\"\n")
        probe.chmod(0o755)
        self.socket = f"kelvaro-kwin-{os.getpid()}"
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        self._scripts = 0
        if fake_input:
            grant_fake_input(session, fake_input)
        self.process = session.start(
            "kwin", kwin, "--virtual", "--width", str(WIDTH), "--height", str(HEIGHT), "--xwayland",
            "--socket", self.socket, "--no-lockscreen", probe,
            environment={"QT_QPA_PLATFORM": "wayland", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1",
                         "QT_LOGGING_RULES": "kwin_scripting.debug=true", "DISPLAY": "", "WAYLAND_DISPLAY": ""})
        kwin_pid.write_text(str(self.process.pid))
        session.desktop.append(self.process)
        wait_until(lambda: self._displays.exists(), "KWin did not start its X server", 60,
                   abort=lambda: None if self.process.running() else f"KWin ended ({self.process.status()})")
        wayland, display, xauthority = (self._displays.read_text().split("\n") + ["", "", ""])[:3]
        env["WAYLAND_DISPLAY"], env["DISPLAY"] = wayland, display
        if xauthority:
            env["XAUTHORITY"] = xauthority
        env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                   KDE_SESSION_VERSION="5")
        session_bus.share_folders(session)
        wait_until(lambda: bus_name_owned(session, "org.kde.KWin"), "KWin owned no name on the bus", 60)
        session.show_screen("kwin", lambda path: write_png(path, *self.screenshot_pixels()), self.process)
        plasma_env = {"QT_QPA_PLATFORM": "wayland"}
        if shell:
            session.start("kactivitymanagerd", _libexec("kactivitymanagerd"), environment=plasma_env)
            self.kded = session.start("kded5", "kded5", environment=plasma_env)
            wait_until(lambda: watcher_owned(session), "kded owned no StatusNotifierWatcher", 60,
                       abort=lambda: None if self.kded.running() else "kded ended")
            self.shell = session.start("plasmashell", "plasmashell", "--no-respawn", environment=plasma_env)
            session.desktop.append(self.shell)
            wait_until(self.tray_up, "plasmashell showed no system tray", 120,
                       abort=lambda: None if self.shell.running() else "plasmashell ended")
        self.input = FakeInput(session, fake_input) if fake_input else None
        if mode == "native":
            run_natively(session)
        else:
            env["QT_QPA_PLATFORM"] = "xcb"

    def tray_up(self):
        """Whether plasmashell's tray hosts items (it registered with the watcher) and its panel is painted."""
        try:
            registered = self._watcher_property("IsStatusNotifierHostRegistered")
        except dbus.DBusException:
            return False
        return bool(registered) and any(w["caption"] == "Plasma" or w["dock"] for w in self.windows())

    def _watcher_property(self, name):
        bus = dbus.bus.BusConnection(self.session.environment["DBUS_SESSION_BUS_ADDRESS"])
        try:
            watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspect=False)
            return watcher.Get("org.kde.StatusNotifierWatcher", name,
                               dbus_interface="org.freedesktop.DBus.Properties", timeout=10)
        finally:
            bus.close()

    # --- What KWin shows ---

    def run_script(self, body):
        """Runs the KWin script BODY, in which print(TOKEN + ...) prints a line; the text of those lines after
        the token, once the script printed TOKEN + " end". None where KWin does not answer."""
        self._scripts += 1
        token = f"kelvaro-script-{self._scripts}"
        script = self.session.folder / f"{token}.js"
        script.write_text(body.replace("TOKEN", f'"{token} "') + f'\nprint("{token} end");\n')
        bus = dbus.bus.BusConnection(self.session.environment["DBUS_SESSION_BUS_ADDRESS"])
        try:
            scripting = bus.get_object("org.kde.KWin", "/Scripting", introspect=False)
            number = scripting.loadScript(str(script), token, dbus_interface="org.kde.kwin.Scripting", timeout=10)
            # KWin 5.27 puts a loaded script at /NUMBER; later ones at /Scripting/ScriptNUMBER.
            for path in (f"/{number}", f"/Scripting/Script{number}"):
                try:
                    bus.get_object("org.kde.KWin", path, introspect=False).run(
                        dbus_interface="org.kde.kwin.Script", timeout=10)
                    break
                except dbus.DBusException:
                    continue
            ended = f"{token} end"
            text = wait_until(lambda: (lambda t: t if ended in t else None)(self.process.log()),
                              "KWin's script printed nothing", 30)
            scripting.unloadScript(token, dbus_interface="org.kde.kwin.Scripting", timeout=10)
        except dbus.DBusException:
            return None
        finally:
            bus.close()
            script.unlink(missing_ok=True)
        return [m for m in re.findall(rf"{token} (.*)", text) if m != "end"]

    def windows(self):
        """KWin's windows, top of the stack first: dicts with caption, resourceClass, pid, x, y, width, height
        (the frame's), keepBelow, keepAbove, minimized, hidden, dock, desktopWindow, normalWindow, dialog,
        skipTaskbar, opacity, layer (KWin's: 0 the desktop, 1 below, 2 normal, 3 docks...), windowId (an X
        window's id, 0 for a Wayland one), transientFor (the caption of the window it belongs to, or None).
        Empty where KWin does not answer."""
        lines = self.run_script(WINDOW_LIST_SCRIPT) or []
        found = [json.loads(line) for line in lines if line.startswith("{")]
        return sorted(found, key=lambda w: -w["stackingOrder"])

    def close_window(self, caption):
        """Closes the windows titled CAPTION as their close button does."""
        self.run_script(f"var windows = workspace.clientList();\nfor (var i = 0; i < windows.length; i++)\n"
                        f"    if (windows[i].caption == {json.dumps(caption)}) windows[i].closeWindow();\n")

    def program_windows(self, pid):
        """The windows of process PID (an X client's, as KWin read its _NET_WM_PID), top first."""
        return [w for w in self.windows() if w["pid"] == pid]

    def screenshot_pixels(self):
        """The screen as KWin composites it: (width, height, rows of RGB bytes)."""
        bus = dbus.bus.BusConnection(self.session.environment["DBUS_SESSION_BUS_ADDRESS"])
        read_end, write_end = os.pipe()
        try:
            shot = bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2", introspect=False)
            meta = shot.CaptureWorkspace(dbus.Dictionary({"native-resolution": True}, signature="sv"),
                                         dbus.types.UnixFd(write_end), dbus_interface="org.kde.KWin.ScreenShot2",
                                         timeout=30)
            os.close(write_end)
            write_end = None
            with os.fdopen(read_end, "rb") as pipe:
                read_end = None
                data = pipe.read()
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)
            bus.close()
        width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
        # QImage's 32-bit formats, as the little-endian bytes B, G, R, A of each pixel.
        rows = []
        for y in range(height):
            row = data[y * stride:y * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows.append(bytes(rgb))
        return width, height, rows

    def screenshot(self, name, always=False):
        """The screen into $KELVARO_SCREENSHOT_DIR/NAME.png when asked for (or, with ALWAYS, into the
        session's folder); the pixels too."""
        pixels = self.screenshot_pixels()
        folder = os.environ.get("KELVARO_SCREENSHOT_DIR") or (str(self.session.folder) if always else None)
        if folder:
            write_png(f"{folder}/{name}.png", *pixels)
        return pixels

    def tray_icons(self, pixels=None, colour=None):
        """The coloured icons in plasmashell's panel, left to right, as a user reads them: (x on the screen,
        width, colour) of each run of columns that differ from the panel's background, where one slot colour
        (red, green, blue, as tray.SLOT_COLOURS paints them) prevails. Plasma's own icons are grey and left
        out. COLOUR, when given, names a pixel's colour ((r, g, b) to a name or None) in place of those three."""
        width, height, rows = pixels or self.screenshot_pixels()
        panel = next((w for w in self.windows() if w["dock"]), None)
        assert panel is not None, "plasmashell shows no panel"
        # The strip within the panel's edge lines.
        top, bottom = max(0, panel["y"]) + 2, min(height, panel["y"] + panel["height"]) - 2
        left, right = max(0, panel["x"]), min(width, panel["x"] + panel["width"])
        strip = [[rows[y][3 * x:3 * x + 3] for y in range(top, bottom)] for x in range(left, right)]
        counts = {}
        for column in strip:
            for p in column:
                counts[p] = counts.get(p, 0) + 1
        background = max(counts, key=counts.get)

        def slot_colour(r, g, b):
            for name, (c, o1, o2) in (("red", (r, g, b)), ("green", (g, r, b)), ("blue", (b, r, g))):
                if c > 100 and c > o1 + 60 and c > o2 + 60:
                    return name
            return None
        colour = colour or slot_colour

        icons, start = [], None
        for i, column in enumerate(strip + [[]]):
            used = any(p != background for p in column)
            if used and start is None:
                start = i
            elif not used and start is not None:
                votes = {}
                for p in (p for c in strip[start:i] for p in c):
                    c = colour(*p)
                    if c:
                        votes[c] = votes.get(c, 0) + 1
                best = max(votes, key=votes.get) if votes else None
                if best and votes[best] >= 10:
                    icons.append((left + start, i - start, best))
                start = None
        return icons

    def wait_tray_icons(self, colours, what="the tray's icons"):
        """Until the tray shows icons of COLOURS, left to right; the icons seen last in the failure."""
        seen = []

        def shown():
            seen[:] = self.tray_icons()
            return [c for _, _, c in seen] == list(colours)
        try:
            wait_until(shown, what, interval=0.5)
        except AssertionError:
            raise AssertionError(f"plasmashell's tray shows, left to right: {[c for _, _, c in seen]} "
                                 f"(expected {' '.join(colours)})") from None
        return seen


def write_png(path, width, height, rows):
    """RGB rows as a PNG file."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def grant_fake_input(session, program):
    """KWin offers its fake input only to a program a desktop file of the session names, found through the
    session's service cache: the file, and the cache built anew before KWin starts."""
    env = session.environment
    applications = Path(env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    # KWin compares the file's Exec with the executable the connection's process runs.
    (applications / "kelvaro-fake-input.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Kelvaro's test input\nNoDisplay=true\n"
        f"Exec={Path(program).resolve()}\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
    built = subprocess.run(["kbuildsycoca5", "--noincremental"], env=dict(env, QT_QPA_PLATFORM="offscreen"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120, text=True)
    assert built.returncode == 0, f"kbuildsycoca5 failed: {built.stderr}"


class FakeInput:
    """kelvaro-fake-input on KWin's Wayland socket: a command a line, each answered once KWin has taken it."""

    def __init__(self, session, program):
        self.process = session.start("fake-input", program, stdin=True)
        self.answered = 0
        self._answer("the fake input client did not start")

    def _answer(self, what):
        path = self.process.session.folder / "fake-input.out"
        lines = wait_until(lambda: (lambda l: l if len(l) > self.answered else None)(
            path.read_text().splitlines()), what, 30,
            abort=lambda: None if self.process.running() else
            f"it ended ({self.process.status()}): {self.process.log()[-300:]}")
        self.answered = len(lines)
        answer = lines[-1]
        assert answer in ("ok", "ready"), f"KWin's fake input: {answer}"

    def send(self, command):
        self.process.popen.stdin.write((command + "\n").encode())
        self.process.popen.stdin.flush()
        self._answer(f"KWin did not take '{command}'")


class PlasmaDesktop(interface.Desktop):
    """Plasma as every check sees it: KWin's windows, its screenshots, plasmashell's tray as drawn, and a
    user's pointer and keyboard through KWin's fake input."""
    screen = (WIDTH, HEIGHT)
    offers = frozenset({interface.POINTER, interface.KEYBOARD, interface.TRAY, interface.TRAY_MENU})

    def __init__(self, session, session_bus, mode):
        programs = getattr(session, "programs", None)
        if programs is None or not Path(programs.fake_input).exists():
            pytest.skip("kelvaro-fake-input is not built (libxkbcommon-dev missing)")
        need_tools("kbuildsycoca5")
        self.name = f"plasma-{mode}"
        self.session = session
        self.plasma = Plasma(session, session_bus, mode, fake_input=programs.fake_input)
        self._own = {self.plasma.process.pid, self.plasma.kded.pid, self.plasma.shell.pid}

    # --- What the user sees ---

    def windows(self):
        shown = []
        for w in self.plasma.windows():
            if w["pid"] in self._own or w["dock"] or w["desktopWindow"] or w["hidden"]:
                continue
            layer = "below" if w["keepBelow"] else "above" if w["keepAbove"] else "normal"
            client = tuple(w["client"])
            if w["windowId"]:
                # KWin 5.27's scripts give an X window's frame as its buffer: its X server knows the inside.
                info = window_info(self.session, w["windowId"])
                if "Width" in info:
                    client = (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                              int(info["Width"]), int(info["Height"]))
            title = w["caption"]
            if not title and w["pid"]:
                # A surface of the layer shell has no title of its own: its program's, as other desktops
                # title such a window.
                title = Path(f"/proc/{w['pid']}/comm").read_text().strip() if Path(f"/proc/{w['pid']}").exists() \
                    else ""
            shown.append(interface.Window(
                title=title, pid=w["pid"], frame=(w["x"], w["y"], w["width"], w["height"]),
                client=client, layer=layer, focused=w["active"], minimized=w["minimized"],
                handle=w["windowId"] or w["internalId"]))
        return shown

    def screenshot(self, name):
        folder = os.environ.get("KELVARO_SCREENSHOT_DIR") or str(self.session.folder)
        path = f"{folder}/{name}.png"
        write_png(path, *self.plasma.screenshot_pixels())
        return path

    def tray_items(self):
        pixels = self.plasma.screenshot_pixels()
        return [interface.TrayItem(box=box, picture=picture, title=title, pid=pid, handle=handle)
                for box, picture, title, pid, handle in tray_cells(self.plasma, self.session, pixels)]

    def tray_menu(self):
        return shown_menu(self.plasma, self.session)

    def counting_window(self, box):
        """xev's X window over BOX, kept below the others by KWin, its presses counted."""
        x, y, w, h = box
        process = self.session.start("below", "xev", "-rv", "-geometry", f"{w}x{h}+{x}+{y}", "-name", "below")
        shown = wait_until(lambda: self.window("below"), "the test's window did not show", 30)
        self.plasma.run_script(f"var windows = workspace.clientList();\nfor (var i = 0; i < windows.length; i++)\n"
                               f"    if (windows[i].windowId == {shown.handle}) windows[i].keepBelow = true;\n")
        return CountingWindow(process)

    # --- A user's input ---

    def move(self, x, y):
        # In steps from beside the point: a menu takes a pointer that moved over it by more than a drag's
        # start, not one put there.
        for step in (24, 12, 0):
            self.plasma.input.send(f"move {x - step} {y}")

    def click(self, x, y, button="left"):
        assert button in interface.BUTTONS, button
        self.move(x, y)
        self.plasma.input.send(f"button {button} 1")
        self.plasma.input.send(f"button {button} 0")

    def scroll(self, x, y, steps):
        self.move(x, y)
        self.plasma.input.send(f"scroll {steps}")

    def keys(self, *keys):
        self.plasma.input.send("keys " + " ".join(keys))

    def type(self, text):
        assert "\n" not in text, "one line at a time"
        self.plasma.input.send(f"text {text}")


class CountingWindow:
    def __init__(self, process):
        self.process = process

    def presses(self):
        return sum(line.startswith("ButtonPress") for line in self.process.output().splitlines())

    def close(self):
        self.process.kill()


for _mode in ("native", "xwayland"):
    desktops.register(f"plasma-{_mode}", lambda session, bus, mode=_mode: PlasmaDesktop(session, bus, mode),
                      PlasmaDesktop.offers, timeout=300)


def _registered_items(session, own):
    """The items kded's watcher lists, of processes other than OWN: (owner, path, pid, title, pixmaps) each."""
    bus = dbus.bus.BusConnection(session.environment["DBUS_SESSION_BUS_ADDRESS"])
    try:
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspect=False)
        entries = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                              dbus_interface="org.freedesktop.DBus.Properties", timeout=10)
        found = []
        for entry in map(str, entries):
            owner, path = entry.split("/", 1)
            try:
                pid = int(daemon.GetConnectionUnixProcessID(owner, dbus_interface="org.freedesktop.DBus"))
                p = bus.get_object(owner, "/" + path, introspect=False).GetAll(
                    "org.kde.StatusNotifierItem", dbus_interface="org.freedesktop.DBus.Properties", timeout=10)
            except dbus.DBusException:
                continue
            if pid not in own and str(p["Status"]) != "Passive":
                found.append((owner, "/" + path, pid, str(p["Title"]), p["IconPixmap"]))
        return found
    finally:
        bus.close()


def _panel_runs(plasma, pixels):
    """The drawn things of the panel, left to right: (box, picture) of each run of columns that differ from
    the panel's background, the box cut to the rows they differ in."""
    width, height, rows = pixels
    panel = next((w for w in plasma.windows() if w["dock"]), None)
    assert panel is not None, "plasmashell shows no panel"
    top, bottom = max(0, panel["y"]) + 2, min(height, panel["y"] + panel["height"]) - 2
    left, right = max(0, panel["x"]), min(width, panel["x"] + panel["width"])
    counts = {}
    for y in range(top, bottom):
        for x in range(left, right):
            p = rows[y][3 * x:3 * x + 3]
            counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    used = [any(rows[y][3 * x:3 * x + 3] != background for y in range(top, bottom)) for x in range(left, right)]
    # The gaps between the letters of an icon's text are narrower than those between icons.
    for i in range(1, len(used) - 4):
        if not used[i] and used[i - 1] and any(used[i + 1:i + 4]):
            used[i] = "gap"
    runs, start = [], None
    for i, u in enumerate(used + [False]):
        if u and start is None:
            start = i
        elif not u and start is not None:
            x0, x1 = left + start, left + i
            ys = [y for y in range(top, bottom) if any(rows[y][3 * x:3 * x + 3] != background for x in range(x0, x1))]
            box = (x0, ys[0], x1 - x0, ys[-1] + 1 - ys[0])
            picture = [[tuple(rows[y][3 * x:3 * x + 3]) for x in range(x0, x1)] for y in range(ys[0], ys[-1] + 1)]
            runs.append((box, picture))
            start = None
    return runs, tuple(background)


def _likeness(pixmaps, picture, background):
    """How far an item's picture, put on the panel's background at the size drawn, is from PICTURE: the mean
    difference of its pixels (0 alike, 255 opposite)."""
    if not pixmaps:
        return 255
    h, w = len(picture), len(picture[0])
    pw, ph, data = min(pixmaps, key=lambda p: (abs(p[0] - max(w, h)), -p[0]))
    data = bytes(data)
    # Drawn centred in a square of its larger side.
    side = max(w, h)
    total = 0
    for y in range(h):
        for x in range(w):
            sx = min(pw - 1, (x + (side - w) // 2) * pw // side)
            sy = min(ph - 1, (y + (side - h) // 2) * ph // side)
            a, r, g, b = data[4 * (sy * pw + sx):4 * (sy * pw + sx) + 4]
            shown = [(c * a + bg * (255 - a)) // 255 for c, bg in zip((r, g, b), background)]
            total += sum(abs(c - d) for c, d in zip(shown, picture[y][x])) / 3
    return total / (w * h)


def tray_cells(plasma, session, pixels):
    """The items of the session's programs where plasmashell draws them, left to right: each item put on the
    icon the panel draws most like its picture, among icons of a tray icon's size."""
    items = _registered_items(session, {plasma.process.pid, plasma.shell.pid, plasma.kded.pid})
    runs, background = _panel_runs(plasma, pixels)
    icons = [(box, picture) for box, picture in runs if box[2] <= 32 and box[3] <= 32]
    placed = {}
    pairs = sorted((_likeness(item[4], picture, background), i, j)
                   for i, item in enumerate(items) for j, (_, picture) in enumerate(icons))
    taken_items, taken_icons = set(), set()
    for distance, i, j in pairs:
        if i in taken_items or j in taken_icons or distance > 60:
            continue
        taken_items.add(i)
        taken_icons.add(j)
        placed[j] = items[i]
    return [(icons[j][0], icons[j][1], placed[j][3], placed[j][2], (placed[j][0], placed[j][1]))
            for j in sorted(placed, key=lambda j: icons[j][0][0])]


def _menu_layout(session, owner, path):
    """The exported menu as a host reads it: (label, enabled, children) of each line of the top level, "-"
    for a separator."""
    bus = dbus.bus.BusConnection(session.environment["DBUS_SESSION_BUS_ADDRESS"])
    try:
        menu = bus.get_object(owner, path, introspect=False)
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface="com.canonical.dbusmenu",
                                   timeout=10)

        def lines(node):
            out = []
            for _, props, children in node[2]:
                if not props.get("visible", True):
                    continue
                label = "-" if props.get("type") == "separator" else str(props.get("label", "")).replace("_", "")
                out.append((label, bool(props.get("enabled", True)), lines((0, props, children)) or None))
            return out
        return lines(layout)
    finally:
        bus.close()


def _text_bands(box, pixels):
    """The bands of rows within BOX that hold something drawn on the menu's background: (top, bottom) each,
    thin lines (separators) left out."""
    width, height, rows = pixels
    # Only what is on the screen.
    x0, y0 = max(0, box[0]), max(0, box[1])
    w, h = min(width, box[0] + box[2]) - x0, min(height, box[1] + box[3]) - y0
    inner = range(x0 + 6, x0 + w - 6)

    def drawn(y):
        # Against the row's own ground: a highlighted line's is not the menu's.
        row = [rows[y][3 * x:3 * x + 3] for x in inner]
        counts = {}
        for p in row:
            counts[p] = counts.get(p, 0) + 1
        ground = max(counts, key=counts.get)
        return any(sum(abs(a - b) for a, b in zip(p, ground)) > 120 for p in row)

    bands, start = [], None
    for y in range(y0 + 2, y0 + h - 1):
        inked = y < y0 + h - 2 and drawn(y)
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            if y - start >= 5:
                bands.append((start, y))
            start = None
    return bands


def shown_menu(plasma, session):
    """The tray menu shown now, read from what KWin shows: its popup windows (plasmashell's, drawn from the
    item's exported menu, or the program's own), their lines as the exported menu has them, each line's box
    from the rows of text the screenshot shows in it."""
    own = {plasma.process.pid, plasma.kded.pid}
    popups = [w for w in plasma.windows()
              if w["popup"] and not w["tooltip"] and w["pid"] not in own and not w["hidden"]]
    items = _registered_items(session, {plasma.process.pid, plasma.shell.pid, plasma.kded.pid})
    if not popups and plasma.mode == "xwayland":
        popups = _x_menus(session, {pid for _, _, pid, _, _ in items})
    if not popups or not items:
        return None
    pixels = plasma.screenshot_pixels()
    # The first menu opened lies lowest in the stack; each submenu over the one it belongs to.
    popups.sort(key=lambda w: w["stackingOrder"])
    candidates = []
    for owner, path, *_ in items:
        menu_path = _menu_path(session, owner, path)
        if menu_path:
            candidates.append(_menu_layout(session, owner, menu_path))

    def level(lines, popups):
        window, deeper = popups[0], popups[1:]
        box = (window["x"], window["y"], window["width"], window["height"])
        bands = _text_bands(box, pixels)
        shown = [line for line in lines if line[0] != "-"]
        boxes = {}
        if len(bands) == len(shown):
            # A line is as tall as the step from one line's text to the next.
            centres = [(top + bottom) // 2 for top, bottom in bands]
            steps = sorted(b - a for a, b in zip(centres, centres[1:])) or [bands[0][1] - bands[0][0] + 8]
            step = steps[len(steps) // 2]
            for line, centre in zip(shown, centres):
                boxes[id(line)] = (box[0], centre - step // 2, box[2], step)
        out = []
        for line in lines:
            label, enabled, children = line
            submenu = None
            if children is not None and deeper and _opens_at(boxes.get(id(line)), deeper[0]):
                submenu = level(children, deeper).lines
            out.append(interface.MenuLine(label, boxes.get(id(line)), enabled, submenu))
        return interface.Menu(box, out)

    shown = level(candidates[0] if candidates else [], popups)
    return interface.Menu(shown.box, shown.lines, [(w["x"], w["y"], w["width"], w["height"]) for w in popups])


def _x_menus(session, pids):
    """The menus the programs PIDS show on KWin's X server (KWin lists no override-redirect window to its
    scripts), in the order they were made: the menu first, its submenus after."""
    found = []
    for pid in pids:
        for window in xdotool(session, "search", "--onlyvisible", "--pid", pid, "--name", ""):
            info = window_info(session, window)
            if info.get("Override Redirect State") == "yes" and int(info.get("Width", 0)) > 40 and \
                    int(info.get("Height", 0)) > 40:
                found.append({"x": int(info["Absolute upper-left X"]), "y": int(info["Absolute upper-left Y"]),
                              "width": int(info["Width"]), "height": int(info["Height"]),
                              "stackingOrder": int(window)})
    return found


def _opens_at(line_box, window):
    # A submenu opens beside its line, its top near the line's.
    return line_box is None or abs(window["y"] - line_box[1]) < 60 or \
        window["y"] <= line_box[1] <= window["y"] + window["height"]


def _menu_path(session, owner, path):
    bus = dbus.bus.BusConnection(session.environment["DBUS_SESSION_BUS_ADDRESS"])
    try:
        return str(bus.get_object(owner, path, introspect=False).Get(
            "org.kde.StatusNotifierItem", "Menu", dbus_interface="org.freedesktop.DBus.Properties", timeout=10))
    except dbus.DBusException:
        return None
    finally:
        bus.close()
