#!/usr/bin/python3
# The typical use of the editor done through AT-SPI alone, as a screen
# reader drives a program: every button pressed, every entry selected and
# every text entered by an AT-SPI call, never by a key or a click. It adds a
# simple variable, selects it, names it "titre" and gives it the value
# "Bonjour à tous"; on the second page it creates the collection "fruits",
# chooses it in the chooser, sets the number of values to 2, enters "pomme"
# and, after ">", "poire"; "Enregistrer" goes through Qt's save dialog and
# the count box. The file must hold exactly
#   fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous
# and no error box may come up on the way. "Ouvrir" on that file, once the
# collection and the variable are removed, must bring both back.
#
#   scripts/atspi-typical-use.py PROGRAM [FIRST_DISPLAY]
# It starts a session of its own, as a desktop has one: a session bus, in
# which the AT-SPI bus starts, a runtime folder of its own, where the AT-SPI
# bus keeps its socket (two sessions sharing one would share their AT-SPI
# bus), and an X server under openbox (scripts/with-window-manager.sh, from
# display FIRST_DISPLAY, default 600, upward). It needs Debian's python3,
# python3-pyatspi, at-spi2-core, dbus-daemon, Xvfb and openbox, and exits
# with 77 (a skipped test) when the AT-SPI bus cannot be had.
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
EXPECTED = b"fruitsmax=2&fruits1=pomme&fruits2=poire&titre=Bonjour%20%E0%20tous"
MAIN_WINDOW = "Créateur de variables externes Flash"

# The shared module is read from the source tree, which keeps no compiled copy.
sys.dont_write_bytecode = True
try:
    from atspi_session import GLib, application, do_action, enable_accessibility, poll, pyatspi, showing, window
except (ImportError, ValueError) as error:
    print("Pas de pyatspi (%s) : test sauté." % error)
    sys.exit(SKIP)


class Failure(Exception):
    pass


def wait_for(what, find, seconds=20.0):
    found = poll(find, seconds)
    if found is None:
        raise Failure("attendu en vain : " + what)
    return found


def descendants(acc):
    """Every object under acc, the lists' rows left out."""
    found = []
    for child in acc:
        if child is None:
            continue
        found.append(child)
        if child.getRoleName() not in ("list", "table"):
            found += descendants(child)
    return found


def find(root, role, name, shown=True):
    for acc in descendants(root):
        if acc.getRoleName() == role and acc.name == name and (not shown or showing(acc)):
            return acc
    return None


def control(root, role, name):
    return wait_for("%s \"%s\"" % (role, name), lambda: find(root, role, name))


def do(acc, action):
    if not do_action(acc, action):
        raise Failure("pas d'action %s sur \"%s\", ou refusée" % (action, acc.name))


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def set_text(acc, text):
    acc.queryEditableText().setTextContents(text)
    wait_for("le texte \"%s\" dans \"%s\"" % (text, acc.name), lambda: text_of(acc) == text)


def focus(acc):
    if not acc.queryComponent().grabFocus():
        raise Failure("grabFocus refusé par \"%s\"" % acc.name)
    wait_for("le focus sur \"%s\"" % acc.name, lambda: acc.getState().contains(pyatspi.STATE_FOCUSED))


def no_alert(app):
    for win in app:
        if win is not None and win.getRoleName() == "alert" and showing(win):
            said = [acc.name for acc in descendants(win) if acc.getRoleName() == "label" and acc.name]
            raise Failure("boîte montrée : " + " / ".join(said))


