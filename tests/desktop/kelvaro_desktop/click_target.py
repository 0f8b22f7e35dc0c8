"""A window of the tests that says what reaches it: "press X Y" for each press of a pointer button (at the
screen's X, Y), "focus-in" and "focus-out". Run as a script, with GTK on the desktop's DISPLAY or
WAYLAND_DISPLAY (GDK_BACKEND picks); its title is "Click Target"."""

TITLE = "Click Target"


def say(line):
    print(line, flush=True)


def main():
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
    window = Gtk.Window(title=TITLE)
    window.set_default_size(1500, 900)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    window.connect("button-press-event", lambda _, e: e.type == Gdk.EventType.BUTTON_PRESS and
                   say(f"press {e.x_root:.0f} {e.y_root:.0f}"))
    window.connect("focus-in-event", lambda *_: say("focus-in"))
    window.connect("focus-out-event", lambda *_: say("focus-out"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
