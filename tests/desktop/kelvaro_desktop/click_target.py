"""A window of the tests that says what reaches it: "press X Y TIME" for each press of a pointer button (at the
screen's X, Y, at the event's TIME), "focus-in" and "focus-out". Run as a script, with GTK on the desktop's DISPLAY or
WAYLAND_DISPLAY (GDK_BACKEND picks); its title is "Click Target", or the script's argument, with which it is black
(told apart in a screenshot from the windows that lie over it)."""

TITLE = "Click Target"


def say(line):
    print(line, flush=True)


def main():
    import sys
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
    window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else TITLE)
    if len(sys.argv) > 1:
        css = Gtk.CssProvider()
        css.load_from_data(b"window { background: black; }")
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.set_default_size(1500, 900)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    window.connect("button-press-event", lambda _, e: e.type == Gdk.EventType.BUTTON_PRESS and
                   say(f"press {e.x_root:.0f} {e.y_root:.0f} {e.time}"))
    window.connect("focus-in-event", lambda *_: say("focus-in"))
    window.connect("focus-out-event", lambda *_: say("focus-out"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