def typical_use(app, path):
    main = wait_for("la fenêtre principale", lambda: window(app, MAIN_WINDOW))
    # The splash stands over the main window for its first seconds; the
    # main window has the keyboard once it has gone.
    wait_for("la fenêtre principale active", lambda: main.getState().contains(pyatspi.STATE_ACTIVE), 30)

    # First page: a variable, selected, named and valued.
    do(control(main, "push button", "Ajouter une variable"), "Press")
    names = control(main, "list", "Variables simples")
    focus(names)
    wait_for("une variable dans la liste", lambda: names.queryTable().nRows == 1)
    names.queryTable().addRowSelection(0)
    name = control(main, "text", "Nom de la variable")
    wait_for("le nom montré", lambda: text_of(name) == "Nouvelle_Variable")
    no_alert(app)
    set_text(name, "titre")
    set_text(control(main, "text", "Valeur de la variable"), "Bonjour à tous")
    # What the keyboard cannot enter, AT-SPI cannot either: a character the
    # code page lacks, and the padding of an InsertText longer than its text.
    # Each call returns once the editor has handled it.
    name.queryEditableText().setTextContents("tΩ")
    name.queryEditableText().insertText(5, "", 3)
    if text_of(name) != "titre":
        raise Failure("le nom est devenu %r" % text_of(name))
    no_alert(app)

    # Second page: the collection made, chosen and filled.
    do(control(main, "page tab", "Variables en collections"), "Press")
    do(control(main, "push button", "Nouvelle collection"), "Press")
    dialog = wait_for("la fenêtre Nouvelle collection", lambda: window(app, "Nouvelle collection"))
    set_text(control(dialog, "text", "Nom de la collection"), "fruits")
    do(control(dialog, "push button", "Ok"), "Press")
    wait_for("la fenêtre Nouvelle collection fermée", lambda: window(app, "Nouvelle collection") is None)

    # The chooser's name is its choice, or its label's while none is made.
    # Nothing is chosen yet: the value field is read-only.
    value = control(main, "text", "Valeur de la collection")
    value.queryEditableText().setTextContents("perdu")
    value.queryEditableText().insertText(0, "perdu", 5)
    if text_of(value) != "":
        raise Failure("le champ en lecture seule a pris %r" % text_of(value))

    # The chooser's name is its choice, or its label's while none is made.
    chooser = control(main, "combo box", "Nom de collection")
    focus(chooser)
    entries = chooser[0]
    wait_for("une collection dans le choix", lambda: entries.queryTable().nRows == 1)
    # Chosen by the entry's own action, where the list took addRowSelection.
    do(wait_for("l'entrée fruits", lambda: entries.queryTable().getAccessibleAt(0, 0)), "Toggle")
    wait_for("fruits choisie", lambda: chooser.name == "fruits")
    count = control(main, "text", "Nombre de valeurs")
    wait_for("101 valeurs", lambda: text_of(count) == "101")
    focus(count)
    set_text(count, "2")
    # Leaving the spin box sets the number of values.
    focus(value)
    slider = control(main, "slider", "Position de la valeur")
    wait_for("deux positions", lambda: slider.queryValue().maximumValue == 2)
    set_text(value, "pomme")
    do(control(main, "push button", "Valeur suivante"), "Press")
    wait_for("la position 2", lambda: slider.queryValue().currentValue == 2)
    set_text(value, "poire")
    no_alert(app)

    # Saving: Qt's save dialog, then the count box.
    do(control(main, "push button", "Enregistrer"), "Press")
    choose_file(app, path, "Enregistrer")
    box = wait_for("la boîte du nombre de collections",
                   lambda: next((win for win in app if win is not None and win.getRoleName() == "alert"
                                 and showing(win)), None))
    said = [acc.name for acc in descendants(box) if acc.getRoleName() == "label" and acc.name]
    if "1" not in said:
        raise Failure("la boîte dit %s, pas \"1\"" % said)
    do(control(box, "push button", "OK"), "Press")
    wait_for("le fichier écrit", lambda: os.path.exists(path) and open(path, "rb").read() == EXPECTED, 10)
    no_alert(app)

    # Opening it again, once the collection and the variable are removed,
    # rebuilds the same document.
    do(control(main, "push button", "Supprimer la collection choisie"), "Press")
    wait_for("la collection supprimée", lambda: entries.queryTable().nRows == 0)
    do(control(main, "page tab", "Variables simples"), "Press")
    do(control(main, "push button", "Supprimer la variable choisie"), "Press")
    wait_for("la variable supprimée", lambda: names.queryTable().nRows == 0)
    do(control(main, "push button", "Ouvrir"), "Press")
    choose_file(app, path, "Ouvrir")
    wait_for("la variable relue", lambda: names.queryTable().nRows == 1)
    if names.queryTable().getAccessibleAt(0, 0).name != "titre":
        raise Failure("la variable relue s'appelle \"%s\"" % names.queryTable().getAccessibleAt(0, 0).name)
    names.queryTable().addRowSelection(0)
    wait_for("sa valeur relue", lambda: text_of(control(main, "text", "Valeur de la variable")) == "Bonjour à tous")
    do(control(main, "page tab", "Variables en collections"), "Press")
    wait_for("la collection relue", lambda: entries.queryTable().nRows == 1)
    do(entries.queryTable().getAccessibleAt(0, 0), "Toggle")
    wait_for("fruits choisie à nouveau", lambda: chooser.name == "fruits")
    # The slider stayed at the second position: its value, read back.
    wait_for("poire relue", lambda: text_of(value) == "poire")
    no_alert(app)
    do(control(main, "push button", "Quitter"), "Press")


