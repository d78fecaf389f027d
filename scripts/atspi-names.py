#!/usr/bin/python3
# Starts the editor with Qt's AT-SPI bridge on and lists what a screen reader
# finds in it: every window and control with its role, name and description.
# It opens "Nouvelle collection" and "A Propos" by pressing their buttons
# through AT-SPI, as a screen reader user would, ends with "Quitter", and
# fails when a control that takes the focus has no name (a drop-down list may
# be named by its label instead), or when an expected name is missing.
#
# Run it inside a session bus and an X server, with Debian's python3 and
# python3-pyatspi:
#   xvfb-run -a dbus-run-session -- /usr/bin/python3 scripts/atspi-names.py build/bin/ondrelle
import os
import shutil
import subprocess
import sys
import time

# The shared module is read from the source tree, which keeps no compiled copy.
sys.dont_write_bytecode = True
from atspi_session import application, do_action, enable_accessibility, poll, pyatspi, window  # noqa: E402

EXPECTED = [
    "Créateur de variables externes Flash",
    "Ajouter une variable", "Supprimer la variable choisie", "Variables simples",
    "Nom de la variable", "Valeur de la variable",
    "Nouvelle collection", "Supprimer la collection choisie", "Nombre de valeurs",
    "Position de la valeur", "Valeur précédente", "Valeur suivante", "Valeur de la collection",
    "Ouvrir", "Enregistrer", "A Propos", "Quitter",
    "Numéros d'emplacement des collections", "Valeurs des variables simples",
    "Nom de la collection", "Ok", "Annuler",
    "À propos d'Ondrelle", "Logo d'Ondrelle",
]


# The windows announced as activated, as (role, name): what a screen reader
# speaks when a window comes up.
activated = []


def on_activate(event):
    activated.append((event.source.getRoleName(), event.source.name))


