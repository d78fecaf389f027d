# What the AT-SPI scripts share: a screen reader's start in the session, and
# the search and the actions they make on the editor's windows through
# AT-SPI. Debian's python3 with python3-pyatspi.
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402


def enable_accessibility():
    """What a screen reader does when it starts: tells the session's
    applications that assistive technology is listening. Returns the error
    message when there is no AT-SPI bus to be had, else None."""
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                      GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error as error:
        return error.message
    return None


def poll(find, seconds=20.0):
    """Calls find until it gives something other than None or False,
    handling AT-SPI events meanwhile; None after `seconds`. An object that
    goes away between two calls is asked about again."""
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        try:
            found = find()
        except (GLib.Error, LookupError, AttributeError):
            found = None
        if found is not None and found is not False:
            return found
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)


def application(name="Ondrelle"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name and app.childCount > 0:
            return app
    return None


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def window(app, name, role=None):
    for win in app:
        if win is not None and win.name == name and showing(win) and (role is None or win.getRoleName() == role):
            return win
    return None


def do_action(acc, action):
    """Runs acc's action named `action` (case aside); False when it has none
    or refuses it."""
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() == action.lower():
            return bool(actions.doAction(i))
    return False