def choose_file(app, path, button):
    """Qt's own file dialog, as the editor shows it: the file name typed into
    its field, then its button pressed."""
    dialog = wait_for("le dialogue de fichier",
                      lambda: next((win for win in app if win is not None and win.getRoleName() == "dialog"
                                    and showing(win) and win.name != "Nouvelle collection"), None))
    field = wait_for("le champ du nom de fichier",
                     lambda: next((acc for acc in descendants(dialog) if acc.getRoleName() == "text"
                                   and showing(acc) and "EditableText" in acc.get_interfaces()), None))
    set_text(field, path)
    do(wait_for("le bouton %s du dialogue" % button,
                lambda: next((acc for acc in descendants(dialog) if acc.getRoleName() == "push button"
                              and acc.name.replace("&", "") == button and showing(acc)), None)), "Press")
    wait_for("le dialogue de fichier fermé", lambda: not showing(dialog))


def in_session(program):
    """The typical use, in the session main() started."""
    refused = enable_accessibility()
    if refused is not None:
        print("Pas de bus AT-SPI (%s) : test sauté." % refused)
        return SKIP
    env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "exemple.flv")
        editor = subprocess.Popen([program], env=env, cwd=folder)
        try:
            app = wait_for("l'éditeur dans l'arbre AT-SPI", application, 30)
            typical_use(app, path)
            code = editor.wait(20)
            if code != 0:
                raise Failure("l'éditeur s'est terminé avec le code %d" % code)
        except (Failure, GLib.Error, subprocess.TimeoutExpired) as failure:
            written = open(path, "rb").read() if os.path.exists(path) else None
            print("ÉCHEC : %s (fichier : %r)" % (failure, written))
            return 1
        finally:
            if editor.poll() is None:
                editor.kill()
                editor.wait()
    print("Usage type par AT-SPI : fichier exact")
    return 0


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/ondrelle")
    if os.environ.get("ONDRELLE_ATSPI_SESSION"):
        return in_session(program)
    missing = [tool for tool in ("dbus-run-session", "Xvfb", "openbox") if shutil.which(tool) is None]
    if missing:
        print("Manque %s : test sauté." % ", ".join(missing))
        return SKIP
    first_display = sys.argv[2] if len(sys.argv) > 2 else "600"
    manager = os.path.join(os.path.dirname(os.path.abspath(__file__)), "with-window-manager.sh")
    with tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, ONDRELLE_ATSPI_SESSION="1")
        return subprocess.call(["dbus-run-session", "--", manager, "openbox", first_display,
                                sys.executable, os.path.abspath(__file__), program], env=env)


if __name__ == "__main__":
    sys.exit(main())