def walk(acc, depth=0, seen=None):
    seen = [] if seen is None else seen
    if acc is None:
        return seen
    labels = [target.name for relation in acc.getRelationSet()
              if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
              for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
    states = acc.getState()
    value = ""
    try:
        value = " valeur=%g [%g..%g]" % (acc.queryValue().currentValue, acc.queryValue().minimumValue,
                                          acc.queryValue().maximumValue)
    except NotImplementedError:
        pass
    flags = "".join(flag for flag, state in (("F", pyatspi.STATE_FOCUSABLE), ("S", pyatspi.STATE_SHOWING),
                                             ("R", pyatspi.STATE_READ_ONLY)) if states.contains(state))
    print("%s%s \"%s\"%s%s%s [%s]" % ("  " * depth, acc.getRoleName(), acc.name,
                                      " étiquette=\"%s\"" % labels[0] if labels else "",
                                      " — " + acc.description if acc.description else "", value, flags))
    seen.append((acc, labels))
    for child in acc:
        walk(child, depth + 1, seen)
    return seen


def walk_quietly(acc):
    found = [(acc, [])]
    for child in acc:
        found += walk_quietly(child)
    return found


def find(seen, name, role):
    for acc, _ in seen:
        if acc.name == name and acc.getRoleName() == role:
            return acc
    return None


def press(acc):
    if not do_action(acc, "press"):
        raise RuntimeError("no press action on " + acc.name)


def error_box(app, seen):
    """Types a letter into the name field while no variable exists: the
    error box must come as an alert captioned "Ondrelle" that holds the
    message, and go with its OK button."""
    field = find(seen, "Nom de la variable", "text")
    if field is None:
        return ["champ introuvable : Nom de la variable"]
    # A key typed as the user would type it, once the field has the focus.
    field.queryComponent().grabFocus()
    poll(lambda: True if field.getState().contains(pyatspi.STATE_FOCUSED) else None, 10)
    pyatspi.Registry.generateKeyboardEvent(ord("a"), None, pyatspi.KEY_SYM)
    alert = poll(lambda: next((win for win in app if win is not None and win.getRoleName() == "alert"), None), 10)
    if alert is None:
        return ["la boîte d'erreur n'est pas annoncée comme une alerte"]
    shown = walk(alert)
    failures = []
    if not poll(lambda: True if ("alert", "Ondrelle") in activated else None, 10):
        failures.append("la boîte d'erreur n'est pas annoncée à son ouverture (window:activate)")
    if alert.name != "Ondrelle":
        failures.append("la boîte d'erreur s'appelle \"%s\"" % alert.name)
    if not any(acc.name == "Index de liste hors limites (-1)" for acc, _ in shown):
        failures.append("la boîte d'erreur ne dit pas son message")
    ok = find(shown, "OK", "push button")
    if ok is None:
        return failures + ["la boîte d'erreur n'a pas de bouton OK"]
    press(ok)
    if poll(lambda: None if any(win is not None and win.getRoleName() == "alert" for win in app) else True, 10) is None:
        failures.append("la boîte d'erreur reste ouverte")
    return failures


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/bin/ondrelle"
    refused = enable_accessibility()
    if refused is not None:
        print("Pas de bus AT-SPI : " + refused)
        return 1
    pyatspi.Registry.registerEventListener(on_activate, "window:activate")
    # A window manager gives the windows the keyboard, as on a desktop.
    manager = subprocess.Popen(["openbox"]) if shutil.which("openbox") else None
    time.sleep(1)
    env = dict(os.environ, QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb")
    editor = subprocess.Popen([program], env=env)
    failures = []
    try:
        app = poll(lambda: application("Ondrelle"))
        if app is None:
            print("L'éditeur n'apparaît pas dans l'arbre AT-SPI.")
            return 1
        main_window = poll(lambda: window(app, EXPECTED[0]))
        if main_window is None:
            print("La fenêtre principale n'apparaît pas dans l'arbre AT-SPI.")
            return 1
        time.sleep(0.5)
        seen = []
        for win in app:
            seen += walk(win)
        new_collection = find(seen, "Nouvelle collection", "push button")
        about = find(seen, "A Propos", "push button")
        for button, title in ((new_collection, "Nouvelle collection"), (about, "À propos d'Ondrelle")):
            if button is None:
                failures.append("bouton introuvable pour " + title)
                continue
            press(button)
            shown = poll(lambda: window(app, title), 10)
            if shown is None:
                failures.append("fenêtre non montrée : " + title)
                continue
            seen += walk(shown)
            # Closed again by its own button, so that the main window
            # has the keyboard.
            close = find(walk_quietly(shown), "Annuler" if title == "Nouvelle collection" else "Ok", "push button")
            press(close)
            poll(lambda: None if window(app, title) else True, 10)
        names = {acc.name for acc, _ in seen}
        failures += ["nom attendu absent : " + name for name in EXPECTED if name not in names]
        for acc, labels in seen:
            if acc.getState().contains(pyatspi.STATE_FOCUSABLE) and not acc.name and not labels:
                # The drop-down list's own list of entries is not a control.
                parent = acc.parent
                if parent is not None and parent.getRoleName() == "combo box":
                    continue
                failures.append("contrôle sans nom : %s dans \"%s\"" % (acc.getRoleName(), parent.name))
        if manager is not None:
            failures += error_box(app, seen)
        else:
            print("Sans openbox, la boîte d'erreur n'est pas vérifiée : aucune fenêtre n'a le clavier.")
        quit_button = find(seen, "Quitter", "push button")
        if quit_button is not None:
            press(quit_button)
            editor.wait(10)
    finally:
        for process in (editor, manager):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    print("Fenêtres annoncées à leur activation : " + ", ".join("%s \"%s\"" % shown for shown in activated))
    for failure in failures:
        print("ÉCHEC : " + failure)
    print("%d objets lus, %d échecs" % (len(seen), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
